#include "platform/abridor_escritorio.h"
#include "platform/procesos.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// A small program written by the test: it appends each of its arguments, one
// a line, to a file beside it, then "--" to mark the end of one run.
QString EscribirGrabadoraArgumentos(const QString& carpeta, const QString& nombre, const QString& extra = {})
{
    const QString ruta = carpeta + QLatin1Char('/') + nombre;
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + carpeta + "/" + nombre
             + ".args\"; done\necho -- >> \"" + carpeta + "/" + nombre + ".args\"\n" + extra + "\n")
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ruta;
}

// The arguments of the first run, once the detached program has written them all.
QStringList ArgumentosGrabados(const QString& programa)
{
    QDeadlineTimer limite(10000);
    while (!limite.hasExpired()) {
        QFile f(programa + QStringLiteral(".args"));
        if (f.open(QIODevice::ReadOnly)) {
            const QStringList lineas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            const qsizetype fin = lineas.indexOf(QStringLiteral("--"));
            if (fin >= 0)
                return lineas.mid(0, fin);
        }
        QThread::msleep(20);
    }
    return {QStringLiteral("<no se ejecutó>")};
}

// Puts a folder first in PATH for the life of the object.
class PathConCarpeta {
public:
    explicit PathConCarpeta(const QString& carpeta) : antes_(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(carpeta) + ':' + antes_);
    }
    ~PathConCarpeta() { qputenv("PATH", antes_); }

private:
    QByteArray antes_;
};

}  // namespace

TEST(IniciarPrograma, ArrancaOExplicaPorQueNo)
{
    QTemporaryDir tmp;
    const QString programa = EscribirGrabadoraArgumentos(tmp.path(), QStringLiteral("prog"));
    QString texto = QStringLiteral("x");
    EXPECT_EQ(IniciarPrograma(programa, {QStringLiteral("/s"), QStringLiteral("dos palabras")}, &texto), 0);
    EXPECT_TRUE(texto.isEmpty());
    EXPECT_EQ(ArgumentosGrabados(programa), QStringList({"/s", "dos palabras"}));

    const QString sinPermiso = tmp.path() + QStringLiteral("/sin_permiso");
    QFile f(sinPermiso);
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
        EXPECT_EQ(texto, QString::fromLocal8Bit(std::strerror(c.codigo))) << c.programa.toStdString();
    }
}

TEST(AbridorXdg, PasaElDestinoComoUnSoloArgumento)
{
    QTemporaryDir tmp;
    const QString xdgOpen = EscribirGrabadoraArgumentos(tmp.path(), QStringLiteral("xdg-open"));
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    EXPECT_FALSE(abridor.abrir(QString()));
    EXPECT_TRUE(abridor.abrir(QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")));
    EXPECT_EQ(ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")});

    // A relative name that begins with "-" is not taken for an option.
    QFile::remove(xdgOpen + QStringLiteral(".args"));
    EXPECT_TRUE(abridor.abrir(QStringLiteral("-v")));
    EXPECT_EQ(ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("./-v")});
}

TEST(AbridorXdg, ProgramaRegistradoParaUnTipo)
{
    QTemporaryDir tmp;
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    EscribirGrabadoraArgumentos(tmp.path(), QStringLiteral("xdg-mime"),
                                QStringLiteral("[ \"$3\" = application/pdf ] && exit 4\necho calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")),
              QStringLiteral("calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/pdf")), QString());
    EXPECT_EQ(ArgumentosGrabados(tmp.path() + QStringLiteral("/xdg-mime")),
              QStringList({"query", "default", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}));
}
