// KorMant's version check and support e-mails through the main window's
// hooks, and the configuration's "Sincronizar ahora" and "Comprobar ahora".
#include "kormant/core/red_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/servidor_sntp_prueba.h"
#include "tests/support/servidor_versiones_prueba.h"
#include "platform/archivo_ini.h"

#include <QDate>

#include <QLineEdit>
#include <QPushButton>

namespace {

class RedKorMant : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        ASSERT_TRUE(versiones_.iniciar());
        ServicioVersiones& s = ServicioVersionesKorMant();
        s = ServicioVersiones();
        s.servidor = versiones_.servidor();
        s.ficheroCA = versiones_.certificado();
        s.versionInstalada = QStringLiteral("2.5.1.10");
        AbridorGrabador::instancia().limpiar();
        RegistrarRedKorMant();
        if (ValorUnico(db(), QStringLiteral("select count(*) from configqx")).toInt() == 0)
            sql(QStringLiteral("insert into configqx (m2mssl) values ('F')"));
    }
    void TearDown() override
    {
        ServicioVersionesKorMant() = ServicioVersiones();
        AbridorGrabador::instancia().limpiar();
        Ventanas() = VentanasKorMant();
        PruebaShell::TearDown();
    }
    ServidorVersionesPrueba versiones_;
};

// The query follows check_m2m_ssl of the configuration: the local service
// speaks only TLS, so only the ticked setting reaches it.
TEST_F(RedKorMant, ComprobacionDeVersionSegunConexionSegura)
{
    versiones_.ponerRespuesta("2.5.1.3;https://descargas.korvanel.es/kormant_2.5.1.3.exe");
    sql(QStringLiteral("update configqx set m2mssl = 'T'"));
    ASSERT_TRUE(Ventanas().comprobarNuevaVersion);
    Ventanas().comprobarNuevaVersion(true);
    EXPECT_EQ(textosMensajes(),
              QStringList{"No hay actualizaciones disponibles:\r\rVersión disponible: 02.05.01.03\rVersión instalada: 02.05.01.10"});
    EXPECT_EQ(versiones_.peticiones().size(), 1);

    dialogos().limpiar();
    sql(QStringLiteral("update configqx set m2mssl = 'F'"));
    Ventanas().comprobarNuevaVersion(true);
    EXPECT_TRUE(textosMensajes().isEmpty());
    EXPECT_EQ(versiones_.peticiones().size(), 1);
}

// The day of the check is kept in the program ini as soon as the check runs:
// a run that ends without closing its window does not make the next one
// check again within its days.
TEST_F(RedKorMant, LaComprobacionSemanalQuedaAnotadaAlHacerseSinCerrar)
{
    int comprobaciones = 0;
    Ventanas().comprobarNuevaVersion = [&comprobaciones](bool) { ++comprobaciones; };
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();   // the window is created before connecting
    Configuracion().check_act = true;
    Configuracion().dias_check_act = 7;
    Configuracion().fecha_check_act = QStringLiteral("0");
    v->ComprobarActualizaciones(false);
    ASSERT_EQ(comprobaciones, 1);
    delete v;   // the run ends without its close

    // The next run, from what the computer kept.
    TAjustesConfig siguiente;
    {
        ArchivoIni ini(RutaIniPrograma());
        ASSERT_TRUE(ini.cargar());
        siguiente.CargarIni(ini);
    }
    EXPECT_EQ(siguiente.fecha_check_act, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    Configuracion() = siguiente;
    v = new TFormMain;
    ConexionPrincipal().open();
    v->ComprobarActualizaciones(false);
    EXPECT_EQ(comprobaciones, 1) << "checked again within its days";
}

TEST_F(RedKorMant, CorreoDeSoporte)
{
    ASSERT_TRUE(Ventanas().enviarEmail);
    Ventanas().enviarEmail(kCorreoSoporte, "Asistencia técnica", "Texto\r\nContacto: 600 000 000 & tarde");
    EXPECT_EQ(AbridorGrabador::instancia().abiertos,
              QStringList{"mailto:soporte@korvanel.es?Subject=Asistencia%20t%C3%A9cnica"
                          "&Body=Texto%0D%0AContacto%3A%20600%20000%20000%20%26%20tarde"});
    EXPECT_TRUE(textosMensajes().isEmpty());

    // No mail program took it: the user is told, after one attempt.
    AbridorGrabador::instancia().limpiar();
    AbridorGrabador::instancia().aceptar = false;
    Ventanas().enviarEmail(kCorreoSistemas, "Sugerencias de mejora", "x");
    EXPECT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    ASSERT_EQ(textosMensajes().size(), 1);
    EXPECT_TRUE(textosMensajes().first().startsWith("No se ha podido abrir el programa de correo para escribir a sistemas@korvanel.es.\r\r"
                                                    "Falta en este equipo la orden xdg-open"))
        << textosMensajes().first().toStdString();
}

TEST_F(RedKorMant, BotonesDeLaConfiguracion)
{
    ServidorSntpPrueba hora(-(4 * 60000 + 30000));   // four minutes and a half ahead
    CrearFormularioConfig(nullptr);
    auto* sincronizar = Formconfig->findChild<QPushButton*>("BSincronizar");
    auto* comprobar = Formconfig->findChild<QPushButton*>("BCheckAct");
    ASSERT_TRUE(sincronizar && comprobar);
    ASSERT_TRUE(sincronizar->isEnabled() && comprobar->isEnabled());

    Formconfig->findChild<QLineEdit*>("sincro_serv")->setText(hora.direccion());
    sincronizar->click();
    ASSERT_EQ(textosMensajes().size(), 1);
    EXPECT_TRUE(textosMensajes()[0].contains("La hora del PC va 4 minutos adelantada")) << textosMensajes()[0].toStdString();
    EXPECT_EQ(hora.pedidos(), 1);

    dialogos().limpiar();
    Formconfig->findChild<QLineEdit*>("sincro_serv")->setText(QString());
    sincronizar->click();
    EXPECT_EQ(textosMensajes(), QStringList{"Indique el servidor de hora."});

    dialogos().limpiar();
    sql(QStringLiteral("update configqx set m2mssl = 'T'"));
    versiones_.ponerRespuesta("2.5.1.10;https://descargas.korvanel.es/kormant_2.5.1.10.exe");
    comprobar->click();
    ASSERT_EQ(textosMensajes().size(), 1);
    EXPECT_TRUE(textosMensajes()[0].startsWith("No hay actualizaciones disponibles:"));
}

}  // namespace
