#pragma once
// Services export for one customer firm: from the raw readings of a week or
// of a range of dates it rebuilds each guard's stays at clients, splits them
// into normal hours and activity hours by the service points read during the
// stay, totals them per guard, day, client and task and writes a workbook in
// the customer's human-resources import layout.
//
// Service points: a point of 50000 or more reads as 50000 + 1000 × kind +
// task, kind 1 normal hours, 2 activity hours, task 0 to 999.
//
// The run keeps its rows in the local work database: temp_export_serv (one
// row per stay), temp_export_serv_cli (one per guard, day, client and task),
// temp_export_zumea (the sheet) and tmp_Sin_asignar (readings it could not
// interpret). They are created again by every run and left afterwards.
//
// The reads, the work tables and the workbook are done on a thread with
// connections of its own while a progress window takes "Cancelar"; the
// window that asked keeps painting. Its boxes (nothing found, the list of
// unassigned readings, errors) open on the calling thread, between those
// parts of the run or after them. A walk stopped or failed leaves its work
// tables empty, and a workbook takes its name only once it is whole.
#include "shared/conjuntos_datos.h"

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

// Default file-name templates and branch.
inline const char* const kPlantillaSemanaExportacion = "HorasdelXXmesMMAAAAsemanaDDalDD.xls";
inline const char* const kPlantillaFechasExportacion = "HorasdelXXdiaDDMMAAAAalDDMMAAAA.xls";

// The file name of an export: "Por fechas" puts the start and end dates
// ("DDMMYYYY") in the first two "DDMMAAAA"; "Semanal" puts the start month
// ("MMYYYY") in "MMAAAA", the start and end days in the first two "DD"; both
// then put the branch in "XX". One occurrence each.
QString NombreFicheroExportacion(bool semanal, const QString& plantilla, const QDate& inicio, const QDate& fin, int delegacion);
// A name the prompts may give: no folder separators, no "..", not empty.
bool NombreFicheroExportacionValido(const QString& nombre);
// Workbooks are written as .xlsx: a name ending in ".xls" gains the "x".
QString NombreLibroExportacion(const QString& nombre);

// Drops and creates the work tables of the export, all of them or none;
// false (after the developer alert) when one cannot be made. The first on
// the calling thread's work connection.
bool CrearTablasExportacion();
bool CrearTablasExportacion(QSqlDatabase trabajo);

struct OpcionesExportacionServicios {
    QDate desde, hasta;
    bool corregirHoras = false;        // "Corregir horas normales con las mínimas definidas por los turnos"
    bool serviciosDefecto = false;     // "Insertar servicios por defecto de los trabajadores"
    std::function<bool(int operario)> operarioMarcado;   // listed and ticked; asked on the run's thread
    // On the calling thread, a few times a second while the readings are
    // walked: whether to stop, and the latest reading done.
    std::function<bool()> cancelado;
    std::function<void(int hechas, int total)> progreso;
    // On the calling thread after every reading, the walk waiting for it to
    // return (a test's hook; none in normal use).
    std::function<void(int hechas)> alLeer;
    QWidget* ventana = nullptr;        // the progress window's owner
};

enum class FinExportacion { Hecha, ErrorTablas, SinLecturas, Cancelada, SinFilas, ErrorLibro, Error };

struct ResultadoExportacion {
    FinExportacion fin = FinExportacion::Error;
    int lecturas = 0;       // readings walked
    int sinAsignar = 0;     // rows of tmp_Sin_asignar
    int filasHoja = 0;      // rows of the sheet
    int unidas = 0;         // sheet rows added to an earlier row of the same key
    QString fichero;        // workbook written
};

// The run over the readings of `db` (the calling thread's connection, cloned
// for the run's thread); its messages go through the message routine, on the
// calling thread. `fichero` is the full path of the workbook.
ResultadoExportacion EjecutarExportacionServicios(QSqlDatabase db, const OpcionesExportacionServicios& opciones,
                                                 const QString& fichero);

// The window "Exportación de servicios".
class TFormExportarPresencias : public QDialog {
    Q_OBJECT
public:
    explicit TFormExportarPresencias(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormExportarPresencias() override;

    TConjuntoMemoria ListaOp;          // code, name, altcode, zonename, disabled, selected
    QTableWidget* lista = nullptr;
    QComboBox* combo_oper = nullptr;   // "(Todos)" or one guard with points
    QRadioButton* rg_semanal = nullptr;
    QRadioButton* rg_fechas = nullptr;
    QCalendarWidget* dias = nullptr;
    QDateEdit* fechaIni = nullptr;
    QDateEdit* fechaFin = nullptr;
    QLabel* Label_plsemana = nullptr;
    QLabel* Label_plfechas = nullptr;
    QLabel* Label_delegacion = nullptr;
    QPushButton* BCambiarSemana = nullptr;
    QPushButton* BCambiarFechas = nullptr;
    QPushButton* BCambiarDelegacion = nullptr;
    QLineEdit* carpeta = nullptr;
    QPushButton* BCarpeta = nullptr;
    QCheckBox* Check_corregir_horas = nullptr;
    QCheckBox* Check_serviciosdef = nullptr;
    QPushButton* BExportar = nullptr;
    QPushButton* BSalir = nullptr;
    QProgressBar* progreso = nullptr;

    QDate fechai, fechaf;              // the days exported
    void ElegirSemana(const QDate& dia);   // the Monday-to-Sunday week of the day
    void Exportar();
    bool Ejecutando() const { return ejecutando_; }
    void Detener() { cancelar_ = true; }
    // Hook for tests: called after each reading of a run.
    std::function<void(int hechas)> alAvanzar;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void CrearTemporalOperarios();
    void CambiarPlantilla(QLabel* etiqueta, const QString& tipo);
    void CambiarDelegacion();
    void ElegirCarpeta();
    void CambiarTipo();
    void GuardarAjustes();
    QSqlDatabase db_;
    bool ejecutando_ = false;
    bool cancelar_ = false;
};

// Shows the window modally (side-bar item "Exportación de servicios").
void AbrirExportacionServicios(QWidget* propietario);
