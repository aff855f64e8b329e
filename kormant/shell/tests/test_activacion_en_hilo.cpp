// The main window's first activation reads the backup reminder and the
// contracts due on a connection of its own. When the server takes no new
// attachment, that is told in the status bar and the log, and nothing is read
// on the window's connection instead; a window closed while that connection
// is still opening does not wait for it, and the thread closes it by itself.
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Far beyond what the activation takes on a loaded machine.
constexpr int kPlazoActivacion = 120000;

const QString kSinConexionPropia = QStringLiteral("No se puede abrir una conexión para la lectura");

bool HayConexionDeActivacion()
{
    for (const QString& n : QSqlDatabase::connectionNames())
        if (n.startsWith(QLatin1String("activacion-")))
            return true;
    return false;
}

class ActivacionEnHilo : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta);
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        // The window's connection goes through the relay, opened before the
        // relay stops taking new ones.
        prueba::CerrarConexiones({kConexionPrincipal});
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta);
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, kPlazoActivacion, 500))
            << error.toStdString();
        // Something to back up: the backup reminder's read is asked for.
        sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')"));
        Configuracion().Check_avisocopiaseg = true;
        Configuracion().check_aviso_contrato_caducado = true;
        Ventanas().copiaSeguridad = [] {};
        // An installation in use: the activation asks for no serial number.
        instalacion.nserie = QStringLiteral("A123");
        dialogos().limpiar();
    }
    void TearDown() override
    {
        relevo_->silenciar(false);
        relevo_->puerta(RelevoContado::Puerta::Abierta);
        EXPECT_TRUE(prueba::EsperarConEventos([] { return !HayConexionDeActivacion(); }, kPlazoActivacion));
        prueba::CerrarConexiones({kConexionPrincipal});
        PruebaShell::TearDown();
        servidor_.parar();
    }

    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
};

TEST_F(ActivacionEnHilo, SinConexionPropiaSeDiceSinLeerEnLaConexionDeLaVentana)
{
    const struct {
        const char* caso;
        bool abierta;
    } casos[] = {{"el servidor toma conexiones", true}, {"el servidor no toma ninguna nueva", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        dialogos().limpiar();
        QFile::remove(RutaRegistroErrores());
        relevo_->puerta(c.abierta ? RelevoContado::Puerta::Abierta : RelevoContado::Puerta::Cerrada);
        auto* v = new TFormMain;
        v->show();
        ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";

        // Read, the contracts panel shows; not read, it does not, whatever
        // the window's own connection could do.
        EXPECT_EQ(v->Panel(6)->text().startsWith(QStringLiteral("No hay contratos vencidos")), c.abierta)
            << v->Panel(6)->text().toStdString();
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
        // Nobody asked for these reads: the status bar and the log tell it.
        EXPECT_EQ(v->Panel(7)->text() == kSinConexionPropia, !c.abierta) << v->Panel(7)->text().toStdString();
        QFile registro(RutaRegistroErrores());
        const QString anotado = registro.open(QIODevice::ReadOnly) ? QString::fromUtf8(registro.readAll()) : QString();
        EXPECT_EQ(anotado.contains(kSinConexionPropia + QStringLiteral(": ")), !c.abierta) << anotado.toStdString();
        delete v;
        EXPECT_TRUE(prueba::EsperarConEventos([] { return !HayConexionDeActivacion(); }, kPlazoActivacion));
    }
}

// The thread's open meets a server address that loses every dial, as one
// nobody has any more: closing the window does not wait for it, and the
// thread ends and closes its connection by itself.
TEST_F(ActivacionEnHilo, CerrarLaVentanaNoEsperaUnaConexionQueSigueAbriendose)
{
    relevo_->puerta(RelevoContado::Puerta::Sorda);
    auto* v = new TFormMain;
    v->show();
    ASSERT_TRUE(prueba::EsperarConEventos([] { return HayConexionDeActivacion(); }, kPlazoActivacion));
    delete v;
    // Still opening (a lost dial takes the watch's question time to end):
    // the window went without waiting for it.
    EXPECT_TRUE(HayConexionDeActivacion());
    relevo_->puerta(RelevoContado::Puerta::Cerrada);
    EXPECT_TRUE(prueba::EsperarConEventos([] { return !HayConexionDeActivacion(); }, kPlazoActivacion));
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << "what a closed window's thread found is not shown";
}

}  // namespace
