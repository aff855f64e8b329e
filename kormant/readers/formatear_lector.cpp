/*
 * Writes a reader's identity and settings into its memory, either over the serial link or into a
 * DS1994 touch memory on the interface. BFormat_LectorClick detects what is connected, opens the
 * dialog on the matching page and calls the Formatear function of the page in front when the
 * operator accepts. The serial routines confirm, read what they must keep, then write blocks,
 * while the touch ones hand a list of writes to fmt_Tactil. Replies arrive in the shared serie_in
 * and serie_out, so a value needed later has to be copied before the next exchange. Two further
 * handlers restart the Bluetooth module and send the bootloader command.
 */
#include "kormant/readers/formatear_lector.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "platform/dialogos.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

// Source of the time fmt_Tactil writes into a touch memory. As a replaceable function it can be
// made to return a fixed moment.
std::function<QDateTime()> reloj_formateo = [] { return Ahora(); };

namespace {
// ---------------------------------------------------------------- messages

QString fmt_Lineas(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Asks before anything is sent, with a text for touch or serial readers. An answer of 6, the
// Windows code for Yes, is the only one that goes on.
bool fmt_Confirmar(bool tactil)
{
    const QString t = tactil ? QStringLiteral("Se dispone a formatear un lector.\rAsegúrese de que el lector está conectado al interfaz.\r\r"
                                              "¿Desea continuar?")
                             : QStringLiteral("Se dispone a formatear el lector.\rAsegúrese de que el lector está en conectado al interfaz "
                                              "y encendido.\r\r¿Desea continuar?");
    return MostrarMensaje(TextoTraducido(t), 0, 1) == 6;
}

// Same Yes test as fmt_Confirmar, for a question raised halfway through a format.
bool fmt_Preguntar(const QString& texto) { return MostrarMensaje(TextoTraducido(texto), 2, 1) == 6; }

QString fmt_Exito() { return TextoTraducido(QStringLiteral("Lector formateado con éxito.\rDesconéctelo del interfaz y espere a que se apague.")); }

// ---------------------------------------------------------------- bytes

QByteArray fmt_SerieEnmascarada(const QString& serie)
{
    // Cutting and padding to exactly four characters keeps s.at(i) in range below: "AB" becomes
    // "AB" and two spaces, and "ABCDE" loses its E.
    const QString s = serie.left(4).leftJustified(4, QLatin1Char(' '));
    QByteArray r;
    // The mask index restarts at 0 for the serial and does not follow the memory address, so the
    // serial at address 6 still uses mask bytes 0 to 3.
    for (int i = 0; i < 4; ++i)
        r.append(char(quint8(s.at(i).toLatin1()) ^ MascaraCabecera(i)));
    return r;
}

QByteArray fmt_Telefono(const QString& t)
{
    // The field is exactly 15 bytes, padded with spaces, and the true argument cuts longer text.
    // Thus the phone at 14 ends at 28 and the next can start at 29.
    return t.trimmed().leftJustified(15, QLatin1Char(' '), true).toLatin1();
}

// Mode byte to reader number: addresses 2-13.
QByteArray fmt_Cabecera(quint8 modo, const QString& serie, int numero)
{
    // Twelve bytes in address order: mode at 2, zeros at 3 to 5, masked serial at 6 to 9, zeros at
    // 10 and 11, number at 12 and 13. The number goes low byte first, so 300 is sent as 0x2C,
    // 0x01; bits above the sixteenth are dropped.
    QByteArray b;
    b.append(char(modo));
    b.append(3, '\0');
    b += fmt_SerieEnmascarada(serie);
    b.append(2, '\0');
    b.append(char(numero & 0xFF));
    b.append(char((numero >> 8) & 0xFF));
    return b;
}

// The 14-byte block from address 0 of a Depot or a D-Max.
QByteArray fmt_BloqueTipo(const char* tipo, const QString& serie, int numero)
{
    // From address 3 on, the layout matches fmt_Cabecera, but the masked type letters fill 0 to 2,
    // so no mode byte is sent. The type text must have at least three characters.
    QByteArray b;
    for (int i = 0; i < 3; ++i)
        b.append(char(quint8(tipo[i]) ^ MascaraCabecera(i)));
    b.append(3, '\0');
    b += fmt_SerieEnmascarada(serie);
    b.append(2, '\0');
    b.append(char(numero & 0xFF));
    b.append(char((numero >> 8) & 0xFF));
    return b;
}

// Unmasks the two type letters of the last reply. They start at info[1] because info[0] holds the
// reply's letter, so this is valid only straight after a read that began at address 0.
QString fmt_TipoSerie()
{
    QString t;
    for (int i = 0; i < 2; ++i)
        t.append(QChar(ushort(quint8(serie_in.info[1 + i]) ^ MascaraCabecera(i))));
    return t;
}

// One 'G' write with its pending value; true when the reader acknowledged it.
bool fmt_Escribir(int direccion, const QByteArray& datos, qint32 pendiente)
{
    // Both tests are needed: the call must succeed and the shared state must have returned to 0.
    // The functions that format over the serial link stop at the first false.
    return EscribirMemoriaLector(quint16(direccion), datos, pendiente) && serie_out.estado == 0;
}

// Looks at the last exchange only, so it has to be called before anything else uses the link.
bool fmt_RespuestaA() { return serie_out.estado == 0 && serie_in.info[0] == 'A'; }

// Closes the serial link when a serial routine ends, whatever the outcome.
struct fmt_CierreSerie {
    // Being a destructor, it also covers the early returns, so a routine can leave at a failed
    // step without closing the link itself.
    ~fmt_CierreSerie() { CerrarSerie(); }
};
// Qt stacks override cursors, so each one set must be restored once; tying the pair to a scope
// keeps them balanced on early returns.
struct fmt_Espera {
    fmt_Espera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~fmt_Espera() { QApplication::restoreOverrideCursor(); }
};

// On failure the caller's text is left untouched; on success the two letters are also still in
// serie_in.
bool fmt_LeerTipo(QString& tipo)
{
    if (!LeerPaqueteDatos(0, 2, false))
        return false;
    tipo = fmt_TipoSerie();
    return true;
}

// Reads the connected reader's type: one that is none of `tipos` goes on
// only when the operator confirms it against the model being formatted.
bool fmt_ComprobarTipo(const QStringList& tipos, const QString& modelo)
{
    QString tipo;
    if (!fmt_LeerTipo(tipo))
        return false;
    // The question is put only when the type is not in the list, because a match ends the
    // expression first. A failed read has already returned false without asking.
    return tipos.contains(tipo)
           || fmt_Preguntar(QStringLiteral("El lector conectado no se identifica como ") + modelo
                            + QStringLiteral(".\r¿Está seguro de que desea continuar?"));
}

// With both numbers blank nothing is written and the reader keeps the phones it has. With just one
// blank, both fields are written, and the blank one becomes 15 spaces.
bool fmt_Telefonos(const QString& tel1, const QString& tel2, qint32 pendientePrimero)
{
    if (tel1.trimmed().isEmpty() && tel2.trimmed().isEmpty())
        return true;
    if (!fmt_Escribir(14, fmt_Telefono(tel1), pendientePrimero))
        return false;
    return fmt_Escribir(29, fmt_Telefono(tel2), 100);
}

// Header, phones and schedule of the two clock models.
bool fmt_Fichador(bool np, const QString& serie, int numero, int minuto, int hora, int dias, bool horarioAuto, bool continuo,
                  const QString& tel2, const QString& tel1)
{
    // Confirmation comes before the guards, so a refusal touches neither the cursor nor the link.
    if (!fmt_Confirmar(false))
        return false;
    fmt_Espera espera;
    fmt_CierreSerie cierre;
    // Either clock type passes for both models, so formatting an NG as an NP, or the reverse,
    // raises no question.
    if (!fmt_ComprobarTipo({QStringLiteral("NG"), QStringLiteral("NP")},
                           np ? QStringLiteral("Kor.Fichador.M2M") : QStringLiteral("Kor.Fichador.GSM")))
        return false;
    if (!LeerPaqueteDatos(2, 1, false))
        return false;
    // The current mode is read first so that the bits not set from the dialog survive the header
    // write. It is copied here because the write's reply will replace serie_in.
    quint8 modo = quint8(serie_in.info[1]);
    // Bits 0 and 1 are cleared and set again from the options. A mode of 0x47 with continuous on
    // and automatic time change off gives 0x44, then 0x45; for an NP the next step makes it 0x65.
    modo = quint8((modo & ~0x03) | (continuo ? 0x01 : 0) | (horarioAuto ? 0x02 : 0));
    if (np)
        modo |= 0x20;
    if (!fmt_Escribir(2, fmt_Cabecera(modo, serie, numero), 100))
        return false;
    // Only the GSM model has phones to store; FormatearNP passes empty ones, which are not used.
    if (!np && !fmt_Telefonos(tel1, tel2, 200))
        return false;
    // Three bytes at 49 to 51: day mask, hour, minute. Monday and Friday at 18:30 are sent as
    // 0x11, 18, 30.
    QByteArray horario;
    horario.append(char(dias & 0xFF)).append(char(hora)).append(char(minuto));
    if (!fmt_Escribir(49, horario, 555))
        return false;
    // The installation's offset, two's complement.
    if (!fmt_Escribir(48, QByteArray(1, char(qint8(instalacion.utc))), 333))
        return false;
    // Reached only after every write was acknowledged. A failure earlier returns false with the
    // blocks already sent left in the reader.
    QString exito = fmt_Exito();
    if (np)
        exito += QStringLiteral("\r\n") + TextoTraducido(QStringLiteral("Es muy recomendable que ahora desenchufe y vuelva a encender el fichador."));
    MostrarMensaje(exito, 0, 0);
    return true;
}

// ---------------------------------------------------------------- touch memories

struct fmt_Escritura {
    // One block of a touch format: start address, bytes, and whether TMWriteRAM is to mask them.
    // The bytes are given here unmasked.
    int direccion;
    QByteArray datos;
    bool enmascarar;
};

// Carries out the writes in list order, then sets the clock. It stops at the first failure with a
// message, and blocks written before it stay written.
bool fmt_Tactil(const QList<fmt_Escritura>& escrituras)
{
    if (!fmt_Confirmar(true))
        return false;
    fmt_Espera espera;
    // The search has to come first, since the device is then taken from tabla_roms. The copy in
    // rom is used for the whole run.
    BuscarRoms();
    const TRom rom = tabla_roms.ds1994;
    // With no DS1994 found the format ends here without a message; the caller just gets false.
    if (RomVacia(rom))
        return false;
    for (const fmt_Escritura& e : escrituras) {
        if (!TMWriteRAM(rom, e.datos, e.direccion, e.enmascarar)) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Error al grabar")), 3, 0);
            return false;
        }
    }
    // The clock goes last, so a failed block leaves it as it was. The time is worked out at this
    // point, not when the operator confirmed, and sent as four bytes, one from each cell's low 8
    // bits.
    CeldasReloj celdas{};
    FechaASegundosReloj(instalacion.utc, celdas, reloj_formateo());
    QByteArray reloj;
    for (int i = 0; i < 4; ++i)
        reloj.append(char(celdas[i] & 0xFF));
    if (!TMWriteRAM(rom, reloj, 0x0203, false)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Error al grabar")) + QStringLiteral(" RTC"), 3, 0);
        return false;
    }
    MostrarMensaje(TextoTraducido(QStringLiteral("Lector formateado con éxito.\rDesconéctelo del interfaz.\r\rHaga una breve pulsación del "
                                                 "cabezal con el dedo antes de realizar lecturas.")),
                   0, 0);
    return true;
}

// Pads and cuts like fmt_SerieEnmascarada but leaves the bytes plain, because the touch writes ask
// TMWriteRAM to mask them. Using the masked version here would apply a mask twice.
QByteArray fmt_Serie4(const QString& serie) { return serie.left(4).leftJustified(4, QLatin1Char(' ')).toLatin1(); }
}   // namespace

