#pragma once
// Overlap checks of a service definition: a contact phone or a contact point
// may not belong to two services whose windows overlap on the same weekday.
// The database enforces nothing of this; the wizards and the phone dialog
// ask here before they accept a phone or a point.
//
// Each check is one query on the given connection with every value bound
// (the phone as text, exactly as stored, so a range only meets the same
// range text; the point as an integer; the hours as times). A window that
// crosses midnight uses the night clauses for phones and points alike, and
// only enabled services are ever respected.
#include <QSqlDatabase>
#include <QString>
#include <QTime>

namespace gestor {

// The window being defined and what identifies the definition being edited
// (its rows are never conflicts).
struct VentanaSolape {
    QTime inicio;           // start picker
    QTime fin;              // end picker
    bool noche = false;     // crosses midnight (the Oltamar wizard: end earlier than start)
    int servicio = 0;       // key of the edited row, 0 for a new service
    int grupo = 0;          // daysgroup of the edited definition, 0 for a new service
};

// Which check: the Brenvia phone check looks only at services with a key
// above 0; the Oltamar one at every row.
enum class ClaseSolape { TelefonoBrenvia, TelefonoOltamar, Punto };

// What a check found.
struct ResultadoSolape {
    enum Estado { Libre, Conflicto, Fallo } estado = Libre;
    // The first conflicting service (Conflicto).
    int servicio = 0;
    QString clientname;
    QString servname;
    int wday = 0;
    QTime hini;
    QTime hend;
    // Fallo: the database's text of the error and the query that failed.
    QString error;
    QString consulta;

    bool libre() const { return estado == Libre; }
};

// The weekday before and after (1 Monday … 7 Sunday, wrapping).
int DiaAnteriorSolape(int dia);
int DiaSiguienteSolape(int dia);

// The checks without any window: tests and callers that report on their own.
// `dia` is the weekday 1 … 7; `clave` the phone text or the point code.
ResultadoSolape BuscarSolape(QSqlDatabase db, ClaseSolape clase, const QString& clave, int dia,
                             const VentanaSolape& ventana);

// The message of a conflict: "El teléfono %s ya está siendo utilizado …" or
// "El punto %s …", with the other service's name, weekday and hours.
QString MensajeSolape(ClaseSolape clase, const QString& clave, const ResultadoSolape& r);

// The checks as the wizards call them: true when the phone or point is free
// on that weekday; a conflict is told to the user (error box), a failing
// query goes to the developer alert with the query text; both give false.
bool TelefonoCompatibleBR(QSqlDatabase db, const QString& telefono, int dia, const VentanaSolape& ventana);
bool PuntoCompatibleBR(QSqlDatabase db, const QString& punto, int dia, const VentanaSolape& ventana);
bool TelefonoCompatibleOL(QSqlDatabase db, const QString& telefono, int dia, const VentanaSolape& ventana);

}  // namespace gestor
