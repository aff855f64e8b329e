// The presence listings and their export over work tables seeded by hand:
// reports rendered to PDF and read back with pdftotext, workbooks read back
// with unzip, the print dialog driven offscreen by control names.
#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/presence/imprimir_presencia.h"
#include "kormant/presence/informes_presencia.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/form_vista_previa.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QThread>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// One instance serves the whole process, so scripts and recorded dialogs outlive a single run.
// Tests that launch a second dialog round call limpiar() first, otherwise the counts of the
// previous round would still be in the lists they check.
DialogosGuionados& infpres_guion() { return DialogosGuionados::instancia(); }

// Runs an external tool to its end and returns what it wrote to standard output. A tool that
// cannot be started, or that needs more than 30 seconds, gives an empty string, so a text check
// that fails with nothing to show usually points at the tool rather than at the report.
QString infpres_Ejecutar(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF as `pdftotext -layout` lays it out.
QString infpres_TextoPdf(const QString& pdf)
{
    // The final "-" sends the text to standard output, where infpres_Ejecutar picks it up. With
    // -layout the columns of a printed row stay on one line from left to right, and the order
    // checks depend on that.
    return infpres_Ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                          QStringLiteral("-")});
}

// Checks that the texts appear in this order.
::testing::AssertionResult infpres_EnOrden(const QString& texto, const QStringList& partes)
{
    // Search position carried from one part to the next; the failure message shows it to tell how
    // far the text matched.
    qsizetype desde = 0;
    for (const QString& parte : partes) {
        const qsizetype i = texto.indexOf(parte, desde);
        if (i < 0)
            return ::testing::AssertionFailure() << "\"" << parte.toStdString() << "\" missing after position " << desde << " in:\n"
                                                 << texto.toStdString();
        // Moving past the match makes a repeated part need an occurrence of its own: two "5h 00m"
        // in a list demand two in the text. Other text may lie between parts, so a list can name
        // just the landmarks of a page.
        desde = i + parte.size();
    }
    return ::testing::AssertionSuccess();
}

// The cells of the first sheet of a workbook, row by row ("A1" … in order).
struct infpres_Hoja {
    // QMap sorts the column letters as text, which is sheet order for A to Z. From column AA on it
    // would no longer be, as "AA" sorts before "B".
    QMap<int, QMap<QString, QString>> filas;   // row → column letters → text, number or formula
    // Gives "<ninguna>" for a cell that is not in the sheet and an empty string for one that is
    // there without content. A reference without letters, as results from a heading that columna()
    // did not find, also ends in "<ninguna>".
    QString celda(const QString& ref) const
    {
        const auto m = QRegularExpression(QStringLiteral("^([A-Z]+)(\\d+)$")).match(ref);
        return filas.value(m.captured(2).toInt()).value(m.captured(1), QStringLiteral("<ninguna>"));
    }
    // The header row's columns by heading.
    QString columna(const QString& cabecera) const
    {
        // Row 1 holds the headings. A heading that is not there gives an empty string, which the
        // tests use to prove that a column was not exported.
        const auto& f = filas.value(1);
        for (auto i = f.cbegin(); i != f.cend(); ++i)
            if (i.value() == cabecera)
                return i.key();
        return {};
    }
};

// Unpacks the sheet's XML with unzip and picks the cells out with regular expressions. A formula
// is stored with a leading "=", a text or a number as written in the file, so numbers still have
// to be converted by the caller.
infpres_Hoja infpres_LeerHoja(const QString& xlsx)
{
    infpres_Hoja h;
    const QString xml = infpres_Ejecutar(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    // Group 1 is the column, group 2 the row and group 4 the content. A self-closed cell has no
    // group 4 and is therefore stored with an empty value.
    const QRegularExpression re(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"[^>]*?(/>|>(.*?)</c>)"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QString dentro = m.captured(4);
        QString v;
        // The formula is looked for first because a formula cell may also carry its last computed
        // value in a "v" element, which would otherwise be taken for a plain number. The escaped
        // apostrophes around the sheet name are turned back so that tests can compare the formula
        // as typed.
        if (auto f = QRegularExpression(QStringLiteral("<f>(.*?)</f>")).match(dentro); f.hasMatch())
            v = QLatin1Char('=') + f.captured(1).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        else if (auto t = QRegularExpression(QStringLiteral("<t[^>]*>(.*?)</t>")).match(dentro); t.hasMatch())
            v = t.captured(1);
        else if (auto n = QRegularExpression(QStringLiteral("<v>(.*?)</v>")).match(dentro); n.hasMatch())
            v = n.captured(1);
        // A row enters the map with its first cell, so a blank row is not there at all. That is
        // what the filas.contains() checks around the totals row rely on.
        h.filas[m.captured(2).toInt()][m.captured(1)] = v;
    }
    return h;
}

// Durations are fractions of a day, as in the work tables and the workbook: 2 h 30 min is 2.5 /
// 24, about 0.104167.
double infpres_Horas(int h, int m = 0) { return (h + m / 60.0) / 24.0; }

const QDate kInfpresDia1(2026, 3, 2);   // a Monday
const QDate kInfpresDia2(2026, 3, 3);

}  // namespace

