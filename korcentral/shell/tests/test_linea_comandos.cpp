#include "korcentral/shell/arranque_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/linea_comandos.h"
#include "shared/estado.h"
#include "tests/support/dialogos_guionados.h"

#include <gtest/gtest.h>

namespace central {

namespace {
void reiniciar(const QString& ejecutable)
{
    modo_supervisor = false;
    modo_debug = false;
    segundos_retardo = 0;
    instalacion = {};
    titulo_aplicacion = QStringLiteral("Velunor");
    instalacion.rutadatos = EdicionDeEjecutable(ejecutable);
}
}  // namespace

// The command line as KorCentral reads it: executable name, switches at the
// start of an argument only, then the edition from the database named.
TEST(LineaComandos, Tabla)
{
    const struct {
        const char* ejecutable;
        QStringList args;
        bool supervisor, debug;
        int retardo;
        const char* rutadatos;
        const char* tipodatos;
        const char* titulo;
        const char* clase;
    } casos[] = {
        {"korcentral", {}, false, false, 0, "", "", "Velunor", "KOR-OLTFB"},
        {"oltamarcentral", {}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"Oltamar.exe", {"/s"}, true, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFBSUP"},
        {"brenviacentral", {}, false, false, 0, "", "KORSEC", "Brenvia", "KOR-BRENFB"},
        {"brenvia", {"SUPERVISOR", "debug"}, true, true, 0, "", "KORSEC", "Brenvia", "KOR-BRENFBSUP"},
        // The argument wins over the executable's name.
        {"brenvia", {"/p=kormant"}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        // Quotes removed; the path keeps its case and names the edition by its file.
        {"korcentral", {"/P=\"/Datos/Central/KORSEC.FBD\""}, false, false, 0, "/Datos/Central/KORSEC.FBD", "KORSEC", "Brenvia",
         "KOR-BRENFB"},
        // A path with "/s" and "/d" in it is a path, not supervisor or debug mode.
        {"korcentral", {"/P=/srv/datos/korsec.fbd"}, false, false, 0, "/srv/datos/korsec.fbd", "KORSEC", "Brenvia", "KOR-BRENFB"},
        {"korcentral", {"PATH=/srv/Datos/Korsec.fbd", "/D"}, false, true, 0, "/srv/Datos/Korsec.fbd", "KORSEC", "Brenvia",
         "KOR-BRENFB"},
        // Server, port and another file name: the edition is decided when connecting.
        {"korcentral", {"/p=servidor/3050:/bd/central.fdb"}, false, false, 0, "servidor/3050:/bd/central.fdb", "", "Velunor",
         "KOR-OLTFB"},
        // A bare path is no switch at all.
        {"oltamar", {"/srv/supervisor/datos"}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"oltamar", {"WAIT=10"}, false, false, 10, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"oltamar", {"/w= 7 "}, false, false, 7, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"oltamar", {"WAIT=abc"}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"oltamar", {"/W=-5"}, false, false, -5, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"oltamar", {"/WAIT=5"}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        // Later arguments override earlier ones; an empty /P= keeps the executable's edition.
        {"brenvia", {"/P="}, false, false, 0, "", "KORSEC", "Brenvia", "KOR-BRENFB"},
        {"korcentral", {"/P=KORSEC", "PATH=KORMANT"}, false, false, 0, "", "KORMANT", "Oltamar", "KOR-OLTFB"},
        {"korcentral", {"/supervisado", "/debugger", "xSUPERVISOR"}, false, false, 0, "", "", "Velunor", "KOR-OLTFB"},
    };
    for (const auto& c : casos) {
        const std::string nombre = std::string(c.ejecutable) + " " + c.args.join(' ').toStdString();
        reiniciar(QString::fromLatin1(c.ejecutable));
        LeerLineaComandos(c.args);
        ResolverEdicion();
        EXPECT_EQ(modo_supervisor, c.supervisor) << nombre;
        EXPECT_EQ(modo_debug, c.debug) << nombre;
        EXPECT_EQ(segundos_retardo, c.retardo) << nombre;
        EXPECT_EQ(instalacion.rutadatos, QString::fromLatin1(c.rutadatos)) << nombre;
        EXPECT_EQ(instalacion.tipodatos, QString::fromLatin1(c.tipodatos)) << nombre;
        EXPECT_EQ(titulo_aplicacion, QString::fromLatin1(c.titulo)) << nombre;
        EXPECT_EQ(ClaseVentana(instalacion.tipodatos, modo_supervisor), QString::fromLatin1(c.clase)) << nombre;
    }
}

// Started under a name outside the table and with no database: the error
// box and the end, before any window.
TEST(LineaComandos, SinConexionDefinidaTermina)
{
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    int codigo = 0;
    EXPECT_FALSE(PrepararArranque({QStringLiteral("/S")}, codigo));
    EXPECT_EQ(codigo, 1);
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("No se ha defindo la conexión"));
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);
}

}  // namespace central
