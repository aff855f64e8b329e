/*
 * Runs a two-page wizard that ends with a provider and a user number for one guard.
 * BSiguienteClick leads from the provider page to the number page, where entrarPaginaCodigo shows
 * either a box to type in or the enrolment button, depending on the provider and on the reader it
 * finds. An enrolment in BCrearHuellaClick writes its number into the same box, so the final
 * checks and Codigo() read one source for both ways. The caller takes Proveedor() and Codigo()
 * once the dialog has been accepted, and done() keeps the window position and provider for next
 * time.
 */
#include "kormant/masterdata/form_nueva_huella.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/form_admin_huellas.h"
#include "kormant/readers/interfaz_tm.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kSeccionNuevaHuella = QStringLiteral("FormNuevaHuella");
const QString kSinLectorHuella =
    QStringLiteral("No se puede acceder al lector de huellas.\rDebe introducir manualmente el código del nuevo usuario.");

// The label belongs to `padre`, which deletes it. `nombre` becomes the object name, so it must be
// plain Latin-1 text.
QLabel* EtiquetaHuella(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QString::fromLatin1(nombre));
    return l;
}

}  // namespace

// Takes the provider number, which is one more than the list position: position 0 is provider 1. A
// number outside 1 to 3 gives a null string.
QString NombreProveedorHuella(int proveedor)
{
    switch (proveedor) {
    case 1:
        return QStringLiteral("Liahren");
    case 2:
        return QStringLiteral("Anviz");
    case 3:
        return QStringLiteral("Korvanel BIO");
    default:
        return {};
    }
}

// The touch memory has priority over the reader on the cable. `leido` is set just after a
// successful read, so with no port, a failed read or an exception before that point the result
// stays at its defaults and the callers treat it as no reader.
ModeloLectorHuella LeerModeloLectorHuella()
{
    ModeloLectorHuella r;
    if (instalacion.PortNum <= 0)
        return r;
    try {
        // The device search comes first because the choice below depends on the entry found in
        // tabla_roms.
        BuscarRoms();
        if (!RomVacia(tabla_roms.ds1994)) {
            // A touch-memory reader: its header is in its own memory.
            static BufferMemoria cabecera;
            // The buffer is static, so it keeps its bytes between calls. They are used only when
            // this read succeeds.
            if (TMReadRAM(tabla_roms.ds1994, cabecera, 0, false, false, 5)) {
                // The two model letters are unmasked in place before they become text. The flags
                // in byte 3 are taken as they were read.
                DesenmascararBuffer(cabecera, 0, 2, tabla_roms.ds1994);
                r.modelo = TextoBuffer(cabecera.data(), 2);
                r.flags = quint8(cabecera[3] & 0xFF);
                r.leido = true;
            }
            // When a touch memory is present but its read fails, this returns with `leido` false
            // and the cable is not tried.
            return r;
        }
        LeerROM();
        if (LeerPaqueteDatos(0, 5, true)) {
            // The reply holds the header one place further on: header bytes 0 and 1 are info[1]
            // and info[2], each unmasked with the mask of its header position, and header byte 3,
            // the flags, is info[4].
            r.modelo = QString(QChar(ushort(serie_in.info[1] ^ MascaraCabecera(0))))
                     + QChar(ushort(serie_in.info[2] ^ MascaraCabecera(1)));
            r.flags = serie_in.info[4];
            r.leido = true;
        }
    } catch (const std::exception& e) {
        // A failure of the interface is reported and ends as an ordinary result, so callers need
        // no handler of their own.
        AlertaProgramacion(QStringLiteral("Error en LeerModeloLectorHuella:\r") + QString::fromUtf8(e.what()));
    }
    return r;
}

