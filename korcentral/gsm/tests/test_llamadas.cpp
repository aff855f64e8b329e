// Caller contacts on real databases of both kinds: the phone lookup of the
// database, the security contact through the engine's steps, the presence
// contact with its worker and presence reading, and a voice call from the
// simulated modem that the terminal hangs up and books. The database's
// procedures read its own clock, so every service is laid out around the
// current time (crossing midnight when it must).
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/reloj_fijo.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

const QString kLlamante = QStringLiteral("600111342");
const QString kNumeroSIM = QStringLiteral("+34600111222");
constexpr int kClienteLl = 40;

// A row of `sql` as "a|b|c" (null as "null", date-times as dd/MM HH:mm).
QStringList FilasLl(QSqlDatabase db, const QString& sql, const QVariantList& v = {})
{
    QStringList r;
    QSqlQuery q = Ejecutar(db, sql, v);
    while (Siguiente(q)) {
        QStringList c;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant x = q.value(i);
            if (x.isNull())
                c << QStringLiteral("null");
            else if (x.metaType().id() == QMetaType::QDateTime)
                c << FechaHoraBD(x).toString(QStringLiteral("dd/MM HH:mm"));
            else
                c << TextoBD(x);
        }
        r << c.join(QLatin1Char('|'));
    }
    return r;
}

}  // namespace

// The terminal on the test's database; KORSEC cases move to a database of
// that kind. Without a simulator the port is missing, but the terminal's
// thread still opens its connection and runs the work it is given.
class LlamadasBase : public TerminalGSM {
protected:
    void Preparar(quorvex::Clase clase)
    {
        TerminalGSM::SetUp();
        instalacionAntes_ = central::instalacion;
        central::instalacion.tipodatos = clase == quorvex::S ? kKorsec : kKormant;
        central::instalacion.nserie = QStringLiteral("AB1");
        central::instalacion.NombrePC = QStringLiteral("PC-CENTRAL");
        if (clase == quorvex::S) {
            CerrarConexiones({kConexionPrincipal});
            ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
            CopiarBaseDatos(ruta_, quorvex::S);
            QString error;
            ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
            cadena_conexion = ruta_;
        }
        Ajustar([](AjustesCentral& a) {
            a.margen_contacto_ini = 5;
            a.margen_contacto_fin = 5;
            a.movil_alertas.clear();
            a.texto_aviso_info.clear();
            a.fin_alerta = true;
            a.texto_aviso_fina = QStringLiteral("Fin {s} de {c} desde {t}");
            a.texto_aviso_primer = QStringLiteral("Primero {s} de {c} desde {t}");
        });
        const QDateTime bd = ValorUnico(db(), QStringLiteral("select cast('now' as timestamp) from rdb$database")).toDateTime();
        ahora_ = QDateTime(bd.date(), QTime(bd.time().hour(), bd.time().minute()));
    }
    void TearDown() override
    {
        modem_.reset();
        central::instalacion = instalacionAntes_;
        TerminalGSM::TearDown();
    }

    QDateTime en(int minutos) const { return ahora_.addSecs(qint64(minutos) * 60); }
    void sql(const QString& s, const QVariantList& v = {}) { Ejecutar(db(), s, v); }
    QStringList filas(const QString& s, const QVariantList& v = {}) { return FilasLl(db(), s, v); }
    QStringList eventos() { return filas(QStringLiteral("select type, service, tel, event from br_events where type > 0 order by id")); }

