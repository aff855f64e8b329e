#include "shared/conexion.h"
#include "shared/inicio_principal.h"

#include "platform/bloqueos_motor.h"
#include "platform/fuentes_datos.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/espera_viva.h"
#include "shared/estado.h"
#include "shared/guardia_bd.h"
#include "shared/mensajes.h"
#include "shared/quorvex_cliente.h"
#include "shared/servidor_alcanzable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QSqlDriver>
#include <QSqlError>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include <dlfcn.h>
#include <ibase.h>

#include <sqlite3.h>

// It is the connection's own work, run at a start or by the link watch with
// nobody asking: a failure of it is logged, never a box that would hold the
// reconnection (and the watch with it) until somebody answers.
bool GuardarSesionCompartida(QSqlDatabase db)
{
    const TrabajoDesatendido desatendido;
    return InsertarIDCaptura0(db);
}

namespace {
CredencialesBD g_credenciales;

// After a failed attachment the server is asked once more, briefly: a
// server that answered a moment ago answers in milliseconds.
constexpr int kPreguntaTrasFalloMs = 2000;

bool conectar(QSqlDatabase& db, const QString& path, QString& error, const CredencialesBD& credenciales = g_credenciales)
{
    db.setDatabaseName(path);
    db.setUserName(credenciales.usuario);
    db.setPassword(credenciales.clave);
    EmpiezaAperturaMotor(path);
    const bool abierta = db.open();
    TerminaAperturaMotor(path);
    if (abierta)
        return true;
    error = TextoErrorSQL(db.lastError());
    return false;
}
}  // namespace

void ListarDSN(bool sistema, QStringList& lista)
{
    lista.clear();
    for (const QString& n : ListarFuentesDatos(sistema))
        lista << n.toUpper();
}

bool ExisteDSN(bool sistema, const QString& dsn)
{
    QStringList l;
    ListarDSN(sistema, l);
    return !l.isEmpty() && l.contains(dsn.toUpper());
}

bool ObtenerDatosDSN(bool sistema, const QString& dsn, QStringList& lista)
{
    ValoresFuenteDatos v;
    const bool ok = LeerFuenteDatos(sistema, dsn, v);
    for (const auto& [k, val] : v)
        lista << k + QLatin1Char('=') + val;
    return ok;
}

