/*
 * Builds the remarks, contacts, options and documents pages and the link bar of the client window,
 * and moves their data between widgets and database. Remarks and options belong to the client's
 * own row: Mostrar fills them, user edits call MarcarEdicion on the window, and Grabar writes them
 * back. Contacts and documents live in their own tables, are reloaded on clienteCambiado and are
 * stored row by row through grabarFila. The flag mostrando_ is raised while code fills widgets, so
 * that their change signals are not taken for user edits. Web and document links go through
 * AbrirEnlaceFicha, which decides what may be opened.
 */
#include "kormant/masterdata/pestanas_cliente.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/dialogos_pequenos.h"
#include "shared/form_calendario.h"
#include "shared/form_calendarios_gen.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/red.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kGuardarPrimeroCli = QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\".");
// Both roles sit on the item of column 0, which therefore has to exist for a row to be stored,
// deleted by id or flagged.
constexpr int kRolIdFicha = Qt::UserRole;        // row id in the table (0 new)
// Qt::UserRole + 2 is taken as well: the documents list keeps the full date and time there, so
// another role needs a higher number.
constexpr int kRolCambiadaFicha = Qt::UserRole + 1;   // the row has unsaved edits

QPushButton* BotonFichaCli(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    // In a dialog a push button is auto-default, and Enter pressed in a field could click it.
    b->setAutoDefault(false);
    return b;
}

QTableWidget* RejillaFichaCli(QWidget* padre, const char* nombre, const QStringList& columnas)
{
    auto* g = new QTableWidget(0, columnas.size(), padre);
    g->setObjectName(QString::fromLatin1(nombre));
    g->setHorizontalHeaderLabels(columnas);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    return g;
}

// A cell without an item reads as an empty string, like a blank one, so grabarFila stores null for
// both.
QString CeldaFichaCli(QTableWidget* g, int fila, int columna)
{
    QTableWidgetItem* it = g->item(fila, columna);
    return it ? it->text().trimmed() : QString();
}

// The null carries the string type, so an empty text is bound as a null string and the column
// holds NULL instead of ''.
QVariant TextoONuloFichaCli(const QString& t) { return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t); }

// Suffixes of files the desktop would run rather than show.
bool EsProgramaFichaCli(const QFileInfo& f)
{
    static const QStringList programas{QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"), QStringLiteral("cmd"),
                                       QStringLiteral("msi"), QStringLiteral("scr"), QStringLiteral("pif"), QStringLiteral("lnk"),
                                       QStringLiteral("vbs"), QStringLiteral("js"),  QStringLiteral("jse"), QStringLiteral("wsf"),
                                       QStringLiteral("ps1"), QStringLiteral("sh"),  QStringLiteral("desktop"), QStringLiteral("jar"),
                                       QStringLiteral("hta"), QStringLiteral("cpl"), QStringLiteral("reg")};
    // suffix() takes what follows the last dot, so "factura.pdf.exe" gives "exe" and counts as a
    // program. On Unix isExecutable looks at the permission bit: a plain document that carries it
    // is refused too, and the list catches scripts that lack it.
    return f.isExecutable() || programas.contains(f.suffix().toLower());
}

}  // namespace

QString DireccionMapaCliente(const QString& direccion, const QString& cp, const QString& poblacion)
{
    // Delegated to the operators' window so that both windows build map addresses by one rule.
    return TFormOperarios::DireccionMapa(direccion, cp, poblacion);
}

