// The services of now worked out in the program must be the rows the
// database's procedures list: br_getservices (the cycle's list) and
// br_servpant (the console's, with the control row of the service day). Over
// a whole week with the database's clock held, and in both kinds, every
// column the procedures give is compared with what ServiciosAhora keeps.
// Then the kept definitions: every kind of committed change between two
// reads shows in the next one, and a read with nothing changed reads no
// definition again.
#include "korcentral/core/servicios_ahora.h"
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/reloj_fijo.h"
#include "tests/support/servicios_semana.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace central {

namespace {

using quorvex::Clase;
using Valores = QHash<QString, QVariant>;

// A value as text, the same for a value read from the database and one the
// program keeps: null marked, times to the millisecond, doubles in full.
QString Texto(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

// Flag columns come back as CHAR(1), padded over the UTF8 connection.
bool EsMarca(const QString& columna)
{
    static const QStringList marcas = {
        QStringLiteral("night"),      QStringLiteral("ncorder"),    QStringLiteral("endall"),
        QStringLiteral("endalert"),   QStringLiteral("endreport"),  QStringLiteral("inheritcal"),
        QStringLiteral("allops"),     QStringLiteral("rnight"),     QStringLiteral("rendall"),
        QStringLiteral("rncorder"),   QStringLiteral("rncadvised"), QStringLiteral("rdayadvised"),
        QStringLiteral("ncadvised"),  QStringLiteral("dayadvised"), QStringLiteral("endreportsent"),
    };
    return marcas.contains(columna);
}

// The rows of a query, each as its columns by name (lower case); the names
// in the query's order into `columnas`.
std::vector<Valores> Filas(QSqlDatabase db, const QString& sql, QStringList* columnas = nullptr)
{
    std::vector<Valores> r;
    QSqlQuery q = Ejecutar(db, sql);
    if (columnas) {
        columnas->clear();
        for (int i = 0; i < q.record().count(); ++i)
            *columnas << q.record().fieldName(i).toLower();
    }
    while (Siguiente(q)) {
        Valores f;
        for (int i = 0; i < q.record().count(); ++i) {
            const QString nombre = q.record().fieldName(i).toLower();
            const QVariant v = q.value(i);
            f.insert(nombre, EsMarca(nombre) && !v.isNull() ? QVariant(TextoBD(v)) : v);
        }
        r.push_back(f);
    }
    return r;
}

// One line per row, the columns in `columnas` order; a column the row does
// not have shows as such.
QStringList Lineas(const std::vector<Valores>& filas, const QStringList& columnas)
{
    QStringList r;
    for (const Valores& f : filas) {
        QStringList c;
        for (const QString& n : columnas)
            c << n + QLatin1Char('=') + (f.contains(n) ? Texto(f.value(n)) : QStringLiteral("(falta)"));
        r << c.join(QLatin1Char('|'));
    }
    return r;
}

std::string Juntas(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

QVariant Entero(int v, quint32 nulos, quint32 bit) { return nulos & bit ? QVariant() : QVariant(v); }
QVariant Marca(char c) { return c ? QVariant(QString(QLatin1Char(c))) : QVariant(); }
QVariant Cadena(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
QVariant Hora(const QTime& t) { return t.isValid() ? QVariant(t) : QVariant(); }
QVariant Momento(const QDateTime& t) { return t.isValid() ? QVariant(t) : QVariant(); }
QVariant Si(bool v, quint32 nulos, quint32 bit)
{
    return nulos & bit ? QVariant() : QVariant(QString::fromLatin1(v ? "T" : "F"));
}

// What br_getservices gives for a service of now, from the program's row.
Valores ComoGetServices(const ServicioAhora& s)
{
    const DefinicionServicio& d = *s.def;
    return {
        {QStringLiteral("service"), d.servicio},
        {QStringLiteral("client"), Entero(d.cliente, d.nulos, kDefCliente)},
        {QStringLiteral("zone"), d.zona},
        {QStringLiteral("brcode"), Cadena(d.brcode)},
        {QStringLiteral("wday"), d.wday},
        {QStringLiteral("hini"), Hora(s.hini)},
        {QStringLiteral("hend"), Hora(s.hend)},
        {QStringLiteral("night"), Marca(d.cnight)},
        {QStringLiteral("elap"), d.nulos & kDefElap ? QVariant() : QVariant(d.elap)},
        {QStringLiteral("lh"), Hora(d.lh)},
        {QStringLiteral("minpres"), Entero(d.minpres, d.nulos, kDefMinpres)},
        {QStringLiteral("identoper"), Entero(d.identoper, d.nulos, kDefIdentoper)},
        {QStringLiteral("inimargin"), Entero(d.inimargin, d.nulos, kDefInimargin)},
        {QStringLiteral("endmargin"), Entero(d.endmargin, d.nulos, kDefEndmargin)},
        {QStringLiteral("reqsep"), Entero(d.reqsep, d.nulos, kDefReqsep)},
        {QStringLiteral("reqmax"), Entero(d.reqmax, d.nulos, kDefReqmax)},
        {QStringLiteral("mode"), Entero(d.mode, d.nulos, kDefMode)},
        {QStringLiteral("interval"), Entero(d.interval, d.nulos, kDefInterval)},
        {QStringLiteral("ncsep"), Entero(d.ncsep, d.nulos, kDefNcsep)},
        {QStringLiteral("ncorder"), Marca(d.ncorder)},
        {QStringLiteral("endall"), Marca(d.endall)},
        {QStringLiteral("endalert"), Marca(d.endalert)},
        {QStringLiteral("endreport"), Marca(d.endreport)},
        {QStringLiteral("inheritcal"), Marca(d.inheritcal)},
        {QStringLiteral("allops"), Marca(d.allops)},
        {QStringLiteral("clientname"), Cadena(d.clientname)},
        {QStringLiteral("servname"), Cadena(d.servname)},
        {QStringLiteral("endrecipients"), Cadena(d.endrecipients)},
        {QStringLiteral("calcomment"), Cadena(s.calcomment)},
        {QStringLiteral("timestatus"), s.timestatus},
        {QStringLiteral("calmode"), s.calmode ? QVariant(*s.calmode) : QVariant()},
    };
}

// What br_servpant gives for a service of now: the program's row and, when
// it is of the service day, its control row.
Valores ComoServPant(const ServicioAhora& s, const FilaControl* c)
{
    const DefinicionServicio& d = *s.def;
    Valores v = {
        {QStringLiteral("rservice"), d.servicio},
        {QStringLiteral("rservname"), Cadena(d.servname)},
        {QStringLiteral("rclient"), Entero(d.cliente, d.nulos, kDefCliente)},
        {QStringLiteral("rzone"), d.zona.isNull() ? QVariant() : QVariant(d.zona.toString())},
        {QStringLiteral("rclientname"), Cadena(d.clientname)},
        {QStringLiteral("rhini"), Hora(s.hini)},
        {QStringLiteral("rhend"), Hora(s.hend)},
        {QStringLiteral("relap"), d.nulos & kDefElap ? QVariant() : QVariant(d.elap)},
        {QStringLiteral("rlh"), Hora(d.lh)},
        {QStringLiteral("rminpres"), Entero(d.minpres, d.nulos, kDefMinpres)},
        {QStringLiteral("rinimargin"), Entero(d.inimargin, d.nulos, kDefInimargin)},
        {QStringLiteral("rinterval"), Entero(d.interval, d.nulos, kDefInterval)},
        {QStringLiteral("rdays"), Entero(d.days, d.nulos, kDefDays)},
        {QStringLiteral("rnight"), Marca(d.cnight)},
        {QStringLiteral("rmode"), Entero(d.mode, d.nulos, kDefMode)},
        {QStringLiteral("rreqmax"), Entero(d.reqmax, d.nulos, kDefReqmax)},
        {QStringLiteral("rendmargin"), Entero(d.endmargin, d.nulos, kDefEndmargin)},
        {QStringLiteral("rendall"), Marca(d.endall)},
        {QStringLiteral("rbrcode"), Cadena(d.brcode)},
        {QStringLiteral("rncorder"), Marca(d.ncorder)},
        {QStringLiteral("rncsep"), Entero(d.ncsep, d.nulos, kDefNcsep)},
        {QStringLiteral("rreqsep"), Entero(d.reqsep, d.nulos, kDefReqsep)},
        {QStringLiteral("rcdate"), s.cdate.isValid() ? QVariant(s.cdate) : QVariant()},
        {QStringLiteral("rcalmode"), s.calmode ? QVariant(*s.calmode) : QVariant()},
        {QStringLiteral("rcalcomment"), Cadena(s.calcomment)},
    };
    const bool delDia = c && c->cdate == s.cdate;
    const quint32 n = delDia ? c->nulos : ~0u;
    const FilaControl vacia;
    const FilaControl& k = delDia ? *c : vacia;
    v.insert(QStringLiteral("rstatus"), Entero(k.status, n, kCtlStatus));
    v.insert(QStringLiteral("rncadvised"), Si(k.ncadvised, n, kCtlNcadvised));
    v.insert(QStringLiteral("rfirstcontact"), delDia ? Momento(k.firstcontact) : QVariant());
    v.insert(QStringLiteral("rlastcontact"), delDia ? Momento(k.lastcontact) : QVariant());
    v.insert(QStringLiteral("rnextcontact"), delDia ? Momento(k.nextcontact) : QVariant());
    v.insert(QStringLiteral("rlastadvice"), delDia ? Momento(k.lastadvice) : QVariant());
    v.insert(QStringLiteral("rreqno"), Entero(k.reqno, n, kCtlReqno));
    v.insert(QStringLiteral("rncadvno"), Entero(k.ncadvno, n, kCtlNcadvno));
    v.insert(QStringLiteral("rncadvmax"), Entero(k.ncadvmax, n, kCtlNcadvmax));
    v.insert(QStringLiteral("rdayadvised"), Si(k.dayadvised, n, kCtlDayadvised));
    return v;
}

// A control row as the program keeps it, in br_control's columns.
Valores ComoControl(const FilaControl& c)
{
    return {
        {QStringLiteral("service"), c.servicio},
        {QStringLiteral("cdate"), c.cdate.isValid() ? QVariant(c.cdate) : QVariant()},
        {QStringLiteral("status"), Entero(c.status, c.nulos, kCtlStatus)},
        {QStringLiteral("reqno"), Entero(c.reqno, c.nulos, kCtlReqno)},
        {QStringLiteral("ncadvno"), Entero(c.ncadvno, c.nulos, kCtlNcadvno)},
        {QStringLiteral("ncadvmax"), Entero(c.ncadvmax, c.nulos, kCtlNcadvmax)},
        {QStringLiteral("ncadvised"), Si(c.ncadvised, c.nulos, kCtlNcadvised)},
        {QStringLiteral("dayadvised"), Si(c.dayadvised, c.nulos, kCtlDayadvised)},
        {QStringLiteral("endreportsent"), Si(c.endreportsent, c.nulos, kCtlEndreportsent)},
        {QStringLiteral("dayname"), Cadena(c.dayname)},
        {QStringLiteral("firstcontact"), Momento(c.firstcontact)},
        {QStringLiteral("lastcontact"), Momento(c.lastcontact)},
        {QStringLiteral("nextcontact"), Momento(c.nextcontact)},
        {QStringLiteral("lastadvice"), Momento(c.lastadvice)},
    };
}

// The kinds of rows a comparison met.
struct Cuenta {
    int filas = 0, conControl = 0, alternativas = 0, excluidas = 0;
};

// Compares what a read of `a` keeps with both procedures at the database's
// clock now and with br_control; a difference fails with the rows side by
// side, one line per row.
void CompararConProcedimientos(QSqlDatabase db, const ServiciosAhora& a, int imin, int emin, bool kormant,
                               Cuenta* cuenta = nullptr)
{
    const QString margenes = QStringLiteral("(%1, %2)").arg(imin).arg(emin);

    // The cycle's list. KORSEC has no presence columns (the procedure gives
    // nulls); a one-date row may keep its weekday null, which the program
    // reads as 0.
    const QString sqlGet = QStringLiteral("select * from br_getservices") + margenes + QStringLiteral(" order by service");
    QStringList columnasGet;
    std::vector<Valores> get = Filas(db, sqlGet, &columnasGet);
    if (!kormant) {
        for (const char* n : {"lh", "minpres", "identoper", "allops"})
            columnasGet.removeAll(QString::fromLatin1(n));
    }
    // The zone's type too: a number on KORMANT (the client's), text on
    // KORSEC.
    const auto tipo = [](const QVariant& v) { return v.isNull() ? QVariant() : QVariant(QString::fromLatin1(v.metaType().name())); };
    columnasGet << QStringLiteral("zonetype");
    for (Valores& f : get) {
        if (f.value(QStringLiteral("wday")).isNull())
            f.insert(QStringLiteral("wday"), 0);
        f.insert(QStringLiteral("zonetype"), tipo(f.value(QStringLiteral("zone"))));
    }
    std::vector<Valores> programa;
    for (const ServicioAhora& s : a.Servicios()) {
        programa.push_back(ComoGetServices(s));
        programa.back().insert(QStringLiteral("zonetype"), tipo(s.def->zona));
    }
    EXPECT_EQ(Juntas(Lineas(programa, columnasGet)), Juntas(Lineas(get, columnasGet))) << "br_getservices" << margenes.toStdString();

    // The console's list, with the control row of the service day.
    const QString sqlPant = QStringLiteral("select * from br_servpant") + margenes + QStringLiteral(" order by rservice");
    QStringList columnasPant;
    const std::vector<Valores> pant = Filas(db, sqlPant, &columnasPant);
    programa.clear();
    for (const ServicioAhora& s : a.Servicios())
        programa.push_back(ComoServPant(s, a.Control(s.def->servicio)));
    EXPECT_EQ(Juntas(Lineas(programa, columnasPant)), Juntas(Lineas(pant, columnasPant))) << "br_servpant" << margenes.toStdString();

    // Every control row, of whatever day.
    const QString sqlControl = QStringLiteral("select * from br_control order by service");
    QStringList columnasControl;
    const std::vector<Valores> controles = Filas(db, sqlControl, &columnasControl);
    programa.clear();
    for (const Valores& c : controles) {
        const FilaControl* k = a.Control(c.value(QStringLiteral("service")).toInt());
        programa.push_back(k ? ComoControl(*k) : Valores{{QStringLiteral("service"), c.value(QStringLiteral("service"))}});
    }
    EXPECT_EQ(Juntas(Lineas(programa, columnasControl)), Juntas(Lineas(controles, columnasControl))) << "br_control";

    if (cuenta) {
        cuenta->filas += int(pant.size());
        for (const Valores& f : pant) {
            cuenta->conControl += !f.value(QStringLiteral("rstatus")).isNull();
            cuenta->alternativas += f.value(QStringLiteral("rcalmode")) == QVariant(1);
            cuenta->excluidas += f.value(QStringLiteral("rcalmode")) == QVariant(0);
        }
    }
}

class ServiciosAhoraSemana : public ::testing::TestWithParam<Clase>, protected prueba::BaseDeUnaClase {
protected:
    void SetUp() override { Abrir(GetParam(), QStringLiteral("ahora-")); }
    void TearDown() override { Cerrar(); }
};

// The week of servicios_semana.h walked day by day: at every point one
// object kept over the whole walk (the margins changing at every read), and
// one object per pair of margins (as the cycle keeps it, its margins fixed:
// the kept definitions serve several hours), each read and compared with
// both procedures and with br_control.
TEST_P(ServiciosAhoraSemana, DaLasMismasFilasQueLosProcedimientosTodaLaSemana)
{
    KOR_EN_LA_SEMANA();
    ASSERT_TRUE(db_.isOpen());
    const bool kormant = GetParam() == quorvex::M;
    prueba::InsertarSemanaServicios(db_, GetParam());

    ServiciosAhora comun(kormant);
    std::map<std::pair<int, int>, ServiciosAhora> porMargenes;
    Cuenta cuenta;
    int puntos = 0;
    prueba::RecorrerSemana([&](const QDateTime& ahora, int imin, int emin) {
        ++puntos;
        {
            SCOPED_TRACE("one object over the whole walk");
            comun.Leer(db_, imin, emin);
            EXPECT_EQ(comun.Ahora().toString(Qt::ISODate).left(16).toStdString(), ahora.toString(Qt::ISODate).left(16).toStdString());
            CompararConProcedimientos(db_, comun, imin, emin, kormant, &cuenta);
        }
        {
            SCOPED_TRACE("one object per pair of margins");
            ServiciosAhora& a = porMargenes.try_emplace({imin, emin}, kormant).first->second;
            a.Leer(db_, imin, emin);
            CompararConProcedimientos(db_, a, imin, emin, kormant);
        }
    });
    // The walk met every kind of row it is meant to compare.
    EXPECT_GT(cuenta.filas, 300);
    EXPECT_GT(cuenta.conControl, 20);
    EXPECT_GT(cuenta.alternativas, 5);
    EXPECT_GT(cuenta.excluidas, 5);
    // With fixed margins the kept definitions served more than one read.
    for (const auto& [margenes, a] : porMargenes)
        EXPECT_LT(a.LecturasDefiniciones(), puntos / 4) << margenes.first << "/" << margenes.second;
}

INSTANTIATE_TEST_SUITE_P(Clases, ServiciosAhoraSemana, ::testing::Values(quorvex::M, quorvex::S),
                         [](const ::testing::TestParamInfo<Clase>& i) { return std::string(i.param == quorvex::M ? "KORMANT" : "KORSEC"); });

class ServiciosAhoraCambios : public ::testing::Test, protected prueba::BaseDeUnaClase {
protected:
    void SetUp() override { Abrir(quorvex::M, QStringLiteral("ahora-")); }
    void TearDown() override { Cerrar(); }
};

const ServicioAhora* Buscar(const ServiciosAhora& a, int servicio)
{
    for (const ServicioAhora& s : a.Servicios())
        if (s.def->servicio == servicio)
            return &s;
    return nullptr;
}

// On Wednesday at noon of the week (KORMANT: the client's zone is read
// too), each kind of change committed between two reads shows in the next
// read, and the whole list stays that of the procedures. A control row's
// change reads no definition again, nor does a read with nothing changed. A transaction that began before another but
// commits after it (and after a read in between) leaves the newest record
// version as it was: its change must show all the same.
TEST_F(ServiciosAhoraCambios, CadaCambioConfirmadoSeVeEnLaLecturaSiguiente)
{
    const QDate miercoles = prueba::kLunesSemana.addDays(2);
    if (!prueba::BajoRelojFijo()) {
        prueba::EjecutarConReloj(QDateTime(miercoles, QTime(12, 0, 30)));
        return;
    }
    ASSERT_TRUE(db_.isOpen());
    prueba::InsertarSemanaServicios(db_, quorvex::M);

    ServiciosAhora a(true);
    int lecturas = 0;
    // Reads and compares with the procedures; `definiciones`: whether the
    // read had to read the definitions again.
    const auto leer = [&](const char* paso, std::optional<bool> definiciones = std::nullopt) {
        SCOPED_TRACE(paso);
        a.Leer(db_, 30, 20);
        CompararConProcedimientos(db_, a, 30, 20, true);
        if (definiciones) {
            EXPECT_EQ(a.LecturasDefiniciones(), lecturas + (*definiciones ? 1 : 0)) << paso;
        }
        lecturas = a.LecturasDefiniciones();
    };
    const auto hora = [](const QTime& t) { return t.toString(QStringLiteral("HH:mm")).toStdString(); };

    leer("first read", true);
    ASSERT_NE(Buscar(a, 13), nullptr);
    EXPECT_EQ(Buscar(a, 13)->timestatus, 0);
    ASSERT_NE(Buscar(a, 23), nullptr);
    ASSERT_NE(Buscar(a, 33), nullptr);
    EXPECT_EQ(Buscar(a, 33)->timestatus, 1);

    leer("nothing changed", false);

    Sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, "
                       "bractive, disabled, elap, inimargin, reqmax, mode) "
                       "values (50, 7, 'Cliente', 'Nuevo', 3, '13:00:00', '18:00:00', 'F', 'T', 'F', 4, 10, 3, 1)"));
    leer("a service of today inserted");
    ASSERT_NE(Buscar(a, 50), nullptr);
    EXPECT_EQ(Buscar(a, 50)->timestatus, 1);

    Sql(QStringLiteral("update br_services set hini = '12:00:00', hend = '12:20:00' where service = 33"));
    leer("a row's hours changed");
    ASSERT_NE(Buscar(a, 33), nullptr);
    EXPECT_EQ(hora(Buscar(a, 33)->hini), "12:00");
    EXPECT_EQ(Buscar(a, 33)->timestatus, 0);

    Sql(QStringLiteral("delete from br_services where service = 23"));
    leer("a row deleted");
    EXPECT_EQ(Buscar(a, 23), nullptr);

    Sql(QStringLiteral("insert into days_br (code, cyear, cdate, type, mode, comment) values (13, ?, ?, 7, 0, 'Cierre')"),
        {miercoles.year(), miercoles});
    leer("an exclusion of today's service day added");
    ASSERT_NE(Buscar(a, 13), nullptr);
    EXPECT_EQ(Buscar(a, 13)->calmode, 0);
    EXPECT_EQ(Buscar(a, 13)->calcomment.toStdString(), "Cierre");

    Sql(QStringLiteral("update days_br set althend = '13:00:00' where code = 45 and cdate = ?"), {miercoles});
    leer("a calendar entry's hours changed");
    ASSERT_NE(Buscar(a, 45), nullptr);
    EXPECT_EQ(hora(Buscar(a, 45)->hend), "13:00");

    Sql(QStringLiteral("update clients set zone = 4 where code = 7"));
    leer("the client's zone changed");
    ASSERT_NE(Buscar(a, 13), nullptr);
    EXPECT_EQ(Buscar(a, 13)->def->zona.toInt(), 4);

    Sql(QStringLiteral("update br_control set status = 6, dayname = 'Miércoles' where service = 40"));
    leer("a control row changed", false);
    ASSERT_NE(a.Control(40), nullptr);
    EXPECT_EQ(a.Control(40)->status, 6);
    EXPECT_EQ(a.Control(40)->dayname.toStdString(), "Miércoles");

    leer("nothing changed again", false);

    // T1 begins first and changes a row; T2, newer, changes another and
    // commits; a read; then T1 commits.
    QSqlDatabase otra = Segunda();
    ASSERT_TRUE(otra.isOpen());
    {
        Transaccion t1(otra);
        Ejecutar(otra, QStringLiteral("update br_services set hend = '16:00:00' where service = 13"));
        Sql(QStringLiteral("update br_services set servname = 'Cambiado' where service = 33"));
        leer("the newer transaction committed");
        ASSERT_NE(Buscar(a, 33), nullptr);
        EXPECT_EQ(Buscar(a, 33)->def->servname.toStdString(), "Cambiado");
        ASSERT_NE(Buscar(a, 13), nullptr);
        EXPECT_EQ(hora(Buscar(a, 13)->hend), "17:00");
        t1.confirmar();
    }
    leer("the older transaction committed after it");
    ASSERT_NE(Buscar(a, 13), nullptr);
    EXPECT_EQ(hora(Buscar(a, 13)->hend), "16:00");
    otra = QSqlDatabase();
}

// The database replaced under the same name by a copy whose transactions
// are numbered anew (a restore) and holds as many control rows as were kept:
// the next read shows the copy's rows, though none of them was written by a
// transaction as new as the last read's mark.
TEST_F(ServiciosAhoraCambios, BaseRepuestaBajoElMismoNombreSeLeeEntera)
{
    if (!prueba::BajoRelojFijo()) {
        prueba::EjecutarConReloj(QDateTime(prueba::kLunesSemana.addDays(2), QTime(12, 0, 30)));
        return;
    }
    ASSERT_TRUE(db_.isOpen());
    const auto filas = [&](int estado) {
        for (int servicio = 901; servicio <= 903; ++servicio)
            Sql(QStringLiteral("insert into br_control (service, cdate, status) values (?, current_date, ?)"), {servicio, estado});
    };
    filas(1);
    // The database goes on a while: its transaction numbers grow past the
    // copy's.
    for (int i = 0; i < 30; ++i)
        Sql(QStringLiteral("update br_control set reqno = ? where service = 901"), {i});
    ServiciosAhora a(true);
    a.Leer(db_, 30, 20);
    a.Leer(db_, 30, 20);
    ASSERT_NE(a.Control(902), nullptr);
    EXPECT_EQ(a.Control(902)->status, 1);
    EXPECT_FALSE(a.ControlesLeidosTodos());

    const QString ruta = db_.databaseName();
    Cerrar();
    db_ = prueba::AbrirCopiaBaseDatos(ruta_, quorvex::M, nombre_);
    ASSERT_TRUE(db_.isOpen());
    ASSERT_EQ(db_.databaseName(), ruta);
    filas(5);
    a.Leer(db_, 30, 20);
    EXPECT_TRUE(a.ControlesLeidosTodos());
    for (int servicio = 901; servicio <= 903; ++servicio) {
        ASSERT_NE(a.Control(servicio), nullptr) << servicio;
        EXPECT_EQ(a.Control(servicio)->status, 5) << servicio;
    }
}

}  // namespace

}  // namespace central
