/*
 * Builds the SMS window, loads its three recipient lists and puts the message in the alert queue
 * once per chosen number. Showing the window clears the fields, reads the lists and then restores
 * the saved options; a tick goes through Marcar, which repaints the list and rewrites the
 * recipient field. The send button works from the ticked rows or, when there are none, from the
 * typed number, and passes normalized numbers to Encolar. Encolar notes what was queued and what
 * failed, and moves queued numbers to the front of the last recipients. That list is renumbered
 * before the window closes, because done() writes it to disk together with the options.
 */
#include "korcentral/shell/form_sms.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/conexion_central.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace central {

namespace {
// Limit applied by RenumerarUltimos; the list may be longer for a moment while a send is adding
// recipients.
constexpr int kMaxUltimos = 20;
const QString kSeccionSMS = QStringLiteral("enviarsms");

// The space bar on a row toggles its tick, as a click on its box does.
class FiltroTeclaSMS : public QObject {
public:
    // The table is the parent of the filter, so the filter is destroyed with it and t_ does not
    // outlive its table.
    FiltroTeclaSMS(TFormSMS* f, int lista, QTableWidget* t) : QObject(t), f_(f), lista_(lista), t_(t) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // With no current row currentRow() is -1 and the key follows its normal path. Returning
        // true for a handled space keeps the table from acting on the same key as well.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space && t_->currentRow() >= 0) {
            f_->Marcar(lista_, t_->currentRow());
            return true;
        }
        return false;
    }

private:
    TFormSMS* f_;
    int lista_;
    QTableWidget* t_;
};
}  // namespace

