// The rows of regs4pc for a period, in the procedure's order.
//
// The procedure does most of a presence analysis's database work. When the
// caller's connection can be cloned, it runs on a connection and a thread of
// its own and hands its rows over in blocks, so that it overlaps the caller's
// walk and work-table writes; otherwise it runs on the caller's connection.
#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <memory>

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

class TLectorRegs4pc {
public:
    // Starts the read. `enParalelo` false keeps it on the caller's connection.
    TLectorRegs4pc(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, int presenciaMinima,
                   bool enParalelo = true);
    ~TLectorRegs4pc();   // stops the reader and waits for it
    TLectorRegs4pc(const TLectorRegs4pc&) = delete;
    TLectorRegs4pc& operator=(const TLectorRegs4pc&) = delete;

    // The next row; false at the end. A database error throws ErrorBaseDatos,
    // whether it came with the first row or later.
    bool Siguiente(analisis_presencia_walk::FilaRegs4pc& f);
    // Whether the procedure runs on a thread of its own.
    bool EnParalelo() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