bool FormatearN5N(const QString& serie, int numero)
{
    // Low byte first, as in the serial header: 300 becomes 0x2C, 0x01.
    QByteArray n;
    n.append(char(numero & 0xFF)).append(char((numero >> 8) & 0xFF));
    // The order of the list matters: the 20 zeros from address 10 reach 29 and cover the number's
    // place, so the number at 12 must come after them. Address 5 is not written.
    return fmt_Tactil({{0, QByteArrayLiteral("N5"), true},
                       {2, QByteArray(3, '\0'), false},
                       {6, fmt_Serie4(serie), true},
                       {10, QByteArray(20, '\0'), false},
                       {12, n, false},
                       {0x0201, QByteArray(1, char(0x50)), false},
                       {0x0207, QByteArray(5, '\0'), false},
                       {0x0210, QByteArray(5, '\0'), true},
                       {0x0215, QByteArray(5, '\0'), true},
                       {0x021A, QByteArray(4, '\0'), true}});
}

bool FormatearR5N(const QString& serie, int numero)
{
    // This layout has one byte for the number, at address 11, so values from 0 to 255 are kept
    // whole. The write at 10 clears just the byte before it.
    return fmt_Tactil({{0, QByteArrayLiteral("R5"), true},
                       {2, QByteArray(3, '\0'), true},
                       {6, fmt_Serie4(serie), true},
                       {10, QByteArray(1, '\0'), false},
                       {11, QByteArray(1, char(numero & 0xFF)), false}});
}