// Builds both pages, connects the signals and then restores the stored provider. ProveedorChange
// touches e_codigo, so the combo is connected after that box exists.
TFormNuevaHuella::TFormNuevaHuella(QSqlDatabase db, int operario, QWidget* parent)
    : QDialog(parent), db_(db), operario_(operario)
{
    setObjectName(QStringLiteral("FormNuevaHuella"));
    setWindowTitle(QStringLiteral("Nueva huella de trabajador"));
    auto* v = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas, 1);

    auto* proveedor = new QWidget(paginas);
    proveedor->setObjectName(QStringLiteral("proveedor"));
    auto* vp = new QVBoxLayout(proveedor);
    Label_paso1 = EtiquetaHuella(proveedor, "Label_paso1", QString());
    combo_proveedor = new QComboBox(proveedor);
    combo_proveedor->setObjectName(QStringLiteral("combo_proveedor"));
    for (int p = 1; p <= 3; ++p)
        combo_proveedor->addItem(NombreProveedorHuella(p));
    // Start with no provider, because the combo selects its first item by itself. BSiguienteClick
    // relies on -1 to ask for one.
    combo_proveedor->setCurrentIndex(-1);
    vp->addWidget(Label_paso1);
    vp->addWidget(EtiquetaHuella(proveedor, "Label_proveedor", QStringLiteral("Proveedor")));
    vp->addWidget(combo_proveedor);
    vp->addWidget(EtiquetaHuella(proveedor, "Label_conectado",
                                 QStringLiteral("Para que el sistema lea el código por usted, debe tener el lector\r\nde huellas "
                                                "conectado al PC")));
    vp->addStretch(1);
    paginas->addWidget(proveedor);

    auto* codigo = new QWidget(paginas);
    codigo->setObjectName(QStringLiteral("codigo"));
    auto* vc = new QVBoxLayout(codigo);
    Label_paso3 = EtiquetaHuella(codigo, "Label_paso3", QStringLiteral("PASO 3.\r\nIntroduzca el código asignado por el lector de huellas."));
    Label_codigo = EtiquetaHuella(codigo, "Label_codigo", QStringLiteral("Código del usuario"));
    e_codigo = new QLineEdit(codigo);
    e_codigo->setObjectName(QStringLiteral("e_codigo"));
    Label_paso3bio = EtiquetaHuella(codigo, "Label_paso3bio", QStringLiteral("PASO 3.\r\nUse el siguiente botón para crear una huella del operario"));
    BCrearHuella = new QPushButton(QStringLiteral("Crear nueva huella"), codigo);
    BCrearHuella->setObjectName(QStringLiteral("BCrearHuella"));
    BCrearHuella->setEnabled(false);
    Label_info = EtiquetaHuella(codigo, "Label_info", QString());
    Label_info->setWordWrap(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Label_paso3, Label_codigo, e_codigo, Label_paso3bio, BCrearHuella, Label_info})
        vc->addWidget(w);
    vc->addStretch(1);
    paginas->addWidget(codigo);

    auto* pie = new QHBoxLayout;
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BAnterior = new QPushButton(QStringLiteral("Anterior"), this);
    BAnterior->setObjectName(QStringLiteral("BAnterior"));
    BSiguiente = new QPushButton(QStringLiteral("Siguiente"), this);
    BSiguiente->setObjectName(QStringLiteral("BSiguiente"));
    pie->addWidget(BCancelar);
    pie->addStretch(1);
    pie->addWidget(BAnterior);
    pie->addWidget(BSiguiente);
    v->addLayout(pie);

    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BAnterior, &QPushButton::clicked, this, [this] { BAnteriorClick(); });
    connect(BSiguiente, &QPushButton::clicked, this, [this] { BSiguienteClick(); });
    connect(BCrearHuella, &QPushButton::clicked, this, [this] { BCrearHuellaClick(); });
    connect(combo_proveedor, &QComboBox::currentIndexChanged, this, [this] { ProveedorChange(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // This text quotes the caption of the button, so it is set after the translation and names the
    // button as the user sees it.
    Label_paso1->setText(QStringLiteral("PASO 1.\r\nSeleccione el proveedor del lector (debe ser compatible), luego\r\nhaga "
                                        "click en \"%1\".")
                             .arg(BSiguiente->text()));
    paginas->setCurrentIndex(0);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, kSeccionNuevaHuella, QSize(460, 300));
    // The stored value is a list position, and -1 means that none was chosen. A value outside the
    // list, such as 3 with three providers, is ignored and the combo stays empty.
    const int elegido = ini.leerEntero(kSeccionNuevaHuella, QStringLiteral("proveedor"), -1);
    if (elegido >= 0 && elegido < combo_proveedor->count())
        combo_proveedor->setCurrentIndex(elegido);
    if (combo_proveedor->count() == 1)
        combo_proveedor->setCurrentIndex(0);
}

TFormNuevaHuella::~TFormNuevaHuella() = default;

int TFormNuevaHuella::Proveedor() const { return combo_proveedor->currentIndex(); }

// Blanks around the number are accepted, so " 25 " gives 25. Text such as "25a", an empty box or a
// number too large for an int gives 0, which BSiguienteClick refuses.
int TFormNuevaHuella::Codigo() const
{
    bool ok = false;
    const int n = e_codigo->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool TFormNuevaHuella::CodigoSoloLectura() const { return e_codigo->isReadOnly(); }

// Lifts the lock that an enrolment put on the code box. The text itself stays, and choosing the
// same provider again changes nothing because the combo then sends no signal.
void TFormNuevaHuella::ProveedorChange()
{
    e_codigo->setReadOnly(false);
    e_codigo->setStyleSheet(QString());
}

void TFormNuevaHuella::pedirDato()
{
    MostrarMensaje(QStringLiteral("Falta dato.\rDebe especificar %1").arg(QStringLiteral("Proveedor")), 1, 0);
}

// Sets up the second page from scratch on each entry, so going back and choosing another provider
// leaves nothing of the earlier layout. Position 2 is provider 3, the one whose number comes from
// an enrolment.
void TFormNuevaHuella::entrarPaginaCodigo()
{
    Label_info->setText(QString());
    Label_info->setStyleSheet(QStringLiteral("color: black;"));
    const bool bio = Proveedor() == 2;
    BCrearHuella->setEnabled(false);
    if (bio) {
        const ModeloLectorHuella m = LeerModeloLectorHuella();
        // Here the model letters alone enable the button. BCrearHuellaClick reads the reader again
        // and also requires the fingerprint flag.
        BCrearHuella->setEnabled(m.leido && m.modelo == QLatin1String("NP"));
    }
    // With a typed provider the button is disabled at this point, so the notice to enter the
    // number by hand appears for providers 1 and 2 as well.
    if (!BCrearHuella->isEnabled()) {
        Label_info->setText(kSinLectorHuella);
        Label_info->setStyleSheet(QStringLiteral("color: red;"));
    }
    BSiguiente->setText(QStringLiteral("Finalizar"));
    BCrearHuella->setVisible(bio);
    Label_paso3bio->setVisible(bio);
    e_codigo->setVisible(!bio);
    Label_codigo->setVisible(!bio);
    Label_paso3->setVisible(!bio);
    paginas->setCurrentIndex(1);
}

// Gives the button its first caption back, since entrarPaginaCodigo changed it to "Finalizar". The
// provider and the code box are kept.
void TFormNuevaHuella::BAnteriorClick()
{
    paginas->setCurrentIndex(0);
    BSiguiente->setText(QStringLiteral("Siguiente"));
}

// Serves both pages: on the first it moves forward, on the second it validates and closes the
// dialog. Each refusal returns with the wizard still open.
void TFormNuevaHuella::BSiguienteClick()
{
    if (Proveedor() < 0) {
        pedirDato();
        return;
    }
    if (paginas->currentIndex() == 0) {
        // The page of instructions for creating the user on the reader is
        // only reached when the reader's last user number can be read.
        Q_UNUSED(ultUsuario_);
        entrarPaginaCodigo();
        return;
    }
    const int codigo = Codigo();
    // Empty, non-numeric, zero and negative codes stop here. With provider 3 an empty box also
    // ends here until an enrolment has filled it.
    if (codigo <= 0) {
        MostrarMensaje(QStringLiteral("Dato incorrecto:\r%1").arg(Label_codigo->text()), 1, 0);
        return;
    }
    // The table stores the provider number, not the list position: position 1 is looked up as
    // provider 2. Provider 3 skips the lookup, as its number is derived from the guard's own code.
    const int proveedor = Proveedor() + 1;
    if (proveedor == 1 || proveedor == 2) {
        try {
            // The left join keeps a fingerprint whose guard no longer exists. It still counts as
            // taken, and its null name is shown as "desconocido".
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select f.worker, w.name\nfrom workersfps f join workers w\n"
                                                       "on f.worker = w.code\nwhere f.provider = ?\nand f.code = ?"),
                                   {proveedor, codigo});
            if (Siguiente(q)) {
                const QString nombre = TextoBD(q.value(1));
                MostrarMensaje(QStringLiteral("La huella ya existe, asignada al operario \"%1\"")
                                   .arg(nombre.isEmpty() ? QStringLiteral("desconocido") : nombre),
                               3, 0);
                return;
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en BSiguienteClick:\r") + e.texto());
            // If the lookup fails, the number is not accepted unchecked: the wizard stays open.
            return;
        }
    }
    accept();
}

// Enrols the finger on the connected reader and, on success, puts the resulting number in the code
// box. It doesn't close the wizard; the user still presses "Finalizar".
void TFormNuevaHuella::BCrearHuellaClick()
{
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(QStringLiteral("No hay comunicación con el interfaz, por lo que no podrá realizar capturas.")
                           + QStringLiteral("\r\r")
                           + QStringLiteral("Revise la conexión y la configuración en la pantalla de \"Configuración\".\rSi lo ha "
                                            "conectado mediante un cable USB, asegúrese de que ha instalado correctamente el\r"
                                            "controlador necesario. (Consulte el manual de conexión del interfaz desde el menú de "
                                            "ayuda)."),
                       1, 0);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ModeloLectorHuella m = LeerModeloLectorHuella();
    if (m.leido && m.modelo == QLatin1String("NP") && m.esHuella()) {
        // The administration window works here as a helper driven from code: it is prepared for
        // this guard, its accept action is called directly, and a label of 1 afterwards is taken
        // as success.
        TFormAdminHuellas a(this);
        a.PrepararCreacion(operario_);
        a.BAceptarClick();
        if (a.EtiquetaAceptar() == 1) {
            // The user number is the guard's code plus 300000, so guard 12 gets 300012. The box is
            // locked because the number must match what was enrolled.
            e_codigo->setText(QString::number(300000 + operario_));
            e_codigo->setReadOnly(true);
            e_codigo->setStyleSheet(QStringLiteral("color: grey; background-color: palette(button);"));
        }
    } else if (m.leido) {
        // Override cursors are stacked. The wait cursor is taken off for the message and put back
        // so that the restore below has one to remove.
        QApplication::restoreOverrideCursor();
        MostrarMensaje(QStringLiteral("Esta opción no está disponible para el lector conectado."), 1, 0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    // The enrolment raised the watchdog for the finger; it goes back to its interval.
    RestablecerVigilancia();
}

// Accepting and cancelling both pass through here, so the position and provider are kept in either
// case. With no provider chosen -1 is written, which the constructor ignores.
void TFormNuevaHuella::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionNuevaHuella);
    ini.escribirEntero(kSeccionNuevaHuella, QStringLiteral("proveedor"), combo_proveedor->currentIndex());
    ini.guardar();
    QDialog::done(r);
}
