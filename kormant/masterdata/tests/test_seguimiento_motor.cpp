// The contract follow-up engine over a real database copy and the work
// database: the walk of the readings into visits, the matching of services
// to contract lines, and the completion of every line period by period.
#include "kormant/masterdata/seguimiento_contratos.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/bd_local.h"
#include "tests/support/datos_presencia.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Weeks of the contract: 2-8, 9-15, 16-22 (today's), 23-29 March 2026.
const QDate kInicioSeguim(2026, 3, 2);
// Four whole weeks, Monday to Sunday, so a weekly line has exactly four periods and none is cut
// short.
const QDate kFinSeguim(2026, 3, 29);
// A Wednesday: weeks 1 and 2 have elapsed, week 3 is under way and week 4 lies ahead, which gives
// one run all three kinds of period.
const QDate kHoySeguim(2026, 3, 18);
constexpr int kClienteSeg = 1, kOtroClienteSeg = 2, kPepeSeg = 1, kJuanSeg = 2;
// No contract line is created for kSeg3; it stands for a service that is read but not contracted.
constexpr int kSeg1 = 11, kSeg2 = 12, kSeg3 = 13, kSeg4 = 14;

QDateTime MomentoSeg(int dia, int h, int m = 0) { return QDateTime(QDate(2026, 3, dia), QTime(h, m)); }

// An arrival at a client. The last field holds the travel time as a fraction of a day, so the
// hours given here are divided by 24: 0.5 h is stored as about 0.0208.
TLecturaSeguimiento EntradaSeg(int op, int cli, const QDateTime& t, double trasladoHoras = 0)
{
    return {op, t, 0, 0, QLatin1Char('I'), cli, 0, trasladoHoras / 24.0};
}
// A departure. The same last field now holds the length of the stay. It is passed in and not
// worked out from the arrival, so a case must keep its times and hours consistent by hand.
TLecturaSeguimiento SalidaSeg(int op, int cli, const QDateTime& t, double horas)
{
    return {op, t, 0, 0, QLatin1Char('O'), cli, 0, horas / 24.0};
}
// The reading of a service within a stay: no direction and no duration, just the client and the
// service number.
TLecturaSeguimiento ServicioSeg(int op, int cli, int servicio, const QDateTime& t) { return {op, t, 0, 0, QChar(), cli, servicio, 0}; }
// A cut belongs to a guard and to no client. Its sign matters to the walk: a positive cut lets
// pending travel be added to the presence, a negative one does not.
TLecturaSeguimiento CorteSeg(int op, const QDateTime& t, int corte) { return {op, t, 0, corte, QChar(), 0, 0, 0}; }

// Presence and travel are in hours here, as in the rows that the engine writes, while the readings
// above carry fractions of a day.
struct FilaEsperadaSeg {
    int servicio;
    int operarioreal;
    double presencia;
    double traslado;
};

// Readings in time order and the visits they must produce. The two flags are written to the client
// before the run; as aggregate members they are positional, so a case that sets journeypres has to
// spell out nopres first.
struct CasoWalkSeg {
    const char* nombre;
    QList<TLecturaSeguimiento> lecturas;
    QList<FilaEsperadaSeg> filas;   // made visits, by service then hours
    bool nopres = false;
    bool journeypres = false;
};

