// The schedule analysis over hand-made readings on a real database: guards
// carry points, clients have fixed readers, the database procedure pairs the
// readings and the engine writes pres_pun and hor_cli in the work database.
// Each case writes a few readings (and tweaks master data or parameters),
// runs the analysis and compares both work tables with the rows they must
// hold.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/analisis_horario.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const QDate kLunesHorario(2026, 3, 2);   // a Monday
constexpr qint64 kPrimerPuntoOperario = 40000;
constexpr int kPrimerLectorCliente = 700;

// What a case works on: the generator's master data without its presence
// assignments (three guards G0-G2 carrying points 40000-40002, four clients
// C0-C3 with readers 700-703, all from 30 days before), and the parameters:
// Monday, G0 and C0 ticked, the others listed but not ticked, no shift.
struct ContextoHorario {
    QSqlDatabase db;
    prueba::DatosPresencia d;
    TParametrosHorario p;
    std::map<int, int> orden;

    // A reading of guard g at client c at "HH:mm[:ss]" of the given day.
    void L(int g, int c, const char* hora, QDate dia = kLunesHorario, bool manual = false)
    {
        const int lector = kPrimerLectorCliente + c;
        const QString h = QLatin1String(hora);
        const QTime t = QTime::fromString(h, h.size() > 5 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        QString error;
        ASSERT_TRUE(prueba::InsertarLecturaPrueba(db, d.serie, lector, kPrimerPuntoOperario + g, QDateTime(dia, t),
                                                  ++orden[lector], manual, &error))
            << error.toStdString();
    }
    void Sql(const QString& sql, const QVariantList& valores = {}) { Ejecutar(db, sql, valores); }
    void Periodo(const QDate& desde, const QDate& hasta)
    {
        p.desde = QDateTime(desde, QTime(0, 0));
        p.hasta = QDateTime(hasta, QTime(23, 59, 59));
    }
    void MarcarOp(int g, bool marcado = true) { p.operarios[g].seleccionado = marcado; }
    void MarcarCli(int c, bool marcado = true) { p.clientes[c].seleccionado = marcado; }
    // A shift with limits and, when given, a cut hour; returns its code.
    int Turno(const QString& nombre, double maxHoras, const QTime& corte = {})
    {
        int codigo = 0;
        QString error;
        EXPECT_TRUE(prueba::EjecutarSqlPrueba(
            db,
            QStringLiteral("insert into turns (name, almin, almax, dayalarms, checkweektime) values ('%1', 8, %2, 'F', 'F') "
                           "returning code")
                .arg(nombre)
                .arg(maxHoras),
            &codigo, &error))
            << error.toStdString();
        if (corte.isValid())
            Sql(QStringLiteral("insert into turndet (turn, hini, hend, cut) values (?, ?, null, 'T')"), {codigo, corte});
        return codigo;
    }
    void AsignarTurno(int g, int turno, const QDate& desde)
    {
        Sql(QStringLiteral("update workers set turns = 'T' where code = ?"), {d.operarios[g]});
        Sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (?, ?, ?)"), {d.operarios[g], desde, turno});
    }
};

QString HoraColHorario(const char* col)
{
    return QStringLiteral("coalesce(strftime('%H:%M', %1 + 2415018.5), '-')").arg(QLatin1String(col));
}
QString DiaColHorario(const char* col) { return QStringLiteral("strftime('%d', %1 + 2415018.5)").arg(QLatin1String(col)); }
QString MinutosColHorario(const char* col)
{
    return QStringLiteral("cast(round(%1 * 1440 + 0.000001) as integer)").arg(QLatin1String(col));
}

// guard|client|day|entry|exit|minutes|alarma|festivo|textofestivo|enviado
const QString kSqlPresPunHorario = QStringLiteral("select nombreoperario, nombrecliente, ") + DiaColHorario("dia")
                                   + QStringLiteral(", ") + HoraColHorario("inicio") + QStringLiteral(", ") + HoraColHorario("fin")
                                   + QStringLiteral(", ") + MinutosColHorario("presencia")
                                   + QStringLiteral(", alarma, festivo, textofestivo, enviado from pres_pun "
                                                    "order by operario, dia, fechahora, cliente");
// client|day|minutes|alarma|festivo|textofestivo|clibaja
const QString kSqlHorCliHorario = QStringLiteral("select nombrecliente, ") + DiaColHorario("dia") + QStringLiteral(", ")
                                  + MinutosColHorario("presencia")
                                  + QStringLiteral(", alarma, festivo, textofestivo, clibaja from hor_cli order by cliente, dia");

QStringList FilasHorario(const QString& sql)
{
    QSqlQuery q = Ejecutar(BaseTemporal(), sql);
    QStringList filas;
    while (Siguiente(q)) {
        QStringList v;
        for (int i = 0; i < q.record().count(); ++i)
            v << (q.isNull(i) ? QStringLiteral("-") : q.value(i).toString());
        filas << v.join(QLatin1Char('|'));
    }
    return filas;
}

std::vector<std::string> ImpresasHorario(const QStringList& l)
{
    std::vector<std::string> v;
    for (const QString& s : l)
        v.push_back(s.toStdString());
    return v;
}

struct CasoHorario {
    const char* nombre;
    std::function<void(ContextoHorario&)> preparar;
    QStringList presPun;
    QStringList horCli;
};

std::ostream& operator<<(std::ostream& os, const CasoHorario& c) { return os << c.nombre; }

class BaseAnalisisHorario : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
        c_.db = db();
        prueba::OpcionesDatosPresencia o;
        o.desde = kLunesHorario;
        o.dias = 1;
        o.turnos = false;
        o.traslados = false;
        o.festivos = false;
        o.contratos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, c_.d, error, false)) << error.toStdString();
        // Schedule control: the guards carry the points, the clients the readers.
        c_.Sql(QStringLiteral("delete from assigns"));
        const QDate desde = kLunesHorario.addDays(-30);
        for (int i = 0; i < c_.d.operarios.size(); ++i) {
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, c_.d.operarios[i], desde, 0, kPrimerPuntoOperario + i, &error))
                << error.toStdString();
            c_.p.operarios.append({c_.d.operarios[i], i == 0, false, false});
        }
        for (int i = 0; i < c_.d.clientes.size(); ++i) {
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), c_.d.clientes[i], 0, desde, kPrimerLectorCliente + i, 0, &error))
                << error.toStdString();
            TClienteHorario c;
            c.codigo = c_.d.clientes[i];
            c.seleccionado = i == 0;
            c.nombre = QStringLiteral("Cliente %1").arg(i + 1);
            c.codigoAlternativo = QStringLiteral("C%1").arg(i + 1);
            c.zona = 1;
            c.nombreZona = QStringLiteral("Zona 1");
            c_.p.clientes.append(c);
        }
        c_.Periodo(kLunesHorario, kLunesHorario);
        c_.p.horasMaximas = 6;
        c_.p.horasMinimas = 8;
    }
    void TearDown() override
    {
        c_.db = QSqlDatabase();
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    ContextoHorario c_;
    QString tempAntes_;
};

