/*
 * Gives tests real Firebird databases, data sources and runnable copies of the build's programs.
 * CopiarBaseDatos fills a cache in the build folder the first time a schema is needed and copies
 * from it afterwards; the ConBaseDatos fixture builds on that, pointing the environment at its
 * temporary folder before it writes the data source and opens the connection. CopiarPrograma and
 * RepetirEnCopia lay out a bin folder with a maker folder beside it, the second also running the
 * current test again in a child process. CarpetaBuild is the common root for the cache and the
 * programs.
 */
#include "tests/support/base_datos_prueba.h"

#include "platform/fuentes_datos.h"
#include "quorvex/comprobar_datos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/dialogos_guionados.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>

#include <unistd.h>

namespace prueba {

namespace {
// Digests the schema version and its tables, domains, generators, indexes, objects and seed rows
// in list order. A change to what is fed in, even a reordering, gives another template name, so a
// new template is built instead of an old one reused.
QByteArray huellaEsquema()
{
    using namespace quorvex;
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray::number(VersionEsquema));
    for (const auto& d : Dominios())
        h.addData(QByteArray(d.nombre) + d.definicion);
    for (const auto& t : Tablas()) {
        h.addData(QByteArray(t.nombre) + QByteArray::number(t.clase));
        for (const auto& c : t.columnas)
            h.addData(QByteArray(c.nombre) + c.tipo + QByteArray::number(c.clase));
        for (const char* k : t.claves)
            h.addData(k);
    }
    for (const auto& g : Generadores())
        h.addData(QByteArray(g.nombre) + QByteArray::number(g.clase));
    for (const auto& i : Indices())
        h.addData(QByteArray(i.sentencia) + QByteArray::number(i.clase));
    for (const auto& o : Objetos())
        h.addData(QByteArray(o.sentencia) + QByteArray::number(o.clase));
    for (const auto& s : Semillas())
        for (const char* x : s.sentencias)
            h.addData(QByteArray(x) + QByteArray::number(s.clase));
    // 16 hex digits keep 64 of the 160 bits, enough for a cache file name.
    return h.result().toHex().left(16);
}
}  // namespace

QString CarpetaBuild()
{
    const QString b = qEnvironmentVariable("KOR_BUILD_DIR");
    if (!b.isEmpty())
        return b;
    // A test at /b/bin/prueba gives /b/bin/.., which cleanPath reduces to /b.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

// The ASSERT macros return from this function only: the test is marked failed, but the caller
// carries on.
void CopiarBaseDatos(const QString& ruta, quorvex::Clase clase)
{
    const QString cache = CarpetaBuild() + QStringLiteral("/test-cache");
    QDir().mkpath(cache);
    const QString plantilla = cache + QStringLiteral("/%1-%2.fdb").arg(clase == quorvex::S ? "korsec" : "kormant", QString::fromLatin1(huellaEsquema()));
    if (!QFileInfo::exists(plantilla)) {
        // Built aside and renamed, so that tests running at once never see half a file.
        const QString tmp = plantilla + QStringLiteral(".%1.tmp").arg(::getpid());
        // A process id can come round again, so a leftover of the same name may exist.
        QFile::remove(tmp);
        const auto r = quorvex::ComprobarBase(tmp, clase, QStringLiteral("SYSDBA"), QStringLiteral("x"), 0);
        ASSERT_TRUE(r.ok) << r.informe.toStdString();
        // QFile::rename does not replace an existing file. If another process put its template
        // there first, the rename fails, this copy is dropped and the other one is used below.
        if (!QFile::rename(tmp, plantilla))
            QFile::remove(tmp);
    }
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(ruta);
    ASSERT_TRUE(QFile::copy(plantilla, ruta)) << ruta.toStdString();
    QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

QSqlDatabase AbrirCopiaBaseDatos(const QString& ruta, quorvex::Clase clase, const QString& nombre)
{
    CopiarBaseDatos(ruta, clase);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre);
    db.setDatabaseName(ruta);
    db.setUserName(QStringLiteral("SYSDBA"));
    // ASSERT needs a void function, so a failed open is recorded with ADD_FAILURE and the closed
    // connection is still returned.
    if (!db.open())
        ADD_FAILURE() << ruta.toStdString() << ": " << db.lastError().text().toStdString();
    return db;
}

void EscribirDSN(const QString& nombre, const QString& dbname)
{
    ASSERT_TRUE(EscribirFuenteDatos(true, nombre, {{QStringLiteral("Driver"), QStringLiteral("Firebird")}, {QStringLiteral("Dbname"), dbname}}));
}

void ConBaseDatos::SetUp()
{
    ASSERT_TRUE(tmp_.isValid());
    // Must come before EscribirDSN, which writes into the store this variable names.
    qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
    qputenv("HOME", QFile::encodeName(tmp_.path()));
    dir_temp = tmp_.path() + QStringLiteral("/Temp/");
    QDir().mkpath(dir_temp);
    DialogosGuionados::instancia().limpiar();
    ruta_ = tmp_.path() + QStringLiteral("/kormant.fdb");
    CopiarBaseDatos(ruta_);
    EscribirDSN(QStringLiteral("KORMANT"), ruta_);
    EstablecerCredenciales({});
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
}

namespace {
// A hard link costs nothing, and a program takes the folder it was started
// from as its own; a copy where the file system refuses one.
bool EnlazarOCopiar(const QString& origen, const QString& destino)
{
    // Makes a second call for the same folder harmless: what is there is kept, not refreshed.
    if (QFileInfo::exists(destino))
        return true;
    if (::link(QFile::encodeName(origen).constData(), QFile::encodeName(destino).constData()) != 0
        && !QFile::copy(origen, destino))
        return false;
    // After a hard link both names share one file, so this mode change reaches the build's program
    // too, as would any write in place.
    QFile::setPermissions(destino, QFile::permissions(destino) | QFileDevice::ExeOwner);
    return true;
}

// The maker folder beside bin/ is the test's too, with the build's
// data-check library in it.
void PrepararFabricante(const QString& carpeta)
{
    const QString quorvex = carpeta + QStringLiteral("/Korvanel/QUORVEX");
    QDir().mkpath(carpeta + QStringLiteral("/Korvanel"));
    // isSymLink is also true for a link whose target is gone, where exists would be false.
    if (!QFileInfo(quorvex).isSymLink())
        QFile::link(CarpetaBuild() + QStringLiteral("/Korvanel/QUORVEX"), quorvex);
    // Set for the whole process: children started later inherit it, and the latest call wins.
    qputenv("KORVANEL_PROGRAMAS", QFile::encodeName(carpeta));
}
}  // namespace

QString CopiarPrograma(const QString& carpeta, const QString& nombre)
{
    const QString bin = carpeta + QStringLiteral("/bin");
    const QString programa = bin + QLatin1Char('/') + nombre;
    QDir().mkpath(bin);
    const QFileInfo origen(CarpetaBuild() + QStringLiteral("/bin/") + nombre);
    if (origen.isSymLink()) {
        // An edition's name stays a link to its program, beside it.
        const QString real = QFileInfo(origen.symLinkTarget()).fileName();
        // The recursive call places the real program and prepares the maker folder, so this branch
        // returns without doing either. The link then holds the bare file name and resolves inside
        // this bin, not the build's.
        CopiarPrograma(carpeta, real);
        if (!QFileInfo(programa).isSymLink()
            && ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(programa).constData()) != 0)
            ADD_FAILURE() << "cannot link " << nombre.toStdString();
        return programa;
    }
    if (!EnlazarOCopiar(origen.filePath(), programa))
        ADD_FAILURE() << "cannot copy " << nombre.toStdString();
    PrepararFabricante(carpeta);
    return programa;
}

