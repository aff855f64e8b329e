// Period rules of contract lines and the contract state, as tables of cases.
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/periodos_contrato.h"
#include "shared/estado.h"

#include <gtest/gtest.h>

namespace {

// Takes year, month, day in QDate's own order. An impossible combination such as 2026, 2, 30 gives
// an invalid date and no error, so a slip in a table row surfaces as a failed comparison, not as a
// crash.
QDate D(int a, int m, int d) { return QDate(a, m, d); }

// Monday to Friday ticked, as a new installation has them.
class PeriodosContrato : public ::testing::Test {
protected:
    // The working-day rules read the global settings, not an argument, so the ticked days have to
    // be fixed here before any case calls them.
    void SetUp() override
    {
        // The copy must come before the assignment below; the other way round, TearDown would put
        // the test week back as if it were the previous setting.
        guardados_ = ajustes.dias_laborables;
        ajustes.dias_laborables = {true, true, true, true, true, false, false};
    }
    // Runs even when a fatal assertion ends a test early, so a test may change the ticked days
    // freely without undoing it.
    void TearDown() override { ajustes.dias_laborables = guardados_; }
    // One flag per weekday, Monday at index 0, so Saturday is index 5 and Sunday index 6.
    std::array<bool, 7> guardados_{};
};

// Each rule cuts the contract differently: months follow the calendar, weeks run Monday to Sunday,
// years turn on the contract's anniversary, and the day rules count from the start. A contract of
// 15 March 2026 to 14 March 2027 therefore has a short first month, 15 to 31 March, and a short
// last one, 1 to 14 March.
TEST_F(PeriodosContrato, PeriodoQueContieneUnDia)
{
    // 2 March 2026 is a Monday; 4 March a Wednesday.
    const struct {
        const char* caso;
        // cada is the period's length in units of tipo: perSemanas with 2 means fortnights.
        // Starting on Wednesday 4 March, the first fortnight is counted from Monday 2 March and so
        // ends on Sunday 15; the second runs from 16 to 29 March.
        int tipo, cada;
        // Contract start, contract end and the day asked about. The day may lie outside the
        // contract: before the start it belongs to period 1, after the end to the last period.
        QDate inicio, fin, fecha;
        // Periods are numbered from 1. With five-day working periods from Monday 2 March, Friday 6
        // is still in 1, and Saturday 7 already belongs to 2, which opens on Monday 9.
        int indice;
        // Expected first and last day of the period, both inclusive. The names differ from inicio
        // and fin because those are the limits of the whole contract.
        QDate ini, finp;
    } casos[] = {
        {"meses: abril es el periodo 2", perMeses, 1, D(2026, 3, 15), D(2027, 3, 14), D(2026, 4, 2), 2, D(2026, 4, 1), D(2026, 4, 30)},
        {"meses: el primero empieza en el inicio", perMeses, 1, D(2026, 3, 15), D(2027, 3, 14), D(2026, 3, 20), 1, D(2026, 3, 15),
         D(2026, 3, 31)},
        {"meses: despues del fin, el ultimo", perMeses, 1, D(2026, 3, 15), D(2027, 3, 14), D(2027, 6, 1), 13, D(2027, 3, 1),
         D(2027, 3, 14)},
        {"semanas de 2: el primero hasta el domingo siguiente", perSemanas, 2, D(2026, 3, 4), D(2026, 12, 31), D(2026, 3, 4), 1,
         D(2026, 3, 4), D(2026, 3, 15)},
        {"semanas de 2: el segundo desde el lunes", perSemanas, 2, D(2026, 3, 4), D(2026, 12, 31), D(2026, 3, 16), 2, D(2026, 3, 16),
         D(2026, 3, 29)},
        {"anos: de julio a junio", perAnos, 1, D(2026, 7, 1), D(2029, 6, 30), D(2027, 1, 15), 1, D(2026, 7, 1), D(2027, 6, 30)},
        {"anos: el segundo", perAnos, 1, D(2026, 7, 1), D(2029, 6, 30), D(2027, 7, 1), 2, D(2027, 7, 1), D(2028, 6, 30)},
        {"anos: 29 de febrero pasa a 28", perAnos, 1, D(2024, 2, 29), D(2027, 12, 31), D(2026, 3, 1), 3, D(2026, 2, 28),
         D(2027, 2, 27)},
        {"naturales de 7: el dia 7 en el 1", perDiasNaturales, 7, D(2026, 3, 1), D(2026, 12, 31), D(2026, 3, 7), 1, D(2026, 3, 1),
         D(2026, 3, 7)},
        {"naturales de 7: el dia 8 abre el 2", perDiasNaturales, 7, D(2026, 3, 1), D(2026, 12, 31), D(2026, 3, 8), 2, D(2026, 3, 8),
         D(2026, 3, 14)},
        {"naturales: antes del inicio, el 1", perDiasNaturales, 7, D(2026, 3, 10), D(2026, 12, 31), D(2026, 2, 1), 1,
         D(2026, 3, 10), D(2026, 3, 15)},
        {"laborables de 1: el lunes", perDiasLaborables, 1, D(2026, 3, 2), D(2026, 3, 27), D(2026, 3, 2), 1, D(2026, 3, 2),
         D(2026, 3, 2)},
        {"laborables de 1: el sabado va con el lunes", perDiasLaborables, 1, D(2026, 3, 2), D(2026, 3, 27), D(2026, 3, 7), 6,
         D(2026, 3, 9), D(2026, 3, 9)},
        {"laborables de 5: el viernes cierra el 1", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 12, 31), D(2026, 3, 6), 1,
         D(2026, 3, 2), D(2026, 3, 6)},
        {"laborables de 5: el sabado en el 2", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 12, 31), D(2026, 3, 7), 2, D(2026, 3, 9),
         D(2026, 3, 13)},
        {"laborables de 5: el ultimo acaba con el contrato", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 3, 11), D(2026, 3, 11), 2,
         D(2026, 3, 9), D(2026, 3, 11)},
        {"laborables: sin laborable posterior, el del ultimo", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 3, 8), D(2026, 3, 8), 1,
         D(2026, 3, 2), D(2026, 3, 6)},
        {"laborables: antes del inicio, el 1", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 12, 31), D(2026, 1, 1), 1, D(2026, 3, 2),
         D(2026, 3, 6)},
    };
    // The leap-year row shows how years move: from 29 February 2024 the third year opens on 28
    // February 2026, as 2026 has no 29th, and closes on 27 February 2027, the day before the next
    // opening.
    for (const auto& c : casos) {
        // Declared inside the loop so that both start invalid for each case; dates left over from
        // the previous row cannot make a comparison pass.
        QDate ini, fin;
        // This call also fills ini and fin, so it has to run before the two checks below. EXPECT
        // lets the remaining rows run after a failure, and the case name tells which row failed.
        EXPECT_EQ(CalcularPeriodoActual(c.tipo, c.cada, c.inicio, c.fin, c.fecha, ini, fin), c.indice) << c.caso;
        EXPECT_EQ(ini, c.ini) << c.caso;
        EXPECT_EQ(fin, c.finp) << c.caso;
    }
}

