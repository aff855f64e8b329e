// The background check of contracted services: its alert query over a work
// file's rows, and a whole run on its own thread against a real database
// copy, read back from the workbook it writes, while a timer of the window
// thread keeps firing.
#include "kormant/masterdata/control_servicios.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tablas_trabajo.h"
#include "tests/support/hoja_xlsx_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A fixed day stands in for today, so the day offsets in the test rows give the same result
// whenever the suite runs.
const QDate kHoyControl(2026, 3, 18);

// What the window would see of one run.
struct VentanaControl {
    // Keeps each label text in the order it arrived, because the tests look at the last one and
    // the one before it; pista keeps just the latest hint.
    QStringList etiquetas;
    QString pista;
    QStringList alertas;
    // Sum of half the pixels over the panel growth steps; calls that reset the height add nothing.
    int alturas = 0;
    int ticks = 0;
    // Starts false, and barraVisible starts true, the opposite of what a finished run must leave.
    // A run that sends neither signal therefore fails the checks instead of passing by default.
    bool boton = false;
    bool barraVisible = true;
};

}  // namespace

// Fixture with one client, one worker and three services but no contracts, so a test that wants
// something to follow adds its own. ejecutar turns the thread's signals into a plain
// VentanaControl that can be checked once the run is over.
class ControlServicios : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // asked for here before the database is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AbrirBaseTemporal());
        cliente(1, QStringLiteral("Almacenes Sur"));
        operario(1, QStringLiteral("Pepe"));
        // These names are S11, S12 and S13. The contract lines below carry a service name of their
        // own, and that one is expected in the workbook.
        for (int s : {11, 12, 13})
            sql(QStringLiteral("insert into services (code, name) values (?, ?)"), {s, QStringLiteral("S%1").arg(s)});
    }
    // Runs one check to its end, the window thread turning meanwhile.
    VentanaControl ejecutar(TControlServicios& hilo, const QDate& hoy = kHoyControl)
    {
        VentanaControl v;
        // Lives in the window thread, so signals sent from the running thread are queued and the
        // lambdas run here; v needs no lock. It is declared after v, so its connections end before
        // v goes away.
        QObject receptor;
        QObject::connect(&hilo, &TControlServicios::etiqueta, &receptor, [&v](const QString& t) { v.etiquetas << t; });
        QObject::connect(&hilo, &TControlServicios::pista, &receptor, [&v](const QString& t) { v.pista = t; });
        QObject::connect(&hilo, &TControlServicios::alerta, &receptor, [&v](const QString& t) { v.alertas << t; });
        // An integer division: a step that adds 13 comes from 26 or 27 pixels.
        QObject::connect(&hilo, &TControlServicios::alturaPanel, &receptor, [&v](bool reiniciar, int px) { v.alturas += reiniciar ? 0 : px / 2; });
        QObject::connect(&hilo, &TControlServicios::botonHabilitado, &receptor, [&v](bool si) { v.boton = si; });
        QObject::connect(&hilo, &TControlServicios::progresoVisible, &receptor, [&v](bool si) { v.barraVisible = si; });
        QTimer reloj;
        QObject::connect(&reloj, &QTimer::timeout, &receptor, [&v] { ++v.ticks; });
        reloj.start(5);
        QEventLoop bucle;
        // Connected before the start. The signal is queued for this thread, so even a run that
        // ends before exec() is entered still stops the loop.
        QObject::connect(&hilo, &QThread::finished, &bucle, &QEventLoop::quit);
        // Upper limit of two minutes for a run that hangs. The loop then ends with the thread
        // still going, and the wait below reports it.
        QTimer::singleShot(120000, &bucle, &QEventLoop::quit);
        // Both values are set before start(), while no other thread can be reading them. The time
        // of 08:30:15 ends up in the workbook's file name.
        hilo.hoy = hoy;
        hilo.ahora = QDateTime(hoy, QTime(8, 30, 15));
        hilo.start();
        bucle.exec();
        EXPECT_TRUE(hilo.wait(5000));
        // Delivers signals still queued for receptor, so that v is complete when it is returned.
        QCoreApplication::processEvents();
        return v;
    }
};

