// The services a reading may belong to must be the rows the cycle controls,
// over the week of servicios_semana.h with the database's clock held:
//   - KORMANT: the presence services of the reading's client, worked out
//     from the client's own rows, against the statement over the cycle's
//     whole list they replace (br_getservices filtered by client and
//     identification by readings, ordered by timestatus), row by row and in
//     order, for a client with every kind of row, a client of the same rows
//     with some identified otherwise, and a client with none; with what the
//     reading then takes of each row (calendar mode, service day, the row's
//     own columns, its workers); and also with the statement prepared once
//     for the whole walk; and the reading's whole look-up in one statement
//     (BuscarLecturaPresencia: client and worker by the reader's and the
//     point's assignments, the same rows, each with its control row of the
//     service day) against the look-ups one by one;
//   - KORSEC: the services expecting a contact at a point (br_getcpos, as
//     ObtenerDatosPunto runs it), active ones, against the cycle's rows of
//     the services of that point.
#include "korcentral/engine/contactos.h"
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/servicios_semana.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace central {

namespace {

using quorvex::Clase;

std::string Juntas(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

// Every column of every row, nulls marked, times to the second.
QStringList Filas(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QStringList r;
    QSqlQuery q = Ejecutar(db, sql, valores);
    while (Siguiente(q)) {
        QStringList c;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            c << (v.isNull() ? QStringLiteral("null")
                  : v.metaType().id() == QMetaType::QTime ? v.toTime().toString(QStringLiteral("HH:mm:ss"))
                  : v.metaType().id() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                           : TextoBD(v));
        }
        r << c.join(QLatin1Char('|'));
    }
    return r;
}

QString Texto(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("null"); }
QString Texto(const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("null"); }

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
        // Workers: the day rows have worker 21, the night rows 22, the
        // one-date rows both; the other rows have none.
        Sql(QStringLiteral("insert into workers (code, name) values (21, 'Juan')"));
        Sql(QStringLiteral("insert into workers (code, name) values (22, 'Ana')"));
        Sql(QStringLiteral("insert into br_ops (service, op, tel, term) select service, 21, '0', 'a' from br_services "
                           "where mod(service, 100) between 11 and 17 or mod(service, 100) in (40, 41)"));
        Sql(QStringLiteral("insert into br_ops (service, op, tel, term) select service, 22, '0', 'a' from br_services "
                           "where mod(service, 100) between 21 and 27 or mod(service, 100) in (40, 41)"));
        // Reader 1 is worker 21's; point 700 + client is at the client's site.
        // Control rows on every other service day, read with the rows.
        Sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, 21, '2000-01-01', 1, 0)"));
        for (int cliente : {7, 8, 9})
            Sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (%1, 0, '2000-01-01', 0, %2)")
                    .arg(cliente)
                    .arg(700 + cliente));
        // A service has one control row: here of its day of the walk's week
        // (a one-date row's own date), for two services of three.
        Sql(QStringLiteral("delete from br_control"));
        Ejecutar(db_,
                 QStringLiteral("insert into br_control (service, cdate, status, firstcontact) "
                                "select service, iif(coalesce(wday, 0) = 0, wdate, dateadd(wday - 1 day to cast(? as date))), "
                                "mod(service, 5), cast(? as timestamp) from br_services "
                                "where mod(service, 3) <> 0 and (coalesce(wday, 0) <> 0 or wdate is not null)"),
                 {prueba::kLunesSemana, QDateTime(prueba::kLunesSemana, QTime(8, 15))});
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
    int filas = 0, empates = 0, controles = 0, tomadas = 0;
    prueba::RecorrerSemana([&](const QDateTime&, int imin, int emin) {
        if (kormant) {
            for (int cliente : {7, 8, 9}) {
                SCOPED_TRACE(cliente);
                // The rows as the statement that listed every service found
                // them, in its order.
                const QStringList antes =
                    Filas(db_,
                          QStringLiteral("select service, servname, timestatus from br_getservices(?, ?) "
                                         "where service > 0 and identoper = 3 and client = ? order by timestatus"),
                          {imin, emin, cliente});
                // What the reading then takes of each row: the calendar mode
                // and service day the cycle and the console see, the row's
                // own columns (a null weekday or minimum presence read as 0),
                // and its workers (worker 21 reads).
                const QStringList columnas =
                    Filas(db_,
                          QStringLiteral("select g.service, g.calmode, p.rcdate, coalesce(s.wday, 0), s.wdate, s.hini, coalesce(s.minpres, 0), "
                                         "(select count(*) from br_ops o where o.service = g.service), "
                                         "(select count(*) from br_ops o where o.service = g.service and o.op = 21) "
                                         "from br_getservices(?, ?) g join br_services s on s.service = g.service "
                                         "join br_servpant(?, ?) p on p.rservice = g.service "
                                         "where g.service > 0 and g.identoper = 3 and g.client = ? order by g.service"),
                          {imin, emin, imin, emin, cliente});
                for (SentenciasPreparadas* s : {static_cast<SentenciasPreparadas*>(nullptr), &sentencias}) {
                    SCOPED_TRACE(s ? "statements kept over the walk" : "statements prepared for each look-up");
                    const std::vector<ServicioPresencia> encontradas = ServiciosPresenciaCliente(db_, cliente, 21, imin, emin, s);
                    QStringList ahora;
                    std::map<int, QString> porServicio;
                    int anterior = -1;
                    for (const ServicioPresencia& p : encontradas) {
                        ahora << QStringLiteral("%1|%2|%3").arg(p.servicio).arg(p.nombre).arg(p.timestatus);
                        porServicio[p.servicio] = QStringList{QString::number(p.servicio), p.calmode ? QString::number(*p.calmode)
                                                                                                     : QStringLiteral("null"),
                                                              Texto(p.cdate), QString::number(p.wday), Texto(p.wdate),
                                                              Texto(p.hini), QString::number(p.minpres),
                                                              QString::number(p.operarios), p.delOperario ? "1" : "0"}
                                                      .join(QLatin1Char('|'));
                        if (!s)
                            empates += p.timestatus == anterior;
                        anterior = p.timestatus;
                    }
                    EXPECT_EQ(Juntas(ahora), Juntas(antes));
                    QStringList suyas;
                    for (const auto& [servicio, linea] : porServicio)
                        suyas << linea;
                    EXPECT_EQ(Juntas(suyas), Juntas(columnas));

                    // The whole look-up in one statement finds the same.
                    const QDateTime hora = Ahora();
                    const ClienteOperario co = LocalizarClienteOperario(db_, 1, 700 + cliente, hora, s);
                    const LecturaPresencia lp = BuscarLecturaPresencia(db_, 1, 700 + cliente, hora.date(), imin, emin, s);
                    EXPECT_EQ(lp.co.cliente, cliente);
                    EXPECT_EQ(lp.co.operario, 21);
                    EXPECT_EQ(lp.co.nombreCliente, co.nombreCliente);
                    EXPECT_EQ(lp.co.nombreOperario, co.nombreOperario);
                    EXPECT_EQ(lp.co.nombreOperario, QStringLiteral("Juan"));
                    ASSERT_EQ(lp.servicios.size(), encontradas.size());
                    ASSERT_EQ(lp.controles.size(), encontradas.size());
                    for (size_t i = 0; i < encontradas.size(); ++i) {
                        const ServicioPresencia& a = encontradas[i];
                        const ServicioPresencia& b = lp.servicios[i];
                        SCOPED_TRACE(a.servicio);
                        EXPECT_EQ(b.servicio, a.servicio);
                        EXPECT_EQ(b.nombre, a.nombre);
                        EXPECT_EQ(b.timestatus, a.timestatus);
                        EXPECT_EQ(b.calmode, a.calmode);
                        EXPECT_EQ(b.wday, a.wday);
                        EXPECT_EQ(b.wdate, a.wdate);
                        EXPECT_EQ(b.hini, a.hini);
                        EXPECT_EQ(b.minpres, a.minpres);
                        EXPECT_EQ(b.cdate, a.cdate);
                        EXPECT_EQ(b.operarios, a.operarios);
                        EXPECT_EQ(b.delOperario, a.delOperario);
                        const QStringList control =
                            Filas(db_, QStringLiteral("select status, firstcontact, cdate from br_control where service = ? and cdate = ?"),
                                  {a.servicio, a.cdate});
                        const std::optional<ControlPresencia>& k = lp.controles[i];
                        const QStringList leido =
                            k ? QStringList{QStringLiteral("%1|%2|%3").arg(k->estado).arg(TextoBD(k->primerContacto), Texto(k->fecha))}
                              : QStringList{};
                        EXPECT_EQ(Juntas(leido), Juntas(control));
                        controles += k.has_value();
                    }

                    // The one-row look-up a reading runs takes the row the
                    // walk over that list takes: the first among whose
                    // workers the worker is, else the first without workers.
                    const LecturaServicioPresencia una = BuscarServicioLectura(db_, 1, 700 + cliente, hora.date(), imin, emin, s);
                    EXPECT_EQ(una.co.cliente, lp.co.cliente);
                    EXPECT_EQ(una.co.operario, lp.co.operario);
                    EXPECT_EQ(una.co.nombreCliente, lp.co.nombreCliente);
                    EXPECT_EQ(una.co.nombreOperario, lp.co.nombreOperario);
                    std::optional<size_t> tomada;
                    for (size_t i = 0; i < lp.servicios.size() && !tomada; ++i)
                        if (lp.servicios[i].delOperario)
                            tomada = i;
                    for (size_t i = 0; i < lp.servicios.size() && !tomada; ++i)
                        if (lp.servicios[i].operarios == 0)
                            tomada = i;
                    ASSERT_EQ(una.servicio.has_value(), tomada.has_value());
                    if (tomada) {
                        const ServicioPresencia& a = lp.servicios[*tomada];
                        EXPECT_EQ(una.servicio->servicio, a.servicio);
                        EXPECT_EQ(una.servicio->nombre, a.nombre);
                        EXPECT_EQ(una.servicio->calmode, a.calmode);
                        EXPECT_EQ(una.servicio->wday, a.wday);
                        EXPECT_EQ(una.servicio->wdate, a.wdate);
                        EXPECT_EQ(una.servicio->hini, a.hini);
                        EXPECT_EQ(una.servicio->minpres, a.minpres);
                        EXPECT_EQ(una.servicio->cdate, a.cdate);
                        const std::optional<ControlPresencia>& k = lp.controles[*tomada];
                        ASSERT_EQ(una.control.has_value(), k.has_value());
                        if (k) {
                            EXPECT_EQ(una.control->estado, k->estado);
                            EXPECT_EQ(una.control->primerContacto, k->primerContacto);
                            EXPECT_EQ(una.control->fecha, k->fecha);
                        }
                        tomadas += lp.servicios.size() > 1;
                    }
                }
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
        EXPECT_GT(controles, 50);
        EXPECT_GT(tomadas, 0);   // a row taken among several
        // A reading of nobody's reader at nobody's point: no client, no rows.
        const LecturaPresencia nadie = BuscarLecturaPresencia(db_, 2, 999, Ahora().date(), 0, 5);
        EXPECT_EQ(nadie.co.cliente, 0);
        EXPECT_EQ(nadie.co.operario, 0);
        EXPECT_TRUE(nadie.servicios.empty());
        const ClienteOperario co = LocalizarClienteOperario(db_, 2, 999, Ahora());
        EXPECT_EQ(nadie.co.nombreCliente, co.nombreCliente);
        EXPECT_EQ(nadie.co.nombreOperario, co.nombreOperario);
        const LecturaServicioPresencia ninguna = BuscarServicioLectura(db_, 2, 999, Ahora().date(), 0, 5);
        EXPECT_EQ(ninguna.co.cliente, 0);
        EXPECT_EQ(ninguna.co.operario, 0);
        EXPECT_FALSE(ninguna.servicio.has_value());
        EXPECT_EQ(ninguna.co.nombreCliente, co.nombreCliente);
    }
}

INSTANTIATE_TEST_SUITE_P(Clases, ContactosSemana, ::testing::Values(quorvex::M, quorvex::S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == quorvex::M ? "KORMANT" : "KORSEC"); });

}  // namespace

}  // namespace central