// The parameters take tel2 before tel1, the reverse of fmt_Telefonos. Both are plain strings, so
// the compiler will not notice a swap.
bool FormatearV5(const QString& serie, int numero, bool continuo, const QString& csd, const QString& tel2, const QString& tel1)
{
    if (!fmt_Confirmar(false))
        return false;
    fmt_Espera espera;
    fmt_CierreSerie cierre;
    if (!fmt_ComprobarTipo({QStringLiteral("V5")}, QStringLiteral("Kor.Orva")))
        return false;
    if (!LeerPaqueteDatos(2, 1, false))
        return false;
    // Only bit 0, the continuous mode, comes from the dialog; the other seven bits are written
    // back as read. With continuous off, 0x25 becomes 0x24.
    const quint8 modo = quint8((quint8(serie_in.info[1]) & ~0x01) | (continuo ? 0x01 : 0));
    if (!fmt_Escribir(2, fmt_Cabecera(modo, serie, numero), 100))
        return false;
    if (!fmt_Telefonos(tel1, tel2, 200))
        return false;
    // The speed has to fit in one byte. Empty text, letters or a value outside 0 to 255 fall back
    // to 0, the setting the dialog recommends, so "9600" is stored as 0.
    bool ok = false;
    int velocidad = csd.trimmed().toInt(&ok);
    if (!ok || velocidad < 0 || velocidad > 255)
        velocidad = 0;
    if (!fmt_Escribir(61, QByteArray(1, char(velocidad)), 100))
        return false;
    // Checks the reply to the speed write just above, as a last condition before success is
    // announced.
    if (!fmt_RespuestaA())
        return false;
    MostrarMensaje(fmt_Exito(), 0, 0);
    return true;
}

