// Renewal of contracts on a real database: the date modes (the two mended
// rules included), the price increase, the recomputed totals and amount, the
// expiry of the old contract, all-or-nothing on a failing line, and the
// options dialog.
#include "kormant/masterdata/periodos_contrato.h"
#include "kormant/masterdata/renovar_contrato.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Creates contracts with lines in a real database, renews them with RenovarContrato and reads both
// the old and the new rows back. The fixture supplies one client with a zone, two services and a
// guard; each test adds its own contracts through contrato and, where totals matter, lines through
// linea. The current time is passed in wherever a result depends on it, so those tests do not
// change with the calendar. The last test needs no contract: it works the options dialog and reads
// the mode and percentage it leaves after accept.
class PruebaRenovar : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        cliente(7, QStringLiteral("Cliente Renovado"));
        sql(QStringLiteral("insert into zones (code, name) values (3, 'Norte')"));
        // The contract rows are inserted without a zone or client name, so the 3 and the name
        // expected in a renewed contract have to come from the client.
        sql(QStringLiteral("update clients set zone = 3 where code = 7"));
        sql(QStringLiteral("insert into services (code, name) values (11, 'Limpieza')"));
        sql(QStringLiteral("insert into services (code, name) values (12, 'Ronda')"));
        operario(21, QStringLiteral("Operario Uno"));
    }
    // Returns the code generated by the database, or 0 if the insert gives no row back. The quotes
    // inside the description are there to check that the renewal copies text with apostrophes
    // intact.
    int contrato(const QDate& dini, const QDate& dend, const QString& extcode = QStringLiteral("EXT-1"))
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(),
                               QStringLiteral("insert into contracts (client, dini, dend, deadline, active, expired, "
                                              "renewed, amount, extcode, description, comments) "
                                              "values (7, ?, ?, 45, 'T', 'F', 0, 0, ?, 'Material ''A''', 'Notas') "
                                              "returning code"),
                               {dini, dend, extcode});
        const int c = Siguiente(q) ? q.value(0).toInt() : 0;
        // Releases the query before the commit, so no statement is still open on the transaction
        // when it ends.
        q = QSqlQuery();
        t.confirmar();
        return c;
    }
    // The three totals are written as 1, a value the real calculation would not give for these
    // lines. A renewed line that still had 1 would show it was copied instead of recomputed, and
    // the old lines can be recognised by it afterwards. Guard, price mode and days are variants so
    // that a test can pass NULL.
    void linea(int contrato, int servicio, const QString& nombre, const QVariant& worker, int times, int pernum,
               int period, double duration, double price, const QVariant& pricemode, const QVariant& days = 31)
    {
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, "
                           "duration, price, pricemode, tottimes, totduration, totprice, comments) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 1, null)"),
            {contrato, servicio, nombre, worker, times, pernum, period, days, duration, price, pricemode});
    }
    int ultimoContrato() { return contar(QStringLiteral("select max(code) from contracts")); }
};

// One row of the date table: the old contract's dates, the mode, and the dates the renewal must
// have.
struct CasoFechas {
    const char* nombre;
    int modo;
    QDate dini, dend;
    QDate inicioEsperado, finEsperado;
};

