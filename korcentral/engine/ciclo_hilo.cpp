#include "korcentral/engine/ciclo_hilo.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/tiempo.h"

namespace central {

namespace {
// The service-control threads whose first cycle has not ended.
std::atomic<int> chPrimerosCiclosPendientes{0};
}  // namespace

bool EsperarPrimerCiclo(qint64 desdeMs, qint64 plazoMs)
{
    return chPrimerosCiclosPendientes.load() > 0 && MsMonotonos() - desdeMs < plazoMs;
}

THiloProcesoServicios::THiloProcesoServicios(PerfilHilo perfil, QString edicion, QObject* parent)
    : THiloProceso(std::move(perfil), parent), edicion_(std::move(edicion))
{
    marca_.inicioMs = MsMonotonos();
    ++chPrimerosCiclosPendientes;
    // A thread stopped before its first cycle holds nobody back.
    connect(this, &QThread::finished, this, [this] { TerminarPrimerCiclo(); }, Qt::DirectConnection);
}

THiloProcesoServicios::~THiloProcesoServicios()
{
    // Stopped here, while this class's cycle and what it keeps still exist.
    PedirParada();
    wait();
    TerminarPrimerCiclo();
}

void THiloProcesoServicios::TerminarPrimerCiclo()
{
    if (primerCicloPendiente_.exchange(false))
        --chPrimerosCiclosPendientes;
}

bool THiloProcesoServicios::PrimerCicloPendiente(qint64 plazoMs) const
{
    if (!primerCicloPendiente_.load())
        return false;
    QMutexLocker l(&mutexMarca_);
    return MsMonotonos() - marca_.inicioMs < plazoMs;
}

MarcaCiclos THiloProcesoServicios::EstadoCiclos() const
{
    QMutexLocker l(&mutexMarca_);
    return marca_;
}

QString THiloProcesoServicios::TextoContinuidadHora(const QDateTime& ultimo, const QDateTime& ahora, qint64 periodo)
{
    if (!ultimo.isValid())
        return {};
    const bool atras = ahora < SumarSegundos(ultimo, -60);
    const bool salto = ahora > SumarSegundos(ultimo, 6 * periodo);
    if (!atras && !salto)
        return {};
    const QString hora = ultimo.toString(QStringLiteral("HH:mm:ss"));
    const QString texto = ahora >= ultimo
                              ? QStringLiteral("Detectada discontinuidad (supera 5 cliclos) en hora de proceso [%1].").arg(hora)
                              : QStringLiteral("Detectada inconsistencia (es posterior) en hora de proceso [%1].").arg(hora);
    return texto + QStringLiteral(" Realizado reset de ciclo.");
}

void THiloProcesoServicios::ComprobarContinuidadHora(const AjustesCentral& a, const QDateTime& ahora)
{
    if (textoReloj_.isEmpty()) {
        const QString texto = TextoContinuidadHora(UltimaHora(), ahora, PeriodoCicloSegundos(a));
        if (!texto.isEmpty()) {
            // The cycle is due at once; the text is told on its connection.
            textoReloj_ = texto;
            HoraUltimoCiclo(QDateTime());
        }
    }
}

bool THiloProcesoServicios::CicloPendiente(const AjustesCentral& a, const QDateTime& ahora)
{
    if (a.control_hora)
        ComprobarContinuidadHora(a, ahora);
    return THiloProceso::CicloPendiente(a, ahora);
}

void THiloProcesoServicios::ComunicarContinuidadHora(QSqlDatabase db, const AjustesCentral& a)
{
    QString texto = textoReloj_;
    textoReloj_.clear();
    const QString servidor = a.servidor_sincro.trimmed();
    if (!servidor.isEmpty() && a.sincro_pc) {
        // The clock is compared with the server, never set: the operating
        // system keeps it.
        const HoraServidor r = ConsultarHoraSNTP(servidor);
        if (r.respondio) {
            const QString desfase = TextoDesfaseReloj(servidor, r, a.desfase_maximo_reloj);
            texto += QLatin1Char(' ')
                     + (desfase.isEmpty()
                            ? QStringLiteral("La hora del PC coincide con la del servidor %1.").arg(servidor)
                            : desfase);
        } else {
            texto += QLatin1Char(' ')
                     + QStringLiteral("No se ha podido comparar la hora del PC con la del servidor %1.").arg(servidor);
        }
    } else {
        texto += QLatin1Char(' ') + QStringLiteral("No se ha definido un servidor horario.");
    }
    if (a.nivel_registro_eventos == 1 && EscribirEvento(db, 0, 0, TipoEvento::RelojCiclo, texto, {}))
        MarcarEventos();
    AlertaMantenimientoRetenida(db, texto, CopiaCola{50, false});
    MarcarEventos();
    MarcarColas();
}

void THiloProcesoServicios::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    const qint64 inicio = MsMonotonos();
    // However this cycle ends (a lost link included), it was the first.
    struct FinPrimerCiclo {
        THiloProcesoServicios* h;
        ~FinPrimerCiclo() { h->TerminarPrimerCiclo(); }
    } finPrimerCiclo{this};
    if (!textoReloj_.isEmpty())
        ComunicarContinuidadHora(db, a);
    const QString edicion = edicion_.isEmpty() ? instalacion.tipodatos : edicion_;
    EntornoCiclo e;
    e.db = db;
    e.ajustes = std::make_shared<const AjustesCentral>(a);
    e.kormant = edicion == kKormant;
    const QString conexion = db.connectionName() + QLatin1Char('/') + edicion;
    if (!servicios_ || conexion != conexionServicios_) {
        servicios_ = std::make_shared<ServiciosAhora>(e.kormant);
        conexionServicios_ = conexion;
    }
    e.servicios = servicios_;
    TCicloServicios ciclo(std::move(e));
    // A desk whose last stamp did not write may have lost the row to
    // another: it works on the services only once its stamp writes again.
    // Until then each cycle is the stamp alone (the window steps down when
    // it reads the row another desk holds).
    if (!sellado_) {
        sellado_ = ciclo.GrabarControlConfig();
        if (!sellado_) {
            if (!ciclo.ConexionPerdida().isEmpty())
                throw ErrorBaseDatos(ciclo.ConexionPerdida(), true);
            ++ciclosSinSello_;
            return;
        }
    }
    bool procesado = false;
    try {
        ciclo.Procesar();
        procesado = true;
    } catch (const std::exception& ex) {
        if (EsConexionPerdida(ex) || AdjuntoPerdido(db))
            throw;
        const QString texto = QString::fromUtf8(ex.what());
        AlertaDesdeHilo((ciclo.Kormant() ? QStringLiteral("Error en THiloProceso.Execute -> ProcesarServiciosMant:\r")
                                         : QStringLiteral("Error en THiloProceso.Execute -> ProcesarServiciosSeg:\r"))
                        + texto);
    }
    // A cycle cut by the loss of the attachment is no cycle: the frame opens
    // the connection again and runs it whole.
    if (!ciclo.ConexionPerdida().isEmpty())
        throw ErrorBaseDatos(ciclo.ConexionPerdida(), true);
    sellado_ = ciclo.GrabarControlConfig();
    if (procesado && sellado_) {
        const qint64 fin = MsMonotonos();
        QMutexLocker l(&mutexMarca_);
        marca_.completoMs = fin;
        marca_.duracionMs = fin - inicio;
    }
    if (ciclo.eventos)
        MarcarEventos();
    if (ciclo.pant)
        MarcarPant();
    if (ciclo.colas)
        MarcarColas();
}

}  // namespace central
