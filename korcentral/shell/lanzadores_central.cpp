/*
 * Starts the KorGestor program of the current edition, or hands the request to a copy that already
 * runs. The edition record gives the executable, its path and its window class, the Argumentos
 * functions build the switches, and lcLanzarGestor decides which file to run. EditarServicio and
 * BuscarCliente try the running window first through posted messages and fall back to a launch.
 */
#include "korcentral/shell/lanzadores_central.h"

#include "korcentral/core/globales.h"
#include "platform/mensajeria_local.h"
#include "shared/estado.h"

#include <QFileInfo>

namespace central {

QString dir_gestor_desarrollo;

// A value other than kKorsec, an empty one included, gives the second record, so callers never
// have to handle an unknown edition.
EdicionGestor EdicionGestorDe(const QString& tipodatos)
{
    if (tipodatos == kKorsec)
        return {QStringLiteral("brenviagest"), QStringLiteral("Quellix/brenviagest"), QStringLiteral("Brenvia Manager"),
                QStringLiteral("KOR-BRENMAN")};
    return {QStringLiteral("oltamargest"), QStringLiteral("Dornath/oltamargest"), QStringLiteral("Oltamar Manager"),
            QStringLiteral("KOR-OLTMAN")};
}

EdicionGestor EdicionGestorActual() { return EdicionGestorDe(instalacion.tipodatos); }

namespace {

// The edition KorGestor is told: KorCentral's own, with the same default.
QString lcEdicion() { return instalacion.tipodatos == kKorsec ? kKorsec : kKormant; }

void lcLanzarGestor(const QStringList& argumentos, bool admiteDesarrollo)
{
    const EdicionGestor e = EdicionGestorActual();
    if (admiteDesarrollo && modo_debug && !dir_gestor_desarrollo.isEmpty()) {
        // The slash is added only when missing, so "/x/build" and "/x/build/" both give
        // "/x/build/oltamargest". When that is not a file, the normal launch below is used.
        QString carpeta = dir_gestor_desarrollo;
        if (!carpeta.endsWith(QLatin1Char('/')))
            carpeta += QLatin1Char('/');
        const QString desarrollo = carpeta + e.ejecutable;
        if (QFileInfo(desarrollo).isFile()) {
            AbrirApp(desarrollo, argumentos);
            return;
        }
    }
    AbrirProgramaHermano(e.ejecutable, e.rutaInstalacion, argumentos, e.nombre);
}

}  // namespace

QStringList ArgumentosAbrirGestor() { return {QStringLiteral("/p=") + lcEdicion()}; }

QStringList ArgumentosEditarServicio(int servicio)
{
    return {QStringLiteral("/P=") + lcEdicion(), QStringLiteral("/ES=") + QString::number(servicio)};
}

QStringList ArgumentosBuscarCliente(int cliente)
{
    return {QStringLiteral("/P=") + lcEdicion(), QStringLiteral("/FC=") + QString::number(cliente)};
}

void AbrirProgramaGestorCentral() { lcLanzarGestor(ArgumentosAbrirGestor(), true); }
void EditarServicioEnGestor(int servicio) { lcLanzarGestor(ArgumentosEditarServicio(servicio), true); }
void BuscarClienteEnGestor(int cliente) { lcLanzarGestor(ArgumentosBuscarCliente(cliente), false); }

void EditarServicio(int servicio)
{
    if (servicio <= 0)
        return;
    // The result of posting the restore request decides the way taken: if the window goes away
    // between the check and the post, the launch at the end still serves the request.
    const QString clase = EdicionGestorActual().claseVentana;
    // The running KorGestor comes to the front and opens the service itself:
    // a second copy would fight the first over the same data.
    if (ExisteVentana(clase) && PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST)) {
        PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, servicio);
        return;
    }
    EditarServicioEnGestor(servicio);
}

void BuscarCliente(int cliente)
{
    if (cliente <= 0)
        return;
    const QString clase = EdicionGestorActual().claseVentana;
    // Same order as in EditarServicio: the window is restored first and then gets the client's
    // code.
    if (ExisteVentana(clase) && PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST)) {
        PostarMensajeVentana(clase, MensajesVentana::WM_FINDCLIENTREQUEST, cliente);
        return;
    }
    BuscarClienteEnGestor(cliente);
}

}  // namespace central
