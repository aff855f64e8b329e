// Live control end to end: the simulated remote reader server serves a
// reading of a service's point, the reception thread started by the thread
// manager polls it on its own connection, stores it in session 0 and books
// it as the service's contact through the real contact processing. What the
// operator's console reads afterwards is checked row by row: the reading, the
// events, the day's control and history rows and the alert queue.
//
// The point and service lookups are the database's procedures, which read
// the database's clock, so the service is laid out around the current time
// and the reading is taken a minute ago.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/recepcion_http.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_m2m_prueba.h"
#include "tests/support/reloj_fijo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace central {

namespace {

constexpr qint64 kPuntoExtremo = 500;
constexpr int kLectorExtremo = 7;
constexpr int kClienteExtremo = 40;

std::string TextoExtremo(const QStringList& l) { return ("\n" + l.join("\n")).toStdString(); }

}  // namespace

class ControlExtremo : public ::testing::Test {
protected:
    void Abrir(quorvex::Clase clase)
    {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ruta_ = tmp_.path() + QStringLiteral("/central.fdb");
        prueba::CopiarBaseDatos(ruta_, clase);
        EstablecerCredenciales({});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        cadena_conexion = ruta_;
        enlace_datos = true;
        cerrando_programa = false;
        modo_supervisor = false;
        instalacion = TKorvanel{};
        instalacion.tipodatos = clase == quorvex::S ? kKorsec : kKormant;
        instalacion.nserie = QStringLiteral("V123");
        instalacion.NombrePC = QStringLiteral("EQUIPO1");

        const QDateTime bd = ValorUnico(db(), QStringLiteral("select cast('now' as timestamp) from rdb$database")).toDateTime();
        ahora_ = QDateTime(bd.date(), QTime(bd.time().hour(), bd.time().minute(), bd.time().second()));

        sim_ = std::make_unique<prueba::SimuladorM2M>(tmp_.path() + QStringLiteral("/servidor"));
        ASSERT_GT(sim_->puerto(), 0);
        sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\n"));
        // The installation's code, as KorMant's settings store it.
        GrabarCodigoInstalacion(db(), QStringLiteral("KORV"));

        ajustes_central = AjustesCentral{};
        ajustes_central.online = true;
        ajustes_central.onlinecpos = true;
        ajustes_central.m2m_cod_deleg = QStringLiteral("del1");
        ajustes_central.m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(sim_->puerto());
        ajustes_central.margen_contacto_ini = 5;
        ajustes_central.margen_contacto_fin = 5;
        ajustes_central.movil_alertas.clear();
        ajustes_central.fin_alerta = true;
        ajustes_central.texto_aviso_fina = QStringLiteral("Fin {s} de {c}");
        ajustes_central.texto_aviso_info = QStringLiteral("Info {s}: {t}");
        PublicarAjustes();

        opciones_.carpetaRespuestas = tmp_.path() + QStringLiteral("/temp");
        opciones_.segundosPeticion = 20;
        opciones_.alerta = [this](const QString& t) {
            QMutexLocker l(&mutex_);
            alertas_ << t;
        };
    }
    void TearDown() override
    {
        sim_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        enlace_datos = false;
        ajustes_central = AjustesCentral{};
        PublicarAjustes();
        instalacion = TKorvanel{};
        cadena_conexion.clear();
    }

