// The contract summary and the follow-up report, rendered to PDF and read
// back with pdftotext; the laid-out pages for what text cannot show
// (pictures, positions).
#include "kormant/masterdata/informes_contratos.h"
#include "kormant/masterdata/seguimiento_contratos.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/estilo.h"
#include "shared/informe.h"
#include "shared/tiempo.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lays the report out if that has not happened yet, exports it to a PDF and returns what pdftotext
// writes to its standard output. A failed export comes back as "ERROR " plus the reason, so the
// caller's text checks fail and print it. Only blanks and tabs are squeezed and line breaks
// survive, so an expected string has to sit on one line of the extracted text.
QString TextoPdfSeguim(TMotorInforme& m)
{
    if (!m.completo())
        m.generar();
    // The directory and the PDF in it are deleted when dir goes out of scope, so pdftotext has to
    // finish before this function returns.
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/informe.pdf");
    QString error;
    if (!m.exportarPDF(pdf, &error))
        return QStringLiteral("ERROR ") + error;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // If pdftotext cannot start or needs more than 30 seconds, the text is empty or partial and
    // the expected strings are not found in it.
    p.waitForFinished(30000);
    // One blank between words, whatever the layout put there.
    return QString::fromUtf8(p.readAllStandardOutput()).replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

// The elements shown on the laid-out pages, by band and element name.
QList<const TElementoInforme*> ElementosSeguim(const TMotorInforme& m, const QString& banda, const QString& elemento)
{
    // Matches keep the order of pages and bands, so an index follows the printed rows, and hidden
    // elements are returned as well. The pointers lead into the engine's own pages: the report
    // must outlive the list, and the pages must have been laid out before, which TextoPdfSeguim
    // takes care of.
    QList<const TElementoInforme*> r;
    for (int n = 1; n <= m.paginas(); ++n)
        for (const auto& b : m.pagina(n).bandas)
            if (b.banda.nombre == banda)
                for (const auto& e : b.banda.elementos)
                    if (e.nombre == elemento)
                        r.append(&e);
    return r;
}

TFilaSeguimiento FilaSeg(std::initializer_list<std::pair<const char*, QVariant>> v)
{
    TFilaSeguimiento f;
    for (const auto& p : v)
        f.insert(QString::fromLatin1(p.first), p.second);
    return f;
}

// A Wednesday within the sample's third period (16 to 22 March), so periods 1 and 2 count as
// elapsed and the third as today's. The tests hand it to the report, which keeps their result
// independent of the clock.
const QDate kHoyInforme(2026, 3, 18);

// One contract, one weekly line (3 visits of 2 h, 20 € a visit), with an
// elapsed period (one visit made, one beyond the count, one missed), a
// one-day period, today's period and its forecast.
TResultadoSeguimiento ResultadoEjemploSeg()
{
    TResultadoSeguimiento r;
    TResultadoSeguimiento::Contrato c;
    c.datos = FilaSeg({{"code", 7}, {"extcode", QStringLiteral("EXT-7")}, {"dini", QDate(2026, 3, 2)}, {"dend", QDate(2026, 3, 29)},
                    {"clientname", QStringLiteral("Almacenes Sur")}, {"zonename", QStringLiteral("Norte")}, {"altcode", QStringLiteral("C-01")}});
    TResultadoSeguimiento::Linea l;
    l.datos = FilaSeg({{"servicename", QStringLiteral("Ronda")}, {"duration", 2.0}, {"times", 3}, {"pernum", 1}, {"period", 2},
                    {"nombreperiodo", QStringLiteral("Semanas")}, {"price", 20.0}, {"pricemode", 1}, {"workername", QStringLiteral("Pepe")},
                    {"comments", QStringLiteral("Puerta norte")}});
    // Running totals of the line up to and including the row: promised visits, made visits, hours
    // present, promised hours, cost and amount. Travel cost and travel time stay at zero, so the
    // expected total cost is the presence cost alone.
    auto acum = [](int visitas, int hechas, double pres, double horas, double coste, double importe) {
        return FilaSeg({{"acum_visitas", visitas}, {"acum_presencias", hechas}, {"acum_presencia", pres}, {"acum_horas", horas},
                     {"acum_coste_presencia", coste}, {"acum_coste_traslado", 0.0}, {"acum_importe", importe}, {"acum_traslado", 0.0}});
    };
    // Takes the first row by value and lays the second over it, so the shared sample rows stay
    // untouched; on a repeated key the second row wins.
    auto une = [](TFilaSeguimiento a, const TFilaSeguimiento& b) {
        for (auto it = b.cbegin(); it != b.cend(); ++it)
            a.insert(it.key(), it.value());
        return a;
    };
    TResultadoSeguimiento::Periodo p1;
    p1.datos = FilaSeg({{"periodo", 1}, {"iniper", QDate(2026, 3, 2)}, {"finper", QDate(2026, 3, 8)}, {"veces", 3}, {"contador", 4}});
    // Visits on 3, 4, 5 and 6 March against a promise of three. The totals grow with the visits:
    // after the fourth they are 4 x 1.5 = 6 h, 4 x 15 = 60 of cost and 4 x 20 = 80 of amount. The
    // promised side stays at 3 visits and 6 h, because the extra visit adds no promise.
    for (int i = 1; i <= 4; ++i)
        p1.visitas << une(FilaSeg({{"fechahora", QDateTime(QDate(2026, 3, 2 + i), QTime(10, 0))}, {"nombreoperario", QStringLiteral("Pepe")},
                                {"presencia", 1.5}, {"traslado", 0.25}, {"horas", 2.0}, {"diferencia", -0.5}, {"contador", i}, {"veces", 3},
                                {"finper", QDate(2026, 3, 8)}}),
                          acum(3, i, 1.5 * i, 6, 15.0 * i, 20.0 * i));
    TResultadoSeguimiento::Periodo p2;
    p2.datos = FilaSeg({{"periodo", 2}, {"iniper", QDate(2026, 3, 9)}, {"finper", QDate(2026, 3, 9)}, {"veces", 3}, {"contador", 0}});
    // A missed visit has no fechahora. It raises the promise by a full period, to 6 visits and 12
    // h, and leaves the made side at 4 visits and 6 h.
    p2.visitas << une(FilaSeg({{"nombreoperario", QStringLiteral("No realizado")}, {"presencia", 0.0}, {"horas", 2.0}, {"diferencia", -2.0},
                            {"contador", 0}, {"veces", 3}, {"finper", QDate(2026, 3, 9)}}),
                      acum(6, 4, 6, 12, 60, 80));
    TResultadoSeguimiento::Periodo p3;
    p3.datos = FilaSeg({{"periodo", 3}, {"iniper", QDate(2026, 3, 16)}, {"finper", QDate(2026, 3, 22)}, {"veces", 3}, {"contador", 0}});
    p3.visitas << une(FilaSeg({{"nombreoperario", QStringLiteral("Pepe")}, {"presencia", 0.0}, {"horas", 2.0}, {"contador", 0}, {"veces", 3},
                            {"finper", QDate(2026, 3, 20)}}),
                      acum(9, 4, 6, 18, 60, 80));
    // The order matters: the last visit of the last period carries the totals that the state of
    // the line prints, here 9 visits and 18 h promised.
    l.periodos << p1 << p2 << p3;
    l.prevision << FilaSeg({{"diaprev", QDate(2026, 3, 23)}, {"comentarioprev", QString()}})
                << FilaSeg({{"diaprev", QDate(2026, 3, 24)}, {"comentarioprev", QStringLiteral("San José")}});
    c.lineas << l;
    r.contratos << c;
    return r;
}

}  // namespace