class SeguimientoMotor : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone. Without this
        // check the inserts below would run on a database that may not be open.
        if (HasFatalFailure())
            return;
        // The work database must be open before motor() hands it to an engine.
        ASSERT_TRUE(AbrirBaseTemporal());
        sql(QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
        sql(QStringLiteral("insert into clients (code, name, disabled, zone, altcode, state) values (?, 'Almacenes Sur', 'F', 1, 'C-01', 'Sevilla')"),
            {kClienteSeg});
        cliente(kOtroClienteSeg, QStringLiteral("Otro cliente"));
        // Pepe costs 10 per hour of presence and has S1 as his default service, which is used for
        // a stay without a service reading. The cost totals checked later rest on the 10: 2 h give
        // 20.
        sql(QStringLiteral("insert into workers (code, name, disabled, whcost, jhcost, defservice) values (?, 'Pepe', 'F', 10, 4, ?)"),
            {kPepeSeg, kSeg1});
        operario(kJuanSeg, QStringLiteral("Juan"));
        // Numbers 11 to 14 become the names S1 to S4.
        for (int s : {kSeg1, kSeg2, kSeg3, kSeg4})
            sql(QStringLiteral("insert into services (code, name) values (?, ?)"), {s, QStringLiteral("S%1").arg(s - 10)});
        sql(QStringLiteral("insert into contracts (code, extcode, client, clientname, zone, dini, dend, active, expired) "
                           "values (1, 'EXT-1', ?, 'Almacenes Sur', 1, ?, ?, 'T', 'F')"),
            {kClienteSeg, kInicioSeguim, kFinSeguim});
        // S1: 3 a week, Pepe's, 2 h, 20 a visit; S2: once a week, any guard, per hour 15;
        // S4: once a week, Juan's (the default service of nobody).
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (1, ?, 'Ronda', ?, 3, 1, 2, 31, 2, 20, 1)"),
            {kSeg1, kPepeSeg});
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (1, ?, 'Revisión', 0, 1, 1, 2, 31, 1, 15, 0)"),
            {kSeg2});
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (1, ?, 'Llaves', ?, 1, 1, 2, 31, 1, 15, 0)"),
            {kSeg4, kJuanSeg});
    }
    // The reverse of SetUp: the work database is closed before the base fixture takes down the
    // main one.
    void TearDown() override
    {
        CerrarBaseTemporal();
        PruebaMaestros::TearDown();
    }
    // Builds an engine with a fixed today and with its reader of readings replaced by the given
    // list, so a test decides exactly what was read. Alerts are collected in the fixture. Because
    // that callback holds a pointer to the fixture, the engine must not outlive the test.
    std::unique_ptr<TSeguimientoContratos> motor(const QList<TLecturaSeguimiento>& lecturas)
    {
        auto m = std::make_unique<TSeguimientoContratos>(db(), BaseTemporal());
        m->hoy = kHoySeguim;
        // The list is captured by value because callers pass temporaries, while the engine calls
        // back later. Both ends of the range are included, so a reading at 23:59:59 on the last
        // day arrives only if the engine asks up to that second.
        m->lecturas = [lecturas](const QDateTime& desde, const QDateTime& hasta) {
            QList<TLecturaSeguimiento> r;
            for (const auto& l : lecturas)
                if (l.datetime >= desde && l.datetime <= hasta)
                    r.append(l);
            return r;
        };
        m->alerta = [this](const QString& t) { alertas << t; };
        return m;
    }
    static TFiltroSQL Contrato1()
    {
        TFiltroSQL f;
        f.y(QStringLiteral("code = ?"), {1});
        return f;
    }
    // Filled by the engines that motor() creates; a walk that goes well leaves it empty.
    QStringList alertas;
};

class SeguimientoWalk : public SeguimientoMotor, public ::testing::WithParamInterface<CasoWalkSeg> {};

