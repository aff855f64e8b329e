// Control switches, the service search and the phone replacement of the
// main window on a real KORSEC database.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/form_remplazar.h"
#include "korgestor/shell/interruptores_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "shared/columnas_cifradas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace gestor {

// Drives the gestor's main window and its replacement functions against a database created afresh
// for the test, then reads the tables back with SQL. The fixture's helpers insert clients,
// services and phones. Tests that need the window insert their rows first and then call Crear,
// while the replacement and e-mail list tests call the functions directly. Message boxes and
// dialogs go through the shared DialogosGuionados: answers and scripts are queued before the
// action, and the recorded messages are checked after it. The window subclass reports itself
// active and counts edit requests.
class VentanaInterruptoresPrueba : public TFormMain {
protected:
    bool VentanaActiva() const override { return true; }
    // Counts the request instead of running the base class's editing, so the double click test can
    // check that it was made once.
    void EditarServicio() override { ++editados; }

public:
    int editados = 0;
};

class InterruptoresGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        BaseGestor::SetUp();
        // HOME and the ini path both point into the test's temporary folder, so settings kept
        // there stay apart from those of the user running the tests.
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        TFormMain::RutaIni = tmp_.path() + QStringLiteral("/korgestor.ini");
        ruta_ = crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
        // The data type is shared state, set before ConectarBD so that the connection is made with
        // the same type the database was created with. A failed assertion here makes GoogleTest
        // skip the test body.
        instalacion.tipodatos = kKorsecGestor;
        ASSERT_TRUE(ConectarBD());
    }
    void TearDown() override
    {
        // The window goes first, while the base fixture is still set up. Left to the member's
        // destructor, it would outlive BaseGestor::TearDown. RutaIni is static, so it is cleared
        // by hand.
        w_.reset();
        TFormMain::RutaIni.clear();
        BaseGestor::TearDown();
    }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        // The change is confirmed in a transaction of its own, so it lasts after the helper
        // returns. A Transaccion that ends without confirmar is rolled back.
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    // Turns each row into one string with its columns joined by '|', so service 11 with phone 700
    // reads "11|700". It opens no Transaccion, so inside a test's own one it also sees the changes
    // not yet confirmed. Queries that return several rows need an "order by" to compare reliably.
    QStringList Filas(const QString& s, const QVariantList& v = {})
    {
        QStringList r;
        QSqlQuery q = Ejecutar(ConexionPrincipal(), s, v);
        while (Siguiente(q)) {
            QStringList c;
            for (int k = 0; k < q.record().count(); ++k)
                c << TextoBD(q.value(k));
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }
    void Cliente(int code, const QString& name, const QVariant& brcode = {}, bool activo = false)
    {
        Sql("insert into clients (code, name, brcode, bractive, disabled) values (?, ?, ?, ?, 'F')", {code, name, brcode, activo ? "T" : "F"});
    }
    // The client's name is copied from clients by a subselect, which is why client is bound twice
    // and why Cliente must run first: without that row clientname would be null. Empty recipients
    // are stored as null, not as an empty text.
    void Servicio(int service, int client, const QString& servname, int wday, int daysgroup = 0, bool activo = false,
                  const QString& recipients = {}, const QVariant& brcode = {})
    {
        Sql("insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled, daysgroup, "
            "endrecipients, brcode) values (?, ?, ?, (select name from clients where code = ?), ?, '08:00', '09:30', ?, 'F', ?, ?, ?)",
            {service, client, servname, client, wday, activo ? "T" : "F", daysgroup, recipients.isEmpty() ? QVariant() : recipients, brcode});
    }
    void Tel(int service, const QString& tel, bool contact, bool advice = false, bool info = false)
    {
        Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial) values (?, ?, 'x', ?, ?, ?, 'F')",
            {service, tel, contact ? "T" : "F", advice ? "T" : "F", info ? "T" : "F"});
    }
    void Crear()
    {
        w_ = std::make_unique<VentanaInterruptoresPrueba>();
        // The show and activate handlers are called by hand, in that order. The timer is stopped
        // after them so that it cannot act between a test's steps, and messages recorded during
        // the start are dropped so that tests count from zero.
        w_->FormShow();
        w_->FormActivate();
        w_->Timer1->stop();
        DialogosGuionados::instancia().limpiar();
    }
    TPanelBuscarServicios* Panel() { return w_->findChild<TPanelBuscarServicios*>(QStringLiteral("Panel_buscar")); }

    QString ruta_;
    std::unique_ptr<VentanaInterruptoresPrueba> w_;
};