// Two guards, two clients, a cut, alarms and journeys, as an analysis leaves them:
//  Ana (journeys count)   day 1: Farmacia Sol 08:00-11:00 with three services (the last by hand),
//                                a cut 11:00-11:30, Hotel Mar 12:00-14:00 (too long, late journey from Farmacia Sol);
//  Bruno                  day 1: Hotel Mar opened at 09:00 and never closed (journeys do not count on his first row);
//                         day 2: Farmacia Sol 10:00-12:30 (late journey from Taller Norte, a client without presences),
//                                and a row without reader or point at Hotel Mar of one hour.
class InformesPresencia : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        // A fatal failure in the base SetUp leaves that function but not this one, so it has to be
        // asked for before going on without a database.
        if (HasFatalFailure())
            return;
        // The program's ini file goes to the test's temporary folder, so what a dialog saves on
        // closing does not land in a real configuration.
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        ajustes.comprobar_excel = false;
        abiertos_.clear();
        abridorAnterior_ = AbrirFicheroExportado;
        // The opener is a global hook. The replacement notes the path and reports success, so an
        // export ends without starting a spreadsheet program and the test can see which files
        // would have been opened. It captures this fixture and must not outlive it.
        AbrirFicheroExportado = [this](const QString& f) {
            abiertos_ << f;
            return true;
        };
        // The work tables live in this temporary database, so it has to be open before they are
        // created.
        ASSERT_TRUE(AbrirBaseTemporal());
        CrearTablaPresPun();
        CrearTablaPresServicios();
        auto sql = [this](const char* s) { Ejecutar(db(), QString::fromUtf8(s)); };
        // The one zone in the database is 7, and just Taller Norte belongs to it. "Centro" exists
        // solely in the seeded presence rows, so a report printing "Centro" took it from the work
        // table and one printing "Norte" took it from the clients and zones tables.
        sql("insert into zones (code, name) values (7, 'Norte')");
        sql("insert into clients (code, name, address, city, zone, disabled) values (10, 'Farmacia Sol', 'C/ Mayor 1', 'Valencia', 0, 'F')");
        sql("insert into clients (code, name, address, city, zone, disabled) values (20, 'Hotel Mar', 'Av. del Puerto 5', '', 0, 'F')");
        sql("insert into clients (code, name, address, city, zone, disabled) values (30, 'Taller Norte', '', '', 7, 'F')");
    }
    void TearDown() override
    {
        // The hook goes back first because the installed lambda points at this fixture.
        AbrirFicheroExportado = abridorAnterior_;
        CerrarBaseTemporal();
        // The configuration is global; without this reset, the code captions changed by one export
        // test would reach the tests that run after it.
        Configuracion() = TAjustesConfig();
        prueba::ConBaseDatos::TearDown();
    }

    // Filled by position in sembrar(), so the order of the fields is part of its use: a new field
    // belongs at the end with a default value, or the existing rows shift silently into other
    // fields.
    struct Presencia {
        int operario;
        QDate dia;
        QTime inicio, fin;
        int cliente;
        int lector, punto, orden;
        // In the alarm listing 1 prints as "Sin presencia en el cliente" and 2 as "Exceso del
        // número de horas máximo"; 0 is no alarm. An exceeded journey is not coded here but
        // derived from the two durations below.
        int alarma = 0;
        // Journey made and journey expected, both as fractions of a day. An expected time of 0
        // means that there is nothing to exceed.
        double traslado = 0, esperado = 0;
        // Code of the client the guard came from; it need not have presences of its own, as client
        // 30 shows.
        int clienteAnt = 0;
        bool considerarTraslado = false;
        bool enviado = false;
        int servicios = 0;
        QString observaciones{};
    };
    // Writes one analysed row and derives what the analysis would have stored. Client 999999999
    // makes it a cut: the corte flag is set and the presence is 0 whatever the hours. The ASSERT
    // leaves just this helper, so the test itself runs on after a failed insert.
    void presencia(const Presencia& p)
    {
        const QString nombreOp = p.operario == 1 ? QStringLiteral("Ana Gómez") : QStringLiteral("Bruno Díaz");
        // Codes other than 10 and 20 are named "Comida", so a row for a further client needs its
        // name added here.
        const QString nombreCli = p.cliente == 10 ? QStringLiteral("Farmacia Sol")
                                  : p.cliente == 20 ? QStringLiteral("Hotel Mar")
                                                    : QStringLiteral("Comida");
        const QDateTime ini(p.dia, p.inicio), fin(p.dia, p.fin);
        // The values follow the column list by position, 29 of each. The start goes to both
        // fechahora and inicio and the end to both fin and fechahorafin. The journey alarm is set
        // when the journey exceeds a positive expected time: 20 minutes against 10 gives 1, while
        // 0 against 0 gives 0.
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into pres_pun (operario, dia, fechahora, inicio, fin, fechahorafin, presencia, cliente, nombrecliente, "
                           "codigocliente, zonacli, nombrezonacli, nombreoperario, codigooperario, lector, punto, orden, ordenfin, alarma, "
                           "corte, cliente_ant, traslado, trasladoesperado, alarmatraslado, considerartraslado, enviado, cont_servicios, "
                           "observaciones, obs) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {p.operario, ValorFechaTrabajo(p.dia), ValorFechaHoraTrabajo(ini), ValorFechaHoraTrabajo(ini), ValorFechaHoraTrabajo(fin),
             ValorFechaHoraTrabajo(fin), p.cliente == 999999999 ? 0.0 : ValorFechaHoraTrabajo(fin).toDouble() - ValorFechaHoraTrabajo(ini).toDouble(),
             p.cliente, nombreCli, QStringLiteral("C%1").arg(p.cliente), p.cliente == 10 ? 3 : 0,
             p.cliente == 10 ? QStringLiteral("Centro") : QString(), nombreOp, QStringLiteral("OP%1").arg(p.operario), p.lector, p.punto,
             p.orden, p.orden + 1, p.alarma, ValorBooleanoTrabajo(p.cliente == 999999999), p.clienteAnt, p.traslado, p.esperado,
             p.traslado > p.esperado && p.esperado > 0 ? 1.0 : 0.0, ValorBooleanoTrabajo(p.considerarTraslado),
             ValorBooleanoTrabajo(p.enviado), p.servicios, p.observaciones.isEmpty() ? QVariant() : QVariant(p.observaciones),
             ValorBooleanoTrabajo(!p.observaciones.isEmpty())}));
    }
    // Seeds a service of an existing presence. Guard, start, client, reader, point and order have
    // to repeat the values of that presence, since they are what the two tables share. The
    // contract is made up as 100 plus the service code.
    void servicio(int operario, const QDateTime& presencia, int cliente, int lector, int punto, int orden, int codigo,
                  const QString& nombre, const QTime& hora, bool enviado = false)
    {
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into pres_servicios (operario, fechahora, cliente, lector, punto, orden, servicio, dia, nombreservicio, "
                           "fechahoraservicio, enviado, defecto, contrato) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {operario, ValorFechaHoraTrabajo(presencia), cliente, lector, punto, orden, codigo, ValorFechaTrabajo(presencia.date()), nombre,
             ValorFechaHoraTrabajo(QDateTime(presencia.date(), hora)), ValorBooleanoTrabajo(enviado), ValorBooleanoTrabajo(false),
             100 + codigo}));
    }
    // Presences add up to 5h 00m for Ana (3 + 0 + 2) and 3h 30m for Bruno (0 + 2.5 + 1), 8h 30m
    // together. Journeys are 20 and 15 minutes, 0h 35m, which makes the 9h 05m of the listing
    // total. By client it is 5h 30m for Farmacia Sol and 3h 00m for Hotel Mar. A changed row moves
    // the expected texts of nearly every test below.
    void sembrar()
    {
        presencia({1, kInfpresDia1, QTime(8, 0), QTime(11, 0), 10, 500, 10000, 1, 0, 0, 0, 0, true, false, 3, QStringLiteral("Llave en portería")});
        servicio(1, QDateTime(kInfpresDia1, QTime(8, 0)), 10, 500, 10000, 1, 1, QStringLiteral("Limpieza"), QTime(8, 30));
        servicio(1, QDateTime(kInfpresDia1, QTime(8, 0)), 10, 500, 10000, 1, 2, QStringLiteral("Cristales"), QTime(9, 0));
        servicio(1, QDateTime(kInfpresDia1, QTime(8, 0)), 10, 500, 10000, 1, 3, QStringLiteral("Jardín"), QTime(10, 0), true);
        presencia({1, kInfpresDia1, QTime(11, 0), QTime(11, 30), 999999999, 500, 90000, 3, 0, 0, 0, 0, true});
        // One row with two alarms: the stay is marked as too long, and the journey of 20 minutes
        // exceeds the 10 expected.
        presencia({1, kInfpresDia1, QTime(12, 0), QTime(14, 0), 20, 500, 10001, 5, 2, infpres_Horas(0, 20), infpres_Horas(0, 10), 10, true});
        // Start and end are equal because the presence was never closed, so it adds nothing to any
        // total. This is also the row whose false considerarTraslado decides for all of Bruno's
        // days in the work done listing.
        presencia({2, kInfpresDia1, QTime(9, 0), QTime(9, 0), 20, 501, 10001, 1, 1, 0, 0, 0, false, true});
        // The previous client, 30, appears in no presence, so its name and zone can be found just
        // in the clients table.
        presencia({2, kInfpresDia2, QTime(10, 0), QTime(12, 30), 10, 501, 10000, 3, 0, infpres_Horas(0, 15), infpres_Horas(0, 5), 30, true, false, 1});
        servicio(2, QDateTime(kInfpresDia2, QTime(10, 0)), 10, 501, 10000, 3, 1, QStringLiteral("Limpieza"), QTime(11, 0));
        // Reader and point are 0. The printed listings count this hour, while the export leaves
        // the row out.
        presencia({2, kInfpresDia2, QTime(15, 0), QTime(16, 0), 20, 0, 0, 7, 0, 0, 0, 0, true});
    }

    // Ticks the content options and leaves summarising, page breaks and the manual legend at their
    // defaults, so each test switches on just what it is about. The period covers both seeded
    // days.
    OpcionesInformePresencia opciones(int tipo)
    {
        OpcionesInformePresencia o;
        o.tipo = tipo;
        o.observaciones = o.ver_servicios = o.horaentrada = o.presencia = o.operarios = o.direcc_cli = o.cortes = true;
        o.ver_traslado = true;
        o.desde = QDateTime(kInfpresDia1, QTime(0, 0));
        o.hasta = QDateTime(kInfpresDia2, QTime(23, 59));
        // A fixed print date keeps the page heading predictable: it appears as "04/03/2026 09:15".
        o.fechaImpresion = QDateTime(QDate(2026, 3, 4), QTime(9, 15));
        return o;
    }

    // Builds the report on the test's own connections. The optional pointer receives the number of
    // presences loaded, which is known before the report is laid out.
    QString textoPdf(const OpcionesInformePresencia& o, int* presencias = nullptr)
    {
        TInformePresencia informe(o, BaseTemporal(), db());
        if (presencias)
            *presencias = informe.presencias();
        return textoPdf(informe);
    }
    // Takes a report that is already built, so that reports made from data read elsewhere go
    // through the same path. The pages must be generated before the export. The PDF is overwritten
    // on each call, hence the text is returned and not the file.
    QString textoPdf(TInformePresencia& informe)
    {
        EXPECT_TRUE(informe.motor().generar());
        const QString ruta = tmp_.path() + QStringLiteral("/presencia.pdf");
        QString error;
        EXPECT_TRUE(informe.motor().exportarPDF(ruta, &error)) << error.toStdString();
        return infpres_TextoPdf(ruta);
    }

    // Day label as the reports print it, for example "02/03/26, " followed by the short day name.
    // The name comes from the program's own function, so the tests do not fix its spelling.
    static QString dia(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + NombreDiaCorto(d.dayOfWeek()); }

    // Files handed to the replaced opener, in order.
    QStringList abiertos_;
    std::function<bool(const QString&)> abridorAnterior_;
};

