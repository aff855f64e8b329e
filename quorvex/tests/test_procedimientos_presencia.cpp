// The presence procedures on a real database: readings paired into entries
// and exits per guard (presence and schedule control), readings nobody owns,
// and the price of a service by contract or by the service itself.
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// Lists compared as one text a line each, so that a failure shows them whole.
std::string Lineas(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

using prueba::kPrimerLector;
using prueba::kPrimerPuntoCliente;
using prueba::kPrimerPuntoCorte;
using prueba::kPrimerPuntoServicio;

constexpr int kCorte = 999999999;

// Master data of the generator (three guards on the day shift with its cut
// hour at 05:00, four clients, two services, a cut type, a company holiday on
// 3 March) plus, by hand: a reader that changes hands, two guards without
// shift (one with the night cut), and a schedule-control pair (a guard's
// point, a client's fixed reader).
class ProcedimientosPresencia : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        prueba::OpcionesDatosPresencia o;
        o.desde = QDate(2026, 3, 2);
        o.dias = 2;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error, false)) << error.toStdString();
        a_ = d_.operarios[0];
        b_ = d_.operarios[1];
        c_ = d_.operarios[2];
        operarios_ = {{a_, "A"}, {b_, "B"}, {c_, "C"}};
        clientes_ = {{kCorte, "CORTE"}, {0, "0"}};
        for (int i = 0; i < d_.clientes.size(); ++i)
            clientes_.insert(d_.clientes[i], QStringLiteral("c%1").arg(i));
        for (int i = 0; i < d_.servicios.size(); ++i)
            servicios_.insert(d_.servicios[i], QStringLiteral("s%1").arg(i));
        // Reader of B goes to C on 3 March.
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, c_, QDate(2026, 3, 3), kPrimerLector + 1, 0));
        // D: no shift, night cut; E: no shift, no night cut.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(
            db(), "insert into workers (name, nightcut, disabled) values ('Operario D', 'T', 'F') returning code", &d2_));
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(
            db(), "insert into workers (name, nightcut, disabled) values ('Operario E', 'F', 'F') returning code", &e_));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, d2_, QDate(2026, 1, 1), 600, 0));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, e_, QDate(2026, 1, 1), 601, 0));
        operarios_.insert(d2_, "D");
        operarios_.insert(e_, "E");
        // Schedule control: A carries point 40000, D point 40001; client 0 has the clock 700.
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, a_, QDate(2026, 1, 1), 0, 40000));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, d2_, QDate(2026, 1, 1), 0, 40001));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[0], 0, QDate(2026, 1, 1), 700, 0));
    }

    void lectura(int lector, qint64 punto, const char* cuando, int orden = 1, bool manual = false)
    {
        // "dd HH:mm" of March 2026
        const QString texto = QString::fromLatin1(cuando);
        const QDateTime t(QDate(2026, 3, texto.left(2).toInt()), QTime::fromString(texto.mid(3), "HH:mm"));
        ASSERT_TRUE(t.isValid()) << cuando;
        QString error;
        ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, lector, punto, t, orden, manual, &error))
            << error.toStdString();
    }

    static QString nombre(const QHash<int, QString>& h, int codigo) { return h.value(codigo, QString::number(codigo)); }

    // Each row as "guard dd HH:mm type client [service] cut journey/stay(min) previous vacation".
    QStringList filas(const QString& sql, bool conServicio = true)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
        QStringList r;
        while (Siguiente(q)) {
            QString s = nombre(operarios_, q.value("worker").toInt())
                        + q.value("datetime").toDateTime().toString(" dd HH:mm ") + TextoBD(q.value("rtype")) + " "
                        + nombre(clientes_, q.value("client").toInt());
            if (conServicio && q.value("service").toInt() > 0)
                s += "/" + nombre(servicios_, q.value("service").toInt());
            s += QStringLiteral(" %1 %2").arg(q.value("cut").toInt()).arg(std::lround(q.value("interval").toDouble() * 1440));
            if (conServicio)
                s += " " + nombre(clientes_, q.value("prevcli").toInt());
            s += QStringLiteral(" v%1").arg(q.value("vacation").toInt());
            r << s;
        }
        return r;
    }

    prueba::DatosPresencia d_;
    int a_ = 0, b_ = 0, c_ = 0, d2_ = 0, e_ = 0;
    QHash<int, QString> operarios_, clientes_, servicios_;
};