// A period cut short by the contract's start or end still counts as one. From 15 March 2026 to 14
// March 2027 the contract touches 13 calendar months, although it lasts exactly one year.
TEST_F(PeriodosContrato, CuentaDePeriodos)
{
    // Both ends are included: 5 January 2026, a Monday, to 3 January 2027, a Sunday, is 364 days,
    // or 52 full weeks. Likewise 2 to 27 March 2026 is four weeks of five working days, hence 20
    // periods of one.
    const struct {
        const char* caso;
        int tipo, cada;
        QDate inicio, fin;
        int periodos;
    } casos[] = {
        {"meses de marzo a marzo", perMeses, 1, D(2026, 3, 15), D(2027, 3, 14), 13},
        {"meses de 3 en un ano natural", perMeses, 3, D(2026, 1, 1), D(2026, 12, 31), 4},
        {"20 dias laborables, uno por periodo", perDiasLaborables, 1, D(2026, 3, 2), D(2026, 3, 27), 20},
        {"laborables de 5, del lunes al viernes", perDiasLaborables, 5, D(2026, 3, 2), D(2026, 3, 6), 1},
        {"semanas de un ano", perSemanas, 1, D(2026, 1, 5), D(2027, 1, 3), 52},
        {"naturales de 7 en 28 dias", perDiasNaturales, 7, D(2026, 2, 1), D(2026, 2, 28), 4},
        {"anos: tres", perAnos, 1, D(2026, 7, 1), D(2029, 6, 30), 3},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ContarPeriodos(c.tipo, c.cada, c.inicio, c.fin), c.periodos) << c.caso;
}

