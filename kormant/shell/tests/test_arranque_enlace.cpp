// KorMant starting over a slow link to its database's server.
#include "kormant/shell/arranque.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class ArranqueEnlaceLento : public prueba::ConBaseDatos {};

// A link whose round trips (7 to 9 s) are longer than the fixed question's
// 6 s: the check before the first attachment, on the start's data check
// thread, waits for the server as the database watch does, and the program
// starts (it reaches the login); no box and no log line says that the
// server does not answer. The link turns quick once the check has its
// answer and the attachments begin, so that the rest of the start takes no
// minutes.
TEST_F(ArranqueEnlaceLento, KorMantArrancaSinDecirQueElServidorNoResponde)
{
    // The start-up makes its folders beside the executable: it runs in a copy
    // of this test program of the test's own.
    if (!prueba::EnCopiaDeLaPrueba()) {
        QString salida;
        EXPECT_TRUE(prueba::RepetirEnCopia(tmp_.path() + "/programa", salida)) << salida.toStdString();
        return;
    }
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    RelevoContado lento(servidor.puerto());
    ASSERT_TRUE(lento.iniciar());
    lento.retrasar(3500, 4500);
    lento.alLlegarA(1, [&lento] { lento.retrasar(0, 0); });
    prueba::EscribirDSN(QStringLiteral("KORMANT"), QStringLiteral("127.0.0.1/%1:%2").arg(lento.puerto()).arg(fichero));
    QFile::remove(RutaRegistroErrores());

    bool login = false;
    PasosArranque pasos;
    pasos.solicitarAcceso = [&login] {
        login = true;
        return false;
    };
    EXPECT_EQ(EjecutarKorMant(pasos), 0);
    EXPECT_TRUE(login) << "the start stopped before the login: " << DialogosGuionados::instancia().ultimoTexto().toStdString();
    EXPECT_GT(lento.preguntas(), 0) << "the server was not asked through the slow link";
    for (const DialogosGuionados::Mensaje& m : DialogosGuionados::instancia().mensajes)
        EXPECT_FALSE(m.texto.contains(QStringLiteral("no responde"))) << m.texto.toStdString();
    QFile registro(RutaRegistroErrores());
    if (registro.open(QIODevice::ReadOnly)) {
        const QString texto = QString::fromUtf8(registro.readAll());
        EXPECT_FALSE(texto.contains(QStringLiteral("no responde"))) << texto.toStdString();
    }
    // Let go before the relay and the server end.
    prueba::CerrarConexiones({kConexionPrincipal});
}
