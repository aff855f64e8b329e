// The schedule listings over work tables seeded as a schedule analysis leaves
// them: the four report forms rendered to PDF and read with pdftotext, the
// exports read back (workbook with unzip, text and HTML as text), and the
// print path driven through scripted dialogs.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/presence/filtro_horario.h"
#include "kormant/presence/form_horarios.h"
#include "kormant/presence/imprimir_horarios.h"
#include "kormant/presence/informes_horarios.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/tablas_trabajo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QThread>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A shortcut to the one scripted dialog service of the process. Tests queue dialog answers in
// guiones and message box answers in respuestas, then look at what was shown in mensajes and
// dialogosEjecutados. As the object is shared, what one test or loop round leaves behind would
// reach the next unless limpiar() is called.
DialogosGuionados& infhorp_guion() { return DialogosGuionados::instancia(); }

// Returns the standard output of a command line tool. A tool that cannot start, or that is still
// running after 30 seconds, gives an empty string, which the callers' assertions then turn into a
// failure.
QString infhorp_Ejecutar(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The ligature is turned back into two letters because the expected texts contain it in plain
// form, as in "Olvidó fichar" or "Días sin fichadas"; without the replacement those searches would
// miss text that is on the page.
QString infhorp_TextoPdf(const QString& pdf)
{
    // pdftotext writes "fi" as its ligature.
    return infhorp_Ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                          QStringLiteral("-")})
        .replace(QChar(0xFB01), QStringLiteral("fi"));
}