class MotorAnalisisHorario : public BaseAnalisisHorario, public ::testing::WithParamInterface<CasoHorario> {};

TEST_P(MotorAnalisisHorario, DaLasFilasDeCadaCaso)
{
    const CasoHorario& caso = GetParam();
    caso.preparar(c_);
    ASSERT_FALSE(HasFatalFailure());
    TAnalisisHorario a(db());
    const TResumenHorario r = a.AnalizarHorarios(c_.p);
    EXPECT_EQ(r.resultado, TResultadoHorario::Completo);
    EXPECT_FALSE(r.incompleto());
    EXPECT_EQ(ImpresasHorario(FilasHorario(kSqlPresPunHorario)), ImpresasHorario(caso.presPun));
    EXPECT_EQ(ImpresasHorario(FilasHorario(kSqlHorCliHorario)), ImpresasHorario(caso.horCli));
}

using CtxH = ContextoHorario;

const CasoHorario kCasosHorario[] = {
    {"EntradaYSalida",
     [](CtxH& x) {
         x.L(0, 0, "08:00");
         x.L(0, 0, "10:00");
     },
     {"Operario 1|Cliente 1|02|08:00|10:00|120|0|-|-|0"},
     {"Cliente 1|02|120|0|-|-|0"}},
    {"DiasQueFaltanYFestivos",
     [](CtxH& x) {
         // Monday to Wednesday; Tuesday a company holiday, Wednesday a holiday
         // of client 1 only. G1 (ticked) has no readings at all; G2 is not
         // ticked. C1 is ticked without readings.
         x.Periodo(kLunesHorario, kLunesHorario.addDays(2));
         x.MarcarOp(1);
         x.MarcarCli(1);
         x.Sql(QStringLiteral("insert into calendar (cyear, cdate, type, name, company) values (2026, ?, 4, 'Fiesta empresa', 'T')"),
               {kLunesHorario.addDays(1)});
         x.Sql(QStringLiteral("insert into calendar (cyear, cdate, type, name, client) values (2026, ?, 5, 'Fiesta local', ?)"),
               {kLunesHorario.addDays(2), x.d.clientes[0]});
         x.L(0, 0, "08:00");
         x.L(0, 0, "09:00");
     },
     {"Operario 1|Cliente 1|02|08:00|09:00|60|0|-|-|0", "Operario 1|-|03|-|-|-|98|1|Fiesta empresa|0",
      "Operario 1|-|04|-|-|-|99|-|-|0", "Operario 2|-|02|-|-|-|99|-|-|0",
      "Operario 2|-|03|-|-|-|98|1|Fiesta empresa|0", "Operario 2|-|04|-|-|-|99|-|-|0"},
     {"Cliente 1|02|60|0|-|-|0", "Cliente 1|03|-|99|-|-|0", "Cliente 1|04|-|98|2|Fiesta local|0",
      "Cliente 2|02|-|99|-|-|0", "Cliente 2|03|-|99|-|-|0", "Cliente 2|04|-|99|-|-|0"}},
    {"SabadoNoLaborable",
     [](CtxH& x) {
         // Saturday is not a working day: "Día no laborable", no open alarm,
         // no missing days; the second entry stays open with no alarm.
         const QDate sabado = kLunesHorario.addDays(5);
         x.Periodo(sabado, sabado.addDays(1));
         x.MarcarOp(1);
         x.L(0, 0, "10:00", sabado);
         x.L(0, 0, "12:00", sabado);
         x.L(0, 1, "13:00", sabado);
         x.MarcarCli(1);
     },
     {"Operario 1|Cliente 1|07|10:00|12:00|120|0|3|Día no laborable|0",
      "Operario 1|Cliente 2|07|13:00|13:00|0|-|3|Día no laborable|0"},
     {"Cliente 1|07|120|0|3|Día no laborable|0", "Cliente 2|07|0|-|3|Día no laborable|0"}},
    {"DosEntradasSeguidas",
     [](CtxH& x) {
         // A cut hour at 12:00 splits the readings: 08:00 and 13:00 are both
         // entries; the first stays open.
         const int turno = x.Turno(QStringLiteral("Partido"), 6, QTime(12, 0));
         x.AsignarTurno(0, turno, kLunesHorario.addDays(-10));
         x.L(0, 0, "08:00");
         x.L(0, 0, "13:00");
         x.L(0, 0, "15:00");
     },
     {"Operario 1|Cliente 1|02|08:00|08:00|0|1|-|-|0", "Operario 1|Cliente 1|02|13:00|15:00|120|0|-|-|0"},
     {"Cliente 1|02|120|1|-|-|0"}},
    {"PrimeraFilaSalidaYFiltroDeTurno",
     [](CtxH& x) {
         // The shift changes on Tuesday; the filter asks for the new one. The
         // Monday 23:00 entry is of the old shift and is ignored, so the
         // Tuesday 01:00 exit is the guard's first row and closes nothing.
         // Missing days only on days whose assigned shift is the chosen one.
         const int viejo = x.Turno(QStringLiteral("Viejo"), 6);
         const int nuevo = x.Turno(QStringLiteral("Nuevo"), 6);
         x.AsignarTurno(0, viejo, kLunesHorario.addDays(-10));
         x.AsignarTurno(0, nuevo, kLunesHorario.addDays(1));
         x.Periodo(kLunesHorario, kLunesHorario.addDays(1));
         x.p.turno = nuevo;
         x.L(0, 0, "23:00");
         x.L(0, 0, "01:00", kLunesHorario.addDays(1));
     },
     {"Operario 1|-|03|-|-|-|99|-|-|0"},
     {"Cliente 1|02|-|99|-|-|0", "Cliente 1|03|-|99|-|-|0"}},
    {"LectorInstaladoAMitadDelPeriodo",
     [](CtxH& x) {
         // C1's reader only from Thursday: its days without presence start there.
         x.Periodo(kLunesHorario, kLunesHorario.addDays(4));
         x.MarcarCli(1);
         x.Sql(QStringLiteral("delete from assigns where client = ?"), {x.d.clientes[1]});
         x.Sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, 0, ?, ?, 0)"),
               {x.d.clientes[1], kLunesHorario.addDays(3), kPrimerLectorCliente + 1});
         for (int i = 0; i < 5; ++i) {
             x.L(0, 0, "08:00", kLunesHorario.addDays(i));
             x.L(0, 0, "09:00", kLunesHorario.addDays(i));
         }
     },
     {"Operario 1|Cliente 1|02|08:00|09:00|60|0|-|-|0", "Operario 1|Cliente 1|03|08:00|09:00|60|0|-|-|0",
      "Operario 1|Cliente 1|04|08:00|09:00|60|0|-|-|0", "Operario 1|Cliente 1|05|08:00|09:00|60|0|-|-|0",
      "Operario 1|Cliente 1|06|08:00|09:00|60|0|-|-|0"},
     {"Cliente 1|02|60|0|-|-|0", "Cliente 1|03|60|0|-|-|0", "Cliente 1|04|60|0|-|-|0", "Cliente 1|05|60|0|-|-|0",
      "Cliente 1|06|60|0|-|-|0", "Cliente 2|05|-|99|-|-|0", "Cliente 2|06|-|99|-|-|0"}},
    {"MaximoExactoAlMinuto",
     [](CtxH& x) {
         // Six hours without shift; 29 seconds over still rounds to 360
         // minutes (correct), 30 seconds over rounds to 361 (too long).
         x.MarcarCli(1);
         x.L(0, 0, "08:00:00");
         x.L(0, 0, "14:00:29");
         x.L(0, 1, "15:00:00");
         x.L(0, 1, "21:00:30");
     },
     {"Operario 1|Cliente 1|02|08:00|14:00|360|0|-|-|0", "Operario 1|Cliente 2|02|15:00|21:00|361|2|-|-|0"},
     {"Cliente 1|02|360|0|-|-|0", "Cliente 2|02|361|2|-|-|0"}},
    {"ClienteNoMarcadoNoCierraNada",
     [](CtxH& x) {
         // C1 is not ticked: its entry and exit write nothing, and its exit
         // does not close the open presence at C0.
         x.L(0, 0, "08:00");
         x.L(0, 1, "09:00");
         x.L(0, 1, "10:00");
     },
     {"Operario 1|Cliente 1|02|08:00|08:00|0|1|-|-|0"},
     {"Cliente 1|02|0|1|-|-|0"}},
    {"LecturaManualYClienteDeBaja",
     [](CtxH& x) {
         // A manual exit marks the presence; a disabled client shown in the
         // list is marked in both tables.
         x.Sql(QStringLiteral("update clients set disabled = 'T' where code = ?"), {x.d.clientes[0]});
         x.p.clientes[0].baja = true;
         x.L(0, 0, "08:00");
         x.L(0, 0, "09:30", kLunesHorario, true);
     },
     {"Operario 1|Cliente 1|02|08:00|09:30|90|0|-|-|1"},
     {"Cliente 1|02|90|0|-|-|1"}},
};