bool AnalizarRutaDatos(const QString& ruta, QString& host, QString& puerto, QString& path)
{
    host.clear();
    puerto.clear();
    path.clear();
    try {
        // The parts keep their case: file names on this system are case-sensitive.
        const QString t = ruta.trimmed();
        if (t.isEmpty())
            return false;
        const int dosPuntos = t.count(QLatin1Char(':'));
        if (dosPuntos == 0) {
            // The database alias, or a local file path.
            if (t.compare(QLatin1String("KORMANT"), Qt::CaseInsensitive) == 0 || t.startsWith(QLatin1Char('/'))) {
                host = QStringLiteral("localhost");
                puerto = QStringLiteral("3050");
                path = t;
                return true;
            }
            return false;
        }
        if (dosPuntos >= 3)
            return false;
        if (dosPuntos == 1 && t.size() >= 3 && t.at(0).toUpper() >= QLatin1Char('A') && t.at(0).toUpper() <= QLatin1Char('Z')
            && t.at(0).isLetter() && t.at(1) == QLatin1Char(':') && t.at(2) == QLatin1Char('\\')) {
            host = QStringLiteral("localhost");
            puerto = QStringLiteral("3050");
            path = t;
            return true;
        }
        const int p = t.indexOf(QLatin1Char(':'));
        const QString servidor = t.left(p);
        path = t.mid(p + 1);
        const int barra = servidor.indexOf(QLatin1Char('/'));
        if (barra >= 0) {
            host = servidor.left(barra);
            puerto = servidor.mid(barra + 1);
        } else {
            host = servidor;
            puerto = QStringLiteral("3050");
        }
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en AnalizarRutaDatos:\r") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool EsEsteEquipo(const QString& host)
{
    const QString h = host.trimmed();
    if (h.isEmpty())
        return false;
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress direccion;
    if (direccion.setAddress(h))
        return direccion.isLoopback() || QNetworkInterface::allAddresses().contains(direccion);
    // The computer's name, whole or without its domain.
    const QString nombre = QSysInfo::machineHostName();
    if (nombre.isEmpty())
        return false;
    const auto corto = [](const QString& n) { return n.section(QLatin1Char('.'), 0, 0); };
    return h.compare(nombre, Qt::CaseInsensitive) == 0
           || ((!h.contains(QLatin1Char('.')) || !nombre.contains(QLatin1Char('.')))
               && corto(h).compare(corto(nombre), Qt::CaseInsensitive) == 0);
}

bool FicheroDeEsteEquipo(const QString& ruta, QString& servidor, QString& fichero)
{
    servidor.clear();
    fichero.clear();
    const QString t = ruta.trimmed();
    QString host, puerto, path;
    if (!AnalizarRutaDatos(t, host, puerto, path) || !path.startsWith(QLatin1Char('/')))
        return false;
    if (t.contains(QLatin1Char(':'))) {
        if (!EsEsteEquipo(host))
            return false;
        servidor = t.left(t.indexOf(QLatin1Char(':')) + 1);
    }
    fichero = path;
    return true;
}

CredencialesBD CredencialesDeFuente(const QStringList& datosDSN)
{
    CredencialesBD c;
    for (const QString& l : datosDSN) {
        const QString k = l.section(QLatin1Char('='), 0, 0).trimmed();
        const QString v = l.section(QLatin1Char('='), 1);
        if (v.isEmpty())
            continue;
        if (k.compare(QLatin1String("User"), Qt::CaseInsensitive) == 0 || k.compare(QLatin1String("UID"), Qt::CaseInsensitive) == 0)
            c.usuario = v;
        else if (k.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 || k.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0)
            c.clave = v;
    }
    return c;
}

void EstablecerCredenciales(const CredencialesBD& c) { g_credenciales = c; }
const CredencialesBD& Credenciales() { return g_credenciales; }

namespace {
std::atomic<int> g_cierresForzados{0};

QMutex g_cierresMutex;
QHash<QString, int> g_cierresAProposito;

// Lets the connection's attachment go whole (see CerrarConexion).
void cerrarAdjunto(QSqlDatabase db)
{
    if (!db.isValid() || !db.isOpen())
        return;
    // A Transaccion an error left open; nothing when there is none.
    db.rollback();
    // Detached here first, where the engine's refusal can be seen.
    isc_db_handle base = ManejadorAdjunto(db);
    ISC_STATUS_ARRAY estado{};
    if (base && isc_detach_database(estado, &base) && estado[1] == isc_open_trans) {
        ++g_cierresForzados;
        AnotarRegistroErrores(QStringLiteral("Conexión %1 cerrada con consultas abiertas: se anula su enlace con la base de "
                                             "datos para que no quede en el servidor.")
                                  .arg(db.connectionName()));
        fb_cancel_operation(estado, &base, fb_cancel_abort);
        isc_detach_database(estado, &base);
    }
    // The driver marks the connection closed; its own detach finds the
    // handle gone (the client library numbers handles from a rolling
    // counter, so a closed one does not come back soon) and changes nothing.
    db.close();
    RevisarVigilanciaMotor();
}
}  // namespace

void CerrarConexion(QSqlDatabase db)
{
    {
        const QMutexLocker bloqueo(&g_cierresMutex);
        ++g_cierresAProposito[db.connectionName()];
    }
    cerrarAdjunto(db);
}

int CierresAProposito(const QString& nombre)
{
    const QMutexLocker bloqueo(&g_cierresMutex);
    return g_cierresAProposito.value(nombre);
}

void QuitarConexion(const QString& nombre)
{
    if (!QSqlDatabase::contains(nombre))
        return;
    CerrarConexion(QSqlDatabase::database(nombre, false));
    QSqlDatabase::removeDatabase(nombre);
}

int CierresForzados() { return g_cierresForzados.load(); }

void ConConexionTemporal(const QString& path, const std::function<void(QSqlDatabase&)>& trabajo)
{
    const QString nombre = QStringLiteral("temporal-") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre);
        if (conectar(db, path, error)) {
            try {
                trabajo(db);
            } catch (const ErrorBaseDatos& e) {
                error = e.texto();
            }
        }
    }
    QuitarConexion(nombre);
    if (!error.isEmpty())
        throw ErrorBaseDatos(error);
}

bool ProbarConexion(const QString& path, QString& error)
{
    try {
        ConConexionTemporal(path, [](QSqlDatabase&) {});
        return true;
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
        return false;
    }
}

bool AbrirConexionFB(const QString& nombreConexion, const QString& path, QString& error)
{
    QSqlDatabase db = QSqlDatabase::contains(nombreConexion) ? QSqlDatabase::database(nombreConexion, false)
                                                             : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombreConexion);
    // A reconnection lets the old attachment go whole first.
    CerrarConexion(db);
    if (!conectar(db, path, error))
        return false;
    if (nombreConexion == kConexionPrincipal)
        GuardarSesionCompartida(db);
    return true;
}