QString infhorp_Leer(const QString& ruta)
{
    // A file that is missing or cannot be opened reads as an empty string, the same as an empty
    // file.
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The cells of the first sheet: row → column letters → value.
QMap<int, QMap<QString, QString>> infhorp_Hoja(const QString& xlsx)
{
    // QMap keeps its keys sorted, so last() on the result is the lowest row of the sheet whatever
    // order the cells were matched in.
    QMap<int, QMap<QString, QString>> filas;
    // With -p, unzip writes the one entry to standard output and extracts nothing to disk.
    const QString xml = infhorp_Ejecutar(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    // Group 1 is the column, group 2 the row and group 4 the content: <c r="B3"><v>5</v></c> gives
    // B, 3 and <v>5</v>. The "/>" alternative is needed for cells without content; otherwise the
    // slash would be taken as part of the attributes and the match would run on to the end of the
    // next cell.
    const QRegularExpression re(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"[^>]*?(/>|>(.*?)</c>)"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QString dentro = m.captured(4);
        QString v;
        // A formula is looked for first, because its cell may also carry the last computed value
        // in <v>; it is returned with a leading "=". Text is taken from a <t> inside the cell
        // itself. A cell that points to the shared strings table would give only its index there.
        if (auto f = QRegularExpression(QStringLiteral("<f>(.*?)</f>")).match(dentro); f.hasMatch())
            v = QLatin1Char('=') + f.captured(1);
        else if (auto t = QRegularExpression(QStringLiteral("<t[^>]*>(.*?)</t>")).match(dentro); t.hasMatch())
            v = t.captured(1);
        else if (auto n = QRegularExpression(QStringLiteral("<v>(.*?)</v>")).match(dentro); n.hasMatch())
            v = n.captured(1);
        // Cells without content are stored too, with an empty value, so they count as present in
        // their row.
        filas[m.captured(2).toInt()][m.captured(1)] = v;
    }
    return filas;
}

// A scripted save dialog choosing `ruta`.
std::function<int(QDialog&)> infhorp_Guardar(const QString& ruta)
{
    // The path is captured by value because the function runs later, when the program opens its
    // dialog and the caller's temporary string is gone.
    return [ruta](QDialog& d) {
        // If the program opens some other dialog at this point, the test records a failure and the
        // dialog is rejected, so the run continues instead of dereferencing null.
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        // Must come before selectFile(): Qt's own dialog keeps a name chosen while it is not on
        // screen, which the platform's native dialog need not do.
        fd->setOption(QFileDialog::DontUseNativeDialog, true);
        fd->selectFile(ruta);
        return int(QDialog::Accepted);
    };
}

// The print dialog answered with a kind, a destination and Aceptar.
std::function<int(QDialog&)> infhorp_Dialogo(int tipo, int destino, bool resumido = false)
{
    // All three arguments are copied into the function, which runs only when ImprimirHorarios or
    // the window opens the dialog.
    return [=](QDialog& d) {
        auto* f = dynamic_cast<Tformimprimir_horarios*>(&d);
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        f->setTipoListado(tipo);
        // Set in both directions, so the answer does not depend on how the form comes up. The
        // options not touched here stay as the form has them.
        f->check_resumido->setChecked(resumido);
        f->Combo_destino->setCurrentIndex(destino);
        return int(QDialog::Accepted);
    };
}

// Turns hours and minutes into the fraction of a day used by the work tables: infhorp_H(4) is 4 /
// 24, about 0.1667.
double infhorp_H(int h, int m = 0) { return (h + m / 60.0) / 24.0; }

const QDate kInfhorpLunes(2026, 3, 2);   // week 10; the 9th is in week 11

::testing::AssertionResult infhorp_EnOrden(const QString& texto, const QStringList& partes)
{
    // Each part is searched from the end of the previous match, so the list checks the printed
    // order, and equal parts need separate occurrences.
    qsizetype desde = 0;
    for (const QString& parte : partes) {
        const qsizetype i = texto.indexOf(parte, desde);
        if (i < 0)
            return ::testing::AssertionFailure() << "\"" << parte.toStdString() << "\" missing after position " << desde << " in:\n"
                                                 << texto.toStdString();
        desde = i + parte.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Rows as a schedule analysis leaves them:
//  Ana    Mon 2: Farmacia Sol 08:00-12:00 (shift Mañana, 8 h minimum); Tue 3: no readings (99);
//         Wed 4: holiday "San José" without readings (98); Mon 9: Farmacia Sol 08:00-16:00 entered by hand.
//  Bruno  Mon 2: holiday without readings only.
//  Carla  Mon 2: Hotel Mar, an entry never closed (presence 0, alarm 1), no minimum hours.
class InformesHorarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        // The base fixture prepares db() and tmp_. If it failed fatally, the rest would work on a
        // half-built environment, so SetUp stops there.
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        // Settings, folders and the file opener are shared by the whole process. They are given
        // known values here, and TearDown puts them back.
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        ajustes.comprobar_excel = false;
        tempAntes_ = dir_temp;
        exportAntes_ = dir_export;
        // The trailing slash is required: the tests build paths by appending a bare file name to
        // these folders.
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        dir_export = tmp_.path() + QStringLiteral("/Export/");
        QDir().mkpath(dir_temp);
        QDir().mkpath(dir_export);
        abiertos_.clear();
        abridorAnterior_ = AbrirFicheroExportado;
        // Records the path that would be opened instead of starting a program, and answers that it
        // worked. The function holds a pointer to this fixture, so TearDown has to put the earlier
        // opener back before the object is destroyed.
        AbrirFicheroExportado = [this](const QString& f) {
            abiertos_ << f;
            return true;
        };
        // Drops scripts, answers and records that an earlier test may have left in the shared
        // service.
        infhorp_guion().limpiar();
        ASSERT_TRUE(AbrirBaseTemporal());
        CrearTablaPresPun();
        CrearTablaHorCli();
        // 4 h against a minimum of 8 h, yet with alarm 0: the incidence listing has to find this
        // row through the hours, not through the alarm.
        p(1, "Ana Gómez", kInfhorpLunes, "08:00", "12:00", 10, 8, 0, 0);
        p(1, "Ana Gómez", kInfhorpLunes.addDays(1), nullptr, nullptr, 0, 8, 99, 0);
        p(1, "Ana Gómez", kInfhorpLunes.addDays(2), nullptr, nullptr, 0, 8, 98, 1, QStringLiteral("San José"));
        // The only row entered by hand. It reaches exactly its 8 h minimum and falls in the
        // following week, so it also serves the weekly listing.
        p(1, "Ana Gómez", kInfhorpLunes.addDays(7), "08:00", "16:00", 10, 8, 0, 0, {}, true);
        p(2, "Bruno Díaz", kInfhorpLunes, nullptr, nullptr, 0, 8, 98, 1, QStringLiteral("San José"));
        // The missing end leaves an open entry with presence 0. With no minimum either, the alarm
        // is the only thing that sets this row apart.
        p(3, "Carla Ruiz", kInfhorpLunes, "09:00", nullptr, 20, 0, 1, 0);
        // The client table has its own daily totals, which must agree with the presences above: 4
        // h and 8 h make the 12 h expected for Farmacia Sol.
        c(10, "Farmacia Sol", kInfhorpLunes, infhorp_H(4));
        c(10, "Farmacia Sol", kInfhorpLunes.addDays(7), infhorp_H(8));
        c(20, "Hotel Mar", kInfhorpLunes, 0);
        // A second day at zero, this time without any presence row behind it.
        c(20, "Hotel Mar", kInfhorpLunes.addDays(1), 0);
    }
    void TearDown() override
    {
        // Clears unused answers first, so none of them reaches a dialog of the next test.
        infhorp_guion().limpiar();
        AbrirFicheroExportado = abridorAnterior_;
        CerrarBaseTemporal();
        // The saved folders return before the base fixture is taken down, so later tests do not
        // write below this test's folder.
        dir_temp = tempAntes_;
        dir_export = exportAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    void p(int op, const char* nombre, const QDate& dia, const char* ini, const char* fin, int cliente, double minHoras, int alarma,
           int festivo, const QString& textoFestivo = {}, bool manual = false)
    {
        // A row without a start still needs a moment for fechahora, so midnight of its day is used
        // there, while the inicio column itself stays null.
        const QDateTime i = ini ? QDateTime(dia, QTime::fromString(QLatin1String(ini), QStringLiteral("HH:mm"))) : QDateTime(dia, QTime(0, 0));
        const QDateTime f = fin ? QDateTime(dia, QTime::fromString(QLatin1String(fin), QStringLiteral("HH:mm"))) : QDateTime();
        // Difference of two stored date-times, hence in days: 08:00 to 12:00 gives about 0.1667.
        // If either end is missing the presence is 0, not null.
        const double presencia = ini && fin ? ValorFechaHoraTrabajo(f).toDouble() - ValorFechaHoraTrabajo(i).toDouble() : 0.0;
        // Several columns are derived from the arguments. The client's name follows from 10 or 20
        // and is empty for 0; a minimum above zero brings shift 5, "Mañana", and zero brings no
        // shift; the manual flag goes into enviado and adds the remark "Olvidó fichar". The values
        // must stay in the order of the column list.
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into pres_pun (operario, dia, fechahora, inicio, fin, presencia, cliente, nombrecliente, nombreoperario,"
                           " codigooperario, min_horas, max_horas, alarma, festivo, textofestivo, enviado, turno, nombreturno, observaciones)"
                           " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {op, ValorFechaTrabajo(dia), ValorFechaHoraTrabajo(i), ini ? ValorFechaHoraTrabajo(i) : QVariant(),
             fin ? ValorFechaHoraTrabajo(f) : QVariant(), presencia, cliente,
             cliente == 10 ? QStringLiteral("Farmacia Sol") : cliente == 20 ? QStringLiteral("Hotel Mar") : QString(),
             QString::fromUtf8(nombre), QStringLiteral("OP%1").arg(op), minHoras, 10.0, alarma, festivo,
             textoFestivo.isEmpty() ? QVariant() : QVariant(textoFestivo), ValorBooleanoTrabajo(manual), minHoras > 0 ? 5 : 0,
             minHoras > 0 ? QStringLiteral("Mañana") : QString(), manual ? QStringLiteral("Olvidó fichar") : QVariant()}));
    }
    void c(int cliente, const char* nombre, const QDate& dia, double presencia)
    {
        // The alarm is derived from the presence: a day with hours gets 0 and a day without any
        // gets 99, the mark for days without readings.
        ASSERT_TRUE(EjecutarSqlTemporal(
            QStringLiteral("insert into hor_cli (cliente, dia, nombrecliente, nombrezona, presencia, alarma, festivo) values (?, ?, ?, ?, ?, ?, ?)"),
            {cliente, ValorFechaTrabajo(dia), QString::fromUtf8(nombre), QStringLiteral("Centro"), presencia, presencia > 0 ? 0 : 99, 0}));
    }
    OpcionesInformeHorario opciones(int tipo) const
    {
        OpcionesInformeHorario o;
        o.tipo = tipo;
        // All of these are switched on so that each test only turns off what it wants to see
        // disappear.
        o.avisoManual = o.totalPorDia = o.resumen = o.observ = o.alertas = true;
        o.desde = QDateTime(kInfhorpLunes, QTime(0, 0));
        // The range ends late on the 9th so that the hand-entered presence of the second Monday is
        // inside it.
        o.hasta = QDateTime(kInfhorpLunes.addDays(7), QTime(23, 59));
        return o;
    }
    QString textoPdf(const OpcionesInformeHorario& o, int* filas = nullptr)
    {
        // Reads the rows on this thread through the fixture's work connection; the overload below
        // renders a report that already has its rows.
        TInformeHorario informe(o, BaseTemporal());
        // Callers that also want to know how many rows were read pass a pointer; the default null
        // skips it.
        if (filas)
            *filas = informe.filas();
        return textoPdf(informe);
    }
    QString textoPdf(TInformeHorario& informe)
    {
        EXPECT_TRUE(informe.motor().generar());
        // The same file is overwritten by each rendering, which is harmless because its text is
        // returned before another one starts.
        const QString ruta = tmp_.path() + QStringLiteral("/horario.pdf");
        QString error;
        EXPECT_TRUE(informe.motor().exportarPDF(ruta, &error)) << error.toStdString();
        return infhorp_TextoPdf(ruta);
    }
    // The guard footer's lines of one guard.
    static QString pieDe(const QString& texto, const QString& nombre)
    {
        // Takes the first footer after the first appearance of the name. For an absent name the
        // inner search gives -1, which Qt understands as starting from the last character, so the
        // outer search finds nothing and the result is empty.
        const qsizetype i = texto.indexOf(QStringLiteral("Total operario:"), texto.indexOf(nombre));
        // The 400 characters are a rough limit and may run into the lines that follow the footer;
        // checks that something is absent have to cut the text further.
        return i < 0 ? QString() : texto.mid(i, 400);
    }

    // Values of the process-wide folders before the test, kept for TearDown.
    QString tempAntes_, exportAntes_;
    QStringList abiertos_;
    std::function<bool(const QString&)> abridorAnterior_;
};

TEST_F(InformesHorarios, HorariosPorOperarioTotalesYCasosLimite)
{
    const QString t = textoPdf(opciones(kHorarioOperario));
    ASSERT_FALSE(t.isEmpty());
    EXPECT_TRUE(t.contains(QStringLiteral("Horarios x operario")));
    EXPECT_TRUE(t.contains(QStringLiteral("Inicio: 02/03/2026 00:00")));
    // Ana: 12 h of 24 h expected (the holiday expects nothing), 2 of 3 expected days worked, one presence by hand.
    const QString ana = pieDe(t, QStringLiteral("Ana Gómez"));
    // The two Mondays and the Tuesday expect 8 h each, 24 h in all, and 4 h + 8 h = 12 h is half
    // of that. The average divides by the 3 expected days rather than by the 2 worked: 12 / 3 = 4
    // h. The asterisk reaches the total because one of the presences behind it was entered by
    // hand.
    EXPECT_TRUE(infhorp_EnOrden(ana, {QStringLiteral("Total presencia:"), QStringLiteral("* 12h 00m (50.00%)"), QStringLiteral("Días trabajados:"),
                                      QStringLiteral("2 de 3"), QStringLiteral("Media horas/día:"), QStringLiteral("4h 00m"),
                                      QStringLiteral("Esperado:"), QStringLiteral("24h 00m")}));
    // The hand-entered presence carries the asterisk by itself too, which the footnote checked
    // below explains.
    EXPECT_TRUE(t.contains(QStringLiteral("* 8h 00m")));
    EXPECT_TRUE(t.contains(QStringLiteral("Olvidó fichar")));
    EXPECT_TRUE(t.contains(QStringLiteral("* Estas presencias se han insertado manualmente.")));
    // Ana's Tuesday has no readings, yet the day is still printed with a total line in words
    // instead of zero hours.
    EXPECT_TRUE(t.contains(QStringLiteral("Total día: Sin presencia")));
    // Bruno expects no day: average 0h 00m and no percentage.
    const QString bruno = pieDe(t, QStringLiteral("Bruno Díaz"));
    EXPECT_TRUE(infhorp_EnOrden(bruno, {QStringLiteral("Sin presencia"), QStringLiteral("0 de 0"), QStringLiteral("0h 00m")}));
    // Only the text up to "Días trabajados" is examined, since the slice may reach lines that
    // belong to somebody else and have a percentage. With nothing expected there is no divisor for
    // one.
    EXPECT_FALSE(bruno.left(bruno.indexOf(QStringLiteral("Días trabajados"))).contains(QLatin1Char('%')));
    // Carla's only presence is 0: "Sin presencia", yet the day counts as worked.
    const QString carla = pieDe(t, QStringLiteral("Carla Ruiz"));
    EXPECT_TRUE(infhorp_EnOrden(carla, {QStringLiteral("Sin presencia"), QStringLiteral("1 de 1")}));
    // The final summary.
    EXPECT_TRUE(infhorp_EnOrden(t, {QStringLiteral("RESUMEN POR OPERARIO"), QStringLiteral("Ana Gómez"), QStringLiteral("12h 00m (50.00%)"),
                                    QStringLiteral("Bruno Díaz"), QStringLiteral("Carla Ruiz")}));
    EXPECT_TRUE(t.contains(QStringLiteral("4h 00m /día")));
}

TEST_F(InformesHorarios, OpcionesApagadasQuitanAvisoResumenYTotales)
{
    OpcionesInformeHorario o = opciones(kHorarioOperario);
    // Each option switched off here corresponds to one of the absence checks below.
    o.avisoManual = o.resumen = o.totalPorDia = o.observ = false;
    o.firma = true;
    const QString t = textoPdf(o);
    // Without the notice option the asterisk goes away together with its footnote, although the
    // presence is still stored as entered by hand.
    EXPECT_FALSE(t.contains(QStringLiteral("* 8h 00m")));
    EXPECT_FALSE(t.contains(QStringLiteral("insertado manualmente")));
    EXPECT_FALSE(t.contains(QStringLiteral("RESUMEN POR OPERARIO")));
    EXPECT_FALSE(t.contains(QStringLiteral("Total día:")));
    EXPECT_FALSE(t.contains(QStringLiteral("Olvidó fichar")));
    // One signature line for each of the three guards, including Bruno, who has no presence at
    // all.
    EXPECT_EQ(t.count(QStringLiteral("Firmado, el trabajador:")), 3);
}

TEST_F(InformesHorarios, DiasSinFichadasInformeConFestivosExportSoloSinLecturas)
{
    // The printed form takes both marks for days without readings, 99 and 98, so Ana's Tuesday and
    // the holiday of San José appear.
    const QString t = textoPdf(opciones(kHorarioSinFichadas));
    EXPECT_TRUE(t.contains(QStringLiteral("Días sin fichadas x operario")));
    EXPECT_TRUE(t.contains(QStringLiteral("03/03/26")));
    EXPECT_TRUE(t.contains(QStringLiteral("San José"))) << "the report shows holidays without readings too";
    EXPECT_FALSE(t.contains(QStringLiteral("Total operario:")));
    // Carla has a reading, even if her entry was never closed, so her day does not belong in this
    // listing.
    EXPECT_FALSE(t.contains(QStringLiteral("Carla Ruiz")));

    const QString txt = dir_export + QStringLiteral("sin.txt");
    // The export uses the same options but is narrower than the printed report: only rows marked
    // 99 are written, which leaves out the holidays of Ana and Bruno.
    ASSERT_TRUE(ExportarListadoHorario(opciones(kHorarioSinFichadas), kDestinoTexto, txt, BaseTemporal()));
    // Empty parts are skipped so that the line end after the last row does not count as one more
    // line.
    const QStringList lineas = infhorp_Leer(txt).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 2) << infhorp_Leer(txt).toStdString();   // header + Ana's Tuesday (99 only)
    // The text file writes the year with four digits, unlike the 03/03/26 of the printed report.
    EXPECT_TRUE(lineas.at(1).contains(QStringLiteral("03/03/2026")));
}

