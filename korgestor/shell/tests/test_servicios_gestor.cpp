// Saving, editing, deleting and summarising Brenvia services from the main
// window on a real KORSEC database: the wizard driven page by page, the rows
// written in one transaction, KorCentral's notices on local listeners, the
// summary and its printed PDF.
#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/servicios_gestor.h"
#include "platform/mensajeria_local.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/imprimir_texto.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/central_simulada.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/intro_caja.h"
#include "ventana_gestor_prueba.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

namespace gestor {

// Main window whose VentanaActiva answers true whatever has the focus on the machine that runs the
// tests. The rest of its behaviour is TFormMain's own, so the buttons clicked below run the
// program's handlers.
class VentanaServiciosPrueba : public TFormMain {
protected:
    bool VentanaActiva() const override { return true; }
};

namespace {

// A dialog service that, on every message box, looks at the database from a
// second connection before answering as the scripted one does.
class DialogosConMirada : public ServicioDialogos {
public:
    // May be left empty; message boxes then go straight to the scripted service.
    std::function<void()> mirar;
    // The look comes before the scripted answer, so mirar sees the database as it is at the moment
    // the box would appear. The scripted service still records the text and takes the answer from
    // its queue, which keeps d().mensajes usable while this service is installed.
    int mensaje(QWidget* p, const QString& t, const QString& x, IconoMensaje i, BotonesMensaje b, int porDefecto) override
    {
        if (mirar)
            mirar();
        return DialogosGuionados::instancia().mensaje(p, t, x, i, b, porDefecto);
    }
    int ejecutar(QDialog& d) override { return DialogosGuionados::instancia().ejecutar(d); }
    bool pedirTexto(QWidget* p, const QString& t, const QString& e, QString& v, bool o) override
    {
        return DialogosGuionados::instancia().pedirTexto(p, t, e, v, o);
    }
};

}  // namespace

// Fixture with a fresh KORSEC database, the main window in w_ and the scripted dialogs in d(). A
// test queues scripts in d().guiones and answers in d().respuestas before the click that needs
// them; the click runs the script inside its own call, and the test then reads the tables through
// Num or Dias. Tests of the writer alone never call Crear and leave w_ empty.
class ServiciosGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        // Whatever is written under the home directory lands in the temporary one and goes away
        // with it.
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        instalacion.tipodatos = "KORSEC";
        ruta_ = tmp_.path() + "/korsec.fdb";
        prueba::CopiarBaseDatos(ruta_, quorvex::S);
        instalacion.rutadatos = ruta_;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
    }
    void TearDown() override
    {
        // A test that ended early may have left a dialog service of its own installed, a local
        // object that no longer exists. The scripted one is put back before anything below can ask
        // for a dialog.
        ServicioDialogos::instalar(&DialogosGuionados::instancia());
        // The window is destroyed while its connection is still open; closing the connection first
        // would leave it working on a closed database.
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal, "segunda_gestor"});
        instalacion = {};
        TFormMain::RutaIni.clear();
    }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }
    QSqlDatabase db() { return ConexionPrincipal(); }
    // A second connection to the same file, opened at the first call. It stands outside the main
    // connection's transactions, so it does not see what they have not committed yet; the tests
    // use it to look from outside and to write as another program would.
    QSqlDatabase segunda()
    {
        // Adding a connection under a name already in use replaces the old one, so it is added
        // just once and afterwards looked up by name.
        if (!QSqlDatabase::contains("segunda_gestor")) {
            QSqlDatabase s = QSqlDatabase::addDatabase("QIBASE", "segunda_gestor");
            s.setDatabaseName(ruta_);
            s.setUserName("SYSDBA");
            s.setPassword("plumtrove");
            EXPECT_TRUE(s.open());
        }
        return QSqlDatabase::database("segunda_gestor");
    }
    // Runs one statement and commits it at once, so the rows are visible to the window and to
    // segunda().
    void Sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    // Reads a single value as a whole number. A null turns into 0, so a check for 0 cannot tell a
    // null column from a stored zero.
    int Num(const QString& s, const QVariantList& v = {}) { return ValorUnico(db(), s, v).toInt(); }
    // Makes a new window and takes it through the show and activate handlers by hand, in that
    // order. Tests that use the window insert their rows first and call this again after adding
    // more. The timer is stopped at the end so that its timeouts do not mix with the steps of the
    // test.
    void Crear()
    {
        w_ = std::make_unique<VentanaServiciosPrueba>();
        w_->FormShow();
        w_->FormActivate();
        w_->Timer1->stop();
    }
    // One stored row of a definition.
    int Fila(int client, int wday, int days, int grupo, const QString& nombre = "Ronda")
    {
        // The row runs from 08:00 to 12:00 and takes days and daysgroup just as given, with no
        // check that they agree with wday. The new id comes back through the returning clause; 0
        // means that no row came back.
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(),
                               "insert into br_services (client, wday, clientname, servname, hini, hend, night, days, daysgroup, "
                               "disabled, bractive, mode, interval) values (?, ?, 'Alfa', ?, '08:00:00', '12:00:00', 'F', ?, ?, 'F', 'T', 0, 60) "
                               "returning service",
                               {client, wday, nombre, days, grupo});
        const int id = Siguiente(q) ? q.value(0).toInt() : 0;
        // The cursor of the returning clause is released before the commit; the id has already
        // been copied out of it.
        q.finish();
        t.confirmar();
        return id;
    }
    // A group of weekday rows, all with one phone.
    QList<int> Grupo(int client, const QList<int>& dias)
    {
        // One bit per weekday, joined into the value that all rows of the group share: days 1, 3
        // and 5 give 1 + 4 + 16 = 21.
        int mascara = 0;
        for (int x : dias)
            mascara |= BitDia(x);
        QList<int> ids;
        for (int x : dias) {
            // The group number is the id of its first row, which does not exist until that row is
            // stored. The first row therefore goes in with group 0 and is updated to its own id
            // just below; the following rows can use ids.first() directly.
            const int id = Fila(client, x, mascara, ids.isEmpty() ? 0 : ids.first());
            if (ids.isEmpty())
                Sql("update br_services set daysgroup = service where service = ?", {id});
            Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
                "values (?, '600700700', 'Guarda', 'T', 'F', 'F', 'T', 1, 0, 0)",
                {id});
            ids << id;
        }
        return ids;
    }
    // Weekdays stored for a group, in ascending order, so that a test can compare the whole list
    // at once.
    QList<int> Dias(int grupo)
    {
        QList<int> r;
        QSqlQuery q = Ejecutar(db(), "select wday from br_services where daysgroup = ? order by wday", {grupo});
        while (Siguiente(q))
            r << q.value(0).toInt();
        return r;
    }
    // Types an entry into the next phone dialog; the first try may be refused.
    void Telefono(const QStringList& intentos, const QString& nombre)
    {
        // The script is queued here and runs later, when the dialog opens, so the values are
        // captured by copy. The queue must be in the order in which the dialogs appear: the cast
        // takes the dialog it is given for a TFormTel without checking.
        d().guiones << [intentos, nombre](QDialog& dlg) {
            auto& t = static_cast<TFormTel&>(dlg);
            // Goes through the numbers until the dialog accepts one. With 600900900 refused and
            // 600111222 free, the loop runs twice and leaves accepted. If none is taken, the
            // dialog's last result is returned as it stands.
            for (const QString& n : intentos) {
                t.numero->setText(n);
                t.nombre->setText(nombre);
                t.BAceptarClick();
                if (t.result() == QDialog::Accepted)
                    break;
            }
            return t.result();
        };
    }

    // The same test on a fresh database of the other kind.
    void Reabrir(quorvex::Clase clase)
    {
        // The window goes first, then both connections, and only then do the path and the edition
        // change. segunda() takes its file from ruta_, so a connection left open would keep
        // looking at the old database.
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal, "segunda_gestor"});
        instalacion.tipodatos = clase == quorvex::S ? "KORSEC" : "KORMANT";
        // A file name different from the one SetUp used, so the copy does not land on a database
        // that was in use a moment ago.
        ruta_ = tmp_.path() + (clase == quorvex::S ? "/korsec2.fdb" : "/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_, clase);
        instalacion.rutadatos = ruta_;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
    }
    void BorrarEnUnaBase();

    // Declared before w_, so it is destroyed after it: the directory outlives a window that may
    // still be alive.
    QTemporaryDir tmp_;
    QString ruta_;
    std::unique_ptr<VentanaServiciosPrueba> w_;
};

