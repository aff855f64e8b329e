// The service-control cycle on real databases of both editions: control and
// history rows per service day, the calendar step, the two automata with an
// injected clock (table tests, no waiting), the conditional writes against a
// contact booked meanwhile, and the real thread through the manager.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/modelo_servicios.h"
#include "korcentral/engine/automatas.h"
#include "korcentral/engine/calendarios_servicio.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "korcentral/engine/gestor_hilos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/reloj_fijo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace central {

namespace {

const QDate kLunes(2026, 3, 2);

QDateTime EnDia(const QDate& d, int h, int m = 0) { return FechaHora(d, QTime(h, m)); }

struct Cola {
    QString tel;
    int tipo;
    QString mensaje;
    QString email;
};

class CicloBase : public prueba::ConBaseDatos {
protected:
    void Preparar(quorvex::Clase clase)
    {
        ConBaseDatos::SetUp();
        if (clase == quorvex::S) {
            prueba::CerrarConexiones({kConexionPrincipal});
            ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
            prueba::CopiarBaseDatos(ruta_, quorvex::S);
            QString error;
            ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        }
        kormant = clase == quorvex::M;
        enlace_datos = true;
        cerrando_programa = false;
        ajustes = AjustesCentral{};
        ajustes.movil_alertas.clear();
        ASSERT_EQ(kLunes.dayOfWeek(), 1);
    }
    void TearDown() override
    {
        enlace_datos = false;
        ConBaseDatos::TearDown();
    }

    // The cycle's surroundings: the test's connection, settings, clock and
    // sound counter.
    EntornoCiclo Entorno()
    {
        EntornoCiclo e;
        e.db = db();
        e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
        e.kormant = kormant;
        e.ahora = [this] { return reloj; };
        e.sonido = [this](const QString&) { ++sonidos; };
        return e;
    }
    TCicloServicios Nuevo() { return TCicloServicios(Entorno()); }
    // One cycle of one service at `hora`.
    void Paso(const FilaServicio& s, const QDateTime& hora)
    {
        reloj = hora;
        TCicloServicios c = Nuevo();
        c.ProcesarServicio(s);
    }
    FilaControl Control(int servicio)
    {
        TCicloServicios c = Nuevo();
        auto f = c.LeerControl(servicio);
        EXPECT_TRUE(f.has_value());
        return f.value_or(FilaControl{});
    }
    void Sql(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
    int Contar(const QString& sql, const QVariantList& v = {}) { return ValorUnico(db(), sql, v).toInt(); }
    QStringList Eventos(int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select event from br_events where type = ? order by id"), {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    QList<Cola> Colas()
    {
        QList<Cola> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel, type, message, email from br_queue order by id"));
        while (Siguiente(q))
            r.append({TextoBD(q.value(0)), q.value(1).toInt(), TextoBD(q.value(2)), TextoBD(q.value(3))});
        return r;
    }
    void Tel(int servicio, const QString& tel, bool contacto, bool aviso, bool inicial = false, int grupo = 0,
             int commtype = 0)
    {
        Sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, initial, ncorder, commtype) "
                           "values (?, ?, ?, ?, 'F', ?, ?, ?)"),
            {servicio, tel, contacto ? "T" : "F", aviso ? "T" : "F", inicial ? "T" : "F", grupo, commtype});
    }
    // A security service of Monday 08:00-16:00.
    FilaServicio Seg(int servicio)
    {
        FilaServicio s;
        s.servicio = servicio;
        s.cliente = 7;
        s.wday = 1;
        s.hini = QTime(8, 0);
        s.hend = QTime(16, 0);
        s.elap = 8;
        s.inimargin = 10;
        s.reqsep = 0;
        s.reqmax = 3;
        s.mode = 0;
        s.interval = 60;
        s.ncsep = 10;
        s.clientname = QStringLiteral("Almacenes Sur");
        s.servname = QStringLiteral("Ronda");
        s.zona = kormant ? QVariant(0) : QVariant(QStringLiteral("Norte"));
        return s;
    }
    // The control row as contact processing leaves it after a contact.
    void Contacto(int servicio, const QDateTime& hora, int estado = 1)
    {
        Sql(QStringLiteral("update br_control set status = ?, lastcontact = ?, lastadvice = null, reqno = 0, "
                           "ncadvised = 'F', ncadvno = 0 where service = ?"),
            {estado, hora, servicio});
    }

    // The new day's control and history rows written by a cycle (in blocks
    // of services) and by the one-by-one writers, for 60 services of today
    // (names, codes, zones, hours, a calendar day of alternative hours;
    // workers on KORMANT), first created and then re-initialised for the
    // day: the same rows. Service 345 already has its history row of the
    // day, so its block fails and is written one by one.
    void FilasDelDiaComoUnaAUna()
    {
        const QDateTime ahora = Ahora();
        reloj = ahora;
        const QTime t = ahora.time();
        const QDate hoy = ahora.date();
        for (int k = 0; k < 60; ++k) {
            const int servicio = 300 + k;
            const bool noche = k % 7 == 3;
            Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                               "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                               "endalert, zone, brcode) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 900, 0, 5, 3, -1, 0, 'F', "
                               "'F', 10, 127, 'T', 'F', ?, ?)"),
                {servicio, 7 + k % 3, hoy.dayOfWeek(), QStringLiteral("Cliente %1").arg(k % 3),
                 QStringLiteral("Servicio \"%1\"").arg(k), t.addSecs(-3600 - 60 * k), noche ? t.addSecs(-7200) : t.addSecs(3600 + k),
                 QString::fromLatin1(noche ? "T" : "F"), 2.0 / 3.0 + k, k % 4 == 0 ? QStringLiteral("Norte") : QString(),
                 k % 5 == 0 ? QString() : QStringLiteral("B%1").arg(k)});
            if (kormant)
                Sql("update br_services set identoper = ? where service = ?", {k % 2, servicio});
        }
        Sql("insert into days_br (code, cyear, cdate, type, mode, althini, althend, comment) values (310, ?, ?, 7, 1, ?, ?, 'Horario')",
            {hoy.year(), hoy, t.addSecs(-600), t.addSecs(600)});
        if (kormant) {
            Sql("insert into clients (code, name, zone) values (8, 'Oficinas Este', 4)");
            Sql("insert into workers (code, name) values (501, 'Ana')");
            Sql("insert into workers (code, name) values (502, 'Luis')");
            for (int servicio : {301, 330, 359})
                for (int op : {501, 502})
                    Sql("insert into br_ops (service, tel, term, op, lh, elap) values (?, '0', '0', ?, ?, ?)",
                        {servicio, op, op == 501 ? QVariant(QTime(13, 0)) : QVariant(QTime(0, 0)), op == 501 ? 3.5 : 0.0});
        }
        const auto historico345 = [&] {
            Sql("insert into br_hist (service, cdate, op, servname) values (345, ?, 0, 'Anterior')", {hoy});
        };
        const auto volcado = [&] {
            QStringList r;
            for (const char* sql : {"select * from br_control order by service", "select * from br_hist order by service, op"}) {
                QSqlQuery q = Ejecutar(db(), QString::fromLatin1(sql));
                while (Siguiente(q)) {
                    QStringList f;
                    for (int i = 0; i < q.record().count(); ++i)
                        f << (q.isNull(i) ? QStringLiteral("null") : q.value(i).toString());
                    r << f.join(QLatin1Char('|'));
                }
            }
            return r;
        };
        const auto nuevo = [&] {
            EntornoCiclo e;
            e.db = db();
            e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
            e.kormant = kormant;
            e.ahora = [this] { return reloj; };
            return TCicloServicios(std::move(e));
        };
        const auto deAyer = [&] {
            Sql("delete from br_hist");
            historico345();
            Sql("update br_control set cdate = ?, status = 3, reqno = 2, lastcontact = ?, dayname = 'Fiesta', ncadvised = 'T'",
                {hoy.addDays(-7), ahora});
        };
        const auto eventos = [&] {
            const QStringList r = volcado() << QString::number(Contar("select count(*) from br_events"));
            Sql("delete from br_events");
            return r;
        };
        // The cycle, and the rows one by one followed by a cycle (which then
        // has only the steps to take: the calendar mark of 310).
        historico345();
        nuevo().Procesar();
        const QStringList creadas = eventos();
        Sql("delete from br_control");
        Sql("delete from br_hist");
        historico345();
        {
            TCicloServicios c = nuevo();
            for (const FilaServicio& s : c.LeerServicios())
                c.CrearRegistroControl(s);
        }
        nuevo().Procesar();
        EXPECT_EQ(eventos(), creadas);
        EXPECT_EQ(creadas.size(), 60 + 60 + (kormant ? 6 : 0) + 1);

        deAyer();
        nuevo().Procesar();
        const QStringList renovadas = eventos();
        deAyer();
        {
            TCicloServicios c = nuevo();
            for (const FilaServicio& s : c.LeerServicios()) {
                FilaControl f = c.LeerControl(s.servicio).value_or(FilaControl{});
                c.InicializarServicio(s, f);
            }
        }
        nuevo().Procesar();
        EXPECT_EQ(eventos(), renovadas);
        EXPECT_EQ(Contar("select count(*) from br_control where cdate = ? and status = 0 and dayname = 'Fiesta'", {hoy}), 59);
    }

    // One-date rows (no weekday, their own date D): a day service on D and a
    // night service of D from 22:00 to 06:00, through the procedure and whole
    // cycles with the clock held, on D and after midnight. The night service
    // still running at 02:00 of D+1 belongs to D: its start, its end, its
    // final window and its control row are those of D, and the control row is
    // not renewed at midnight.
    void FilasDeUnaFecha()
    {
        const QDate d = kLunes.addDays(2);
        if (!prueba::BajoRelojFijo()) {
            prueba::EjecutarConReloj(EnDia(d, 12), true);
            return;
        }
        const auto alta = [&](int servicio, const QTime& hini, const QTime& hend, bool noche) {
            Sql(QStringLiteral("insert into br_services (service, client, wday, wdate, clientname, servname, hini, hend, night, elap, "
                               "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                               "endalert, zone) values (?, 7, 0, ?, 'Almacenes Sur', ?, ?, ?, ?, 8, 5, 60, 5, 3, -1, 30, 'F', "
                               "'F', 10, 0, 'T', 'F', 'Norte')"),
                {servicio, d, QStringLiteral("Serv%1").arg(servicio), hini, hend, QString::fromLatin1(noche ? "T" : "F")});
        };
        alta(401, QTime(8, 0), QTime(16, 0), false);
        alta(402, QTime(22, 0), QTime(6, 0), true);
        struct Caso {
            QDateTime ahora;
            int servicio;
            QDateTime inicio, fin;
            bool finalEmpezado;   // the final window (30 minutes before the end) has started
        } casos[] = {
            {EnDia(d, 12), 401, EnDia(d, 8), EnDia(d, 16), false},
            {EnDia(d, 15, 40), 401, EnDia(d, 8), EnDia(d, 16), true},
            {EnDia(d, 23), 402, EnDia(d, 22), EnDia(d.addDays(1), 6), false},
            {EnDia(d.addDays(1), 2), 402, EnDia(d, 22), EnDia(d.addDays(1), 6), false},
            {EnDia(d.addDays(1), 5, 40), 402, EnDia(d, 22), EnDia(d.addDays(1), 6), true},
        };
        for (const Caso& k : casos) {
            SCOPED_TRACE(k.ahora.toString(Qt::ISODate).toStdString());
            prueba::MoverReloj(k.ahora);
            reloj = k.ahora;
            TCicloServicios c = Nuevo();
            std::optional<FilaServicio> fila;
            for (const FilaServicio& s : c.LeerServicios())
                if (s.servicio == k.servicio)
                    fila = s;
            ASSERT_TRUE(fila.has_value());
            EXPECT_EQ(fila->wdate, d);
            EXPECT_EQ(c.DiaServicio(*fila), d);
            EXPECT_EQ(c.InicioServicio(*fila), k.inicio);
            EXPECT_EQ(c.FinServicio(*fila), k.fin);
            EXPECT_EQ(c.HoraFinServicio(*fila), k.finalEmpezado);
            Nuevo().Procesar();
            EXPECT_EQ(Control(k.servicio).cdate, d);
        }
        // One history row each, of D: no renewal after midnight.
        EXPECT_EQ(Contar("select count(*) from br_hist where service = 401 and cdate = ?", {d}), 1);
        EXPECT_EQ(Contar("select count(*) from br_hist where service = 402 and cdate = ?", {d}), 1);
        EXPECT_EQ(Contar("select count(*) from br_hist"), 2);
    }

    AjustesCentral ajustes;
    bool kormant = false;
    QDateTime reloj;
    int sonidos = 0;
};

