// The console reloads from the services of now worked out in the program
// instead of running br_servpant. The windows read the rows' values by name
// and type (status texts, alerts, sorts, filters, the detail strip), so the
// rows must be the procedure's to the last null and type: over a week with
// the database's clock held, in both editions, the model loaded from the
// procedure and the one loaded from the kept services of now hold the same
// columns and values, and a load of one over the other changes nothing. A
// reload after a committed change shows it.
#include "korcentral/core/modelo_servicios.h"
#include "korcentral/core/servicios_ahora.h"
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/reloj_fijo.h"
#include "tests/support/servicios_semana.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace central {

namespace {

using quorvex::Clase;

// A value with its type, nulls marked; times and timestamps to the
// millisecond with their time spec; texts as they are or (`sinBlancos`)
// without the blanks that pad them.
QString TextoValor(const QVariant& v, bool sinBlancos)
{
    QString t = QString::fromLatin1(v.metaType().name()) + QLatin1Char('=');
    if (v.isNull())
        return t + QStringLiteral("null");
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime f = v.toDateTime();
        return t + f.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('/') + QString::number(f.timeSpec());
    }
    case QMetaType::QTime: return t + v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QString: return t + QLatin1Char('"') + (sinBlancos ? TextoBD(v) : v.toString()) + QLatin1Char('"');
    default: return t + v.toString();
    }
}

// Everything the windows can read of a loaded model: the columns' names and
// types, every value of every row, and each row's status and alert.
QStringList Volcado(const TModeloServicios& m, bool sinBlancos = false)
{
    QStringList r;
    const QSqlRecord columnas = m.Fila(-1);
    QStringList cab;
    for (int c = 0; c < columnas.count(); ++c)
        cab << columnas.fieldName(c) + QLatin1Char(':') + QString::fromLatin1(columnas.field(c).metaType().name());
    r << cab.join(QLatin1Char(' '));
    for (int f = 0; f < m.Filas(); ++f) {
        QStringList fila;
        for (int c = 0; c < columnas.count(); ++c)
            fila << columnas.fieldName(c).toLower() + QLatin1Char(':') + TextoValor(m.Valor(f, c), sinBlancos);
        fila << QStringLiteral("estado=") + m.Estado(f).texto + QLatin1Char('/') + QString::number(m.Estado(f).icono)
                    + (m.EnAlerta(f) ? QStringLiteral("/alerta") : QString());
        r << fila.join(QLatin1Char('|'));
    }
    return r;
}