// A period length below 1 must not hang the week, month and year rules: no
// period at once, as the natural-day rule's division gives. Working days
// count one single period. A type outside 0..4 gives nothing.
TEST_F(PeriodosContrato, LongitudesYTiposNoValidos)
{
    // Working days are left out of this list because their rule answers one period, not none; they
    // are checked separately below.
    for (int tipo : {perDiasNaturales, perSemanas, perMeses, perAnos})
        for (int cada : {0, -1}) {
            // This overload returns the index and both limits together in one value, where the
            // table test above passes two dates to be filled.
            const TPeriodoContrato p = CalcularPeriodoActual(tipo, cada, D(2026, 1, 1), D(2026, 12, 31), D(2026, 6, 1));
            EXPECT_EQ(p.indice, 0) << tipo << " " << cada;
            // The count must agree with the index: where no day has a period, the contract has no
            // periods either.
            EXPECT_EQ(ContarPeriodos(tipo, cada, D(2026, 1, 1), D(2026, 12, 31)), 0) << tipo << " " << cada;
        }
    // With length 0 no working day closes a period, so the whole contract, 2 to 27 March, becomes
    // period 1 and 20 March falls inside it.
    const TPeriodoContrato l = CalcularPeriodoActual(perDiasLaborables, 0, D(2026, 3, 2), D(2026, 3, 27), D(2026, 3, 20));
    EXPECT_EQ(l.indice, 1);
    EXPECT_EQ(l.InicioPeriodo, D(2026, 3, 2));
    EXPECT_EQ(l.FinPeriodo, D(2026, 3, 27));
    // The two values just outside the range 0..4, one on each side.
    for (int tipo : {-1, 5}) {
        const TPeriodoContrato p = CalcularPeriodoActual(tipo, 1, D(2026, 1, 1), D(2026, 12, 31), D(2026, 6, 1));
        EXPECT_EQ(p.indice, 0);
        // Index 0 comes with an invalid start date, so a caller that looks at the dates alone can
        // also tell that there is no period.
        EXPECT_FALSE(p.InicioPeriodo.isValid());
    }
}

// The same dates give other periods once the ticked weekdays change, which shows that the rules
// read the settings on each call.
TEST_F(PeriodosContrato, SabadoMarcadoCuentaComoLaborable)
{
    // Index 5 is Saturday. The fixture restores the week afterwards.
    ajustes.dias_laborables[5] = true;
    // Monday 2 to Saturday 7 March: six working days, one period of 6.
    EXPECT_EQ(ContarPeriodos(perDiasLaborables, 6, D(2026, 3, 2), D(2026, 3, 7)), 1);
    // Saturday 7 March is now the sixth working day and forms period 6 by itself. With Saturday
    // unticked the index is also 6, but that period is Monday 9, so the start date below is what
    // tells the two apart.
    const TPeriodoContrato p = CalcularPeriodoActual(perDiasLaborables, 1, D(2026, 3, 2), D(2026, 3, 31), D(2026, 3, 7));
    EXPECT_EQ(p.indice, 6);
    EXPECT_EQ(p.InicioPeriodo, D(2026, 3, 7));
    // Nothing ticked: one period, the contract's end closes it.
    ajustes.dias_laborables = {};
    // With no working day at all nothing can be counted towards the length of 5. The search has to
    // stop at the contract's end, 31 March, instead of looking for a working day for ever.
    const TPeriodoContrato n = CalcularPeriodoActual(perDiasLaborables, 5, D(2026, 3, 2), D(2026, 3, 31), D(2026, 3, 20));
    EXPECT_EQ(n.indice, 1);
    EXPECT_EQ(n.FinPeriodo, D(2026, 3, 31));
}

