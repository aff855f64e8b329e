// KorGestor's main window on real databases of both kinds: the clients
// filter, the branch offices, the trees, new clients, the branch-office rule,
// export and import checks, the requests of other programs, the services
// running now and a database server that goes away and comes back.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/lectura_arbol.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/mensajeria_local.h"
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "ventana_gestor_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"
#include "tests/support/reloj_fijo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <memory>

#include <gtest/gtest.h>

namespace gestor {

namespace {

class VentanaGestorPrueba : public TFormMain {
public:
    bool activa = true;
    QList<int> editados;   // the service current at each edit
    int creados = 0;

protected:
    bool VentanaActiva() const override { return activa; }
    void EditarServicio() override { editados << ServicioActual(); }
    void CrearServicio() override { ++creados; }
};

class VentanaGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        forzados_ = CierresForzados();
    }
    void TearDown() override
    {
        w_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A read of the tree the window left on its thread ends by itself.
        EXPECT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() == 0 && TLecturaArbol::HilosSueltos() == 0; }, 120000));
        // The window gone, nothing it opened is left in the engine: no other
        // attachment, and on the main connection no transaction but the one
        // counting (where the database is still there to ask).
        try {
            QSqlDatabase db = ConexionPrincipal();
            if (db.isOpen()) {
                EXPECT_EQ(ValorUnico(db, "select count(*) from mon$attachments where mon$system_flag = 0 "
                                         "and mon$attachment_id <> current_connection")
                              .toInt(),
                          0);
                EXPECT_EQ(ValorUnico(db, "select count(*) from mon$transactions where mon$attachment_id = current_connection").toInt(), 1);
            }
        } catch (const ErrorBaseDatos&) {
        }
        EXPECT_EQ(CierresForzados(), forzados_);
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
    }

    // A database of the kind, opened as the main connection, and the window on it.
    void Abrir(quorvex::Clase clase, const QString& cadena = {})
    {
        instalacion.tipodatos = clase == quorvex::S ? "KORSEC" : "KORMANT";
        if (cadena.isEmpty()) {
            ruta_ = tmp_.path() + (clase == quorvex::S ? "/korsec.fdb" : "/kormant.fdb");
            prueba::CopiarBaseDatos(ruta_, clase);
        }
        instalacion.rutadatos = cadena.isEmpty() ? ruta_ : cadena;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, instalacion.rutadatos, error)) << error.toStdString();
    }
    void Crear()
    {
        w_ = std::make_unique<VentanaGestorPrueba>();
        w_->FormShow();
        w_->FormActivate();
        w_->Timer1->stop();
    }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    void Cliente(int code, const QString& name, const QVariant& brcode = {}, bool bractive = false)
    {
        Sql("insert into clients (code, name, brcode, bractive) values (?, ?, ?, ?)", {code, name, brcode, bractive ? "T" : "F"});
    }
    void Servicio(int service, int client, const QString& servname, int wday, bool bractive = false, const QDate& wdate = {},
                  const QTime& hini = QTime(8, 0), const QTime& hend = QTime(9, 30))
    {
        Sql("insert into br_services (service, client, servname, wday, wdate, hini, hend, bractive, disabled) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, 'F')",
            {service, client, servname, wday, wdate, hini, hend, bractive ? "T" : "F"});
    }
    void Filtro(int activos)
    {
        w_->rg_activos->button(activos)->setChecked(true);
        w_->FiltrarClientes();
    }
    QStringList Clientes() const
    {
        QStringList r;
        for (int i = 0; i < w_->modelo_clientes->rowCount(); ++i)
            r << w_->modelo_clientes->index(i, 0).data().toString();
        return r;
    }
    // A row of the clients tree as the tests look at it.
    struct Nodo {
        QPersistentModelIndex i;
        const Nodo* operator->() const { return this; }
        QVariant data(int rol) const { return i.data(rol); }
        QString text() const { return i.data().toString(); }
        int rowCount() const { return i.model()->rowCount(i); }
        QModelIndex index() const { return i; }
        Nodo child(int k) const { return {i.model()->index(k, 0, i)}; }
    };
    Nodo NodoCliente(const QString& texto) const
    {
        const QModelIndexList l = w_->modelo_clientes->match(w_->modelo_clientes->index(0, 0), Qt::DisplayRole, texto, 1, Qt::MatchExactly);
        return {l.isEmpty() ? QModelIndex() : l.first()};
    }
    // The answer typed into the next question dialog.
    static std::function<int(QDialog&)> Responder(const QString& texto)
    {
        return [texto](QDialog& dl) {
            QLineEdit* e = dl.findChild<QLineEdit*>();
            if (!e)
                return int(QDialog::Rejected);
            e->setText(texto);
            return int(QDialog::Accepted);
        };
    }

    QTemporaryDir tmp_;
    QString ruta_;
    std::unique_ptr<VentanaGestorPrueba> w_;
    int forzados_ = 0;
};