TEST_P(SeguimientoWalk, EscribeLasVisitasHechas)
{
    const CasoWalkSeg& c = GetParam();
    // Both flags are written for every case, so the client's state comes from the case alone.
    sql(QStringLiteral("update clients set nopres = ?, journeypres = ? where code = ?"),
        {c.nopres ? QStringLiteral("T") : QStringLiteral("F"), c.journeypres ? QStringLiteral("T") : QStringLiteral("F"), kClienteSeg});
    auto m = motor(c.lecturas);
    // The empty second filter keeps all three lines of the contract, so matching a service to its
    // line is part of what is tested.
    m->SeguimientoContratos(Contrato1(), {});
    // Visits not made and forecasts have no fechahora; this leaves the visits written by the walk.
    QList<TFilaSeguimiento> filas = m->Filas(QStringLiteral("fechahora is not null"));
    // The order of rows in the work database is not relied on. Sorting by service and then by
    // hours gives the order in which the cases list their rows.
    std::sort(filas.begin(), filas.end(), [](const TFilaSeguimiento& a, const TFilaSeguimiento& b) {
        return std::make_pair(a.value(QStringLiteral("servicio")).toInt(), a.value(QStringLiteral("presencia")).toDouble())
               < std::make_pair(b.value(QStringLiteral("servicio")).toInt(), b.value(QStringLiteral("presencia")).toDouble());
    });
    // Fatal on purpose: with a different number of rows the indexed access below could run past
    // the end of a list.
    ASSERT_EQ(filas.size(), c.filas.size()) << c.nombre;
    for (int i = 0; i < filas.size(); ++i) {
        const auto& f = filas.at(i);
        const auto& e = c.filas.at(i);
        EXPECT_EQ(f.value(QStringLiteral("servicio")).toInt(), e.servicio) << c.nombre << " fila " << i;
        EXPECT_EQ(f.value(QStringLiteral("operarioreal")).toInt(), e.operarioreal) << c.nombre << " fila " << i;
        EXPECT_NEAR(f.value(QStringLiteral("presencia")).toDouble(), e.presencia, 1e-6) << c.nombre << " fila " << i;
        EXPECT_NEAR(f.value(QStringLiteral("traslado")).toDouble(), e.traslado, 1e-6) << c.nombre << " fila " << i;
    }
    EXPECT_TRUE(alertas.isEmpty()) << alertas.join(QLatin1Char('\n')).toStdString();
}

// Several services in one stay share it equally: 2 h present and 1 h of travel with S1 and S2 give
// 1 h and 0.5 h each, and a service read twice counts as two. A service without a line writes
// nothing, even though the guard has a default. With journeypres, travel of 0.5 h joins the
// presence (2 + 0.5 = 2.5, travel 0) when the same guard goes on to another client or a positive
// cut follows. A change of guard or a negative cut closes the visit with 2 and 0.5 kept apart.
INSTANTIATE_TEST_SUITE_P(
    Casos, SeguimientoWalk,
    ::testing::Values(
        CasoWalkSeg{"un servicio",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 0.5), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {{kSeg1, kPepeSeg, 2, 0.5}}},
        CasoWalkSeg{"dos servicios a medias",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 1), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  ServicioSeg(kPepeSeg, kClienteSeg, kSeg2, MomentoSeg(3, 10, 6)), SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {{kSeg1, kPepeSeg, 1, 0.5}, {kSeg2, kPepeSeg, 1, 0.5}}},
        CasoWalkSeg{"servicio leído dos veces",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 6)), SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {{kSeg1, kPepeSeg, 1, 0}, {kSeg1, kPepeSeg, 1, 0}}},
        CasoWalkSeg{"servicio sin línea: nada y sin servicio por defecto",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg3, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {}},
        CasoWalkSeg{"servicio por defecto del operario",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {{kSeg1, kPepeSeg, 2, 0}}},
        CasoWalkSeg{"sin servicio por defecto no hay fila",
                 {EntradaSeg(kJuanSeg, kClienteSeg, MomentoSeg(3, 10)), SalidaSeg(kJuanSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {}},
        CasoWalkSeg{"línea de cualquier operario",
                 {EntradaSeg(kJuanSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kJuanSeg, kClienteSeg, kSeg2, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kJuanSeg, kClienteSeg, MomentoSeg(3, 11), 1)},
                 {{kSeg2, kJuanSeg, 1, 0}}},
        CasoWalkSeg{"cliente sin presencia",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)},
                 {},
                 true},
        CasoWalkSeg{"traslado como presencia",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 0.5), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2), EntradaSeg(kPepeSeg, kOtroClienteSeg, MomentoSeg(3, 13))},
                 {{kSeg1, kPepeSeg, 2.5, 0}},
                 false,
                 true},
        CasoWalkSeg{"cambio de operario cierra sin sumar el traslado",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 0.5), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2), EntradaSeg(kJuanSeg, kOtroClienteSeg, MomentoSeg(3, 13))},
                 {{kSeg1, kPepeSeg, 2, 0.5}},
                 false,
                 true},
        CasoWalkSeg{"corte negativo cierra sin sumar el traslado",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 0.5), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2), CorteSeg(kPepeSeg, MomentoSeg(3, 22), -1)},
                 {{kSeg1, kPepeSeg, 2, 0.5}},
                 false,
                 true},
        CasoWalkSeg{"corte positivo suma antes el traslado",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10), 0.5), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2), CorteSeg(kPepeSeg, MomentoSeg(3, 22), 1)},
                 {{kSeg1, kPepeSeg, 2.5, 0}},
                 false,
                 true},
        CasoWalkSeg{"estancias seguidas en el mismo cliente se suman",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 11), 1), EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 11, 30), 0.5),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12, 30), 1)},
                 {{kSeg1, kPepeSeg, 2, 0.5}}},
        CasoWalkSeg{"lecturas en otro cliente cierran la visita y no escriben",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 11), 1), EntradaSeg(kPepeSeg, kOtroClienteSeg, MomentoSeg(3, 12)),
                  ServicioSeg(kPepeSeg, kOtroClienteSeg, kSeg2, MomentoSeg(3, 12, 5)), SalidaSeg(kPepeSeg, kOtroClienteSeg, MomentoSeg(3, 13), 1)},
                 {{kSeg1, kPepeSeg, 1, 0}}},
        CasoWalkSeg{"lecturas del último día hasta las 23:59:59",
                 {EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(29, 22)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(29, 22, 5)),
                  SalidaSeg(kPepeSeg, kClienteSeg, QDateTime(QDate(2026, 3, 29), QTime(23, 59, 59)), 2)},
                 {{kSeg1, kPepeSeg, 2, 0}}}),
    [](const ::testing::TestParamInfo<CasoWalkSeg>& i) {
        // Test names allow letters, digits and underscores, which the case titles with their
        // blanks and accents do not meet. The number is the position in the list from 0, so a case
        // inserted in the middle renames those after it; the title appears in the failure
        // messages.
        return "caso" + std::to_string(i.index);
    });

