#include "korcentral/core/avisos_enlace.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "shared/bd.h"

#include <algorithm>
#include <atomic>

namespace central {

namespace {
// The time of a loss as the link's texts show it: the time part is left out
// at exactly midnight.
QString enlaceHora(const QDateTime& t)
{
    return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("dd/MM/yyyy")) : t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}
}  // namespace

QString TextoPerdidaEnlace(const QString& hora)
{
    return QStringLiteral("La conexíon de datos se perdió a las %1").arg(hora);
}

QString TextoPerdidaEnlace(const QDateTime& hora) { return TextoPerdidaEnlace(enlaceHora(hora)); }

QString TextoRecuperacionEnlace(const QString& hora)
{
    return QStringLiteral("Recuperada la conexíon de datos que se perdió a las %1").arg(hora);
}

QString TextoRecuperacionEnlace(const QDateTime& hora) { return TextoRecuperacionEnlace(enlaceHora(hora)); }

namespace {
std::atomic<qint64> enlaceEspera{AvisosEnlace::kEsperaTrasRecuperacionMs};
}  // namespace

void AvisosEnlace::FijarEsperaTrasRecuperacion(qint64 ms) { enlaceEspera = ms; }
qint64 AvisosEnlace::EsperaTrasRecuperacion() { return enlaceEspera.load(); }

AvisosEnlace::AvisosEnlace(qint64 esperaMs) : esperaMs_(esperaMs < 0 ? enlaceEspera.load() : esperaMs) {}

void AvisosEnlace::Arrancar()
{
    const QString anotada = PerdidaEnlaceAnotada();
    if (anotada.isEmpty() || !perdidaContada_.isEmpty() || recuperadas_.contains(anotada))
        return;
    perdidaContada_ = anotada;
    perdidaPorContar_ = !PerdidaEnlaceContada();
    recuperacionPendiente_ = !perdido_;
}

void AvisosEnlace::Perdida(const QDateTime& hora, qint64 ahoraMs)
{
    Q_UNUSED(ahoraMs);
    if (perdido_)
        return;
    perdido_ = true;
    if (!perdidaContada_.isEmpty()) {
        // Its recovery was not told yet: the same outage goes on.
        recuperacionPendiente_ = false;
        return;
    }
    perdidaEnEspera_ = true;
    horaPerdida_ = hora;
}

void AvisosEnlace::Recuperada(qint64 ahoraMs)
{
    Q_UNUSED(ahoraMs);
    if (!perdido_)
        return;
    perdido_ = false;
    if (perdidaEnEspera_) {
        // Never told: neither is its recovery.
        perdidaEnEspera_ = false;
        return;
    }
    if (!perdidaContada_.isEmpty())
        recuperacionPendiente_ = true;
}

QList<AvisosEnlace::Aviso> AvisosEnlace::ParaContar(bool conectado, qint64 ahoraMs)
{
    QList<Aviso> r;
    if (perdidaPorContar_) {
        // A run before decided it and ended before telling it: its recovery
        // never goes without it.
        perdidaPorContar_ = false;
        r << Aviso{TextoPerdidaEnlace(perdidaContada_), false, perdidaContada_};
    }
    if (recuperacionPendiente_ && conectado && !perdido_) {
        // The store keeps the loss until the recovery's SMS is handed over
        // (ContarAvisoEnlace).
        r << Aviso{TextoRecuperacionEnlace(perdidaContada_), true, perdidaContada_};
        recuperadas_ << perdidaContada_;
        recuperacionPendiente_ = false;
        perdidaContada_.clear();
        recuperacionContadaMs_ = ahoraMs;
    }
    if (perdidaEnEspera_ && perdido_
        && (recuperacionContadaMs_ < 0 || ahoraMs - recuperacionContadaMs_ >= esperaMs_)) {
        perdidaEnEspera_ = false;
        perdidaContada_ = enlaceHora(horaPerdida_);
        // Remembered before it is told: a crash from here on still gets
        // it, and its recovery, told by the next start.
        AnotarPerdidaEnlace(perdidaContada_);
        r << Aviso{TextoPerdidaEnlace(horaPerdida_), false, perdidaContada_};
    }
    return r;
}

