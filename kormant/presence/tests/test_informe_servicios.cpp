// The services-by-client report over work tables seeded by hand and contract
// lines in a real Firebird database, rendered to PDF and read with pdftotext.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/informe_servicios.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/tablas_trabajo.h"
#include "tests/support/base_datos_prueba.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs pdftotext on the rendered file and returns what it prints. The -layout switch keeps the
// cells of one printed row side by side, which the ordered searches below depend on, and the final
// "-" sends the text to standard output instead of a file. If the tool cannot be started the
// result is an empty string, so the ordered searches fail on their first part.
QString infserv_TextoPdf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

::testing::AssertionResult infserv_EnOrden(const QString& texto, const QStringList& partes)
{
    // Position where the next search begins. Parts are matched as plain substrings and whatever
    // lies between two of them is skipped, so "0h 30m" would also be found inside "10h 30m"; a
    // list needs enough neighbouring cells to pin down a row.
    qsizetype desde = 0;
    for (const QString& parte : partes) {
        const qsizetype i = texto.indexOf(parte, desde);
        if (i < 0)
            return ::testing::AssertionFailure() << "\"" << parte.toStdString() << "\" missing after position " << desde << " in:\n"
                                                 << texto.toStdString();
        // Moves past the match, so a part listed twice needs two occurrences in the text. Without
        // the added length, a second "6,00 €" would be satisfied by the first one again.
        desde = i + parte.size();
    }
    return ::testing::AssertionSuccess();
}

const QDate kInfservDia1(2026, 3, 2);
const QDate kInfservDia2(2026, 3, 3);
// Durations in the work tables are fractions of a day: 3 h is stored as 0.125.
double infserv_H(double horas) { return horas / 24.0; }

}  // namespace

TEST(InformeServiciosDinero, FormatoEspanol)
{
    // The three cases cover zero, the thousands dot together with a decimal padded to two places,
    // and a minus sign placed before the digits.
    EXPECT_EQ(DineroServicios(0), QStringLiteral("0,00 €"));
    EXPECT_EQ(DineroServicios(12345.5), QStringLiteral("12.345,50 €"));
    EXPECT_EQ(DineroServicios(-6), QStringLiteral("-6,00 €"));
}

