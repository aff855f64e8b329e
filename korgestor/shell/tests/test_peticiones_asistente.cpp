// What KorCentral's requests do while a service wizard is open in KorGestor,
// on real databases of both editions: the requests arrive through the local
// socket, the wizards are the real ones (editing, new service, summary), and
// the dialog service is scripted. The wizard open keeps the operator's work;
// a request for another service or for a client is answered with why nothing
// opened, one for the service being edited brings its wizard to the front.
#include "korgestor/services/definicion_servicio.h"
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/mensajeria_local.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "ventana_gestor_prueba.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace gestor {

// Outside the anonymous namespace: the tests' own classes derive from the
// fixture.
class VentanaPeticionesPrueba : public TFormMain {
public:
    // Whether the window says it is the active one whatever the window
    // system says.
    bool siempreActiva = true;

protected:
    bool VentanaActiva() const override { return siempreActiva || TFormMain::VentanaActiva(); }
};

class PeticionesAsistente : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        qputenv("HOME", QFile::encodeName(tmp_.path()));
    }
    void TearDown() override
    {
        servidor_.reset();
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
    }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    // A database of the kind with two clients; "Ronda" (12 on Mondays, 13 on
    // Tuesdays, one definition) and "Patrulla" (20) belong to "Alfa". The
    // window is shown and has had its first activation unless `activar` is
    // false: then it is neither.
    void Abrir(quorvex::Clase clase, bool activar = true)
    {
        servidor_.reset();
        w_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        d().limpiar();
        instalacion.tipodatos = clase == quorvex::S ? "KORSEC" : "KORMANT";
        const QString ruta = tmp_.path() + (clase == quorvex::S ? "/korsec.fdb" : "/kormant.fdb");
        prueba::CopiarBaseDatos(ruta, clase);
        instalacion.rutadatos = ruta;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
        Sql("insert into clients (code, name, bractive, disabled) values (1, 'Alfa', 'T', 'F')");
        Sql("insert into clients (code, name, bractive, disabled) values (7, 'Beta', 'T', 'F')");
        const auto fila = [this](int servicio, int dia, int dias, int grupo, const QString& nombre) {
            Sql("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, days, daysgroup, disabled, "
                "bractive, mode, interval) values (?, 1, ?, 'Alfa', ?, '08:00:00', '12:00:00', 'F', ?, ?, 'F', 'T', 0, 60)",
                {servicio, dia, nombre, dias, grupo});
        };
        fila(12, 1, BitDia(1) | BitDia(2), 12, "Ronda");
        fila(13, 2, BitDia(1) | BitDia(2), 12, "Ronda");
        fila(20, 3, BitDia(3), 20, "Patrulla");
        if (clase == quorvex::M)
            Sql("update br_services set elap = 4, lh = hend, identoper = 0, allops = 'T'");
        w_ = std::make_unique<VentanaPeticionesPrueba>();
        w_->FormShow();
        if (activar) {
            w_->FormActivate();
            w_->Timer1->stop();
            w_->show();
        }
        d().limpiar();   // the about box of the first start
        // The window listens as the start-up makes it listen.
        servidor_ = std::make_unique<ServidorVentana>();
        ASSERT_TRUE(servidor_->escuchar(ClaseVentanaGestor(instalacion.tipodatos)));
        QObject::connect(servidor_.get(), &ServidorVentana::mensajeRecibido, w_.get(), &TFormMain::MensajeRecibido);
        // Connected after the window: counts a message once the window has
        // done with it.
        QObject::connect(servidor_.get(), &ServidorVentana::mensajeRecibido, w_.get(), [this] { ++atendidos_; });
    }
    // A request posted as KorCentral posts it, waited for until the window
    // has handled it (a wizard it opens included).
    void Pedir(quint32 mensaje, int codigo)
    {
        const int antes = atendidos_;
        ASSERT_TRUE(PostarMensajeVentana(ClaseVentanaGestor(instalacion.tipodatos), mensaje, codigo));
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return atendidos_ > antes; }));
    }
    void Editar(int servicio) { Pedir(MensajesVentana::WM_EDITSERVICEREQUEST, servicio); }
    void Buscar(int cliente) { Pedir(MensajesVentana::WM_FINDCLIENTREQUEST, cliente); }
    QString Asistente() const { return instalacion.tipodatos == "KORSEC" ? "TFormServicioBR" : "FormServicioOL"; }

    // The wizard's service name each time one opens, then closed.
    void AnotarAsistentes(QStringList& nombres, int veces)
    {
        for (int i = 0; i < veces; ++i)
            d().guiones << [&nombres](QDialog& f) {
                nombres << f.findChild<QLineEdit*>("nombre")->text();
                return int(QDialog::Rejected);
            };
    }

    QTemporaryDir tmp_;
    std::unique_ptr<VentanaPeticionesPrueba> w_;
    std::unique_ptr<ServidorVentana> servidor_;
    int atendidos_ = 0;
};