    QSqlDatabase db() const { return ConexionPrincipal(); }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    QStringList Filas(const QString& s, const QVariantList& v = {})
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
                    c << Fh(FechaHoraBD(x));
                else
                    c << TextoBD(x);
            }
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }
    static QString Fh(const QDateTime& x) { return x.toString(QStringLiteral("dd/MM HH:mm:ss")); }
    QDateTime En(int minutos) const { return ahora_.addSecs(minutos * 60); }
    int Gprsid() { return ValorUnico(db(), QStringLiteral("select gprsid from br_status")).toInt(); }
    QStringList Eventos()
    {
        return Filas(QStringLiteral("select type, client, service, event, tel from br_events order by id"));
    }
    // The description contact processing gives the reading of a minute ago.
    QString Descripcion() const
    {
        return QStringLiteral("lector: 7 / punto: 500, leído a las ") + lectura_.toString(QStringLiteral("HH:mm:ss"));
    }

    // The server holds one record: reader V123/7 at the point, read a minute
    // ago at local time, stored by the reader in GMT with offset 1.
    void ServirLectura(int id)
    {
        lectura_ = En(-1);
        const QDateTime gmt = lectura_.addSecs(-3600);
        sim_->Registros({QStringLiteral("%1;V123;%2;%3;%4;%1;1;0;*")
                             .arg(id)
                             .arg(kLectorExtremo)
                             .arg(kPuntoExtremo)
                             .arg(gmt.toString(QStringLiteral("d.M.yy HH:mm:ss")))});
    }

    // The reception thread as the master timer starts it (the pending count
    // first, then the poll), with a short turn; waits until the reply's
    // transaction moved the position to `id`, then stops the threads.
    void RecibirHasta(int id, GestorHilos& gestor)
    {
        gestor.EstablecerFabrica(HiloClase::HTTP, [this] {
            PerfilHilo p = PerfilHiloHTTP();
            p.intervaloMs = 50;
            return new THiloRecepcionHTTP(opciones_, p);
        });
        gestor.IniciarHiloHTTP();
        ASSERT_TRUE(gestor.Existe(HiloClase::HTTP));
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return Gprsid() >= id || gestor.Terminado(HiloClase::HTTP); }));
        gestor.PararTodos();
        ASSERT_EQ(Gprsid(), id) << TextoExtremo(Alertas());
    }
    void RecibirHasta(int id)
    {
        GestorHilos gestor;
        gestor.EstablecerEscritorEventos([](int, const QString&) {});
        RecibirHasta(id, gestor);
    }
    QStringList Alertas()
    {
        QMutexLocker l(&mutex_);
        return alertas_;
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QDateTime ahora_;
    QDateTime lectura_;
    std::unique_ptr<prueba::SimuladorM2M> sim_;
    OpcionesRecepcionHTTP opciones_;
    QMutex mutex_;
    QStringList alertas_;
};