// Builds the widgets and the three list pages in one loop. The page index (0, 1, 2) is the same
// number that Lista, Pintar, Marcar and DesmarcarTodos take, so the order of the titles and grids
// here must match those methods.
TFormSMS::TFormSMS(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSMS"));
    setWindowTitle(QStringLiteral("Enviar mensaje de texto a un teléfono móvil"));
    auto* raiz = new QVBoxLayout(this);
    auto* forma = new QFormLayout;
    destino = new QLineEdit(this);
    forma->addRow(QStringLiteral("Destinatario:"), destino);
    mensaje = new QPlainTextEdit(this);
    mensaje->setMaximumHeight(90);
    forma->addRow(QStringLiteral("Mensaje:"), mensaje);
    raiz->addLayout(forma);
    auto* fila = new QHBoxLayout;
    Check_registrar = new QCheckBox(QStringLiteral("Registrar un evento"), this);
    Check_registrar->setChecked(true);
    Check_guardar = new QCheckBox(QStringLiteral("Guardar con nombre:"), this);
    nombre = new QLineEdit(this);
    nombre->setMaxLength(60);
    fila->addWidget(Check_registrar);
    fila->addWidget(Check_guardar);
    fila->addWidget(nombre);
    raiz->addLayout(fila);
    auto* filaFijo = new QHBoxLayout;
    filaFijo->addWidget(new QLabel(QStringLiteral("Los teléfonos fijos empiezan por"), this));
    Edit_ini_fijo = new QLineEdit(QStringLiteral("9"), this);
    Edit_ini_fijo->setMaximumWidth(60);
    filaFijo->addWidget(Edit_ini_fijo);
    filaFijo->addStretch();
    raiz->addLayout(filaFijo);

    paginas = new QTabWidget(this);
    // The installation's data type, compared without regard to case, decides here the title of the
    // third page, and in CargarDestinatarios the table behind it.
    const bool korsec = instalacion.tipodatos.compare(kKormant, Qt::CaseInsensitive) != 0;
    const QStringList titulos{QStringLiteral("Últimos destinatarios"), QStringLiteral("Móviles de contacto"),
                              korsec ? QStringLiteral("Móviles de vigilantes") : QStringLiteral("Móviles de operarios")};
    // Addresses of the three grid members, so that the loop can fill them by index.
    QTableWidget** grids[3] = {&grid_ultimos, &grid_contacto, &grid_operarios};
    for (int i = 0; i < 3; ++i) {
        auto* pagina = new QWidget(paginas);
        auto* v = new QVBoxLayout(pagina);
        auto* t = new QTableWidget(0, 4, pagina);
        t->setHorizontalHeaderLabels({QString(), QStringLiteral("Teléfono"), QStringLiteral("Nombre"), QStringLiteral("Orden")});
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->verticalHeader()->hide();
        t->horizontalHeader()->setStretchLastSection(true);
        // The order number is shown just for the last recipients, and there just in development
        // mode; the other two lists leave it at 0.
        t->setColumnHidden(3, i != 0 || !EsModoDesarrollo());
        t->installEventFilter(new FiltroTeclaSMS(this, i, t));
        // Column 0 holds the box. The box item is not user-checkable, so Qt does not flip it by
        // itself and the click has to be turned into a Marcar call here.
        connect(t, &QTableWidget::cellClicked, this, [this, i](int f, int c) {
            if (c == 0)
                Marcar(i, f);
        });
        v->addWidget(t);
        auto* limpiar = new QPushButton(QStringLiteral("Limpiar"), pagina);
        limpiar->setFlat(true);
        connect(limpiar, &QPushButton::clicked, this, [this, i] { DesmarcarTodos(i); });
        v->addWidget(limpiar, 0, Qt::AlignRight);
        *grids[i] = t;
        paginas->addTab(pagina, titulos.at(i));
    }
    raiz->addWidget(paginas);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BEnviar = new QPushButton(QStringLiteral("Enviar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    botones->addWidget(BEnviar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);
    connect(BEnviar, &QPushButton::clicked, this, &TFormSMS::BEnviarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The name can be typed only while saving with a name is ticked; the call below sets the
    // starting state, as the box starts unticked and no signal has been emitted yet.
    connect(Check_guardar, &QCheckBox::toggled, nombre, &QWidget::setEnabled);
    nombre->setEnabled(false);
    resize(560, 520);
}

// Returns the list itself and not a copy, so callers change the window's data through it. A number
// other than 0 or 1 gives the workers or guards.
QList<DestinatarioSMS>& TFormSMS::Lista(int n) { return n == 0 ? t_ultimos : (n == 1 ? t_contacto : t_operarios); }

QString TFormSMS::RutaUltimos() { return dir_aplicacion + QStringLiteral("lut.xml"); }

void TFormSMS::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    destino->clear();
    mensaje->clear();
    nombre->clear();
    destino->setFocus();
    CargarDestinatarios();
    // The file stores ticks too, so a recipient ticked at the last closing would come back ticked.
    // The other two lists are read with no ticks. This also clears the recipient field through
    // ContarSeleccionados.
    DesmarcarTodos(0);
    paginas->setCurrentIndex(0);
    // After the lists: a prefix stored for this PC counts from the next opening.
    Restaurar();
    // toggled is emitted only when the box changes, so the state of the name field is set directly
    // after restoring.
    nombre->setEnabled(Check_guardar->isChecked());
}

// Accepting and rejecting both end here, so the last recipients and the options are kept after a
// cancel as well.
void TFormSMS::done(int r)
{
    GuardarUltimos();
    Guardar();
    QDialog::done(r);
}

// The current state of each widget is the default, so a key absent from the ini file leaves that
// widget as it was.
void TFormSMS::Restaurar()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    Check_guardar->setChecked(ini.leerBool(kSeccionSMS, QStringLiteral("Check_guardar"), Check_guardar->isChecked()));
    Check_registrar->setChecked(ini.leerBool(kSeccionSMS, QStringLiteral("Check_registrar"), Check_registrar->isChecked()));
    Edit_ini_fijo->setText(ini.leer(kSeccionSMS, QStringLiteral("Edit_ini_fijo"), Edit_ini_fijo->text()));
}

// The ini file is loaded before writing, so that saving these three keys starts from the contents
// already there.
void TFormSMS::Guardar() const
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribirBool(kSeccionSMS, QStringLiteral("Check_guardar"), Check_guardar->isChecked());
    ini.escribirBool(kSeccionSMS, QStringLiteral("Check_registrar"), Check_registrar->isChecked());
    ini.escribir(kSeccionSMS, QStringLiteral("Edit_ini_fijo"), Edit_ini_fijo->text());
    ini.guardar();
}

