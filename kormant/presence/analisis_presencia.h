#pragma once
// The presence analysis: the readings of a period, paired by the database
// procedure regs4pc into entries, exits and service readings, become one
// `pres_pun` row per presence and one `pres_servicios` row per service done
// in it (work database). Observed journeys between two clients go to
// `journeyhis`; nothing else is written to the company database.
//
// The engine has no widgets: the presence window, the weekly report (on a
// window never shown), the tests and the benchmark run it alike. It reads the
// procedure's rows once, in the procedure's order (each guard's rows together
// and in time order), keeps the presence being built in memory and writes the
// work tables through prepared statements in one transaction. Rows that fail
// to be written are counted in the summary (the error log keeps the detail),
// so that the caller can tell the user the result is short.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class TFormFiltroPresencia;

// The client code of a reading at a cut point: a presence there is a cut.
constexpr int kCodigoClienteCorte = 999999999;

// A guard of the filter's list, as the analysis consults it by code.
struct TOperarioAnalisis {
    int codigo = 0;
    bool seleccionado = false;       // ticked in the filter
    bool baja = false;               // disabled
    QString codigoAlternativo;       // altcode
    int servicioDefecto = 0;         // defservice (0 none)
    QString nombreServicioDefecto;
    bool trasladoEsPresencia = false;   // journeypres
    double costeHora = 0;            // whcost
    double costeTraslado = 0;        // jhcost
    int zona = 0;
    QString nombreZona;
};

// A client of the filter's list. The cut code takes part only when the list
// holds an entry for it (an exit at a cut closes only then).
struct TClienteAnalisis {
    int codigo = 0;
    bool seleccionado = false;
    bool baja = false;
    QString codigoAlternativo;
    bool sinPresencia = false;       // nopres: its presences carry no working time
    bool trasladoEsPresencia = false;   // journeypres: the journey to it counts as working time
    int zona = 0;
    QString nombreZona;
};

// Everything one run depends on. A guard or client takes part when it is in
// its list and ticked; an entry the filter hides is simply left out.
struct TParametrosAnalisis {
    QDateTime desde, hasta;
    int presenciaMinima = 0;          // minutes; 0 when not applied
    QHash<int, TOperarioAnalisis> operarios;
    QHash<int, TClienteAnalisis> clientes;
    double horasMaximas = 6;          // configuration's horas_max, in hours
    double horasMinimas = 8;          // configuration's horas_min, in hours
    bool controlTraslados = true;     // configuration's check_traslados
};

// The filter's period, minimum presence and visible list entries, and the
// configuration's limits and journey option.
TParametrosAnalisis ParametrosDesdeFiltro(const TFormFiltroPresencia& filtro);
// Only the configuration's values (horas_max, horas_min, check_traslados).
void AplicarConfiguracionAnalisis(TParametrosAnalisis& p);

enum class TResultadoAnalisis {
    Completo,        // the walk ran to the end
    SinTablas,       // the work tables could not be emptied: nothing done
    SinRegistros,    // the period has no readings: the work tables stay empty
};

struct TResumenAnalisis {
    TResultadoAnalisis resultado = TResultadoAnalisis::Completo;
    qint64 filas = 0;                 // procedure rows walked
    int presencias = 0;               // pres_pun rows written
    int servicios = 0;                // pres_servicios rows written
    int trasladosRegistrados = 0;     // journeyhis rows written
    int presenciasFallidas = 0;       // pres_pun rows that could not be written
    int serviciosFallidos = 0;        // pres_servicios rows that could not be written
    int trasladosFallidos = 0;        // journeyhis rows that could not be written
    bool incompleto() const { return presenciasFallidas + serviciosFallidos + trasladosFallidos > 0; }
};

// Progress of the walk: called with the rows walked and the expected total
// every tenth of the total (every 100 rows when the total is 10 or less);
// the window moves its bar and lets the event loop run there.
using TProgresoAnalisis = std::function<void(qint64 hechas, qint64 total)>;

// The messages of a run for the user ("No se han podido inicializar las
// tablas temporales.", the warning of an empty period, the count of rows
// that were not written); empty when there is nothing to say.
QString TextoResultadoAnalisis(const TResumenAnalisis& r);
// Kind of MostrarMensaje for that text (3 error, 1 warning).
int TipoMensajeResultadoAnalisis(const TResumenAnalisis& r);
// Shows that text (if any) with MostrarMensaje.
void AvisarResultadoAnalisis(const TResumenAnalisis& r);

// The limits of a shift on one weekday: name, maximum hours of a presence and
// minimum hours of a working day. A code that does not exist gives an empty
// name and 0 for both; `leido` is false when the query failed (the values
// are then left unset and the error alert has the detail).
struct TDatosTurno {
    bool leido = false;
    QString nombre;
    double maxHoras = 0;
    double minHoras = 0;
};

// Reads the shift's name and the day's limits (dia: 1 Monday .. 7 Sunday):
// the per-day alarms when the shift has `dayalarms`, otherwise its general
// ones. Failures go to the error alert ("Error en InsertarDatosTurno:").
// The schedule analysis and the customer services export reuse it.
TDatosTurno InsertarDatosTurno(QSqlDatabase db, int turno, int dia);

// While it lives, the work database keeps up to 256 MB of pages in memory,
// so that a month of rows written in one transaction never goes back to the
// file before the commit; the connection's own cache size returns after.
class TCacheTrabajoAnalisis {
public:
    explicit TCacheTrabajoAnalisis(QSqlDatabase db);
    ~TCacheTrabajoAnalisis();
    TCacheTrabajoAnalisis(const TCacheTrabajoAnalisis&) = delete;
    TCacheTrabajoAnalisis& operator=(const TCacheTrabajoAnalisis&) = delete;

private:
    QSqlDatabase db_;
    QVariant antes_;
};

// The engine on a company database connection (regs4pc, servicedata, turns,
// journeys, journeyhis) and the calling thread's work database (pres_pun,
// pres_servicios). Shift limits and expected journeys are cached for the run.
class TAnalisisPresencia {
public:
    explicit TAnalisisPresencia(QSqlDatabase db);
    ~TAnalisisPresencia();
    TAnalisisPresencia(const TAnalisisPresencia&) = delete;
    TAnalisisPresencia& operator=(const TAnalisisPresencia&) = delete;

    // Empties pres_pun and pres_servicios and analyses the period. Database
    // errors of the procedure, of servicedata or of the expected journeys are
    // not caught: they reach the caller as ErrorBaseDatos (what was written
    // until then stays in the work tables).
    TResumenAnalisis AnalizarPresencias(const TParametrosAnalisis& parametros, const TProgresoAnalisis& progreso = {});

private:
    struct Estado;
    std::unique_ptr<Estado> e_;

    void AbrirPresencia();
    void CerrarPresencia();
    void AcumularServicio(int servicio, bool defecto);
    bool UsarServicioDefecto() const;
    void CerrarServicios();
    void CerrarServiciosCorte();
    void InsertarServicios();
    void EscribirPresencia();   // the presence being built, with its services
};

// Runs the engine on the program's connection and work database (the call of
// the presence window and of the weekly report); shows nothing.
TResumenAnalisis AnalizarPresencias(const TParametrosAnalisis& parametros, const TProgresoAnalisis& progreso = {});