// A security service running now, advised for a missed contact (state 3,
// its advice phones alerted), with SMS and voice alerts still waiting: the
// reading polled from the server is stored in session 0 and regains the
// contact. The event, the control row back to running with the next contact
// due, the history row counted, the waiting SMS and voice alerts of the
// service withdrawn (downloads, forwards, e-mails and other services' rows
// kept), the end-of-alert message to the advice phone and the information
// message to the information phone of later contacts.
TEST_F(ControlExtremo, LecturaDelServidorRecuperaElContactoDeUnServicioDeSeguridad)
{
    KOR_A_MEDIODIA();
    Abrir(quorvex::S);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QDateTime ini = En(-30), fin = En(90);
    Sql(QStringLiteral("insert into clients (code, name) values (?, 'Almacenes Sur')"), {kClienteExtremo});
    Sql(QStringLiteral("insert into buttons (code, client, name, type, main, ordered, inspparam) values (?, ?, 'Puerta', 'R', 'T', 'F', 0)"),
        {kPuntoExtremo, kClienteExtremo});
    Sql(QStringLiteral("insert into readers (series, code, name) values ('V123', ?, 'Ronda 7')"), {kLectorExtremo});
    Sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, "
                       "mode, interval, ncorder, cpos) values (1, ?, 'Almacenes Sur', 'Ronda', ?, ?, ?, ?, 'T', 0, 30, 'F', 'T')"),
        {kClienteExtremo, ini.date().dayOfWeek(), ini.time(), fin.time(), QString::fromLatin1(fin.date() > ini.date() ? "T" : "F")});
    Sql(QStringLiteral("insert into br_buttons (service, button, buttonname) values (1, ?, 'Puerta')"), {kPuntoExtremo});
    Sql(QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvised, ncadvno, lastadvice, nextcontact) "
                       "values (1, ?, 3, 2, 'T', 1, ?, ?)"),
        {ini.date(), En(-10), En(-5)});
    Sql(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (1, ?, 0, 4)"), {ini.date()});
    Sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, ncorder, infotype) values (1, '600000001', 'F', 'T', 'F', 0, 0)"));
    Sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, ncorder, infotype) values (1, '600000002', 'F', 'F', 'T', 0, 2)"));
    for (int tipo : {0, 1, 2, 3, 4})
        Sql(QStringLiteral("insert into br_queue (service, tel, email, rfile, message, type) values (1, '611', 'a@b.es', 'f', 'viejo', ?)"),
            {tipo});
    Sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (2, '622', 'ajeno', 0)"));
    Sql(QStringLiteral("update br_status set gprsid = 10"));
    ServirLectura(11);

    ASSERT_NO_FATAL_FAILURE(RecibirHasta(11));

    // The reading, in session 0 with KORSEC's columns.
    const QDateTime gmt = lectura_.addSecs(-3600);
    EXPECT_EQ(Filas(QStringLiteral("select series, reader, button, datetime, localdatetime, utc, buttonname, client, clientname, "
                                   "readername, rcs from hcaps where id = 0")),
              QStringList{QStringLiteral("V123|7|500|%1|%2|1|Puerta|40|Almacenes Sur|Ronda 7|%3")
                              .arg(Fh(gmt), Fh(lectura_))
                              .arg(int(CalcularRCS(QStringLiteral("V123"), kLectorExtremo, kPuntoExtremo, gmt)))});
    // The contact's event, and the end-of-alert message's.
    EXPECT_EQ(TextoExtremo(Eventos()),
              TextoExtremo({QStringLiteral("3|40|1|Recuperado contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7")
                                .arg(Descripcion()),
                            QStringLiteral("-3|40|1|Notificado fin de alerta de servicio Ronda en Almacenes Sur a 600000001|600000001")}));
    // Running again: the contact time, counters and advice cleared, the next
    // contact 30 minutes after the reading.
    EXPECT_EQ(Filas(QStringLiteral("select status, lastcontact, nextcontact, reqno, ncadvised, ncadvno, lastadvice from br_control "
                                   "where service = 1")),
              QStringList{QStringLiteral("1|%1|%2|0|F|0|null").arg(Fh(lectura_), Fh(lectura_.addSecs(30 * 60)))});
    EXPECT_EQ(Filas(QStringLiteral("select lastcontact, contactcount from br_hist where service = 1 and op = 0 and cdate = ?"),
                    {ini.date()}),
              QStringList{Fh(lectura_) + QStringLiteral("|5")});
    EXPECT_EQ(TextoExtremo(Filas(QStringLiteral("select service, type, coalesce(tel, email), message from br_queue order by id"))),
              TextoExtremo({QStringLiteral("1|2|611|viejo"), QStringLiteral("1|3|611|viejo"), QStringLiteral("1|4|611|viejo"),
                            QStringLiteral("2|0|622|ajeno"), QStringLiteral("1|0|600000001|Fin Ronda de Almacenes Sur"),
                            QStringLiteral("1|0|600000002|Info Ronda: %1").arg(Descripcion())}));
    // Asked by id after the stored position, once; nothing went wrong.
    EXPECT_TRUE(sim_->peticiones().contains(QStringLiteral("/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/I=10/2")))
        << TextoExtremo(sim_->peticiones());
    EXPECT_EQ(Alertas(), QStringList{});
}

