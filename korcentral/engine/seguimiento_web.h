#pragma once
// Web tracking: the installation reports its health to the maker's remote
// monitoring service. The master timer sends the state every 30 minutes
// (stuck terminals and worker threads as bit flags and a text); single events
// go out as they happen (start, close, every maintenance alert). Both are
// plain GETs of
//   http[s]://<host>/m2m-server/index.php/brenvia/seguimiento/<serial>/<code>/<flags or type>/<text>
// whose answer is judged only by its status code.
//
// Every path element is percent-encoded on its own, so a "/" or ":" of a
// state text (its date-times) stays inside its element. The requests never
// run on the caller's thread: they go to a small pool of their own, so the
// window never waits on the network.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <future>

namespace central {

struct AjustesCentral;
enum class HiloClase;

// The host of the tracking service; "{nserie}" becomes the installation
// serial (one host per installation). The ini key `seguimiento_servidor`
// of section config replaces it.
inline const QString kServidorSeguimientoPorDefecto = QStringLiteral("{nserie}.seguimiento.korvanel.com");
inline const QString kRutaSeguimiento = QStringLiteral("/m2m-server/index.php/brenvia/seguimiento");

struct OpcionesSeguimiento {
    // Certificates trusted for TLS in place of the system's store (tests);
    // the server is always verified.
    QString ficheroCA;
    // The host template; empty: the ini key, else kServidorSeguimientoPorDefecto.
    QString servidor;
    // Technical errors; unset: the error alert (AlertaDesdeHilo). Called on
    // the pool's thread.
    std::function<void(const QString&)> alerta;
};
OpcionesSeguimiento& OpcionesSeguimientoWeb();

// A text made fit for one path element: trimmed, one final "." dropped, "/"
// to "-", brackets and parentheses removed, ":" to ".", line ends to blanks,
// double blanks to one (one pass).
QString LimpiarTextoSeguimiento(const QString& texto);

// What the state report looks at. Ages are measured on the monotonic clock
// (MsMonotonos()), so that a wall clock set back or forward makes no live
// terminal or thread look stopped, nor a stopped one alive.
struct TerminalSeguimiento {
    QString puerto;
    bool parando = false;
    qint64 ultimaSerieMs = -1; // last serial activity (monotonic); -1: none yet (not looked at)
    bool abierto = true;
    bool cts = true;
    bool error = false;       // asking the terminal failed: it is left out
};
struct HiloSeguimiento {
    HiloClase clase;
    QDateTime ultima;         // last cycle on the wall clock, for the text
    qint64 ultimaMs = -1;     // the same on the monotonic clock; -1: none yet
};
struct EstadoSeguimiento {
    int flags = 0;
    QString texto;            // "OK" without flags
};
// Flags: 1 a terminal, 2 service control, 4 HTTP reception, 8 e-mail,
// 16 daily reports (a stopped thread: last time more than 5 minutes old).
// `ahoraMs`: now on the monotonic clock.
EstadoSeguimiento CalcularEstadoSeguimiento(const QList<TerminalSeguimiento>& terminales,
                                            const QList<HiloSeguimiento>& hilos, qint64 ahoraMs);

// The request URL, percent-encoded element by element.
QByteArray UrlSeguimiento(const QString& servidor, bool ssl, const QString& serie, const QString& codigo,
                          const QString& numero, const QString& texto);

// Sends the state (the caller's thread only builds the request) and, when
// it has flags and `check_monitorweb_alertarmant` is ticked, raises the
// maintenance alert on `db` (the caller's connection) whatever the request
// gives. The future holds whether the server answered 200.
std::shared_future<bool> EnviarEstadoSeguimientoWeb(QSqlDatabase db, const EstadoSeguimiento& estado);
// One event (type and text); nothing when the cleaned text is empty. Any
// thread; returns at once.
void EnviarEventoSeguimientoWeb(int tipo, const QString& texto);
// Waits for the requests in progress (close of the program, tests); false
// when some were still running after `milisegundos`.
bool EsperarSeguimientoWeb(int milisegundos);

}  // namespace central
