/*
 * Works out which database the program uses, opens the main connection to it and reports each
 * failure text once. PrepararConexionBD turns the shared installation globals into a
 * PreparacionConexion, and AbrirConexionPrincipal then attaches from that value; ConectarBD runs
 * both in that order and keeps the connection string that worked. ComprobarConexion needs that
 * string and answers false until it is set. Message boxes are held back while an
 * AvisosFueraDelTick object lives.
 */
#include "korcentral/shell/conexion_central.h"

#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/inicio_principal.h"
#include "shared/mensajes.h"
#include "shared/quorvex_cliente.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <utility>
#include <vector>

namespace central {

namespace {
// The failure texts shown since the connection sequence last succeeded.
QStringList& conexAvisosMostrados()
{
    static QStringList avisos;
    return avisos;
}
}  // namespace

// True only for a text not yet in the list. The match is exact, so the same failure naming another
// path counts as new.
bool RegistrarFalloConexion(const QString& texto)
{
    if (conexAvisosMostrados().contains(texto))
        return false;
    conexAvisosMostrados() << texto;
    return true;
}

namespace {
bool conexEnTick = false;

// A tick may pump events itself: the box waits until none is running.
void MostrarFueraDelTick(const QString& texto)
{
    // The flag is looked at again when the timer fires; if a tick is running then, the box is put
    // off once more. The text is captured by value because the caller's string may be gone by that
    // time.
    if (conexEnTick && qApp)
        QTimer::singleShot(0, qApp, [texto] { MostrarFueraDelTick(texto); });
    else
        MostrarMensaje(texto, 3, 0);
}
}  // namespace

// The earlier value is restored, not plain false, so with nested objects the flag drops only when
// the outermost one ends.
AvisosFueraDelTick::AvisosFueraDelTick() : antes_(conexEnTick) { conexEnTick = true; }
AvisosFueraDelTick::~AvisosFueraDelTick() { conexEnTick = antes_; }

bool AvisarFalloConexion(const QString& texto)
{
    // The text is noted before the box appears, so a repeat that arrives while the box is open or
    // waiting is dropped.
    if (!RegistrarFalloConexion(texto))
        return false;
    MostrarFueraDelTick(texto);
    return true;
}

void OlvidarFalloConexion() { conexAvisosMostrados().clear(); }

namespace {
// The data-check library must be there; it is told once when it is not.
bool ccLibreriaDatos()
{
    const QString lib = RutaQuorvex();
    if (QFileInfo::exists(lib))
        return true;
    AvisarFalloConexion(QStringLiteral("No se ha encontrado el fichero") + QStringLiteral("\r") + lib + QStringLiteral("\r\r")
                        + QStringLiteral("Ejecute de nuevo la instalación."));
    return false;
}

// A path given on the command line is checked itself; the data source of
// the edition would name another database.
QString ccFuenteDatos()
{
    // The || binds tighter than the ?:, so the source name is used when the path came from it or
    // no path is known; otherwise the path itself is.
    return ruta_de_fuente || instalacion.rutadatos.isEmpty() ? instalacion.tipodatos : instalacion.rutadatos;
}

void ccComprobarDatos(const QString& fuente)
{
    // A data check that throws is ignored here and does not stop the opening that follows.
    try {
        LlamarComprobarDatos(fuente, 0, true);
    } catch (...) {
    }
}
}  // namespace

void ComprobarDatosBD()
{
    if (ccLibreriaDatos())
        ccComprobarDatos(ccFuenteDatos());
}

bool ProbarConexion(const QString& ruta, QString& mensaje)
{
    if (ruta.trimmed().isEmpty()) {
        mensaje = QStringLiteral("No se ha indicado la base de datos.");
        return false;
    }
    // The leading :: picks the shared function; without it this one would call itself.
    return ::ProbarConexion(ruta, mensaje);
}

bool AbrirConexionFB(const QString& ruta, QString& mensaje)
{
    // A string already set wins over the path passed in, which is only used to fill an empty one.
    if (cadena_conexion.isEmpty())
        cadena_conexion = ruta;
    // The connect is refused silently while no database is known.
    if (instalacion.rutadatos.isEmpty())
        return false;
    try {
        return ::AbrirConexionFB(kConexionPrincipal, cadena_conexion, mensaje);
    } catch (const std::exception& e) {
        mensaje = QString::fromUtf8(e.what());
        return false;
    }
}

PreparacionConexion PrepararConexionBD(QString& mensaje)
{
    PreparacionConexion p;
    bool fuenteExiste = true;
    // The data source is read only while no path is known, so a path found once is not looked up
    // again.
    if (instalacion.rutadatos.isEmpty() && !instalacion.tipodatos.isEmpty()) {
        QStringList datos;
        fuenteExiste = ExisteDSN(true, instalacion.tipodatos);
        if (fuenteExiste && ObtenerDatosDSN(true, instalacion.tipodatos, datos)) {
            // Splitting at the first "=" keeps later ones in the path: "DBNAME = srv:/d/a=b.fdb"
            // gives "srv:/d/a=b.fdb". With several such entries the last one stays.
            for (const QString& l : datos)
                if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("Dbname"), Qt::CaseInsensitive) == 0)
                    instalacion.rutadatos = l.section(QLatin1Char('='), 1).trimmed();
            EstablecerCredenciales(CredencialesDeFuente(datos));
            ruta_de_fuente = true;
        }
    }
    // The path decides the edition, overriding the one set before. kKorsec is tested first, so it
    // wins when a path contains both names.
    const QString mayus = instalacion.rutadatos.toUpper();
    if (mayus.contains(kKorsec)) {
        instalacion.tipodatos = kKorsec;
        titulo_aplicacion = QStringLiteral("Brenvia");
    } else if (mayus.contains(kKormant)) {
        instalacion.tipodatos = kKormant;
        titulo_aplicacion = QStringLiteral("Oltamar");
    }
    if (instalacion.tipodatos.isEmpty()) {
        mensaje = QStringLiteral("Origen de datos desconocido o no válido: ");
        return p;
    }
    p.valida = true;
    p.ruta = instalacion.rutadatos;
    p.cadena = cadena_conexion.isEmpty() ? p.ruta : cadena_conexion;
    // Without the library the source stays empty, which makes AbrirConexionPrincipal skip the data
    // check and still try to attach.
    if (ccLibreriaDatos())
        p.fuente = ccFuenteDatos();
    // Where the path was looked up, so that the operator knows what to mend.
    p.noEncontrada = QStringLiteral("No se encuentra la base de datos");
    if (!p.ruta.isEmpty())
        p.noEncontrada += QLatin1Char(' ') + p.ruta;
    if (!p.ruta.isEmpty() && ruta_de_fuente)
        p.noEncontrada += QStringLiteral(" (origen de datos %1)").arg(instalacion.tipodatos);
    else if (p.ruta.isEmpty() && !fuenteExiste)
        p.noEncontrada += QStringLiteral(": no existe el origen de datos %1.").arg(instalacion.tipodatos);
    else if (p.ruta.isEmpty())
        p.noEncontrada += QStringLiteral(": el origen de datos %1 no indica ninguna.").arg(instalacion.tipodatos);
    return p;
}