// The live road as the control room sees it: the service-control thread
// finds a service without contact past its start margin (its event, the
// advice to its phone and the contact request queued); then the guard's
// reading reaches the server, the reception thread books it while the
// service-control thread runs on, and the first contact withdraws the alerts
// still waiting and tells the advised phone that the alert is over.
TEST_F(ControlExtremo, ServicioAvisadoPorElCicloYRecuperadoPorLaLectura)
{
    KOR_A_MEDIODIA();
    Abrir(quorvex::S);
    if (IsSkipped() || HasFatalFailure())
        return;
    ajustes_central.frec = 10;
    ajustes_central.petic_alerta = true;
    ajustes_central.texto_aviso_info.clear();
    ajustes_central.texto_aviso_primer = QStringLiteral("Primero {s} de {c} a las {f}");
    PublicarAjustes();
    const QDateTime ini = En(-30), fin = En(60);
    Sql(QStringLiteral("insert into buttons (code, client, name, type, main, ordered, inspparam) values (?, 7, 'Puerta', 'R', 'T', 'F', 0)"),
        {kPuntoExtremo});
    Sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, inimargin, "
                       "interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, endalert, zone, cpos) "
                       "values (1, 7, ?, 'Almacenes Sur', 'Ronda', ?, ?, ?, 2, 5, 60, 5, 3, 0, 0, 'F', 'F', 10, 127, 'T', 'T', "
                       "'Norte', 'T')"),
        {ini.date().dayOfWeek(), ini.time(), fin.time(), QString::fromLatin1(fin.date() > ini.date() ? "T" : "F")});
    Sql(QStringLiteral("insert into br_buttons (service, button, buttonname) values (1, ?, 'Puerta')"), {kPuntoExtremo});
    Sql(QStringLiteral("insert into br_tels (service, tel, contact, advice, info, initial, ncorder, commtype) "
                       "values (1, '600000091', 'T', 'T', 'F', 'T', 0, 0)"));
    Sql(QStringLiteral("update br_status set gprsid = 10"));

    GestorHilos gestor;
    gestor.EstablecerEscritorEventos([](int, const QString&) {});
    gestor.IniciarHiloProceso();
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return gestor.Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1; }));
    // The first cycle: the advice and the request wait in the queue.
    EXPECT_EQ(TextoExtremo(Filas(QStringLiteral("select type, event from br_events where service = 1 order by id"))),
              TextoExtremo({QStringLiteral("10|No iniciado servicio Ronda en Almacenes Sur."),
                            QStringLiteral("11|Enviada alerta de servicio Ronda no iniciado en Almacenes Sur a 600000091"),
                            QStringLiteral("12|Petición de contacto de servicio Ronda en Almacenes Sur a 600000091")}));
    EXPECT_EQ(Filas(QStringLiteral("select tel, type from br_queue where service = 1 order by id")),
              (QStringList{QStringLiteral("600000091|0"), QStringLiteral("600000091|0")}));
    EXPECT_EQ(Filas(QStringLiteral("select status, ncadvised from br_control where service = 1")), QStringList{QStringLiteral("0|T")});

    ServirLectura(11);
    ASSERT_NO_FATAL_FAILURE(RecibirHasta(11, gestor));

    EXPECT_EQ(TextoExtremo(Filas(QStringLiteral("select type, event, tel from br_events where type in (3, -3) order by id"))),
              TextoExtremo({QStringLiteral("3|Primer contacto en servicio Ronda del cliente Almacenes Sur desde %1|Lector 7").arg(Descripcion()),
                            QStringLiteral("-3|Notificado fin de alerta de servicio Ronda en Almacenes Sur a 600000091|600000091")}));
    EXPECT_EQ(Filas(QStringLiteral("select status, lastcontact, nextcontact, reqno, ncadvised, ncadvno from br_control where service = 1")),
              QStringList{QStringLiteral("1|%1|%2|0|F|0").arg(Fh(lectura_), Fh(lectura_.addSecs(3600)))});
    EXPECT_EQ(Filas(QStringLiteral("select lastcontact, contactcount from br_hist where service = 1 and op = 0")),
              QStringList{Fh(lectura_) + QStringLiteral("|1")});
    // The advice and the request are gone; only the end of the alert waits.
    EXPECT_EQ(Filas(QStringLiteral("select tel, type, message from br_queue where service = 1")),
              QStringList{QStringLiteral("600000091|0|Primero Ronda de Almacenes Sur a las %1")
                              .arg(lectura_.toString(QStringLiteral("dd/MM/yy HH:mm")))});
    EXPECT_EQ(Alertas(), QStringList{});
}