bool FormatearNG(const QString& serie, int numero, int minuto, int hora, int dias, bool horarioAuto, bool continuo,
                 const QString& tel2, const QString& tel1)
{
    // The false picks the GSM variant, which leaves mode bit 0x20 as read and writes the phones.
    return fmt_Fichador(false, serie, numero, minuto, hora, dias, horarioAuto, continuo, tel2, tel1);
}

bool FormatearNP(const QString& serie, int numero, int minuto, int hora, int dias, bool horarioAuto, bool continuo)
{
    // The true picks the NP variant: it sets mode bit 0x20, skips the phones and adds the advice
    // to restart the clock to the final message.
    return fmt_Fichador(true, serie, numero, minuto, hora, dias, horarioAuto, continuo, {}, {});
}

bool FormatearU5(const QString& serie, int numero, const QString& tel2, const QString& tel1)
{
    if (!fmt_Confirmar(false))
        return false;
    fmt_Espera espera;
    fmt_CierreSerie cierre;
    if (!fmt_ComprobarTipo({QStringLiteral("U5")}, QStringLiteral("Kor.Depot")))
        return false;
    if (!LeerPaqueteDatos(4, 1, false))
        return false;
    // The version must be read and copied before the block below is sent: that block carries a
    // zero for address 4, and its reply replaces serie_in.
    const int version = quint8(serie_in.info[1]);
    // A Depot carries no number of its own.
    Q_UNUSED(numero);
    if (!fmt_Escribir(0, fmt_BloqueTipo("B5N", serie, 0), 100))
        return false;
    if (version > 30 && !fmt_Telefonos(tel1, tel2, 100))
        return false;
    if (!fmt_RespuestaA())
        return false;
    MostrarMensaje(fmt_Exito(), 0, 0);
    return true;
}

bool FormatearC5(const QString& serie, int numero)
{
    if (!fmt_Confirmar(false))
        return false;
    fmt_Espera espera;
    fmt_CierreSerie cierre;
    // Identity and number travel in one block, so no earlier read is needed to preserve anything.
    // The reply is tested only if the write succeeded.
    if (!fmt_Escribir(0, fmt_BloqueTipo("C5N", serie, numero), 1) || !fmt_RespuestaA())
        return false;
    MostrarMensaje(fmt_Exito(), 0, 0);
    return true;
}

// ---------------------------------------------------------------- the dialog

