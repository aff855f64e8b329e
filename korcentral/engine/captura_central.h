#pragma once
// Processing of capture files (`*.kor`) of the GSM capture folder: the
// producers (GSM terminal, mailbox reception, console, manual forwards) hand
// the names to a launcher, which starts one short-lived thread (TCaptura) per
// batch. For each file the thread identifies the reader, reads the readings,
// builds and queues the forwards that the rules ask for, optionally stores
// the readings as a capture session of type 'A' (auto-capture), renames the
// captured file to ".tmp", logs events and sends the download notice.
//
// Every capture thread is tracked: a file already in the hands of another
// capture thread is skipped, and the program waits for the running ones
// (EsperarCapturas) before it closes its connections.
#include <QString>
#include <QStringList>

namespace central {

struct AjustesCentral;

// The launchers. None waits for its thread; a batch without files starts no
// thread. Names are reduced to their bare file name (any folder dropped) and
// looked for in the GSM capture folder of the settings.
//
// `ficheros` separated by commas (split strictly: blanks belong to the names).
void LanzarCaptura(const QString& ficheros, bool avisar, bool autocapturar, bool buscar_reenv,
                   const QString& telefono = {}, const QString& terminal = {});
void LanzarCapturaLista(const QStringList& ficheros, bool avisar, bool autocapturar, bool buscar_reenv,
                        const QString& telefono = {}, const QString& terminal = {});
// What a producer calls after saving files: notice on, auto-capture and rule
// lookup as the settings say (`autocap` enabled and checked; `reenviar`).
void LanzarAutoCaptura(const QStringList& ficheros, const QString& telefono = {}, const QString& terminal = {});
// One file forwarded by hand to the addresses of each format (each list
// split strictly at commas); client rules are consulted when `clientes`.
void LanzarReenvioManual(const QString& fichero, const QString& destinatarios_kor, const QString& destinatarios_pdf,
                         const QString& destinatarios_txt, bool clientes);

// The GSM capture folder of the settings with a trailing "/" (empty when
// the setting is empty).
QString CarpetaCapturas(const AjustesCentral& a);
// The folder every forward file is written to: CarpetaCapturas + "Export/".
// The e-mail thread attaches only files below it.
QString CarpetaExportCapturas(const AjustesCentral& a);

// Capture threads running now. Any thread.
int CapturasEnCurso();
// Closing: asks every capture thread to stop and waits for all of them (at
// most `ms`; -1 without limit). A file already begun is finished, forwards
// and auto-capture included, with its pauses cut short; the files after it
// are left as they are for the next start. True when none is left. With
// `parar` false it only waits for them to finish their batches.
bool EsperarCapturas(int ms = -1, bool parar = true);

// The pauses of the processing (between two files of a batch, and after
// each forward file is built). Tests shorten them; 2000 and 5000 ms otherwise.
struct PausasCaptura {
    int entreFicherosMs = 2000;
    int trasReenvioMs = 5000;
    int coberturaMs = 100;
};
void EstablecerPausasCaptura(const PausasCaptura& p);
PausasCaptura PausasCapturaActuales();

}  // namespace central
