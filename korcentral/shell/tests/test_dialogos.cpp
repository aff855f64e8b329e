/*
 * Drives the notice, question and splash windows and the opening of the main database without an
 * operator. Where a dialog would wait for someone, the test first queues a script in the shared
 * DialogosGuionados object; the scripts are used up in the order they were queued, and message
 * boxes are read back from the same object. That object and the connection settings are
 * process-wide, so the connection tests reset them before each run and drop the main connection
 * afterwards. The window tests act on the real controls and then read their geometry, text and
 * result.
 */
#include "korcentral/shell/conexion_central.h"
#include "korcentral/core/control_instalacion.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/core/globales.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/dialogos_gestor.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace central {

TEST(DialogosGestor, AvisoSeAjustaAlTexto)
{
    gestor::TFormAviso aviso;
    EXPECT_TRUE(aviso.isVisible());
    EXPECT_EQ(aviso.palette().color(QPalette::Window), gestor::TFormAviso::ColorDefecto());
    // Hidden first, so that the next visibility check proves Setmens brings the window back by
    // itself.
    aviso.hide();
    aviso.Setmens("Hola");
    EXPECT_TRUE(aviso.isVisible());
    EXPECT_EQ(aviso.mens(), QStringLiteral("Hola"));
    EXPECT_GE(aviso.width(), 200);
    EXPECT_GE(aviso.height(), 50);
    aviso.Setmens(QString(200, 'x') + "\n2\n3\n4\n5\n6");
    auto* l = aviso.findChild<QLabel*>("FMensaje");
    ASSERT_TRUE(l);
    // The expected size comes from the label's own geometry, not from fixed pixels, so it holds
    // with any font: four times the left offset in width, twice the top offset in height.
    EXPECT_EQ(aviso.width(), l->width() + 4 * l->x());
    EXPECT_EQ(aviso.height(), l->height() + 2 * l->y());
}

TEST(DialogosGestor, PreguntaExigeRespuesta)
{
    gestor::TFormPregunta f;
    f.exigir = true;
    f.show();
    f.BOk->click();
    EXPECT_TRUE(f.isVisible()) << "an empty answer does not close it";
    f.respuesta->setText("algo");
    f.BOk->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The answer box sits 10 pixels below the text.
    EXPECT_EQ(f.respuesta->y(), f.mensaje->y() + f.mensaje->height() + 10);
}

