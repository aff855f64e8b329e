// brenviagest and oltamargest as real processes offscreen on real databases
// named by their data sources: they connect, and a second start hands over
// and ends.
#include "korgestor/shell/arranque_gestor.h"
#include "platform/mensajeria_local.h"

#include "base_gestor_prueba.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace gestor {

class ProcesosGestor : public BaseGestor {
protected:
    void TearDown() override
    {
        for (QProcess* p : procesos_) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
            delete p;
        }
        BaseGestor::TearDown();
    }
    QProcess* arrancar(const QString& programa, const QStringList& args)
    {
        auto* p = new QProcess;
        procesos_ << p;
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(programa, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    // Whether the program holds an attachment to the database; waits up to
    // 5 minutes (a program started on a loaded machine takes its time).
    bool esperarConexion(QProcess* p, const QString& ruta)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300000) {
            if (p->state() != QProcess::Running)
                return false;
            // The embedded engine leaves the peer's process id empty: any
            // user attachment but the test's own is the program's.
            const int n = ValorUnico(ver(ruta), QStringLiteral("select count(*) from mon$attachments\n"
                                                              "where mon$system_flag = 0 and mon$attachment_id <> current_connection"))
                              .toInt();
            prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
            if (n > 0)
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    QList<QProcess*> procesos_;
};

TEST_F(ProcesosGestor, CadaEdicionConectaYUnaSegundaCopiaEntrega)
{
    struct Caso {
        QString programa;
        QString tipodatos;
        QString clase;
    };
    for (const Caso& c : {Caso{"brenviagest", kKorsecGestor, kClaseBrenman}, Caso{"oltamargest", kKormantGestor, kClaseOltman}}) {
        SCOPED_TRACE(c.programa.toStdString());
        // Access control off: no login.
        const QString ruta = crearBase(c.tipodatos, c.tipodatos.toLower() + QStringLiteral(".fdb"));
        ejecutar(ruta, QStringLiteral("insert into br_services (service, servname, hini, hend, elap) values (?, ?, ?, ?, ?)"),
                 {77, QStringLiteral("Noche"), QTime(22, 0), QTime(6, 0), 0.0});
        prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
        const QString programa = prueba::CopiarPrograma(tmp_.path() + QLatin1Char('/') + c.programa, c.programa);
        QProcess* primera = arrancar(programa, {});
        ASSERT_TRUE(esperarConexion(primera, ruta));
        EXPECT_TRUE(ExisteVentana(c.clase));
        // Brenvia recomputes the durations once it has connected (the
        // connection shows before the rewrite is committed): wait for it.
        const double esperado = c.tipodatos == kKorsecGestor ? 8.0 : 0.0;
        double elap = -1;
        QElapsedTimer espera;
        espera.start();
        do {
            elap = ValorUnico(ver(ruta), QStringLiteral("select elap from br_services where service = 77")).toDouble();
            prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
            if (elap == esperado)
                break;
            QThread::msleep(200);
        } while (espera.elapsed() < 120000);
        EXPECT_DOUBLE_EQ(elap, esperado);

        QProcess* segunda = arrancar(programa, {QStringLiteral("/ES=25"), QStringLiteral("/FC=7")});
        ASSERT_TRUE(segunda->waitForFinished(120000));
        EXPECT_EQ(segunda->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(segunda->exitCode(), 0);
        EXPECT_EQ(primera->state(), QProcess::Running);

        primera->terminate();
        ASSERT_TRUE(primera->waitForFinished(120000));
    }
}

}  // namespace gestor
