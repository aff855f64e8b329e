#pragma once
// Saving one owner's holiday calendar for one year: the year's rows of the owner are replaced as a
// whole, so either the new days are all stored or the stored calendar stays as it was.

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class TdsPlanerCategorie;

struct DiaCalendario {
    QDate fecha;
    QString nombre;   // the day's comment; empty when none
};

struct ResultadoGrabacionCalendario {
    bool correcto = false;
    int grabados = 0;     // rows stored (0 when the save was rolled back)
    int intentados = 0;   // days that were to be stored
    QString error;        // the database's text when it failed
};

// The member days of a planner category with their comments (comment entries alone are skipped).
QList<DiaCalendario> DiasDeCategoria(const TdsPlanerCategorie& categoria);

// Replaces the `campo` owner's days of `anio` by `dias` at level `tipo` in one transaction.
// `campo` is one of the owner columns (nation, country, city, company, worker, client); `valor`
// is bound (the company level always writes 'T').
ResultadoGrabacionCalendario GrabarDiasCalendario(QSqlDatabase db, int anio, const QString& campo,
                                                  const QVariant& valor, int tipo, const QList<DiaCalendario>& dias);

// The warning shown when not every day was stored.
QString AvisoGrabacionCalendario(const ResultadoGrabacionCalendario& r);
