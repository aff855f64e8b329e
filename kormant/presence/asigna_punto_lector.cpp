/*
 * Runs the dialog that gives a tag or reader number to a client or a worker from a chosen date.
 * AbrirAsignaPuntoLector fills the form from the caller's request, runs it modally and copies the
 * chosen owner and date back into the same request; nothing here writes the assignment itself. The
 * number can be typed or captured through the reader form. A missing owner can be created on the
 * spot, which inserts a row at once and reloads the list from the database, even if the dialog is
 * cancelled later. The flag clientes_, set when the list is shown, decides which table those steps
 * use.
 */
#include "kormant/presence/asigna_punto_lector.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/readers/identificacion.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// No final full stop here: BAsignarClick translates this text as it stands and adds the stop
// afterwards.
const QString kTextoNumeroIncorrecto =
    QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto");

}  // namespace

TFormAsignaPuntoLector::TFormAsignaPuntoLector(QSqlDatabase db, const QString& seccion, QWidget* parent)
    : QDialog(parent), db_(db), seccion_(seccion)
{
    setObjectName(QStringLiteral("FormAsignaPuntoLector"));
    setWindowTitle(QStringLiteral("Asignación de punto / lector"));
    auto* raiz = new QVBoxLayout(this);

    auto* ayuda = new QLabel(
        QStringLiteral("Control de servicios y rondas: cada operario lleva un lector portátil y cada cliente tiene "
                       "un punto que el operario toca al entrar y al salir.\n"
                       "Control horario: cada cliente tiene un lector fijo (fichador) y cada empleado lleva un punto.\n"
                       "La fecha decide a qué cliente u operario pertenecen las lecturas de cada día. "
                       "Puede hacer asignaciones con fecha pasada o futura."),
        this);
    ayuda->setWordWrap(true);
    raiz->addWidget(ayuda);

    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Asignación para:"), this));
    nombre = new QLabel(this);
    nombre->setObjectName(QStringLiteral("nombre"));
    fila->addWidget(nombre, 1);
    raiz->addLayout(fila);

    puntoolector = new QGroupBox(QStringLiteral("¿Desea asignarle un punto o un lector?"), this);
    puntoolector->setObjectName(QStringLiteral("puntoolector"));
    auto* radios = new QHBoxLayout(puntoolector);
    opcionPunto = new QRadioButton(QStringLiteral("Punto / Tarjeta"), puntoolector);
    opcionLector = new QRadioButton(QStringLiteral("Lector"), puntoolector);
    opcionPunto->setChecked(true);
    radios->addWidget(opcionPunto);
    radios->addWidget(opcionLector);
    imagen = new QLabel(puntoolector);
    imagen->setObjectName(QStringLiteral("imagen"));
    radios->addWidget(imagen);
    raiz->addWidget(puntoolector);
    // The signal is clicked and not toggled, so a setChecked from ElegirOpcion does not reach
    // puntoolectorClick, which would wipe the number the caller has put in.
    connect(opcionPunto, &QRadioButton::clicked, this, [this] { puntoolectorClick(); });
    connect(opcionLector, &QRadioButton::clicked, this, [this] { puntoolectorClick(); });

    auto* numero = new QHBoxLayout;
    PuntoLector = new QLineEdit(this);
    PuntoLector->setObjectName(QStringLiteral("PuntoLector"));
    numero->addWidget(PuntoLector, 1);
    BCapturar = new QPushButton(QStringLiteral("Leer número"), this);
    BCapturar->setObjectName(QStringLiteral("BCapturar"));
    numero->addWidget(BCapturar);
    raiz->addLayout(numero);
    connect(BCapturar, &QPushButton::clicked, this, [this] { BCapturarClick(); });

    auto* fecha = new QHBoxLayout;
    fecha->addWidget(new QLabel(QStringLiteral("Fecha de asignación:"), this));
    fecha_asign = new QDateEdit(QDate::currentDate(), this);
    fecha_asign->setObjectName(QStringLiteral("fecha_asign"));
    fecha_asign->setCalendarPopup(true);
    fecha_asign->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    fecha->addWidget(fecha_asign);
    fecha->addStretch(1);
    raiz->addLayout(fecha);

    Panel_cli_op = new QWidget(this);
    Panel_cli_op->setObjectName(QStringLiteral("Panel_cli_op"));
    auto* panel = new QVBoxLayout(Panel_cli_op);
    panel->setContentsMargins(0, 0, 0, 0);
    // The two %s are not filled in by this class; AbrirAsignaPuntoLector replaces the whole text
    // with the caller's label.
    Label_cliop = new QLabel(QStringLiteral("Seleccione el %s al que desea asignar el %s"), Panel_cli_op);
    Label_cliop->setObjectName(QStringLiteral("Label_cliop"));
    panel->addWidget(Label_cliop);
    auto* elegir = new QHBoxLayout;
    combo_cliop = new QComboBox(Panel_cli_op);
    combo_cliop->setObjectName(QStringLiteral("combo_cliop"));
    elegir->addWidget(combo_cliop, 1);
    BNuevo = new QPushButton(QStringLiteral("Nuevo"), Panel_cli_op);
    BNuevo->setObjectName(QStringLiteral("BNuevo"));
    elegir->addWidget(BNuevo);
    panel->addLayout(elegir);
    // Hidden until MostrarDestinos is called. BAsignarClick asks for an owner only once the panel
    // has been shown.
    Panel_cli_op->setVisible(false);
    raiz->addWidget(Panel_cli_op);
    // The lambda reads clientes_ at the moment of the click, so the button follows the kind of
    // list shown last.
    connect(BNuevo, &QPushButton::clicked, this, [this] { crearDestino(clientes_); });

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    BAsignar = new QPushButton(QStringLiteral("Asignar"), this);
    BAsignar->setObjectName(QStringLiteral("BAsignar"));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addWidget(BAsignar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);
    connect(BAsignar, &QPushButton::clicked, this, [this] { BAsignarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);

    // Styling and translation come after the last widget is built, so that they find the complete
    // form.
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, seccion_, QSize(460, 380));

    // Rows with neither owner or with neither number mean nothing: they go.
    try {
        // A row stays only with a non-zero value in each pair: client 5 with reader 0 and button 0
        // is deleted, client 5 with button 12 is kept. An error here is ignored and the window
        // still opens.
        Ejecutar(db_, QStringLiteral("delete from assigns where (client = 0 and worker = 0) or (reader = 0 and button = 0)"));
    } catch (const std::exception&) {
    }
}

