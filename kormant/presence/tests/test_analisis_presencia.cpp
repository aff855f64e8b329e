// The presence analysis over hand-made readings on a real database: each case
// writes a few readings (and tweaks the master data or the filter), runs the
// analysis and compares the work tables and the observed journeys with the
// rows they must hold.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/analisis_presencia.h"
#include "kormant/presence/filtro_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QSpinBox>
#include <QTimeEdit>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const QDate kLunesAnalisis(2026, 3, 2);   // a Monday

// What a case works on: the generator's master data (three guards G0-G2 with
// readers 500-502 and default service S0, four clients C0-C3 with points
// 10000-10003, services S0-S1 with points 20000-20001, one cut point 30000;
// C0 has a contract for S0) and the analysis parameters (everything ticked,
// no shift, journeys on).
struct ContextoAnalisis {
    QSqlDatabase db;
    prueba::DatosPresencia d;
    TParametrosAnalisis p;
    std::map<int, int> orden;   // last rorder per reader

    // A reading of guard g at a point at hh:mm (of kLunesAnalisis unless given).
    void L(int g, qint64 punto, const char* hora, bool manual = false, QDate dia = kLunesAnalisis)
    {
        const int lector = prueba::kPrimerLector + g;
        QString error;
        ASSERT_TRUE(prueba::InsertarLecturaPrueba(db, d.serie, lector, punto,
                                                  QDateTime(dia, QTime::fromString(QLatin1String(hora), QStringLiteral("HH:mm"))),
                                                  ++orden[lector], manual, &error))
            << error.toStdString();
    }
    static qint64 C(int i) { return prueba::kPrimerPuntoCliente + i; }
    static qint64 S(int i) { return prueba::kPrimerPuntoServicio + i; }
    static constexpr qint64 K = prueba::kPrimerPuntoCorte;
    void Sql(const QString& sql, const QVariantList& valores = {}) { Ejecutar(db, sql, valores); }
};

// Work-table projections: times as hh:mm, durations in whole minutes.
QString HoraCol(const char* col) { return QStringLiteral("strftime('%H:%M', %1 + 2415018.5)").arg(QLatin1String(col)); }
QString MinutosCol(const char* col) { return QStringLiteral("cast(round(%1 * 1440) as integer)").arg(QLatin1String(col)); }

QString SqlPresenciasAnalisis(const QString& columnas)
{
    return QStringLiteral("select operario, cliente, ") + HoraCol("inicio") + QStringLiteral(", ") + HoraCol("fin") + QStringLiteral(", ")
           + columnas + QStringLiteral(" from pres_pun order by operario, fechahora");
}
QString SqlServiciosAnalisis(const QString& columnas)
{
    return QStringLiteral("select operario, cliente, ") + HoraCol("fechahora") + QStringLiteral(", servicio, ") + columnas
           + QStringLiteral(" from pres_servicios order by operario, fechahora, servicio");
}

struct CasoAnalisis {
    const char* nombre;
    std::function<void(ContextoAnalisis&)> preparar;
    QString sqlPresencias;
    QStringList presencias;
    QString sqlServicios;
    QStringList servicios;
    QStringList traslados;   // journeyhis: orig|dest|worker|hh:mm|minutes
};

std::ostream& operator<<(std::ostream& os, const CasoAnalisis& c) { return os << c.nombre; }

// Rows as printable texts for the failure messages.
std::vector<std::string> ImpresasAnalisis(const QStringList& l)
{
    std::vector<std::string> v;
    for (const QString& s : l)
        v.push_back(s.toStdString());
    return v;
}

QStringList FilasDeAnalisis(QSqlQuery& q)
{
    QStringList filas;
    while (Siguiente(q)) {
        QStringList v;
        for (int i = 0; i < q.record().count(); ++i)
            v << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
        filas << v.join(QLatin1Char('|'));
    }
    return filas;
}