TEST_F(VentanaGestor, FiltroDeControlYArbolDeClientes)
{
    Abrir(quorvex::S);
    Cliente(1, "Alfa");
    Servicio(10, 1, "Ronda", 2, true);
    Cliente(2, "Beta");
    Cliente(3, "Gamma", {}, true);
    Sql("insert into clients (code, name, isgroup) values (4, 'Grupo', 'T')");
    Sql("insert into br_tels (service, tel, telname, contact, advice, info) values (10, '600', 'Casa', 'T', 'T', 'T')");
    Crear();

    EXPECT_EQ(w_->BAbrirControl->text(), "Abrir\nControl");
    EXPECT_TRUE(w_->windowTitle().startsWith("Korvanel " + titulo_aplicacion + " Manager v.")) << w_->windowTitle().toStdString();
    EXPECT_EQ(Clientes(), (QStringList{"Alfa", "Beta", "Gamma"}));   // groups are not clients here
    Filtro(kFiltroActivos);
    EXPECT_EQ(Clientes(), (QStringList{"Alfa", "Gamma"}));
    // A client of its own switched off but with a service under control.
    EXPECT_EQ(NodoCliente("Alfa")->data(TFormMain::RolImagen).toInt(), kImgClienteFiltroActivos);
    EXPECT_EQ(NodoCliente("Gamma")->data(TFormMain::RolImagen).toInt(), kImgClienteActivo);
    Filtro(kFiltroInactivos);
    EXPECT_EQ(Clientes(), QStringList{"Beta"});
    Filtro(kFiltroTodos);

    // One level per dataset: the service under its client, the phone under
    // its service, read when the client's branch opens.
    const Nodo alfa = NodoCliente("Alfa");
    EXPECT_EQ(alfa->rowCount(), 0);
    EXPECT_TRUE(w_->modelo_clientes->hasChildren(alfa->index()));
    w_->arbol_clientes->expand(alfa->index());
    ASSERT_EQ(alfa->rowCount(), 1);
    const Nodo ronda = alfa->child(0);
    EXPECT_EQ(ronda->text(), "Ronda: " + NombreDiaSemanaGestor(2) + " de 08:00 a 09:30");
    EXPECT_EQ(ronda->data(TFormMain::RolImagen).toInt(), kImgServicioActivo);
    ASSERT_EQ(ronda->rowCount(), 1);
    EXPECT_EQ(ronda->child(0)->text(), "600 (Casa) [CONTACTO] [ALERTA] [INFORMACION]");
    EXPECT_EQ(ronda->child(0)->data(TFormMain::RolImagen).toInt(), kImgTelInformacion);

    // Choosing a phone counts as choosing its service.
    EXPECT_FALSE(w_->BEditarServ->isEnabled());
    w_->arbol_clientes->setCurrentIndex(ronda->child(0)->index());
    EXPECT_TRUE(w_->BEditarServ->isEnabled());
    EXPECT_EQ(w_->ServicioActual(), 10);
    EXPECT_EQ(w_->ClienteActual(), 1);
    EXPECT_TRUE(w_->interr_servicio->isChecked());
    EXPECT_FALSE(w_->interr_cliente->isChecked());
    // Refiltering keeps the current client and service.
    w_->FiltrarClientes();
    EXPECT_EQ(w_->ServicioActual(), 10);

    // The incremental search: by prefix first, then anywhere in the name.
    w_->Edit_buscar->setText("gam");
    EXPECT_EQ(w_->ClienteActual(), 3);
    EXPECT_TRUE(w_->interr_cliente->isChecked());
    w_->Edit_buscar->setText("ET");
    EXPECT_EQ(w_->ClienteActual(), 2);
    w_->Edit_buscar->setText("zzz");
    EXPECT_EQ(w_->ClienteActual(), 2);
}