// Farmacia Sol (zone Centro, code C10), guard Ana:
//   Limpieza  contract 1, 20 €/h, 2 h a visit: day 1 08:00, 3 h alone, journey 0h 30m;
//   Cristales contract 2, 50 € a visit:        day 1 12:00, 1 h of a 2 h presence shared with Jardín (journey 1 h),
//                                              day 2 09:00, 4 h alone;
//   Jardín    without contract:                day 1 12:00, the other hour of the shared presence.
// Hotel Mar: Limpieza without contract, its presence missing from pres_pun.
// Presence cost 10 €/h, journey cost 12 €/h.
class InformeServicios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        // The base fixture comes first because db() and tmp_ are used below. A fatal assertion
        // inside it only leaves that call, so the failure has to be looked for before going on.
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        // The settings are one object shared by the whole process; starting from default values
        // keeps what another test set out of this report.
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        ASSERT_TRUE(AbrirBaseTemporal());
        CrearTablaPresPun();
        CrearTablaPresServicios();
        Ejecutar(db(), QStringLiteral("insert into clients (code, name, disabled) values (10, 'Farmacia Sol', 'F')"));
        for (const char* s : {"insert into services (code, name) values (1, 'Limpieza')", "insert into services (code, name) values (2, 'Cristales')",
                              "insert into services (code, name) values (3, 'Jardín')"})
            Ejecutar(db(), QString::fromUtf8(s));
        // Both contracts belong to Farmacia Sol and run through the whole of 2026, so the two test
        // days fall inside them.
        for (int k : {1, 2})
            Ejecutar(db(), QStringLiteral("insert into contracts (code, client, dini, dend, deadline, active, expired, renewed) "
                                          "values (?, 10, ?, ?, 30, 'T', 'F', 0)"),
                     {k, QDate(2026, 1, 1), QDate(2026, 12, 31)});
        // With pricemode 0 the price is per hour: the visit is planned at 2 h × 20 € = 40 €, while
        // the 3 h actually spent earn 60 €.
        Ejecutar(db(), QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, duration, price, "
                                      "pricemode) values (1, 1, 'Limpieza', 0, 1, 1, 1, 2, 20, 0)"));
        // With pricemode 1 the price is per visit: 50 € is earned for 1 h and for 4 h alike. The
        // duration of 1 h still sets the planned time, so the 4 h visit deviates by 3 h.
        Ejecutar(db(), QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, duration, price, "
                                      "pricemode) values (2, 2, 'Cristales', 0, 1, 1, 1, 1, 50, 1)"));

        presencia(kInfservDia1, QTime(8, 0), 10, infserv_H(0.5), 1);
        servicio(kInfservDia1, QTime(8, 0), 10, 1, 1, QStringLiteral("Limpieza"), infserv_H(3), 1);
        // The last number, 2, says that two services share this presence. The 1 h journey is
        // therefore split into 0h 30m for each, which at 12 €/h costs 6 € apiece.
        presencia(kInfservDia1, QTime(12, 0), 10, infserv_H(1), 2, QStringLiteral("Llave en portería"));
        servicio(kInfservDia1, QTime(12, 0), 10, 2, 2, QStringLiteral("Cristales"), infserv_H(1), 2);
        // Contract 0 stands for no contract, so the row has neither price nor planned time.
        servicio(kInfservDia1, QTime(12, 0), 10, 3, 0, QStringLiteral("Jardín"), infserv_H(1), 3);
        presencia(kInfservDia2, QTime(9, 0), 10, 0, 1);
        servicio(kInfservDia2, QTime(9, 0), 10, 2, 2, QStringLiteral("Cristales"), infserv_H(4), 4);
        // No presencia() call goes with this row on purpose: it exercises a service whose presence
        // cannot be found.
        servicio(kInfservDia2, QTime(15, 0), 20, 1, 0, QStringLiteral("Limpieza"), infserv_H(1.5), 5);
    }
    void TearDown() override
    {
        // The work database is closed and the shared settings are put back before the base fixture
        // takes down its own part.
        CerrarBaseTemporal();
        Configuracion() = TAjustesConfig();
        prueba::ConBaseDatos::TearDown();
    }
    void presencia(const QDate& dia, const QTime& hora, int cliente, double traslado, int servicios, const QString& obs = {})
    {
        // The guard and both hourly costs are fixed in the statement, and the bound values must
        // follow the order of the question marks. Empty remarks are stored as null. A failed
        // ASSERT leaves only this helper, but it marks the test as fatally failed, and GoogleTest
        // then skips the test body.
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente, traslado, costeoperario, "
                                                       "costetraslado, observaciones, cont_servicios) values (1, ?, ?, ?, ?, 10, 12, ?, ?)"),
                                        {ValorFechaTrabajo(dia), ValorFechaHoraTrabajo(QDateTime(dia, hora)), cliente, traslado,
                                         obs.isEmpty() ? QVariant() : QVariant(obs), servicios}));
    }
    void servicio(const QDate& dia, const QTime& hora, int cliente, int codigo, int contrato, const QString& nombre, double duracion,
                  int orden)
    {
        const bool farmacia = cliente == 10;
        // The row carries the same guard, client and fechahora as the presence of its visit, so
        // the times passed here must equal those given to presencia(). The service's own time is
        // written 600 seconds later, which is why a 12:00 visit is printed as 12:10. A client
        // other than 10 is written as Hotel Mar, with an empty zone and code.
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into pres_servicios (operario, fechahora, cliente, lector, punto, orden, servicio, duracion, dia, "
                           "nombreoperario, nombrecliente, nombrezona, codigocliente, nombreservicio, fechahoraservicio, enviado, contrato) "
                           "values (1, ?, ?, 500, 10000, ?, ?, ?, ?, 'Ana Gómez', ?, ?, ?, ?, ?, 0, ?)"),
            {ValorFechaHoraTrabajo(QDateTime(dia, hora)), cliente, orden, codigo, duracion, ValorFechaTrabajo(dia),
             farmacia ? QStringLiteral("Farmacia Sol") : QStringLiteral("Hotel Mar"), farmacia ? QStringLiteral("Centro") : QString(),
             farmacia ? QStringLiteral("C10") : QString(), nombre, ValorFechaHoraTrabajo(QDateTime(dia, hora.addSecs(600))), contrato}));
    }
    OpcionesInformePresencia opciones()
    {
        OpcionesInformePresencia o;
        o.tipo = kListadoServiciosCliente;
        o.operarios = o.ver_traslado = o.desv_pres = o.coste_operario = o.coste_traslado = o.observaciones = true;
        o.desde = QDateTime(kInfservDia1, QTime(0, 0));
        o.hasta = QDateTime(kInfservDia2, QTime(23, 59));
        // A fixed print time keeps two renderings of the same rows identical, as the comparison of
        // whole texts in LeidoEnSuHiloSaleIgual requires.
        o.fechaImpresion = QDateTime(QDate(2026, 3, 4), QTime(9, 15));
        return o;
    }
    QString texto(const OpcionesInformePresencia& o)
    {
        // This overload lets the report read its rows through the connections of the calling
        // thread; the other one accepts a report that is already built, whichever way it was read.
        Tqr_servicios1 informe(o, BaseTemporal(), db());
        return texto(informe);
    }
    QString texto(Tqr_servicios1& informe)
    {
        // Counts the services within each client, not the visits: the five seeded rows make three
        // services for Farmacia Sol and one for Hotel Mar.
        EXPECT_EQ(informe.servicios(), 4);
        EXPECT_TRUE(informe.motor().generar());
        // One path serves all renderings of a test, because the text is extracted before the next
        // export overwrites the file.
        const QString ruta = tmp_.path() + QStringLiteral("/servicios.pdf");
        QString error;
        EXPECT_TRUE(informe.motor().exportarPDF(ruta, &error)) << error.toStdString();
        return infserv_TextoPdf(ruta);
    }
};