TEST_F(ProcedimientosPresencia, Regs4pcEmparejaEntradasYSalidasPorOperario)
{
    const int la = kPrimerLector, lb = kPrimerLector + 1;
    const qint64 p0 = kPrimerPuntoCliente, p1 = p0 + 1, p2 = p0 + 2, p3 = p0 + 3;
    // A: a visit with a second touch and a service, a journey, a cut, and an
    // evening presence that the 05:00 cut hour leaves without exit.
    lectura(la, p0, "02 08:00");
    lectura(la, p0, "02 08:02", 2);
    lectura(la, kPrimerPuntoServicio, "02 08:20", 3);
    lectura(la, p0, "02 09:00", 4);
    lectura(la, p1, "02 09:15", 5);
    lectura(la, p1, "02 10:00", 6);
    lectura(la, kPrimerPuntoCorte, "02 10:05", 7);
    lectura(la, kPrimerPuntoCorte, "02 10:35", 8);
    lectura(la, p2, "02 23:00", 9);
    lectura(la, p2, "03 06:00", 10);
    lectura(la, p2, "03 06:30", 11);
    // The reader of B is C's from 3 March.
    lectura(lb, p0, "02 12:00");
    lectura(lb, p0, "03 12:00");
    // D (night cut) and E (none) across midnight.
    lectura(600, p3, "02 22:00");
    lectura(600, p3, "03 02:00");
    lectura(601, p3, "02 22:00");
    lectura(601, p3, "03 02:00");
    // Not anybody's: a reader nobody holds, a point nobody holds.
    lectura(999, p0, "02 13:00");
    lectura(la, 55555, "02 13:00", 12);
    ASSERT_FALSE(HasFatalFailure());

    const QStringList esperado = {
        "A 02 08:00 I c0 0 0 0 v0",
        "A 02 08:20 S c0/s0 0 0 0 v0",
        "A 02 09:00 O c0 0 60 0 v0",
        "A 02 09:15 I c1 0 15 c0 v0",
        "A 02 10:00 O c1 0 45 c0 v0",
        "A 02 10:05 I CORTE -1 5 c1 v0",
        "A 02 10:35 O CORTE 1 30 c1 v0",
        "A 02 23:00 I c2 0 745 CORTE v0",
        "A 03 06:00 I c2 0 0 0 v1",
        "A 03 06:30 O c2 0 30 0 v1",
        "B 02 12:00 I c0 0 0 0 v0",
        "C 03 12:00 I c0 0 0 0 v1",
        "D 02 22:00 I c3 0 0 0 v0",
        "D 03 02:00 I c3 0 0 0 v1",
        "E 02 22:00 I c3 0 0 0 v0",
        "E 03 02:00 O c3 0 240 0 v1",
    };
    EXPECT_EQ(Lineas(filas("select * from regs4pc('2.3.2026 00:00:00', '3.3.2026 23:59:59', 5, 0)")), Lineas(esperado));

    // Without a minimum presence the second touch closes the visit.
    const QStringList sinMinimo = filas("select * from regs4pc('2.3.2026 00:00:00', '2.3.2026 08:10:00', 0, 0)");
    EXPECT_EQ(Lineas(sinMinimo), Lineas(QStringList{"A 02 08:00 I c0 0 0 0 v0", "A 02 08:02 O c0 0 2 0 v0"}));

    // Past the period only the exit that closes an entry of the period counts.
    EXPECT_EQ(Lineas(filas("select * from regs4pc('2.3.2026 07:00:00', '2.3.2026 08:30:00', 5, 60)")),
              Lineas({"A 02 08:00 I c0 0 0 0 v0", "A 02 08:20 S c0/s0 0 0 0 v0", "A 02 09:00 O c0 0 60 0 v0"}));
    EXPECT_EQ(Lineas(filas("select * from regs4pc('2.3.2026 09:10:00', '2.3.2026 09:20:00', 0, 960)")),
              Lineas({"A 02 09:15 I c1 0 0 0 v0", "A 02 10:00 O c1 0 45 0 v0"}));

    // Names, manual flag and shift come along.
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec("select first 1 workername, clientname, turn, man from regs4pc('2.3.2026 00:00:00', "
                       "'2.3.2026 08:10:00', 0, 0)"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toString(), "Operario 1");
    EXPECT_EQ(q.value(1).toString(), "Cliente 1");
    EXPECT_EQ(q.value(2).toInt(), d_.turnos.first());
    EXPECT_EQ(TextoBD(q.value(3)), "F");

    // A cut is named after its type.
    ASSERT_TRUE(q.exec("select first 1 r.clientname, k.name from regs4pc('2.3.2026 10:00:00', '2.3.2026 10:40:00', 0, 0) r"
                       " join breakbuttons b on b.button = r.button join breaks k on k.code = b.break"
                       " where r.client = 999999999"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_FALSE(q.value(1).toString().isEmpty());
    EXPECT_EQ(q.value(0).toString(), q.value(1).toString());
}

TEST_F(ProcedimientosPresencia, Regs4hcEmparejaPorElPuntoDelOperarioYElFichadorDelCliente)
{
    const qint64 pa = 40000, pd = 40001;
    lectura(700, pa, "02 08:00");
    lectura(700, pa, "02 08:03", 2);    // a second touch within 5 minutes
    lectura(700, pa, "02 16:00", 3);
    lectura(700, pa, "02 23:00", 4);
    lectura(700, pa, "03 06:00", 5);    // past the 05:00 cut hour
    lectura(700, pa, "03 07:00", 6);
    lectura(700, pd, "02 22:00", 7);
    lectura(700, pd, "03 01:00", 8);    // past midnight, night cut
    lectura(701, pa, "02 12:00", 9);    // a clock nobody holds
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Lineas(filas("select * from regs4hc('2.3.2026 00:00:00', '3.3.2026 23:59:59', 5)", false)),
              Lineas({
                  "A 02 08:00 I c0 0 0 v0",
                  "A 02 16:00 O c0 0 480 v0",
                  "A 02 23:00 I c0 0 420 v0",
                  "A 03 06:00 I c0 0 0 v1",
                  "A 03 07:00 O c0 0 60 v1",
                  "D 02 22:00 I c0 0 0 v0",
                  "D 03 01:00 I c0 0 0 v1",
              }));
}

TEST_F(ProcedimientosPresencia, NassignSeñalaSoloLasLecturasSinPropietario)
{
    const qint64 p0 = kPrimerPuntoCliente;
    lectura(kPrimerLector, p0, "02 08:00");                 // owned reader and point
    lectura(kPrimerLector, kPrimerPuntoServicio, "02 08:10", 2);
    lectura(kPrimerLector, kPrimerPuntoCorte, "02 08:20", 3);
    lectura(700, 40000, "02 08:30", 4);                     // schedule: clock of a client, guard's point
    lectura(999, p0, "02 09:00");                           // reader nobody holds
    lectura(kPrimerLector, 55555, "02 09:10", 5, true);     // point nobody holds, typed by hand
    lectura(998, 55556, "02 09:20");                        // neither
    lectura(999, p0, "05 09:00", 2);                        // outside the period
    ASSERT_FALSE(HasFatalFailure());
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec("select t, button, reader, localdatetime, man from nassign('2.3.2026 00:00:00', "
                       "'3.3.2026 23:59:59') order by localdatetime, t"));
    QStringList r;
    while (Siguiente(q))
        r << QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(TextoBD(q.value(0)), q.value(1).toString(), q.value(2).toString(),
                      q.value(3).toDateTime().toString("HH:mm"), TextoBD(q.value(4)));
    EXPECT_EQ(Lineas(r), Lineas(QStringList{"R 10000 999 09:00 F", "B 55555 500 09:10 T", "B 55556 998 09:20 F",
                              "R 55556 998 09:20 F"}));
    // An assignment dated after the reading does not own it.
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, a_, QDate(2026, 3, 3), 999, 0));
    ASSERT_TRUE(q.exec("select count(*) from nassign('2.3.2026 00:00:00', '3.3.2026 23:59:59') where t = 'R'"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 2);
}

