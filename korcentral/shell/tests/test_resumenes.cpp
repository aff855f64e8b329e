// Service summaries on real databases of both editions: the lines of the
// Brenvia and Oltamar summaries for seeded definitions and history rows,
// their edge cases, the summary window and its printed list (read back from
// a PDF), an open summary following its service as the console reloads, the
// contact choice of the contacts window, and the commands window
// of a GSM terminal that changes its list on its own thread.
#include "korcentral/core/linea_comandos.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "korcentral/shell/form_comandos.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/form_contactos.h"
#include "korcentral/shell/form_res_turno.h"
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/vista_previa_central.h"
#include "platform/mensajeria_local.h"
#include "shared/estado.h"
#include "tests/support/esperar.h"

#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

namespace central {

namespace {

// Entries are joined before being split, so {"a\r\nb", "c"} becomes a, b, c. CRLF is reduced
// first, because a leftover \r at the end of a line would spoil the exact comparisons in the
// Oltamar test. An empty memo gives one empty line, not an empty list.
QStringList Lineas(const QStringList& memo)
{
    // A memo line may hold line breaks: the lines as the memo shows them.
    return memo.join(QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
}

// Depends on the pdftotext command being installed. The final "-" sends the text to standard
// output, and -layout keeps the columns as printed. If the command cannot start, the result is an
// empty string and the caller's contains() checks fail.
QString TextoPdf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // start() returns at once, so the output is read only after the process ends or 20 seconds
    // have passed.
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Fixture whose helpers seed service and phone rows with SQL. The tests that use them call base()
// first, with true for Brenvia and false for Oltamar, so that the tables exist.
class Resumenes : public ConsolaBase {
public:
    void TearDown() override
    {
        // The summary window is one shared instance that would outlive the test, so it is
        // destroyed before the base fixture is torn down. VentanaEImpresion relies on this, since
        // it expects a null FormResTurno() before the first valid summary. Deleting null does
        // nothing when a test opened no window.
        delete FormResTurno();
        ConsolaBase::TearDown();
    }
    // A Brenvia definition row; `extra` are "column = value" settings.
    void definicion(int codigo, const QString& extra = {})
    {
        // The defaults describe a night service. days is a bit mask: 21 = 1 + 4 + 16, that is days
        // 1, 3 and 5. From 22:00 to 06:00 is 8 hours, equal to elap. Tests that compare whole
        // lines depend on these values, so changing one means changing the expected texts too.
        sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, days, inheritcal, hini, hend, "
            "night, elap, inimargin, mode, interval, reqsep, reqmax, endmargin, endall, endreport, endrecipients, ncorder, "
            "ncsep, bractive) values (?, ?, 1, 'Almacenes Sol', 'Ronda', 1, 21, 'T', '22:00:00', '06:00:00', 'T', 8, 10, 1, "
            "60, 15, 3, 20, 'F', 'T', 'jefe@sol.es', 'T', 0, 'T')",
            {codigo, codigo});
        // The text is pasted into the statement as it stands, so the caller must quote string
        // values. Columns it does not name keep the defaults inserted above.
        if (!extra.isEmpty())
            sql("update br_services set " + extra + " where service = ?", {codigo});
    }
    // Each letter in roles switches on one flag, and several may be combined. As the expected
    // summaries show, commtype 0 is announced as SMS, 1 as missed calls, 2 as e-mail and -1 as no
    // notice. infotype works as bits: 1 for the start of the service, 2 for the contacts, 3 for
    // both.
    void telefono(int servicio, const QString& tel, const QString& nombre, const QString& roles, int commtype, int ncorder = 0,
                  int infotype = 0, bool inicial = false)
    {
        auto rol = [&roles](char c) { return QString(roles.contains(QLatin1Char(c)) ? "T" : "F"); };
        sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, commtype, infotype) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {servicio, tel, nombre, rol('c'), rol('a'), rol('i'), QString(inicial ? "T" : "F"), ncorder, commtype, infotype});
    }
};

