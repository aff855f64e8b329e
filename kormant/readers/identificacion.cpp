/*
 * Reads a touch point or a reader on the interface and shows its number, its serial and the client
 * or worker it is assigned to today. BLeerClick drives it: it resets the earlier result, lets
 * LeerPuntoInterfaz fill punto or LeerLectorInterfaz fill lector, closes the serial port, writes
 * the labels and calls MostrarAsignacion. The countdown prompt and the polling loop share the flag
 * interrogando: the timer, a close or done() clears it, and the loop then stops.
 * BAsignacionesClick works on what the last reading left behind, so its button stays disabled
 * until a number has been read.
 */
#include "kormant/readers/identificacion.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/informes_asignaciones.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Pairs are replaced before lone returns: in the other order "a\r\nb" would become "a\n\nb", with
// a blank line between.
QString oid_Lineas(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// SQL cannot bind a table name, so it is pasted into the text; the callers here pass fixed
// literals, and the code is bound. A database error raises the alert and gives an empty name, so
// the label still gets its prefix.
QString oid_NombreDe(const char* tabla, int codigo)
{
    try {
        return TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select name\nfrom %1\nwhere code = ?").arg(QLatin1String(tabla)),
                                  {codigo}));
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
        return {};
    }
}
}   // namespace

std::function<void(TFormObtenerID&)> preparar_obtener_id;

QString TextoPuntoEspecial(const QString& palabra)
{
    return TextoTraducido(QStringLiteral("PUNTO ESPECIAL")) + QStringLiteral(": ") + palabra + QStringLiteral("\r")
        + TextoTraducido(QStringLiteral("Los puntos especiales no contienen un número, por lo que no pueden ser utilizados "
                                        "paraidentificar lugares ni personas. Se emplean para realizar operaciones con los lectores."));
}

// ---------------------------------------------------------------- the prompt

TFormInterface::TFormInterface(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInterface"));
    setWindowTitle(QStringLiteral("Interfaz Korvanel"));
    auto* raiz = new QVBoxLayout(this);
    // The point, the arrow and the interface it goes on, after the notice sign.
    auto* dibujos = new QHBoxLayout;
    for (const char* nombre : {"info", "ibuttonbig", "arrowinterf", "interfaz"}) {
        auto* imagen = new QLabel(this);
        imagen->setObjectName(QStringLiteral("Image_") + QString::fromLatin1(nombre));
        QPixmap p;
        // A picture that cannot be loaded leaves its label empty; the prompt works without it.
        if (CargarImagen(p, QString::fromLatin1(nombre)))
            imagen->setPixmap(p);
        dibujos->addWidget(imagen);
    }
    dibujos->addStretch(1);
    raiz->addLayout(dibujos);
    auto* texto = new QLabel(oid_Lineas(QStringLiteral("Coloque el punto sobre el cabezal y asegúrese\r\nde que hace contacto en sus dos polos.")),
                             this);
    texto->setObjectName(QStringLiteral("Label1"));
    raiz->addWidget(texto);
    // Translated once and kept with its %d, which showEvent and Timer1Timer replace in a copy on
    // each update.
    patronCuenta = TextoTraducido(QStringLiteral("Esta pantalla se cerrará dentro de %d segundos"));
    Label_cuenta = new QLabel(this);
    Label_cuenta->setObjectName(QStringLiteral("Label_cuenta"));
    raiz->addWidget(Label_cuenta);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // Single shot: Timer1Timer starts it again after each tick, so the countdown ends simply by
    // not restarting it.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    interrogando = false;
}

// Writes the first count before any tick, so segundos and the timer's interval must be set before
// show(), as LeerPuntoInterfaz does.
void TFormInterface::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (instalacion.PortNum > 0) {
        Label_cuenta->setText(QString(patronCuenta).replace(QStringLiteral("%d"), QString::number(segundos)));
        Timer1->start();
    } else {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
    }
}