TEST_F(VentanaGestor, DelegacionesYFiltroPorOficina)
{
    Abrir(quorvex::S);
    Cliente(1, "Local");
    Cliente(2, "Uno", "B1-10");
    Cliente(3, "Dos", "B1-22");
    Cliente(4, "Tres", "O'K-3");
    Cliente(5, "Cuatro", "B12-1");
    Crear();

    EXPECT_EQ(w_->Combo_deleg->count(), 5);
    EXPECT_EQ(w_->Combo_deleg->itemText(2), "B1");
    EXPECT_EQ(w_->Combo_deleg->itemText(3), "B12");
    EXPECT_EQ(w_->Combo_deleg->itemText(4), "O'K");

    w_->Combo_deleg->setCurrentIndex(1);
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), QStringList{"Local"});
    // "B1" takes B1-… and not B12-….
    w_->Combo_deleg->setCurrentIndex(2);
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), (QStringList{"Dos [B1-22]", "Uno [B1-10]"}));
    // A quote in a branch code is a value like any other.
    w_->Combo_deleg->setCurrentIndex(4);
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), QStringList{"Tres [O'K-3]"});

    // The choice survives a refill while its text exists.
    w_->Combo_deleg->setCurrentIndex(2);
    Cliente(6, "Cinco", "A0-5");
    w_->CargarDelegaciones();
    EXPECT_EQ(w_->Combo_deleg->currentText(), "B1");
    EXPECT_EQ(w_->Combo_deleg->currentIndex(), 3);
    Sql("delete from clients where brcode starting with 'B1-'");
    w_->CargarDelegaciones();
    EXPECT_EQ(w_->Combo_deleg->currentIndex(), 0);
}

TEST_F(VentanaGestor, ServicioDeUnaFechaYCuadranteSemanal)
{
    Abrir(quorvex::S);
    Cliente(1, "Alfa");
    Servicio(10, 1, "Feria", 0, false, QDate(2026, 3, 5), QTime(22, 0), QTime(6, 0));
    Servicio(11, 1, "Ronda", 2, true);
    Crear();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    const Nodo alfa = NodoCliente("Alfa");
    w_->arbol_clientes->expand(alfa->index());
    QStringList servicios;
    for (int i = 0; i < alfa->rowCount(); ++i)
        servicios << alfa->child(i)->text();
    EXPECT_TRUE(servicios.contains("Feria: 05/03/26, " + NombreDiaCorto(4) + " de 22:00 a 06:00")) << servicios.join('|').toStdString();

    ASSERT_EQ(w_->modelo_dias->rowCount(), 7);
    int enCuadrante = 0;
    for (int d = 0; d < 7; ++d) {
        QStandardItem* dia = w_->modelo_dias->item(d);
        EXPECT_EQ(dia->text(), NombreDiaSemanaGestor(d + 1));
        EXPECT_EQ(dia->data(TFormMain::RolImagen).toInt(), kImgDiaSemana);
        enCuadrante += dia->rowCount();
    }
    EXPECT_EQ(enCuadrante, 1);
    ASSERT_EQ(w_->modelo_dias->item(1)->rowCount(), 1);
    EXPECT_EQ(w_->modelo_dias->item(1)->child(0)->text(), "Ronda: 08:00 -> 09:30");
    EXPECT_EQ(w_->modelo_dias->item(1)->child(0)->data(TFormMain::RolImagen).toInt(), kImgServicioActivo);
}

