// The whole program's windows as its main registers them: every option of
// the main window (top bar, client and service buttons, the services menu)
// does its work in both editions, and none answers "No disponible todavía".
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/registro_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace gestor {

// Fixture that gives the test a temporary directory for its databases, ini file, Temp and Export
// folders, and puts the program's global state at known values in SetUp. TearDown closes the main
// connection before the directory goes, since tmp_ is destroyed with the fixture, after TearDown
// has run.
class ProcesoGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // unixODBC looks for its system ini files in this directory, so the machine's own data
        // sources do not take part.
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        dir_temp = tmp_.path() + "/Temp/";
        dir_export = tmp_.path() + "/Export/";
        QDir().mkpath(dir_temp);
        QDir().mkpath(dir_export);
        DialogosGuionados::instancia().limpiar();
        EstablecerCredenciales({});
        servicio_pendiente = 0;
        cliente_pendiente = 0;
        perfil_acceso = 0;
        control_acceso = false;
        TFormMain::RutaIni = tmp_.path() + "/korgestor.ini";
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
        perfil_acceso = -1;
        DialogosGuionados::instancia().limpiar();
    }
    // Runs one statement in its own transaction on the main connection. The commit is reached only
    // if Ejecutar returns, so a statement that throws is not confirmed here.
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }

    QTemporaryDir tmp_;
};

TEST_F(ProcesoGestor, NingunaOpcionSinHacer)
{
    RegistrarVentanasGestor();
    // The database file is named after the edition (KORMANT.fdb, then KORSEC.fdb), so the second
    // pass starts from its own copy and not from the first pass's rows.
    for (const quorvex::Clase clase : {quorvex::M, quorvex::S}) {
        const QString edicion = clase == quorvex::S ? "KORSEC" : "KORMANT";
        SCOPED_TRACE(edicion.toStdString());
        instalacion.tipodatos = edicion;
        instalacion.rutadatos = tmp_.path() + "/" + edicion + ".fdb";
        prueba::CopiarBaseDatos(instalacion.rutadatos, clase);
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, instalacion.rutadatos, error)) << error.toStdString();
        Sql("insert into clients (code, name, bractive) values (1, 'Almacenes Sol', 'T')");
        Sql("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
            "values (10, 1, 'Ronda', 1, '22:00', '06:00', 'T', 'F')");
        Sql("insert into br_tels (service, tel, telname, contact) values (10, '600111222', 'Juan', 'T')");

        std::unique_ptr<VentanaPrincipalGestor> principal = CrearVentanaPrincipalGestor();
        ASSERT_TRUE(principal);
        auto* w = dynamic_cast<TFormMain*>(principal->Ventana());
        ASSERT_TRUE(w) << "the program registers KorGestor's main window";
        w->FormShow();
        w->show();
        w->FormActivate();
        // Stopped after the activation so that no timeout of it falls between an option and the
        // checks made on that option.
        w->Timer1->stop();
        // The client and service buttons need something selected to work on, so both rows inserted
        // above are located before any option is tried.
        ASSERT_TRUE(w->LocalizarCliente(1));
        ASSERT_TRUE(w->LocalizarServicio(10));

        // A window opened without the dialog service is closed (and counted)
        // at once, so that no option can hold the test.
        int cerradas = 0;
        // A modal box runs its own event loop and does not return until it is closed. A timer
        // still fires inside that loop, which lets the test close the box from within the option's
        // own call.
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, [&cerradas] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                ++cerradas;
                m->close();
            }
            if (QWidget* p = QApplication::activePopupWidget()) {
                ++cerradas;
                p->close();
            }
        });
        vigia.start(200);

        DialogosGuionados& g = DialogosGuionados::instancia();
        // Tries one option: clears the recorded dialogs, notes the state before, runs the action,
        // then compares. SCOPED_TRACE puts the option's name in any failure, as the checks are
        // shared by the buttons and the menu entries.
        const auto probar = [&](const QString& nombre, const std::function<void()>& accion) {
            SCOPED_TRACE(nombre.toStdString());
            g.limpiar();
            // Questions are answered No, so nothing is deleted or switched.
            for (int i = 0; i < 10; ++i)
                g.respuestas << RespuestaMensaje::No;
            const int antes = cerradas;
            const bool interruptor = w->interr_servicio->isChecked();
            // Guarded pointers turn null when their widget is deleted. A new window that happens
            // to get the address of one deleted during the action is therefore still seen as new.
            QList<QPointer<QWidget>> previas;
            for (QWidget* t : QApplication::topLevelWidgets())
                previas << t;
            accion();
            QCoreApplication::processEvents();
            QStringList nuevas;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && !previas.contains(QPointer<QWidget>(t))) {
                    nuevas << t->objectName();
                    t->close();
                }
            for (const auto& m : g.mensajes)
                EXPECT_NE(m.texto, QStringLiteral("No disponible todavía"));
            // A message, a window, or (the control switches) the switch moved.
            EXPECT_TRUE(!g.mensajes.isEmpty() || !g.dialogosEjecutados.isEmpty() || cerradas > antes || !nuevas.isEmpty()
                        || w->interr_servicio->isChecked() != interruptor)
                << "the option did nothing";
        };
        for (QPushButton* b : {w->BListar, w->BExportar, w->BImportar, w->BInformesBR, w->BInfo, w->BNuevoCli, w->BNuevoServ,
                               w->BEditarServ, w->BResumenServ, w->BEventosServ, w->BEliminaServ})
            probar(b->objectName(), [b] {
                // A click on a disabled button does nothing, so this tells a disabled button apart
                // from one without effect. The assertion leaves just this lambda; probar goes on
                // with its checks.
                ASSERT_TRUE(b->isEnabled());
                b->click();
            });
        // The services menu, entry by entry.
        emit w->arbol_clientes->customContextMenuRequested(QPoint(5, 5));
        const QList<QAction*> entradas = w->menu_servicios->actions();
        w->menu_servicios->close();
        ASSERT_GE(entradas.size(), 9);
        for (QAction* a : entradas) {
            // Triggering a disabled action has no effect and would fail the "did nothing" check,
            // so such entries are passed over along with the separators.
            if (a->isSeparator() || !a->isEnabled())
                continue;
            probar(a->text(), [a] { a->trigger(); });
        }
        vigia.stop();
        // The window goes before the connection it works on is closed, and before the next
        // edition's window is made.
        principal.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
    }
}

}  // namespace gestor