class CicloSeg : public CicloBase {
protected:
    void SetUp() override { Preparar(quorvex::S); }
};

class CicloMant : public CicloBase {
protected:
    void SetUp() override { Preparar(quorvex::M); }
};

// The service day of a weekday row and the clock check texts.
TEST_F(CicloSeg, DiaDeServicioYComprobacionDeHora)
{
    struct Caso {
        int wday;
        bool night;
        QDateTime ahora;
        QDate dia;
    } casos[] = {
        {1, false, EnDia(kLunes, 9), kLunes},
        {1, true, EnDia(kLunes.addDays(1), 1), kLunes},              // Monday's night service on Tuesday 01:00
        {5, false, EnDia(kLunes, 9), kLunes.addDays(-3)},             // Friday: three days back
        {6, false, EnDia(kLunes, 9), kLunes.addDays(-2)},             // Saturday: two days back
        {3, false, EnDia(kLunes, 9), kLunes},                         // Wednesday: none of the neighbours, today
        {2, false, EnDia(kLunes, 9), kLunes.addDays(1)},              // tomorrow first
    };
    for (const Caso& k : casos) {
        FilaServicio s = Seg(1);
        s.wday = k.wday;
        s.night = k.night;
        reloj = k.ahora;
        TCicloServicios c = Nuevo();
        EXPECT_EQ(c.DiaServicio(s), k.dia) << k.wday;
    }
    const QDateTime ultimo = EnDia(kLunes, 10);
    EXPECT_TRUE(THiloProcesoServicios::TextoContinuidadHora(ultimo, EnDia(kLunes, 10, 5), 60).isEmpty());
    EXPECT_TRUE(THiloProcesoServicios::TextoContinuidadHora(ultimo, SumarSegundos(ultimo, -59), 60).isEmpty());
    EXPECT_EQ(THiloProcesoServicios::TextoContinuidadHora(ultimo, SumarSegundos(ultimo, -61), 60),
              QStringLiteral("Detectada inconsistencia (es posterior) en hora de proceso [10:00:00]. Realizado reset de ciclo."));
    EXPECT_EQ(THiloProcesoServicios::TextoContinuidadHora(ultimo, SumarSegundos(ultimo, 361), 60),
              QStringLiteral("Detectada discontinuidad (supera 5 cliclos) en hora de proceso [10:00:00]. Realizado reset de ciclo."));
    EXPECT_TRUE(THiloProcesoServicios::TextoContinuidadHora(QDateTime(), EnDia(kLunes, 10), 60).isEmpty());
}

TEST_F(CicloSeg, FilasDeUnaFechaTrasMedianoche) { FilasDeUnaFecha(); }
TEST_F(CicloMant, FilasDeUnaFechaTrasMedianoche) { FilasDeUnaFecha(); }

// The first cycle creates the control row (status 0, the service day) and one
// history row; the first cycle of the next service day re-initialises the row
// and writes that day's history row.
TEST_F(CicloSeg, RegistroDeControlEHistoricoPorDia)
{
    FilaServicio s = Seg(11);
    s.brcode = QString();
    Paso(s, EnDia(kLunes, 7, 30));
    FilaControl c = Control(11);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.cdate, kLunes);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 11 and cdate = ? and op = 0 and zone = 'Norte' "
                     "and brcode is null and excal = 'F' and icm = 5 and fcm = 5",
                     {kLunes}),
              1);
    Contacto(11, EnDia(kLunes, 8, 1));
    Sql("update br_control set dayname = 'Fiesta' where service = 11");
    // A week later the same row is taken for the new day.
    Paso(s, EnDia(kLunes.addDays(7), 7, 30));
    c = Control(11);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.cdate, kLunes.addDays(7));
    EXPECT_FALSE(c.lastcontact.isValid());
    EXPECT_EQ(c.dayname, QStringLiteral("Fiesta"));
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 11"), 2);
    EXPECT_EQ(Contar("select count(*) from br_control"), 1);
}

// Requests every reqsep (5 minutes with 0) up to reqmax, then the "no contacta"
// event, the advice and state 3.
TEST_F(CicloSeg, PeticionesHastaElMaximoYAviso)
{
    FilaServicio s = Seg(21);
    Tel(21, "600000001", true, false, true, 0, 0);
    Tel(21, "600000002", true, false, false, 0, 1);
    Tel(21, "600000009", false, true);
    Paso(s, EnDia(kLunes, 7, 55));
    Contacto(21, EnDia(kLunes, 8, 0));
    struct Caso {
        int h, m;
        int estado, reqno;
        int peticiones;   // events 12 so far
    } casos[] = {
        {8, 30, 1, 0, 0},  {9, 0, 1, 0, 0},  {9, 1, 2, 1, 2},  {9, 5, 2, 1, 2},
        {9, 7, 2, 2, 4},   {9, 13, 2, 3, 6}, {9, 18, 2, 3, 6}, {9, 19, 3, 0, 6},
    };
    for (const Caso& k : casos) {
        Paso(s, EnDia(kLunes, k.h, k.m));
        const FilaControl c = Control(21);
        EXPECT_EQ(c.status, k.estado) << k.h << ":" << k.m;
        EXPECT_EQ(c.reqno, k.reqno) << k.h << ":" << k.m;
        EXPECT_EQ(Eventos(TipoEvento::PeticionContacto).size(), k.peticiones) << k.h << ":" << k.m;
    }
    const QStringList pet = Eventos(TipoEvento::PeticionContacto);
    EXPECT_EQ(pet.first(), QStringLiteral("Petición de contacto de servicio Ronda en Almacenes Sur a 600000001 (1 de 3 avisos)"));
    EXPECT_EQ(pet.last(), QStringLiteral("Petición de contacto de servicio Ronda en Almacenes Sur a 600000002 (3 de 3 avisos)"));
    EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto), QStringList{QStringLiteral("Servicio Ronda no contacta en Almacenes Sur.")});
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada),
              QStringList{QStringLiteral("Enviada alerta de servicio Ronda no contacta en Almacenes Sur a 600000009")});
    const QList<Cola> cola = Colas();
    ASSERT_EQ(cola.size(), 7);
    EXPECT_EQ(cola[0].mensaje, QStringLiteral("Korvanel 02/03/26 09:01: Contacte con central. (1 de 3 avisos)"));
    EXPECT_EQ(cola[1].tipo, TipoAviso::Llamada);
    EXPECT_EQ(cola[6].tel, QStringLiteral("600000009"));
    EXPECT_EQ(cola[6].mensaje, QStringLiteral("Korvanel 02/03/26 09:19: Servicio Ronda no contacta en cliente Almacenes Sur."));
    EXPECT_EQ(Contar("select alertcount from br_hist where service = 21 and op = 0"), 1);
    EXPECT_EQ(Control(21).nextcontact, EnDia(kLunes, 9, 0));
}

