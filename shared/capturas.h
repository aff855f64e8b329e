#pragma once
// Capture sessions (`caps`) and the check values of readings (`hcaps.rcs`).
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// Makes sure the shared session 0 exists (loose and manual readings), on
// the main connection or on `db`; the latter answers whether the row is
// there now (a failure is also reported as AlertaProgramacion does).
void InsertarIDCaptura0();
bool InsertarIDCaptura0(QSqlDatabase db);
// Opens a session of type `ctype`; false when the database returned no id.
// Database errors reach the caller as ErrorBaseDatos.
bool IniciaTransCaptura(qint64& id, QChar ctype);
// Closes a session: count, check value, reader and outcome.
void FinalizaTransCaptura(qint64 id, int reader, const QString& series, const QString& readertype, QChar ctype,
                          const QString& readername, bool success, bool erased);
// Check value of one reading.
quint16 CalcularRCS(const QString& series, int reader, qint64 button, const QDateTime& datetime);
// Check value of a whole session; `count` receives its number of readings
// (0 when it has none or more than 10000).
quint16 VerificarRCSCaptura(qint64 id, int& count);