TEST_F(InformeServicios, ContratosVisitasPresenciaCompartidaYMargenPresupuestado)
{
    OpcionesInformePresencia o = opciones();
    // The budgeted base takes planned amounts to the client footer: 100 € + 0 € + 40 € = 140 €.
    // Costs are 9 h × 10 € = 90 € of presence and 1.5 h × 12 € = 18 € of journeys, 108 € together.
    // The margin is 32 €, and its percentage is taken over the costs: 32 / 108 = 29.63 %.
    o.margen = o.margen_presup = true;
    const QString t = texto(o);
    // The list follows the printed page from top to bottom, so it checks the grouping as well as
    // the figures: the services come out by name, although Limpieza was seeded first and has the
    // lowest code.
    EXPECT_TRUE(infserv_EnOrden(
        t, {"Servicios por cliente", "Desde: 02/03/26 00:00", "Hasta: 03/03/26 23:59",
            "Farmacia Sol", "Zona: Centro", "Código alt.: C10",
            // Cristales: per visit, each row earns the price whatever the time; the shared presence halves the journey.
            "Cristales", "Fecha hora", "Contrato", "Operario", "Tiempo", "Precio", "Duración", "Importe",
            "02/03/26 12:10", "2", "Ana Gómez", "1h 00m", "50,00 €/v", "1h 00m ª", "50,00 €", "0h 00m", "0h 30m", "10,00 €", "6,00 €",
            "Observaciones de la presencia: Llave en portería",
            "03/03/26 09:10", "2", "1h 00m", "50,00 €/v", "4h 00m", "50,00 €", "3h 00m", "0h 00m", "40,00 €", "0,00 €",
            "Total servicio:", "2h 00m", "100,00 €", "5h 00m", "100,00 €", "3h 00m", "0h 30m", "50,00 €", "6,00 €",
            // Jardín: no contract, price 0, no deviation, nothing to the contracted hours.
            "Jardín", "02/03/26 12:10", "0h 00m", "0,00 €", "1h 00m ª", "0,00 €", "0h 30m", "10,00 €", "6,00 €",
            "Total servicio:", "0h 00m", "0,00 €", "1h 00m", "0,00 €",
            // Limpieza: per hour, earned 20 × 3 h, budgeted 20 × 2 h.
            "Limpieza", "02/03/26 08:10", "1", "2h 00m", "20,00 €/h", "3h 00m", "60,00 €", "1h 00m", "0h 30m", "30,00 €", "6,00 €",
            "Total servicio:", "2h 00m", "40,00 €", "3h 00m", "60,00 €",
            "Total Farmacia Sol", "Servicio", "Tiempo prev.", "Presencia", "Importe", "Desviación", "Traslado", "Coste pres.",
            "Cristales", "2h 00m", "5h 00m", "100,00 €", "Jardín", "0h 00m", "1h 00m", "0,00 €", "Limpieza", "2h 00m", "3h 00m", "40,00 €",
            "Total:", "4h 00m", "9h 00m", "140,00 €", "4h 00m", "1h 30m", "90,00 €", "18,00 €",
            "Importe - Costes:", "140,00 € - 108,00 €", "Margen:", "32,00 € (29,63 %)",
            // Hotel Mar: its presence is missing: no journey share, no costs, margin over no costs.
            "Hotel Mar", "Limpieza", "03/03/26 15:10", "0,00 €", "1h 30m", "0,00 €", "0h 00m", "0,00 €", "0,00 €",
            "Total Hotel Mar", "Total:", "Margen:", "0,00 € (100 %)",
            "Total Listado:", "Presencia total", "10h 30m", "Importe total", "140,00 €", "Traslado total", "1h 30m", "Coste total",
            "108,00 €", "Margen total", "32,00 € (29,63 %)", "ª Estos servicios comparten presencia."}));
    // servicio() writes enviado as 0 in each row, so the notice about services entered by hand has
    // no reason to appear.
    EXPECT_FALSE(t.contains(QStringLiteral("se han insertado de forma manual")));
}

