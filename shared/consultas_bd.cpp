/*
 * Answers the questions that forms ask of the database and keeps a few program-wide values. Places
 * are resolved by walking code by code from city to province, community and nation, each step
 * filling one UbicacionLugar until a link is missing. Holiday and dated-assignment lookups go
 * through stored procedures, and their errors are shown here and become an empty result; elsewhere
 * exceptions pass to the caller. Assigning a reader or point needs an opener registered
 * beforehand, since the choice itself is made outside this code. The installation code is
 * remembered behind a mutex, so it can be asked for without a query.
 */
#include "shared/consultas_bd.h"
#include "shared/inicio_principal.h"

#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlQuery>

#include <exception>

namespace {

// Walks on from a province already known; the outputs before it are set.
void cbdDesdeProvincia(QSqlDatabase db, UbicacionLugar& u)
{
    {
        // In this schema the column states.country holds the code of a community, whose row is in
        // the table countries; nations are in a table of their own. The block ends the query
        // before the next step runs its own.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select country, name from states where code = ?"), {u.provincia});
        if (!Siguiente(q))
            return;
        u.nombreProvincia = TextoBD(q.value(1));
        if (q.value(0).toInt() <= 0)
            return;
        u.comunidad = q.value(0).toInt();
    }
    // Only the names and the nation are copied from the result. When countries has no such row
    // they come back blank, but u.comunidad keeps the code read from states.
    const UbicacionLugar r = NacionDeComunidad(db, u.comunidad);
    u.nombreComunidad = r.nombreComunidad;
    u.nacion = r.nacion;
    u.nombreNacion = r.nombreNacion;
}

QString cbdTextoError(const std::exception& e)
{
    if (auto* b = dynamic_cast<const ErrorBaseDatos*>(&e))
        return b->texto();
    return QString::fromUtf8(e.what());
}

// Shared by the client and worker holiday lists. `procedimiento` is written into the statement
// because a procedure's name cannot be a bound value, so it must stay a literal of this code;
// `rutina` only names the caller in the error message. Returns false with the model empty when
// anything throws.
bool cbdFiltrarFestivos(QSqlDatabase db, const char* procedimiento, const char* rutina, int codigo,
                        QSqlQueryModel& modelo, const QDate& desde, const QDate& hasta)
{
    modelo.clear();
    try {
        // Read whole in a transaction that ends here, so that the form's
        // model holds none while it is shown.
        Transaccion t(db);
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select cdate, name from %1(?, ?, ?)").arg(QLatin1String(procedimiento)),
                               {codigo, desde, hasta}, false);
        modelo.setQuery(std::move(q));
        LeerFilasModelo(modelo);
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        // The exception may come after the rows were read, from the commit for instance, so the
        // model is emptied here whatever stage was reached.
        modelo.clear();
        AlertaProgramacion(QStringLiteral("Error en %1:\r").arg(QLatin1String(rutina)) + cbdTextoError(e));
        return false;
    }
}

// Looks up the reader and point assigned on a date, and for a worker the turn too. A failure is
// shown and then gives the same blank result as having no assignment, so callers cannot tell the
// two apart.
AsignacionFecha cbdAsignacionFecha(QSqlDatabase db, bool operario, int codigo, const QDate& fecha)
{
    AsignacionFecha a;
    const QString columnas = operario ? QStringLiteral("select reader, button, turn") : QStringLiteral("select reader, button");
    const QString proc = operario ? QStringLiteral(" from assignsworkerdate(?, ") : QStringLiteral(" from assignsclientdate(?, ");
    // No date or today: the database's own date, not this computer's.
    const bool hoy = !fecha.isValid() || fecha == QDate::currentDate();
    // The values must match the placeholders chosen below. Worker 12 on another day runs
    // "assignsworkerdate(?, ?)" with 12 and the date; today, or with an invalid date, it runs
    // "assignsworkerdate(?, current_date)" with 12 alone.
    QVariantList valores{codigo};
    if (!hoy)
        valores << fecha;
    try {
        QSqlQuery q = Ejecutar(db, columnas + proc + (hoy ? QStringLiteral("current_date)") : QStringLiteral("?)")), valores);
        // Only the first row counts if the procedure returns several.
        if (Siguiente(q)) {
            a.lector = q.value(0).toInt();
            a.punto = q.value(1).toLongLong();
            if (operario)
                a.turno = q.value(2).toInt();
        }
    } catch (const std::exception& e) {
        a = AsignacionFecha{};
        AlertaProgramacion((operario ? QStringLiteral("Error en AsignacionOperarioFecha:\r")
                                     : QStringLiteral("Error en AsignacionesClienteFecha:\r")) +
                           cbdTextoError(e));
    }
    return a;
}

