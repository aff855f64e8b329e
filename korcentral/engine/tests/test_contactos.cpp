// Contact processing on real databases: security readings on a KORSEC
// database, presence readings on a KORMANT one. The point lookup and the
// service lookup are the database's procedures, which read the database's
// clock, so each case lays its service out around the current time and the
// processing's clock is that same moment.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/recepcion_http.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/m2m.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/reloj_fijo.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
static void PrintTo(const QStringList& l, std::ostream* os) { *os << ("\n" + l.join("\n")).toStdString(); }

namespace central {

namespace {

std::string LineasCt(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

constexpr qint64 kPunto = 500;
constexpr int kLector = 7;
constexpr int kCliente = 40;

class BaseContactos : public ::testing::Test {
protected:
    void abrir(quorvex::Clase clase)
    {
        // The cases reach two hours back and ahead of now: they run in a
        // child with the clock at noon (KOR_A_MEDIODIA).
        if (!prueba::BajoRelojFijo())
            return;
        ASSERT_TRUE(tmp_.isValid());
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ruta_ = tmp_.path() + QStringLiteral("/base.fdb");
        const QString& ruta = ruta_;
        prueba::CopiarBaseDatos(ruta, clase);
        nombre_ = QStringLiteral("contactos-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre_);
        db.setDatabaseName(ruta);
        db.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        const QDateTime bd = ValorUnico(db, QStringLiteral("select cast('now' as timestamp) from rdb$database")).toDateTime();
        ahora_ = QDateTime(bd.date(), QTime(bd.time().hour(), bd.time().minute(), bd.time().second()));

        ajustes_central = AjustesCentral{};
        ajustes_central.online = true;
        ajustes_central.onlinecpos = true;
        ajustes_central.online_servdesc = true;
        ajustes_central.margen_contacto_ini = 5;
        ajustes_central.margen_contacto_fin = 5;
        ajustes_central.movil_alertas.clear();
        ajustes_central.texto_aviso_info.clear();
        ajustes_central.texto_aviso_primer = QStringLiteral("Primero {s} de {C} desde {t} a {f}");
        ajustes_central.texto_aviso_fina = QStringLiteral("Fin {s} de {c}");
        PublicarAjustes();
        enlace_datos = true;
    }
    void TearDown() override
    {
        enlace_datos = false;
        ajustes_central = AjustesCentral{};
        PublicarAjustes();
        if (!nombre_.isEmpty()) {
            QSqlDatabase::database(nombre_, false).close();
            QSqlDatabase::removeDatabase(nombre_);
        }
    }
    QSqlDatabase db() const { return QSqlDatabase::database(nombre_, false); }
    ContextoContacto ctx() const
    {
        ContextoContacto c;
        c.db = db();
        c.eventos.pausaMs = 0;
        c.cola.pausaMs = 0;
        const QDateTime a = ahora_;
        c.ahora = [a] { return a; };
        return c;
    }
    QDateTime en(int minutos) const { return ahora_.addSecs(minutos * 60); }
    void ajustar(const std::function<void(AjustesCentral&)>& f)
    {
        f(ajustes_central);
        PublicarAjustes();
    }

    LecturaContacto lectura(int minutos, qint64 punto = kPunto) const
    {
        LecturaContacto l;
        l.serie = QStringLiteral("V123");
        l.lector = kLector;
        l.punto = punto;
        // Stored in GMT with the reader's zone: one hour ahead.
        l.gmt = en(minutos).addSecs(-3600);
        l.zonaHoraria = 1;
        return l;
    }

    void sql(const QString& s, const QVariantList& v = {}) { Ejecutar(db(), s, v); }
    QStringList filas(const QString& s, const QVariantList& v = {})
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), s, v);
        while (Siguiente(q)) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant x = q.value(i);
                if (x.isNull())
                    c << QStringLiteral("null");
                else if (x.metaType().id() == QMetaType::QDateTime)
                    c << FechaHoraBD(x).toString(QStringLiteral("dd/MM HH:mm:ss"));
                else
                    c << TextoBD(x);
            }
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }
    QString fh(const QDateTime& x) const { return x.toString(QStringLiteral("dd/MM HH:mm:ss")); }
    QStringList eventos() { return filas(QStringLiteral("select type, client, service, event, tel from br_events order by id")); }
    // Everything readings leave behind: events, control, history and queue
    // rows.
    QStringList huella()
    {
        QStringList r = eventos();
        r << filas(QStringLiteral("select service, cdate, status, firstcontact, lastcontact, nextcontact, reqno, ncadvised, "
                                  "ncadvno, lastadvice from br_control order by service, cdate"));
        r << filas(QStringLiteral("select service, cdate, op, lastcontact, contactcount from br_hist order by service, cdate, op"));
        r << filas(QStringLiteral("select service, coalesce(tel, email), type, message from br_queue order by id"));
        return r;
    }
    // The readings laid out by `preparar` run one by one (each statement
    // prepared for its run), then laid out again and run as the reception
    // runs a reply's: in one transaction, sharing their statements. Both
    // must leave the same rows; the first run's are returned.
    QStringList sueltasYEnUnaRespuesta(const std::function<void()>& preparar,
                                       const std::function<void(const ContextoContacto&, const LecturaContacto&)>& procesar,
                                       const QList<LecturaContacto>& lecturas)
    {
        preparar();
        for (const LecturaContacto& l : lecturas)
            procesar(ctx(), l);
        const QStringList sueltas = huella();
        preparar();
        {
            Transaccion t(db());
            SentenciasPreparadas sentencias(db());
            ContextoContacto c = ctx();
            c.sentencias = &sentencias;
            for (const LecturaContacto& l : lecturas)
                procesar(c, l);
            t.confirmar();
        }
        EXPECT_EQ(LineasCt(huella()), LineasCt(sueltas));
        return sueltas;
    }
    QString registroErrores() const
    {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The description of a reading `minutos` from now.
    QString desde(int minutos) const
    {
        return QStringLiteral("lector: 7 / punto: 500, leído a las ") + en(minutos).toString(QStringLiteral("HH:mm:ss"));
    }

    // The database reopened on a private server behind a counting relay.
    void PorServidorContado()
    {
        db().close();
        servidorContado_ = std::make_unique<ServidorFirebirdPrueba>();
        ASSERT_TRUE(servidorContado_->iniciar()) << servidorContado_->error().toStdString();
        relevo_ = std::make_unique<RelevoContado>(servidorContado_->puerto());
        ASSERT_TRUE(relevo_->iniciar());
        QSqlDatabase d = db();
        d.setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta_));
        d.setPassword(Credenciales().clave);
        ASSERT_TRUE(d.open()) << d.lastError().text().toStdString();
    }
    // A reply of `lecturas` readings of the point a minute apart (from 40
    // minutes ago on, one after another across replies) received by the
    // edition `tipodatos` through the relay: the round trips it took. The
    // developer alerts raised go to alertasContadas_.
    long long RespuestaContada(const QString& tipodatos, int lecturas)
    {
        RecepcionM2M::Entorno e;
        e.serie = QStringLiteral("V123");
        e.tipodatos = tipodatos;
        e.nombrePC = QStringLiteral("PRUEBA");
        e.onlinecpos = true;
        OpcionesRecepcionHTTP op;
        op.alerta = [this](const QString& t) { alertasContadas_ << t; };
        const QDateTime a = ahora_;
        op.ahora = [a] { return a; };
        const QString fichero = tmp_.path() + QStringLiteral("/respuesta.m2m");
        QFile f(fichero);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("V123;%1\r\n").arg(lecturas).toLatin1());
        for (int i = 0; i < lecturas; ++i, ++idContado_) {
            const QString cuerpo = QStringLiteral("%1;V123;%2;%3;%4;%1;1;0")
                                       .arg(idContado_ + 1)
                                       .arg(kLector)
                                       .arg(kPunto)
                                       .arg(en(idContado_ - 40).addSecs(-3600).toString(QStringLiteral("d.M.yy H:mm:ss")));
            f.write((cuerpo + QStringLiteral(";%1\r\n").arg(CalcularCheckHTTP(cuerpo + QStringLiteral(";00")), 2, 16, QLatin1Char('0')).toUpper())
                        .toLatin1());
        }
        f.close();
        const long long antes = relevo_->idasYVueltas();
        RecepcionM2M r(db(), e, op);
        EXPECT_EQ(r.ProcesarRespuestaHTTP(fichero, false).guardados, lecturas);
        return relevo_->idasYVueltas() - antes;
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString nombre_;
    QDateTime ahora_;
    std::unique_ptr<ServidorFirebirdPrueba> servidorContado_;
    std::unique_ptr<RelevoContado> relevo_;
    int idContado_ = 0;
    QStringList alertasContadas_;
};