    struct Servicio {
        int codigo = 1;
        int inicio = -30;        // minutes from now
        int fin = 60;
        int modo = 0;
        int intervalo = 30;
        bool activo = true;
        int estado = 1;
        bool avisado = false;
        int gruposAvisados = 0;
        int identoper = 0;       // presence services
        int minpres = 0;
    };
    // The service row, the caller's contact phone, the control and history
    // rows of its day. Returns the service day.
    QDate crear(const Servicio& s, bool inicial = true, const QString& tel = kLlamante)
    {
        const QDateTime a = en(s.inicio), b = en(s.fin);
        const bool kormant = central::instalacion.tipodatos == kKormant;
        sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, "
                           "mode, interval, ncorder, cpos") + (kormant ? QStringLiteral(", identoper, minpres") : QString()) +
                QStringLiteral(") values (?, ?, 'Almacenes Sur', 'Ronda', ?, ?, ?, ?, ?, ?, ?, 'F', 'F'") +
                (kormant ? QStringLiteral(", ?, ?") : QString()) + QStringLiteral(")"),
            QVariantList{s.codigo, kClienteLl, a.date().dayOfWeek(), a.time(), b.time(),
                         QString::fromLatin1(b.date() > a.date() ? "T" : "F"), QString::fromLatin1(s.activo ? "T" : "F"), s.modo,
                         s.intervalo} +
                (kormant ? QVariantList{s.identoper, s.minpres} : QVariantList{}));
        sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, initial, ncorder, infotype) "
                           "values (?, ?, 'T', 'F', 'F', ?, 0, 0)"),
            {s.codigo, tel, QString::fromLatin1(inicial ? "T" : "F")});
        sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvised, ncadvno, lastadvice) "
                           "values (?, ?, ?, 2, ?, ?, ?)"),
            {s.codigo, a.date(), s.estado, QString::fromLatin1(s.avisado ? "T" : "F"), s.gruposAvisados, en(-10)});
        sql(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (?, ?, 0, 4)"), {s.codigo, a.date()});
        return a.date();
    }
    // One call (or SMS / data call) handed to the terminal's thread.
    void llamar(const QString& tel = kLlamante, bool datos = false)
    {
        EnHiloTerminal(*modem_, [tel, datos](TModem& m) {
            m.FijarLlamante(tel, datos);
            m.ProcesarLlamada();
            return QVariant();
        });
    }
    QString control(int servicio = 1)
    {
        return filas(QStringLiteral("select status, reqno, ncadvised, lastadvice, nextcontact from br_control where service = ?"),
                     {servicio})
            .value(0);
    }

    central::TKorvanel instalacionAntes_;
    QDateTime ahora_;
};

class LlamadasSeguridad : public LlamadasBase {
protected:
    void SetUp() override { Preparar(quorvex::S); }
};

class LlamadasPresencia : public LlamadasBase {
protected:
    void SetUp() override
    {
        Preparar(quorvex::M);
        sql(QStringLiteral("insert into clients (code, name) values (?, 'Almacenes Sur')"), {kClienteLl});
        sql(QStringLiteral("insert into workers (code, name) values (21, 'Juan Pérez')"));
    }
};

// ---------------------------------------------------------------------------
// The phone lookup of the database

// Exact phones (blanks ignored), ranges in their short form and patterns;
// only contact entries; every service row, the active ones first.
TEST_F(LlamadasSeguridad, ElProcedimientoEncuentraTelefonosRangosYPatrones)
{
    struct Caso {
        const char* entrada;
        const char* llamante;
        bool coincide;
    };
    const Caso casos[] = {
        {"600111342", "600111342", true},
        {"600 111 342", "600111342", true},
        {"600111342", "600 111 342", true},
        {"600111342", "600111343", false},
        {"600111300-99", "600111342", true},   // 600111300 .. 600111399
        {"600111300-99", "600111400", false},
        {"600111340-5", "600111345", true},
        {"600111340-5", "600111346", false},
        {"600111340-600111349", "600111342", true},
        {"+34600111300-99", "+34600111342", true},
        {"+34600111300-99", "600111342", false},
        {"60011134*", "600111342", true},
        {"60011134*", "60011134a", false},
        {"6001113**", "600111342", true},
        {"60011134*", "6001113421", false},
        {"60011133*", "600111342", false},
    };
    int codigo = 1;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.entrada) + " / " + c.llamante);
        Servicio s;
        s.codigo = codigo++;
        crear(s, true, QString::fromLatin1(c.entrada));
        const QStringList r = filas(QStringLiteral("select service from br_getcontact(?, 5, 5, 'T')"), {QString::fromLatin1(c.llamante)});
        EXPECT_EQ(r, c.coincide ? QStringList{QString::number(s.codigo)} : QStringList{});
        sql(QStringLiteral("delete from br_tels"));
    }

    // Roles, inactive rows and the time window.
    sql(QStringLiteral("delete from br_services"));
    sql(QStringLiteral("delete from br_control"));
    Servicio activo;
    activo.codigo = 50;
    crear(activo, false);
    Servicio inactivo;
    inactivo.codigo = 40;
    inactivo.activo = false;
    crear(inactivo);
    Servicio lejano;
    lejano.codigo = 30;
    lejano.inicio = 120;   // later today (or tomorrow): not yet within its margin
    lejano.fin = 180;
    crear(lejano);
    sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info) values (60, ?, 'F', 'T', 'F')"), {kLlamante});
    EXPECT_EQ(filas(QStringLiteral("select service, initial, bractive, timestatus, status from br_getcontact(?, 5, 5, 'T') "
                                   "where timestatus <> 1 order by bractive desc, timestatus, status"),
                    {kLlamante}),
              (QStringList{QStringLiteral("50|F|T|0|1"), QStringLiteral("40|T|F|0|1")}));
    EXPECT_TRUE(filas(QStringLiteral("select service from br_getcontact('', 5, 5, 'T')")).isEmpty());
}

