#include "kormant/shell/arranque.h"

#include "platform/mensajeria_local.h"
#include "platform/motor_firebird.h"
#include "platform/senales.h"
#include "shared/bd.h"
#include "shared/cierre_motor.h"
#include "shared/conexion.h"
#include "shared/espera_bloqueos.h"
#include "shared/espera_viva.h"
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {
// The data check of the start on a thread of its own, begun before the
// window is built: loading the database engine and the thread's first
// attachment take about as long as everything the window thread does before
// it needs the database, so both go on at once. That attachment is the main
// connection's own: the thread opens it around the check, which runs on it,
// reads on it what the start would read on the window thread after
// connecting (the settings, as plain values), and hands it over to the
// window thread when ConectarBD takes it. The start attaches once, not a
// second time for the main connection (an attachment costs the engine's
// opening work and, over a link, its round trips). Until it is handed over
// the connection is marked as away on this thread: the window thread's
// ConexionPrincipal() quietly gives an invalid one meanwhile. A start that
// ends before taking it gets it back closed. Whatever way the start ends,
// the thread has ended first.
class ComprobacionEnHilo {
public:
    ComprobacionEnHilo(const QString& dsn, std::function<void(QSqlDatabase)> leer)
        : ventana_(QThread::currentThread()), hilo_(QThread::create([this, dsn, leer = std::move(leer)] { trabajar(dsn, leer); }))
    {
        hilo_->setObjectName(QStringLiteral("comprobacion-datos"));
        // A main connection already there (closed here, as ConectarBD would
        // close it) goes to the thread with its driver.
        if (QSqlDatabase::contains(kConexionPrincipal)) {
            QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
            CerrarConexion(db);
            db.driver()->moveToThread(hilo_.get());
        }
        MarcarConexionEnTraspaso(kConexionPrincipal, hilo_.get());
        hilo_->start();
    }
    ~ComprobacionEnHilo()
    {
        soltar();
        hilo_->wait();
    }
    ComprobacionEnHilo(const ComprobacionEnHilo&) = delete;
    ComprobacionEnHilo& operator=(const ComprobacionEnHilo&) = delete;

    // Its outcome, once the check has run. The window thread's loop turns
    // meanwhile (the splash paints over a slow link), without the user's
    // input: nothing it runs then touches the main connection, which is on
    // the check's thread.
    const ComprobacionInicial& esperarComprobacion()
    {
        std::unique_lock<std::mutex> l(m_);
        EsperarConBucleVivo(l, cv_, [this] { return comprobada_; });
        return resultado_;
    }
    // Once what it reads after the check is read (or could not be); the loop
    // turns meanwhile as above.
    void esperarLectura()
    {
        std::unique_lock<std::mutex> l(m_);
        EsperarConBucleVivo(l, cv_, [this] { return leida_; });
    }
    // The start needs the main connection no more (it has taken it, or it
    // will not): one still on the thread is closed there and given back.
    void soltar()
    {
        {
            const std::lock_guard<std::mutex> l(m_);
            soltada_ = true;
        }
        cv_.notify_all();
    }

private:
    // On the window thread (ConectarBD): the main connection, once the reads
    // on it are done and its session row is kept, comes over to it, open.
    void tomar()
    {
        std::unique_lock<std::mutex> l(m_);
        tomada_ = true;
        cv_.notify_all();
        EsperarConBucleVivo(l, cv_, [this] { return entregada_; });
    }
    void trabajar(const QString& dsn, const std::function<void(QSqlDatabase)>& leer)
    {
        ComprobacionInicial r = ComprobarDatosInicial(dsn, kConexionPrincipal);
        const bool abierta = QSqlDatabase::database(kConexionPrincipal, false).isOpen();
        // Not open: the window thread attaches it itself, as ever.
        if (abierta)
            r.tomarPrincipal = [this] { tomar(); };
        else
            devolver();
        avisar([&] {
            resultado_ = r;
            comprobada_ = true;
        });
        if (abierta && leer)
            leerEnUnaTransaccion(QSqlDatabase::database(kConexionPrincipal, false), leer);
        avisar([this] { leida_ = true; });
        if (!abierta)
            return;
        bool tomada = false;
        {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return soltada_ || tomada_; });
            tomada = tomada_;
        }
        {
            QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
            // The main connection's own write at every attachment, as
            // AbrirConexionFB makes it.
            if (tomada)
                GuardarSesionCompartida(db);
            else
                CerrarConexion(db);
        }
        devolver();
        avisar([this] { entregada_ = true; });
    }
    // The driver goes back to the window thread; nothing here holds the
    // connection any more.
    void devolver()
    {
        if (QSqlDatabase::contains(kConexionPrincipal))
            QSqlDatabase::database(kConexionPrincipal, false).driver()->moveToThread(ventana_);
        MarcarConexionEnTraspaso(kConexionPrincipal, nullptr);
    }
    // The settings' many small reads in one reader's transaction (read
    // only, read committed: each statement sees what was committed when it
    // ran, as it did in a transaction of its own), not one each: on a file
    // every start and end of a transaction writes to the disk and waits for
    // it, over a link each costs its round trips. Without that transaction
    // they are read as before.
    static void leerEnUnaTransaccion(const QSqlDatabase& db, const std::function<void(QSqlDatabase)>& leer)
    {
        std::optional<Transaccion> t;
        try {
            const InicioLectura lectura;
            t.emplace(db);
        } catch (const ErrorBaseDatos&) {
        }
        leer(db);
        if (t) {
            try {
                t->confirmar();
            } catch (const ErrorBaseDatos&) {
            }
        }
    }
    template <class F>
    void avisar(F cambio)
    {
        {
            const std::lock_guard<std::mutex> l(m_);
            cambio();
        }
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool comprobada_ = false;
    bool leida_ = false;
    bool soltada_ = false;
    bool tomada_ = false;
    bool entregada_ = false;
    ComprobacionInicial resultado_;
    QThread* const ventana_;
    std::unique_ptr<QThread> hilo_;
};
}  // namespace