TEST_F(InformesHorarios, ClientesResumidoSinFilasDePresencia)
{
    OpcionesInformeHorario o = opciones(kHorarioCliente);
    // The detailed form lists the presences under each client with their hours and guards,
    // followed by day and client totals.
    const QString detalle = textoPdf(o);
    EXPECT_TRUE(infhorp_EnOrden(detalle, {QStringLiteral("Farmacia Sol"), QStringLiteral("08:00"), QStringLiteral("Ana Gómez"),
                                          QStringLiteral("Total Día: 4h 00m"), QStringLiteral("Total cliente:"), QStringLiteral("12h 00m"),
                                          QStringLiteral("Hotel Mar"), QStringLiteral("Carla Ruiz")}));
    EXPECT_TRUE(infhorp_EnOrden(detalle, {QStringLiteral("RESUMEN DE PRESENCIAS x CLIENTE"), QStringLiteral("Farmacia Sol"),
                                          QStringLiteral("12h 00m"), QStringLiteral("Hotel Mar")}));
    // The summarised form keeps a total per day but no presence rows, so neither a guard's name
    // nor a starting time may remain in the text.
    o.resumido = true;
    o.observ = o.resumen = false;
    const QString resumido = textoPdf(o);
    EXPECT_FALSE(resumido.contains(QStringLiteral("Ana Gómez")));
    EXPECT_FALSE(resumido.contains(QStringLiteral("08:00")));
    // Both of Farmacia Sol's days must survive with their own totals, and the zero hours of Hotel
    // Mar are told in words.
    EXPECT_TRUE(infhorp_EnOrden(resumido, {QStringLiteral("Farmacia Sol"), QStringLiteral("4h 00m"), QStringLiteral("8h 00m"),
                                           QStringLiteral("Hotel Mar"), QStringLiteral("Sin presencia")}));
}