TEST_F(SeguimientoMotor, CompletaLosPeriodosConTotalesFaltasYPrevision)
{
    // A client holiday on the Thursday of today's week names its forecast row.
    sql(QStringLiteral("insert into calendar (cyear, cdate, type, name, client) values (2026, ?, 1, 'San José', ?)"),
        {QDate(2026, 3, 19), kClienteSeg});
    // One visit of 2 h on Tuesday 3 March, against a promise of three a week. It leaves two visits
    // missing in week 1 and three in week 2.
    auto m = motor({EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 10)), ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(3, 10, 5)),
                    SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(3, 12), 2)});
    // The second filter restricts the run to the S1 line; the other two lines would add rows of
    // their own to every period.
    ASSERT_EQ(m->SeguimientoContratos(Contrato1(), TFiltroSQL().y(QStringLiteral("service = ?"), {kSeg1})),
              TSeguimientoContratos::Fin::Completo);
    const QList<TFilaSeguimiento> f = m->Filas();
    // A null acumVisitas means that the row must carry no totals at all, which is not the same as
    // totals of zero.
    struct Esperada {
        int periodo;
        QString nombreoperario;
        QDate diaprev;
        int contador;
        QVariant acumVisitas;
        QVariant acumPresencias;
        QString comentario;
    };
    // Promised visits add up by week, 3, 6, 9, while the made ones stay at 1. All the rows of a
    // period carry the totals at its end, the made visit included. Forecast days are working days
    // of the line, from today in week 3 and from Monday in week 4.
    const QList<Esperada> esperadas{
        {1, QStringLiteral("Pepe"), {}, 1, 3, 1, {}},
        {1, QStringLiteral("No realizado"), {}, 1, 3, 1, {}},
        {1, QStringLiteral("No realizado"), {}, 1, 3, 1, {}},
        {2, QStringLiteral("No realizado"), {}, 0, 6, 1, {}},
        {2, QStringLiteral("No realizado"), {}, 0, 6, 1, {}},
        {2, QStringLiteral("No realizado"), {}, 0, 6, 1, {}},
        // Today's week: three forecast rows from today on, with the totals so far.
        {3, QStringLiteral("Pepe"), QDate(2026, 3, 18), 0, 9, 1, {}},
        {3, QStringLiteral("Pepe"), QDate(2026, 3, 19), 0, 9, 1, QStringLiteral("San José")},
        {3, QStringLiteral("Pepe"), QDate(2026, 3, 20), 0, 9, 1, {}},
        // Next week: forecast without totals.
        {4, QStringLiteral("Pepe"), QDate(2026, 3, 23), 0, {}, {}, {}},
        {4, QStringLiteral("Pepe"), QDate(2026, 3, 24), 0, {}, {}, {}},
        {4, QStringLiteral("Pepe"), QDate(2026, 3, 25), 0, {}, {}, {}},
    };
    ASSERT_EQ(f.size(), esperadas.size());
    QList<TFilaSeguimiento> ordenadas = f;
    // Period first, then the made visit before the rest, then the forecast day. The missed rows of
    // a period tie, as they have no day, but they are alike in all the fields compared, so their
    // order does not matter.
    std::stable_sort(ordenadas.begin(), ordenadas.end(), [](const TFilaSeguimiento& a, const TFilaSeguimiento& b) {
        const auto ka = std::make_tuple(a.value(QStringLiteral("periodo")).toInt(), !a.value(QStringLiteral("fechahora")).isNull() ? 0 : 1,
                                        a.value(QStringLiteral("diaprev")).toDate());
        const auto kb = std::make_tuple(b.value(QStringLiteral("periodo")).toInt(), !b.value(QStringLiteral("fechahora")).isNull() ? 0 : 1,
                                        b.value(QStringLiteral("diaprev")).toDate());
        return ka < kb;
    });
    for (int i = 0; i < esperadas.size(); ++i) {
        const auto& r = ordenadas.at(i);
        const auto& e = esperadas.at(i);
        EXPECT_EQ(r.value(QStringLiteral("periodo")).toInt(), e.periodo) << i;
        EXPECT_EQ(r.value(QStringLiteral("nombreoperario")).toString(), e.nombreoperario) << i;
        EXPECT_EQ(r.value(QStringLiteral("diaprev")).toDate(), e.diaprev) << i;
        EXPECT_EQ(r.value(QStringLiteral("contador")).toInt(), e.contador) << i;
        // Null is compared before any value, because toInt() turns a null into 0 and would hide
        // the difference between no totals and zero.
        EXPECT_EQ(r.value(QStringLiteral("acum_visitas")).isNull(), e.acumVisitas.isNull()) << i;
        if (!e.acumVisitas.isNull()) {
            EXPECT_EQ(r.value(QStringLiteral("acum_visitas")).toInt(), e.acumVisitas.toInt()) << i;
            EXPECT_EQ(r.value(QStringLiteral("acum_presencias")).toInt(), e.acumPresencias.toInt()) << i;
            // One visit of 2 h: the amount is 20 because the line is priced per visit, and the
            // cost is 2 h x 10 = 20. The promised hours follow the promised visits at 2 h each, so
            // 6, 12 and 18.
            EXPECT_NEAR(r.value(QStringLiteral("acum_presencia")).toDouble(), 2.0, 1e-6) << i;
            EXPECT_NEAR(r.value(QStringLiteral("acum_importe")).toDouble(), 20.0, 1e-6) << i;
            EXPECT_NEAR(r.value(QStringLiteral("acum_coste_presencia")).toDouble(), 20.0, 1e-6) << i;
            EXPECT_NEAR(r.value(QStringLiteral("acum_horas")).toDouble(), 2.0 * e.acumVisitas.toInt(), 1e-6) << i;
        }
        EXPECT_EQ(r.value(QStringLiteral("comentarioprev")).toString(), e.comentario) << i;
        // A missed visit has guard 0, and a forecast has a null guard. The dif column is the
        // visits made less those promised: 1 - 3 = -2 in week 1 and 0 - 3 = -3 in week 2.
        if (e.nombreoperario == QLatin1String("No realizado")) {
            EXPECT_EQ(r.value(QStringLiteral("operarioreal")).toInt(), 0) << i;
            EXPECT_EQ(r.value(QStringLiteral("dif")).toInt(), e.contador - 3) << i;
        } else if (e.diaprev.isValid()) {
            EXPECT_TRUE(r.value(QStringLiteral("operarioreal")).isNull()) << i;
        }
    }
    // The made visit: first of its period, hours and money from its line and guard.
    const auto& hecha = ordenadas.first();
    // The period is the whole week of the contract, not the day of the visit.
    EXPECT_EQ(hecha.value(QStringLiteral("iniper")).toDate(), kInicioSeguim);
    EXPECT_EQ(hecha.value(QStringLiteral("finper")).toDate(), QDate(2026, 3, 8));
    // Present for 2 h of the 2 h promised.
    EXPECT_NEAR(hecha.value(QStringLiteral("diferencia")).toDouble(), 0.0, 1e-6);
    EXPECT_EQ(hecha.value(QStringLiteral("dif")).toInt(), 1 - 3);
    EXPECT_EQ(hecha.value(QStringLiteral("nombrecliente")).toString(), QStringLiteral("Almacenes Sur"));
    // The row shows the contract's extcode, EXT-1, and not its number 1.
    EXPECT_EQ(hecha.value(QStringLiteral("codigo")).toString(), QStringLiteral("EXT-1"));
    EXPECT_EQ(hecha.value(QStringLiteral("nombrezona")).toString(), QStringLiteral("Norte"));
}