// ---------------------------------------------------------------------------
// Security services (KORSEC)

class ContactosSeguridad : public BaseContactos {
protected:
    void SetUp() override { abrir(quorvex::S); }

    struct Servicio {
        int codigo = 1;
        int inicio = -30;        // minutes from now
        int fin = 90;
        int modo = -1;
        int intervalo = 0;
        bool activo = true;
        bool grupos = false;     // ncorder
        int estado = 0;
        bool avisado = false;
        int gruposAvisados = 0;
        bool control = true;
    };
    // The service row, its point, the control and history rows of its day.
    QDate crear(const Servicio& s)
    {
        const QDateTime a = en(s.inicio), b = en(s.fin);
        sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, "
                           "mode, interval, ncorder, cpos) values (?, ?, 'Almacenes Sur', 'Ronda', ?, ?, ?, ?, ?, ?, ?, ?, 'T')"),
            {s.codigo, kCliente, a.date().dayOfWeek(), a.time(), b.time(), QString::fromLatin1(b.date() > a.date() ? "T" : "F"),
             QString::fromLatin1(s.activo ? "T" : "F"), s.modo, s.intervalo, QString::fromLatin1(s.grupos ? "T" : "F")});
        sql(QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, ?, 'Puerta')"), {s.codigo, kPunto});
        if (s.control)
            sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvised, ncadvno, lastadvice, nextcontact) "
                               "values (?, ?, ?, 2, ?, ?, ?, ?)"),
                {s.codigo, a.date(), s.estado, QString::fromLatin1(s.avisado ? "T" : "F"), s.gruposAvisados, en(-10), en(-5)});
        sql(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (?, ?, 0, 4)"), {s.codigo, a.date()});
        return a.date();
    }
    QString control(int servicio = 1)
    {
        return filas(QStringLiteral("select status, lastcontact, nextcontact, reqno, ncadvised, ncadvno, lastadvice "
                                    "from br_control where service = ?"),
                     {servicio})
            .value(0);
    }
    void telefono(const char* tel, const char* rol, int grupo = 0, int tipoInfo = 0)
    {
        sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, ncorder, infotype) values (1, ?, 'F', ?, ?, ?, ?)"),
            {QString::fromLatin1(tel), QString::fromLatin1(qstrcmp(rol, "advice") == 0 ? "T" : "F"),
             QString::fromLatin1(qstrcmp(rol, "info") == 0 ? "T" : "F"), grupo, tipoInfo});
    }
};

// The ways a security reading may go, each with the same outcome: its
// look-up and its writes by one request each (the schema of now); the
// look-up by one, the writes step by step (a database without the exception
// the one-request write raises); every step one by one (a database without
// the look-up's procedure). The cases below run on each.
enum class CaminoSeguridad { UnaPeticion, EscrituraPasoAPaso, PasoAPaso };

class ContactosSeguridadCaminos : public ContactosSeguridad, public ::testing::WithParamInterface<CaminoSeguridad> {
protected:
    void SetUp() override
    {
        ContactosSeguridad::SetUp();
        if (!prueba::BajoRelojFijo() || IsSkipped() || HasFatalFailure())
            return;
        if (GetParam() == CaminoSeguridad::PasoAPaso)
            sql(QStringLiteral("drop procedure br_readingcpos"));
        else if (GetParam() == CaminoSeguridad::EscrituraPasoAPaso)
            sql(QStringLiteral("drop exception e_control_changed"));
    }
};

INSTANTIATE_TEST_SUITE_P(Caminos, ContactosSeguridadCaminos,
                         ::testing::Values(CaminoSeguridad::UnaPeticion, CaminoSeguridad::EscrituraPasoAPaso,
                                           CaminoSeguridad::PasoAPaso),
                         [](const ::testing::TestParamInfo<CaminoSeguridad>& i) {
                             switch (i.param) {
                             case CaminoSeguridad::UnaPeticion: return std::string("UnaPeticion");
                             case CaminoSeguridad::EscrituraPasoAPaso: return std::string("EscrituraPasoAPaso");
                             default: return std::string("PasoAPaso");
                             }
                         });