TEST_F(InformesHorarios, IncidenciasSinMinimoConAlarma)
{
    int filas = 0;
    const QString t = textoPdf(opciones(kHorarioIncidencias), &filas);
    EXPECT_TRUE(t.contains(QStringLiteral("Incidencias de control horario x operario")));
    // Ana's first Monday is what calls for this text: 4 h worked against a minimum of 8 h.
    EXPECT_TRUE(t.contains(QStringLiteral("No llega al mínimo de horas de ese día.")));
    // Carla: alarm, no minimum → minimum and difference 0h 0m.
    const qsizetype i = t.indexOf(QStringLiteral("Carla Ruiz"));
    // Stops the test if Carla is missing, because the next check cuts the text at this position.
    ASSERT_GE(i, 0);
    // Zero presence against a zero minimum is no shortfall, so Carla's row can only come from her
    // alarm. The search starts at her name to keep the zeros from being found in another guard's
    // row.
    EXPECT_TRUE(infhorp_EnOrden(t.mid(i), {QStringLiteral("02/03/26"), QStringLiteral("0h 0m"), QStringLiteral("0h 0m"), QStringLiteral("0h 0m")}));
    // Ana's Monday (4 h of 8) is an incidence; her full Monday 9 is not.
    EXPECT_TRUE(t.contains(QStringLiteral("4h 00m")));
    // 8 h worked of 8 h expected is enough, so equality is not an incidence. The year has two
    // digits here: the range also ends on 9 March, but a date written as 09/03/2026 does not
    // contain this text.
    EXPECT_FALSE(t.contains(QStringLiteral("09/03/26")));
}