// Holds the one opener that RegistrarAbridorAsignaPuntoLector() sets and cbdAsignar() calls. Being
// a local static, it is built at its first use, so registering does not depend on the order in
// which global objects are initialised.
AbridorAsignaPuntoLector& cbdAbridor()
{
    static AbridorAsignaPuntoLector abridor;
    return abridor;
}

// Prepares the request, hands it to the registered opener and copies the choice back. `fecha` goes
// in as the proposed date and comes out as the chosen one. On false, `codigo`, `fecha` and
// `nombre` are untouched: there was nobody enabled to assign to, no opener was registered, or the
// opener returned false.
bool cbdAsignar(QSqlDatabase db, bool lector, qint64 numero, bool paraCliente, int& codigo, QDate& fecha, QString& nombre)
{
    PeticionAsignacion p;
    {
        // The list is read whole and its query ended with this block, before the opener is called.
        QSqlQuery q = Ejecutar(db, paraCliente ? QStringLiteral("select code, name from clients where disabled = 'F' order by name")
                                               : QStringLiteral("select code, name from workers where disabled = 'F' order by name"));
        while (Siguiente(q))
            p.destinos.append({q.value(0).toInt(), TextoBD(q.value(1))});
    }
    if (p.destinos.isEmpty())
        return false;
    p.lector = lector;
    p.numero = numero;
    p.paraCliente = paraCliente;
    p.nombre = TextoTraducido(lector ? QStringLiteral("Lector") : QStringLiteral("Punto")) + QLatin1Char(' ') + QString::number(numero);
    const QString destino = TextoTraducido(paraCliente ? QStringLiteral("Cliente") : QStringLiteral("Operario")).toLower();
    // A client's reader is its clock ("fichador"); a guard's, the reader it carries.
    const QString elemento = TextoTraducido(!lector ? QStringLiteral("Punto")
                                            : paraCliente ? QStringLiteral("Fichador") : QStringLiteral("Lector")).toLower();
    p.etiqueta = TextoTraducido(QStringLiteral("Seleccione el %s al que desea asignar el %s"));
    // The two replacements depend on their order: once the first "%s" is gone, the next search
    // finds the second. Untranslated, a reader for a client gives "Seleccione el cliente al que
    // desea asignar el fichador". A translation must keep both marks, the destination first.
    p.etiqueta.replace(p.etiqueta.indexOf(QLatin1String("%s")), 2, destino);
    p.etiqueta.replace(p.etiqueta.indexOf(QLatin1String("%s")), 2, elemento);
    p.textoNuevo = TextoTraducido(QStringLiteral("Nuevo")) + QLatin1Char(' ') + destino;
    p.fecha = fecha;
    if (!cbdAbridor()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Esta opción todavía no está disponible.")), 0, 0);
        return false;
    }
    if (!cbdAbridor()(p))
        return false;
    codigo = p.codigo;
    nombre = p.nombreDestino;
    fecha = p.fecha;
    return true;
}

}  // namespace

