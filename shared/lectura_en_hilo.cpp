#include "shared/lectura_en_hilo.h"

#include "shared/bd.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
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

QString NombreConexionLecturaHilo()
{
    static std::atomic<int> contador{0};
    return QStringLiteral("lectura-hilo-%1").arg(contador.fetch_add(1));
}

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

void LeerEnHilo(QSqlDatabase db, const std::function<void(QSqlDatabase, const AvanceHilo&)>& leer,
                const std::function<void(int, int)>& mostrar, const std::function<bool()>& seguir)
{
    const QString origen = db.connectionName();
    if (origen.isEmpty() || !db.isOpen()) {
        LeerAqui(db, leer, mostrar, seguir);
        return;
    }
    const auto e = std::make_shared<EstadoLecturaHilo>();
    const QString nombre = NombreConexionLecturaHilo();
    std::thread hilo([e, origen, nombre, &leer] {
        {
            QSqlDatabase c = QSqlDatabase::cloneDatabase(origen, nombre);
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