TEST_F(InformesHorarios, ResumenSemanalDosSemanasYSemanaSinLecturas)
{
    // The raw rows are loaded first and then turned into a table with one row per guard and week,
    // with day columns t_1 to t_7 and the running total t_acum. Working on the table allows exact
    // values to be checked before the printed form is.
    TTablaHorario q;
    q.cargar(BaseTemporal(), SqlListadoHorario(opciones(kHorarioResSemana)));
    const TTablaHorario t = TablaSemanalHorario(q, QStringLiteral("Cód."));
    // Ana's rows are collected in table order, so the checks below also require week 10 to come
    // before week 11.
    QList<QVariantList> ana;
    for (int i = 0; i < t.filas(); ++i)
        if (t.valor(i, QStringLiteral("operario")).toInt() == 1)
            ana << t.filas_.at(i);
    // Monday 2 to Wednesday 4 fall in one week and Monday 9 in the next; the days without readings
    // add no row of their own.
    ASSERT_EQ(ana.size(), 2);
    // Reads a cell by column name, so the checks do not depend on the position of the columns.
    auto v = [&t](const QVariantList& f, const char* c) { return f.value(t.indice(QString::fromLatin1(c))).toDouble(); };
    EXPECT_EQ(ana[0].value(t.indice(QStringLiteral("semana"))).toInt(), 10);
    // Values are fractions of a day obtained by subtracting date-times, so they are compared with
    // a tolerance instead of exactly.
    EXPECT_NEAR(v(ana[0], "t_1"), infhorp_H(4), 1e-9);
    EXPECT_NEAR(v(ana[0], "t_acum"), infhorp_H(4), 1e-9);
    EXPECT_EQ(ana[1].value(t.indice(QStringLiteral("semana"))).toInt(), 11);
    EXPECT_NEAR(v(ana[1], "t_acum"), infhorp_H(8), 1e-9) << "each week has its own running total";
    // Bruno has only a holiday without readings, so his day columns and his running total must all
    // read as zero.
    for (int i = 0; i < t.filas(); ++i)
        if (t.valor(i, QStringLiteral("operario")).toInt() == 2) {
            for (const char* c : {"t_1", "t_2", "t_3", "t_4", "t_5", "t_6", "t_7", "t_acum"})
                EXPECT_EQ(t.valor(i, QString::fromLatin1(c)).toDouble(), 0.0) << c;
        }
    EXPECT_EQ(t.etiquetas_.value(t.indice(QStringLiteral("t_acum"))), QStringLiteral("Acumulado"));
    // The caption of the code column is the one handed to TablaSemanalHorario above, not a fixed
    // text.
    EXPECT_EQ(t.etiquetas_.value(t.indice(QStringLiteral("codigo"))), QStringLiteral("Cód."));

    const QString pdf = textoPdf(opciones(kHorarioResSemana));
    EXPECT_TRUE(infhorp_EnOrden(pdf, {QStringLiteral("Semana 10"), QStringLiteral("Ana Gómez"), QStringLiteral("Total: 4h 00m"),
                                      QStringLiteral("Semana 11"), QStringLiteral("8h 00m"), QStringLiteral("Total: 8h 00m")}));
}

// Every kind to every file destination: the workbook's totals row, the text's
// quoted header line, the HTML table.
TEST_F(InformesHorarios, CadaTipoACadaDestino)
{
    for (int tipo = 0; tipo < kTiposListadoHorario; ++tipo) {
        // Adds the kind to each failure message, since the same assertions run once per kind.
        SCOPED_TRACE(tipo);
        OpcionesInformeHorario o = opciones(tipo);
        const QString xlsx = dir_export + QStringLiteral("k%1.xlsx").arg(tipo);
        ASSERT_TRUE(ExportarListadoHorario(o, kDestinoExcel, xlsx, BaseTemporal()));
        const auto hoja = infhorp_Hoja(xlsx);
        ASSERT_FALSE(hoja.isEmpty());
        // The map is sorted by row, so this is column A of the last line of the sheet.
        const QString ultima = hoja.last().value(QStringLiteral("A"));
        // Relies on the numeric order of the kinds: those up to the incidence listing close the
        // workbook with a totals row, and those after it must not. A kind inserted in between
        // would move this limit.
        if (tipo <= kHorarioIncidencias) {
            EXPECT_EQ(ultima, QStringLiteral("TOTALES:"));
        } else {
            EXPECT_NE(ultima, QStringLiteral("TOTALES:"));
        }
        // Row 1 holds the captions, and the weekly table must bring its running total column into
        // the workbook.
        if (tipo == kHorarioResSemana) {
            EXPECT_TRUE(hoja.value(1).values().contains(QStringLiteral("Acumulado")));
        }

        const QString txt = dir_export + QStringLiteral("k%1.txt").arg(tipo);
        // Two ways of failing are covered: ASSERT_TRUE ends the test when the export reports
        // failure, and ASSERT_NO_THROW ends it when an exception escapes.
        ASSERT_NO_THROW(ASSERT_TRUE(ExportarListadoHorario(o, kDestinoTexto, txt, BaseTemporal())));
        const QString cabecera = infhorp_Leer(txt).section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_TRUE(cabecera.startsWith(QLatin1Char('"'))) << cabecera.toStdString();
        // The sought text is a closing quote, a tab and an opening quote, which proves that at
        // least two captions are quoted separately and divided by a tab.
        EXPECT_TRUE(cabecera.contains(QStringLiteral("\"\t\""))) << cabecera.toStdString();

        const QString html = dir_export + QStringLiteral("k%1.html").arg(tipo);
        ASSERT_NO_THROW(ASSERT_TRUE(ExportarListadoHorario(o, kDestinoHTML, html, BaseTemporal())));
        EXPECT_TRUE(infhorp_Leer(html).contains(QStringLiteral("<table"), Qt::CaseInsensitive));

        int filas = 0;
        const QString pdf = textoPdf(o, &filas);
        // An empty listing could still render a page with its title, so the row count is checked
        // as well.
        EXPECT_GT(filas, 0);
        // The incidence report is not held to the listing's title; its printed heading is checked
        // in IncidenciasSinMinimoConAlarma.
        EXPECT_TRUE(pdf.contains(TituloTipoListadoHorario(tipo)) || tipo == kHorarioIncidencias);
    }
}