int EjecutarKorMant(const PasosArranque& pasos)
{
    auto progreso = [&pasos](const QString& texto) {
        if (pasos.progresoSplash)
            pasos.progresoSplash(texto);
    };

    // The title goes into each caption as the windows write it; set as the
    // application's display name, Qt would append it to every caption again.
    titulo_aplicacion = QStringLiteral("Korvanel Control de Presencia y Servicios");
    VersionPrograma(true, version_programa);

    // A running copy is brought to the front and this process ends.
    if (PostarMensajeVentana(kClaseVentanaKorMant, MensajesVentana::WM_RESTOREREQUEST))
        return 0;

    // A signal before the message loop ends the start-up at its next step
    // (an open question, such as the login, is closed at once); in the loop it
    // closes the main window as its close without question does.
    bool enBucle = false;
    InstalarManejadoresSenales();
    AccionSenalTerminacion([&pasos, &enBucle] {
        if (!enBucle)
            return;
        if (pasos.cerrarSinPreguntar)
            pasos.cerrarSinPreguntar();
        QCoreApplication::exit(0);
    });
    struct QuitarAccionSenal {
        ~QuitarAccionSenal() { AccionSenalTerminacion({}); }
    } quitarAccion;
    auto terminarPorSenal = [&pasos] {
        if (pasos.cerrarTodo)
            pasos.cerrarTodo();
        return 0;
    };

    idioma = QStringLiteral("esp");
    if (pasos.cargarIdioma)
        pasos.cargarIdioma();
    AsignarNombresFecha();

    modo_captura = false;
    mostrar_exportacion_servicios = false;
    PrepararCarpetasYNombres();
    PrepararMotorFirebird(dir_fabricante);
    // Before the first attachment: a signal that reaches the engine while
    // it loads ends the program, not the engine under it.
    VigilarCierreDelMotor();
    AvisarBloqueosDelMotor();

    // Numbers and dates look the same whatever the system's regional settings.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));

    instalacion.PortNum = 0;
    instalacion.puerto = QStringLiteral("?");
    primera_activacion = false;
    LeerLineaComandos(QCoreApplication::arguments().mid(1));
    const QString fuente = QStringLiteral("KORMANT");
    ComprobacionEnHilo comprobacion(fuente, pasos.leerAjustes);
    // The touch interface's probe goes out at once, from the computer's
    // settings and the port that answered last: the ports are listed,
    // opened and probed on a thread of its own, and the answers come while
    // the window is built, the splash shows and the database connects.
    // Whatever way the start ends, that thread has ended and the ports it
    // holds are free.
    if (pasos.adelantarBusquedaInterfaz)
        pasos.adelantarBusquedaInterfaz();
    struct DescartarBusqueda {
        const PasosArranque& pasos;
        ~DescartarBusqueda()
        {
            if (pasos.descartarBusquedaInterfaz)
                pasos.descartarBusquedaInterfaz();
        }
    } descartarBusqueda{pasos};

    QMainWindow* principal = pasos.crearVentanaPrincipal ? pasos.crearVentanaPrincipal() : nullptr;
    ServidorVentana servidor;
    if (principal) {
        servidor.escuchar(kClaseVentanaKorMant);
        QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, principal, [principal](quint32 m, qint64, qint64) {
            if (m == MensajesVentana::WM_RESTOREREQUEST) {
                if (principal->isMinimized())
                    principal->showNormal();
                principal->raise();
                principal->activateWindow();
            }
        });
    }
    if (pasos.mostrarSplash)
        pasos.mostrarSplash(TextoTraducido(QStringLiteral("Conectando")) + QStringLiteral(" ..."));
    QCoreApplication::processEvents();
    if (TerminacionSolicitada())
        return terminarPorSenal();

    if (!ComprobarClienteFirebird(ruta_fbclient)) {
        MostrarMensaje(QStringLiteral("Firebird no está instalado.") + QStringLiteral("\r\r") + QStringLiteral("Ejecute de nuevo la instalación."), 3, 0);
        return 1;
    }
    if (!ComprobarDriverODBC(ruta_driver_odbc))
        MostrarMensaje(QStringLiteral("El driver %1 no está instalado.").arg(QStringLiteral("QIBASE (Firebird)")) + QStringLiteral("\r\r")
                           + QStringLiteral("Ejecute de nuevo la instalación."),
                       3, 0);
    QString versionLocal;
    if (!ComprobarBDE(versionLocal)) {
        MostrarMensaje(QStringLiteral("El motor de datos (BDE) no está instalado y el programa no puede continuar.\rEfectúe una "
                                      "instalación completa del Korvanel control de Presencia y Servicios."),
                       3, 0);
        return 1;
    }
    if (pasos.abrirBaseDatosLocal && !pasos.abrirBaseDatosLocal())
        return 1;
    const bool conectada = ConectarBD(fuente, &comprobacion.esperarComprobacion());
    comprobacion.soltar();
    // The engine has put its own signal handlers in place at its first
    // attachment (the data check's): ours go back over them.
    RestablecerManejadoresSenales();
    if (!conectada)
        return 1;
    // The settings read on the check's thread are handed over whole.
    comprobacion.esperarLectura();
    if (TerminacionSolicitada())
        return terminarPorSenal();
    if (pasos.guardarPosicionVentana)
        pasos.guardarPosicionVentana();
    if (pasos.crearFormularioConfig)
        pasos.crearFormularioConfig();
    if (pasos.leerNumeroSerie)
        pasos.leerNumeroSerie();
    // Access settings that cannot be read must not let everyone in.
    if (pasos.leerDatosCAcceso && !pasos.leerDatosCAcceso()) {
        MostrarMensaje(QStringLiteral("No se han podido leer los datos de control de acceso.\r\rEl programa no puede continuar."), 3, 0);
        if (pasos.cerrarTodo)
            pasos.cerrarTodo();
        return 1;
    }
    if (pasos.solicitarAcceso && !pasos.solicitarAcceso()) {
        if (pasos.cerrarTodo)
            pasos.cerrarTodo();
        return 0;
    }
    if (TerminacionSolicitada())
        return terminarPorSenal();
    progreso(TextoTraducido(QStringLiteral("Buscando interfaz")) + QStringLiteral(" ..."));
    if (pasos.buscarInterfaz)
        pasos.buscarInterfaz();
    progreso(TextoTraducido(QStringLiteral("Iniciando")) + QStringLiteral(" ..."));
    if (pasos.registrarVistaPrevia) {
        try {
            pasos.registrarVistaPrevia();
        } catch (...) {
        }
    }
    if (modo_captura) {
        try {
            if (pasos.capturar)
                pasos.capturar();
        } catch (...) {
        }
        if (pasos.cerrarTodo)
            pasos.cerrarTodo();
        return 0;
    }
    if (pasos.leerDatosM2M)
        pasos.leerDatosM2M();
    QCoreApplication::processEvents();
    if (TerminacionSolicitada())
        return terminarPorSenal();
    enBucle = true;
    if (principal)
        principal->show();
    return QApplication::exec();
}
