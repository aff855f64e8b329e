// The live-control procedures on real databases of both kinds: which service
// rows matter now and where now stands in their control window, and which
// services expect a contact at a point. The procedures read the database's
// clock, so the rows are laid out around it, with that clock held.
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

#include <algorithm>

#include <gtest/gtest.h>

using namespace quorvex;

namespace {

std::string LineasControl(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

class ProcedimientosControl : public ::testing::TestWithParam<Clase> {
protected:
    void SetUp() override
    {
        // The cases run in a child with the clock at noon (KOR_A_MEDIODIA).
        if (!prueba::BajoRelojFijo())
            return;
        ASSERT_TRUE(tmp_.isValid());
        const QString ruta = tmp_.path() + QStringLiteral("/base.fdb");
        prueba::CopiarBaseDatos(ruta, GetParam());
        nombre_ = QStringLiteral("control-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre_);
        db.setDatabaseName(ruta);
        db.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        ahora_ = ValorUnico(db, QStringLiteral("select cast('now' as timestamp) from rdb$database")).toDateTime();
    }
    void TearDown() override
    {
        if (!nombre_.isEmpty()) {
            QSqlDatabase::database(nombre_, false).close();
            QSqlDatabase::removeDatabase(nombre_);
        }
    }
    QSqlDatabase db() const { return QSqlDatabase::database(nombre_, false); }
    bool kormant() const { return GetParam() == M; }

    QDateTime en(int minutos) const { return ahora_.addSecs(minutos * 60); }

    // A weekday row whose window runs from `ini` to `fin` minutes from now.
    void servicio(int s, int ini, int fin, bool activo = true, bool desactivado = false)
    {
        const QDateTime a = en(ini), b = en(fin);
        QString columnas = QStringLiteral("service, client, clientname, servname, wday, hini, hend, night, bractive, disabled");
        QString marcas = QStringLiteral("?, 7, 'Cliente', ?, ?, ?, ?, ?, ?, ?");
        QVariantList v{s, QStringLiteral("S%1").arg(s), a.date().dayOfWeek(), a.time(), b.time(),
                       QString::fromLatin1(b.date() > a.date() ? "T" : "F"), QString::fromLatin1(activo ? "T" : "F"),
                       QString::fromLatin1(desactivado ? "T" : "F")};
        columnas += QStringLiteral(", zone");
        marcas += QStringLiteral(", 'Norte'");
        if (kormant()) {
            columnas += QStringLiteral(", minpres, identoper");
            marcas += QStringLiteral(", 15, 3");
        }
        Ejecutar(db(), QStringLiteral("insert into br_services (%1) values (%2)").arg(columnas, marcas), v);
    }
    void punto(int s, qint64 p, const char* nombre)
    {
        Ejecutar(db(), QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, ?, ?)"),
                 {s, p, QString::fromLatin1(nombre)});
    }

    QStringList filas(const QString& sql)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), sql);
        while (Siguiente(q)) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                c << (v.isNull() ? QStringLiteral("null")
                                 : v.metaType().id() == QMetaType::QTime ? v.toTime().toString(QStringLiteral("HH:mm"))
                                                                         : TextoBD(v));
            }
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }

    QTemporaryDir tmp_;
    QString nombre_;
    QDateTime ahora_;
};

