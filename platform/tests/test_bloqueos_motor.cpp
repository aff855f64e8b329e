// A program that dies, or stops, while it holds a lock of the embedded
// engine's lock folder: real child processes (tests/support/hijo_motor) on a
// database copy, with a lock folder of the test's own.
#include "platform/bloqueos_motor.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <pthread.h>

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
    // Until `hecho` holds, reading what the child says meanwhile; false when
    // the child ended or the deadline passed first.
    bool esperar(const std::function<bool()>& hecho, int ms = kPlazoEstado)
    {
        QDeadlineTimer plazo(ms);
        for (;;) {
            leer();
            if (hecho())
                return true;
            if (plazo.hasExpired() || proceso_.state() == QProcess::NotRunning)
                return false;
            proceso_.waitForReadyRead(100);
        }
    }
    // Ended (or ends now), whether or not the test saw it end already.
    bool termina() { return proceso_.state() == QProcess::NotRunning || proceso_.waitForFinished(kPlazoEstado); }
    // Ended by itself, and well (a sanitizer's finding ends it otherwise).
    bool terminaBien() { return termina() && proceso_.exitStatus() == QProcess::NormalExit && proceso_.exitCode() == 0; }
    QStringList lineas(const QString& inicio)
    {
        leer();
        QStringList r;
        for (const QString& l : lineas_)
            if (l.startsWith(inicio))
                r << l;
        return r;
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
    // What the child said so far, also while the test waits on another
    // child (the pipe is read only when asked to).
    void leer()
    {
        if (proceso_.state() == QProcess::Running)
            proceso_.waitForReadyRead(0);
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

// Whether the watcher's thread runs in process `pid`.
bool vigilando(qint64 pid)
{
    const QString tareas = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& hilo : QDir(tareas).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tareas + QLatin1Char('/') + hilo + QStringLiteral("/comm"));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "kor-bloqueos")
            return true;
    }
    return false;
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

    // What every report of a long wait says: the programs of this computer
    // that have the database open (`otros`, and the one that reports), and
    // the way out that works; never to kill one program so that the others
    // go on, which only moves a fault of the lock table into another one.
    static void esperarTextoVerdadero(const QString& texto, const QList<qint64>& otros, qint64 propio)
    {
        EXPECT_TRUE(texto.contains(QStringLiteral("La tienen abierta en este equipo: "))) << qPrintable(texto);
        for (const qint64 pid : otros)
            EXPECT_TRUE(texto.contains(QStringLiteral("kor_hijo_motor (proceso %1").arg(pid))) << pid << qPrintable(texto);
        EXPECT_TRUE(texto.contains(QStringLiteral("kor_hijo_motor (proceso %1, este programa)").arg(propio))) << qPrintable(texto);
        EXPECT_TRUE(texto.endsWith(QStringLiteral("\r\rCierre todos esos programas (y termine los que no respondan): cuando haya "
                                                  "terminado el último, el motor rehace su tabla de bloqueos y la base de datos "
                                                  "vuelve a responder al abrirlos de nuevo.")))
            << qPrintable(texto);
        EXPECT_FALSE(texto.contains(QStringLiteral("kill"))) << qPrintable(texto);
        EXPECT_FALSE(texto.contains(QStringLiteral("por sí solo"))) << qPrintable(texto);
    }
    // The last "vuelta <n>" a worker said; 0 before the first.
    static long vueltas(HijoMotor& h)
    {
        const QStringList l = h.lineas(QStringLiteral("vuelta "));
        return l.isEmpty() ? 0 : l.last().section(QLatin1Char(' '), 1).toLong();
    }

    // Whether the mutex at `lugar` of the lock table in the test's lock
    // folder is locked by thread `hilo`, by the mutex's own word.
    bool cerradoPor(qint64 lugar, qint64 hilo)
    {
        const QStringList tablas = QDir(bloqueo_).entryList({QStringLiteral("fb_lock_*")}, QDir::Files);
        if (tablas.size() != 1)
            return false;
        QFile f(bloqueo_ + QLatin1Char('/') + tablas.first());
        pthread_mutex_t m;
        return f.open(QIODevice::ReadOnly) && f.seek(lugar)
               && f.read(reinterpret_cast<char*>(&m), sizeof m) == static_cast<qint64>(sizeof m) && m.__data.__lock != 0
               && m.__data.__owner == hilo;
    }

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
    ASSERT_TRUE(muerto->termina());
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
    EXPECT_EQ(liberado.at(3), QStringLiteral("La base de datos %1 estaba bloqueada por un programa que terminó de golpe "
                                             "(hilo %2): se ha liberado su bloqueo.")
                                  .arg(base_)
                                  .arg(hiloMuerto));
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
// program holds it, which programs have it open and what to do. Once that
// program is killed, holding the mutex still, the wait ends by itself.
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
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("El programa kor_hijo_motor (proceso %1, detenido) retiene un bloqueo del "
                                                    "motor que este programa necesita.")
                                         .arg(detenido->pid())))
        << qPrintable(aviso.at(3));
    esperarTextoVerdadero(aviso.at(3), {detenido->pid()}, vigilado->pid());
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("conectado")));
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("liberado")));

    detenido->proceso().kill();
    ASSERT_TRUE(detenido->termina());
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
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("El programa kor_hijo_motor (proceso %1, detenido) retiene el fichero %2/fb_init.")
                                         .arg(detenido->pid())
                                         .arg(QDir(bloqueo_).canonicalPath())))
        << qPrintable(aviso.at(3));
    esperarTextoVerdadero(aviso.at(3), {detenido->pid()}, vigilado->pid());

    detenido->proceso().kill();
    ASSERT_TRUE(detenido->termina());
    EXPECT_FALSE(vigilado->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(vigilado->todo());
    EXPECT_TRUE(vigilado->terminaBien()) << qPrintable(vigilado->todo());
}

