#include "shared/lectura_en_hilo.h"

#include "shared/bd.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct EstadoLecturaHilo {
    std::mutex m;
    int hechos = 0;
    int total = 0;
    bool hayAvance = false;
    std::atomic<bool> parar{false};
    std::atomic<bool> terminada{false};
    // Written by the thread before `terminada`; read here after the join.
    bool sinClon = false;
    bool sinConexion = false;
    QString errorApertura;
    std::exception_ptr error;
};

// The read on the caller's own connection: the loop turns between its steps.
void LeerAqui(QSqlDatabase db, const std::function<void(QSqlDatabase, const AvanceHilo&)>& leer,
              const std::function<void(int, int)>& mostrar, const std::function<bool()>& seguir)
{
    QElapsedTimer pintado;
    pintado.start();
    leer(db, [&](int hechos, int total) {
        if (pintado.elapsed() >= 40 || hechos >= total) {
            mostrar(hechos, total);
            QCoreApplication::processEvents();
            pintado.restart();
        }
        return seguir();
    });
}

}  // namespace

bool AbrirConexionLectura(QSqlDatabase& c, const std::function<bool()>& seguir, QString& error)
{
    constexpr int kIntentos = 3;
    for (int intento = 0; intento < kIntentos; ++intento) {
        if (intento > 0 && !seguir())
            break;
        if (c.open())
            return true;
        error = c.lastError().text();
    }
    return false;
}

CopiaConexion::CopiaConexion(const QSqlDatabase& db)
{
    if (!db.isValid())
        return;
    driver_ = db.driverName();
    base_ = db.databaseName();
    usuario_ = db.userName();
    clave_ = db.password();
    servidor_ = db.hostName();
    opciones_ = db.connectOptions();
    puerto_ = db.port();
    precision_ = db.numericalPrecisionPolicy();
}

CopiaConexion CopiaConexion::DeNombre(const QString& nombre)
{
    if (nombre.isEmpty() || ConexionEnTraspaso(nombre) || !QSqlDatabase::contains(nombre))
        return {};
    return CopiaConexion(QSqlDatabase::database(nombre, false));
}

void CopiaConexion::renovar(const QString& nombre)
{
    if (CopiaConexion ahora = DeNombre(nombre); ahora.valida())
        *this = std::move(ahora);
}

QSqlDatabase CopiaConexion::anadir(const QString& nombre) const
{
    if (!valida())
        return {};
    QSqlDatabase c = QSqlDatabase::addDatabase(driver_, nombre);
    c.setDatabaseName(base_);
    c.setUserName(usuario_);
    c.setPassword(clave_);
    c.setHostName(servidor_);
    c.setConnectOptions(opciones_);
    c.setPort(puerto_);
    c.setNumericalPrecisionPolicy(precision_);
    return c;
}

void LeerEnHilo(QSqlDatabase db, const std::function<void(QSqlDatabase, const AvanceHilo&)>& leer,
                const std::function<void(int, int)>& mostrar, const std::function<bool()>& seguir)
{
    const QString origen = db.connectionName();
    if (origen.isEmpty() || !db.isOpen()) {
        LeerAqui(db, leer, mostrar, seguir);
        return;
    }
    const auto e = std::make_shared<EstadoLecturaHilo>();
    const QString nombre = NombreConexionEnHilo(QStringLiteral("lectura-hilo"));
    std::thread hilo([e, copia = CopiaConexion(db), nombre, &leer] {
        {
            QSqlDatabase c = copia.anadir(nombre);
            if (!c.isValid()) {
                e->sinClon = true;
            } else if (!AbrirConexionLectura(c, [&e] { return !e->parar.load(); }, e->errorApertura)) {
                e->sinConexion = true;
            } else {
                try {
                    leer(c, [&e](int hechos, int total) {
                        {
                            const std::lock_guard<std::mutex> l(e->m);
                            e->hechos = hechos;
                            e->total = total;
                            e->hayAvance = true;
                        }
                        return !e->parar.load();
                    });
                } catch (...) {
                    e->error = std::current_exception();
                }
            }
        }
        QuitarConexion(nombre);
        e->terminada = true;
    });
    QEventLoop bucle;
    QTimer mirar;
    const auto turno = [&] {
        int hechos = 0, total = 0;
        bool hay = false;
        {
            const std::lock_guard<std::mutex> l(e->m);
            hechos = e->hechos;
            total = e->total;
            hay = e->hayAvance;
        }
        if (hay)
            mostrar(hechos, total);
        if (!seguir())
            e->parar = true;
        if (e->terminada.load())
            bucle.quit();
    };
    QObject::connect(&mirar, &QTimer::timeout, &bucle, turno);
    mirar.start(40);
    turno();
    if (!e->terminada.load())
        bucle.exec();
    mirar.stop();
    // A loop ended from outside (the program closing) stops the read at its
    // next step instead of waiting for the rest of it.
    if (!e->terminada.load())
        e->parar = true;
    hilo.join();
    if (e->sinClon) {
        LeerAqui(db, leer, mostrar, seguir);
        return;
    }
    if (e->sinConexion)
        throw ErrorBaseDatos(QStringLiteral("No se puede abrir una conexión para la lectura: ") + e->errorApertura);
    if (e->error)
        std::rethrow_exception(e->error);
}