// ---------------------------------------------------------------------------
// Security contacts (KORSEC)

// A running service: event 2, the control row moved on with the next
// contact of the maximum gap, the history row, the service's SMS and
// voice-call alerts withdrawn (not its downloads) and the information
// message queued for the contact's kind.
TEST_F(LlamadasSeguridad, ContactoDeServicioEnMarcha)
{
    Ajustar([](AjustesCentral& a) { a.texto_aviso_info = QStringLiteral("Info {s} de {c} desde {t}"); });
    Servicio s;
    s.estado = 1;
    s.intervalo = 30;
    crear(s);
    sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, infotype) values (1, '611000001', 'F', 'F', 'T', 2)"));
    sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, infotype) values (1, '611000002', 'F', 'F', 'T', 1)"));
    for (int tipo : {0, 1, 2})
        sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '622', 'viejo', ?)"), {tipo});
    sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (2, '622', 'otro', 0)"));
    TModem& m = Terminal();

    llamar();
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("2|1|600111342|Contacto en servicio Ronda del cliente Almacenes Sur desde "
                                                    "teléfono 600111342")});
    const QStringList c = control().split(QLatin1Char('|'));
    ASSERT_EQ(c.size(), 5);
    EXPECT_EQ(c.mid(0, 4), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("F"), QStringLiteral("null")}));
    const QDateTime siguiente = QDateTime::fromString(QString::number(ahora_.date().year()) + QLatin1Char('/') + c[4],
                                                      QStringLiteral("yyyy/dd/MM HH:mm"));
    EXPECT_LE(qAbs(en(30).secsTo(siguiente)), 120) << c[4].toStdString();
    EXPECT_EQ(filas(QStringLiteral("select contactcount from br_hist where service = 1 and op = 0")), QStringList{QStringLiteral("5")});
    EXPECT_EQ(filas(QStringLiteral("select service, type, tel, message from br_queue order by id")),
              (QStringList{QStringLiteral("1|2|622|viejo"), QStringLiteral("2|0|622|otro"),
                           QStringLiteral("1|0|611000001|Info Ronda de Almacenes Sur desde 600111342")}));
    EXPECT_EQ(m.CuentaContactos(), 1);
    EXPECT_EQ(m.CuentaNoIdentificadas(), 0);
}

// A service advised without contact recovers: event 3, status 1, and the
// end-of-alert message to its alert phones with its event -3.
TEST_F(LlamadasSeguridad, ContactoRecuperadoTrasAlerta)
{
    Servicio s;
    s.estado = 3;
    s.avisado = true;
    s.gruposAvisados = 1;
    crear(s);
    sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, ncorder) values (1, '633000001', 'F', 'T', 'F', 1)"));
    Terminal();
    llamar();
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("3|1|600111342|Recuperado contacto en servicio Ronda del cliente Almacenes Sur "
                                                    "desde teléfono 600111342")});
    EXPECT_TRUE(control().startsWith(QStringLiteral("1|0|F|null|"))) << control().toStdString();
    EXPECT_EQ(filas(QStringLiteral("select type, tel, message from br_queue")),
              QStringList{QStringLiteral("0|633000001|Fin Ronda de Almacenes Sur desde 600111342")});
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_events where type = -3 and tel = '633000001'")),
              QStringList{QStringLiteral("1")});
}