// Takes one service through its whole life by the window's buttons: created for Monday and
// Thursday, summarised and printed, changed to Monday and Sunday, and deleted. Each stage works on
// the rows the one before has left, so a change in an early stage also moves the counts expected
// later.
TEST_F(ServiciosGestor, CrearEditarResumirYEliminarPorLaVentana)
{
    Sql("insert into clients (code, name, zone, bractive, disabled) values (1, 'Alfa', 'Norte', 'T', 'F')");
    Sql("insert into clients (code, name, disabled) values (2, 'Vecino', 'F')");
    Sql("insert into buttons (code, client, name) values (9001, 1, 'Puerta norte')");
    // A neighbour's service holds one phone on Thursday mornings.
    const int vecino = Fila(2, 4, BitDia(4), 0, "Vecino jueves");
    // From 10:00 to 11:00 on a Thursday falls inside the 09:00 to 13:00 given to the new service
    // below. That overlap is what makes the phone 600900900 busy for it.
    Sql("update br_services set clientname = 'Vecino', hini = '10:00:00', hend = '11:00:00' where service = ?", {vecino});
    Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
        "values (?, '600900900', 'Ocupado', 'T', 'F', 'F', 'F', 0, 0, 0)",
        {vecino});
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->interr_cliente->isChecked());

    // Listens in the place of KorCentral's windows. It must exist before the service is saved, or
    // the notices sent by the save would find nobody.
    OyentesVentana oyentes(ClasesVentanaCentral());
    // Starts as true so that the check after the click also fails when the script never ran.
    bool finalizarAntes = true;
    QString resumenCreacion;
    // Runs inside the click on BNuevoServ further down, in place of the wizard's own loop. The
    // scripts for the dialogs the wizard opens in turn are queued from in here, right before the
    // button that opens them.
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioBR&>(dlg);
        f.show();
        EXPECT_EQ(f.label_cliente->text(), "Alfa");
        EXPECT_EQ(f.nombre->text(), "Servicio sin nombre");
        EXPECT_TRUE(f.Check_dia[0]->isChecked()) << "the weekday of the weekly view";
        f.nombre->setText("Apertura");
        f.hora_ini->setTime(QTime(9, 0));
        f.hora_fin->setTime(QTime(13, 0));
        // The boxes count from 0 and the stored weekdays from 1, so box 3 is Thursday, weekday 4.
        // With Monday already ticked, days becomes 1 + 8 = 9.
        f.Check_dia[3]->setChecked(true);
        f.BSiguienteClick();
        // A contact phone busy on Thursday is refused once, then another one.
        Telefono({"600900900", "600111222"}, "Guarda");
        f.BAgregarContacto->click();
        f.BSiguienteClick();
        // The client has one button, 9001, so taking all of them gives one contact point, the one
        // looked for in br_buttons later.
        d().guiones << [](QDialog& p) {
            static_cast<TFormPunto&>(p).BTodos->click();
            return int(QDialog::Accepted);
        };
        f.BNuevoPuntoClick();
        f.BSiguienteClick();
        f.Check_margenfin->setChecked(true);
        f.margenfin->setValue(10);
        f.BSiguienteClick();
        // Passes the following page with nothing entered on it, so its values stay as the wizard
        // proposed them and show up in the stored row and in the summary.
        f.BSiguienteClick();
        Telefono({"600333444"}, "Jefe");
        f.BAgregarAlerta->click();
        Telefono({"alertas@alfa.es"}, "Correo");
        f.BAgregarAlerta->click();
        f.BSiguienteClick();
        Telefono({"info@alfa.es"}, "Cliente");
        f.BAgregarInfo->click();
        // Taken one page before the summary, where the new service must not be ready to finish
        // yet. The value is checked after the dialog has ended.
        finalizarAntes = f.BFinalizar->isEnabled();
        f.BSiguienteClick();
        EXPECT_EQ(f.paginas->currentIndex(), int(TFormServicioBR::PagResumen));
        resumenCreacion = f.resumen->toPlainText();
        f.BFinalizar->click();
        return f.result();
    };
    w_->BNuevoServ->click();
    EXPECT_FALSE(finalizarAntes);
    const auto& msgs = d().mensajes;
    ASSERT_FALSE(msgs.isEmpty());
    // Exactly one refusal: the busy number was told once, and neither the number that replaced it
    // nor the later entries brought the message again.
    EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(), [](const auto& m) { return m.texto.startsWith("El teléfono 600900900 ya está"); }), 1);
    EXPECT_TRUE(resumenCreacion.contains("     600111222 (Guarda) [Inicial]. Se le avisa con llamadas perdidas."));

    // Two rows of one definition, each with every list of its own.
    QList<int> ids;
    {
        // Ordered by weekday, so the Monday row is read first. The checks on the group and on the
        // weekday inside the loop depend on that order.
        QSqlQuery q = Ejecutar(db(), "select service, wday, days, daysgroup, servname, hini, hend, night, elap, mode, interval, inimargin, "
                                     "reqmax, reqsep, endmargin, endall, endalert, ncorder, ncsep, bractive, cpos, endreport, zone, "
                                     "clientname from br_services where client = 1 order by wday");
        while (Siguiente(q)) {
            ids << q.value(0).toInt();
            EXPECT_EQ(q.value(2).toInt(), 9);
            EXPECT_EQ(TextoBD(q.value(4)), "Apertura");
            EXPECT_EQ(q.value(5).toTime(), QTime(9, 0));
            EXPECT_EQ(q.value(6).toTime(), QTime(13, 0));
            EXPECT_EQ(TextoBD(q.value(7)), "F");
            // Hours, not a fraction of a day: from 09:00 to 13:00 is 4.0.
            EXPECT_DOUBLE_EQ(q.value(8).toDouble(), 4.0);
            EXPECT_EQ(q.value(9).toInt(), 0);
            EXPECT_EQ(q.value(10).toInt(), 60);
            EXPECT_EQ(q.value(11).toInt(), 5);
            EXPECT_EQ(q.value(14).toInt(), 10);
            EXPECT_EQ(TextoBD(q.value(15)), "T");
            EXPECT_EQ(TextoBD(q.value(17)), "T");
            EXPECT_EQ(q.value(18).toInt(), 4);
            EXPECT_EQ(TextoBD(q.value(19)), "T");
            EXPECT_EQ(TextoBD(q.value(20)), "T");
            EXPECT_EQ(TextoBD(q.value(21)), "F");
            EXPECT_EQ(TextoBD(q.value(22)), "Norte");
            EXPECT_EQ(TextoBD(q.value(23)), "Alfa");
            // The id of this row is already in the list, so a size of 1 means the first row read,
            // Monday, and 2 means Thursday.
            EXPECT_EQ(q.value(1).toInt(), ids.size() == 1 ? 1 : 4);
            EXPECT_EQ(q.value(3).toInt(), ids.first()) << "the first row's id is the group";
        }
    }
    ASSERT_EQ(ids.size(), 2);
    for (int id : ids) {
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and contact = 'T' and tel = '600111222'", {id}), 1);
        // ncorder numbers the alert entries in the order in which they were added: the phone is 1
        // and the mail address 2. The contact phone does not take part in that count.
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and advice = 'T' and ncorder = 1 and tel = '600333444'", {id}), 1);
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and advice = 'T' and ncorder = 2 and commtype = 2", {id}), 1);
        EXPECT_EQ(Num("select infotype from br_tels where service = ? and info = 'T'", {id}), 1);
        EXPECT_EQ(Num("select count(*) from br_buttons where service = ? and button = 9001", {id}), 1);
    }
    // KorCentral is told to reload (console and supervisor) and to run a cycle.
    ASSERT_TRUE(oyentes.esperar(3));
    // The result is left unused on purpose of the count that follows: a fourth notice gets 300 ms
    // to arrive, so the check for 3 would notice one too many and not just one that came late.
    oyentes.esperar(4, 300);
    EXPECT_EQ(oyentes.recibidos.size(), 3);
    // One notice for the supervisor and two for the console: the reload goes to both and the cycle
    // to the console alone, which makes the three.
    EXPECT_EQ(oyentes.de("KOR-BRENFBSUP"), QList<quint32>{MensajesVentana::WM_REFRESHDATA});
    EXPECT_EQ(oyentes.de("KOR-BRENFB").size(), 2);
    EXPECT_EQ(w_->ServicioActual(), ids.last()) << "the tree shows the last row written";

    // The summary of the Monday row, and its print.
    ASSERT_TRUE(w_->LocalizarServicio(ids.first()));
    const QString pdf = tmp_.filePath("resumen.pdf");
    const auto antesImpresoras = HayImpresorasInstaladas;
    // The print button must go as far as the print dialog on a machine without printers too. The
    // previous function is kept and put back after the click, as it is shared by the whole
    // process.
    HayImpresorasInstaladas = [] { return true; };
    QStringList lineas;
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioBR&>(dlg);
        EXPECT_EQ(f.windowTitle(), "Resumen del servicio");
        EXPECT_TRUE(f.BFinalizar->isHidden());
        EXPECT_TRUE(f.BSiguiente->isHidden());
        EXPECT_EQ(f.BCancelar->text(), w_->BSalir->text());
        f.show();   // showing runs the show handler once more
        EXPECT_EQ(f.paginas->currentIndex(), int(TFormServicioBR::PagResumen));
        lineas = f.resumen->toPlainText().split('\n');
        // Stands in for the user at the print dialog: sends the output to a PDF file and accepts.
        // The path is captured by copy. This script is queued while the summary's own script is
        // running and is used by the click on BPrint just after.
        d().guiones << [pdf](QDialog& p) {
            QPrinter* pr = static_cast<QPrintDialog&>(p).printer();
            pr->setOutputFormat(QPrinter::PdfFormat);
            pr->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        };
        f.BPrint->click();
        // The summary is left as if cancelled; the count of rows further down confirms that
        // nothing was stored by it.
        return int(QDialog::Rejected);
    };
    w_->BResumenServ->click();
    HayImpresorasInstaladas = antesImpresoras;
    // The whole text, line by line, blank lines included, since the comparison is of the complete
    // list. formato_hhmm takes a fraction of a day, so the 4 hours are passed as 4.0 / 24. The
    // weekday names come from the program's own function and do not tie the test to one spelling.
    const QStringList esperadas{"Nombre: Apertura",
                                "en el cliente \"Alfa\"",
                                "",
                                "Válido para los días " + NombreDiaCorto(1) + ", " + NombreDiaCorto(4),
                                "Inicio: 09:00",
                                "Fin: 13:00",
                                "     Duración: " + formato_hhmm(4.0 / 24),
                                "",
                                "Herencia de calendarios generales y del cliente: No",
                                "",
                                "Margen de inicio: 5 minutos.",
                                "Método de control: No deben pasar más de 60 minutos sin recibir un contacto.",
                                "Las peticiones de contacto se realizan cada 7 minutos.",
                                "Límite de peticiones de contacto: 2",
                                "Control de finalización en los últimos: 10 minutos. (Se solicita a todos los tels. de contacto).",
                                "",
                                "Teléfonos de contacto:",
                                "     600111222 (Guarda) [Inicial]. Se le avisa con llamadas perdidas.",
                                "",
                                "Puntos de contacto:",
                                "     Puerta norte (9001)",
                                "",
                                "Teléfonos / emails de alertas:",
                                "Las alertas se envían por orden con un intervalo de 4 minutos.",
                                "     (1º) 600333444 (Jefe). Se le avisa con mensajes SMS.",
                                "     (2º) alertas@alfa.es (Correo). Se le avisa mediante email.",
                                "",
                                "Teléfonos / emails informativos del cliente:",
                                "     Notificar los inicios de los servicios.",
                                "     info@alfa.es (Cliente). Se le avisa mediante email."};
    EXPECT_EQ(lineas, esperadas);
    QProcess p;
    // Needs the pdftotext program on the machine. The final dash sends the text to standard
    // output, where it is read back; if the program cannot be started, the wait fails and the test
    // stops here.
    p.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains("Resumen del servicio")) << texto.toStdString();
    for (const QString& l : esperadas) {
        // Blank lines say nothing about the print, as an empty text is contained in any other. The
        // rest is compared without its indentation, which the page layout may change.
        if (!l.trimmed().isEmpty()) {
            EXPECT_TRUE(texto.contains(l.trimmed())) << l.toStdString();
        }
    }
    EXPECT_EQ(Num("select count(*) from br_services where client = 1"), 2) << "a summary writes nothing";

    // Editing Monday + Thursday into Monday + Sunday: Monday rewritten in
    // place, Thursday deleted (its phones stay), Sunday added to the group.
    oyentes.recibidos.clear();
    // Edits the Monday row selected for the summary. No page is walked through: an existing
    // service can be finished at once, which the check on BFinalizar confirms before the days are
    // changed.
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioBR&>(dlg);
        EXPECT_EQ(f.Label21->text(), "Edición de servicio en el cliente");
        EXPECT_EQ(f.BFinalizar->text(), "Guardar");
        f.show();
        EXPECT_TRUE(f.BFinalizar->isEnabled());
        // One contact phone, two alert entries and one entry for the client's information, all
        // kept in a single list.
        EXPECT_EQ(f.tTelefonos.size(), 4);
        // Box 3 is Thursday and box 6 Sunday. The mask goes from 1 + 8 = 9 to 1 + 64 = 65, the
        // value both remaining rows must carry.
        f.Check_dia[3]->setChecked(false);
        f.Check_dia[6]->setChecked(true);
        f.BFinalizar->click();
        return f.result();
    };
    w_->BEditarServ->click();
    EXPECT_EQ(Dias(ids.first()), (QList<int>{1, 7}));
    EXPECT_EQ(Num("select count(*) from br_services where service = ?", {ids.last()}), 0);
    EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {ids.last()}), 4) << "a deleted row's phones stay";
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 65", {ids.first()}), 2);
    EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {ids.first()}), 4) << "rewritten, not doubled";
    // Sunday's row is new, so its id is not in ids and has to be looked up by the group, which is
    // still the Monday row's id.
    const int domingo = Num("select service from br_services where daysgroup = ? and wday = 7", {ids.first()});
    EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {domingo}), 4);
    EXPECT_EQ(Num("select count(*) from br_buttons where service = ?", {domingo}), 1);
    ASSERT_TRUE(oyentes.esperar(3));

    // Deleting: the whole group ("Yes").
    ASSERT_TRUE(w_->LocalizarServicio(domingo));
    // Queued before the click that asks. The selected row is Sunday's, yet Monday's goes too, so
    // no service of client 1 is left.
    d().respuestas << 6;
    w_->BEliminaServ->click();
    EXPECT_TRUE(d().ultimoTexto().startsWith("Este servicio fue creado en conjunto"));
    EXPECT_EQ(Num("select count(*) from br_services where client = 1"), 0);
    EXPECT_GT(Num("select count(*) from br_tels where service = ?", {domingo}), 0) << "deleting never removes dependants";
}