TEST_F(CicloSeg, ProximoContactoEnRejilla)
{
    FilaServicio s = Seg(1);
    s.mode = 1;
    const QDateTime inicio = EnDia(kLunes, 8);
    EXPECT_EQ(ProximoContactoDebido(s, inicio, EnDia(kLunes, 9, 10)), EnDia(kLunes, 11));
    EXPECT_EQ(ProximoContactoDebido(s, inicio, EnDia(kLunes, 9, 0)), EnDia(kLunes, 10));
    EXPECT_EQ(ProximoContactoDebido(s, inicio, QDateTime()), EnDia(kLunes, 9));
    s.mode = 0;
    EXPECT_EQ(ProximoContactoDebido(s, inicio, EnDia(kLunes, 9, 10)), EnDia(kLunes, 10, 10));
    s.mode = -1;
    EXPECT_FALSE(ProximoContactoDebido(s, inicio, EnDia(kLunes, 9, 10)).isValid());
    s.mode = 1;
    s.interval = 0;
    EXPECT_FALSE(ProximoContactoDebido(s, inicio, EnDia(kLunes, 9, 10)).isValid());
}

// Not started: event 10, advice to group 1 at once, group 2 ten minutes later,
// then nothing; the default recipient only when the setting lets it.
TEST_F(CicloSeg, NoIniciadoAvisoPorGruposYResponsable)
{
    struct Caso {
        bool nomovil;
        QString movil;
        int avisosResponsable;
    } casos[] = {{true, QStringLiteral("699999999"), 0}, {false, QStringLiteral("699999999"), 2},
                 {false, QStringLiteral("600000011"), 1}};   // one of group 1, not of group 2
    int servicio = 30;
    for (const Caso& k : casos) {
        ++servicio;
        Sql("delete from br_queue");
        Sql("delete from br_events");
        ajustes.nomovil_nc = k.nomovil;
        ajustes.movil_alertas = k.movil;
        ajustes.petic_alerta = false;
        FilaServicio s = Seg(servicio);
        s.ncorder = true;
        Tel(servicio, "600000011", false, true, false, 1);
        Tel(servicio, "jefe@ejemplo.es", false, true, false, 2);
        Paso(s, EnDia(kLunes, 8, 5));
        EXPECT_TRUE(Eventos(TipoEvento::ServicioSinContacto).isEmpty());
        Paso(s, EnDia(kLunes, 8, 11));
        Paso(s, EnDia(kLunes, 8, 15));
        Paso(s, EnDia(kLunes, 8, 22));
        Paso(s, EnDia(kLunes, 8, 40));
        Paso(s, EnDia(kLunes, 9, 30));
        EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto),
                  QStringList{QStringLiteral("No iniciado servicio Ronda en Almacenes Sur.")});
        const QStringList avisos = Eventos(TipoEvento::AlertaEnviada);
        ASSERT_GE(avisos.size(), 2);
        EXPECT_EQ(avisos[0], QStringLiteral("Enviada alerta de servicio Ronda no iniciado en Almacenes Sur a 600000011 (1 de 2 avisos)"));
        EXPECT_TRUE(avisos.contains(
            QStringLiteral("Enviada alerta de servicio Ronda no iniciado en Almacenes Sur a jefe@ejemplo.es (2 de 2 avisos)")));
        EXPECT_EQ(avisos.size(), 2 + k.avisosResponsable) << k.nomovil << k.movil.toStdString();
        EXPECT_EQ(avisos.filter(QStringLiteral("a responsable de alertas (")).size(), k.avisosResponsable);
        if (k.movil == QStringLiteral("699999999")) {
            EXPECT_EQ(Contar("select count(*) from br_queue where tel = ?", {k.movil}), k.avisosResponsable);
        }
        EXPECT_EQ(Contar("select count(*) from br_queue where type = 4 and email = 'jefe@ejemplo.es' and message like ?",
                         {QStringLiteral("«Alerta de servicio»%")}),
                  1);
        const FilaControl c = Control(servicio);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.ncadvno, 2);
        EXPECT_EQ(c.ncadvmax, 2);
    }
}

// An unordered service is advised once per run of missing contacts; a
// contact clears the mark, so a later lack of contact advises again.
TEST_F(CicloSeg, SinOrdenUnAvisoPorRacha)
{
    FilaServicio s = Seg(41);
    ajustes.petic_alerta = true;
    Tel(41, "600000041", true, true, true);
    Paso(s, EnDia(kLunes, 8, 11));
    Paso(s, EnDia(kLunes, 8, 30));
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).size(), 1);
    EXPECT_EQ(Eventos(TipoEvento::PeticionContacto),
              QStringList{QStringLiteral("Petición de contacto de servicio Ronda en Almacenes Sur a 600000041")});
    Contacto(41, EnDia(kLunes, 8, 31));
    s.reqmax = 1;
    Paso(s, EnDia(kLunes, 9, 32));   // request 1 of 1, state 2
    Paso(s, EnDia(kLunes, 9, 38));   // no contact: advice again, state 3
    Paso(s, EnDia(kLunes, 10, 0));
    EXPECT_EQ(Control(41).status, 3);
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).size(), 2);
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).last(),
              QStringLiteral("Enviada alerta de servicio Ronda no contacta en Almacenes Sur a 600000041"));
}

// A kill -9 after any row of the not-started step (the advice booked on the
// control row, the history count, the "No iniciado" event, the advice rows,
// the contact request) leaves nothing of the step; the restarted cycle then
// sends the whole step once, as a cycle never killed does. The step runs in
// a child process of this binary that kills itself after its n-th row.
// What one service's step leaves in the database: its events, its queue,
// its control row and its history count.
struct ResultadoPaso {
    QStringList eventos;
    QStringList colas;
    int reqno = 0, ncadvno = 0;
    bool ncadvised = false;
    int alertas = 0;
};

class CicloSegPasoCortado : public CicloSeg {
protected:
    // Service 50 at 08:11, past its start margin with no contact: its step
    // writes the not-started advice (reservation, history count, events,
    // the advice rows of two phones and the person in charge) and the
    // request. The database before that step is kept at `limpia_`, and
    // `referencia_` is what the step leaves when nothing cuts it.
    void PrepararPaso()
    {
        ajustes.petic_alerta = true;
        ajustes.movil_alertas = QStringLiteral("699999999");
        ajustes.alerta_serv_wav = QStringLiteral("servicio.wav");
        servicio_ = Seg(50);
        Tel(50, "600000050", true, true, true);
        Tel(50, "600000051", false, true);
        Paso(servicio_, EnDia(kLunes, 8, 5));   // the control row of the day; nothing due yet
        ASSERT_TRUE(Eventos(TipoEvento::ServicioSinContacto).isEmpty());
        prueba::CerrarConexiones({kConexionPrincipal});
        limpia_ = tmp_.path() + QStringLiteral("/antes.fdb");
        ASSERT_TRUE(QFile::copy(ruta_, limpia_));

        AbrirCopia(tmp_.path() + QStringLiteral("/referencia.fdb"));
        sonidos = 0;
        Paso(servicio_, kPaso);
        referencia_ = Resultado();
        ASSERT_EQ(referencia_.eventos.filter(QStringLiteral("No iniciado servicio Ronda")).size(), 1);
        ASSERT_GE(referencia_.colas.size(), 3);   // two advice phones, the person in charge, the request
        ASSERT_EQ(referencia_.reqno, 1);
        ASSERT_TRUE(referencia_.ncadvised);
        ASSERT_EQ(sonidos, 1);
    }
    // A fresh copy of the database before the step, as the main connection.
    void AbrirCopia(const QString& copia)
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        QFile::remove(copia);
        EXPECT_TRUE(QFile::copy(limpia_, copia));
        QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner);
        QString error;
        EXPECT_TRUE(AbrirConexionFB(kConexionPrincipal, copia, error)) << error.toStdString();
    }
    ResultadoPaso Resultado()
    {
        ResultadoPaso r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select type, event from br_events order by id"));
        while (Siguiente(q))
            r.eventos << q.value(0).toString() + QLatin1Char(' ') + TextoBD(q.value(1));
        for (const Cola& c : Colas())
            r.colas << QStringLiteral("%1 %2 %3 %4").arg(c.tel).arg(c.tipo).arg(c.mensaje, c.email);
        const FilaControl c = Control(50);
        r.reqno = c.reqno;
        r.ncadvno = c.ncadvno;
        r.ncadvised = c.ncadvised;
        r.alertas = Contar("select alertcount from br_hist where service = 50 and op = 0");
        return r;
    }
    static void Igual(const ResultadoPaso& r, const ResultadoPaso& esperado)
    {
        EXPECT_EQ(r.eventos, esperado.eventos);
        EXPECT_EQ(r.colas, esperado.colas);
        EXPECT_EQ(r.reqno, esperado.reqno);
        EXPECT_EQ(r.ncadvno, esperado.ncadvno);
        EXPECT_EQ(r.ncadvised, esperado.ncadvised);
        EXPECT_EQ(r.alertas, esperado.alertas);
    }
    // Nothing of a cut step stayed (`antes` was read before it); the next
    // cycle sends it once, whole, and a later one adds nothing.
    void SinRastroYLuegoEntero(const ResultadoPaso& antes)
    {
        Igual(Resultado(), antes);
        sonidos = 0;
        Paso(servicio_, kPaso);
        Paso(servicio_, kPaso.addSecs(60));
        Igual(Resultado(), referencia_);
        EXPECT_EQ(sonidos, 1);
    }

    const QDateTime kPaso = EnDia(kLunes, 8, 11);
    FilaServicio servicio_;
    QString limpia_;
    ResultadoPaso referencia_;
};