TEST_F(PeticionesAsistente, ConUnAsistenteAbiertoSeDiceQueNadaSeAbre)
{
    for (const quorvex::Clase clase : {quorvex::S, quorvex::M}) {
        SCOPED_TRACE(clase == quorvex::S ? "Brenvia" : "Oltamar");
        Abrir(clase);

        // Editing "Ronda", opened by KorCentral itself; the operator has
        // typed a new name and not saved it yet.
        bool abierto = false;
        d().guiones << [&](QDialog& f) {
            abierto = true;
            f.show();
            QLineEdit* nombre = f.findChild<QLineEdit*>("nombre");
            EXPECT_EQ(nombre->text(), "Ronda");
            nombre->setText("Ronda de mañana");
            const qsizetype avisos = d().mensajes.size();

            Editar(20);
            EXPECT_EQ(d().mensajes.size(), avisos + 1);
            EXPECT_EQ(d().ultimoTexto(), "Termine o cancele la edición del servicio \"Ronda\" antes de editar el servicio \"Patrulla\".");
            Buscar(7);
            EXPECT_EQ(d().ultimoTexto(), "Termine o cancele la edición del servicio \"Ronda\" antes de buscar el cliente \"Beta\".");
            EXPECT_EQ(w_->ClienteActual(), 1) << "the wizard's client stays current";

            // Tuesday's row of the same definition: its wizard comes to the
            // front, and nothing is said.
            w_->activateWindow();
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == w_.get(); }));
            Editar(13);
            EXPECT_EQ(d().mensajes.size(), avisos + 2);
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == &f; }));
            // KorCentral's request to come to the front leaves the wizard
            // over the window.
            w_->activateWindow();
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == w_.get(); }));
            Pedir(MensajesVentana::WM_RESTOREREQUEST, 0);
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == &f; }));

            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(nombre->text(), "Ronda de mañana") << "the operator's work is left as it was";
            return int(QDialog::Rejected);
        };
        Editar(12);
        ASSERT_TRUE(abierto);
        EXPECT_EQ(d().dialogosEjecutados.join(", ").toStdString(), Asistente().toStdString()) << "no other wizard opened, then or after";

        // A new service for "Alfa".
        ASSERT_TRUE(w_->LocalizarCliente(1));
        d().guiones << [&](QDialog&) {
            Editar(12);
            EXPECT_EQ(d().ultimoTexto(), "Termine o cancele la creación del nuevo servicio antes de editar el servicio \"Ronda\".");
            Buscar(7);
            EXPECT_EQ(d().ultimoTexto(), "Termine o cancele la creación del nuevo servicio antes de buscar el cliente \"Beta\".");
            return int(QDialog::Rejected);
        };
        w_->BNuevoServ->click();

        // The summary of "Ronda": nothing is edited in it, so it is closed
        // first also for its own service.
        ASSERT_TRUE(w_->LocalizarServicio(12));
        d().guiones << [&](QDialog&) {
            Editar(13);
            EXPECT_EQ(d().ultimoTexto(), "Cierre el resumen del servicio \"Ronda\" antes de editarlo.");
            Editar(20);
            EXPECT_EQ(d().ultimoTexto(), "Cierre el resumen del servicio \"Ronda\" antes de editar el servicio \"Patrulla\".");
            Buscar(7);
            EXPECT_EQ(d().ultimoTexto(), "Cierre el resumen del servicio \"Ronda\" antes de buscar el cliente \"Beta\".");
            return int(QDialog::Rejected);
        };
        w_->BResumenServ->click();
        EXPECT_EQ(d().dialogosEjecutados.size(), 3);

        // With every wizard closed, the next request opens its service.
        QString editado;
        d().guiones << [&](QDialog& f) {
            editado = f.findChild<QLineEdit*>("nombre")->text();
            return int(QDialog::Rejected);
        };
        Editar(20);
        EXPECT_EQ(editado, "Patrulla");
        Buscar(7);
        EXPECT_EQ(w_->ClienteActual(), 7);
    }
}