std::string Lineas(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

// Each edition on a database of its own, in a child whose clock the test moves.
class ConsolaServiciosAhora : public ::testing::TestWithParam<Clase>, protected prueba::BaseDeUnaClase {
protected:
    void SetUp() override
    {
        Abrir(GetParam(), QStringLiteral("consola-"));
        kormant_ = GetParam() == quorvex::M;
    }
    void TearDown() override { Cerrar(); }

    // A definition row: the usual values, `otros` overriding or adding
    // columns (a null QVariant of a type writes a null).
    void alta(int s, const QVariant& wday, const QVariant& wdate, const QTime& ini, const QTime& fin, bool noche,
              QVariantMap otros = {})
    {
        QVariantMap v{{"service", s},
                      {"client", 7},
                      {"clientname", QStringLiteral("Cliente")},
                      {"servname", QStringLiteral("S%1").arg(s)},
                      {"wday", wday},
                      {"wdate", wdate},
                      {"hini", ini.isValid() ? QVariant(ini) : QVariant(QMetaType(QMetaType::QTime))},
                      {"hend", fin.isValid() ? QVariant(fin) : QVariant(QMetaType(QMetaType::QTime))},
                      {"night", QString::fromLatin1(noche ? "T" : "F")},
                      {"bractive", QStringLiteral("T")},
                      {"disabled", QStringLiteral("F")},
                      {"zone", QStringLiteral("Norte")},
                      {"elap", 8.5},
                      {"inimargin", 10},
                      {"interval", 60},
                      {"reqsep", 5},
                      {"reqmax", 3},
                      {"mode", 1},
                      {"endmargin", 15},
                      {"endall", QStringLiteral("T")},
                      {"ncorder", QString::fromLatin1(s % 3 ? "F" : "T")},
                      {"ncsep", 20},
                      {"days", 127},
                      {"brcode", s % 2 ? QVariant(QStringLiteral("DEL%1").arg(s)) : QVariant(QMetaType(QMetaType::QString))}};
        if (kormant_) {
            v.insert("lh", QTime(9, 30));
            v.insert("minpres", 15);
            v.insert("identoper", 3);
        }
        for (auto it = otros.cbegin(); it != otros.cend(); ++it)
            if (kormant_ || (it.key() != "lh" && it.key() != "minpres"))
                v.insert(it.key(), it.value());
        QStringList marcas;
        for (int i = 0; i < v.size(); ++i)
            marcas << QStringLiteral("?");
        Sql(QStringLiteral("insert into br_services (%1) values (%2)").arg(v.keys().join(", "), marcas.join(", ")), v.values());
    }
    void dia(int s, const QDate& fecha, const QVariant& modo, const QVariant& ini, const QVariant& fin, const QVariant& comentario)
    {
        Sql(QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) "
                           "values (?, ?, ?, 7, ?, ?, ?, ?)"),
            {s, fecha.year(), fecha, modo, ini, fin, comentario});
    }
    // A control row with every column, or (`nulos`) with only its day.
    void control(int s, const QDate& fecha, int estado, bool nulos = false)
    {
        if (nulos) {
            Sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax) "
                               "values (?, ?, null, null, null, null)"),
                {s, fecha});
            return;
        }
        const QDateTime base(fecha, QTime(8, 15, 42, 125));
        Sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax, ncadvised, "
                           "dayadvised, firstcontact, lastcontact, nextcontact, lastadvice) "
                           "values (?, ?, ?, 2, 1, 3, ?, ?, ?, ?, ?, ?)"),
            {s, fecha, estado, QString::fromLatin1(s % 3 ? "T" : "F"), QString::fromLatin1(s % 2 ? "T" : "F"), base,
             base.addSecs(3600), base.addSecs(5400), base.addSecs(600)});
    }

    // The model loaded from br_servpant.
    void cargarConsulta(TModeloServicios& m, int imin, int emin)
    {
        QSqlQuery q = Ejecutar(db_, ConsultaServiciosPant(!kormant_), {imin, emin});
        m.Cargar(q, !kormant_);
    }

    bool kormant_ = false;
};