class MotorAnalisisPresencia : public prueba::ConBaseDatos, public ::testing::WithParamInterface<CasoAnalisis> {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        ASSERT_TRUE(AbrirBaseTemporal());
        c_.db = db();
        prueba::OpcionesDatosPresencia o;
        o.desde = kLunesAnalisis;
        o.dias = 1;
        o.turnos = false;
        o.traslados = false;
        o.festivos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, c_.d, error, false)) << error.toStdString();
        TParametrosAnalisis& p = c_.p;
        p.desde = QDateTime(kLunesAnalisis, QTime(0, 0));
        p.hasta = QDateTime(kLunesAnalisis, QTime(23, 59));
        for (int i = 0; i < c_.d.operarios.size(); ++i) {
            TOperarioAnalisis op;
            op.codigo = c_.d.operarios[i];
            op.seleccionado = true;
            op.codigoAlternativo = QStringLiteral("O%1").arg(i + 1);
            op.servicioDefecto = c_.d.servicios[0];
            op.nombreServicioDefecto = QStringLiteral("Servicio 1");
            op.costeHora = 12.5;
            op.costeTraslado = 8;
            op.zona = 1;
            op.nombreZona = QStringLiteral("Zona 1");
            p.operarios.insert(op.codigo, op);
        }
        for (int i = 0; i < c_.d.clientes.size(); ++i) {
            TClienteAnalisis cl;
            cl.codigo = c_.d.clientes[i];
            cl.seleccionado = true;
            cl.codigoAlternativo = QStringLiteral("C%1").arg(i + 1);
            cl.zona = 1;
            cl.nombreZona = QStringLiteral("Zona 1");
            p.clientes.insert(cl.codigo, cl);
        }
    }
    void TearDown() override
    {
        c_.db = QSqlDatabase();
        CerrarBaseTemporal();
        prueba::ConBaseDatos::TearDown();
    }

    // "{G0}", "{C2}", "{S1}", "{K}", "{T0}" (first shift code) replaced by codes.
    QString Codigos(QString t) const
    {
        for (int i = 0; i < c_.d.operarios.size(); ++i)
            t.replace(QStringLiteral("{G%1}").arg(i), QString::number(c_.d.operarios[i]));
        for (int i = 0; i < c_.d.clientes.size(); ++i)
            t.replace(QStringLiteral("{C%1}").arg(i), QString::number(c_.d.clientes[i]));
        for (int i = 0; i < c_.d.servicios.size(); ++i)
            t.replace(QStringLiteral("{S%1}").arg(i), QString::number(c_.d.servicios[i]));
        for (int i = 0; i < c_.d.contratos.size(); ++i)
            t.replace(QStringLiteral("{N%1}").arg(i), QString::number(c_.d.contratos[i]));
        return t.replace(QStringLiteral("{K}"), QString::number(kCodigoClienteCorte));
    }
    QStringList Codigos(const QStringList& l) const
    {
        QStringList r;
        for (const QString& s : l)
            r << Codigos(s);
        return r;
    }
    static QStringList Trabajo(const QString& sql)
    {
        QSqlQuery q = Ejecutar(BaseTemporal(), sql);
        return FilasDeAnalisis(q);
    }
    QStringList Traslados() const
    {
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select orig, dest, worker, datetime, duration from journeyhis order by worker, datetime"));
        QStringList filas;
        while (Siguiente(q))
            filas << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(q.value(0).toInt())
                         .arg(q.value(1).toInt())
                         .arg(q.value(2).toInt())
                         .arg(q.value(3).toDateTime().toString(QStringLiteral("HH:mm")))
                         .arg(qRound(q.value(4).toDouble() * 1440));
        return filas;
    }

    ContextoAnalisis c_;
};

TEST_P(MotorAnalisisPresencia, DaLasFilasDeCadaCaso)
{
    const CasoAnalisis& caso = GetParam();
    caso.preparar(c_);
    ASSERT_FALSE(HasFatalFailure());
    TAnalisisPresencia a(db());
    const TResumenAnalisis r = a.AnalizarPresencias(c_.p);
    EXPECT_EQ(r.resultado, TResultadoAnalisis::Completo);
    EXPECT_FALSE(r.incompleto());
    EXPECT_EQ(ImpresasAnalisis(Trabajo(caso.sqlPresencias)), ImpresasAnalisis(Codigos(caso.presencias)));
    if (!caso.sqlServicios.isEmpty()) {
        EXPECT_EQ(ImpresasAnalisis(Trabajo(caso.sqlServicios)), ImpresasAnalisis(Codigos(caso.servicios)));
    }
    EXPECT_EQ(ImpresasAnalisis(Traslados()), ImpresasAnalisis(Codigos(caso.traslados)));
}

using CtxAnalisis = ContextoAnalisis;

