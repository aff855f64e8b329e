// Creating, editing and summarising Oltamar services from the main window on
// a real KORMANT database: the wizard driven page by page, the rows and
// workers written, KorCentral's notices on local listeners, and the summary
// loaded from stored rows.
#include "korgestor/services/form_identificar_oper.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/servicios_gestor_ol.h"
#include "platform/mensajeria_local.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/central_simulada.h"
#include "tests/support/dialogos_guionados.h"
#include "ventana_gestor_prueba.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace gestor {

namespace {

// Answers true whatever window has the focus, so nothing the window decides from VentanaActiva
// depends on the desktop the tests run under.
class VentanaOltamarPrueba : public TFormMain {
protected:
    bool VentanaActiva() const override { return true; }
};

// Each test gets its own temporary folder, a fresh copy of the database in it and one main
// connection to that copy. The globals instalacion and TFormMain::RutaIni are shared by the whole
// process, so TearDown puts them back to empty.
class ServiciosOltamar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        // Points the home folder into the temporary one, so files that the code places under HOME
        // stay out of the real user's folder.
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        instalacion.tipodatos = "KORMANT";
        ruta_ = tmp_.path() + "/kormant.fdb";
        prueba::CopiarBaseDatos(ruta_, quorvex::M);
        // The edition and the path are set here because Crear() builds the window later, on the
        // connection opened below. The window is not created in SetUp, so a test can insert its
        // rows first.
        instalacion.rutadatos = ruta_;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The window goes before the connection it works on. Closing the database first would
        // leave it alive on a closed connection.
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
    }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }
    QSqlDatabase db() { return ConexionPrincipal(); }
    // Runs one statement in a transaction of its own and commits it, so the rows can also be seen
    // from another connection.
    void Sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    // For "insert ... returning": gives the first column of the first row, or 0 when no row comes
    // back.
    int Id(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(), s, v);
        const int id = Siguiente(q) ? q.value(0).toInt() : 0;
        // Releases the cursor before the commit, so that no query is still active when its
        // transaction ends.
        q.finish();
        t.confirmar();
        return id;
    }
    // A null or a text that is no number comes out as 0, so a count of 0 and a missing value look
    // the same here.
    int Num(const QString& s, const QVariantList& v = {}) { return ValorUnico(db(), s, v).toInt(); }
    void Crear()
    {
        // FormShow and FormActivate are called by hand because the window is never shown. Timer1
        // is stopped last, after both have run, so that no periodic refresh falls in the middle of
        // a test.
        w_ = std::make_unique<VentanaOltamarPrueba>();
        w_->FormShow();
        w_->FormActivate();
        w_->Timer1->stop();
    }
    // A stored Oltamar row.
    int Fila(int client, int wday, int days, QTime hini, QTime hend, double elap, const QVariant& lh, const QVariant& wdate = {})
    {
        // A weekly row has a weekday in wday and its mask in days. A row for one date has 0 in
        // both and the date in wdate. elap is in hours, and a null lh means no start limit.
        const int id = Id("insert into br_services (client, wday, wdate, clientname, servname, hini, hend, night, elap, days, daysgroup, "
                          "disabled, bractive, mode, interval, lh, identoper, allops) values (?, ?, ?, 'Alfa', 'Limpieza', ?, ?, 'F', ?, "
                          "?, 0, 'F', 'T', -1, 0, ?, 0, 'T') returning service",
                          {client, wday, wdate, hini, hend, elap, days, lh});
        // The group holds a service code, which is known only after the insert, so it takes a
        // second statement. Each weekly row starts as a group of one; a dated row keeps 0.
        if (days > 0)
            Sql("update br_services set daysgroup = service where service = ?", {id});
        return id;
    }

    // Declared before w_, so it is destroyed after it: the folder with the database outlives the
    // window.
    QTemporaryDir tmp_;
    QString ruta_;
    std::unique_ptr<VentanaOltamarPrueba> w_;
};