// Fills as much of the chain as the tables give. An unknown city returns a blank result; a city
// whose province code is null or 0 returns with just its own code and name.
UbicacionLugar UbicacionCiudad(QSqlDatabase db, int municipio)
{
    UbicacionLugar u;
    if (municipio <= 0)
        return u;
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select state, name from cities where code = ?"), {municipio});
        if (!Siguiente(q))
            return u;
        u.municipio = municipio;
        u.nombreMunicipio = TextoBD(q.value(1));
        if (q.value(0).toInt() <= 0)
            return u;
        u.provincia = q.value(0).toInt();
    }
    cbdDesdeProvincia(db, u);
    return u;
}

// The client's city code is put back after the lookup, so it is kept even when cities has no row
// for it and the rest is blank.
UbicacionLugar UbicacionCliente(QSqlDatabase db, int cliente)
{
    const QVariant v = ValorUnico(db, QStringLiteral("select citycode from clients where code = ?"), {cliente});
    if (!v.isValid() || v.toInt() <= 0)
        return {};
    UbicacionLugar u = UbicacionCiudad(db, v.toInt());
    u.municipio = v.toInt();
    return u;
}

// Starts from the city in the settings instead of a query, and keeps that code in the result in
// the same way as UbicacionCliente().
UbicacionLugar UbicacionEmpresa(QSqlDatabase db)
{
    const int m = ajustes.municipio_empresa;
    if (m <= 0)
        return {};
    UbicacionLugar u = UbicacionCiudad(db, m);
    u.municipio = m;
    return u;
}

// The nation's code is text, not a number: it is trimmed of padding before it is tested for empty
// and bound in the second query. If nations lacks it, the code is returned without a name.
UbicacionLugar NacionDeComunidad(QSqlDatabase db, int comunidad)
{
    UbicacionLugar u;
    if (comunidad <= 0)
        return u;
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select nation, name from countries where code = ?"), {comunidad});
        if (!Siguiente(q))
            return u;
        u.comunidad = comunidad;
        u.nombreComunidad = TextoBD(q.value(1));
        u.nacion = TextoBD(q.value(0)).trimmed();
    }
    if (u.nacion.isEmpty())
        return u;
    const QVariant v = ValorUnico(db, QStringLiteral("select name from nations where code = ?"), {u.nacion});
    if (v.isValid())
        u.nombreNacion = TextoBD(v);
    return u;
}

// Searches by the province's name, so it must match the stored one. The outputs are reset first
// and stay at 0 and empty when nothing is found. The left join still yields the community's code
// when countries has no row for it.
void ComunidadDeProvincia(QSqlDatabase db, const QString& nombreProvincia, int& comunidad, QString& nombreComunidad)
{
    comunidad = 0;
    nombreComunidad.clear();
    if (nombreProvincia.isEmpty())
        return;
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select s.country as com, c.name as nombrecom from states s "
                                          "left join countries c on s.country = c.code where s.name = ?"),
                           {nombreProvincia});
    if (Siguiente(q) && q.value(0).toInt() > 0) {
        comunidad = q.value(0).toInt();
        nombreComunidad = TextoBD(q.value(1));
    }
}

bool FiltrarFestivosCliente(QSqlDatabase db, int cliente, QSqlQueryModel& modelo, const QDate& desde, const QDate& hasta)
{
    return cbdFiltrarFestivos(db, "clical", "FiltrarFestivosCliente", cliente, modelo, desde, hasta);
}

bool FiltrarFestivosOperario(QSqlDatabase db, int operario, QSqlQueryModel& modelo, const QDate& desde, const QDate& hasta)
{
    return cbdFiltrarFestivos(db, "opcal", "FiltrarFestivosOperario", operario, modelo, desde, hasta);
}

AsignacionFecha AsignacionOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha)
{
    return cbdAsignacionFecha(db, true, operario, fecha);
}

AsignacionFecha AsignacionesClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha)
{
    return cbdAsignacionFecha(db, false, cliente, fecha);
}

// This and the three functions after it reduce an assignment to one number. 0 or less means none;
// the output is then left as the caller had it, so the returned bool must be checked.
bool PuntoOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha, qint64& punto)
{
    const AsignacionFecha a = AsignacionOperarioFecha(db, operario, fecha);
    if (a.punto <= 0)
        return false;
    punto = a.punto;
    return true;
}

