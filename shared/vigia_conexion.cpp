#include "shared/vigia_conexion.h"

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
#include "shared/mensajes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <mutex>

namespace {

// The watches alive, for the statements that fail on any thread.
QMutex vigiaMutex;
QList<TVigiaConexion*> vigiaActivas;

void vigiaOirPerdidas()
{
    static std::once_flag una;
    std::call_once(una, [] {
        EscucharConexionPerdida([](const QString& conexion) {
            TVigiaConexion* propia = nullptr;
            {
                const QMutexLocker bloqueo(&vigiaMutex);
                for (TVigiaConexion* v : vigiaActivas) {
                    if (v->Conexion() != conexion)
                        continue;
                    if (v->thread() == QThread::currentThread())
                        propia = v;
                    else
                        v->Sospechar();
                }
            }
            // The watch of this very thread goes only with this thread's
            // turns: it is alive while the statement runs here.
            return propia && propia->Reabrir();
        });
    });
}

// How long the window thread asks a server, when a loss is new, whether it
// answers before opening the connection again there and then: a living
// server answers in milliseconds; one that does not is left to the probe.
constexpr int kPreguntaVentanaMs = 1500;

// The longest round trip of a link quick enough for the program's own work
// to open the connection again on the window thread: closing the old
// attachment, attaching and proving the new one is about a dozen round
// trips, which then end well within half a second.
constexpr qint64 kIdaVueltaRapidaMs = 25;

// One round trip on the attachment, timed: its length in ms, or -1 when it
// found the attachment lost.
qint64 vigiaIdaVuelta(const QSqlDatabase& db)
{
    QElapsedTimer reloj;
    reloj.start();
    return AdjuntoVivo(db) ? reloj.elapsed() : -1;
}

// The probe's turn, on the watch's thread: its own attachment to `ruta` is
// asked, and opened (again) when there is none or it was lost; `nuevo` when
// it was opened in this turn. `idaVuelta`: the round trip it measured (-1:
// none).
void vigiaSondear(const QString& nombre, const QString& ruta, bool& nuevo, bool& atiende, qint64& idaVuelta, QString& error)
{
    const TrabajoDesatendido desatendido;
    {
        const QSqlDatabase db = QSqlDatabase::contains(nombre) ? QSqlDatabase::database(nombre, false) : QSqlDatabase();
        if (db.isValid() && db.isOpen() && db.databaseName() == ruta) {
            idaVuelta = vigiaIdaVuelta(db);
            if (idaVuelta >= 0) {
                atiende = true;
                return;
            }
        }
    }
    atiende = AbrirConexionFB(nombre, ruta, error);
    nuevo = atiende;
    if (!atiende && error.isEmpty())
        error = QStringLiteral("El servidor de %1 no responde.").arg(ruta);
    // An attachment's many round trips tell the link's only roughly: one
    // more, on the new attachment, is measured (only when one is made).
    if (atiende)
        idaVuelta = vigiaIdaVuelta(QSqlDatabase::database(nombre, false));
}

}  // namespace

QString TextoConexionEnEspera() { return QStringLiteral("Sin conexión con la base de datos (el servidor ya responde)"); }

TVigiaConexion::TVigiaConexion(const QString& conexion, int comprobacionMs, int reintentoMs, QObject* parent)
    : QObject(parent),
      conexion_(conexion),
      conexionSonda_(QStringLiteral("vigia-%1-%2").arg(conexion, QUuid::createUuid().toString(QUuid::Id128))),
      comprobacion_(new QTimer(this)),
      reintento_(new QTimer(this)),
      hilo_(new QThread),
      sonda_(new QObject)
{
    setObjectName(QStringLiteral("vigia_conexion"));
    comprobacion_->setObjectName(QStringLiteral("vigia_comprobacion"));
    reintento_->setObjectName(QStringLiteral("vigia_reintento"));
    comprobacion_->setInterval(comprobacionMs);
    reintento_->setInterval(reintentoMs);
    connect(comprobacion_, &QTimer::timeout, this, &TVigiaConexion::turno);
    connect(reintento_, &QTimer::timeout, this, &TVigiaConexion::turno);
    if (comprobacionMs > 0)
        comprobacion_->start();

    // The probe's connection belongs to the watch's thread, and goes with it.
    hilo_->setObjectName(QStringLiteral("vigia_hilo"));
    sonda_->moveToThread(hilo_);
    connect(hilo_, &QThread::finished, sonda_, [nombre = conexionSonda_] { QuitarConexion(nombre); }, Qt::DirectConnection);
    hilo_->start();
    // The probe's attachment goes when the program's loop ends, not left to
    // the end of the process.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TVigiaConexion::pararSonda);

    cierres_ = CierresAProposito(conexion_);
    // A connection away on another thread (KorMant's start attaches it on
    // its data check's) is not touched from here: it is in use once it is
    // back open.
    enUso_ = !ConexionEnTraspaso(conexion_) && QSqlDatabase::database(conexion_, false).isOpen();
    vigiaOirPerdidas();
    const QMutexLocker bloqueo(&vigiaMutex);
    vigiaActivas.append(this);
}

