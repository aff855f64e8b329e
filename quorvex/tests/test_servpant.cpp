// The console's procedure br_servpant reads the definitions once, with the
// calendar entry and the control row of each row's service day in the same
// join. Its former body (the rows of br_getservices joined again with the
// definitions, the service day asked of br_serviceday row by row, then the
// control row read alone) is kept here as the reference: over a whole week
// with the database's clock held, both give the same rows and values, in
// both kinds.
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/reloj_fijo.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvex;

namespace {

// br_servpant as it stood before the one-pass read.
QString ServPantAnterior(Clase clase)
{
    const bool m = clase == M;
    return QStringLiteral(R"(create or alter procedure br_servpant_anterior (imin integer, emin integer)
returns (rservice integer, rservname varchar(60), rclient integer, rzone varchar(60), rclientname varchar(60),
         rhini time, rhend time, relap double precision, rfirstcontact timestamp, %1 rinimargin integer,
         rinterval integer, rdays integer, rnight char(1), rmode integer, rreqmax integer, rendmargin integer,
         rendall char(1), rstatus integer, rncadvised char(1), rlastcontact timestamp, rnextcontact timestamp,
         rlastadvice timestamp, rreqno integer, rbrcode varchar(30), rncorder char(1), rncadvno integer,
         rncadvmax integer, rncsep integer, rreqsep integer, rdayadvised char(1), rcdate date, rcalmode integer,
         rcalcomment varchar(20))
as
declare variable wday integer;
declare variable wdate date;
declare variable shini time;
declare variable shend time;
begin
  for select g.service, g.servname, g.client, %2, g.clientname, g.hini, g.hend, g.elap, %3
             g.inimargin, g.interval, s.days, g.night, g.mode, g.reqmax, g.endmargin, g.endall, g.brcode,
             g.ncorder, g.ncsep, g.reqsep, g.calmode, g.calcomment, g.wday, s.wdate, s.hini, s.hend
        from br_getservices(:imin, :emin) g
        join br_services s on s.service = g.service
        into :rservice, :rservname, :rclient, :rzone, :rclientname, :rhini, :rhend, :relap, %4
             :rinimargin, :rinterval, :rdays, :rnight, :rmode, :rreqmax, :rendmargin, :rendall, :rbrcode,
             :rncorder, :rncsep, :rreqsep, :rcalmode, :rcalcomment, :wday, :wdate, :shini, :shend
  do
  begin
    rcdate = null;
    select cdate from br_serviceday(:rservice, :wday, :wdate, :shini, :shend, :rnight, :imin, :emin)
      into :rcdate;
    rstatus = null;
    rncadvised = null;
    rfirstcontact = null;
    rlastcontact = null;
    rnextcontact = null;
    rlastadvice = null;
    rreqno = null;
    rncadvno = null;
    rncadvmax = null;
    rdayadvised = null;
    select c.status, c.ncadvised, c.firstcontact, c.lastcontact, c.nextcontact, c.lastadvice, c.reqno,
           c.ncadvno, c.ncadvmax, c.dayadvised
      from br_control c
     where c.service = :rservice and c.cdate = :rcdate
      into :rstatus, :rncadvised, :rfirstcontact, :rlastcontact, :rnextcontact, :rlastadvice, :rreqno,
           :rncadvno, :rncadvmax, :rdayadvised;
    suspend;
  end
end)")
        .arg(m ? QStringLiteral("rlh time, rminpres integer,") : QString(),
             m ? QStringLiteral("cast(g.zone as varchar(60))") : QStringLiteral("g.zone"),
             m ? QStringLiteral("g.lh, g.minpres,") : QString(), m ? QStringLiteral(":rlh, :rminpres,") : QString());
}

// Every column of every row, by name, nulls marked; times to the
// millisecond.
QStringList FilasPant(QSqlDatabase db, const QString& sql)
{
    QStringList r;
    QSqlQuery q = Ejecutar(db, sql);
    while (q.next()) {
        QStringList c;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            QString t = v.isNull() ? QStringLiteral("null")
                        : v.metaType().id() == QMetaType::QDateTime
                            ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        : v.metaType().id() == QMetaType::QTime ? v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                                                                : v.toString();
            c << q.record().fieldName(i).toLower() + QLatin1Char('=') + t;
        }
        r << c.join(QLatin1Char('|'));
    }
    return r;
}

