/*
 * Lists, reads and writes ODBC data sources as sections of unixODBC's ini files. The flag sistema
 * picks the file, and each call builds its own ArchivoIni from it, so no state is kept between
 * calls. Sections that configure ODBC itself are hidden from listing and reading, but writing
 * updates one of them as the index of sources.
 */
#include "platform/fuentes_datos.h"

#include "platform/archivo_ini.h"

#include <QDir>
#include <QtGlobal>

namespace {
QString carpetaSistema()
{
    const QString d = qEnvironmentVariable("ODBCSYSINI");
    return d.isEmpty() ? QStringLiteral("/etc") : d;
}

// unixODBC's own sections share the file with the sources; without this filter they would show up
// as sources.
bool esSeccionGeneral(const QString& s)
{
    return s.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) == 0
        || s.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0;
}
}  // namespace

QString RutaOdbcSistema() { return carpetaSistema() + QStringLiteral("/odbc.ini"); }
QString RutaOdbcinstSistema() { return carpetaSistema() + QStringLiteral("/odbcinst.ini"); }
QString RutaOdbcUsuario() { return QDir::homePath() + QStringLiteral("/.odbc.ini"); }

QStringList ListarFuentesDatos(bool sistema)
{
    ArchivoIni ini(sistema ? RutaOdbcSistema() : RutaOdbcUsuario());
    if (!ini.cargar())
        return {};
    QStringList r;
    for (const QString& s : ini.secciones())
        if (!esSeccionGeneral(s))
            r << s;
    return r;
}

bool LeerFuenteDatos(bool sistema, const QString& nombre, ValoresFuenteDatos& valores)
{
    ArchivoIni ini(sistema ? RutaOdbcSistema() : RutaOdbcUsuario());
    if (!ini.cargar() || !ini.existeSeccion(nombre) || esSeccionGeneral(nombre))
        return false;
    // Pairs are appended, so what the caller already had in valores stays in front. A section
    // without keys returns false.
    bool alguno = false;
    for (const QString& k : ini.claves(nombre)) {
        valores.append({k, ini.leer(nombre, k)});
        alguno = true;
    }
    return alguno;
}

bool EscribirFuenteDatos(bool sistema, const QString& nombre, const ValoresFuenteDatos& valores)
{
    ArchivoIni ini(sistema ? RutaOdbcSistema() : RutaOdbcUsuario());
    if (!ini.cargar())
        return false;
    // The index entry names the driver: the caller's Driver value, or Firebird when the list has
    // none.
    QString driver = ValorFuenteDatos(valores, QStringLiteral("Driver"), QStringLiteral("Firebird"));
    ini.escribir(QStringLiteral("ODBC Data Sources"), nombre, driver);
    for (const auto& [k, v] : valores)
        ini.escribir(nombre, k, v);
    return ini.guardar();
}

QString ValorFuenteDatos(const ValoresFuenteDatos& valores, const QString& clave, const QString& defecto)
{
    for (const auto& [k, v] : valores)
        if (k.compare(clave, Qt::CaseInsensitive) == 0)
            return v;
    return defecto;
}