// The database of the base fixture is needed by the contract summary alone; the two follow-up
// tests work on the result built in memory.
class SeguimientoInformes : public PruebaMaestros {};

TEST_F(SeguimientoInformes, ElSeguimientoMuestraPeriodosVisitasPrevisionYEstado)
{
    TOpcionesInformeSeguimiento o;
    // With false the forecast is headed by the 30-day text and lists the rows it was given; true
    // gives the next-visit heading checked in the following test.
    o.proximaVisita = false;
    o.resumenContrato = true;
    o.cabecera << QStringLiteral("Zona: Norte");
    Tqrseguimcontratos informe(ResultadoEjemploSeg(), o, LogoConfiguracion(), kHoyInforme, QDateTime(kHoyInforme, QTime(9, 0)));
    const QString t = TextoPdfSeguim(informe.motor());
    // The state figures follow from the last row's totals: 4 / 9 = 44.44%, 6 h / 18 h = 33.33%,
    // and a margin of 80 - 60 = 20, which is 33,33% of the cost of 60. The strings are compared
    // literally, with a decimal point in the first two percentages and a comma in the margin.
    const QStringList esperados{
        QStringLiteral("Zona: Norte"),
        QStringLiteral("Almacenes Sur"),
        QStringLiteral("7 [de 02/03/26 a 29/03/26]"),
        QStringLiteral("Ronda [2h 00m, 3 veces cada 1 Semanas - Precio / Visita = 20,00 €]"),
        QStringLiteral("Asignado a: Pepe"),
        QStringLiteral("Periodo 1 (de 02/03/26 a 08/03/26): 4 de 3 visitas realizadas"),
        // A one-day period, and today's period numbered "Actual".
        QStringLiteral("Periodo 2 (día 09/03/26): 0 de 3 visitas realizadas"),
        QStringLiteral("Periodo Actual (de 16/03/26 a 22/03/26): 0 de 3 visitas realizadas"),
        QStringLiteral("Límite: 09/03/26"),
        QStringLiteral("Previsión de visitas para los próximos 30 días:"),
        QStringLiteral("San José"),
        QStringLiteral("Estado actual del servicio:"),
        QStringLiteral("Realizadas 4 visitas de 9 previstas [44.44%]"),
        QStringLiteral("Realizadas 6h 00m horas de 18h 00m previstas [33.33%]"),
        QStringLiteral("El coste total es de: 60,00 € (incluye traslados)"),
        QStringLiteral("El margen actual es de: 20,00 € (33,33%)"),
        QStringLiteral("Total contrato 7:"),
    };
    for (const QString& e : esperados)
        EXPECT_TRUE(t.contains(e)) << e.toStdString() << "\n---\n" << t.toStdString();

    // The fourth visit of a period of three: no promised hours, its whole presence as difference.
    const auto horas = ElementosSeguim(informe.motor(), QStringLiteral("visita"), QStringLiteral("horas"));
    const auto dif = ElementosSeguim(informe.motor(), QStringLiteral("visita"), QStringLiteral("diferencia"));
    // Guards the at() calls below, which need the four visits of period 1 as the first rows.
    ASSERT_GE(horas.size(), 4);
    EXPECT_EQ(horas.at(2)->texto, QStringLiteral("2h 00m"));
    EXPECT_EQ(horas.at(3)->texto, QString());
    EXPECT_EQ(dif.at(2)->texto, QStringLiteral("-0h 30m"));
    // The sample row stores a difference of -0.5 for this visit too, so the expected text has to
    // come from the report: beyond the count nothing was promised, and 1.5 h of presence less 0 h
    // gives 1h 30m.
    EXPECT_EQ(dif.at(3)->texto, QStringLiteral("1h 30m"));
    const auto pie = ElementosSeguim(informe.motor(), QStringLiteral("pielinea"), QStringLiteral("horas"));
    // The footer adds the hours as printed, 3 x 2 + 2 + 2 = 10. That is not the 18 h of the state,
    // which counts all three promised visits of periods 2 and 3.
    ASSERT_EQ(pie.size(), 1);
    EXPECT_EQ(pie.first()->texto, QStringLiteral("10h 00m")) << "3 promised visits of period 1, one missing of 2 and 3";

    // The missed-visit picture: in the elapsed period, not in today's.
    const auto perdidas = ElementosSeguim(informe.motor(), QStringLiteral("visita"), QStringLiteral("icono_perdida"));
    // One picture per visit row, 4 + 1 + 1, shown or not, so visible is what has to be checked.
    // Index 4 is the missed visit of period 2, index 5 the pending one of today's period.
    ASSERT_EQ(perdidas.size(), 6);
    EXPECT_TRUE(perdidas.at(4)->visible);
    EXPECT_FALSE(perdidas.at(5)->visible);

    // The contract footer counts each visit once: from the lines' state.
    ASSERT_EQ(informe.totalesContratos().size(), 1);
    // The totals on the rows are cumulative. Adding acum_visitas over the six rows would give 4 x
    // 3 + 6 + 9 = 27, so the contract must take the line's final state, 9.
    EXPECT_EQ(informe.totalesContratos().first().visitas, 9);
    EXPECT_EQ(informe.totalesContratos().first().realizadas, 4);
    EXPECT_DOUBLE_EQ(informe.totalesContratos().first().presencia, 6.0);
    EXPECT_TRUE(t.contains(QStringLiteral("Total contrato 7:")));
    EXPECT_EQ(t.count(QStringLiteral("Realizadas 4 visitas de 9 previstas")), 2) << "the line's state and the contract's footer";
}

