// A program that dies, or stops, while it holds a lock of the embedded
// engine's lock folder: real child processes (tests/support/hijo_motor) on a
// database copy, with a lock folder of the test's own.
#include "platform/bloqueos_motor.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace {

constexpr int kPlazoEstado = 120000;   // generous: the machine may be busy

class HijoMotor {
public:
    HijoMotor(const QString& carpetaBloqueo, const QStringList& argumentos)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD_LOCK"), carpetaBloqueo);
        proceso_.setProcessEnvironment(env);
        proceso_.setProcessChannelMode(QProcess::SeparateChannels);
        proceso_.start(prueba::CarpetaBuild() + QStringLiteral("/tests/kor_hijo_motor"), argumentos);
        proceso_.waitForStarted(30000);
    }
    ~HijoMotor()
    {
        if (proceso_.state() != QProcess::NotRunning) {
            proceso_.kill();
            proceso_.waitForFinished(30000);
        }
    }

    qint64 pid() const { return proceso_.processId(); }
    QProcess& proceso() { return proceso_; }

    // The first line that starts with `inicio`, waiting for it; empty when
    // the child ended or the deadline passed without one.
    QString esperarLinea(const QString& inicio, int ms = kPlazoEstado)
    {
        QDeadlineTimer plazo(ms);
        for (;;) {
            leer();
            for (const QString& l : lineas_)
                if (l.startsWith(inicio))
                    return l;
            if (plazo.hasExpired() || proceso_.state() == QProcess::NotRunning)
                return {};
            proceso_.waitForReadyRead(100);
        }
    }
    // Ended by itself, and well (a sanitizer's finding ends it otherwise).
    bool terminaBien()
    {
        return proceso_.waitForFinished(kPlazoEstado) && proceso_.exitStatus() == QProcess::NormalExit && proceso_.exitCode() == 0;
    }
    bool haDicho(const QString& inicio)
    {
        leer();
        for (const QString& l : lineas_)
            if (l.startsWith(inicio))
                return true;
        return false;
    }
    QString todo()
    {
        leer();
        return lineas_.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromLocal8Bit(proceso_.readAllStandardError());
    }

private:
    void leer()
    {
        pendiente_ += proceso_.readAllStandardOutput();
        int fin;
        while ((fin = pendiente_.indexOf('\n')) >= 0) {
            lineas_ << QString::fromUtf8(pendiente_.left(fin));
            pendiente_.remove(0, fin + 1);
        }
    }

    QProcess proceso_;
    QByteArray pendiente_;
    QStringList lineas_;
};

char estadoProceso(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const int p = s.lastIndexOf(')');
    return p >= 0 && p + 2 < s.size() ? s.at(p + 2) : 0;
}

class BloqueosMotor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        bloqueo_ = tmp_.path() + QStringLiteral("/lock");
        ASSERT_TRUE(QDir().mkpath(bloqueo_));
        base_ = tmp_.path() + QStringLiteral("/control.fdb");
        prueba::CopiarBaseDatos(base_);
    }
    std::unique_ptr<HijoMotor> hijo(const QStringList& argumentos)
    {
        return std::make_unique<HijoMotor>(bloqueo_, argumentos);
    }
    // The part of a "liberado"/"aviso" line: kind, holder, database, text.
    static QStringList partes(const QString& linea) { return linea.split(QLatin1Char('\t')); }

    QTemporaryDir tmp_;
    QString bloqueo_, base_;
};