TVigiaConexion::~TVigiaConexion()
{
    {
        // After this no thread posts to the watch; what was posted goes with it.
        const QMutexLocker bloqueo(&vigiaMutex);
        vigiaActivas.removeAll(this);
    }
    pararSonda();
    delete sonda_;
    delete hilo_;
}

void TVigiaConexion::pararSonda()
{
    // A probe or a reopening under way ends within the call watchdog's
    // bounds; a reopening hands the connection back before the thread ends
    // (what was posted to a thread that quits is never run).
    if (hilo_->isRunning())
        QMetaObject::invokeMethod(sonda_, [] {}, Qt::BlockingQueuedConnection);
    hilo_->quit();
    hilo_->wait();
}

bool TVigiaConexion::enUso()
{
    // The connection is on the watch's thread (or another's, for a
    // handover not its own): it was in use when it went, or not.
    if (traspaso_ || ConexionEnTraspaso(conexion_))
        return enUso_;
    // Closed on purpose since last looked: watched again once it is open.
    const int cierres = CierresAProposito(conexion_);
    const bool abierta = QSqlDatabase::database(conexion_, false).isOpen();
    if (cierres != cierres_) {
        cierres_ = cierres;
        enUso_ = abierta;
    } else if (abierta) {
        enUso_ = true;
    }
    return enUso_;
}

