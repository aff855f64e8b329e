/*
 * Checks the segments of a shift as minutes of the day, finds a cut hour for each gap between
 * them, and moves the result to and from the database. InsertarTramo and QuitarTramo change only
 * the segment list; CalcularHorasCorte then rebuilds completo and cortes from it, and completo is
 * what the saving functions store. Hours kept as text have whole minutes, so seconds are lost on
 * the way. Both saving functions confirm their transaction last, so an exception before that
 * leaves the stored shift as it was.
 */
#include "kormant/masterdata/turnos_modelo.h"

#include "kormant/core/ajustes_config.h"
#include "shared/bd.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSegundosDiaTurno = 86400;
constexpr qint64 kMsDiaTurno = 86400000;

int MinutosTurno(const QTime& t) { return t.hour() * 60 + t.minute(); }

// The stretches of the day a segment covers, in minutes: one when it stays
// inside the day, two when it runs past midnight.
QList<std::pair<int, int>> PiezasTramo(int a, int b)
{
    // From 22:00 to 06:00, a = 1320 and b = 360 give {1320, 1440} and {0, 360}. Equal hours fall
    // through to the whole day.
    if (a < b)
        return {{a, b}};
    if (a > b)
        return {{a, 24 * 60}, {0, b}};
    return {{0, 24 * 60}};
}

// Hours of a threshold as stored: the fraction of a day × 24, 8 decimals.
double HorasUmbralTurno(double dias)
{
    // Written as a negation so that a NaN also gives 0, the value that stands for no threshold.
    if (!(dias > 0))
        return 0;
    return std::round(dias * 24 * 1e8) / 1e8;
}

QVariant HoraParametroTurno(const QString& texto)
{
    // An unreadable hour throws before its row is inserted; the saving functions have not
    // confirmed by then, so the whole shift is rolled back.
    const QTime t = HoraTurno(texto);
    if (!t.isValid())
        throw ErrorBaseDatos(QStringLiteral("Hora incorrecta en el detalle del turno: \"%1\"").arg(texto));
    return t;
}

// Has to run inside the caller's transaction, as it opens none itself. A cut row names no hend and
// a segment row names no cut; CargarTurno tells the two apart by the cut column.
void InsertarDetalleTurno(QSqlDatabase db, int codigo, const QList<NodoTurno>& nodos)
{
    for (const NodoTurno& n : nodos) {
        if (n.esCorte())
            Ejecutar(db, QStringLiteral("insert into turndet (turn, hini, cut) values (?, ?, 'T')"),
                     {codigo, HoraParametroTurno(n.inicio)});
        else
            Ejecutar(db, QStringLiteral("insert into turndet (turn, hini, hend) values (?, ?, ?)"),
                     {codigo, HoraParametroTurno(n.inicio), HoraParametroTurno(n.fin)});
    }
}

QVariantList ValoresTurno(const DatosTurno& d)
{
    // The order is that of the placeholders in both the insert and the update: seven general
    // values, then minimum and maximum for days 1 to 7, 21 in all. A new column has to go into the
    // three places alike.
    QVariantList v{d.nombre,
                   d.observaciones,
                   d.semanal ? QStringLiteral("T") : QStringLiteral("F"),
                   d.semanal ? d.horasSemana : 0,
                   d.alarmasDia ? QStringLiteral("T") : QStringLiteral("F"),
                   HorasUmbralTurno(d.minHoras),
                   HorasUmbralTurno(d.maxHoras)};
    for (int dia = 1; dia <= 7; ++dia) {
        v << HorasUmbralTurno(d.alarmasmin[std::size_t(dia)]);
        v << HorasUmbralTurno(d.alarmasmax[std::size_t(dia)]);
    }
    return v;
}

QString ColumnasDiasTurno(const QString& formato)
{
    QString r;
    // arg replaces both %1 of the pattern, so day 1 turns ", almin%1, almax%1" into ", almin1,
    // almax1".
    for (int dia = 1; dia <= 7; ++dia)
        r += formato.arg(dia);
    return r;
}

}  // namespace