TEST_F(InformesPresencia, ActividadPorDiaYOperarioConGruposYTotales)
{
    sembrar();
    // The order of the parts is the check itself: day, guard, presences by start time, then the
    // totals from the inside out. Ana's total stays at 5h 00m with the cut in between, because a
    // cut carries no presence.
    const QString t = textoPdf(opciones(kListadoDiaOperario));
    EXPECT_TRUE(infpres_EnOrden(t, {"04/03/2026 09:15", "Actividad x día", "Página : 1", "Desde: 02/03/26 00:00", "Hasta: 03/03/26 23:59",
                                    "Día:", dia(kInfpresDia1),
                                    "Ana Gómez", "Entrada-Salida", "Presencia", "Cliente (domicilio)", "Traslados", "Observaciones", "Servicios", "Zona",
                                    "08:00 - 11:00", "3h 00m", "Farmacia Sol", "0h 00m", "Llave en portería", "Limpieza", "Centro",
                                    "(C/ Mayor 1 - Valencia)", "Cristales", "Jardín",
                                    "11:00 - 11:30", "Corte: Comida",
                                    "12:00 - 14:00", "2h 00m", "Hotel Mar", "0h 20m", "(Av. del Puerto 5)",
                                    "Total Ana Gómez:", "5h 00m", "0h 20m",
                                    "Bruno Díaz", "09:00 - 09:00", "Hotel Mar", "Total Bruno Díaz:", "0h 00m",
                                    "Total " + dia(kInfpresDia1) + ":", "5h 00m", "0h 20m",
                                    dia(kInfpresDia2), "Bruno Díaz", "10:00 - 12:30", "2h 30m", "Farmacia Sol", "0h 15m", "Limpieza",
                                    "15:00 - 16:00", "1h 00m", "Total Bruno Díaz:", "3h 30m", "0h 15m",
                                    "Totales listado:", "Presencia", "Traslados", "Total", "8h 30m", "0h 35m", "9h 05m"}));
    // A service made by hand is among the data, yet the legend must not appear until aviso_manual
    // asks for it.
    EXPECT_FALSE(t.contains(QStringLiteral("se han insertado de forma manual")));
    // The client-less address of a cut is never looked up.
    EXPECT_EQ(t.count(QStringLiteral("Corte: Comida")), 1);

    // Without cuts, the cut row is not printed but its presence still counts;
    // with the manual legend the hand-made service and the presence it ends are marked.
    OpcionesInformePresencia o = opciones(kListadoDiaOperario);
    o.cortes = false;
    o.aviso_manual = true;
    o.direcc_cli = false;
    // With direcc_cli off the address line under each client goes too, which the search for
    // "Mayor" proves; the totals must be the same as in the full listing.
    const QString sin = textoPdf(o);
    EXPECT_FALSE(sin.contains(QStringLiteral("Comida")));
    EXPECT_FALSE(sin.contains(QStringLiteral("Mayor")));
    EXPECT_TRUE(infpres_EnOrden(sin, {"Cliente", "* 08:00 - 11:00", "Jardín *", "Total Ana Gómez:", "5h 00m", "Totales listado:", "8h 30m",
                                      "* Estas presencias o servicios se han insertado de forma manual."}));
}