// An edit request opens its service whatever state the window is in when it
// is read: KorCentral keeps the focus, the window is minimised, or it has
// not yet been shown and activated for the first time (the request then
// waits for that first activation).
TEST_F(PeticionesAsistente, UnaPeticionSeCumpleSeaCualSeaElEstadoDeLaVentana)
{
    enum class Estado { OtraActiva, Minimizada, SinActivar };
    for (const Estado estado : {Estado::OtraActiva, Estado::Minimizada, Estado::SinActivar}) {
        SCOPED_TRACE(int(estado));
        Abrir(quorvex::S, estado != Estado::SinActivar);
        w_->siempreActiva = false;
        // KorCentral's summary, where "Editar servicio" was pressed.
        QWidget resumen;
        resumen.setWindowTitle("Resumen del servicio");
        if (estado == Estado::OtraActiva) {
            resumen.show();
            resumen.activateWindow();
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == &resumen; }));
            ASSERT_FALSE(w_->isActiveWindow());
        } else if (estado == Estado::Minimizada) {
            w_->showMinimized();
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->isMinimized(); }));
        }
        QStringList abiertos;
        AnotarAsistentes(abiertos, 1);
        // Read before KorCentral's request to come to the front.
        Editar(20);
        if (estado == Estado::SinActivar) {
            EXPECT_TRUE(abiertos.isEmpty()) << "nothing opens before the window is up";
            w_->Check_infoBR->setChecked(false);
            w_->show();
            w_->FormActivate();
            w_->Timer1->stop();
        }
        EXPECT_EQ(abiertos, QStringList{"Patrulla"});
        EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
        EXPECT_FALSE(w_->isMinimized());
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == w_.get(); })) << "the window comes to the front";
    }
}

// A request that cannot be carried out says why; a client the clients filter
// hides is shown, with the filter cleared.
TEST_F(PeticionesAsistente, LoQueNoSePuedeHacerSeDice)
{
    Abrir(quorvex::S);
    Sql("insert into clients (code, name, bractive, disabled) values (8, 'Gamma', 'F', 'T')");

    Editar(99);
    EXPECT_EQ(d().ultimoTexto(), "No se encuentra el servicio 99: puede haber sido eliminado.");
    Buscar(98);
    EXPECT_EQ(d().ultimoTexto(), "No se encuentra el cliente 98: puede haber sido eliminado.");
    Buscar(8);
    EXPECT_EQ(d().ultimoTexto(), "El cliente \"Gamma\" está dado de baja: no aparece en la lista de clientes.");
    EXPECT_EQ(d().dialogosEjecutados, QStringList{});

    // "Inactivos" hides both clients: the filter goes back to every client.
    w_->rg_activos->button(kFiltroInactivos)->setChecked(true);
    w_->FiltrarClientes();
    ASSERT_FALSE(w_->LocalizarCliente(1));
    const qsizetype dichos = d().mensajes.size();
    QStringList abiertos;
    AnotarAsistentes(abiertos, 1);
    Editar(20);
    EXPECT_EQ(abiertos, QStringList{"Patrulla"});
    EXPECT_EQ(w_->rg_activos->checkedId(), kFiltroTodos);
    w_->rg_activos->button(kFiltroActivos)->setChecked(true);
    Sql("update clients set bractive = 'F' where code = 7");
    w_->FiltrarClientes();
    Buscar(7);
    EXPECT_EQ(w_->ClienteActual(), 7);
    EXPECT_EQ(d().mensajes.size(), dichos);

    // The export window open: it comes to the front with a note over it.
    bool exportando = false;
    d().guiones << [&](QDialog& f) {
        exportando = true;
        f.open();
        Editar(20);
        EXPECT_EQ(d().ultimoTexto(), "Termine o cierre la ventana \"" + f.windowTitle() + "\" antes de editar el servicio \"Patrulla\".");
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == &f; }));
        Buscar(1);
        EXPECT_EQ(d().ultimoTexto(), "Termine o cierre la ventana \"" + f.windowTitle() + "\" antes de buscar el cliente \"Alfa\".");
        EXPECT_EQ(w_->ClienteActual(), 7);
        f.hide();
        return int(QDialog::Rejected);
    };
    w_->BExportar->click();
    ASSERT_TRUE(exportando);
    EXPECT_EQ(d().dialogosEjecutados, (QStringList{"TFormServicioBR", "FormExportarServiciosBR"})) << "no wizard opened over the export";
}