TEST_F(InterruptoresGestor, InterruptoresDeServicioYCliente)
{
    Cliente(1, "Uno");
    Cliente(2, "Dos");
    // Services 11 to 15 share client, name and group 7. Services 20 and 21 both have group 0,
    // which must not join them, and 30 belongs to another client and to group 107, so it must stay
    // untouched.
    for (int d = 1; d <= 5; ++d)
        Servicio(10 + d, 1, "Ronda", d, 7);
    Servicio(20, 1, "Suelto", 6, 0);
    Servicio(21, 1, "Otro suelto", 7, 0);
    Servicio(30, 2, "Ajeno", 1, 7 + 100);
    Crear();

    // A definition of five weekday rows: all of them change.
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(13));
    w_->interr_servicio->click();
    EXPECT_EQ(Filas("select service from br_services where bractive = 'T' order by service"),
              (QStringList{"11", "12", "13", "14", "15"}));
    EXPECT_EQ(DialogosGuionados::instancia().mensajes.size(), 0);

    // One row with group 0: only that row.
    ASSERT_TRUE(w_->LocalizarServicio(20));
    // Selecting service 20 makes the box show that service's own state, still off, so the click
    // below switches it on. Service 21, also in group 0, must not follow.
    EXPECT_FALSE(w_->interr_servicio->isChecked());
    w_->interr_servicio->click();
    EXPECT_EQ(Filas("select service from br_services where bractive = 'T' order by service"),
              (QStringList{"11", "12", "13", "14", "15", "20"}));

    // The client switch on, then off: the client and every service of it.
    ASSERT_TRUE(w_->LocalizarCliente(1));
    // setChecked does not emit clicked, so it only fixes the starting state; the click that
    // follows then surely means "on".
    w_->interr_cliente->setChecked(false);
    w_->interr_cliente->click();
    EXPECT_EQ(Filas("select bractive from clients where code = 1"), QStringList{"T"});
    // Seven is the five weekday rows plus services 20 and 21, so the client switch reaches
    // services whatever their group.
    EXPECT_EQ(Filas("select count(*) from br_services where client = 1 and bractive = 'T'"), QStringList{"7"});
    ASSERT_TRUE(w_->LocalizarCliente(1));
    // A click toggles, so the box must really be on here, or the next click would activate instead
    // of deactivate.
    ASSERT_TRUE(w_->interr_cliente->isChecked());
    w_->interr_cliente->click();
    EXPECT_EQ(Filas("select bractive from clients where code = 1"), QStringList{"F"});
    EXPECT_EQ(Filas("select count(*) from br_services where bractive = 'T'"), QStringList{"0"});

    // Access control on and the administrator's password not given: the
    // switch goes back and nothing is written.
    Sql("delete from cacc");
    // The password goes in as an SQL literal built by LiteralColumnaCifrada, so it is joined to
    // the statement and not bound like the other values.
    Sql("insert into cacc (onoff, padm) values ('T', " + LiteralColumnaCifrada("Jefe") + ")");
    control_acceso = true;
    ASSERT_TRUE(w_->LocalizarCliente(1));
    w_->interr_cliente->click();
    EXPECT_FALSE(w_->interr_cliente->isChecked());
    EXPECT_EQ(Filas("select bractive from clients where code = 1"), QStringList{"F"});
    EXPECT_EQ(Filas("select count(*) from br_services where bractive = 'T'"), QStringList{"0"});
}

