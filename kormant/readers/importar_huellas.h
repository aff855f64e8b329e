#pragma once
// What the importers of other fingerprint-clock software share: the
// punches previewed with the guard behind each fingerprint, the date-time
// read with a configured date order and separators, the readings rows handed
// to the capture import, and the rows of the program database they write
// (the clock as a reader, the guard's virtual fingerprint point assigned
// from 1900 on, the fingerprint link). Every value is bound.
#include "shared/conjuntos_datos.h"

#include <QDateTime>
#include <QHash>
#include <QTableView>
#include <QList>
#include <QString>
#include <QStringList>

// Providers of fingerprint clocks: a guard's point on them is
// guard + 100000 x provider.
enum ProveedorHuellas { ProveedorLiahren = 1, ProveedorAnviz = 2 };
inline qint64 PuntoVirtualHuella(int operario, int proveedor) { return qint64(operario) + 100000LL * proveedor; }
QString NombreProveedorHuellas(int proveedor);      // "Liahren", "Anviz"
QString TipoLectorHuellas(int proveedor);           // "LIAH", "ANVI"
QString NombreLectorHuellas(int lector);            // "Lector de huellas n"

// One punch of a preview.
struct FichajeHuella {
    int lector = 0;           // clock number
    QDateTime fechahora;      // local time of the clock
    int huella = 0;           // the clock's user number
    int operario = 0;         // guard, 0 when the fingerprint has none
    QString nombre;           // guard's name
    QString status;           // status (text or code)
    qint64 id = 0;            // source's own id (database log id)
};

struct OperarioHuella {
    int operario = 0;
    QString nombre;
};
// The fingerprints of a provider linked to guards, by user number.
using HuellasConocidas = QHash<int, OperarioHuella>;
HuellasConocidas LeerHuellasConocidas(int proveedor);   // throws ErrorBaseDatos

// A date-time as the clock software writes it: the date's field order and
// separator come from `formatoFecha` ("yyyy/mm/dd", "dd-mm-yyyy" …; the
// separator is its first character that is not a letter), the time's
// separator from `formatoHora`. Invalid when the text does not parse.
QDateTime LeerFechaHoraFormato(const QString& texto, const QString& formatoFecha, const QString& formatoHora);

// The file names below `carpeta` that match one of `mascaras` (";"
// separated, blanks ignored), relative, in lower case, sorted; with
// `subcarpetas` those of every subfolder too.
QStringList BuscarFicherosHuellas(const QString& carpeta, const QString& mascaras, bool subcarpetas);

// Appends the readings rows of `filas` to `tabla` (shaped by
// PrepararDataSetLecturas): series = installation serial, reader = clock,
// localdatetime, utc = the installation's offset plus the summer hour,
// datetime = local time minus utc, button = the guard's virtual point (0 for
// a punch without guard), not manual, comments = status. `rorderDesde` > 0
// numbers the rows from it in order; 0 leaves rorder 0.
void AnadirLecturasHuellas(TConjuntoMemoria& tabla, const QList<FichajeHuella>& filas, int proveedor, int rorderDesde);

// "update or insert" of each clock as a reader of the provider's type.
// Failures go to the error alert; false when one failed.
bool RegistrarLectoresHuellas(const QList<int>& lectores, int proveedor);
// The virtual point of each guard assigned to it from 1 January 1900, once
// per guard; a row already there is left alone.
void AsignarPuntosVirtuales(const QList<int>& operarios, int proveedor);
// Links a user number of a provider to a guard: the fingerprint row and the
// point's assignment. False (with the error alert) when the assignment failed.
bool AsignarHuellaOperario(int operario, int huella, int proveedor);

// A preview shown in a grid: the punches, rows without guard in grey.
class QAbstractTableModel;
QAbstractTableModel* ModeloFichajes(const QList<FichajeHuella>* filas, bool conStatus, QObject* padre);

// What the two preview windows share.
class QListWidget;
class QTabWidget;
// The texts of the checked items of a file list, in list order.
QStringList TextosMarcados(const QListWidget* lista);
// Removes and deletes every page of a preview.
void VaciarPaginasPrevia(QTabWidget* paginas);
// The known fingerprints of a provider; a database failure goes to the error
// alert and the preview goes on with none known.
HuellasConocidas HuellasConocidasConAlerta(int proveedor);
// The grid of the previews: after its own handling of every click (the
// row under a right click becomes current) it tells the window, so that the
// window's menu acts on the row clicked.
class TClickDBGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
Q_SIGNALS:
    void pulsado(Qt::MouseButton boton, const QPoint& posicion);

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
// A read-only grid of `filas` (whole rows selected, no row header) whose
// context menu the caller connects.
TClickDBGrid* RejillaFichajes(const QList<FichajeHuella>* filas, bool conStatus);
// Opens the guard's card when the operator may open it (not a capturer).
void AbrirFichaOperarioHuella(int operario);
