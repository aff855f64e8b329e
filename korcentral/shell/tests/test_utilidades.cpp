/*
 * Tests the console's small helpers: message templates, names and extensions, folder access, SQL
 * literals, date texts, the choice of language and the sound player. Most cases are plain calls
 * with an expected value. The language and sound cases work through process-wide state (`idioma`,
 * `dir_aplicacion`, the PATH variable), pointed at a temporary folder; the folder and PATH are put
 * back at the end, because later tests run in the same process.
 */
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "shared/crc16.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace central {

TEST(UtilidadesCentral, PlantillaValida)
{
    // A template passes when each brace pair holds exactly one accepted letter; text without
    // braces, even empty, passes too. An unknown letter, two letters, a "}" that closes nothing
    // and a "{" left open at the end all fail.
    const struct {
        const char* t;
        bool ok;
    } casos[] = {
        {"", true},
        {"Sin llaves", true},
        {"Servicio {s} del cliente {c} a las {t}", true},
        {"{F}{P}", true},
        {"Mal {x} aqui", false},
        {"Dos letras {cs}", false},
        {"}c{", false},
        {"x}", false},
        {"Termina en {", false},
        {"Termina en {c", false},
        {"Sola c} llave", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(PlantillaValida(QString::fromUtf8(c.t)), c.ok) << c.t;
}

TEST(UtilidadesCentral, SerieNombresYExtensiones)
{
    EXPECT_TRUE(NumeroSerieValido("V5A9"));
    EXPECT_TRUE(NumeroSerieValido("W000"));
    EXPECT_FALSE(NumeroSerieValido("v5a9"));
    EXPECT_FALSE(NumeroSerieValido("X123"));
    EXPECT_FALSE(NumeroSerieValido("V12"));

    // The colon and the slash become "_", the two dots together become a single "_", and the
    // quotes are dropped.
    EXPECT_EQ(LimpiarNombreFichero("Cliente: A/B..C 'x'"), QStringLiteral("Cliente_ A_B_C x"));

    // An empty extension removes the old one, and a missing dot is added. ".larguisimo" is too
    // long to count as an extension, so ".txt" goes after it; a dot in a folder's name does not
    // count either.
    EXPECT_EQ(CambiarExtension("informe.pdf", ""), QStringLiteral("informe"));
    EXPECT_EQ(CambiarExtension("informe", "kor"), QStringLiteral("informe.kor"));
    EXPECT_EQ(CambiarExtension("datos.larguisimo", ".txt"), QStringLiteral("datos.larguisimo.txt"));
    EXPECT_EQ(CambiarExtension("/ruta.x/fichero", ".txt"), QStringLiteral("/ruta.x/fichero.txt"));
    EXPECT_EQ(DerechaCadena("abcdef", 3), QStringLiteral("def"));
    EXPECT_EQ(DerechaCadena("ab", 3), QStringLiteral("ab"));

    // The ends are fixed: 0 still gives 1, and 100 is reached only at 32, with 31 giving 99.
    EXPECT_EQ(CoberturaPorcentaje(0), 1);
    EXPECT_EQ(CoberturaPorcentaje(15), 47);
    EXPECT_EQ(CoberturaPorcentaje(31), 99);
    EXPECT_EQ(CoberturaPorcentaje(32), 100);

    // The excluded ports are separated by commas; neither letter case nor extra spaces keep a name
    // from matching.
    EXPECT_EQ(ListarPuertosDisponibles({"COM1", "COM2", "COM3", "COM12"}, "com1,  COM12"), (QStringList{"COM2", "COM3"}));
}

TEST(UtilidadesCentral, ProbarAccesoCarpetaYFicheros)
{
    QString mensaje;
    EXPECT_EQ(ProbarAccesoCarpeta("/no/existe/esta/carpeta", mensaje), -2);
    EXPECT_EQ(mensaje, QStringLiteral("No existe ruta"));

    QTemporaryDir tmp;
    // The test file takes the first free name and leaves nothing behind.
    QFile ocupado(tmp.filePath("prueba1.txt"));
    ASSERT_TRUE(ocupado.open(QIODevice::WriteOnly));
    ocupado.close();
    EXPECT_EQ(ProbarAccesoCarpeta(tmp.path(), mensaje), 0);
    // `mensaje` still held the text of the failed call above, so this also checks that a success
    // clears it.
    EXPECT_TRUE(mensaje.isEmpty());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"prueba1.txt"});

    QFile b(tmp.filePath("B.KOR"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(QByteArray(2048, 'x'));
    b.close();
    // Several patterns are separated by semicolons. The names come back in lower case, so the
    // calls below use the name as it is on disk.
    EXPECT_EQ(ListarFicheros(tmp.path(), "*.KOR;*.txt"), (QStringList{"b.kor", "prueba1.txt"}));
    EXPECT_EQ(TamanoFicheroKB(tmp.filePath("B.KOR")), 2);
    // The last argument allows overwriting: the target exists, so the first copy is refused and
    // the second replaces the empty file with the 2048 bytes.
    EXPECT_FALSE(CopiarFichero(tmp.filePath("B.KOR"), tmp.filePath("prueba1.txt"), false));
    EXPECT_TRUE(CopiarFichero(tmp.filePath("B.KOR"), tmp.filePath("prueba1.txt"), true));
    EXPECT_EQ(QFileInfo(tmp.filePath("prueba1.txt")).size(), 2048);
}

TEST(BdCentral, LiteralesYValoresDeControl)
{
    // Two is the most decimals written, not a fixed number: 2.5 keeps one and 1234.567 is rounded
    // to 1234.57, but zero is written as 0.00.
    EXPECT_EQ(central::NumeroSQL(2, 0), QStringLiteral("0.00"));
    EXPECT_EQ(central::NumeroSQL(2, 2.5), QStringLiteral("2.5"));
    EXPECT_EQ(central::NumeroSQL(2, 1234.567), QStringLiteral("1234.57"));
    EXPECT_EQ(central::FechaHoraSQL(FechaHora(QDate(2017, 1, 1), QTime(8, 5, 3))), QStringLiteral("1.1.2017 08:05:03.000"));
    EXPECT_EQ(central::HoraSQL(true, FechaHora(QDate(2017, 1, 1), QTime(8, 5, 3, 40))), QStringLiteral("08:05:03.040"));
    EXPECT_EQ(central::FechaSQL(FechaHora(QDate(2017, 3, 9))), QStringLiteral("9.3.2017"));
    EXPECT_EQ(QuitarComillas(" O'Donnell "), QStringLiteral("O\"Donnell"));
    // The check value of a reading covers the date-time with its milliseconds.
    EXPECT_EQ(central::CalcularRCS("A", 1, 2, FechaHora(QDate(2017, 1, 1))), Crc16Arc(TextoAnsi("A11.1.2017 00:00:00.0002")));
}

TEST(TiempoCentral, FechaDiaSemanaYTextos)
{
    const QDate lunes(2024, 1, 8);
    ASSERT_EQ(lunes.dayOfWeek(), 1);
    // From Monday the 8th, day 2 is one day ahead and gives the 9th, while 7, 6 and 5 go back one,
    // two and three days. Day 3 would be two days ahead, and the reference date itself comes back.
    EXPECT_EQ(FechaDiaSemana(2, QTime(7, 0), lunes), FechaHora(QDate(2024, 1, 9), QTime(7, 0)));
    EXPECT_EQ(FechaDiaSemana(7, QTime(7, 0), lunes).date(), QDate(2024, 1, 7));
    EXPECT_EQ(FechaDiaSemana(6, QTime(7, 0), lunes).date(), QDate(2024, 1, 6));
    EXPECT_EQ(FechaDiaSemana(5, QTime(7, 0), lunes).date(), QDate(2024, 1, 5));
    EXPECT_EQ(FechaDiaSemana(3, QTime(7, 0), lunes).date(), lunes);
    EXPECT_EQ(FechaDiaSemana(1, QTime(7, 0), lunes).date(), lunes);

    idioma = "esp";
    // The names are taken from `idioma` at this call, so the language has to be set first.
    AsignarNombresFecha();
    EXPECT_EQ(central::NombreDiaCorto(1), QStringLiteral("Lun"));
    EXPECT_EQ(central::NombreDiaCorto(7), QStringLiteral("Dom"));
    EXPECT_EQ(central::NombreDiaCorto(8), QString());
    EXPECT_EQ(FechaHoraTexto(FechaHora(QDate(2024, 1, 8), QTime(9, 5, 7))), QStringLiteral("08/01/24 09:05:07"));
    // The argument is a fraction of a day: 1.5 / 24 is 90 minutes. 59.6 minutes round to 60, which
    // must carry into the hour instead of showing "0h 60m".
    EXPECT_EQ(formato_hhmm(1.5 / 24), QStringLiteral("1h 30m"));
    EXPECT_EQ(formato_hhmm(59.6 / 1440), QStringLiteral("1h 00m"));
}

// The program's own ini first; a value of 0 there falls back to the
// installation ini; the locale number decides `idioma` even without a file.
TEST(IdiomaCentral, EleccionPorLosFicherosIni)
{
    QTemporaryDir tmp;
    const QString antes = dir_aplicacion;
    dir_aplicacion = tmp.path() + "/";
    instalacion.tipodatos = kKormant;
    auto escribir = [](const QString& ruta, const QString& valor) {
        ArchivoIni ini(ruta);
        ini.escribir("config", "label_idioma_caption", valor);
        ASSERT_TRUE(ini.guardar());
    };
    escribir(dir_aplicacion + "kormant.ini", "2070");
    CargarIdioma();
    EXPECT_EQ(idioma, QStringLiteral("por"));
    escribir(RutaIniPrograma(), "0");
    // Set to another language first, so that "por" below can only come from the new load.
    idioma = "esp";
    CargarIdioma();
    EXPECT_EQ(idioma, QStringLiteral("por"));
    // No Portuguese language file here: the program speaks Spanish, so do its dates.
    AsignarNombresFecha();
    // The list counts from 0, so index 2 is March.
    EXPECT_EQ(NombresFechaActuales().mesesLargos.value(2), QStringLiteral("Marzo"));
    // The installation ini still says 2070; a value other than 0 in the program's own ini wins
    // over it.
    escribir(RutaIniPrograma(), "3082");
    CargarIdioma();
    EXPECT_EQ(idioma, QStringLiteral("esp"));
    EstablecerIdioma(1031);
    EXPECT_EQ(idioma, QStringLiteral("eng"));
    // Leaves Spanish and its date names in place for the tests that follow.
    idioma = "esp";
    AsignarNombresFecha();
    instalacion.tipodatos.clear();
    dir_aplicacion = antes;
}

}  // namespace central

namespace central {

// The sounds go to the system's player with the configured file (a name
// beside the program, a folder written with a backslash); with no player on
// the computer the request returns at once and nothing else happens.
TEST(IdiomaCentral, SonidoConElReproductorDelSistema)
{
    QTemporaryDir tmp;
    const QString antesPath = qEnvironmentVariable("PATH");
    const QString antesApp = dir_aplicacion;
    dir_aplicacion = tmp.path() + QLatin1Char('/');
    QDir(tmp.path()).mkpath(QStringLiteral("Sounds"));
    QDir(tmp.path()).mkpath(QStringLiteral("bin"));
    QDir(tmp.path()).mkpath(QStringLiteral("vacia"));
    const QString sonido = tmp.filePath(QStringLiteral("Sounds/posic.wav"));
    QFile(sonido).open(QIODevice::WriteOnly);
    const QString registro = tmp.filePath(QStringLiteral("pedidos.txt"));
    {
        QFile s(tmp.filePath(QStringLiteral("bin/paplay")));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        // The script adds its arguments to the log, one line for each request. It still runs with
        // PATH cut down to this folder, since the shell is named by its full path and echo is
        // built into it.
        s.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(registro).toUtf8());
        s.close();
        s.setPermissions(s.permissions() | QFile::ExeOwner);
    }
    const auto pedidos = [&] {
        QFile f(registro);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };

    // Only the script's folder is searched, so a real player on the computer is not started.
    qputenv("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("bin"))));
    for (const QString& configurado : {sonido, QStringLiteral("Sounds/posic.wav"), QStringLiteral("Sounds\\posic.wav")}) {
        const int antes = pedidos().size();
        ReproducirSonido(configurado);
        // The player runs as a separate process, so its line may appear some time after the call
        // returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pedidos().size() == antes + 1; }, 5000)) << configurado.toStdString();
        EXPECT_EQ(pedidos().value(antes), dir_aplicacion + QStringLiteral("Sounds/posic.wav"));
    }
    // A file that is not there, or none configured: no player started.
    ReproducirSonido(QStringLiteral("Sounds/no_existe.wav"));
    ReproducirSonido(QString());
    // There is no event to wait for when nothing should happen; the pause gives a wrongly started
    // player time to write its line.
    QTest::qWait(200);
    EXPECT_EQ(pedidos().size(), 3);

    qputenv("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("vacia"))));
    ReproducirSonido(sonido);
    QTest::qWait(200);
    EXPECT_EQ(pedidos().size(), 3);

    qputenv("PATH", antesPath.toLocal8Bit());
    dir_aplicacion = antesApp;
}

}  // namespace central