// The service is created for Monday and Wednesday, which gives two rows tied by daysgroup. The
// second half opens one of them and checks that saving it rewrites both.
TEST_F(ServiciosOltamar, CrearYEditarPorLaVentana)
{
    Sql("insert into clients (code, name, zone, tel1, bractive, disabled) values (1, 'Alfa', 3, '91 555 00 01', 'T', 'F')");
    const int ana = Id("insert into workers (name, tel2, disabled) values ('Ana', '600111000', 'F') returning code");
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    // The listeners have to exist before the wizard saves, since the notices are sent during the
    // click on BNuevoServ.
    OyentesVentana oyentes(ClasesVentanaCentral());
    int preguntas = 0;
    // The script is queued before the click that opens the wizard, because that click returns only
    // once the dialog has ended. Scripts for the dialogs opened from inside are queued the same
    // way, just before their own buttons.
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioOL&>(dlg);
        // Replaces the administrator question with a counter that grants access, so no password
        // dialog has to be scripted.
        f.ComprobarAdministrador = [&] {
            ++preguntas;
            return true;
        };
        f.show();
        EXPECT_EQ(f.label_cliente->text(), "Alfa");
        EXPECT_EQ(f.nombre->text(), "Servicio sin nombre");
        EXPECT_TRUE(f.Check_dia[0]->isChecked()) << "the weekday of the weekly view";
        f.nombre->setText("Limpieza");
        // Check_dia counts from 0, so index 2 is Wednesday. Monday is already ticked, and the two
        // bits, 1 and 4, make the 5 expected in days.
        f.Check_dia[2]->click();
        f.BSiguiente->click();
        f.hora_ini->setTime(QTime(7, 0));
        f.hora_fin->setTime(QTime(15, 0));
        d().guiones << [](QDialog& t) {
            auto& tel = static_cast<TFormTel&>(t);
            // An address is typed where a number could go. The saved row must carry commtype 2 for
            // it.
            tel.numero->setText("jefe@alfa.es");
            tel.nombre->setText("Jefe");
            tel.BAceptarClick();
            return tel.result();
        };
        f.BNuevoAlerta->click();
        f.BSiguiente->click();
        f.BAgregarTodos->click();
        f.BSiguiente->click();
        EXPECT_EQ(f.paginas->currentIndex(), int(TFormServicioOL::PagPresencia));
        f.check_hl->setChecked(true);
        // The limit lies inside the 07:00 to 15:00 window and the 6 hours fit in its 8, so both
        // values are kept.
        f.hora_limite->setTime(QTime(8, 30));
        f.Check_duracion->setChecked(true);
        f.duracion->setTime(QTime(6, 0));
        // Choosing option 1 is what later appears as identoper 1 in the rows and as
        // ModoIdentificacion() 1 when the service is edited.
        f.rg_opcion[1]->click();
        d().guiones << [&](QDialog& x) {
            auto& io = static_cast<TFormIdentificarOper&>(x);
            io.AsignarOperario(0, ana);
            // Ana's own 1 h 30 min replaces the service's 6 hours for her only: the summary and
            // br_ops.elap show 1.5 hours, while br_services.elap stays at 6.
            io.CambiarDuracion(0, QTime(1, 30));
            io.BAceptarClick();
            return io.result();
        };
        f.BIdentificarOper->click();
        f.BSiguiente->click();
        EXPECT_EQ(f.paginas->currentIndex(), int(TFormServicioOL::PagResumen));
        EXPECT_TRUE(f.resumen->toPlainText().contains("Presencia esperada: 1h 30m"));
        // Finishing from the summary page.
        f.BSiguiente->click();
        return f.result();
    };
    w_->BNuevoServ->click();
    EXPECT_EQ(preguntas, 1) << "the summary page's finish asks for the administrator too";

    // Filled in weekday order, so first() is the Monday row and last() the Wednesday one. The rest
    // of the test relies on that.
    QList<int> ids;
    {
        QSqlQuery q = Ejecutar(db(), "select service, wday, days, daysgroup, hini, hend, elap, lh, identoper, allops, night, wdate, "
                                     "disabled, zone from br_services where client = 1 order by wday");
        while (Siguiente(q)) {
            ids << q.value(0).toInt();
            EXPECT_EQ(q.value(2).toInt(), 5);
            // Both days carry the code of the first row. With codes 40 and 41, daysgroup is 40 in
            // both; on the first pass the row is compared with its own code, just added to the
            // list.
            EXPECT_EQ(q.value(3).toInt(), ids.first());
            EXPECT_EQ(q.value(4).toTime(), QTime(7, 0));
            EXPECT_EQ(q.value(5).toTime(), QTime(15, 0));
            EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 6.0);
            EXPECT_EQ(q.value(7).toTime(), QTime(8, 30));
            EXPECT_EQ(q.value(8).toInt(), 1);
            EXPECT_EQ(TextoBD(q.value(9)), "F");
            EXPECT_EQ(TextoBD(q.value(10)), "F");
            // A weekly service has no date of its own, so wdate stays null.
            EXPECT_TRUE(q.value(11).isNull());
            EXPECT_EQ(TextoBD(q.value(12)), "F");
            // Nobody types the zone in the wizard: it comes from the client's row.
            EXPECT_EQ(TextoBD(q.value(13)), "3");
        }
    }
    ASSERT_EQ(ids.size(), 2);
    for (int id : ids) {
        // The contact phone was not typed either. It is the client's tel1 with the spaces taken
        // out, so "91 555 00 01" is stored as 915550001.
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and contact = 'T' and tel = '915550001' and telname = 'TEL CLIENTE'", {id}), 1);
        EXPECT_EQ(Num("select count(*) from br_tels where service = ? and advice = 'T' and tel = 'jefe@alfa.es' and commtype = 2", {id}), 1);
        // One row for each day and worker. It joins the contact phone to Ana and holds her own
        // limit and duration; the last check makes sure there is no second row.
        QSqlQuery q = Ejecutar(db(), "select tel, term, op, lh, elap from br_ops where service = ?", {id});
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), "915550001");
        EXPECT_EQ(q.value(2).toInt(), ana);
        EXPECT_EQ(q.value(3).toTime(), QTime(8, 30));
        EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 1.5);
        EXPECT_FALSE(Siguiente(q));
    }
    ASSERT_TRUE(oyentes.esperar(3));
    // The three notices expected have already come. This wait gives a surplus fourth one time to
    // arrive, so that the exact counts below would catch it; its result is not needed.
    oyentes.esperar(4, 300);
    EXPECT_EQ(oyentes.de("KOR-OLTFBSUP"), QList<quint32>{MensajesVentana::WM_REFRESHDATA});
    EXPECT_EQ(oyentes.de("KOR-OLTFB").size(), 2);

    // Editing the Wednesday row: the whole definition is loaded and rewritten.
    oyentes.recibidos.clear();
    // Opening the Wednesday row must still tick Monday: the wizard edits the whole service,
    // whichever of its days was chosen.
    ASSERT_TRUE(w_->LocalizarServicio(ids.last()));
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioOL&>(dlg);
        f.ComprobarAdministrador = [] { return true; };
        f.show();
        EXPECT_EQ(f.Label19->text(), "Edición de servicio en el cliente");
        EXPECT_EQ(f.BFinalizar->text(), "Guardar");
        EXPECT_TRUE(f.BFinalizar->isEnabled());
        EXPECT_TRUE(f.Check_dia[0]->isChecked());
        EXPECT_TRUE(f.Check_dia[2]->isChecked());
        EXPECT_TRUE(f.check_hl->isChecked());
        EXPECT_TRUE(f.Check_duracion->isChecked());
        EXPECT_EQ(f.ModoIdentificacion(), 1);
        EXPECT_EQ(f.tOperarios.size(), 1);
        // The two phones are the client's contact and the alert address added at creation.
        EXPECT_EQ(f.tTelefonos.size(), 2);
        f.hora_fin->setTime(QTime(16, 0));
        // When editing, BFinalizar is enabled from the first page, so the change is saved without
        // walking through the others.
        f.BFinalizar->click();
        return f.result();
    };
    w_->BEditarServ->click();
    // Both rows have the new end and the old group code. The checks below look up phones and
    // workers by the same two service codes, so those codes must survive the edit.
    EXPECT_EQ(Num("select count(*) from br_services where client = 1 and hend = '16:00:00' and daysgroup = ?", {ids.first()}), 2);
    for (int id : ids) {
        EXPECT_EQ(Num("select count(*) from br_tels where service = ?", {id}), 2) << "rewritten, not doubled";
        EXPECT_EQ(Num("select count(*) from br_ops where service = ? and op = ?", {id, ana}), 1);
    }
    ASSERT_TRUE(oyentes.esperar(3));
}