// The first pass uses the KORSEC database opened by SetUp; the second needs a KORMANT one, which
// Reabrir puts in its place before the same steps run again.
TEST_F(ServiciosGestor, BorrarUnDiaDeUnGrupoYReglaDeDelegacion)
{
    for (const quorvex::Clase clase : {quorvex::S, quorvex::M}) {
        SCOPED_TRACE(clase == quorvex::S ? "KORSEC" : "KORMANT");
        if (clase == quorvex::M)
            Reabrir(clase);
        BorrarEnUnaBase();
    }
}

// The steps shared by both editions: the group's question answered with Enter, one day taken out
// of a group, a lone row refused and then deleted, and a row of another office. They run on a
// database without clients, as the codes 1 and 3 are inserted here.
void ServiciosGestor::BorrarEnUnaBase()
{
    Sql("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
    Sql("insert into clients (code, name, brcode, disabled) values (3, 'Delegada', 'DEL', 'F')");
    struct Caso {
        int dia;
        int quedan;
    };
    // Enter on the group's question deletes nothing: "No" would still
    // delete the selected row.
    {
        const QList<int> g = Grupo(1, {1, 3, 5});
        Crear();
        ASSERT_TRUE(w_->LocalizarCliente(1));
        ASSERT_TRUE(w_->LocalizarServicio(g.at(1)));
        // The button that Enter presses belongs to the real message box, so the Qt service
        // replaces the scripted one for this click. It is a local object and must be uninstalled
        // before this block ends.
        DialogosQt qt;
        ServicioDialogos::instalar(&qt);
        const QMessageBox::StandardButton defecto = prueba::IntroEnLaCaja([&] { w_->BEliminaServ->click(); });
        ServicioDialogos::instalar(&DialogosGuionados::instancia());
        EXPECT_EQ(defecto, QMessageBox::Cancel);
        // All three rows are there and still carry 1 + 4 + 16 = 21, so neither the rows nor their
        // mask were touched.
        EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 21", {g.first()}), 3);
        Sql("delete from br_services");
    }
    // The day taken out and the mask that must remain. From 21, without Monday it is 21 - 1 = 20,
    // without Wednesday 21 - 4 = 17 and without Friday 21 - 16 = 5.
    for (const Caso c : {Caso{1, 20}, Caso{3, 17}, Caso{5, 5}}) {
        const QList<int> g = Grupo(1, {1, 3, 5});
        Crear();
        ASSERT_TRUE(w_->LocalizarCliente(1));
        // Turns the weekday into its place in the group's list: 1, 3 and 5 are at 0, 1 and 2.
        ASSERT_TRUE(w_->LocalizarServicio(g.at(c.dia == 1 ? 0 : c.dia == 3 ? 1 : 2)));
        d().respuestas << 7;   // this row only
        w_->BEliminaServ->click();
        // Two things in one count: the other two rows are still there, and both have had the
        // deleted day removed from their mask.
        EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = ?", {g.first(), c.quedan}), 2) << c.dia;
        Sql("delete from br_services");
    }
    // A lone row asks by its weekday and name.
    const int solo = Fila(1, 2, BitDia(2), -1, "Cierre");
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(solo));
    // For a lone row the same answer means that nothing is deleted, while in a group it deleted
    // the selected row. The next check counts the row as still there.
    d().respuestas << 7;
    w_->BEliminaServ->click();
    EXPECT_EQ(d().ultimoTexto(), "¿Desea eliminar el servicio \"" + NombreDiaSemana(2) + ": Cierre\" del cliente \"Alfa\"?");
    EXPECT_EQ(Num("select count(*) from br_services where service = ?", {solo}), 1);
    // No answer is queued this time. The test relies on the scripted service letting the deletion
    // go on when its queue is empty.
    w_->BEliminaServ->click();
    EXPECT_EQ(Num("select count(*) from br_services where service = ?", {solo}), 0);

    // Another office's service without administrator rights stays.
    const int ajeno = Fila(3, 1, 1, -1);
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(3));
    ASSERT_TRUE(w_->LocalizarServicio(ajeno));
    // The client of this row has a brcode, unlike client 1. The click ends in a message and the
    // row must stay.
    w_->BEliminaServ->click();
    EXPECT_EQ(d().ultimoTexto(), "No se permite eliminar un servicio de otra delegación.\r\nDebe ser eliminado en el origen, y posteriormente "
                                 "sus datos re-importados.");
    EXPECT_EQ(Num("select count(*) from br_services where service = ?", {ajeno}), 1);
}

