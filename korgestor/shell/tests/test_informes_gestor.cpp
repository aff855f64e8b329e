// The activity and events reports on a real KORSEC database with seeded
// history and events: the period procedure, the statements' filters, the
// printed reports read back with pdftotext, the HTML and text files and the
// workbook read back with unzip.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/informes_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "korgestor/shell/tests/textos_informe.h"
#include "shared/exportar_excel.h"
#include "shared/form_vista_previa.h"
#include "tests/support/abridor_grabador.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QProcess>
#include <QTimeEdit>

namespace gestor {

// Seeds a KORSEC database with clients, services, events and history around March 2026, then
// checks the reports at two levels. Tabla runs the report statements directly and compares rows,
// while EjecutarInforme goes the whole way to preview, text, HTML or Excel, whose output is read
// back as text. The expected counts and orders in the tests follow from the rows inserted in
// SetUp, so changing a seeded row means recalculating them. Dialogs are answered by scripts queued
// beforehand, and opened files are recorded instead of launched.
class InformesGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        BaseGestor::SetUp();
        // Paths derived from the home folder now fall inside the temporary one.
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        ruta_ = crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
        instalacion.tipodatos = kKorsecGestor;
        ASSERT_TRUE(ConectarBD());
        // The opener is a global function, so the current one is kept for TearDown. The
        // replacement only notes the path and reports success.
        abrir_ = AbrirFicheroExportado;
        AbrirFicheroExportado = [this](const QString& f) {
            abiertos << f;
            return true;
        };
        Sql("insert into clients (code, name, bractive, disabled) values (1, 'Alfa', 'T', 'F')");
        Sql("insert into clients (code, name, bractive, disabled, brcode) values (2, 'Beta', 'F', 'F', 'B01-Sur')");
        // Services 11 to 15, one for each wday from 1 to 5, share daysgroup 4. The tests treat
        // them as one definition of five rows.
        for (int d = 1; d <= 5; ++d)
            Sql("insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled, daysgroup) "
                "values (?, 1, 'Ronda', 'Alfa', ?, '08:00', '09:30', 'T', 'F', 4)",
                {10 + d, d});
        // Service 20 is the contrast: another client, inactive, outside the group, with a branch
        // code and hours that cross midnight.
        Sql("insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled, daysgroup, brcode) "
            "values (20, 2, 'Noche', 'Beta', 1, '22:00', '06:00', 'F', 'F', 0, 'B01-Sur')");
        const auto ev = [&](const QString& cuando, int cliente, int servicio, int tipo, const QString& texto, const QString& tel,
                            const QString& term = "600000001") {
            Sql("insert into br_events (id, datetime, client, service, type, event, tel, terminal) values (?, ?, ?, ?, ?, ?, ?, ?)",
                {++id_, cuando, cliente, servicio, tipo, texto, tel, term});
        };
        // Seven events, of which five fall in March. The first is one second before the period,
        // the second on its first instant, the sixth 29 seconds before its end and the last ten
        // seconds after midnight.
        ev("2026-02-28 23:59:59", 1, 11, 1, "Antes del periodo", "611");
        ev("2026-03-01 00:00:00", 1, 11, 1, "Contacto lunes", "611");
        ev("2026-03-04 10:00:00", 1, 13, 2, "Contacto miércoles", "611");
        ev("2026-03-05 10:00:00", 2, 20, 3, "Alerta noche", "jefe@x.es", "600000002");
        // Client and service 0 stand for a caller that matches nobody, so scope filters by service
        // or client must leave this event out.
        ev("2026-03-06 10:00:00", 0, 0, 70, "Llamada desconocida", "699");
        ev("2026-03-31 23:59:30", 1, 15, 1, "Contacto viernes", "612");
        ev("2026-04-01 00:00:10", 1, 11, 1, "Después del periodo", "611");
        // Rows with op 0 describe the service itself. Here 1.4325 hours were covered out of 1.5
        // expected, a ratio of 0.955 that the print, text and Excel checks each look for in their
        // own form.
        Sql("insert into br_hist (service, cdate, op, client, servname, clientname, hini, hend, elap, contactcount, alertcount, "
            "firstcontact, lastcontact, duration) values (11, '2026-03-02', 0, 1, 'Ronda', 'Alfa', '08:00', '09:30', 1.5, 3, 0, "
            "'2026-03-02 08:01', '2026-03-02 09:26', 1.4325)");
        // No contacts and no first or last contact: this is the row printed as a service not
        // carried out.
        Sql("insert into br_hist (service, cdate, op, client, servname, clientname, hini, hend, elap, contactcount, alertcount) "
            "values (12, '2026-03-03', 0, 1, 'Ronda', 'Alfa', '08:00', '09:30', 1.5, 0, 2)");
        // The same service and day with op 5 is the worker's share of the row above, and appears
        // only when worker detail is requested.
        Sql("insert into br_hist (service, cdate, op, client, servname, clientname, opname, hini, hend, elap, contactcount, alertcount, "
            "firstcontact, lastcontact, duration) values (11, '2026-03-02', 5, 1, 'Ronda', 'Alfa', 'Pérez', '08:00', '09:30', 1.5, 2, 0, "
            "'2026-03-02 08:05', '2026-03-02 09:00', 0.75)");
    }
    void TearDown() override
    {
        // Restored first, because the replacement captures this fixture and must not outlive it.
        AbrirFicheroExportado = abrir_;
        BaseGestor::TearDown();
    }
    // Runs one statement in its own committed transaction; the values are bound to the question
    // marks in order.
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    // Both ends belong to the period, so the last one is 23:59:59 on the 31st and not midnight of
    // the next day.
    OpcionesInforme Marzo(int tipo) const
    {
        OpcionesInforme o;
        o.tipo = tipo;
        o.desde = QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0));
        o.hasta = QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59));
        return o;
    }
    // Report type 0 reads the history and every other type reads the events. It skips
    // EjecutarInforme, so no dialog or output is involved.
    TablaInforme Tabla(const OpcionesInforme& o)
    {
        TablaInforme t;
        const ConsultaSQL c = o.tipo == 0 ? SqlHistoricoInforme(o, false) : SqlEventosInforme(o);
        CargarTablaInforme(ConexionPrincipal(), c, t);
        return t;
    }
    QStringList Columna(const TablaInforme& t, const QString& campo)
    {
        QStringList r;
        for (int f = 0; f < t.filas(); ++f)
            r << TextoBD(t.valor(f, campo));
        return r;
    }
    // The preview's report as text.
    QString TextoPreview(const OpcionesInforme& o, const QString& ambito = "Todos los servicios")
    {
        QString texto;
        const QString pdf = tmp_.path() + "/informe.pdf";
        // Queued before the report is run, since EjecutarInforme does not return until the preview
        // closes. The script captures pdf by reference and therefore has to run within this call.
        DialogosGuionados::instancia().guiones << [&](QDialog& dlg) -> int {
            auto& f = static_cast<TPrevForm&>(dlg);
            EXPECT_TRUE(f.informe()->generar());
            EXPECT_TRUE(f.informe()->exportarPDF(pdf));
            // Closes the preview, which lets EjecutarInforme go on.
            return int(QDialog::Rejected);
        };
        EXPECT_TRUE(EjecutarInforme(o, ambito, "", {}, QLatin1Char('\t')));
        QProcess p;
        // The -layout option keeps texts printed side by side on the same line, and the final dash
        // sends the result to standard output.
        p.start("pdftotext", {"-layout", pdf, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString Leer(const QString& f)
    {
        QFile fi(f);
        fi.open(QIODevice::ReadOnly);
        return QString::fromUtf8(fi.readAll());
    }

    QString ruta_;
    // Last event id used. It is incremented before each insert, so ids run from 1 in seeding
    // order.
    int id_ = 0;
    QStringList abiertos;
    // The opener found at SetUp, put back by TearDown.
    std::function<bool(const QString&)> abrir_;
};

TEST_F(InformesGestor, PeriodoYFiltrosDeEventos)
{
    // Whole days from 1 March to 31 March: both ends inside, nothing beyond.
    TablaInforme t = Tabla(Marzo(1));
    // The call with no service comes first, then the three Ronda events, then Noche, although its
    // event is older than the last Ronda one.
    EXPECT_EQ(Columna(t, "revent"), (QStringList{"Llamada desconocida", "Contacto lunes", "Contacto miércoles", "Contacto viernes", "Alerta noche"}))
        << "grouped by service";
    OpcionesInforme o = Marzo(1);
    o.agrupar = false;
    // Without grouping the order is purely by date, which moves the alert of 5 March ahead of the
    // call of 6 March.
    EXPECT_EQ(Columna(Tabla(o), "revent"),
              (QStringList{"Contacto lunes", "Contacto miércoles", "Alerta noche", "Llamada desconocida", "Contacto viernes"}));

    // Without phone numbers the column is gone, the phone filter still applies.
    o.numtel = false;
    // Part of a number is enough: 61 finds 611 twice and 612 once, but not 699. The options are
    // reused from here on, so each later check inherits what was set before unless it is reset.
    o.telefono = "61";
    t = Tabla(o);
    EXPECT_LT(t.indice("rtel"), 0);
    EXPECT_EQ(t.filas(), 3);
    // Filters are bound values: a quote finds nothing.
    o.telefono = "6' or '1'='1";
    EXPECT_EQ(Tabla(o).filas(), 0);
    o.telefono.clear();

    // Scope: the selected service and the other rows of its group.
    o.ambito = 0;
    o.servicio = 11;
    o.daysgroup = 4;
    // Service 11 has one event in March. Its group adds those of 13 and 15, while 12 and 14 have
    // none, which gives three.
    EXPECT_EQ(Tabla(o).filas(), 1);
    o.otrosGrupo = true;
    EXPECT_EQ(Tabla(o).filas(), 3);
    // The client, the active services, the branch office, the terminal.
    o.ambito = 1;
    // The service and group set above are still filled in. The scope decides which fields count,
    // so they must not narrow the client's result.
    o.cliente = 2;
    EXPECT_EQ(Columna(Tabla(o), "revent"), QStringList{"Alerta noche"});
    o.ambito = 2;
    // The three Ronda events belong to active services; Noche is inactive and the unknown call has
    // no service.
    EXPECT_EQ(Tabla(o).filas(), 3);
    o.ambito = 3;
    o.indiceDelegacion = 2;
    // The beginning of the code is enough: B01 finds B01-Sur.
    o.delegacion = "B01";
    EXPECT_EQ(Columna(Tabla(o), "revent"), QStringList{"Alerta noche"});
    o.indiceDelegacion = 1;
    // Index 1 keeps the events without a branch code: five in March less the one of B01-Sur, so
    // the unknown call counts too.
    EXPECT_EQ(Tabla(o).filas(), 4);
    o.indiceDelegacion = 0;
    // With index 0 the branch no longer filters, although its code is still set, and the terminal
    // alone picks out the alert.
    o.terminal = "600000002";
    EXPECT_EQ(Columna(Tabla(o), "revent"), QStringList{"Alerta noche"});

    // Types: unknown callers, alerts.
    EXPECT_EQ(Columna(Tabla(Marzo(5)), "revent"), QStringList{"Llamada desconocida"});
    EXPECT_EQ(Columna(Tabla(Marzo(3)), "revent"), QStringList{"Alerta noche"});

    // The per-service report of a five-row definition with its group.
    o = Marzo(1);
    o.porServicio = true;
    o.servicio = 13;
    o.daysgroup = 4;
    o.otrosGrupo = true;
    // The report started from service 13 still brings in the events of 11 and 15.
    EXPECT_EQ(Tabla(o).filas(), 3);
}

TEST_F(InformesGestor, HistoricoImpresoYExportado)
{
    OpcionesInforme o = Marzo(0);
    o.hisOps = true;
    const QString texto = TextoPreview(o);
    EXPECT_TRUE(texto.contains("Histórico estadístico de servicios")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Servicio no realizado")) << texto.toStdString();
    // 1.4325 / 1.5 = 0.955. The printed report uses a decimal point, while the text export below
    // uses a comma.
    EXPECT_TRUE(texto.contains("95.50 %")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Detalle de los trabajadores asignados:")) << texto.toStdString();
    // Service 12 has no worker row on 3 March, so its detail section carries this notice instead.
    EXPECT_TRUE(texto.contains("No hay trabajadores asignados a este servicio")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Pérez")) << texto.toStdString();
    // 1.4325 hours are 85.95 minutes, rounded to 86.
    EXPECT_TRUE(texto.contains("1h 26m")) << texto.toStdString();

    // Text export with workers: service and worker rows together, by day,
    // client, service and worker; the percentage as a percentage.
    o.salida = kSalidaTexto;
    const QString txt = tmp_.path() + "/historico.txt";
    ASSERT_TRUE(EjecutarInforme(o, "Todos los servicios", "", txt, QLatin1Char(';')));
    // Quotes are removed so that fields can be compared plainly, and empty parts are skipped
    // because the last line break would otherwise count as a line.
    const QStringList lineas = Leer(txt).remove(QLatin1Char('"')).split("\r\n", Qt::SkipEmptyParts);
    // One header plus three rows: service 11, its worker Pérez, and service 12 on the following
    // day. The checks below index these lines, hence the ASSERT.
    ASSERT_EQ(lineas.size(), 4) << Leer(txt).toStdString();
    EXPECT_TRUE(lineas[0].startsWith("Fecha;Servicio;Cliente;Operario;Inicio;Fin;Esperado;")) << lineas[0].toStdString();
    EXPECT_TRUE(lineas[1].contains("95,50%")) << lineas[1].toStdString();
    EXPECT_TRUE(lineas[2].contains("Pérez")) << lineas[2].toStdString();
    EXPECT_TRUE(lineas[3].startsWith("03/03/26")) << lineas[3].toStdString();

    // Excel: the fraction.
    o.salida = kSalidaExcel;
    o.hisOps = false;
    // No file name is given for Excel, so the path of the workbook is learned from the recorded
    // opening.
    ASSERT_TRUE(EjecutarInforme(o, "Todos los servicios", "", {}, QLatin1Char('\t')));
    ASSERT_EQ(abiertos.size(), 1);
    QProcess p;
    p.start("unzip", {"-p", abiertos[0], "xl/worksheets/sheet1.xml"});
    p.waitForFinished(30000);
    const QString hoja = QString::fromUtf8(p.readAllStandardOutput());
    // The closing tag is left out of the search, so further decimals after 0.955 are accepted.
    EXPECT_TRUE(hoja.contains("<v>0.955")) << hoja.left(3000).toStdString();

    // No rows: the warning and nothing else.
    DialogosGuionados::instancia().limpiar();
    // A single instant in 2025, before any seeded history, leaves the report empty. The output is
    // still Excel, and the call must return false.
    o.desde = o.hasta = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    EXPECT_FALSE(EjecutarInforme(o, "", "", {}, QLatin1Char('\t')));
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), "No hay información entre los límites seleccionados.");
}

TEST_F(InformesGestor, EventosImpresosYExportados)
{
    OpcionesInforme o = Marzo(1);
    QString texto = TextoPreview(o);
    // The heading shows minutes only, so the end at 23:59:59 reads 23:59.
    EXPECT_TRUE(texto.contains("Informe de eventos de 01/03/26 00:00 a 31/03/26 23:59")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Beta [B01-Sur]")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Teléfono")) << texto.toStdString();
    // The address is printed blank.
    EXPECT_FALSE(texto.contains("jefe@x.es")) << texto.toStdString();

    // Unknown callers: no client or service columns.
    texto = TextoPreview(Marzo(5));
    // This positive check comes first: an empty text from a failed conversion would satisfy the
    // two absences below.
    EXPECT_TRUE(texto.contains("Llamada desconocida"));
    EXPECT_FALSE(texto.contains("Cliente")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("Servicio")) << texto.toStdString();

    // The HTML file keeps the address in full.
    o.salida = kSalidaHTML;
    const QString html = tmp_.path() + "/eventos.html";
    ASSERT_TRUE(EjecutarInforme(o, "Todos los servicios", "", html, QLatin1Char('\t')));
    EXPECT_TRUE(Leer(html).contains("jefe@x.es"));
}

// The HTML export says in which encoding it is written, so a browser shows
// its accents; the file opens with its program and the operator is told
// where it went, also when no program can open it.
TEST_F(InformesGestor, ExportarAHtmlDeclaraLaCodificacionYDiceDondeQueda)
{
    auto& d = DialogosGuionados::instancia();
    auto& abridor = AbridorGrabador::instancia();
    OpcionesInforme o = Marzo(1);
    o.salida = kSalidaHTML;
    const QString html = tmp_.path() + "/eventos de marzo.html";
    // Both recorders are shared between tests and are emptied so that the exact counts below refer
    // to this export alone.
    d.limpiar();
    abridor.limpiar();
    ASSERT_TRUE(EjecutarInforme(o, "Todos los servicios", "", html, QLatin1Char('\t')));
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QByteArray declaracion = "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
    // The declaration has to be the very first bytes of the file, including its line break, not
    // just appear somewhere in it.
    ASSERT_TRUE(bytes.startsWith(declaracion)) << bytes.left(200).toStdString();
    const QString texto = QString::fromUtf8(bytes);
    EXPECT_TRUE(texto.contains("Contacto miércoles")) << "the value as written";
    // The title is the file name without its folder, spaces included.
    EXPECT_TRUE(texto.contains("<TITLE>eventos de marzo.html</TITLE>"));
    EXPECT_EQ(abridor.abiertos, QStringList{html});
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, "Informe exportado al fichero:\r" + html);
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Informacion);

    // No program for it on this computer: the file is there all the same, and said so.
    d.limpiar();
    // The recorder now refuses to open anything. The export must still return true, since the file
    // was written, and only the message and its icon change.
    abridor.aceptar = false;
    ASSERT_TRUE(EjecutarInforme(o, "Todos los servicios", "", html, QLatin1Char('\t')));
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto,
              "Informe exportado al fichero:\r" + html + "\r\rNo hay en este equipo ningún programa que lo abra.");
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Aviso);
    // The recorder is a single shared object, so its default is restored for the tests that
    // follow.
    abridor.aceptar = true;
}

