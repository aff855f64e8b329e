/*
 * Helps bring fingerprint clock readings into the attendance tables: it finds the files, parses
 * their dates, shows the readings in a preview grid and turns them into rows of a capture table. A
 * fingerprint is tied to a worker in workersfps, and a reading of that worker is stored with a
 * virtual point as its button. The same point, computed from worker and provider, is written to
 * assigns under reader 0, so both sides must go on using PuntoVirtualHuella. The provider is
 * passed through these steps and selects names, reader type and point. Each database write runs on
 * the main connection in a transaction of its own.
 */
#include "kormant/readers/importar_huellas.h"

#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QListWidget>
#include <QTabWidget>
#include <QMouseEvent>
#include <QTableView>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

// Any provider other than ProveedorLiahren gets the Anviz name; TipoLectorHuellas decides the same
// way, so a new provider needs a branch in both.
QString NombreProveedorHuellas(int proveedor)
{
    return proveedor == ProveedorLiahren ? QStringLiteral("Liahren") : QStringLiteral("Anviz");
}

QString TipoLectorHuellas(int proveedor)
{
    return proveedor == ProveedorLiahren ? QStringLiteral("LIAH") : QStringLiteral("ANVI");
}

QString NombreLectorHuellas(int lector)
{
    return QStringLiteral("Lector de huellas") + QLatin1Char(' ') + QString::number(lector);
}

// Maps the fingerprint code to its worker's code and name, for one provider. The inner join leaves
// out fingerprints whose worker has no row in workers. Database failures reach the caller;
// HuellasConocidasConAlerta is the variant that shows them.
HuellasConocidas LeerHuellasConocidas(int proveedor)
{
    HuellasConocidas r;
    QSqlQuery q = Ejecutar(ConexionPrincipal(),
                           QStringLiteral("select f.code, f.worker, w.name\nfrom workersfps f\njoin workers w on f.worker = w.code\n"
                                          "where f.provider = ?"),
                           {proveedor});
    while (Siguiente(q))
        r.insert(q.value(0).toInt(), {q.value(1).toInt(), TextoBD(q.value(2))});
    return r;
}

namespace {

// The first character of the format that is not a letter, so "dd/MM/yyyy" gives '/' and
// "yyyy-MM-dd" gives '-'. An empty or all-letter format gives `defecto`.
QChar huellas_Separador(const QString& formato, QChar defecto)
{
    for (const QChar c : formato)
        if (!c.isLetter())
            return c;
    return defecto;
}

}  // namespace

// Parses a date and an optional time split at the first blank, and returns a null QDateTime when a
// part does not fit. With "dd/MM/yy", "05/03/24 8:15" gives 5 March 2024, 08:15:00. The time
// format supplies only its separator: hours, minutes and seconds are expected in that order.
QDateTime LeerFechaHoraFormato(const QString& texto, const QString& formatoFecha, const QString& formatoHora)
{
    const QString t = texto.trimmed();
    const int blanco = t.indexOf(QLatin1Char(' '));
    const QString fecha = blanco < 0 ? t : t.left(blanco);
    const QString hora = blanco < 0 ? QString() : t.mid(blanco + 1).trimmed();
    // The order of day, month and year as the format writes them.
    QString orden;
    // Repeated letters count once, so "MM-dd-yyyy" becomes "mdy".
    for (const QChar c : formatoFecha.toLower())
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !orden.contains(c))
            orden += c;
    // A format that lacks day, month or year is read as day, month, year.
    if (orden.size() != 3)
        orden = QStringLiteral("dmy");
    const QStringList partes = fecha.split(huellas_Separador(formatoFecha, QLatin1Char('/')));
    if (partes.size() != 3)
        return {};
    int d = 0, m = 0, y = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = partes[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
        (orden[i] == QLatin1Char('d') ? d : orden[i] == QLatin1Char('m') ? m : y) = v;
    }
    // Two-digit years belong to this century: 24 becomes 2024 and 99 becomes 2099.
    if (y < 100)
        y += 2000;
    const QDate dia(y, m, d);
    if (!dia.isValid())
        return {};
    // A text without a time stands for midnight; seconds may be left out. An AM/PM mark makes the
    // number conversion fail and the whole text is refused.
    int h = 0, n = 0, s = 0;
    if (!hora.isEmpty()) {
        const QStringList ph = hora.split(huellas_Separador(formatoHora, QLatin1Char(':')));
        if (ph.size() < 2 || ph.size() > 3)
            return {};
        bool ok1 = false, ok2 = false, ok3 = true;
        h = ph[0].trimmed().toInt(&ok1);
        n = ph[1].trimmed().toInt(&ok2);
        if (ph.size() == 3)
            s = ph[2].trimmed().toInt(&ok3);
        if (!ok1 || !ok2 || !ok3)
            return {};
    }
    const QTime momento(h, n, s);
    if (!momento.isValid())
        return {};
    return QDateTime(dia, momento);
}