TEST_F(SeguimientoMotor, UnaPrevisionPasadaNoSeGuardaYUnContratoSinLineasAvisa)
{
    // Natural days of 7: today's period started on the 16th, so a forecast
    // of InicioPeriodo + (m - 1) lies before today for the first two.
    sql(QStringLiteral("update contrdet set period = 1, pernum = 7 where service = ?"), {kSeg1});
    // Contract 2 is given no lines, which must lead to a notice while contract 1 is still
    // processed in the same run.
    sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) values (2, ?, 'Otro', ?, ?, 'T', 'F')"),
        {kOtroClienteSeg, kInicioSeguim, kFinSeguim});
    auto m = motor({});
    QStringList avisos;
    // Notices arrive through a callback of their own, apart from the alerts that motor() collects.
    m->aviso = [&](const QString& t, int) { avisos << t; };
    TFiltroSQL todos;
    todos.y(QStringLiteral("code in (?, ?)"), {1, 2});
    m->SeguimientoContratos(todos, TFiltroSQL().y(QStringLiteral("service = ?"), {kSeg1}));
    // The whole list is compared, so contract 1 must not cause a notice of its own.
    EXPECT_EQ(avisos, QStringList{QStringLiteral("El contrato 2 no contiene servicios.")});
    // Periods of 7 days from 2 March start on the 2nd, 9th and 16th, so the third is today's. Its
    // three visits would fall on the 16th, 17th and 18th.
    const auto actual = m->Filas(QStringLiteral("periodo = 3"));
    ASSERT_EQ(actual.size(), 1);   // 16 and 17 dropped, 18 kept
    // Today itself does not count as past.
    EXPECT_EQ(actual.first().value(QStringLiteral("diaprev")).toDate(), kHoySeguim);
}