// The whole Brenvia summary of a night service with every section filled.
TEST_F(Resumenes, BrenviaCompleto)
{
    base(true);
    definicion(10);
    telefono(10, "600111222", "Juan", "c", 0, 0, 0, true);
    telefono(10, "600333444", "Ana", "c", 1);
    // A range of numbers has no single phone to notify, so its line must end in "No recibe avisos"
    // although commtype 0 would otherwise mean SMS.
    telefono(10, "600100100-600100199", "Rango", "c", 0);
    telefono(10, "600555666", "Jefe", "a", 0, 1);
    telefono(10, "jefe@sol.es", "Correo", "a", 2, 2);
    // As the first informative row, its infotype 3 produces both headings. The next row has
    // infotype 1, yet it is listed under the same pair.
    telefono(10, "600777888", "Info", "i", 0, 0, 3);
    telefono(10, "info@sol.es", "InfoMail", "i", 2, 0, 1);
    sql("insert into br_buttons (service, button, buttonname) values (10, 5001, 'Puerta')");
    // Inserted after button 5001 but expected before it: the points are listed by name, not by
    // code or insertion order.
    sql("insert into br_buttons (service, button, buttonname) values (10, 5002, 'Almacén')");
    // Matches the mask 21 of the default definition: bits 0, 2 and 4 stand for days 1, 3 and 5.
    const QString dias = NombreDiaCorto(1) + ", " + NombreDiaCorto(3) + ", " + NombreDiaCorto(5);
    // The comparison covers the whole list, so the blank lines, the indentation and the order of
    // the sections count as well. The default ncsep of 0 appears here as an interval of 5 minutes.
    const QStringList esperado{
        "Servicio: 10",
        "Nombre: Ronda",
        "En cliente: Almacenes Sol",
        "",
        "Válido para los días: " + dias,
        "",
        "Herencia de calendarios generales y del cliente: No",   // no general calendars in this database
        "",
        "Inicio: 22:00",
        "Fin: 06:00",
        "        Duración: 8h 00m",
        "",
        "Margen inicial: 10 min.",
        "Método de control: Se debe recibir un contacto cada 60 min. desde el inicio del servicio.",
        "Las peticiones de contacto se realizan cada 15 minutos.",
        "Límite de peticiones de contacto: 3",
        "Control de finalización en los últimos: 20 min. (Se solicita sólo a los tels. iniciales).",
        "Informe de fin de servicio: jefe@sol.es",
        "",
        "Teléfonos de contacto:",
        "     600111222 (Juan) [inicial]. Se le avisa con mensajes SMS.",
        "     600333444 (Ana). Se le avisa con llamadas perdidas.",
        "     600100100-600100199 (Rango). No recibe avisos",
        "",
        "Puntos del control de posición:",
        "     Almacén (5002)",
        "     Puerta (5001)",
        "",
        "Teléfonos / emails de alertas:",
        "Las alertas se envían por orden con un intervalo de 5 minutos",
        "     (1º) 600555666 (Jefe). Se le avisa con mensajes SMS.",
        "     (2º) jefe@sol.es (Correo). Se le avisa mediante email.",
        "",
        "Teléfonos / emails informativos:",
        "     Notificar el inicio del servicio a:",
        "     Notificar los contactos dentro del servicio a:",
        "     600777888 (Info). Se le avisa con mensajes SMS.",
        "     info@sol.es (InfoMail). Se le avisa mediante email.",
    };
    EXPECT_EQ(LineasResumenSeg(ver(), 10), esperado);
    EXPECT_TRUE(LineasResumenSeg(ver(), 11).isEmpty()) << "no definition row, no summary";
}