TEST_F(VentanaGestor, ZonasYCodigoAlternativoEnOltamar)
{
    Abrir(quorvex::M);
    Sql("insert into zones (code, name) values (7, 'Norte')");
    Sql("insert into clients (code, name, zone, altcode) values (1, 'Alfa', 7, 'X''1')");
    Sql("insert into clients (code, name, altcode) values (2, 'Beta', 'Y2')");
    Sql("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) values (10, 1, 'Ronda', 1, '08:00', '09:00', 'F', 'F')");
    Sql("insert into br_tels (service, tel, telname, contact, initial) values (10, '600', 'Casa', 'T', 'T')");
    Crear();
    EXPECT_EQ(Clientes(), (QStringList{"Alfa", "Beta"}));
    w_->arbol_clientes->expand(NodoCliente("Alfa")->index());
    EXPECT_EQ(NodoCliente("Alfa")->child(0)->child(0)->data(TFormMain::RolImagen).toInt(), kImgTelContacto);

    const int norte = w_->combo_zona->findText("Norte");
    ASSERT_GT(norte, 0);
    w_->combo_zona->setCurrentIndex(norte);
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), QStringList{"Alfa"});
    w_->combo_zona->setCurrentIndex(0);
    const int y2 = w_->combo_codalt->findText("Y2");
    ASSERT_GT(y2, 0);
    w_->combo_codalt->setCurrentIndex(y2);
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), QStringList{"Beta"});
    w_->combo_codalt->setCurrentIndex(w_->combo_codalt->findText("X'1"));
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), QStringList{"Alfa"});
}

TEST_F(VentanaGestor, NuevoCliente)
{
    Abrir(quorvex::S);
    // Codes of our own far from the generator's.
    Cliente(101, "Importado", "B1-10");
    Crear();
    auto& d = DialogosGuionados::instancia();

    // A branch office shown and no access control: the administrator check
    // refuses with its own message, then the warning; nothing is created.
    w_->Combo_deleg->setCurrentIndex(2);
    d.limpiar();
    w_->BNuevoCliClick();
    ASSERT_GE(d.mensajes.size(), 2);
    EXPECT_EQ(d.mensajes.last().texto, "No puede crear clientes de otra delegación.\r\nDebe seleccionar los clientes locales.");
    EXPECT_EQ(ValorUnico(ConexionPrincipal(), "select count(*) from clients").toInt(), 1);

    // Created but hidden by the filter: the message names "Todos".
    w_->Combo_deleg->setCurrentIndex(0);
    Filtro(kFiltroActivos);
    d.limpiar();
    d.guiones << Responder("Bar O'Neill");
    w_->BNuevoCliClick();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.ultimoTexto().contains("Seleccione \"Todos\" en el filtro")) << d.ultimoTexto().toStdString();
    EXPECT_EQ(ValorUnico(ConexionPrincipal(), "select count(*) from clients where name = ?", {"Bar O'Neill"}).toInt(), 1);

    // Shown: it becomes the current client, without a message.
    Filtro(kFiltroTodos);
    d.limpiar();
    d.guiones << Responder("Cafetería");
    w_->BNuevoCliClick();
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_EQ(w_->ClienteActual(), ValorUnico(ConexionPrincipal(), "select code from clients where name = ?", {"Cafetería"}).toInt());
    // Cancelled: nothing.
    d.limpiar();
    w_->BNuevoCliClick();
    EXPECT_EQ(ValorUnico(ConexionPrincipal(), "select count(*) from clients").toInt(), 3);
}

TEST_F(VentanaGestor, ReglaDeDelegacionYSinCliente)
{
    Abrir(quorvex::S);
    Crear();
    auto& d = DialogosGuionados::instancia();
    w_->BNuevoServClick();
    EXPECT_EQ(d.ultimoTexto(), "Antes debe crear algún cliente.");
    EXPECT_EQ(w_->creados, 0);

    Cliente(1, "Importado", "B1-10");
    Servicio(10, 1, "Ronda", 1);
    Cliente(2, "Local");
    w_->FiltrarClientes();
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(10));
    d.limpiar();
    w_->BEditarServClick();
    EXPECT_EQ(d.ultimoTexto(), "No se permite editar un servicio de otra delegación.\r\nDebe ser modificado en el origen, y posteriormente re-importado.");
    EXPECT_TRUE(w_->editados.isEmpty());
    d.limpiar();
    w_->BNuevoServClick();
    EXPECT_TRUE(d.ultimoTexto().startsWith("No se permite crear servicios de otra delegación."));
    EXPECT_EQ(w_->creados, 0);

    ASSERT_TRUE(w_->LocalizarCliente(2));
    w_->BNuevoServClick();
    EXPECT_EQ(w_->creados, 1);

    // With access control on: the administrator's password lets the edit go
    // on after the warning about the next import; a wrong one refuses it.
    if (ValorUnico(ConexionPrincipal(), "select count(*) from cacc").toInt() == 0)
        Sql("insert into cacc (onoff) values ('F')");
    Sql("update cacc set onoff = 'T', padm = " + LiteralColumnaCifrada("Llave'1"));
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(10));
    d.limpiar();
    d.guiones << Responder("otra");
    w_->BEditarServClick();
    EXPECT_TRUE(w_->editados.isEmpty());
    EXPECT_TRUE(d.ultimoTexto().startsWith("No se permite editar un servicio de otra delegación."));
    d.limpiar();
    d.guiones << Responder("Llave'1");
    w_->BEditarServClick();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.ultimoTexto().startsWith("Aviso importante:\rLas modificaciones que haga")) << d.ultimoTexto().toStdString();
    EXPECT_EQ(w_->editados, QList<int>{10});
}