TEST_F(CicloSegPasoCortado, MuertoEnMitadDelPasoLoRepiteEnteroUnaVez)
{
    const QString base = qEnvironmentVariable("KOR_CICLO_BASE");
    const int matarTras = qEnvironmentVariableIntValue("KOR_CICLO_MATAR_TRAS");
    if (!base.isEmpty()) {
        // The child: the step on the parent's copy, killed after its n-th row.
        ajustes.petic_alerta = true;
        ajustes.movil_alertas = QStringLiteral("699999999");
        ajustes.alerta_serv_wav = QStringLiteral("servicio.wav");
        prueba::CerrarConexiones({kConexionPrincipal});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, base, error)) << error.toStdString();
        reloj = kPaso;
        EntornoCiclo e = Entorno();
        int filas = 0;
        e.tras_escritura = [&] {
            if (++filas == matarTras)
                std::raise(SIGKILL);
        };
        TCicloServicios(std::move(e)).ProcesarServicio(Seg(50));
        return;
    }
    PrepararPaso();
    if (HasFatalFailure())
        return;

    int muertes = 0;
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE("muerto tras la fila " + std::to_string(n));
        const QString copia = tmp_.path() + QStringLiteral("/matar.fdb");
        AbrirCopia(copia);
        const ResultadoPaso antes = Resultado();
        prueba::CerrarConexiones({kConexionPrincipal});
        QProcess hijo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOR_CICLO_BASE"), copia);
        env.insert(QStringLiteral("KOR_CICLO_MATAR_TRAS"), QString::number(n));
        hijo.setProcessEnvironment(env);
        hijo.setProcessChannelMode(QProcess::MergedChannels);
        hijo.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                   {QStringLiteral("--gtest_filter=CicloSegPasoCortado.MuertoEnMitadDelPasoLoRepiteEnteroUnaVez")});
        ASSERT_TRUE(hijo.waitForFinished(120000));
        const bool muerto = hijo.exitStatus() == QProcess::CrashExit;
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, copia, error)) << error.toStdString();
        if (!muerto) {
            // The step has fewer rows than n: it ran whole in the child.
            EXPECT_EQ(hijo.exitCode(), 0) << hijo.readAll().toStdString();
            EXPECT_EQ(Resultado().eventos, referencia_.eventos);
            break;
        }
        ++muertes;
        SinRastroYLuegoEntero(antes);
    }
    // Killed after each of the step's rows: the reservation, the history
    // count, the event, the advice rows and the request.
    EXPECT_GE(muertes, 8);
}

// The data link found lost (by the window's check or the watch) while a
// step runs on the cycle's own connection, which still answers: the rows
// after that moment are refused. The step is undone whole, not committed
// with the service marked as advised and its messages missing, and taken
// whole once the link is back.
TEST_F(CicloSegPasoCortado, EnlacePerdidoEnMitadDelPasoLoDeshaceEntero)
{
    PrepararPaso();
    if (HasFatalFailure())
        return;
    // The step on a fresh copy, the link found lost right after its n-th
    // row (never with n = 0); gives the rows the step wrote.
    const auto paso = [&](int n) {
        AbrirCopia(tmp_.path() + QStringLiteral("/cortar.fdb"));
        reloj = kPaso;
        EntornoCiclo e = Entorno();
        int filas = 0;
        e.tras_escritura = [&] {
            if (++filas == n)
                enlace_datos = false;
        };
        sonidos = 0;
        TCicloServicios(std::move(e)).ProcesarServicio(servicio_);
        return filas;
    };
    const int filas = paso(0);
    ASSERT_EQ(Resultado().colas, referencia_.colas);
    ASSERT_GE(filas, 8);   // the reservation, the history count, the events, the advice rows, the request
    for (int n = 1; n < filas; ++n) {
        SCOPED_TRACE("enlace perdido tras la fila " + std::to_string(n));
        const ResultadoPaso antes = [&] {
            AbrirCopia(tmp_.path() + QStringLiteral("/cortar.fdb"));
            return Resultado();
        }();
        paso(n);
        ASSERT_FALSE(enlace_datos.load());
        enlace_datos = true;
        EXPECT_EQ(sonidos, 0);
        SinRastroYLuegoEntero(antes);
    }
    // Lost after the step's last row: the step stands whole.
    paso(filas);
    enlace_datos = true;
    EXPECT_EQ(Resultado().colas, referencia_.colas);
    EXPECT_EQ(sonidos, 1);
}

// The request at the start (setting on): once, before the start margin ends;
// the not-started advice then waits for lastadvice + ncsep.
TEST_F(CicloSeg, PeticionAlInicio)
{
    ajustes.solic_contacto_inicio = true;
    ajustes.petic_alerta = false;
    FilaServicio s = Seg(45);
    Tel(45, "600000045", true, true, true);
    Paso(s, EnDia(kLunes, 8, 5));
    Paso(s, EnDia(kLunes, 8, 7));
    EXPECT_EQ(Eventos(TipoEvento::PeticionContacto),
              QStringList{QStringLiteral("Petición de contacto de servicio Ronda en Almacenes Sur a 600000045")});
    Paso(s, EnDia(kLunes, 8, 12));
    EXPECT_TRUE(Eventos(TipoEvento::ServicioSinContacto).isEmpty());
    Paso(s, EnDia(kLunes, 8, 16));
    EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto).size(), 1);
    EXPECT_EQ(Control(45).reqno, 1);
    EXPECT_EQ(Control(45).status, 0);
}

// Final window: request to the initial phones (state 4); no contact by the end
// plus the margin: the final alert (state 6). endmargin 0: none of it.
TEST_F(CicloSeg, ContactoFinalYSuAlerta)
{
    struct Caso {
        int endmargin;
        bool endall;
        int peticionesFinales;
        int estadoFinal;
    } casos[] = {{15, false, 1, 6}, {15, true, 2, 6}, {0, false, 0, 1}};
    int servicio = 50;
    for (const Caso& k : casos) {
        ++servicio;
        Sql("delete from br_events");
        FilaServicio s = Seg(servicio);
        s.endmargin = k.endmargin;
        s.endall = k.endall;
        s.endalert = true;
        s.mode = -1;
        Tel(servicio, "600000051", true, false, true);
        Tel(servicio, "600000052", true, false, false);
        Tel(servicio, "600000059", false, true);
        Paso(s, EnDia(kLunes, 7, 55));
        Contacto(servicio, EnDia(kLunes, 8, 0));
        Paso(s, EnDia(kLunes, 15, 40));
        Paso(s, EnDia(kLunes, 15, 46));
        EXPECT_EQ(Eventos(TipoEvento::PeticionContactoFinal).size(), k.peticionesFinales);
        if (k.peticionesFinales == 1) {
            EXPECT_EQ(Eventos(TipoEvento::PeticionContactoFinal).value(0),
                      QStringLiteral("Petición de contacto final de servicio Ronda en Almacenes Sur a 600000051"));
        }
        s.timestatus = 2;
        Paso(s, EnDia(kLunes, 16, 4));    // within the end margin
        Paso(s, EnDia(kLunes, 16, 6));
        Paso(s, EnDia(kLunes, 16, 9));
        EXPECT_EQ(Control(servicio).status, k.estadoFinal) << k.endmargin;
        const QStringList alertas = Eventos(TipoEvento::AlertaEnviada);
        if (k.estadoFinal == 6) {
            EXPECT_EQ(alertas, QStringList{QStringLiteral(
                                   "Enviada alerta no recibido contacto final de servicio Ronda en Almacenes Sur a 600000059")});
        } else {
            EXPECT_TRUE(alertas.isEmpty());
        }
    }
}

// A final contact received (5), then the hours are extended so that the final
// window lies ahead again: back to 2 at the next cycle; and 4 returns to 1.
TEST_F(CicloSeg, VueltaDeLosEstadosFinales)
{
    FilaServicio s = Seg(61);
    s.endmargin = 15;
    s.mode = -1;
    Paso(s, EnDia(kLunes, 7, 55));
    Contacto(61, EnDia(kLunes, 15, 50), 5);
    Sql("update br_control set endreportsent = 'T' where service = 61");
    s.hend = QTime(18, 0);
    Paso(s, EnDia(kLunes, 16, 0));
    FilaControl c = Control(61);
    EXPECT_EQ(c.status, 2);
    EXPECT_FALSE(c.endreportsent);
    Sql("update br_control set status = 4 where service = 61");
    Paso(s, EnDia(kLunes, 16, 1));
    EXPECT_EQ(Control(61).status, 1);
    EXPECT_EQ(sonidos, 0);
}

