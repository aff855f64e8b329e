// The time zone every program fixes at start-up: the computer's own zone
// named once in TZ, and summer-time changes still right under that name.
#include "shared/tiempo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Restores TZ as it was when the test ends.
class ZonaGuardada {
public:
    ZonaGuardada() : habia_(qEnvironmentVariableIsSet("TZ")), valor_(qgetenv("TZ")) {}
    ~ZonaGuardada()
    {
        if (habia_)
            qputenv("TZ", valor_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool habia_;
    QByteArray valor_;
};

const QString kMadrid = QStringLiteral("/usr/share/zoneinfo/Europe/Madrid");

}  // namespace

TEST(ZonaHoraria, NombreDeLaZonaDelEquipo)
{
    ASSERT_TRUE(QFile::exists(kMadrid));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString enlace = dir.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::link(kMadrid, enlace));
    EXPECT_EQ(ZonaHorariaEquipo(enlace), QStringLiteral(":Europe/Madrid"));
    // A link to a link is followed to the zone file.
    const QString doble = dir.filePath(QStringLiteral("doble"));
    ASSERT_TRUE(QFile::link(enlace, doble));
    EXPECT_EQ(ZonaHorariaEquipo(doble), QStringLiteral(":Europe/Madrid"));
    // A copy of the zone file (no link) is named by its own path.
    const QString copia = dir.filePath(QStringLiteral("copia"));
    ASSERT_TRUE(QFile::copy(kMadrid, copia));
    EXPECT_EQ(ZonaHorariaEquipo(copia), QStringLiteral(":") + QFileInfo(copia).canonicalFilePath());
    EXPECT_EQ(ZonaHorariaEquipo(dir.filePath(QStringLiteral("no_existe"))), QString());
}

TEST(ZonaHoraria, UnTZYaPuestoSeRespeta)
{
    ZonaGuardada guardada;
    qputenv("TZ", "Etc/GMT-3");
    FijarZonaHoraria();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Etc/GMT-3"));
    qunsetenv("TZ");
    FijarZonaHoraria();
    EXPECT_EQ(QString::fromLocal8Bit(qgetenv("TZ")), ZonaHorariaEquipo());
}

// Under the name the start-up sets, both sides of each summer-time change of
// Europe/Madrid come out right, in the C library (what the database driver
// converts with) and in Qt's local time.
TEST(ZonaHoraria, CambiosDeHoraConLaZonaFijada)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString enlace = dir.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::link(kMadrid, enlace));
    ZonaGuardada guardada;
    qputenv("TZ", QFile::encodeName(ZonaHorariaEquipo(enlace)));
    tzset();

    const struct {
        qint64 utc;              // seconds since 1970, UTC
        const char* local;       // the local wall clock
        int verano;
    } casos[] = {
        {1711846799, "2024-03-31 01:59:59", 0},   // last second of winter time
        {1711846800, "2024-03-31 03:00:00", 1},   // the clock jumps one hour forward
        {1729990799, "2024-10-27 02:59:59", 1},   // last second of summer time
        {1729990800, "2024-10-27 02:00:00", 0},   // the hour is repeated
        {1718445600, "2024-06-15 12:00:00", 1},
        {1734264000, "2024-12-15 13:00:00", 0},
    };
    for (const auto& c : casos) {
        const std::time_t t = std::time_t(c.utc);
        std::tm tm{};
        ASSERT_NE(localtime_r(&t, &tm), nullptr);
        char texto[32];
        std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M:%S", &tm);
        EXPECT_STREQ(texto, c.local) << c.utc;
        EXPECT_EQ(tm.tm_isdst, c.verano) << c.utc;
        // And back: the wall clock with its summer-time flag is the same instant.
        std::tm vuelta = tm;
        EXPECT_EQ(qint64(mktime(&vuelta)), c.utc) << c.local;

        const QDateTime qt = QDateTime::fromSecsSinceEpoch(c.utc);
        EXPECT_EQ(qt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(c.local)) << c.utc;
        EXPECT_EQ(qt.isDaylightTime(), c.verano == 1) << c.utc;
    }
    // A wall clock of the summer half maps to UTC+2, of the winter half to UTC+1.
    EXPECT_EQ(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).toUTC().time(), QTime(10, 0));
    EXPECT_EQ(QDateTime(QDate(2024, 1, 10), QTime(12, 0)).toUTC().time(), QTime(11, 0));
}
