#pragma once
// One capture of readers into the database, without any window: the capture
// of the reader on the touch interface or its cable (touch-memory and serial
// readers), the capture of reader image files (`*.kor`), the emptying of a
// reader, and the frame of every capture run: IniciarCaptura opens the
// session row, FinalizarCaptura closes it, reports the outcome and the
// problems found and may empty the reader.
//
// The capture window (form_captura.h) owns one engine and shows what it does
// through VistaCaptura; the unattended capture and the tests use it with the
// plain view, which shows nothing and only lets events through.
//
// Long work pumps events, so the stop button (DetenerEspera, exchange state
// -2) and the link's watchdog act while a capture runs; every walk stops when
// the exchange state is not 0.
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/lector.h"
#include "shared/cabecera_captura.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What a capture shows while it runs.
class VistaCaptura {
public:
    virtual ~VistaCaptura() = default;
    // Progress bar.
    virtual void progreso(int /*posicion*/, int /*maximo*/, bool /*visible*/) {}
    // Status label.
    virtual void estado(const QString& /*texto*/) {}
    // The reader's data and clock in the reader tree.
    virtual void mostrarDatosLector(const TLector& /*lector*/) {}
    virtual void mostrarRelojLector(const TLector& /*lector*/) {}
    // Node "Chk" of the reader tree.
    virtual void mostrarChk(int /*chk*/) {}
    // Lets the window repaint and take clicks.
    virtual void procesarEventos();
    // A capture run begins: the reader tree captioned afresh, first page,
    // readings view and summaries closed, panels disabled but "Parar".
    virtual void inicioCaptura() {}
    // The readings view of the session, requeried and on its last row.
    virtual void lecturasActualizadas(qint64 /*capid*/) {}
    // The same while readings are being stored (every 20 readings); a
    // window may take fewer of these.
    virtual void lecturasParciales(qint64 capid) { lecturasActualizadas(capid); }
    // The summaries of the session (readers and days).
    virtual void mostrarResumenes(qint64 /*capid*/) {}
    // A capture run has ended: progress hidden, panels enabled.
    virtual void finCaptura(bool /*hayLecturas*/) {}
};

class MotorCaptura {
public:
    explicit MotorCaptura(VistaCaptura* vista = nullptr, QSqlDatabase db = {});
    ~MotorCaptura();
    MotorCaptura(const MotorCaptura&) = delete;
    MotorCaptura& operator=(const MotorCaptura&) = delete;

    // ---- state of the capture, as the window keeps it ----
    ContextoCaptura& ctx() { return *ctx_; }
    TLector& lector() { return ctx_->lector; }
    QChar tipo_captura = QLatin1Char('S');   // 'S', 'E', 'G', 'B', 'I'
    bool recuperando = false;                // Ctrl held on "Capturar"
    qint32 nlector = 0;                      // number of the reader being read
    qint64 capid() const { return ctx_->capid; }
    // Developer capture log: lines are added while it is set.
    void ponerRegistro(QStringList* registro);
    QStringList* registro() const { return registro_; }

    // ---- the capture run ----
    // The interface check of "Capturar", "Vaciar" and Capturar: false (with
    // its warning) when no touch interface is known and none can be found.
    bool ComprobarInterfaz();
    // One capture of the reader on the interface or its cable, without
    // session handling (readings go under the current session, 0 when none).
    bool Capturar();
    bool IniciarCaptura();
    // `ok` is the capture's result; `ofrecerVaciar` allows emptying the reader.
    void FinalizarCaptura(bool ok, bool ofrecerVaciar);
    void AnotarErrorLector(qint32 reader, const QString& nombre, QChar letra);
    // The warnings about readers noted during the capture.
    void MostrarAvisosLectores();
    // Readings stored under the session so far.
    int FilasCaptura() const;

    // ---- touch-memory readers ----
    bool CapturarLectorTM();
    bool CapturarKorNova(bool fromDepot);
    // `comprobarRom` false skips the check of the clock chip's ROM (images read from files).
    bool CapturarKorMiniPlus(bool fromDepot, bool comprobarRom = true);
    bool CapturarKorPico(bool fromDepot);