// In the mode 0 rows both dates move by the fewest whole years that put the start after the old
// end: 2021-01-01 to 2022-01-01 needs two years, as one would start on the old last day. 29
// February becomes 28 February in a common year. Mode 1 starts the day after and keeps the length
// in days: 1 January to 31 March is 89 days apart, and so is 1 April to 29 June. Mode 2 takes the
// calendar year after the one in which the old contract ends.
TEST_F(PruebaRenovar, LosModosDeFechasDanLasFechasDelNuevoContrato)
{
    // Passed in every case, but expected to count in mode 3 alone; the other rows would fail if
    // these dates leaked into them.
    const QDate manualIni(2030, 5, 1), manualFin(2031, 4, 30);
    const QList<CasoFechas> casos = {
        {"mismo periodo, año natural", 0, {2021, 1, 1}, {2021, 12, 31}, {2022, 1, 1}, {2022, 12, 31}},
        // 365 days of a leap year renew into the next year, not two years later.
        {"mismo periodo, año bisiesto", 0, {2020, 1, 1}, {2020, 12, 31}, {2021, 1, 1}, {2021, 12, 31}},
        {"mismo periodo, dos años", 0, {2021, 3, 1}, {2023, 2, 28}, {2023, 3, 1}, {2025, 2, 28}},
        {"mismo periodo, 29 de febrero", 0, {2020, 2, 29}, {2020, 12, 31}, {2021, 2, 28}, {2021, 12, 31}},
        {"mismo periodo, 365 días sin bisiesto", 0, {2021, 1, 1}, {2022, 1, 1}, {2023, 1, 1}, {2024, 1, 1}},
        {"día siguiente", 1, {2021, 1, 1}, {2021, 3, 31}, {2021, 4, 1}, {2021, 6, 29}},
        // The whole year after the old end, not two years overlapping the old contract.
        {"año siguiente, contrato entre dos años", 2, {2022, 6, 15}, {2023, 6, 14}, {2024, 1, 1}, {2024, 12, 31}},
        {"año siguiente, año natural", 2, {2021, 1, 1}, {2021, 12, 31}, {2022, 1, 1}, {2022, 12, 31}},
        {"fechas manuales", 3, {2021, 1, 1}, {2021, 12, 31}, manualIni, manualFin},
    };
    for (const CasoFechas& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int viejo = contrato(c.dini, c.dend);
        int nuevo = 0;
        // The manual end goes before the manual start. Both are QDate, so swapping them would
        // still compile.
        ASSERT_TRUE(RenovarContrato(db(), viejo, c.modo, false, 0, manualFin, manualIni,
                                    QDateTime(QDate(2021, 1, 2), QTime(9, 0)), &nuevo));
        ASSERT_GT(nuevo, viejo);
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select dini, dend, active, expired, renewed, amount, deadline, extcode, "
                                                   "description, comments, clientname, zone, client "
                                                   "from contracts where code = ?"),
                               {nuevo});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(0).toDate(), c.inicioEsperado);
        EXPECT_EQ(q.value(1).toDate(), c.finEsperado);
        EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("T"));
        EXPECT_EQ(TextoBD(q.value(3)), QStringLiteral("F"));
        EXPECT_EQ(q.value(4).toInt(), 0);
        EXPECT_DOUBLE_EQ(q.value(5).toDouble(), 0);   // no lines: amount 0
        EXPECT_EQ(q.value(6).toInt(), 45);
        EXPECT_EQ(TextoBD(q.value(7)), QStringLiteral("EXT-1"));
        EXPECT_EQ(TextoBD(q.value(8)), QStringLiteral("Material 'A'"));
        EXPECT_EQ(TextoBD(q.value(9)), QStringLiteral("Notas"));
        EXPECT_EQ(TextoBD(q.value(10)), QStringLiteral("Cliente Renovado"));
        EXPECT_EQ(q.value(11).toInt(), 3);
        EXPECT_EQ(q.value(12).toInt(), 7);
        // The old contract points to its successor by code, while the new one starts with renewed
        // at 0.
        EXPECT_EQ(contar(QStringLiteral("select renewed from contracts where code = ?"), {viejo}), nuevo);
    }
}