bool AbrirConexionFBSinSesion(const QString& nombreConexion, const QString& path, QString& error)
{
    QSqlDatabase db = QSqlDatabase::contains(nombreConexion) ? QSqlDatabase::database(nombreConexion, false)
                                                             : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombreConexion);
    CerrarConexion(db);
    return conectar(db, path, error);
}

ComprobacionInicial ComprobarDatosInicial(const QString& dsn) { return ComprobarDatosInicial(dsn, QString()); }

ComprobacionInicial ComprobarDatosInicial(const QString& dsn, const QString& retenida)
{
    ComprobacionInicial c;
    QStringList valores;
    if (ExisteDSN(true, dsn) && ObtenerDatosDSN(true, dsn, valores))
        for (const QString& l : valores)
            if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("Dbname"), Qt::CaseInsensitive) == 0)
                c.destino = l.section(QLatin1Char('='), 1).trimmed();
    // A server that cannot be reached is told as such before anything waits
    // on it (the data check attaches too), never as a missing database. On
    // a thread of its own (a start's check) the server is waited for as the
    // database watch waits for it: a link slower than the fixed deadline is
    // slow, not dead, and the program starts over it. A window's thread
    // keeps the brief fixed deadline: it must not freeze that long.
    const bool enVentana = EnHiloVentanas();
    c.inalcanzable = enVentana ? ServidorInalcanzable(c.destino) : ServidorInalcanzableSegunEnlace(c.destino);
    if (!c.inalcanzable.isEmpty())
        return c;
    // The attachment held over the check, with the source's own user and
    // password (the process's are set by the window thread): from before
    // the check on a database that is there, from after it on one the check
    // has just created.
    const bool retener = !retenida.isEmpty() && !c.destino.isEmpty();
    const CredencialesBD credenciales = CredencialesDeFuente(valores);
    const auto abrirRetenida = [&] {
        QString error;
        QSqlDatabase db = QSqlDatabase::contains(retenida) ? QSqlDatabase::database(retenida, false)
                                                           : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), retenida);
        return conectar(db, c.destino, error, credenciales);
    };
    QString servidor, fichero;
    const bool ausente = FicheroDeEsteEquipo(c.destino, servidor, fichero) && !QFileInfo::exists(fichero);
    const bool retenidaAntes = retener && !ausente && abrirRetenida();
    // The start-up mode shows nothing, wherever it runs. On the held
    // attachment when there is one: the library's own would cost the
    // database's opening once more (a round trip at least per step over a
    // server, synchronous writes of the header on a file).
    if (QFileInfo::exists(RutaQuorvex())) {
        if (retenidaAntes)
            LlamarComprobarDatosEnConexion(dsn, retenida, 0);
        else
            LlamarComprobarDatos(dsn, 0, false);
    }
    if (retener && !retenidaAntes)
        abrirRetenida();
    return c;
}