TEST_F(InformesGestor, VentanaDeOpciones)
{
    TFormInformes f(true);
    // The form is never shown here, so the handler that sets the opening values is called by hand.
    f.FormShow();
    // Whole days: the times become 00:00:00 and 23:59:59 and are disabled.
    EXPECT_TRUE(f.Check_Todoeldia->isChecked());
    EXPECT_FALSE(f.hora_ini->isEnabled());
    EXPECT_EQ(f.hora_fin->time(), QTime(23, 59, 59));
    EXPECT_EQ(f.cbTurnos->currentIndex(), 3);
    EXPECT_EQ(f.dia_ini->date().day(), 1);
    // Type rules.
    f.rg_informe->button(4)->click();
    EXPECT_FALSE(f.cbTurnos->isEnabled());
    EXPECT_TRUE(f.Check_numtel->isEnabled());
    EXPECT_FALSE(f.Check_agrupar->isEnabled());
    f.rg_informe->button(0)->click();
    EXPECT_TRUE(f.Check_his_ops->isEnabled());
    // Separator only for text.
    EXPECT_FALSE(f.ComboSeparador->isEnabled());
    f.rg_exportar->button(kSalidaTexto)->click();
    EXPECT_TRUE(f.ComboSeparador->isEnabled());
    f.ComboSeparador->setCurrentIndex(1);
    EXPECT_EQ(f.Separador, QLatin1Char(' '));
    // OK checks.
    auto& d = DialogosGuionados::instancia();
    // Simulates a computer without Excel; accepting with that output selected must be refused.
    f.excel = false;
    f.rg_exportar->button(kSalidaExcel)->click();
    f.BOkClick();
    EXPECT_EQ(d.ultimoTexto(), "Excel no está instalado en este equipo.");
    f.rg_exportar->button(kSalidaInforme)->click();
    // Index 0 is the scope of the selected service, and this form was given none.
    f.cbTurnos->setCurrentIndex(0);
    f.BOkClick();
    EXPECT_EQ(d.ultimoTexto(), "Ningún servicio seleccionado.");
    // Both refusals must leave the window unaccepted, otherwise the caller would run a report with
    // invalid options.
    EXPECT_NE(f.result(), QDialog::Accepted);
    // Stored options win over the defaults.
    const QString ini = tmp_.path() + "/g.ini";
    f.dia_ini->setDate(QDate(2026, 3, 1));
    f.GuardarOpciones(ini);
    TFormInformes g(true);
    // FormShow is not called on the second form, so what is compared comes from the stored file:
    // the date just set, report 0 and separator index 1 chosen earlier.
    g.RestaurarOpciones(ini);
    EXPECT_EQ(g.dia_ini->date(), QDate(2026, 3, 1));
    EXPECT_EQ(g.rg_informe->checkedId(), 0);
    EXPECT_EQ(g.ComboSeparador->currentIndex(), 1);
}

