#pragma once
// HTTP reception: readers with a GPRS link leave their readings on the
// remote reader server; the reception thread asks it every turn for the
// records after the last one stored (br_status.gprsid, which KorMant's
// download advances too), stores each good record as a reading of the shared
// capture session 0 in the edition's layout and, with on-line contacts on,
// books it as a contact (contactos.h).
//
// A reply is one transaction on the thread's connection: its readings, their
// contacts and the new position are committed together. A record the
// database does not store ends the reply there; what was stored before it is
// committed, the position moves only to the last record stored and the poll
// counts as failed, so that record is asked for again. The position only
// ever moves forward here; only the server's pending count can move it back.
//
// The replies are parsed by shared/m2m.h, the same code as KorMant's download.
// Every request names the installation by its own code, read from the
// database before each poll (configqx.codinst, edited in KorMant); without a
// code nothing is asked.
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/hilos_central.h"
#include "shared/bd.h"
#include "shared/m2m.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace central {

struct AjustesCentral;

// Contact processing of one stored reading (the edition's entry of
// contactos.h unless a test replaces it).
using ProcesoContacto = std::function<void(const ContextoContacto&, const LecturaContacto&)>;

// What the reception needs from outside the settings store.
struct OpcionesRecepcionHTTP {
    // Certificates trusted for TLS in place of the system's store; the server
    // is always verified.
    QString ficheroCA;
    int segundosPeticion = 60;     // the whole exchange of one request (connect: 10 s)
    QString carpetaRespuestas;     // reply files; empty: "temp/" beside the program
    std::function<QDateTime()> ahora;   // local clock; unset: the computer's
    ProcesoContacto contactoKorsec;     // unset: ProcesarControlPos
    ProcesoContacto contactoKormant;    // unset: ProcesarControlPosMant
    // Technical errors; unset: the error alert (AlertaDesdeHilo).
    std::function<void(const QString&)> alerta;
};

// The outcome of reading one reply file.
struct ResultadoRespuestaHTTP {
    // Records: the id of the last record stored (0 when none). Pending
    // count: the count of the header. A server error: its number negated;
    // a reply that could not be read: -1.
    int resultado = 0;
    QString mensaje;        // what went wrong, empty when nothing did
    // The poll counts as failed: an "ERROR:" reply, a refused header, a
    // record that could not be stored.
    bool fallo = false;
    long codigo = 0;        // the failure's code: the server's error number negated, else -1
    int guardados = 0;      // readings stored
};

// The reply parser and the readings' storage on one connection: the
// reception thread's, or a test's. Not a thread.
class RecepcionM2M {
public:
    struct Entorno {
        QString serie;          // installation serial
        QString tipodatos;      // kKorsec or kKormant
        QString nombrePC;       // the session row's computer
        bool onlinecpos = false;
        bool exhaustivo = false;
        QString sonidoLectura;  // alerta_cpos_wav
    };
    RecepcionM2M(QSqlDatabase db, Entorno entorno, const OpcionesRecepcionHTTP& opciones);

    // A reply file. Pending mode: the header's count, and the position moved
    // back to the server's last id when that is lower than `idMostrado`.
    ResultadoRespuestaHTTP ProcesarRespuestaHTTP(const QString& fichero, bool pendiente, int idMostrado = 0);

    // The reader's name; empty when the reader is unknown.
    QString NombreLector(const QString& serie, int numero);

    // An event was written (the window recounts).
    bool EventosEscritos() const { return eventos_; }
    // The position the pending count moved back to (0: none).
    int IdMovidoAtras() const { return idAtras_; }

private:
    enum class Registro { Guardado, Saltado, NoGuardado };
    Registro ProcesarRegistroHTTP(const RegistroM2M& r, const QString& linea, const QString& problema, QString& error);
    void GuardarLectura(const RegistroM2M& r);
    void GuardarLecturaMant(const RegistroM2M& r);
    void RefrescarSesion();
    void Contacto(const RegistroM2M& r);
    void Alerta(const QString& texto);
    void NuevoEvento(int tipo, const QString& texto);

    QSqlDatabase db_;
    Entorno e_;
    const OpcionesRecepcionHTTP& op_;
    bool eventos_ = false;
    int idAtras_ = 0;
    // Within one reply: the statements prepared once for all its records,
    // the readers already looked up (NombreLector), and the session row
    // written once (all inside the reply's transaction).
    std::unique_ptr<SentenciasPreparadas> sentencias_;
    QHash<QPair<QString, int>, QString> lectores_;
    bool sesionEscrita_ = false;
    bool sonado_ = false;   // the reading's sound was played for this reply
};

// The reception thread (on the worker-thread frame: a turn every 20 s, the
// failure limit of 50 polls in a row ends it, the master timer starts another).
class THiloRecepcionHTTP : public THiloHTTP {
    Q_OBJECT
public:
    explicit THiloRecepcionHTTP(OpcionesRecepcionHTTP opciones = {}, PerfilHilo perfil = PerfilHiloHTTP(),
                                QObject* parent = nullptr);

    // The operator stored a new last record id ("Cambiar ID"). Any thread.
    void SetID(int i);
    // Asks the thread to ask the server for its pending count before its next
    // poll (at the start, and after "Cambiar ID"); the thread does it on its
    // own connection, never the window. Any thread.
    void PedirConsultaPendientes();
    // The time of the last successful poll; null before the first. Any thread.
    QDateTime UltimaHoraHTTP() const;
    // The last record id the thread knows (0: not read yet). Any thread.
    int IdHTTP() const { return idHttp_.load(); }
    // The last record id as the configuration shows it (Label_m2m_id).
    int EtiquetaId() const { return etiqueta_.load(); }
    // The last pending count the server gave (-1: none or failed).
    int UltimaCuentaPendientes() const { return cuenta_.load(); }

protected:
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    QDateTime ahora() const;
    int LeerIDM2M(QSqlDatabase db);
    void ProcesarHTTP(QSqlDatabase db, const AjustesCentral& a);
    int DescargarHTTPId(QSqlDatabase db, const AjustesCentral& a, int id);
    int DescargarHTTPFecha(QSqlDatabase db, const AjustesCentral& a, const QDateTime& desde);
    int ConsultarRegistrosPendientes(QSqlDatabase db, const AjustesCentral& a);
    // One GET to a reply file and its parse; the file is removed.
    struct Sondeo {
        bool sinCodigo = false;    // the installation has no code: nothing was asked
        bool respondido = false;   // status 200 with the reply file
        long codigoHttp = 0;
        ResultadoRespuestaHTTP r;
    };
    Sondeo Pedir(QSqlDatabase db, const AjustesCentral& a, const QString& ruta, const QStringList& valores,
                 bool pendiente, const QString& rutina);
    void Alerta(const QString& texto);
    void NuevoEvento(QSqlDatabase db, int tipo, const QString& texto);
    RecepcionM2M::Entorno Entorno(const AjustesCentral& a) const;

    OpcionesRecepcionHTTP op_;
    mutable QMutex mutexHora_;
    QDateTime horaHttp_;
    std::atomic<int> idHttp_{0};
    std::atomic<int> etiqueta_{0};
    std::atomic<int> cuenta_{-1};
    std::atomic<bool> pedirPendientes_{false};
    bool avisadoSinCodigo_ = false;   // the missing installation code was alerted in this run
};

}  // namespace central