namespace {
// The main connection's attachment at a start. On the window thread it runs
// on a short-lived thread of its own, while the window thread's loop turns
// (EsperarConBucleVivo): over a slow link an attachment and the
// connection's first write take seconds, which would freeze the splash and
// leave the window system unanswered. Qt ties a connection to the thread its
// driver lives on, so the driver goes to that thread and comes back from
// there before the wait ends; meanwhile the connection is marked as handed
// over, and the window thread's ConexionPrincipal() quietly gives an invalid
// one. Nothing but the attachment, and on a failure the question whether the
// server answers, runs there: the boxes of a failure stay with the caller,
// which gets the texts (`inalcanzable`: the server's, when it does not
// answer).
QString inalcanzableTrasFallo(const QString& ruta)
{
    // A server that stopped answering meanwhile is named as such.
    return ServidorSinRespuesta(ruta) ? TextoServidorInalcanzable(ruta) : ServidorInalcanzable(ruta, kPreguntaTrasFalloMs);
}

bool abrirPrincipal(const QString& ruta, QString& error, QString& inalcanzable)
{
    // Already away (a reconnection has it): opened here as it always was.
    if (!EnHiloVentanas() || ConexionEnTraspaso(kConexionPrincipal)) {
        if (AbrirConexionFB(kConexionPrincipal, ruta, error))
            return true;
        inalcanzable = inalcanzableTrasFallo(ruta);
        return false;
    }
    QSqlDriver* driver = nullptr;
    {
        const QSqlDatabase db = QSqlDatabase::contains(kConexionPrincipal)
                                    ? QSqlDatabase::database(kConexionPrincipal, false)
                                    : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), kConexionPrincipal);
        driver = db.driver();
    }
    QThread* const ventana = QThread::currentThread();
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
    bool abierta = false;
    QString errorHilo, inalcanzableHilo;
    std::exception_ptr excepcion;
    const std::unique_ptr<QThread> hilo(QThread::create([&] {
        QString e;
        bool ok = false;
        // What it throws reaches the caller as it did on the window thread.
        try {
            ok = AbrirConexionFB(kConexionPrincipal, ruta, e);
        } catch (...) {
            excepcion = std::current_exception();
        }
        // Nothing of this thread holds it any more.
        driver->moveToThread(ventana);
        MarcarConexionEnTraspaso(kConexionPrincipal, nullptr);
        const QString sinServidor = ok || excepcion ? QString() : inalcanzableTrasFallo(ruta);
        {
            const std::lock_guard<std::mutex> l(m);
            abierta = ok;
            errorHilo = e;
            inalcanzableHilo = sinServidor;
            hecho = true;
        }
        cv.notify_all();
    }));
    hilo->setObjectName(QStringLiteral("conexion-principal"));
    MarcarConexionEnTraspaso(kConexionPrincipal, hilo.get());
    driver->moveToThread(hilo.get());
    hilo->start();
    {
        std::unique_lock<std::mutex> l(m);
        EsperarConBucleVivo(l, cv, [&hecho] { return hecho; });
    }
    hilo->wait();
    if (excepcion)
        std::rethrow_exception(excepcion);
    error = errorHilo;
    inalcanzable = inalcanzableHilo;
    return abierta;
}
}  // namespace

bool ConectarBD(const QString& dsn, const ComprobacionInicial* hecha)
{
    // A main connection the check holds is taken below, not closed.
    if (QSqlDatabase::contains(kConexionPrincipal) && !(hecha && hecha->tomarPrincipal))
        CerrarConexion(ConexionPrincipal());
    instalacion.rutadatos.clear();

    const QString lib = RutaQuorvex();
    if (!QFileInfo::exists(lib)) {
        MostrarMensaje(QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + lib + QStringLiteral("\r\r")
                           + QStringLiteral("Ejecute de nuevo la instalación."),
                       3, 0);
        return false;
    }
    const ComprobacionInicial c = hecha ? *hecha : ComprobarDatosInicial(dsn);
    if (!c.inalcanzable.isEmpty()) {
        // The path stays known, as after a failed attachment.
        instalacion.rutadatos = c.destino;
        AlertaProgramacion(c.inalcanzable);
        return false;
    }

    if (!ExisteDSN(true, dsn)) {
        AlertaProgramacion(QStringLiteral("DSN %1 NO existe.").arg(dsn.toUpper()));
        return false;
    }
    QStringList datos;
    if (!ObtenerDatosDSN(true, dsn, datos)) {
        MostrarMensaje(QStringLiteral("DSN data for %1 are inaccessible.\rCheck user privileges.").arg(dsn.toUpper()), 3, 0);
        return false;
    }
    EstablecerCredenciales(CredencialesDeFuente(datos));
    QString ruta;
    for (const QString& l : datos)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("Dbname"), Qt::CaseInsensitive) == 0)
            ruta = l.section(QLatin1Char('='), 1).trimmed();
    instalacion.rutadatos = ruta;

    // Opening the main connection is the test: a separate test connection
    // would attach and detach the whole database once more at every start.
    // The check's attachment, when it holds one, is the main connection:
    // one attachment at a start, not two. Taken whatever happens next, so
    // that it is this thread's; one on another database is attached anew.
    bool tomada = false;
    if (c.tomarPrincipal) {
        c.tomarPrincipal();
        tomada = !ruta.isEmpty() && c.destino == ruta && ConexionPrincipal().isOpen();
    }
    QString error;
    QString inalcanzable;
    if (!tomada && (ruta.isEmpty() || !abrirPrincipal(ruta, error, inalcanzable))) {
        if (!inalcanzable.isEmpty())
            AlertaProgramacion(inalcanzable + (error.isEmpty() ? QString() : QStringLiteral("\r\r") + error));
        else
            AlertaProgramacion(QStringLiteral("BBDD ") + ruta + QStringLiteral(" NO existe.") + (error.isEmpty() ? QString() : QStringLiteral("\r\r") + error));
        return false;
    }
    return true;
}