// One tick of the countdown. From 20, the twentieth tick reaches 0, clears interrogando and leaves
// the timer stopped; the window itself is hidden by the polling loop once it sees the flag.
void TFormInterface::Timer1Timer()
{
    Timer1->stop();
    --segundos;
    Label_cuenta->setText(QString(patronCuenta).replace(QStringLiteral("%d"), QString::number(segundos)));
    if (segundos <= 0) {
        interrogando = false;
        return;
    }
    Timer1->start();
    // While polling goes on, a prompt that lost the focus is brought back to the front on each
    // tick.
    if (interrogando && !isActiveWindow() && isVisible())
        raise();
}

// Without clearing the flag the loop in LeerPuntoInterfaz would go on polling behind a closed
// prompt.
void TFormInterface::closeEvent(QCloseEvent* e)
{
    interrogando = false;
    QDialog::closeEvent(e);
}

// Escape reaches done() through reject() without a close event, so the flag has to be cleared here
// as well.
void TFormInterface::done(int r)
{
    interrogando = false;
    QDialog::done(r);
}

// ---------------------------------------------------------------- the form

TFormObtenerID::TFormObtenerID(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormObtenerID"));
    setWindowTitle(QStringLiteral("Obtener identificador"));
    auto* raiz = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(QStringLiteral("¿Qué quiere obtener?"), this);
    grupo->setObjectName(QStringLiteral("puntoOlector"));
    auto* g = new QHBoxLayout(grupo);
    opcionPunto = new QRadioButton(QStringLiteral("Número de punto"), grupo);
    opcionPunto->setObjectName(QStringLiteral("opcionPunto"));
    opcionLector = new QRadioButton(QStringLiteral("Número de lector"), grupo);
    opcionLector->setObjectName(QStringLiteral("opcionLector"));
    g->addWidget(opcionPunto);
    g->addWidget(opcionLector);
    raiz->addWidget(grupo);
    ponerPuntoOlector(0);

    // Adds a row with a title and an empty value label and returns the label; its text can be
    // selected with the mouse, to copy a number or serial.
    auto etiqueta = [&](const char* nombre, const QString& titulo) {
        auto* fila = new QHBoxLayout;
        fila->addWidget(new QLabel(titulo, this));
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(nombre));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fila->addWidget(l, 1);
        raiz->addLayout(fila);
        return l;
    };
    Label_id = etiqueta("Label_id", QStringLiteral("Número:"));
    Label_nserie = etiqueta("Label_nserie", QStringLiteral("Nº de serie:"));
    Label_asignacion = etiqueta("Label_asignacion", QStringLiteral("Está asignado a:"));
    Label_info_gen = new QLabel(oid_Lineas(QStringLiteral(
                                    "El punto leído es genérico, lo cual quiere decir que Korvanel\r\nno le ha asignado ningún número "
                                    "identificativo.\r\nSe identifica por la cadena de 12 dígitos grabada en fábrica\r\nen su encapsulado, "
                                    "y sólo puede ser leído por lectores de\r\ntipo Kor.Orva.M2M preparados para ello.")),
                                this);
    Label_info_gen->setObjectName(QStringLiteral("Label_info_gen"));
    Label_info_gen->hide();
    raiz->addWidget(Label_info_gen);

    auto* botones = new QHBoxLayout;
    BLeer = new QPushButton(QStringLiteral("Leer"), this);
    BLeer->setObjectName(QStringLiteral("BLeer"));
    BAsignaciones = new QPushButton(QStringLiteral("Listar sus asignaciones"), this);
    BAsignaciones->setObjectName(QStringLiteral("BAsignaciones"));
    BAsignaciones->setEnabled(false);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    botones->addWidget(BLeer);
    botones->addWidget(BAsignaciones);
    botones->addWidget(BSalir);
    raiz->addLayout(botones);
    connect(BLeer, &QPushButton::clicked, this, [this] { BLeerClick(true); });
    connect(BAsignaciones, &QPushButton::clicked, this, [this] { BAsignacionesClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::accept);
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // Called last, when the controls exist. The countdown values it may change are read later,
    // when LeerPuntoInterfaz opens the prompt.
    if (preparar_obtener_id)
        preparar_obtener_id(*this);
}

int TFormObtenerID::puntoOlector() const { return opcionLector->isChecked() ? 1 : 0; }

void TFormObtenerID::ponerPuntoOlector(int valor) { (valor == 1 ? opcionLector : opcionPunto)->setChecked(true); }