TFormParamFormat::TFormParamFormat(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormParamFormat"));
    setWindowTitle(QStringLiteral("Parámetros para el formateo"));
    auto* raiz = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    raiz->addWidget(paginas);

    // Every page gets a QFormLayout here. The helpers below cast the page's layout back to that
    // type without checking, so they may be used only on pages made by this one.
    auto pagina = [&](const char* nombre, const QString& titulo) {
        auto* w = new QWidget(paginas);
        w->setObjectName(QString::fromLatin1(nombre));
        new QFormLayout(w);
        paginas->addTab(w, titulo);
        return w;
    };
    auto edit = [](QWidget* p, const char* nombre, const QString& etiqueta, const QString& valor = {}) {
        auto* e = new QLineEdit(valor, p);
        e->setObjectName(QString::fromLatin1(nombre));
        static_cast<QFormLayout*>(p->layout())->addRow(etiqueta, e);
        return e;
    };
    auto casilla = [](QWidget* p, const char* nombre, const QString& texto) {
        auto* c = new QCheckBox(texto, p);
        c->setObjectName(QString::fromLatin1(nombre));
        static_cast<QFormLayout*>(p->layout())->addRow(c);
        return c;
    };
    auto hora = [](QWidget* p, const char* nombre) {
        auto* t = new QTimeEdit(QTime(0, 0), p);
        t->setObjectName(QString::fromLatin1(nombre));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        static_cast<QFormLayout*>(p->layout())->addRow(QStringLiteral("Hora"), t);
        return t;
    };
    const QString nserie = QStringLiteral("Nº de serie"), nlector = QStringLiteral("Nº de lector");
    // Fills seven boxes, so both arrays must hold at least seven entries. Index 0 is Monday, and
    // Calcula_semana uses the same index as the bit number.
    auto dias = [&](QWidget* p, QCheckBox** destino, const char* const* nombres) {
        auto* g = new QGroupBox(QStringLiteral("Días de envío de datos"), p);
        auto* l = new QHBoxLayout(g);
        static const char* const titulos[] = {"Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado", "Domingo"};
        for (int i = 0; i < 7; ++i) {
            destino[i] = new QCheckBox(QString::fromUtf8(titulos[i]), g);
            destino[i]->setObjectName(QString::fromLatin1(nombres[i]));
            l->addWidget(destino[i]);
            // The signal clicked answers the user's action and not setChecked, which is why
            // BFormat_LectorClick recalculates the masks after the dialog closes.
            connect(destino[i], &QCheckBox::clicked, this, [this] { Calcula_semana(); });
        }
        static_cast<QFormLayout*>(p->layout())->addRow(g);
    };

    tab_pico = pagina("tab_pico", QStringLiteral("Pico"));
    pico_nserie = edit(tab_pico, "pico_nserie", nserie);
    pico_nlector = edit(tab_pico, "pico_nlector", nlector, QStringLiteral("0"));
    tab_maxi = pagina("tab_maxi", QStringLiteral("Maxi"));
    maxi_nserie = edit(tab_maxi, "maxi_nserie", nserie);
    maxi_nlector = edit(tab_maxi, "maxi_nlector", nlector, QStringLiteral("0"));
    tab_nova = pagina("tab_nova", QStringLiteral("Mini/Nova/Fichador"));
    normal_nserie = edit(tab_nova, "normal_nserie", nserie);
    normal_nlector = edit(tab_nova, "normal_nlector", nlector, QStringLiteral("0"));
    tab_orva = pagina("tab_orva", QStringLiteral("Kor. Orva"));
    korgsm_tel1 = edit(tab_orva, "korgsm_tel1", QStringLiteral("Teléfono principal"));
    korgsm_tel2 = edit(tab_orva, "korgsm_tel2", QStringLiteral("Teléfono secundario"));
    korgsm_MC = casilla(tab_orva, "korgsm_MC", QStringLiteral("Activar el Modo Continuo"));
    korgsm_nserie = edit(tab_orva, "korgsm_nserie", nserie);
    korgsm_nlector = edit(tab_orva, "korgsm_nlector", nlector, QStringLiteral("0"));
    korgsm_csdbr = edit(tab_orva, "korgsm_csdbr", QStringLiteral("Velocidad CSD"), QStringLiteral("0"));
    static_cast<QFormLayout*>(tab_orva->layout())->addRow(new QLabel(QStringLiteral("Velocidad CSD recomendada: 0 (AutoBaud)"), tab_orva));
    tab_depot = pagina("tab_depot", QStringLiteral("Depot Nova"));
    depot_nserie = edit(tab_depot, "depot_nserie", nserie);
    depot_nlector = edit(tab_depot, "depot_nlector", nlector, QStringLiteral("0"));
    // The number is shown but cannot be changed: the U5 format sends 0 whatever this field holds.
    depot_nlector->setEnabled(false);
    tab_depot64 = pagina("tab_depot64", QStringLiteral("Depot GSM/64k"));
    depotgsm_tel1 = edit(tab_depot64, "depotgsm_tel1", QStringLiteral("Teléfono principal"));
    depotgsm_tel2 = edit(tab_depot64, "depotgsm_tel2", QStringLiteral("Teléfono secundario"));
    depotgsm_nserie = edit(tab_depot64, "depotgsm_nserie", nserie);
    depotgsm_nlector = edit(tab_depot64, "depotgsm_nlector", nlector, QStringLiteral("0"));
    depotgsm_nlector->setEnabled(false);

    tab_fichgsm = pagina("tab_fichgsm", QStringLiteral("Fichador GSM"));
    fichgsm_tel1 = edit(tab_fichgsm, "fichgsm_tel1", QStringLiteral("Teléfono de datos"));
    fichgsm_tel2 = edit(tab_fichgsm, "fichgsm_tel2", QStringLiteral("Teléfono de alertas"));
    fichgsm_MC = casilla(tab_fichgsm, "fichgsm_MC", QStringLiteral("Activar el Modo Continuo"));
    fichgsm_nserie = edit(tab_fichgsm, "fichgsm_nserie", nserie);
    // Unlike the fields that start at 0, this one starts empty, so the operator must type a number
    // or fmt_Numero will reject it.
    fichgsm_nlector = edit(tab_fichgsm, "fichgsm_nlector", nlector);
    static const char* const nombresGsm[] = {"Check_Lunes", "Check_martes", "Check_miercoles", "Check_jueves",
                                             "Check_viernes", "Check_sabado", "Check_domingo"};
    dias(tab_fichgsm, dias_gsm, nombresGsm);
    fichgsm_hora = hora(tab_fichgsm, "fichgsm_hora");
    fichgsm_horario = casilla(tab_fichgsm, "fichgsm_horario", QStringLiteral("Cambio Horario automático"));
    fichgsm_utc = edit(tab_fichgsm, "fichgsm_utc", QStringLiteral("Hora Local = GMT +"));
    // Read-only because the format sends instalacion.utc and not this text; an edit here would
    // change nothing.
    fichgsm_utc->setReadOnly(true);
    fichgsm_utc->setToolTip(QStringLiteral("Según configuración actual del Windows"));

    tab_fichm2m = pagina("tab_fichm2m", QStringLiteral("Fich. M2M/BIO"));
    fichm2m_MC = casilla(tab_fichm2m, "fichm2m_MC", QStringLiteral("Activar el Modo Continuo"));
    fichm2m_nserie = edit(tab_fichm2m, "fichm2m_nserie", nserie);
    fichm2m_nlector = edit(tab_fichm2m, "fichm2m_nlector", nlector);
    static const char* const nombresM2m[] = {"Check_lunes_m2m", "Check_martes_m2m", "Check_miercoles_m2m", "Check_jueves_m2m",
                                             "Check_viernes_m2m", "Check_sabado_m2m", "Check_domingo_m2m"};
    dias(tab_fichm2m, dias_m2m, nombresM2m);
    fichm2m_hora = hora(tab_fichm2m, "fichm2m_hora");
    fichm2m_horario = casilla(tab_fichm2m, "fichm2m_horario", QStringLiteral("Cambio Horario automático"));
    fichm2m_utc = edit(tab_fichm2m, "fichm2m_utc", QStringLiteral("Hora Local = GMT +"));
    fichm2m_utc->setReadOnly(true);
    fichm2m_utc->setToolTip(QStringLiteral("Según configuración actual del Windows"));

    auto* botones = new QHBoxLayout;
    BOk = new QPushButton(QStringLiteral("OK"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    botones->addStretch(1);
    botones->addWidget(BOk);
    botones->addWidget(BCancel);
    raiz->addLayout(botones);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Every serial field starts with the installation's serial, both clock
    // pages with its UTC offset.
    for (QLineEdit* e : {pico_nserie, maxi_nserie, normal_nserie, korgsm_nserie, depot_nserie, depotgsm_nserie, fichgsm_nserie, fichm2m_nserie}) {
        e->setText(instalacion.nserie.toUpper());
        // textEdited is emitted for typing but not for setText, so rewriting the text inside the
        // handler does not call it again.
        connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
            // setText sends the cursor to the end; restoring the position lets the operator
            // correct a letter in the middle.
            const int c = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(c);
        });
    }
    fichgsm_utc->setText(QString::number(instalacion.utc));
    fichm2m_utc->setText(QString::number(instalacion.utc));
    // Translation and styling come after the last control has been created, so that they find the
    // complete form.
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    MostrarPagina(tab_orva);
}