// A phone that is not initial while the service waits for its start: events
// 4 and 5 with both sentences and nothing else changes; when such phones
// may open the service, event 4 alone and the service runs.
TEST_F(LlamadasSeguridad, TelefonoNoInicialEnPrimerContacto)
{
    Servicio s;
    s.estado = 0;
    crear(s, false);
    sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '622', 'pendiente', 0)"));
    Terminal();
    llamar();
    const QString base =
        QStringLiteral("Primer contacto en servicio Ronda del cliente Almacenes Sur desde teléfono 600111342 El teléfono no es INICIAL.");
    EXPECT_EQ(eventos(), (QStringList{QStringLiteral("4|1|600111342|") + base,
                                      QStringLiteral("5|1|600111342|") + base + QStringLiteral(" No se abre el servicio.")}));
    EXPECT_EQ(control(), QStringLiteral("0|2|F|") + en(-10).toString(QStringLiteral("dd/MM HH:mm")) + QStringLiteral("|null"));
    EXPECT_EQ(filas(QStringLiteral("select contactcount from br_hist where service = 1")), QStringList{QStringLiteral("4")});
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_queue")), QStringList{QStringLiteral("1")});

    sql(QStringLiteral("delete from br_events"));
    Ajustar([](AjustesCentral& a) { a.no_inic_abre_serv = true; });
    llamar();
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("4|1|600111342|") + base});
    EXPECT_TRUE(control().startsWith(QStringLiteral("1|0|F|null|"))) << control().toStdString();
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_queue")), QStringList{QStringLiteral("0")});
}

// The fixed grid: from the start, step by step past now, then one step
// more (across midnight when it falls there); an interval below one minute
// gives no next contact instead of an endless loop.
TEST_F(LlamadasSeguridad, SiguienteContactoEnRejillaFija)
{
    Servicio s;
    s.modo = 1;
    s.inicio = -10;
    s.fin = 200;
    s.intervalo = 60;
    crear(s);
    Servicio cero = s;
    cero.codigo = 2;
    cero.intervalo = 0;
    crear(cero, true, QStringLiteral("600111999"));
    Terminal();
    llamar();
    EXPECT_TRUE(control(1).endsWith(QLatin1Char('|') + en(110).toString(QStringLiteral("dd/MM HH:mm")))) << control(1).toStdString();
    llamar(QStringLiteral("600111999"));
    EXPECT_TRUE(control(2).startsWith(QStringLiteral("1|0|F|null|null"))) << control(2).toStdString();
}

// Unknown callers: event 70 for a voice call, none for a data call or an
// SMS; both are counted. An inactive service: event 100 for a voice call
// only.
TEST_F(LlamadasSeguridad, DesconocidosYServicioNoActivo)
{
    Servicio s;
    s.activo = false;
    crear(s);
    TModem& m = Terminal();
    llamar(QStringLiteral("699000000"));
    llamar(QStringLiteral("699000000"), true);
    llamar(kLlamante, true);
    llamar(kLlamante);
    // The caller's number is a value, never part of a statement.
    llamar(QStringLiteral("6' or '1'='1"));
    EXPECT_EQ(eventos(), (QStringList{QStringLiteral("70|0|699000000|Contacto desconocido desde teléfono 699000000."),
                                      QStringLiteral("100|1|600111342|Contacto de servicio no activo (Ronda en cliente Almacenes Sur) "
                                                     "desde teléfono 600111342"),
                                      QStringLiteral("70|0|6' or '1'='1|Contacto desconocido desde teléfono 6\" or \"1\"=\"1.")}));
    EXPECT_EQ(m.CuentaNoIdentificadas(), 3);
    EXPECT_EQ(m.CuentaContactos(), 2);
    EXPECT_TRUE(control().startsWith(QStringLiteral("1|2|"))) << control().toStdString();
}