TEST_F(SeguimientoMotor, CancelarEntreContratosPara)
{
    // With contract 1 from SetUp this makes five contracts, enough to stop well before the end.
    for (int c = 2; c <= 5; ++c)
        sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) values (?, ?, 'Otro', ?, ?, 'T', 'F')"),
            {c, kOtroClienteSeg, kInicioSeguim, kFinSeguim});
    auto m = motor({});
    int hechos = 0;
    // The engine reports how many contracts are done, and the cancel question answers from that
    // same count. It turns true once two are done.
    m->progreso = [&](int h, int) { hechos = h; };
    m->cancelar = [&] { return hechos >= 2; };
    TFiltroSQL todos;
    todos.y(QStringLiteral("code > ?"), {0});
    EXPECT_EQ(m->SeguimientoContratos(todos, {}), TSeguimientoContratos::Fin::Cancelado);
    // The third contract was not started: the question is asked between contracts and the answer
    // acts at once.
    EXPECT_EQ(hechos, 2);
    // Contract 1 has three lines that would otherwise leave missed visits and forecasts here.
    EXPECT_TRUE(m->Filas().isEmpty()) << "nothing is completed after a cancel";
}

TEST_F(SeguimientoMotor, UnFiltroDeTextoNoSeEmpalmaEnLaConsulta)
{
    auto m = motor({});
    TFiltroSQL f;
    // The value travels as a bound parameter and is compared as a whole with extcode, so no
    // contract matches. Pasted into the SQL text, its quotes would make the condition true for
    // every row, and contract 1 would be found.
    f.y(QStringLiteral("extcode = ?"), {QStringLiteral("x' or '1' = '1")});
    EXPECT_EQ(m->SeguimientoContratos(f, {}), TSeguimientoContratos::Fin::SinContratos);
}