// The edge cases of the Brenvia summary, each a change of the definition
// and the line it must produce (or must not).
TEST_F(Resumenes, BrenviaCasosLimite)
{
    base(true);
    // cambio is the set clause given to definicion(), and telefonos adds phone rows when the case
    // needs them. presentes holds whole lines that must appear, while ausentes holds beginnings
    // that no line may have.
    struct Caso {
        const char* nombre;
        QString cambio;
        std::function<void(Resumenes&, int)> telefonos;
        QStringList presentes;
        QStringList ausentes;
    };
    // The first two cases fix the wording of the duration. From 22:00 to 06:00 is 8 hours and elap
    // is 8, so it reads "Duración"; from 08:00 to 20:00 is 12 hours with elap 6, so it reads
    // "Duración esperada". An empty cambio keeps the default definition.
    const std::vector<Caso> casos = {
        {"noche 8 horas cubre el servicio", {}, {}, {"        Duración: 8h 00m"}, {}},
        {"día con 6 de 12 horas", "hini = '08:00:00', hend = '20:00:00', night = 'F', elap = 6", {},
         {"        Duración esperada: 6h 00m"}, {}},
        {"un solo día", "wdate = '2026-03-05', wday = 0", {}, {"Válido para los días: 05/3/26"}, {}},
        {"sin días", "days = 0", {}, {}, {"Válido para los días: "}},
        {"sin control periódico", "mode = -1", {},
         {"Método de control: No controlado."}, {"Límite de peticiones de contacto: 3"}},
        {"intervalo máximo", "mode = 0, reqsep = 0", {},
         {"Método de control: No deben pasar más de 60 min. sin recibir un contacto.", "Límite de peticiones de contacto: 3"},
         {"Las peticiones de contacto se realizan cada 0 minutos."}},
        {"sin control final", "endmargin = null, endall = 'T', endreport = 'F'", {},
         {"Sin control de finalización (Se solicita a todos los tels. de contacto)."}, {"Informe de fin de servicio: jefe@sol.es"}},
        {"alertas a la vez", "ncorder = 'F', ncsep = 12", {}, {"Las alertas se envían a todos los destinatarios a la vez"}, {}},
        {"orden cada 12", "ncsep = 12", {}, {"Las alertas se envían por orden con un intervalo de 12 minutos"}, {}},
        {"patrón y rango no reciben", {},
         [](Resumenes& t, int s) {
             // The pattern and the range carry commtype 1, which gives a plain number missed
             // calls, but neither can be notified. The third row reaches the same text by another
             // way: a plain number with commtype -1.
             t.telefono(s, "6001*", "Patron", "c", 1);
             t.telefono(s, "600-700", "Rango", "c", 1);
             t.telefono(s, "600999999", "Nadie", "c", -1);
         },
         {"     6001* (Patron). No recibe avisos", "     600-700 (Rango). No recibe avisos", "     600999999 (Nadie). No recibe avisos"},
         {}},
        {"nada definido", {}, {},
         {"Teléfonos de contacto:", "     (no definidos)", "Puntos del control de posición:", "Teléfonos / emails informativos:"},
         {"     Notificar el inicio del servicio a:"}},
        {"informativos: manda la primera fila (1)", {},
         [](Resumenes& t, int s) {
             // The first row has infotype 1, so only the start heading may appear, and the second
             // row is listed under it despite its infotype 2.
             t.telefono(s, "600000001", "Uno", "i", 0, 0, 1);
             t.telefono(s, "600000002", "Dos", "i", 0, 0, 2);
         },
         {"     Notificar el inicio del servicio a:", "     600000002 (Dos). Se le avisa con mensajes SMS."},
         {"     Notificar los contactos dentro del servicio a:"}},
        {"informativos: manda la primera fila (2)", {},
         [](Resumenes& t, int s) {
             // The same two rows in the opposite order: now infotype 2 comes first and the
             // contacts heading replaces the start heading.
             t.telefono(s, "600000002", "Dos", "i", 0, 0, 2);
             t.telefono(s, "600000001", "Uno", "i", 0, 0, 1);
         },
         {"     Notificar los contactos dentro del servicio a:"}, {"     Notificar el inicio del servicio a:"}},
    };
    // Each case gets its own service code, starting at 101, so the rows of one case cannot show up
    // in the summary of the next although they share a database.
    int codigo = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        definicion(++codigo, c.cambio);
        // Cases written with {} hold an empty std::function, and calling one would throw.
        if (c.telefonos)
            c.telefonos(*this, codigo);
        const QStringList l = LineasResumenSeg(ver(), codigo);
        for (const QString& p : c.presentes)
            EXPECT_TRUE(l.contains(p)) << p.toStdString() << "\n" << l.join("\n").toStdString();
        // Matching by prefix lets "Válido para los días: " exclude the line whatever days would
        // follow it.
        for (const QString& a : c.ausentes)
            for (const QString& linea : l)
                EXPECT_FALSE(linea.startsWith(a)) << a.toStdString();
    }
}

