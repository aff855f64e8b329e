#pragma once
// What a capture keeps while it reads one reader: the reader record, the
// reading being stored, the capture session, the problems noted per reader
// and the readers registered on the way. The capture window owns one; the
// reader routines (identification, record walks) work on it without any
// window, and the window shows what it holds.
//
// Readings are written to `hcaps` in blocks of 20 (one prepared statement,
// one transaction per block), so that no transaction stays open while the
// window pumps its events. Confirmar() writes what is pending; call it before
// closing the session. A reading whose row could not be written counts in
// `lecturasNoGuardadas`: the capture must report it, never drop it.
#include "kormant/readers/lector.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// One problem of one reader: 'P' battery low, 'C' header values wrong,
// 'F' protocol error, 'S' record checksum error.
struct ErrorLector {
    QChar tipo;
    qint32 lector = 0;
    QString nombre;
    int cuenta = 0;
};

class ContextoCaptura {
public:
    explicit ContextoCaptura(QSqlDatabase db = {});
    ~ContextoCaptura();
    ContextoCaptura(const ContextoCaptura&) = delete;
    ContextoCaptura& operator=(const ContextoCaptura&) = delete;

    TLector lector;
    TLectura lectura;
    qint64 capid = 0;               // capture session; 0 = the shared session
    QString AltaLectores;           // readers registered during the capture, "\r\n" before each
    QList<ErrorLector> errores;     // one row per reader and letter
    QStringList* registro = nullptr;    // developer capture log, when the window keeps one
    // The window's readings view, refreshed every 20 readings.
    std::function<void()> refrescarLecturas;

    // Notes one problem of a reader.
    void AnotarErrorLector(qint32 numero, const QString& nombre, QChar letra);
    int cuentaErrores(QChar letra) const;

    // Stores `lectura` for `lector` under the session; `lector.orden`
    // advances in every case. False when the row could not be queued.
    bool GuardarLectura();
    // Writes the readings still pending; false when any of them failed.
    bool Confirmar();
    int lecturasGuardadas() const { return guardadas_; }
    int lecturasNoGuardadas() const { return noGuardadas_; }

    // Creates or updates the `readers` row of `lector`.
    void ActualizarDatosLector();

private:
    struct Fila {
        QVariantList valores;
        bool conComentario = false;
    };
    bool escribirBloque();
    QSqlDatabase db() const;

    QSqlDatabase db_;
    QList<Fila> pendientes_;
    int guardadas_ = 0;
    int noGuardadas_ = 0;
};

// The `readers.version` text of a firmware version (x 10): "%5.2f" with the
// program's decimal separator, trimmed.
QString TextoVersionLector(qint32 version);