// The contact of each control status: its event, the control row moved on
// (contact time, counters cleared, the next due contact) and the history row.
TEST_P(ContactosSeguridadCaminos, CadaEstadoDelControlEscribeSuEventoYAvanzaLaFila)
{
    KOR_A_MEDIODIA();
    const struct Caso {
        const char* nombre;
        int estado;
        bool avisado;
        int tipo;
        const char* texto;
        int estadoFinal;
        int modo, intervalo, inicio;
        int siguiente;   // minutes from now; 999: none
    } casos[] = {
        {"primer contacto", 0, false, 1, "Primer contacto en servicio Ronda del cliente Almacenes Sur desde ", 1, -1, 0, -30, 999},
        {"primero tras aviso de no iniciado", 0, true, 3, "Primer contacto en servicio Ronda del cliente Almacenes Sur desde ", 1, -1, 0,
         -30, 999},
        {"en marcha, modo 0 cada 30", 1, false, 2, "Contacto en servicio Ronda del cliente Almacenes Sur desde ", 1, 0, 30, -30, 30},
        {"solicitado, modo 1 desde el inicio hace 50 cada 60", 2, false, 2, "Contacto en servicio Ronda del cliente Almacenes Sur desde ",
         1, 1, 60, -50, 70},
        {"avisado", 3, false, 3, "Recuperado contacto en servicio Ronda del cliente Almacenes Sur desde ", 1, 0, 30, -30, 30},
        {"contacto final pedido", 4, false, 6, "Contacto final desde el servicio Ronda del cliente Almacenes Sur desde ", 5, 0, 30, -30,
         999},
        {"contacto final ya recibido", 5, false, 6, "Contacto final desde el servicio Ronda del cliente Almacenes Sur desde ", 5, 0, 30,
         -30, 999},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        sql(QStringLiteral("delete from br_services"));
        sql(QStringLiteral("delete from br_buttons"));
        sql(QStringLiteral("delete from br_control"));
        sql(QStringLiteral("delete from br_hist"));
        sql(QStringLiteral("delete from br_events"));
        Servicio s;
        s.estado = k.estado;
        s.avisado = k.avisado;
        s.modo = k.modo;
        s.intervalo = k.intervalo;
        s.inicio = k.inicio;
        const QDate dia = crear(s);

        ProcesarControlPos(ctx(), lectura(0));

        EXPECT_EQ(LineasCt(eventos()),
                  LineasCt({QStringLiteral("%1|%2|1|%3%4|Lector 7").arg(k.tipo).arg(kCliente).arg(QString::fromUtf8(k.texto), desde(0))}));
        EXPECT_EQ(control(), QStringLiteral("%1|%2|%3|0|F|0|null")
                                 .arg(k.estadoFinal)
                                 .arg(fh(en(0)), k.siguiente == 999 ? QStringLiteral("null") : fh(en(k.siguiente))));
        EXPECT_EQ(filas(QStringLiteral("select lastcontact, contactcount from br_hist where service = 1 and cdate = ? and op = 0"), {dia}),
                  QStringList{fh(en(0)) + QStringLiteral("|5")});
    }
}

// A reading earlier than the start less the margin is discarded; 2 minutes
// early (margin 5) it is a contact.
TEST_P(ContactosSeguridadCaminos, MargenAntesDelInicio)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.inicio = 6;
    crear(s);
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("5|40|1|Contacto en servicio Ronda en cliente Almacenes Sur desde %1 descartado por ser anterior "
                                       "al inicio del servicio|Lector 7")
                            .arg(desde(0))}));
    EXPECT_EQ(control(), QStringLiteral("0|null|%1|2|F|0|%2").arg(fh(en(-5)), fh(en(-10))));

    sql(QStringLiteral("update br_services set hini = ?"), {en(2).time()});
    sql(QStringLiteral("update br_control set cdate = ?"), {en(2).date()});
    sql(QStringLiteral("delete from br_events"));
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(eventos().value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("1"));
    EXPECT_EQ(control().section(QLatin1Char('|'), 0, 1), QStringLiteral("1|") + fh(en(0)));
}

// A service not active, an excluded day and a missing control row stop the
// contact before the control row changes.
TEST_P(ContactosSeguridadCaminos, ServicioNoActivoDiaExcluidoYSinFilaDeControl)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.activo = false;
    crear(s);
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("100|40|1|Contacto de servicio no activo (Ronda en cliente Almacenes Sur) desde %1|Lector 7").arg(desde(0))}));

    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("update br_services set bractive = 'T'"));
    sql(QStringLiteral("insert into days_br (code, cyear, cdate, type) values (1, ?, ?, 7)"), {en(-30).date().year(), en(-30).date()});
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("71|40|1|Contacto en día excluido en calendario del servicio Ronda del cliente Almacenes Sur "
                                       "desde %1.|Lector 7")
                            .arg(desde(0))}));
    EXPECT_EQ(control().section(QLatin1Char('|'), 0, 1), QStringLiteral("0|null"));

    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("delete from days_br"));
    sql(QStringLiteral("delete from br_control"));
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_TRUE(registroErrores().contains(
        QStringLiteral("Servicio 1, día %1:  No encontrado registro de control.").arg(en(-30).date().toString(QStringLiteral("dd/MM/yyyy")))))
        << registroErrores().toStdString();
}