// The Oltamar summary: definition with the workers by calling phone, and
// the state of today's history rows (a worker at half of the expected
// time, one alerted who has not started, one with no expected time, and a
// service not started).
TEST_F(Resumenes, OltamarDefinicionYEstado)
{
    base(false);
    // Qt counts Monday as 1 and Sunday as 7. The row below stores both this number and its bit,
    // for example 3 and 1 << 2 = 4 on a Wednesday, so the definition is valid on whatever day the
    // test runs.
    const int hoy = QDate::currentDate().dayOfWeek();
    sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, days, inheritcal, hini, hend, "
        "elap, identoper, bractive) values (20, 20, 1, 'Oficinas Luz', 'Limpieza', ?, ?, 'T', '07:00:00', '15:00:00', 8, 1, 'T')",
        {hoy, 1 << (hoy - 1)});
    // Has only the alert role, so the contact section of the expected definition stays at "(no
    // definidos)".
    telefono(20, "600200200", "Encargada", "a", 0);
    sql("insert into workers (code, name) values (5, 'Pedro Gil')");
    sql("insert into br_ops (service, tel, op, lh, elap) values (20, '600900900', 5, '09:00:00', 4)");
    // Worker 6 has no row in workers and the phone is '0'. The expected definition lists only
    // Pedro Gil, so this assignment must leave no line.
    sql("insert into br_ops (service, tel, op, lh, elap) values (20, '0', 6, '09:00:00', 4)");
    // Adds a history row dated today with the limit hour fixed at 09:30, which is the hour the
    // alert line shows. primero and ultimo may be null for a worker who has not called.
    auto historia = [this](int op, const QString& nombre, const QVariant& primero, const QVariant& ultimo, double duracion, double elap,
                           const QString& alertado) {
        sql("insert into br_hist (service, cdate, op, opname, lh, alerted, firstcontact, lastcontact, duration, elap, excal) "
            "values (20, current_date, ?, ?, '09:30:00', ?, ?, ?, ?, ?, 'F')",
            {op, nombre, alertado, primero, ultimo, duracion, elap});
    };
    // A QVariant that has a type but no value is bound as SQL NULL, not as an empty string.
    const QVariant nulo(QMetaType(QMetaType::QString));
    const QString d = QDate::currentDate().toString("yyyy-MM-dd ");
    // 2 hours done out of 4 expected gives the 50.00 % in the state.
    historia(5, "Pedro Gil", d + "08:00:00", d + "10:00:00", 2, 4, "F");
    historia(7, "Luis", nulo, nulo, 0, 4, "T");
    // With elap 0 there is nothing to divide by, so the line ends without a percentage. The first
    // and last contact are the same, so no last contact line is expected either.
    historia(8, "Marta", d + "08:00:00", d + "08:00:00", 1, 0, "F");
    // Worker 0 has no name and gets no block of its own. With no contact in any of its fields, the
    // general state reads "No iniciado".
    historia(0, "", nulo, nulo, 0, 8, "F");

    const ResumenOltamar r = LineasResumenMant(ver(), 20);
    ASSERT_TRUE(r.hay);
    const QString I8(8, ' ');
    const QStringList definicion{
        "",
        "Servicio: 20",
        "Nombre: Limpieza",
        "Cliente: Oficinas Luz",
        "",
        "Válido para los días: " + NombreDiaCorto(hoy),
        "Herencia de calendarios generales y del cliente: Si",
        "",
        "Horario general del servicio:",
        I8 + "Inicio: 07:00",
        I8 + "Fin: 15:00",
        I8 + "Duración esperada: 8h 00m",
        "",
        "Teléfonos / emails de alertas:",
        I8 + "600200200 (Encargada)",
        "",
        "Teléfonos de contacto:",
        I8 + "(no definidos)",
        "",
        "Asignacion de los operarios por número que contacta:",
        I8 + "Pedro Gil:",
        I8 + I8 + "Debe llamar desde el teléfono 600900900",
        I8 + I8 + "Hora límite de comienzo: 9:00",
        I8 + I8 + "Duración esperada: 4h 00m",
    };
    EXPECT_EQ(Lineas(r.definicion), definicion);
    // Workers come out in alphabetical order and in capitals, although Pedro Gil was inserted
    // first.
    const QStringList estado{
        "",
        "ESTADO ACTUAL POR OPERARIO:",
        QString(40, '-'),
        "LUIS:",
        I8 + "No ha iniciado su servicio",
        I8 + "Alertado a las 09:30",
        "",
        "MARTA:",
        I8 + "Primer contacto a las 08:00:00",
        I8 + "Realizadas 1h 00m de 0h 00m previstas",
        "",
        "PEDRO GIL:",
        I8 + "Primer contacto a las 08:00:00",
        I8 + "Último contacto a las 10:00:00",
        I8 + "Realizadas 2h 00m de 4h 00m previstas (50.00 %)",
        "",
        "",
        "ESTADO GENERAL DEL SERVICIO:",
        QString(40, '-'),
        " No iniciado",
    };
    EXPECT_EQ(Lineas(r.estado), estado);

    // Without worker assignment the heading says so and lists nobody.
    sql("update br_services set identoper = 0 where service = 20");
    EXPECT_TRUE(LineasResumenMant(ver(), 20).definicion.contains("Asignacion de los operarios no definida"));
    // No service 21 was ever inserted: hay is what tells a missing definition from an empty
    // summary.
    EXPECT_FALSE(LineasResumenMant(ver(), 21).hay);
}