// Calls the writer directly, without a window or wizard, to see which rows an edit reuses, deletes
// or adds. The definition is read from a stored row, changed in memory and saved again.
TEST_F(ServiciosGestor, EdicionesDelEscritor)
{
    Sql("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
    // Monday to Friday into Monday to Wednesday.
    const QList<int> g = Grupo(1, {1, 2, 3, 4, 5});
    DefinicionServicio def = LeerFilaServicio(db(), g.first());
    // Three of the five days remain, so the mask goes from 31 to 1 + 2 + 4 = 7.
    def.dias = BitDia(1) | BitDia(2) | BitDia(3);
    def.telefonos = {TelefonoDefinicion{"600800800", "Nuevo", true, false, false, true, 0, 0, 0}};
    // Both days carry a pair of hours, but they differ in the number before them, 1 and 0. The
    // checks below expect both days to be stored and the hours to be written for the first alone.
    def.diasCalendario = {DiaDefinicion{2026, QDate(2026, 12, 25), 7, "Navidad", 1, QTime(10, 0), QTime(12, 0)},
                          DiaDefinicion{2026, QDate(2026, 12, 31), 7, "Nochevieja", 0, QTime(1, 0), QTime(2, 0)}};
    // The operation carries the group and then the id of the row being edited; here both are the
    // Monday row, as it gives the group its number.
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), def, {OperacionServicio::EditarSeg, g.first(), g.first()});
    ASSERT_TRUE(r.confirmado);
    EXPECT_EQ(r.ids, (QList<int>{g.at(0), g.at(1), g.at(2)})) << "rewritten in place";
    EXPECT_EQ(Dias(g.first()), (QList<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        // One phone in total and one with the new number, taken together, show that the old phone
        // was replaced and not joined by the new one.
        EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {g.at(i)}), 1);
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and tel = '600800800'", {g.at(i)}), 1);
        EXPECT_EQ(Num("select count(*) from days_br where code = ? and althini is not null", {g.at(i)}), 1) << "only the day with hours";
        EXPECT_EQ(Num("select count(*) from days_br where code = ?", {g.at(i)}), 2);
        EXPECT_EQ(Num("select days from br_services where service = ?", {g.at(i)}), 7);
    }
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(Num("select count(*) from br_services where service = ?", {g.at(i)}), 0);
        EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {g.at(i)}), 1) << "their phones stay";
    }
    // A lone row of group 0 is found as its own group.
    const int lunes = Fila(1, 1, BitDia(1), -1, "Solo");
    // Stored with -1 as its group and edited with its own id in that place. The row keeps its id,
    // Sunday is added, and both end up in a group with that number and with days 1 + 64 = 65.
    DefinicionServicio uno = LeerFilaServicio(db(), lunes);
    uno.dias = BitDia(1) | BitDia(7);
    const ResultadoGuardado r2 = GuardarDefinicionServicio(db(), uno, {OperacionServicio::EditarSeg, lunes, lunes});
    ASSERT_EQ(r2.ids.size(), 2);
    EXPECT_EQ(r2.ids.first(), lunes);
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 65", {lunes}), 2);
}

