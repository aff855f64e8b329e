/*
 * Edits the zones in a list with one name field below it, prints them, and opens the contract
 * follow-up and forecast of the current zone. filaActual_ holds the row being edited, and nueva_
 * and modificada_ say whether it has something to store; moving to another row, creating a zone
 * and closing the window go through Grabar() first. A refused save keeps the user on the row,
 * except when closing. A new zone is a list row with code 0 until the insert gives it one.
 * Tqr_zonas() reads the zones again and describes the report independently of the window.
 */
#include "kormant/masterdata/form_zonas.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/form_prev_contratos.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <memory>

TFormZonas::TFormZonas(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormZonas"));
    setWindowTitle(QStringLiteral("Zonas"));
    auto* raiz = new QVBoxLayout(this);
    auto* botones = new QHBoxLayout;
    // autoDefault is on by default for buttons in a QDialog; if left on, Enter in the name field
    // would press one of them, such as "Nueva".
    const auto boton = [this, botones](const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nombre));
        b->setAutoDefault(false);
        botones->addWidget(b);
        return b;
    };
    boton_nuevo = boton("boton_nuevo", QStringLiteral("Nueva"));
    boton_borrar = boton("boton_borrar", QStringLiteral("Eliminar"));
    boton_imprimir = boton("boton_imprimir", QStringLiteral("Imprimir"));
    botones->addStretch();
    boton_salir = boton("boton_salir", QStringLiteral("Salir"));
    raiz->addLayout(botones);
    lista = new QListWidget(this);
    lista->setObjectName(QStringLiteral("lista"));
    raiz->addWidget(lista, 1);
    raiz->addWidget(new QLabel(QStringLiteral("(Haga doble-click en un elemento para editarlo.)"), this));
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Nombre"), this));
    DBEdit2 = new QLineEdit(this);
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->setMaxLength(60);
    fila->addWidget(DBEdit2, 1);
    SpeedButton1 = new QPushButton(QStringLiteral("Aceptar"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoDefault(false);
    fila->addWidget(SpeedButton1);
    raiz->addLayout(fila);
    SpeedButton3 = new QPushButton(QStringLiteral("Seguimiento de los contratos de esta zona"), this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    BPrevOper = new QPushButton(QStringLiteral("Previsión de los servicios contratados"), this);
    BPrevOper->setObjectName(QStringLiteral("BPrevOper"));
    for (QPushButton* b : {SpeedButton3, BPrevOper}) {
        b->setAutoDefault(false);
        raiz->addWidget(b);
    }
    auto* info = new QLabel(QStringLiteral("<a href=\"#\">+ Info sobre los campos \"Código\"</a>"), this);
    info->setObjectName(QStringLiteral("Label5"));
    raiz->addWidget(info);

    connect(boton_nuevo, &QPushButton::clicked, this, [this] { Nueva(); });
    connect(boton_borrar, &QPushButton::clicked, this, [this] { Borrar(); });
    connect(boton_imprimir, &QPushButton::clicked, this, [this] { Imprimir(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Grabar(); });
    connect(boton_salir, &QPushButton::clicked, this, [this] { close(); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { Seguimiento(); });
    connect(BPrevOper, &QPushButton::clicked, this, [this] { Prevision(); });
    connect(info, &QLabel::linkActivated, this, [this] { MostrarInfoCodigo(this); });
    // textEdited fires for typing and not for setText(), so showing another zone does not mark it
    // as changed. Without a current row there is nothing to change.
    connect(DBEdit2, &QLineEdit::textEdited, this, [this] {
        if (filaActual_ >= 0)
            modificada_ = true;
    });
    connect(lista, &QListWidget::currentRowChanged, this, [this](int f) { moverA(f); });
    connect(lista, &QListWidget::itemDoubleClicked, this, [this] {
        DBEdit2->setFocus();
        DBEdit2->selectAll();
    });
    Abrir();
}

TFormZonas::~TFormZonas() = default;

void TFormZonas::Abrir()
{
    // Read first, because it depends on the list and on filaActual_, both reset below.
    const int antes = ZonaActual();
    const QSignalBlocker b(lista);
    lista->clear();
    nueva_ = modificada_ = false;
    filaActual_ = -1;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select *\r\nfrom zones"));
        QList<QPair<QString, int>> zonas;
        while (Siguiente(q))
            zonas << qMakePair(q.value(QStringLiteral("name")).toString(), q.value(QStringLiteral("code")).toInt());
        // The names are sorted here by the rules of the user's locale. Items are created after all
        // rows are read, so a failed query leaves the list empty.
        std::stable_sort(zonas.begin(), zonas.end(), [](const auto& a, const auto& b) { return a.first.localeAwareCompare(b.first) < 0; });
        for (const auto& [nombre, codigo] : zonas) {
            auto* it = new QListWidgetItem(nombre, lista);
            it->setData(Qt::UserRole, codigo);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormZonas.Abrir:\r") + QString::fromUtf8(e.what()));
    }
    int fila = lista->count() > 0 ? 0 : -1;
    for (int i = 0; i < lista->count(); ++i)
        if (lista->item(i)->data(Qt::UserRole).toInt() == antes)
            fila = i;
    // With the signals blocked moverA() does not run, so filaActual_ and the name field are set by
    // hand.
    lista->setCurrentRow(fila);
    filaActual_ = fila;
    DBEdit2->setText(fila >= 0 ? lista->item(fila)->text() : QString());
}

// Uses filaActual_ and not the list's own current row: while moverA() runs, the list is already on
// the new row but the pending edit belongs to the old one.
int TFormZonas::ZonaActual() const
{
    if (filaActual_ < 0 || filaActual_ >= lista->count())
        return 0;
    return lista->item(filaActual_)->data(Qt::UserRole).toInt();
}

void TFormZonas::moverA(int fila)
{
    if (fila == filaActual_)
        return;
    // Leaving a zone stores its edit; a refusal keeps the zone in edit.
    if (!Grabar()) {
        // The list has already moved, so it is put back on the row still being edited.
        const QSignalBlocker b(lista);
        lista->setCurrentRow(filaActual_);
        return;
    }
    filaActual_ = lista->currentRow();
    DBEdit2->setText(filaActual_ >= 0 ? lista->item(filaActual_)->text() : QString());
}

// True also when nothing is pending, so callers can use it as a gate before leaving the row.
bool TFormZonas::Grabar()
{
    if (!nueva_ && !modificada_)
        return true;
    const QString nombre = DBEdit2->text().trimmed();
    if (nombre.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe introducir un nombre identificativo")), 1, 0);
        DBEdit2->setFocus();
        return false;
    }
    try {
        int codigo = ZonaActual();
        // The code from the insert goes into the item below, so a second save of the same row is
        // an update: a row with code 0 stored as 12 is updated as 12 from then on.
        if (nueva_)
            codigo = ValorUnico(db_, QStringLiteral("insert into zones (name) values (?) returning code"), {nombre}).toInt();
        else
            Ejecutar(db_, QStringLiteral("update zones set name = ? where code = ?"), {nombre, codigo});
        // Cleared once the statement has succeeded; after an error the flags keep the edit pending
        // and the next call tries again.
        nueva_ = modificada_ = false;
        if (QListWidgetItem* it = lista->item(filaActual_)) {
            it->setText(nombre);
            it->setData(Qt::UserRole, codigo);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormZonas.Grabar:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void TFormZonas::Nueva()
{
    // There is one name field and one set of flags, so the pending edit must be stored before they
    // are reused.
    if (!Grabar())
        return;
    const QSignalBlocker b(lista);
    auto* it = new QListWidgetItem(QString(), lista);
    it->setData(Qt::UserRole, 0);
    lista->setCurrentItem(it);
    filaActual_ = lista->row(it);
    // This alone makes Grabar() act, so leaving the row with no name is refused; Borrar() is the
    // way to drop it.
    nueva_ = true;
    DBEdit2->clear();
    DBEdit2->setFocus();
}

void TFormZonas::Borrar()
{
    if (filaActual_ < 0)
        return;
    if (nueva_) {
        // A zone being created is simply discarded.
        nueva_ = modificada_ = false;
        Abrir();
        return;
    }
    // The sentence and the noun are translated separately, so %s is replaced after the
    // translation.
    if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea borrar %s?")).replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("Zona"))), 2,
                       1)
        != RespuestaMensaje::Si)
        return;
    try {
        // Clients and guards keep the code: their zone boxes then show nothing.
        Ejecutar(db_, QStringLiteral("delete from zones where code = ?"), {ZonaActual()});
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormZonas.Borrar:\r") + QString::fromUtf8(e.what()));
    }
    modificada_ = false;
    // Makes ZonaActual() return 0, so Abrir() selects the first zone instead of looking for the
    // deleted code.
    filaActual_ = -1;
    Abrir();
}

void TFormZonas::Imprimir()
{
    // A single row that is still being created is not in the table yet, so there is nothing stored
    // to print.
    if (lista->count() == 0 || (lista->count() == 1 && nueva_))
        return;
    try {
        // The report reads the table, so a pending edit is not in it.
        TMotorInforme motor(Tqr_zonas(db_));
        MostrarVistaPreviaModal(motor, this);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormZonas.Imprimir:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormZonas::Seguimiento()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_segcontratos")))
        return;
    TAperturaSeguimiento a;
    a.zona = ZonaActual();
    AbrirSeguimientoContratos(this, a);
}

void TFormZonas::Prevision()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_segcontratos")))
        return;
    AbrirPrevContratosZona(this, ZonaActual());
}

void TFormZonas::closeEvent(QCloseEvent* e)
{
    // A pending edit is stored; a refusal does not stop the closing and the edit is lost.
    if (!cerrando_) {
        // QDialog::closeEvent() calls reject() on a visible dialog; the flag makes sure that the
        // pending edit is tried, and its warning shown, once.
        cerrando_ = true;
        Grabar();
        nueva_ = modificada_ = false;
    }
    QDialog::closeEvent(e);
}

// Escape arrives here without closeEvent() having run first, so the pending edit is stored here as
// well.
void TFormZonas::reject()
{
    if (!cerrando_) {
        cerrando_ = true;
        Grabar();
        nueva_ = modificada_ = false;
    }
    QDialog::reject();
}

TDescripcionInforme Tqr_zonas(QSqlDatabase db)
{
    // The two lambdas below share ownership of the rows, which therefore live as long as the
    // description that holds them. A database error reaches the caller.
    auto filas = std::make_shared<QList<QPair<int, QString>>>();
    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name\nfrom zones\norder by name"));
    while (Siguiente(q))
        *filas << qMakePair(q.value(0).toInt(), q.value(1).toString());
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Listado de zonas");
    TBandaInforme titulo = BandaTituloInforme(d.titulo, LogoInformes());
    d.bandas << titulo;
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    cab.alto = 7;
    // The headings have the same starts and widths as the detail fields below, so the columns line
    // up.
    cab.etiqueta(QStringLiteral("lcodigo"), QRectF(0, 1, 25, 5), QStringLiteral("Código"), FuenteInforme(9, true));
    cab.etiqueta(QStringLiteral("lnombre"), QRectF(30, 1, 150, 5), QStringLiteral("Nombre"), FuenteInforme(9, true));
    cab.linea(QRectF(0, 6.5, d.areaImpresion().width(), 0));
    d.bandas << cab;
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.campo(QStringLiteral("code"), QRectF(0, 0, 25, 5), QStringLiteral("code"));
    det.campo(QStringLiteral("name"), QRectF(30, 0, 150, 5), QStringLiteral("name"));
    d.bandas << det;
    d.datos.filas = [filas] { return int(filas->size()); };
    d.datos.valor = [filas](int f, const QString& c) -> QVariant {
        const auto& r = filas->at(f);
        return c == QLatin1String("code") ? QVariant(r.first) : QVariant(r.second);
    };
    return d;
}

void AbrirVentanaZonas(QWidget* propietario)
{
    TFormZonas f(ConexionPrincipal(), propietario);
    ServicioDialogos::actual().ejecutar(f);
}