TEST_F(InterruptoresGestor, ImportadoAvisaYTodosLosClientes)
{
    Cliente(1, "Uno", "B01-Norte");
    Cliente(2, "Dos");
    Servicio(11, 1, "Ronda", 1, 0, false, {}, "B01-Norte");
    Servicio(12, 2, "Noche", 2);
    Crear();
    auto& d = DialogosGuionados::instancia();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    w_->interr_cliente->click();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.ultimoTexto().startsWith("Aviso importante:")) << d.ultimoTexto().toStdString();

    // Every listed client: the question names how many, No leaves all as it was.
    d.limpiar();
    // Answers are queued before the call that asks: 7 stands for No and 6 for Yes.
    d.respuestas << 7;
    ActivarControlTodosLosClientes(*w_, true);
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, "¿Desea activar el control de todos los clientes filtrados?\rClientes afectados: 2\r\r¿Está seguro?");
    // The one active client is client 1, switched on above; the No neither added client 2 nor
    // switched client 1 off.
    EXPECT_EQ(Filas("select count(*) from clients where bractive = 'T'"), QStringList{"1"});
    d.limpiar();
    d.respuestas << 6;
    ActivarControlTodosLosClientes(*w_, true);
    EXPECT_EQ(d.ultimoTexto(), "Clientes activados con éxito.");
    EXPECT_EQ(Filas("select count(*) from clients where bractive = 'T'"), QStringList{"2"});
    EXPECT_EQ(Filas("select count(*) from br_services where bractive = 'T'"), QStringList{"2"});
    d.limpiar();
    d.respuestas << 6;
    ActivarControlTodosLosClientes(*w_, false);
    EXPECT_EQ(d.ultimoTexto(), "Clientes desactivados con éxito.");
    EXPECT_EQ(Filas("select count(*) from br_services where bractive = 'T'"), QStringList{"0"});
}

TEST_F(InterruptoresGestor, BusquedaDeServicios)
{
    Cliente(1, "Alfa");
    Cliente(2, "Beta");
    Servicio(11, 1, "Ronda", 1, 0, true);
    Servicio(12, 2, "Noche", 3, 0, false, "jefe@x.es, guardia123@x.es");
    Servicio(13, 2, "Tarde", 3);
    Tel(11, "600123456", true);
    Tel(12, "611000000", true);
    Tel(13, "622000000", true);
    Crear();
    TPanelBuscarServicios* p = Panel();
    ASSERT_NE(p, nullptr);
    const auto textos = [&] {
        // Reads the model again at each call, because every search changes its rows.
        QStringList r;
        for (int i = 0; i < p->modelo_buscar->rowCount(); ++i)
            r << p->modelo_buscar->item(i)->text();
        return r;
    };
    // Three digits, not strict: the phone holding them and the service whose
    // report recipients hold them.
    p->Edit_telef->setText(" 123 ");
    // The box itself loses the blanks, and setting the text is enough to run the search.
    EXPECT_EQ(p->Edit_telef->text(), "123");
    EXPECT_EQ(textos(), (QStringList{"600123456: Alfa, Lunes: Ronda de 08:00 a 09:30", "611000000: Beta, Miércoles: Noche de 08:00 a 09:30"}));
    // Strict: only the whole value.
    p->Check_filtrar_estricto->click();
    EXPECT_TRUE(textos().isEmpty());
    p->Edit_telef->setText("622000000");
    EXPECT_EQ(textos(), QStringList{"622000000: Beta, Miércoles: Tarde de 08:00 a 09:30"});
    // The text is a bound value: a quote finds nothing and breaks nothing.
    p->Check_filtrar_estricto->click();
    p->Edit_telef->setText("6' or '1'='1");
    EXPECT_TRUE(textos().isEmpty());
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    // Weekday, active filter and order by day.
    p->Edit_telef->setText("6");
    p->Combo_dia->setCurrentIndex(3);
    p->BFiltrarClick();
    EXPECT_EQ(textos().size(), 2);
    p->Check_filtrar_activos->click();
    EXPECT_TRUE(textos().isEmpty());
    p->Check_filtrar_activos->click();
    p->orden_filtrar->setCurrentIndex(0);
    p->BFiltrarClick();
    EXPECT_EQ(textos().first(), "611000000: Miércoles, de 08:00 a 09:30: Noche en cliente Beta");
    // A double click edits the found service and searches again.
    p->arbol_buscar->setCurrentIndex(p->modelo_buscar->item(0)->index());
    p->arbol_buscarDblClick();
    EXPECT_EQ(w_->editados, 1);
    EXPECT_EQ(w_->ServicioActual(), 12);
    EXPECT_EQ(textos().size(), 2);
}