// Sorts the text by its form, in this order: mail link, web address, file path when `documentos`
// is true, otherwise bare host name. Each branch fills `abrir` only if the target is accepted; one
// that stays empty ends in the refusal message. The result is true only if AbrirConAviso reports
// success.
bool AbrirEnlaceFicha(const QString& destino, bool documentos)
{
    QString t = destino.trimmed();
    // A blank target is not an error: it returns false without a message.
    if (t.isEmpty())
        return false;
    QString abrir;
    if (t.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
        const QUrl url(t, QUrl::TolerantMode);
        // The path of a mailto URL is the address, so "mailto:" alone is refused.
        if (url.isValid() && !url.path().isEmpty())
            abrir = url.toString(QUrl::FullyEncoded);
    } else if (t.startsWith(QStringLiteral("www."), Qt::CaseInsensitive) || t.contains(QStringLiteral("://"))) {
        if (!t.contains(QStringLiteral("://")))
            t.prepend(QStringLiteral("https://"));
        const QUrl url(t, QUrl::TolerantMode);
        if (url.isValid() && url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty())
            abrir = url.toString(QUrl::FullyEncoded);
    } else if (documentos) {
        const QFileInfo f(t);
        // A folder or a program exists but is not accepted: it leaves `abrir` empty and gets the
        // general refusal. Only a missing file has its own message, which is why the next branch
        // tests existence again.
        if (f.exists() && f.isFile() && !EsProgramaFichaCli(f))
            abrir = QUrl::fromLocalFile(f.absoluteFilePath()).toString(QUrl::FullyEncoded);
        else if (!f.exists()) {
            MostrarMensaje(QStringLiteral("No se encuentra el documento:\r%1").arg(t), 1, 0);
            return false;
        }
    } else {
        // A bare host name ("empresa.es") is a web address.
        const QUrl url(QStringLiteral("https://") + t, QUrl::StrictMode);
        // The dot is required because any single word would make a valid host: "empresa" is
        // refused, "empresa.es" is opened.
        if (url.isValid() && !url.host().isEmpty() && url.host().contains(QLatin1Char('.')))
            abrir = url.toString(QUrl::FullyEncoded);
    }
    if (abrir.isEmpty()) {
        MostrarMensaje(QStringLiteral("No se puede abrir \"%1\".\rSolo se abren direcciones web seguras (https), direcciones de "
                                      "correo y documentos.")
                           .arg(destino.trimmed()),
                       1, 0);
        return false;
    }
    // The kind is read back from the finished URL, not from the branch taken, so a bare host name
    // and a full address share the browser texts; a file URL matches neither test and gets the
    // document texts.
    const bool correo = abrir.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive);
    const bool web = abrir.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive);
    return AbrirConAviso(abrir, {QStringLiteral("No se ha podido abrir \"%1\".").arg(destino.trimmed()),
                                 correo ? QStringLiteral("No hay en este equipo ningún programa de correo que pueda enviar el mensaje.")
                                 : web  ? QStringLiteral("No hay en este equipo ningún navegador que la abra.")
                                        : QStringLiteral("No hay en este equipo ningún programa que lo abra."),
                                 correo ? QStringLiteral("Instale y configure un programa de correo y vuelva a intentarlo.")
                                 : web  ? QStringLiteral("Instale un navegador web y vuelva a intentarlo.")
                                        : QStringLiteral("Instale un programa para los ficheros de este tipo y vuelva a intentarlo.")});
}

// The window is the QObject parent and deletes this object, so v_ stays valid for normal calls.
TPestanasCliente::TPestanasCliente(TFormClientes* ventana, QSqlDatabase db) : QObject(ventana), v_(ventana), db_(db)
{
    // The signal may arrive before the pages are created; both loaders return at once while their
    // grid is null. Remarks and options are not reloaded here, since they come through Mostrar.
    connect(ventana, &TFormClientes::clienteCambiado, this, [this] {
        cargarContactos();
        cargarDocumentos();
    });
}

// Asked of the window on each call and not cached, so it changes as soon as the window moves to
// another client; code that stores rows has to allow for that. Values of 0 or less are treated as
// no client.
int TPestanasCliente::cliente() const { return v_->ClienteActual(); }

// ---------------------------------------------------------------- pages

QWidget* TPestanasCliente::CrearPaginaObservaciones(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_observaciones"));
    auto* v = new QVBoxLayout(w);
    DBMemo1 = new QPlainTextEdit(w);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    // A text editor receives its mouse events on the viewport, so a filter on DBMemo1 itself would
    // not see the double click.
    vistaMemo_ = DBMemo1->viewport();
    vistaMemo_->installEventFilter(this);
    v->addWidget(DBMemo1);
    // textChanged also fires when Mostrar calls setPlainText; without the test, showing a client
    // would mark it as edited.
    connect(DBMemo1, &QPlainTextEdit::textChanged, this, [this] {
        if (!mostrando_)
            v_->MarcarEdicion();
    });
    return w;
}

