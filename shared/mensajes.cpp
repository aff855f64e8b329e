#include "shared/mensajes.h"

#include "platform/carpetas.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QWidget>

#include <exception>
#include <optional>

namespace {
QString g_prefijo = QStringLiteral("ALERTA PROGRAMACION:");

QWidget* propietario()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // The dialog being run asked, even before the window system has made it
    // the active window (a message right after it is shown).
    if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow"))
            return w;
    return nullptr;
}
}  // namespace

void EstablecerPrefijoAlerta(const QString& prefijo) { g_prefijo = prefijo; }

int MostrarMensaje(const QString& texto, int tipo, int botones, int porDefecto)
{
    try {
        IconoMensaje icono = IconoMensaje::Ninguno;
        switch (tipo) {
        case 0: icono = IconoMensaje::Informacion; break;
        case 1: icono = IconoMensaje::Aviso; break;
        case 2: icono = IconoMensaje::Pregunta; break;
        case 3:
        case 4: icono = IconoMensaje::Error; break;
        default: break;
        }
        BotonesMensaje b = BotonesMensaje::Aceptar;
        if (botones == 1)
            b = BotonesMensaje::SiNo;
        else if (botones == 2)
            b = BotonesMensaje::SiNoCancelar;
        else if (botones == 3)
            b = BotonesMensaje::SiNoConNo;
        else if (botones == 4)
            b = BotonesMensaje::SiNoCancelarConNo;
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return 0;
        return ServicioDialogos::actual().mensaje(propietario(), titulo_aplicacion, texto, icono, b, porDefecto);
    } catch (...) {
        return -99;
    }
}

bool EsModoDesarrollo()
{
    const QString exe = RutaEjecutable();
    if (exe.isEmpty())
        return false;
    const QFileInfo fi(exe);
    return QFileInfo::exists(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".dpr"));
}

QString RutaRegistroErrores()
{
    const QString carpeta = dir_temp.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : dir_temp;
    QString nombre = QFileInfo(RutaEjecutable()).completeBaseName();
    if (nombre.isEmpty())
        nombre = QStringLiteral("korvanel");
    return carpeta + nombre + QStringLiteral("_errores.log");
}

namespace {
// The database error being handled, when the alert is raised from the
// handler of one (where the window handlers raise theirs).
std::optional<ErrorBaseDatos> ErrorBDEnCurso()
{
    const std::exception_ptr p = std::current_exception();
    if (!p)
        return std::nullopt;
    try {
        std::rethrow_exception(p);
    } catch (const ErrorBaseDatos& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Whether the operator was told of a failed database operation since the
// event loop last ran: the failures of one piece of work (every dataset of a
// window, say) make one box.
bool g_fallosAvisados = false;
// Whether that box told the loss of the connection.
bool g_perdidaAvisada = false;

// What a window handler leaves when the database fails it: a list left
// empty or short, a report not made, a record not stored. The operator is
// told in words, so that what the window shows is never taken for whole.
void AvisarFalloBaseDatos(const ErrorBaseDatos& e)
{
    // The same words just answered (the steps of one piece of work that
    // let the loop run between them) are not asked to be answered again.
    static QString ultimo;
    static QElapsedTimer cerrado;
    if (g_fallosAvisados)
        return;
    if (e.conflictoBloqueo()) {
        // Nothing of the operation was kept (its transaction went back
        // whole), and the same action will do once the other desk is done.
        g_fallosAvisados = true;
        g_perdidaAvisada = false;
        MostrarMensaje(TextoConflictoBloqueo(), 1, 0);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { g_fallosAvisados = false; }, Qt::QueuedConnection);
        return;
    }
    const QString causa = e.conexionPerdida()
                              ? QStringLiteral("Se ha perdido la conexión con la base de datos y la operación no se ha completado.")
                              : QStringLiteral("La base de datos ha devuelto un error y la operación no se ha completado.");
    QString texto = causa + QStringLiteral("\r")
                    + QStringLiteral("Los datos que se muestran pueden estar incompletos y los cambios pueden no haberse guardado: "
                                     "vuelva a intentarlo%1.")
                          .arg(e.conexionPerdida() ? QStringLiteral(" cuando se restablezca la conexión") : QString());
    if (!e.texto().trimmed().isEmpty())
        texto += QStringLiteral("\r\rError: ") + e.texto().trimmed();
    if (texto == ultimo && cerrado.isValid() && cerrado.elapsed() < 2000)
        return;
    g_fallosAvisados = true;
    g_perdidaAvisada = e.conexionPerdida();
    MostrarMensaje(texto, 1, 0);
    ultimo = texto;
    cerrado.start();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { g_fallosAvisados = false; }, Qt::QueuedConnection);
}
}  // namespace