bool LectorOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha, int& lector)
{
    const AsignacionFecha a = AsignacionOperarioFecha(db, operario, fecha);
    if (a.lector <= 0)
        return false;
    lector = a.lector;
    return true;
}

bool PuntoClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha, qint64& punto)
{
    const AsignacionFecha a = AsignacionesClienteFecha(db, cliente, fecha);
    if (a.punto <= 0)
        return false;
    punto = a.punto;
    return true;
}

bool LectorClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha, int& lector)
{
    const AsignacionFecha a = AsignacionesClienteFecha(db, cliente, fecha);
    if (a.lector <= 0)
        return false;
    lector = a.lector;
    return true;
}

void RegistrarAbridorAsignaPuntoLector(AbridorAsignaPuntoLector abridor)
{
    cbdAbridor() = std::move(abridor);
}

bool AsignarPuntoCliente(QSqlDatabase db, qint64 punto, int& cliente, QDate& fecha, QString& nombre)
{
    return cbdAsignar(db, false, punto, true, cliente, fecha, nombre);
}

bool AsignarLectorCliente(QSqlDatabase db, int lector, int& cliente, QDate& fecha, QString& nombre)
{
    return cbdAsignar(db, true, lector, true, cliente, fecha, nombre);
}

bool AsignarPuntoOperario(QSqlDatabase db, qint64 punto, int& operario, QDate& fecha, QString& nombre)
{
    return cbdAsignar(db, false, punto, false, operario, fecha, nombre);
}

bool AsignarLectorOperario(QSqlDatabase db, int lector, int& operario, QDate& fecha, QString& nombre)
{
    return cbdAsignar(db, true, lector, false, operario, fecha, nombre);
}

// `requerido` decides what happens when no access control is in force, because the table cacc is
// missing or its switch is off: false lets the operator through, true refuses. With the control
// on, the password is asked for in both cases.
bool ComprobarAccesoAdministrador(QSqlDatabase db, bool requerido)
{
    if (!ExisteTabla(db, QStringLiteral("cacc")))
        return !requerido;
    QString clave;
    {
        // Read as bytes: as text the scrambled bytes above 127 would arrive
        // as replacement characters and no password would ever match.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select onoff, ") + LecturaColumnaCifrada(QStringLiteral("padm")) + QStringLiteral("\nfrom cacc"));
        if (!Siguiente(q) || !BooleanoBD(q.value(0))) {
            if (!requerido)
                return true;
            MostrarMensaje(TextoTraducido(QStringLiteral("Para acceder a esta opción es necesaria la contraseña de administrador.\r"
                                                         "Debe activar el control de acceso al sistema desde la pantalla de\r"
                                                         "configuración del programa analizador.")),
                           1, 0);
            return false;
        }
        // Must go with LecturaColumnaCifrada() in the select above: one chooses how the column is
        // fetched, the other turns those bytes into the text compared below.
        clave = TextoColumnaCifrada(q.value(1));
    }
    QString respuesta;
    if (!Preguntar(TextoTraducido(QStringLiteral("Control de acceso")),
                   TextoTraducido(QStringLiteral("Se requiere la contraseña de administrador")) + QLatin1Char(':'), respuesta,
                   false, true))
        return false;
    // The comparison is exact: case and surrounding spaces count.
    if (respuesta == clave)
        return true;
    MostrarMensaje(TextoTraducido(QStringLiteral("Contraseña incorrecta.")), 1, 0);
    return false;
}

// Clears the stored serial number before querying, so an exception leaves it empty rather than
// stale.
void LeerNumeroSerie(QSqlDatabase db)
{
    instalacion.nserie.clear();
    // The cast gives null in a program that runs without a QApplication, where there is no cursor
    // to change.
    const bool conVentanas = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (conVentanas)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each one set must be taken off once. The destructor does it even
    // when NumeroSerie() throws.
    struct Restaurar {
        bool activo;
        ~Restaurar()
        {
            if (activo)
                QApplication::restoreOverrideCursor();
        }
    } restaurar{conVentanas};
    instalacion.nserie = NumeroSerie(db);
}