TEST_F(InformesGestor, IconosDeEventos)
{
    // Each pair is an event type and its icon. The sign matters (1 gives 0 but -1 gives 5),
    // different types may share an icon, as 55 and -50 do, and -1 as the result means that the
    // type has none.
    const std::pair<int, int> casos[] = {{1, 0}, {5, 6}, {-7, 20}, {55, 14}, {-50, 14}, {-10, 3}, {101, 27}, {-1, 5}, {7, -1}, {99, -1}};
    for (const auto& [tipo, icono] : casos)
        EXPECT_EQ(IconoEventoInforme(tipo), icono) << tipo;
}

}  // namespace gestor

namespace gestor {

// The Oltamar edition's statements: zones, provinces, alternative codes and
// the contact phones of each service.
class InformesOltamar : public BaseGestor {};

// Two services are set up as opposites: the client of 11 has zone, province, alternative code and
// a contact phone, and that of 12 has none of them. Each filter must therefore leave exactly one
// row.
TEST_F(InformesOltamar, ZonasYTelefonosDeContacto)
{
    crearBase(kKormantGestor, QStringLiteral("kormant.fdb"));
    instalacion.tipodatos = kKormantGestor;
    ASSERT_TRUE(ConectarBD());
    QSqlDatabase db = ConexionPrincipal();
    {
        Transaccion t(db);
        Ejecutar(db, "insert into zones (code, name) values (3, 'Norte')");
        Ejecutar(db, "insert into clients (code, name, disabled, zone, state, altcode) values (1, 'Alfa', 'F', 3, 'Lugo', 'A-1')");
        Ejecutar(db, "insert into clients (code, name, disabled) values (2, 'Beta', 'F')");
        Ejecutar(db, "insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled) "
                     "values (11, 1, 'Turno', 'Alfa', 1, '08:00', '16:00', 'T', 'F')");
        Ejecutar(db, "insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled) "
                     "values (12, 2, 'Otro', 'Beta', 1, '08:00', '16:00', 'T', 'F')");
        Ejecutar(db, "insert into br_tels (service, tel, telname, contact, advice, info, initial) values (11, '611', 'a', 'T', 'F', 'F', 'F')");
        Ejecutar(db, "insert into br_events (id, datetime, client, service, type, event, tel) values (1, '2026-03-02 08:00', 1, 11, 1, 'E1', '611')");
        Ejecutar(db, "insert into br_events (id, datetime, client, service, type, event, tel) values (2, '2026-03-02 09:00', 2, 12, 1, 'E2', '622')");
        Ejecutar(db, "insert into br_hist (service, cdate, op, client, zone, servname, clientname, elap, contactcount, alertcount) "
                     "values (11, '2026-03-02', 0, 1, 3, 'Turno', 'Alfa', 8, 1, 0)");
        Ejecutar(db, "insert into br_hist (service, cdate, op, client, servname, clientname, elap, contactcount, alertcount) "
                     "values (12, '2026-03-02', 0, 2, 'Otro', 'Beta', 8, 1, 0)");
        t.confirmar();
    }
    OpcionesInforme o;
    // Selects the Oltamar form of the statements, which adds the zone and contact phone columns
    // read below.
    o.brenvia = false;
    o.tipo = 1;
    o.desde = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    o.hasta = QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59));
    TablaInforme t;
    CargarTablaInforme(db, SqlEventosInforme(o), t);
    ASSERT_EQ(t.filas(), 2);
    EXPECT_EQ(TextoBD(t.valor(0, QStringLiteral("zone"))), "Norte");
    EXPECT_EQ(TextoBD(t.valor(0, QStringLiteral("tels_contacto"))), "611");
    // The timetable is put together from the service's start and end hours, not from the time of
    // the event.
    EXPECT_EQ(TextoBD(t.valor(0, QStringLiteral("horario"))), "08:00 - 16:00");
    // Each case fills one filter and leaves the others empty; a null zone or an empty text means
    // no restriction.
    for (const auto& [zona, provincia, codalt] : {std::make_tuple(QVariant(3), QString(), QString()),
                                                   std::make_tuple(QVariant(), QStringLiteral("Lugo"), QString()),
                                                   std::make_tuple(QVariant(), QString(), QStringLiteral("A-1"))}) {
        OpcionesInforme f = o;
        f.zona = zona;
        f.provincia = provincia;
        f.codalt = codalt;
        // The same table is loaded again and again, so loading has to replace the earlier rows: it
        // held two before the first pass and must now hold one.
        CargarTablaInforme(db, SqlEventosInforme(f), t);
        EXPECT_EQ(t.filas(), 1);
        // The history must obey the same filter as the events, including those on province and
        // alternative code.
        f.tipo = 0;
        CargarTablaInforme(db, SqlHistoricoInforme(f, true), t);
        ASSERT_EQ(t.filas(), 1);
        EXPECT_EQ(TextoBD(t.valor(0, QStringLiteral("zone"))), "Norte");
    }
}