TEST_F(SeguimientoInformes, CabecerasDePrevisionYMargenes)
{
    // A case switches the forecast mode, may empty the forecast and overrides cost and amount. It
    // then names one text to find and the number of forecast rows to be laid out.
    struct Caso {
        const char* nombre;
        bool proxima;
        bool sinFilas;
        double coste, importe;
        QString esperado;
        int filasPrevision;
    };
    // The sample has two forecast rows, and the next-visit mode prints just one of them. In the
    // last case the margin cannot be divided by a cost of 0, and the report is expected to say
    // 100%.
    const Caso casos[] = {
        {"próxima visita: una sola fila", true, false, 60, 80, QStringLiteral("Próxima visita prevista:"), 1},
        {"sin filas y 30 días", false, true, 60, 80, QStringLiteral("No hay visitas previstas para los próximos 30 días."), 0},
        {"sin filas y próxima visita", true, true, 60, 80, QStringLiteral("No hay visitas pendientes."), 0},
        {"coste 0 e importe 100", false, false, 0, 100, QStringLiteral("El margen actual es de: 100,00 € (100%)"), 2},
    };
    for (const Caso& c : casos) {
        // A new copy for each case, so that a cleared forecast or changed totals do not reach the
        // next one.
        TResultadoSeguimiento r = ResultadoEjemploSeg();
        auto& l = r.contratos[0].lineas[0];
        if (c.sinFilas)
            l.prevision.clear();
        // Changing this row is enough to change the printed margin, as the state is read from the
        // last visit of the last period.
        auto& u = l.periodos.last().visitas.last();
        u.insert(QStringLiteral("acum_coste_presencia"), c.coste);
        u.insert(QStringLiteral("acum_importe"), c.importe);
        TOpcionesInformeSeguimiento o;
        o.proximaVisita = c.proxima;
        Tqrseguimcontratos informe(r, o, LogoConfiguracion(), kHoyInforme);
        const QString t = TextoPdfSeguim(informe.motor());
        EXPECT_TRUE(t.contains(c.esperado)) << c.nombre << "\n" << t.toStdString();
        EXPECT_EQ(ElementosSeguim(informe.motor(), QStringLiteral("prevision"), QStringLiteral("dia")).size(), c.filasPrevision) << c.nombre;
    }
}