// KorCentral's "Editar servicio" or "Buscar cliente" with KorGestor not
// running starts it with the request on its command line. The start opens
// what it asks without anyone closing the about box first: with the real
// dialogs, the first modal window is the wizard (or none, for a client),
// while the about box stands behind, not modal; closed later, it keeps the
// operator's choice.
TEST_F(PeticionesAsistente, UnArranqueConPeticionNoEsperaAlAcercaDe)
{
    const struct {
        const char* argumento;
        QStringList modales;   // what the operator has to deal with, in order
        int cliente;           // the client shown afterwards
    } casos[] = {
        {"/ES=20", {"TFormServicioBR"}, 1},
        {"/FC=7", {}, 7},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumento);
        Abrir(quorvex::S, false);
        ASSERT_TRUE(w_->Check_infoBR->isChecked()) << "a first start shows the about box";
        LeerLineaComandosGestor({QString::fromLatin1(c.argumento)});
        DialogosQt qt;
        ServicioDialogos::instalar(&qt);
        struct Restaurar {
            ~Restaurar() { ServicioDialogos::instalar(&DialogosGuionados::instancia()); }
        } restaurar;

        // Shown as the start-up shows it: the first activation follows by
        // itself. Whatever modal window comes is noted and closed, so that
        // a box waiting for the operator fails the test instead of hanging it.
        QStringList modales;
        QString servicio;
        bool infoDetras = false;
        w_->show();
        const bool activada = prueba::EsperarConEventos([&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                if (modales.isEmpty() || modales.last() != m->objectName())
                    modales << m->objectName();
                if (m->objectName() == Asistente()) {
                    if (auto* e = m->findChild<QLineEdit*>("nombre"))
                        servicio = e->text();
                    auto* info = w_->findChild<TFormInfoBR*>();
                    infoDetras = info && info->isVisible() && !info->isModal();
                }
                if (auto* dl = qobject_cast<QDialog*>(m))
                    dl->done(QDialog::Rejected);
                else
                    m->close();
                return false;
            }
            return w_->Timer1->isActive();   // the first activation has run to its end
        });
        w_->Timer1->stop();
        ASSERT_TRUE(activada);
        EXPECT_EQ(modales.join(", ").toStdString(), c.modales.join(", ").toStdString());
        if (!c.modales.isEmpty()) {
            EXPECT_EQ(servicio, "Patrulla");
            EXPECT_TRUE(infoDetras) << "the about box stands behind the wizard";
        }
        EXPECT_EQ(w_->ClienteActual(), c.cliente);
        EXPECT_EQ(servicio_pendiente, 0);
        EXPECT_EQ(cliente_pendiente, 0);

        // The about box is still there; the operator closes it asking not to
        // see it again.
        const QPointer<TFormInfoBR> info = w_->findChild<TFormInfoBR*>();
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->isVisible());
        EXPECT_FALSE(info->isModal());
        // "Info" pressed meanwhile brings that box forward, and opens no
        // second one over it (whose tick would then be lost).
        QString segunda;
        QTimer::singleShot(0, w_.get(), [&segunda] {
            if (auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                segunda = m->objectName();
                m->done(QDialog::Rejected);
            }
        });
        w_->activateWindow();
        w_->BInfoClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(segunda, QString());
        EXPECT_EQ(w_->findChildren<TFormInfoBR*>().size(), 1);
        EXPECT_TRUE(info->isVisible());
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return QApplication::activeWindow() == info; }));
        info->CheckNoMostrar->setChecked(true);
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return !info || !info->isVisible(); }));
        EXPECT_FALSE(w_->Check_infoBR->isChecked());
    }
}

}  // namespace gestor
