/*
 * Configures five worker threads for the loop in THiloTrabajo and decides when a cycle is due on
 * them. A profile fills the settings the constructor hands to the base; the loop then sleeps for
 * intervaloMs, asks CicloPendiente and runs Ciclo on the thread's own connection. The due tests
 * here measure from the base's monotonic stamp through PlazoCumplido, so a change of the wall
 * clock does not move them. The cycles only report their name through AvisarNoDisponible, whose
 * set of names all the threads share.
 */
#include "korcentral/engine/hilos_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/tiempo.h"

#include <QMutex>
#include <QSet>

#include <algorithm>

namespace central {

PerfilHilo PerfilHiloProceso()
{
    PerfilHilo p;
    p.clase = QStringLiteral("THiloProceso");
    p.nombre = QStringLiteral("servicios");
    // This sleep sets how often the due test is asked, not the period, which comes from
    // CicloPendiente.
    p.intervaloMs = 2000;
    p.terminaAlCerrar = true;
    p.textoConexion = QStringLiteral("Error en THiloProceso al conectar con\r");
    p.textoError = QStringLiteral("Error en THiloProceso.Execute:\r");
    p.textoErrorLlamada = QStringLiteral("Error en llamada a THiloProceso.Execute:\r");
    // With this text set, the first failed connect of a run raises two alerts: the connect error
    // itself, then the one built from textoErrorLlamada and textoConexion.
    p.textoFalloConexion = QStringLiteral("Error en conexión de datos para THiloProceso.Execute:\r\r");
    return p;
}

PerfilHilo PerfilHiloHTTP()
{
    PerfilHilo p;
    p.clase = QStringLiteral("THiloHTTP");
    p.nombre = QStringLiteral("M2M/HTTP");
    // THiloHTTP keeps the base's CicloPendiente, which returns true, so this sleep is the real
    // period. At one counted failure per cycle, the limit of 50 takes at least 50 x 20 s = 1000 s
    // to reach.
    p.intervaloMs = 20000;
    p.limiteFallos = 50;
    p.alLimite = AccionLimiteFallos::Terminar;
    p.etiquetaFallos = QStringLiteral("M2M/HTTP");
    p.textoConexion = QStringLiteral("Error en THiloHTTP.Execute:\rCannot connect to database:\r");
    p.textoError = QStringLiteral("Error en THiloHTTP.Execute:\r");
    return p;
}

PerfilHilo PerfilHiloPOP()
{
    PerfilHilo p;
    p.clase = QStringLiteral("THiloPOP");
    p.nombre = QStringLiteral("M2M/POP");
    p.intervaloMs = 5000;
    p.terminaAlCerrar = true;
    p.limiteFallos = 55;
    p.alLimite = AccionLimiteFallos::SeguirM2M;
    p.etiquetaFallos = QStringLiteral("M2M/POP");
    p.textoConexion = QStringLiteral("Error 3 en THiloPop.Execute:\rCannot connect to database:\r");
    p.textoError = QStringLiteral("Error en THiloPop.Execute:\r");
    return p;
}

PerfilHilo PerfilHiloEmail()
{
    PerfilHilo p;
    p.clase = QStringLiteral("THiloEmail");
    p.nombre = QStringLiteral("SMTP");
    p.intervaloMs = 2000;
    // A cycle that throws leaves the old stamp in place, so the next one is due after the 2 s
    // sleep instead of waiting out the 10 s period.
    p.hora = HoraCiclo::TrasCicloCorrecto;
    p.limiteFallos = 55;
    p.alLimite = AccionLimiteFallos::Seguir;
    p.etiquetaFallos = QStringLiteral("Email/SMTP");
    p.separadorAlertaSMS = QStringLiteral(".\r\n");
    p.textoConexion = QStringLiteral("Error en THiloEmail.Execute:\rCannot connect to database:\r");
    p.textoError = QStringLiteral("Error en THiloEmail.Execute:\r");
    return p;
}

PerfilHilo PerfilHiloInformes()
{
    PerfilHilo p;
    p.clase = QStringLiteral("THiloInformes");
    p.nombre = QStringLiteral("informes");
    p.intervaloMs = 2000;
    p.terminaAlCerrar = true;
    p.textoConexion = QStringLiteral("Error en THiloInformes al conectar con\r");
    p.textoError = QStringLiteral("Error en THiloInformes.Execute:\r");
    p.textoErrorLlamada = QStringLiteral("Error en llamada a THiloInformes.Execute:\r");
    return p;
}

// The division drops the remainder and the comparison is strict: with segundos = 10, 10999 ms
// gives 10 > 10, not due, and 11000 ms gives 11 > 10, due.
bool PlazoCumplido(qint64 desdeMs, qint64 segundos, qint64 ahoraMs)
{
    // Whole seconds, as the periods have always been counted.
    return desdeMs < 0 || (ahoraMs - desdeMs) / 1000 > segundos;
}

void AvisarNoDisponible(const QString& que)
{
    static QMutex mutex;
    static QSet<QString> avisados;
    {
        // Test and insert share one lock, so two threads cannot both report the same name. The
        // block releases it before the log call.
        QMutexLocker l(&mutex);
        if (avisados.contains(que))
            return;
        avisados.insert(que);
    }
    qInfo("%s no disponible todavía", qUtf8Printable(que));
}

// --- Service control ---------------------------------------------------------

THiloProceso::THiloProceso(PerfilHilo perfil, QObject* parent) : THiloTrabajo(std::move(perfil), parent) {}

void THiloProceso::ForzarProceso()
{
    // Set before the wake-up: in the other order the thread could wake, find no request and go
    // back to sleep.
    forzar_ = true;
    Despertar();
}

bool THiloProceso::CicloPendiente(const AjustesCentral& a, const QDateTime&)
{
    // The exchange consumes the request, so several made before this turn run one cycle.
    if (forzar_.exchange(false))
        return true;
    // The cycle period is the setting in minutes, never under 10 seconds.
    return PlazoCumplido(UltimoCicloMs(), std::max<qint64>(10, qint64(a.frec) * 60), RelojMonotono());
}

void THiloProceso::AntesDelCiclo() { PedirAVentana(PeticionVentana::EtiquetaProcesando); }

// The loop has already stored the last-cycle time here, so UltimaHora() gives the time of the
// cycle just ended.
void THiloProceso::DespuesDelCiclo(bool) { PedirAVentana(PeticionVentana::EtiquetaUltProceso); }

void THiloProceso::Ciclo(QSqlDatabase, const AjustesCentral&)
{
    AvisarNoDisponible(QStringLiteral("Ciclo de control de servicios (THiloProceso)"));
}

// --- HTTP reception ------------------------------------------------------------

THiloHTTP::THiloHTTP(PerfilHilo perfil, QObject* parent) : THiloTrabajo(std::move(perfil), parent) {}

// Counts neither failure nor success, so the failure counter stays at 0 and the profile's limit is
// not reached.
void THiloHTTP::Ciclo(QSqlDatabase, const AjustesCentral&)
{
    AvisarNoDisponible(QStringLiteral("Recepción HTTP (THiloHTTP)"));
}

// --- POP3 reception ------------------------------------------------------------

THiloPOP::THiloPOP(PerfilHilo perfil, QObject* parent) : THiloTrabajo(std::move(perfil), parent) {}

// With interv_pop = 0 the 5 s sleep alone gives 5 > 0, so a cycle is due at every turn.
bool THiloPOP::CicloPendiente(const AjustesCentral& a, const QDateTime&)
{
    return PlazoCumplido(UltimoCicloMs(), a.interv_pop, RelojMonotono());
}

void THiloPOP::Ciclo(QSqlDatabase, const AjustesCentral&)
{
    AvisarNoDisponible(QStringLiteral("Recepción POP3 (THiloPOP)"));
}

// --- E-mail delivery -------------------------------------------------------------

THiloEmail::THiloEmail(PerfilHilo perfil, QObject* parent) : THiloTrabajo(std::move(perfil), parent) {}

// Turns come about every 2 s and 11 whole seconds are needed, so a cycle starts roughly 12 s after
// the last stamp.
bool THiloEmail::CicloPendiente(const AjustesCentral&, const QDateTime&)
{
    return PlazoCumplido(UltimoCicloMs(), 10, RelojMonotono());
}

void THiloEmail::Ciclo(QSqlDatabase, const AjustesCentral&)
{
    AvisarNoDisponible(QStringLiteral("Envío de e-mails (THiloEmail)"));
}

// --- Daily reports ------------------------------------------------------------------

THiloInformes::THiloInformes(PerfilHilo perfil, QObject* parent) : THiloTrabajo(std::move(perfil), parent) {}

bool THiloInformes::CicloPendiente(const AjustesCentral&, const QDateTime&)
{
    return PlazoCumplido(UltimoCicloMs(), 60, RelojMonotono());
}

void THiloInformes::Ciclo(QSqlDatabase, const AjustesCentral&)
{
    AvisarNoDisponible(QStringLiteral("Informes diarios (THiloInformes)"));
}

}  // namespace central