QWidget* TPestanasCliente::CrearPaginaContactos(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_contactos"));
    auto* v = new QVBoxLayout(w);
    // The column order is shared with the select in cargarContactos, the value list in grabarFila
    // and column 4 in EnviarEmailContacto; moving a column means changing them all.
    grid_contactos = RejillaFichaCli(w, "grid_contactos", {QStringLiteral("Nombre"), QStringLiteral("Cargo"), QStringLiteral("Tel."),
                                                           QStringLiteral("Móvil"), QStringLiteral("email")});
    v->addWidget(grid_contactos, 1);
    auto* barra = new QHBoxLayout;
    BContNuevo = BotonFichaCli(w, "BContNuevo", QStringLiteral("Nuevo"));
    BContBorrar = BotonFichaCli(w, "BContBorrar", QStringLiteral("Borrar"));
    BContGrabar = BotonFichaCli(w, "BContGrabar", QStringLiteral("Grabar"));
    BContCancelar = BotonFichaCli(w, "BContCancelar", QStringLiteral("Cancelar"));
    BEnviarEmailContacto = BotonFichaCli(w, "BEnviarEmailContacto", QStringLiteral("Enviar email al contacto ..."));
    for (QPushButton* b : {BContNuevo, BContBorrar, BContGrabar, BContCancelar})
        barra->addWidget(b);
    barra->addStretch(1);
    barra->addWidget(BEnviarEmailContacto);
    v->addLayout(barra);
    connect(BContNuevo, &QPushButton::clicked, this, [this] { NuevoContacto(); });
    connect(BContBorrar, &QPushButton::clicked, this, [this] { BorrarContacto(); });
    connect(BContGrabar, &QPushButton::clicked, this, [this] { GrabarContactos(); });
    // Cancelling is a reload from the database: it drops what has not been stored, but a row
    // already stored by leaving it stays stored.
    connect(BContCancelar, &QPushButton::clicked, this, [this] { cargarContactos(); });
    connect(BEnviarEmailContacto, &QPushButton::clicked, this, [this] { EnviarEmailContacto(); });
    // The flag goes on column 0 whichever cell changed. Setting it emits itemChanged again, but
    // the second pass sets an equal value, which QTableWidgetItem ignores, so the recursion stops
    // there.
    connect(grid_contactos, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!mostrando_ && it && grid_contactos->item(it->row(), 0))
            grid_contactos->item(it->row(), 0)->setData(kRolCambiadaFicha, true);
    });
    // Leaving a row stores it, as a data grid posts its row.
    connect(grid_contactos, &QTableWidget::currentCellChanged, this, [this](int fila, int, int anterior, int) {
        // `anterior` is -1 when no cell was current, and moving between columns of one row stores
        // nothing. If storing fails, the user sees the error but the current cell has already
        // moved.
        if (!mostrando_ && anterior >= 0 && anterior != fila)
            grabarFila(grid_contactos, anterior, true);
    });
    return w;
}

QWidget* TPestanasCliente::CrearPaginaOpciones(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_opciones"));
    auto* v = new QVBoxLayout(w);
    c_nopres = new QCheckBox(QStringLiteral("No se realiza presencia en este cliente."), w);
    c_nopres->setObjectName(QStringLiteral("c_nopres"));
    c_journeypres = new QCheckBox(QStringLiteral("Considerar traslado como presencia."), w);
    c_journeypres->setObjectName(QStringLiteral("c_journeypres"));
    BInfoTEP = new QToolButton(w);
    BInfoTEP->setObjectName(QStringLiteral("BInfoTEP"));
    BInfoTEP->setIcon(w->style()->standardIcon(QStyle::SP_MessageBoxInformation));
    v->addWidget(c_nopres);
    auto* fila = new QHBoxLayout;
    fila->addWidget(c_journeypres);
    fila->addWidget(BInfoTEP);
    fila->addStretch(1);
    v->addLayout(fila);
    v->addStretch(1);
    // The two options exclude each other: the one clicked stays unticked
    // while the other is ticked.
    connect(c_nopres, &QCheckBox::clicked, this, [this](bool marcado) {
        // clicked reports user clicks only, so the setChecked calls here and in Mostrar do not
        // come back to these handlers and no test of mostrando_ is needed.
        if (marcado && c_journeypres->isChecked())
            c_nopres->setChecked(false);
        v_->MarcarEdicion();
    });
    connect(c_journeypres, &QCheckBox::clicked, this, [this](bool marcado) {
        if (marcado && c_nopres->isChecked())
            c_journeypres->setChecked(false);
        v_->MarcarEdicion();
    });
    connect(BInfoTEP, &QToolButton::clicked, this, [this] {
        TFormInfoTEP f(v_);
        ServicioDialogos::actual().ejecutar(f);
    });
    return w;
}