TEST_F(InformesPresencia, ActividadResumidaSoloDiasYOperarios)
{
    // Summarised, a guard takes one line per day with the sums already in it, so neither the
    // clients nor a separate "Total Ana Gómez:" line may be printed.
    sembrar();
    OpcionesInformePresencia o = opciones(kListadoDiaOperario);
    o.resumido = true;
    o.observaciones = o.ver_servicios = o.horaentrada = o.direcc_cli = o.cortes = false;   // disabled when summarised
    const QString t = textoPdf(o);
    EXPECT_TRUE(infpres_EnOrden(t, {"Día:", dia(kInfpresDia1), "Presencia", "Traslado", "Ana Gómez", "5h 00m", "0h 20m", "Bruno Díaz", "0h 00m",
                                    dia(kInfpresDia1), "5h 00m", "Día:", dia(kInfpresDia2), "Bruno Díaz", "3h 30m", "Totales listado:", "9h 05m"}));
    EXPECT_FALSE(t.contains(QStringLiteral("Farmacia Sol")));
    EXPECT_FALSE(t.contains(QStringLiteral("Total Ana")));
}

TEST_F(InformesPresencia, ActividadPorClienteFechaYPorClienteOperario)
{
    sembrar();
    // Clients come in order of name, not of code: the cuts form a client "Comida" ahead of
    // Farmacia Sol although their code is the highest. Within a day the rows follow the start
    // time, so at Hotel Mar Bruno's 09:00 precedes Ana's 12:00. Services are in name order here,
    // while the listing by day shows them by hour.
    const QString porFecha = textoPdf(opciones(kListadoClienteFecha));
    EXPECT_TRUE(infpres_EnOrden(porFecha, {"Actividad x Cliente x Fecha",
                                           "Cliente:", "Comida", "Total Comida:",
                                           "Cliente:", "Farmacia Sol", "Zona:", "Centro",
                                           "Día:", dia(kInfpresDia1), "Operario", "Inicio - Fin", "Presencia", "Servicios", "Observaciones",
                                           "Ana Gómez", "08:00 - 11:00", "3h 00m", "Cristales", "Llave en portería", "Jardín", "Limpieza",
                                           "Total " + dia(kInfpresDia1) + ":", "3h 00m",
                                           "Día:", dia(kInfpresDia2), "Bruno Díaz", "10:00 - 12:30", "2h 30m", "Limpieza",
                                           "Total Farmacia Sol:", "5h 30m",
                                           "Cliente:", "Hotel Mar", "Bruno Díaz", "09:00 - 09:00", "Ana Gómez", "12:00 - 14:00",
                                           "Total " + dia(kInfpresDia1) + ":", "2h 00m", "Bruno Díaz", "15:00 - 16:00",
                                           "Total Hotel Mar:", "3h 00m",
                                           "Total presencia listado:", "8h 30m"}));
    // Grouped by guard, Ana comes before Bruno at Hotel Mar although his presence starts earlier.
    // His total there is 1h 00m, from the open presence with 0 and the hour of the second day.
    const QString porOperario = textoPdf(opciones(kListadoClienteOperario));
    EXPECT_TRUE(infpres_EnOrden(porOperario, {"Actividad x Cliente x Operario",
                                              "Cliente:", "Farmacia Sol", "Operario:", "Ana Gómez", "Día", "Inicio - Fin",
                                              dia(kInfpresDia1), "08:00 - 11:00", "Total Ana Gómez:", "3h 00m",
                                              "Operario:", "Bruno Díaz", dia(kInfpresDia2), "10:00 - 12:30", "Total Bruno Díaz:", "2h 30m",
                                              "Total Farmacia Sol:", "5h 30m",
                                              "Cliente:", "Hotel Mar", "Operario:", "Ana Gómez", "Total Ana Gómez:", "2h 00m",
                                              "Operario:", "Bruno Díaz", "Total Bruno Díaz:", "1h 00m", "Total Hotel Mar:", "3h 00m",
                                              "Total presencia listado:", "8h 30m"}));
    // Hotel Mar has no zone: no "Zona:" pair after its name.
    const qsizetype hotel = porOperario.indexOf(QStringLiteral("Cliente:   Hotel Mar"));
    // Just the rest of that printed line is searched, because "Zona:" legitimately appears beside
    // other clients. The three spaces in the searched heading come from the column layout of
    // pdftotext.
    EXPECT_FALSE(porOperario.mid(hotel, porOperario.indexOf(QLatin1Char('\n'), hotel) - hotel).contains(QStringLiteral("Zona:")));
}