// Visit k of a period is spread over the allowed days and kept within the period. The cases cover
// the three rules and their limits: today outside the week, an unticked weekend, a visit number
// past the end, and no visits.
TEST_F(PeriodosContrato, DiaPrevistoDeUnaVisita)
{
    // One bit per weekday, Monday lowest: 0x01 is Monday and 0x08 Thursday.
    const int lunesJueves = 0x01 | 0x08;
    // All seven bits, so no day is moved for falling on a weekend.
    const int todos = 0x7F;
    // The low five bits, Monday to Friday. Visit 7 then moves from Sunday 8 back to Friday 6
    // March, while with all days ticked it stays on the 8th.
    const int laborables = 0x1F;
    // Week of Monday 2 March 2026; today its Tuesday.
    const QDate lunes = D(2026, 3, 2), domingo = D(2026, 3, 8), martes = D(2026, 3, 3);
    const struct {
        const char* caso;
        // The dates are worked out while the table is being built. Of two visits in April the
        // first falls on the 1st and the second on the 15th; visit 9 would pass the end and is
        // held at the 30th. With 0 visits per period the answer is the first day, without a
        // division by zero.
        QDate obtenido, esperado;
    } casos[] = {
        {"semanal k=1: el jueves", DiaPrevistoSemanal(1, lunesJueves, lunes, domingo, martes), D(2026, 3, 5)},
        {"semanal k=2: domingo pasa al viernes", DiaPrevistoSemanal(2, lunesJueves, lunes, domingo, martes), D(2026, 3, 6)},
        {"semanal sin hoy dentro: desde el inicio", DiaPrevistoSemanal(1, lunesJueves, lunes, domingo, D(2026, 2, 1)), lunes},
        {"domingo sin fin de semana: viernes", DiaPrevistoSemanal(7, laborables, lunes, domingo, lunes), D(2026, 3, 6)},
        {"domingo marcado se queda", DiaPrevistoSemanal(7, todos, lunes, domingo, lunes), domingo},
        {"mensual k=1: el primero", DiaPrevistoMensual(1, todos, 2, D(2026, 4, 1), D(2026, 4, 30), D(2026, 3, 1)), D(2026, 4, 1)},
        {"mensual k=2: el 15", DiaPrevistoMensual(2, todos, 2, D(2026, 4, 1), D(2026, 4, 30), D(2026, 3, 1)), D(2026, 4, 15)},
        {"mensual k pasa del fin: el fin", DiaPrevistoMensual(9, todos, 2, D(2026, 4, 1), D(2026, 4, 30), D(2026, 3, 1)),
         D(2026, 4, 30)},
        {"anual como mensual", DiaPrevistoAnual(2, todos, 2, D(2026, 4, 1), D(2026, 4, 30), D(2026, 3, 1)), D(2026, 4, 15)},
        {"mensual sin visitas no falla", DiaPrevistoMensual(1, todos, 0, D(2026, 4, 1), D(2026, 4, 30), D(2026, 3, 1)),
         D(2026, 4, 1)},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.obtenido, c.esperado) << c.caso;
}

// The type number is the position in the list of names, so reordering the list would change the
// name shown for types already stored.
TEST(ModeloContratos, NombresDePeriodo)
{
    EXPECT_EQ(NombrePeriodo(0), QStringLiteral("Días laborables"));
    EXPECT_EQ(NombrePeriodo(4), QStringLiteral("Años"));
    // A number outside the list gives an empty text, on both sides, instead of reading past its
    // ends.
    EXPECT_TRUE(NombrePeriodo(5).isEmpty());
    EXPECT_TRUE(NombrePeriodo(-1).isEmpty());
    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the macro.
    EXPECT_EQ(NombresPeriodos(), (QList<QString>{QStringLiteral("Días laborables"), QStringLiteral("Días naturales"),
                                                 QStringLiteral("Semanas"), QStringLiteral("Meses"), QStringLiteral("Años")}));
}