// Fills the three lists from scratch and paints them. The last recipients come from the XML file,
// the other two from the database, which are left empty when there is no connection.
void TFormSMS::CargarDestinatarios()
{
    t_ultimos.clear();
    t_contacto.clear();
    t_operarios.clear();
    // Last recipients: our own XML with the list's four fields.
    QFile f(RutaUltimos());
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        QXmlStreamReader x(&f);
        // Rows are gathered apart and taken over only if the whole file was read without an XML
        // error; a damaged file gives an empty list and not half of one.
        QList<DestinatarioSMS> leidos;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("destinatario")) {
                const auto at = x.attributes();
                DestinatarioSMS d;
                d.orden = at.value(QLatin1String("orden")).toInt();
                d.selec = at.value(QLatin1String("selec")) == QLatin1String("T");
                // The same limits of 15 and 60 characters that AnotarUltimoDestinatario applies to
                // a new entry.
                d.telefono = at.value(QLatin1String("telefono")).toString().left(15);
                d.nombre = at.value(QLatin1String("nombre")).toString().left(60);
                leidos << d;
            }
        }
        if (!x.hasError())
            t_ultimos = leidos;
        RenumerarUltimos();
    }
    // Without the database now the lists only hold the last ones used.
    const QSqlDatabase db = ConexionVentana();
    // Numbers that begin with this prefix are taken for fixed lines and left out of the two
    // database lists. With "9", 912000000 is left out and 600000000 stays.
    const QString prefijo = Edit_ini_fijo->text().trimmed();
    // An empty prefix names no fixed line: nothing is left out.
    const QString filtro = prefijo.isEmpty() ? QString() : QStringLiteral(" and %1 not starting with ?");
    // `prefijos` is how many times the statement contains the prefix condition, and so how many
    // values must be bound. With an empty prefix the condition is not added and nothing is bound,
    // which keeps placeholders and values equal in number.
    auto cargar = [&](QList<DestinatarioSMS>& lista, const QString& sql, int prefijos) {
        if (!db.isValid())
            return;
        // A database error ends this list with the rows read up to then; the next list is still
        // tried and the window still opens.
        try {
            QVariantList v;
            for (int i = 0; i < prefijos && !prefijo.isEmpty(); ++i)
                v << prefijo;
            QSqlQuery q = Ejecutar(db, sql, v);
            while (Siguiente(q))
                lista << DestinatarioSMS{0, false, TextoBD(q.value(0)).trimmed(), TextoBD(q.value(1))};
        } catch (const std::exception&) {
        }
    };
    cargar(t_contacto,
           QStringLiteral("select distinct tel, telname as name from br_tels where tel <> '' and contact = 'T'") + filtro.arg(QStringLiteral("tel")),
           1);
    const bool kormant = instalacion.tipodatos.compare(kKormant, Qt::CaseInsensitive) == 0;
    // Both tables have tel1, but the second phone column has a different name in each.
    const QString tabla = kormant ? QStringLiteral("workers") : QStringLiteral("guards");
    const QString segundo = kormant ? QStringLiteral("tel2") : QStringLiteral("mobile");
    // Each person can give two rows, one per phone column. The union drops repeated pairs of phone
    // and name, and both halves carry the prefix condition, hence the 2.
    cargar(t_operarios,
           QStringLiteral("select distinct tel1 as tel, name from %1 where disabled = 'F' and tel1 <> ''").arg(tabla) + filtro.arg(QStringLiteral("tel1"))
               + QStringLiteral(" union select distinct %1 as tel, name from %2 where disabled = 'F' and %1 <> ''").arg(segundo, tabla)
               + filtro.arg(segundo),
           2);
    for (int i = 0; i < 3; ++i)
        Pintar(i);
}

// Works on a trimmed copy and returns an empty string for anything that is not a phone number.
// "+34 600 111 222" becomes "+34600111222", while "600-111", "000" and a lone "+" give an empty
// string.
QString TFormSMS::NormalizarTelefono(const QString& texto)
{
    QString t = texto.trimmed();
    // The sign is remembered and taken out before the digit check, which would refuse it, and put
    // back at the end. Only the first '+' is removed, so a second one makes the text invalid.
    const bool mas = t.startsWith(QLatin1Char('+'));
    const int p = t.indexOf(QLatin1Char('+'));
    if (p >= 0)
        t.remove(p, 1);
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return {};
    // Stays true while only zeros have been seen; a number made of zeros is refused.
    bool cero = true;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        if (c != QLatin1Char('0'))
            cero = false;
    }
    if (cero)
        return {};
    return mas ? QStringLiteral("+") + t : t;
}

