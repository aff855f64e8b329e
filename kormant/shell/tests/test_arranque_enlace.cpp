// KorMant starting over a slow link to its database's server.
#include "kormant/shell/arranque.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

class ArranqueEnlaceLento : public prueba::ConBaseDatos {
protected:
    // The start-up makes its folders beside the executable: each test runs
    // in a copy of this test program of its own. True in that copy; here
    // the copy's outcome is checked.
    bool EnSuCopia()
    {
        if (prueba::EnCopiaDeLaPrueba())
            return true;
        QString salida;
        EXPECT_TRUE(prueba::RepetirEnCopia(tmp_.path() + "/programa", salida)) << salida.toStdString();
        return false;
    }
    // A private server with a copy of the database, and a relay in front of
    // it that the data source KORMANT names.
    void PrepararServidorTrasRelevo()
    {
        servidor_ = std::make_unique<ServidorFirebirdPrueba>();
        ASSERT_TRUE(servidor_->iniciar()) << servidor_->error().toStdString();
        QDir().mkpath(servidor_->carpetaDatos());
        const QString fichero = servidor_->carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(fichero);
        lento_ = std::make_unique<RelevoContado>(servidor_->puerto());
        ASSERT_TRUE(lento_->iniciar());
        prueba::EscribirDSN(QStringLiteral("KORMANT"), QStringLiteral("127.0.0.1/%1:%2").arg(lento_->puerto()).arg(fichero));
    }
    void TearDown() override
    {
        // Let go before the relay and the server end.
        prueba::CerrarConexiones({kConexionPrincipal});
        lento_.reset();
        servidor_.reset();
        prueba::ConBaseDatos::TearDown();
    }

    std::unique_ptr<ServidorFirebirdPrueba> servidor_;
    std::unique_ptr<RelevoContado> lento_;
};

// A link whose round trips (7 to 9 s) are longer than the fixed question's
// 6 s: the check before the first attachment, on the start's data check
// thread, waits for the server as the database watch does, and the program
// starts (it reaches the login); no box and no log line says that the
// server does not answer. The link turns quick once the check has its
// answer and the attachments begin, so that the rest of the start takes no
// minutes.
TEST_F(ArranqueEnlaceLento, KorMantArrancaSinDecirQueElServidorNoResponde)
{
    if (!EnSuCopia())
        return;
    ASSERT_NO_FATAL_FAILURE(PrepararServidorTrasRelevo());
    RelevoContado& lento = *lento_;
    lento.retrasar(3500, 4500);
    lento.alLlegarA(1, [&lento] { lento.retrasar(0, 0); });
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
}

namespace {
// The warnings Qt gives when a thread fetches a connection whose driver
// lives on another one.
std::atomic<int> g_ajenas{0};
QtMessageHandler g_anterior = nullptr;
void contarAjenas(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto)
{
    if (texto.contains(QLatin1String("does not belong to the calling thread")))
        ++g_ajenas;
    if (g_anterior)
        g_anterior(tipo, contexto, texto);
}
}  // namespace

// A link of 1 to 2 s each way (a round trip of 2 to 4 s): the start waits for
// its data check and for the main connection with the window thread's loop
// turning, never still for as long as a round trip; the main connection
// attaches, is checked and read on another thread, and the window thread
// meanwhile finds it quietly unusable. Once the start has it, it is the
// window thread's, answers, and is the attachment the check made. The data
// check's own work in between goes over a quick link, so that the start
// takes no minutes: slow are the check's first round trips, the reads after
// it and the main connection's own write.
TEST_F(ArranqueEnlaceLento, KorMantNoDetieneSuBucleMientrasEsperaLaBaseDeDatos)
{
    if (!EnSuCopia())
        return;
    ASSERT_NO_FATAL_FAILURE(PrepararServidorTrasRelevo());
    RelevoContado& lento = *lento_;
    lento.retrasar(1000, 2000);
    lento.alLlegarA(3, [&lento] { lento.retrasar(0, 0); });

    g_ajenas = 0;
    g_anterior = qInstallMessageHandler(contarAjenas);
    struct Restaurar {
        ~Restaurar() { qInstallMessageHandler(g_anterior); }
    } restaurar;

    // While the main connection is away, the window thread's turns ask for
    // it as its own work and the link watch would: quietly unusable, the
    // watch leaving it alone (it is told a statement found it lost). The
    // watch is the main window's, made before there is a main connection.
    prueba::CerrarConexiones({kConexionPrincipal});
    TVigiaConexion vigia(kConexionPrincipal, 0, 60000);
    bool vistaFuera = false, validaFuera = false;
    QTimer muestra;
    QObject::connect(&muestra, &QTimer::timeout, [&] {
        if (!ConexionEnTraspaso(kConexionPrincipal))
            return;
        vistaFuera = true;
        validaFuera = validaFuera || ConexionPrincipal().isValid();
        vigia.Sospechar();
    });
    muestra.start(20);

    QElapsedTimer reloj;
    reloj.start();
    qint64 pausa = -1, duracion = -1;
    bool login = false, propia = false, responde = false;
    qint64 adjuntoPrincipal = -2;
    QString error;
    PasosArranque pasos;
    // On the check's thread, after the check: from here the link is slow
    // again.
    qint64 adjuntoComprobacion = -1;
    pasos.leerAjustes = [&lento, &adjuntoComprobacion](QSqlDatabase db) {
        lento.retrasar(1000, 2000);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select current_connection from rdb$database")) && q.next())
            adjuntoComprobacion = q.value(0).toLongLong();
    };
    prueba::PulsoBucle pulso;
    pasos.solicitarAcceso = [&] {
        pausa = pulso.mayorPausa();
        duracion = reloj.elapsed();
        login = true;
        lento.retrasar(0, 0);
        const QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
        propia = db.isValid() && db.driver()->thread() == QThread::currentThread();
        QSqlQuery q(db);
        responde = db.isOpen() && q.exec(QStringLiteral("select current_connection from rdb$database")) && q.next();
        adjuntoPrincipal = responde ? q.value(0).toLongLong() : -2;
        error = q.lastError().text();
        return false;
    };
    EXPECT_EQ(EjecutarKorMant(pasos), 0);
    muestra.stop();
    ASSERT_TRUE(login) << "the start stopped before the login: " << DialogosGuionados::instancia().ultimoTexto().toStdString();
    EXPECT_LT(pausa, 2000) << "the window thread's loop stood still for " << pausa << " ms of a start of " << duracion << " ms";
    EXPECT_TRUE(vistaFuera) << "the main connection never went to another thread to attach";
    EXPECT_FALSE(validaFuera) << "the window thread got the main connection while it was away";
    EXPECT_EQ(g_ajenas.load(), 0) << "a connection was fetched on a thread that did not have it";
    EXPECT_FALSE(vigia.Perdida()) << vigia.UltimoError().toStdString();
    EXPECT_TRUE(propia) << "the main connection is not the window thread's";
    EXPECT_TRUE(responde) << error.toStdString();
    EXPECT_EQ(adjuntoPrincipal, adjuntoComprobacion) << "the start attached anew for the main connection";
    std::printf("arranque sobre un enlace lento: %lld ms, mayor pausa del bucle %lld ms, %lld idas y vueltas\n",
                static_cast<long long>(duracion), static_cast<long long>(pausa), lento.idasYVueltas());
}