// The window: one instance reused, the tabs of Oltamar, and "Imprimir"
// printing definition, rule and state; the Brenvia window prints its lines.
TEST_F(Resumenes, VentanaEImpresion)
{
    base(true);
    conectar();
    definicion(10);
    // Code 99 has no definition row, so the call must return without creating the window.
    MostrarResumenSeg(ventana().DATA(), 99);
    EXPECT_EQ(FormResTurno(), nullptr) << "nothing is shown for an unknown code";
    MostrarResumenSeg(ventana().DATA(), 10);
    TForm_ResTurno* f = FormResTurno();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->servicio, 10);
    EXPECT_EQ(f->tabs, nullptr);
    // The memo must hold exactly the lines that LineasResumenSeg gives for the same service, with
    // nothing added or trimmed.
    EXPECT_EQ(f->resumen->toPlainText().split('\n'), LineasResumenSeg(ver(), 10));
    definicion(12, "servname = 'Patrulla'");
    MostrarResumenSeg(ventana().DATA(), 12);
    EXPECT_EQ(FormResTurno(), f) << "the window is reused";
    EXPECT_TRUE(f->resumen->toPlainText().startsWith("Servicio: 12\nNombre: Patrulla"));

    // Printed to a PDF through the print dialog.
    const auto impresoras = HayImpresorasInstaladas;
    // The check for installed printers is replaced so that printing goes ahead on a machine
    // without any. It is shared by the whole program, so the previous function is put back right
    // after the click, before any check on the result.
    HayImpresorasInstaladas = [] { return true; };
    const QString pdf = tmp_.filePath("resumen.pdf");
    // Answers the next dialog, which must be the print dialog for the cast to hold. It sends the
    // output to a file and accepts. It captures pdf by reference, which works because the dialog
    // runs inside the click below.
    DialogosGuionados::instancia().guiones << [&](QDialog& dlg) -> int {
        QPrinter* p = static_cast<QPrintDialog&>(dlg).printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    };
    f->BImprimir->click();
    HayImpresorasInstaladas = impresoras;
    const QString texto = TextoPdf(pdf);
    EXPECT_TRUE(texto.contains("Resumen del servicio")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Nombre: Patrulla"));
    EXPECT_TRUE(texto.contains("Las alertas se envían por orden con un intervalo de 5 minutos"));
    EXPECT_TRUE(texto.contains("Pag. 1"));
}