TEST_F(InformeServicios, SinMargenYFormatoResumido)
{
    OpcionesInformePresencia o = opciones();
    // With this option off the guard's name is replaced by asterisks, while the visit rows are
    // still printed.
    o.operarios = false;
    QString t = texto(o);
    EXPECT_FALSE(t.contains(QStringLiteral("Total Listado:")));
    EXPECT_FALSE(t.contains(QStringLiteral("Margen")));
    EXPECT_TRUE(t.contains(QStringLiteral("***************")));
    EXPECT_FALSE(t.contains(QStringLiteral("Ana Gómez")));

    // Earned amounts in the client footer when the base is the work done.
    o.margen = o.margen_real = true;
    // The summarised form drops the visit rows with their column headings and the total under each
    // service, leaving the client footers and the list totals.
    o.resumido = true;
    t = texto(o);
    EXPECT_FALSE(t.contains(QStringLiteral("Total servicio:")));
    EXPECT_FALSE(t.contains(QStringLiteral("Fecha hora")));
    // Earned amounts are 100 € for Cristales, 0 € for Jardín and 60 € for Limpieza, 160 € in all.
    // Costs stay at 108 €, so the margin is 52 € and 52 / 108 = 48.15 %. Hotel Mar adds nothing to
    // the list total because its service has no price.
    EXPECT_TRUE(infserv_EnOrden(t, {"Total Farmacia Sol", "Total:", "160,00 €", "Importe - Costes:", "160,00 € - 108,00 €",
                                    "52,00 € (48,15 %)", "Total Hotel Mar", "Total Listado:", "Importe total", "160,00 €"}));
}

// Read on a thread with connections of its own (the contract lines and the
// clients' remarks on the main database), the report prints exactly what
// the read on the window's connections prints, margins and remarks included.
TEST_F(InformeServicios, LeidoEnSuHiloSaleIgual)
{
    OpcionesInformePresencia o = opciones();
    o.margen = o.margen_real = o.observaciones_cliente = true;
    const QString esperado = texto(o);
    ASSERT_FALSE(esperado.isEmpty());
    // Filled by the callback through a reference and used right after the call, so the test relies
    // on LeerInformeEnHilo returning only when the read has ended.
    Tqr_servicios1::Lectura leido;
    bool enOtroHilo = false;
    QString principalLeida;
    ASSERT_TRUE(LeerInformeEnHilo(nullptr, QStringLiteral("Leyendo servicios"), db(),
                                  [&](QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance) {
                                      enOtroHilo = QThread::currentThread() != QCoreApplication::instance()->thread();
                                      principalLeida = principal.connectionName();
                                      leido = Tqr_servicios1::Leer(o, trabajo, principal, Configuracion().Edit_codigo_cli, avance);
                                  }));
    EXPECT_TRUE(enOtroHilo);
    // A Qt connection may be used only in the thread that created it, so the callback must be
    // handed one with another name than the fixture's. The names are compared as std::string so
    // that GoogleTest prints them legibly.
    EXPECT_NE(principalLeida.toStdString(), db().connectionName().toStdString());
    // Built from the rows already read, without passing any connection.
    Tqr_servicios1 informe(o, leido);
    EXPECT_EQ(texto(informe), esperado);
}
