/*
 * Reads the sending schedule, UTC offset and summer-time setting from a connected clock's memory
 * into a dialog and writes them back. Small conversion functions turn day boxes and offset into
 * single bytes and back. Replies arrive in the shared `serie_in`, data from info[1] on, so each
 * one must be used before the next read. The first showing of the dialog starts a read, and
 * editing opens only once a read has succeeded. Writing identifies the clock again and reads its
 * GSM flag and mode byte anew instead of trusting the earlier read.
 */
#include "kormant/readers/form_programar_fichador.h"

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

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace programacion_fichador {
// Bit i stands for day i: Monday and Wednesday give 1 | 4 = 5, Monday to Friday 31. All seven bits
// would make 127, but 255 is returned, with bit 7 set as well.
int CalcularDiasEnvio(const std::array<bool, 7>& dias)
{
    int m = 0;
    bool todos = true;
    for (int i = 0; i < 7; ++i) {
        if (dias[i])
            m |= 1 << i;
        else
            todos = false;
    }
    return todos ? 255 : m;
}

// Bit 7 alone ticks the whole week, whatever the lower bits hold, so 0x80 and 255 give the same
// boxes. 127 does too, day by day, and 0 clears them all.
std::array<bool, 7> MarcarDiasEnvio(int mascara)
{
    std::array<bool, 7> d{};
    for (int i = 0; i < 7; ++i)
        d[i] = (mascara & 0x80) || (mascara & (1 << i));
    return d;
}

// -3 becomes 0x83 and 3 becomes 0x03. The magnitude has seven bits, ample for the -11..11 of the
// spin box.
quint8 CodificarUTC(int horas) { return static_cast<quint8>((horas < 0 ? 0x80 : 0) | (qAbs(horas) & 0x7F)); }

// 0x83 gives -3. A two's complement byte would be misread here: 0xFD comes out as -125, not -3.
int DecodificarUTC(quint8 byte) { return (byte & 0x80) ? -(byte & 0x7F) : (byte & 0x7F); }
}   // namespace programacion_fichador

namespace pfi_prog = programacion_fichador;

namespace {
// Qt stacks override cursors, so each one set needs exactly one restore. The destructor provides
// it on every early return of the read and write routines.
struct pfi_Espera {
    pfi_Espera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~pfi_Espera() { QApplication::restoreOverrideCursor(); }
};

// The type code of the clock on the link; empty for a touch-memory reader on
// the interface or a failed read.
QString pfi_Tipo()
{
    // The search has to run before the ds1994 entry is tested. An occupied entry means a
    // touch-memory reader, and no type is asked for.
    if (!conexion_udp) {
        BuscarRoms();
        if (!RomVacia(tabla_roms.ds1994))
            return {};
    }
    if (!LeerPaqueteDatos(0, 2, false))
        return {};
    QString t;
    // Each type character is stored XORed with the mask of its own position, so the two masks are
    // not interchangeable.
    for (int i = 0; i < 2; ++i)
        t.append(QChar(ushort(quint8(serie_in.info[1 + i]) ^ MascaraCabecera(i))));
    return t;
}

bool pfi_EsFichador(const QString& t) { return t == QLatin1String("NG") || t == QLatin1String("NP"); }

// Over UDP the clock is reached without the touch interface.
bool pfi_SinInterfaz()
{
    // True means "stop": the message has already been shown, and the callers just return false.
    if (conexion_udp || instalacion.PortNum > 0)
        return false;
    MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
    return true;
}
}   // namespace

