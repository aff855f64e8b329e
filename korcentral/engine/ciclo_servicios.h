#pragma once
// One cycle of live control: the services that matter now (the database
// procedure `br_getservices`), the control row of each for its service day
// (created, or re-initialised when the day changed, with the day's history
// rows), the day's calendar step, and the edition's automaton (security
// services on KORSEC, presence services on KORMANT).
//
// A cycle runs on the caller's connection (the service-control thread's own)
// with the settings snapshot of its turn and a clock the caller gives, so the
// automata run as table tests without waiting. What the window must learn is
// gathered in three dirty flags that the thread passes on after the cycle.
//
// Each service's step (its calendar step and its automaton) is one
// transaction: the control-row write, its events, history counts and queue
// rows commit together or not at all, so a kill -9 or an error halfway loses
// nothing and sends nothing twice; the next cycle takes the step again from
// the row as it was. The service alert sound plays only once the step is in.
//
// Contact processing changes the same control rows from other threads: every
// write of the cycle to a control row after it was read is conditional on the
// status read (ActualizarEstadoControl), so a contact booked meanwhile is never
// overwritten, and no message goes out for a step whose write did not apply.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/servicios_ahora.h"
#include "shared/bd.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace central {

struct AjustesCentral;

// One row of `br_getservices`: a service definition row that matters now.
struct FilaServicio {
    int servicio = 0;
    int cliente = 0;
    QVariant zona;               // integer code on KORMANT, text on KORSEC
    QString brcode;
    int wday = 0;                // 1 Monday .. 7 Sunday; 0 for a one-date row
    QDate wdate;                 // the date of a one-date row (its service day)
    QTime hini, hend;
    bool night = false;
    double elap = 0;
    QTime lh;                    // KORMANT: limit hour; null when none
    int minpres = 0;
    int identoper = 0;
    int inimargin = 0, endmargin = 0, reqsep = 0, reqmax = 0;
    int mode = -1, interval = 0, ncsep = 0;
    bool ncorder = false, endall = false, endalert = false, endreport = false, inheritcal = false, allops = false;
    QString clientname, servname, endrecipients, calcomment;
    int timestatus = 0;          // 0 in its control period, 1 before it, 2 or more over
    std::optional<int> calmode;  // none: no calendar entry for the day
};

// What the cycle works with.
struct EntornoCiclo {
    QSqlDatabase db;
    std::shared_ptr<const AjustesCentral> ajustes;   // null: Ajustes()
    bool kormant = false;                             // the edition's database
    std::function<QDateTime()> ahora;                 // unset: the computer's clock
    CopiaEscritor eventos;
    CopiaCola cola{50, false};
    // Plays a sound file (the service alert); unset: the maintenance alert's outlet.
    std::function<void(const QString& fichero)> sonido;
    // Tests: called after every row a service's step writes (control row,
    // event, queue row, history count), inside the step's transaction.
    std::function<void()> tras_escritura;
    // The services of now, kept from one cycle to the next by whoever runs
    // the cycles (of this edition, on this connection); unset: read afresh.
    std::shared_ptr<ServiciosAhora> servicios;
};

// The `emin` margin the cycle asks the procedure with: the end margin plus 5
// minutes plus the cycle period, so that an ended service stays listed for at
// least one cycle after the moment its final alert and its end report are due,
// whatever the period.
int MargenFinListado(const AjustesCentral& a);
// The cycle period in seconds: `frec` minutes, never under 10 seconds.
qint64 PeriodoCicloSegundos(const AjustesCentral& a);

class TCicloServicios {
public:
    explicit TCicloServicios(EntornoCiclo entorno);

    // One cycle of the edition.
    void Procesar();
    void ProcesarServiciosSeg();
    void ProcesarServiciosMant();
    // One listed service: control row, calendar, automaton.
    void ProcesarServicio(const FilaServicio& s);
    // The calendar step and the automaton of one service, in one transaction.
    void PasoServicio(const FilaServicio& s, FilaControl& c);

    // Reads the services of now; errors reach the caller.
    QList<FilaServicio> LeerServicios();

    // --- Control row -------------------------------------------------------
    std::optional<FilaControl> LeerControl(int servicio);
    bool CrearRegistroControl(const FilaServicio& s);
    bool ComprobarDiaControl(const FilaServicio& s, const FilaControl& c) const;
    void InicializarServicio(const FilaServicio& s, FilaControl& c);
    // Conditional write: applies only while the row's status is the one read
    // into `c`; on success `c` is brought up to date with the written
    // values. False when the row moved on meanwhile (or the write failed).
    bool EscribirControl(FilaControl& c, const QList<QPair<QString, QVariant>>& campos);
    // The computer-and-user stamp of the controlling KorCentral, with the
    // end of the cycle. False when the row names another desk (left as it
    // is): that desk took the control; false too when the write failed
    // (the stamp did not move, so this desk may not count on the row).
    bool GrabarControlConfig();

