#pragma once
// KorCentral's queue viewer ("Visor de registros"): the rows of one view of
// the alert queue, read-only, with "Eliminar", "Vaciar cola" (alerts view
// only) and "Cerrar". One viewer exists at a time; the console's "Ver"
// buttons open it through MostrarVisorCola.
//
// The viewer reads on the window thread through a connection it names and
// asks for at each use (ConexionVentana), never a copy kept: while a
// connection sequence makes "DATA" anew off this thread, or while "DATA" is
// closed after a loss, it says that it waits, keeps the rows it showed and
// the rows the operator asked to delete, and goes on once "DATA" is back.
#include <QAbstractTableModel>
#include <QDialog>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QVector>

class QFrame;
class QLabel;
class QPushButton;
class QTableView;

namespace central {

enum class VistaCola {
    Avisos,      // types 0, 1 and 4 (BVerColaAvisos)
    Descargas,   // type 2 (BVerColaDesc)
    Reenvios,    // type 3 (BVerColaReenvios)
};

// The viewer's query as lines; `desarrollo` adds the terminal column.
QStringList ConsultaVisorCola(VistaCola vista, bool desarrollo);

// The rows of one view, read whole, with their columns.
struct FilasCola {
    QSqlRecord cabecera;
    QVector<QSqlRecord> filas;
};
// Reads them (any thread); errors reach the caller as ErrorBaseDatos.
FilasCola LeerFilasCola(QSqlDatabase db, VistaCola vista, bool desarrollo);

// The viewer's rows as they were read (by the viewer for the operator's own
// actions, off the window thread for the console's refresh).
class TFilasCola : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void Poner(const FilasCola& f);
    QSqlRecord record() const { return f_.cabecera; }
    int rowCount(const QModelIndex& padre = QModelIndex()) const override;
    int columnCount(const QModelIndex& padre = QModelIndex()) const override;
    QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;
    QVariant headerData(int seccion, Qt::Orientation o, int rol = Qt::DisplayRole) const override;

private:
    FilasCola f_;
};

class TFormVerRegistros : public QDialog {
    Q_OBJECT
public:
    TFormVerRegistros(const QString& conexion, VistaCola vista, QWidget* parent = nullptr);
    // The connection named as `db` (an invalid one: "DATA").
    TFormVerRegistros(QSqlDatabase db, VistaCola vista, QWidget* parent = nullptr);
    ~TFormVerRegistros() override;

    QTableView* grid = nullptr;
    QFrame* panel_botones = nullptr;
    QLabel* Label_nota = nullptr;
    QPushButton* BBorrar = nullptr;
    QPushButton* BVaciarCola = nullptr;
    QPushButton* BVolver = nullptr;
    // Shown while the viewer waits for its connection.
    QLabel* Label_espera = nullptr;

    VistaCola vista() const { return vista_; }
    TFilasCola* datos() const { return datos_; }
    // Opens the query and sizes the columns; false (and the developer alert)
    // when it could not be opened; false too while the connection is awaited
    // (no alert: the viewer says it waits and reads once it is back).
    bool Abrir();
    // Requeries and goes back to the row that was current, when it still
    // exists; errors are ignored.
    void Refrescar();
    // The same with rows read elsewhere (the console's refresh).
    void MostrarFilas(const FilasCola& f);
    // Id of the current row; 0 when there is none.
    qint64 IdActual() const;
    // Waiting for the connection: the rows the operator confirmed for
    // deletion meanwhile.
    bool Esperando() const { return esperando_; }
    QVector<qint64> BorradosPendientes() const { return borrar_; }

    void BBorrarClick();
    void BVaciarColaClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void AjustarColumnas();
    void CentrarVaciarCola();
    QSqlDatabase Conexion() const;
    void Esperar();
    void Reanudar();
    // Deletes the rows in one transaction; false when it failed (told when
    // `avisar`).
    bool Borrar(QSqlDatabase db, const QVector<qint64>& ids, bool avisar);

    QString conexion_;
    bool esperando_ = false;
    QVector<qint64> borrar_;
    int intentos_borrar_ = 0;
    VistaCola vista_;
    TFilasCola* datos_ = nullptr;
};

// Closes and frees the open viewer, if any, and shows a new one for `vista`
// without waiting. Window thread.
TFormVerRegistros* MostrarVisorCola(QWidget* padre, const QString& conexion, VistaCola vista);
TFormVerRegistros* MostrarVisorCola(QWidget* padre, QSqlDatabase db, VistaCola vista);
// The open viewer, or null.
TFormVerRegistros* VisorColaAbierto();
// Refreshes the open viewer, if any, reading here (window thread; the
// console's counters read its rows off this thread and call MostrarFilas).
void RefrescarVisorCola();

}  // namespace central
