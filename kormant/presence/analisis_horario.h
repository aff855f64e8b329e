#pragma once
// The schedule analysis: when each guard entered and left each client's
// premises in a period, whether each stay kept to the limits of the guard's
// shift, and on which working days a guard or a client has no readings.
// Guards carry their own touch point and each client has a fixed reader; the
// database procedure regs4hc pairs the readings into entries and exits. The
// walk writes one `pres_pun` row per presence and one per working day
// without readings of each ticked guard; the client totals per day go to
// `hor_cli`, with one row per working day without presence of each ticked
// client that had a reader installed that day (work database).
//
// The engine has no widgets: the schedule window, the tests and the
// benchmark run it alike. It reads the procedure's rows once, keeps the
// presence being built in memory and writes the work tables through one
// prepared statement in one transaction. Between rows it calls the progress
// routine (where the window lets its event loop run) and honours the stop
// flag that "Detener" sets; a stopped run keeps what it wrote and opens
// nothing.
#include "kormant/presence/analisis_presencia.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <memory>

class TFormFiltroPresencia;

// A guard of the filter's list as the analysis consults it by code.
// `procesado` says that its missing days were added in this run: every run
// starts with all of them cleared, so that a re-analysis after a correction
// adds the missing days of the guards without readings again.
struct TOperarioHorario {
    int codigo = 0;
    bool seleccionado = false;
    bool baja = false;
    bool procesado = false;
};

// A client of the filter's list; its names and zone fill the rows of the
// days without presence.
struct TClienteHorario {
    int codigo = 0;
    bool seleccionado = false;
    bool baja = false;
    QString nombre;
    QString codigoAlternativo;
    int zona = 0;
    QString nombreZona;
};

struct TParametrosHorario {
    QDateTime desde, hasta;
    int presenciaMinima = 0;          // minutes; 0 when not applied
    int turno = 0;                    // the filter's shift; 0 every shift
    QVector<TOperarioHorario> operarios;   // the rows the filter's lists show
    QVector<TClienteHorario> clientes;
    double horasMaximas = 6;          // configuration's horas_max, in hours
    double horasMinimas = 8;          // configuration's horas_min, in hours
};

// The filter's period, minimum presence, shift and visible list rows, and
// the configuration's limits.
TParametrosHorario ParametrosHorarioDesdeFiltro(const TFormFiltroPresencia& filtro);
// Marks `processed` in the filter's guard list as the run left it.
void DevolverProcesadosAlFiltro(const TParametrosHorario& p, TFormFiltroPresencia& filtro);

enum class TResultadoHorario {
    Completo,        // the walk ran to the end and the tables hold rows
    SinTablas,       // the work tables could not be emptied: nothing done
    SinRegistros,    // the period has no readings
    SinFilas,        // readings, but no row was written
    Detenido,        // "Detener": what was written stays, nothing is shown
};

struct TResumenHorario {
    TResultadoHorario resultado = TResultadoHorario::Completo;
    qint64 filas = 0;                 // procedure rows walked
    int presencias = 0;               // presence rows of pres_pun
    int diasSinLecturas = 0;          // guards' missing-day rows of pres_pun
    int diasCliente = 0;              // hor_cli rows (totals and days without presence)
    int filasFallidas = 0;            // rows that could not be written
    bool totalesFallidos = false;     // the client totals could not be written
    bool incompleto() const { return filasFallidas > 0 || totalesFallidos; }
};

// The messages of a run for the user; empty when there is nothing to say.
QString TextoResultadoHorario(const TResumenHorario& r);
// Kind of MostrarMensaje for that text (3 error, 1 warning, 0 information).
int TipoMensajeResultadoHorario(const TResumenHorario& r);
void AvisarResultadoHorario(const TResumenHorario& r);

// The engine on a company database connection (regs4hc, workers, clients,
// turns, opcal, clical, assignsworkerdate, assignsclientdate) and the calling
// thread's work database (pres_pun, hor_cli).
class TAnalisisHorario {
public:
    explicit TAnalisisHorario(QSqlDatabase db);
    ~TAnalisisHorario();
    TAnalisisHorario(const TAnalisisHorario&) = delete;
    TAnalisisHorario& operator=(const TAnalisisHorario&) = delete;

    // Empties pres_pun and hor_cli and analyses the period. `parametros`
    // gets each guard's `procesado`. `progreso` is told the guards walked
    // out of those carrying a point, every tenth of them and every 100
    // rows (where the window lets its event loop run); the walk stops at the
    // next row once `*detener` is true. Database errors of the procedure or of the master
    // data reach the caller as ErrorBaseDatos (what was written until then
    // stays in the work tables).
    TResumenHorario AnalizarHorarios(TParametrosHorario& parametros, const TProgresoAnalisis& progreso = {},
                                     const bool* detener = nullptr);

private:
    struct Estado;
    std::unique_ptr<Estado> e_;

    void AbrirPresencia();
    void CerrarPresencia();
    void EscribirPresencia();
    void InsertarDiasFaltanCalendarioOp(int operario);
    void CompletarOperariosSinLecturas();
    void InsertarTotalesCliente();
    void InsertarDiasFaltanCalendarioCli();
};

// Runs the engine on the program's connection and work database.
TResumenHorario AnalizarHorarios(TParametrosHorario& parametros, const TProgresoAnalisis& progreso = {},
                                 const bool* detener = nullptr);
