/*
 * Checks how outside programs are started and how destinations reach xdg-open, by running real
 * child processes. Recording scripts written to a temporary folder take the place of the desktop's
 * tools: with that folder first in PATH the opener finds them, and the arguments they recorded are
 * compared with the expected ones. The last test runs the installed xdg-open instead and gets its
 * result through a callback, which arrives only while events are processed. PATH belongs to the
 * whole process, so a change to it must not outlive its test.
 */
#include "platform/abridor_escritorio.h"
#include "platform/procesos.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/escritorio_sin_programas.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Puts a folder first in PATH for the life of the object.
class PathConCarpeta {
public:
    // The old value is taken in the initializer, before the body changes PATH; the destructor
    // depends on that order.
    explicit PathConCarpeta(const QString& carpeta) : antes_(qgetenv("PATH"))
    {
        // The old folders stay behind the new one: "/tmp/a" and "/usr/bin" give "/tmp/a:/usr/bin",
        // so other commands are still found.
        qputenv("PATH", QFile::encodeName(carpeta) + ':' + antes_);
    }
    ~PathConCarpeta() { qputenv("PATH", antes_); }

private:
    QByteArray antes_;
};

}  // namespace

// Success returns 0 and empties the text; failure returns the errno value and fills the text with
// its system message.
TEST(IniciarPrograma, ArrancaOExplicaPorQueNo)
{
    QTemporaryDir tmp;
    const QString programa = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/prog"));
    // Starts non-empty so that the check below proves a successful start clears it.
    QString texto = QStringLiteral("x");
    EXPECT_EQ(IniciarPrograma(programa, {QStringLiteral("/s"), QStringLiteral("dos palabras")}, &texto), 0);
    EXPECT_TRUE(texto.isEmpty());
    EXPECT_EQ(prueba::ArgumentosGrabados(programa), QStringList({"/s", "dos palabras"}));

    const QString sinPermiso = tmp.path() + QStringLiteral("/sin_permiso");
    QFile f(sinPermiso);
    // Qt creates the file without execute permission, which is what makes starting it fail with
    // EACCES.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    const struct {
        QString programa;
        int codigo;
    } casos[] = {
        {tmp.path() + QStringLiteral("/no_existe"), ENOENT},
        {QStringLiteral("programa-que-no-esta-en-el-path"), ENOENT},
        {sinPermiso, EACCES},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(IniciarPrograma(c.programa, {}, &texto), c.codigo) << c.programa.toStdString();
        // Comparing with strerror at run time keeps the check valid in any system language.
        EXPECT_EQ(texto, QString::fromLocal8Bit(std::strerror(c.codigo))) << c.programa.toStdString();
    }
}

TEST(AbridorXdg, PasaElDestinoComoUnSoloArgumento)
{
    QTemporaryDir tmp;
    const QString xdgOpen = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/xdg-open"));
    // Declared after tmp, so it is destroyed first: PATH is restored before the folder is deleted.
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    EXPECT_FALSE(abridor.abrir(QString()));
    // A shell would split this name at the spaces and run the part in $( ); arriving unchanged
    // shows that none interprets it.
    EXPECT_TRUE(abridor.abrir(QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")));
    EXPECT_EQ(prueba::ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")});

    // A relative name that begins with "-" is not taken for an option.
    QFile::remove(xdgOpen + QStringLiteral(".args"));
    // The earlier record was removed, so the arguments read next come from this call.
    EXPECT_TRUE(abridor.abrir(QStringLiteral("-v")));
    EXPECT_EQ(prueba::ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("./-v")});
}

TEST(AbridorXdg, ProgramaRegistradoParaUnTipo)
{
    QTemporaryDir tmp;
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    // The third argument is the MIME type: for application/pdf the script exits with 4 before
    // printing, for others it prints calc.desktop.
    prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/xdg-mime"),
                                QStringLiteral("[ \"$3\" = application/pdf ] && exit 4\necho calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")),
              QStringLiteral("calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/pdf")), QString());
    // The arguments expected are those of the spreadsheet query, although the PDF one was asked
    // after it.
    EXPECT_EQ(prueba::ArgumentosGrabados(tmp.path() + QStringLiteral("/xdg-mime")),
              QStringList({"query", "default", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}));
}

