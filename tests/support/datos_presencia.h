#pragma once
// Seeded master data and readings for the presence and schedule tests and
// benchmarks: guards with portable readers, clients with touch points,
// service types with their points, cut types with their points, shifts (with
// a cut hour) in force for the guards, journeys between clients, holidays and
// contracts, and the readings of the guards' rounds over a number of days.
//
// The same seed gives the same data. Master rows go in through the Qt
// connection in one transaction; readings through the bulk writer of the
// captures (shared/escritor_lecturas.h), in session 0 with the installation
// serial, so that a month of a million readings is written in one pass.
//
// Numbering (stable, so tests can name things without looking them up):
//   guard codes, clients, services, shifts, cut types come from the
//   database's generators (read them from DatosPresencia);
//   reader of the i-th guard     = kPrimerLector + i       (i from 0)
//   point of the i-th client     = kPrimerPuntoCliente + i
//   point of the i-th service    = kPrimerPuntoServicio + i
//   point of the i-th cut type   = kPrimerPuntoCorte + i
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <cstdint>

namespace prueba {

constexpr int kPrimerLector = 500;
constexpr qint64 kPrimerPuntoCliente = 10000;
constexpr qint64 kPrimerPuntoServicio = 20000;
constexpr qint64 kPrimerPuntoCorte = 30000;

struct OpcionesDatosPresencia {
    std::uint32_t semilla = 1;
    int operarios = 3;
    int clientes = 4;
    int servicios = 2;
    int cortes = 1;             // cut types, one point each
    QDate desde;                // first day of readings; null = 1 March 2026
    int dias = 2;               // days of readings
    int visitasPorDia = 3;      // client visits of a guard a day (entry + exit each)
    // When above 0, exactly this many readings are written, spread over the
    // guards and the days (the last visit may lack its service reading or its
    // exit): a benchmark's month. A day holds at most 16 hours of visits of 4
    // minutes or more, so give enough guards (a million over 30 days: 50).
    qint64 lecturasObjetivo = 0;
    bool turnos = true;         // one day shift with a cut hour, assigned to every guard
    bool traslados = true;      // a reference journey between consecutive clients
    bool festivos = true;       // a company holiday on the second day
    bool contratos = true;      // an active contract of the first client with a line of the first service
    QString serie = QStringLiteral("T0001");  // installation serial written to configqx.nserie
};

struct DatosPresencia {
    QVector<int> operarios;          // guard codes, i-th guard has reader kPrimerLector + i
    QVector<int> clientes;           // client codes, i-th client owns point kPrimerPuntoCliente + i
    QVector<int> servicios;          // service codes, i-th service owns point kPrimerPuntoServicio + i
    QVector<int> cortes;             // cut-type codes, i-th owns point kPrimerPuntoCorte + i
    QVector<int> turnos;             // shift codes
    QVector<int> contratos;          // contract codes
    QString serie;
    qint64 lecturas = 0;             // readings written
    QDate desde, hasta;              // days covered by the readings
};

// Writes the master data (and, unless lecturas is false, the readings) into
// the database of `db`. False with the reason in `error` when anything failed;
// master data are then rolled back.
bool GenerarDatosPresencia(const QSqlDatabase& db, const OpcionesDatosPresencia& opciones,
                           DatosPresencia& datos, QString& error, bool lecturas = true);

// Small writers for hand-made fixtures (each runs and commits one statement
// on `db`; false with the database's text in `error`).
bool InsertarAsignacion(const QSqlDatabase& db, int cliente, int operario, const QDate& desde, int lector,
                        qint64 punto, QString* error = nullptr);
// A reading of session 0 at local time `local` (UTC offset 0, so datetime =
// localdatetime); `manual` writes man 'T' and rorder 0.
bool InsertarLecturaPrueba(const QSqlDatabase& db, const QString& serie, int lector, qint64 punto,
                           const QDateTime& local, int orden = 1, bool manual = false,
                           QString* error = nullptr);
// Runs one statement, optionally "returning" an integer into `codigo`.
bool EjecutarSqlPrueba(const QSqlDatabase& db, const QString& sql, int* codigo = nullptr,
                       QString* error = nullptr);

}  // namespace prueba