TEST_F(ControlServicios, LaConsultaMarcaLosPeriodosEnCursoEnAlertaYProximos)
{
    QSqlDatabase t = BaseTemporal(ArchivoTrabajo::ControlServicios);
    ASSERT_TRUE(CrearTablaSeguimContratos(t));
    // One row of the work table with its period given relative to today: -25 and 5 mean it began
    // 25 days ago and ends in 5.
    struct Fila {
        const char* servicio;
        int periodicidad, veces, contador, desdeIni, desdeFin;   // days from today
    };
    // Each row sits on one side of a limit. A start 30 days ahead is listed and one 41 days ahead
    // is not; "completo" has its 4 visits of 4 made and drops out. "semanal" and "dia" are in
    // progress with visits missing and are still left out, because of their periodicity.
    const Fila filas[] = {
        {"alerta", 3, 4, 1, -25, 5},       {"en curso", 3, 4, 1, -15, 15},  {"proximo 30", 3, 4, 0, 30, 60},
        {"proximo 41", 3, 4, 0, 41, 71},   {"semanal", 2, 2, 0, -2, 4},     {"completo", 3, 4, 4, -25, 5},
        {"anual", 4, 2, 1, -300, 65},      {"anual alerta", 4, 2, 0, -355, 10}, {"dia", 1, 1, 0, 0, 0},
    };
    for (const Fila& f : filas) {
        QSqlQuery q(t);
        q.prepare(QStringLiteral("insert into tmp_seguim_contratos (contrato, servicio, operario, periodo, nombreservicio, nombrecliente, "
                                 "periodicidad, veces, contador, iniper, finper, diaprev, cada) values (1, 1, 1, 1, ?, 'Cliente', ?, ?, ?, ?, ?, ?, 1)"));
        q.addBindValue(QString::fromLatin1(f.servicio));
        q.addBindValue(f.periodicidad);
        q.addBindValue(f.veces);
        q.addBindValue(f.contador);
        q.addBindValue(ValorFechaTrabajo(kHoyControl.addDays(f.desdeIni)));
        q.addBindValue(ValorFechaTrabajo(kHoyControl.addDays(f.desdeFin)));
        // The forecast day is the start of a coming period, or today for one already begun:
        // qMax(0, -25) gives 0. The rows in progress thus share the same day, and the forecast day
        // alone does not settle their order.
        q.addBindValue(ValorFechaTrabajo(kHoyControl.addDays(qMax(0, f.desdeIni))));
        ASSERT_TRUE(q.exec());
    }
    // Each result is flattened to one text, where "11" reads as in progress and in alert, "10" as
    // in progress and "00" as upcoming. A single comparison then covers selection, flags, period
    // name and order.
    const QList<TAlertaServicio> r = ConsultaAlertasServicios(t, kHoyControl);
    QStringList vistos;
    for (const TAlertaServicio& a : r)
        vistos << QStringLiteral("%1 %2%3 %4").arg(a.servicio).arg(a.en_curso).arg(a.en_alerta).arg(a.period);
    // In progress and in alert first, then in progress, then upcoming; by forecast day.
    EXPECT_EQ(vistos, (QStringList{QStringLiteral("alerta 11 MES"), QStringLiteral("anual alerta 11 AÑO"), QStringLiteral("anual 10 AÑO"),
                                   QStringLiteral("en curso 10 MES"), QStringLiteral("proximo 30 00 MES")}));
    ASSERT_FALSE(r.isEmpty());
    // Row "alerta": 4 visits due and 1 made leave 3. Its period ends in 5 days and its alert day
    // was 5 days ago, so the alert opened 10 days before the end.
    EXPECT_EQ(r.first().faltan, 3);
    EXPECT_EQ(r.first().visitas, 1);
    EXPECT_EQ(r.first().falerta, kHoyControl.addDays(-5));
}

