// KorMant as the user gets it: the windows of every part registered as the
// program registers them at start-up, an administrator at the controls.
// Every option of the side bar and every button of the configuration is
// usable, and no path ends in a "not yet available" answer.
#include "kormant/core/menu_principal.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/masterdata/pestanas_operario.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/readers/ajustes_web.h"
#include "kormant/readers/form_ficheros_gsm.h"
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/importar_usb_huellas.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/lanzador.h"
#include "shared/vigia_conexion.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool EsRespuestaNoDisponible(const QString& texto)
{
    return texto.contains(QStringLiteral("No disponible todavía")) || texto.contains(QStringLiteral("todavía no está disponible"))
           || texto.contains(QStringLiteral("no está disponible en esta versión"));
}

}  // namespace

class ProgramaCompleto : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        fabricante_ = dir_fabricante;
        dir_fabricante = tmp_.path() + QStringLiteral("/Korvanel/");
        AbridorGrabador::instancia().limpiar();
    }
    void TearDown() override
    {
        dir_fabricante = fabricante_;
        AbridorGrabador::instancia().limpiar();
        PruebaShell::TearDown();
    }
    QString fabricante_;
};

TEST_F(ProgramaCompleto, TodasLasOpcionesEstanDisponiblesParaElAdministrador)
{
    RegistrarVentanasKorMant();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    // The count below starts once the first activation is over and the link
    // watch's probe holds its own attachment (on a loaded machine it attaches
    // late), so only what the options leave behind tells.
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return v->ActivacionTerminada() && v->VigiaConexion->Sondeos() >= 1; }, 180000))
        << "the first activation did not end";
    Configuracion().check_acceso = true;
    perfil_acceso = 0;
    // What the engine holds for this database, seen from a connection of its own.
    const auto enElMotor = [&] {
        std::pair<int, int> r;
        ConConexionTemporal(ruta_, [&r](QSqlDatabase& c) {
            r.first = ValorUnico(c, QStringLiteral("select count(*) from mon$attachments where mon$system_flag = 0 "
                                                   "and mon$attachment_id <> current_connection"))
                          .toInt();
            r.second = ValorUnico(c, QStringLiteral("select count(*) from mon$transactions where mon$attachment_id <> current_connection"))
                           .toInt();
        });
        return r;
    };
    const std::pair<int, int> alEmpezar = enElMotor();
    const int forzados = CierresForzados();

    // The side bar: every item of every button.
    for (const OpcionMenu& o : OpcionesMenu())
        EXPECT_TRUE(v->OutlookBar->opcionDisponible(o.texto)) << qPrintable(o.texto);
    // Any menu action of the main window.
    for (QAction* a : v->findChildren<QAction*>()) {
        if (!a->text().isEmpty()) {
            EXPECT_TRUE(a->isEnabled()) << qPrintable(a->text());
        }
    }
    // The configuration's buttons.
    // (The calendars button waits for the company's municipality to be chosen.)
    for (QPushButton* b : Formconfig->findChildren<QPushButton*>())
        if (b->objectName() != QStringLiteral("BCalendarioGen")) {
            EXPECT_TRUE(b->isEnabled()) << qPrintable(b->objectName() + QStringLiteral(" ") + b->text());
        }

    // The routines behind the windows' own buttons, whose absence would answer "not yet available".
    EXPECT_TRUE(TFormFiltroPresencia::AbrirOperarios());
    EXPECT_TRUE(TFormFiltroPresencia::AbrirClientes());
    EXPECT_TRUE(Ventanas().fichaOperario);
    EXPECT_TRUE(Ventanas().elegirOperario);
    EXPECT_TRUE(DialogoAsignacionOperarioRegistrado());
    EXPECT_TRUE(DialogoNuevaAsignacionRegistrado());
    EXPECT_TRUE(ImportacionBiometricaRegistrada());
    EXPECT_TRUE(importar_capturas_liahren);
    EXPECT_TRUE(importar_capturas_anviz);
    {
        TFormFicherosGsm gsm;
        EXPECT_TRUE(gsm.descargarM2M);
    }

    // The guards' import from the fingerprint software opens that software's users page alone.
    {
        dialogos().limpiar();
        bool soloUsuarios = false;
        dialogos().guiones = {[&](QDialog& d) {
            auto* anviz = qobject_cast<TFormAnviz*>(&d);
            soloUsuarios = anviz && !anviz->Paginas->isTabVisible(0) && !anviz->Paginas->isTabVisible(1)
                           && anviz->Paginas->currentWidget() == anviz->Tab_oper;
            return int(QDialog::Rejected);
        }};
        TFormImportarOperarios importar;
        importar.BBiometricoClick();
        EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{"FormAnviz"});
        EXPECT_TRUE(soloUsuarios);
        EXPECT_TRUE(dialogos().mensajes.isEmpty());
    }

    // The live-control programs start from beside KorMant or from the edition's installation folder.
    const QString gestor = prueba::EscribirProgramaGrabador(dir_fabricante + QStringLiteral("Dornath/oltamargest"));
    const QString central = prueba::EscribirProgramaGrabador(dir_aplicacion + QStringLiteral("oltamar"));
    v->EjecutarOpcion(QStringLiteral("Administrar servicios"));
    EXPECT_EQ(prueba::ArgumentosGrabados(gestor), QStringList{"/p=KORMANT"});
    v->EjecutarOpcion(QStringLiteral("Supervisar servicios"));
    EXPECT_EQ(prueba::ArgumentosGrabados(central), QStringList({"/s", "/p=KORMANT"}));

    // Remote assistance asks for the session code and opens the support client's address with it.
    dialogos().limpiar();
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(QStringLiteral("123456"));
        return int(QDialog::Accepted);
    }};
    v->EjecutarOpcion(QStringLiteral("Asistencia remota"));
    ASSERT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos[0].endsWith(QStringLiteral("--connect+123456")))
        << qPrintable(AbridorGrabador::instancia().abiertos[0]);

    // Every option run with each window it opens closed straight away: none answers that it is not there.
    dialogos().limpiar();
    for (const OpcionMenu& o : OpcionesMenu()) {
        if (o.texto == QStringLiteral("Salir") || o.texto == QStringLiteral("Comprobar actualizaciones"))
            continue;
        v->EjecutarOpcion(o.texto);
        QCoreApplication::processEvents();
    }
    for (const auto& m : dialogos().mensajes)
        EXPECT_FALSE(EsRespuestaNoDisponible(m.texto)) << qPrintable(m.texto);

    // Every window those options opened is closed again: no attachment and no
    // transaction of theirs is left in the engine, and none had to be aborted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(enElMotor(), alEmpezar);
    EXPECT_EQ(CierresForzados(), forzados);
}