void TFormParamFormat::Calcula_semana()
{
    // Both masks are rebuilt from zero, so repeated calls do not add up. Monday is 1 and Sunday
    // 64: Monday, Wednesday and Friday give 1 + 4 + 16 = 21, and a full week 127.
    semanagsm = 0;
    semanam2m = 0;
    for (int i = 0; i < 7; ++i) {
        if (dias_gsm[i]->isChecked())
            semanagsm += 1 << i;
        if (dias_m2m[i]->isChecked())
            semanam2m += 1 << i;
    }
}

void TFormParamFormat::MostrarPagina(QWidget* pagina) { paginas->setCurrentWidget(pagina); }

// The operator may change tabs, so the page in front at acceptance decides the format, not the
// type that was detected.
QWidget* TFormParamFormat::PaginaActual() const { return paginas->currentWidget(); }

// ---------------------------------------------------------------- the flow

namespace {
// Spaces around the number are accepted; empty text or letters give a message and false. Only the
// int range is checked, so each layout cuts the number to its own width.
bool fmt_Numero(const QLineEdit* e, int& numero)
{
    bool ok = false;
    numero = e->text().trimmed().toInt(&ok);
    if (!ok)
        MostrarMensaje(QStringLiteral("'%1' is not a valid integer value").arg(e->text()), 3, 0);
    return ok;
}
}   // namespace