// The automaton acts on what it read: when a contact was booked after that
// read, its conditional write does not apply and no false alert goes out.
TEST_F(CicloSeg, ContactoReservadoEntreTantoNoSeSobrescribe)
{
    ajustes.petic_alerta = true;
    ajustes.movil_alertas = QStringLiteral("699999999");
    ajustes.nomovil_nc = false;
    struct Caso {
        int estadoLeido;
        int estadoReal;
        int timestatus;
        QDateTime ahora;
    } casos[] = {
        {0, 1, 0, EnDia(kLunes, 8, 30)},   // not started, but the first contact just arrived
        {2, 1, 0, EnDia(kLunes, 9, 30)},   // requests exhausted, contact arrived
        {4, 5, 2, EnDia(kLunes, 16, 30)},  // final contact arrived before the final alert
    };
    int servicio = 70;
    for (const Caso& k : casos) {
        ++servicio;
        FilaServicio s = Seg(servicio);
        s.endmargin = 15;
        s.endalert = true;
        s.timestatus = k.timestatus;
        s.reqmax = 1;
        Tel(servicio, "600000071", true, true, true);
        Paso(s, EnDia(kLunes, 7, 55));
        Sql("delete from br_events");
        Sql("delete from br_queue");
        FilaControl leida = Control(servicio);
        leida.status = k.estadoLeido;
        leida.reqno = 1;
        leida.lastadvice = k.estadoLeido == 0 ? QDateTime() : EnDia(kLunes, 8, 50);
        Contacto(servicio, SumarSegundos(k.ahora, -30), k.estadoReal);
        reloj = k.ahora;
        TCicloServicios ciclo = Nuevo();
        PasosSeguridad(ciclo, s, leida);
        EXPECT_EQ(Contar("select count(*) from br_events"), 0) << k.estadoLeido;
        EXPECT_EQ(Contar("select count(*) from br_queue"), 0) << k.estadoLeido;
        const FilaControl c = Control(servicio);
        EXPECT_EQ(c.status, k.estadoReal);
        EXPECT_EQ(c.lastcontact, SumarSegundos(k.ahora, -30));
    }
}

// Excluded day: one -3 event, the day's history row marked, no control; an
// alternative-hours day likewise without the exclusion; the entry removed
// during the day: the mark is cleared and the service controlled again.
TEST_F(CicloSeg, CalendarioDelDia)
{
    ajustes.petic_alerta = false;
    FilaServicio s = Seg(81);
    Tel(81, "600000081", false, true);
    s.calmode = 0;
    s.calcomment = QStringLiteral("Cerrado");
    Paso(s, EnDia(kLunes, 8, 30));
    Paso(s, EnDia(kLunes, 9, 30));
    EXPECT_EQ(Eventos(TipoEvento::Informacion),
              QStringList{QStringLiteral("Servicio Ronda del cliente Almacenes Sur: Día excluído en calendario. Motivo: Cerrado.")});
    EXPECT_TRUE(Eventos(TipoEvento::ServicioSinContacto).isEmpty());
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 81 and excal = 'T' and excomment = 'Cerrado'"), 1);
    EXPECT_TRUE(Control(81).dayadvised);

    FilaServicio alt = Seg(82);
    alt.calmode = 1;
    alt.calcomment = QStringLiteral("Inventario");
    alt.hini = QTime(10, 0);
    alt.hend = QTime(14, 30);
    Paso(alt, EnDia(kLunes, 12, 0));
    Paso(alt, EnDia(kLunes, 13, 0));
    EXPECT_EQ(Eventos(TipoEvento::Informacion).last(),
              QStringLiteral("Calendario del servicio Ronda del cliente Almacenes Sur: El servicio se ejecuta en horario "
                             "alternativo: de 10:00 a 14:30. Motivo: Inventario."));
    EXPECT_EQ(Eventos(TipoEvento::Informacion).size(), 2);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 82 and excal = 'F' and excomment = 'Inventario'"), 1);
    EXPECT_EQ(Control(82).status, 0);

    s.calmode.reset();
    Paso(s, EnDia(kLunes, 10, 0));
    EXPECT_FALSE(Control(81).dayadvised);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 81 and excal = 'F' and excomment is null"), 1);
    EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto).size(), 1);
}

// The real cycle through the database procedure and the real clock: a service
// without contact past its start margin gets its event, its advice rows and
// its contact request; an ended service whose final contact is missing is
// still listed with a 10-minute period, so its final alert is not skipped.
TEST_F(CicloSeg, CicloCompletoConElProcedimiento)
{
    KOR_A_MEDIODIA();
    const QDateTime ahora = Ahora();
    const QTime t = ahora.time();
    auto alta = [&](int servicio, const QTime& hini, const QTime& hend, int endmargin) {
        Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                           "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                           "endalert, zone) values (?, 7, ?, 'Almacenes Sur', ?, ?, ?, 'F', 2, 5, 60, 5, 3, 0, ?, 'F', "
                           "'F', 10, 127, 'T', 'T', 'Norte')"),
            {servicio, ahora.date().dayOfWeek(), QStringLiteral("Serv%1").arg(servicio), hini, hend, endmargin});
    };
    alta(91, t.addSecs(-30 * 60), t.addSecs(60 * 60), 0);
    Tel(91, "600000091", true, true, true);
    alta(92, t.addSecs(-3 * 3600), t.addSecs(-13 * 60), 10);   // ended 13 minutes ago
    Tel(92, "600000092", true, true, true);
    ajustes.frec = 10;
    ajustes.margen_contacto_fin = 5;
    ajustes.petic_alerta = true;
    // The day's first cycle creates both rows; 92 is put in state 4.
    reloj = QDateTime();
    {
        EntornoCiclo e;
        e.db = db();
        e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
        TCicloServicios c(std::move(e));
        Sql("insert into br_control (service, cdate, status) values (92, ?, 4)", {ahora.date()});
        c.ProcesarServiciosSeg();
        EXPECT_TRUE(c.eventos);
        EXPECT_TRUE(c.colas);
    }
    EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto), QStringList{QStringLiteral("No iniciado servicio Serv91 en Almacenes Sur.")});
    EXPECT_EQ(Eventos(TipoEvento::PeticionContacto).size(), 1);
    EXPECT_EQ(Contar("select count(*) from br_queue where service = 91 and tel = '600000091'"), 2);   // advice and request
    EXPECT_EQ(Control(91).status, 0);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 91"), 1);
    EXPECT_EQ(Control(92).status, 6);
    EXPECT_EQ(Contar("select count(*) from br_events where type = 11 and service = 92 and event like ?",
                     {QStringLiteral("Enviada alerta no recibido contacto final%")}),
              1);
    EXPECT_GE(MargenFinListado(ajustes), ajustes.margen_contacto_fin + 5 + 10);
}

// The services of now come in the order of their timestatus (service order
// within each), each with its control row read in the same statement; a
// steady cycle where no service has anything to do (one of them on a day
// already announced as excluded) writes nothing and opens no transaction
// beyond its one read.
TEST_F(CicloSeg, ServiciosDeAhoraEnOrdenYCicloEstableSinEscrituras)
{
    KOR_A_MEDIODIA();
    const QDateTime ahora = Ahora();
    const QTime t = ahora.time();
    auto alta = [&](int servicio, const QTime& hini, const QTime& hend) {
        Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                           "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                           "endalert, zone) values (?, 7, ?, 'Almacenes Sur', ?, ?, ?, 'F', 2, 600, 0, 5, 3, -1, 0, 'F', "
                           "'F', 10, 127, 'T', 'F', 'Norte')"),
            {servicio, ahora.date().dayOfWeek(), QStringLiteral("Serv%1").arg(servicio), hini, hend});
    };
    alta(301, t.addSecs(-3 * 3600), t.addSecs(-10 * 60));   // ended 10 minutes ago: 2
    alta(302, t.addSecs(-3600), t.addSecs(3600));            // running: 0
    alta(303, t.addSecs(2 * 3600), t.addSecs(3 * 3600));     // later today: 1
    alta(304, t.addSecs(-3600), t.addSecs(3600));
    for (int s = 310; s < 340; ++s)
        alta(s, t.addSecs(-3600), t.addSecs(3600));
    ajustes.frec = 0;
    ajustes.margen_contacto_fin = 5;
    Sql("insert into br_control (service, cdate, status, lastcontact) values (302, ?, 1, ?)", {ahora.date(), ahora});
    {
        EntornoCiclo e;
        e.db = db();
        e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
        TCicloServicios c(std::move(e));
        QStringList orden;
        for (const FilaServicio& s : c.LeerServicios())
            if (s.servicio < 310)
                orden << QStringLiteral("%1:%2").arg(s.servicio).arg(s.timestatus);
        EXPECT_EQ(orden, QStringList({"302:0", "304:0", "303:1", "301:2"}));
        // The day's first cycle creates the missing rows and keeps 302's.
        c.ProcesarServiciosSeg();
    }
    EXPECT_EQ(Contar("select count(*) from br_control"), 34);
    EXPECT_EQ(Contar("select count(*) from br_hist"), 33);
    EXPECT_EQ(Control(302).status, 1);
    // Every service running with a contact and nothing due.
    Sql("update br_control set status = 1, lastcontact = ? where service <> 301 and service <> 303", {ahora});
    Sql("update br_control set status = 5 where service = 301");
    // 304's day is excluded and was announced: the flag read with the row
    // keeps the cycle from announcing it again.
    Sql("insert into days_br (code, cyear, cdate, type, mode, comment) values (304, ?, ?, 7, 0, 'Fiesta')",
        {ahora.date().year(), ahora.date()});
    Sql("update br_control set dayadvised = 'T', dayname = 'Fiesta' where service = 304");
    const auto huella = [&] {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(Contar("select count(*) from br_events"))
            .arg(Contar("select count(*) from br_queue"))
            .arg(Contar("select count(*) from br_hist"))
            .arg(ValorUnico(db(), QStringLiteral("select list(service || ':' || status || ':' || coalesce(nextcontact, ''), ',') "
                                                 "from (select * from br_control order by service)")).toString());
    };
    const auto transaccion = [&] { return ValorUnico(db(), QStringLiteral("select current_transaction from rdb$database")).toLongLong(); };
    const QString antes = huella();
    const qint64 t0 = transaccion();
    {
        EntornoCiclo e;
        e.db = db();
        e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
        TCicloServicios c(std::move(e));
        c.ProcesarServiciosSeg();
        EXPECT_FALSE(c.eventos || c.colas || c.pant);
    }
    const qint64 t1 = transaccion();
    EXPECT_EQ(huella(), antes);
    // The read of the services is the cycle's one transaction (t1 is the next
    // statement's own).
    EXPECT_EQ(t1 - t0, 2);
}

