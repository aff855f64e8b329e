// Control-position beacons: the search in what arrives on the call, the
// next expected contact, the processing of a reading against the point's
// service on a real security database (the database's procedures read its
// own clock, so every service is laid out around the current time), and a
// beacon that arrives on a data call with line noise before it.
#include "korcentral/gsm/balizas.h"
#include "korcentral/gsm/tests/llamada_datos_prueba.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/reloj_fijo.h"

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

constexpr qint64 kPuntoBz = 4321;
constexpr int kClienteBz = 40;

QByteArray RegistroBaliza(const QDateTime& t, quint32 punto)
{
    return RegistroOrva(static_cast<quint32>(SegundosEntre(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), t)), punto);
}

}  // namespace

TEST(BuscarBaliza, LaPrimeraTrasElRuidoConSusOchoBytes)
{
    const QByteArray r = QByteArray::fromHex("0102030405060708");
    const QByteArray s = QByteArray::fromHex("1112131415161718");
    struct Caso {
        QByteArray buffer;
        bool hay;
        QByteArray registro;
    };
    const Caso casos[] = {
        {QByteArray("\x07\x09") + "UUU" + r.left(7), false, {}},
        {QByteArray("\x07\x09") + "UUU" + r, true, r},
        {"UUU" + r + "UUU" + s, true, r},
        {"RING\r\nUU" + r, false, {}},
        {"UUU" + r.left(6), false, {}},
    };
    for (const Caso& c : casos) {
        QByteArray registro;
        EXPECT_EQ(BuscarBaliza(c.buffer, registro), c.hay) << c.buffer.toHex().toStdString();
        EXPECT_EQ(registro, c.registro);
    }
}

TEST(SiguienteContactoBaliza, PorIntervaloYPorRejilla)
{
    const QDate d(2026, 12, 14);
    auto h = [&](int hh, int mm) { return QDateTime(d, QTime(hh, mm)); };
    struct Caso {
        int modo, intervalo;
        QDateTime lectura, ahora, esperado;
    };
    const Caso casos[] = {
        {0, 30, h(9, 10), h(9, 12), h(9, 40)},
        {1, 60, h(9, 10), h(9, 30), h(11, 0)},
        {1, 60, h(9, 0), h(9, 0), h(10, 0)},
        {1, 0, h(9, 10), h(9, 30), {}},    // a grid without interval: none, never a loop
        {0, 0, h(9, 10), h(9, 30), {}},
        {2, 30, h(9, 10), h(9, 30), {}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(SiguienteContactoBaliza(c.modo, c.intervalo, c.lectura, h(8, 0), c.ahora), c.esperado) << c.modo << "/" << c.intervalo;
    // Years after the start, one step.
    EXPECT_EQ(SiguienteContactoBaliza(1, 1, h(9, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)), h(9, 30)), h(9, 31));
}

class BalizaSeguridad : public ConBaseDatos {
protected:
    void SetUp() override
    {
        // The services reach half an hour back and an hour ahead of now:
        // the cases run in a child with the clock at noon (KOR_A_MEDIODIA).
        if (!prueba::BajoRelojFijo())
            return;
        ConBaseDatos::SetUp();
        instalacionAntes_ = central::instalacion;
        central::instalacion.tipodatos = kKorsec;
        CerrarConexiones({kConexionPrincipal});
        ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
        CopiarBaseDatos(ruta_, quorvex::S);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        enlace_datos = true;
        ajustes_central = AjustesCentral{};
        ajustes_central.margen_contacto_ini = 5;
        ajustes_central.margen_contacto_fin = 5;
        ajustes_central.cambiar_utc = false;
        ajustes_central.hora_local = 12;
        ajustes_central.texto_aviso_info.clear();
        ajustes_central.movil_alertas.clear();
        PublicarAjustes();
        const QDateTime bd = ValorUnico(db(), QStringLiteral("select cast('now' as timestamp) from rdb$database")).toDateTime();
        ahora_ = QDateTime(bd.date(), QTime(bd.time().hour(), bd.time().minute(), bd.time().second()));
    }
    void TearDown() override
    {
        if (!prueba::BajoRelojFijo())
            return;
        enlace_datos = false;
        central::instalacion = instalacionAntes_;
        ajustes_central = AjustesCentral{};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }
    QDateTime en(int minutos) const { return ahora_.addSecs(qint64(minutos) * 60); }
    void sql(const QString& s, const QVariantList& v = {}) { Ejecutar(db(), s, v); }

    struct Servicio {
        int inicio = -30;
        int fin = 60;
        int modo = 0;
        int intervalo = 30;
        bool activo = true;
        int estado = 1;
    };
    void crear(const Servicio& s)
    {
        const QDateTime a = en(s.inicio), b = en(s.fin);
        sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, "
                           "mode, interval, ncorder, cpos) values (1, ?, 'Almacenes Sur', 'Ronda', ?, ?, ?, ?, ?, ?, ?, 'F', 'T')"),
            {kClienteBz, a.date().dayOfWeek(), a.time(), b.time(), QString::fromLatin1(b.date() > a.date() ? "T" : "F"),
             QString::fromLatin1(s.activo ? "T" : "F"), s.modo, s.intervalo});
        sql(QStringLiteral("insert into br_buttons (service, button, buttonname) values (1, ?, 'Puerta')"), {kPuntoBz});
        sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvised, ncadvno, lastadvice) "
                           "values (1, ?, ?, 2, 'F', 0, ?)"),
            {a.date(), s.estado, en(-10)});
        sql(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (1, ?, 0, 4)"), {a.date()});
    }
    bool procesar(const QDateTime& t, quint32 punto = kPuntoBz, QByteArray registro = {})
    {
        ContextoContacto c;
        c.db = db();
        OpcionesBaliza o;
        o.telefono = QStringLiteral("600999888");
        o.pausaMs = 0;
        o.alerta = [this](const QString& t) { alertas_ << t; };
        return ProcesarBaliza(c, registro.isEmpty() ? RegistroBaliza(t, punto) : registro, o);
    }
    QStringList eventos()
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select type, client, service, tel, event from br_events order by id"));
        while (Siguiente(q))
            r << QStringLiteral("%1|%2|%3|%4|%5").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toInt()).arg(TextoBD(q.value(3)), TextoBD(q.value(4)));
        return r;
    }
    QString control()
    {
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select status, reqno, nextcontact from br_control where service = 1"));
        if (!Siguiente(q))
            return {};
        const QDateTime n = FechaHoraBD(q.value(2));
        return QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(n.isValid() ? n.toString(QStringLiteral("HH:mm")) : QStringLiteral("null"));
    }
    QString D(const QDateTime& t) const { return QStringLiteral("lector 0 / punto: %1, leído a las %2").arg(kPuntoBz).arg(t.toString(QStringLiteral("HH:mm:ss"))); }

    central::TKorvanel instalacionAntes_;
    QDateTime ahora_;
    QStringList alertas_;
};