// Works in three steps: detect the reader, let the operator fill in the dialog, run the format for
// the chosen page. The Formatear functions report success themselves, so their results are not
// used here.
void BFormat_LectorClick(QWidget* padre)
{
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    // The type read opens the link; a cancelled dialog or a failed read must
    // not leave the port held.
    fmt_CierreSerie cierre;
    QString tipo;
    bool tactil = false;
    {
        // The inner block ends the wait cursor before the dialog appears.
        fmt_Espera espera;
        BuscarRoms();
        const TRom rom = tabla_roms.ds1994;
        // A touch memory takes priority: the serial link is asked for a type only when no DS1994
        // was found.
        if (!RomVacia(rom)) {
            tactil = true;
            BufferMemoria b{};
            if (!TMReadRAM(rom, b, 0, false, false, 2))
                return;
            // The two bytes were read as stored, so they have to be unmasked before they can be
            // compared with letters.
            DesenmascararBuffer(b, 0, 2, rom);
            const QChar l0 = QChar(ushort(b[0] & 0xFF)), l1 = QChar(ushort(b[1] & 0xFF));
            // An R is taken as R5N whatever follows, and an N as N5N unless an F follows. Another
            // first letter ends the operation without a message.
            if (l0 == QLatin1Char('R'))
                tipo = QStringLiteral("R5N");
            else if (l0 == QLatin1Char('N'))
                tipo = l1 == QLatin1Char('F') ? QStringLiteral("NF") : QStringLiteral("N5N");
            else
                return;
        } else {
            // Gives two letters, where the touch branch gives up to three; the choice of page
            // below therefore compares the first letter or two-letter names.
            if (!fmt_LeerTipo(tipo))
                return;
        }
    }

    TFormParamFormat f(padre);
    const QChar letra = tipo.isEmpty() ? QChar() : tipo.at(0);
    if (letra == QLatin1Char('B') || letra == QLatin1Char('U')) {
        // The version byte separates the two pages: 12 opens tab_depot, 45 opens tab_depot64. A
        // failed read also opens tab_depot64, the page that has the phones.
        const bool leida = LeerPaqueteDatos(4, 1, false);
        f.MostrarPagina(leida && quint8(serie_in.info[1]) < 30 ? f.tab_depot : f.tab_depot64);
    } else if (letra == QLatin1Char('C')) {
        f.MostrarPagina(f.tab_maxi);
    } else if (letra == QLatin1Char('N')) {
        // NB and NP share the M2M page and NG has its own; the other N types, N5N and NF among
        // them, go to tab_nova.
        if (tipo == QLatin1String("NB") || tipo == QLatin1String("NP"))
            f.MostrarPagina(f.tab_fichm2m);
        else if (tipo == QLatin1String("NG"))
            f.MostrarPagina(f.tab_fichgsm);
        else
            f.MostrarPagina(f.tab_nova);
    } else if (letra == QLatin1Char('R')) {
        f.MostrarPagina(f.tab_pico);
    } else if (letra == QLatin1Char('V')) {
        f.MostrarPagina(f.tab_orva);
    } else {
        MostrarMensaje(TextoTraducido(fmt_Lineas(QStringLiteral("No se ha podido determinar el tipo de lector conectado.\r\nDeberá "
                                                                "seleccionar manualmente la pestaña correspondiente al lector."))),
                       1, 0);
        f.MostrarPagina(tactil ? f.tab_nova : f.tab_orva);
    }
    // A cancelled dialog leaves here with nothing written, and the guard declared above closes the
    // link.
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    f.Calcula_semana();
    QWidget* p = f.PaginaActual();
    int numero = 0;
    bool apagar = false;
    if (p == f.tab_nova) {
        if (fmt_Numero(f.normal_nlector, numero))
            FormatearN5N(f.normal_nserie->text(), numero);
    } else if (p == f.tab_depot) {
        // Empty phones make fmt_Telefonos write nothing, so phones already in the reader are kept.
        FormatearU5(f.depot_nserie->text(), 0, {}, {});
    } else if (p == f.tab_depot64) {
        FormatearU5(f.depotgsm_nserie->text(), 0, f.depotgsm_tel2->text(), f.depotgsm_tel1->text());
        apagar = true;
    } else if (p == f.tab_orva) {
        // With an invalid number neither the format nor the later disconnection takes place.
        if (fmt_Numero(f.korgsm_nlector, numero)) {
            FormatearV5(f.korgsm_nserie->text(), numero, f.korgsm_MC->isChecked(), f.korgsm_csdbr->text(), f.korgsm_tel2->text(),
                        f.korgsm_tel1->text());
            apagar = true;
        }
    } else if (p == f.tab_fichgsm) {
        if (fmt_Numero(f.fichgsm_nlector, numero)) {
            const QTime h = f.fichgsm_hora->time();
            FormatearNG(f.fichgsm_nserie->text(), numero, h.minute(), h.hour(), f.semanagsm, f.fichgsm_horario->isChecked(),
                        f.fichgsm_MC->isChecked(), f.fichgsm_tel2->text(), f.fichgsm_tel1->text());
            apagar = true;
        }
    } else if (p == f.tab_fichm2m) {
        if (fmt_Numero(f.fichm2m_nlector, numero)) {
            const QTime h = f.fichm2m_hora->time();
            FormatearNP(f.fichm2m_nserie->text(), numero, h.minute(), h.hour(), f.semanam2m, f.fichm2m_horario->isChecked(),
                        f.fichm2m_MC->isChecked());
            apagar = true;
        }
    } else if (p == f.tab_maxi) {
        if (fmt_Numero(f.maxi_nlector, numero))
            FormatearC5(f.maxi_nserie->text(), numero);
    } else if (p == f.tab_pico) {
        if (fmt_Numero(f.pico_nlector, numero))
            FormatearR5N(f.pico_nserie->text(), numero);
    }
    // The flag is set whatever the format returned, even if its confirmation was refused. The
    // disconnection comes before CerrarSerie so that the link is not closed ahead of the command.
    if (apagar) {
        DesconectarLector();
        CerrarSerie();
    }
}