// A control row written elsewhere is seen at the next cycle and at the
// console's next reload, though each reads only the control rows written
// since its last read: by another thread on its own connection, by another
// program (the engine's own command-line tool), by a transaction that began
// before a read and committed after it, and a row deleted. A final contact
// (5) booked by another writer while the service still runs is what the
// cycle turns back to 2 at its next step: that it does so shows it read the
// row as written.
TEST_F(CicloSeg, FilaDeControlEscritaFueraSeVeEnElCicloSiguienteYEnLaConsola)
{
    KOR_A_MEDIODIA();
    const QDateTime ahora = Ahora();
    const QTime t = ahora.time();
    for (int servicio = 401; servicio <= 410; ++servicio) {
        Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                           "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                           "endalert, zone) values (?, 7, ?, 'Almacenes Sur', ?, ?, ?, 'F', 2, 600, 0, 5, 3, -1, 0, 'F', "
                           "'F', 10, 127, 'T', 'F', 'Norte')"),
            {servicio, ahora.date().dayOfWeek(), QStringLiteral("Serv%1").arg(servicio), t.addSecs(-3600), t.addSecs(3600)});
        Sql("insert into br_control (service, cdate, status, lastcontact) values (?, ?, 1, ?)",
            {servicio, ahora.date(), SumarSegundos(ahora, -60)});
    }
    ajustes.frec = 0;
    // The cycle on a connection of its own, as its thread has; the console
    // on the main one.
    const QString conexionCiclo = QStringLiteral("ciclo-fuera");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(conexionCiclo, ruta_, error)) << error.toStdString();
    struct Cerrar {
        QString nombre;
        ~Cerrar() { prueba::CerrarConexiones({nombre}); }
    } cerrar{conexionCiclo};
    auto servicios = std::make_shared<ServiciosAhora>(false);
    const auto ciclo = [&] {
        EntornoCiclo e;
        e.db = QSqlDatabase::database(conexionCiclo);
        e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
        e.servicios = servicios;
        TCicloServicios c(std::move(e));
        c.ProcesarServiciosSeg();
    };
    TModeloServicios consola;
    const auto recargar = [&] { consola.Recargar(db(), 30, 20, true); };
    const auto enConsola = [&](int servicio) {
        for (int f = 0; f < consola.Filas(); ++f)
            if (consola.Servicio(f) == servicio)
                return consola.Valor(f, consola.Columna(QStringLiteral("rstatus")));
        return QVariant(QStringLiteral("(no row)"));
    };
    const auto estado = [&](int servicio) { return Contar("select status from br_control where service = ?", {servicio}); };
    const auto otroPrograma = [&](const QString& sql) {
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), Credenciales().usuario, ruta_});
        EXPECT_TRUE(isql.waitForStarted(10000));
        isql.write((sql + QStringLiteral(";\ncommit;\nexit;\n")).toUtf8());
        isql.closeWriteChannel();
        EXPECT_TRUE(isql.waitForFinished(60000));
        const QString salida = QString::fromUtf8(isql.readAll());
        EXPECT_EQ(isql.exitCode(), 0) << salida.toStdString();
        EXPECT_FALSE(salida.contains(QStringLiteral("Statement failed"))) << salida.toStdString();
    };

    ciclo();
    recargar();
    EXPECT_TRUE(consola.Ahora()->ControlesLeidosTodos());
    EXPECT_EQ(consola.Ahora()->ControlesLeidos(), 10);
    EXPECT_EQ(enConsola(402), QVariant(1));
    // Nothing changed: once the writes of the first cycle are older than
    // every transaction still active, neither reads a control row.
    ciclo();
    recargar();
    ciclo();
    recargar();
    EXPECT_EQ(servicios->ControlesLeidos(), 0);
    EXPECT_EQ(consola.Ahora()->ControlesLeidos(), 0);

    // Another thread, on its own connection.
    std::thread hilo([&] {
        QString e;
        const QString nombre = QStringLiteral("otro-hilo");
        if (AbrirConexionFB(nombre, ruta_, e)) {
            QSqlDatabase otra = QSqlDatabase::database(nombre);
            Transaccion tx(otra);
            Ejecutar(otra, QStringLiteral("update br_control set status = 5 where service = 402"));
            tx.confirmar();
        }
        prueba::CerrarConexiones({nombre});
    });
    hilo.join();
    recargar();
    EXPECT_EQ(enConsola(402), QVariant(5));
    EXPECT_FALSE(consola.Ahora()->ControlesLeidosTodos());
    EXPECT_EQ(consola.Ahora()->ControlesLeidos(), 1);
    ciclo();
    EXPECT_EQ(servicios->ControlesLeidos(), 1);
    EXPECT_EQ(estado(402), 2);
    // The cycle's own write, from its connection, reaches the console too.
    recargar();
    EXPECT_EQ(enConsola(402), QVariant(2));

    // Another program.
    otroPrograma(QStringLiteral("update br_control set status = 5 where service = 403"));
    recargar();
    EXPECT_EQ(enConsola(403), QVariant(5));
    ciclo();
    EXPECT_EQ(estado(403), 2);

    // A transaction older than a read of each, committed after them.
    {
        const QString nombre = QStringLiteral("otra-transaccion");
        ASSERT_TRUE(AbrirConexionFB(nombre, ruta_, error)) << error.toStdString();
        {
            QSqlDatabase vieja = QSqlDatabase::database(nombre);
            Transaccion tx(vieja);
            Ejecutar(vieja, QStringLiteral("update br_control set status = 5 where service = 404"));
            Sql("update br_control set lastcontact = ? where service = 405", {ahora});
            recargar();
            ciclo();
            EXPECT_EQ(enConsola(404), QVariant(1));
            tx.confirmar();
        }
        prueba::CerrarConexiones({nombre});
        EXPECT_EQ(estado(404), 5);
        recargar();
        EXPECT_EQ(enConsola(404), QVariant(5));
        ciclo();
        EXPECT_EQ(estado(404), 2);
    }

    // A row deleted by another program: the console shows none, and the
    // cycle makes the service's row again.
    otroPrograma(QStringLiteral("delete from br_control where service = 406"));
    recargar();
    EXPECT_TRUE(enConsola(406).isNull());
    EXPECT_TRUE(consola.Ahora()->ControlesLeidosTodos());
    ciclo();
    EXPECT_EQ(Contar("select count(*) from br_control where service = 406"), 1);
    EXPECT_EQ(estado(406), 0);
    recargar();
    EXPECT_EQ(enConsola(406), QVariant(0));
    // And the kept rows are the table's.
    ciclo();
    recargar();
    for (int servicio = 401; servicio <= 410; ++servicio) {
        ASSERT_NE(servicios->Control(servicio), nullptr) << servicio;
        EXPECT_EQ(servicios->Control(servicio)->status, estado(servicio)) << servicio;
        EXPECT_EQ(enConsola(servicio), QVariant(estado(servicio))) << servicio;
    }
}

TEST_F(CicloSeg, FilasDelDiaEnBloquesComoUnaAUna)
{
    KOR_A_MEDIODIA();
    FilasDelDiaComoUnaAUna();
}

TEST_F(CicloMant, FilasDelDiaEnBloquesComoUnaAUna)
{
    KOR_A_MEDIODIA();
    FilasDelDiaComoUnaAUna();
}

