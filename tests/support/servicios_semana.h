#pragma once
// A week of services laid out around the service-day rule, shared by the
// tests that compare ways of listing the services of now: the procedures
// against their former bodies, and the program's own reckoning against the
// procedures. The clock walks the week with the database's clock held (see
// reloj_fijo.h).
#include "quorvex/esquema.h"
#include "tests/support/reloj_fijo.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <QTime>

#include <functional>

namespace prueba {

// The Monday of the week: no summer-time change near it.
inline const QDate kLunesSemana{2026, 3, 2};

// Writes the week's rows: client 7 (zone 3 on KORMANT, 'Norte' on KORSEC);
// for every weekday a day row (10 + d), a night row with the night flag
// (20 + d) and a late row ending after midnight without it (30 + d); one-date
// rows (weekday 0 and weekday null); rows inactive and switched off; rows
// without hours; calendar entries of every kind (alternative hours,
// exclusions with mode 0 and without a mode, mode 1 without hours, another
// week's entry); and control rows of the service day and of other days.
void InsertarSemanaServicios(QSqlDatabase db, quorvex::Clase clase);

// Walks the week: every day from Monday to Sunday at twelve hours on both
// sides of the windows' edges (the clock moved with MoverReloj), and at each
// of them four pairs of margins (minutes before a start, after an end; the
// last pair reaching days back and ahead), with a trace naming the point.
void RecorrerSemana(const std::function<void(const QDateTime& ahora, int imin, int emin)>& paso);

// In the parent: runs the test again in a child whose clock starts early on
// the week's Monday and may be moved (RecorrerSemana), and returns; in the
// child the test goes on.
#define KOR_EN_LA_SEMANA()                                                                         \
    do {                                                                                           \
        if (!::prueba::BajoRelojFijo()) {                                                          \
            ::prueba::EjecutarConReloj(QDateTime(::prueba::kLunesSemana, QTime(0, 30)), true);     \
            return;                                                                                \
        }                                                                                          \
    } while (0)

// A database of one kind of its own for a test fixture, opened only in the
// child whose clock the test holds (the parent only starts that child).
class BaseDeUnaClase {
protected:
    // `prefijo` names the connection (a unique name follows it).
    void Abrir(quorvex::Clase clase, const QString& prefijo);
    void Cerrar();
    // A second connection to the same database, for a transaction of its own.
    QSqlDatabase Segunda();
    // A write committed on its own.
    void Sql(const QString& texto, const QVariantList& valores = {});
    QTemporaryDir tmp_;
    QString ruta_, nombre_;
    QSqlDatabase db_;
};

}  // namespace prueba