// The readings of the generator through the real regs4pc.
TEST_F(SeguimientoMotor, LeeLasVisitasDeRegs4pc)
{
    // The work database is closed first and reopened after the main one has been set up again.
    // Calling the ConBaseDatos level directly skips this fixture's own SetUp, so its clients,
    // guards and contract are not inserted a second time beside the generated ones.
    CerrarBaseTemporal();
    prueba::ConBaseDatos::TearDown();
    prueba::ConBaseDatos::SetUp();
    ASSERT_TRUE(AbrirBaseTemporal());
    prueba::OpcionesDatosPresencia o;
    // A single guard, so that the guard of every visit found can be checked against the one
    // generated.
    o.operarios = 1;
    o.clientes = 2;
    o.servicios = 1;
    o.dias = 2;
    o.turnos = false;
    o.festivos = false;
    prueba::DatosPresencia d;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d, error)) << error.toStdString();
    ASSERT_FALSE(d.contratos.isEmpty());
    // Built directly and not through motor(), which would replace the reader with a fixed list;
    // here the engine has to fetch the readings itself.
    TSeguimientoContratos m(db(), BaseTemporal());
    // The day after the last generated one, so all the generated days are in the past.
    m.hoy = d.hasta.addDays(1);
    QStringList al;
    m.alerta = [&](const QString& t) { al << t; };
    TFiltroSQL f;
    f.y(QStringLiteral("code = ?"), {d.contratos.first()});
    ASSERT_EQ(m.SeguimientoContratos(f, {}), TSeguimientoContratos::Fin::Completo);
    EXPECT_TRUE(al.isEmpty()) << al.join(QLatin1Char('\n')).toStdString();
    const auto hechas = m.Filas(QStringLiteral("fechahora is not null"));
    // Without any visit the loop below would check nothing and the test would pass.
    ASSERT_FALSE(hechas.isEmpty());
    for (const auto& h : hechas) {
        EXPECT_EQ(h.value(QStringLiteral("operarioreal")).toInt(), d.operarios.first());
        EXPECT_GT(h.value(QStringLiteral("presencia")).toDouble(), 0.0);
        EXPECT_GE(h.value(QStringLiteral("fechahora")).toDateTime().date(), d.desde);
        // Made visits are numbered from 1 within their period; 0 is the count seen in periods
        // without any.
        EXPECT_GE(h.value(QStringLiteral("contador")).toInt(), 1);
    }
}

