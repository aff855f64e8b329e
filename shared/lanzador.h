#pragma once
// Starting other programs: the sibling programs of the live-control system,
// documents, folders and web addresses through the desktop, and console
// programs whose output is read.
#include "platform/abridor_escritorio.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Exit code of EjecutarComando when nothing could be run.
inline constexpr int kComandoNoEjecutado = 987654321;
// Exit code of EjecutarComando when its watch ended the program: what it
// depends on stopped answering.
inline constexpr int kComandoSinRespuesta = 987654322;

// The remote-support service the maker's staff reaches a user's desktop through.
inline const QString kServidorAsistenciaRemota = QStringLiteral("https://asistencia.korvanel.es");

// Starts a program, each argument passed as one argument of its own (no
// quoting, no shell). Nothing happens for an empty program; when it cannot
// start, an error box tells the program and the system's reason.
void AbrirApp(const QString& programa, const QStringList& argumentos = {});

// The path of a sibling program: beside this program (dir_aplicacion), else
// dir_fabricante + rutaInstalacion; empty when neither exists.
QString RutaProgramaHermano(const QString& ejecutable, const QString& rutaInstalacion);
// Starts a sibling program found as above; when it is in neither place, the
// warning "El programa <nombreMostrado> no está instalado." and nothing starts.
void AbrirProgramaHermano(const QString& ejecutable, const QString& rutaInstalacion, const QStringList& argumentos,
                          const QString& nombreMostrado);

// The sibling programs of the Oltamar edition on the KORMANT database.
// KorCentral reads a switch only at the start of an argument, so "/s" and
// "/p=KORMANT" travel as two arguments.
void AbrirProgramaGestor();        // KorGestor: oltamargest /p=KORMANT
void AbrirProgramaControl();       // KorCentral: oltamar /p=KORMANT
void AbrirProgramaSupervisor();    // KorCentral supervising: oltamar /s /p=KORMANT

// What the operator is told when the desktop cannot open something.
struct AvisoApertura {
    QString que;           // what could not be opened ("No se ha podido abrir la dirección:\r<url>")
    QString sinPrograma;   // the program missing ("No hay en este equipo ningún navegador que la abra.")
    QString instalar;      // what to do ("Instale un navegador web y vuelva a intentarlo.")
};
// The warning for `resultado` (no value: the computer has no desktop opener).
QString TextoAvisoApertura(const AvisoApertura& aviso, std::optional<ResultadoApertura> resultado);
// Hands `destino` to the desktop; whatever keeps it from opening is told as
// a warning built from `aviso`: a computer with no desktop opener at once
// (unless `avisarAhora` is false), a destination no program opens (or a
// missing file) once the desktop has answered, the window free meanwhile.
// True when handed to the desktop.
bool AbrirConAviso(const QString& destino, const AvisoApertura& aviso, bool avisarAhora = true);

// A file or an address (with its scheme) opened with the desktop's program
// for it; nothing for an empty text. When the desktop cannot open it, a
// warning names it, as AbrirConAviso tells it (with `avisarFallo` false a
// computer with no desktop opener is not told: the caller tells it its own
// way). True when handed to the desktop.
bool AbrirDocumento(const QString& documento, bool avisarFallo = true);
// A folder shown in the file manager; nothing for an empty text. A folder the
// desktop cannot show is named in a warning. True when handed to the desktop.
bool AbrirCarpeta(const QString& carpeta);
// A web address (with its scheme) opened in the default browser, as one
// encoded URL; nothing for an empty text. An address that is not a valid URL,
// or that no browser can open, is named in a warning. True when handed over.
bool AbrirURL(const QString& direccion);

// The address that starts the remote-support client connecting with a session code.
QString DireccionAsistenciaRemota(const QString& codigo);
// Asks for the support session code and, given one, opens its address in the
// browser; when no browser can open it, a warning says so with the address.
void AsistenciaRemota();

// Runs a console program, its arguments as a list, and collects what it writes
// (standard output and error) as lines: a carriage return or a line feed ends
// a line, empty lines are skipped, text split between two reads is joined,
// and only unterminated text at the very end is dropped. The window keeps
// processing events while the program runs. Returns the exit code, -1 when
// the program crashed, kComandoNoEjecutado when it could not be started.
int EjecutarComando(const QString& programa, const QStringList& argumentos, QStringList& lineas, bool limpiar);
// A watch over a console program that talks to a server (a database tool):
// while the program writes nothing for `silencioMs`, `atiende` is asked on a
// thread of its own (the window keeps working), again after each further
// silence of that length while the answer is yes. A no ends the program and
// every process it started (they run in a process group of their own), and
// EjecutarComando answers kComandoSinRespuesta. A long, quiet step of a
// program whose server answers is never cut. `atiende` must be bounded in
// time and use only what it holds (it may outlive the call).
struct VigilanciaComando {
    int silencioMs = 10000;
    std::function<bool()> atiende;
};
int EjecutarComando(const QString& programa, const QStringList& argumentos, QStringList& lineas, bool limpiar,
                    const VigilanciaComando& vigilancia);
// The same for a command line, split into program and arguments as a shell
// would split words and quotes, but never run through a shell.
int EjecutarComando(const QString& lineaComando, QStringList& lineas, bool limpiar);