// The presence variant on KORMANT: the reading of a worker's reader at the
// client's site opens the client's presence service (first contact, state 3,
// its first-contact time), counts in the history rows of the service and of
// the worker, and withdraws nothing from the queue.
TEST_F(ControlExtremo, LecturaDelServidorAbreUnServicioDePresencia)
{
    KOR_A_MEDIODIA();
    Abrir(quorvex::M);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QDateTime ini = En(-30), fin = En(90);
    Sql(QStringLiteral("insert into clients (code, name) values (?, 'Oficinas Centro')"), {kClienteExtremo});
    Sql(QStringLiteral("insert into workers (code, name) values (21, 'Juan Pérez')"));
    Sql(QStringLiteral("insert into workers (code, name) values (22, 'Ana Ruiz')"));
    // The reader is carried by worker 21; the point is at the client's site.
    Sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, 21, ?, ?, 0)"),
        {ahora_.date().addDays(-30), kLectorExtremo});
    Sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, 0, ?, 0, ?)"),
        {kClienteExtremo, ahora_.date().addDays(-30), kPuntoExtremo});
    Sql(QStringLiteral("insert into br_services (service, client, clientname, servname, wday, hini, hend, night, bractive, mode, "
                       "interval, identoper, minpres) values (1, ?, 'Oficinas Centro', 'Limpieza', ?, ?, ?, ?, 'T', -1, 0, 3, 15)"),
        {kClienteExtremo, ini.date().dayOfWeek(), ini.time(), fin.time(), QString::fromLatin1(fin.date() > ini.date() ? "T" : "F")});
    Sql(QStringLiteral("insert into br_ops (service, op, tel, term) values (1, 21, '0', 'a')"));
    Sql(QStringLiteral("insert into br_control (service, cdate, status) values (1, ?, 0)"), {ini.date()});
    for (int op : {0, 21, 22})
        Sql(QStringLiteral("insert into br_hist (service, cdate, op) values (1, ?, ?)"), {ini.date(), op});
    Sql(QStringLiteral("insert into br_queue (service, tel, message, type) values (1, '611', 'viejo', 0)"));
    Sql(QStringLiteral("update br_status set gprsid = 10"));
    ServirLectura(11);

    ASSERT_NO_FATAL_FAILURE(RecibirHasta(11));

    const QDateTime gmt = lectura_.addSecs(-3600);
    EXPECT_EQ(Filas(QStringLiteral("select series, reader, button, datetime, localdatetime, utc, man, rcs from hcaps where id = 0")),
              QStringList{QStringLiteral("V123|7|500|%1|%2|1|F|%3")
                              .arg(Fh(gmt), Fh(lectura_))
                              .arg(int(CalcularRCS(QStringLiteral("V123"), kLectorExtremo, kPuntoExtremo, gmt)))});
    EXPECT_EQ(TextoExtremo(Eventos()),
              TextoExtremo({QStringLiteral("1|40|1|Primer contacto en servicio Limpieza del cliente Oficinas Centro desde %1 "
                                           "Operario: Juan Pérez|lector 7")
                                .arg(Descripcion())}));
    EXPECT_EQ(Filas(QStringLiteral("select status, firstcontact, lastcontact from br_control where service = 1")),
              QStringList{QStringLiteral("3|%1|null").arg(Fh(lectura_))});
    EXPECT_EQ(TextoExtremo(Filas(QStringLiteral("select op, lastcontact, contactcount from br_hist where service = 1 order by op"))),
              TextoExtremo({QStringLiteral("0|%1|1").arg(Fh(lectura_)), QStringLiteral("21|%1|1").arg(Fh(lectura_)),
                            QStringLiteral("22|null|0")}));
    EXPECT_EQ(Filas(QStringLiteral("select service, type, message from br_queue")), QStringList{QStringLiteral("1|0|viejo")});
    EXPECT_EQ(Alertas(), QStringList{});
}

}  // namespace central