// A beacon of a running service: the contact notice and the contact event,
// the control row moved on with the next contact, one more history contact.
TEST_F(BalizaSeguridad, ContactoDeServicioEnMarcha)
{
    KOR_A_MEDIODIA();
    crear({});
    const QDateTime t = en(-1);
    ASSERT_TRUE(procesar(t));
    EXPECT_EQ(eventos(), (QStringList{QStringLiteral("100|40|1|Lector 0|Contacto en servicio Ronda del cliente Almacenes Sur desde ") + D(t),
                                      QStringLiteral("2|40|1|Lector 0|Contacto en servicio Ronda del cliente Almacenes Sur desde ") + D(t)}));
    EXPECT_EQ(control(), QStringLiteral("1|0|") + t.addSecs(30 * 60).toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select contactcount from br_hist where service = 1")).toInt(), 5);
}

// A one-date night service of yesterday still running: the beacon is booked
// on the control row of its own date.
TEST_F(BalizaSeguridad, ServicioDeUnaFechaTrasMedianoche)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.inicio = -14 * 60;
    crear(s);
    const QDate dia = en(s.inicio).date();
    ASSERT_EQ(dia, en(0).date().addDays(-1));
    sql(QStringLiteral("update br_services set wday = 0, wdate = ?"), {dia});
    const QDateTime t = en(-1);
    ASSERT_TRUE(procesar(t));
    EXPECT_TRUE(alertas_.isEmpty()) << alertas_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(eventos().value(1), QStringLiteral("2|40|1|Lector 0|Contacto en servicio Ronda del cliente Almacenes Sur desde ") + D(t));
    EXPECT_EQ(control(), QStringLiteral("1|0|") + t.addSecs(30 * 60).toString(QStringLiteral("HH:mm")));
}

// Read two minutes before the start, inside the contact margin: the point's
// service is found and the contact discarded; nothing else changes.
TEST_F(BalizaSeguridad, AnteriorAlInicioSeDescarta)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.inicio = 2;
    s.estado = 0;
    crear(s);
    const QDateTime t = en(0);
    ASSERT_TRUE(procesar(t));
    EXPECT_EQ(eventos(),
              (QStringList{QStringLiteral("100|40|1|Lector 0|Contacto en servicio Ronda del cliente Almacenes Sur desde ") + D(t),
                           QStringLiteral("5|40|1|Lector 0|Contacto en servicio Ronda en cliente Almacenes Sur desde ") + D(t)
                               + QStringLiteral(" descartado por ser anterior al inicio del servicio")}));
    EXPECT_EQ(control(), QStringLiteral("0|2|null"));
}