// A one-date night service of yesterday still running: a contact is booked
// on the control row of its own date (the one the cycle keeps), and its
// calendar day is that date.
TEST_P(ContactosSeguridadCaminos, ServicioDeUnaFechaTrasMedianoche)
{
    KOR_A_MEDIODIA();
    Servicio s;
    s.inicio = -14 * 60;
    const QDate dia = crear(s);
    ASSERT_EQ(dia, en(0).date().addDays(-1));
    sql(QStringLiteral("update br_services set wday = 0, wdate = ?"), {dia});
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("1|40|1|Primer contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(0))}));
    EXPECT_EQ(control().section(QLatin1Char('|'), 0, 1), QStringLiteral("1|") + fh(en(0)));

    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("insert into days_br (code, cyear, cdate, type) values (1, ?, ?, 7)"), {dia.year(), dia});
    ProcesarControlPos(ctx(), lectura(1));
    EXPECT_EQ(eventos().value(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("71"));
}

// A point of no service: event 70 with the point's client, or without one;
// nothing at all when the setting is off.
TEST_P(ContactosSeguridadCaminos, PuntoSinServicio)
{
    KOR_A_MEDIODIA();
    sql(QStringLiteral("insert into clients (code, name) values (41, 'Garajes Norte')"));
    sql(QStringLiteral("insert into buttons (code, name, client) values (600, 'Rampa', 41)"));
    ProcesarControlPos(ctx(), lectura(0, 600));
    ProcesarControlPos(ctx(), lectura(0, 601));
    const QString d600 = desde(0).replace(QLatin1String("500"), QLatin1String("600"));
    const QString d601 = desde(0).replace(QLatin1String("500"), QLatin1String("601"));
    EXPECT_EQ(LineasCt(eventos()), LineasCt({QStringLiteral("70|41|0|Contacto desde servicio desconocido en cliente Garajes Norte desde %1|Lector 7").arg(d600),
                                             QStringLiteral("70|0|0|Contacto desconocido desde %1.|Lector 7").arg(d601)}));
    sql(QStringLiteral("delete from br_events"));
    ajustar([](AjustesCentral& a) { a.online_servdesc = false; });
    ProcesarControlPos(ctx(), lectura(0, 600));
    EXPECT_TRUE(eventos().isEmpty());
}

// A regained contact of a service advised to two of its ordered groups: the
// end-of-alert message goes to the advice phones of groups 1 and 2 and to the
// alerts manager unless left out; the waiting SMS and voice alerts of the
// service are withdrawn, other rows stay.
TEST_P(ContactosSeguridadCaminos, FinDeAlertaPorGruposYRetiradaDeAvisos)
{
    KOR_A_MEDIODIA();
    const struct Caso {
        const char* nombre;
        QString responsable;
        bool sinResponsable;   // Check_nomovil_nc
        QStringList destinos;
    } casos[] = {
        {"con responsable", QStringLiteral("699000000"), false, {"600000001", "600000002", "jefe@ejemplo.es", "699000000"}},
        {"responsable dejado fuera", QStringLiteral("699000000"), true, {"600000001", "600000002", "jefe@ejemplo.es"}},
        {"responsable entre los teléfonos", QStringLiteral("600000002"), false, {"600000001", "600000002", "jefe@ejemplo.es"}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        for (const char* t : {"br_services", "br_buttons", "br_control", "br_hist", "br_events", "br_queue", "br_tels"})
            sql(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        ajustar([&](AjustesCentral& a) {
            a.movil_alertas = k.responsable;
            a.nomovil_nc = k.sinResponsable;
        });
        Servicio s;
        s.estado = 3;
        s.avisado = true;
        s.gruposAvisados = 2;
        s.grupos = true;
        crear(s);
        telefono("600000001", "advice", 1);
        telefono("600000002", "advice", 2);
        telefono("jefe@ejemplo.es", "advice", 2);
        telefono("600000003", "advice", 3);
        telefono("600000009", "contact");
        for (int tipo : {0, 1, 2, 3, 4})
            sql(QStringLiteral("insert into br_queue (service, tel, email, rfile, message, type) values (1, '611', 'a@b.es', 'f', 'viejo', ?)"),
                {tipo});
        sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (2, '622', 'viejo', 0)"));

        ProcesarControlPos(ctx(), lectura(0));

        const QString mensaje = QStringLiteral("Fin Ronda de Almacenes Sur");
        QStringList esperado{QStringLiteral("1|2|viejo"), QStringLiteral("1|3|viejo"), QStringLiteral("1|4|viejo"), QStringLiteral("2|0|viejo")};
        QStringList eventosEsperados{
            QStringLiteral("3|40|1|Recuperado contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(0))};
        for (const QString& d : k.destinos) {
            esperado << QStringLiteral("1|%1|%2").arg(d.contains(QLatin1Char('@')) ? 4 : 0).arg(mensaje);
            const bool responsable = d == k.responsable && !k.destinos.mid(0, k.destinos.size() - 1).contains(d);
            eventosEsperados << QStringLiteral("-3|40|1|Notificado fin de alerta de servicio Ronda en Almacenes Sur a %1|%2")
                                    .arg(responsable ? QStringLiteral("Responsable de alertas") : d, d);
        }
        EXPECT_EQ(LineasCt(filas(QStringLiteral("select service, type, message from br_queue order by id"))), LineasCt(esperado));
        EXPECT_EQ(LineasCt(eventos()), LineasCt(eventosEsperados));
        EXPECT_EQ(control().section(QLatin1Char('|'), 0, 0), QStringLiteral("1"));
    }
}

// The first contact after the not-started advice sends the first-contact
// template with its placeholders filled; without Check_fin_alerta nothing.
TEST_P(ContactosSeguridadCaminos, FinDeAlertaDelPrimerContacto)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) { a.movil_alertas = QStringLiteral("699000000"); });
    Servicio s;
    s.avisado = true;
    s.gruposAvisados = 1;
    crear(s);
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_EQ(filas(QStringLiteral("select tel, type, message from br_queue")),
              QStringList{QStringLiteral("699000000|0|Primero Ronda de Almacenes Sur desde %1 a %2")
                              .arg(desde(0), en(0).toString(QStringLiteral("dd/MM/yy HH:mm")))});

    sql(QStringLiteral("delete from br_queue"));
    sql(QStringLiteral("update br_control set status = 0, ncadvised = 'T'"));
    ajustar([](AjustesCentral& a) { a.fin_alerta = false; });
    ProcesarControlPos(ctx(), lectura(0));
    EXPECT_TRUE(filas(QStringLiteral("select * from br_queue")).isEmpty());
}

// The information message goes to the information phones of the contact's
// kind (first: types 1 and 3; later: 2 and 3), never to ranges or
// patterns; event -3 only in the exhaustive log level.
TEST_P(ContactosSeguridadCaminos, MensajeDeInformacion)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) { a.texto_aviso_info = QStringLiteral("Info {s}"); });
    crear(Servicio{});
    telefono("600000001", "info", 0, 1);
    telefono("600000002", "info", 0, 2);
    telefono("info@ejemplo.es", "info", 0, 3);
    telefono("600000010-19", "info", 0, 3);
    telefono("6000000*", "info", 0, 3);
    telefono("600000005", "advice", 0, 3);

    ProcesarControlPos(ctx(), lectura(0));   // first contact
    ajustar([](AjustesCentral& a) { a.nivel_registro_eventos = 1; });
    // A later one: it also withdraws the first one's SMS still waiting.
    ProcesarControlPos(ctx(), lectura(1));
    EXPECT_EQ(LineasCt(filas(QStringLiteral("select coalesce(tel, email), type, message from br_queue order by id"))),
              LineasCt({"info@ejemplo.es|4|Info Ronda", "600000002|0|Info Ronda", "info@ejemplo.es|4|Info Ronda"}));
    EXPECT_EQ(LineasCt(filas(QStringLiteral("select event from br_events where type = -3 order by id"))),
              LineasCt({"Información de contacto de servicio Ronda en Almacenes Sur a 600000002",
                        "Información de contacto de servicio Ronda en Almacenes Sur a info@ejemplo.es"}));
}