// Presence services: the workers' and the service's limit hours.
TEST_F(CicloMant, HorasLimiteDeOperarios)
{
    Sql("insert into workers (code, name) values (501, 'Ana')");
    Sql("insert into workers (code, name) values (502, 'Luis')");
    Sql("insert into workers (code, name) values (503, 'Eva')");
    auto ops = [&](int servicio, const QList<QPair<int, QTime>>& lista) {
        for (const auto& o : lista)
            Sql("insert into br_ops (service, tel, term, op, lh, elap) values (?, '0', '0', ?, ?, 4)",
                {servicio, o.first, o.second});
    };
    auto pres = [&](int servicio) {
        FilaServicio s = Seg(servicio);
        s.identoper = 3;
        s.hini = QTime(6, 0);
        s.hend = QTime(22, 0);
        Tel(servicio, QStringLiteral("6000%1").arg(servicio), false, true);
        return s;
    };
    // One worker, late: his alert once; no all-workers text; state 2.
    FilaServicio uno = pres(101);
    ops(101, {{501, QTime(9, 0)}});
    Paso(uno, EnDia(kLunes, 8, 0));
    EXPECT_EQ(Control(101).status, 0);
    Paso(uno, EnDia(kLunes, 9, 1));
    Paso(uno, EnDia(kLunes, 9, 5));
    EXPECT_EQ(Control(101).status, 2);
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada),
              QStringList{QStringLiteral("Sobrepasada hora límite de operario Ana para servicio Ronda en cliente Almacenes Sur.")});
    EXPECT_EQ(Eventos(TipoEvento::ServicioSinContacto),
              QStringList{QStringLiteral("Enviado aviso de servicios no iniciados a 6000101.")});

    // Two workers (plus one excluded by his calendar, never counted): one late
    // gives state 1, both late the all-workers alert and state 2.
    Sql("delete from br_events");
    FilaServicio dos = pres(102);
    ops(102, {{501, QTime(9, 0)}, {502, QTime(10, 0)}, {503, QTime(7, 0)}});
    Sql("insert into calendar (cyear, cdate, type, name, worker) values (2026, ?, 5, 'Baja', 503)", {kLunes});
    Paso(dos, EnDia(kLunes, 9, 30));
    EXPECT_EQ(Control(102).status, 1);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 102 and op = 503 and excal = 'T' and excomment = 'Baja'"), 1);
    EXPECT_EQ(Eventos(TipoEvento::Informacion),
              QStringList{QStringLiteral("Servicio Ronda del cliente Almacenes Sur: Operario \"Eva\" excluído en calendario. "
                                         "Motivo: \"Baja\".")});
    Paso(dos, EnDia(kLunes, 10, 0));
    EXPECT_EQ(Control(102).status, 2);
    EXPECT_TRUE(Eventos(TipoEvento::AlertaEnviada)
                    .contains(QStringLiteral("Todos los operarios sobrepasan sus horas límite en servicio Ronda en cliente "
                                             "Almacenes Sur.")));
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).size(), 3);

    // Started (state 3/4) by the workers' first contacts; allops alerts a late
    // worker after the start, without it nothing.
    for (bool allops : {false, true}) {
        const int servicio = allops ? 104 : 103;
        Sql("delete from br_events");
        FilaServicio s = pres(servicio);
        s.allops = allops;
        ops(servicio, {{501, QTime(9, 0)}, {502, QTime(10, 0)}});
        Paso(s, EnDia(kLunes, 8, 0));
        Sql("update br_hist set firstcontact = ?, lastcontact = ? where service = ? and op = 501",
            {EnDia(kLunes, 8, 30), EnDia(kLunes, 8, 30), servicio});
        Sql("update br_control set status = 3 where service = ?", {servicio});
        Paso(s, EnDia(kLunes, 8, 40));
        EXPECT_EQ(Control(servicio).status, 4);
        Paso(s, EnDia(kLunes, 10, 30));
        EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).size(), allops ? 1 : 0);
        EXPECT_EQ(Control(servicio).status, 4);
        Sql("update br_hist set firstcontact = ?, lastcontact = ? where service = ? and op = 502",
            {EnDia(kLunes, 10, 31), EnDia(kLunes, 10, 31), servicio});
        Paso(s, EnDia(kLunes, 10, 40));
        EXPECT_EQ(Control(servicio).status, 3);
    }
}

// The service's limit hour (compared by time of day) and a service over
// without any contact: one alert, state 2, the history row's count.
TEST_F(CicloMant, HoraLimiteDelServicioYServicioTerminado)
{
    FilaServicio s = Seg(111);
    s.lh = QTime(2, 0);
    s.hini = QTime(22, 0);
    s.hend = QTime(6, 0);
    s.night = true;
    Tel(111, "600000111", false, true);
    Paso(s, EnDia(kLunes, 23, 0));   // 23:00 is past 02:00 by the time of day
    EXPECT_EQ(Control(111).status, 2);
    EXPECT_EQ(Contar("select alertcount from br_hist where service = 111 and op = 0"), 1);

    FilaServicio fin = Seg(112);
    Tel(112, "jefe@ejemplo.es", false, true);
    Paso(fin, EnDia(kLunes, 7, 0));
    fin.timestatus = 2;
    Paso(fin, EnDia(kLunes, 16, 5));
    Paso(fin, EnDia(kLunes, 16, 10));
    EXPECT_EQ(Control(112).status, 2);
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada).count(
                  QStringLiteral("Sobrepasada la hora límite para el servicio Ronda en cliente Almacenes Sur.")),
              2);
    EXPECT_EQ(Contar("select count(*) from br_queue where type = 4 and email = 'jefe@ejemplo.es'"), 1);
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 112 and op = 0 and zone is null"), 1);
}

// A client's holidays through its place: city, region and nation count, a
// province alone does not; an entry without name gives "No especificado";
// an inherited holiday marks the day and the presence steps leave it alone.
TEST_F(CicloMant, CalendariosHeredadosDelCliente)
{
    Sql("insert into nations (code, name) values ('ZZ', 'Zeta')");
    Sql("insert into countries (code, nation, name) values (9901, 'ZZ', 'Region')");
    Sql("insert into states (code, country, name) values (9902, 9901, 'Provincia')");
    Sql("insert into cities (code, state, name) values (9903, 9902, 'Ciudad')");
    Sql("insert into clients (code, name, citycode) values (7, 'Almacenes Sur', 9903)");
    const QDate d1 = kLunes, d2 = kLunes.addDays(1), d3 = kLunes.addDays(2), d4 = kLunes.addDays(3);
    Sql("insert into calendar (cyear, cdate, type, name, country) values (2026, ?, 2, 'Fiesta regional', 9901)", {d1});
    Sql("insert into calendar (cyear, cdate, type, name, nation, country, city) values (2026, ?, 1, 'Provincial', '', 0, 0)",
        {d2});
    Sql("insert into calendar (cyear, cdate, type, name, nation) values (2026, ?, 1, '', 'ZZ')", {d3});
    Sql("insert into calendar (cyear, cdate, type, name, city) values (2026, ?, 3, 'Local', 9903)", {d4});
    const Localizacion l = LocalizacionCliente(db(), 7);
    EXPECT_EQ(l.ciudad, 9903);
    EXPECT_EQ(l.provincia, 9902);
    EXPECT_EQ(l.region, 9901);
    EXPECT_EQ(l.nacion, QStringLiteral("ZZ"));
    EXPECT_EQ(l.nombreNacion, QStringLiteral("Zeta"));
    struct Caso {
        QDate dia;
        bool hallado;
        QString motivo;
    } casos[] = {{d1, true, QStringLiteral("Fiesta regional")}, {d2, false, {}},
                 {d3, true, QStringLiteral("No especificado")}, {d4, true, QStringLiteral("Local")}};
    for (const Caso& k : casos) {
        QString motivo;
        EXPECT_EQ(DiaEnCalendarios(db(), 7, k.dia, &motivo), k.hallado) << k.dia.toString().toStdString();
        if (k.hallado) {
            EXPECT_EQ(motivo, k.motivo);
        }
    }
    FilaServicio s = Seg(121);
    s.inheritcal = true;
    s.lh = QTime(9, 0);
    Tel(121, "600000121", false, true);
    Paso(s, EnDia(kLunes, 10, 0));
    Paso(s, EnDia(kLunes, 11, 0));
    EXPECT_TRUE(Control(121).dayadvised);
    EXPECT_EQ(Control(121).status, 0);
    EXPECT_EQ(Eventos(TipoEvento::Informacion),
              QStringList{QStringLiteral("Servicio Ronda del cliente Almacenes Sur: Día excluído en calendario. Motivo: Fiesta regional.")});
    EXPECT_TRUE(Eventos(TipoEvento::AlertaEnviada).isEmpty());
}

// The presence cycle through the database procedure: its columns are read by
// name, the service's limit hour passed without contact gives its alert.
TEST_F(CicloMant, CicloCompletoConElProcedimiento)
{
    KOR_A_MEDIODIA();
    const QDateTime ahora = Ahora();
    Sql("insert into clients (code, name, zone) values (8, 'Oficinas Este', 0)");
    Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                       "inimargin, interval, reqsep, reqmax, mode, endmargin, days, bractive, lh, identoper, allops) "
                       "values (141, 8, ?, 'Oficinas Este', 'Limpieza', ?, ?, 'F', 3, 5, 0, 5, 1, -1, 0, 127, 'T', ?, 0, 'F')"),
        {ahora.date().dayOfWeek(), ahora.time().addSecs(-7200), ahora.time().addSecs(3600), ahora.time().addSecs(-3600)});
    Tel(141, "600000141", false, true);
    EntornoCiclo e;
    e.db = db();
    e.ajustes = std::make_shared<const AjustesCentral>(ajustes);
    e.kormant = true;
    TCicloServicios c(std::move(e));
    c.ProcesarServiciosMant();
    EXPECT_EQ(Control(141).status, 2);
    EXPECT_EQ(Eventos(TipoEvento::AlertaEnviada),
              QStringList{QStringLiteral("Sobrepasada la hora límite para el servicio Limpieza en cliente Oficinas Este.")});
    EXPECT_EQ(Contar("select count(*) from br_hist where service = 141 and op = 0 and zone is null and identoper = 0 "
                     "and alertcount = 1"),
              1);
}