TEST_F(InterruptoresGestor, ListaDeEmails)
{
    struct Caso {
        QString lista, x, destino, esperado;
        bool cambiado;
    } casos[] = {
        {"a@x.es, b@x.es; c@x.es", "b@x.es", "N@x.es", "a@x.es,n@x.es,c@x.es", true},
        {"A@x.es", "a@x.es", "n@x.es", "n@x.es", true},
        {"a@x.es;a@x.es", "a@x.es", "n@x.es", "n@x.es,n@x.es", true},
        {"ab@x.es, b@x.es", "a@x.es", "n@x.es", "ab@x.es,b@x.es", false},
    };
    for (const Caso& c : casos) {
        bool cambiado = false;
        EXPECT_EQ(RemplazarEnListaEmails(c.lista, c.x, c.destino, cambiado), c.esperado) << c.lista.toStdString();
        EXPECT_EQ(cambiado, c.cambiado) << c.lista.toStdString();
    }
}

TEST_F(InterruptoresGestor, RemplazoPorTiposYAmbitos)
{
    Cliente(1, "Uno");
    Cliente(2, "Dos", "B01-Sur");
    Servicio(11, 1, "A", 1, 0, true, "p@x.es, a@x.es, z@x.es");
    Servicio(12, 1, "B", 2, 0, false, "a@x.es");
    Servicio(13, 2, "C", 3, 0, true, "a@x.es", "B01-Sur");
    Tel(11, "600", true);
    Tel(11, "700", true);   // already has the replacement
    Tel(12, "600", true);
    Tel(12, "a@x.es", false, true);
    Tel(13, "600", true);
    QSqlDatabase db = ConexionPrincipal();
    {
        // Contact phones of the selected client: 12 moves to 700, 11 loses
        // its 600 row (it had 700 already) and both count.
        Transaccion t(db);
        EXPECT_EQ(RemplazarTelefonos(db, {"600", "700", kRemplazoContacto, kAmbitoClienteSeleccionado, 1}), 2);
        EXPECT_EQ(Filas("select service, tel from br_tels where tel in ('600', '700') order by service, tel"),
                  (QStringList{"11|700", "12|700", "13|600"}));
    }
    // All three 600 rows are back once the block ends, so RemplazarTelefonos leaves confirming to
    // its caller.
    EXPECT_EQ(Filas("select count(*) from br_tels where tel = '600'"), QStringList{"3"}) << "not confirmed: rolled back";
    {
        // An address with "Todos": phone rows (not contact ones) and report
        // lists, the middle entry too; the imported client's service stays.
        Transaccion t(db);
        // Three is the phone row of service 12 plus the recipient lists of 11 and 12.
        EXPECT_EQ(RemplazarTelefonos(db, {"a@x.es", "b@x.es", kRemplazoTodos, kAmbitoTodos, 1}), 3);
        EXPECT_EQ(Filas("select service, endrecipients from br_services order by service"),
                  (QStringList{"11|p@x.es,b@x.es,z@x.es", "12|b@x.es", "13|a@x.es"}));
        EXPECT_EQ(Filas("select service from br_tels where tel = 'b@x.es'"), QStringList{"12"});
    }
    {
        // Only the end-of-service reports: the phones table is left alone;
        // only the active services with "activos".
        Transaccion t(db);
        // Only service 11 counts: 12 is inactive, and 13 is active but belongs to the imported
        // client.
        EXPECT_EQ(RemplazarTelefonos(db, {"a@x.es", "b@x.es", kRemplazoEmailFin, kAmbitoActivos, 0}), 1);
        EXPECT_EQ(Filas("select service from br_services where endrecipients containing 'b@x.es'"), QStringList{"11"});
        EXPECT_EQ(Filas("select count(*) from br_tels where tel = 'a@x.es'"), QStringList{"1"});
    }
    {
        // Texts are bound values.
        Transaccion t(db);
        EXPECT_EQ(RemplazarTelefonos(db, {"600' or ''='", "x'y", kRemplazoTodos, kAmbitoTodos, 0}), 0);
    }
}