namespace {
// Of this thread: only the window thread's may open a box at all.
thread_local int g_desatendido = 0;

// A lock conflict met by work nobody is watching comes back at each of its
// turns while the other session holds the row: the first is noted, the
// repeats of the same work are not until a while has passed.
constexpr qint64 kConflictoAnotadoCadaMs = 10 * 60 * 1000;

bool ConflictoYaAnotado(const QString& texto, const ErrorBaseDatos& e)
{
    static QMutex mutex;
    static QHash<QString, qint64> anotados;
    // The work is what the alert says around the engine's words, which name
    // a new transaction each time.
    QString trabajo = texto;
    trabajo.remove(e.texto());
    const qint64 ahora = QDateTime::currentMSecsSinceEpoch();
    const QMutexLocker l(&mutex);
    const auto it = anotados.constFind(trabajo);
    if (it != anotados.constEnd() && ahora - it.value() >= 0 && ahora - it.value() < kConflictoAnotadoCadaMs)
        return true;
    anotados.insert(trabajo, ahora);
    return false;
}
}  // namespace

QString TextoConflictoBloqueo()
{
    return QStringLiteral("Otro puesto está modificando este mismo registro en este momento, así que la operación no se ha "
                          "completado y no se ha guardado nada de ella.")
        + QStringLiteral("\r") + QStringLiteral("Vuelva a intentarlo dentro de unos segundos.");
}

bool PerdidaYaAvisada() { return g_fallosAvisados && g_perdidaAvisada; }

void AlertaProgramacion(const QString& texto, const std::exception_ptr& error)
{
    if (!error) {
        AlertaProgramacion(texto);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (...) {
        AlertaProgramacion(texto);
    }
}

TrabajoDesatendido::TrabajoDesatendido() { ++g_desatendido; }

TrabajoDesatendido::~TrabajoDesatendido() { --g_desatendido; }

bool EnTrabajoDesatendido()
{
    const bool hiloVentanas = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    return !hiloVentanas || g_desatendido > 0;
}

void AlertaProgramacion(const QString& texto)
{
    try {
        // A worker thread never opens a message box: its alerts go to the log.
        const bool hiloVentanas = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (EsModoDesarrollo() && hiloVentanas && g_desatendido == 0) {
            MostrarMensaje(g_prefijo + QStringLiteral("\r\r") + texto, 1, 0);
            return;
        }
        const std::optional<ErrorBaseDatos> e = ErrorBDEnCurso();
        const bool desatendido = !hiloVentanas || g_desatendido > 0;
        // Unattended work tries again at its next turn.
        if (!(desatendido && e && e->conflictoBloqueo() && ConflictoYaAnotado(texto, *e)))
            AnotarRegistroErrores(texto);
        // A database failure is the operator's business too, not a fault
        // of the program only the log should know.
        if (!desatendido && e)
            AvisarFalloBaseDatos(*e);
    } catch (...) {
    }
}

void AnotarRegistroErrores(const QString& texto)
{
    static QMutex mutex;
    try {
        QMutexLocker l(&mutex);
        QFile f(RutaRegistroErrores());
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            QString linea = texto;
            linea.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ')
                     + linea + QLatin1Char('\n')).toUtf8());
        }
    } catch (...) {
    }
}