// ---------------------------------------------------------------- the print path

TEST_F(InformesHorarios, SinAnalisisNoHayDatosParaListar)
{
    // The second argument says whether there is an analysis to list. With false the call must end
    // in the message, before any dialog is opened.
    ImprimirHorarios(nullptr, false, {}, {});
    ASSERT_EQ(infhorp_guion().mensajes.size(), 1);
    EXPECT_EQ(infhorp_guion().ultimoTexto(), QStringLiteral("No hay datos para listar."));
    EXPECT_TRUE(infhorp_guion().dialogosEjecutados.isEmpty());
}

TEST_F(InformesHorarios, ExportacionPorElDialogoConExtensionYApertura)
{
    // Answers are used in the order in which the program opens its dialogs: first the print
    // options, then the file to save.
    infhorp_guion().guiones << infhorp_Dialogo(kHorarioOperario, kDestinoTexto) << infhorp_Guardar(dir_export + QStringLiteral("mio.xls"));
    ImprimirHorarios(nullptr, true, QDateTime(kInfhorpLunes, QTime(0, 0)), QDateTime(kInfhorpLunes.addDays(7), QTime(23, 59)));
    // The chosen name ends in .xls but the destination is text, so the extension is replaced by
    // the one of the destination: mio.xls becomes mio.txt.
    const QString esperado = QDir(dir_export).absoluteFilePath(QStringLiteral("mio.txt"));
    EXPECT_TRUE(QFileInfo::exists(esperado));
    // Comparing the whole list checks both the path and that the opener was called exactly once.
    EXPECT_EQ(abiertos_, QStringList{esperado});
    EXPECT_TRUE(infhorp_guion().mensajes.isEmpty());
}

TEST_F(InformesHorarios, CancelarElFicheroNoProduceNadaNiMensaje)
{
    infhorp_guion().guiones << infhorp_Dialogo(kHorarioOperario, kDestinoTexto);   // the save dialog is then rejected
    ImprimirHorarios(nullptr, true, {}, {});
    // Giving up the choice of file is not an error, so nothing is told, written or opened.
    EXPECT_TRUE(infhorp_guion().mensajes.isEmpty());
    EXPECT_TRUE(QDir(dir_export).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(abiertos_.isEmpty());
}

TEST_F(InformesHorarios, NoSobrescribirTerminaTodo)
{
    const QString ruta = dir_export + QStringLiteral("viejo.html");
    {
        // The inner block closes the file before the export runs, so the old content is on disk by
        // then.
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antes");
    }
    infhorp_guion().guiones << infhorp_Dialogo(kHorarioCliente, kDestinoHTML) << infhorp_Guardar(ruta);
    infhorp_guion().respuestas << 7;   // No
    ImprimirHorarios(nullptr, true, {}, {});
    ASSERT_EQ(infhorp_guion().mensajes.size(), 1);
    // The only message is the question about overwriting; after a No there is no further notice.
    EXPECT_TRUE(infhorp_guion().mensajes.first().texto.startsWith(QStringLiteral("El fichero de destino ya existe.")));
    // The print dialog and one save dialog: the refusal ends the whole operation rather than
    // returning to the choice of file.
    EXPECT_EQ(infhorp_guion().dialogosEjecutados.size(), 2) << "no new choice of file";
    EXPECT_EQ(infhorp_Leer(ruta), QStringLiteral("antes"));
    EXPECT_TRUE(abiertos_.isEmpty());
}

// An export that fails after "Sí" leaves the earlier file whole; one that
// succeeds replaces it.
TEST_F(InformesHorarios, ExportacionFallidaConservaElFicheroAnterior)
{
    for (const int destino : {int(kDestinoExcel), int(kDestinoTexto), int(kDestinoHTML)}) {
        SCOPED_TRACE(destino);
        // The extension has to be the destination's own. The program replaces a different one, and
        // the export would then go to another file than the one prepared here.
        const QString ruta = dir_export + QStringLiteral("anterior") + ExtensionDestinoHorario(destino);
        {
            QFile f(ruta);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("contenido anterior");
        }
        // With its table renamed, the listing cannot be read, so the export fails after the
        // overwriting has already been accepted.
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("alter table pres_pun rename to pres_pun_fuera")));
        infhorp_guion().limpiar();
        infhorp_guion().guiones << infhorp_Dialogo(kHorarioIncidencias, destino) << infhorp_Guardar(ruta);
        infhorp_guion().respuestas << 6;   // Sí
        ImprimirHorarios(nullptr, true, {}, {});
        // The earlier content must be intact, which means that the destination may not be emptied
        // or replaced before the new file is complete.
        EXPECT_EQ(infhorp_Leer(ruta), QStringLiteral("contenido anterior"));
        EXPECT_TRUE(abiertos_.isEmpty());

        // The same choices are repeated with the table back in place. This shows that it was the
        // failed read that kept the old file, not something in the path or the answers.
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("alter table pres_pun_fuera rename to pres_pun")));
        // Drops the messages and any unused answers of the failed round, so they cannot serve the
        // dialogs of this one.
        infhorp_guion().limpiar();
        infhorp_guion().guiones << infhorp_Dialogo(kHorarioIncidencias, destino) << infhorp_Guardar(ruta);
        infhorp_guion().respuestas << 6;
        ImprimirHorarios(nullptr, true, {}, {});
        EXPECT_NE(infhorp_Leer(ruta), QStringLiteral("contenido anterior"));
        EXPECT_EQ(abiertos_.size(), 1);
        // The list of opened files belongs to the fixture, not to the dialog service, so limpiar()
        // does not empty it; the next destination needs it empty for its own check.
        abiertos_.clear();
    }
}