// ---------------------------------------------------------------- reader services

int espera_bootloader_ms = 2000;

namespace {
QString fmt_NoDisponible() { return TextoTraducido(QStringLiteral("Esta opción no está disponible para el lector conectado.")); }

// The header's type letters and flags (4 bytes at 0) of the serial reader;
// false when the read failed.
bool fmt_CabeceraCorta(QString& tipo, quint8& flags)
{
    if (!LeerPaqueteDatos(0, 4, false))
        return false;
    // Both values come from the same reply: the letters from addresses 0 and 1, and the flags from
    // address 3, which sits at info[4] behind the reply's letter.
    tipo = fmt_TipoSerie();
    flags = quint8(serie_in.info[1 + 3]);
    return true;
}
}   // namespace

void BReinicModuloBTClick()
{
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    fmt_CierreSerie cierre;
    // Nothing found on the interface ends the action without a message.
    if (BuscarRoms() <= 0)
        return;
    if (!RomVacia(tabla_roms.ds1994))
        return;   // a touch-memory reader has no Bluetooth module
    QString tipo;
    quint8 flags = 0;
    if (!fmt_CabeceraCorta(tipo, flags))
        return;
    // The type alone is not enough: bit 0x04 of the flags must be set too. Flags of 0x05 go ahead,
    // while 0x03 leads to the notice that the option is not available.
    if (tipo == QLatin1String("V5") && (flags & 0x04)) {
        ReiniciarBluetoothLector();
        // Closing purges the port: the command must have left it first.
        if (tiempos_enlace.pausaDesconectar > 0)
            QThread::msleep(static_cast<unsigned long>(tiempos_enlace.pausaDesconectar));
        QApplication::processEvents();
        // Takes in what has arrived before the guard closes the port on return.
        LeerSerie();
    } else {
        MostrarMensaje(fmt_NoDisponible(), 1, 0);
    }
}

void BBootLoaderClick()
{
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    fmt_CierreSerie cierre;
    if (BuscarRoms() <= 0)
        return;
    QString tipo;
    // For a touch memory the type stays empty, so the test below fails and the operator is told
    // that the option is not available.
    if (RomVacia(tabla_roms.ds1994)) {
        quint8 flags = 0;
        if (!fmt_CabeceraCorta(tipo, flags))
            return;
    }
    if (tipo != QLatin1String("V5") && tipo != QLatin1String("NG") && tipo != QLatin1String("NP")) {
        MostrarMensaje(fmt_NoDisponible(), 1, 0);
        return;
    }
    // The whole buffer is reset so that nothing from the type read is sent again. State 1 marks
    // the command as pending and must be set before sending, because the loop below waits for it
    // to change.
    serie_out = TIPO_BUFFER{};
    serie_out.poner(QByteArrayLiteral("BOOTLOADER"));
    serie_out.estado = 1;
    // The type read may have left text here, which would otherwise be shown as the answer to this
    // command.
    serie_in.cad.clear();
    TXSerie(serie_out);
    // The wait below has its own limit: the link's watchdog would report the
    // silence a second time.
    Timer_reset().stop();
    QElapsedTimer desde;
    desde.start();
    // Ends when a reply changes the state or when the limit passes, 2000 ms by default. Over UDP
    // the port is not read here; processEvents lets the reply in.
    while (serie_out.estado == 1) {
        QApplication::processEvents();
        if (!conexion_udp)
            LeerSerie();
        // The limit is tested after reading, and only if the state is still pending, so a reply
        // taken in on the last turn counts.
        if (serie_out.estado == 1 && desde.elapsed() > espera_bootloader_ms)
            serie_out.estado = kEstadoSinRespuesta;
        QThread::msleep(5);
    }
    // The state can change before the whole text is in; half a second more lets the rest arrive
    // for the final read.
    QThread::msleep(500);
    if (!conexion_udp)
        LeerSerie();
    // After a timeout any text received is ignored, and blank text counts as no reply, so the
    // operator sees either a real answer or SIN RESPUESTA.
    QString respuesta = serie_out.estado == kEstadoSinRespuesta ? QString() : serie_in.cad;
    if (respuesta.trimmed().isEmpty())
        respuesta = QStringLiteral("SIN RESPUESTA");
    MostrarMensaje(respuesta, 0, 0);
}