// Three saves, each with a different failure: a phone that cannot be written, which costs just
// that phone; a weekday row that is refused, which undoes the definition; and old phones that
// cannot be deleted, which undoes the edit. The triggers created on the way stay in place for the
// later steps.
TEST_F(ServiciosGestor, UnaTransaccionPorDefinicion)
{
    Sql("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
    DefinicionServicio def;
    def.cliente = 1;
    def.clientname = "Alfa";
    def.servname = "Noche";
    // Tuesday and Saturday: 2 + 32 = 34, the mask checked on both rows.
    def.dias = BitDia(2) | BitDia(6);
    def.hini = QTime(22, 0);
    def.hend = QTime(6, 0);
    def.night = true;
    def.elap = 8;
    def.mode = 1;
    def.interval = 30;
    def.inimargin = 5;
    // The second phone is too long for its column: its failure is told for
    // every row, once the definition is committed (no box is up while the
    // save's transaction holds its rows).
    def.telefonos = {TelefonoDefinicion{"600111000", "Guarda", true, false, false, true, 1, 0, 0},
                     TelefonoDefinicion{QString(80, '6'), "Largo", true, false, false, false, 0, 0, 0}};
    DialogosConMirada mirada;
    QList<int> vistos;
    // Counts through the second connection, which sees committed rows and no others. A box raised
    // in the middle of the save would add a 0 to the list.
    mirada.mirar = [&] {
        vistos << ValorUnico(segunda(), "select count(*) from br_services where client = 1").toInt();
    };
    ServicioDialogos::instalar(&mirada);
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), def, {OperacionServicio::CrearSeg, 0, 0});
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
    ASSERT_TRUE(r.confirmado);
    // One box per row, as the long phone fails once for Tuesday and once for Saturday, and both
    // times the two rows are already visible from outside.
    EXPECT_EQ(vistos, (QList<int>{2, 2})) << "the boxes come after the commit";
    ASSERT_EQ(d().mensajes.size(), 2);
    EXPECT_TRUE(d().mensajes.first().texto.startsWith("Error al clonar teléfono " + QString(80, '6') + ".\rMotivo: "));
    // After it, every row with its phone.
    QSqlQuery q = Ejecutar(segunda(), "select s.service, s.daysgroup, s.days, s.night, (select count(*) from br_tels t where t.service = s.service) "
                                      "from br_services s where s.client = 1 order by s.wday");
    QList<int> ids;
    while (Siguiente(q)) {
        ids << q.value(0).toInt();
        EXPECT_EQ(q.value(1).toInt(), r.ids.first());
        EXPECT_EQ(q.value(2).toInt(), 34);
        EXPECT_EQ(TextoBD(q.value(3)), "T");
        // The good phone is there and the long one is not: its failure did not take the row or the
        // other phone with it.
        EXPECT_EQ(q.value(4).toInt(), 1);
    }
    EXPECT_EQ(ids, r.ids);

    // A weekday whose row cannot be posted undoes the whole definition
    // (every day is saved or none) and is told.
    Sql("create exception sin_sabado 'Sábado cerrado'");
    // Refuses Saturday rows named 'Otra' and leaves the stored 'Noche' rows alone. Tuesday is
    // accepted, so the save fails with a row already posted, which is the case to be undone.
    Sql("create trigger br_services_prueba for br_services before insert or update as begin "
        "if (new.wday = 6 and new.servname = 'Otra') then exception sin_sabado; end");
    // The database's reason for that row, as the same trigger gives it.
    QString motivo;
    {
        // This attempt is made for the text of its error and is not confirmed. The wording comes
        // from the database and its driver, so it is taken from a real failure and later compared
        // whole with the message shown by the save.
        Transaccion t(db());
        try {
            Ejecutar(db(), "insert into br_services (client, servname, wday) values (1, 'Otra', 6)");
        } catch (const ErrorBaseDatos& e) {
            motivo = e.texto();
        }
    }
    ASSERT_TRUE(motivo.contains("Sábado cerrado")) << motivo.toStdString();
    d().limpiar();
    def.servname = "Otra";
    // Takes out the phone that is too long. Its own messages would otherwise add to the count, and
    // exactly one is expected now.
    def.telefonos.removeLast();
    const ResultadoGuardado r2 = GuardarDefinicionServicio(db(), def, {OperacionServicio::CrearSeg, 0, 0});
    EXPECT_FALSE(r2.confirmado);
    EXPECT_TRUE(r2.ids.isEmpty());
    // The day and then the reason, each in its place, once.
    ASSERT_EQ(d().mensajes.size(), 1);
    EXPECT_EQ(d().ultimoTexto(), "CrearServicioSeg: Error al grabar dia 6\rMotivo: " + motivo) << d().ultimoTexto().toStdString();
    EXPECT_EQ(Num("select count(*) from br_services where servname = 'Otra'"), 0) << "Tuesday is not kept without Saturday";
    // No phone may be left pointing to a service that was undone.
    EXPECT_EQ(Num("select count(*) from br_tels t where not exists (select 1 from br_services s where s.service = t.service)"), 0);

    // A failure before a row is posted (here: its old phones cannot be
    // deleted) undoes the whole edit; nothing is half written.
    Sql("create exception sin_borrar 'No se borra'");
    // Blocks the deletion of the phones of the last row, Saturday's, and no others. The id goes
    // into the text because a trigger's definition takes no parameters.
    Sql("create trigger br_tels_prueba for br_tels before delete as begin "
        "if (old.service = " + QString::number(r.ids.last()) + ") then exception sin_borrar; end");
    d().limpiar();
    DefinicionServicio ed = LeerFilaServicio(db(), r.ids.first());
    ed.servname = "Cambiada";
    ed.telefonos = {TelefonoDefinicion{"600222000", "Otro", true, false, false, false, 0, 0, 0}};
    // The edit starts from Tuesday's row, whose phones can be deleted, and fails on Saturday's.
    // The checks below look for the new name and phone in the whole table and for Tuesday's old
    // phone, so a half-finished edit would show.
    const ResultadoGuardado r3 = GuardarDefinicionServicio(db(), ed, {OperacionServicio::EditarSeg, r.ids.first(), r.ids.first()});
    EXPECT_FALSE(r3.confirmado);
    EXPECT_TRUE(d().ultimoTexto().contains("No se borra")) << d().ultimoTexto().toStdString();
    EXPECT_EQ(Num("select count(*) from br_services where servname = 'Cambiada'"), 0);
    EXPECT_EQ(Num("select count(*) from br_tels where tel = '600222000'"), 0);
    EXPECT_EQ(Num("select count(*) from br_tels where service = ? and tel = '600111000'", {r.ids.first()}), 1);
}