bool EnCopiaDeLaPrueba() { return qEnvironmentVariableIsSet("KOR_PRUEBA_EN_COPIA"); }

bool RepetirEnCopia(const QString& carpeta, QString& salida)
{
    // Without this stop the copy would reach the same call and start another copy, without end.
    if (EnCopiaDeLaPrueba()) {
        salida = QStringLiteral("a copy of the test program runs no further copy");
        return false;
    }
    const ::testing::TestInfo* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString bin = carpeta + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString copia = bin + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!prueba || !EnlazarOCopiar(QCoreApplication::applicationFilePath(), copia)) {
        salida = QStringLiteral("cannot copy the test program");
        return false;
    }
    PrepararFabricante(carpeta);
    QProcess p;
    // Taken after PrepararFabricante so that the child also receives KORVANEL_PROGRAMAS.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOR_PRUEBA_EN_COPIA"), QStringLiteral("1"));
    // From carpeta/bin the child would otherwise work out carpeta itself as the build folder.
    env.insert(QStringLiteral("KOR_BUILD_DIR"), CarpetaBuild());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(copia, {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(prueba->test_suite_name()),
                                                                QString::fromUtf8(prueba->name()))});
    // Waits up to four minutes; after a kill, the second wait lets the process end before its
    // output and status are read.
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
    }
    salida = QString::fromLocal8Bit(p.readAll());
    // The exit code alone is not enough: googletest also exits with 0 when the filter matches
    // nothing or the test is skipped, and then reports 0 tests passed.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && salida.contains(QStringLiteral("[  PASSED  ] 1 test"));
}

QString CarpetaCapturasPantalla(const QString& tmp)
{
    QString carpeta = qEnvironmentVariable("KOR_CAPTURAS_PANTALLA");
    if (carpeta.isEmpty())
        carpeta = tmp + QStringLiteral("/capturas");
    QDir().mkpath(carpeta);
    return carpeta;
}

void CerrarConexiones(const QStringList& nombres)
{
    for (const QString& nombre : nombres)
        QuitarConexion(nombre);
}

// Runs before the fixture's members are destroyed, so the database is closed before tmp_ deletes
// its folder.
void ConBaseDatos::TearDown()
{
    CerrarConexiones({kConexionPrincipal});
}

QSqlDatabase ConBaseDatos::db() const { return ConexionPrincipal(); }

}  // namespace prueba