QString NumeroSerie(QSqlDatabase db)
{
    const QVariant v = ValorUnico(db, QStringLiteral("select rseries from getseries"));
    return v.isValid() && !v.isNull() ? TextoBD(v).trimmed() : QString();
}

namespace {
// Guards cbdCodigo(); each function below that touches the remembered code takes it first.
QMutex& cbdMutexCodigo()
{
    static QMutex m;
    return m;
}
QString& cbdCodigo()
{
    static QString c;
    return c;
}
}  // namespace

QString LeerCodigoInstalacion(QSqlDatabase db)
{
    // The query runs before the lock is taken, so other threads asking for the code do not wait
    // for the database.
    const QString codigo = TextoBD(ValorUnico(db, QStringLiteral("select first 1 codinst from configqx"))).trimmed();
    QMutexLocker l(&cbdMutexCodigo());
    cbdCodigo() = codigo;
    return codigo;
}

// Changes only the remembered copy, trimmed; the table is not written.
void RecordarCodigoInstalacion(const QString& codigo)
{
    QMutexLocker l(&cbdMutexCodigo());
    cbdCodigo() = codigo.trimmed();
}

QString CodigoInstalacion()
{
    QMutexLocker l(&cbdMutexCodigo());
    // The copy returned is made while the lock is still held.
    return cbdCodigo();
}

void GrabarCodigoInstalacion(QSqlDatabase db, const QString& codigo)
{
    const QString c = codigo.trimmed().toUpper();
    Transaccion t(db);
    // An empty code is stored as null, in every row of configqx since the update has no condition.
    Ejecutar(db, QStringLiteral("update configqx set codinst = ?"), {c.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c)});
    t.confirmar();
    // The remembered code changes only after the commit, so an exception before this point leaves
    // the old one in place.
    QMutexLocker l(&cbdMutexCodigo());
    cbdCodigo() = c;
}

qint64 ValorGenerador(QSqlDatabase db, const QString& generador)
{
    // Only a plain name can be a generator here; it is then looked up among
    // the database's generators before it is written into the statement.
    static const QRegularExpression nombreValido(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    // Upper case is how Firebird stores unquoted names: " gen_x " is looked up as "GEN_X". The
    // query trims its side because system names may come padded.
    const QString nombre = generador.trimmed().toUpper();
    const bool existe = nombreValido.match(nombre).hasMatch() &&
                        ValorUnico(db, QStringLiteral("select 1 from rdb$generators where trim(rdb$generator_name) = ?"),
                                   {nombre})
                            .isValid();
    if (!existe)
        throw ErrorBaseDatos(QStringLiteral("Generador desconocido: ") + generador);
    // A generator's name cannot be bound, hence the checks before joining it in. A step of 0 reads
    // the current value without advancing it.
    const QVariant v = ValorUnico(db, QStringLiteral("select gen_id(") + nombre + QStringLiteral(", 0) from rdb$database"));
    return v.isValid() ? v.toLongLong() : 0;
}

QStringList ListarTablas(QSqlDatabase db)
{
    QStringList l;
    // The two conditions leave out system tables and views.
    QSqlQuery q = Ejecutar(db, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                                              "AND RDB$RELATION_TYPE = 0 ORDER BY RDB$RELATION_NAME"));
    while (Siguiente(q))
        l << TextoBD(q.value(0));
    return l;
}

bool EsDiaLaborable(const QDate& fecha)
{
    if (!fecha.isValid())
        return false;
    // Qt numbers days from Monday 1 to Sunday 7, so Wednesday reads index 2. An invalid date has
    // day 0, which would index before the array; the test above prevents that.
    return ajustes.dias_laborables[size_t(fecha.dayOfWeek() - 1)];
}

int BuscarContratoServicio(int, int, int, const QDate&, double&, bool&)
{
    return 0;
}