INSTANTIATE_TEST_SUITE_P(Casos, MotorAnalisisHorario, ::testing::ValuesIn(kCasosHorario),
                         [](const ::testing::TestParamInfo<CasoHorario>& i) { return std::string(i.param.nombre); });

using AnalisisHorarioFlujo = BaseAnalisisHorario;

// A re-analysis (after a manual entry, with the same parameters the first
// run marked) adds the missing days of the guards without readings again.
TEST_F(AnalisisHorarioFlujo, ElReanalisisConservaLosDiasSinLecturas)
{
    c_.MarcarOp(1);
    c_.L(0, 0, "08:00");
    TAnalisisHorario a(db());
    TResumenHorario r = a.AnalizarHorarios(c_.p);
    ASSERT_EQ(r.resultado, TResultadoHorario::Completo);
    EXPECT_TRUE(c_.p.operarios[1].procesado);
    EXPECT_EQ(FilasHorario(kSqlPresPunHorario),
              (QStringList{"Operario 1|Cliente 1|02|08:00|08:00|0|1|-|-|0", "Operario 2|-|02|-|-|-|99|-|-|0"}));
    // The manual exit, as the window's correction writes it.
    c_.L(0, 0, "12:00", kLunesHorario, true);
    r = a.AnalizarHorarios(c_.p);
    ASSERT_EQ(r.resultado, TResultadoHorario::Completo);
    EXPECT_EQ(r.diasSinLecturas, 1);
    EXPECT_EQ(FilasHorario(kSqlPresPunHorario),
              (QStringList{"Operario 1|Cliente 1|02|08:00|12:00|240|0|-|-|1", "Operario 2|-|02|-|-|-|99|-|-|0"}));
    // The indexes the walk leaves aside are there again.
    EXPECT_EQ(FilasHorario(QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = 'pres_pun' "
                                          "and sql is not null order by name")),
              (QStringList{"pres_pun_x_diaop", "pres_pun_x_nomop"}));
}

