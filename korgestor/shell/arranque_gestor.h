#pragma once
// KorGestor's program block and its process-wide state: edition and database
// from the executable name and the command line, one copy per edition (a
// second start hands its request to the running copy and ends), folders,
// language, splash, formats, main window, connection, login and the right to
// use the program.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

namespace gestor {

// Editions: the database kind (also the name of its data source).
inline const QString kKorsecGestor = QStringLiteral("KORSEC");     // Brenvia
inline const QString kKormantGestor = QStringLiteral("KORMANT");   // Oltamar

// Local-socket names of the main window, one per edition: what a second start
// of the same edition looks for.
inline const QString kClaseBrenman = QStringLiteral("KOR-BRENMAN");
inline const QString kClaseOltman = QStringLiteral("KOR-OLTMAN");

// KorGestor's installation record: only the path and the edition.
struct TKorvanelGestor {
    QString rutadatos;   // database path; empty: the edition's data source gives it
    QString tipodatos;   // "KORSEC", "KORMANT", or empty while undecided
};
extern TKorvanelGestor instalacion;

extern int servicio_pendiente;   // /ES=, 0 when none; the main window consumes it
extern int cliente_pendiente;    // /FC=, 0 when none; the main window consumes it
extern qint16 perfil_acceso;     // -1 none yet, 0 administrator, 1 operator, 2 capturer
extern bool control_acceso;      // access control in force (read by the login)

// "KORSEC" for brenviagest, "KORMANT" for oltamargest (with or without
// ".exe", any case); empty for any other name.
QString EdicionDeEjecutableGestor(const QString& nombreEjecutable);

// Reads /ES=, /FC=, /ACC= and PATH= or /P= (in that order of precedence for
// one argument). A switch counts only at the start of an argument, in any
// case; the path keeps its case, loses its double quotes and is trimmed, and
// is taken only while rutadatos is empty. /ES= and /FC= read an integer (0
// when not a number); /ACC= the one digit after "=" (-1 when not a digit).
void LeerLineaComandosGestor(const QStringList& argumentos);

// Settles the edition from rutadatos (a bare data-source name, which is then
// cleared, or a file named after it): tipodatos and the application title.
void ResolverEdicionGestor();

// The main window's socket name for an edition ("KOR-OLTMAN" while undecided).
QString ClaseVentanaGestor(const QString& tipodatos);

// Steps up to the single-instance check: resets the state, reads the edition
// from `nombreEjecutable` and the command line. Returns false when this start
// must end now because a running copy of the same edition took its request
// (/ES= before /FC=, then a restore request).
bool PrepararArranqueGestor(const QString& nombreEjecutable, const QStringList& argumentos);

// A request that reaches this copy before its main window can carry it out
// (during the login, before the first activation) waits as the command
// line's own does: an edit request in servicio_pendiente, a find request in
// cliente_pendiente. The latest request is the one kept. Other messages are
// left alone.
void GuardarPeticionPendiente(quint32 mensaje, qint64 codigo);

// Connection, login and the right to use the program: -1 to go on, else the
// exit code (1 when the database could not be opened). The login preselects
// the /ACC= profile, else `perfilGuardado`.
int ConectarYAcceder(int perfilGuardado, QWidget* propietario);

// What the start-up needs from the main window, which lives above this file.
class VentanaPrincipalGestor {
public:
    virtual ~VentanaPrincipalGestor() = default;
    virtual QWidget* Ventana() = 0;
    // A message posted by another program or a second start.
    virtual void MensajeRecibido(quint32 mensaje, qint64 wparam, qint64 lparam) = 0;
    // The splash to close at the first activation (owned by the window then).
    virtual void EstablecerSplash(QWidget* splash) = 0;
    // The stored profile the login preselects ("Label_perfil"; default 0).
    virtual int PerfilGuardado() const { return 0; }
};
using FabricaVentanaPrincipalGestor = std::function<std::unique_ptr<VentanaPrincipalGestor>()>;
// The program registers its main window before InicioPrograma; without one a
// bare window stands in (tests of the start-up alone).
void RegistrarVentanaPrincipalGestor(FabricaVentanaPrincipalGestor fabrica);
// A main window from the registered factory; null when none is registered.
std::unique_ptr<VentanaPrincipalGestor> CrearVentanaPrincipalGestor();

// The whole start and the message loop; returns the exit code.
int InicioPrograma();

}  // namespace gestor