// Checks the printed lines without a printer: the definition, two blank lines, a rule of 90 dashes
// and then the state.
TEST_F(Resumenes, OltamarImprimeDefinicionRayaYEstado)
{
    base(false);
    conectar();
    sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, hini, hend, elap, identoper, bractive) "
        "values (20, 20, 1, 'Oficinas Luz', 'Limpieza', 1, '07:00:00', '15:00:00', 8, 0, 'T')");
    MostrarResumen(ventana().DATA(), 20);
    TForm_ResTurno* f = FormResTurno();
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->tabs);
    EXPECT_EQ(f->tabs->tabText(0), "Definición");
    EXPECT_EQ(f->tabs->tabText(1), "Estado actual");
    const QStringList l = f->LineasImpresion();
    // indexOf compares whole entries, so the 40-dash underlines used in the state text cannot be
    // mistaken for the rule.
    const int raya = l.indexOf(QString(90, '-'));
    // Also covers a rule that is not found, where indexOf gives -1, and keeps the two positions
    // before it inside the list.
    ASSERT_GT(raya, 2);
    EXPECT_EQ(l.mid(raya - 2, 2), (QStringList{"", ""}));
    EXPECT_TRUE(l.mid(0, raya).contains("Nombre: Limpieza"));
    EXPECT_EQ(l.mid(raya + 1), QStringList{""}) << "no history rows yet";
}

// KorGestor saves the service of an open summary from its own connection
// and tells the console through the local socket: the console's next reload
// reads the summary again, which shows the new name while the operator keeps
// the tab, the scrolled place and the selected words; a reload with nothing
// changed leaves the memo alone.
TEST_F(Resumenes, ResumenAbiertoSigueAlServicioGuardado)
{
    for (const bool brenvia : {true, false}) {
        SCOPED_TRACE(brenvia ? "Brenvia" : "Oltamar");
        // The second pass starts over in the other edition. The main window and the summary go
        // first and the connections are closed after them, so that nothing built on the old
        // database is left when base() prepares the new one.
        ventana_.reset();
        delete FormResTurno();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        base(brenvia);
        if (brenvia) {
            definicion(10);
            // Enough phones for the memo to scroll.
            for (int i = 0; i < 40; ++i)
                telefono(10, QStringLiteral("6001000%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Guarda %1").arg(i), "c", 0);
        } else {
            sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, hini, hend, elap, identoper, bractive) "
                "values (10, 10, 1, 'Oficinas Luz', 'Ronda', 1, '07:00:00', '15:00:00', 8, 0, 'T')");
            for (int i = 0; i < 40; ++i)
                telefono(10, QStringLiteral("6001000%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Guarda %1").arg(i), "c", 0);
        }
        const QString clase = ClaseVentana(instalacion.tipodatos, false);
        ServidorVentana servidor;
        // The server has to be listening under this name before anything is posted, because the
        // messages below are sent to the same name.
        ASSERT_TRUE(servidor.escuchar(clase));
        int recibidos = 0;
        QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, &ventana(), &TFormMain::MensajeRecibido);
        // Connected after the window's own slot. Qt calls directly connected slots in connection
        // order, so once the counter has risen the window has already handled the message.
        QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, [&recibidos] { ++recibidos; });
        conectar();

        MostrarResumen(ventana().DATA(), 10, &ventana());
        TForm_ResTurno* f = FormResTurno();
        ASSERT_TRUE(f);
        ASSERT_TRUE(prueba::EsperarConEventos([f] { return f->isVisible(); }));
        // The editions show the text in different memos. In Oltamar it is the one on the
        // definition tab, which is selected next so that it can be laid out and scrolled.
        QPlainTextEdit* memo = brenvia ? f->resumen : f->m_resume;
        if (!brenvia)
            f->tabs->setCurrentIndex(0);
        ASSERT_TRUE(memo->toPlainText().contains("Nombre: Ronda\n"));
        // The operator has scrolled down and selected a phone's name.
        const QString elegido = QStringLiteral("Guarda 31");
        // find() returns a cursor with the match selected, or a null cursor when the text is
        // missing. Setting a cursor may scroll the memo, so the scroll position is set afterwards.
        QTextCursor c = memo->document()->find(elegido);
        ASSERT_FALSE(c.isNull());
        memo->setTextCursor(c);
        // The scroll range is known only once the text has been laid out, which needs events to
        // run.
        ASSERT_TRUE(prueba::EsperarConEventos([memo] { return memo->verticalScrollBar()->maximum() > 10; }));
        memo->verticalScrollBar()->setValue(20);
        // Read back instead of assuming 20: the wait above only guarantees a maximum over 10, and
        // the scroll bar limits the value to its range.
        const int desplazado = memo->verticalScrollBar()->value();
        ASSERT_GT(desplazado, 0);

        // Nothing changed: the reload leaves the memo as it is.
        const int versionAntes = memo->document()->revision();
        ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
        // The tick must not run before the message has arrived, or the reload would not be the one
        // that was asked for.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return recibidos == 1; }));
        TickCompleto(ventana());
        // The revision grows with every edit of the document, so this would also notice the same
        // text being written again.
        EXPECT_EQ(memo->document()->revision(), versionAntes);

        // Saved from another connection, and told as KorGestor tells it.
        sql("update br_services set servname = 'Ronda nocturna' where service = 10");
        ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return recibidos == 2; }));
        TickCompleto(ventana());
        EXPECT_TRUE(memo->toPlainText().contains("Nombre: Ronda nocturna\n")) << memo->toPlainText().toStdString();
        EXPECT_EQ(f->servicio, 10);
        EXPECT_TRUE(f->isVisible());
        // The new name is 9 characters longer and sits above the phones, so the selected words
        // have moved. Putting back the old numeric positions would select other text.
        EXPECT_EQ(memo->textCursor().selectedText().toStdString(), elegido.toStdString());
        EXPECT_EQ(memo->verticalScrollBar()->value(), desplazado);
        // Only Oltamar has tabs. This block posts one more message, which is why the last wait
        // below expects 4 for Oltamar and 3 for Brenvia.
        if (!brenvia) {
            // The tab the operator reads stays the one shown.
            f->tabs->setCurrentIndex(1);
            sql("update br_services set servname = 'Ronda de tarde' where service = 10");
            ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return recibidos == 3; }));
            TickCompleto(ventana());
            EXPECT_TRUE(memo->toPlainText().contains("Nombre: Ronda de tarde\n"));
            EXPECT_EQ(f->tabs->currentIndex(), 1);
        }

        // A closed summary is not read again; the next one is built afresh.
        f->BCerrar->click();
        ASSERT_FALSE(f->isVisible());
        sql("update br_services set servname = 'Ronda cerrada' where service = 10");
        // Closing only hides the window, so f and memo can still be read here.
        const int versionCerrada = memo->document()->revision();
        ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return recibidos == (brenvia ? 3 : 4); }));
        TickCompleto(ventana());
        EXPECT_EQ(memo->document()->revision(), versionCerrada);
    }
}

