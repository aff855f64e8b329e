#pragma once
// Small lookups that answer one question each from the database: where a
// place, a client or the company lies, which holidays apply, which reader and
// point a client or a guard had on a date, generators and tables, working
// days, and the administrator prompt before sensitive options.
#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include <functional>

// Where a municipality lies; codes 0 and names empty when unknown.
struct UbicacionLugar {
    int municipio = 0;
    QString nombreMunicipio;
    int provincia = 0;
    QString nombreProvincia;
    int comunidad = 0;          // region
    QString nombreComunidad;
    QString nacion;             // nation code (text)
    QString nombreNacion;
};

// Location walk: municipality → province → region → nation. A step without a
// row ends the walk with what was found. Database errors reach the caller.
UbicacionLugar UbicacionCiudad(QSqlDatabase db, int municipio);
UbicacionLugar UbicacionCliente(QSqlDatabase db, int cliente);
// The company's municipality is the one chosen in the settings.
UbicacionLugar UbicacionEmpresa(QSqlDatabase db);
// Region → its name, nation and nation name (municipio and provincia stay 0).
UbicacionLugar NacionDeComunidad(QSqlDatabase db, int comunidad);
// The region of a province given by name; nothing for an empty name.
void ComunidadDeProvincia(QSqlDatabase db, const QString& nombreProvincia, int& comunidad, QString& nombreComunidad);

// Holidays (columns cdate, name) that apply to a client or a guard in a range.
// Errors go to the developer alert and leave the model empty; true when read.
bool FiltrarFestivosCliente(QSqlDatabase db, int cliente, QSqlQueryModel& modelo, const QDate& desde, const QDate& hasta);
bool FiltrarFestivosOperario(QSqlDatabase db, int operario, QSqlQueryModel& modelo, const QDate& desde, const QDate& hasta);

// Reader, point and shift at a date (an invalid date or today is the
// database's current date); 0 when none or on an error (developer alert).
struct AsignacionFecha {
    int lector = 0;
    qint64 punto = 0;
    int turno = 0;
};
AsignacionFecha AsignacionOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha);
AsignacionFecha AsignacionesClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha);
bool PuntoOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha, qint64& punto);
bool LectorOperarioFecha(QSqlDatabase db, int operario, const QDate& fecha, int& lector);
bool PuntoClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha, qint64& punto);
bool LectorClienteFecha(QSqlDatabase db, int cliente, const QDate& fecha, int& lector);

// What the point/reader assignment dialog is opened with and gives back.
struct PeticionAsignacion {
    bool lector = false;            // false: a point
    qint64 numero = 0;
    QString nombre;                 // "Punto 123" / "Lector 7"
    bool paraCliente = true;        // false: a guard
    QString etiqueta;               // "Seleccione el cliente al que desea asignar el punto"
    QString textoNuevo;             // caption of the new-record button
    QList<QPair<int, QString>> destinos;   // active clients or guards (code, name)
    QDate fecha;
    // Filled on confirmation.
    int codigo = 0;
    QString nombreDestino;
};
// The dialog itself belongs to the clients and guards windows, which plug it
// in here; it answers true when the user confirmed. Without it the openers
// tell the user the option is not available yet.
using AbridorAsignaPuntoLector = std::function<bool(PeticionAsignacion&)>;
void RegistrarAbridorAsignaPuntoLector(AbridorAsignaPuntoLector abridor);

// The four openers: false without active targets or when not confirmed
// (outputs unchanged then).
bool AsignarPuntoCliente(QSqlDatabase db, qint64 punto, int& cliente, QDate& fecha, QString& nombre);
bool AsignarLectorCliente(QSqlDatabase db, int lector, int& cliente, QDate& fecha, QString& nombre);
bool AsignarPuntoOperario(QSqlDatabase db, qint64 punto, int& operario, QDate& fecha, QString& nombre);
bool AsignarLectorOperario(QSqlDatabase db, int lector, int& operario, QDate& fecha, QString& nombre);

// The administrator check before sensitive options: true when access control
// is off (no table, no row, or off); otherwise the password is asked (hidden)
// and compared exactly with the stored, scrambled administrator password.
// With `requerido` the option needs that password: it is refused (with a
// warning when the table is there) while access control is off.
bool ComprobarAccesoAdministrador(QSqlDatabase db, bool requerido = false);

// Reads the installation serial (procedure getseries) into instalacion.nserie;
// empty when the procedure gives none. Errors reach the caller.
void LeerNumeroSerie(QSqlDatabase db);
// The same serial as a value, touching nothing shared: for a thread with a
// connection of its own. Errors reach the caller.
QString NumeroSerie(QSqlDatabase db);

// The installation code (configqx.codinst), trimmed; empty when the
// installation has none. Every request to the remote reader server and the
// tracking service carries it, so each one reads it here: a change made in
// KorMant reaches KorCentral's next request. The value read is also kept for
// CodigoInstalacion(). Errors reach the caller.
QString LeerCodigoInstalacion(QSqlDatabase db);
// The code last read by LeerCodigoInstalacion (any thread); empty before.
QString CodigoInstalacion();
// Stores the code (trimmed, upper case) in the installation's row.
void GrabarCodigoInstalacion(QSqlDatabase db, const QString& codigo);

// Current value of a generator without changing it. Only the name of an
// existing generator is accepted (ErrorBaseDatos otherwise): a name never
// becomes SQL text unchecked. A new row's key comes from "insert … returning",
// never from here (another computer may have taken the next value).
qint64 ValorGenerador(QSqlDatabase db, const QString& generador);

// The database's own tables, in name order.
QStringList ListarTablas(QSqlDatabase db);

// Whether the day's weekday is a working day in the settings.
bool EsDiaLaborable(const QDate& fecha);

// Service contracts are not looked up here: always 0 (no contract), price and
// per-visit flag unchanged.
int BuscarContratoServicio(int cliente, int servicio, int operario, const QDate& fecha, double& precio, bool& porVisita);