TEST_F(InformesPresencia, AlarmasTrasladosYTrabajoRealizado)
{
    sembrar();
    // Alarms are counted, not rows: Ana's single presence brings two, Bruno's open one brings one,
    // and his journey on the second day one more, 4 in all. That last row has alarm code 0 and is
    // listed for its journey alone.
    const QString alarmas = textoPdf(opciones(kListadoAlarmas));
    EXPECT_TRUE(infpres_EnOrden(alarmas, {"Alarmas control de presencia x Dia y Operario", "Fecha:", dia(kInfpresDia1),
                                          "Ana Gómez", "Entrada-Salida", "Presencia", "Cliente", "Traslado", "Alarmas", "Zona",
                                          "12:00 - 14:00", "2h 00m", "Hotel Mar", "0h 20m", "Exceso del número de horas máximo",
                                          "Excede el tiempo de traslado establecido (0h 10m)",
                                          "Total operario:", "2 alarmas.",
                                          "Bruno Díaz", "09:00 - 09:00", "Sin presencia en el cliente", "Total operario:", "1 alarmas.",
                                          "Total día " + dia(kInfpresDia1) + ":", "3 alarmas.",
                                          "Fecha:", dia(kInfpresDia2), "Bruno Díaz", "Excede el tiempo de traslado establecido (0h 05m)",
                                          "1 alarmas.", "Total día " + dia(kInfpresDia2) + ":", "1 alarmas.",
                                          "Total listado:", "4 alarmas."}));
    // Presences without alarms are left out.
    EXPECT_FALSE(alarmas.contains(QStringLiteral("08:00 - 11:00")));
    // The cut has no alarm either, so it must not appear even though cuts are switched on in the
    // options.
    EXPECT_FALSE(alarmas.contains(QStringLiteral("Comida")));

    // Each origin is the presence's own previous client: Bruno's comes from
    // Taller Norte, not from the Hotel Mar printed above it for Ana.
    const QString traslados = textoPdf(opciones(kListadoTraslados));
    // The deviation is the journey minus the expected time: 20 - 10 and 15 - 5 minutes, 0h 10m for
    // each guard and 0h 20m for the listing. The zone of Taller Norte can come just from the
    // clients table, that of Farmacia Sol just from the presences.
    EXPECT_TRUE(infpres_EnOrden(traslados, {"Traslados excedidos por operario", "Operario:", "Ana Gómez",
                                            "Día", "Origen", "Destino", "Traslado", "Esperado", "Desviación",
                                            "02/03/26, " + NombreDiaCorto(1) + " 12:00", "Farmacia Sol", "Hotel Mar", "0h 20m", "0h 10m", "0h 10m",
                                            "(Zona: Centro)",
                                            "Ana Gómez", "Total desviación del operario", "0h 10m",
                                            "Operario:", "Bruno Díaz", "03/03/26, " + NombreDiaCorto(2) + " 10:00", "Taller Norte",
                                            "Farmacia Sol", "0h 15m", "0h 05m", "0h 10m", "(Zona: Norte)", "(Zona: Centro)",
                                            "Total desviación del operario", "0h 10m",
                                            "Total desviación listado:", "0h 20m"}));

    // Journeys count for Ana; not for Bruno, whose first row says so, though his later rows say otherwise.
    const QString trabajo = textoPdf(opciones(kListadoTrabajoRealizado));
    // The last column adds the journey when journeys count for the guard: Ana gets 5h 00m + 0h 20m
    // = 5h 20m. Bruno's 0h 15m is printed in its own column, but his total remains 3h 30m.
    EXPECT_TRUE(infpres_EnOrden(trabajo, {"Actividad x Operario x Fecha (Trabajo Realizado)", "Ana Gómez", dia(kInfpresDia1),
                                          "Inicio", "Fin", "Cliente", "Presencia", "Traslado", "Servicios realizados", "Total",
                                          "08:00", "11:00", "Farmacia Sol", "3h 00m", "0h 00m", "Limpieza", "3h 00m", "Cristales", "Jardín",
                                          "12:00", "14:00", "Hotel Mar", "2h 00m", "0h 20m", "2h 20m",
                                          "Total " + dia(kInfpresDia1) + ":", "5h 00m", "0h 20m", "5h 20m",
                                          "Total Ana Gómez:", "5h 00m", "0h 20m", "5h 20m",
                                          "Bruno Díaz", dia(kInfpresDia1), "09:00", "Hotel Mar",
                                          dia(kInfpresDia2), "10:00", "12:30", "Farmacia Sol", "2h 30m", "0h 15m", "Limpieza", "2h 30m",
                                          "Total " + dia(kInfpresDia2) + ":", "3h 30m", "0h 15m", "3h 30m",
                                          "Total Bruno Díaz:", "3h 30m", "0h 15m", "3h 30m"}));
    // 3h 45m is what Bruno would get if his later rows, which do count journeys, decided instead
    // of his first one.
    EXPECT_FALSE(trabajo.contains(QStringLiteral("3h 45m")));
}

TEST_F(InformesPresencia, SaltoDePaginaPorGrupoExterior)
{
    sembrar();
    OpcionesInformePresencia o = opciones(kListadoDiaOperario);
    o.salto_pagina = true;
    TInformePresencia informe(o, BaseTemporal(), db());
    // The number of pages is known once the report has been generated, so a failure here has to
    // end the test before they are counted.
    ASSERT_TRUE(informe.motor().generar());
    // Day 1, day 2 and the listing summary each on a page.
    EXPECT_EQ(informe.motor().paginas(), 3);
    // The same data without page breaks fits on one page, which proves that the three pages come
    // from the option and not from the length of the listing.
    o.salto_pagina = false;
    TInformePresencia seguido(o, BaseTemporal(), db());
    ASSERT_TRUE(seguido.motor().generar());
    EXPECT_EQ(seguido.motor().paginas(), 1);
}

// ---------------------------------------------------------------- export

TEST(ExportacionPresencia, NombresDeColumnaDeLosCodigos)
{
    // Accented letters, spaces, points and signs such as "º" are dropped, while digits and
    // underscores stay, even a digit in first place. When nothing is left, as with "¿?" or an
    // empty caption, the given default name is used.
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {{"Código alt.", "Cdigoalt"}, {"1 Select", "1Select"}, {"order", "order"}, {"¿?", "CodigoCli"}, {"", "CodigoCli"},
                 {"Nº_cliente", "N_cliente"}};
    for (const auto& c : casos)
        EXPECT_EQ(NombreColumnaCodigo(QString::fromUtf8(c.texto), QStringLiteral("CodigoCli")), QString::fromUtf8(c.esperado)) << c.texto;
    OpcionesInformePresencia o;
    o.tipo = kListadoDiaOperario;
    o.presencia = o.horaentrada = o.ver_traslado = true;
    // A reserved word and a name starting with a digit are both accepted because the query puts
    // the aliases in double quotes.
    const QString sql = SqlExportarPresencia(o, QStringLiteral("order"), QStringLiteral("1Select"));
    EXPECT_TRUE(sql.contains(QStringLiteral("pres_export.codigocliente as \"order\""))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("pres_export.codigooperario as \"1Select\""))) << sql.toStdString();
    // The line break and FROM right behind the alias also pin the journey as the last column of
    // the query.
    EXPECT_TRUE(sql.contains(QStringLiteral("pres_export.traslado as \"t_Traslado\"\nFROM"))) << sql.toStdString();
    EXPECT_TRUE(sql.endsWith(QStringLiteral("ORDER BY pres_export.dia, pres_export.Operario, pres_export.inicio")));
    // Journeys are exported in kind 0 only.
    o.tipo = kListadoClienteOperario;
    // ver_traslado is still on from above, so it is the kind of listing that keeps the column out.
    EXPECT_FALSE(SqlExportarPresencia(o, QStringLiteral("a"), QStringLiteral("b")).contains(QStringLiteral("traslado")));
}

