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
#include "tests/support/servicios_semana.h"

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
    while (Siguiente(q)) {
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
class ServPantDeLaConsola : public ::testing::TestWithParam<Clase>, protected prueba::BaseDeUnaClase {
protected:
    void SetUp() override { Abrir(GetParam(), QStringLiteral("servpant-")); }
    void TearDown() override { Cerrar(); }
};

// The week of servicios_semana.h: a day row, a night row (night flag) and a
// late row ending after midnight without the flag for every day; one-date
// rows (weekday 0 and weekday null); rows switched off; calendar entries of
// every kind; and control rows of the service day and of other days. The
// clock walks every day from Monday to Sunday at hours on both sides of the
// windows' edges, with four pairs of margins (the last reaching days back
// and ahead).
TEST_P(ServPantDeLaConsola, UnaPasadaDaLasMismasFilasQueLaLecturaPorFilaTodaLaSemana)
{
    const QDate lunes = prueba::kLunesSemana;
    KOR_EN_LA_SEMANA();
    ASSERT_TRUE(db_.isOpen());
    const Clase clase = GetParam();
    QSqlDatabase db = db_;
    {
        // Unprepared: the body's :names are its own variables, not parameters.
        QSqlQuery crear(db);
        ASSERT_TRUE(crear.exec(ServPantAnterior(clase))) << crear.lastError().text().toStdString();
    }
    prueba::InsertarSemanaServicios(db, clase);

    int filas = 0, conControl = 0, alternativas = 0, excluidas = 0;
    prueba::RecorrerSemana([&](const QDateTime&, int imin, int emin) {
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
    });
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