// KorCentral asks a running KorGestor to edit a service and leaves at once:
// the wizard opens, the asking program's connection ends while it is open,
// and closing it ("Cancelar" or "Guardar") leaves KorGestor running, with the
// edit stored after "Guardar". KorGestor runs in a child process of this test
// (a crash there is a failure here); this process is the program that asks.
TEST_F(ServiciosGestor, EdicionPedidaPorOtroProgramaSeCierraSinCaer)
{
    // One test with two roles. Without the variable this process is the program that asks, and it
    // starts itself again as KorGestor; with it, the process is that KorGestor, and the value
    // names the button that closes the wizard.
    const QString papel = qEnvironmentVariable("KOR_PRUEBA_EDICION_PEDIDA");
    if (papel.isEmpty()) {
        const QString clase = ClaseVentanaGestor(QStringLiteral("KORSEC"));
        for (const char* cierre : {"Cancelar", "Guardar"}) {
            SCOPED_TRACE(cierre);
            // A window of this class that was already listening would receive the message meant
            // for the child process.
            ASSERT_FALSE(ExisteVentana(clase));
            QProcess gestor;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KOR_PRUEBA_EDICION_PEDIDA"), QString::fromLatin1(cierre));
            // Freed memory is overwritten at once: an object used after it was
            // deleted fails every time, not now and then.
            env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
            gestor.setProcessEnvironment(env);
            gestor.setProcessChannelMode(QProcess::MergedChannels);
            // The same test program again, limited to this one test, which takes the other branch
            // because of the variable set above.
            gestor.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=ServiciosGestor.EdicionPedidaPorOtroProgramaSeCierraSinCaer")});
            ASSERT_TRUE(gestor.waitForStarted());
            QDeadlineTimer fin(60000);
            // Waits in steps of 50 ms until the child listens, ends by itself or uses up its 60
            // seconds. A child that ends early is noticed at once, and its output goes into the
            // failure message.
            while (!ExisteVentana(clase) && gestor.state() == QProcess::Running && !fin.hasExpired())
                gestor.waitForFinished(50);
            ASSERT_TRUE(ExisteVentana(clase)) << gestor.readAll().toStdString();
            // Posted as KorCentral's "Editar servicio" does: the connection ends
            // as soon as the message is written.
            ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, 12));
            // A child still running after two minutes is killed so that it does not outlive the
            // test. Its output is read once into salida, since reading empties it, and is then
            // shared by the checks below.
            const bool termino = gestor.waitForFinished(120000);
            if (!termino)
                gestor.kill();
            const QString salida = QString::fromLocal8Bit(gestor.readAll());
            ASSERT_TRUE(termino) << salida.toStdString();
            EXPECT_EQ(gestor.exitStatus(), QProcess::NormalExit) << "KorGestor ended by a signal\n" << salida.toStdString();
            EXPECT_EQ(gestor.exitCode(), 0) << salida.toStdString();
            // A filter that matches no test also ends with code 0, so the exit code alone would
            // not prove that the child ran anything.
            EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
        }
        // The asking side ends here; what follows runs in the child process.
        return;
    }

    // KorGestor's side: the window on a service 12 with one phone, listening
    // as the start-up makes it listen.
    Sql("insert into clients (code, name, zone, bractive, disabled) values (1, 'Alfa', 'Norte', 'T', 'F')");
    // The id is given by hand because the other process, which cannot see this database, asks for
    // service 12 by number. The row is also its own group.
    Sql("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, days, daysgroup, disabled, bractive, "
        "mode, interval) values (12, 1, 1, 'Alfa', 'Ronda', '08:00:00', '12:00:00', 'F', ?, 12, 'F', 'T', 0, 60)",
        {BitDia(1)});
    Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
        "values (12, '600700700', 'Guarda', 'T', 'F', 'F', 'T', 1, 0, 0)");
    // The asking program posts as soon as it finds the window class listening. The window, the
    // connection of the signal and the dialog script must therefore be ready before
    // servidor.escuchar is called.
    Crear();
    ServidorVentana servidor;
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, w_.get(), &TFormMain::MensajeRecibido);

    bool abierto = false;
    bool cerrado = false;
    bool desconectado = false;
    // Unlike the other scripts, this one runs the wizard's real loop with exec, because the
    // connection has to end while that loop is running. The handler that received the request is
    // still on the stack during that time.
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioBR&>(dlg);
        abierto = true;
        // Closed, from the wizard's own loop, once the asking program's
        // connection has ended and gone.
        QTimer cierre;
        QDeadlineTimer fin(60000);
        // Looks every 20 ms for the sockets held under servidor. An empty list means that the
        // asking program's connection is gone, object included. If that does not happen in 60
        // seconds the wizard is closed anyway, and desconectado stays false for the check at the
        // end.
        QObject::connect(&cierre, &QTimer::timeout, &f, [&] {
            desconectado = servidor.findChildren<QLocalSocket*>().isEmpty();
            if (!desconectado && !fin.hasExpired())
                return;
            // Stopped before the click, so that a box opened by the button could not let the timer
            // fire and click again.
            cierre.stop();
            if (papel == QLatin1String("Guardar")) {
                f.nombre->setText(QStringLiteral("Editado desde la central"));
                f.BFinalizar->click();
            } else {
                f.BCancelar->click();
            }
        });
        cierre.start(20);
        const int r = f.exec();
        cerrado = true;
        return r;
    };
    ASSERT_TRUE(servidor.escuchar(ClaseVentanaGestor(QStringLiteral("KORSEC"))));
    QDeadlineTimer fin(90000);
    // The request arrives through this process's event loop, so the test keeps it turning by hand.
    // The wizard's loop runs nested in one of these calls. The limit of 90 seconds leaves room for
    // the 60 that the script may wait.
    while (!cerrado && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(abierto) << "the wizard did not open";
    ASSERT_TRUE(cerrado);
    EXPECT_TRUE(desconectado) << "the asking program's connection was never closed";
    // Read from the table and not from the window: the new name after "Guardar", and the name
    // inserted at the start after "Cancelar".
    const QString nombre = ValorUnico(db(), "select servname from br_services where service = 12").toString();
    EXPECT_EQ(nombre, papel == QLatin1String("Guardar") ? QStringLiteral("Editado desde la central") : QStringLiteral("Ronda"));
    // Still answering after the wizard.
    EXPECT_TRUE(servidor.findChildren<QLocalSocket*>().isEmpty());
}

}  // namespace gestor

