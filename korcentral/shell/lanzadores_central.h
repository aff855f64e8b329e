#pragma once
// KorCentral starts KorGestor of its own edition (to define services, to
// edit the service behind a console row, an event or a summary, to find a
// client), and opens documents, folders and web addresses through the
// desktop. Every launch passes its arguments as a list, never through a
// shell, and never waits for the started program. Window thread only.
#include "shared/lanzador.h"   // AbrirApp, AbrirDocumento, AbrirCarpeta, AbrirURL, AsistenciaRemota

#include <QString>
#include <QStringList>

namespace central {

// What differs between the editions for KorGestor: the executable's name,
// its place under the maker's folder (used only when it is not beside
// KorCentral), the name shown in messages and its window class.
struct EdicionGestor {
    QString ejecutable;       // "brenviagest" / "oltamargest"
    QString rutaInstalacion;  // under dir_fabricante
    QString nombre;           // "Brenvia Manager" / "Oltamar Manager"
    QString claseVentana;     // "KOR-BRENMAN" / "KOR-OLTMAN"
};
// By `instalacion.tipodatos`: "KORSEC" is Brenvia, anything else Oltamar.
EdicionGestor EdicionGestorActual();
EdicionGestor EdicionGestorDe(const QString& tipodatos);

// In developer mode (modo_debug) KorGestor is taken from this folder when
// it is not empty and holds the program (the developers' build); the other
// runs never look there. BuscarClienteEnGestor never uses it.
extern QString dir_gestor_desarrollo;

// The arguments KorGestor is started with (each switch one argument).
QStringList ArgumentosAbrirGestor();                 // "/p=" + edition
QStringList ArgumentosEditarServicio(int servicio);  // "/P=" + edition, "/ES=" + servicio
QStringList ArgumentosBuscarCliente(int cliente);    // "/P=" + edition, "/FC=" + cliente

// Start KorGestor (the file beside KorCentral, else under the maker's
// folder). When it is in neither place: the warning
// "El programa <Brenvia|Oltamar> Manager no está instalado." and nothing else.
void AbrirProgramaGestorCentral();
void EditarServicioEnGestor(int servicio);
void BuscarClienteEnGestor(int cliente);

// What the console's callers run: when KorGestor already runs (its window
// class listens) it is posted WM_EDITSERVICEREQUEST (or WM_FINDCLIENTREQUEST)
// and WM_RESTOREREQUEST, and no second copy starts; otherwise the launcher
// above. A code of 0 or less does nothing.
void EditarServicio(int servicio);
void BuscarCliente(int cliente);

}  // namespace central
