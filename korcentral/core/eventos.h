#pragma once
// KorCentral's event log (`br_events`): the one writer that every copy in the
// program uses (window, worker threads, terminals), the purge of old rows and
// the event type codes.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class SentenciasPreparadas;

namespace central {

// Event type codes (`TipoEvento`). Negative codes are notices of the program
// itself, positive codes are events of services, terminals and files.
namespace TipoEvento {
constexpr int Inicio = -1;               // start and data link
constexpr int Cierre = -2;
constexpr int Informacion = -3;
constexpr int EsperaProcesos = -4;
constexpr int Iniciado = -6;
constexpr int AlertaSMS = -7;
constexpr int LimiteSMS = -8;
constexpr int RelojCiclo = -10;
constexpr int PeticionFallida = -20;
constexpr int ColaNoVaciada = -98;
constexpr int FalloTecnico = -99;
constexpr int PrimerContacto = 1;
constexpr int Contacto = 2;
constexpr int ContactoRecuperado = 3;
constexpr int ContactoNoInicial = 4;
constexpr int ContactoDescartado = 5;
constexpr int ContactoFinal = 6;
constexpr int ServicioSinContacto = 10;
constexpr int AlertaEnviada = 11;
constexpr int PeticionContacto = 12;
constexpr int PeticionContactoFinal = 13;
constexpr int DescargaIniciada = 50;
constexpr int DescargaFinalizada = 51;
constexpr int FicheroReenviado = 52;
constexpr int PeticionDescarga = 54;
constexpr int DescargaFallida = 55;
constexpr int FicherosYDescargas = 56;
constexpr int FicheroServidor = 57;
constexpr int AutoCaptura = 58;
constexpr int ContactoDesconocido = 70;
constexpr int ContactoDiaExcluido = 71;
constexpr int MensajeOperador = 80;
constexpr int SMSRecibido = 81;
constexpr int EmailNoEnviado = 84;
constexpr int ControlPosicion = 100;
}  // namespace TipoEvento

// Column sizes of the row.
constexpr int kLongitudEvento = 300;
constexpr int kLongitudOrigen = 120;

// How one copy of the writer differs from the others.
struct CopiaEscritor {
    int pausaMs = 100;                 // between two tries
    bool telSiempre = false;           // `tel` written also when empty (empty text, not null)
    bool fechaEnSentencia = false;     // `datetime` = current_timestamp in the statement
    bool propagarExcepcion = false;    // a failing try ends the writer and reaches the caller
    QString terminal;                  // `terminal` column; not written when empty
    // The caller's statements, prepared once for the transaction the row is
    // written in (a batch's); unset: the statement is prepared per row.
    SentenciasPreparadas* sentencias = nullptr;
};

// The event text as stored: single quotes become double quotes, each CR LF
// pair one blank, characters the column cannot hold "?", the first 300
// characters, trimmed.
QString LimpiarTextoEvento(const QString& texto);
// The origin as stored: its first 120 characters.
QString LimpiarOrigenEvento(const QString& telefono);

// The row EscribirEvento writes, column by column: each column's value
// expression ("?" where its value is bound) and that value (none for an
// expression without "?").
struct ValorEvento {
    QString columna;
    QString expresion;
    QVariant valor;
};
QList<ValorEvento> ValoresFilaEvento(int cliente, int turno, int tipo, const QString& evento, const QString& telefono,
                             const CopiaEscritor& copia = {});

// Writes one row with bound values, up to three tries (a try succeeds when
// exactly one row was inserted). True when written; false when the three
// tries failed (the event is then lost, as the log's rules say).
bool EscribirEvento(QSqlDatabase db, int cliente, int turno, int tipo, const QString& evento,
                    const QString& telefono, const CopiaEscritor& copia = {});

// Deletes the rows older than `dias` whole days; returns how many. Database
// errors reach the caller as ErrorBaseDatos.
int BorrarEventosAntiguos(QSqlDatabase db, int dias);

}  // namespace central
