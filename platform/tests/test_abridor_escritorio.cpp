#include "platform/abridor_escritorio.h"
#include "platform/procesos.h"
#include "tests/support/abridor_grabador.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace {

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
    const QString programa = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/prog"));
    QString texto = QStringLiteral("x");
    EXPECT_EQ(IniciarPrograma(programa, {QStringLiteral("/s"), QStringLiteral("dos palabras")}, &texto), 0);
    EXPECT_TRUE(texto.isEmpty());
    EXPECT_EQ(prueba::ArgumentosGrabados(programa), QStringList({"/s", "dos palabras"}));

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
    const QString xdgOpen = prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/xdg-open"));
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    EXPECT_FALSE(abridor.abrir(QString()));
    EXPECT_TRUE(abridor.abrir(QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")));
    EXPECT_EQ(prueba::ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("/tmp/Informe de ventas; $(rm -rf x).pdf")});

    // A relative name that begins with "-" is not taken for an option.
    QFile::remove(xdgOpen + QStringLiteral(".args"));
    EXPECT_TRUE(abridor.abrir(QStringLiteral("-v")));
    EXPECT_EQ(prueba::ArgumentosGrabados(xdgOpen), QStringList{QStringLiteral("./-v")});
}

TEST(AbridorXdg, ProgramaRegistradoParaUnTipo)
{
    QTemporaryDir tmp;
    PathConCarpeta path(tmp.path());
    AbridorXdg abridor;
    prueba::EscribirProgramaGrabador(tmp.path() + QStringLiteral("/xdg-mime"),
                                QStringLiteral("[ \"$3\" = application/pdf ] && exit 4\necho calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")),
              QStringLiteral("calc.desktop"));
    EXPECT_EQ(abridor.programaPara(QStringLiteral("application/pdf")), QString());
    EXPECT_EQ(prueba::ArgumentosGrabados(tmp.path() + QStringLiteral("/xdg-mime")),
              QStringList({"query", "default", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}));
}