TEST_F(SeguimientoMotor, LasVistasDelResultadoSiguenLasOpciones)
{
    // Two visits in week 1 (below its promise of 3), three in week 2 (complete).
    QList<TLecturaSeguimiento> l;
    // Tuesday and Wednesday of week 1, then Monday to Wednesday of week 2, each with a stay of 1
    // h.
    for (int dia : {3, 4, 9, 10, 11}) {
        l << EntradaSeg(kPepeSeg, kClienteSeg, MomentoSeg(dia, 10)) << ServicioSeg(kPepeSeg, kClienteSeg, kSeg1, MomentoSeg(dia, 10, 5))
          << SalidaSeg(kPepeSeg, kClienteSeg, MomentoSeg(dia, 11), 1);
    }
    const TFiltroSQL soloS1 = TFiltroSQL().y(QStringLiteral("service = ?"), {kSeg1});
    // One view and what must be left of the result: which periods, how many visit rows in each,
    // and how many forecast rows after them.
    struct Caso {
        const char* nombre;
        TVistaSeguimiento vista;
        QList<int> periodos;          // periods shown
        QList<int> visitasPorPeriodo;
        int prevision;                // forecast rows
    };
    TVistaSeguimiento todo, noHechas, hechas, siete;
    noHechas.soloNoRealizadas = true;
    hechas.soloRealizadas = true;
    siete.horizonte = true;
    // Six days from today, the 18th, reach to the 24th. Of the forecasts for 23, 24 and 25 March
    // the last one drops out.
    siete.diasFuturo = 6;
    // In the full view week 1 has two made visits and one missed, week 2 three made, and today's
    // week its three pending rows, which count as visits of the period. The forecast list holds
    // the three of week 4. Showing what was not made leaves one row in week 1 and removes the
    // complete week 2. Showing what was made leaves two and three rows and removes today's week.
    // Neither choice touches the forecast list.
    const Caso casos[] = {
        {"todo", todo, {1, 2, 3}, {3, 3, 3}, 3},
        {"solo no realizadas", noHechas, {1, 3}, {1, 3}, 3},
        {"solo realizadas", hechas, {1, 2}, {2, 3}, 3},
        {"previsión de 6 días", siete, {1, 2, 3}, {3, 3, 3}, 2},
    };
    for (const Caso& c : casos) {
        // A new engine for each view, with the view set before the run and the result asked for
        // after it.
        auto m = motor(l);
        m->vista = c.vista;
        ASSERT_EQ(m->SeguimientoContratos(Contrato1(), soloS1), TSeguimientoContratos::Fin::Completo);
        // Turns the flat rows of the work database into contracts, their lines, and for each line
        // its periods and its forecast.
        const TResultadoSeguimiento r = m->MostrarResultado();
        ASSERT_EQ(r.contratos.size(), 1);
        ASSERT_EQ(r.contratos.first().lineas.size(), 1);
        const auto& linea = r.contratos.first().lineas.first();
        EXPECT_EQ(linea.datos.value(QStringLiteral("nombreperiodo")).toString(), QStringLiteral("Semanas"));
        QList<int> periodos, visitas;
        for (const auto& p : linea.periodos) {
            periodos << p.datos.value(QStringLiteral("periodo")).toInt();
            visitas << int(p.visitas.size());
        }
        EXPECT_EQ(periodos, c.periodos) << c.nombre;
        EXPECT_EQ(visitas, c.visitasPorPeriodo) << c.nombre;
        EXPECT_EQ(linea.prevision.size(), c.prevision) << c.nombre;
        // The forecast list is for periods still to begin. Week 3 started on the 16th, before
        // today, so its pending rows belong to the period and must not appear here as well.
        for (const auto& f : linea.prevision)
            EXPECT_GE(f.value(QStringLiteral("iniper")).toDate(), kHoySeguim) << c.nombre;
    }
}
}  // namespace