TEST_F(ControlServicios, UnaPasadaEscribeElLibroConLosServiciosAtrasados)
{
    // Calendar months: on 25 March the current period ends in 6 days and the
    // next starts in 7; the yearly period is in progress.
    const QDate hoy(2026, 3, 25);
    sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) "
                       "values (1, 1, 'Almacenes Sur', ?, ?, 'T', 'F')"),
        {QDate(2026, 2, 24), QDate(2027, 2, 23)});
    // Adds a service line to contract 1 for worker 1. The period code is 3 for monthly, 4 for
    // yearly and 2 for weekly, the same codes as the periodicity of the query test.
    const auto linea = [this](int servicio, const QString& nombre, int veces, int periodo) {
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (1, ?, ?, 1, ?, 1, ?, 127, 1, 10, 1)"),
            {servicio, nombre, veces, periodo});
    };
    linea(11, QStringLiteral("Mensual"), 4, 3);
    linea(12, QStringLiteral("Anual"), 2, 4);
    linea(13, QStringLiteral("Semanal"), 2, 2);
    // A contract not valid today is not followed.
    sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) "
                       "values (2, 1, 'Almacenes Sur', ?, ?, 'T', 'F')"),
        {hoy.addDays(3), QDate(2027, 2, 23)});
    // The name "Futuro" appears nowhere else, so finding it in the workbook would show that
    // contract 2, which starts on 28 March, had been followed.
    sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                       "values (2, 11, 'Futuro', 1, 4, 1, 3, 127, 1, 10, 1)"));

    // Gets the path of the database and not the open connection, since a Qt SQL connection may be
    // used only in the thread that created it.
    TControlServicios hilo(ruta_);
    const VentanaControl v = ejecutar(hilo, hoy);
    EXPECT_TRUE(v.alertas.isEmpty()) << v.alertas.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(hilo.paso(), 11);
    // The stamp comes from hilo.ahora: 25 March 2026 at 08:30:15 gives 20260325083015.
    const QString fichero = dir_temp + QStringLiteral("control_servicios_20260325083015.xlsx");
    EXPECT_EQ(QDir::cleanPath(hilo.fichero()), QDir::cleanPath(fichero));
    ASSERT_TRUE(QFile::exists(fichero));
    EXPECT_EQ(v.pista, hilo.fichero());
    ASSERT_FALSE(v.etiquetas.isEmpty());
    EXPECT_EQ(v.etiquetas.at(v.etiquetas.size() - 2), QStringLiteral("Procesando servicios ...")) << v.etiquetas.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(v.etiquetas.last(), QStringLiteral("%1 servicios procesados\r\n%2 en curso\r\n%3 en alerta")
                                      .arg(hilo.cuenta())
                                      .arg(hilo.enCurso())
                                      .arg(hilo.enAlerta()));
    // The three counters are nested: those in alert are part of those in progress, which are part
    // of the total. All must differ, or one of the row blocks checked below would be empty.
    EXPECT_GT(hilo.enAlerta(), 0);
    EXPECT_GT(hilo.enCurso(), hilo.enAlerta());
    EXPECT_GT(hilo.cuenta(), hilo.enCurso());
    EXPECT_EQ(v.alturas, 13 + 6 + 6);
    EXPECT_TRUE(v.boton);
    EXPECT_FALSE(v.barraVisible);
    // The panel's steps alone take a quarter of a second: the window thread kept turning.
    EXPECT_GT(v.ticks, 10);

    QProcess unzip;
    // The page orientation is looked for in the raw sheet XML, which unzip -p writes to standard
    // output.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), fichero, QStringLiteral("xl/worksheets/sheet1.xml")});
    unzip.waitForFinished(30000);
    EXPECT_TRUE(QString::fromUtf8(unzip.readAllStandardOutput()).contains(QStringLiteral("orientation=\"landscape\"")));
    const auto hoja = prueba::LeerHojaXlsx(fichero);
    QStringList servicios;
    // Row 1 holds the headings; from row 2 on, column A holds the service name.
    for (auto it = hoja.cbegin(); it != hoja.cend(); ++it)
        if (it.key() > 1)
            servicios << it.value().value(QStringLiteral("A"));
    // One row per counted service. It is fatal because the loops below use the counters as indexes
    // into this list.
    ASSERT_EQ(servicios.size(), hilo.cuenta()) << servicios.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(servicios.contains(QStringLiteral("Semanal")));
    EXPECT_FALSE(servicios.contains(QStringLiteral("Futuro")));
    // Monthly in alert, the yearly in progress, then the monthly period starting in 7 days.
    const int ultimaAlerta = int(servicios.lastIndexOf(QStringLiteral("Mensual"), hilo.enAlerta() - 1));
    EXPECT_EQ(ultimaAlerta, hilo.enAlerta() - 1) << servicios.join(QLatin1Char('|')).toStdString();
    // The rows between the two counters are in progress but not yet in alert.
    for (int i = hilo.enAlerta(); i < hilo.enCurso(); ++i)
        EXPECT_EQ(servicios.at(i), QStringLiteral("Anual")) << servicios.join(QLatin1Char('|')).toStdString();
    for (int i = hilo.enCurso(); i < servicios.size(); ++i)
        EXPECT_EQ(servicios.at(i), QStringLiteral("Mensual")) << servicios.join(QLatin1Char('|')).toStdString();
}

TEST_F(ControlServicios, SinContratosNoHayLibro)
{
    TControlServicios hilo(ruta_);
    // The database holds just the rows of SetUp, so the run ends early. It must still say why,
    // leave no workbook behind and enable the button again.
    const VentanaControl v = ejecutar(hilo);
    EXPECT_TRUE(v.alertas.isEmpty()) << v.alertas.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(v.etiquetas.isEmpty());
    EXPECT_EQ(v.etiquetas.last(), QStringLiteral("No hay servicios contratados"));
    EXPECT_TRUE(v.pista.isEmpty());
    EXPECT_TRUE(hilo.fichero().isEmpty());
    EXPECT_TRUE(QDir(dir_temp).entryList({QStringLiteral("control_servicios_*")}).isEmpty());
    EXPECT_TRUE(v.boton);
}

TEST_F(ControlServicios, UnFalloAlConectarNoMuestraRutaNiClave)
{
    // The folder does not exist, so the connection fails inside the thread and the error has to
    // reach the window as a signal.
    const QString ruta = tmp_.path() + QStringLiteral("/no_existe/kormant.fdb");
    TControlServicios hilo(ruta);
    const VentanaControl v = ejecutar(hilo);
    // Fatal, because the checks that follow read the first alert. That text is shown to the user,
    // so neither the database path nor the password may appear in it.
    ASSERT_EQ(v.alertas.size(), 1);
    EXPECT_TRUE(v.alertas.first().startsWith(QStringLiteral("Error en TControlServicios.Execute:\r")));
    EXPECT_FALSE(v.alertas.first().contains(ruta));
    EXPECT_FALSE(v.alertas.first().contains(Credenciales().clave));
    EXPECT_EQ(v.etiquetas.last(), QStringLiteral("Se ha producido un error (0)"));
    EXPECT_TRUE(v.boton);
}