TEST_F(InformesPresencia, ExportarCompartePresenciaEntreServiciosYTotaliza)
{
    sembrar();
    // Code captions that are no valid names as they stand.
    Configuracion().Edit_codigo_cli = QStringLiteral("Código alt.");
    // Both captions have to be set before the export, since the column names are built from them.
    Configuracion().Edit_codigo_op = QStringLiteral("1 Select");
    OpcionesInformePresencia o = opciones(kListadoDiaOperario);
    const QString fichero = ExportarPresencia(o);
    ASSERT_FALSE(fichero.isEmpty());
    // Comparing the whole list proves that the file was opened once, and that it is the one whose
    // path was returned.
    EXPECT_EQ(abiertos_, QStringList{fichero});
    EXPECT_TRUE(fichero.startsWith(dir_temp));
    const infpres_Hoja h = infpres_LeerHoja(fichero);
    // The headings show the names with a capital first letter and the rest in lower case:
    // "1Select" becomes "1select" and "Cdigoalt" keeps its form. The columns run from A to N, so
    // reading the map in key order gives them as they stand in the sheet.
    const QStringList cabeceras{"Dia", "Operario", "1select", "Cliente", "Nombrecliente", "Cdigoalt", "Zona", "Servicio",
                                "Nombreservicio", "Contrato", "Inicio", "Fin", "Presencia", "Traslado"};
    QStringList leidas;
    for (const QString& v : h.filas.value(1))
        leidas << v;
    EXPECT_EQ(leidas, cabeceras);
    // Rows 2..8: the 3-hour presence as three 1-hour rows, the cut, the long
    // presence without services, the open one, day 2's presence; the row
    // without reader or point is left out.
    const QString cPres = h.columna(QStringLiteral("Presencia")), cServ = h.columna(QStringLiteral("Nombreservicio"));
    const QString cCli = h.columna(QStringLiteral("Cliente"));
    // Ana's 3 hours are shared evenly among her three services, 1 hour for each row, so that a sum
    // over the column does not count them three times. Presences without services keep a single
    // row with the service empty.
    const struct {
        int fila;
        const char* cliente;
        const char* servicio;
        double presencia;
    } filas[] = {{2, "10", "Limpieza", infpres_Horas(1)}, {3, "10", "Cristales", infpres_Horas(1)}, {4, "10", "Jardín", infpres_Horas(1)},
                 {5, "999999999", "", 0},               {6, "20", "", infpres_Horas(2)},          {7, "20", "", 0},
                 {8, "10", "Limpieza", infpres_Horas(2, 30)}};
    double suma = 0;
    for (const auto& f : filas) {
        const QString n = QString::number(f.fila);
        EXPECT_EQ(h.celda(cCli + n), QString::fromUtf8(f.cliente)) << f.fila;
        // A row without service may have an empty cell or none at all; both are accepted as no
        // text.
        EXPECT_EQ(h.celda(cServ + n).replace(QStringLiteral("<ninguna>"), QString()), QString::fromUtf8(f.servicio)) << f.fila;
        // The tolerance is in days: 1e-6 is a little under a tenth of a second.
        EXPECT_NEAR(h.celda(cPres + n).toDouble(), f.presencia, 1e-6) << f.fila;
        suma += h.celda(cPres + n).toDouble();
    }
    // 3 + 0 + 2 + 0 + 2.5 hours. It is one hour less than the 8h 30m of the printed listings
    // because the row without reader or point is not exported.
    EXPECT_NEAR(suma, infpres_Horas(7, 30), 1e-6);   // the 3 hours stay 3 hours in the total
    // Row 9 stays blank between the last record and the totals, which stand in row 10.
    EXPECT_FALSE(h.filas.contains(9));
    // The totals row sums both duration columns over every record.
    const QString cTras = h.columna(QStringLiteral("Traslado"));
    // The totals are live formulas over rows 2 to 8 and name the sheet, so the first and last data
    // rows are checked along with the sum.
    EXPECT_EQ(h.celda(cPres + "10"), "=SUM('Hoja 1'!" + cPres + "2:" + cPres + "8)");
    EXPECT_EQ(h.celda(cTras + "10"), "=SUM('Hoja 1'!" + cTras + "2:" + cTras + "8)");
}

TEST_F(InformesPresencia, ExportarPorClienteSinCortesNiNombreResumido)
{
    sembrar();
    OpcionesInformePresencia o = opciones(kListadoClienteFecha);
    o.ver_traslado = false;   // not enabled for kind 1
    infpres_Hoja h = infpres_LeerHoja(ExportarPresencia(o));
    EXPECT_EQ(h.celda("A1"), QStringLiteral("Cliente"));
    EXPECT_FALSE(h.columna(QStringLiteral("Nombreoperario")).isEmpty());
    // The options ask for cuts, but this kind must not export them. The rows are Ana's three
    // services, Bruno's visit to Farmacia Sol and the two presences of 2 March at Hotel Mar, six
    // in all.
    for (int f = 2; f <= 7; ++f)
        EXPECT_NE(h.celda(QStringLiteral("A%1").arg(f)), QStringLiteral("999999999")) << f;
    EXPECT_EQ(h.celda("A2"), QStringLiteral("10"));
    EXPECT_EQ(h.celda("A7"), QStringLiteral("20"));
    EXPECT_FALSE(h.filas.contains(8));   // six records, then the totals two rows below
    EXPECT_TRUE(h.filas.contains(9));
    // Summarised, the guard's name is not exported.
    o.resumido = true;
    // The guard's name and code are separate columns: without operarios the name disappears, while
    // the code stays so that the rows can still be told apart.
    o.operarios = false;
    h = infpres_LeerHoja(ExportarPresencia(o));
    EXPECT_TRUE(h.columna(QStringLiteral("Nombreoperario")).isEmpty());
    EXPECT_FALSE(h.columna(QStringLiteral("Operario")).isEmpty());
}

// ---------------------------------------------------------------- the dialog

namespace {
// Finds a control by object name and class. Both must match exactly, including the capital in
// names such as "Check_cortes" beside "check_margen"; a control of another class is not found and
// is reported by name.
template <typename T>
T* infpres_Control(QDialog& d, const char* nombre)
{
    T* c = d.findChild<T*>(QString::fromLatin1(nombre));
    EXPECT_NE(c, nullptr) << nombre;
    return c;
}
}  // namespace