TEST_F(ProcedimientosPresencia, ServicedataPreciaPorContratoOPorServicio)
{
    const int c0 = d_.clientes[0], c1 = d_.clientes[1], s0 = d_.servicios[0], contrato = d_.contratos.first();
    // A line of the same contract for guard B alone.
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(
        db(), QStringLiteral("insert into contrdet (contract, service, worker, price, pricemode) values (%1, %2, %3, 30, 0)")
                  .arg(contrato)
                  .arg(s0)
                  .arg(b_)));
    // An expired contract of client 1 for the same service.
    int vencido = 0;
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(
        db(), QStringLiteral("insert into contracts (client, dini, dend, active, expired) values (%1, '1.1.2026', "
                             "'31.12.2026', 'T', 'T') returning code").arg(c1), &vencido));
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(
        db(), QStringLiteral("insert into contrdet (contract, service, worker, price, pricemode) values (%1, %2, 0, 99, 1)")
                  .arg(vencido)
                  .arg(s0)));
    struct Caso {
        const char* nombre;
        int cliente;
        const char* dia;
        int servicio;
        int operario;
        QString esperado;   // "name price ppv contract", empty for no row
    };
    const QString cont = QString::number(contrato);
    const Caso casos[] = {
        {"línea para cualquier operario", c0, "2.3.2026", s0, a_, "Servicio 1 25 T " + cont},
        {"línea del propio operario", c0, "2.3.2026", s0, b_, "Servicio 1 30 F " + cont},
        {"sin contrato: el servicio", c1, "2.3.2026", s0, a_, "Servicio 1 10 F 0"},
        {"fuera del periodo del contrato", c0, "1.1.2030", s0, a_, "Servicio 1 10 F 0"},
        {"servicio desconocido", c0, "2.3.2026", 9999, a_, ""},
    };
    for (const Caso& c : casos) {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QStringLiteral("select name, price, ppv, contract from servicedata(%1, '%2', %3, %4, 'T')")
                               .arg(c.cliente)
                               .arg(QString::fromLatin1(c.dia))
                               .arg(c.servicio)
                               .arg(c.operario)))
            << q.lastError().text().toStdString();
        const QString r = Siguiente(q) ? QStringLiteral("%1 %2 %3 %4")
                                         .arg(q.value(0).toString())
                                         .arg(q.value(1).toDouble())
                                         .arg(TextoBD(q.value(2)))
                                         .arg(q.value(3).toInt())
                                   : QString();
        EXPECT_EQ(r, c.esperado) << c.nombre;
    }
}