TFormAsignaPuntoLector::~TFormAsignaPuntoLector() = default;

// Accepting and rejecting both end in done, so the window position is saved whichever way the
// dialog closes. The ini file is loaded again just before the change instead of being kept from
// the constructor.
void TFormAsignaPuntoLector::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, seccion_);
    ini.guardar();
    QDialog::done(r);
}

int TFormAsignaPuntoLector::Opcion() const { return opcionLector->isChecked() ? 1 : 0; }

// Sets the radio button and the picture's "tipo" property together. For item 1 the property
// depends on fichador, so fichador must be set before this call; for item 0 it is not consulted.
void TFormAsignaPuntoLector::ElegirOpcion(int item)
{
    (item == 1 ? opcionLector : opcionPunto)->setChecked(true);
    imagen->setProperty("tipo", item == 0 ? QStringLiteral("punto") : fichador ? QStringLiteral("fichador") : QStringLiteral("lector"));
}

void TFormAsignaPuntoLector::MostrarDestinos(const QList<QPair<int, QString>>& destinos, bool clientes)
{
    clientes_ = clientes;
    combo_cliop->clear();
    for (const auto& d : destinos)
        combo_cliop->addItem(d.second, d.first);
    // Qt selects the first item added to an empty combo. Clearing the selection makes the user
    // choose an owner instead of accepting the first by accident.
    combo_cliop->setCurrentIndex(-1);
    Panel_cli_op->setVisible(true);
}

// Returns 0 when nothing is selected, which callers treat as no owner.
int TFormAsignaPuntoLector::DestinoElegido() const
{
    return combo_cliop->currentIndex() < 0 ? 0 : combo_cliop->currentData().toInt();
}

QString TFormAsignaPuntoLector::NombreDestino() const
{
    return combo_cliop->currentIndex() < 0 ? QString() : combo_cliop->currentText();
}

void TFormAsignaPuntoLector::BAsignarClick()
{
    bool ok = false;
    // The whole trimmed text must be a number: " 123 " gives 123, while "12a" or an empty field
    // leaves ok false. Zero and negative numbers are refused as well.
    const qint64 n = PuntoLector->text().trimmed().toLongLong(&ok);
    if (!ok || n <= 0) {
        MostrarMensaje(TextoTraducido(kTextoNumeroIncorrecto) + QLatin1Char('.'), 1, 0);
        return;
    }
    // With the owner chooser shown, an owner must be chosen.
    if (!Panel_cli_op->isHidden() && DestinoElegido() <= 0)
        return;
    accept();
}

void TFormAsignaPuntoLector::puntoolectorClick()
{
    // The radio button has already changed when clicked arrives, so Opcion gives the new choice
    // and this call only brings the picture up to date. The number is then cleared, also when the
    // user clicks the option that was already chosen.
    ElegirOpcion(Opcion());
    PuntoLector->clear();
    PuntoLector->setFocus();
}