const CasoAnalisis kCasosAnalisis[] = {
    {"PresenciaAbierta",
     [](CtxAnalisis& x) {
         // Never closed: no working time, so the service read in it is dropped;
         // the open alarm, except for a client without presence.
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::S(1), "08:10");
         x.L(1, CtxAnalisis::C(1), "08:00");
         x.p.clientes[x.d.clientes[1]].sinPresencia = true;
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, cont_servicios, ordenfin = orden"),
     {"{G0}|{C0}|08:00|08:00|0|1|0|1", "{G1}|{C1}|08:00|08:00|0|0|0|1"},
     SqlServiciosAnalisis("defecto"),
     {},
     {}},
    {"MaximoAlMinutoSinTurno",
     [](CtxAnalisis& x) {
         // No shift: "no asignado" and the configuration's 6 and 8 hours; six
         // hours to the minute is correct, one minute more is not. No service
         // read: the guard's default one, at the entry time, with C0's contract.
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "14:00");
         x.L(1, CtxAnalisis::C(1), "08:00");
         x.L(1, CtxAnalisis::C(1), "14:01");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, nombreturno, max_horas, min_horas, turno, codigocliente, clibaja, codigooperario"),
     {"{G0}|{C0}|08:00|14:00|360|0|no asignado|6|8|0|C1|0|O1", "{G1}|{C1}|08:00|14:01|361|2|no asignado|6|8|0|C2|0|O2"},
     SqlServiciosAnalisis(HoraCol("fechahoraservicio") + ", puntoservicio, " + MinutosCol("duracion") + ", defecto, contrato, precio, ppv, nombreservicio"),
     // (a default service takes the point of the row that wrote it: here G1's first)
     {"{G0}|{C0}|08:00|{S0}|08:00|10001|360|1|{N0}|25|1|Servicio 1",
      "{G1}|{C1}|08:00|{S0}|08:00|10001|361|1|0|10|0|Servicio 1"},
     {}},
    {"LimitesDelTurno",
     [](CtxAnalisis& x) {
         int porDia = 0, general = 0;
         QString error;
         ASSERT_TRUE(prueba::EjecutarSqlPrueba(x.db,
                                               "insert into turns (name, dayalarms, almax, almin, almax1, almin1) "
                                               "values ('Por días', 'T', 6, 8, 2, 3) returning code",
                                               &porDia, &error))
             << error.toStdString();
         ASSERT_TRUE(prueba::EjecutarSqlPrueba(x.db,
                                               "insert into turns (name, dayalarms, almax, almin, almax1, almin1) "
                                               "values ('General', 'F', 4, 5, 1, 1) returning code",
                                               &general, &error))
             << error.toStdString();
         x.Sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (?, ?, ?)"),
               {x.d.operarios[0], kLunesAnalisis.addDays(-7), porDia});
         x.Sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (?, ?, ?)"),
               {x.d.operarios[1], kLunesAnalisis.addDays(-7), general});
         // Monday: the per-day shift takes almax1/almin1 (2 and 3 hours).
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "10:30");
         x.L(1, CtxAnalisis::C(1), "08:00");
         x.L(1, CtxAnalisis::C(1), "12:00");
     },
     SqlPresenciasAnalisis("alarma, nombreturno, max_horas, min_horas, turno > 0"),
     {"{G0}|{C0}|08:00|10:30|2|Por días|2|3|1", "{G1}|{C1}|08:00|12:00|0|General|4|5|1"},
     {},
     {},
     {}},
    {"ServiciosCompartidos",
     [](CtxAnalisis& x) {
         // Two readings of S0 give one row; S0 and S1 split the hour in halves.
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::S(0), "08:10");
         x.L(0, CtxAnalisis::S(0), "08:20", true);
         x.L(0, CtxAnalisis::S(1), "08:30", true);
         x.L(0, CtxAnalisis::C(0), "09:00");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", cont_servicios, alarma, enviado"),
     {"{G0}|{C0}|08:00|09:00|60|2|0|0"},
     SqlServiciosAnalisis(HoraCol("fechahoraservicio") + ", puntoservicio, " + MinutosCol("duracion") + ", defecto, enviado, ordenservicio"),
     {"{G0}|{C0}|08:00|{S0}|08:10|20000|30|0|0|5", "{G0}|{C0}|08:00|{S1}|08:30|20001|30|0|1|5"},
     {}},
    {"SinPresenciaYTrasladoComoPresencia",
     [](CtxAnalisis& x) {
         // C1 without presence: no working time, no service. C2 without
         // presence but counting the journey: the 20 minutes' journey is its
         // working time. C3 counting the journey: 10 + 50 minutes.
         x.p.clientes[x.d.clientes[1]].sinPresencia = true;
         x.p.clientes[x.d.clientes[2]].sinPresencia = true;
         x.p.clientes[x.d.clientes[2]].trasladoEsPresencia = true;
         x.p.clientes[x.d.clientes[3]].trasladoEsPresencia = true;
         // Expected journeys: C0→C1 5 minutes (exceeded), C1→C2 none defined,
         // C2→C3 10 + 5 minutes (not exceeded).
         x.Sql(QStringLiteral("insert into journeys (orig, dest, duration, margin, hiscount) values (?, ?, ?, ?, 0)"),
               {x.d.clientes[0], x.d.clientes[1], 5.0 / 1440, 0.0});
         x.Sql(QStringLiteral("insert into journeys (orig, dest, duration, margin, hiscount) values (?, ?, ?, ?, 0)"),
               {x.d.clientes[2], x.d.clientes[3], 10.0 / 1440, 5.0 / 1440});
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "09:00");
         x.L(0, CtxAnalisis::C(1), "09:10");
         x.L(0, CtxAnalisis::S(1), "09:20");
         x.L(0, CtxAnalisis::C(1), "10:00");
         x.L(0, CtxAnalisis::C(2), "10:20");
         x.L(0, CtxAnalisis::C(2), "11:00");
         x.L(0, CtxAnalisis::C(3), "11:10");
         x.L(0, CtxAnalisis::C(3), "12:00");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, cliente_ant, " + MinutosCol("traslado") + ", " + MinutosCol("trasladoesperado")
                   + ", alarmatraslado, cont_servicios"),
     {"{G0}|{C0}|08:00|09:00|60|0|0|0|0|0|1", "{G0}|{C1}|09:10|10:00|50|0|{C0}|10|5|1|0",
      "{G0}|{C2}|10:20|11:00|40|0|{C1}|20|0|0|1", "{G0}|{C3}|11:10|12:00|50|0|{C2}|10|15|0|1"},
     SqlServiciosAnalisis(MinutosCol("duracion") + ", defecto"),
     {"{G0}|{C0}|08:00|{S0}|60|1", "{G0}|{C2}|10:20|{S0}|20|1", "{G0}|{C3}|11:10|{S0}|60|1"},
     {"{C0}|{C1}|{G0}|09:10|10", "{C1}|{C2}|{G0}|10:20|20", "{C2}|{C3}|{G0}|11:10|10"}},
    {"CortesYTrasladosNoRegistrados",
     [](CtxAnalisis& x) {
         // G0: back to the same client (journey kept, not recorded).
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "09:00");
         x.L(0, CtxAnalisis::C(0), "09:30");
         x.L(0, CtxAnalisis::C(0), "10:00");
         // G1: a cut as its first reading (no cut mark), then a cut between
         // two clients; neither side of a cut is a recorded journey, and the
         // cut's exit closes nothing while the client list lacks the cut.
         x.L(1, CtxAnalisis::K, "07:00");
         x.L(1, CtxAnalisis::K, "07:15");
         x.L(1, CtxAnalisis::C(1), "08:00");
         x.L(1, CtxAnalisis::C(1), "09:00");
         x.L(1, CtxAnalisis::K, "09:10");
         x.L(1, CtxAnalisis::K, "09:30");
         x.L(1, CtxAnalisis::C(2), "09:40");
         x.L(1, CtxAnalisis::C(2), "10:00");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, corte, cliente_ant, " + MinutosCol("traslado") + ", " + MinutosCol("trasladoesperado")
                   + ", codigocliente, clibaja"),
     {"{G0}|{C0}|08:00|09:00|60|0|0|0|0|0|C1|0", "{G0}|{C0}|09:30|10:00|30|0|0|{C0}|30|0|C1|0",
      "{G1}|{K}|07:00|07:00|0|0|0|0|0|0|-|-", "{G1}|{C1}|08:00|09:00|60|0|0|{K}|45|0|C2|0",
      "{G1}|{K}|09:10|09:10|0|0|1|{C1}|10|0|-|-", "{G1}|{C2}|09:40|10:00|20|0|0|{K}|10|0|C3|0"},
     SqlServiciosAnalisis(MinutosCol("duracion")),
     {"{G0}|{C0}|08:00|{S0}|60", "{G0}|{C0}|09:30|{S0}|30", "{G1}|{C1}|08:00|{S0}|60", "{G1}|{C2}|09:40|{S0}|20"},
     {}},
    {"CorteEnLaListaDeClientes",
     [](CtxAnalisis& x) {
         // With the cut code in the client list its exit closes it; a cut
         // still carries no working time.
         TClienteAnalisis corte;
         corte.codigo = kCodigoClienteCorte;
         corte.seleccionado = true;
         x.p.clientes.insert(corte.codigo, corte);
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "09:00");
         x.L(0, CtxAnalisis::K, "09:10");
         x.L(0, CtxAnalisis::K, "09:30");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, corte, ordenfin > orden"),
     {"{G0}|{C0}|08:00|09:00|60|0|0|1", "{G0}|{K}|09:10|09:30|0|0|1|1"},
     {},
     {},
     {}},
    {"SinControlDeTraslados",
     [](CtxAnalisis& x) {
         x.p.controlTraslados = false;
         x.Sql(QStringLiteral("insert into journeys (orig, dest, duration, margin, hiscount) values (?, ?, ?, ?, 0)"),
               {x.d.clientes[0], x.d.clientes[1], 5.0 / 1440, 0.0});
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "09:00");
         x.L(0, CtxAnalisis::C(1), "09:30");
         x.L(0, CtxAnalisis::C(1), "10:00");
     },
     SqlPresenciasAnalisis(MinutosCol("traslado") + ", " + MinutosCol("trasladoesperado") + ", alarmatraslado, cliente_ant"),
     {"{G0}|{C0}|08:00|09:00|0|0|0|0", "{G0}|{C1}|09:30|10:00|0|0|0|{C0}"},
     {},
     {},
     {}},
    {"OperariosYClientesNoMarcados",
     [](CtxAnalisis& x) {
         // G0 not ticked: nothing of it. C1 not ticked and C3 not listed: no
         // presence there, and the presence before stays as its exit left it.
         x.p.operarios[x.d.operarios[0]].seleccionado = false;
         x.p.clientes[x.d.clientes[1]].seleccionado = false;
         x.p.clientes.remove(x.d.clientes[3]);
         x.L(0, CtxAnalisis::C(0), "08:00");
         x.L(0, CtxAnalisis::C(0), "09:00");
         x.L(1, CtxAnalisis::C(0), "08:00");
         x.L(1, CtxAnalisis::C(0), "09:00");
         x.L(1, CtxAnalisis::C(1), "09:10");
         x.L(1, CtxAnalisis::S(1), "09:20");
         x.L(1, CtxAnalisis::C(1), "09:40");
         x.L(1, CtxAnalisis::C(2), "10:00");
         x.L(1, CtxAnalisis::C(2), "11:00");
         x.L(1, CtxAnalisis::C(3), "11:10");
         x.L(1, CtxAnalisis::C(3), "11:20");
     },
     SqlPresenciasAnalisis(MinutosCol("presencia") + ", alarma, cont_servicios"),
     {"{G1}|{C0}|08:00|09:00|60|0|1", "{G1}|{C2}|10:00|11:00|60|0|1"},
     SqlServiciosAnalisis(MinutosCol("duracion")),
     {"{G1}|{C0}|08:00|{S0}|60", "{G1}|{C2}|10:00|{S0}|60"},
     {"{C1}|{C2}|{G1}|10:00|20"}},
};