namespace {

// What the real xdg-open makes of `destino`, once it has answered.
std::optional<ResultadoApertura> ResultadoXdg(const QString& destino)
{
    AbridorXdg abridor;
    // Shared with the callback, so an answer that comes after the wait has given up still writes
    // to live memory.
    auto r = std::make_shared<std::optional<ResultadoApertura>>();
    if (!abridor.abrir(destino, [r](ResultadoApertura x) { *r = x; }))
        return std::nullopt;
    EXPECT_FALSE(r->has_value()) << "answered before abrir returned";
    EXPECT_TRUE(prueba::EsperarConEventos([r] { return r->has_value(); }));
    // Still empty if the wait failed; an empty optional equals no result, so the caller's
    // comparison fails too.
    return *r;
}

}  // namespace

// The real xdg-open on a desktop where nothing opens anything (its generic
// mode, no display, a browser named that is not installed): each kind of
// destination comes back as not opened, a missing file as missing; a browser
// that takes the address, as opened, also while it still runs; with no
// xdg-open at all, nothing is handed over and nothing answers later.
TEST(AbridorXdg, DiceSiElDestinoSeAbrio)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray dir = QFile::encodeName(tmp.path());
    prueba::EscritorioSinProgramas e(tmp.path());
    // This file exists and no-esta.pdf does not, which is the difference between SinPrograma and
    // NoExiste below.
    QFile manual(tmp.filePath(QStringLiteral("Manual.pdf")));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.write("%PDF-1.4\n");
    manual.close();

    const struct {
        QString destino;
        ResultadoApertura esperado;
    } casos[] = {
        {QStringLiteral("https://asistencia.korvanel.es/start?c=1"), ResultadoApertura::SinPrograma},
        {QStringLiteral("mailto:soporte@korvanel.es?Subject=Informe"), ResultadoApertura::SinPrograma},
        {manual.fileName(), ResultadoApertura::SinPrograma},
        {tmp.filePath(QStringLiteral("no-esta.pdf")), ResultadoApertura::NoExiste},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ResultadoXdg(c.destino), c.esperado) << c.destino.toStdString();

    // A browser that takes it and ends, then one that stays open: opened,
    // the second after the wait.
    const QString navegador = prueba::EscribirProgramaGrabador(tmp.filePath(QStringLiteral("navegador")));
    e.poner("BROWSER", QFile::encodeName(navegador));
    EXPECT_EQ(ResultadoXdg(QStringLiteral("https://www.korvanel.es")), ResultadoApertura::Abierto);
    EXPECT_EQ(prueba::ArgumentosGrabados(navegador), QStringList{QStringLiteral("https://www.korvanel.es")});
    // The script runs until the file "cerrar" appears; the folder check also ends it if the test
    // stops early and the folder is deleted.
    const QString abierto = prueba::EscribirProgramaGrabador(
        tmp.filePath(QStringLiteral("abierto")),
        QStringLiteral("while [ -d \"%1\" ] && [ ! -e \"%1/cerrar\" ]; do sleep 0.05; done").arg(tmp.path()));
    e.poner("BROWSER", QFile::encodeName(abierto));
    const int espera = AbridorXdg::esperaMs;
    // The wait is static, shared by every AbridorXdg, so it is put back after the call. This
    // browser does not end by itself, so the full wait has to pass.
    AbridorXdg::esperaMs = 300;
    EXPECT_EQ(ResultadoXdg(QStringLiteral("https://www.korvanel.es")), ResultadoApertura::Abierto);
    AbridorXdg::esperaMs = espera;
    EXPECT_EQ(prueba::ArgumentosGrabados(abierto), QStringList{QStringLiteral("https://www.korvanel.es")});
    // Creating this file lets the browser script leave its loop at the next check, about 0.05
    // seconds later.
    QFile cerrar(tmp.filePath(QStringLiteral("cerrar")));
    ASSERT_TRUE(cerrar.open(QIODevice::WriteOnly));
    cerrar.close();

    // No xdg-open on the computer.
    e.poner("PATH", dir + "/vacia");
    bool llamado = false;
    AbridorXdg abridor;
    EXPECT_FALSE(abridor.abrir(QStringLiteral("https://www.korvanel.es"), [&llamado](ResultadoApertura) { llamado = true; }));
    // Gives an answer already queued the chance to arrive; without this, the check below would
    // only rule out a direct call from abrir.
    QCoreApplication::processEvents();
    EXPECT_FALSE(llamado);
}