// A program that keeps the mutex of the lock table while it runs in circles
// (as one does on a table that a program left half changed when it died) is
// told apart from one that is stopped, and the text does not ask to kill it:
// another program would only take its place. Closing all of them is the way
// out, and a program opened afterwards works.
TEST_F(BloqueosMotor, UnProgramaQueGiraConLaTablaSeAvisaSinMandarMatarlo)
{
    auto girando = hijo({QStringLiteral("retener"), base_, QStringLiteral("girar")});
    const QString retenido = girando->esperarLinea(QStringLiteral("retenido "));
    ASSERT_FALSE(retenido.isEmpty()) << qPrintable(girando->todo());

    auto vigilado = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("2000")});
    const QStringList aviso = partes(vigilado->esperarLinea(QStringLiteral("aviso\t")));
    ASSERT_EQ(aviso.size(), 4) << qPrintable(vigilado->todo());
    EXPECT_EQ(aviso.at(1).toLongLong(), girando->pid());
    EXPECT_EQ(aviso.at(2), base_);
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("El programa kor_hijo_motor (proceso %1) tiene la tabla de bloqueos del motor "
                                                    "y lleva ")
                                         .arg(girando->pid())))
        << qPrintable(aviso.at(3));
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("segundos trabajando sin soltarla: la tabla ha quedado dañada")))
        << qPrintable(aviso.at(3));
    esperarTextoVerdadero(aviso.at(3), {girando->pid()}, vigilado->pid());
    EXPECT_FALSE(vigilado->haDicho(QStringLiteral("conectado")));

    // The way out: every program on the database ends; then one opened anew works.
    girando.reset();
    vigilado.reset();
    auto nuevo = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("600000")});
    EXPECT_FALSE(nuevo->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(nuevo->todo());
    EXPECT_TRUE(nuevo->terminaBien()) << qPrintable(nuevo->todo());
}

