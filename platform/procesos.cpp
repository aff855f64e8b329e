/*
 * Starts other programs and keeps our open descriptors out of them. A detached start forks twice:
 * the grandchild becomes the program, and a close-on-exec pipe brings its process number or an
 * error back to the starter, which waits for the pipe to end. A waited run goes through QProcess
 * and collects the output. Both mark the descriptors in the child between fork and exec, where
 * nothing may allocate, so paths and argument arrays are built before the fork.
 */
#include "platform/procesos.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
// Lets the code build with headers that lack the flag. If the kernel lacks it too, the call fails
// at run time and the walk over /proc takes over.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace {

// A closed number does no harm here: F_GETFD fails on it and nothing is set, so the last-resort
// loop can try number after number.
void proc_MarcarUno(int fd) noexcept
{
    const int banderas = ::fcntl(fd, F_GETFD);
    if (banderas >= 0 && !(banderas & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, banderas | FD_CLOEXEC);
}

// Reads the numbers in /proc/self/fd with the bare system call: opendir and
// readdir may allocate, which a child forked from a threaded program must not.
bool proc_RecorrerDescriptores() noexcept
{
    const int carpeta = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (carpeta < 0)
        return false;
    alignas(8) char buffer[4096];
    for (;;) {
        const long leidos = ::syscall(SYS_getdents64, carpeta, buffer, sizeof buffer);
        if (leidos <= 0)
            break;
        // Records vary in length, so d_reclen of one gives the start of the next.
        for (long pos = 0; pos < leidos;) {
            const auto* entrada = reinterpret_cast<const struct dirent64*>(buffer + pos);
            pos += entrada->d_reclen;
            int fd = 0;
            const char* c = entrada->d_name;
            if (*c < '0' || *c > '9')
                continue;
            for (; *c >= '0' && *c <= '9'; ++c)
                fd = fd * 10 + (*c - '0');
            // The listing includes the folder's own descriptor, which is already close-on-exec and
            // is closed below.
            if (fd >= 3 && fd != carpeta)
                proc_MarcarUno(fd);
        }
    }
    ::close(carpeta);
    return true;
}

// The child in between and the grandchild both write these to one pipe. A record this small is
// written whole, so two of them cannot mix.
struct proc_Aviso {
    int tipo;    // kPid or kError
    int valor;   // the child's process number, or the error number
};
constexpr int kPid = 1;
constexpr int kError = 2;

void proc_Escribir(int fd, proc_Aviso aviso) noexcept
{
    while (::write(fd, &aviso, sizeof aviso) < 0 && errno == EINTR) {
    }
}

// _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run and
// flush a second time.
[[noreturn]] void proc_FallarHijo(int tubo, int error) noexcept
{
    proc_Escribir(tubo, {kError, error});
    ::_exit(127);
}

// A relative path with a slash stays relative, so execv resolves it after the change to carpeta.
QByteArray proc_RutaEjecutable(const QString& programa)
{
    if (programa.contains(QLatin1Char('/')))
        return QFile::encodeName(programa);
    const QString enPath = QStandardPaths::findExecutable(programa);
    return QFile::encodeName(enPath.isEmpty() ? programa : enPath);
}

// Starts the program as a grandchild in a session of its own, so that it is
// nobody's zombie and outlives us; the child in between only forks and ends.
// Returns 0 or the error number.
int proc_IniciarSuelto(const QString& programa, const QStringList& argumentos, const QString& carpeta, qint64* pid)
{
    const QByteArray ruta = proc_RutaEjecutable(programa);
    // A bare name not found in PATH is not looked for in the current folder.
    if (!ruta.contains('/'))
        return ENOENT;
    std::vector<QByteArray> textos;
    textos.reserve(argumentos.size() + 1);
    textos.push_back(ruta);
    for (const QString& a : argumentos)
        textos.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // These pointers lead into textos, which must stay unchanged until the exec.
    for (QByteArray& t : textos)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(carpeta);

    // A successful exec closes the grandchild's writing end, so the pipe ending without a kError
    // record means that the program started.
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0)
        return errno;
    const pid_t intermedio = ::fork();
    if (intermedio < 0) {
        const int e = errno;
        ::close(tubo[0]);
        ::close(tubo[1]);
        return e;
    }
    // The child in between leads the new session. The grandchild belongs to it without leading it,
    // so opening a terminal cannot give it a controlling one.
    if (intermedio == 0) {
        ::close(tubo[0]);
        ::setsid();
        const pid_t nieto = ::fork();
        if (nieto < 0)
            proc_FallarHijo(tubo[1], errno);
        if (nieto > 0) {
            proc_Escribir(tubo[1], {kPid, static_cast<int>(nieto)});
            ::_exit(0);
        }
        // The program starts with SIGPIPE as the system gives it and no signal
        // blocked, whatever the starting thread had.
        struct sigaction porDefecto {};
        porDefecto.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &porDefecto, nullptr);
        sigset_t ninguna;
        sigemptyset(&ninguna);
        ::sigprocmask(SIG_SETMASK, &ninguna, nullptr);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
            proc_FallarHijo(tubo[1], errno);
        // Marking rather than closing keeps tubo[1] usable, so a failed execv can still be
        // reported.
        MarcarDescriptoresCierreAlEjecutar();
        ::execv(ruta.constData(), argv.data());
        proc_FallarHijo(tubo[1], errno);
    }
    ::close(tubo[1]);
    int error = 0;
    qint64 nieto = 0;
    proc_Aviso aviso{};
    // Ends when the last writing end closes, which is why the starter closed its own first. For a
    // missing file the records are kPid with, say, 4321 and kError with ENOENT, in either order:
    // error becomes ENOENT and *pid is left alone.
    for (;;) {
        const ssize_t n = ::read(tubo[0], &aviso, sizeof aviso);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof aviso))
            break;
        if (aviso.tipo == kPid)
            nieto = aviso.valor;
        else if (aviso.tipo == kError)
            error = aviso.valor;
    }
    ::close(tubo[0]);
    while (::waitpid(intermedio, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe ended with neither a process number nor an error, so the start cannot be confirmed.
    if (error == 0 && nieto <= 0)
        error = EIO;
    if (error == 0 && pid)
        *pid = nieto;
    return error;
}

}  // namespace