TEST(DialogosCentral, PreguntarYTomarControl)
{
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    d.guiones << [](QDialog& dlg) {
        auto* r = dlg.findChild<QLineEdit*>("respuesta");
        EXPECT_EQ(r->text(), QStringLiteral("PREVIO"));
        EXPECT_EQ(r->echoMode(), QLineEdit::Password);
        r->setText("Nueva");
        return int(QDialog::Accepted);
    };
    d.guiones << [](QDialog&) { return int(QDialog::Rejected); };
    // With both flags on, "previo" reaches the script as "PREVIO" in a password box and the typed
    // "Nueva" comes back as "NUEVA". The second call is cancelled and empties r, so a caller
    // cannot count on its old value after a false.
    QString r = "previo";
    EXPECT_TRUE(Preguntar("Titulo", "Texto", r, true, true));
    EXPECT_EQ(r, QStringLiteral("NUEVA"));
    EXPECT_FALSE(Preguntar("Titulo", "Texto", r, false, false));
    EXPECT_TRUE(r.isEmpty());

    // "Iniciar Supervisor" is the default; only "Tomar el Control" answers Yes.
    d.guiones << [](QDialog& dlg) {
        auto* no = dlg.findChild<QPushButton*>("No");
        auto* si = dlg.findChild<QPushButton*>("Yes");
        EXPECT_TRUE(no && no->isDefault());
        EXPECT_EQ(si->text(), QStringLiteral("Tomar el Control"));
        EXPECT_EQ(no->text(), QStringLiteral("Iniciar Supervisor"));
        // The click closes the dialog with the button's own result, which the script hands back as
        // if the dialog had been run. The next script rejects instead, and that has to count as
        // No.
        si->click();
        return dlg.result();
    };
    d.guiones << [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_EQ(DialogoTomarControl("texto"), RespuestaMensaje::Si);
    EXPECT_EQ(DialogoTomarControl("texto"), RespuestaMensaje::No);
}

TEST(SplashCentral, CuentaAtrasDelRetardo)
{
    TFormSplash s;
    EXPECT_EQ(s.Label_status->text(), QStringLiteral("Abriendo ..."));
    EXPECT_TRUE(s.Label_retardo->isHidden());
    s.TimerRetardo->setInterval(10);
    s.LanzarTimerRetardo(3);
    EXPECT_EQ(s.Label_retardo->text(), QStringLiteral("(3)"));
    // Set again after the start, so the countdown ticks each 20 ms whatever interval the start
    // left on the timer.
    s.TimerRetardo->setInterval(20);
    QStringList vistos;
    QElapsedTimer t;
    t.start();
    // The timer fires only while events are processed. The 10 second limit turns a countdown that
    // never ends into a failed check instead of a hung test.
    while (!s.RetardoTerminado() && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Records a text only when it changes; the emptiness test comes first because last() needs
        // an element. The checks below ask for "(1)" and the final blank, not for each step, as a
        // slow run may miss one between two samples.
        if (vistos.isEmpty() || vistos.last() != s.Label_retardo->text())
            vistos << s.Label_retardo->text();
    }
    EXPECT_TRUE(s.RetardoTerminado());
    EXPECT_EQ(vistos.last(), QString());
    EXPECT_TRUE(vistos.contains("(1)"));
}

class ConexionCentral : public ::testing::Test {
protected:
    void SetUp() override
    {
        // unixODBC looks for its system data sources in this folder, so the tests see those they
        // write and not the machine's.
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        instalacion = {};
        cadena_conexion.clear();
        ruta_de_fuente = false;
        EstablecerCredenciales({});
        DialogosGuionados::instancia().limpiar();
        OlvidarFalloConexion();
    }
    void TearDown() override
    {
        // A test whose connection failed early may have registered nothing. The connection is
        // closed before its removal, which Qt wants done with no handle still in use.
        if (QSqlDatabase::contains(kConexionPrincipal)) {
            ConexionPrincipal().close();
            QSqlDatabase::removeDatabase(kConexionPrincipal);
        }
    }
    QTemporaryDir tmp_;
};

TEST_F(ConexionCentral, FallosDeConexionSeMuestran)
{
    auto& d = DialogosGuionados::instancia();
    // Nothing names the edition.
    instalacion.rutadatos = tmp_.path() + "/central.fdb";
    // The path alone is not enough: tipodatos is still at its reset value, so the message ends
    // with an empty name.
    EXPECT_FALSE(ConectarBD());
    ASSERT_FALSE(d.mensajes.isEmpty());
    EXPECT_EQ(d.mensajes.last().texto, QStringLiteral("Origen de datos desconocido o no válido: "));

    // Brenvia without a KORSEC data source: the message says where the
    // database was looked for.
    d.limpiar();
    instalacion = {};
    instalacion.tipodatos = kKorsec;
    EXPECT_FALSE(ConectarBD());
    ASSERT_FALSE(d.mensajes.isEmpty());
    EXPECT_EQ(d.mensajes.last().texto, QStringLiteral("No se encuentra la base de datos: no existe el origen de datos KORSEC."));

    // A data source without Dbname, and one whose database is missing.
    prueba::EscribirDSN("KORSEC", "");
    // The messages are not cleared between these attempts; each expected text differs from the one
    // before, so last() cannot pass on an older message.
    EXPECT_FALSE(ConectarBD());
    EXPECT_EQ(d.mensajes.last().texto, QStringLiteral("No se encuentra la base de datos: el origen de datos KORSEC no indica ninguna."));
    // Under a plain file: nothing can create it there.
    QFile fichero(tmp_.path() + "/fichero");
    ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
    fichero.close();
    const QString falta = tmp_.path() + "/fichero/korsec.fdb";
    prueba::EscribirDSN("KORSEC", falta);
    EXPECT_FALSE(ConectarBD());
    EXPECT_EQ(d.mensajes.last().texto, QStringLiteral("No se encuentra la base de datos %1 (origen de datos KORSEC)").arg(falta));
}

TEST_F(ConexionCentral, RutaDeLaFuenteRecortadaYCadenaUnica)
{
    const QString ruta = tmp_.path() + "/datos/kormant.fdb";
    QDir().mkpath(tmp_.path() + "/datos");
    prueba::CopiarBaseDatos(ruta);
    prueba::EscribirDSN("KORMANT", "  " + ruta + "  ");
    instalacion.tipodatos = kKormant;
    ASSERT_TRUE(ConectarBD());
    EXPECT_EQ(instalacion.rutadatos, ruta);
    EXPECT_TRUE(ruta_de_fuente);
    EXPECT_EQ(cadena_conexion, ruta);
    EXPECT_TRUE(ComprobarConexion());
    EXPECT_FALSE(VersionMotor().isEmpty());
    // A reconnect keeps the first database even when the path changed.
    instalacion.rutadatos = tmp_.path() + "/otra/kormant.fdb";
    QString mensaje;
    // Nothing created the "otra" folder, so opening at all already shows that the new path was not
    // used.
    EXPECT_TRUE(AbrirConexionFB(instalacion.rutadatos, mensaje)) << mensaje.toStdString();
    EXPECT_EQ(ConexionPrincipal().databaseName(), ruta);
}

}  // namespace central