// The owners and the shift's cut hours asked once and kept: a second cut
// hour later the same day still splits, a point that changes hands at
// midnight counts for its new client, and the reader's new holder gets its
// readings from that day on.
TEST_F(ProcedimientosPresencia, Regs4pcSigueCambiosDeCorteYDePropietarioEnElDia)
{
    const int la = kPrimerLector, lb = kPrimerLector + 1;
    const qint64 p0 = kPrimerPuntoCliente, p1 = p0 + 1, p3 = p0 + 3;
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(
        db(), QStringLiteral("insert into turndet (turn, hini, hend, cut) values (%1, '14:00', null, 'T')").arg(d_.turnos.first())));
    // Point p3 passes to the second client on 3 March.
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[1], 0, QDate(2026, 3, 3), 0, p3));
    lectura(la, p0, "02 08:00");
    lectura(la, p1, "02 13:00", 2);
    lectura(la, p1, "02 15:00", 3);
    lectura(la, p1, "02 16:00", 4);
    lectura(la, p1, "02 17:00", 5);
    lectura(lb, p0, "02 12:00");
    lectura(lb, p0, "02 12:30", 2);
    lectura(lb, p0, "03 12:00", 3);
    lectura(601, p3, "02 22:00");
    lectura(601, p3, "03 02:00", 2);
    lectura(601, p3, "03 03:00", 3);
    ASSERT_FALSE(HasFatalFailure());

    const QStringList esperado = {
        "A 02 08:00 I c0 0 0 0 v0",
        "A 02 13:00 I c1 0 0 c0 v0",
        "A 02 15:00 I c1 0 0 0 v0",
        "A 02 16:00 O c1 0 60 0 v0",
        "A 02 17:00 I c1 0 60 c1 v0",
        "B 02 12:00 I c0 0 0 0 v0",
        "B 02 12:30 O c0 0 30 0 v0",
        "C 03 12:00 I c0 0 0 0 v1",
        "E 02 22:00 I c3 0 0 0 v0",
        "E 03 02:00 I c1 0 0 c3 v1",
        "E 03 03:00 O c1 0 60 c3 v1",
    };
    EXPECT_EQ(Lineas(filas("select * from regs4pc('2.3.2026 00:00:00', '3.3.2026 23:59:59', 5, 0)")), Lineas(esperado));
}
}  // namespace
