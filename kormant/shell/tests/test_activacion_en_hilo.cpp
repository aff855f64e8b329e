// The main window's first activation reads the backup reminder and the
// contracts due on a connection of its own. When the server takes no new
// attachment, that is told in the status bar and the log, and nothing is read
// on the window's connection instead; a window closed while that connection
// is still opening does not wait for it, and the thread closes it by itself.
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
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
        // Something to back up and no backup ever made: the reminder is due
        // whenever the last backup is read.
        sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')"));
        Configuracion().Check_avisocopiaseg = true;
        Configuracion().check_aviso_contrato_caducado = true;
        Ventanas().copiaSeguridad = [] {};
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

        // Read, the reminder is asked and the contracts panel shows; not
        // read, neither, whatever the window's own connection could do.
        const QStringList textos = textosMensajes();
        EXPECT_EQ(textos.size() == 1 && textos.first().startsWith(QStringLiteral("La última copia de seguridad fue creada")), c.abierta)
            << textos.join(QLatin1Char('|')).toStdString();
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

// The thread's open waits on a silent link (the watch's deadlines raised so
// that nothing ends it meanwhile): closing the window does not wait for it,
// and once the link speaks the thread ends and closes its connection itself.
TEST_F(ActivacionEnHilo, CerrarLaVentanaNoEsperaUnaConexionQueSigueAbriendose)
{
    const int llamada = PlazoLlamadaBD(), pregunta = PlazoPreguntaBD();
    struct Plazos {
        int llamada, pregunta;
        ~Plazos() { EstablecerPlazosGuardiaBD(llamada, pregunta); }
    } restaurar{llamada, pregunta};
    EstablecerPlazosGuardiaBD(kPlazoActivacion, kPlazoActivacion);
    relevo_->silenciar(true);
    auto* v = new TFormMain;
    v->show();
    ASSERT_TRUE(prueba::EsperarConEventos([] { return HayConexionDeActivacion(); }, kPlazoActivacion));
    delete v;
    // Still opening: the window went without waiting for it.
    EXPECT_TRUE(HayConexionDeActivacion());
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    relevo_->silenciar(false);
    EXPECT_TRUE(prueba::EsperarConEventos([] { return !HayConexionDeActivacion(); }, kPlazoActivacion));
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << "what a closed window's thread read is not shown";
}

}  // namespace