QString NodoTurno::Texto() const
{
    if (esCorte())
        return QStringLiteral("Corte") + QStringLiteral(": ") + inicio;
    return (deBase ? QStringLiteral("De ") : QStringLiteral("de ")) + inicio + QStringLiteral(" a ") + fin;
}

QString TextoHoraTurno(const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString(); }

QTime HoraTurno(const QString& texto)
{
    QTime t = QTime::fromString(texto.trimmed(), QStringLiteral("HH:mm"));
    if (!t.isValid())
        t = QTime::fromString(texto.trimmed(), QStringLiteral("H:mm"));
    return t;
}

double FraccionDia(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / double(kMsDiaTurno) : 0.0; }

QTime HoraDeFraccion(double dias)
{
    // Whole days are dropped, so 1.25 gives 06:00. With floor, f stays at 0 or above for a
    // negative value too: -0.25 becomes 0.75, which is 18:00.
    const double f = dias - std::floor(dias);
    qint64 ms = std::llround(f * kMsDiaTurno);
    // Rounding a fraction just under 1 can reach 86400000 ms, which is no valid QTime; it becomes
    // 23:59:59.
    if (ms >= kMsDiaTurno)
        ms = kMsDiaTurno - 1000;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QTime HoraNoNula(const QTime& t) { return (!t.isValid() || t == QTime(0, 0)) ? QTime(0, 0, 1) : t; }

bool TramoSolapado(const QList<NodoTurno>& tramos, const QTime& s, const QTime& e)
{
    // Both sides are split at midnight. A listed 22:00 to 00:00 gives {1320, 1440} and {0, 0}, and
    // that second piece makes a new segment starting at 00:00 count as touching.
    const auto nuevo = PiezasTramo(MinutosTurno(s), MinutosTurno(e));
    for (const NodoTurno& n : tramos) {
        const QTime a = HoraTurno(n.inicio), b = HoraTurno(n.fin);
        if (!a.isValid() || !b.isValid())
            continue;
        for (const auto& [x1, y1] : PiezasTramo(MinutosTurno(a), MinutosTurno(b)))
            for (const auto& [x2, y2] : nuevo)
                if (std::max(x1, x2) <= std::min(y1, y2))   // closed stretches: touching counts
                    return true;
    }
    return false;
}

QTime AjustarHoraLimite(const QTime& t, const QTime& min, const QTime& max, const QTime& ultima)
{
    if (max >= min) {
        if (t < min)
            return min;
        if (t > max)
            return max;
        return t;
    }
    // With min 22:00 and max 06:00, 12:00 lies outside the gap and gives ultima, while 23:00 and
    // 05:00 are kept.
    if (t > max && t < min)
        return ultima;
    return t;
}

TModeloTurno::ResultadoTramo TModeloTurno::InsertarTramo(const QTime& s, const QTime& e)
{
    if (MinutosTurno(s) == MinutosTurno(e))
        return ResultadoTramo::HorasMal;
    // A segment that ends at 00:00 has 0 as its end minute, so it needs noche as well.
    if (MinutosTurno(e) < MinutosTurno(s) && !noche)
        return ResultadoTramo::CruzaMedianoche;
    if (TramoSolapado(tramos, s, e))
        return ResultadoTramo::Solapado;
    if (!tramos.isEmpty() && !partida)
        return ResultadoTramo::NoPartida;
    tramos.append({TextoHoraTurno(s), TextoHoraTurno(e)});
    // Comparing the texts gives the order in time because HH:mm is padded with zeros.
    std::stable_sort(tramos.begin(), tramos.end(),
                     [](const NodoTurno& x, const NodoTurno& y) { return x.inicio < y.inicio; });
    return ResultadoTramo::Anadido;
}

void TModeloTurno::QuitarTramo(int indice)
{
    if (indice >= 0 && indice < tramos.size())
        tramos.removeAt(indice);
}

void TModeloTurno::LimpiarTramos()
{
    tramos.clear();
    completo.clear();
}

bool TModeloTurno::CalcularHorasCorte()
{
    // Each segment is followed by one cut, and the last cut lies in the gap that runs round
    // midnight to the first segment. Without segments cortes is left as it was, so its hours can
    // still be reused later.
    completo.clear();
    int k = 0;
    if (tramos.isEmpty())
        return false;
    if (tramos.size() == 1) {
        completo.append(tramos.first());
        CorteEnHueco(tramos.first().fin, tramos.first().inicio, {}, k);
    } else {
        // CorteEnHueco overwrites cortes while it looks for earlier hours that still fit, so it
        // searches this copy.
        const QStringList previos = cortes;
        for (int i = 0; i < tramos.size(); ++i) {
            if (i > 0)
                CorteEnHueco(tramos[i - 1].fin, tramos[i].inicio, previos, k);
            completo.append(tramos[i]);
        }
        CorteEnHueco(tramos.last().fin, tramos.first().inicio, previos, k);
    }
    // k counts the cuts just written; what lies beyond belongs to a longer, earlier list.
    while (cortes.size() > k)
        cortes.removeLast();
    return true;
}

bool TModeloTurno::RecalcularHorasCorte()
{
    // With no earlier hours to find, CorteEnHueco falls back to the middle of each gap.
    cortes.clear();
    return CalcularHorasCorte();
}

void TModeloTurno::CorteEnHueco(const QString& fin, const QString& inicio, const QStringList& previos, int& k)
{
    const QTime e = HoraTurno(fin), s = HoraTurno(inicio);
    const int E = e.msecsSinceStartOfDay() / 1000, S = s.msecsSinceStartOfDay() / 1000;
    QString corte;
    for (const QString& p : previos) {
        const QTime t = HoraTurno(p);
        if (!t.isValid())
            continue;
        const int T = t.msecsSinceStartOfDay() / 1000;
        // T must lie strictly inside the gap. The test for 00:00 matters when a gap ends at
        // midnight: there S is 0 and T < S could not hold.
        const bool dentro = E < S ? (E < T && T < S) : E > S ? (T > E || T < S || p.trimmed() == QStringLiteral("00:00")) : false;
        if (dentro) {
            corte = TextoHoraTurno(t);
            break;
        }
    }
    if (corte.isEmpty()) {
        // A single segment 08:00 to 17:00 leaves E = 61200 and S = 28800, so L = 54000 and the
        // middle is 88200, taken modulo a day to 1800: the cut falls at 00:30.
        const int L = E <= S ? S - E : kSegundosDiaTurno - E + S;
        const int medio = (E + L / 2) % kSegundosDiaTurno;
        corte = TextoHoraTurno(QTime(medio / 3600, (medio % 3600) / 60));
    }
    completo.append({corte, QString()});
    while (cortes.size() <= k)
        cortes.append(QString());
    cortes[k] = corte;
    ++k;
}

bool TModeloTurno::LimitesCorte(int nodo, QString& min, QString& max) const
{
    if (nodo < 0 || nodo >= completo.size() || !completo[nodo].esCorte() || completo.isEmpty())
        return false;
    if (partida) {
        // The neighbours wrap round the list, so a cut at either end is bounded by the node at the
        // other end.
        const NodoTurno& antes = nodo > 0 ? completo[nodo - 1] : completo.last();
        const NodoTurno& despues = nodo + 1 < completo.size() ? completo[nodo + 1] : completo.first();
        min = antes.fin;
        max = despues.inicio;
    } else {
        min = completo.first().fin;
        max = completo.first().inicio;
    }
    return true;
}

void TModeloTurno::CambiarCorte(int nodo, const QString& nueva)
{
    if (nodo < 0 || nodo >= completo.size() || !completo[nodo].esCorte())
        return;
    // The old hour is the key into cortes, so this search has to come before the node is
    // overwritten. The new hour is not checked here against LimitesCorte.
    const int i = cortes.indexOf(completo[nodo].inicio);
    if (i >= 0)
        cortes[i] = nueva;
    completo[nodo].inicio = nueva;
}

void TModeloTurno::InsertarAlarmasDefecto(const TAjustesConfig& c)
{
    for (int dia = 1; dia <= 7; ++dia) {
        // The configuration counts the days from 0 and the thresholds from 1, hence dia - 1.
        const bool laborable = c.dias_laborables[std::size_t(dia - 1)];
        alarmasmin[std::size_t(dia)] = laborable ? FraccionDia(c.horas_min) : 0.0;
        alarmasmax[std::size_t(dia)] = laborable ? FraccionDia(c.horas_max) : 0.0;
    }
}

int GuardarTurnoNuevo(QSqlDatabase db, const DatosTurno& d)
{
    const QString sql = QStringLiteral("insert into turns (name, comments, checkweektime, weektime, dayalarms, almin, almax")
                        + ColumnasDiasTurno(QStringLiteral(", almin%1, almax%1")) + QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?")
                        + QStringLiteral(", ?, ?").repeated(7) + QStringLiteral(")\nreturning code");
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, sql, ValoresTurno(d));
    // The detail rows need the generated code, so it is read before they are inserted.
    const int codigo = Siguiente(q) ? q.value(0).toInt() : 0;
    q.finish();
    if (codigo <= 0)
        throw ErrorBaseDatos(QStringLiteral("La base de datos no ha devuelto el código del turno."));
    InsertarDetalleTurno(db, codigo, d.completo);
    t.confirmar();
    return codigo;
}