INSTANTIATE_TEST_SUITE_P(Casos, MotorAnalisisPresencia, ::testing::ValuesIn(kCasosAnalisis),
                         [](const ::testing::TestParamInfo<CasoAnalisis>& i) { return std::string(i.param.nombre); });

// A presence that cannot be written (the same guard, day, time and client as
// the one before it) is counted with its services, the user is told and the
// error log keeps the detail; the rest of the run is written.
TEST_F(MotorAnalisisPresencia, CuentaLasFilasQueNoSePudieronGuardar)
{
    c_.L(0, CtxAnalisis::C(0), "08:00");
    c_.L(0, CtxAnalisis::C(0), "08:00");
    c_.L(0, CtxAnalisis::C(0), "08:00");
    c_.L(0, CtxAnalisis::S(1), "08:30");
    c_.L(0, CtxAnalisis::C(0), "09:00");
    c_.L(1, CtxAnalisis::C(1), "08:00");
    c_.L(1, CtxAnalisis::C(1), "09:00");
    TAnalisisPresencia a(db());
    const TResumenAnalisis r = a.AnalizarPresencias(c_.p);
    EXPECT_EQ(r.resultado, TResultadoAnalisis::Completo);
    EXPECT_EQ(r.presencias, 2);
    EXPECT_EQ(r.presenciasFallidas, 1);
    EXPECT_EQ(r.serviciosFallidos, 1);
    EXPECT_TRUE(r.incompleto());
    EXPECT_EQ(ImpresasAnalisis(Trabajo(SqlPresenciasAnalisis(QStringLiteral("cont_servicios")))),
              ImpresasAnalisis(Codigos(QStringList{"{G0}|{C0}|08:00|08:00|0", "{G1}|{C1}|08:00|09:00|1"})));
    const QString texto = TextoResultadoAnalisis(r);
    EXPECT_TRUE(texto.contains(QStringLiteral("1 presencia y 1 servicio"))) << texto.toStdString();
    EXPECT_EQ(TipoMensajeResultadoAnalisis(r), 1);
    QFile log(RutaRegistroErrores());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Error en AbrirPresencia")));
}