// Takes masks separated by ';', such as "*.txt; *.csv", and returns paths relative to `carpeta`.
// Without a usable mask or an existing folder the list is empty.
QStringList BuscarFicherosHuellas(const QString& carpeta, const QString& mascaras, bool subcarpetas)
{
    QStringList filtros;
    for (const QString& m : mascaras.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!m.trimmed().isEmpty())
            filtros << m.trimmed();
    QStringList r;
    if (filtros.isEmpty() || !QDir(carpeta).exists())
        return r;
    const QDir base(carpeta);
    QDirIterator it(carpeta, filtros, QDir::Files, subcarpetas ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        r << base.relativeFilePath(it.next()).toLower();
    // The directory walk promises no order; sorting the lowercased paths makes the result
    // repeatable and independent of case.
    std::sort(r.begin(), r.end());
    return r;
}

// Appends one row per reading and keeps the rows already in `tabla`. Columns that are not filled
// here stay null. With `rorderDesde` above 0 the rows are numbered upwards from it; otherwise each
// gets 0.
void AnadirLecturasHuellas(TConjuntoMemoria& tabla, const QList<FichajeHuella>& filas, int proveedor, int rorderDesde)
{
    const auto col = [&tabla](const char* n) { return tabla.indiceCampo(QLatin1String(n)); };
    const int cSeries = col("series"), cReader = col("reader"), cDatetime = col("datetime"), cRorder = col("rorder"), cUtc = col("utc"),
              cLocal = col("localdatetime"), cButton = col("button"), cMan = col("man"), cComments = col("comments");
    const int ncampos = int(tabla.campos.size());
    const QString serie = instalacion.nserie.trimmed();
    int orden = rorderDesde;
    tabla.filas.reserve(tabla.filas.size() + filas.size());
    for (const FichajeHuella& f : filas) {
        QVariantList r(ncampos);
        // The offset is worked out per reading, as one file may span the change of hour. With an
        // installation offset of 1, a summer reading at 10:00 gets 2 and its datetime is 08:00.
        const int utc = instalacion.utc + (EsVeranoHL(f.fechahora) ? 1 : 0);
        // A column the table does not have is skipped, so tables of different shapes can be
        // filled.
        const auto poner = [&r](int c, const QVariant& v) {
            if (c >= 0)
                r[c] = v;
        };
        poner(cSeries, serie);
        poner(cReader, f.lector);
        poner(cLocal, f.fechahora);
        poner(cUtc, utc);
        poner(cDatetime, f.fechahora.addSecs(-3600LL * utc));
        poner(cRorder, rorderDesde > 0 ? orden++ : 0);
        // Button 0 marks a reading whose worker is not known.
        poner(cButton, f.operario > 0 ? PuntoVirtualHuella(f.operario, proveedor) : 0);
        poner(cMan, QStringLiteral("F"));
        if (!f.status.isEmpty())
            poner(cComments, f.status);
        tabla.filas.append(r);
    }
}

// Stores each distinct reader once, in its own transaction: a failure is shown and makes the
// result false, but the other readers are still stored.
bool RegistrarLectoresHuellas(const QList<int>& lectores, int proveedor)
{
    bool ok = true;
    QSqlDatabase db = ConexionPrincipal();
    const QString sql = QStringLiteral("update or insert into readers (series, code, name, type, lastcap) values (?, ?, ?, ?, ?)");
    QSet<int> hechos;
    for (int lector : lectores) {
        if (hechos.contains(lector))
            continue;
        hechos.insert(lector);
        try {
            Transaccion t(db);
            Ejecutar(db, sql, {instalacion.nserie.trimmed(), lector, NombreLectorHuellas(lector), TipoLectorHuellas(proveedor), QDateTime::currentDateTime()});
            t.confirmar();
        } catch (const std::exception& e) {
            ok = false;
            AlertaProgramacion(QStringLiteral("Error en ImportarFichero:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        }
    }
    return ok;
}

// Gives each worker its virtual point from 1 January 1900, skipping repeated codes and those not
// above 0. A failure for one worker does not stop the rest.
void AsignarPuntosVirtuales(const QList<int>& operarios, int proveedor)
{
    QSqlDatabase db = ConexionPrincipal();
    QSet<int> hechos;
    for (int operario : operarios) {
        if (operario <= 0 || hechos.contains(operario))
            continue;
        hechos.insert(operario);
        // An existing assignment of the point from 1900 stays as it is.
        try {
            Transaccion t(db);
            // rdb$database has a single row, so the select yields one row or none and the insert
            // becomes conditional. The check goes by point and date, not by worker.
            Ejecutar(db, QStringLiteral("insert into assigns (client, worker, dtini, reader, button) select 0, ?, ?, 0, ? from rdb$database\n"
                                        "where not exists (select 1 from assigns where reader = 0 and button = ? and dtini = ?)"),
                     {operario, QDate(1900, 1, 1), PuntoVirtualHuella(operario, proveedor), PuntoVirtualHuella(operario, proveedor),
                      QDate(1900, 1, 1)});
            t.confirmar();
        } catch (...) {
        }
    }
}

// Ties the fingerprint to the worker and then assigns the virtual point, in two separate
// transactions. A failure in the first is shown and the second still runs; the result speaks only
// for the second. Unlike AsignarPuntosVirtuales, this one uses "update or insert", so it can
// rewrite an existing assignment.
bool AsignarHuellaOperario(int operario, int huella, int proveedor)
{
    QSqlDatabase db = ConexionPrincipal();
    try {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into workersfps (worker, provider, code, provname) values (?, ?, ?, ?)"),
                 {operario, proveedor, huella, NombreProveedorHuellas(proveedor)});
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    try {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update or insert into assigns (client, worker, dtini, reader, button) values (0, ?, ?, 0, ?)"),
                 {operario, QDate(1900, 1, 1), PuntoVirtualHuella(operario, proveedor)});
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

namespace {

// Read-only table over a list it does not own or copy: the list must outlive the model. The model
// does not notice changes to the list, so whoever alters its rows has to make the views refresh.
class huellas_ModeloFichajes : public QAbstractTableModel {
public:
    huellas_ModeloFichajes(const QList<FichajeHuella>* filas, bool conStatus, QObject* padre)
        : QAbstractTableModel(padre), filas_(filas), conStatus_(conStatus)
    {
    }
    int rowCount(const QModelIndex& = {}) const override { return int(filas_->size()); }
    int columnCount(const QModelIndex& = {}) const override { return conStatus_ ? 6 : 5; }
    QVariant headerData(int s, Qt::Orientation o, int rol) const override
    {
        if (o != Qt::Horizontal || rol != Qt::DisplayRole)
            return {};
        static const char* const t[] = {"Lector", "Fecha hora", "Cod. Huella", "Operario", "Nombre", "Status"};
        return s >= 0 && s < 6 ? QString::fromUtf8(t[s]) : QString();
    }
    QVariant data(const QModelIndex& i, int rol) const override
    {
        // The row is read before the role is checked, so the index must be valid and within the
        // list.
        const FichajeHuella& f = filas_->at(i.row());
        // Readings without a known worker stand out in grey.
        if (rol == Qt::BackgroundRole && f.operario == 0)
            return QBrush(Qt::lightGray);
        if (rol != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case 0: return f.lector;
        case 1: return f.fechahora.toString(QStringLiteral("dd/MM/yy HH:mm:ss"));
        case 2: return f.huella;
        case 3: return f.operario;
        case 4: return f.nombre;
        default: return f.status;
        }
    }

private:
    const QList<FichajeHuella>* filas_;
    bool conStatus_;
};

}  // namespace

QAbstractTableModel* ModeloFichajes(const QList<FichajeHuella>* filas, bool conStatus, QObject* padre)
{
    return new huellas_ModeloFichajes(filas, conStatus, padre);
}

QStringList TextosMarcados(const QListWidget* lista)
{
    QStringList r;
    for (int i = 0; i < lista->count(); ++i)
        if (lista->item(i)->checkState() == Qt::Checked)
            r << lista->item(i)->text();
    return r;
}

// removeTab only takes the page out of the tab widget without deleting it, hence the explicit
// delete. The pages shift down after each removal, so index 0 is taken until none is left.
void VaciarPaginasPrevia(QTabWidget* paginas)
{
    while (paginas->count() > 0) {
        QWidget* w = paginas->widget(0);
        paginas->removeTab(0);
        delete w;
    }
}

// After a failure the result is empty, which the caller cannot tell from a provider without
// fingerprints.
HuellasConocidas HuellasConocidasConAlerta(int proveedor)
{
    try {
        return LeerHuellasConocidas(proveedor);
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    return {};
}

// A right click also makes the cell under the mouse current. The signal goes out last, so its
// receivers already find the clicked row selected; it is sent for clicks on the empty area too,
// where a right click does not set a current cell here.
void TClickDBGrid::mousePressEvent(QMouseEvent* e)
{
    QTableView::mousePressEvent(e);
    if (e->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(e->pos());
        if (i.isValid())
            setCurrentIndex(i);
    }
    Q_EMIT pulsado(e->button(), e->pos());
}

// The grid is returned without a parent, so the caller must place or delete it. Its model is its
// child and goes with it, while `filas` must live as long as the grid.
TClickDBGrid* RejillaFichajes(const QList<FichajeHuella>* filas, bool conStatus)
{
    auto* grid = new TClickDBGrid;
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->setModel(ModeloFichajes(filas, conStatus, grid));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return grid;
}

void AbrirFichaOperarioHuella(int operario)
{
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    // The worker form is reached through a callback that may be empty; then a message is shown
    // instead.
    if (Ventanas().fichaOperario)
        Ventanas().fichaOperario(operario);
    else
        MostrarMensaje(QStringLiteral("No disponible todavía"), 0, 0);
}
