#include "korcentral/engine/hilo_trabajo.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"

#include <QDeadlineTimer>
#include <QUuid>

namespace central {

namespace {
// Origin of the events that the remote reader server's channels cause.
const QString kOrigenM2M = QStringLiteral("korvanel.m2m");

// Last-cycle times are wall-clock values, for the operator; kept as
// milliseconds of the same wall clock read as UTC, so that no zone rule
// shifts them.
qint64 hiloCodificarHora(const QDateTime& h)
{
    return h.isValid() ? QDateTime(h.date(), h.time(), Qt::UTC).toMSecsSinceEpoch() : 0;
}
QDateTime hiloDecodificarHora(qint64 ms)
{
    if (ms == 0)
        return {};
    const QDateTime u = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return FechaHora(u.date(), u.time());
}
}  // namespace

THiloTrabajo::THiloTrabajo(PerfilHilo perfil, QObject* parent) : QThread(parent), perfil_(std::move(perfil))
{
    nombreConexion_ = QStringLiteral("hilo-%1-%2").arg(perfil_.clase, QUuid::createUuid().toString(QUuid::Id128));
}

THiloTrabajo::~THiloTrabajo()
{
    PedirParada();
    wait();
}

void THiloTrabajo::PedirParada()
{
    requestInterruption();
    QMutexLocker l(&mutexSueno_);
    parada_ = true;
    sueno_.wakeAll();
}

void THiloTrabajo::Despertar()
{
    QMutexLocker l(&mutexSueno_);
    despertar_ = true;
    sueno_.wakeAll();
}

void THiloTrabajo::dormir(int ms)
{
    QDeadlineTimer plazo(ms);
    QMutexLocker l(&mutexSueno_);
    while (!parada_ && !despertar_ && !plazo.hasExpired())
        sueno_.wait(&mutexSueno_, plazo);
    despertar_ = false;
}

QDateTime THiloTrabajo::UltimaHora() const { return hiloDecodificarHora(ultimaHoraMs_.load()); }

void THiloTrabajo::HoraUltimoCiclo(const QDateTime& hora)
{
    ultimaHoraMs_ = hiloCodificarHora(hora);
    ultimoCicloMs_ = hora.isValid() ? RelojMonotono() : -1;
}

qint64 THiloTrabajo::RelojMonotono() const { return MsMonotonos(); }

void THiloTrabajo::ContarFallo(long codigoHttp)
{
    ++errConexion_;
    if (codigoHttp != 0)
        codigoErrHttp_ = codigoHttp;
}

void THiloTrabajo::ContarExito(bool limpiarAviso)
{
    errConexion_ = 0;
    if (limpiarAviso)
        avisadoErrConexion_ = false;
}

bool THiloTrabajo::CicloPendiente(const AjustesCentral&, const QDateTime&) { return true; }

void THiloTrabajo::run()
{
    // The connection is created here, so that it belongs to this thread, and
    // removed here once its last handle is gone.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombreConexion_);
        bucle(db);
    }
    QuitarConexion(nombreConexion_);
    // What the last turn raised still reaches the window.
    publicarBanderas();
}

void THiloTrabajo::bucle(QSqlDatabase& db)
{
    if (cerrando_programa.load())
        PedirParada();
    if (ConexionAlEmpezar() && !parada_.load() && enlace_datos.load()) {
        try {
            conectar(db, *Ajustes());
        } catch (...) {
            // Opened again at the first due cycle.
        }
    }
    while (!parada_.load()) {
        if (perfil_.terminaAlCerrar && cerrando_programa.load())
            break;
        dormir(perfil_.intervaloMs);
        if (parada_.load())
            break;
        try {
            const std::shared_ptr<const AjustesCentral> ajustes = Ajustes();
            const AjustesCentral& a = *ajustes;
            if (!enlace_datos.load()) {
                // The attachment may be dead behind the lost link: it is
                // dropped and opened again at the first cycle once the link is back.
                CerrarConexion(db);
                continue;
            }
            if (cerrando_programa.load() || !CicloPendiente(a, Ahora()))
                continue;
            if (!conectar(db, a))
                continue;
            eventos_ = false;
            pant_ = false;
            colas_ = false;
            AntesDelCiclo();
            bool correcto = false;
            bool perdida = false;
            try {
                Ciclo(db, a);
                correcto = true;
            } catch (const ErrorBaseDatos& e) {
                perdida = e.conexionPerdida();
                AlertaDesdeHilo(perfil_.textoError + e.texto());
            } catch (const std::exception& e) {
                const QString texto = QString::fromUtf8(e.what());
                perdida = EsConexionPerdida(e) || AdjuntoPerdido(db);
                AlertaDesdeHilo(perfil_.textoError + texto);
            } catch (...) {
                AlertaDesdeHilo(perfil_.textoError + QStringLiteral("error desconocido"));
            }
            if (perdida) {
                // The server lost this thread's attachment under the cycle:
                // the cycle did not run. The connection is dropped and the
                // cycle stays due, so it runs as soon as the server answers.
                CerrarConexion(db);
                publicarBanderas();
                continue;
            }
            ++ciclos_;
            if (perfil_.hora == HoraCiclo::TrasCadaCiclo || (perfil_.hora == HoraCiclo::TrasCicloCorrecto && correcto))
                HoraUltimoCiclo(Ahora());
            DespuesDelCiclo(correcto);
            comprobarLimiteFallos(db, a);
            publicarBanderas();
        } catch (...) {
            // Whatever else escapes a turn is dropped; no error ends the loop.
        }
    }
}

