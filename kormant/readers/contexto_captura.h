#pragma once
// What a capture keeps while it reads one reader: the reader record, the
// reading being stored, the capture session, the problems noted per reader
// and the readers registered on the way. The capture window owns one; the
// reader routines (identification, record walks) work on it without any
// window, and the window shows what it holds.
//
// Readings go to `hcaps` through the writer of shared/escritor_lecturas.h:
// one statement prepared once per capture, on an attachment of its own, in
// one transaction that Confirmar() commits (a very large memory commits
// every kLecturasPorTransaccion readings on the way). Until then no reading of
// the capture is visible, and a capture that never reaches Confirmar() (an
// error that unwinds it, a crash) stores nothing: the context rolls back on
// destruction. The reader is emptied only after a Confirmar() that stored
// everything, so a new capture brings back whatever was lost, and stores each
// reading once (the row's key is series, reader, local time and order).
// A reading the database refuses counts in `lecturasNoGuardadas` without
// losing the others: the capture must report it, never drop it.
#include "kormant/readers/lector.h"
#include "shared/escritor_lecturas.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
    // The window's readings view, refreshed every 20 readings (it shows the
    // readings committed so far).
    std::function<void()> refrescarLecturas;
    // Receives the developer alerts of storing in place of the error log
    // (a download that bounds what it writes there).
    std::function<void(const QString&)> alertar;

    // Notes one problem of a reader.
    void AnotarErrorLector(qint32 numero, const QString& nombre, QChar letra);
    int cuentaErrores(QChar letra) const;

    // Stores `lectura` for `lector` under the session, in the capture's
    // transaction; `lector.orden` advances in every case. False when the
    // database refused the row.
    bool GuardarLectura();
    // Commits the readings written so far. False when the commit failed (its
    // readings then count as not stored) or when any reading of this context
    // was not stored.
    bool Confirmar();
    // Rolls back the readings not yet committed, as an interrupted capture
    // does; they count as not stored.
    void Descartar();
    int lecturasGuardadas() const { return guardadas_; }
    int lecturasNoGuardadas() const { return noGuardadas_; }
    // Of those not stored, the readings the database refused for their
    // values (storing them again would fail again); the others were lost to
    // a failure of the database itself.
    int lecturasRechazadas() const { return rechazadas_; }

    // Creates or updates the `readers` row of `lector`.
    void ActualizarDatosLector();

    // Readings per transaction of a very large memory (tests make it small).
    static constexpr int kLecturasPorTransaccion = 20000;
    int lecturasPorTransaccion = kLecturasPorTransaccion;

private:
    bool confirmarTransaccion();
    bool veranoGMT(const QDateTime& gmt);
    void anotarNoGuardada(const QString& error, const QString& valores, bool rechazada);
    void alerta(const QString& texto);
    QSqlDatabase db() const;

    QSqlDatabase db_;
    std::unique_ptr<EscritorLecturas> escritor_;
    qint64 horaVerano_ = -1;
    int ajusteVerano_ = -1;
    bool verano_ = false;
    int guardadas_ = 0;
    int noGuardadas_ = 0;
    int rechazadas_ = 0;
};

// The `readers.version` text of a firmware version (x 10): "%5.2f" with the
// program's decimal separator, trimmed.
QString TextoVersionLector(qint32 version);