// The contact choice: a node's destination and name, and which window the
// choice opens.
TEST_F(Resumenes, ContactosEligenDestino)
{
    struct Caso {
        const char* nodo;
        QString destino, nombre;
    };
    // The destination is the text before the parenthesis and the name is what it encloses. Without
    // a parenthesis the whole text is the destination and the name is empty. Spaces within a
    // number are kept.
    const Caso casos[] = {
        {"600111222 (Juan Pérez)", "600111222", "Juan Pérez"},
        {"jefe@sol.es (Responsable de mantenimiento)", "jefe@sol.es", "Responsable de mantenimiento"},
        {"Enviar mensaje SMS a:", "Enviar mensaje SMS a:", ""},
        {"600 111 222 (Ana)", "600 111 222", "Ana"},
    };
    for (const Caso& c : casos) {
        const DestinoContacto d = DestinoDeNodo(QString::fromUtf8(c.nodo));
        EXPECT_EQ(d.destino, c.destino) << c.nodo;
        EXPECT_EQ(d.nombre, c.nombre) << c.nodo;
    }

    QStringList sms, emails;
    // The two openers are static and shared by every contacts window. The replacements capture
    // local lists by reference, so the originals must be back in place before this test ends.
    const auto smsAntes = TFormContactos::AbrirSMS;
    const auto emailAntes = TFormContactos::EscribirEmail;
    TFormContactos::AbrirSMS = [&](const QString& d, const QString& n) { sms << d + "|" + n; };
    TFormContactos::EscribirEmail = [&](const QString& p, const QString& a) { emails << p + "|" + a; };
    TFormContactos f;
    auto* raiz = new QTreeWidgetItem(f.arbol, QStringList{"Contactar con el servicio:"});
    f.MeteItem(raiz, "600111222 (Juan)");
    f.MeteItem(raiz, "jefe@sol.es (Jefe)");
    // With no parent the entry becomes a top-level node, even with empty text, hence the count of
    // 2 together with raiz.
    f.MeteItem(nullptr, "");
    EXPECT_EQ(f.arbol->topLevelItemCount(), 2);
    f.show();
    EXPECT_TRUE(f.Panel_sup->isVisible());
    EXPECT_FALSE(f.BEditarServ->isVisible());
    EXPECT_EQ(f.BImprimir->text(), "Aceptar");
    f.arbol->setCurrentItem(raiz->child(0));
    // Here BImprimir reads "Aceptar" and confirms the choice. The second choice uses BOk, so both
    // buttons are shown to lead to the same action.
    f.BImprimir->click();
    EXPECT_FALSE(f.isVisible()) << "the window closes after a choice";
    f.show();
    f.arbol->setCurrentItem(raiz->child(1));
    f.BOk->click();
    EXPECT_EQ(sms, QStringList{"600111222|Juan"});
    // A destination with an @ goes to the e-mail opener, which receives the address and a subject
    // ending in the application title. The phone number went to the SMS opener with its name.
    EXPECT_EQ(emails, QStringList{"jefe@sol.es|Korvanel " + titulo_aplicacion});
    TFormContactos::AbrirSMS = smsAntes;
    TFormContactos::EscribirEmail = emailAntes;
}

}  // namespace central