bool AbrirConexionPrincipal(const PreparacionConexion& p, QString& mensaje, bool* intentado)
{
    if (intentado)
        *intentado = false;
    // The message is left alone, so the reason PrepararConexionBD wrote reaches the operator.
    if (!p.valida)
        return false;
    if (!p.fuente.isEmpty())
        ccComprobarDatos(p.fuente);
    // No database known: nothing to attach to.
    if (p.ruta.trimmed().isEmpty()) {
        mensaje = p.noEncontrada;
        return false;
    }
    // The attachment itself is the test: a separate test attachment first
    // would cost the link a whole attach and detach at every sequence.
    QString error;
    bool abierta = false;
    try {
        abierta = p.sesionAparte ? ::AbrirConexionFBSinSesion(kConexionPrincipal, p.cadena, error)
                                 : ::AbrirConexionFB(kConexionPrincipal, p.cadena, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!abierta) {
        mensaje = p.noEncontrada;
        return false;
    }
    if (intentado)
        *intentado = true;
    return true;
}

bool ConectarBD()
{
    QString mensaje;
    const PreparacionConexion p = PrepararConexionBD(mensaje);
    bool intentado = false;
    const bool conectado = AbrirConexionPrincipal(p, mensaje, &intentado);
    // Stored only after a successful opening, so a path that failed is not pinned for the next
    // sequence.
    if (intentado && cadena_conexion.isEmpty())
        cadena_conexion = p.ruta;
    if (!conectado && !mensaje.isEmpty())
        AvisarFalloConexion(mensaje);
    return conectado;
}

bool ComprobarConexion()
{
    if (cadena_conexion.isEmpty())
        return false;
    try {
        bool ok = false;
        // rdb$database holds exactly one row, so getting a row back proves that the server answers
        // queries. A temporary connection is used, leaving the main one untouched.
        ConConexionTemporal(cadena_conexion, [&ok](QSqlDatabase& db) {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select 0\nfrom rdb$database"));
            ok = Siguiente(q);
        });
        return ok;
    } catch (...) {
        return false;
    }
}

QString VersionMotor()
{
    QString version;
    ::VersionMotor(version);
    return version;
}

}  // namespace central