TEST_P(ProcedimientosControl, PuntosConServicioAhoraYSuEstado)
{
    // The rows reach five hours back and two ahead of now.
    KOR_A_MEDIODIA();
    servicio(1, -30, 60);
    servicio(2, -30, 60, false);              // inactive: still listed, after the active ones
    servicio(3, 20, 80);                      // today, before its window
    servicio(4, -60, -3);                     // ended 3 minutes ago: within the margin after
    servicio(5, -120, -30);                   // over
    servicio(6, -30, 60, true, true);         // switched off
    servicio(7, -300, -200);                  // alternative hours today put it in its window
    servicio(8, -30, 60);                     // another point
    servicio(9, 3, 60);                       // within the margin before
    for (int s : {1, 2, 3, 4, 5, 6, 7, 9})
        punto(s, 500, "Puerta");
    punto(8, 501, "Garaje");
    Ejecutar(db(), QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend) values (7, ?, ?, 7, 1, ?, ?)"),
             {en(-300).date().year(), en(-300).date(), en(-10).time(), en(10).time()});
    // Control rows: of the service day (status read), and of another day (status 0).
    Ejecutar(db(), QStringLiteral("insert into br_control (service, cdate, status) values (1, ?, 3)"), {en(-30).date()});
    Ejecutar(db(), QStringLiteral("insert into br_control (service, cdate, status) values (4, ?, 4)"), {en(-60).date().addDays(-1)});
    Ejecutar(db(), QStringLiteral("insert into br_control (service, cdate, status) values (9, ?, 1)"), {en(3).date()});

    EXPECT_EQ(LineasControl(filas(QStringLiteral("select service, bractive, buttonname, timestatus, status "
                                                 "from br_getcpos(500, 5, 5) order by service"))),
              LineasControl({"1|T|Puerta|0|3", "2|F|Puerta|0|0", "3|T|Puerta|1|0", "4|T|Puerta|2|0", "7|T|Puerta|0|0",
                             "9|T|Puerta|0|1"}));
    // The contact's choice: active first, then the window, then the status.
    EXPECT_EQ(filas(QStringLiteral("select first 1 service from br_getcpos(500, 5, 5) order by bractive desc, timestatus, status")),
              QStringList{"7"});
    // Without margins the row ahead and the ended one drop out (3 is before its window).
    EXPECT_EQ(filas(QStringLiteral("select service, timestatus from br_getcpos(500, 0, 0) order by service")),
              (QStringList{"1|0", "2|0", "3|1", "7|0", "9|1"}));
    EXPECT_TRUE(filas(QStringLiteral("select * from br_getcpos(999, 5, 5)")).isEmpty());
}

TEST_P(ProcedimientosControl, ServiciosQueImportanAhoraConSuCalendario)
{
    // The rows reach five hours back and two ahead of now.
    KOR_A_MEDIODIA();
    Ejecutar(db(), QStringLiteral("insert into clients (code, name%1) values (7, 'Cliente'%2)")
                       .arg(kormant() ? QStringLiteral(", zone") : QString(), kormant() ? QStringLiteral(", 3") : QString()));
    servicio(1, -30, 60);
    servicio(2, -30, 60, false);
    servicio(3, 20, 80);
    servicio(4, -60, -3);
    servicio(5, -120, -30);
    servicio(6, -30, 60, true, true);
    servicio(7, -300, -200);
    servicio(11, -30, 60);                    // excluded today by a day written without a mode
    Ejecutar(db(), QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                                  "values (7, ?, ?, 7, 1, ?, ?, 'Horario')"),
             {en(-300).date().year(), en(-300).date(), en(-10).time(), en(10).time()});
    Ejecutar(db(), QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, comment) values (11, ?, ?, 7, null, 'Fiesta')"),
             {en(-30).date().year(), en(-30).date()});
    // A one-date row of today.
    Ejecutar(db(), QStringLiteral("insert into br_services (service, client, servname, wday, wdate, hini, hend, night, bractive, zone) "
                                  "values (12, 7, 'S12', 0, ?, ?, ?, 'F', 'T', 'Norte')"),
             {ahora_.date(), QTime(0, 0, 1), QTime(23, 59, 59)});

    const QString zona = kormant() ? QStringLiteral("3") : QStringLiteral("Norte");
    const QString pres = kormant() ? QStringLiteral("15|3") : QStringLiteral("null|null");
    const auto fila = [&](int s, int ts, const QString& cal, const QString& com, const QDateTime& a, const QDateTime& b,
                          const QString& p = QString()) {
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
            .arg(s)
            .arg(zona)
            .arg(ts)
            .arg(cal, com, a.time().toString(QStringLiteral("HH:mm")), b.time().toString(QStringLiteral("HH:mm")),
                 p.isEmpty() ? pres : p);
    };
    const QStringList esperado{
        fila(1, 0, "null", "null", en(-30), en(60)),
        fila(3, 1, "null", "null", en(20), en(80)),
        fila(4, 2, "null", "null", en(-60), en(-3)),
        fila(7, 0, "1", "Horario", en(-10), en(10)),        // the hours that apply
        fila(11, 0, "0", "Fiesta", en(-30), en(60)),
        fila(12, 0, "null", "null", QDateTime(ahora_.date(), QTime(0, 0, 1)), QDateTime(ahora_.date(), QTime(23, 59, 59)),
             kormant() ? QStringLiteral("0|null") : QStringLiteral("null|null")),   // written without them
    };
    // minpres and identoper need their own columns on KORMANT; KORSEC gives nulls.
    EXPECT_EQ(LineasControl(filas(QStringLiteral("select service, zone, timestatus, calmode, calcomment, hini, hend, minpres, identoper "
                                                 "from br_getservices(5, 5) order by service"))),
              LineasControl(esperado));
    // The cycle's call (end margin + 5) keeps the row ended 3 minutes ago;
    // a margin of 0 after the end drops it.
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_getservices(5, 0) where service = 4")), QStringList{"0"});
}