// A wait on one of the engine's lock-wait events, not on a mutex: a row
// that another program keeps changed. Reported once, with the programs that
// have the database open; the wait ends when that program lets go.
TEST_F(BloqueosMotor, UnaEsperaDeUnEventoDelMotorSeAvisaUnaVez)
{
    auto fila = hijo({QStringLiteral("fila"), base_});
    ASSERT_FALSE(fila->esperarLinea(QStringLiteral("fila")).isEmpty()) << qPrintable(fila->todo());

    auto trabajador = hijo({QStringLiteral("trabajar"), base_, QStringLiteral("500")});
    const QStringList aviso = partes(trabajador->esperarLinea(QStringLiteral("aviso\t")));
    ASSERT_EQ(aviso.size(), 4) << qPrintable(trabajador->todo());
    EXPECT_EQ(aviso.at(1).toLongLong(), 0);
    EXPECT_EQ(aviso.at(2), base_);
    EXPECT_TRUE(aviso.at(3).startsWith(QStringLiteral("La base de datos %1 no responde desde hace ").arg(base_))) << qPrintable(aviso.at(3));
    EXPECT_TRUE(aviso.at(3).contains(QStringLiteral("Este programa espera un bloqueo del motor que otro programa retiene, o que "
                                                    "dejó a medias uno que terminó de golpe.")))
        << qPrintable(aviso.at(3));
    esperarTextoVerdadero(aviso.at(3), {fila->pid()}, trabajador->pid());
    EXPECT_EQ(vueltas(*trabajador), 0);
    // What the watcher saw: the worker waits on an event of the lock table.
    ASSERT_TRUE(prueba::EsperarCondicion([&] {
        for (const EsperaMotor& e : EsperasMotor(trabajador->pid(), bloqueo_))
            if (e.clase == EsperaMotor::Evento && e.fichero.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("fb_lock_")))
                return true;
        return false;
    }, kPlazoEstado));

    fila->proceso().closeWriteChannel();
    EXPECT_FALSE(fila->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(fila->todo());
    ASSERT_TRUE(trabajador->esperar([&] { return vueltas(*trabajador) >= 100; })) << qPrintable(trabajador->todo());
    EXPECT_EQ(trabajador->lineas(QStringLiteral("aviso\t")).size(), 1) << qPrintable(trabajador->todo());
    trabajador->proceso().closeWriteChannel();
    EXPECT_FALSE(trabajador->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(trabajador->todo());
}

// Programs that take turns on one row wait on the engine's events again and
// again, each time briefly: that is no long wait, however long they go on.
TEST_F(BloqueosMotor, ProgramasQueSeTurnanEnUnaFilaNoSeAvisan)
{
    constexpr int kPlazoAviso = 2000;
    // The second starts once the first has made the table they share.
    auto uno = hijo({QStringLiteral("trabajar"), base_, QString::number(kPlazoAviso)});
    ASSERT_FALSE(uno->esperarLinea(QStringLiteral("vuelta ")).isEmpty()) << qPrintable(uno->todo());
    auto otro = hijo({QStringLiteral("trabajar"), base_, QString::number(kPlazoAviso)});
    // Both still take turns once ten times the time allowed has gone by,
    // however few turns a busy computer lets them take meanwhile.
    QElapsedTimer reloj;
    reloj.start();
    long desdeUno = -1, desdeOtro = -1;
    ASSERT_TRUE(uno->esperar([&] {
        if (desdeUno < 0 && reloj.elapsed() >= 10 * kPlazoAviso) {
            desdeUno = vueltas(*uno);
            desdeOtro = vueltas(*otro);
        }
        return desdeUno >= 0 && vueltas(*uno) > desdeUno && vueltas(*otro) > desdeOtro;
    }, 10 * kPlazoAviso + kPlazoEstado))
        << qPrintable(uno->todo()) << qPrintable(otro->todo());
    for (HijoMotor* h : {uno.get(), otro.get()}) {
        h->proceso().closeWriteChannel();
        EXPECT_FALSE(h->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(h->todo());
        EXPECT_FALSE(h->haDicho(QStringLiteral("aviso"))) << qPrintable(h->todo());
    }
}

// Programs killed at a random point inside the mutex of the lock table,
// while they change it (not only as they take it), one after another, while
// another program works on the database. That program goes on once the
// engine finds that the dead program's locks are nobody's (about ten
// seconds), never leaving the dead holder's mutex locked: the watcher
// releases it when the program waits on it and says so in its log. Should
// it wait longer than allowed instead (the table left unusable), it says so
// truthfully. Whatever came of the kill, closing every program on the
// database is a way out: a program opened afterwards works.
TEST_F(BloqueosMotor, UnProgramaMuertoDentroDeLaTablaDejaUnAvisoVerdaderoYUnaSalida)
{
    for (const unsigned semilla : {11u, 4242u, 90001u}) {
        SCOPED_TRACE(semilla);
        auto trabajador = hijo({QStringLiteral("trabajar"), base_, QStringLiteral("15000")});
        ASSERT_FALSE(trabajador->esperarLinea(QStringLiteral("vuelta ")).isEmpty()) << qPrintable(trabajador->todo());

        auto muerto = hijo({QStringLiteral("dentro"), base_, QString::number(semilla), QStringLiteral("5000")});
        const QStringList matando = muerto->esperarLinea(QStringLiteral("matando ")).split(QLatin1Char(' '));
        ASSERT_EQ(matando.size(), 3) << qPrintable(muerto->todo());
        const qint64 hiloMuerto = matando.at(1).toLongLong();
        const qint64 lugar = matando.at(2).toLongLong();
        ASSERT_TRUE(muerto->termina());
        EXPECT_EQ(muerto->proceso().exitStatus(), QProcess::CrashExit);
        const long antes = vueltas(*trabajador);

        // It goes on, or says why it does not.
        ASSERT_TRUE(trabajador->esperar([&] {
            return vueltas(*trabajador) >= antes + 200 || trabajador->haDicho(QStringLiteral("aviso\t"));
        })) << qPrintable(trabajador->todo());
        const bool sigue = vueltas(*trabajador) >= antes + 200;
        // Whatever step the kill fell in, and whether or not the worker
        // came to wait on the dead holder, its mutex is not left locked.
        if (sigue) {
            EXPECT_FALSE(cerradoPor(lugar, hiloMuerto)) << qPrintable(trabajador->todo());
        }
        // A release names a holder that is gone: the killed thread, or
        // another thread of the killed program holding another of the
        // table's mutexes.
        for (const QString& l : trabajador->lineas(QStringLiteral("liberado\t"))) {
            const QStringList liberado = partes(l);
            ASSERT_EQ(liberado.size(), 4) << qPrintable(l);
            const qint64 titular = liberado.at(1).toLongLong();
            EXPECT_GT(titular, 0) << qPrintable(l);
            EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(titular))) << qPrintable(l);
            EXPECT_EQ(liberado.at(3).toStdString(), QStringLiteral("La base de datos %1 estaba bloqueada por un programa que "
                                                                   "terminó de golpe (hilo %2): se ha liberado su bloqueo.")
                                                        .arg(base_)
                                                        .arg(titular)
                                                        .toStdString());
        }
        for (const QString& l : trabajador->lineas(QStringLiteral("aviso\t"))) {
            const QStringList aviso = partes(l);
            ASSERT_EQ(aviso.size(), 4) << qPrintable(l);
            EXPECT_TRUE(aviso.at(3).startsWith(QStringLiteral("La base de datos %1 no responde desde hace ").arg(base_)))
                << qPrintable(aviso.at(3));
            esperarTextoVerdadero(aviso.at(3), {}, trabajador->pid());
        }

        // The way out: every program on the database ends (one that does not
        // respond, is ended); then one opened anew works.
        if (sigue) {
            trabajador->proceso().closeWriteChannel();
            EXPECT_FALSE(trabajador->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(trabajador->todo());
        }
        trabajador.reset();
        auto nuevo = hijo({QStringLiteral("adjuntar"), base_, QStringLiteral("600000")});
        EXPECT_FALSE(nuevo->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(nuevo->todo());
        EXPECT_TRUE(nuevo->terminaBien()) << qPrintable(nuevo->todo());
    }
}

// The watcher's thread runs only while the program has a database open with
// the embedded engine: not at all in a program whose only attachment goes
// through a server, and no more once the program's last one is closed, also
// when it was closed without telling the watcher (the engine let go of its
// lock table: the watcher sees it at its next look).
TEST_F(BloqueosMotor, LaVigilanciaSoloCorreConUnaBaseDeDatosDelMotorEmbebido)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString enServidor = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(enServidor);
    struct Caso {
        const char* nombre;
        const char* modo;
        QString ruta;
        bool vigila;
    };
    for (const Caso& c : {Caso{"fichero", "conexion", base_, true}, Caso{"servidor", "conexion", servidor.cadena(enServidor), false},
                          Caso{"fichero cerrado sin avisar", "soltar", base_, true}}) {
        SCOPED_TRACE(c.nombre);
        auto programa = hijo({QString::fromLatin1(c.modo), c.ruta});
        ASSERT_FALSE(programa->esperarLinea(QStringLiteral("conectado")).isEmpty()) << qPrintable(programa->todo());
        // Started, or not, by the opening itself.
        EXPECT_EQ(vigilando(programa->pid()), c.vigila);
        programa->proceso().write("cerrar\n");
        ASSERT_FALSE(programa->esperarLinea(QStringLiteral("cerrado")).isEmpty()) << qPrintable(programa->todo());
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return !vigilando(programa->pid()); }, kPlazoEstado));
        programa->proceso().closeWriteChannel();
        EXPECT_FALSE(programa->esperarLinea(QStringLiteral("fin")).isEmpty()) << qPrintable(programa->todo());
        EXPECT_TRUE(programa->terminaBien()) << qPrintable(programa->todo());
    }
}

}  // namespace
