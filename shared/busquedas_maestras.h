#pragma once
// Lookups on the master data shared by many forms.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>

class SentenciasPreparadas;

// Shift of a guard in force at a date; 0 when none.
int TurnoOperarioFecha(int guard, const QDate& date);   // database errors reach the caller
// Whether the shift has a cut hour inside the window (across midnight when from > to).
bool BuscarCorteTurno(int shift, const QDateTime& from, const QDateTime& to);
// Owner of a reader or a point at a date; true when there is one.
bool AsignacionLectorFecha(int reader, const QDate& date, int& client, int& guard);
bool AsignacionPuntoFecha(qint64 point, const QDate& date, int& client, int& guard);
// The same on a given connection (a worker thread's own); with the
// caller's statements (prepared once for its transaction) when given.
bool AsignacionLectorFecha(QSqlDatabase db, int reader, const QDate& date, int& client, int& guard,
                           SentenciasPreparadas* sentencias = nullptr);
bool AsignacionPuntoFecha(QSqlDatabase db, qint64 point, const QDate& date, int& client, int& guard,
                          SentenciasPreparadas* sentencias = nullptr);
// True when the reader or point must not be assigned now (asks the user when it has an owner).
bool ComprobarAsignacionLectorPunto(int reader, qint64 point, const QDate& date);
bool ComprobarAsignacionLector(int reader, const QDate& date);
bool ComprobarAsignacionPunto(qint64 point, const QDate& date);