// The whole way: the simulated modem rings with the caller's number, the
// terminal hangs up, books the contact and goes back to idle.
TEST_F(LlamadasSeguridad, LlamadaDeVozColgadaYAnotada)
{
    Servicio s;
    crear(s);
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.LlamadaEntrante(kLlamante, false, 300);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATH"), 60000));
    sim.FinLlamada();
    ASSERT_TRUE(EsperarQue([&] { return !eventos().isEmpty(); }, 60000));
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("2|1|600111342|Contacto en servicio Ronda del cliente Almacenes Sur desde "
                                                    "teléfono 600111342")});
    EXPECT_EQ(filas(QStringLiteral("select terminal from br_events where type = 2")), QStringList{kNumeroSIM});
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 60000));
    EXPECT_EQ(m.CuentaContactos(), 1);
}

// A data call counts as a contact while data calls are contacts (before it
// is answered); otherwise it is only answered.
TEST_F(LlamadasSeguridad, LlamadaDeDatosComoContacto)
{
    Servicio s;
    crear(s);
    ModemSimulado& sim = Simulador(PerfilWavecom());
    Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.LlamadaEntrante(kLlamante, true, 300, false);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATA"), 60000));
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("2|1|600111342|Contacto en servicio Ronda del cliente Almacenes Sur desde "
                                                    "teléfono 600111342")});
}

TEST_F(LlamadasSeguridad, LlamadaDeDatosSinContacto)
{
    Ajustar([](AjustesCentral& a) { a.llamadas = false; });
    Servicio s;
    crear(s);
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.LlamadaEntrante(kLlamante, true, 300, false);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATA"), 60000));
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_EQ(m.CuentaContactos(), 0);
}

// ---------------------------------------------------------------------------
// Presence contacts (KORMANT)

// The worker's first call: event 1 naming him, the service present, both
// history rows, and a presence reading at the client's reader with his tag;
// a client without a reader and a worker without a tag get virtual ones.
TEST_F(LlamadasPresencia, PrimeraLlamadaConLectorYBotonVirtuales)
{
    Servicio s;
    s.estado = 1;
    s.identoper = 1;
    const QDate dia = crear(s);
    sql(QStringLiteral("insert into br_ops (service, tel, term, op) values (1, ?, '0', 21)"), {kLlamante});
    sql(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (1, ?, 21, 0)"), {dia});
    Terminal();
    llamar();
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("1|1|600111342|Primer contacto en servicio Ronda del cliente Almacenes Sur "
                                                    "desde 600111342 Operario: Juan Pérez")});
    EXPECT_EQ(filas(QStringLiteral("select status, case when firstcontact is null then 0 else 1 end from br_control")),
              QStringList{QStringLiteral("3|1")});
    EXPECT_EQ(filas(QStringLiteral("select op, contactcount from br_hist order by op")),
              (QStringList{QStringLiteral("0|5"), QStringLiteral("21|1")}));
    EXPECT_EQ(filas(QStringLiteral("select client, worker, reader, button from assigns order by client")),
              (QStringList{QStringLiteral("0|21|0|1000021"), QStringLiteral("40|0|1000040|0")}));
    EXPECT_EQ(filas(QStringLiteral("select username, machine from caps where id = 0")), QStringList{QStringLiteral("KORMANT|PC-CENTRAL")});

    QSqlQuery q = Ejecutar(db(), QStringLiteral("select id, series, reader, rorder, button, man, localdatetime, datetime, utc, rcs "
                                                "from hcaps"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("AB1"));
    EXPECT_EQ(q.value(2).toInt(), 1000040);
    EXPECT_EQ(q.value(3).toInt(), 0);
    EXPECT_EQ(q.value(4).toLongLong(), 1000021);
    EXPECT_EQ(TextoBD(q.value(5)), QStringLiteral("F"));
    const QDateTime local = FechaHoraBD(q.value(6)), utc = FechaHoraBD(q.value(7));
    EXPECT_EQ(utc.secsTo(local), q.value(8).toInt() * 3600);
    EXPECT_LE(qAbs(ahora_.secsTo(local)), 120);
    EXPECT_EQ(q.value(9).toInt(), int(CalcularRCS(QStringLiteral("AB1"), 1000040, 1000021, utc)));
    EXPECT_FALSE(Siguiente(q));
}