TEST_F(SeguimientoInformes, ElResumenDeContratoMuestraSusLineas)
{
    sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'Almacenes Sur', 'F')"));
    operario(3, QStringLiteral("Pepe"));
    sql(QStringLiteral("insert into services (code, name) values (1, 'S')"));
    // The reading moment used below, 1 March 2026, lies between the two dates; together with
    // active 'T' and expired 'F' this gives the state "Activo".
    sql(QStringLiteral("insert into contracts (code, extcode, client, clientname, dini, dend, amount, active, expired, comments, description) "
                       "values (5, 'EXT-5', 1, 'Almacenes Sur', ?, ?, 300, 'T', 'F', 'Llamar antes', 'Llaves')"),
        {QDate(2026, 1, 1), QDate(2026, 12, 31)});
    // Line A exercises the singular "1 vez", the price per visit (mode 1), a guard and a set of
    // weekdays. Line B exercises the plural, months, the price per hour (mode 0) and no guard. C,
    // D and E bring the count to the five lines that the position of the total rule is checked
    // for. In days, day n is bit n - 1: 1 + 4 + 16 stands for days 1, 3 and 5.
    const struct {
        const char* nombre;
        int veces, cada, periodo, modo, dias, operario;
    } lineas[] = {{"A quincenal", 1, 2, 2, 1, 1 + 4 + 16, 3}, {"B mensual", 3, 1, 3, 0, 0, 0}, {"C", 1, 1, 1, 0, 0, 0},
                  {"D", 1, 1, 1, 0, 0, 0},                     {"E", 1, 1, 1, 0, 0, 0}};
    // The guard also decides the comment: line A gets a real text and the other four get two
    // blanks, which must count as no description.
    for (const auto& l : lineas)
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, pricemode, days, duration, "
                           "price, tottimes, totduration, totprice, comments) values (5, 1, ?, ?, ?, ?, ?, ?, ?, 1.5, 10, 26, 39, 260, ?)"),
            {QString::fromUtf8(l.nombre), l.operario, l.veces, l.cada, l.periodo, l.modo, l.dias,
             l.operario ? QStringLiteral("Revisar alarmas") : QStringLiteral("  ")});
    TCabeceraResumenContrato cab;
    // The header has to be read first, since the report is built from it; an assert stops the test
    // if contract 5 cannot be read.
    ASSERT_TRUE(LeerCabeceraResumen(db(), 5, cab, QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
    EXPECT_EQ(cab.estado, QStringLiteral("Activo"));
    Tqr_resumen_contrato informe(db(), cab, LogoConfiguracion());
    ASSERT_EQ(informe.lineas(), 5);
    const QString t = TextoPdfSeguim(informe.motor());
    const QStringList esperados{
        QStringLiteral("Resumen de contrato"),
        QStringLiteral("El trabajo se realizará: 1 vez cada 2 Semanas"),
        QStringLiteral("El trabajo se realizará: 3 veces cada 1 Meses"),
        QStringLiteral("El precio por visita en este servicio es:"),
        QStringLiteral("El precio por hora en este servicio es:"),
        QStringLiteral("El operario que normalmente realizara este servicio es: Pepe"),
        QStringLiteral("(No asignado a ningún operario)"),
        QStringLiteral("Días de la semana para la realización del servicio: ") + NombreDiaCorto(1) + QStringLiteral(", ")
            + NombreDiaCorto(3) + QStringLiteral(", ") + NombreDiaCorto(5),
        QStringLiteral("Cada visita tiene un tiempo estimado de realizacion de: 1h 30m"),
        QStringLiteral("Descripción del servicio:"),
        QStringLiteral("Revisar alarmas"),
        QStringLiteral("TOTAL:"),
        QStringLiteral("300,00 €"),
        QStringLiteral("Llamar antes"),
        QStringLiteral("Llaves"),
    };
    for (const QString& e : esperados)
        EXPECT_TRUE(t.contains(e)) << e.toStdString() << "\n---\n" << t.toStdString();
    EXPECT_EQ(t.count(QStringLiteral("Descripción del servicio:")), 1) << "blank comments print no description";
    // Five lines: the total rule 85 px (at 96 per inch) under the top of the footer.
    EXPECT_NEAR(informe.posicionRayaTotal(), 85 * 25.4 / 96, 1e-9);
    // The same distance, about 22.49 mm, must also be found on the laid-out element, which shows
    // that the computed position reaches the page.
    const auto raya = ElementosSeguim(informe.motor(), QStringLiteral("pie"), QStringLiteral("QRShape_total"));
    ASSERT_EQ(raya.size(), 1);
    EXPECT_NEAR(raya.first()->rect.y(), 85 * 25.4 / 96, 1e-9);
}