qint64 TFormObtenerID::NumeroLeido() const { return numeroLeido_; }

// Shows the prompt without blocking and polls the head in a loop of its own until a point is read,
// the countdown ends or the prompt is closed. The result is judged by punto, so the caller must
// have reset it; otherwise an earlier point would pass as the new one.
bool TFormObtenerID::LeerPuntoInterfaz()
{
    // Only one prompt at a time: a reading started while one is open waits for it.
    if (findChild<TFormInterface*>())
        return false;
    // Being a child of this form is what lets the findChild test above detect it during a nested
    // call.
    TFormInterface prompt(this);
    prompt.segundos = segundosInterfaz;
    prompt.Timer1->setInterval(msPorSegundo);
    prompt.interrogando = true;
    prompt.show();
    while (prompt.interrogando) {
        QApplication::processEvents();
        // The events just processed may have ended the countdown or closed the prompt, so the flag
        // is tested again before the head is searched.
        if (!prompt.interrogando)
            break;
        TPunto p;
        if (LeerPunto(p)) {
            punto = p;
            // A point with neither a number nor a special word does not end the search.
            if (punto.numero > 0 || !punto.especial.isEmpty())
                break;
        } else {
            // Nothing on the head: pause a little before the next search.
            QThread::msleep(20);
        }
    }
    prompt.interrogando = false;
    prompt.hide();
    return punto.numero > 0 || !punto.especial.isEmpty();
}

// Tries the reader's touch memory first and a serial reader after it, filling lector. respondio
// becomes true once the data has arrived, which lets BLeerClick take number 0 as an unnumbered
// reader and not as silence.
bool TFormObtenerID::LeerLectorInterfaz(bool& respondio)
{
    respondio = false;
    BuscarRoms();
    TRom memoria{};
    // A DS1994 is preferred. A DS1996 counts just when a DS1904 is found with it; a DS1996 alone
    // is passed over and the serial path is tried.
    if (!RomVacia(tabla_roms.ds1994))
        memoria = tabla_roms.ds1994;
    else if (!RomVacia(tabla_roms.ds1996[0]) && !RomVacia(tabla_roms.ds1904))
        memoria = tabla_roms.ds1996[0];
    if (!RomVacia(memoria)) {
        BufferMemoria local{};
        if (!TMReadRAM(memoria, local, 0, false, false, 14))
            return false;
        respondio = true;
        // Low byte first: 0x2C and 0x01 give 44 + 256 = 300. The number is stored plain; the
        // unmasking that follows covers the four serial bytes from 6.
        lector.numero = (local[12] & 0xFF) + (local[13] & 0xFF) * 256;
        DesenmascararBuffer(local, 6, 4, memoria);
        lector.nserie = TextoBuffer(local.data() + 6, 4);
        return true;
    }
    // A serially connected reader on the interface's cable.
    if (!LeerPaqueteDatos(12, 2, false))
        return false;
    lector.numero = serie_in.info[1] + serie_in.info[2] * 256;
    if (!LeerPaqueteDatos(6, 4, false))
        return false;
    respondio = true;
    QString s;
    // The serial is masked here too, and each byte is XORed with its mask by position. The quint8
    // cast keeps a byte of 0x80 or more from being sign-extended.
    for (int i = 0; i < 4; ++i)
        s.append(QChar(ushort(quint8(serie_in.info[1 + i]) ^ MascaraCabecera(i))));
    lector.nserie = s;
    return true;
}

