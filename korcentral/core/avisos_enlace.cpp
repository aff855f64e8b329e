#include "korcentral/core/avisos_enlace.h"

#include "korcentral/core/cola_avisos.h"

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

void ContarAvisoEnlace(QSqlDatabase db, const AvisosEnlace::Aviso& aviso, bool conectado)
{
    ContarAvisoEnlaceEn(db, aviso.texto, aviso.hora, aviso.recuperacion, conectado);
}

}  // namespace central