TEST_F(VentanaGestor, ExportarEImportarComprueban)
{
    Abrir(quorvex::S);
    Crear();
    auto& d = DialogosGuionados::instancia();
    // No service and no imported client: the warning, then the export window.
    w_->BExportarClick();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, "No hay nigún servicio definido.");
    ASSERT_FALSE(d.dialogosEjecutados.isEmpty());
    EXPECT_EQ(d.dialogosEjecutados.last(), "FormExportarServiciosBR");

    Cliente(1, "Importado", "B1-10");
    d.limpiar();
    w_->BExportarClick();
    EXPECT_TRUE(d.ultimoTexto().startsWith("Se han detectado servicios importados"));

    Sql("update configqx set brcode = 'MAD'");
    d.limpiar();
    const QStringList antes = Clientes();
    w_->BImportarClick();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.ultimoTexto(), "Se ha encontrato un código de exportación.\rUn sistema no puede actuar a la vez como exportador e importador de servicios.");
    EXPECT_EQ(Clientes(), antes);

    // Without an export code the import window opens.
    Sql("update configqx set brcode = null");
    d.limpiar();
    w_->BImportarClick();
    ASSERT_FALSE(d.dialogosEjecutados.isEmpty());
    EXPECT_EQ(d.dialogosEjecutados.last(), "FormImportarServiciosBR");
}

TEST_F(VentanaGestor, PeticionesDeOtrosProgramas)
{
    Abrir(quorvex::S);
    Cliente(1, "Alfa");
    Servicio(12, 1, "Ronda", 1);
    Cliente(7, "Beta");
    Crear();
    // The window listens as the start-up makes it listen.
    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(ClaseVentanaGestor("KORSEC")));
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, w_.get(), &TFormMain::MensajeRecibido);
    const auto esperar = [](const std::function<bool()>& hecho) {
        QDeadlineTimer fin(3000);
        while (!hecho() && !fin.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return hecho();
    };

    ASSERT_TRUE(PostarMensajeVentana("KOR-BRENMAN", MensajesVentana::WM_EDITSERVICEREQUEST, 12));
    ASSERT_TRUE(esperar([&] { return !w_->editados.isEmpty(); }));
    EXPECT_EQ(w_->editados, QList<int>{12});

    ASSERT_TRUE(PostarMensajeVentana("KOR-BRENMAN", MensajesVentana::WM_FINDCLIENTREQUEST, 7));
    ASSERT_TRUE(esperar([&] { return w_->ClienteActual() == 7; }));

    // A restore request brings a minimised window back.
    w_->showMinimized();
    ASSERT_TRUE(w_->isMinimized());
    ASSERT_TRUE(PostarMensajeVentana("KOR-BRENMAN", MensajesVentana::WM_RESTOREREQUEST));
    ASSERT_TRUE(esperar([&] { return !w_->isMinimized(); }));
    // A refresh request reads the clients again.
    Cliente(8, "Gamma");
    ASSERT_TRUE(PostarMensajeVentana("KOR-BRENMAN", MensajesVentana::WM_REFRESHDATA));
    EXPECT_TRUE(esperar([&] { return w_->modelo_clientes->rowCount() == 3; }));

    // A code pending from the start wins over the message's.
    w_->editados.clear();
    servicio_pendiente = 12;
    w_->EditServiceRequest(99);
    EXPECT_EQ(w_->editados, QList<int>{12});
    EXPECT_EQ(servicio_pendiente, 0);

    // With a service wizard open nothing else opens, the operator is told
    // why, and the pending code goes.
    w_->editados.clear();
    QDialog asistente;
    asistente.setObjectName("TFormServicioBR");
    servicio_pendiente = 12;
    DialogosGuionados::instancia().limpiar();
    w_->EditServiceRequest(12);
    EXPECT_TRUE(w_->editados.isEmpty());
    EXPECT_EQ(servicio_pendiente, 0);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith("Termine o cancele"));
    asistente.setObjectName("otro");

    // In the background (KorCentral keeps the focus) a request is carried
    // out all the same; an unknown service is told.
    w_->activa = false;
    ASSERT_TRUE(w_->LocalizarCliente(1));
    w_->FindClientRequest(7);
    EXPECT_EQ(w_->ClienteActual(), 7);
    w_->EditServiceRequest(12);
    EXPECT_EQ(w_->editados, QList<int>{12});
    w_->activa = true;
    w_->editados.clear();
    w_->EditServiceRequest(4242);
    EXPECT_TRUE(w_->editados.isEmpty());
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), "No se encuentra el servicio 4242: puede haber sido eliminado.");
}

