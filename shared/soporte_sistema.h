#pragma once
// Helpers for supporting an installation: system facts and the plain-text
// system report, text prompts, the technicians' challenge-and-response lock,
// serial ports, and small file and memo helpers.
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// ---- System facts ----
struct InfoSistema {
    QString arquitectura;     // "x86_64", "i386", "arm64" …
    int procesadores = 0;
};
// True when the platform's native information was read.
bool ObtenerInfoSistema(InfoSistema& info);
bool EsSistema64Bits();
struct EstadoMemoria {
    quint64 totalFisica = 0;
    quint64 libreFisica = 0;
    quint64 totalVirtual = 0;
    quint64 libreVirtual = 0;
};
// Leaves `estado` unfilled when the platform does not tell.
void ObtenerMemoria(EstadoMemoria& estado);
// Name of the operating system, bits, build and service text.
void VersionWindows(QString& texto);
void NombreProcesador(QString& texto);
void VelocidadProcesador(QString& texto);
// Version of the Firebird client library in use, without build ("3.0.11");
// the library's own text when it has another form.
QString VersionClienteFirebird();
// Version of the database engine behind the main connection
// (rdb$get_context); empty when the connection is closed. Throws on a
// failed query.
void VersionMotor(QString& version);
// "512,00 MB" / "8,00 GB" for a byte count, as the system report prints sizes
// (`formato` holds "%n", e.g. "RAM total: %n").
QString TextoTamano(const QString& formatoMB, const QString& formatoGB, quint64 bytes);

// What the system report takes from the settings store and the start-up.
struct DatosInformeSistema {
    QString rutaFirebird;        // Firebird client library found at start-up
    QString rutaDriver;          // database driver file found at start-up
    QString hostServidor;        // label_serv
    QString puertoServidor;      // Label_port
    QString rutaDatos;           // label_datos
    QString puertoInterfaz;      // empty: no touch interface in use
    bool forzarPuerto = false;   // forzar_puertocom
    QString zona;                // eutc
    bool cambiarUtc = false;     // cambiar_utc
    QString inicioVerano;        // "dd/mm/yyyy HH:nn"
    QString finVerano;
    QString zonaActual;          // Label_zonahoraria
    QString versionServidorFB;   // database engine version
};
// Fills the lines of the system report (the database lines only when the
// main connection is open).
void InformeSistema(QStringList& lineas, const DatosInformeSistema& datos);

// ---- Prompts ----
// Question dialog: OK gives the edited text and true; otherwise empty and false.
bool Preguntar(const QString& titulo, const QString& mensaje, QString& respuesta, bool mayusculas, bool oculto);

// The contact-data dialog of information requests.
class TFormDatosContacto : public QDialog {
    Q_OBJECT
public:
    explicit TFormDatosContacto(QWidget* parent = nullptr);
    QLineEdit* Edit_empresa = nullptr;
    QLineEdit* Edit_nombre = nullptr;
    QLineEdit* Edit_telefono = nullptr;
    QPlainTextEdit* Observaciones = nullptr;
    QPushButton* BConfirmar = nullptr;
    QPushButton* BCancelar = nullptr;
    // The text of the request from the typed data.
    QString Texto() const;
};
// Confirmed: the contact text; cancelled: empty.
void TextoSolicitudInformacion(const QString& titulo, QString& texto);

// Challenge-and-response lock of the maker's technicians. The rule is fixed
// for the whole suite: the technicians' tool computes the same answer.
//   challenge = (seconds × kRetoMultiplicador) mod kRetoModulo + 1
//   answer    = kRespuestaSemilla, then `challenge` rounds of
//               v := (v × kRespuestaMultiplicador) & kRespuestaMascara,
//               finally v & 0xFFFF
inline constexpr int kRetoMultiplicador = 7919;
inline constexpr int kRetoModulo = 9973;
inline constexpr quint32 kRespuestaSemilla = 0x2F1D;
inline constexpr quint32 kRespuestaMultiplicador = 40503;
inline constexpr quint32 kRespuestaMascara = 0x7FFFFFFF;
int RetoClaveOlvidada(int segundos);
int RespuestaClaveOlvidada(int reto);
// Asks the challenge; true only with the right answer. A wrong or empty
// answer shows "Clave RTC no válida."; cancelling shows nothing.
bool ClaveOlvidada();

// ---- Serial ports ----
// "COM1", "COM2", "COM10" … sorted by number.
void ListarPuertosCOM(QStringList& lineas);
// The sort of ListarPuertosCOM over port names (upper-cased).
QStringList OrdenarPuertosCOM(const QStringList& nombres);

// ---- Files and memos ----
// Adds the lower-cased names of the folder's entries matching each
// ";"-separated mask; names of subfolders begin with "/" + subfolder path.
void BuscarFicheros(const QString& carpeta, const QString& mascaras, QStringList& lista, const QString& prefijo,
                    bool recursivo);
qint64 TamanoFichero(const QString& fichero);
void PonerSoloLectura(const QString& fichero);
void QuitarSoloLectura(const QString& fichero);
void OcultarFichero(const QString& fichero);
QIcon IconoFichero(const QString& ruta, bool abierto);
int ContarLineas(const QString& fichero);
void IrALineaMemo(QPlainTextEdit* memo, int linea);