// The stamp at the end of a cycle: a row nobody holds, or one naming this
// computer and user, gets the stamp and the time; a row another desk took
// (another computer, or another user here) is left as it is and the cycle
// says so.
TEST_F(CicloSeg, SelloDeControlNoQuitaElControlAOtroPuesto)
{
    instalacion.NombrePC = QStringLiteral("puesto1");
    instalacion.NombreUsuario = QStringLiteral("ana");
    reloj = EnDia(kLunes, 10, 30);
    struct Caso {
        const char* nombre;
        QVariant comp, usr;
        bool propio;
    } casos[] = {
        {"nadie", QVariant(), QVariant(), true},
        {"vacio", QString(""), QString(""), true},
        {"este puesto", QString("Puesto1"), QString("ANA"), true},
        {"otro equipo", QString("PUESTO9"), QString("EVA"), false},
        {"otro usuario aqui", QString("PUESTO1"), QString("LUIS"), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Sql(QStringLiteral("update br_status set ctrlcomp = ?, ctrlusr = ?, lastctrl = ?"),
            {c.comp, c.usr, EnDia(kLunes, 9, 0)});
        TCicloServicios ciclo = Nuevo();
        EXPECT_EQ(ciclo.GrabarControlConfig(), c.propio);
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select ctrlcomp, ctrlusr, lastctrl from br_status"));
        ASSERT_TRUE(q.next());
        if (c.propio) {
            EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("PUESTO1"));
            EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("ANA"));
            EXPECT_EQ(q.value(2).toDateTime(), reloj);
        } else {
            EXPECT_EQ(TextoBD(q.value(0)), c.comp.toString());
            EXPECT_EQ(TextoBD(q.value(1)), c.usr.toString());
            EXPECT_EQ(q.value(2).toDateTime(), EnDia(kLunes, 9, 0));
        }
    }
    // Without the row nobody else holds the control.
    Sql(QStringLiteral("delete from br_status"));
    EXPECT_TRUE(Nuevo().GrabarControlConfig());
    instalacion = {};
}

// A status row another session keeps locked (it changed it and has not
// committed): each stamp waits its bounded time at both tries and says it
// did not write, although the row names this desk, and the row stays as
// that session has it. The episode is logged once however many stamps meet it; a stamp
// that wrote ends it, and the next one is logged again.
TEST_F(CicloSeg, SelloRetenidoPorOtraSesionNoSeDaPorGrabado)
{
    instalacion.NombrePC = QStringLiteral("puesto1");
    instalacion.NombreUsuario = QStringLiteral("ana");
    reloj = EnDia(kLunes, 10, 30);
    Sql(QStringLiteral("update br_status set ctrlcomp = 'PUESTO1', ctrlusr = 'ANA', lastctrl = ?"), {EnDia(kLunes, 9, 0)});
    const auto lineas = [] {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly)
                   ? int(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("Error en GrabarControlConfig")).size())
                   : 0;
    };
    const auto retenida = [&](int sellos) {
        QString error;
        ASSERT_TRUE(AbrirConexionFB(QStringLiteral("retencion"), ruta_, error)) << error.toStdString();
        {
            QSqlDatabase otra = QSqlDatabase::database(QStringLiteral("retencion"), false);
            ASSERT_TRUE(otra.transaction());
            QSqlQuery q(otra);
            ASSERT_TRUE(q.exec(QStringLiteral("update br_status set smsno = coalesce(smsno, 0) + 1")));
            for (int i = 0; i < sellos; ++i) {
                TCicloServicios ciclo = Nuevo();
                EXPECT_FALSE(ciclo.GrabarControlConfig()) << i;
                EXPECT_TRUE(ciclo.ConexionPerdida().isEmpty());
            }
            ASSERT_TRUE(otra.commit());
        }
        prueba::CerrarConexiones({QStringLiteral("retencion")});
    };
    const int sms = ValorUnico(db(), QStringLiteral("select coalesce(smsno, 0) from br_status")).toInt();
    retenida(2);
    EXPECT_EQ(lineas(), 1);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select lastctrl from br_status")).toDateTime(), EnDia(kLunes, 9, 0));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select smsno from br_status")).toInt(), sms + 1);
    // Let go: the stamp writes, and a new hold is a new episode.
    EXPECT_TRUE(Nuevo().GrabarControlConfig());
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select lastctrl from br_status")).toDateTime(), reloj);
    retenida(1);
    EXPECT_EQ(lineas(), 2);
    EXPECT_TRUE(Nuevo().GrabarControlConfig());
    instalacion = {};
}

// The real cycle thread of one desk ("PUESTO1", ten-minute period) on the
// test database; `alta` adds a service running now.
class CicloSegHilo : public CicloSeg {
protected:
    void SetUp() override
    {
        CicloSeg::SetUp();
        cadena_conexion = ruta_;
        instalacion.tipodatos = kKorsec;
        instalacion.NombrePC = QStringLiteral("PUESTO1");
        ajustes_central = {};
        ajustes_central.frec = 10;
        PublicarAjustes();
    }
    void TearDown() override
    {
        ajustes_central = {};
        PublicarAjustes();
        cadena_conexion.clear();
        instalacion.tipodatos.clear();
        instalacion.NombrePC.clear();
        CicloSeg::TearDown();
    }
    void alta(int servicio)
    {
        const QDateTime ahora = Ahora();
        Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, "
                           "inimargin, interval, reqsep, reqmax, mode, endmargin, days, bractive) values (?, 7, ?, 'C', 'S', "
                           "?, ?, 'F', 60, 60, 5, 3, 0, 0, 127, 'T')"),
            {servicio, ahora.date().dayOfWeek(), ahora.time().addSecs(-600), ahora.time().addSecs(3600)});
    }
};

// The real thread from the manager's default factory: its first cycle creates
// the control row, writes the controlling-computer stamp, and a forced cycle
// runs within 2 s although the 10-minute period has not passed.
TEST_F(CicloSegHilo, ForzarProcesoEjecutaUnCicloSinEsperarElPeriodo)
{
    KOR_A_MEDIODIA();
    alta(131);
    {
        GestorHilos gestor;
        gestor.IniciarHiloProceso();
        ASSERT_NE(dynamic_cast<THiloProcesoServicios*>(gestor.Hilo(HiloClase::Proceso)), nullptr);
        QElapsedTimer t;
        t.start();
        while (gestor.Hilo(HiloClase::Proceso)->CiclosEjecutados() < 1 && t.elapsed() < 10000)
            QThread::msleep(20);
        ASSERT_GE(gestor.Hilo(HiloClase::Proceso)->CiclosEjecutados(), 1);
        EXPECT_EQ(Contar("select count(*) from br_control where service = 131"), 1);
        EXPECT_EQ(TextoBD(ValorUnico(db(), "select ctrlcomp from br_status")), QStringLiteral("PUESTO1"));
        alta(132);
        t.restart();
        ASSERT_TRUE(gestor.ForzarProceso());
        // The period is ten minutes: only the forced cycle can create the row
        // within the wait.
        while (Contar("select count(*) from br_control where service = 132") == 0 && t.elapsed() < 60000)
            QThread::msleep(20);
        EXPECT_EQ(Contar("select count(*) from br_control where service = 132"), 1);
        gestor.PararTodos();
    }
}

// A cycle whose stamp did not write (another desk holds the row) is the
// last that works on the services: the next ones only try the stamp, until
// it writes again (the row was let go), and then work as before.
TEST_F(CicloSegHilo, TrasUnSelloQueNoSeEscribeElCicloNoTrabaja)
{
    KOR_A_MEDIODIA();
    alta(141);
    {
        GestorHilos gestor;
        gestor.IniciarHiloProceso();
        auto* hilo = dynamic_cast<THiloProcesoServicios*>(gestor.Hilo(HiloClase::Proceso));
        ASSERT_NE(hilo, nullptr);
        const auto ciclos = [&](int n) {
            return prueba::EsperarCondicion([&] { return hilo->CiclosEjecutados() >= n; }, 120000);
        };
        ASSERT_TRUE(ciclos(1));
        EXPECT_EQ(Contar("select count(*) from br_control where service = 141"), 1);
        // Another desk takes the row; this desk's next stamp does not write.
        Sql(QStringLiteral("update br_status set ctrlcomp = 'PUESTO9', ctrlusr = 'EVA'"));
        ASSERT_TRUE(gestor.ForzarProceso());
        ASSERT_TRUE(ciclos(2));
        EXPECT_EQ(hilo->CiclosSinSello(), 0);
        alta(142);
        for (int n = 3; n <= 4; ++n) {
            ASSERT_TRUE(gestor.ForzarProceso());
            ASSERT_TRUE(ciclos(n));
        }
        EXPECT_EQ(hilo->CiclosSinSello(), 2);
        EXPECT_EQ(Contar("select count(*) from br_control where service = 142"), 0);
        EXPECT_EQ(TextoBD(ValorUnico(db(), "select ctrlcomp from br_status")), QStringLiteral("PUESTO9"));
        // The row let go: the stamp writes and the cycle works again.
        Sql(QStringLiteral("update br_status set ctrlcomp = null, ctrlusr = null"));
        ASSERT_TRUE(gestor.ForzarProceso());
        ASSERT_TRUE(ciclos(5));
        EXPECT_EQ(Contar("select count(*) from br_control where service = 142"), 1);
        EXPECT_EQ(TextoBD(ValorUnico(db(), "select ctrlcomp from br_status")), QStringLiteral("PUESTO1"));
        EXPECT_EQ(hilo->CiclosSinSello(), 2);
        gestor.PararTodos();
    }
}

}  // namespace

}  // namespace central