// Called by Encolar after the number was queued. A number already in the list moves to the front
// and keeps its name unless a new one is given; otherwise a new entry is added. Neither case
// renumbers or cuts the list, which RenumerarUltimos does once at the end.
void TFormSMS::AnotarUltimoDestinatario(const QString& telefono, const QString& nombreGuardar)
{
    enviados_ << telefono;
    // The newest recipient goes first, so the cut to 20 drops the oldest.
    for (int i = 0; i < t_ultimos.size(); ++i) {
        if (t_ultimos[i].telefono == telefono) {
            // The list is changed during the loop, which is sound only because the function
            // returns right after.
            DestinatarioSMS d = t_ultimos.takeAt(i);
            d.orden = 0;
            if (!nombreGuardar.isEmpty())
                d.nombre = nombreGuardar.left(60);
            t_ultimos.prepend(d);
            return;
        }
    }
    t_ultimos.prepend(DestinatarioSMS{0, false, telefono.left(15), nombreGuardar.left(60)});
}

// The numbers read from the file are replaced here, so the position in the list is what counts.
// With 21 entries they become 1 to 21, and number 21 is dropped.
void TFormSMS::RenumerarUltimos()
{
    // Numbered in the list's own order (the newest recipients first, then the
    // file's order), the surplus cut, then shown by that number.
    for (int i = 0; i < t_ultimos.size(); ++i)
        t_ultimos[i].orden = i + 1;
    while (t_ultimos.size() > kMaxUltimos)
        t_ultimos.removeLast();
    std::stable_sort(t_ultimos.begin(), t_ultimos.end(),
                     [](const DestinatarioSMS& a, const DestinatarioSMS& b) { return a.orden < b.orden; });
    Pintar(0);
}

void TFormSMS::GuardarUltimos() const
{
    // QSaveFile writes to a temporary file and replaces the old one on commit, so an interrupted
    // write does not leave a truncated list. If it cannot be opened, the former file stays.
    QSaveFile f(RutaUltimos());
    if (!f.open(QIODevice::WriteOnly))
        return;
    QXmlStreamWriter x(&f);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("ultimos"));
    for (const DestinatarioSMS& d : t_ultimos) {
        x.writeStartElement(QStringLiteral("destinatario"));
        x.writeAttribute(QStringLiteral("orden"), QString::number(d.orden));
        x.writeAttribute(QStringLiteral("selec"), d.selec ? QStringLiteral("T") : QStringLiteral("F"));
        x.writeAttribute(QStringLiteral("telefono"), d.telefono);
        x.writeAttribute(QStringLiteral("nombre"), d.nombre);
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    f.commit();
}

// Rebuilds the rows of one grid from its list. The grid is just a picture of the list: ticks are
// changed in the list and then painted, never read back from the boxes.
void TFormSMS::Pintar(int n)
{
    QTableWidget* t = n == 0 ? grid_ultimos : (n == 1 ? grid_contacto : grid_operarios);
    const QList<DestinatarioSMS>& l = Lista(n);
    const int actual = t->currentRow();
    t->setRowCount(static_cast<int>(l.size()));
    for (int i = 0; i < l.size(); ++i) {
        auto* caja = new QTableWidgetItem;
        // Without ItemIsUserCheckable the box shows the tick but cannot be changed by Qt, so a
        // click does not toggle it twice.
        caja->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        caja->setCheckState(l[i].selec ? Qt::Checked : Qt::Unchecked);
        t->setItem(i, 0, caja);
        t->setItem(i, 1, new QTableWidgetItem(l[i].telefono));
        t->setItem(i, 2, new QTableWidgetItem(l[i].nombre));
        t->setItem(i, 3, new QTableWidgetItem(QString::number(l[i].orden)));
    }
    // Puts the current row back after the repaint, so that the space bar keeps acting on the same
    // recipient. A row past the new end is not restored.
    if (actual >= 0 && actual < t->rowCount())
        t->setCurrentCell(actual, 1);
}

// The row comes from the grid and is checked against the list before use; one out of range is
// ignored.
void TFormSMS::Marcar(int lista, int fila)
{
    QList<DestinatarioSMS>& l = Lista(lista);
    if (fila < 0 || fila >= l.size())
        return;
    l[fila].selec = !l[fila].selec;
    Pintar(lista);
    ContarSeleccionados();
}