TEST_F(InformesPresencia, DialogoHabilitaOpcionesPorTipo)
{
    TFormImprimirPresencia f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Informes del control de presencia y servicios"));
    // With no settings saved yet, the dialog opens on kind 0.
    EXPECT_EQ(f.TipoListado(), 0);
    // Enabled boxes by kind, not summarised: the table of rules.
    const char* const nombres[] = {"check_observaciones", "check_observaciones_cliente", "check_aviso_manual", "check_ver_servicios",
                                   "Check_operarios",     "Check_coste_operario",        "Check_Ver_Traslado", "check_margen",
                                   "Check_direcc_cli",    "Check_cortes",                "boton_exportar"};
    // One string for each kind, one digit for each name above, 1 for enabled. Kind 0,
    // "10110010111", enables notes, manual legend, services, journeys, address, cuts and export,
    // and disables the other four. The last digit shows that export exists for kinds 0 to 2. A new
    // kind needs a string of its own at its position.
    const char* const habilitados[kTiposListadoPresencia] = {
        "10110010111", "10111000001", "10110000001", "11111111000", "00100000000", "00000000000", "01000000000"};
    for (int k = 0; k < kTiposListadoPresencia; ++k) {
        infpres_Control<QRadioButton>(f, QStringLiteral("tipo_listado_%1").arg(k).toLatin1().constData())->click();
        QString leido;
        for (const char* n : nombres)
            leido += f.findChild<QWidget*>(QString::fromLatin1(n))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(leido, QString::fromLatin1(habilitados[k])) << k;
    }
    // Summarised kind 1: the guard's name no longer counts, though still ticked.
    infpres_Control<QRadioButton>(f, "tipo_listado_1")->click();
    auto* resumido = infpres_Control<QCheckBox>(f, "check_resumido");
    auto* operarios = infpres_Control<QCheckBox>(f, "Check_operarios");
    // Opciones() is what the report receives, and it is not the same as the ticks: a box counts
    // when it is ticked and enabled. The tick survives being disabled, so leaving the summary
    // brings the user's choice back.
    EXPECT_TRUE(f.Opciones().operarios);
    resumido->click();
    EXPECT_TRUE(operarios->isChecked());
    EXPECT_FALSE(f.Opciones().operarios);
    EXPECT_FALSE(f.Opciones().salto_pagina);
    EXPECT_TRUE(f.Opciones().presencia);
    // Leaves the summary again, so that the following checks start from the full listing.
    resumido->click();
    // Deviation follows "Mostrar presencia"; cost of journeys follows "Ver traslados".
    auto* presencia = infpres_Control<QCheckBox>(f, "Check_presencia");
    auto* desv = infpres_Control<QCheckBox>(f, "Check_desv_pres");
    EXPECT_TRUE(desv->isEnabled());
    presencia->click();
    EXPECT_FALSE(desv->isEnabled());
    presencia->click();
    infpres_Control<QRadioButton>(f, "tipo_listado_3")->click();
    auto* traslado = infpres_Control<QCheckBox>(f, "Check_Ver_Traslado");
    auto* coste = infpres_Control<QCheckBox>(f, "check_coste_traslado");
    // Unticking by setChecked first gives a known state whatever the box started with, so the
    // click afterwards is sure to tick it.
    traslado->setChecked(false);
    EXPECT_FALSE(coste->isEnabled());
    traslado->click();
    EXPECT_TRUE(coste->isEnabled());
    // The margin bases: enabled by "Mostrar margen", and a pair of radio buttons.
    auto* margen = infpres_Control<QCheckBox>(f, "check_margen");
    auto* presup = infpres_Control<QCheckBox>(f, "Check_margen_presup");
    auto* real = infpres_Control<QCheckBox>(f, "Check_margen_real");
    EXPECT_FALSE(presup->isEnabled());
    margen->click();
    EXPECT_TRUE(presup->isEnabled());
    // The budget basis is already ticked when the margin is switched on, so one basis is in force
    // from the start.
    EXPECT_TRUE(presup->isChecked());
    real->click();
    EXPECT_TRUE(real->isChecked());
    EXPECT_FALSE(presup->isChecked());
    // A plain check box would untick here and leave no basis chosen; the pair has to behave like
    // radio buttons.
    real->click();   // clicking the ticked one keeps it ticked
    EXPECT_TRUE(real->isChecked());
    EXPECT_FALSE(presup->isChecked());
}

TEST_F(InformesPresencia, DialogoGuardaTipoYCasillasMenosObservacionesDelCliente)
{
    {
        // The inner block destroys the first dialog before the second one is created, so the
        // values read below can come just from what was saved.
        TFormImprimirPresencia f;
        infpres_Control<QRadioButton>(f, "tipo_listado_6")->click();
        infpres_Control<QCheckBox>(f, "check_observaciones_cliente")->setChecked(false);
        // Kind 6 disables this box, and click() does nothing on a disabled button, hence
        // setChecked. The check after reopening shows that the tick itself is saved, not whether
        // it was in effect.
        infpres_Control<QCheckBox>(f, "Check_cortes")->setChecked(false);
        infpres_Control<QCheckBox>(f, "check_salto_pagina")->setChecked(true);
        // Closing by cancel saves as well, not just accepting.
        f.done(QDialog::Rejected);
    }
    TFormImprimirPresencia f;
    EXPECT_EQ(f.TipoListado(), 6);
    // The client's notes were unticked before closing but come back ticked, because this box is
    // left out of what is saved.
    EXPECT_TRUE(infpres_Control<QCheckBox>(f, "check_observaciones_cliente")->isChecked());
    EXPECT_FALSE(infpres_Control<QCheckBox>(f, "Check_cortes")->isChecked());
    EXPECT_TRUE(infpres_Control<QCheckBox>(f, "check_salto_pagina")->isChecked());
}

TEST_F(InformesPresencia, ImprimirDesdeElDialogoMuestraLaVistaPrevia)
{
    sembrar();
    QString texto;
    // One script for each dialog, in the order in which they open: first the print dialog, then
    // the preview. Each returns the result with which its dialog is to end.
    infpres_guion().guiones = {[](QDialog& d) {
                                   infpres_Control<QRadioButton>(d, "tipo_listado_4")->click();
                                   EXPECT_FALSE(infpres_Control<QPushButton>(d, "boton_exportar")->isEnabled());
                                   infpres_Control<QPushButton>(d, "BOk")->click();
                                   return d.result();
                               },
                               [&](QDialog& d) {
                                   // The cast to a reference throws if the second dialog is not
                                   // the preview, so a wrong dialog cannot pass unnoticed.
                                   auto& p = dynamic_cast<TPrevForm&>(d);
                                   EXPECT_TRUE(p.Generar());
                                   const QString pdf = tmp_.path() + QStringLiteral("/vista.pdf");
                                   EXPECT_TRUE(p.informe()->exportarPDF(pdf));
                                   texto = infpres_TextoPdf(pdf);
                                   return int(QDialog::Rejected);
                               }};
    ImprimirPresencia(nullptr, QDateTime(kInfpresDia1, QTime(6, 0)), QDateTime(kInfpresDia2, QTime(22, 0)));
    // An empty list means that both scripts were used, so the preview really opened.
    EXPECT_TRUE(infpres_guion().guiones.isEmpty());
    // The period given to ImprimirPresencia, 06:00 to 22:00, has to arrive in the heading by way
    // of the dialog's options.
    EXPECT_TRUE(infpres_EnOrden(texto, {"Alarmas control de presencia x Dia y Operario", "Desde: 02/03/26 06:00", "Hasta: 03/03/26 22:00",
                                        "Total listado:", "4 alarmas."}));
}