// Worked example for the first line: 2 visits a month over 12 months are 24, at 1.5 hours each 36
// hours, and per hour that is 36 * 21 = 756 with the 5 % increase or 36 * 20 = 720 without it.
TEST_F(PruebaRenovar, LasLineasSeCopianConElIncrementoYTotalesRecalculados)
{
    struct Caso {
        const char* nombre;
        double porcentaje;
        double precioEsperado;
    };
    for (const Caso& c : {Caso{"5 %", 5, 21}, Caso{"sin incremento", 0, 20}}) {
        SCOPED_TRACE(c.nombre);
        const int viejo = contrato({2021, 1, 1}, {2021, 12, 31});
        // Monthly, twice a month, 1.5 h: 24 visits and 36 hours in a year.
        linea(viejo, 11, QStringLiteral("Limpieza"), 21, 2, 1, perMeses, 1.5, 20, QVariant());   // per hour, empty mode
        // Priced per visit, so its half hour must not enter the total. NULL days check that an
        // empty column gets through the copy.
        linea(viejo, 12, QStringLiteral("Ronda"), 0, 1, 1, perSemanas, 0.5, 20, 1, QVariant());  // per visit, no days
        int nuevo = 0;
        ASSERT_TRUE(RenovarContrato(db(), viejo, 0, false, c.porcentaje, {}, {}, QDateTime(QDate(2021, 6, 1), QTime(9, 0)),
                                    &nuevo));
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select service, worker, servicename, times, pernum, period, days, "
                                                   "duration, price, pricemode, tottimes, totduration, totprice "
                                                   "from contrdet where contract = ? order by service"),
                               {nuevo});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(0).toInt(), 11);
        EXPECT_EQ(q.value(1).toInt(), 21);
        EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("Limpieza"));
        EXPECT_EQ(q.value(3).toInt(), 2);
        EXPECT_EQ(q.value(6).toInt(), 31);
        EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 1.5);
        EXPECT_DOUBLE_EQ(q.value(8).toDouble(), c.precioEsperado);
        // The source line has NULL here. toInt gives 0 for NULL as well as for a stored 0, so
        // either form is accepted as price per hour.
        EXPECT_EQ(q.value(9).toInt(), 0);
        EXPECT_EQ(q.value(10).toInt(), 24);
        EXPECT_DOUBLE_EQ(q.value(11).toDouble(), 36);
        EXPECT_DOUBLE_EQ(q.value(12).toDouble(), 36 * c.precioEsperado);
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(1).toInt(), 0);
        EXPECT_TRUE(q.value(6).isNull());   // a NULL column is copied, not a broken statement
        // Counted over 2022, the period of the new contract, not over the dates of the old one.
        const int semanas = ContarPeriodos(perSemanas, 1, {2022, 1, 1}, {2022, 12, 31});
        EXPECT_EQ(q.value(10).toInt(), semanas);
        EXPECT_DOUBLE_EQ(q.value(12).toDouble(), semanas * c.precioEsperado);
        EXPECT_FALSE(Siguiente(q));
        // The header amount has to match the sum of the lines as stored; the small tolerance
        // allows for rounding in the floating-point sum.
        const double suma = ValorUnico(db(), QStringLiteral("select sum(totprice) from contrdet where contract = ?"),
                                       {nuevo}).toDouble();
        EXPECT_NEAR(ValorUnico(db(), QStringLiteral("select amount from contracts where code = ?"), {nuevo}).toDouble(),
                    suma, 1e-6);
        // The old contract keeps its own lines and totals.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ? and totprice = 1"), {viejo}), 2);
    }
}

// The old contract is marked expired only if that was asked for and its last day has been reached.
// Ending today already counts, ending tomorrow does not.
TEST_F(PruebaRenovar, CaducaElAnteriorSoloDesdeSuUltimoDia)
{
    const QDate hoy(2024, 5, 10);
    const QDateTime ahora(hoy, QTime(10, 0));
    struct Caso {
        const char* nombre;
        QDate fin;
        bool caducar;
        const char* esperado;
    };
    for (const Caso& c : {Caso{"termina hoy", hoy, true, "T"}, Caso{"termina mañana", hoy.addDays(1), true, "F"},
                          Caso{"sin pedirlo", hoy.addDays(-3), false, "F"}}) {
        SCOPED_TRACE(c.nombre);
        const int viejo = contrato(hoy.addDays(-300), c.fin);
        int nuevo = 0;
        ASSERT_TRUE(RenovarContrato(db(), viejo, 1, c.caducar, 0, {}, {}, ahora, &nuevo));
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select expired, renewed from contracts where code = ?"), {viejo});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), QString::fromLatin1(c.esperado));
        // The link to the new contract is written in all three cases, whether or not the old one
        // expires.
        EXPECT_EQ(q.value(1).toInt(), nuevo);
    }
}