TEST_F(VentanaGestor, PendientesDelArranque)
{
    Abrir(quorvex::S);
    Cliente(1, "Alfa");
    Servicio(12, 1, "Ronda", 1);
    Cliente(7, "Beta");
    // /ES= wins over /FC=; both are consumed by the first activation.
    servicio_pendiente = 12;
    cliente_pendiente = 7;
    Crear();
    EXPECT_EQ(w_->editados, QList<int>{12});
    EXPECT_EQ(w_->ClienteActual(), 1);
    EXPECT_EQ(servicio_pendiente, 0);
    EXPECT_EQ(cliente_pendiente, 0);

    w_.reset();
    cliente_pendiente = 7;
    Crear();
    EXPECT_TRUE(w_->editados.isEmpty());
    EXPECT_EQ(w_->ClienteActual(), 7);
    EXPECT_EQ(cliente_pendiente, 0);
    // Later activations do nothing more.
    cliente_pendiente = 1;
    w_->FormActivate();
    EXPECT_EQ(w_->ClienteActual(), 7);
}

TEST_F(VentanaGestor, ServiciosEnCursoYMargenes)
{
    // The windows reach an hour back and ahead of now.
    KOR_A_MEDIODIA();
    Abrir(quorvex::S);
    Cliente(1, "Alfa", "B1-10");
    const QDateTime ahora = Ahora();
    // Under way now, and one that ended three minutes ago.
    Servicio(10, 1, "Ronda", ahora.date().dayOfWeek(), true, {}, ahora.time().addSecs(-3600), ahora.time().addSecs(3600));
    Servicio(11, 1, "Cierre", ahora.date().dayOfWeek(), true, {}, ahora.time().addSecs(-3600), ahora.time().addSecs(-180));
    Sql("update br_services set clientname = 'Alfa', brcode = 'B1-10'");
    Sql("update or insert into br_config (one, cntcmrgnpant, cntcmrgnini, cntcmrgnend) values (0, 'F', 10, 10) matching (one)");
    Crear();
    const auto textos = [this] {
        QStringList r;
        for (int i = 0; i < w_->modelo_ahora->rowCount(); ++i)
            r << w_->modelo_ahora->item(i)->text();
        return r;
    };
    // The list is read off the window thread and painted when it comes.
    const auto leida = [this] { return prueba::EsperarConEventos([this] { return !w_->LeyendoServiciosEnCurso(); }); };
    // Without the screen margins both are asked with 0.
    ASSERT_TRUE(leida());
    EXPECT_EQ(textos(), QStringList{"Ronda en cliente Alfa [B1-10]"});
    Sql("update br_config set cntcmrgnpant = 'T'");
    w_->BAhoraClick();
    ASSERT_TRUE(leida());
    EXPECT_EQ(textos().size(), 2) << textos().join('|').toStdString();

    // A double click follows the service into the clients tree and edits it.
    w_->arbol_ahora->setCurrentIndex(w_->modelo_ahora->item(0)->index());
    w_->arbol_ahoraDblClick();
    EXPECT_EQ(w_->editados.size(), 0);   // imported client, no access control: refused
    EXPECT_EQ(w_->ServicioActual(), w_->modelo_ahora->item(0)->data(TFormMain::RolCodigo).toInt());
    // Hidden by the filter: the information message.
    w_->Combo_deleg->setCurrentIndex(1);
    w_->FiltrarClientes();
    DialogosGuionados::instancia().limpiar();
    w_->arbol_ahoraDblClick();
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
              "No se puede encontrar el servicio en la lista.\rRevise los filtros de clientes y servicios.");
}

