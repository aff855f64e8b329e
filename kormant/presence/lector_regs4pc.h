// The rows of regs4pc for a period, in the procedure's order: the procedure
// does most of a presence analysis's database work.
#pragma once

#include "kormant/presence/lector_filas_hilo.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTime>


namespace analisis_presencia_walk {

// One row of regs4pc, the columns the analysis reads.
struct FilaRegs4pc {
    int reader = 0, worker = 0, rorder = 0, turn = 0, cut = 0, client = 0, service = 0, prevcli = 0;
    qint64 button = 0;
    // `datetime` as its date, its time of day and its day serial: local
    // date-times are never built per row (each one asks the time zone).
    QDate fecha;
    QTime hora;
    double serial = 0;
    QDateTime momento() const { return QDateTime(fecha, hora, Qt::UTC); }   // wall clock, as bound
    QChar rtype;
    double interval = 0;
    QString comments, workername, clientname;
    bool man = false;
};

}  // namespace analisis_presencia_walk

// The procedure's rows for a period; see TLectorFilasHilo.
class TLectorRegs4pc : public TLectorFilasHilo<analisis_presencia_walk::FilaRegs4pc> {
public:
    TLectorRegs4pc(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, int presenciaMinima,
                   bool enParalelo = true);
};