bool THiloTrabajo::conectar(QSqlDatabase& db, const AjustesCentral&)
{
    if (db.isOpen()) {
        // Qt's driver keeps calling open an attachment the server has lost
        // (the server restarted). The thread learns it from its own
        // statements: one that fails on the lost attachment ends the turn as
        // a loss (the connection is closed in the loop), or, when the cycle
        // caught it, makes this look ask the server at once (a statement run
        // through the database helpers). Otherwise the server is asked at
        // most every few seconds, and not at all while the thread's
        // statements succeed: a thread whose cycle reads nothing (a mailbox
        // with no mail) still finds its attachment gone.
        if (EnlaceVivo(db))
            return true;
        CerrarConexion(db);
    }
    QString error;
    bool ok = false;
    try {
        ok = ::AbrirConexionFB(nombreConexion_, cadena_conexion, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (ok) {
        conexionAvisada_ = false;
        return true;
    }
    // Told once per run of failures: the thread tries again at every due
    // cycle, and the developer log would fill up otherwise.
    if (!conexionAvisada_) {
        conexionAvisada_ = true;
        if (!perfil_.textoFalloConexion.isEmpty())
            AlertaDesdeHilo(perfil_.textoFalloConexion + error);
        AlertaDesdeHilo(perfil_.textoErrorLlamada + perfil_.textoConexion + cadena_conexion);
    }
    return false;
}

void THiloTrabajo::comprobarLimiteFallos(QSqlDatabase db, const AjustesCentral& a)
{
    if (perfil_.limiteFallos <= 0 || perfil_.alLimite == AccionLimiteFallos::Ninguna
        || errConexion_.load() < perfil_.limiteFallos)
        return;
    QString texto = QStringLiteral("Proceso %1: Se han detectado varios errores de conexión consecutivos, por lo que el "
                                   "proceso será reiniciado.\rSi esta situación persiste póngase en contacto con nuestro "
                                   "servicio de soporte")
                        .arg(perfil_.etiquetaFallos);
    const bool exhaustivo = a.nivel_registro_eventos == 1;
    bool evento = false;
    QString origen;
    switch (perfil_.alLimite) {
    case AccionLimiteFallos::Terminar:
        texto += QStringLiteral(" HTTP response: ") + QString::number(codigoErrHttp_.load());
        evento = true;
        origen = kOrigenM2M;
        break;
    case AccionLimiteFallos::SeguirM2M:
        evento = exhaustivo;
        origen = kOrigenM2M;
        break;
    case AccionLimiteFallos::Seguir:
        evento = exhaustivo;
        break;
    case AccionLimiteFallos::Ninguna:
        return;
    }
    if (evento && EscribirEvento(db, 0, 0, TipoEvento::FalloTecnico, texto, origen))
        eventos_ = true;
    if (!avisadoErrConexion_.exchange(true)) {
        CopiaAlerta copia;
        copia.separadorSMS = perfil_.separadorAlertaSMS;
        AlertaMantenimientoRetenida(db, texto, {}, copia);
        eventos_ = true;
        colas_ = true;
    }
    if (perfil_.alLimite == AccionLimiteFallos::Terminar) {
        terminadoPorFallos_ = true;
        PedirParada();
    } else {
        errConexion_ = 0;
    }
}

void THiloTrabajo::publicarBanderas()
{
    if (eventos_.exchange(false))
        PedirAVentana(PeticionVentana::ActEventos);
    if (pant_.exchange(false))
        PedirAVentana(PeticionVentana::ActPant);
    if (colas_.exchange(false))
        PedirAVentana(PeticionVentana::ActColas);
}

}  // namespace central