namespace {

struct HiloSuelto {
    std::thread hilo;
    std::shared_ptr<const std::atomic<bool>> terminado;
};

std::mutex& CerrojoSueltos()
{
    static std::mutex m;
    return m;
}

std::vector<HiloSuelto>& Sueltos()
{
    static std::vector<HiloSuelto> v;
    return v;
}

void EsperarSueltos()
{
    std::vector<HiloSuelto> v;
    {
        const std::lock_guard<std::mutex> l(CerrojoSueltos());
        v.swap(Sueltos());
    }
    for (HiloSuelto& h : v)
        h.hilo.join();
}

}  // namespace

bool SoltarHiloLectura(std::thread& hilo, std::shared_ptr<const std::atomic<bool>> terminado)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    const std::lock_guard<std::mutex> l(CerrojoSueltos());
    // Once in the application's list of what runs as it ends.
    qRemovePostRoutine(EsperarSueltos);
    qAddPostRoutine(EsperarSueltos);
    auto& v = Sueltos();
    for (auto i = v.begin(); i != v.end();) {
        if (i->terminado->load()) {
            i->hilo.join();
            i = v.erase(i);
        } else {
            ++i;
        }
    }
    v.push_back(HiloSuelto{std::move(hilo), std::move(terminado)});
    return true;
}

int HilosLecturaSueltos()
{
    const std::lock_guard<std::mutex> l(CerrojoSueltos());
    const auto& v = Sueltos();
    return int(std::count_if(v.begin(), v.end(), [](const HiloSuelto& h) { return !h.terminado->load(); }));
}

struct TPeticionesEnHilo::Estado {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> parar{false};
    // The request waiting: its number and work.
    std::optional<std::pair<quint64, Trabajo>> siguiente;
    // The number of the request whose answer is wanted.
    std::atomic<quint64> querida{0};
    // Who gets the answers; none once it is gone. Under `m`: an answer is
    // queued to it only while it lives.
    TPeticionesEnHilo* receptor = nullptr;
    // The thread has let its connection go and is ending.
    std::atomic<bool> terminado{false};
};

TPeticionesEnHilo::TPeticionesEnHilo(std::function<void()> alTerminar, QObject* parent)
    : QObject(parent), e_(std::make_shared<Estado>()), alTerminar_(std::move(alTerminar))
{
    e_->receptor = this;
}

TPeticionesEnHilo::~TPeticionesEnHilo()
{
    {
        const std::lock_guard<std::mutex> l(e_->m);
        e_->receptor = nullptr;
        e_->parar = true;
        e_->siguiente.reset();
    }
    e_->cv.notify_all();
    if (hilo_.joinable() && !SoltarHiloLectura(hilo_, std::shared_ptr<const std::atomic<bool>>(e_, &e_->terminado)))
        hilo_.join();
}

void TPeticionesEnHilo::olvidar()
{
    pendiente_ = false;
    e_->querida = ++pedida_;
    const std::lock_guard<std::mutex> l(e_->m);
    e_->siguiente.reset();
}

void TPeticionesEnHilo::entregar(quint64 numero, const std::function<void()>& entrega)
{
    if (numero != pedida_)
        return;
    pendiente_ = false;
    // A copy for the call: the answer may ask again.
    const std::function<void()> e = entrega;
    if (e)
        e();
}

void TPeticionesEnHilo::pedir(Trabajo trabajo)
{
    const quint64 numero = ++pedida_;
    e_->querida = numero;
    pendiente_ = true;
    {
        const std::lock_guard<std::mutex> l(e_->m);
        e_->siguiente = std::make_pair(numero, std::move(trabajo));
    }
    e_->cv.notify_all();
    if (hilo_.joinable())
        return;
    // The thread holds the shared state, never this object: it may outlive it.
    hilo_ = std::thread([e = e_, alTerminar = alTerminar_] {
        for (;;) {
            std::pair<quint64, Trabajo> peticion;
            {
                std::unique_lock<std::mutex> l(e->m);
                e->cv.wait(l, [&e] { return e->parar.load() || e->siguiente.has_value(); });
                if (e->parar)
                    break;
                peticion = std::move(*e->siguiente);
                e->siguiente.reset();
            }
            const quint64 numero = peticion.first;
            const auto querida = [&e, numero] { return !e->parar.load() && e->querida.load() == numero; };
            std::function<void()> entrega;
            if (querida())
                entrega = peticion.second(querida);
            // The work is let go here, on its thread, whatever it holds.
            peticion.second = nullptr;
            const std::lock_guard<std::mutex> l(e->m);
            if (!e->receptor || !querida())
                continue;
            TPeticionesEnHilo* receptor = e->receptor;
            QMetaObject::invokeMethod(
                receptor, [receptor, numero, entrega] { receptor->entregar(numero, entrega); }, Qt::QueuedConnection);
        }
        if (alTerminar)
            alTerminar();
        e->terminado = true;
    });
}