// By the control row's status: inactive services only log; a final contact
// requested (4) closes the service (5) without a next contact, and a closed
// one stays closed.
TEST_F(BalizaSeguridad, EstadosDelRegistroDeControl)
{
    KOR_A_MEDIODIA();
    struct Caso {
        bool activo;
        int estado;
        const char* control;
        int tipoUltimo;
        int eventosEsperados;
    };
    const Caso casos[] = {
        {false, 1, "1|2|null", 100, 1},
        {true, 4, "5|0|null", 2, 2},
        {true, 5, "5|0|null", 2, 2},
        {true, 0, "1|0|*", 1, 2},
        {true, 3, "1|0|*", 3, 2},
    };
    for (const Caso& c : casos) {
        for (const char* t : {"br_services", "br_buttons", "br_control", "br_hist", "br_events"})
            sql(QStringLiteral("delete from ") + QString::fromLatin1(t));
        Servicio s;
        s.activo = c.activo;
        s.estado = c.estado;
        crear(s);
        const QDateTime t = en(-1);
        ASSERT_TRUE(procesar(t));
        const QStringList e = eventos();
        ASSERT_EQ(e.size(), c.eventosEsperados) << c.estado << e.join('\n').toStdString();
        EXPECT_TRUE(e.last().startsWith(QString::number(c.tipoUltimo) + QLatin1Char('|'))) << e.last().toStdString();
        const QString esperado = QString::fromLatin1(c.control).replace(QLatin1Char('*'), t.addSecs(30 * 60).toString(QStringLiteral("HH:mm")));
        EXPECT_EQ(control(), esperado) << c.estado;
    }
    EXPECT_TRUE(eventos().last().contains(QStringLiteral("Recuperado contacto en servicio Ronda")));
}

// The service automaton moves the row on (a final contact requested) while
// the beacon waits before its write: the row is read again and the contact
// written on the new status, never lost.
TEST_F(BalizaSeguridad, EstadoMovidoDuranteLaPausaSeRelee)
{
    KOR_A_MEDIODIA();
    crear(Servicio{});
    const QDateTime t = en(-1);
    int llamadas = 0;
    ContextoContacto c;
    c.db = db();
    c.ahora = [&] {
        // The write's own moment is taken last, after the pause.
        if (++llamadas == 3)
            sql(QStringLiteral("update br_control set status = 4 where service = 1"));
        return ahora_;
    };
    OpcionesBaliza o;
    o.pausaMs = 0;
    o.alerta = [this](const QString& t) { alertas_ << t; };
    ASSERT_TRUE(ProcesarBaliza(c, RegistroBaliza(t, kPuntoBz), o));
    ASSERT_GE(llamadas, 3);
    EXPECT_EQ(control(), QStringLiteral("5|0|null"));
    EXPECT_TRUE(alertas_.isEmpty()) << alertas_.join('\n').toStdString();
}

// A point of no service now: the client of its buttons when known; a wrong
// check byte records nothing.
TEST_F(BalizaSeguridad, PuntoSinServicioYCheckErroneo)
{
    KOR_A_MEDIODIA();
    const QDateTime t = en(-1);
    ASSERT_TRUE(procesar(t, 999));
    QByteArray malo = RegistroBaliza(t, kPuntoBz);
    malo[7] = char(malo.at(7) ^ 1);
    EXPECT_FALSE(procesar(t, kPuntoBz, malo));
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("100|0|0|Lector 0|Contacto desconocido desde lector 0 / punto: 999, leído a las ")
                                     + t.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(".")});
}

// ---------------------------------------------------------------------------
// Over a data call

// With position calls on, a beacon after line noise is a contact: the call
// downloads nothing.
TEST_F(LlamadaDatos, BalizaTrasRuidoNoDescarga)
{
    Ajustar([](AjustesCentral& a) {
        a.controlpos = true;
        a.segundos_posic = 4;
    });
    ModemSimulado& sim = Preparar();
    sim.LlamadaEntrante(kTelLector, true, 300);
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::ConexionDatos, 30000));
    QThread::msleep(700);
    const QDateTime t = QDateTime(QDate(2026, 12, 14), QTime(10, 15, 2));
    sim.EnviarCrudo(QByteArray("\x13\x88NO CARRIER") + "UUU" + RegistroBaliza(t, 777));
    ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_events where type = 100")) > 0; }, 20000));
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 20000));
    EXPECT_EQ(Eventos(QStringLiteral("100, 50, 55")),
              QStringList{QStringLiteral("100|Lector 0|Contacto desconocido desde lector 0 / punto: 777, leído a las 10:15:02.")});
    EXPECT_TRUE(lector_.peticiones().isEmpty());
}

// With position calls on and no beacon within the wait, the call goes on
// as a download.
TEST_F(LlamadaDatos, SinBalizaEnElPlazoSeDescarga)
{
    Ajustar([](AjustesCentral& a) {
        a.controlpos = true;
        a.segundos_posic = 4;
    });
    lector_.ponerMemoria(MemoriaOrva(2));
    ModemSimulado& sim = Preparar();
    Llamar(sim);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 51")), 1);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type in (55, 100)")), 0);
    EXPECT_EQ(Ficheros().size(), 1);
}

}  // namespace prueba
