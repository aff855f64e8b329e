/*
 * Fills a test database with a fixed week of services, calendar entries and control rows, then
 * steps the held clock through that week and calls a check at each stop. InsertarSemanaServicios
 * writes the rows and RecorrerSemana moves the clock, both counting days from kLunesSemana, so
 * each row's date has a known place in the walk. BaseDeUnaClase gives a fixture its own database
 * copy: Abrir comes first, then Sql and Segunda work on that copy, and Cerrar comes last. In the
 * parent process Abrir leaves everything closed, since the test body runs only in the child.
 */
#include "tests/support/servicios_semana.h"

#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/reloj_fijo.h"

#include <QSqlError>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <utility>

namespace prueba {

// A weekly row's number tells its kind and day: the tens give the kind, the units the weekday from
// Monday as 1. Service 23 is thus Wednesday's night row. The calendar and control rows further
// down rely on this numbering, so a renumbered service must be changed there too.
void InsertarSemanaServicios(QSqlDatabase db, quorvex::Clase clase)
{
    const QDate lunes = kLunesSemana;
    const bool m = clase == quorvex::M;
    Ejecutar(db, QStringLiteral("insert into clients (code, name, zone) values (7, 'Cliente', %1)")
                     .arg(m ? QStringLiteral("3") : QStringLiteral("'Norte'")));
    // A null that still carries its type, so the date column is bound as a null date.
    const QVariant sinFecha(QMetaType(QMetaType::QDate));
    // Ten values are bound for each service, in the order of the question marks; the other columns
    // hold the same literals in every row.
    const auto alta = [&](int s, const QVariant& wday, const QVariant& wdate, const QTime& ini, const QTime& fin,
                          bool noche, const char* activo = "T", const char* apagado = "F") {
        QString columnas = QStringLiteral(
            "service, client, clientname, servname, wday, wdate, hini, hend, night, bractive, disabled, zone, elap, "
            "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, brcode");
        QString marcas = QStringLiteral("?, 7, 'Cliente', ?, ?, ?, ?, ?, ?, ?, ?, 'Norte', 8.5, 10, 60, 5, 3, 1, 15, 'T', 'F', 20, 127, ?");
        // Both strings must grow together and in the same order. The additions are literals, so
        // the list of bound values stays the same for both kinds of database.
        if (m) {
            columnas += QStringLiteral(", lh, minpres, identoper");
            marcas += QStringLiteral(", '09:30:00', 15, 3");
        }
        // Odd services get a brcode and even ones a null: 11 has DEL11, 12 has none. Both cases
        // thus occur among the rows of every kind.
        Ejecutar(db, QStringLiteral("insert into br_services (%1) values (%2)").arg(columnas, marcas),
                 {s, QStringLiteral("S%1").arg(s), wday, wdate, ini, fin, QString::fromLatin1(noche ? "T" : "F"),
                  QString::fromLatin1(activo), QString::fromLatin1(apagado),
                  s % 2 ? QVariant(QStringLiteral("DEL%1").arg(s)) : QVariant(QMetaType(QMetaType::QString))});
    };
    // The 30s end at 01:30 with the night flag off, so only an end earlier than its start shows
    // that they cross midnight.
    for (int d = 1; d <= 7; ++d) {
        alta(10 + d, d, sinFecha, QTime(9, 0), QTime(17, 0), false);
        alta(20 + d, d, sinFecha, QTime(22, 0), QTime(6, 0), true);
        alta(30 + d, d, sinFecha, QTime(23, 0), QTime(1, 30), false);
    }
    alta(40, 0, lunes.addDays(2), QTime(10, 0), QTime(14, 0), false);                       // Wednesday only
    alta(41, QVariant(QMetaType(QMetaType::Int)), lunes.addDays(4), QTime(20, 0), QTime(2, 0), true);  // Friday night
    alta(42, 0, sinFecha, QTime(10, 0), QTime(14, 0), false);                               // names no day
    alta(43, 3, sinFecha, QTime(9, 0), QTime(17, 0), false, "F");                           // inactive
    alta(44, 3, sinFecha, QTime(9, 0), QTime(17, 0), false, "T", "T");                      // switched off
    alta(45, 3, sinFecha, QTime(), QTime(), false);                                         // no hours but on its day
    alta(47, 4, sinFecha, QTime(), QTime(), false);                                         // no hours at all
    // This window lasts 25 hours. Its end is later than its start by the clock, so only the night
    // flag tells it from a window of one hour.
    alta(46, 5, sinFecha, QTime(20, 0), QTime(21, 0), true);                                // Friday 20:00 to Saturday 21:00

    // The year column is taken from the date, so the two cannot disagree. Mode and hours are
    // variants because some entries leave them null.
    const auto dia = [&](int s, const QDate& fecha, const QVariant& modo, const QVariant& ini, const QVariant& fin,
                         const char* comentario) {
        Ejecutar(db, QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                                    "values (?, ?, ?, 7, ?, ?, ?, ?)"),
                 {s, fecha.year(), fecha, modo, ini, fin, QString::fromLatin1(comentario)});
    };
    const QVariant sinHora(QMetaType(QMetaType::QTime));
    // Service 14 normally runs 09:00 to 17:00; on 5 March this entry gives it 06:00 to 08:00, a
    // window that does not overlap its usual one.
    dia(14, lunes.addDays(3), 1, QTime(6, 0), QTime(8, 0), "Horario");          // Thursday: early hours
    dia(25, lunes.addDays(4), 1, QTime(21, 0), QTime(3, 0), "Noche");           // Friday night: other hours
    dia(24, lunes.addDays(3), 0, sinHora, sinHora, "Fiesta");                   // Thursday night excluded
    dia(15, lunes.addDays(4), QVariant(QMetaType(QMetaType::Int)), sinHora, sinHora, "Cerrado");  // no mode: excluded
    dia(16, lunes.addDays(5), 1, sinHora, sinHora, "Sin horas");                // mode 1 without hours
    // Eight days after Monday 2 March is Tuesday 10 March: the right weekday for service 12, but
    // outside the walk.
    dia(12, lunes.addDays(8), 0, sinHora, sinHora, "Otra semana");              // not this week's Tuesday
    dia(40, lunes.addDays(2), 1, QTime(11, 0), QTime(12, 30), "Fecha");         // the one-date row's day
    dia(45, lunes.addDays(2), 1, QTime(11, 0), QTime(12, 30), "Sin horas");     // the day's hours apply