TEST_F(InterruptoresGestor, DialogoYConfirmacion)
{
    Cliente(1, "Uno");
    Servicio(11, 1, "A", 1);
    Tel(11, "600", true);
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    auto& d = DialogosGuionados::instancia();
    const auto rellenar = [](const QString& o, const QString& de, QCheckBox* TFormRemplazar::*tipo, std::function<void(TFormRemplazar&)> mas = {}) {
        // The script runs later, when the dialog opens, so it captures by value; references to
        // rellenar's arguments would be dead by then. The member pointer tipo chooses which type
        // box to click.
        return [=](QDialog& dlg) -> int {
            auto& f = static_cast<TFormRemplazar&>(dlg);
            EXPECT_EQ(f.Check_servcliselec->text(), "Sólo en el cliente seleccionado: Uno");
            f.origen->setText(o);
            f.destino->setText(de);
            (f.*tipo)->click();
            if (mas)
                mas(f);
            f.BAceptarClick();
            return f.result();
        };
    };
    // Answering No to the count: nothing changes.
    d.guiones << rellenar("600", " 700 ", &TFormRemplazar::Check_telcontacto);
    d.respuestas << 7;
    BRemplazarClick(*w_);
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, "1 teléfonos/emails han sido remplazados.\r\r¿Desea aceptar los cambios?");
    EXPECT_EQ(Filas("select tel from br_tels"), QStringList{"600"});
    // Yes: written.
    d.limpiar();
    d.guiones << rellenar("600", "700", &TFormRemplazar::Check_teltodos);
    d.respuestas << 6;
    BRemplazarClick(*w_);
    EXPECT_EQ(Filas("select tel from br_tels"), QStringList{"700"});
    // Nothing found.
    d.limpiar();
    d.guiones << rellenar("999", "700", &TFormRemplazar::Check_teltodos);
    BRemplazarClick(*w_);
    EXPECT_EQ(d.ultimoTexto(), "No se ha remplazado ningún elemento.");

    // The dialog's checks; an invalid range keeps it open, a valid one asks.
    struct Caso {
        QString origen, destino;
        QCheckBox* TFormRemplazar::*tipo;
        QString aviso;
        bool acepta;
    } casos[] = {
        {"600", "", &TFormRemplazar::Check_teltodos, "Faltan datos necesarios.\r\rPor favor, rellene todos los campos.", false},
        {"600", "a@x.es", &TFormRemplazar::Check_telcontacto, "No puede insertar un email en este tipo de teléfono", false},
        {"600", "700", &TFormRemplazar::check_emailfin, "Este tipo de de destinatario debe ser un email", false},
        {"600-x", "700", &TFormRemplazar::Check_teltodos, "Móvil / email a sustituir:\rEl rango introducido no es válido", false},
        {"1000-1009", "700", &TFormRemplazar::Check_teltodos, "El rango de origen abarca abarca 10 teléfonos\r\r\r¿Está seguro?", true},
    };
    for (const Caso& c : casos) {
        d.limpiar();
        // A new dialog for each case keeps boxes and result from carrying over. Its result starts
        // as Rejected, so a refused entry leaves it there.
        TFormRemplazar f;
        f.origen->setText(c.origen);
        f.destino->setText(c.destino);
        (f.*c.tipo)->click();
        // A range counts both ends: 1000-1009 gives 1009 - 1000 + 1 = 10 phones, the number named
        // in the question.
        f.BAceptarClick();
        ASSERT_EQ(d.mensajes.size(), 1) << c.origen.toStdString();
        EXPECT_EQ(d.mensajes[0].texto, c.aviso);
        EXPECT_EQ(f.result() == QDialog::Accepted, c.acepta) << c.origen.toStdString();
    }
    // One box per group stays checked, also when the checked one is clicked.
    TFormRemplazar f;
    f.Check_telalerta->click();
    EXPECT_FALSE(f.Check_telcontacto->isChecked());
    // A plain check box would go off at this second click; here it must stay on, so that Tipo()
    // still has a chosen type to return.
    f.Check_telalerta->click();
    EXPECT_TRUE(f.Check_telalerta->isChecked());
    EXPECT_EQ(f.Tipo(), kRemplazoAlertas);
}

}  // namespace gestor
