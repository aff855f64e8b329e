#pragma once
// What KorCentral reads of a capture file (`*.kor`): the reader header into a
// TLector record and the readings into RegistroCaptura rows. Two layouts:
// the memory image of a serial reader (with its optional GSM block) and the
// header of a touch-memory image (family 0x04 or 0x0C), whose ROM, type and
// serial come from the shared header reader.
//
// Every read is bounds-checked: a file shorter than its header, its GSM
// block or its record pointer says raises ErrorFicheroCaptura with the
// reason, never a read past its end.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

namespace central {

class ErrorFicheroCaptura : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reader of a capture file (also the GSM terminal's reader record).
struct TLector {
    QString nserie;          // 4 characters
    int numero = 0;
    QString tipo;            // "V5", "NG", "NP", "NB", "N5N", "NF" ...
    QString nombre;
    QString tipolector;
    int lecturas = 0;        // readings the header announces
    int ptr = 0;             // address just past the last record
    double version = 0;      // as stored: 66 means 6.6
    quint8 flag = 0;
    int dir = 0;
    int longi = 0;
    QDateTime fechahora;
    int inic = 0;            // address of the first record
    quint8 modo = 0;
    bool continuo = false;
    QString rom;             // RomATexto of the 8 ROM bytes
    bool bt = false;
    bool gsm = false;
    QString tel;             // phone taken from the file name
    bool gprs = false;
    int rssi = 0;
    int bateria = 0;
    QString imei;
    QString iccid;
    int ceer = 0;
    bool puntos_gen = false; // records carry a 32-bit point
    int longreg = 0;         // record length in bytes
};

// One reading of the file (a row of the readings set).
struct RegistroCaptura {
    int lector = 0;
    QDateTime fechahoragmt;  // UTC
    int orden = 0;           // ordinal of the record in the file, from 1, rejected ones counted
    int utc = 0;             // hours added to UTC
    QDateTime fechahora;     // local time
    qint64 punto = 0;
    QString nombrepunto = QStringLiteral("<desconocido>");
    int status = 0;          // KORMANT databases
    QString tipopunto;       // KORSEC databases from here on
    bool patron = false;
    bool ordenada = false;
    int cliente = 0;
    QString nombrecliente;
    int calidad = 0;
};

// Absolute end of the circular memory of a wrapped continuous-mode reader.
constexpr int kMemoriaCircular = 0x8000;

// 16 lower-case hex digits, byte 7 first.
QString RomATexto(const std::array<quint8, 8>& rom);

// Reads the header into `lector` (fields not in the header are left as they
// are). Throws ErrorFicheroCaptura when the content is shorter than the
// header or the GSM block it announces.
void ObtenerDatosCabecera(const QByteArray& contenido, TLector& lector);

// Record length of a type and version (0 for a type without records here).
int LongitudRegistro(const QString& tipo, double version, quint8 modo, bool* puntosGen = nullptr);

// Walks the records from `inic` to `ptr`: each with a good check byte is
// decoded and handed to `alRegistro`; a bad one is reported to `alError`
// (the developer text) and skipped, counting for `orden`. Throws
// ErrorFicheroCaptura when `ptr` lies past the end of the content.
// `horaLocal` is the index of the configured zone ("GMT -12" = 0).
void LeerRegistrosCaptura(const QByteArray& contenido, const TLector& lector, int horaLocal,
                          const std::function<void(RegistroCaptura&)>& alRegistro,
                          const std::function<void(const QString&)>& alError = {});

// The phone a file name carries: after the marker word "telefono" (also
// written "teléfono"), "telefone" or "telephone", up to "_KOR" or
// "_FICHADOR"; empty when there is none.
QString TelefonoDeFichero(const QString& nombre);

}  // namespace central