// The program's own refresh of the services running now reads on a thread
// of its own: behind a link that takes 1 to 2 s per packet, and with the
// server stopped, the window's loop keeps turning while it runs; a tick that
// comes meanwhile does not start a second read; the list shows what was
// read; and a loss shows no box.
TEST_F(VentanaGestor, RefrescoDeServiciosEnCursoSinDetenerLaVentana)
{
    KOR_A_MEDIODIA();
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    ruta_ = servidor.carpetaDatos() + "/korsec.fdb";
    prueba::CopiarBaseDatos(ruta_, quorvex::S);
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    Abrir(quorvex::S, QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_));
    Cliente(1, "Alfa");
    Crear();
    // Only the refresh is measured: the link watch's own questions on the
    // window's connection are left out.
    if (auto* t = w_->VigiaConexion->findChild<QTimer*>(QStringLiteral("vigia_comprobacion")))
        t->stop();
    const auto leida = [this] { return prueba::EsperarConEventos([this] { return !w_->LeyendoServiciosEnCurso(); }, 180000); };
    const auto codigos = [this] {
        QList<int> r;
        for (int i = 0; i < w_->modelo_ahora->rowCount(); ++i)
            r << w_->modelo_ahora->item(i)->data(TFormMain::RolCodigo).toInt();
        return r;
    };
    const auto girar = [](int ms) { prueba::EsperarConEventos([] { return false; }, ms); };
    ASSERT_TRUE(leida());
    EXPECT_TRUE(codigos().isEmpty());
    auto& d = DialogosGuionados::instancia();
    d.limpiar();

    // A service under way now, written beside the relay.
    const QDateTime ahora = Ahora();
    ConConexionTemporal(servidor.cadena(ruta_), [&](QSqlDatabase& db) {
        Transaccion t(db);
        Ejecutar(db, "insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                     "values (10, 1, 'Ronda', ?, ?, ?, 'T', 'F')",
                 {ahora.date().dayOfWeek(), ahora.time().addSecs(-3600), ahora.time().addSecs(3600)});
        t.confirmar();
    });

    relevo.retrasar(1000, 2000);
    long long sola = 0;
    {
        const prueba::PulsoBucle pulso;
        const long long antes = relevo.idasYVueltas();
        w_->Timer1Timer();
        ASSERT_TRUE(leida());
        sola = relevo.idasYVueltas() - antes;
        EXPECT_LT(pulso.mayorPausa(), 2000);
    }
    EXPECT_EQ(codigos(), QList<int>{10});
    ASSERT_GT(sola, 0);
    {
        // The ticks that come while a read runs add none of their own.
        const prueba::PulsoBucle pulso;
        const long long antes = relevo.idasYVueltas();
        w_->Timer1Timer();
        for (int i = 0; i < 3 && w_->LeyendoServiciosEnCurso(); ++i) {
            girar(500);
            w_->Timer1Timer();
        }
        ASSERT_TRUE(leida());
        EXPECT_LT(relevo.idasYVueltas() - antes, 2 * sola);
        EXPECT_LT(pulso.mayorPausa(), 2000);
    }
    EXPECT_EQ(codigos(), QList<int>{10});

    // The server stops: the refresh finds it, the list stays as it was read,
    // and the watch says so in the status bar, without a box.
    relevo.retrasar(0, 0);
    servidor.parar();
    {
        const prueba::PulsoBucle pulso;
        w_->Timer1Timer();
        ASSERT_TRUE(leida());
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->EnlacePerdido(); }, 120000));
        EXPECT_LT(pulso.mayorPausa(), 2000);
    }
    EXPECT_EQ(w_->StatusBar[2]->text(), "Sin conexión con la base de datos");
    EXPECT_EQ(codigos(), QList<int>{10});
    EXPECT_TRUE(d.mensajes.isEmpty()) << d.ultimoTexto().toStdString();
}