// The client's own reader and the worker's own tag, by their latest
// assignment: a reader that moved to another client is not taken.
TEST_F(LlamadasPresencia, LectorYBotonAsignados)
{
    Servicio s;
    s.identoper = 1;
    const QDate dia = crear(s);
    sql(QStringLiteral("insert into br_ops (service, tel, term, op) values (1, ?, '0', 21)"), {kLlamante});
    sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (40, 0, ?, 7, 0)"), {dia.addDays(-20)});
    sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (40, 0, ?, 8, 0)"), {dia.addDays(-10)});
    sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (41, 0, ?, 8, 0)"), {dia.addDays(-5)});
    sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, 21, ?, 0, 555)"), {dia.addDays(-3)});
    Terminal();
    llamar();
    EXPECT_EQ(filas(QStringLiteral("select reader, button from hcaps")), QStringList{QStringLiteral("7|555")});
    EXPECT_EQ(filas(QStringLiteral("select count(*) from assigns")), QStringList{QStringLiteral("4")});
}

// A second call within the minimum presence changes nothing (event 1);
// after it, event 2 and the last contact.
TEST_F(LlamadasPresencia, PresenciaMinima)
{
    Servicio s;
    s.estado = 3;
    s.minpres = 30;
    crear(s);
    sql(QStringLiteral("update br_control set firstcontact = ?"), {en(-10)});
    Terminal();
    llamar();
    const QString texto = QStringLiteral("Contacto en servicio Ronda del cliente Almacenes Sur desde 600111342 Operario: desconocido");
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("1|1|600111342|") + texto});
    EXPECT_EQ(filas(QStringLiteral("select status, lastcontact from br_control")), QStringList{QStringLiteral("3|null")});

    sql(QStringLiteral("update br_control set firstcontact = ?"), {en(-40)});
    llamar();
    EXPECT_EQ(eventos().value(1), QStringLiteral("2|1|600111342|") + texto);
    EXPECT_EQ(filas(QStringLiteral("select status, case when lastcontact is null then 0 else 1 end from br_control")), QStringList{QStringLiteral("3|1")});
    EXPECT_TRUE(filas(QStringLiteral("select * from hcaps")).isEmpty());   // no worker identification
}

// A one-date night service of yesterday still running: the call is booked on
// the control row of its own date.
TEST_F(LlamadasPresencia, ServicioDeUnaFechaTrasMedianoche)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.estado = 0;
    s.inicio = -14 * 60;
    const QDate dia = crear(s);
    ASSERT_EQ(dia, en(0).date().addDays(-1));
    sql(QStringLiteral("update br_services set wday = 0, wdate = ?"), {dia});
    Terminal();
    llamar();
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("1|1|600111342|Primer contacto en servicio Ronda del cliente Almacenes Sur "
                                                    "desde 600111342 Operario: desconocido")});
    EXPECT_EQ(filas(QStringLiteral("select status, cdate from br_control")).value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("3"));
}

// The worker named by the terminal he calls (its own number), through a
// voice call of the simulated modem.
TEST_F(LlamadasPresencia, OperarioPorTerminalLlamado)
{
    Servicio s;
    s.estado = 0;
    s.identoper = 2;
    crear(s);
    sql(QStringLiteral("insert into br_ops (service, tel, term, op) values (1, '0', ?, 21)"), {kNumeroSIM});
    ModemSimulado& sim = Simulador(PerfilWavecom());
    Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    ASSERT_TRUE(EsperarQue([&] { return modem_->Datos().numeroSIM == kNumeroSIM; }, 60000));
    sim.LlamadaEntrante(kLlamante, false, 300);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATH"), 60000));
    sim.FinLlamada();
    ASSERT_TRUE(EsperarQue([&] { return !eventos().isEmpty(); }, 60000));
    EXPECT_EQ(eventos(), QStringList{QStringLiteral("1|1|600111342|Primer contacto en servicio Ronda del cliente Almacenes Sur "
                                                    "desde 600111342 Operario: Juan Pérez")});
    EXPECT_EQ(filas(QStringLiteral("select reader, button from hcaps")), QStringList{QStringLiteral("1000040|1000021")});
}

}  // namespace prueba