// A reply's readings share their statements, prepared once in its
// transaction: first contact with the end of an alert, later contacts that
// withdraw the queued alerts, a point of another service, a point of a
// client with no service and an unknown point leave the same rows as each
// reading run on its own.
TEST_P(ContactosSeguridadCaminos, UnaRespuestaQueComparteSentenciasDejaLoMismoQueLecturasSueltas)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) {
        a.texto_aviso_info = QStringLiteral("Info {s} {t}");
        a.movil_alertas = QStringLiteral("600999999");
    });
    const auto preparar = [&] {
        for (const char* t : {"br_services", "br_buttons", "br_control", "br_hist", "br_events", "br_queue", "br_tels", "buttons",
                              "clients"})
            sql(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        sql(QStringLiteral("insert into clients (code, name) values (?, 'Almacenes Sur')"), {kCliente});
        Servicio s;
        s.avisado = true;
        s.gruposAvisados = 1;
        s.modo = 0;
        s.intervalo = 30;
        crear(s);
        telefono("600000001", "info", 0, 3);
        telefono("600000002", "advice", 1);
        Servicio otro;
        otro.codigo = 2;
        otro.estado = 3;
        crear(otro);
        sql(QStringLiteral("update br_buttons set button = 501 where service = 2"));
        sql(QStringLiteral("insert into buttons (code, client, name) values (777, ?, 'Patio')"), {kCliente});
        sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '600000003', 'Aviso', 0)"));
    };
    const QStringList filas = sueltasYEnUnaRespuesta(
        preparar, [](const ContextoContacto& c, const LecturaContacto& l) { ProcesarControlPos(c, l); },
        {lectura(0), lectura(1), lectura(2, 501), lectura(3, 777), lectura(4, 999), lectura(5)});
    EXPECT_EQ(filas.filter(QStringLiteral("|Lector 7")).size(), 6) << LineasCt(filas);
}

// The description says the date only for a reading of another day.
TEST_F(ContactosSeguridad, DescripcionConFechaSoloDeOtroDia)
{
    KOR_A_MEDIODIA();
    const QDate hoy(2026, 5, 4);
    EXPECT_EQ(DescripcionLectura(7, 500, QDateTime(hoy, QTime(10, 2, 3)), hoy), QStringLiteral("lector: 7 / punto: 500, leído a las 10:02:03"));
    EXPECT_EQ(DescripcionLectura(7, 500, QDateTime(hoy.addDays(-1), QTime(23, 59, 0)), hoy),
              QStringLiteral("lector: 7 / punto: 500, leído a las 03/05/26 23:59:00"));
    EXPECT_EQ(RellenarPlantillaAviso(QStringLiteral("{C}/{s}/{T}/{f}/{S}"), QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("t"),
                                     QDateTime(hoy, QTime(8, 5))),
              QStringLiteral("c/s/t/04/05/26 08:05/s"));
}

// An event's names go in as the operator typed them: a "%s" inside one is
// kept, and the names after it still reach their own places.
TEST(TextoEventos, LosNombresConMarcasQuedanComoSeEscribieron)
{
    EXPECT_EQ(TextoEventoContacto("Contacto en servicio %s del cliente %s desde %s", {"Ronda", "Almacén 50%s", "600000001"}),
              QStringLiteral("Contacto en servicio Ronda del cliente Almacén 50%s desde 600000001"));
    EXPECT_EQ(TextoEventoContacto("Contacto en servicio %s del cliente %s desde %s", {"%s%s", "Sur", "7"}),
              QStringLiteral("Contacto en servicio %s%s del cliente Sur desde 7"));
    // Fewer values than marks: the rest stay.
    EXPECT_EQ(TextoEventoContacto("Notificado fin de alerta de servicio %s en %s a %s", {"Ronda"}),
              QStringLiteral("Notificado fin de alerta de servicio Ronda en %s a %s"));
}

// The control row is written only while its status is still the one read:
// a contact booked (or an automaton's step taken) meanwhile is never
// overwritten; values are bound, nulls included.
TEST_F(ContactosSeguridad, EscrituraCondicionadaDeLaFilaDeControl)
{
    KOR_A_MEDIODIA();
    const QDate dia = crear(Servicio{});
    const QList<CampoControl> campos{{QStringLiteral("status"), 1},
                                     {QStringLiteral("lastcontact"), en(0)},
                                     {QStringLiteral("nextcontact"), QVariant(QMetaType::fromType<QDateTime>())},
                                     {QStringLiteral("dayname"), QStringLiteral("O'Donnell")}};
    EXPECT_EQ(ActualizarEstadoControl(db(), 1, 2, campos, dia), 0);          // status moved on: nothing written
    EXPECT_EQ(ActualizarEstadoControl(db(), 1, 0, campos, dia.addDays(-1)), 0);  // another day
    EXPECT_EQ(control().section(QLatin1Char('|'), 0, 2), QStringLiteral("0|null|") + fh(en(-5)));
    EXPECT_EQ(ActualizarEstadoControl(db(), 1, 0, campos, dia), 1);
    EXPECT_EQ(filas(QStringLiteral("select status, lastcontact, nextcontact, dayname from br_control")),
              QStringList{QStringLiteral("1|%1|null|O'Donnell").arg(fh(en(0)))});
    EXPECT_EQ(ActualizarEstadoControl(db(), 1, 0, campos), 0);              // already booked by the write above
    EXPECT_THROW(ActualizarEstadoControl(db(), 1, 1, {{QStringLiteral("status = 9 --"), 1}}), ErrorBaseDatos);
}

// Another contact (a call on a terminal's connection) books the service
// between this contact's read of the control row and its write: the write,
// conditional on the status read, misses; the row is read again and the
// contact is classified anew, so there is no second first contact and no
// second end-of-alert message.
TEST_P(ContactosSeguridadCaminos, UnContactoAnotadoEntretantoNoSeSobrescribe)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) { a.movil_alertas = QStringLiteral("699000000"); });
    Servicio s;
    s.avisado = true;
    s.gruposAvisados = 1;
    s.modo = 1;
    s.intervalo = 60;
    s.inicio = -50;
    crear(s);
    const QString otra = QStringLiteral("otra-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), otra);
        o.setDatabaseName(ruta_);
        o.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(o.open()) << o.lastError().text().toStdString();
    }
    ContextoContacto c = ctx();
    int llamadas = 0;
    const QDateTime a = ahora_;
    const QDateTime otroContacto = en(-1);
    // The clock is read twice before the control row and once more for the
    // next due contact, after the row was read.
    c.ahora = [&llamadas, a, otra, otroContacto] {
        if (++llamadas == 3)
            Ejecutar(QSqlDatabase::database(otra, false),
                     QStringLiteral("update br_control set status = 1, lastcontact = ?, ncadvised = 'F', ncadvno = 0"), {otroContacto});
        return a;
    };
    ProcesarControlPos(c, lectura(0));
    QSqlDatabase::database(otra, false).close();
    QSqlDatabase::removeDatabase(otra);

    EXPECT_GE(llamadas, 4);   // a second round was needed
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("2|40|1|Contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(0))}));
    EXPECT_EQ(control(), QStringLiteral("1|%1|%2|0|F|0|null").arg(fh(en(0)), fh(en(70))));
    EXPECT_TRUE(filas(QStringLiteral("select * from br_queue")).isEmpty());
    // A control row that moved on is no fault of the one-request write.
    if (GetParam() == CaminoSeguridad::UnaPeticion) {
        EXPECT_FALSE(registroErrores().contains(QStringLiteral("una sola petición"))) << registroErrores().toStdString();
    }
}