TEST_F(VentanaGestor, BaseDeDatosParadaUnAvisoYReintentos)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    ruta_ = servidor.carpetaDatos() + "/korsec.fdb";
    prueba::CopiarBaseDatos(ruta_, quorvex::S);
    Abrir(quorvex::S, servidor.cadena(ruta_));
    Cliente(1, "Alfa");
    Crear();
    ASSERT_EQ(Clientes(), QStringList{"Alfa"});
    auto& d = DialogosGuionados::instancia();
    d.limpiar();

    servidor.parar();
    // The refresh finds the link lost: the watch says so once, and the
    // refresh waits for the link from then on.
    w_->Timer1Timer();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->EnlacePerdido(); }));
    EXPECT_EQ(w_->StatusBar[2]->text(), "Sin conexión con la base de datos");
    EXPECT_TRUE(w_->Timer1->isActive());
    // The other handlers keep the previous data and say nothing.
    w_->Timer1Timer();
    w_->FiltrarClientes();
    w_->RefreshData();
    w_->BAhoraClick();
    EXPECT_EQ(Clientes(), QStringList{"Alfa"});
    EXPECT_TRUE(d.mensajes.isEmpty()) << d.ultimoTexto().toStdString();

    // Once the server is back the watch's retries open the connection again
    // and the status bar says when.
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->EnlacePerdido(); }, 120000));
    EXPECT_TRUE(w_->StatusBar[2]->text().startsWith("Conexión con la base de datos restablecida a las")) << w_->StatusBar[2]->text().toStdString();
    Cliente(2, "Beta");
    w_->FiltrarClientes();
    EXPECT_EQ(Clientes(), (QStringList{"Alfa", "Beta"}));
}

TEST_F(VentanaGestor, ValoresGuardadosAlCerrar)
{
    Abrir(quorvex::S);
    Cliente(1, "Uno", "B1-10");
    auto& d = DialogosGuionados::instancia();
    // The about box at the first activation, "No volver a mostrar" ticked.
    d.guiones << [](QDialog& dl) {
        dl.findChild<QCheckBox*>("CheckNoMostrar")->setChecked(true);
        return int(QDialog::Accepted);
    };
    Crear();
    EXPECT_EQ(d.dialogosEjecutados.size(), 1);
    EXPECT_FALSE(w_->Check_infoBR->isChecked());
    // "Info" shows it with the box ticked as stored, and takes it back.
    d.guiones << [](QDialog& dl) {
        EXPECT_TRUE(dl.findChild<QCheckBox*>("CheckNoMostrar")->isChecked());
        dl.findChild<QCheckBox*>("CheckNoMostrar")->setChecked(false);
        return int(QDialog::Accepted);
    };
    w_->BInfoClick();
    EXPECT_TRUE(w_->Check_infoBR->isChecked());
    w_->Check_infoBR->setChecked(false);
    w_->rg_activos->button(kFiltroInactivos)->setChecked(true);
    w_->Combo_deleg->setCurrentIndex(2);

    // The close asks; "No" keeps the window.
    w_->show();
    d.limpiar();
    d.respuestas << 7;
    EXPECT_FALSE(w_->close());
    EXPECT_EQ(d.ultimoTexto(), "¿Desea cerrar el programa?");
    d.respuestas << 6;
    EXPECT_TRUE(w_->close());

    w_ = std::make_unique<VentanaGestorPrueba>();
    w_->FormShow();
    EXPECT_FALSE(w_->Check_infoBR->isChecked());
    EXPECT_EQ(w_->rg_activos->checkedId(), kFiltroInactivos);
    EXPECT_EQ(w_->Combo_deleg->currentText(), "B1");
    EXPECT_EQ(w_->PerfilGuardado(), 0);
}

}  // namespace

}  // namespace gestor