// Another desk is changing one day's row of a service (its transaction
// updated it and is still open) when the operator presses "Guardar": the
// operator is told once, in the program's own words, that nothing was saved;
// the wizard stays open with the edit, and no day of the service changed.
// Once the other desk commits, "Guardar" again saves every day.
TEST_F(ServiciosOltamar, GuardarSobreUnDiaQueOtroPuestoCambiaAvisaYGuardaDespues)
{
    Sql("insert into clients (code, name, bractive, disabled) values (1, 'Alfa', 'T', 'F')");
    const int dias = BitDia(1) | BitDia(3) | BitDia(5);
    QList<int> ids;
    for (int dia : {1, 3, 5})
        ids << Fila(1, dia, dias, QTime(7, 0), QTime(15, 0), 8, QTime(15, 0));
    // Fila() made each row its own group. This joins the three under the Monday code: 40, 41 and
    // 42 all end with daysgroup 40.
    Sql("update br_services set daysgroup = ? where client = 1", {ids.first()});
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(ids.first()));

    // The other desk: a connection of its own holds the Wednesday row.
    const QString otro = QStringLiteral("otro_puesto");
    QString error;
    ASSERT_TRUE(::AbrirConexionFB(otro, ruta_, error)) << error.toStdString();
    // Kept in an optional so the script can end the transaction at a chosen moment, between the
    // two saves.
    std::optional<Transaccion> retenida;
    retenida.emplace(QSqlDatabase::database(otro, false));
    // Sets elap to itself: no value changes, but the uncommitted update makes any other
    // transaction's write to this row conflict. It is the middle row of three, so a save that kept
    // the days around it would show.
    Ejecutar(QSqlDatabase::database(otro, false), "update br_services set elap = elap where service = ?", {ids.at(1)});

    const auto cambiados = [this] { return Num("select count(*) from br_services where client = 1 and hend = '16:00:00'"); };
    QStringList primera, segunda;
    bool abiertoTrasPrimera = false;
    QTime finTrasPrimera;
    // Starts at -1 so that the 0 expected later can only come from a real count made by the
    // script.
    int cambiadosTrasPrimera = -1;
    d().guiones << [&](QDialog& dlg) {
        auto& f = static_cast<TFormServicioOL&>(dlg);
        f.ComprobarAdministrador = [] { return true; };
        f.show();
        f.hora_fin->setTime(QTime(16, 0));
        d().mensajes.clear();
        f.BFinalizar->click();
        for (const auto& m : d().mensajes)
            primera << m.texto;
        // The click has returned and the dialog must still be up and not accepted. isVisible() can
        // be true only because the script called show() first.
        abiertoTrasPrimera = f.isVisible() && f.result() != QDialog::Accepted;
        finTrasPrimera = f.hora_fin->time();
        cambiadosTrasPrimera = cambiados();

        // Committing frees the Wednesday row, and the second save then runs with the same edit
        // still in the wizard.
        retenida->confirmar();
        retenida.reset();
        d().mensajes.clear();
        f.BFinalizar->click();
        for (const auto& m : d().mensajes)
            segunda << m.texto;
        return f.result();
    };
    w_->BEditarServ->click();
    // Does nothing if the script already released it. Otherwise the transaction must end before
    // its connection is removed.
    retenida.reset();
    QuitarConexion(otro);

    // Compares the whole list, so a second message or another wording fails as well.
    EXPECT_EQ(primera, QStringList{TextoConflictoBloqueo()});
    EXPECT_TRUE(abiertoTrasPrimera) << "the wizard stays open";
    EXPECT_EQ(finTrasPrimera, QTime(16, 0)) << "with the edit";
    EXPECT_EQ(cambiadosTrasPrimera, 0) << "no day is saved without the others";
    EXPECT_TRUE(segunda.isEmpty()) << segunda.join('|').toStdString();
    EXPECT_EQ(cambiados(), 3);
    EXPECT_EQ(Num("select count(*) from br_services where client = 1 and daysgroup = ?", {ids.first()}), 3);
}