// An event whose text holds line breaks and a long client name: the row
// grows to hold every line instead of printing the breaks as blanks at a
// fixed height, and nothing runs into the next column.
TEST(InformeEventos, FilasQueCrecenConSusLineas)
{
    TablaInforme t;
    // Names, labels and types are parallel lists, and the values of each record follow the same
    // order; a new column has to be added to all of them.
    t.nombres = {"rdate", "rtime", "rclientname", "rbrcode", "rservname", "rtype", "revent", "rtel"};
    t.etiquetas = t.nombres;
    t.tipos = {QMetaType(QMetaType::QDate), QMetaType(QMetaType::QTime), QMetaType(QMetaType::QString), QMetaType(QMetaType::QString),
               QMetaType(QMetaType::QString), QMetaType(QMetaType::Int), QMetaType(QMetaType::QString), QMetaType(QMetaType::QString)};
    t.registros << QVariantList{QDate(2026, 12, 14), QTime(4, 17, 31), "Comunidad de propietarios Residencial Los Almendros", "VALENCIA-22",
                                "Ronda nocturna perimetral del recinto", 1,
                                "Alerta enviada a 611222333 (Jefe de equipo)\r\nNo se ha recibido el contacto de inicio\r\nReintento 2 de 3", "611222333"};
    t.registros << QVariantList{QDate(2026, 12, 14), QTime(5, 0, 0), "Almacenes Sol", QString(), "Ronda", 0, "Contacto recibido", "600111222"};
    TMotorInforme m(Tqr_br_eventos(t, "Informe de eventos", "Del 14/12/26 al 14/12/26", "Todos", true, false));
    // The pages exist only after generating, so this must precede any use of pagina(), and a
    // failure stops the test.
    ASSERT_TRUE(m.generar());
    const QStringList cortados = prueba_informe::TextosCortados(m);
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join('\n').toStdString();
    QList<qreal> altos;
    // Only the detail bands are measured; headings would add heights that do not belong to an
    // event.
    for (const TBandaColocada& b : m.pagina(1).bandas)
        if (b.banda.nombre == "detalle")
            altos << b.banda.alto;
    ASSERT_EQ(altos.size(), 2);
    EXPECT_GT(altos[0], altos[1]) << "the three-line event takes more room than the one-line one";
    TBandaInforme ultima = m.pagina(1).bandas.last().banda;
    // The last band on the page belongs to the second event. Date, short weekday and time share
    // one element, and the hour is written without a leading zero: 5:00:00.
    EXPECT_EQ(ultima.elemento("fecha")->texto, QStringLiteral("14/12/26,Lun 5:00:00"));
}

}  // namespace gestor