// A period without readings: the warning, and the work tables emptied of the
// previous run's rows. The progress ends at its total.
TEST_F(MotorAnalisisPresencia, PeriodoSinLecturasVaciaLasTablas)
{
    c_.L(0, CtxAnalisis::C(0), "08:00");
    c_.L(0, CtxAnalisis::C(0), "09:00");
    TAnalisisPresencia a(db());
    qint64 ultima = -1, total = -1;
    int llamadas = 0;
    TResumenAnalisis r = a.AnalizarPresencias(c_.p, [&](qint64 hechas, qint64 t) {
        ultima = hechas;
        total = t;
        ++llamadas;
    });
    ASSERT_EQ(r.resultado, TResultadoAnalisis::Completo);
    EXPECT_EQ(r.filas, 2);
    EXPECT_GE(llamadas, 1);
    EXPECT_EQ(ultima, total);
    EXPECT_EQ(Trabajo(QStringLiteral("select count(*) from pres_pun")), QStringList{"1"});

    c_.p.desde = c_.p.desde.addDays(1);
    c_.p.hasta = c_.p.hasta.addDays(1);
    r = a.AnalizarPresencias(c_.p);
    EXPECT_EQ(r.resultado, TResultadoAnalisis::SinRegistros);
    EXPECT_EQ(TextoResultadoAnalisis(r),
              QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."));
    EXPECT_EQ(Trabajo(QStringLiteral("select (select count(*) from pres_pun) + (select count(*) from pres_servicios)")),
              QStringList{"0"});
}

// The filter's values as the analysis takes them: period, minimum presence,
// the configuration's limits, and the entries the lists show (a disabled
// guard is hidden unless "Ver … de baja" is ticked, and then takes part).
TEST_F(MotorAnalisisPresencia, TomaLosValoresDelFiltro)
{
    c_.Sql(QStringLiteral("update workers set disabled = 'T' where code = ?"), {c_.d.operarios[2]});
    c_.Sql(QStringLiteral("update clients set nopres = 'T', journeypres = 'T' where code = ?"), {c_.d.clientes[1]});
    Configuracion().horas_max = QTime(7, 30);
    Configuracion().check_traslados = false;
    TFormFiltroPresencia f(db());
    f.editfechaI->setDate(kLunesAnalisis);
    f.horai->setTime(QTime(6, 0));
    f.editfechaF->setDate(kLunesAnalisis.addDays(1));
    f.horaf->setTime(QTime(22, 0));
    f.Check_presmin->setChecked(true);
    f.presmin->setValue(5);
    for (int v = 0; v < f.modeloOp->visibles(); ++v)
        if (f.modeloOp->valor(v, QStringLiteral("code")).toInt() == c_.d.operarios[1])
            f.modeloOp->marcar(v, false);

    TParametrosAnalisis p = ParametrosDesdeFiltro(f);
    EXPECT_EQ(p.desde, QDateTime(kLunesAnalisis, QTime(6, 0)));
    EXPECT_EQ(p.hasta, QDateTime(kLunesAnalisis.addDays(1), QTime(22, 0)));
    EXPECT_EQ(p.presenciaMinima, 5);
    EXPECT_DOUBLE_EQ(p.horasMaximas, 7.5);
    EXPECT_DOUBLE_EQ(p.horasMinimas, 8);
    EXPECT_FALSE(p.controlTraslados);
    ASSERT_EQ(p.operarios.size(), 2);
    const TOperarioAnalisis o = p.operarios.value(c_.d.operarios[0]);
    EXPECT_TRUE(o.seleccionado);
    EXPECT_EQ(o.codigoAlternativo, QStringLiteral("O1"));
    EXPECT_EQ(o.servicioDefecto, c_.d.servicios[0]);
    EXPECT_EQ(o.nombreServicioDefecto, QStringLiteral("Servicio 1"));
    EXPECT_DOUBLE_EQ(o.costeHora, 12.5);
    EXPECT_DOUBLE_EQ(o.costeTraslado, 8);
    EXPECT_EQ(o.nombreZona, QStringLiteral("Zona 1"));
    EXPECT_FALSE(p.operarios.value(c_.d.operarios[1]).seleccionado);
    EXPECT_FALSE(p.operarios.contains(c_.d.operarios[2]));
    ASSERT_EQ(p.clientes.size(), 4);
    const TClienteAnalisis cl = p.clientes.value(c_.d.clientes[1]);
    EXPECT_TRUE(cl.seleccionado);
    EXPECT_TRUE(cl.sinPresencia);
    EXPECT_TRUE(cl.trasladoEsPresencia);
    EXPECT_EQ(cl.codigoAlternativo, QStringLiteral("C2"));

    f.Check_op_baja->setChecked(true);
    p = ParametrosDesdeFiltro(f);
    ASSERT_TRUE(p.operarios.contains(c_.d.operarios[2]));
    EXPECT_TRUE(p.operarios.value(c_.d.operarios[2]).baja);
}

// Many journeys of one run: those that fill whole blocks and the rest are
// all written, each once and as observed.
TEST_F(MotorAnalisisPresencia, RegistraTodosLosTrasladosDeUnaVuelta)
{
    constexpr int kVisitas = 61;
    QStringList esperados;
    for (int k = 0; k < kVisitas; ++k) {
        const QTime entrada = QTime(6, 0).addSecs(k * 12 * 60);
        const QByteArray e = entrada.toString(QStringLiteral("HH:mm")).toLatin1();
        const QByteArray s = entrada.addSecs(10 * 60).toString(QStringLiteral("HH:mm")).toLatin1();
        c_.L(0, CtxAnalisis::C(k % 2), e.constData());
        c_.L(0, CtxAnalisis::C(k % 2), s.constData());
        if (k > 0)
            esperados << Codigos(QStringLiteral("{C%1}|{C%2}|{G0}|%3|2").arg((k - 1) % 2).arg(k % 2)).arg(QString::fromLatin1(e));
    }
    ASSERT_FALSE(HasFatalFailure());
    TAnalisisPresencia a(db());
    const TResumenAnalisis r = a.AnalizarPresencias(c_.p);
    EXPECT_EQ(r.resultado, TResultadoAnalisis::Completo);
    EXPECT_EQ(r.presencias, kVisitas);
    EXPECT_EQ(r.trasladosRegistrados, kVisitas - 1);
    EXPECT_EQ(r.trasladosFallidos, 0);
    EXPECT_EQ(Traslados().join(QLatin1Char('\n')).toStdString(), esperados.join(QLatin1Char('\n')).toStdString());
    QFile log(RutaRegistroErrores());
    if (log.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("InsertarTrasladoHis")));
    }
}

