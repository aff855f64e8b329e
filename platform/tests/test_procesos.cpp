// What a started program inherits: only its standard input, output and
// error (or the pipes its starter reads), whatever the starter has open
// without close-on-exec, as the database client's sockets and the engine's
// files are.
#include "platform/procesos.h"
#include "tests/support/abridor_grabador.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Descriptors a starter keeps open without close-on-exec: a file and a
// connected socket. Closed at the end.
struct DescriptoresHeredables {
    int fichero = ::open("/proc/self/exe", O_RDONLY);
    int par[2] = {-1, -1};
    DescriptoresHeredables() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, par); }
    ~DescriptoresHeredables()
    {
        for (int fd : {fichero, par[0], par[1]})
            if (fd >= 0)
                ::close(fd);
    }
    bool abiertos() const { return fichero >= 3 && par[0] >= 3 && par[1] >= 3; }
};

QList<int> LeerDescriptores(const QString& salida)
{
    QList<int> r;
    for (const QString& n : salida.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        r << n.toInt();
    std::sort(r.begin(), r.end());
    return r;
}

qint64 PadreDe(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("PPid:"))
            return l.mid(5).trimmed().toLongLong();
    return -1;
}

// The shell lists its own descriptors from a child (ls), and waits for it.
const QString kListarPropios = QStringLiteral("ls /proc/$$/fd; true");

}  // namespace

TEST(ProgramasIniciados, SoloTienenSuEntradaYSalida)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const DescriptoresHeredables heredables;
    ASSERT_TRUE(heredables.abiertos());
    const QList<int> estandar{0, 1, 2};

    // Detached starts: the program stays running, with a parent of its own.
    const struct {
        const char* nombre;
        std::function<bool(const QString& programa, const QString& carpeta)> iniciar;
    } sueltos[] = {
        {"LanzarPrograma", [](const QString& p, const QString& c) { return LanzarPrograma(p, {QStringLiteral("x")}, c); }},
        {"IniciarPrograma", [](const QString& p, const QString& c) { return IniciarPrograma(p, {}, nullptr, c) == 0; }},
        {"IniciarPrograma con pid", [](const QString& p, const QString& c) {
             qint64 pid = 0;
             return IniciarPrograma(p, {}, nullptr, c, &pid) == 0 && pid == prueba::PidGrabado(p);
         }},
    };
    int n = 0;
    for (const auto& c : sueltos) {
        SCOPED_TRACE(c.nombre);
        const QString carpeta = tmp.path() + QStringLiteral("/carpeta%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(carpeta));
        const QString programa = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/prog%1").arg(n), prueba::kQuedarseEnMarcha);
        ASSERT_TRUE(c.iniciar(programa, carpeta));
        const qint64 pid = prueba::PidGrabado(programa);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(prueba::DescriptoresAlQuedarse(pid, estandar), estandar);
        EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath(), QFileInfo(carpeta).canonicalFilePath());
        EXPECT_NE(PadreDe(pid), qint64(::getpid()));
        ::kill(pid_t(pid), SIGKILL);
    }

    // Starts whose output the starter reads: the pipes it reads, nothing else.
    QString salida;
    ASSERT_EQ(EjecutarPrograma(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kListarPropios}, &salida), 0);
    EXPECT_EQ(LeerDescriptores(salida), estandar) << qPrintable(salida);

    QProcess preparado;
    PrepararProcesoHijo(preparado);
    preparado.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), kListarPropios});
    ASSERT_TRUE(preparado.waitForFinished(60000));
    EXPECT_EQ(LeerDescriptores(QString::fromLocal8Bit(preparado.readAllStandardOutput())), estandar);
}

TEST(ProgramasIniciados, UnaCarpetaQueNoExisteSeExplica)
{
    QTemporaryDir tmp;
    const QString programa = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/prog"));
    QString texto;
    EXPECT_EQ(IniciarPrograma(programa, {}, &texto, tmp.path() + QStringLiteral("/no_existe")), ENOENT);
    EXPECT_EQ(texto, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(LanzarPrograma(programa, {}, tmp.path() + QStringLiteral("/no_existe")));
}

// The walk of /proc/self/fd, taken when the kernel cannot mark a range,
// marks every descriptor from 3 up and leaves the standard three alone.
TEST(ProgramasIniciados, ElRecorridoDeDescriptoresLosMarcaTodos)
{
    const DescriptoresHeredables heredables;
    ASSERT_TRUE(heredables.abiertos());
    int estandar[3];
    for (int fd = 0; fd < 3; ++fd)
        estandar[fd] = ::fcntl(fd, F_GETFD);
    MarcarDescriptoresCierreAlEjecutar(true);
    for (int fd : {heredables.fichero, heredables.par[0], heredables.par[1]})
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    for (int fd = 0; fd < 3; ++fd)
        EXPECT_EQ(::fcntl(fd, F_GETFD), estandar[fd]) << fd;
}