void TVigiaConexion::turno()
{
    // Nobody asked for it: nothing in it waits on a person.
    const TrabajoDesatendido desatendido;
    // Away on another thread for a handover not its own (a start's
    // attachment): not this thread's to look at until it is back.
    if (traspaso_ || sondeando_ || !hilo_->isRunning() || ConexionEnTraspaso(conexion_) || !enUso())
        return;
    const QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    // Closed, not on purpose (a reconnection that failed halfway): lost.
    if (!perdida_ && !db.isOpen())
        marcarPerdida(QStringLiteral("La conexión %1 se ha cerrado sin que el programa lo pidiera.").arg(conexion_));
    sondeando_ = true;
    QMetaObject::invokeMethod(
        sonda_,
        [this, nombre = conexionSonda_, ruta = db.databaseName()] {
            bool nuevo = false, atiende = false;
            qint64 idaVuelta = -1;
            QString error;
            vigiaSondear(nombre, ruta, nuevo, atiende, idaVuelta, error);
            // The watch outlives its thread: its destructor waits for this.
            QMetaObject::invokeMethod(
                this, [this, nuevo, atiende, idaVuelta, error] { alResponderSonda(nuevo, atiende, idaVuelta, error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TVigiaConexion::alResponderSonda(bool nuevo, bool atiende, qint64 idaVuelta, const QString& error)
{
    const TrabajoDesatendido desatendido;
    sondeando_ = false;
    ++sondeos_;
    idaVueltaMs_ = atiende ? idaVuelta : -1;
    if (!enUso())
        return;
    if (!atiende) {
        atiende_ = false;
        ponerEspera(false);
        marcarPerdida(error);
        return;
    }
    // A probe attached anew (its first, or the old one ended with the
    // server's restart) cannot vouch for an attachment older than its own:
    // the connection's is asked once. It went with the server unless the
    // work that found the loss first opened it again meanwhile.
    if (nuevo && !perdida_)
        avalPendiente_ = true;
    if (avalPendiente_ && !perdida_) {
        // One round trip over a link measured quick: asked here and now.
        if (idaVueltaMs_ >= 0 && idaVueltaMs_ <= kIdaVueltaRapidaMs)
            alAvalar(AdjuntoVivo(QSqlDatabase::database(conexion_, false)));
        else
            cuandoLibre();
        return;
    }
    atiende_ = true;
    if (perdida_)
        cuandoLibre();
}

void TVigiaConexion::cuandoLibre()
{
    // This may run inside the work of this thread (a step that lets the
    // loop turn and then goes on with a copy of the connection it kept):
    // the connection is lent only from the loop itself, as it is about to
    // sleep, when no work of this thread is under way.
    auto* despachador = QAbstractEventDispatcher::instance(thread());
    if (!despachador) {
        alQuedarLibre();
        return;
    }
    if (libre_)
        return;
    libre_ = connect(
        despachador, &QAbstractEventDispatcher::aboutToBlock, this,
        [this] {
            disconnect(libre_);
            libre_ = {};
            alQuedarLibre();
        },
        Qt::DirectConnection);
}

void TVigiaConexion::alQuedarLibre()
{
    // Nobody asked for it: nothing in it waits on a person.
    const TrabajoDesatendido desatendido;
    // What the probe said may have been overtaken meanwhile.
    if (traspaso_ || !enUso())
        return;
    if (perdida_) {
        if (atiende_)
            reabrirEnHilo();
    } else if (avalPendiente_) {
        avalar();
    }
}

void TVigiaConexion::avalar()
{
    // On the watch's thread; while the connection cannot be lent the
    // question waits for the probe's next word.
    const Prestamo p = prestar(
        true, [](const QString& nombre, QString&) { return AdjuntoVivo(QSqlDatabase::database(nombre, false)); },
        [this](bool vivo, const QString&) { alAvalar(vivo); });
    if (p == Prestamo::SinConexion)
        avalPendiente_ = false;
}

void TVigiaConexion::alAvalar(bool vivo)
{
    avalPendiente_ = false;
    if (vivo || perdida_)
        return;
    marcarPerdida(QStringLiteral("El servidor ha cerrado los enlaces de la conexión %1.").arg(conexion_));
    // The probe has just heard the server: it is opened again at once (the
    // operator's work that waited for the question does so itself).
    atiende_ = true;
    cuandoLibre();
}

void TVigiaConexion::esperarAval()
{
    // The program's own work does not wait: it finds the connection away,
    // as during a reconnection.
    if (!Avalando() || EnTrabajoDesatendido() || QThread::currentThread() != thread() || !hilo_->isRunning())
        return;
    // No probe turn starts while the connection is lent: the question is
    // the only work queued on the watch's thread, and once this returns it
    // has run and the driver is back.
    const quint64 numero = prestamo_;
    QMetaObject::invokeMethod(sonda_, [] {}, Qt::BlockingQueuedConnection);
    acabarPrestamo(numero);
}

void TVigiaConexion::Sospechar()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            const TrabajoDesatendido desatendido;
            if (!perdida_ && enUso())
                marcarPerdida(QStringLiteral("Una sentencia ha encontrado perdida la conexión %1.").arg(conexion_));
            turno();
        },
        Qt::QueuedConnection);
}

bool TVigiaConexion::Reabrir()
{
    // Opening it again runs statements of its own, which may fail the same
    // way; and while the watch's thread opens it, it is not this thread's.
    if (reabriendo_ || traspaso_)
        return false;
    // A read still open on the connection (the outer loop of a master-detail
    // read) would end on a new attachment as if its rows had run out: the
    // statement's error goes up through it first, and the watch opens the
    // connection again on its next turns.
    if (SentenciasAbiertas(QSqlDatabase::database(conexion_, false))) {
        Sospechar();
        return false;
    }
    reabriendo_ = true;
    const bool r = Disponible();
    reabriendo_ = false;
    return r;
}

bool TVigiaConexion::Disponible()
{
    // Asked on the watch's thread (one round trip): the operator's work
    // waits for the answer.
    esperarAval();
    // Being opened again on the watch's thread: not usable until it is back.
    if (traspaso_)
        return false;
    enUso();
    if (!perdida_) {
        const QSqlDatabase db = QSqlDatabase::database(conexion_, false);
        if (AdjuntoVivo(db))
            return true;
        marcarPerdida(db.isOpen() ? QStringLiteral("El enlace de la conexión %1 se ha perdido.").arg(conexion_)
                                  : QStringLiteral("La conexión %1 está cerrada.").arg(conexion_));
        return recuperarAhora(true);
    }
    return recuperarAhora(false);
}

bool TVigiaConexion::recuperarAhora(bool nueva)
{
    // Without the probe's word that the server answers, this thread asks
    // only of a loss just found, and only briefly: a server that restarted
    // a moment ago answers at once, and the work that found the loss goes
    // on as if nothing happened; one that does not is left to the probe.
    if (!atiende_) {
        const QString ruta = QSqlDatabase::database(conexion_, false).databaseName();
        if (!nueva || ruta.isEmpty())
            return false;
        // Asked unless the program's own work meets a link measured slow: a
        // link never measured yet (a loss at the program's start) is
        // measured by the answer.
        if (!EnTrabajoDesatendido() || idaVueltaMs_ <= kIdaVueltaRapidaMs) {
            QElapsedTimer reloj;
            reloj.start();
            if (!ServidorAtiende(ruta, kPreguntaVentanaMs))
                return false;
            // The link may have turned slow since the probe last measured
            // it (that may be the loss): the answer, a dial and a request,
            // measures it afresh.
            idaVueltaMs_ = reloj.elapsed() / 2;
        }
        // The program's own work over a link not known quick opens nothing
        // here: the probe asks at once, and the connection comes back off
        // this thread when it can.
        if (!reabrirAqui()) {
            Sospechar();
            return false;
        }
    }
    return reabrir();
}

bool TVigiaConexion::reabrirAqui() const
{
    return !EnTrabajoDesatendido() || (idaVueltaMs_ >= 0 && idaVueltaMs_ <= kIdaVueltaRapidaMs);
}

void TVigiaConexion::esperar()
{
    error_ = QStringLiteral("El servidor responde; la conexión %1 se abrirá de nuevo cuando pueda hacerse sin detener la ventana.")
                 .arg(conexion_);
    if (!espera_ && perdida_)
        AnotarRegistroErrores(error_);
    ponerEspera(true);
}

void TVigiaConexion::ponerEspera(bool espera)
{
    // Only while a loss that was told stands.
    if (espera == espera_ || (espera && !perdida_))
        return;
    espera_ = espera;
    emit enEspera(espera);
}

namespace {
// Whatever fails while opening a connection again is told in `error`: a
// watch that stopped on it would miss every later cut and return.
bool ReconectarSinExcepcion(QSqlDatabase db, QString& error)
{
    try {
        return ReconectarBD(db, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Error desconocido al reconectar %1").arg(db.connectionName());
    }
    return false;
}

// Whether a window other than the watch's own is open. Another window (a
// form, a box) may keep a copy of the connection and run a statement on it
// at any moment: the connection is then never lent to the watch's thread;
// it is opened again here (reabrir), or once that window has closed.
bool OtraVentanaAbierta(QObject* dueno)
{
    const QWidget* propia = nullptr;
    for (QObject* o = dueno; o && !propia; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            propia = w->window();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QWidgetList ventanas = QApplication::topLevelWidgets();
    for (const QWidget* w : ventanas) {
        if (w == propia || !w->isVisible())
            continue;
        const Qt::WindowType tipo = w->windowType();
        if (tipo == Qt::Popup || tipo == Qt::ToolTip || tipo == Qt::SplashScreen)
            continue;
        return true;
    }
    return false;
}
}  // namespace

bool TVigiaConexion::reabrir()
{
    // The program's own work leaves a connection it cannot open again
    // without holding the window to the probe's next word (the server
    // answers, nothing else changes): by then that window may have closed,
    // that read ended, or the operator's work may have opened it.
    if (!reabrirAqui()) {
        if (atiende_)
            esperar();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    // A transaction of this thread still open on it belongs to work further
    // down the stack (a window's loop run inside it): the connection is not
    // pulled from under that work; the retries come back for it.
    if (TransaccionAbierta(db)) {
        error_ = QStringLiteral("Trabajo abierto en la conexión %1").arg(conexion_);
        return false;
    }
    // Whatever fails while opening it again leaves the watch retrying: a
    // watch that stopped here would miss every later cut and return.
    QString error;
    const bool abierta = ReconectarSinExcepcion(db, error);
    if (!abierta) {
        // The next try waits for the probe's next word.
        atiende_ = false;
        error_ = error;
        return false;
    }
    marcarRecuperada();
    return true;
}

void TVigiaConexion::reabrirEnHilo()
{
    if (!hilo_->isRunning())
        return;
    const Prestamo p = prestar(
        false,
        [](const QString& nombre, QString& error) {
            const TrabajoDesatendido desatendido;
            return ReconectarSinExcepcion(QSqlDatabase::database(nombre, false), error);
        },
        [this](bool abierta, const QString& error) { alReabrirEnHilo(abierta, error); });
    if (p == Prestamo::SinConexion) {
        atiende_ = false;
        error_ = QStringLiteral("La conexión %1 no existe.").arg(conexion_);
    } else if (p == Prestamo::NoAhora) {
        reabrir();
    }
}

TVigiaConexion::Prestamo TVigiaConexion::prestar(bool aval, std::function<bool(const QString&, QString&)> trabajo,
                                                 std::function<void(bool, const QString&)> respuesta)
{
    if (!hilo_->isRunning() || traspaso_)
        return Prestamo::NoAhora;
    // A loop nested in work of this thread (a wait for the network, for a
    // reading thread, with no window of its own) ends back in that work,
    // which goes on with whatever it holds: lent only from the outermost.
    if (thread()->loopLevel() > 1)
        return Prestamo::NoAhora;
    QSqlDriver* driver = nullptr;
    {
        const QSqlDatabase db = QSqlDatabase::database(conexion_, false);
        if (!db.isValid())
            return Prestamo::SinConexion;
        // Work further down this thread's stack keeps it (a transaction
        // still open on it, a window's loop run inside it).
        if (TransaccionAbierta(db)) {
            error_ = QStringLiteral("Trabajo abierto en la conexión %1").arg(conexion_);
            return Prestamo::NoAhora;
        }
        // A read of this thread still open on it (a list read in stretches
        // from a timer) would go on fetching while the other thread uses
        // the attachment; another window may hold a copy and use it at any
        // moment.
        if (SentenciasAbiertas(db) || OtraVentanaAbierta(parent()))
            return Prestamo::NoAhora;
        driver = db.driver();
    }
    // Qt ties a connection to the thread its driver lives on: the driver
    // goes to the watch's thread and comes back from there.
    traspaso_ = true;
    prestamoAval_ = aval;
    const quint64 numero = ++prestamo_;
    respuestaPrestamo_ = std::move(respuesta);
    const QThread* const ventana = thread();
    // The operator's work that fetches the connection meanwhile waits for a
    // question (one round trip), not for a reconnection.
    MarcarConexionEnTraspaso(conexion_, hilo_, aval ? std::function<void()>([this, ventana] {
        if (QThread::currentThread() == ventana)
            esperarAval();
    }) : std::function<void()>());
    driver->moveToThread(hilo_);
    QMetaObject::invokeMethod(
        sonda_,
        [this, driver, numero, trabajo = std::move(trabajo), nombre = conexion_, ventana = thread()] {
            QString error;
            prestamoHecho_ = trabajo(nombre, error);
            prestamoError_ = error;
            // Nothing of this thread holds it any more.
            driver->moveToThread(ventana);
            MarcarConexionEnTraspaso(nombre, nullptr);
            // The watch outlives its thread: its destructor waits for this.
            QMetaObject::invokeMethod(this, [this, numero] { acabarPrestamo(numero); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return Prestamo::Hecho;
}

void TVigiaConexion::acabarPrestamo(quint64 numero)
{
    if (!traspaso_ || numero != prestamo_)
        return;
    traspaso_ = false;
    prestamoAval_ = false;
    const std::function<void(bool, const QString&)> respuesta = std::move(respuestaPrestamo_);
    respuestaPrestamo_ = nullptr;
    const TrabajoDesatendido desatendido;
    if (respuesta)
        respuesta(prestamoHecho_, prestamoError_);
}

void TVigiaConexion::alReabrirEnHilo(bool abierta, const QString& error)
{
    if (!abierta) {
        // The next try waits for the probe's next word.
        atiende_ = false;
        error_ = error;
        return;
    }
    marcarRecuperada();
}

void TVigiaConexion::marcarPerdida(const QString& error)
{
    error_ = error;
    if (perdida_)
        return;
    perdida_ = true;
    atiende_ = false;
    espera_ = false;
    // Whatever opens it again makes an attachment younger than the probe's.
    avalPendiente_ = false;
    comprobacion_->stop();
    reintento_->start();
    AnotarRegistroErrores(QStringLiteral("Conexión %1 con la base de datos perdida:\r").arg(conexion_) + error);
    emit perdida();
}

void TVigiaConexion::marcarRecuperada()
{
    // Only a loss that was told is told to be over.
    if (!perdida_)
        return;
    perdida_ = false;
    espera_ = false;
    error_.clear();
    reintento_->stop();
    if (comprobacion_->interval() > 0)
        comprobacion_->start();
    AnotarRegistroErrores(QStringLiteral("Conexión %1 con la base de datos restablecida.").arg(conexion_));
    emit recuperada();
}