    // The contact times are spread from one base: first at 08:15:42.125, last advice ten minutes
    // later, last contact after an hour and next contact after an hour and a half. Four different
    // values reveal swapped columns, and the milliseconds reveal a lost fraction.
    const auto control = [&](int s, const QDate& fecha, int estado) {
        const QDateTime base(fecha, QTime(8, 15, 42, 125));
        Ejecutar(db, QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax, ncadvised, "
                                    "dayadvised, firstcontact, lastcontact, nextcontact, lastadvice) "
                                    "values (?, ?, ?, 2, 1, 3, 'T', ?, ?, ?, ?, ?)"),
                 {s, fecha, estado, QString::fromLatin1(s % 2 ? "T" : "F"), base, base.addSecs(3600),
                  base.addSecs(5400), base.addSecs(600)});
    };
    control(11, lunes, 3);                   // Monday's day row, of its day
    control(22, lunes.addDays(1), 4);        // Tuesday's night row, of its day (on into Wednesday)
    control(13, lunes.addDays(1), 1);        // Wednesday's day row, of the day before: never shown
    control(27, lunes.addDays(-1), 2);       // Sunday's night row of the week before: shown early on Monday
    control(40, lunes.addDays(2), 5);        // the one-date row, of its date
    control(41, lunes.addDays(4), 3);        // the Friday night one-date row
    control(34, lunes.addDays(3), 1);        // Thursday's late row, of its day (on past midnight)
    control(14, lunes.addDays(3), 3);        // Thursday's day row on its alternative hours
    control(36, lunes.addDays(6), 0);        // Saturday's late row dated Sunday: never shown
}

