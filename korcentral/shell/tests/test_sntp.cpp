/*
 * Checks the console's clock against a local test server that answers with a chosen offset in
 * milliseconds and counts the requests it gets. The first tests call the query and text functions
 * directly; the last goes through the main window and reads the outcome back from the event table.
 * A positive offset means that the server is ahead, so the text calls the computer's clock behind.
 */
#include "korcentral/shell/form_main.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_sntp_prueba.h"

#include <QDateTime>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace central {

TEST(RelojSNTP, DesfaseMedidoYSoloAvisadoCuandoEsGrande)
{
    {
        ServidorSntpPrueba servidor(120000);
        HoraServidor r;
        ASSERT_TRUE(SincronizarHoraServidor(servidor.direccion(), &r));
        EXPECT_NEAR(static_cast<double>(r.desfaseMs), 120000.0, 1000.0);
        const QString aviso = TextoDesfaseReloj("hora.local", r, 30);
        EXPECT_TRUE(aviso.contains("120 segundos atrasada")) << aviso.toStdString();
    }
    {
        ServidorSntpPrueba servidor(-2000);
        HoraServidor r;
        ASSERT_TRUE(SincronizarHoraServidor(servidor.direccion(), &r));
        // Two seconds is within the 30 allowed, so the text is empty; with a limit of 1 the same
        // reading is told.
        EXPECT_TRUE(TextoDesfaseReloj("hora.local", r, 30).isEmpty());
        EXPECT_FALSE(TextoDesfaseReloj("hora.local", r, 1).isEmpty());
    }
}

TEST(RelojSNTP, RespuestasQueNoSeAceptan)
{
    // An answer of another month is never taken.
    {
        ServidorSntpPrueba servidor(ServidorSntpPrueba::kDesfaseOtroMes);
        EXPECT_FALSE(ConsultarHoraSNTP(servidor.direccion(), 2000).respondio);
        EXPECT_EQ(servidor.pedidos(), 1);
    }
    // A name without a dot is not asked at all.
    {
        ServidorSntpPrueba servidor(0);
        const QString sinPunto = servidor.direccion().replace("127.0.0.1", "localhost");
        EXPECT_FALSE(SincronizarHoraServidor(sinPunto));
        EXPECT_EQ(servidor.pedidos(), 0);
    }
    // Nobody answers: false once the time-out has passed.
    {
        // With the second argument the server counts the request but does not answer it.
        ServidorSntpPrueba servidor(0, true);
        EXPECT_FALSE(ConsultarHoraSNTP(servidor.direccion(), 300).respondio);
        EXPECT_EQ(servidor.pedidos(), 1);
    }
}

class RelojEnRegistro : public prueba::ConBaseDatos {};

// The window compares the clock and writes a large offset to the event log.
TEST_F(RelojEnRegistro, DesfaseGrandeAlRegistroDeEventos)
{
    modo_supervisor = false;
    ajustes_central = {};
    ajustes_central.desfase_maximo_reloj = 30;
    ServidorSntpPrueba servidor(-300000);
    {
        TFormMain w;
        w.conectado = true;
        w.ComprobarRelojServidor(servidor.direccion());
        // The event is written by work the window hands over, which has to finish before the table
        // is read.
        ASSERT_TRUE(w.EsperarTrabajoTick());
        w.conectado = false;
    }
    QSqlQuery q = Ejecutar(db(), "select type, event from br_events");
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), -99);
    // -300000 ms is 300 seconds, and the negative sign turns the text to "adelantada".
    EXPECT_TRUE(TextoBD(q.value(1)).contains("300 segundos adelantada")) << TextoBD(q.value(1)).toStdString();
    EXPECT_FALSE(Siguiente(q));
}

}  // namespace central