namespace prueba {

class ComandosTerminal : public TerminalGSM {
protected:
    void TearDown() override
    {
        // The commands window was opened on the terminal, so it is deleted before the base fixture
        // ends.
        delete central::FormComandos();
        TerminalGSM::TearDown();
    }
};

// The terminal adds its commands on its own thread; the window's memo is
// written only on the window thread, and a call from another thread is
// handed over to it.
TEST_F(ComandosTerminal, LaListaLlegaPorElHiloDeVentana)
{
    Simulador(PerfilSimcom());
    central::TModem& m = Terminal();
    // Opened before the terminal reaches its idle state, so that commands are still being added
    // while the window is there to receive them.
    central::TForm_Comandos* f = central::MostrarComandosTerminal(&m);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "Comandos de inicialización en COM5");
    ASSERT_TRUE(EsperarEstado(central::EstadoTerminal::Reposo));
    const Qt::HANDLE ventana = QThread::currentThreadId();
    // An idle terminal does not mean that the window has caught up: writes handed over to this
    // thread need its event loop, so the text is awaited for up to 10 seconds.
    EXPECT_TRUE(EsperarQue([&] { return f->resumen->toPlainText() == m.ListaComandos().join('\n'); }, 10000));
    EXPECT_GT(f->escrituras, 0);
    EXPECT_EQ(f->hiloUltimaEscritura, ventana);
    EXPECT_TRUE(f->resumen->isEnabled());

    // A call from another thread writes nothing there.
    f->resumen->setPlainText("x");
    // Taken after the marker text is set, so the comparisons below count only what follows.
    const int antes = f->escrituras;
    QThread* otro = QThread::create([f] {
        f->LimpiarComandos();
        f->CargarComandos();
    });
    otro->start();
    // wait() blocks this thread without running its events, so calls handed over from the other
    // thread are still pending at the next check. It also ensures the thread has finished before
    // it is deleted.
    otro->wait();
    delete otro;
    EXPECT_EQ(f->escrituras, antes);
    // Now events run and the two pending calls, the clearing and the loading, must add at least
    // one write each.
    EXPECT_TRUE(EsperarQue([&] { return f->escrituras >= antes + 2; }, 5000));
    EXPECT_EQ(f->hiloUltimaEscritura, ventana);
    // The marker "x" must be gone and the full list back, which shows that the handed over calls
    // ran in order: clear first, then load.
    EXPECT_TRUE(EsperarQue([&] { return f->resumen->toPlainText() == m.ListaComandos().join('\n'); }, 5000));
}

}  // namespace prueba