TEST_F(ServiciosOltamar, ResumenesDeFilasGuardadas)
{
    Sql("insert into clients (code, name, bractive, disabled) values (1, 'Alfa', 'T', 'F')");
    const QDate dia(2027, 3, 15);
    const int unaFecha = Fila(1, 0, 0, QTime(9, 0), QTime(13, 0), 2, QVariant(), dia);
    // From 22:00 to 06:00 the window crosses midnight and lasts 8 hours. The 6 hours of this row
    // fit in it and the 9 of the next do not.
    const int noche6 = Fila(1, 2, BitDia(2), QTime(22, 0), QTime(6, 0), 6, QTime(23, 0));
    const int noche9 = Fila(1, 3, BitDia(3), QTime(22, 0), QTime(6, 0), 9, QVariant());
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    const int filasAntes = Num("select count(*) from br_services");

    // What the script reads from the dialog while it is open, kept so the checks can be made after
    // it has closed.
    struct Visto {
        QString texto;
        bool duracion = false;
        bool duracionActiva = false;
        bool limite = false;
        bool finalizarOculto = false;
        QString titulo;
    };
    // Opens the summary of one stored service and returns what it showed. The script writes to the
    // local v by reference, which holds because the click below runs it before the function
    // returns.
    auto resumen = [&](int id) {
        Visto v;
        EXPECT_TRUE(w_->LocalizarServicio(id));
        d().guiones << [&](QDialog& dlg) {
            auto& f = static_cast<TFormServicioOL&>(dlg);
            v.texto = f.resumen->toPlainText();
            v.duracion = f.Check_duracion->isChecked();
            v.duracionActiva = f.duracion->isEnabled();
            v.limite = f.check_hl->isChecked();
            v.finalizarOculto = f.BFinalizar->isHidden() && f.BSiguiente->isHidden();
            v.titulo = f.windowTitle();
            EXPECT_EQ(f.BCancelar->text(), w_->BSalir->text());
            return int(QDialog::Rejected);
        };
        w_->BResumenServ->click();
        return v;
    };
    const Visto a = resumen(unaFecha);
    EXPECT_EQ(a.titulo, "Resumen del servicio");
    EXPECT_TRUE(a.finalizarOculto);
    // A dated row shows its date in place of the weekday list. Its null lh leaves out the limit
    // line, and having no phones gives the "(No definidos)" text.
    EXPECT_TRUE(a.texto.contains("fecha: 15/03/2027"));
    EXPECT_FALSE(a.texto.contains("Válido para los días"));
    EXPECT_FALSE(a.limite);
    EXPECT_FALSE(a.texto.contains("Hora límite de comienzo"));
    EXPECT_TRUE(a.texto.contains("Teléfonos de contacto del servicio:\n        (No definidos)"));

    const Visto b = resumen(noche6);
    EXPECT_TRUE(b.duracion) << "6 hours fit in the 8-hour window";
    EXPECT_TRUE(b.texto.contains("        Duración esperada: 06:00"));
    EXPECT_TRUE(b.texto.contains("        Hora límite de comienzo: 23:00"));
    // The newline right after the name checks that Tuesday is the only day listed.
    EXPECT_TRUE(b.texto.contains("Válido para los días: " + PrimeraMayuscula(NombreDiaCorto(2)) + "\n"));

    const Visto c = resumen(noche9);
    // 9 hours are more than the 8-hour window, so the stored duration is treated as none: box
    // clear, field disabled and no line in the summary.
    EXPECT_FALSE(c.duracion);
    EXPECT_FALSE(c.duracionActiva);
    EXPECT_FALSE(c.texto.contains("Duración esperada"));

    EXPECT_EQ(Num("select count(*) from br_services"), filasAntes) << "a summary writes nothing";
    EXPECT_EQ(Num("select days from br_services where service = ?", {noche6}), BitDia(2));
}

}  // namespace

}  // namespace gestor