// The shared week of services (day, night and late rows of every weekday,
// one-date rows, rows without hours, calendar entries of every kind, control
// rows of the service day and of other days), and beside it: nulls in every
// nullable column the console shows, empty texts beside null ones, clients
// without a zone or with a negative one (KORMANT), calendar entries without
// a comment, and control rows with null columns.
TEST_P(ConsolaServiciosAhora, LasFilasSonLasDelProcedimientoYUnCambioSeVe)
{
    const QDate lunes = prueba::kLunesSemana;
    KOR_EN_LA_SEMANA();
    ASSERT_TRUE(db_.isOpen());
    {
        Transaccion t(db_);
        prueba::InsertarSemanaServicios(db_, GetParam());
        t.confirmar();
    }
    if (kormant_) {
        Sql("insert into clients (code, name, zone) values (8, 'Sin zona', null)");
        Sql("insert into clients (code, name, zone) values (9, 'Otro', -12)");
    }
    const QVariant sinFecha(QMetaType(QMetaType::QDate));
    const QVariant sinEntero(QMetaType(QMetaType::Int));
    const QVariant sinTexto(QMetaType(QMetaType::QString));
    const QVariant sinHora(QMetaType(QMetaType::QTime));
    const QVariant sinDoble(QMetaType(QMetaType::Double));
    // Nulls everywhere they can be, every day from 07:00 to 12:00.
    const QVariantMap nulos{{"client", sinEntero}, {"clientname", sinTexto}, {"zone", sinTexto},  {"night", sinTexto},
                            {"elap", sinDoble},    {"inimargin", sinEntero}, {"interval", sinEntero}, {"reqsep", sinEntero},
                            {"reqmax", sinEntero}, {"mode", sinEntero},      {"endmargin", sinEntero}, {"endall", sinTexto},
                            {"ncorder", sinTexto}, {"ncsep", sinEntero},     {"days", sinEntero},     {"brcode", sinTexto},
                            {"lh", sinHora},       {"minpres", sinEntero}};
    for (int d = 1; d <= 7; ++d)
        alta(50 + d, d, sinFecha, QTime(7, 0), QTime(12, 0), false, nulos);
    // Empty texts, and clients without a zone or with a negative one (KORMANT).
    for (int d = 1; d <= 7; ++d)
        alta(60 + d, d, sinFecha, QTime(6, 0), QTime(23, 0), false,
             {{"servname", QString("")}, {"brcode", QString("")}, {"clientname", QString("")}, {"zone", QString("")},
              {"client", d % 2 ? 8 : 9}});

    dia(52, lunes.addDays(1), 0, sinHora, sinHora, sinTexto);                  // excluded, no comment
    dia(53, lunes.addDays(2), 1, QTime(8, 0), QTime(9, 0), sinTexto);          // alternative hours, no comment
    dia(54, lunes.addDays(3), 1, QTime(11, 0), QTime(13, 0), "Nulos");         // alternative hours

    control(16, lunes.addDays(5), 2);        // Saturday's day row, mode 1 without hours
    control(24, lunes.addDays(3), 1);        // Thursday's excluded night row
    for (int d = 1; d <= 7; ++d)
        control(50 + d, lunes.addDays(d - 1), 0, d % 2);   // of the day, with null columns or not
    for (int d = 1; d <= 7; ++d)
        control(60 + d, lunes.addDays(d), 1);              // of the next day: never shown

    TModeloServicios porConsulta, porAhora;
    int filas = 0, conControl = 0, alternativas = 0, excluidas = 0, deOtroDia = 0, fallos = 0;
    prueba::RecorrerSemana([&](const QDateTime&, int imin, int emin) {
        cargarConsulta(porConsulta, imin, emin);
        // One kept services of now for the whole walk, as the console keeps it.
        porAhora.Recargar(db_, imin, emin, !kormant_);
        // The first differences are enough to tell what differs.
        const QStringList esperado = Volcado(porConsulta);
        if (fallos < 2) {
            EXPECT_EQ(Lineas(Volcado(porAhora)), Lineas(esperado));
            fallos += Volcado(porAhora) != esperado;
        }

        // The query's rows loaded over by the services of now: not a value,
        // type or row changes, nothing is signalled.
        QSignalSpy reinicios(&porConsulta, &QAbstractItemModel::modelReset);
        QSignalSpy cambios(&porConsulta, &QAbstractItemModel::dataChanged);
        FilasServiciosAhora fuente(*porAhora.Ahora(), !kormant_);
        EXPECT_FALSE(porConsulta.Cargar(fuente, !kormant_));
        EXPECT_EQ(porConsulta.ColumnasCambiadas(), 0u);
        EXPECT_EQ(reinicios.count() + cambios.count(), 0);

        filas += porAhora.Filas();
        const int cStatus = porAhora.Columna(QStringLiteral("rstatus"));
        const int cCalmode = porAhora.Columna(QStringLiteral("rcalmode"));
        for (int f = 0; f < porAhora.Filas(); ++f) {
            const int s = porAhora.Servicio(f);
            conControl += !porAhora.Valor(f, cStatus).isNull();
            alternativas += porAhora.Valor(f, cCalmode) == QVariant(1);
            excluidas += porAhora.Valor(f, cCalmode) == QVariant(0);
            deOtroDia += (s == 13 || s > 60) && porAhora.Valor(f, cStatus).isNull();
        }
    });
    // The walk met every kind of row it is meant to compare.
    EXPECT_GT(filas, 300);
    EXPECT_GT(conControl, 20);
    EXPECT_GT(alternativas, 5);
    EXPECT_GT(excluidas, 5);
    EXPECT_GT(deOtroDia, 10);

    // Committed changes of each source of the rows show at the next reload
    // of the kept services of now: a definition, a control row, a calendar
    // entry, a client's zone (KORMANT) and a control row gone.
    prueba::MoverReloj(QDateTime(lunes.addDays(3), QTime(7, 40, 30)));
    porAhora.Recargar(db_, 30, 20, !kormant_);
    const auto fila = [&](int servicio) {
        for (int f = 0; f < porAhora.Filas(); ++f)
            if (porAhora.Servicio(f) == servicio)
                return f;
        return -1;
    };
    const auto valor = [&](int servicio, const char* campo) {
        const int f = fila(servicio);
        return f < 0 ? QVariant(QStringLiteral("(no row)")) : porAhora.Valor(f, porAhora.Columna(QString::fromLatin1(campo)));
    };
    const auto igualQueConsulta = [&] {
        cargarConsulta(porConsulta, 30, 20);
        EXPECT_EQ(Lineas(Volcado(porAhora)), Lineas(Volcado(porConsulta)));
    };
    ASSERT_GE(fila(14), 0);
    EXPECT_EQ(valor(14, "rstatus"), QVariant(3));

    Sql("update br_services set servname = 'Cambiado' where service = 14");
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_EQ(valor(14, "rservname"), QVariant(QStringLiteral("Cambiado")));
    igualQueConsulta();

    Sql("update br_control set status = 1, ncadvised = null where service = 14");
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_EQ(valor(14, "rstatus"), QVariant(1));
    EXPECT_TRUE(valor(14, "rncadvised").isNull());
    igualQueConsulta();

    // Calendar entries: other alternative hours, a new exclusion.
    Sql("update days_br set althini = '07:30:00', althend = '10:00:00' where code = 14");
    dia(64, lunes.addDays(3), 0, sinHora, sinHora, "Cambio");
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_EQ(valor(14, "rhini"), QVariant(QTime(7, 30)));
    EXPECT_EQ(valor(64, "rcalmode"), QVariant(0));
    EXPECT_EQ(valor(64, "rcalcomment"), QVariant(QStringLiteral("Cambio")));
    igualQueConsulta();

    // A new definition row comes into the grid.
    EXPECT_EQ(fila(70), -1);
    alta(70, 4, sinFecha, QTime(7, 0), QTime(9, 0), false);
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_EQ(valor(70, "rservname"), QVariant(QStringLiteral("S70")));
    igualQueConsulta();

    if (kormant_) {
        Sql("update clients set zone = 5 where code = 7");
        porAhora.Recargar(db_, 30, 20, !kormant_);
        EXPECT_EQ(valor(14, "rzone"), QVariant(QStringLiteral("5")));
    } else {
        Sql("update br_services set zone = 'Sur' where service = 14");
        porAhora.Recargar(db_, 30, 20, !kormant_);
        EXPECT_EQ(valor(14, "rzone"), QVariant(QStringLiteral("Sur")));
    }
    igualQueConsulta();

    Sql("delete from br_control where service = 14");
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_TRUE(valor(14, "rstatus").isNull());
    EXPECT_EQ(valor(14, "rstatus").metaType().id(), QMetaType::Int);
    igualQueConsulta();

    // Texts kept with blanks at their end come without them (the kept
    // definitions hold them so for the cycle): the values differ by those
    // blanks alone, and the console shows, sorts and filters texts without
    // them, so all it shows is the same.
    alta(71, 4, sinFecha, QTime(7, 0), QTime(9, 0), false,
         {{"servname", QStringLiteral("Ana  ")}, {"clientname", QStringLiteral("Cli ")}, {"brcode", QStringLiteral("B1  ")},
          {"zone", QStringLiteral("Sur  ")}});
    porAhora.Recargar(db_, 30, 20, !kormant_);
    cargarConsulta(porConsulta, 30, 20);
    EXPECT_EQ(Lineas(Volcado(porAhora, true)), Lineas(Volcado(porConsulta, true)));
    EXPECT_EQ(valor(71, "rservname"), QVariant(QStringLiteral("Ana")));

    // The service leaves the grid when switched off.
    Sql("update br_services set disabled = 'T' where service = 14");
    porAhora.Recargar(db_, 30, 20, !kormant_);
    EXPECT_EQ(fila(14), -1);
    cargarConsulta(porConsulta, 30, 20);
    EXPECT_EQ(Lineas(Volcado(porAhora, true)), Lineas(Volcado(porConsulta, true)));
}

INSTANTIATE_TEST_SUITE_P(Ediciones, ConsolaServiciosAhora, ::testing::Values(quorvex::M, quorvex::S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == quorvex::M ? "KORMANT" : "KORSEC"); });

}  // namespace

}  // namespace central