bool ReconectarBD(QSqlDatabase db, QString& error)
{
    if (!db.isValid()) {
        error = QStringLiteral("La conexión %1 no existe.").arg(db.connectionName());
        return false;
    }
    // Closed by the reconnection itself, not on purpose: a watch that finds
    // it closed after a failure here keeps trying it.
    cerrarAdjunto(db);
    if (!db.open()) {
        error = TextoErrorSQL(db.lastError());
        cerrarAdjunto(db);
        return false;
    }
    // An attachment whose first statements fail (a link that drops it at
    // once, a watchdog that cuts it) is no reconnection: the main connection
    // proves itself with its own write, any other with a round trip.
    const bool principal = db.connectionName() == kConexionPrincipal;
    if (principal ? !GuardarSesionCompartida(db) : !AdjuntoVivo(db)) {
        error = principal ? QStringLiteral("La conexión %1 se ha abierto, pero no ha podido guardar la sesión compartida de capturas.")
                                .arg(db.connectionName())
                          : QStringLiteral("La conexión %1 se ha abierto, pero no responde.").arg(db.connectionName());
        cerrarAdjunto(db);
        return false;
    }
    return true;
}

namespace {
QMutex g_traspasosMutex;
QHash<QString, QThread*> g_traspasos;
QHash<QString, std::function<void()>> g_esperasTraspaso;
}  // namespace

void MarcarConexionEnTraspaso(const QString& nombre, QThread* hilo, std::function<void()> esperar)
{
    const QMutexLocker bloqueo(&g_traspasosMutex);
    g_esperasTraspaso.remove(nombre);
    if (hilo) {
        g_traspasos.insert(nombre, hilo);
        if (esperar)
            g_esperasTraspaso.insert(nombre, std::move(esperar));
    } else {
        g_traspasos.remove(nombre);
    }
}

bool EsperarTraspaso(const QString& nombre)
{
    std::function<void()> esperar;
    {
        const QMutexLocker bloqueo(&g_traspasosMutex);
        esperar = g_esperasTraspaso.value(nombre);
    }
    // Called without the lock: the handover ends (and marks it) meanwhile.
    if (esperar)
        esperar();
    return ConexionEnTraspaso(nombre);
}

bool ConexionEnTraspaso(const QString& nombre)
{
    const QMutexLocker bloqueo(&g_traspasosMutex);
    QThread* const hilo = g_traspasos.value(nombre);
    return hilo && hilo != QThread::currentThread();
}

bool CambiarConexionServidor(const QString& dsn)
{
    const QString lib = RutaQuorvex();
    if (!QFileInfo::exists(lib)) {
        MostrarMensaje(QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + lib + QStringLiteral("\r\r")
                           + QStringLiteral("Ejecute de nuevo la instalación."),
                       3, 0);
        return false;
    }
    bool cambiado = false;
    LlamarFormularioCrearDSN(dsn, cambiado);
    return cambiado;
}

void GetFirebirdDir(QString& carpeta)
{
    carpeta = CarpetaMotorFirebird();
    if (carpeta.isEmpty())
        AlertaProgramacion(QStringLiteral("GetFirebirdDir no devuelve ninguna ruta en:\rFirebird.DefaultInstance"));
}

bool VersionFBClient(QString& path)
{
    // The client library this process is linked with.
    Dl_info info{};
    if (dladdr(FuncionClienteFirebird("isc_attach_database"), &info) && info.dli_fname) {
        path = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
        return !path.isEmpty();
    }
    return false;
}

bool ComprobarClienteFirebird(QString& path)
{
    if (VersionFBClient(path) && QFileInfo::exists(path))
        return true;
    QString carpeta;
    GetFirebirdDir(carpeta);
    path = QDir(carpeta).absoluteFilePath(QStringLiteral("lib/libfbclient.so.2"));
    return QFileInfo::exists(path);
}

void ListarDriversODBC(QStringList& lista) { lista = QSqlDatabase::drivers(); }

bool ComprobarDriverODBC(QString& driverFile)
{
    driverFile = QStringLiteral("?");
    QStringList drivers;
    ListarDriversODBC(drivers);
    if (!drivers.contains(QStringLiteral("QIBASE"), Qt::CaseInsensitive))
        return false;
    for (const QString& d : QCoreApplication::libraryPaths()) {
        const QString f = d + QStringLiteral("/sqldrivers/libqsqlibase.so");
        if (QFileInfo::exists(f)) {
            driverFile = f;
            break;
        }
    }
    return true;
}

bool ComprobarBDE(QString& version)
{
    const bool ok = QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    // The library the work tables run on, as its own version text.
    version = ok ? QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion())) : QStringLiteral("No instalado");
    return ok;
}