// The contract, price and per-visit flag of each service row are those the
// database's servicedata gives for its client, day, service and guard: the
// guard's own line before any guard's, the newest contract covering the day,
// expired, inactive and out-of-date contracts left out.
TEST_F(MotorAnalisisPresencia, PreciosDeServicioComoLosDaLaBase)
{
    const QVector<int>& cl = c_.d.clientes;
    const QVector<int>& sv = c_.d.servicios;
    const int g0 = c_.d.operarios[0];
    auto contrato = [&](int cliente, QDate dini, QDate dend, const char* activo, const char* vencido) {
        int codigo = 0;
        QString error;
        EXPECT_TRUE(prueba::EjecutarSqlPrueba(
            db(), QStringLiteral("insert into contracts (client, dini, dend, active, expired) values (%1, '%2', '%3', '%4', '%5') "
                                 "returning code")
                      .arg(cliente)
                      .arg(dini.toString(QStringLiteral("d.M.yyyy")), dend.toString(QStringLiteral("d.M.yyyy")),
                           QLatin1String(activo), QLatin1String(vencido)),
            &codigo, &error))
            << error.toStdString();
        return codigo;
    };
    auto linea = [&](int k, int servicio, int operario, double precio, int modo) {
        c_.Sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, duration, "
                              "price, pricemode) values (?, ?, 'x', ?, 1, 1, 1, 1, ?, ?)"),
               {k, servicio, operario, precio, modo});
    };
    const QDate antes = kLunesAnalisis.addDays(-30), despues = kLunesAnalisis.addDays(30);
    const int viejo = contrato(cl[1], antes.addDays(-30), despues, "T", "F");
    const int nuevo = contrato(cl[1], antes, despues, "T", "F");
    linea(viejo, sv[0], 0, 11, 0);
    linea(nuevo, sv[0], 0, 12, 1);
    linea(nuevo, sv[1], 0, 13, 0);
    linea(nuevo, sv[1], g0, 14, 1);
    linea(contrato(cl[2], antes, despues, "T", "T"), sv[0], 0, 15, 0);
    linea(contrato(cl[2], antes, despues, "F", "F"), sv[1], 0, 16, 0);
    linea(contrato(cl[3], antes, kLunesAnalisis.addDays(-1), "T", "F"), sv[0], 0, 17, 0);
    // Each guard visits each client with both services.
    for (int g = 0; g < 2; ++g)
        for (int c = 0; c < 4; ++c) {
            const int h = 6 + 2 * c + 8 * g;
            const QByteArray entrada = QTime(h % 24, 0).toString(QStringLiteral("HH:mm")).toLatin1();
            const QByteArray s0 = QTime(h % 24, 10).toString(QStringLiteral("HH:mm")).toLatin1();
            const QByteArray s1 = QTime(h % 24, 20).toString(QStringLiteral("HH:mm")).toLatin1();
            const QByteArray salida = QTime(h % 24, 50).toString(QStringLiteral("HH:mm")).toLatin1();
            c_.L(g, CtxAnalisis::C(c), entrada.constData());
            c_.L(g, CtxAnalisis::S(0), s0.constData());
            c_.L(g, CtxAnalisis::S(1), s1.constData());
            c_.L(g, CtxAnalisis::C(c), salida.constData());
        }
    ASSERT_FALSE(HasFatalFailure());
    TAnalisisPresencia a(db());
    const TResumenAnalisis r = a.AnalizarPresencias(c_.p);
    ASSERT_EQ(r.resultado, TResultadoAnalisis::Completo);
    EXPECT_EQ(r.servicios, 16);

    QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select operario, cliente, dia, servicio, contrato, precio, ppv, nombreservicio "
                                                          "from pres_servicios order by operario, cliente, servicio"));
    QStringList leidos, esperados;
    int filas = 0;
    while (Siguiente(q)) {
        ++filas;
        leidos << QStringLiteral("%1|%2|%3|%4|%5|%6")
                      .arg(q.value(1).toInt())
                      .arg(q.value(3).toInt())
                      .arg(q.value(4).toInt())
                      .arg(q.value(5).toDouble())
                      .arg(q.value(6).toBool() ? 'T' : 'F')
                      .arg(q.value(7).toString());
        QSqlQuery b = Ejecutar(db(), QStringLiteral("select name, price, ppv, contract from servicedata(?, ?, ?, ?, 'T')"),
                               {q.value(1).toInt(), FechaTrabajo(q.value(2)), q.value(3).toInt(), q.value(0).toInt()});
        ASSERT_TRUE(Siguiente(b));
        esperados << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(q.value(1).toInt())
                         .arg(q.value(3).toInt())
                         .arg(b.value(3).toInt())
                         .arg(b.value(1).toDouble())
                         .arg(TextoBD(b.value(2)))
                         .arg(TextoBD(b.value(0)));
    }
    EXPECT_EQ(filas, 16);
    EXPECT_EQ(leidos.join(QLatin1Char('\n')).toStdString(), esperados.join(QLatin1Char('\n')).toStdString());
    // The cases are there: the newest contract, the guard's own line before any guard's.
    auto hay = [&](const QString& prefijo) {
        return std::count_if(leidos.cbegin(), leidos.cend(), [&](const QString& l) { return l.startsWith(prefijo); });
    };
    EXPECT_EQ(hay(QStringLiteral("%1|%2|%3|12|T|").arg(cl[1]).arg(sv[0]).arg(nuevo)), 2);
    EXPECT_EQ(hay(QStringLiteral("%1|%2|%3|14|T|").arg(cl[1]).arg(sv[1]).arg(nuevo)), 1);
    EXPECT_EQ(hay(QStringLiteral("%1|%2|%3|13|F|").arg(cl[1]).arg(sv[1]).arg(nuevo)), 1);
}
}  // namespace