// Everything a reading writes belongs to the caller's transaction: rolled
// back, it leaves no event, control, history or queue change behind.
TEST_P(ContactosSeguridadCaminos, DentroDeLaTransaccionDelLlamador)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) { a.texto_aviso_info = QStringLiteral("Info {s}"); });
    crear(Servicio{});
    telefono("600000001", "info", 0, 3);
    const QString antes = control();
    {
        Transaccion t(db());
        ProcesarControlPos(ctx(), lectura(0));
    }
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_EQ(control(), antes);
    EXPECT_EQ(filas(QStringLiteral("select contactcount from br_hist")), QStringList{QStringLiteral("4")});
    EXPECT_TRUE(filas(QStringLiteral("select * from br_queue")).isEmpty());
    {
        Transaccion t(db());
        ProcesarControlPos(ctx(), lectura(0));
        t.confirmar();
    }
    EXPECT_EQ(eventos().size(), 1);
    EXPECT_EQ(control().section(QLatin1Char('|'), 0, 0), QStringLiteral("1"));
    EXPECT_EQ(filas(QStringLiteral("select tel from br_queue")), QStringList{QStringLiteral("600000001")});
}

// A database left at an older schema: without the exception the
// one-request write raises, a reading looks up by one request and writes
// step by step; without the look-up's procedure, it goes step by step
// throughout. Both book the contact as ever, and each is noted once in the
// error log, not at every reading.
TEST_F(ContactosSeguridad, UnCaminoDeUnaPeticionQueFallaSeAnotaUnaVez)
{
    KOR_A_MEDIODIA();
    crear(Servicio{});
    const QString busqueda = QStringLiteral("La búsqueda del servicio de una lectura de seguridad en una sola petición ha fallado");
    const QString escritura = QStringLiteral("La escritura del contacto de una lectura de seguridad en una sola petición ha fallado");
    sql(QStringLiteral("drop exception e_control_changed"));
    ProcesarControlPos(ctx(), lectura(0));
    ProcesarControlPos(ctx(), lectura(1));
    EXPECT_EQ(registroErrores().count(escritura), 1) << registroErrores().toStdString();
    EXPECT_EQ(registroErrores().count(busqueda), 0) << registroErrores().toStdString();
    sql(QStringLiteral("drop procedure br_readingcpos"));
    ProcesarControlPos(ctx(), lectura(2));
    ProcesarControlPos(ctx(), lectura(3));
    EXPECT_EQ(registroErrores().count(escritura), 1) << registroErrores().toStdString();
    EXPECT_EQ(registroErrores().count(busqueda), 1) << registroErrores().toStdString();
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("1|40|1|Primer contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(0)),
                        QStringLiteral("2|40|1|Contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(1)),
                        QStringLiteral("2|40|1|Contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(2)),
                        QStringLiteral("2|40|1|Contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(desde(3))}));
    EXPECT_EQ(filas(QStringLiteral("select contactcount from br_hist")), QStringList{QStringLiteral("8")});
}

// Through a server, a security reading received costs three requests of its
// own, however many readings its reply holds: its row stored, the look-up
// that answers with its service, control row and what else the contact
// needs, the write of its control row, history row, withdrawn alerts and
// event. With the settings' own information template and no information
// phone, nothing more. The requests are counted by a relay in front of a
// private server.
TEST_F(ContactosSeguridad, UnaLecturaRecibidaPorUnServidorHaceTresPeticiones)
{
    KOR_A_MEDIODIA();
    ajustar([](AjustesCentral& a) { a.texto_aviso_info = AjustesCentral{}.texto_aviso_info; });
    ASSERT_FALSE(Ajustes()->texto_aviso_info.isEmpty());
    Servicio s;
    s.estado = 1;
    s.inicio = -60;
    s.fin = 60;
    const QDate dia = crear(s);
    Servicio otro;
    otro.codigo = 2;
    crear(otro);
    sql(QStringLiteral("update br_buttons set button = 501 where service = 2"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '600000003', 'Aviso', 0)"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '600000004', 'Descarga', 2)"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (2, '600000005', 'Aviso', 0)"));
    PorServidorContado();
    ASSERT_FALSE(HasFatalFailure());
    const auto respuesta = [&](int lecturas) { return RespuestaContada(kKorsec, lecturas); };
    const QStringList& alertas = alertasContadas_;
    const long long una = respuesta(1);
    const long long once = respuesta(11);
    EXPECT_LE(once - una, 10 * 3) << "a reply of one: " << una << ", of eleven: " << once;
    EXPECT_TRUE(alertas.isEmpty()) << LineasCt(alertas);
    // Every reading booked on the point's service, as one by one: the
    // control and history rows moved on, the service's waiting alert
    // withdrawn (a download and another service's alert stay).
    EXPECT_EQ(filas(QStringLiteral("select type, client, service, count(*) from br_events group by type, client, service")),
              QStringList{QStringLiteral("2|40|1|12")});
    EXPECT_EQ(control(1), QStringLiteral("1|%1|null|0|F|0|null").arg(fh(en(-29))));
    EXPECT_EQ(control(2).section(QLatin1Char('|'), 0, 1), QStringLiteral("0|null"));
    EXPECT_EQ(filas(QStringLiteral("select service, lastcontact, contactcount from br_hist where cdate = ? order by service"), {dia}),
              (QStringList{QStringLiteral("1|%1|16").arg(fh(en(-29))), QStringLiteral("2|null|4")}));
    EXPECT_EQ(filas(QStringLiteral("select service, type from br_queue order by id")),
              (QStringList{QStringLiteral("1|2"), QStringLiteral("2|0")}));
    db().close();
}

// ---------------------------------------------------------------------------
// Presence services (KORMANT)

class ContactosPresencia : public BaseContactos {
protected:
    void SetUp() override
    {
        abrir(quorvex::M);
        if (!prueba::BajoRelojFijo() || IsSkipped() || HasFatalFailure())
            return;
        sql(QStringLiteral("insert into clients (code, name) values (?, 'Oficinas Centro')"), {kCliente});
        sql(QStringLiteral("insert into workers (code, name) values (21, 'Juan Pérez')"));
        sql(QStringLiteral("insert into workers (code, name) values (22, 'Ana Ruiz')"));
        // The reader is carried by worker 21; the point is at the client's site.
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, 21, ?, ?, 0)"), {en(0).date().addDays(-30), kLector});
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, 0, ?, 0, ?)"),
            {kCliente, en(0).date().addDays(-30), kPunto});
    }
    // A presence service of the client identified by readings.
    QDate servicio(int codigo, int inicio, int fin, int estado, int minpres = 0, int hace = 999, QList<int> operarios = {})
    {
        const QDateTime a = en(inicio), b = en(fin);
        sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, mode, "
                           "interval, identoper, minpres) values (?, ?, 'Oficinas Centro', ?, ?, ?, ?, 'F', 'T', -1, 0, 3, ?)"),
            {codigo, kCliente, QStringLiteral("Limpieza %1").arg(codigo), a.date().dayOfWeek(), a.time(), b.time(), minpres});
        sql(QStringLiteral("insert into br_control (service, cdate, status, firstcontact) values (?, ?, ?, ?)"),
            {codigo, a.date(), estado, hace == 999 ? QVariant(QMetaType::fromType<QDateTime>()) : QVariant(en(-hace))});
        sql(QStringLiteral("insert into br_hist (service, cdate, op) values (?, ?, 0)"), {codigo, a.date()});
        sql(QStringLiteral("insert into br_hist (service, cdate, op) values (?, ?, 21)"), {codigo, a.date()});
        sql(QStringLiteral("insert into br_hist (service, cdate, op) values (?, ?, 22)"), {codigo, a.date()});
        for (int op : operarios)
            sql(QStringLiteral("insert into br_ops (service, op, tel, term) values (?, ?, '0', 'a')"), {codigo, op});
        return a.date();
    }
    QString operario() const { return QStringLiteral(" Operario: Juan Pérez"); }
};