// The enabling rules, kind by kind: (kind, resumido, salto) → enabled boxes.
TEST_F(InformesHorarios, HabilitacionDeOpciones)
{
    // The first three fields are the state put into the form, and those starting with e are the
    // boxes expected to be enabled for it.
    struct Caso {
        int tipo;
        bool resumido, salto;
        bool eResumido, eSalto, eAviso, eTotalDia, eResumen, eFirma, eObserv, eAlertas;
    };
    // For kind 0 the signature box needs the page break: it is off in the first row and on in the
    // second. Summarising disables the page break, the notice, the summary, the signature and the
    // remarks, but leaves the total per day and the alerts. Kind 1 follows the same pattern
    // without alerts, and kinds 2 to 4 enable nothing.
    const Caso casos[] = {
        {0, false, false, true, true, true, true, true, false, true, true},
        {0, false, true, true, true, true, true, true, true, true, true},
        {0, true, true, true, false, false, true, false, false, false, true},
        {1, false, true, true, true, true, true, true, true, true, false},
        {1, true, false, true, false, false, true, false, false, false, false},
        {2, false, true, false, false, false, false, false, false, false, false},
        {3, false, false, false, false, false, false, false, false, false, false},
        {4, false, false, false, false, false, false, false, false, false, false},
    };
    // One form goes through all the cases, so each row also checks that the rules are worked out
    // afresh and keep nothing from the row before.
    Tformimprimir_horarios f;
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.tipo << " " << c.resumido << " " << c.salto);
        f.check_resumido->setChecked(c.resumido);
        f.check_salto->setChecked(c.salto);
        f.setTipoListado(c.tipo);
        // Called once the two boxes and the kind are set, because the result depends on all three.
        f.CambioTipo();
        EXPECT_EQ(f.check_resumido->isEnabled(), c.eResumido);
        EXPECT_EQ(f.check_salto->isEnabled(), c.eSalto);
        EXPECT_EQ(f.check_avisoManual->isEnabled(), c.eAviso);
        EXPECT_EQ(f.Check_total_por_dia->isEnabled(), c.eTotalDia);
        EXPECT_EQ(f.Check_resumen->isEnabled(), c.eResumen);
        // The signature belongs to kind 0 only. The fourth case has eFirma true with kind 1, and
        // this condition turns its expectation into a disabled box.
        EXPECT_EQ(f.Check_firma->isEnabled(), c.eFirma && c.tipo == 0);
        EXPECT_EQ(f.check_observ->isEnabled(), c.eObserv);
        EXPECT_EQ(f.check_alertas->isEnabled(), c.eAlertas);
    }
    EXPECT_EQ(f.Combo_destino->currentIndex(), int(kDestinoInforme));
    // Changes the destination and closes the form, to see what the next one starts with.
    f.Combo_destino->setCurrentIndex(kDestinoHTML);
    f.done(QDialog::Rejected);
    Tformimprimir_horarios otra;
    EXPECT_EQ(otra.Combo_destino->currentIndex(), int(kDestinoInforme)) << "the destination is not kept";
    // The kind, unlike the destination, is remembered from one form to the next, even when the
    // form was rejected: 4 is the kind of the last case above.
    EXPECT_EQ(otra.TipoListado(), 4);
}

// ---------------------------------------------------------------- from the schedule window

// A real schedule analysis (guards carrying points, clients with fixed
// readers) and the window's "Informes" sending each kind to a report and to
// a workbook.
class InformesVentanaHorarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        ajustes.comprobar_excel = false;
        perfil_acceso = ADMINISTRADOR;
        tempAntes_ = dir_temp;
        exportAntes_ = dir_export;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        dir_export = tmp_.path() + QStringLiteral("/Export/");
        QDir().mkpath(dir_temp);
        QDir().mkpath(dir_export);
        ASSERT_TRUE(AbrirBaseTemporal());
        infhorp_guion().limpiar();
        abridorAnterior_ = AbrirFicheroExportado;
        // As in the other fixture, opened files are only noted down; the function points to this
        // object and must be withdrawn in TearDown.
        AbrirFicheroExportado = [this](const QString& f) {
            abiertos_ << f;
            return true;
        };
        // Generates a small set of guards and clients for a single day. Shifts, journeys, holidays
        // and contracts are left out, as the listings here only need presences to show.
        prueba::OpcionesDatosPresencia o;
        o.desde = kInfhorpLunes;
        o.dias = 1;
        o.turnos = o.traslados = o.festivos = o.contratos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error, false)) << error.toStdString();
        // The installation's serial number is process-wide. It is replaced by the one of the
        // generated data, which the readings below also carry, and TearDown restores it.
        serieAntes_ = instalacion.nserie;
        instalacion.nserie = d_.serie;
        // Removes the assignments made by the generator, so that only the ones inserted below say
        // who carries a point and where a reader hangs.
        Ejecutar(db(), QStringLiteral("delete from assigns"));
        // Guard i carries point 40000 + i and, in the next loop, client i has reader 700 + i. Both
        // start 30 days before the Monday, so they are already in force on the day analysed.
        for (int i = 0; i < d_.operarios.size(); ++i)
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, d_.operarios[i], kInfhorpLunes.addDays(-30), 0, 40000 + i));
        for (int i = 0; i < d_.clientes.size(); ++i)
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[i], 0, kInfhorpLunes.addDays(-30), 700 + i, 0));
        int orden = 0;
        // Two readings of the first guard's point at the first client's reader, 08:00 and 10:30,
        // with a growing order number. They give the analysis something to find.
        for (const char* h : {"08:00", "10:30"})
            ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 700, 40000,
                                                      QDateTime(kInfhorpLunes, QTime::fromString(QLatin1String(h), QStringLiteral("HH:mm"))),
                                                      ++orden));
    }
    void TearDown() override
    {
        infhorp_guion().limpiar();
        AbrirFicheroExportado = abridorAnterior_;
        // The serial number goes back together with the folders and the opener, since other tests
        // in the process see the same variables.
        instalacion.nserie = serieAntes_;
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        dir_export = exportAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    void Consultar(TFormHorarios& w)
    {
        // The answer has to be queued before Consultar() is called, because the window opens its
        // filter as a modal dialog inside that call. The cast is unchecked and relies on the
        // filter being the next dialog to run.
        infhorp_guion().guiones << [](QDialog& d) {
            auto& f = static_cast<TFormFiltroHorario&>(d);
            f.editfechaI->setDate(kInfhorpLunes);
            f.editfechaF->setDate(kInfhorpLunes);
            return int(QDialog::Accepted);
        };
        w.Consultar();
    }
    // What the generator created: the serial number and the identifiers of guards and clients used
    // for the assignments.
    prueba::DatosPresencia d_;
    QString tempAntes_, exportAntes_, serieAntes_;
    QStringList abiertos_;
    std::function<bool(const QString&)> abridorAnterior_;
};