namespace gestor {

// The Oltamar rows through the same writer on a KORMANT database.
TEST_F(ServiciosGestor, FilasOltamarYOperarios)
{
    // SetUp has opened a KORSEC database, so it is changed for a KORMANT one before any row is
    // written. The test then follows one service from a single date to weekdays, and one of those
    // weekday rows back to a date.
    Reabrir(quorvex::M);
    Sql("insert into clients (code, name, zone, disabled) values (1, 'Alfa', 3, 'F')");

    DefinicionServicio def;
    def.cliente = 1;
    def.clientname = "Alfa";
    def.zone = 3;
    def.servname = "Limpieza";
    def.unaFecha = true;
    def.fecha = QDate(2026, 12, 31);
    def.dias = BitDia(1);   // what the boxes show does not count in date mode
    def.hini = QTime(0, 0);
    def.hend = QTime(23, 59, 59);
    def.elap = 2;
    def.identoper = 1;
    def.allops = true;
    // The last value, 3, is the infotype. It is set to something other than 0 so that the check
    // below shows it is not carried to the row.
    def.telefonos = {TelefonoDefinicion{"600400400", "Operario", true, false, false, true, 1, 0, 3}};
    // Three cases: a worker without phone or terminal, stored with "0" in both; a complete one;
    // and one with code 0, which is left out. Two rows are expected from the three entries. The
    // missing hour of the first is stored as 00:00.
    def.operarios = {OperarioDefinicion{QString(), QString(), 7, QTime(), 1.5},
                     OperarioDefinicion{"600400400", "T1", 8, QTime(9, 30), 2.25},
                     OperarioDefinicion{"600400401", "T2", 0, QTime(), 1}};
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), def, {OperacionServicio::CrearMant, 0, 0});
    ASSERT_TRUE(r.confirmado);
    ASSERT_EQ(r.ids.size(), 1);
    const int fecha = r.ids.first();
    {
        QSqlQuery q = Ejecutar(db(), "select wday, days, daysgroup, wdate, disabled, mode, interval, lh, lhc, identoper, allops, zone, "
                                     "cpos, endrecipients from br_services where service = ?",
                               {fecha});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(0).toInt(), 0);
        // The definition came with Monday's bit set, yet days is 0 because the service has a date.
        EXPECT_EQ(q.value(1).toInt(), 0);
        EXPECT_EQ(q.value(2).toInt(), fecha) << "a new one-date row is its own group";
        EXPECT_EQ(q.value(3).toDate(), QDate(2026, 12, 31));
        EXPECT_EQ(TextoBD(q.value(4)), "F");
        EXPECT_EQ(q.value(5).toInt(), -1);
        EXPECT_EQ(q.value(6).toInt(), 0);
        EXPECT_EQ(q.value(7).toTime(), QTime(23, 59, 59)) << "no limit hour: the end";
        EXPECT_TRUE(q.value(8).isNull());
        EXPECT_EQ(q.value(9).toInt(), 1);
        EXPECT_EQ(TextoBD(q.value(10)), "T");
        EXPECT_EQ(TextoBD(q.value(11)), "3");
        EXPECT_EQ(TextoBD(q.value(12)), "F");
        EXPECT_EQ(TextoBD(q.value(13)), "");
    }
    EXPECT_EQ(Num("select infotype from br_tels where service = ?", {fecha}), 0) << "always 0 in Oltamar";
    {
        QSqlQuery q = Ejecutar(db(), "select tel, term, op, lh, elap from br_ops where service = ? order by op", {fecha});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), "0");
        EXPECT_EQ(TextoBD(q.value(1)), "0");
        EXPECT_EQ(q.value(2).toInt(), 7);
        EXPECT_EQ(q.value(3).toTime(), QTime(0, 0));
        EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 1.5);
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), "600400400");
        EXPECT_EQ(TextoBD(q.value(1)), "T1");
        EXPECT_EQ(q.value(3).toTime(), QTime(9, 30));
        EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 2.25);
        EXPECT_FALSE(Siguiente(q)) << "a worker with code 0 is not written";
    }

    // Editing in date mode: the edited row only, group 0 afterwards.
    DefinicionServicio ed = LeerFilaServicio(db(), fecha);
    ASSERT_TRUE(ed.unaFecha);
    ed.telefonos = def.telefonos;
    ed.operarios = def.operarios;
    ed.identoper = 1;
    ed.fecha = QDate(2027, 1, 2);
    // The group to load is worked out from the definition by GrupoCargaServicio, and the last
    // value is the row being edited. After this save the row no longer has its own id as its group
    // but 0.
    ASSERT_TRUE(GuardarDefinicionServicio(db(), ed, {OperacionServicio::EditarMant, GrupoCargaServicio(ed, true), fecha}).confirmado);
    EXPECT_EQ(Num("select daysgroup from br_services where service = ?", {fecha}), 0);
    EXPECT_EQ(Num("select count(*) from br_ops where service = ?", {fecha}), 2) << "rewritten, not doubled";
    EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {fecha}), 1);

    // Switching it to weekdays adds a row per weekday in its group and keeps it.
    DefinicionServicio sem = LeerFilaServicio(db(), fecha);
    sem.unaFecha = false;
    // Tuesday and Thursday: 2 + 8 = 10. Two rows are added in the group numbered after the dated
    // row, and that row stays with weekday 0.
    sem.dias = BitDia(2) | BitDia(4);
    const ResultadoGuardado r2 = GuardarDefinicionServicio(db(), sem, {OperacionServicio::EditarMant, GrupoCargaServicio(sem, true), fecha});
    ASSERT_EQ(r2.ids.size(), 2);
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 10 and wdate is null", {fecha}), 2);
    EXPECT_EQ(Num("select count(*) from br_services where service = ? and wday = 0", {fecha}), 1);

    // A weekly row switched to one date: that row only; its siblings stay.
    DefinicionServicio una = LeerFilaServicio(db(), r2.ids.first());
    una.unaFecha = true;
    una.fecha = QDate(2027, 2, 1);
    ASSERT_TRUE(GuardarDefinicionServicio(db(), una, {OperacionServicio::EditarMant, GrupoCargaServicio(una, true), r2.ids.first()}).confirmado);
    // The Tuesday row leaves the group: its weekday, mask and group all become 0. Thursday's row,
    // checked next, keeps its weekday and the group.
    EXPECT_EQ(Num("select count(*) from br_services where service = ? and wday = 0 and days = 0 and daysgroup = 0", {r2.ids.first()}), 1);
    EXPECT_EQ(Num("select count(*) from br_services where service = ? and wday = 4 and daysgroup = ?", {r2.ids.last(), fecha}), 1);
}

}  // namespace gestor