QWidget* TPestanasCliente::CrearPaginaDocumentos(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_documentos"));
    // Kept so that cargarDocumentos can find this page's tab and see whether it is shown.
    paginaDocs_ = w;
    auto* v = new QVBoxLayout(w);
    // The file column is read by number in AbrirDoc and grabarFila, so the order matters here too.
    grid_docs = RejillaFichaCli(w, "grid_docs", {QStringLiteral("Fecha"), QStringLiteral("Nombre"), QStringLiteral("Fichero")});
    v->addWidget(grid_docs, 1);
    auto* barra = new QHBoxLayout;
    BDocNuevo = BotonFichaCli(w, "BDocNuevo", QStringLiteral("Nuevo"));
    BDocBorrar = BotonFichaCli(w, "BDocBorrar", QStringLiteral("Borrar"));
    BDocGrabar = BotonFichaCli(w, "BDocGrabar", QStringLiteral("Grabar"));
    BDocCancelar = BotonFichaCli(w, "BDocCancelar", QStringLiteral("Cancelar"));
    BAbrirDoc = BotonFichaCli(w, "BAbrirDoc", QStringLiteral("Abrir doc."));
    for (QPushButton* b : {BDocNuevo, BDocBorrar, BDocGrabar, BDocCancelar})
        barra->addWidget(b);
    barra->addStretch(1);
    barra->addWidget(BAbrirDoc);
    v->addLayout(barra);
    connect(BDocNuevo, &QPushButton::clicked, this, [this] { NuevoDocumento(); });
    connect(BDocBorrar, &QPushButton::clicked, this, [this] { BorrarDocumento(); });
    connect(BDocGrabar, &QPushButton::clicked, this, [this] { GrabarDocumentos(); });
    connect(BDocCancelar, &QPushButton::clicked, this, [this] { cargarDocumentos(); });
    connect(BAbrirDoc, &QPushButton::clicked, this, [this] { AbrirDoc(); });
    connect(grid_docs, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!mostrando_ && it && grid_docs->item(it->row(), 0))
            grid_docs->item(it->row(), 0)->setData(kRolCambiadaFicha, true);
    });
    // Same rule as in the contacts list; the last argument false selects the clientdocs statements
    // in grabarFila.
    connect(grid_docs, &QTableWidget::currentCellChanged, this, [this](int fila, int, int anterior, int) {
        if (!mostrando_ && anterior >= 0 && anterior != fila)
            grabarFila(grid_docs, anterior, false);
    });
    return w;
}