// Everything the last reading left is cleared before the first possible return, so after a failure
// NumeroLeido gives 0 and not the previous number.
void TFormObtenerID::BLeerClick(bool conBoton)
{
    Label_info_gen->hide();
    Label_id->clear();
    Label_nserie->clear();
    Label_asignacion->clear();
    BLeer->setEnabled(false);
    BAsignaciones->setEnabled(false);
    // Painted at once, because the reader branch does not process events and the old values would
    // stay on screen meanwhile.
    if (isVisible())
        repaint();
    punto = TPunto{};
    lector.numero = 0;
    lector.nserie.clear();
    numeroLeido_ = 0;
    // Restores the button, the focus and the cursor on each way out, early returns and exceptions
    // included.
    struct Fin {
        TFormObtenerID* f;
        ~Fin()
        {
            f->BLeer->setEnabled(true);
            f->BLeer->setFocus();
            QApplication::restoreOverrideCursor();
        }
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Fin fin{this};

    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    // Kept for BAsignacionesClick: the radio buttons may be changed after the reading, but the
    // list must match what was read.
    esLector_ = puntoOlector() == 1;
    bool leido = false;
    if (!esLector_) {
        leido = LeerPuntoInterfaz();
    } else {
        bool respondio = false;
        leido = LeerLectorInterfaz(respondio);
        if (leido && lector.numero == 0 && respondio)
            MostrarMensaje(TextoTraducido(QStringLiteral("El lector no tiene número asignado,\ro está desformateado.")), 1, 0);
    }
    // Closed whether or not the reading succeeded, and before the special-point message can hold
    // the dialog open.
    CerrarSerie();
    if (!leido)
        return;

    // A special point has no number, so numeroLeido_ stays 0 and the assignments button stays
    // disabled.
    if (!esLector_ && !punto.especial.isEmpty()) {
        MostrarMensaje(TextoPuntoEspecial(punto.especial), 0, 0);
        return;
    }
    qint64 numero = 0;
    if (esLector_) {
        numero = lector.numero;
        Label_id->setText(QString::number(numero));
        Label_nserie->setText(lector.nserie);
    } else if (punto.numero > 0) {
        numero = punto.numero;
        Label_id->setText(QString::number(numero));
        Label_nserie->setText(punto.nserie);
        // A number without a serial marks a generic point. Its identifier is added as 12
        // hexadecimal digits: 300 is shown as "300   (ID: 00000000012C)". Headless callers get the
        // plain number.
        if (conBoton && punto.nserie.isEmpty()) {
            Label_id->setText(Label_id->text() + QStringLiteral("   (ID: ")
                              + QStringLiteral("%1").arg(quint64(numero), 12, 16, QLatin1Char('0')).toUpper() + QStringLiteral(")"));
            Label_nserie->setText(QStringLiteral("(") + TextoTraducido(QStringLiteral("genérico")) + QStringLiteral(")"));
            Label_info_gen->show();
        }
    }
    numeroLeido_ = numero;
    MostrarAsignacion(esLector_, numero);
    BAsignaciones->setEnabled(true);
}

// Starts from "not assigned" and replaces it when a client or, failing that, a worker is found for
// today. A database error raises the alert and leaves the starting text.
void TFormObtenerID::MostrarAsignacion(bool esLector, qint64 numero)
{
    QString texto = PrimeraMayuscula(TextoTraducido(QStringLiteral("no asignado")));
    int cliente = 0, operario = 0;
    bool hay = false;
    try {
        if (esLector)
            hay = AsignacionLectorFecha(ConexionPrincipal(), int(numero), hoy(), cliente, operario);
        else if (numero > 0)
            hay = AsignacionPuntoFecha(ConexionPrincipal(), numero, hoy(), cliente, operario);
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    if (hay && cliente > 0)
        texto = TextoTraducido(QStringLiteral("Cliente")) + QStringLiteral(": ") + oid_NombreDe("clients", cliente);
    else if (hay && operario > 0)
        texto = TextoTraducido(QStringLiteral("Operario")) + QStringLiteral(": ") + oid_NombreDe("workers", operario);
    Label_asignacion->setText(texto);
}

// Lists the history of the last item read, from esLector_ and the number in lector or punto. The
// button is off while the preview runs, so it cannot be started twice.
void TFormObtenerID::BAsignacionesClick()
{
    BAsignaciones->setEnabled(false);
    const bool esLector = esLector_;
    const qint64 numero = esLector ? qint64(lector.numero) : punto.numero;
    if (!PrevisualizarAsignaciones(esLector, FiltroAsignaciones::Uno(numero), this))
        MostrarMensaje(TextoTraducido(esLector ? QStringLiteral("No se encuentra el lector.") : QStringLiteral("No se encuentra el punto.")),
                       1, 0);
    BAsignaciones->setEnabled(true);
}

void AbrirObtenerID(QWidget* padre)
{
    TFormObtenerID f(padre);
    ServicioDialogos::actual().ejecutar(f);
}
