#pragma once
// Downloading a remote reader over a connected data call: the header and the
// model, the memory read block by block into a capture image file of the GSM
// folder, the optional emptying of the reader, and the walk through a
// Kor.Depot buffer that holds images of other readers (one file per image).
//
// The work runs against CanalLector, the reader commands of the call; the GSM
// terminal implements it over its port (frames through the modem), so this
// code never touches the port or the terminal's state.
#include "korcentral/engine/ficheros_captura_central.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace central {

// The reader commands of a connected data call. Each one blocks until the
// reply, its time limit or the watchdog; the state of the last exchange is
// 0 after a good reply (any other value ends a download).
class CanalLector {
public:
    virtual ~CanalLector() = default;
    // `n` (1..255) bytes of the reader's memory from `direccion`.
    virtual bool LeerPaqueteDatos(int direccion, int n, QByteArray& datos) = 0;
    virtual bool LeerROM(std::array<quint8, 8>& rom) = 0;
    // Writes a zero end pointer ("V5", "U5", "NG", "NP"); any other type
    // sends nothing and fails.
    virtual bool VaciarLector(const QString& tipo) = 0;
    virtual int EstadoIntercambio() const = 0;
    virtual void FijarEstadoIntercambio(int estado) = 0;
    // Status text of the terminal, its debug log, its events (port first in
    // the text; type 56 only at the exhaustive level is the caller's choice),
    // and a technical notice for the developer.
    virtual void TextoEstado(const QString& texto) = 0;
    virtual void Depuracion(const QString& texto) = 0;
    virtual void EventoDescarga(int tipo, const QString& texto) = 0;
    virtual void AvisoDesarrollo(const QString& texto) = 0;
};

struct OpcionesDescarga {
    QString carpetaGSM;        // the capture folder (`gsmpath`)
    QString ficheroTemporal;   // the image being received (outside or inside the folder)
    QString telefono;          // the caller's number as the modem reported it
    QString clienteDescarga;   // client of the caller's service, when known
    QString puerto;            // first word of every event text
    bool vaciar = true;        // `dwnempty`
    bool exhaustivo = false;   // detail events (type 56)
    std::function<QDateTime()> ahora;   // unset: the computer's clock
    std::function<void()> sonidoInicio; // a download with readings starts (`alerta_datos_wav`)
};

// Model word and routine by type code.
constexpr int kBloqueOrva = 240;
constexpr int kBloqueFichador = 225;
constexpr int kBloqueDepot = 240;

class TDescargaLector {
public:
    TDescargaLector(CanalLector& canal, OpcionesDescarga opciones);

    // Header, identification and the model's download. True when the reader
    // was downloaded with every file saved, or found empty; `mensaje` gets
    // the failure text (may be empty when the reader never answered).
    bool DescargarDatos(QString& mensaje);

    const TLector& Lector() const { return lector_; }
    const std::array<quint8, 8>& Rom() const { return rom_; }
    // Capture files moved to their final names during this download.
    const QStringList& Ficheros() const { return ficheros_; }
    // Readers (images) and readings of the files saved.
    int CuentaLectores() const { return cuenta_lectores_; }
    int CuentaLecturas() const { return cuenta_lecturas_; }

private:
    bool DescargarSerie();   // "V5", "NG", "NP"
    bool DescargarDepot();   // "U5"
    bool LeerBloques(int desde, int hasta, int bloque, QFile& f, const std::function<void(int)>& progreso);
    QString NombreFinal(const QString& parteModelo, int numero, int lecturas) const;
    // Syncs, closes and publishes the image; false with `error` when it did
    // not reach the disk whole or its final name.
    bool Finalizar(QFile& f, const QString& destino, QString& error);
    // Keeps the first file that could not be saved, for the operator.
    void NoGuardado(const QString& nombre, int numero, const QString& error);
    QString Prefijo() const { return opciones_.puerto + QStringLiteral(": "); }

    CanalLector& canal_;
    OpcionesDescarga opciones_;
    TLector lector_;
    std::array<quint8, 8> rom_{};
    QStringList ficheros_;
    QString fallo_;   // the first file that could not be saved
    int cuenta_lectores_ = 0;
    int cuenta_lecturas_ = 0;
};

// Decodes the memory header of a remote reader (the INIC bytes read from
// address 0) into `l`; `codigo` gets the unmasked type code. Results:
enum class CabeceraDescarga {
    Valida,
    SerieIncompatible,   // the serial is not one of the maker's
    TipoDesconocido,
};
CabeceraDescarga DecodificarCabeceraDescarga(const QByteArray& d, const QString& telefono, TLector& l, QString& codigo);

// The capture file's path: <folder>/yyyymmdd-hhnnss_teléfono <phone><model> <serie>#<n>_Lecturas <count>.kor.
// The phone keeps only '+' and digits, so no caller ID can leave the folder;
// only the file name is lower-cased (ASCII letters), never the folder.
QString NombreFicheroDescarga(const QString& carpeta, const QDateTime& momento, const QString& telefono,
                              const QString& parteModelo, const QString& nserie, int numero, int lecturas);

// Puts a finished image under its final name in the capture folder without
// the capture thread ever seeing half a file: moved (or, across file
// systems, copied and synced) to a hidden partial name beside the
// destination, then renamed there and the folder synced, so that the file
// outlives a power cut once the reader is emptied. False with `error` when
// the file did not reach its final name (the temporary or partial file
// stays). Once renamed the file is published: a folder that would not sync
// leaves its reason in `aviso` and still returns true.
bool PublicarFicheroCaptura(const QString& temporal, const QString& destino, QString& error, QString* aviso = nullptr);

// The confirmation SMS text; `ocultar` shows the phone as asterisks.
QString TextoConfirmacionDescarga(const TLector& l, const QString& telefono, bool ocultar);

// Reader clock bytes for "now": seconds since 1970 less the zone offset (and
// one more hour in summer time when `cambiarUtc`), least significant first.
QByteArray FechaHoraABytes(int desfaseHoras, bool cambiarUtc, const QDateTime& ahora);

}  // namespace central