void TFormSMS::DesmarcarTodos(int lista)
{
    for (DestinatarioSMS& d : Lista(lista))
        d.selec = false;
    Pintar(lista);
    ContarSeleccionados();
}

// Makes the recipient field follow the ticks of the three lists together: none clears it, one
// shows its number, two or more show a fixed text. The same number ticked in two lists counts as
// two here, though Encolar queues it once.
void TFormSMS::ContarSeleccionados()
{
    int n = 0;
    QString uno;
    for (int i = 0; i < 3; ++i)
        for (const DestinatarioSMS& d : Lista(i))
            if (d.selec) {
                ++n;
                uno = d.telefono;
            }
    if (n >= 2)
        destino->setText(QStringLiteral("Varios destinatarios"));
    else if (n == 1)
        destino->setText(uno);
    else
        destino->clear();
}

// Queues the message for one normalized number and notes the result. Empty numbers are skipped,
// and so are those already handled in this click, whether queued or failed, so a number ticked in
// several lists gets one message.
void TFormSMS::Encolar(const QString& telefono, const QString& nombreGuardar, const QString& texto)
{
    if (telefono.isEmpty() || enviados_.contains(telefono) || fallidos_.contains(telefono))
        return;
    // Without the database now (a reconnection holds it) the number is
    // told among the ones not queued.
    QSqlDatabase db = ConexionVentana();
    if (!NuevoAvisoCola(db, 0, telefono, texto, TipoAviso::SMS)) {
        fallidos_ << telefono;
        return;
    }
    // From here on the row is in the queue; a failed number returns above and reaches neither the
    // last recipients nor the event log.
    cola_modificada = true;
    AnotarUltimoDestinatario(telefono, nombreGuardar);
    if (Check_registrar->isChecked())
        EscribirEvento(db, 0, 0, TipoEvento::MensajeOperador,
                       QStringLiteral("Enviado SMS: %1 al %2").arg(QStringLiteral("\"") + texto + QStringLiteral("\""), telefono), telefono);
}

void TFormSMS::BEnviarClick()
{
    destino->setText(destino->text().trimmed());
    const QString texto = mensaje->toPlainText().trimmed();
    mensaje->setPlainText(texto);
    if (texto.isEmpty()) {
        MostrarMensaje(QStringLiteral("Falta el mensaje."), 1, 0);
        return;
    }
    if (destino->text().isEmpty())
        return;
    // Both belong to a single click: Encolar uses them to detect repeats, and Fallidos() reports
    // from them.
    enviados_.clear();
    fallidos_.clear();
    // If there are ticks the recipients come from the lists and the text of the field is not used
    // as a number, since it may be the fixed text for several recipients.
    bool marcados = false;
    for (int i = 0; i < 3; ++i)
        for (const DestinatarioSMS& d : Lista(i))
            marcados = marcados || d.selec;
    if (!marcados) {
        Encolar(NormalizarTelefono(destino->text()), Check_guardar->isChecked() ? nombre->text().trimmed() : QString(), texto);
    } else {
        for (int i = 0; i < 3; ++i) {
            // A copy is needed because Encolar reorders t_ultimos through
            // AnotarUltimoDestinatario, which would upset a loop running over that same list.
            const QList<DestinatarioSMS> l = Lista(i);
            for (const DestinatarioSMS& d : l)
                if (d.selec)
                    Encolar(NormalizarTelefono(d.telefono), Check_guardar->isChecked() ? d.nombre : QString(), texto);
        }
    }
    // Must come after the whole send and before accept(), whose done() saves the list: new entries
    // carry order 0 and the list may exceed its limit until now.
    RenumerarUltimos();
    if (!fallidos_.isEmpty())
        MostrarMensaje(QStringLiteral("No se ha podido poner en cola el mensaje para:\r") + fallidos_.join(QStringLiteral(", ")), 1, 0);
    accept();
}

void AbrirFormSMS(QWidget* padre, const QString& telefono)
{
    // The window lives on the stack, so the queued call below has it as context and is dropped if
    // the window is gone first.
    TFormSMS f(padre);
    // The number is set once the window has cleared its fields on showing.
    QMetaObject::invokeMethod(
        &f, [&f, telefono] { f.destino->setText(telefono); }, Qt::QueuedConnection);
    ServicioDialogos::actual().ejecutar(f);
}

}  // namespace central
