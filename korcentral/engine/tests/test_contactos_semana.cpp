// The services a reading may belong to must be the rows the cycle controls,
// over the week of servicios_semana.h with the database's clock held:
//   - KORMANT: the presence services of the reading's client, worked out
//     from the client's own rows, against the statement over the cycle's
//     whole list they replace (br_getservices filtered by client and
//     identification by readings, ordered by timestatus), row by row and in
//     order, for a client with every kind of row, a client of the same rows
//     with some identified otherwise, and a client with none; also with its
//     statement prepared once for the whole walk;
//   - KORSEC: the services expecting a contact at a point (br_getcpos, as
//     ObtenerDatosPunto runs it), active ones, against the cycle's rows of
//     the services of that point.
#include "korcentral/engine/contactos.h"
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/servicios_semana.h"

#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace central {

namespace {

using quorvex::Clase;

std::string Juntas(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

QStringList Filas(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QStringList r;
    QSqlQuery q = Ejecutar(db, sql, valores);
    while (q.next()) {
        QStringList c;
        for (int i = 0; i < 3; ++i)
            c << TextoBD(q.value(i));
        r << c.join(QLatin1Char('|'));
    }
    return r;
}

class ContactosSemana : public ::testing::TestWithParam<Clase>, protected prueba::BaseDeUnaClase {
protected:
    void SetUp() override { Abrir(GetParam(), QStringLiteral("contactos-semana-")); }
    void TearDown() override { Cerrar(); }
};

TEST_P(ContactosSemana, LosServiciosDeUnaLecturaSonLosDelCicloTodaLaSemana)
{
    KOR_EN_LA_SEMANA();
    ASSERT_TRUE(db_.isOpen());
    prueba::InsertarSemanaServicios(db_, GetParam());
    const bool kormant = GetParam() == quorvex::M;

    // The week's rows again under client 8 (codes + 100) with their
    // calendar entries, so that one client's look-up must leave the other's
    // rows and entries out.
    Sql(QStringLiteral("insert into clients (code, name, zone) values (8, 'Otro', %1)").arg(kormant ? "3" : "'Norte'"));
    Sql(QStringLiteral("insert into clients (code, name, zone) values (9, 'Sin servicios', %1)").arg(kormant ? "3" : "'Norte'"));
    QString columnas = QStringLiteral(
        "clientname, servname, wday, wdate, hini, hend, night, bractive, disabled, zone, elap, "
        "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, brcode");
    if (kormant)
        columnas += QStringLiteral(", lh, minpres, identoper");
    Sql(QStringLiteral("insert into br_services (service, client, %1) select service + 100, 8, %1 from br_services").arg(columnas));
    Sql(QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                       "select code + 100, cyear, cdate, type, mode, althini, althend, comment from days_br"));
    if (kormant) {
        // Some of client 8's rows are identified otherwise (or not at all).
        Sql(QStringLiteral("update br_services set identoper = 1 where client = 8 and mod(service, 3) = 0"));
        Sql(QStringLiteral("update br_services set identoper = null where client = 8 and mod(service, 3) = 1 and wday in (2, 4)"));
    } else {
        // Points: 500 on every row of client 7, 501 on every other row of
        // client 8, 502 on none.
        Sql(QStringLiteral("insert into br_buttons (service, button, buttonname) "
                           "select service, 500, 'Puerta' from br_services where client = 7"));
        Sql(QStringLiteral("insert into br_buttons (service, button, buttonname) "
                           "select service, 501, 'Patio' from br_services where client = 8 and mod(service, 2) = 0"));
    }

    // The look-up also runs with statements kept over the whole walk, as a
    // reply keeps them: a statement prepared once must read the clock anew
    // at every run.
    Transaccion transaccion(db_);
    SentenciasPreparadas sentencias(db_);
    int filas = 0, empates = 0;
    prueba::RecorrerSemana([&](const QDateTime&, int imin, int emin) {
        if (kormant) {
            for (int cliente : {7, 8, 9}) {
                SCOPED_TRACE(cliente);
                const QStringList antes =
                    Filas(db_,
                          QStringLiteral("select service, servname, timestatus from br_getservices(?, ?) "
                                         "where service > 0 and identoper = 3 and client = ? order by timestatus"),
                          {imin, emin, cliente});
                QStringList ahora;
                int anterior = -1;
                for (const ServicioPresencia& s : ServiciosPresenciaCliente(db_, cliente, imin, emin)) {
                    ahora << QStringLiteral("%1|%2|%3").arg(s.servicio).arg(s.nombre).arg(s.timestatus);
                    empates += s.timestatus == anterior;
                    anterior = s.timestatus;
                }
                EXPECT_EQ(Juntas(ahora), Juntas(antes));
                QStringList preparadas;
                for (const ServicioPresencia& s : ServiciosPresenciaCliente(db_, cliente, imin, emin, &sentencias))
                    preparadas << QStringLiteral("%1|%2|%3").arg(s.servicio).arg(s.nombre).arg(s.timestatus);
                EXPECT_EQ(Juntas(preparadas), Juntas(antes)) << "statements kept";
                filas += int(antes.size());
            }
        } else {
            for (qint64 punto : {500, 501, 502}) {
                SCOPED_TRACE(punto);
                const QStringList ciclo =
                    Filas(db_,
                          QStringLiteral("select g.service, b.buttonname, g.timestatus from br_getservices(?, ?) g "
                                         "join br_buttons b on b.service = g.service and b.button = ? order by g.service"),
                          {imin, emin, punto});
                const QStringList punto_ =
                    Filas(db_,
                          QStringLiteral("select service, buttonname, timestatus from br_getcpos(?, ?, ?) "
                                         "where bractive = 'T' order by service"),
                          {punto, imin, emin});
                EXPECT_EQ(Juntas(punto_), Juntas(ciclo));
                filas += int(ciclo.size());
            }
        }
    });
    transaccion.confirmar();
    // The walk met rows, and (KORMANT) rows of the same timestatus whose
    // order the look-up must keep.
    EXPECT_GT(filas, 300);
    if (kormant) {
        EXPECT_GT(empates, 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Clases, ContactosSemana, ::testing::Values(quorvex::M, quorvex::S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == quorvex::M ? "KORMANT" : "KORSEC"); });

}  // namespace

}  // namespace central