TEST_F(InformesVentanaHorarios, InformesDesdeLaVentanaACadaDestino)
{
    TFormHorarios w;
    // Clicked before any query, to check that the window itself passes on that there is no
    // analysis yet.
    w.BImprimir->click();
    EXPECT_EQ(infhorp_guion().ultimoTexto(), QStringLiteral("No hay datos para listar.")) << "nothing analysed yet";
    Consultar(w);
    // Without an open grid holding rows, each listing below would end in the same message as
    // above, so the test stops here.
    ASSERT_TRUE(w.modeloOper->abierto());
    ASSERT_GT(w.modeloOper->rowCount(), 0);
    for (int tipo = 0; tipo < kTiposListadoHorario; ++tipo) {
        SCOPED_TRACE(tipo);
        // The report: its preview is a modal dialog of the dialog service.
        infhorp_guion().limpiar();
        infhorp_guion().guiones << infhorp_Dialogo(tipo, kDestinoInforme);
        w.BImprimir->click();
        // Only the print dialog has a scripted answer. The second one counted is the preview,
        // which shows that the report went as far as being displayed.
        ASSERT_EQ(infhorp_guion().dialogosEjecutados.size(), 2) << infhorp_guion().dialogosEjecutados.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(infhorp_guion().mensajes.isEmpty()) << infhorp_guion().ultimoTexto().toStdString();
        // The workbook.
        infhorp_guion().limpiar();
        // Emptied for each kind, so that the comparison below sees only the workbook of this
        // round.
        abiertos_.clear();
        const QString ruta = dir_export + QStringLiteral("v%1.xlsx").arg(tipo);
        infhorp_guion().guiones << infhorp_Dialogo(tipo, kDestinoExcel) << infhorp_Guardar(ruta);
        w.BImprimir->click();
        EXPECT_EQ(abiertos_, QStringList{QDir(dir_export).absoluteFilePath(QStringLiteral("v%1.xlsx").arg(tipo))});
        // The opener only records a path, so the workbook is read back to show that it was really
        // written.
        EXPECT_FALSE(infhorp_Hoja(ruta).isEmpty());
    }
}

// A destination that exists but cannot be replaced (here a folder of that
// name) is told and the choice of file starts again.
TEST_F(InformesHorarios, FicheroNoSobrescribibleVuelveAElegir)
{
    const QString ocupado = dir_export + QStringLiteral("ocupado.txt");
    // A folder with the name of the file makes the destination exist and yet be impossible to
    // replace, without depending on permissions.
    ASSERT_TRUE(QDir().mkpath(ocupado));
    const QString libre = dir_export + QStringLiteral("libre.txt");
    // Three answers: the print options, the occupied name and, once that one has been refused, a
    // free name.
    infhorp_guion().guiones << infhorp_Dialogo(kHorarioOperario, kDestinoTexto) << infhorp_Guardar(ocupado) << infhorp_Guardar(libre);
    infhorp_guion().respuestas << 6;   // Sí, overwrite
    ImprimirHorarios(nullptr, true, {}, {});
    // First the question about overwriting, answered with Sí, and then the notice that it could
    // not be done.
    ASSERT_EQ(infhorp_guion().mensajes.size(), 2);
    EXPECT_TRUE(infhorp_guion().mensajes.at(1).texto.startsWith(QStringLiteral("No se puede sobrescribir el fichero.")));
    // One print dialog and two save dialogs: only the choice of file is repeated, and the print
    // options are not asked again.
    EXPECT_EQ(infhorp_guion().dialogosEjecutados.size(), 3);
    EXPECT_TRUE(QFileInfo(libre).isFile());
    // The folder must still be there, so the attempt to overwrite may not remove it.
    EXPECT_TRUE(QFileInfo(ocupado).isDir());
}

// Each kind read on a thread with a work connection of its own prints
// exactly what the read on the window's connection prints.
TEST_F(InformesHorarios, LeidoEnSuHiloCadaTipoSaleIgual)
{
    for (int tipo = 0; tipo < kTiposListadoHorario; ++tipo) {
        SCOPED_TRACE(tipo);
        OpcionesInformeHorario o = opciones(tipo);
        // Fixes the print time, so a minute passing between the two renderings cannot make their
        // texts differ.
        o.fechaImpresion = QDateTime(QDate(2026, 3, 20), QTime(9, 15));
        const QString esperado = textoPdf(o);
        ASSERT_FALSE(esperado.isEmpty());
        // Receives the rows from the callback and outlives it, because the report is built on this
        // thread after the read has ended.
        std::shared_ptr<TTablaHorario> filas;
        bool enOtroHilo = false;
        QString trabajoLeida;
        // An empty QSqlDatabase is passed as the main database, and the callback leaves that
        // parameter unnamed: these listings are read from the work tables alone.
        ASSERT_TRUE(LeerInformeEnHilo(nullptr, QStringLiteral("Leyendo horarios"), QSqlDatabase(),
                                      [&](QSqlDatabase trabajo, QSqlDatabase, const AvanceHilo& avance) {
                                          enOtroHilo = QThread::currentThread() != QCoreApplication::instance()->thread();
                                          trabajoLeida = trabajo.connectionName();
                                          filas = LeerInformeHorario(o, trabajo, avance);
                                      }));
        EXPECT_TRUE(enOtroHilo);
        // The read must have used a connection of its own, as Qt does not allow one to be shared
        // between threads.
        EXPECT_NE(trabajoLeida.toStdString(), BaseTemporal().connectionName().toStdString());
        // The report gets the finished rows and no connection, so a difference in the text could
        // only come from the read.
        TInformeHorario informe(o, filas);
        EXPECT_EQ(textoPdf(informe), esperado);
    }
}