// The freeze, made certain: a program is killed just after the engine gave
// it the mutex of the lock table, while another program stays attached (so
// the engine never starts the table over). A program without the watcher
// then waits on a holder that no longer exists, for ever; one with it goes
// on, and its release lets the other one go on too.
TEST_F(BloqueosMotor, UnProgramaMuertoConElBloqueoNoDejaEsperandoAlSiguiente)
{
    auto otro = hijo({QStringLiteral("mantener"), base_});
    ASSERT_FALSE(otro->esperarLinea(QStringLiteral("adjuntado")).isEmpty()) << qPrintable(otro->todo());

    auto muerto = hijo({QStringLiteral("retener"), base_, QStringLiteral("matar")});
    const QString retenido = muerto->esperarLinea(QStringLiteral("retenido "));
    ASSERT_FALSE(retenido.isEmpty()) << qPrintable(muerto->todo());
    const qint64 hiloMuerto = retenido.section(QLatin1Char(' '), 1).toLongLong();
    ASSERT_TRUE(muerto->proceso().waitForFinished(kPlazoEstado));
    EXPECT_EQ(muerto->proceso().exitStatus(), QProcess::CrashExit);

    auto sinVigilancia = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("600000"), QStringLiteral("sin-vigilancia")});
    QString tabla;
    ASSERT_TRUE(prueba::EsperarCondicion([&] {
        for (const EsperaMotor& e : EsperasMotor(sinVigilancia->pid(), bloqueo_))
            if (e.fichero.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("fb_lock_")) && e.titular == hiloMuerto
                && !e.titularVivo && e.desplazamiento >= 0) {
                tabla = e.fichero;
                return true;
            }
        return false;
    }, kPlazoEstado)) << "the program without the watcher never waited on the dead holder";
    EXPECT_EQ(BaseDatosDeFicheroBloqueo(sinVigilancia->pid(), tabla), base_);

    // The time allowed before a report is far away: a dead holder is not
    // reported to the user, only released.
    auto vigilado = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("600000")});
    ASSERT_FALSE(vigilado->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(vigilado->todo());
    const QStringList liberado = partes(vigilado->esperarLinea(QStringLiteral("liberado\t")));
    ASSERT_EQ(liberado.size(), 4) << qPrintable(vigilado->todo());
    EXPECT_EQ(liberado.at(1).toLongLong(), hiloMuerto);
    EXPECT_EQ(liberado.at(2), base_);
    EXPECT_TRUE(liberado.at(3).startsWith(QStringLiteral("La base de datos %1 estaba bloqueada por un programa que terminó "
                                                          "sin soltarla")
                                              .arg(base_)))
        << qPrintable(liberado.at(3));
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("aviso")));
    EXPECT_TRUE(vigilado->terminaBien()) << qPrintable(vigilado->todo());

    EXPECT_FALSE(sinVigilancia->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(sinVigilancia->todo());
    EXPECT_TRUE(sinVigilancia->terminaBien()) << qPrintable(sinVigilancia->todo());
    otro->proceso().closeWriteChannel();
    EXPECT_FALSE(otro->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(otro->todo());
    EXPECT_TRUE(otro->terminaBien()) << qPrintable(otro->todo());
}

// A program stopped while it holds the mutex is alive: nothing is released,
// and after the time allowed the waiting program says which database, which
// program and what to do. Once that program is killed, holding the mutex
// still, the wait ends by itself.
TEST_F(BloqueosMotor, UnProgramaDetenidoConElBloqueoSeAvisaYAlMatarloSeLibera)
{
    auto detenido = hijo({QStringLiteral("retener"), base_, QStringLiteral("detener")});
    const QString retenido = detenido->esperarLinea(QStringLiteral("retenido "));
    ASSERT_FALSE(retenido.isEmpty()) << qPrintable(detenido->todo());
    const qint64 hiloDetenido = retenido.section(QLatin1Char(' '), 1).toLongLong();
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return estadoProceso(detenido->pid()) == 'T'; }, kPlazoEstado));

    auto vigilado = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("200")});
    const QStringList aviso = partes(vigilado->esperarLinea(QStringLiteral("aviso\t")));
    ASSERT_EQ(aviso.size(), 4) << qPrintable(vigilado->todo());
    EXPECT_EQ(aviso.at(1).toLongLong(), detenido->pid());
    EXPECT_EQ(aviso.at(2), base_);
    EXPECT_TRUE(aviso.at(3).startsWith(QStringLiteral("La base de datos %1 no responde desde hace ").arg(base_))) << qPrintable(aviso.at(3));
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("el programa kor_hijo_motor (proceso %1, detenido) retiene su bloqueo.\r\r"
                                                    "Cierre ese programa; si no responde, termínelo (kill -9 %1).")
                                         .arg(detenido->pid())))
        << qPrintable(aviso.at(3));
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("conectado")));
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("liberado")));

    detenido->proceso().kill();
    ASSERT_TRUE(detenido->proceso().waitForFinished(kPlazoEstado));
    ASSERT_FALSE(vigilado->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(vigilado->todo());
    const QStringList liberado = partes(vigilado->esperarLinea(QStringLiteral("liberado\t")));
    ASSERT_EQ(liberado.size(), 4) << qPrintable(vigilado->todo());
    EXPECT_EQ(liberado.at(1).toLongLong(), hiloDetenido);
    EXPECT_TRUE(vigilado->terminaBien()) << qPrintable(vigilado->todo());
}

// A program stopped while it holds a file of the lock folder (as the engine
// holds one while it sets up the shared files): reported the same way, and
// the kernel lets go of the file when that program ends.
TEST_F(BloqueosMotor, UnProgramaDetenidoConUnFicheroDelMotorSeAvisa)
{
    auto detenido = hijo({QStringLiteral("cerrojo"), bloqueo_ + QStringLiteral("/fb_init")});
    ASSERT_FALSE(detenido->esperarLinea(QStringLiteral("cerrojo")).isEmpty()) << qPrintable(detenido->todo());
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return estadoProceso(detenido->pid()) == 'T'; }, kPlazoEstado));

    auto vigilado = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("200")});
    const QStringList aviso = partes(vigilado->esperarLinea(QStringLiteral("aviso\t")));
    ASSERT_EQ(aviso.size(), 4) << qPrintable(vigilado->todo());
    EXPECT_EQ(aviso.at(1).toLongLong(), detenido->pid());
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("(fichero de bloqueo fb_init)"))) << qPrintable(aviso.at(3));
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("(proceso %1, detenido)").arg(detenido->pid()))) << qPrintable(aviso.at(3));

    detenido->proceso().kill();
    ASSERT_TRUE(detenido->proceso().waitForFinished(kPlazoEstado));
    EXPECT_FALSE(vigilado->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(vigilado->todo());
    EXPECT_TRUE(vigilado->terminaBien()) << qPrintable(vigilado->todo());
}

}  // namespace