    // --- Times ----------------------------------------------------------------
    QDateTime Ahora() const;
    QDate DiaServicio(const FilaServicio& s) const;
    QDateTime InicioServicio(const FilaServicio& s) const;
    QDateTime FinServicio(const FilaServicio& s) const;
    // The final window has started: now >= end (by today's date) - endmargin.
    bool HoraFinServicio(const FilaServicio& s) const;

    // --- Writers of this thread ----------------------------------------------
    void NuevoEvento(int cliente, int servicio, int tipo, const QString& texto, const QString& origen = {});
    bool NuevoAvisoCola(int servicio, const QString& tel, const QString& mensaje, int tipo);
    bool NuevoEmailCola(int servicio, const QString& direccion, const QString& mensaje, const QString& fichero = {});
    // A message to an address (with "@") by e-mail with its subject, to any
    // other text as an SMS.
    bool EnviarMensaje(int servicio, const QString& destino, const QString& asunto, const QString& mensaje);
    // Inside a step the sound waits for the step's commit.
    void SonidoServicio();
    // The technical error routine of a worker thread (developer mode). An
    // error inside a step undoes the whole step. An error that is the loss
    // of the attachment ends the cycle (every later statement would fail).
    void Alerta(const QString& texto);
    // The error with which the cycle met the loss of its connection's
    // attachment; empty when it did not.
    QString ConexionPerdida() const { return conexionPerdida_; }
    // Runs a statement this cycle object prepared once (the rows of a new
    // day are thousands of the same two inserts); errors as ErrorBaseDatos.
    void EjecutarPreparada(const QString& sql, const QVariantList& valores);
    // Before any write of a step: the step's transaction, opened at its
    // first write and joined by every writer after it.
    void AbrirPaso();
    // A row of the step was written (the tests' hook).
    void Escrito() const
    {
        if (e_.tras_escritura)
            e_.tras_escritura();
    }

    const AjustesCentral& A() const { return *ajustes_; }
    QSqlDatabase Db() const { return e_.db; }
    bool Kormant() const { return e_.kormant; }
    // The table exists (asked once per cycle object).
    bool TablaExiste(const QString& tabla);

    // Dirty flags of this cycle.
    bool eventos = false, pant = false, colas = false;

private:
    bool seguir() const;
    // The data link is down: the writers write nothing then (inside a step,
    // the step is undone).
    bool SinEnlace();
    void PrepararControles(const QList<FilaServicio>& servicios);
    // The service has no control row yet, or one of another day.
    bool PorPreparar(const FilaServicio& s) const;
    // The rows of the new day of a few services in one statement (new
    // services, or services of a new day); failing that, one by one.
    void PrepararBloque(const QList<const FilaServicio*>& lista, bool nuevos, QList<int>& hechos);
    // EjecutarPreparada inside a batch: the query object kept for the text.
    QSqlQuery& EjecutarPreparadaRef(const QString& sql, const QVariantList& valores);
    EntornoCiclo e_;
    std::shared_ptr<const AjustesCentral> ajustes_;
    QString conexionPerdida_;
    QHash<QString, bool> tablas_;
    QHash<int, FilaControl> controles_;   // the rows read at the start of the cycle
    QSet<int> releer_;
    QDateTime ahoraFijo_;                 // the clock read once for one service's step
    mutable QDate hoyDias_;               // service days of the weekdays, for this date
    mutable QDate diasSemana_[8];                    // rows to read one by one after a failed batch
    bool controlesLeidos_ = false;
    // The step under way: its errors and the sounds waiting for its commit.
    bool enPaso_ = false;
    int erroresPaso_ = 0;
    int sonidosPaso_ = 0;
    std::unique_ptr<Transaccion> pasoTx_;
    QHash<QString, QSqlQuery> preparadas_;
    QHash<int, QString> bloques_;   // texts of PrepararBloque by size and kind
    bool enLote_ = false;   // inside a batch of the new day's rows (PrepararControles)
    void TocarSonido();
};

// The control row in a query row ("select * from br_control").
FilaControl LeerFilaControl(const QSqlQuery& q);

}  // namespace central