// sembrar() is not called, so the work tables exist but hold no rows.
TEST_F(InformesPresencia, SinDatosLosListadosDeActividadAvisanYLosDemasSalenVacios)
{
    for (int k : {kListadoDiaOperario, kListadoClienteFecha, kListadoClienteOperario}) {
        // Drops what the previous kind recorded; without it the list of executed dialogs would
        // grow with every turn and fail the comparison.
        infpres_guion().limpiar();
        infpres_guion().guiones = {[k](QDialog& d) {
            infpres_Control<QRadioButton>(d, QStringLiteral("tipo_listado_%1").arg(k).toLatin1().constData())->click();
            infpres_Control<QPushButton>(d, "BOk")->click();
            return d.result();
        }};
        ImprimirPresencia(nullptr, QDateTime(kInfpresDia1, QTime(0, 0)), QDateTime(kInfpresDia1, QTime(23, 59)));
        // Just the print dialog may have run: the message takes the place of an empty preview.
        EXPECT_EQ(infpres_guion().dialogosEjecutados, QStringList{QStringLiteral("FormImprimirPresencia")}) << k;
        EXPECT_EQ(infpres_guion().ultimoTexto(), QStringLiteral("No hay datos para listar.")) << k;
    }
    // These kinds give no notice when there is nothing to list; they print their heading and
    // totals with zero values.
    const struct {
        int tipo;
        const char* total;
    } vacios[] = {{kListadoAlarmas, "0 alarmas."}, {kListadoTraslados, "Total desviación listado:"},
                  {kListadoTrabajoRealizado, "Actividad x Operario x Fecha (Trabajo Realizado)"}};
    for (const auto& v : vacios) {
        // Starts at -1 so that a count that was never written cannot pass for zero presences.
        int filas = -1;
        const QString t = textoPdf(opciones(v.tipo), &filas);
        EXPECT_EQ(filas, 0);
        EXPECT_TRUE(t.contains(QString::fromUtf8(v.total))) << v.tipo << t.toStdString();
    }
    EXPECT_TRUE(textoPdf(opciones(kListadoTraslados)).contains(QStringLiteral("0h 00m")));
}

TEST_F(InformesPresencia, ExportarDesdeElDialogoCierraSinImprimir)
{
    sembrar();
    // QDialog::Rejected is 0, so the starting value must be different to prove that the script
    // ran.
    int resultado = -1;
    infpres_guion().guiones = {[&](QDialog& d) {
        infpres_Control<QRadioButton>(d, "tipo_listado_2")->click();
        // The export button closes the dialog by itself with Rejected, and the result is read
        // straight after the click. ImprimirPresencia then has nothing to print.
        infpres_Control<QPushButton>(d, "boton_exportar")->click();
        resultado = d.result();
        return d.result();
    }};
    ImprimirPresencia(nullptr, QDateTime(kInfpresDia1, QTime(0, 0)), QDateTime(kInfpresDia2, QTime(23, 59)));
    EXPECT_EQ(resultado, int(QDialog::Rejected));
    // A single dialog means that no preview followed the export.
    EXPECT_EQ(infpres_guion().dialogosEjecutados.size(), 1);
    // Fatal, because first() below must not be called on an empty list.
    ASSERT_EQ(abiertos_.size(), 1);
    const infpres_Hoja h = infpres_LeerHoja(abiertos_.first());
    EXPECT_EQ(h.celda("A1"), QStringLiteral("Cliente"));
    EXPECT_EQ(h.celda("E1"), QStringLiteral("Operario"));
    EXPECT_EQ(h.celda("G1"), QStringLiteral("Dia"));
    // Kind 2 orders by client, guard, day: Farmacia Sol's Ana before its Bruno.
    EXPECT_EQ(h.celda("E2"), QStringLiteral("1"));
    // Ana's presence takes rows 2 to 4, one for each service, so Bruno's first row is the fifth.
    EXPECT_EQ(h.celda("E5"), QStringLiteral("2"));

    // Kind 3, the services by client, goes to its own report's preview.
    infpres_guion().limpiar();
    // There is no script for the preview; it still counts among the executed dialogs, which gives
    // the 2 below.
    infpres_guion().guiones = {[](QDialog& d) {
        infpres_Control<QRadioButton>(d, "tipo_listado_3")->click();
        infpres_Control<QPushButton>(d, "BOk")->click();
        return d.result();
    }};
    ImprimirPresencia(nullptr, QDateTime(kInfpresDia1, QTime(0, 0)), QDateTime(kInfpresDia2, QTime(23, 59)));
    EXPECT_EQ(infpres_guion().dialogosEjecutados.size(), 2);
    EXPECT_TRUE(infpres_guion().mensajes.isEmpty()) << infpres_guion().ultimoTexto().toStdString();
}

// Each kind read on a thread of its own, with connections of its own to the
// work database and to the clients table (addresses of kind 0, the origin of
// kind 5 outside the analysis), prints exactly what the read on the window's
// connections prints.
TEST_F(InformesPresencia, LeidoEnSuHiloCadaTipoSaleIgual)
{
    sembrar();
    // Kind 3 is not in the list because it has a report of its own.
    for (int tipo : {kListadoDiaOperario, kListadoClienteFecha, kListadoClienteOperario, kListadoAlarmas, kListadoTraslados,
                     kListadoTrabajoRealizado}) {
        SCOPED_TRACE(tipo);
        const OpcionesInformePresencia o = opciones(tipo);
        const QString esperado = textoPdf(o);
        // Two empty texts would be equal, so the comparison further down is worth something just
        // when this one has content.
        ASSERT_FALSE(esperado.isEmpty());
        LecturaInformePresencia leido;
        bool enOtroHilo = false;
        QStringList conexiones;
        // The reader runs on the other thread with two connections opened for it, since a Qt
        // database connection may be used just by the thread that created it. Its results come
        // back through the captured variables, which are read here after the call has returned.
        ASSERT_TRUE(LeerInformeEnHilo(nullptr, QStringLiteral("Leyendo presencias"), db(),
                                      [&](QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance) {
                                          enOtroHilo = QThread::currentThread() != QCoreApplication::instance()->thread();
                                          conexiones = {trabajo.connectionName(), principal.connectionName()};
                                          leido = LeerInformePresencia(o, trabajo, principal, avance);
                                      }));
        EXPECT_TRUE(enOtroHilo);
        // Names are compared because they identify a connection in Qt; equal names would mean that
        // the thread had worked on the window's connections.
        EXPECT_FALSE(conexiones.contains(BaseTemporal().connectionName()));
        EXPECT_FALSE(conexiones.contains(db().connectionName()));
        EXPECT_TRUE(leido.avisos.isEmpty()) << leido.avisos.join('|').toStdString();
        // Built from the data already read, without any connection, so whatever the report prints
        // has to be in the read result.
        TInformePresencia informe(o, leido);
        EXPECT_EQ(textoPdf(informe), esperado);
    }
    // The thread's connections are gone with it.
    for (const QString& c : QSqlDatabase::connectionNames())
        EXPECT_TRUE(c == db().connectionName() || c == BaseTemporal().connectionName()) << c.toStdString();
}

// "Cancelar" between two steps: the read ends with LecturaCancelada and the
// report is not built.
TEST_F(InformesPresencia, UnAvanceQueDiceBastaParaLaLectura)
{
    sembrar();
    int pasos = 0;
    // The progress callback returns true to go on and false to cancel: the first call gives 1 < 2
    // and continues, the second gives 2 < 2 and stops. The read is called directly, so cancelling
    // needs no thread.
    EXPECT_THROW(LeerInformePresencia(opciones(kListadoDiaOperario), BaseTemporal(), db(),
                                      [&](int, int) { return ++pasos < 2; }),
                 LecturaCancelada);
    // Exactly two calls: once told to stop, the read must not report another step.
    EXPECT_EQ(pasos, 2);
}
