#include "shared/vigia_conexion.h"

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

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

}  // namespace

TVigiaConexion::TVigiaConexion(const QString& conexion, int comprobacionMs, int reintentoMs, QObject* parent)
    : QObject(parent), conexion_(conexion), comprobacion_(new QTimer(this)), reintento_(new QTimer(this))
{
    setObjectName(QStringLiteral("vigia_conexion"));
    comprobacion_->setObjectName(QStringLiteral("vigia_comprobacion"));
    reintento_->setObjectName(QStringLiteral("vigia_reintento"));
    comprobacion_->setInterval(comprobacionMs);
    reintento_->setInterval(reintentoMs);
    // A connection the program closed on purpose is left closed. The watch's
    // own turns are nobody's request: nothing in them waits on a person.
    const auto mirar = [this] {
        const TrabajoDesatendido desatendido;
        if (perdida_ || QSqlDatabase::database(conexion_, false).isOpen())
            Disponible();
    };
    connect(comprobacion_, &QTimer::timeout, this, mirar);
    connect(reintento_, &QTimer::timeout, this, mirar);
    if (comprobacionMs > 0)
        comprobacion_->start();
    vigiaOirPerdidas();
    const QMutexLocker bloqueo(&vigiaMutex);
    vigiaActivas.append(this);
}

TVigiaConexion::~TVigiaConexion()
{
    // After this no thread posts to the watch; what was posted goes with it.
    const QMutexLocker bloqueo(&vigiaMutex);
    vigiaActivas.removeAll(this);
}

void TVigiaConexion::Sospechar()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!perdida_)
                Disponible();
        },
        Qt::QueuedConnection);
}

bool TVigiaConexion::Reabrir()
{
    // Opening it again runs statements of its own, which may fail the same way.
    if (reabriendo_)
        return false;
    // A read still open on the connection (the outer loop of a master-detail
    // read) would end on a new attachment as if its rows had run out: the
    // statement's error goes up through it first, and the watch opens the
    // connection again on its next turn.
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
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    if (AdjuntoVivo(db)) {
        if (perdida_)
            marcarRecuperada();   // opened again by someone else
        return true;
    }
    // A transaction of this thread still open on it belongs to work further
    // down the stack (a window's loop run inside it): the connection is not
    // pulled from under that work; the retries come back for it.
    if (TransaccionAbierta(db)) {
        marcarPerdida(QStringLiteral("Transacción abierta en la conexión %1").arg(conexion_));
        return false;
    }
    // Whatever fails while opening it again leaves the watch retrying: a
    // watch that stopped here would miss every later cut and return.
    QString error;
    bool abierta = false;
    try {
        abierta = ReconectarBD(db, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Error desconocido al reconectar %1").arg(conexion_);
    }
    if (!abierta) {
        marcarPerdida(error);
        return false;
    }
    marcarRecuperada();
    return true;
}

void TVigiaConexion::marcarPerdida(const QString& error)
{
    error_ = error;
    if (perdida_)
        return;
    perdida_ = true;
    comprobacion_->stop();
    reintento_->start();
    AnotarRegistroErrores(QStringLiteral("Conexión %1 con la base de datos perdida:\r").arg(conexion_) + error);
    emit perdida();
}

void TVigiaConexion::marcarRecuperada()
{
    perdida_ = false;
    error_.clear();
    reintento_->stop();
    if (comprobacion_->interval() > 0)
        comprobacion_->start();
    AnotarRegistroErrores(QStringLiteral("Conexión %1 con la base de datos restablecida.").arg(conexion_));
    emit recuperada();
}