void TFormAsignaPuntoLector::BCapturarClick()
{
    if (instalacion.PortNum == 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay comunicación con el interfaz, por lo que no podrá realizar capturas."))
                           + QStringLiteral("\r\r")
                           + TextoTraducido(QStringLiteral(
                               "Revise la conexión y la configuración en la pantalla de \"Configuración\".\rSi lo ha "
                               "conectado mediante un cable USB, asegúrese de que ha instalado correctamente el\r"
                               "controlador necesario. (Consulte el manual de conexión del interfaz desde el menú de ayuda).")),
                       1, 0);
        return;
    }
    // The capture form is not executed as a dialog here: its read is called directly and the
    // result is taken from its fields. A special tag or an empty result leaves the number already
    // in the field untouched.
    TFormObtenerID f(this);
    f.ponerPuntoOlector(Opcion());
    f.BLeerClick(false);
    if (!f.punto.especial.isEmpty())
        return;
    if (!f.Label_id->text().isEmpty())
        PuntoLector->setText(f.Label_id->text());
}

void TFormAsignaPuntoLector::BNuevoCliClick() { crearDestino(true); }

void TFormAsignaPuntoLector::BNuevoOpClick() { crearDestino(false); }

void TFormAsignaPuntoLector::crearDestino(bool cliente)
{
    // Only the capturer is kept out: an operator needs no right to create here.
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    QString texto;
    if (!Preguntar(BNuevo->text(), TextoTraducido(QStringLiteral("Nombre")) + QLatin1Char(':'), texto, false, false))
        return;
    // Used only in the error messages, to tell which of the two creations failed.
    const QString rutina = cliente ? QStringLiteral("BNuevoCliClick") : QStringLiteral("BNuevoOpClick");
    int codigo = 0;
    try {
        // In a transaction of its own: alone, an "insert … returning" would
        // commit only when its query object goes.
        Transaccion t(db_);
        QSqlQuery q = Ejecutar(db_, cliente ? QStringLiteral("insert into clients (\nname\n) values (\n?\n)\nreturning code")
                                            : QStringLiteral("insert into workers (\nname\n) values (\n?\n)\nreturning code"),
                               {texto});
        if (Siguiente(q))
            codigo = q.value(0).toInt();
        // The result is released before the commit, so that no statement is still open on the
        // transaction.
        q.finish();
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + rutina + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
        return;
    }
    // Reached with 0 when the insert raised no error but returned no row.
    if (codigo < 1) {
        AlertaProgramacion(QStringLiteral("Error en ") + rutina + QStringLiteral(":\rHa ocurrido un error al insertar el ")
                           + (cliente ? QStringLiteral("cliente") : QStringLiteral("operario")));
        return;
    }
    recargarDestinos(codigo);
}

// Rebuilds the list from the owners that are not disabled and selects the given code. The rows are
// gathered in a local list first, so a failed query leaves the combo as it was. If the code is not
// among them, findData gives -1 and nothing is selected.
void TFormAsignaPuntoLector::recargarDestinos(int elegir)
{
    QList<QPair<int, QString>> lista;
    try {
        QSqlQuery q = Ejecutar(db_, clientes_ ? QStringLiteral("select code, name from clients where disabled = 'F' order by name")
                                              : QStringLiteral("select code, name from workers where disabled = 'F' order by name"));
        while (Siguiente(q))
            lista.append({q.value(0).toInt(), TextoBD(q.value(1))});
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormAsignaPuntoLector:\r") + QString::fromUtf8(e.what()));
        return;
    }
    MostrarDestinos(lista, clientes_);
    combo_cliop->setCurrentIndex(combo_cliop->findData(elegir));
}

// Returns true only when the user accepted with an owner chosen; after a cancel the request is
// left unchanged.
bool AbrirAsignaPuntoLector(PeticionAsignacion& p)
{
    QSqlDatabase db = ConexionPrincipal();
    TFormAsignaPuntoLector f(db, p.paraCliente ? QStringLiteral("asignac_cli") : QStringLiteral("asignac_op"));
    // Must come before ElegirOpcion, which reads it to pick the picture.
    f.fichador = p.lector && p.paraCliente;
    f.ElegirOpcion(p.lector ? 1 : 0);
    f.PuntoLector->setText(QString::number(p.numero));
    f.nombre->setText(p.nombre);
    f.MostrarDestinos(p.destinos, p.paraCliente);
    f.Label_cliop->setText(p.etiqueta);
    // This text is also passed to the name prompt when a new owner is created.
    f.BNuevo->setText(p.textoNuevo);
    if (p.fecha.isValid())
        f.fecha_asign->setDate(p.fecha);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return false;
    p.codigo = f.DestinoElegido();
    // The name is returned with the code because an owner created in the dialog is not in the
    // caller's own list.
    p.nombreDestino = f.NombreDestino();
    p.fecha = f.fecha_asign->date();
    return p.codigo > 0;
}