// Which of the client's services takes the worker's reading: the first (by
// the window) among whose workers the worker is; else the first without
// workers; else none (event 70).
TEST_F(ContactosPresencia, ElServicioDelOperarioOElPrimeroSinOperarios)
{
    KOR_A_MEDIODIA();
    servicio(1, -30, 60, 0, 0, 999, {22});
    servicio(2, -60, -3, 0, 0, 999, {21});     // later in the window order (just ended), but the worker's
    servicio(3, -30, 60, 0, 0, 999, {});
    ProcesarControlPosMant(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("1|40|2|Primer contacto en servicio Limpieza 2 del cliente Oficinas Centro desde %1%2|lector 7")
                            .arg(desde(0), operario())}));

    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("delete from br_ops where service = 2"));
    sql(QStringLiteral("insert into br_ops (service, op, tel, term) values (2, 22, '0', 'a')"));
    ProcesarControlPosMant(ctx(), lectura(0));
    EXPECT_EQ(eventos().value(0).section(QLatin1Char('|'), 0, 3),
              QStringLiteral("1|40|3|Primer contacto en servicio Limpieza 3 del cliente Oficinas Centro desde ") + desde(0) + operario());

    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("insert into br_ops (service, op, tel, term) values (3, 22, '0', 'a')"));
    ProcesarControlPosMant(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("70|40|0|Contacto desde servicio desconocido en cliente Oficinas Centro desde %1%2|lector 7")
                            .arg(desde(0), operario())}));

    // A reading that no assignment places: client unknown.
    sql(QStringLiteral("delete from br_events"));
    sql(QStringLiteral("delete from assigns"));
    ProcesarControlPosMant(ctx(), lectura(0));
    EXPECT_EQ(LineasCt(eventos()),
              LineasCt({QStringLiteral("70|0|0|Contacto desde servicio desconocido en cliente desconocido desde %1 Operario: desconocido|lector 7")
                            .arg(desde(0))}));
}

// A one-date night presence service of yesterday still running: the reading
// is booked on the control row of its own date.
TEST_F(ContactosPresencia, ServicioDeUnaFechaTrasMedianoche)
{
    KOR_A_MEDIODIA();
    const QDate dia = servicio(1, -14 * 60, 90, 0, 0, 999, {21});
    ASSERT_EQ(dia, en(0).date().addDays(-1));
    sql(QStringLiteral("update br_services set wday = 0, wdate = ?, night = 'T'"), {dia});
    ProcesarControlPosMant(ctx(), lectura(0));
    const QStringList ev = eventos();
    ASSERT_EQ(ev.size(), 1) << LineasCt(ev);
    EXPECT_TRUE(ev[0].startsWith(QStringLiteral("1|40|1|Primer contacto en servicio Limpieza 1"))) << LineasCt(ev);
    EXPECT_EQ(filas(QStringLiteral("select status, cdate from br_control where service = 1")).value(0).section(QLatin1Char('|'), 0, 0),
              QStringLiteral("3"));
}