// The runs that write nothing say so; a stopped run keeps what it wrote and
// adds neither missing days nor client totals.
TEST_F(AnalisisHorarioFlujo, SinLecturasSinFilasYDetenido)
{
    TAnalisisHorario a(db());
    TResumenHorario r = a.AnalizarHorarios(c_.p);
    EXPECT_EQ(r.resultado, TResultadoHorario::SinRegistros);
    EXPECT_EQ(TextoResultadoHorario(r), QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."));
    EXPECT_EQ(TipoMensajeResultadoHorario(r), 1);

    // Readings only of an unticked guard, and the ticked one without them
    // unticked too (it would get its missing day).
    c_.MarcarOp(0, false);
    c_.L(2, 0, "08:00");
    c_.L(2, 0, "09:00");
    r = a.AnalizarHorarios(c_.p);
    EXPECT_EQ(r.resultado, TResultadoHorario::SinFilas);
    EXPECT_EQ(TextoResultadoHorario(r), QStringLiteral("No hay registros que mostrar"));
    EXPECT_EQ(TipoMensajeResultadoHorario(r), 0);

    // Stopped after the 100th row (the flag is read before each row).
    for (int g = 0; g < 3; ++g)
        c_.MarcarOp(g);
    c_.MarcarCli(1);
    for (int i = 0; i < 200; ++i)
        c_.L(i % 2, i % 2, qPrintable(QTime(6, 0).addSecs(i * 60).toString(QStringLiteral("HH:mm"))));
    bool detener = false;
    int llamadas = 0;
    qint64 hechas = -1, total = -1;
    r = a.AnalizarHorarios(
        c_.p,
        [&](qint64 h, qint64 t) {
            ++llamadas;
            hechas = h;
            total = t;
            detener = true;
        },
        &detener);
    EXPECT_EQ(r.resultado, TResultadoHorario::Detenido);
    // Told at the 100th row, on the first of the three guards carrying points.
    EXPECT_EQ(llamadas, 1);
    EXPECT_EQ(hechas, 1);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(r.filas, 100);
    EXPECT_TRUE(TextoResultadoHorario(r).isEmpty());
    EXPECT_GT(r.presencias, 0);
    EXPECT_EQ(FilasHorario(QStringLiteral("select count(*) from pres_pun where alarma >= 98")), QStringList{"0"});
    EXPECT_EQ(FilasHorario(QStringLiteral("select count(*) from hor_cli")), QStringList{"0"});
    EXPECT_FALSE(c_.p.operarios[2].procesado);
}

}  // namespace