QString NombreConexionEnHilo(const QString& prefijo)
{
    static std::atomic<int> contador{0};
    return prefijo + QLatin1Char('-') + QString::number(contador.fetch_add(1));
}

int TConsultaEnHilo::HilosSueltos()
{
    return HilosLecturaSueltos();
}

TConsultaEnHilo::TConsultaEnHilo(QSqlDatabase db, QObject* parent)
    : QObject(parent), origen_(db.connectionName()), copia_(db), c_(std::make_shared<Conexion>()),
      fallo_(std::make_shared<std::exception_ptr>())
{
    c_->nombre = NombreConexionEnHilo(QStringLiteral("consulta-hilo"));
    hilo_ = new TPeticionesEnHilo(
        [c = c_] {
            c->db.reset();
            QuitarConexion(c->nombre);
        },
        this);
}

TConsultaEnHilo::~TConsultaEnHilo() = default;

void TConsultaEnHilo::olvidar()
{
    hilo_->olvidar();
}

void TConsultaEnHilo::pedir(const QList<Sentencia>& sentencias, Respuesta respuesta)
{
    pedir(
        [sentencias](QSqlDatabase c) {
            Filas filas;
            for (const Sentencia& s : sentencias) {
                QSqlQuery q = Ejecutar(c, s.sql, s.valores);
                while (Siguiente(q)) {
                    QVariantList fila;
                    for (int i = 0; i < q.record().count(); ++i)
                        fila << q.value(i);
                    filas << fila;
                }
                if (!filas.isEmpty())
                    break;
            }
            return filas;
        },
        std::move(respuesta));
}

void TConsultaEnHilo::pedir(std::function<Filas(QSqlDatabase)> trabajo, Respuesta respuesta)
{
    // Only the thread touches the connection; the answer comes back here.
    // The settings it opens with are taken here, where the connection lives,
    // as they are now (the server may have changed), unless a handover has
    // the connection elsewhere at this moment: then the last ones serve.
    copia_.renovar(origen_);
    auto r = std::make_shared<Respuesta>(std::move(respuesta));
    hilo_->pedir([c = c_, copia = copia_, trabajo = std::move(trabajo), r, celda = fallo_](const std::function<bool()>& seguir) -> std::function<void()> {
        Filas filas;
        QString error;
        std::exception_ptr fallo;
        try {
            if (!c->db) {
                if (!copia.valida())
                    throw ErrorBaseDatos(QStringLiteral("No hay conexión con la base de datos"));
                c->db = copia.anadir(c->nombre);
            }
            // One that did not open (a server restarting) is tried again at
            // the next request.
            if (!c->db->isOpen()) {
                if (!c->db->open())
                    throw ErrorBaseDatos(TextoErrorSQL(c->db->lastError()), c->perdida);
                c->perdida = false;
            }
            try {
                filas = trabajo(*c->db);
            } catch (const ErrorBaseDatos& ex) {
                if (!ex.conexionPerdida() || !seguir())
                    throw;
                // The server restarted or the link dropped since the last
                // request: the driver still calls the old attachment open.
                // The connection is opened anew here, on its own thread, and
                // the work runs once more on it; the work only reads. One
                // that does not open stays closed for the next request.
                QString motivo;
                if (!ReconectarBD(*c->db, motivo)) {
                    c->perdida = true;
                    throw ErrorBaseDatos(motivo, true);
                }
                filas = trabajo(*c->db);
            }
        } catch (const ErrorBaseDatos& ex) {
            filas.clear();
            error = ex.texto();
            fallo = std::current_exception();
        } catch (const std::exception& ex) {
            filas.clear();
            error = QString::fromUtf8(ex.what());
            fallo = std::current_exception();
        }
        return [r, filas, error, fallo, celda] {
            if (!*r)
                return;
            const std::exception_ptr antes = *celda;
            *celda = fallo;
            (*r)(filas, error);
            *celda = antes;
        };
    });
}