std::string LineasPant(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

// Each kind on a database of its own, in a child whose clock the test moves.
class ServPantDeLaConsola : public ::testing::TestWithParam<Clase> {
protected:
    void SetUp() override
    {
        if (!prueba::BajoRelojFijo())
            return;
        ASSERT_TRUE(tmp_.isValid());
        nombre_ = QStringLiteral("servpant-") + QUuid::createUuid().toString(QUuid::Id128);
        db_ = prueba::AbrirCopiaBaseDatos(tmp_.filePath(QStringLiteral("base.fdb")), GetParam(), nombre_);
    }
    void TearDown() override
    {
        db_ = QSqlDatabase();
        if (!nombre_.isEmpty())
            prueba::CerrarConexiones({nombre_});
    }
    QTemporaryDir tmp_;
    QString nombre_;
    QSqlDatabase db_;
};

// A week of services of every day: a day row, a night row (night flag) and a
// late row ending after midnight without the flag; one-date rows (weekday 0
// and weekday null); rows switched off; calendar entries of every kind; and
// control rows of the service day and of other days. The clock walks every
// day from Monday to Sunday at hours on both sides of the windows' edges,
// with four pairs of margins (the last reaching days back and ahead).
TEST_P(ServPantDeLaConsola, UnaPasadaDaLasMismasFilasQueLaLecturaPorFilaTodaLaSemana)
{
    const QDate lunes(2026, 3, 2);   // a Monday with no summer-time change near it
    if (!prueba::BajoRelojFijo()) {
        prueba::EjecutarConReloj(QDateTime(lunes, QTime(0, 30)), true);
        return;
    }
    ASSERT_TRUE(db_.isOpen());
    const Clase clase = GetParam();
    QSqlDatabase db = db_;
    {
        // Unprepared: the body's :names are its own variables, not parameters.
        QSqlQuery crear(db);
        ASSERT_TRUE(crear.exec(ServPantAnterior(clase))) << crear.lastError().text().toStdString();
    }
    Ejecutar(db, QStringLiteral("insert into clients (code, name, zone) values (7, 'Cliente', %1)")
                     .arg(clase == M ? QStringLiteral("3") : QStringLiteral("'Norte'")));
    const QVariant sinFecha(QMetaType(QMetaType::QDate));
    const auto alta = [&](int s, const QVariant& wday, const QVariant& wdate, const QTime& ini, const QTime& fin,
                          bool noche, const char* activo = "T", const char* apagado = "F") {
        QString columnas = QStringLiteral(
            "service, client, clientname, servname, wday, wdate, hini, hend, night, bractive, disabled, zone, elap, "
            "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, brcode");
        QString marcas = QStringLiteral("?, 7, 'Cliente', ?, ?, ?, ?, ?, ?, ?, ?, 'Norte', 8.5, 10, 60, 5, 3, 1, 15, 'T', 'F', 20, 127, ?");
        if (clase == M) {
            columnas += QStringLiteral(", lh, minpres, identoper");
            marcas += QStringLiteral(", '09:30:00', 15, 3");
        }
        Ejecutar(db, QStringLiteral("insert into br_services (%1) values (%2)").arg(columnas, marcas),
                 {s, QStringLiteral("S%1").arg(s), wday, wdate, ini, fin, QString::fromLatin1(noche ? "T" : "F"),
                  QString::fromLatin1(activo), QString::fromLatin1(apagado),
                  s % 2 ? QVariant(QStringLiteral("DEL%1").arg(s)) : QVariant(QMetaType(QMetaType::QString))});
    };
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
    alta(46, 5, sinFecha, QTime(20, 0), QTime(21, 0), true);                                // Friday 20:00 to Saturday 21:00

    const auto dia = [&](int s, const QDate& fecha, const QVariant& modo, const QVariant& ini, const QVariant& fin,
                         const char* comentario) {
        Ejecutar(db, QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                                    "values (?, ?, ?, 7, ?, ?, ?, ?)"),
                 {s, fecha.year(), fecha, modo, ini, fin, QString::fromLatin1(comentario)});
    };
    const QVariant sinHora(QMetaType(QMetaType::QTime));
    dia(14, lunes.addDays(3), 1, QTime(6, 0), QTime(8, 0), "Horario");          // Thursday: early hours
    dia(25, lunes.addDays(4), 1, QTime(21, 0), QTime(3, 0), "Noche");           // Friday night: other hours
    dia(24, lunes.addDays(3), 0, sinHora, sinHora, "Fiesta");                   // Thursday night excluded
    dia(15, lunes.addDays(4), QVariant(QMetaType(QMetaType::Int)), sinHora, sinHora, "Cerrado");  // no mode: excluded
    dia(16, lunes.addDays(5), 1, sinHora, sinHora, "Sin horas");                // mode 1 without hours
    dia(12, lunes.addDays(8), 0, sinHora, sinHora, "Otra semana");              // not this week's Tuesday
    dia(40, lunes.addDays(2), 1, QTime(11, 0), QTime(12, 30), "Fecha");         // the one-date row's day
    dia(45, lunes.addDays(2), 1, QTime(11, 0), QTime(12, 30), "Sin horas");     // the day's hours apply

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

    int filas = 0, conControl = 0, alternativas = 0, excluidas = 0;
    for (int i = 0; i < 7; ++i) {
        const QDate hoy = lunes.addDays(i);
        for (const QTime& hora : {QTime(0, 30, 30), QTime(1, 20, 30), QTime(2, 30, 30), QTime(5, 50, 30),
                                  QTime(6, 10, 30), QTime(7, 40, 30), QTime(8, 45, 30), QTime(12, 0, 30),
                                  QTime(17, 10, 30), QTime(20, 50, 30), QTime(22, 40, 30), QTime(23, 59, 30)}) {
            prueba::MoverReloj(QDateTime(hoy, hora));
            for (const auto& [imin, emin] : {std::pair{30, 20}, std::pair{0, 0}, std::pair{5, 120}, std::pair{2000, 3000}}) {
                SCOPED_TRACE((hoy.toString(Qt::ISODate) + QLatin1Char(' ') + hora.toString() +
                              QStringLiteral(" margins %1/%2").arg(imin).arg(emin))
                                 .toStdString());
                const QString orden = QStringLiteral(" order by rservice");
                const QStringList nueva =
                    FilasPant(db, QStringLiteral("select * from br_servpant(%1, %2)").arg(imin).arg(emin) + orden);
                const QStringList anterior =
                    FilasPant(db, QStringLiteral("select * from br_servpant_anterior(%1, %2)").arg(imin).arg(emin) + orden);
                EXPECT_EQ(LineasPant(nueva), LineasPant(anterior));
                filas += nueva.size();
                for (const QString& f : nueva) {
                    conControl += !f.contains(QStringLiteral("|rstatus=null|"));
                    alternativas += f.contains(QStringLiteral("|rcalmode=1|"));
                    excluidas += f.contains(QStringLiteral("|rcalmode=0|"));
                    // A control row of another day never shows.
                    EXPECT_FALSE(f.startsWith(QStringLiteral("rservice=13|")) && !f.contains(QStringLiteral("|rstatus=null|")));
                    EXPECT_FALSE(f.startsWith(QStringLiteral("rservice=36|")) && !f.contains(QStringLiteral("|rstatus=null|")));
                }
            }
        }
    }
    // The walk met every kind of row it is meant to compare.
    EXPECT_GT(filas, 300);
    EXPECT_GT(conControl, 20);
    EXPECT_GT(alternativas, 5);
    EXPECT_GT(excluidas, 5);

    // Spot checks of what both give: Thursday at 07:40, the day row on its
    // alternative hours with its control row; the night row of the day,
    // excluded, before its window; the night row of Wednesday already over.
    prueba::MoverReloj(QDateTime(lunes.addDays(3), QTime(7, 40, 30)));
    const QStringList jueves = FilasPant(
        db, QStringLiteral("select rservice, rhini, rhend, rstatus, rcdate, rcalmode, rcalcomment, rzone, rbrcode "
                           "from br_servpant(30, 20) where rservice in (14, 23, 24) order by rservice"));
    const QString zona = clase == M ? QStringLiteral("3") : QStringLiteral("Norte");
    EXPECT_EQ(LineasPant(jueves),
              LineasPant({QStringLiteral("rservice=14|rhini=06:00:00.000|rhend=08:00:00.000|rstatus=3|rcdate=2026-03-05|"
                                         "rcalmode=1|rcalcomment=Horario|rzone=%1|rbrcode=null").arg(zona),
                          QStringLiteral("rservice=24|rhini=22:00:00.000|rhend=06:00:00.000|rstatus=null|rcdate=2026-03-05|"
                                         "rcalmode=0|rcalcomment=Fiesta|rzone=%1|rbrcode=null").arg(zona)}));
}

INSTANTIATE_TEST_SUITE_P(Clases, ServPantDeLaConsola, ::testing::Values(M, S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == M ? "KORMANT" : "KORSEC"); });

}  // namespace