// The second line is made to fail during the copy. After that neither the new contract nor its
// good line may remain, and the old contract must be as it was.
TEST_F(PruebaRenovar, UnaLineaQueFallaNoDejaNadaEscrito)
{
    const int viejo = contrato({2021, 1, 1}, {2021, 12, 31});
    linea(viejo, 11, QStringLiteral("Limpieza"), 21, 2, 1, perMeses, 1.5, 20, 0);
    linea(viejo, 12, QStringLiteral("ROMPE"), 0, 1, 1, perMeses, 1, 10, 0);
    // The exception has to exist before the trigger that raises it can be created.
    sql(QStringLiteral("create exception e_prueba_linea 'linea rechazada'"));
    // The condition on the contract limits the failure to copies, leaving rows of the old contract
    // alone. Its code is put into the text with arg because a trigger body takes no bound
    // parameters.
    sql(QStringLiteral("create trigger prueba_contrdet_bi for contrdet active before insert position 9 as\n"
                       "begin\n"
                       "  if (new.servicename = 'ROMPE' and new.contract <> %1) then\n"
                       "    exception e_prueba_linea;\n"
                       "end").arg(viejo));
    const int contratosAntes = contar(QStringLiteral("select count(*) from contracts"));
    const int lineasAntes = contar(QStringLiteral("select count(*) from contrdet"));
    // The date is after the old contract's end and expiry is requested, so a successful renewal
    // would have set expired to T. That makes the F checked below real evidence that nothing was
    // kept.
    EXPECT_FALSE(RenovarContrato(db(), viejo, 0, true, 5, {}, {}, QDateTime(QDate(2022, 3, 1), QTime(9, 0))));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contracts")), contratosAntes);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet")), lineasAntes);
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select renewed, expired, amount from contracts where code = ?"), {viejo});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("F"));
    // The database's reason reaches the error log.
    QFile registro(RutaRegistroErrores());
    // The function only returns false, so the log is where the cause can be found; the text looked
    // for is the one given to the exception above.
    ASSERT_TRUE(registro.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(registro.readAll()).contains(QStringLiteral("linea rechazada")));
}

TEST_F(PruebaRenovar, UnContratoInexistenteNoSeRenuevaYUnaSegundaRenovacionSobrescribe)
{
    // An unknown code makes the call return false. The optional output argument can be left out.
    EXPECT_FALSE(RenovarContrato(db(), 999999, 0, false, 0, {}, {}));
    const int viejo = contrato({2021, 1, 1}, {2021, 12, 31});
    int primero = 0, segundo = 0;
    ASSERT_TRUE(RenovarContrato(db(), viejo, 0, false, 0, {}, {}, QDateTime::currentDateTime(), &primero));
    // A contract already renewed can be renewed again. Each call creates another contract, and
    // renewed keeps only the latest code.
    ASSERT_TRUE(RenovarContrato(db(), viejo, 2, false, 0, {}, {}, QDateTime::currentDateTime(), &segundo));
    EXPECT_NE(primero, segundo);
    EXPECT_EQ(contar(QStringLiteral("select renewed from contracts where code = ?"), {viejo}), segundo);
}

TEST_F(PruebaRenovar, ElDialogoDaModoIncrementoYFechasManuales)
{
    TFormRenovar_contrato f;
    // Defaults: expire the old contract, and manual dates locked until their option is chosen.
    EXPECT_TRUE(f.caducarAnterior->isChecked());
    EXPECT_FALSE(f.panelFechas->isEnabled());
    f.opcion[3]->click();
    EXPECT_TRUE(f.panelFechas->isEnabled());
    // The permission outweighs the option: withdrawing it disables the date panel even after the
    // fourth option was clicked.
    f.PermitirFechasManuales(false);
    EXPECT_FALSE(f.panelFechas->isEnabled());
    // Has to be given back before accept; the mode then comes out as 3 without a second click.
    f.PermitirFechasManuales(true);

    // The box follows the text: a readable percentage other than zero ticks it, zero or unreadable
    // text clears it. A decimal comma is accepted.
    f.porcentaje->setText(QStringLiteral("2,5"));
    EXPECT_TRUE(f.aplicarIncremento->isChecked());
    f.porcentaje->setText(QStringLiteral("0"));
    EXPECT_FALSE(f.aplicarIncremento->isChecked());
    f.porcentaje->setText(QStringLiteral("abc"));
    EXPECT_FALSE(f.aplicarIncremento->isChecked());
    f.aplicarIncremento->click();   // unreadable: the box stays off
    EXPECT_FALSE(f.aplicarIncremento->isChecked());
    // A decimal point is read too, and accept turns the text into the number.
    f.porcentaje->setText(QStringLiteral("7.5"));
    f.accept();
    EXPECT_EQ(f.modo, 3);
    EXPECT_DOUBLE_EQ(f.incremento, 7.5);

    // A second dialog with the percentage left alone: accepting it gives an increase of 0, and the
    // mode is the index of the chosen option.
    TFormRenovar_contrato g;
    g.opcion[2]->setChecked(true);
    g.accept();
    EXPECT_EQ(g.modo, 2);
    EXPECT_DOUBLE_EQ(g.incremento, 0);
}

}  // namespace
