#pragma once
// The main window's service operations: writing a wizard's definition as one
// br_services row per weekday (or one row for a date) with each row's own
// copy of phones, points, calendar days and workers; deleting rows; and the
// one loading of a stored row that editing and the summaries share.
//
// A definition is written in ONE transaction: KorCentral, reading on its own
// connection, sees either none of the rows or every row with its phones. New
// ids come from "insert … returning", never from the generator read back.
// KorCentral is told only after the commit.
#include "korgestor/services/definicion_servicio.h"

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace gestor {

class TFormMain;
class TFormServicioBR;

// Which operation writes: it chooses the columns of the edition and the texts
// of the messages.
enum class OperacionServicio { CrearSeg, EditarSeg, CrearMant, EditarMant };

// The lists of one stored row as they are written: each entry under its key
// (phones: role and number; points: the point; days: the date; workers: the
// worker and its place among equal ones), with the values of its columns.
struct ListasFilaServicio {
    QMap<QString, QVariantList> tels, botones, dias, ops;
};

// One stored row of a definition with its lists, as read at one moment.
struct FilaLeidaServicio {
    int id = 0;                    // 0: no such row
    QVariantMap columnas;          // every column, lower-case names
    ListasFilaServicio listas;
};

// What an edit read when its wizard opened: the base of the save's
// three-way merge. `asistente` is the definition as the wizard showed it
// before the operator touched anything; `filas` every stored row of the
// definition as it was then, by id.
struct LecturaServicio {
    DefinicionServicio asistente;
    QMap<int, FilaLeidaServicio> filas;
};

// Reads the base of an edit: the rows of the edited definition (its group, or
// the one-date row itself) with their lists, and `asistente` from the edited
// row and its lists (the wizard replaces it with its own view once loaded).
// Throws ErrorBaseDatos.
LecturaServicio LeerBaseServicio(QSqlDatabase db, const DefinicionServicio& fila, bool mant);

struct DestinoGuardado {
    OperacionServicio operacion = OperacionServicio::CrearSeg;
    // Editing: the definition's group (daysgroup, or the row's own id when
    // below 1) and the row being edited.
    int grupo = 0;
    int servicioEditado = 0;
    // Editing: what was read when the wizard opened. With it the save writes
    // only what the operator changed, keeps what others changed since, and
    // asks where both changed the same thing; without it the definition
    // overwrites the stored rows whole.
    const LecturaServicio* leido = nullptr;
};

struct ResultadoGuardado {
    bool confirmado = false;   // committed: KorCentral may be told
    int ultimoId = 0;          // last row written (0 when none)
    QList<int> ids;            // rows written, in weekday order
    bool cancelado = false;    // the operator chose not to save over others' changes
};

// Writes the definition. Editing with a base (destino.leido), the stored
// rows are read again in the save's transaction and merged field by field
// and list entry by list entry: what the operator left as read keeps what is
// stored now; what the operator changed is written unless someone else changed
// the same thing to something else since, and then the operator is told what
// and chooses (keep theirs, overwrite, or save nothing). Per-row failures (a phone, a point, a day, a
// worker) are told with the operation's message and left out. A weekday whose
// row cannot be written, a failure before it (locating, the deletes), and any
// step that meets a row another desk holds or the link lost undo the whole
// definition (every weekday is saved or none) and are told once: a lock in
// the program's own words (AlertaProgramacion), so that the same save can be
// done again once the other desk is done. Every message comes once the
// transaction has ended, never while it holds its rows. Messages go through
// MostrarMensaje and AlertaProgramacion. Nothing is told to KorCentral here.
ResultadoGuardado GuardarDefinicionServicio(QSqlDatabase db, const DefinicionServicio& d, const DestinoGuardado& destino);

// The main window's save: the definition written with the wait cursor, then,
// once committed, KorCentral told to reload its services and run a cycle.
ResultadoGuardado GuardarYAvisarServicio(TFormMain& main, QSqlDatabase db, const DefinicionServicio& d,
                                         const DestinoGuardado& destino);

// The selected client as the savers and loaders need it.
struct ClienteServicio {
    int code = 0;
    QString name;
    QString brcode;
    QVariant zone;
    bool bractive = false;
};
// Throws ErrorBaseDatos; a missing client gives code 0.
ClienteServicio LeerClienteServicio(QSqlDatabase db, int cliente);
// The client's name followed by " [" + brcode + "]" when brcode is not empty.
QString EtiquetaClienteServicio(const QString& nombre, const QString& brcode);

// The one loading of a stored br_services row (all columns of either edition)
// into a definition, for editing and for the summaries; the lists stay empty
// (each wizard loads its own lists). Throws ErrorBaseDatos; a missing row
// throws too.
DefinicionServicio LeerFilaServicio(QSqlDatabase db, int servicio);
// The group a loaded row belongs to: editing takes daysgroup, or the row's own
// id when below 1; a summary takes daysgroup as stored.
int GrupoCargaServicio(const DefinicionServicio& fila, bool edicion);

// The stored row and the selected client of the main window, for editing; a
// database error is shown and false returned.
bool LeerServicioParaEditar(TFormMain& main, QSqlDatabase db, int servicio, DefinicionServicio& fila, ClienteServicio& c);

// The base of an edit from what its wizard showed once loaded: the client's
// name and zone and the control switch as the stored row has them (the save
// takes them from the client and the main window).
DefinicionServicio BaseAsistente(DefinicionServicio vista, const DefinicionServicio& fila);

// Puts a loaded row into the Brenvia wizard (editing or summary).
void CargarAsistenteBR(TFormServicioBR& f, const DefinicionServicio& fila, const ClienteServicio& cliente, bool edicion);
// What the Brenvia wizard hands over after an OK result.
DefinicionServicio DefinicionDesdeAsistenteBR(const TFormServicioBR& f, const ClienteServicio& cliente);

// Deleting: the selected row alone (todoElGrupo false) or every row of its
// group; after deleting one row of a group the rest get their days mask
// rewritten. Returns the rows deleted. Throws ErrorBaseDatos.
int EliminarServicioBD(QSqlDatabase db, int servicio, int grupo, bool todoElGrupo);

// The main window's operations on its current client and service row.
void CrearServicioSeg(TFormMain& main);
void EditarServicioSeg(TFormMain& main);
void ResumenServicioSeg(TFormMain& main);
void BEliminaServClick(TFormMain& main);
// The Oltamar edition's operations (servicios_gestor_ol.cpp).
void CrearServicioMant(TFormMain& main);
void EditarServicioMant(TFormMain& main);
void ResumenServicioMant(TFormMain& main);

}  // namespace gestor
