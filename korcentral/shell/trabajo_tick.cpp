#include "korcentral/shell/trabajo_tick.h"

#include "korcentral/core/eventos.h"
#include "korcentral/core/servicios_ahora.h"
#include "korcentral/shell/conexion_central.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"

#include <QMetaObject>
#include <QSqlDatabase>
#include <QThread>
#include <QUuid>

#include <optional>

namespace central {

namespace {
const int kRegistroTipos = [] {
    qRegisterMetaType<central::PeticionTick>();
    qRegisterMetaType<central::ResultadoTick>();
    return 0;
}();

// A failure on a lost attachment ends the request: the link question of
// the window's next tick tells the loss.
bool ttPerdida(QSqlDatabase db, const std::exception& e)
{
    if (const auto* b = dynamic_cast<const ErrorBaseDatos*>(&e); b && b->conexionPerdida())
        return true;
    return EsConexionPerdida(e) || AdjuntoPerdido(db);
}
}  // namespace

void PeticionTick::sumar(const PeticionTick& o)
{
    cadena = o.cadena;
    equipo = o.equipo;
    usuario = o.usuario;
    enlace |= o.enlace;
    comprobarConexion |= o.comprobarConexion;
    probarRecuperacion |= o.probarRecuperacion;
    latido |= o.latido;
    control |= o.control;
    estadoControl |= o.estadoControl;
    servicios |= o.servicios;
    kormant = o.kormant;
    margenIni = o.margenIni;
    margenFin = o.margenFin;
    eventos |= o.eventos;
    horasEventos = o.horasEventos;
    colas |= o.colas;
    purga |= o.purga;
    horasAvisos = o.horasAvisos;
    descargaMasiva |= o.descargaMasiva;
    supervisor = o.supervisor;
    if (o.ahora)
        ahora = o.ahora;
}

TTrabajoTick::TTrabajoTick()
{
    (void)kRegistroTipos;
    nombre_ = QStringLiteral("tick-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    hilo_ = new QThread;
    hilo_->setObjectName(QStringLiteral("TrabajoTick"));
    moveToThread(hilo_);
    // The connection belongs to the thread: it is let go there at the end.
    connect(hilo_, &QThread::finished, this, [this] { Cerrar(); }, Qt::DirectConnection);
    hilo_->start();
}

TTrabajoTick::~TTrabajoTick()
{
    abortado_ = true;
    // What was handed over before runs first (an event of the close is
    // written): the thread ends after it.
    QMetaObject::invokeMethod(this, [this] { hilo_->quit(); }, Qt::QueuedConnection);
    hilo_->wait();
    delete hilo_;
}

void TTrabajoTick::Encargar(const QString& cadena, std::function<void(QSqlDatabase)> trabajo)
{
    QMetaObject::invokeMethod(
        this,
        [this, cadena, trabajo = std::move(trabajo)] {
            bool soltar = false;
            {
                QString error;
                QSqlDatabase db;
                if (!cadena.isEmpty() && Abrir(cadena, error))
                    db = QSqlDatabase::database(nombre_, false);
                try {
                    trabajo(db);
                } catch (const std::exception& e) {
                    // The work logs its own failures; only the connection's
                    // fate is decided here.
                    soltar = db.isValid() && ttPerdida(db, e);
                } catch (...) {
                }
            }
            // Let go once no handle of it is left on this thread.
            if (soltar)
                Cerrar();
        },
        Qt::QueuedConnection);
}

void TTrabajoTick::EnHilo(std::function<void()> trabajo)
{
    QMetaObject::invokeMethod(
        this,
        [trabajo = std::move(trabajo)] {
            try {
                trabajo();
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

bool TTrabajoTick::Enviar(PeticionTick p)
{
    if (ocupado_.exchange(true))
        return false;
    QMetaObject::invokeMethod(this, "Ejecutar", Qt::QueuedConnection, Q_ARG(central::PeticionTick, std::move(p)));
    return true;
}

void TTrabajoTick::Ejecutar(const central::PeticionTick& p)
{
    ResultadoTick r;
    bool soltar = false;
    try {
        r = Trabajar(p, soltar);
    } catch (const std::exception& e) {
        r.errores << QString::fromUtf8(e.what());
    } catch (...) {
    }
    // A lost attachment is let go here, where the request's handles of it
    // are gone (Qt would keep a connection removed under them).
    if (soltar)
        Cerrar();
    // Free before the result is read: the window's answer may send the next.
    ocupado_ = false;
    emit Hecho(r);
}

bool TTrabajoTick::Abrir(const QString& cadena, QString& error)
{
    if (QSqlDatabase::contains(nombre_) && QSqlDatabase::database(nombre_, false).isOpen())
        return true;
    try {
        return ::AbrirConexionFB(nombre_, cadena, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

void TTrabajoTick::Cerrar()
{
    if (QSqlDatabase::contains(nombre_))
        QuitarConexion(nombre_);
}

ResultadoTick TTrabajoTick::Trabajar(const PeticionTick& p, bool& soltar)
{
    ResultadoTick r;
    r.ahora = p.ahora;
    if (p.probarRecuperacion) {
        Cerrar();
        r.enlaceVivo = false;
        r.recuperado = ComprobarConexion();
        return r;
    }
    if (p.vacia() || p.cadena.isEmpty())
        return r;
    QString error;
    if (!Abrir(p.cadena, error)) {
        // A server that does not take a new attachment is a lost link for
        // the window as much as for this worker.
        r.enlaceVivo = false;
        r.ahora.reset();
        return r;
    }
    QSqlDatabase db = QSqlDatabase::database(nombre_, false);
    const auto perdido = [&] {
        soltar = true;
        r.enlaceVivo = false;
        r.ahora.reset();
        return r;
    };
    if (p.enlace) {
        bool vivo = EnlaceVivo(db);
        if (vivo && p.comprobarConexion)
            vivo = ComprobarConexion();
        if (!vivo)
            return perdido();
    }
    // The reads share one transaction: each one begun and committed costs
    // the engine forced page writes and page exchanges with the other
    // connections, more than these reads when nothing changed, and the link
    // its round trips.
    std::optional<Transaccion> lectura;
    const auto enLectura = [&] {
        if (!lectura)
            lectura.emplace(db);
    };
    if (p.latido) {
        // A terminal switched off (or whose port went) while the link was
        // down could not give its rows back: they are freed now, before the
        // reads' transaction, or nobody would send them while this run lives.
        LiberarReclamosTerminalesIdos(db);
        // With reads to do, the beat's few rows go in their transaction;
        // alone it begins none (mostly it has nothing to write).
        if (p.control || p.estadoControl || p.servicios || p.eventos || p.colas) {
            try {
                enLectura();
            } catch (const std::exception& e) {
                if (ttPerdida(db, e))
                    return perdido();
                r.errores << QStringLiteral("Error en TempoTimer:\r") + QString::fromUtf8(e.what());
            }
        }
        LatidoEjecucion(db);
    }
    const auto terminarLectura = [&] {
        if (!lectura)
            return;
        try {
            lectura->confirmar();
        } catch (const std::exception&) {
        }
        lectura.reset();
    };
    try {
        if (p.control) {
            enLectura();
            const LecturaControl c = LeerControlTurno(db, p.equipo, p.usuario);
            r.controlLeido = true;
            r.otroControla = c.otroControla;
            r.equipoControl = c.equipoControl;
            r.usuarioControl = c.usuarioControl;
            if (!c.otroControla) {
                r.refresco = c.refresco;
                if (c.refresco.config || c.refresco.ficheros) {
                    // The flags are cleared on their own, short, write,
                    // before the settings are read.
                    terminarLectura();
                    LimpiarRefrescoStatus(db);
                }
                if (c.refresco.config) {
                    auto copia = std::make_shared<AjustesCentral>(*Ajustes());
                    if (LeerConfig(db, *copia, &r.errorConfig))
                        r.config = std::move(copia);
                    r.reenviar = HayReglasReenvio(db);
                }
            }
        }
        if (p.estadoControl) {
            enLectura();
            DatosSupervisor estado;
            LecturaRelevo relevo;
            LeerEstadoYRelevo(db, estado, relevo);
            r.supervisor = estado;
            r.lecturaRelevo = relevo;
        }
    } catch (const std::exception& e) {
        if (ttPerdida(db, e))
            return perdido();
        r.errores << QStringLiteral("Error en ComprobarRefrescoStatus:\r") + QString::fromUtf8(e.what());
    }
    if (p.servicios) {
        r.serviciosPedidos = true;
        try {
            enLectura();
            if (!r.ahora)
                r.ahora = std::make_shared<ServiciosAhora>(p.kormant);
            r.ahora->Leer(db, p.margenIni, p.margenFin);
        } catch (const std::exception& e) {
            r.ahora.reset();
            if (ttPerdida(db, e))
                return perdido();
            r.errores << QStringLiteral("Error en FiltrarServiciosPant:\r\r") + QString::fromUtf8(e.what());
        }
    } else {
        r.ahora.reset();
    }
    if (p.eventos) {
        try {
            enLectura();
            r.eventos = LeerUltimosEventos(db, p.horasEventos);
        } catch (const std::exception& e) {
            if (ttPerdida(db, e))
                return perdido();
            r.errores << QStringLiteral("Error en ActualizarEventos:\r") + QString::fromUtf8(e.what());
        }
    }
    if (p.colas) {
        r.colasPedidas = true;
        try {
            enLectura();
            r.colas = ContarColas(db);
        } catch (const std::exception& e) {
            if (ttPerdida(db, e))
                return perdido();
            r.errores << QStringLiteral("Error en ActualizarContadoresColas:\r") + QString::fromUtf8(e.what());
        }
    }
    terminarLectura();
    if (p.descargaMasiva) {
        try {
            r.descarga = ComprobarDescargaMasiva(db, p.supervisor, Ahora(), [&](int tipo, const QString& texto) {
                if (EscribirEvento(db, 0, 0, tipo, texto, {}))
                    r.eventosEscritos = true;
            });
        } catch (const std::exception& e) {
            if (ttPerdida(db, e))
                return perdido();
            r.errores << QStringLiteral("Error en ComprobarDescargaMasiva:\r") + QString::fromUtf8(e.what());
        }
    }
    if (p.purga) {
        try {
            r.purgados = EliminaAvisosAntiguos(db, p.horasAvisos);
        } catch (const std::exception& e) {
            if (ttPerdida(db, e))
                return perdido();
        }
    }
    return r;
}

}  // namespace central