QString HoraAvisoEnlace(const QDateTime& hora) { return enlaceHora(hora); }

qint64 UmbralCicloDetenidoMs(qint64 periodoCicloSegundos)
{
    return std::max(kUmbralMinimoCicloDetenidoMs, 3 * std::max<qint64>(0, periodoCicloSegundos) * 1000);
}

QString TextoCicloDetenido(const QString& desde)
{
    return QStringLiteral("El control de servicios no completa ningún ciclo desde las %1, aunque la conexión de datos "
                          "sigue activa")
        .arg(desde);
}

QString TextoCicloReanudado(const QString& desde)
{
    return QStringLiteral("El control de servicios vuelve a completar sus ciclos, detenidos desde las %1").arg(desde);
}

QString TextoEstadoCicloDetenido(const QString& desde)
{
    return QStringLiteral("Ciclos de control detenidos desde las %1").arg(desde);
}

VigiaCiclo::Novedad VigiaCiclo::Observar(bool vigilado, const MarcaCiclos& m, qint64 ahoraMs, qint64 umbralMs)
{
    switch (estado_) {
    case Estado::Normal: {
        if (!vigilado)
            return Novedad::Ninguna;
        const qint64 desde = std::max(m.inicioMs, m.completoMs);
        if (ahoraMs - desde <= umbralMs || (fallido_ && ahoraMs - decididoMs_ < kReintentoMs))
            return Novedad::Ninguna;
        estado_ = Estado::Decidido;
        desdeMs_ = desde;
        decididoMs_ = ahoraMs;
        return Novedad::Detenido;
    }
    case Estado::Decidido:
        // Its telling has not answered yet.
        return Novedad::Ninguna;
    case Estado::Contado:
        // Only a cycle that completed after the stall began, and at a pace
        // far from the threshold, ends it (a thread started again since
        // has completed none until it does).
        if (m.completoMs > desdeMs_ && m.duracionMs < umbralMs / 2) {
            estado_ = Estado::Normal;
            return Novedad::Reanudado;
        }
        return Novedad::Ninguna;
    }
    return Novedad::Ninguna;
}

void VigiaCiclo::Contado(bool contado)
{
    if (estado_ != Estado::Decidido)
        return;
    estado_ = contado ? Estado::Contado : Estado::Normal;
    fallido_ = !contado;
}

namespace {
// Whether the link answers a question now (the worker's connection).
bool enlaceResponde(QSqlDatabase db)
{
    if (!db.isValid() || !db.isOpen())
        return false;
    try {
        return ValorUnico(db, QStringLiteral("select 1 from rdb$database")).isValid();
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

bool ContarAvisoEnlace(QSqlDatabase db, const AvisosEnlace::Aviso& aviso, bool conectado)
{
    if (!aviso.ciclo) {
        ContarAvisoEnlaceEn(db, aviso.texto, aviso.hora, aviso.recuperacion, conectado);
        return true;
    }
    // A link that does not answer is a loss, told as such by the watch of
    // the link; the stall is not told besides.
    if (!aviso.recuperacion && !enlaceResponde(db))
        return false;
    // What waits from before goes first.
    if (SMSRetenidos() > 0)
        EncolarSMSRetenidos(db, conectado);
    CopiaEscritor copia;
    copia.pausaMs = 0;
    EscribirEvento(db, 0, 0, aviso.recuperacion ? TipoEvento::Inicio : TipoEvento::FalloTecnico, aviso.texto, {}, copia);
    CopiaCola cola;
    cola.pausaMs = 0;
    if (AlertaMantenimientoRetenida(db, aviso.texto, cola))
        EncolarSMSRetenidos(db, conectado);
    return true;
}

}  // namespace central