void GuardarTurnoEditado(QSqlDatabase db, int codigo, const DatosTurno& d)
{
    const QString sql = QStringLiteral("update turns set name = ?, comments = ?, checkweektime = ?, weektime = ?, dayalarms = ?, "
                                       "almin = ?, almax = ?")
                        + ColumnasDiasTurno(QStringLiteral(", almin%1 = ?, almax%1 = ?")) + QStringLiteral(" where code = ?");
    QVariantList v = ValoresTurno(d);
    v << codigo;
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, sql, v);
    // No updated row means the shift has gone; throwing here keeps detail rows from being stored
    // for it.
    if (q.numRowsAffected() == 0)
        throw ErrorBaseDatos(QStringLiteral("El turno ya no existe."));
    Ejecutar(db, QStringLiteral("delete from turndet where turn = ?"), {codigo});
    InsertarDetalleTurno(db, codigo, d.completo);
    t.confirmar();
}

bool CargarTurno(QSqlDatabase db, int codigo, DatosTurno& d, TModeloTurno& m)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select * from turns where code = ?"), {codigo});
    if (!Siguiente(q))
        return false;
    const auto v = [&q](const char* c) { return q.value(QString::fromLatin1(c)); };
    // Both outputs are reset only once the shift is found, so they keep their contents when false
    // is returned.
    d = DatosTurno();
    d.nombre = TextoBD(v("name"));
    d.observaciones = v("comments").toString();
    d.semanal = BooleanoBD(v("checkweektime"));
    d.horasSemana = d.semanal ? v("weektime").toInt() : 0;
    d.alarmasDia = BooleanoBD(v("dayalarms"));
    d.maxHoras = v("almax").toDouble() / 24;
    d.minHoras = v("almin").toDouble() / 24;
    m = TModeloTurno();
    for (int dia = 1; dia <= 7; ++dia) {
        d.alarmasmin[std::size_t(dia)] = m.alarmasmin[std::size_t(dia)] = q.value(QStringLiteral("almin%1").arg(dia)).toDouble() / 24;
        d.alarmasmax[std::size_t(dia)] = m.alarmasmax[std::size_t(dia)] = q.value(QStringLiteral("almax%1").arg(dia)).toDouble() / 24;
    }
    // The order is by hour, not by gap: a cut at 00:30 comes before a segment at 08:00.
    // CalcularHorasCorte finds old cuts by their hour, so it does not depend on this order.
    QSqlQuery det = Ejecutar(db, QStringLiteral("select hini, hend, cut from turndet where turn = ? order by hini"), {codigo});
    while (Siguiente(det)) {
        const QString ini = TextoHoraTurno(det.value(0).toTime());
        if (BooleanoBD(det.value(2))) {
            m.completo.append({ini, QString()});
            m.cortes.append(ini);
        } else {
            NodoTurno n{ini, TextoHoraTurno(det.value(1).toTime()), true};
            m.tramos.append(n);
            m.completo.append(n);
            if (det.value(0).toTime() > det.value(1).toTime())
                m.noche = true;
        }
    }
    m.partida = m.tramos.size() > 1;
    d.completo = m.completo;
    return true;
}