// Calls paso 336 times: 7 days, 12 hours, 4 pairs of margins. It needs the child with the
// adjustable clock, as MoverReloj reports a failure anywhere else.
void RecorrerSemana(const std::function<void(const QDateTime& ahora, int imin, int emin)>& paso)
{
    for (int i = 0; i < 7; ++i) {
        const QDate hoy = kLunesSemana.addDays(i);
        for (const QTime& hora : {QTime(0, 30, 30), QTime(1, 20, 30), QTime(2, 30, 30), QTime(5, 50, 30),
                                  QTime(6, 10, 30), QTime(7, 40, 30), QTime(8, 45, 30), QTime(12, 0, 30),
                                  QTime(17, 10, 30), QTime(20, 50, 30), QTime(22, 40, 30), QTime(23, 59, 30)}) {
            // The clock is set once for the four pairs and runs on meanwhile, so ahora is the
            // moment of the jump. Stopping 30 seconds past the minute leaves half a minute before
            // the minute changes, or the date in the case of 23:59:30.
            const QDateTime ahora(hoy, hora);
            MoverReloj(ahora);
            // The last pair reaches 33 hours 20 minutes ahead of a start and 50 hours past an end.
            for (const auto& [imin, emin] : {std::pair{30, 20}, std::pair{0, 0}, std::pair{5, 120}, std::pair{2000, 3000}}) {
                // The trace lasts until the end of this pass, so a failure inside paso carries the
                // date, hour and margins.
                SCOPED_TRACE((hoy.toString(Qt::ISODate) + QLatin1Char(' ') + hora.toString() +
                              QStringLiteral(" margins %1/%2").arg(imin).arg(emin))
                                 .toStdString());
                paso(ahora, imin, emin);
            }
        }
    }
}

// A failed assertion leaves only this function, so a fixture that calls it must check for a fatal
// failure itself before using db_.
void BaseDeUnaClase::Abrir(quorvex::Clase clase, const QString& prefijo)
{
    if (!BajoRelojFijo())
        return;
    ASSERT_TRUE(tmp_.isValid());
    ruta_ = tmp_.filePath(QStringLiteral("base.fdb"));
    // Qt keeps connections by name for the whole process; the random part prevents one fixture
    // from replacing another's connection.
    nombre_ = prefijo + QUuid::createUuid().toString(QUuid::Id128);
    db_ = AbrirCopiaBaseDatos(ruta_, clase, nombre_);
}

// Can be called even if Abrir did nothing: the empty name then skips the closing.
void BaseDeUnaClase::Cerrar()
{
    // The member lets go of its handle first, because Qt wants no copy of a QSqlDatabase alive
    // when its connection is removed. Handles got from Segunda must be gone by then too.
    db_ = QSqlDatabase();
    if (!nombre_.isEmpty())
        CerrarConexiones({nombre_, nombre_ + QStringLiteral("-2")});
}

// The name is fixed for each fixture, and adding a name again makes Qt drop the earlier
// connection, so only one second connection can be in use at a time. If opening fails, the test is
// marked as failed and a closed handle is returned.
QSqlDatabase BaseDeUnaClase::Segunda()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre_ + QStringLiteral("-2"));
    db.setDatabaseName(ruta_);
    db.setUserName(QStringLiteral("SYSDBA"));
    if (!db.open())
        ADD_FAILURE() << db.lastError().text().toStdString();
    return db;
}

void BaseDeUnaClase::Sql(const QString& texto, const QVariantList& valores)
{
    // The commit comes before the return, so a transaction begun afterwards on the second
    // connection sees the write.
    Transaccion t(db_);
    Ejecutar(db_, texto, valores);
    t.confirmar();
}

}  // namespace prueba