// The order of the checks decides the state: a contract that is not active is a quote even when
// marked expired, the expired mark comes next, and only then do the dates count.
TEST(ModeloContratos, EstadoDelContrato)
{
    const QDate fin = D(2026, 12, 31);
    // Time defaults to midnight, so rows name an hour only where the exact moment matters.
    auto ahora = [](int a, int m, int d, int h = 0, int mi = 0, int s = 0) { return QDateTime(D(a, m, d), QTime(h, mi, s)); };
    const struct {
        const char* caso;
        bool activo, caducado;
        QDate dend;
        // deadline is the days of notice before the end: 30 before 31 December gives 1 December,
        // so one second into that day is already pending and 30 November at 23:59 is still active.
        // A negative value moves the limit past the end: with -5 it is 5 January, so 31 December
        // is overdue and 6 January pending. renovado is the number of the renewing contract, 0 for
        // none.
        int deadline, renovado;
        QDateTime ahora;
        const char* estado;
        QColor color;
        const char* boton;
    } casos[] = {
        {"presupuesto aunque caducado", false, true, fin, 30, 0, ahora(2026, 6, 1), "Presupuesto", QColor(0, 0, 128), "Activar"},
        {"caducado", true, true, fin, 30, 0, ahora(2026, 6, 1), "Caducado", QColor(255, 0, 0), "Activar"},
        {"aviso empieza al segundo", true, false, fin, 30, 0, ahora(2026, 12, 1, 0, 0, 1), "Pend. renov.", QColor(128, 128, 0),
         "Caducar"},
        {"la vispera, activo", true, false, fin, 30, 0, ahora(2026, 11, 30, 23, 59), "Activo", QColor(0, 128, 0), "Caducar"},
        {"pasado el fin, pendiente", true, false, fin, 30, 0, ahora(2027, 1, 1), "Pend. renov.", QColor(128, 128, 0), "Caducar"},
        {"aviso negativo: vencido", true, false, fin, -5, 0, ahora(2026, 12, 31, 10), "Vencido", QColor(255, 128, 0), "Caducar"},
        {"aviso negativo: despues, pendiente", true, false, fin, -5, 0, ahora(2027, 1, 6), "Pend. renov.", QColor(128, 128, 0),
         "Caducar"},
    };
    for (const auto& c : casos) {
        const TEstadoContrato e = EstadoContrato(c.activo, c.caducado, c.dend, c.deadline, c.renovado, c.ahora);
        EXPECT_EQ(e.estado, QString::fromUtf8(c.estado)) << c.caso;
        // Without a renewing contract the long text is the bare state.
        EXPECT_EQ(e.texto, QString::fromUtf8(c.estado)) << c.caso;
        EXPECT_EQ(e.color, c.color) << c.caso;
        EXPECT_EQ(e.botonCaducar, QString::fromUtf8(c.boton)) << c.caso;
        EXPECT_FALSE(e.enlaceRenovacion) << c.caso;
    }
    // With contract 57 as the renewal the note is appended to the text, and the flag tells the
    // window that the text can be followed as a link.
    const TEstadoContrato r = EstadoContrato(true, true, fin, 30, 57, ahora(2026, 6, 1));
    EXPECT_EQ(r.texto, QStringLiteral("Caducado - El contrato ha sido renovado por el nº 57"));
    EXPECT_TRUE(r.enlaceRenovacion);
    // A quote never shows the renewal note.
    EXPECT_FALSE(EstadoContrato(false, false, fin, 30, 57, ahora(2026, 6, 1)).enlaceRenovacion);
}

// Checks the arithmetic of one line, first with a given number of visits and then with the number
// derived from the contract's periods.
TEST(ModeloContratos, TotalesDeUnaLinea)
{
    // 24 visits of 1.5 hours make 36 hours, and 36 hours at 20 make 720.
    const TTotalesLinea h = TotalesLinea(24, 1.5, 20, false);
    EXPECT_DOUBLE_EQ(h.totduration, 36);
    EXPECT_DOUBLE_EQ(h.totprice, 720);
    // With the last argument true the price is per visit and the duration drops out: 24 times 20
    // is 480.
    EXPECT_DOUBLE_EQ(TotalesLinea(24, 1.5, 20, true).totprice, 480);
    // Twice a month over a year from the 15th: 13 periods.
    const TTotalesLinea c = TotalesLineaContrato(perMeses, 1, D(2026, 3, 15), D(2027, 3, 14), 2, 1.5, 20, false);
    // Two visits in each of the 13 periods give 26, and 26 visits of 1.5 hours give 39 hours.
    // Counting 12 months would give 24 and 36.
    EXPECT_EQ(c.tottimes, 26);
    EXPECT_DOUBLE_EQ(c.totduration, 39);
}
}  // namespace