// A whole week with every weekday as "today", in both kinds: a service of
// every day (one definition row per weekday, a day row and a night row that
// crosses midnight) and a one-date row. Only the rows of today, and the night
// row of yesterday while its window still runs, matter; the rows of two and
// three days ahead matter nowhere (read as today's, a service of every day
// was controlled three times a day). The same holds for the points.
TEST(ServiciosDeLaSemana, SoloImportanLasFilasDeHoyYLaNocheDeAyer)
{
    const QDate lunes(2026, 3, 2);   // a Monday with no summer-time change near it
    if (!prueba::BajoRelojFijo()) {
        prueba::EjecutarConReloj(QDateTime(lunes, QTime(12, 0)), true);
        return;
    }
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const Clase clase : {M, S}) {
        SCOPED_TRACE(clase == M ? "KORMANT" : "KORSEC");
        const QString ruta = tmp.path() + (clase == M ? QStringLiteral("/m.fdb") : QStringLiteral("/s.fdb"));
        prueba::CopiarBaseDatos(ruta, clase);
        const QString nombre = QStringLiteral("semana-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre);
            db.setDatabaseName(ruta);
            db.setUserName(QStringLiteral("SYSDBA"));
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            const auto alta = [&](int s, int wday, const QVariant& wdate, const QTime& ini, const QTime& fin, bool noche) {
                Ejecutar(db, QStringLiteral("insert into br_services (service, client, servname, wday, wdate, hini, hend, "
                                            "night, bractive, disabled, zone) values (?, 7, ?, ?, ?, ?, ?, ?, 'T', 'F', 'Norte')"),
                         {s, QStringLiteral("S%1").arg(s), wday, wdate, ini, fin, QString::fromLatin1(noche ? "T" : "F")});
                Ejecutar(db, QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, 500, 'Puerta')"), {s});
            };
            for (int d = 1; d <= 7; ++d) {
                alta(10 + d, d, QVariant(QMetaType(QMetaType::QDate)), QTime(9, 0), QTime(17, 0), false);
                alta(20 + d, d, QVariant(QMetaType(QMetaType::QDate)), QTime(22, 0), QTime(6, 0), true);
            }
            alta(30, 0, lunes.addDays(2), QTime(10, 0), QTime(14, 0), false);   // Wednesday only
            // Calendar entries on every date of the week, read beside the
            // rows in service order: the day rows of odd weekdays are
            // excluded on their own date (and on the date after, which is no
            // service day of theirs); the night rows of even weekdays run
            // from 22:30 to 05:00 on theirs; codes of no row before and
            // among the services (5, 28) have entries all week.
            const auto dia = [&](int s, const QDate& fecha, const QVariant& modo, const QString& motivo) {
                Ejecutar(db, QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                                            "values (?, ?, ?, 7, ?, '22:30', '05:00', ?)"),
                         {s, fecha.year(), fecha, modo, motivo});
            };
            for (int d = 1; d <= 7; ++d) {
                const QDate fecha = lunes.addDays(d - 1);
                if (d % 2 == 1) {
                    dia(10 + d, fecha, QVariant(QMetaType(QMetaType::Int)), QStringLiteral("Fiesta %1").arg(d));
                    dia(10 + d, fecha.addDays(1), 0, QStringLiteral("Otro"));
                } else {
                    dia(20 + d, fecha, 1, QStringLiteral("Noche %1").arg(d));
                }
                dia(5, fecha, 0, QStringLiteral("Ninguno"));
                dia(28, fecha, 0, QStringLiteral("Ninguno"));
            }
            // service|calendar mode of the rows that matter (-1: none).
            const auto calendario = [&](const QStringList& filas) {
                QStringList r;
                for (const QString& f : filas) {
                    const int s = f.section(QLatin1Char('|'), 0, 0).toInt();
                    const int d = s % 10;
                    const bool excluido = s > 10 && s < 20 && d % 2 == 1;
                    const bool alternativo = s > 20 && s < 30 && d % 2 == 0;
                    r << QStringLiteral("%1|%2").arg(s).arg(excluido ? 0 : alternativo ? 1 : -1);
                }
                return r;
            };
            const auto filas = [&](const QString& sql) {
                QStringList r;
                QSqlQuery q = Ejecutar(db, sql);
                while (Siguiente(q))
                    r << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
                return r;
            };
            for (int i = 0; i < 7; ++i) {
                const QDate hoy = lunes.addDays(i);
                const int w = hoy.dayOfWeek();
                const int ayer = hoy.addDays(-1).dayOfWeek();
                struct Caso {
                    QTime hora;
                    QStringList esperado;   // service|timestatus, by service
                };
                QList<Caso> casos{
                    // Before the day row, the night row of yesterday still running.
                    {QTime(1, 0), {QStringLiteral("%1|1").arg(10 + w), QStringLiteral("%1|0").arg(20 + ayer),
                                   QStringLiteral("%1|1").arg(20 + w)}},
                    {QTime(12, 0), {QStringLiteral("%1|0").arg(10 + w), QStringLiteral("%1|1").arg(20 + w)}},
                    // The night row of today across midnight; the day is over.
                    {QTime(23, 50), {QStringLiteral("%1|0").arg(20 + w)}},
                };
                if (w == 3) {
                    casos[1].esperado.append(QStringLiteral("30|0"));
                    casos[0].esperado.append(QStringLiteral("30|1"));
                }
                for (Caso& c : casos) {
                    prueba::MoverReloj(QDateTime(hoy, c.hora));
                    SCOPED_TRACE((hoy.toString(Qt::ISODate) + QLatin1Char(' ') + c.hora.toString()).toStdString());
                    std::sort(c.esperado.begin(), c.esperado.end());
                    EXPECT_EQ(filas(QStringLiteral("select service, timestatus from br_getservices(30, 20) order by service")),
                              c.esperado);
                    EXPECT_EQ(filas(QStringLiteral("select service, coalesce(calmode, -1) from br_getservices(30, 20) order by service")),
                              calendario(c.esperado));
                    EXPECT_EQ(filas(QStringLiteral("select service, timestatus from br_getcpos(500, 30, 20) order by service")),
                              c.esperado);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    }
}

INSTANTIATE_TEST_SUITE_P(Clases, ProcedimientosControl, ::testing::Values(M, S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == M ? "KORMANT" : "KORSEC"); });

}  // namespace