namespace gestor {

// KorCentral excludes today while the wizard is open on the service; the
// operator renames it and saves: the exclusion stays on every weekday row.
// The same with the other database edition's wizard.
TEST_F(ServiciosGestor, LaExclusionDeKorCentralSobreviveALaEdicion)
{
    // Both editions go through the same steps, but the button opens a different wizard in each.
    // The script therefore has to find out which one it was given.
    for (const quorvex::Clase clase : {quorvex::S, quorvex::M}) {
        SCOPED_TRACE(clase == quorvex::S ? "KORSEC" : "KORMANT");
        if (clase == quorvex::M)
            Reabrir(clase);
        Sql("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
        // One row per weekday, seven in all, which is why the counts at the end expect 7 for the
        // names, the exclusions and the phones.
        const QList<int> g = Grupo(1, {1, 2, 3, 4, 5, 6, 7});
        Crear();
        ASSERT_TRUE(w_->LocalizarCliente(1));
        ASSERT_TRUE(w_->LocalizarServicio(g.first()));
        const QDate hoy(2026, 12, 14);
        d().guiones << [&](QDialog& dlg) {
            // Shown before the exclusion is inserted, so the wizard is already open on the service
            // as it was without it. Saving must not put that older state over the new rows.
            dlg.show();
            // KorCentral's exclusion, from its own connection, while the wizard is open.
            for (int id : g) {
                // Written and committed from the second connection, row by row, before the save is
                // clicked. The save then meets rows that another program has already made final.
                Transaccion t(segunda());
                Ejecutar(segunda(), "insert into days_br (code, cyear, cdate, type, comment) values (?, ?, ?, 7, 'Festivo')", {id, hoy.year(), hoy});
                t.confirmar();
            }
            QPushButton* fin = nullptr;
            // The type decides which fields to use: a TFormServicioBR is recognised here, and
            // anything else is taken to be the other wizard.
            if (auto* br = qobject_cast<TFormServicioBR*>(&dlg)) {
                br->nombre->setText("Ronda renombrada");
                fin = br->BFinalizar;
            } else {
                auto& ol = static_cast<TFormServicioOL&>(dlg);
                ol.nombre->setText("Ronda renombrada");
                fin = ol.BFinalizar;
            }
            fin->click();
            return dlg.result();
        };
        w_->BEditarServ->click();
        // The save must go through without a word: an error over the rows written meanwhile would
        // appear here as a message.
        EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
        EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and servname = 'Ronda renombrada'", {g.first()}), 7);
        EXPECT_EQ(Num("select count(*) from days_br where cdate = ? and comment = 'Festivo'", {hoy}), 7);
        EXPECT_EQ(Num("select count(*) from br_tels where tel = '600700700'"), 7);
        w_.reset();
    }
}

}  // namespace gestor
