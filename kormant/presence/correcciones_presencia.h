#pragma once
// Corrections of the presence results, reached from the guard tree's popup
// and the detail panel of the presence window: a presence's services
// (changed, added, deleted), a forgotten entry or exit, a whole presence
// inserted or deleted, cuts inserted or cancelled, comments and the
// expected journey. Corrections that change what was read write manual
// readings (session 0, `man` 'T') and then analyse again; service
// corrections also mend the work tables at once. Every value reaches the
// database and the work tables bound.
#include <QString>

class TFormPresencia;

// The popup's item captions, in the menu's order.
namespace correcciones_presencia {
inline const QString kCambiarServicio = QStringLiteral("Cambiar servicio");
inline const QString kEliminarServicio = QStringLiteral("Eliminar servicio");
inline const QString kAnadirServicio = QStringLiteral("Añadir servicio");
inline const QString kAnadirEntrada = QStringLiteral("Añadir entrada");
inline const QString kAnadirSalida = QStringLiteral("Añadir salida");
inline const QString kEliminarPresencia = QStringLiteral("Eliminar presencia");
inline const QString kObservacionesPresencia = QStringLiteral("Observaciones presencia");
inline const QString kInsertarCorte = QStringLiteral("Insertar corte / inicio / parada");
inline const QString kAnularCorte = QStringLiteral("Anular corte");
}  // namespace correcciones_presencia

// Enables the popup's items for the node under the guard tree's cursor
// (run each time the popup opens).
void HabilitarCorreccionesPresencia(TFormPresencia& w);
// Runs the popup item with that caption.
void EjecutarCorreccionPresencia(TFormPresencia& w, const QString& accion);

void CambiarServicioPresencia(TFormPresencia& w);
void AnadirServicioPresencia(TFormPresencia& w);
void EliminarServicioPresencia(TFormPresencia& w);
// "Añadir entrada" (salida false) and "Añadir salida" (salida true).
void AnadirFichajePresencia(TFormPresencia& w, bool salida, const QString& titulo);
// "Insertar presencia".
void InsertarPresenciaManual(TFormPresencia& w);
// Deletes the manual readings of the presence under the cursor (its entry,
// its exit or both); true when every reading found was deleted.
bool EliminarPresencia(TFormPresencia& w, bool entrada, bool salida);
void InsertarCortePresencia(TFormPresencia& w);
void AnularCortePresencia(TFormPresencia& w, const QString& titulo);
void ComentarPresencia(TFormPresencia& w);
void DefinirTrasladoPresencia(TFormPresencia& w);