// The presence states against the minimum presence: the first contact opens
// the service (state 3, firstcontact kept); later ones count once minpres
// has elapsed; in state 4 a contact before it writes nothing at all. The
// history rows of the service and of the worker take the contact.
TEST_F(ContactosPresencia, EstadosYPresenciaMinima)
{
    KOR_A_MEDIODIA();
    const struct Caso {
        const char* nombre;
        int estado;
        int hace;           // firstcontact, minutes ago (999: none)
        const char* evento; // type|text start; empty: no event
        const char* fila;   // status|firstcontact|lastcontact, with %1 = now, %2 = the first contact
        bool historico;
    } casos[] = {
        {"primer contacto", 0, 999, "1|Primer contacto en servicio", "3|%1|null", true},
        {"primer contacto con inicio ya anotado", 2, 40, "1|Primer contacto en servicio", "3|%2|null", true},
        {"antes de la presencia mínima", 3, 5, "1|Contacto en servicio", "3|%2|null", true},
        {"cumplida la presencia mínima", 3, 30, "2|Contacto en servicio", "3|%2|%1", true},
        {"estado 4 antes de la presencia mínima", 4, 5, "", "4|%2|null", false},
        {"estado 4 cumplida", 4, 30, "2|Contacto en servicio", "4|%2|%1", true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        for (const char* t : {"br_services", "br_control", "br_hist", "br_events"})
            sql(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        const QDate dia = servicio(1, -60, 60, k.estado, 15, k.hace);

        ProcesarControlPosMant(ctx(), lectura(0));

        const QStringList ev = eventos();
        if (qstrlen(k.evento) == 0) {
            EXPECT_TRUE(ev.isEmpty()) << LineasCt(ev);
        } else {
            ASSERT_EQ(ev.size(), 1);
            const QString tipo = QString::fromUtf8(k.evento).section(QLatin1Char('|'), 0, 0);
            const QString texto = QString::fromUtf8(k.evento).section(QLatin1Char('|'), 1);
            EXPECT_EQ(ev[0], QStringLiteral("%1|40|1|%2 Limpieza 1 del cliente Oficinas Centro desde %3%4|lector 7")
                                 .arg(tipo, texto, desde(0), operario()));
        }
        EXPECT_EQ(filas(QStringLiteral("select status, firstcontact, lastcontact from br_control")),
                  QStringList{QString::fromLatin1(k.fila)
                                  .replace(QLatin1String("%1"), fh(en(0)))
                                  .replace(QLatin1String("%2"), k.hace == 999 ? QString() : fh(en(-k.hace)))});
        // Service row and the worker's row; the other worker's stays.
        const QString tocada = k.historico ? fh(en(0)) + QStringLiteral("|1") : QStringLiteral("null|0");
        EXPECT_EQ(LineasCt(filas(QStringLiteral("select op, lastcontact, contactcount from br_hist where cdate = ? order by op"), {dia})),
                  LineasCt({QStringLiteral("0|") + tocada, QStringLiteral("21|") + tocada, QStringLiteral("22|null|0")}));
    }
}

// The same for presence readings: the worker's service opened, contacts
// before and after the minimum presence, a reading at a point of no client,
// and one the worker makes at a client whose every service has other
// workers.
TEST_F(ContactosPresencia, UnaRespuestaQueComparteSentenciasDejaLoMismoQueLecturasSueltas)
{
    KOR_A_MEDIODIA();
    const auto preparar = [&] {
        for (const char* t : {"br_services", "br_control", "br_hist", "br_events", "br_ops", "clients"})
            sql(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        sql(QStringLiteral("insert into clients (code, name) values (?, 'Oficinas Centro')"), {kCliente});
        sql(QStringLiteral("insert into clients (code, name) values (41, 'Naves Este')"));
        sql(QStringLiteral("delete from assigns where button = 502"));
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (41, 0, ?, 0, 502)"),
            {en(0).date().addDays(-30)});
        servicio(1, -30, 60, 0, 15, 999, {22});
        servicio(2, -60, -3, 0, 15, 999, {21});
        servicio(3, -30, 60, 0, 15, 999, {});
        servicio(4, -30, 60, 3, 0, 40, {22});
        sql(QStringLiteral("update br_services set client = 41 where service = 4"));
    };
    const QStringList filas = sueltasYEnUnaRespuesta(
        preparar, [](const ContextoContacto& c, const LecturaContacto& l) { ProcesarControlPosMant(c, l); },
        {lectura(0), lectura(5), lectura(20), lectura(21, 501), lectura(22, 502), lectura(23)});
    EXPECT_EQ(filas.filter(QStringLiteral("|lector 7")).size(), 6) << LineasCt(filas);
}

// A database left at an older schema: a presence reading without the
// exception its one-request write raises, then without its look-up's
// procedure, books its contact as ever, and each way that failed is noted
// once in the error log, not at every reading.
TEST_F(ContactosPresencia, UnCaminoDeUnaPeticionQueFallaSeAnotaUnaVez)
{
    KOR_A_MEDIODIA();
    servicio(1, -60, 60, 3, 0, 50, {21});
    const QString busqueda = QStringLiteral("La búsqueda del servicio de una lectura de presencia en una sola petición ha fallado");
    const QString escritura = QStringLiteral("La escritura del contacto de una lectura de presencia en una sola petición ha fallado");
    ProcesarControlPosMant(ctx(), lectura(0));
    EXPECT_FALSE(registroErrores().contains(QStringLiteral("una sola petición"))) << registroErrores().toStdString();
    sql(QStringLiteral("drop exception e_control_changed"));
    ProcesarControlPosMant(ctx(), lectura(1));
    ProcesarControlPosMant(ctx(), lectura(2));
    EXPECT_EQ(registroErrores().count(escritura), 1) << registroErrores().toStdString();
    EXPECT_EQ(registroErrores().count(busqueda), 0) << registroErrores().toStdString();
    sql(QStringLiteral("drop procedure br_readingpresence"));
    ProcesarControlPosMant(ctx(), lectura(3));
    ProcesarControlPosMant(ctx(), lectura(4));
    EXPECT_EQ(registroErrores().count(escritura), 1) << registroErrores().toStdString();
    EXPECT_EQ(registroErrores().count(busqueda), 1) << registroErrores().toStdString();
    EXPECT_EQ(filas(QStringLiteral("select type, service, count(*) from br_events group by type, service")),
              QStringList{QStringLiteral("2|1|5")});
    EXPECT_EQ(filas(QStringLiteral("select op, lastcontact, contactcount from br_hist where service = 1 order by op")),
              (QStringList{QStringLiteral("0|%1|5").arg(fh(en(4))), QStringLiteral("21|%1|5").arg(fh(en(4))), QStringLiteral("22|null|0")}));
}

// Through a server, a reading received costs three requests of its own,
// however many readings its reply holds: its row stored, the look-up that
// answers with its service, the write of its control row, history rows and
// event. The requests are counted by a relay in front of a private server.
TEST_F(ContactosPresencia, UnaLecturaRecibidaPorUnServidorHaceTresPeticiones)
{
    KOR_A_MEDIODIA();
    const QDate dia = servicio(1, -60, 60, 3, 0, 50, {21});
    servicio(2, -60, 60, 0, 0, 999, {22});
    PorServidorContado();
    ASSERT_FALSE(HasFatalFailure());
    const auto respuesta = [&](int lecturas) { return RespuestaContada(kKormant, lecturas); };
    const QStringList& alertas = alertasContadas_;
    const long long una = respuesta(1);
    const long long once = respuesta(11);
    EXPECT_EQ(once - una, 10 * 3) << "a reply of one: " << una << ", of eleven: " << once;
    EXPECT_TRUE(alertas.isEmpty()) << LineasCt(alertas);
    // Every reading booked on the worker's service, as one by one.
    EXPECT_EQ(filas(QStringLiteral("select type, client, service, count(*) from br_events group by type, client, service")),
              QStringList{QStringLiteral("2|40|1|12")});
    EXPECT_EQ(filas(QStringLiteral("select service, status, lastcontact from br_control order by service")),
              (QStringList{QStringLiteral("1|3|") + fh(en(-29)), QStringLiteral("2|0|null")}));
    EXPECT_EQ(LineasCt(filas(QStringLiteral("select service, op, lastcontact, contactcount from br_hist where cdate = ? "
                                            "order by service, op"),
                             {dia})),
              LineasCt({QStringLiteral("1|0|%1|12").arg(fh(en(-29))), QStringLiteral("1|21|%1|12").arg(fh(en(-29))),
                        QStringLiteral("1|22|null|0"), QStringLiteral("2|0|null|0"), QStringLiteral("2|21|null|0"),
                        QStringLiteral("2|22|null|0")}));
    db().close();
}

}  // namespace

}  // namespace central