QWidget* TPestanasCliente::CrearBarraEnlaces(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("barra_enlaces"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    BFestivos = BotonFichaCli(w, "BFestivos", QStringLiteral("Calendario cliente"));
    BCalendariosGen = BotonFichaCli(w, "BCalendariosGen", QStringLiteral("Calendario general"));
    BMapa = BotonFichaCli(w, "BMapa", QStringLiteral("ver en mapa ..."));
    BEnviarEmail = BotonFichaCli(w, "BEnviarEmail", QStringLiteral("Enviar email ..."));
    BAbrirWeb = BotonFichaCli(w, "BAbrirWeb", QStringLiteral("Abrir web ..."));
    for (QPushButton* b : {BFestivos, BCalendariosGen, BMapa, BEnviarEmail, BAbrirWeb})
        h->addWidget(b);
    h->addStretch(1);
    connect(BFestivos, &QPushButton::clicked, this, [this] { CalendarioCliente(); });
    connect(BCalendariosGen, &QPushButton::clicked, this, [this] { CalendariosGenerales(); });
    connect(BMapa, &QPushButton::clicked, this, [this] { VerEnMapa(); });
    connect(BEnviarEmail, &QPushButton::clicked, this, [this] { EnviarEmail(); });
    connect(BAbrirWeb, &QPushButton::clicked, this, [this] { AbrirWeb(); });
    return w;
}

bool TPestanasCliente::eventFilter(QObject* objeto, QEvent* evento)
{
    // Only the pointers are compared: while the window is destroyed its
    // controls may already be gone when their last events arrive.
    if (evento->type() == QEvent::MouseButtonDblClick && vistaMemo_ && objeto == vistaMemo_.data()) {
        Memo1DobleClick();
        // Returning true consumes the event, so the editor does not also select the word under the
        // pointer.
        return true;
    }
    return QObject::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------- remarks and options

void TPestanasCliente::Mostrar(const FilaCliente* f)
{
    // The remarks and the options come with the card's own row, read once.
    mostrando_ = true;
    // A null row empties the remarks and unticks both options. Pages not created yet are skipped.
    if (DBMemo1)
        DBMemo1->setPlainText(f ? f->comments : QString());
    // CrearPaginaOpciones creates both boxes together, so testing one covers the other.
    if (c_nopres) {
        c_nopres->setChecked(f && f->nopres);
        c_journeypres->setChecked(f && f->journeypres);
    }
    mostrando_ = false;
}

// Runs on the connection it is handed, not on db_, opens no transaction of its own and catches
// nothing, so the caller decides what happens on an error.
void TPestanasCliente::Grabar(QSqlDatabase db, int codigo)
{
    // Without the pages there are no values to read, so the stored remarks and options are left as
    // they are.
    if (codigo <= 0 || !DBMemo1 || !c_nopres)
        return;
    // The options are stored as the texts "T" and "F". Remarks are not trimmed: only a completely
    // empty text becomes null, while blanks and line breaks are kept.
    Ejecutar(db, QStringLiteral("update clients set comments = ?, nopres = ?, journeypres = ? where code = ?"),
             {TextoONuloFichaCli(DBMemo1->toPlainText()), QString::fromLatin1(c_nopres->isChecked() ? "T" : "F"),
              QString::fromLatin1(c_journeypres->isChecked() ? "T" : "F"), codigo});
}

// Edits a copy of the remarks in a larger dialog. The text comes from the editor, not from the
// row, so changes not yet stored are carried over; cancelling leaves the editor untouched.
void TPestanasCliente::Memo1DobleClick()
{
    const FilaCliente* f = v_->FilaActual();
    if (!f)
        return;
    TFormObservaciones d(v_);
    d.Label1->hide();
    d.setWindowTitle(QStringLiteral("Observaciones") + QLatin1Char(' ') + QStringLiteral("de") + QLatin1Char(' ') + f->name);
    d.Memo1->setPlainText(DBMemo1->toPlainText());
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    // The next line fires textChanged with mostrando_ down, so MarcarEdicion is called a second
    // time; it has to tolerate repeated calls, as it does for each key typed.
    v_->MarcarEdicion();
    DBMemo1->setPlainText(d.Memo1->toPlainText());
}

// ---------------------------------------------------------------- contacts and documents

void TPestanasCliente::cargarContactos()
{
    if (!grid_contactos)
        return;
    // Raised before the rows are removed: that moves the current cell, and the handler would store
    // the row being left when cliente() may already name another client.
    mostrando_ = true;
    grid_contactos->setRowCount(0);
    const int codigo = cliente();
    if (codigo > 0) {
        try {
            QSqlQuery q = EjecutarLectura(db_, QStringLiteral("select id, name, role, tel, mobile, email\nfrom clientcontacts\n"
                                                              "where client = ?\norder by name"),
                                          {codigo});
            while (Siguiente(q)) {
                const int fila = grid_contactos->rowCount();
                grid_contactos->insertRow(fila);
                // The query's column 0 is the id, which is not displayed, so grid column c takes
                // value c + 1: the email in column 4 comes from value 5.
                for (int c = 0; c < 5; ++c)
                    grid_contactos->setItem(fila, c, new QTableWidgetItem(TextoBD(q.value(c + 1))));
                grid_contactos->item(fila, 0)->setData(kRolIdFicha, q.value(0).toInt());
            }
        } catch (const ErrorBaseDatos& e) {
            // A failed read does not interrupt the user: the list keeps the rows read so far, and
            // mostrando_ is still lowered below.
            AlertaProgramacion(QStringLiteral("Error en qContactosCli:\r") + e.texto());
        }
    }
    mostrando_ = false;
}

void TPestanasCliente::cargarDocumentos()
{
    if (!grid_docs)
        return;
    mostrando_ = true;
    grid_docs->setRowCount(0);
    const int codigo = cliente();
    // The page is offered only where the window shows its tab: no client's
    // documents are read for a page nobody can open.
    QTabWidget* pestanas = v_->pestanas_ficha;
    // This asks whether the tab is offered, not whether it is the current one. Without a tab
    // widget or a page the documents are loaded; a page that is not in the tab widget gives index
    // -1, which counts as not visible.
    const bool visible = !pestanas || !paginaDocs_ || pestanas->isTabVisible(pestanas->indexOf(paginaDocs_.data()));
    if (codigo > 0 && visible) {
        try {
            QSqlQuery q = EjecutarLectura(db_, QStringLiteral("select id, datetime, name, path\nfrom clientdocs\nwhere client = ?\n"
                                                              "order by datetime"),
                                          {codigo});
            while (Siguiente(q)) {
                const int fila = grid_docs->rowCount();
                grid_docs->insertRow(fila);
                auto* fecha = new QTableWidgetItem(FechaHoraBD(q.value(1)).toString(QStringLiteral("dd/MM/yyyy HH:mm")));
                fecha->setData(kRolIdFicha, q.value(0).toInt());
                fecha->setData(Qt::UserRole + 2, FechaHoraBD(q.value(1)));
                grid_docs->setItem(fila, 0, fecha);
                grid_docs->setItem(fila, 1, new QTableWidgetItem(TextoBD(q.value(2))));
                grid_docs->setItem(fila, 2, new QTableWidgetItem(TextoBD(q.value(3))));
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en qDocumentos:\r") + e.texto());
        }
    }
    mostrando_ = false;
}

// Inserts or updates one row of a list; false on an error (shown).
bool TPestanasCliente::grabarFila(QTableWidget* grid, int fila, bool contactos)
{
    // The first cell carries the id and the edited flag for the whole row.
    QTableWidgetItem* cab = grid->item(fila, 0);
    const int codigo = cliente();
    // Having nothing to store counts as success: the row is not flagged, has no first cell, or no
    // client is shown. This lets callers run over all rows without checking them first.
    if (!cab || !cab->data(kRolCambiadaFicha).toBool() || codigo <= 0)
        return true;
    const int id = cab->data(kRolIdFicha).toInt();
    try {
        Transaccion t(db_);
        if (contactos) {
            // The values follow the order of the placeholders in both statements below, each of
            // which adds its own extra values at the end.
            const QVariantList v{TextoONuloFichaCli(CeldaFichaCli(grid, fila, 0)), TextoONuloFichaCli(CeldaFichaCli(grid, fila, 1)),
                                 TextoONuloFichaCli(CeldaFichaCli(grid, fila, 2)), TextoONuloFichaCli(CeldaFichaCli(grid, fila, 3)),
                                 TextoONuloFichaCli(CeldaFichaCli(grid, fila, 4))};
            if (id > 0) {
                // coalesce keeps the owner a row already has and only fills in a missing one: a
                // contact of client 12 stays with 12 whatever code is passed.
                Ejecutar(db_, QStringLiteral("update clientcontacts set name = ?, role = ?, tel = ?, mobile = ?, email = ?,"
                                             " client = coalesce(client, ?) where id = ?"),
                         v + QVariantList{codigo, id});
            } else {
                QSqlQuery q = Ejecutar(db_, QStringLiteral("insert into clientcontacts (name, role, tel, mobile, email, client)"
                                                           " values (?, ?, ?, ?, ?, ?) returning id"),
                                       v + QVariantList{codigo});
                // The new id is kept on the row so that the next store updates it instead of
                // inserting it a second time.
                if (Siguiente(q))
                    cab->setData(kRolIdFicha, q.value(0).toInt());
            }
        } else {
            // Column 0 is left out: the update does not touch the date, and the insert takes it
            // from the item's data, not from the displayed text.
            const QVariantList v{TextoONuloFichaCli(CeldaFichaCli(grid, fila, 1)), TextoONuloFichaCli(CeldaFichaCli(grid, fila, 2))};
            if (id > 0) {
                Ejecutar(db_, QStringLiteral("update clientdocs set name = ?, path = ? where id = ?"), v + QVariantList{id});
            } else {
                QSqlQuery q = Ejecutar(db_, QStringLiteral("insert into clientdocs (name, path, client, datetime)"
                                                           " values (?, ?, ?, ?) returning id"),
                                       v + QVariantList{codigo, cab->data(Qt::UserRole + 2)});
                if (Siguiente(q))
                    cab->setData(kRolIdFicha, q.value(0).toInt());
            }
        }
        t.confirmar();
        cab->setData(kRolCambiadaFicha, false);
        return true;
    } catch (const ErrorBaseDatos& e) {
        // The row keeps its text and its edited flag, so the user can correct it and store it
        // again.
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
}

void TPestanasCliente::NuevoContacto()
{
    // A contact refers to its client by code, so a client still being inserted must be confirmed
    // first.
    if (v_->Estado() == TFormClientes::EstadoRegistro::Insercion) {
        MostrarMensaje(kGuardarPrimeroCli, 0, 0);
        return;
    }
    if (cliente() <= 0)
        return;
    // Pending rows are stored first. The outcome is not checked: after an error message the new
    // row is added all the same.
    GrabarContactos();
    // Keeps setCurrentCell below from storing the previous row again through currentCellChanged;
    // if it had just failed, its error would appear twice.
    mostrando_ = true;
    const int fila = grid_contactos->rowCount();
    grid_contactos->insertRow(fila);
    for (int c = 0; c < 5; ++c)
        grid_contactos->setItem(fila, c, new QTableWidgetItem);
    grid_contactos->item(fila, 0)->setData(kRolIdFicha, 0);
    // Set by hand, because the itemChanged handler that normally does it is silenced here.
    grid_contactos->item(fila, 0)->setData(kRolCambiadaFicha, true);
    grid_contactos->setCurrentCell(fila, 0);
    mostrando_ = false;
}

// Unflagged rows are skipped inside grabarFila. A row that fails shows its error and does not stop
// the ones after it.
void TPestanasCliente::GrabarContactos()
{
    for (int i = 0; i < grid_contactos->rowCount(); ++i)
        grabarFila(grid_contactos, i, true);
}

void TPestanasCliente::BorrarContacto()
{
    const int fila = grid_contactos->currentRow();
    if (fila < 0)
        return;
    const int id = grid_contactos->item(fila, 0) ? grid_contactos->item(fila, 0)->data(kRolIdFicha).toInt() : 0;
    // A row with id 0 was never stored, so there is nothing to delete in the table and the reload
    // alone makes it disappear.
    if (id > 0) {
        try {
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("delete from clientcontacts where id = ?"), {id});
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            MostrarMensaje(e.texto(), 3, 0);
        }
    }
    // Runs after a failed delete as well, so the list shows what the table really holds; edits not
    // yet stored in other rows are lost.
    cargarContactos();
}

void TPestanasCliente::EnviarEmailContacto()
{
    const int fila = grid_contactos->currentRow();
    const QString email = fila >= 0 ? CeldaFichaCli(grid_contactos, fila, 4) : QString();
    // The mail program, or a warning that says why none opened.
    if (!email.isEmpty())
        EnviarEmailMailto(email, QString(), QString());
}

void TPestanasCliente::NuevoDocumento()
{
    if (v_->Estado() == TFormClientes::EstadoRegistro::Insercion) {
        MostrarMensaje(kGuardarPrimeroCli, 0, 0);
        return;
    }
    if (cliente() <= 0)
        return;
    // Pending document rows are stored before the new one is added, as in NuevoContacto.
    GrabarDocumentos();
    mostrando_ = true;
    const int fila = grid_docs->rowCount();
    grid_docs->insertRow(fila);
    // The document is dated when its row is created, not when it is stored.
    const QDateTime ahora = QDateTime::currentDateTime();
    auto* fecha = new QTableWidgetItem(ahora.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // The date comes from the program: typing over it would change only the text, which grabarFila
    // does not read.
    fecha->setFlags(fecha->flags() & ~Qt::ItemIsEditable);
    fecha->setData(kRolIdFicha, 0);
    fecha->setData(kRolCambiadaFicha, true);
    // The displayed text has no seconds; the insert takes the full value from here.
    fecha->setData(Qt::UserRole + 2, ahora);
    grid_docs->setItem(fila, 0, fecha);
    grid_docs->setItem(fila, 1, new QTableWidgetItem);
    grid_docs->setItem(fila, 2, new QTableWidgetItem);
    // Editing starts on the name, since the date cannot be typed.
    grid_docs->setCurrentCell(fila, 1);
    mostrando_ = false;
}

void TPestanasCliente::GrabarDocumentos()
{
    for (int i = 0; i < grid_docs->rowCount(); ++i)
        grabarFila(grid_docs, i, false);
}

// Deletes the entry in clientdocs only; the file its path points to stays on disk.
void TPestanasCliente::BorrarDocumento()
{
    const int fila = grid_docs->currentRow();
    if (fila < 0)
        return;
    const int id = grid_docs->item(fila, 0) ? grid_docs->item(fila, 0)->data(kRolIdFicha).toInt() : 0;
    if (id > 0) {
        try {
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("delete from clientdocs where id = ?"), {id});
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            MostrarMensaje(e.texto(), 3, 0);
        }
    }
    cargarDocumentos();
}

void TPestanasCliente::AbrirDoc()
{
    const int fila = grid_docs->currentRow();
    const QString ruta = fila >= 0 ? CeldaFichaCli(grid_docs, fila, 2) : QString();
    // true lets the text be taken as a file path; web and mail addresses in this column still open
    // as such.
    if (!ruta.isEmpty())
        AbrirEnlaceFicha(ruta, true);
}

// ---------------------------------------------------------------- calendars and links

void TPestanasCliente::CalendarioCliente()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_calendarios")))
        return;
    // Stricter than NuevoContacto: a pending edit blocks it too, since the code, name and
    // municipality used below come from the window's row and not from its fields.
    if (v_->Estado() != TFormClientes::EstadoRegistro::Consulta) {
        MostrarMensaje(kGuardarPrimeroCli, 0, 0);
        return;
    }
    const FilaCliente* f = v_->FilaActual();
    if (!f)
        return;
    // This notice and the next one only inform; the calendar opens after them.
    if (f->disabled)
        MostrarMensaje(QStringLiteral("El %1 ha sido dado de baja").arg(QStringLiteral("cliente")), 1, 0);
    if (f->citycode.isNull() || f->citycode.toInt() <= 0)
        MostrarMensaje(QStringLiteral("No ha expecificado un municipio conocido.\r\nEl calendario del cliente no se completará con "
                                      "los calendarios generales."),
                       1, 0);
    TFormCalendario c(db_, v_);
    c.campo = QStringLiteral("client");
    c.valor = QString::number(f->code);
    c.tipo = 6;
    c.setWindowTitle(QStringLiteral("Calendario de %1").arg(QStringLiteral("cliente") + QLatin1Char(' ') + f->name));
    ServicioDialogos::actual().ejecutar(c);
}

// Works in any state of the window and without a client, since the client only suggests the
// municipality.
void TPestanasCliente::CalendariosGenerales()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_calendarios")))
        return;
    TFormCalendariosGen c(db_, v_);
    const FilaCliente* f = v_->FilaActual();
    // The client's own municipality goes first, then the one in the settings: a null or 0 citycode
    // with 28 configured gives 28. If neither is above 0, the dialog opens with nothing
    // preselected.
    const int ciudad = f && !f->citycode.isNull() && f->citycode.toInt() > 0 ? f->citycode.toInt() : Configuracion().combo_municipio;
    if (ciudad > 0)
        c.PreseleccionarMunicipio(ciudad);
    ServicioDialogos::actual().ejecutar(c);
}

void TPestanasCliente::VerEnMapa()
{
    // Uses the fields as they are on screen, unsaved changes included. A town counts only from
    // index 1 on; the first entry, or no selection at all, gives an empty town.
    AbrirEnlaceFicha(DireccionMapaCliente(v_->e_address->text(), v_->e_zip->text(),
                                          v_->c_citycode->currentIndex() > 0 ? v_->c_citycode->currentText() : QString()),
                     false);
}

void TPestanasCliente::EnviarEmail()
{
    // Read from the field, so an address just typed can be used before the client is stored.
    const QString email = v_->e_email->text().trimmed();
    // The mail program, or a warning that says why none opened.
    if (!email.isEmpty())
        EnviarEmailMailto(email, QString(), QString());
}

void TPestanasCliente::AbrirWeb()
{
    const QString web = v_->e_www->text().trimmed();
    if (!web.isEmpty())
        AbrirEnlaceFicha(web, false);
}
