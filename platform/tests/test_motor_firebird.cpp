// The firebird.conf the programs write for the embedded engine.
#include "platform/motor_firebird.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
// A file that cannot be opened reads as empty, which never equals the configuration text, so a
// missing file makes the comparisons below fail.
QByteArray motor_Leer(const QString& ruta)
{
    QFile f(ruta);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Identifies the file on disk rather than its contents: writing a new file and renaming it over
// the old one changes the inode even when the text is the same.
ino_t motor_Inodo(const QString& ruta)
{
    struct stat st {};
    ::stat(QFile::encodeName(ruta).constData(), &st);
    return st.st_ino;
}
}  // namespace

TEST(MotorFirebird, ConfiguracionConSuperClassicYCacheDePaginas)
{
    const QByteArray c = ConfiguracionMotorFirebird();
    // The newlines on both sides require the setting to be a whole line; a commented-out
    // "#ServerMode" would not match.
    EXPECT_TRUE(c.contains("\nServerMode = SuperClassic\n"));
    EXPECT_TRUE(c.contains("\nDefaultDbCachePages = 2048\n"));
}

TEST(MotorFirebird, ReescribeUnaConfiguracionDistintaYDejaLaIgual)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + QStringLiteral("/firebird.conf");
    // A folder of an earlier version: SuperClassic only.
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Several programs of the installation open the same database file.\nServerMode = SuperClassic\n");
    }
    ASSERT_TRUE(EscribirConfiguracionMotor(ruta));
    EXPECT_EQ(motor_Leer(ruta), ConfiguracionMotorFirebird());
    // The same text is left alone (no new file under a running program).
    const ino_t antes = motor_Inodo(ruta);
    ASSERT_TRUE(EscribirConfiguracionMotor(ruta));
    EXPECT_EQ(motor_Inodo(ruta), antes);
    // No temporary or backup file may stay beside the configuration after either call.
    EXPECT_EQ(QFileInfo(ruta).dir().entryList(QDir::Files), QStringList{QStringLiteral("firebird.conf")});
}

TEST(MotorFirebird, PrepararEscribeLaCarpetaDeLaInstalacion)
{
    QTemporaryDir tmp;
    const QByteArray raiz = qgetenv("FIREBIRD"), bloqueo = qgetenv("FIREBIRD_LOCK");
    // Cleared first, so the values read after the call can only come from PrepararMotorFirebird.
    // The environment belongs to the whole test process, so the new values are copied before the
    // old ones go back.
    qunsetenv("FIREBIRD");
    qunsetenv("FIREBIRD_LOCK");
    const QString carpeta = PrepararMotorFirebird(tmp.path());
    const QByteArray nuevaRaiz = qgetenv("FIREBIRD"), nuevoBloqueo = qgetenv("FIREBIRD_LOCK");
    qputenv("FIREBIRD", raiz);
    qputenv("FIREBIRD_LOCK", bloqueo);
    EXPECT_EQ(carpeta, tmp.path() + QStringLiteral("/Firebird"));
    EXPECT_EQ(QFile::decodeName(nuevaRaiz), carpeta);
    EXPECT_EQ(QFile::decodeName(nuevoBloqueo), carpeta + QStringLiteral("/lock"));
    EXPECT_EQ(motor_Leer(carpeta + QStringLiteral("/firebird.conf")), ConfiguracionMotorFirebird());
}