TFormProgramarFichador::TFormProgramarFichador(QWidget* parent, int numero) : QDialog(parent), numeroLector(numero)
{
    setObjectName(QStringLiteral("FormProgramarFichador"));
    setWindowTitle(QStringLiteral("Programación de descarga de Fichador"));
    auto* raiz = new QVBoxLayout(this);

    grupo_gsm = new QGroupBox(QStringLiteral("Envío automático de datos"), this);
    grupo_gsm->setObjectName(QStringLiteral("grupo_gsm"));
    auto* g = new QGridLayout(grupo_gsm);
    static const char* const dias[] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sábado", "Domingo"};
    for (int i = 0; i < 7; ++i) {
        Check_dia[i] = new QCheckBox(QString::fromUtf8(dias[i]), grupo_gsm);
        Check_dia[i]->setObjectName(QStringLiteral("Check_dia_%1").arg(i + 1));
        // Four boxes to a row: Monday to Thursday fill row 0, and Friday (i = 4) starts row 1. Row
        // 2 is free for the time.
        g->addWidget(Check_dia[i], i / 4, i % 4);
    }
    g->addWidget(new QLabel(QStringLiteral("Hora"), grupo_gsm), 2, 0);
    hora_datos = new QTimeEdit(QTime(0, 0), grupo_gsm);
    hora_datos->setObjectName(QStringLiteral("hora_datos"));
    hora_datos->setDisplayFormat(QStringLiteral("HH:mm"));
    g->addWidget(hora_datos, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Max. intentos"), grupo_gsm), 3, 0);
    intentos_datos = new QSpinBox(grupo_gsm);
    intentos_datos->setObjectName(QStringLiteral("intentos_datos"));
    // The spin box clamps what it is given: a stored 0 shows as 1, a stored 200 as 20.
    intentos_datos->setRange(1, 20);
    intentos_datos->setValue(5);
    g->addWidget(intentos_datos, 3, 1);
    Check_reset_intentos = new QCheckBox(QStringLiteral("Poner intentos a 0"), grupo_gsm);
    Check_reset_intentos->setObjectName(QStringLiteral("Check_reset_intentos"));
    Check_reset_intentos->setChecked(true);
    g->addWidget(Check_reset_intentos, 3, 2, 1, 2);
    raiz->addWidget(grupo_gsm);

    auto* f = new QFormLayout;
    utc = new QSpinBox(this);
    utc->setObjectName(QStringLiteral("utc"));
    utc->setRange(-11, 11);
    utc->setValue(0);
    f->addRow(QStringLiteral("Valor UTC"), utc);
    Check_horario_auto = new QCheckBox(QStringLiteral("Cambio horario automático"), this);
    Check_horario_auto->setObjectName(QStringLiteral("Check_horario_auto"));
    f->addRow(Check_horario_auto);
    raiz->addLayout(f);
    raiz->addWidget(new QLabel(QStringLiteral("Asegúrese de que el fichador está en comunicación con el PC."), this));

    auto* botones = new QHBoxLayout;
    BLeer = new QPushButton(QStringLiteral("Leer actual"), this);
    BLeer->setObjectName(QStringLiteral("BLeer"));
    BGrabar = new QPushButton(QStringLiteral("Actualizar"), this);
    BGrabar->setObjectName(QStringLiteral("BGrabar"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    botones->addWidget(BLeer);
    botones->addWidget(BGrabar);
    botones->addStretch(1);
    botones->addWidget(BSalir);
    raiz->addLayout(botones);
    connect(BLeer, &QPushButton::clicked, this, [this] { BLeerClick(); });
    connect(BGrabar, &QPushButton::clicked, this, [this] { BGrabarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // The number is added after the translation, so the caption is looked up as plain text without
    // it.
    if (numero > 0)
        setWindowTitle(windowTitle() + QStringLiteral(" - ") + QString::number(numero));
    HabilitarControles(false);
}

// `activado_` limits the automatic read to the first showing. The zero timer puts it off until the
// event loop runs again, so link traffic and messages do not hold up the show event itself.
void TFormProgramarFichador::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!activado_) {
        activado_ = true;
        QTimer::singleShot(0, this, [this] { BLeerClick(); });
    }
}

// BLeer and BSalir are left to the click handlers. The GSM group is opened here for any clock, so
// a caller passing true must then set the group from `lector.gsm`.
void TFormProgramarFichador::HabilitarControles(bool si)
{
    grupo_gsm->setEnabled(si);
    utc->setEnabled(si);
    Check_horario_auto->setEnabled(si);
    BGrabar->setEnabled(si);
}

// The namespace qualifier is required: inside the class, the member of the same name hides the
// free function.
int TFormProgramarFichador::CalcularDiasEnvio() const
{
    std::array<bool, 7> d{};
    for (int i = 0; i < 7; ++i)
        d[i] = Check_dia[i]->isChecked();
    return programacion_fichador::CalcularDiasEnvio(d);
}

void TFormProgramarFichador::MarcarDiasEnvio(int mascara)
{
    const auto d = programacion_fichador::MarcarDiasEnvio(mascara);
    for (int i = 0; i < 7; ++i)
        Check_dia[i]->setChecked(d[i]);
}

// The form is blanked first, so a failed read leaves no values of an earlier clock on show. After
// a failure only reading again and leaving are possible, not writing.
void TFormProgramarFichador::BLeerClick()
{
    utc->setValue(0);
    intentos_datos->setValue(0);
    hora_datos->setTime(QTime(0, 0));
    MarcarDiasEnvio(0);
    HabilitarControles(false);
    BLeer->setEnabled(false);
    BSalir->setEnabled(false);
    if (LeerProgramacion()) {
        HabilitarControles(true);
        // Must follow HabilitarControles(true), which would otherwise leave the group open for a
        // clock without GSM.
        grupo_gsm->setEnabled(lector.gsm);
    }
    BSalir->setEnabled(true);
    BLeer->setEnabled(true);
}

// Goes from type to header length to one block starting at address 0, and stops at the first
// failure. Controls are filled only when the whole block has arrived.
bool TFormProgramarFichador::LeerProgramacion()
{
    if (pfi_SinInterfaz())
        return false;
    pfi_Espera espera;
    lector = TLector{};
    lector.tipo = pfi_Tipo();
    if (!pfi_EsFichador(lector.tipo)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No activo")), 1, 0);
        return false;
    }
    if (!LeerPaqueteDatos(pfi_prog::kDirFlags, 1, false))
        return false;
    if (!LeerPaqueteDatos(pfi_prog::kDirInicio, 1, false))
        return false;
    int inicio = quint8(serie_in.info[1]);
    if (conexion_udp)
        inicio = std::min(inicio, 242);
    // The schedule lies at 52-68 whatever the header length says.
    const int n = std::clamp(std::max(inicio, pfi_prog::kDirMaxIntentos + 1), 1, conexion_udp ? 242 : 255);
    // n is a byte count, so at least 69 is needed to reach address 68. A reported length of 32
    // gives 69 and 200 stays 200; over UDP, 250 is cut to 242.
    if (!LeerPaqueteDatos(0, n, false))
        return false;
    // The block starts at address 0, so a memory address is also the offset in the reply, shifted
    // by one. This holds only until another packet is read.
    const auto b = [](int a) { return quint8(serie_in.info[1 + a]); };
    lector.flag = b(pfi_prog::kDirFlags);
    lector.modo = b(pfi_prog::kDirModo);
    lector.gsm = (lector.flag & 0x08) != 0;
    if (lector.gsm) {
        MarcarDiasEnvio(b(pfi_prog::kDirDias));
        // Bytes that form no time, such as 25 and 70, give an invalid QTime. The user is told,
        // midnight is shown, and the read still counts as successful.
        const QTime h(b(pfi_prog::kDirHora), b(pfi_prog::kDirMinuto));
        if (h.isValid()) {
            hora_datos->setTime(h);
        } else {
            MostrarMensaje(TextoTraducido(QStringLiteral("Imposible identficar la hora de descarga programada.")), 1, 0);
            hora_datos->setTime(QTime(0, 0));
        }
        intentos_datos->setValue(b(pfi_prog::kDirMaxIntentos));
    }
    lector.utc_desp = qint16(pfi_prog::DecodificarUTC(b(pfi_prog::kDirUTC)));
    utc->setValue(lector.utc_desp);
    lector.utc_auto = (lector.modo & 0x02) != 0;
    Check_horario_auto->setChecked(lector.utc_auto);
    return true;
}

// The controls open again after a failure too, so the entries are kept and can be sent once more.
void TFormProgramarFichador::BGrabarClick()
{
    BLeer->setEnabled(false);
    BSalir->setEnabled(false);
    HabilitarControles(false);
    if (GrabarProgramacion())
        MostrarMensaje(TextoTraducido(QStringLiteral("Datos escritos correctamente.")), 0, 0);
    else
        MostrarMensaje(TextoTraducido(QStringLiteral("Error de escritura.")), 3, 0);
    HabilitarControles(true);
    grupo_gsm->setEnabled(lector.gsm);
    BLeer->setEnabled(true);
    BSalir->setEnabled(true);
}

// Writes run one after another and end at the first failure; bytes written before it stay in the
// clock.
bool TFormProgramarFichador::GrabarProgramacion()
{
    if (pfi_SinInterfaz())
        return false;
    pfi_Espera espera;
    const QString tipo = pfi_Tipo();
    if (tipo.isEmpty())
        return false;
    if (!pfi_EsFichador(tipo)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Esta opción no está disponible para el lector conectado.")), 1, 0);
        return false;
    }
    // The current mode byte is needed because only its bit 1 may change.
    if (!LeerPaqueteDatos(pfi_prog::kDirModo, 1, false))
        return false;
    quint8 modo = quint8(serie_in.info[1]);
    if (!LeerPaqueteDatos(pfi_prog::kDirFlags, 1, false))
        return false;
    const bool gsm = (quint8(serie_in.info[1]) & 0x08) != 0;
    lector.gsm = gsm;
    if (gsm) {
        if (!LeerPaqueteDatos(pfi_prog::kDirDias, 3, false))
            return false;
        const QTime h = hora_datos->time();
        QByteArray horario;
        // Days, hour and minute are adjacent and go out in one write, as plain binary: Monday to
        // Friday at 22:30 is 31, 22, 30.
        horario.append(char(CalcularDiasEnvio())).append(char(h.hour())).append(char(h.minute()));
        if (!EscribirMemoriaLector(pfi_prog::kDirDias, horario))
            return false;
        if (!EscribirMemoriaLector(pfi_prog::kDirMaxIntentos, QByteArray(1, char(intentos_datos->value()))))
            return false;
        // An unticked box short-circuits the condition, so skipping the counter is not taken for a
        // failed write.
        if (Check_reset_intentos->isChecked() && !EscribirMemoriaLector(pfi_prog::kDirIntentos, QByteArray(1, '\0')))
            return false;
    }
    // Bit 1 carries the automatic summer time and the others are kept: 0x41 becomes 0x43 when
    // ticked, and 0x43 goes back to 0x41.
    modo = Check_horario_auto->isChecked() ? quint8(modo | 0x02) : quint8(modo & ~0x02);
    if (!EscribirMemoriaLector(pfi_prog::kDirModo, QByteArray(1, char(modo))))
        return false;
    return EscribirMemoriaLector(pfi_prog::kDirUTC, QByteArray(1, char(pfi_prog::CodificarUTC(utc->value()))));
}

void AbrirProgramarFichador(QWidget* padre, int numeroLector)
{
    TFormProgramarFichador f(padre, numeroLector);
    ServicioDialogos::actual().ejecutar(f);
}