    // ---- serial readers ----
    bool CapturarLectorSerie();
    bool CapturarKorOrva();
    bool CapturarFichador();
    bool CapturarDMax();
    // Empties the reader on the link and tells the user; true when emptied.
    bool VaciarLector();
    // The Depot buffer capture, when the program has one (CapturarDepot
    // unless something else is put in its place).
    std::function<bool()> capturarDepot;
    // Reads every reader image stored in the Depot identified in the reader
    // record, each under its own reader; true when all were read whole
    // without checksum failures. The Depot's record is restored at the end.
    bool CapturarDepot();
    // Reads the Depot memory from `inicio` to `fin` and searches it for
    // reader images, for when its bookkeeping cannot be trusted; the search
    // log goes to "recup_buffer_mant.txt" in Temp/. 0 stopped by the user,
    // 1 too little data read, 2 searched.
    int RecuperarBuffer(int inicio, int fin, int& lecturas, int& lectoresEncontrados);

    // ---- reader image files ----
    // Captures the named files of the capture-files folder as one session of type 'G'.
    void CapturarFicherosGSM(QStringList ficheros, int totalLecturas);
    bool CapturarFicheroKorOrva(const QString& ruta, bool fromDepot);
    bool CapturarFicheroFichador(const QString& ruta, bool fromDepot);
    bool CapturarFicheroTM(const QString& ruta);
    // Called after a file run so that the main window recounts the pending files.
    std::function<void()> recontarFicheros;

    // The word of the reader node of the reader tree for a type code.
    static QString TextoNodoLector(const QString& tipo);
    // "Procesando lecturas ..." (or "Recuperando lecturas ...") with the
    // continuous-mode mark, the reader and the percentage.
    static QString TextoProgreso(bool recuperar, bool continuo, const QString& nodo, qint32 numero, int porcentaje);

private:
    void log(const QString& linea);
    void progreso(int posicion, int maximo, bool visible = true);
    void pasoProgreso();
    int porcentaje() const;
    void estado(const QString& texto);
    void eventos();
    bool preguntarRomErronea(const TRom& rom);
    // The header chip's ROM checked with a line in the capture log; a wrong
    // one (noted as a 'C' error of the reader when `anotar`) asks whether to
    // go on. False when the capture is not to go on.
    bool comprobarRomRegistrada(const TRom& rom, bool anotar);
    // The record walks of the serial layouts with the capture log: where the
    // walk begins and ends, one record stored or refused by its check (true
    // when stored), and the closing lines.
    void logPunteros();
    bool tratarRegistroRegistrado(const quint8* registro, int longreg, const QString& posicion);
    void logFinRecorrido(int pos, int guardadas);
    // The walk reached the reader's pointer with the exchange going on; the
    // label then shows 100 %.
    bool recorridoCompleto(int pos, bool recuperar, const QString& nodo);
    // Whole minutes between two wall-clock times, as the clock checks count them.
    static qint64 minutosEntre(const QDateTime& a, const QDateTime& b);
    void sinInformacion();
    void sincronizarRelojTM();
    bool leerMemoriaTM(const TRom& rom, int direccion, int indice, int n, bool comparar);
    void errorLecturaTM();
    bool recuperandoOrva() const;
    void borrarIdentidadFichero();
    void copiarOpciones();

    VistaCaptura* vista_;
    std::unique_ptr<VistaCaptura> vistaPropia_;
    QSqlDatabase db_;
    std::unique_ptr<ContextoCaptura> ctx_;
    QStringList* registro_ = nullptr;
    QString estadoTexto_;
    int posicion_ = 0;
    int maximo_ = 0;
};

// A text of the capture (lines ended "\r\n" or "\r") as a label shows it.
inline QString TextoEnLineas(QString t)
{
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The image buffer's size limit of a touch-memory image file: 512 bytes of
// the DS1994 and 8192 of the DS1996.
constexpr int kMaximoImagenTM = 8704;

// Both characters are digits 0-9 or letters A-Z.
bool TipoFicheroValido(const QString& tipo);
// Renames a captured file from `.kor` to ".tmp", replacing an older one.
bool RenombrarFicheroCapturado(const QString& ruta);