void MarcarDescriptoresCierreAlEjecutar(bool recorrer) noexcept
{
    if (!recorrer && ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (proc_RecorrerDescriptores())
        return;
    // No /proc: every number up to the limit of open descriptors.
    struct rlimit limite {};
    // An unlimited or unreadable limit would give the loop no usable end, hence the fixed bound.
    const rlim_t hasta = ::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY
                             ? limite.rlim_cur
                             : 65536;
    for (rlim_t fd = 3; fd < hasta; ++fd)
        proc_MarcarUno(static_cast<int>(fd));
}

void PrepararProcesoHijo(QProcess& proceso)
{
    // QProcess runs this in the child just before the exec, so it has to be set before start().
    proceso.setChildProcessModifier([] { MarcarDescriptoresCierreAlEjecutar(); });
}

bool LanzarPrograma(const QString& programa, const QStringList& argumentos, const QString& carpeta)
{
    return IniciarPrograma(programa, argumentos, nullptr, carpeta) == 0;
}

int IniciarPrograma(const QString& programa, const QStringList& argumentos, QString* texto, const QString& carpeta,
                    qint64* pid)
{
    if (texto)
        texto->clear();
    const int error = programa.isEmpty() ? ENOENT : proc_IniciarSuelto(programa, argumentos, carpeta, pid);
    if (error != 0 && texto)
        *texto = QString::fromLocal8Bit(std::strerror(error));
    return error;
}

int EjecutarPrograma(const QString& programa, const QStringList& argumentos, QString* salida, int milisegundos)
{
    QProcess p;
    PrepararProcesoHijo(p);
    p.start(programa, argumentos);
    if (!p.waitForStarted(milisegundos))
        return -1;
    // The limit applies to each wait separately, so a slow start and a slow run can together take
    // nearly twice milisegundos.
    if (!p.waitForFinished(milisegundos)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (salida)
        *salida = QString::fromLocal8Bit(p.readAllStandardOutput());
    // A program ended by a signal also gives -1, though its output so far has been stored.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
