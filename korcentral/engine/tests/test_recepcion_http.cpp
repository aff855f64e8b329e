// HTTP reception against the simulated remote reader server of tools/ on
// 127.0.0.1 and a real KORSEC database: the polls by date and by id, the
// readings of session 0, the position in br_status, the failure limit, and
// reply files served verbatim.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/recepcion_http.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/m2m.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_m2m_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace central {

namespace {

bool EsperarRecepcion(const std::function<bool()>& condicion, int ms = 30000)
{
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// A record line with its right check (upper-case unless asked otherwise).
QString LineaRecepcion(const QString& cuerpo, bool minusculas = false)
{
    const QString check = QStringLiteral("%1").arg(CalcularCheckHTTP(cuerpo + QStringLiteral(";00")), 2, 16, QLatin1Char('0'));
    return cuerpo + QLatin1Char(';') + (minusculas ? check.toLower() : check.toUpper());
}

// A 9-field record of reader V123/3 at point `punto`, GMT 5 March 2017.
QString RegistroRecepcion(int id, qint64 punto, const QString& hora = QStringLiteral("08:00:00"), int utc = 1,
                          int orden = 0)
{
    return LineaRecepcion(QStringLiteral("%1;V123;3;%2;5.3.17 %3;%4;%5;0")
                              .arg(id)
                              .arg(punto)
                              .arg(hora)
                              .arg(orden ? orden : id)
                              .arg(utc));
}

// The thread's cycle, run on the test's own connection one poll at a time.
class HiloRecepcionPrueba : public THiloRecepcionHTTP {
public:
    using THiloRecepcionHTTP::THiloRecepcionHTTP;
    void Sondear(QSqlDatabase db) { Ciclo(db, *Ajustes()); }
};

}  // namespace

class RecepcionHTTP : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
        prueba::CopiarBaseDatos(ruta_, quorvex::S);
        EstablecerCredenciales({});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        cadena_conexion = ruta_;
        enlace_datos = true;
        cerrando_programa = false;
        modo_supervisor = false;
        limite_sms_alcanzado = false;
        SalidasAlertaMantenimiento() = {};
        instalacion = TKorvanel{};
        instalacion.tipodatos = kKorsec;
        instalacion.nserie = QStringLiteral("V123");
        instalacion.NombrePC = QStringLiteral("EQUIPO1");

        carpeta_ = tmp_.path() + QStringLiteral("/servidor");
        sim_ = std::make_unique<prueba::SimuladorM2M>(carpeta_);
        ASSERT_GT(sim_->puerto(), 0);
        sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\n"));
        ajustes_central = {};
        ajustes_central.online = true;
        ajustes_central.onlinecpos = true;
        ajustes_central.m2m_cod_deleg = QStringLiteral("del1");
        ajustes_central.mant_movil = QStringLiteral("600111222");
        Apuntar(*sim_);

        opciones_.carpetaRespuestas = tmp_.path() + QStringLiteral("/temp");
        opciones_.segundosPeticion = 10;
        opciones_.ahora = [] { return QDateTime(QDate(2017, 3, 6), QTime(10, 0)); };
        opciones_.alerta = [this](const QString& t) {
            QMutexLocker l(&mutex_);
            alertas_ << t;
        };
        opciones_.contactoKorsec = [this](const ContextoContacto& c, const LecturaContacto& l) {
            EXPECT_EQ(c.db.connectionName(), conexionEsperada_);
            if (l.punto == puntoQueFalla_) {
                // A half-done contact: its row must be undone with it.
                Ejecutar(c.db, QStringLiteral("insert into br_events (client, service, type, event) values (0, 0, 2, 'a medias')"));
                throw ErrorBaseDatos(QStringLiteral("fallo de contacto"));
            }
            QMutexLocker lk(&mutex_);
            contactos_ << l.punto;
        };
        conexionEsperada_ = kConexionPrincipal;

        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("insert into clients (code, name) values (3, 'Cliente O''Neil')"));
        Ejecutar(db(), QStringLiteral("insert into buttons (code, client, name, type, main, ordered, inspparam) "
                                      "values (41, 3, 'Puerta ''norte''', 'R', 'T', 'F', 0)"));
        Ejecutar(db(), QStringLiteral("insert into readers (series, code, name) values ('V123', 3, 'Ronda 3')"));
        Ejecutar(db(), QStringLiteral("update configqx set codinst = 'KORV'"));
        t.confirmar();
    }
    void TearDown() override
    {
        sim_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        enlace_datos = false;
        ajustes_central = {};
        PublicarAjustes();
        instalacion = TKorvanel{};
        cadena_conexion.clear();
    }
    void Apuntar(const prueba::SimuladorM2M& s, bool tls = false)
    {
        ajustes_central.m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());
        ajustes_central.m2m_ssl = tls;
        PublicarAjustes();
    }
    QSqlDatabase db() const { return ConexionPrincipal(); }
    int Contar(const QString& sql, const QVariantList& v = {}) { return ValorUnico(db(), sql, v).toInt(); }
    int Gprsid() { return Contar(QStringLiteral("select gprsid from br_status")); }
    void PonerGprsid(int id)
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update br_status set gprsid = ?"), {id});
        t.confirmar();
    }
    QList<qint64> Puntos()
    {
        QList<qint64> p;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select button from hcaps where id = 0 order by button"));
        while (Siguiente(q))
            p << q.value(0).toLongLong();
        return p;
    }
    // The requests' paths, decoded, from the server's log.
    QStringList Peticiones()
    {
        QStringList r;
        for (const QString& p : sim_->peticiones())
            r << QUrl::fromPercentEncoding(p.toUtf8());
        return r;
    }
    QStringList Alertas()
    {
        QMutexLocker l(&mutex_);
        return alertas_;
    }
    bool AlgunaAlerta(const QString& inicio)
    {
        for (const QString& a : Alertas())
            if (a.startsWith(inicio))
                return true;
        return false;
    }
    ResultadoRespuestaHTTP Respuesta(const QByteArray& contenido, bool pendiente = false, int idMostrado = 0,
                                     bool exhaustivo = false)
    {
        const QString f = tmp_.path() + QStringLiteral("/respuesta.m2m");
        QFile fichero(f);
        EXPECT_TRUE(fichero.open(QIODevice::WriteOnly | QIODevice::Truncate));
        fichero.write(contenido);
        fichero.close();
        RecepcionM2M::Entorno e;
        e.serie = QStringLiteral("V123");
        e.tipodatos = kKorsec;
        e.nombrePC = QStringLiteral("EQUIPO1");
        e.onlinecpos = true;
        e.exhaustivo = exhaustivo;
        RecepcionM2M r(db(), e, opciones_);
        return r.ProcesarRespuestaHTTP(f, pendiente, idMostrado);
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString carpeta_;
    std::unique_ptr<prueba::SimuladorM2M> sim_;
    OpcionesRecepcionHTTP opciones_;
    QMutex mutex_;
    QStringList alertas_;
    QList<qint64> contactos_;
    qint64 puntoQueFalla_ = -1;
    QString conexionEsperada_;
};

// First start with gprsid 0: the pending count, then a poll by date from
// yesterday 00:00; the records go to session 0 with KORSEC's columns and
// their check values, gprsid follows the last one, and the next poll asks by id.
TEST_F(RecepcionHTTP, PrimeraPeticionPorFechaYLuegoPorId)
{
    sim_->Registros({RegistroRecepcion(55, 41, "08:00:00", 2), RegistroRecepcion(56, 42), RegistroRecepcion(57, 41, "09:00:00")});
    HiloRecepcionPrueba h(opciones_);
    h.PedirConsultaPendientes();
    h.Sondear(db());
    EXPECT_EQ(h.UltimaCuentaPendientes(), 3);
    EXPECT_EQ(Gprsid(), 57);
    EXPECT_EQ(h.IdHTTP(), 57);
    EXPECT_EQ(h.ErroresConexion(), 0);
    EXPECT_EQ(h.UltimaHoraHTTP(), QDateTime(QDate(2017, 3, 6), QTime(10, 0)));
    h.Sondear(db());
    const QStringList p = Peticiones();
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0], "/korvanel/index.php/brenvia/numlecturas/N=V123/D=KORV-del1/I=0");
    EXPECT_EQ(p[1], "/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/F=2017-03-05_00:00:00");
    EXPECT_EQ(p[2], "/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/I=57/2");

    // Session 0 names the edition and the computer.
    QSqlQuery s = Ejecutar(db(), QStringLiteral("select username, machine from caps where id = 0"));
    ASSERT_TRUE(Siguiente(s));
    EXPECT_EQ(TextoBD(s.value(0)), kKorsec);
    EXPECT_EQ(TextoBD(s.value(1)), "EQUIPO1");

    EXPECT_EQ(Puntos(), QList<qint64>({41, 41, 42}));
    QSqlQuery q = Ejecutar(db(), QStringLiteral(
        "select series, reader, datetime, rorder, utc, localdatetime, button, readername, buttontype, buttonmain, "
        "buttonordered, buttonname, client, clientname, inspparam, rcs from hcaps where id = 0 order by rorder"));
    ASSERT_TRUE(Siguiente(q));
    const QDateTime gmt(QDate(2017, 3, 5), QTime(8, 0));
    EXPECT_EQ(TextoBD(q.value(0)), "V123");
    EXPECT_EQ(q.value(1).toInt(), 3);
    EXPECT_EQ(FechaHoraBD(q.value(2)), gmt);
    EXPECT_EQ(q.value(3).toInt(), 55);
    EXPECT_EQ(q.value(4).toInt(), 2);
    EXPECT_EQ(FechaHoraBD(q.value(5)), QDateTime(QDate(2017, 3, 5), QTime(10, 0)));
    EXPECT_EQ(TextoBD(q.value(7)), "Ronda 3");
    EXPECT_EQ(TextoBD(q.value(8)), "R");
    EXPECT_EQ(TextoBD(q.value(9)), "T");
    EXPECT_EQ(TextoBD(q.value(10)), "F");
    EXPECT_EQ(TextoBD(q.value(11)), "Puerta `norte`");
    EXPECT_EQ(q.value(12).toInt(), 3);
    EXPECT_EQ(TextoBD(q.value(13)), "Cliente O`Neil");
    EXPECT_TRUE(q.value(14).isNull());
    EXPECT_EQ(q.value(15).toInt(), int(CalcularRCS("V123", 3, 41, gmt)));
    // The point unknown in buttons: the reading without the point's columns.
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(6).toLongLong(), 42);
    EXPECT_TRUE(q.value(11).isNull());
    EXPECT_TRUE(q.value(12).isNull());
    EXPECT_EQ(TextoBD(q.value(7)), "Ronda 3");
    // Each stored reading was booked as a contact.
    EXPECT_EQ(contactos_, QList<qint64>({41, 42, 41}));
}

// The installation names itself by the code stored in its own row: a new
// code (as KorMant's settings store it) goes with the very next poll, and
// without one nothing is asked and no failure is counted.
TEST_F(RecepcionHTTP, CodigoDeLaInstalacionEnCadaPeticion)
{
    PonerGprsid(40);
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = MADR1-DEL1\n"));
    HiloRecepcionPrueba h(opciones_);
    h.Sondear(db());
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update configqx set codinst = 'MADR1'"));
        t.confirmar();
    }
    sim_->Registros({RegistroRecepcion(41, 41)});
    h.Sondear(db());
    ASSERT_EQ(Peticiones().size(), 2);
    EXPECT_EQ(Peticiones().at(0), "/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/I=40/2");
    EXPECT_EQ(Peticiones().at(1), "/korvanel/index.php/brenvia/lecturas/N=V123/D=MADR1-del1/I=40/2");
    EXPECT_EQ(Gprsid(), 41);

    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update configqx set codinst = null"));
        t.confirmar();
    }
    const int errores = h.ErroresConexion();
    h.PedirConsultaPendientes();
    h.Sondear(db());
    h.Sondear(db());
    EXPECT_EQ(Peticiones().size(), 2);
    EXPECT_EQ(h.ErroresConexion(), errores);
    // Told once, not at every poll.
    int avisos = 0;
    for (const QString& a : Alertas())
        avisos += a.contains(QStringLiteral("no tiene asignado un código de instalación")) ? 1 : 0;
    EXPECT_EQ(avisos, 1);
}

// A poll that stores readings asks the program's sound routine for the
// configured sound of a received reading, once for the reply; a reply with
// no reading, or no sound configured, asks nothing.
TEST_F(RecepcionHTTP, LecturaRecibidaSuenaConElSonidoConfigurado)
{
    QStringList sonados;
    SalidasAlertaMantenimiento().sonido = [&](const QString& f) {
        QMutexLocker l(&mutex_);
        sonados << f;
    };
    ajustes_central.alerta_cpos_wav = QStringLiteral("Sounds/posic.wav");
    PublicarAjustes();
    HiloRecepcionPrueba h(opciones_);
    sim_->Registros({RegistroRecepcion(55, 41), RegistroRecepcion(56, 42)});
    h.Sondear(db());
    EXPECT_EQ(Puntos(), QList<qint64>({41, 42}));
    EXPECT_EQ(sonados, QStringList{QStringLiteral("Sounds/posic.wav")});
    h.Sondear(db());
    EXPECT_EQ(sonados.size(), 1) << "nothing new received";

    ajustes_central.alerta_cpos_wav.clear();
    PublicarAjustes();
    sim_->Registros({RegistroRecepcion(57, 41)});
    h.Sondear(db());
    EXPECT_EQ(Gprsid(), 57);
    EXPECT_EQ(sonados.size(), 1);
}

// The parser's cases on reply files handed to the storage as they arrive:
// what is stored, what the result and the message are.
TEST_F(RecepcionHTTP, RespuestasComoTabla)
{
    struct Caso {
        const char* nombre;
        QByteArray respuesta;
        int resultado;
        bool fallo;
        QString mensaje;          // start of the message
        QList<qint64> puntos;     // readings of session 0 afterwards
    };
    const QByteArray r1 = RegistroRecepcion(1, 41).toLatin1();
    const QByteArray r2 = RegistroRecepcion(2, 42).toLatin1();
    const QByteArray doce = "3;V123;3;43;0;5.3.17 08:00:00;3;1;0;0;0;00";
    const QList<Caso> casos = {
        {"serie ajena", "V999;2\r\n" + r1 + "\r\n", -1, true, "El número de serie no es compatible: V999", {}},
        {"serie con mal formato", "123;2\r\n" + r1 + "\r\n", -1, true, "numero de serie incorrecto: 123", {}},
        {"tres campos sin modo pendiente", "V123;2;9\r\n" + r1 + "\r\n", -1, true, "formato cabecera incorrecto:\rV123;2;9", {}},
        {"cuenta negativa", "V123;-1\r\n" + r1 + "\r\n", -1, true, "numero de registros incorrecto: -1", {}},
        {"ERROR de 13 bytes", "ERROR: 1002\r\n", -1002, true, "No se encuentra la delegacion.", {}},
        {"ERROR desconocido", "error: 77", -77, true, "Error desconocido: 77", {}},
        {"sin registros", "V123;0\r\n;FIN\r\n", 0, false, "", {}},
        {"vacía", "", 0, false, "", {}},
        {"12 campos se salta y sigue", "V123;2\r\n" + doce + "\r\n" + r2 + "\r\n;FIN\r\n", 2, false,
         "registro incorrecto:\r" + QString::fromLatin1(doce), {42}},
        {"línea vacía termina", "V123;2\r\n" + r1 + "\r\n\r\n" + r2 + "\r\n", 1, false, "", {41}},
        {"check en minúsculas", "V123;1\r\n" + LineaRecepcion("4;V123;3;44;5.3.17 08:00:00;4;1;0", true).toLatin1() + "\r\n",
         4, false, "", {44}},
        {"check malo se salta", "V123;2\r\n" + QByteArray("5;V123;3;45;5.3.17 08:00:00;5;1;0;00\r\n") + r2 + "\r\n", 2,
         false, "", {42}},
        {"serie de lector no válida", "V123;1\r\n" + LineaRecepcion("6;A7;3;46;5.3.17 08:00:00;6;1;0").toLatin1() + "\r\n",
         0, false, "", {}},
        {"familia 20", "V123;1\r\n" + LineaRecepcion("7;V123;3;15;20;5.3.17 08:00:00;7;1;0").toLatin1() + "\r\n", 7,
         false, "", {300015}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("delete from hcaps"));
        t.confirmar();
        PonerGprsid(0);
        const ResultadoRespuestaHTTP r = Respuesta(c.respuesta);
        EXPECT_EQ(r.resultado, c.resultado);
        EXPECT_EQ(r.fallo, c.fallo);
        EXPECT_TRUE(c.mensaje.isEmpty() ? r.mensaje.isEmpty() : r.mensaje.startsWith(c.mensaje))
            << r.mensaje.toStdString();
        EXPECT_EQ(Puntos(), c.puntos);
        EXPECT_EQ(Gprsid(), qMax(0, c.resultado));
    }
    // A refused record is reported: its check failure, then the line.
    EXPECT_TRUE(AlgunaAlerta("HTTP: Baliza mal:\rError CHK. Recibido: 00.")) << Alertas().join("|").toStdString();
    EXPECT_TRUE(AlgunaAlerta("HTTP: Baliza mal:\rError en nº de serie:\r6;A7;"));

    // Offset 2 at GMT 10:00 is stored at local 12:00.
    Respuesta("V123;1\r\n" + RegistroRecepcion(8, 48, "10:00:00", 2).toLatin1() + "\r\n");
    EXPECT_EQ(FechaHoraBD(ValorUnico(db(), "select localdatetime from hcaps where button = 48")),
              QDateTime(QDate(2017, 3, 5), QTime(12, 0)));

    // The same records again update the same rows and are booked again.
    contactos_.clear();
    const QByteArray dos = "V123;2\r\n" + r1 + "\r\n" + r2 + "\r\n";
    Respuesta(dos);
    const int filas = Contar("select count(*) from hcaps");
    Respuesta(dos);
    EXPECT_EQ(Contar("select count(*) from hcaps"), filas);
    EXPECT_EQ(contactos_, QList<qint64>({41, 42, 41, 42}));
}

// What a security reading stores of its reader and its point, as the rows
// read: names without trailing blanks and with single quotes as "`"; a
// point's flags as 'T' or 'F', its client or inspection below 1 as none; a
// reader without a name of its own series left to the readings table's
// rule (the only reader of that number elsewhere); a point unknown in
// buttons without the point's columns.
TEST_F(RecepcionHTTP, ElLectorYElPuntoDeUnaLecturaSeGuardanComoSeLeen)
{
    {
        Transaccion t(db());
        for (const char* s : {"insert into readers (series, code, name) values ('V123', 4, 'Ronda 4   ')",
                              "insert into readers (series, code, name) values ('V999', 5, 'Otra serie')",
                              "insert into buttons (code, client, name, type, main, ordered, inspparam) "
                              "values (50, 0, null, null, null, 'T', 7)",
                              "insert into buttons (code, client, name, type, main, ordered, inspparam) "
                              "values (51, 99, 'O''Hara  ', 'A ', 'T', null, null)"})
            Ejecutar(db(), QString::fromLatin1(s));
        t.confirmar();
    }
    const auto linea = [](int id, int lector, qint64 punto) {
        return LineaRecepcion(QStringLiteral("%1;V123;%2;%3;5.3.17 08:00:00;%1;1;0").arg(id).arg(lector).arg(punto)).toLatin1()
               + "\r\n";
    };
    const ResultadoRespuestaHTTP r =
        Respuesta("V123;5\r\n" + linea(1, 4, 50) + linea(2, 5, 51) + linea(3, 6, 41) + linea(4, 3, 52) + linea(5, 3, 41));
    EXPECT_EQ(r.guardados, 5);
    QStringList filas;
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select reader, button, readername, buttontype, buttonmain, buttonordered, "
                                                "buttonname, client, clientname, inspparam from hcaps where id = 0 "
                                                "order by rorder"));
    while (Siguiente(q)) {
        QStringList c;
        for (int i = 0; i < 10; ++i)
            c << (q.value(i).isNull() ? QStringLiteral("null") : QLatin1Char('[') + TextoBD(q.value(i)) + QLatin1Char(']'));
        filas << c.join(QLatin1Char('|'));
    }
    EXPECT_EQ(filas.join(QLatin1Char('\n')).toStdString(),
              QStringList({QStringLiteral("[4]|[50]|[Ronda 4]|null|[F]|[T]|null|null|null|[7]"),
                           QStringLiteral("[5]|[51]|[Otra serie]|[A]|[T]|[F]|[O`Hara]|[99]|null|null"),
                           QStringLiteral("[6]|[41]|null|[R]|[T]|[F]|[Puerta `norte`]|[3]|[Cliente O`Neil]|null"),
                           QStringLiteral("[3]|[52]|[Ronda 3]|null|null|null|null|null|null|null"),
                           QStringLiteral("[3]|[41]|[Ronda 3]|[R]|[T]|[F]|[Puerta `norte`]|[3]|[Cliente O`Neil]|null")})
                  .join(QLatin1Char('\n'))
                  .toStdString());
}

// In the exhaustive log a refused record writes event 56 inside the reply's
// transaction, committed with its readings.
TEST_F(RecepcionHTTP, RegistroMaloEnRegistroExhaustivo)
{
    const ResultadoRespuestaHTTP r =
        Respuesta("V123;2\r\n5;V123;3;45;5.3.17 08:00:00;5;1;0;00\r\n" + RegistroRecepcion(6, 41).toLatin1() + "\r\n",
                  false, 0, true);
    EXPECT_EQ(r.resultado, 6);
    EXPECT_EQ(Puntos(), QList<qint64>({41}));
    const QString ev = TextoBD(ValorUnico(db(), "select event from br_events where type = 56 and tel = 'korvanel.m2m'"));
    EXPECT_TRUE(ev.startsWith("Recibida baliza de lectura con formato incorrecto: Error CHK. Recibido: 00.")) << ev.toStdString();
}

// The pending count: the server's last id moves the position back only when
// it is lower; the thread then asks after it.
TEST_F(RecepcionHTTP, CuentaPendienteMueveAtrasLaPosicion)
{
    PonerGprsid(57);
    ResultadoRespuestaHTTP r = Respuesta("V123;3;70\r\n", true, 57);
    EXPECT_EQ(r.resultado, 3);
    EXPECT_EQ(Gprsid(), 57);
    r = Respuesta("V123;3;40\r\n", true, 57);
    EXPECT_EQ(r.resultado, 3);
    EXPECT_EQ(Gprsid(), 40);

    // Through the thread: started with the stored 57, the server says 40.
    PonerGprsid(57);
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\nultimo_id = 40\n"));
    HiloRecepcionPrueba h(opciones_);
    h.PedirConsultaPendientes();
    h.Sondear(db());
    EXPECT_EQ(Gprsid(), 40);
    EXPECT_EQ(Peticiones().last(), "/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/I=40/2");
}

// A record that cannot be stored ends the reply: the part before it is
// committed, the position stops before it, the poll fails, and it comes again.
// A contact that fails leaves its reading stored and its own writes undone.
// A higher position written meanwhile (by KorMant) is kept.
TEST_F(RecepcionHTTP, RegistroNoGuardadoVuelveYLaPosicionSoloAvanza)
{
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("create exception prueba_hcaps 'lectura rechazada'"));
        t.confirmar();
    }
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("create trigger prueba_hcaps_bi for hcaps before insert as begin "
                                      "if (new.button = 999) then exception prueba_hcaps; end"));
        t.confirmar();
    }
    PonerGprsid(10);
    puntoQueFalla_ = 43;
    sim_->Registros({RegistroRecepcion(11, 41), RegistroRecepcion(12, 43), RegistroRecepcion(13, 999),
                     RegistroRecepcion(14, 42)});
    HiloRecepcionPrueba h(opciones_);
    h.Sondear(db());
    EXPECT_EQ(Puntos(), QList<qint64>({41, 43}));
    EXPECT_EQ(Gprsid(), 12);
    EXPECT_EQ(h.IdHTTP(), 12);
    EXPECT_EQ(h.ErroresConexion(), 1);
    EXPECT_EQ(h.CodigoErrorHttp(), -1);
    EXPECT_TRUE(AlgunaAlerta("Error en GuardarLectura:\r"));
    EXPECT_TRUE(AlgunaAlerta("Error en ProcesarRegistroHTTP para KORSEC:\r\rfallo de contacto"));
    EXPECT_EQ(Contar("select count(*) from br_events where event = 'a medias'"), 0);

    // Still refused: asked again after 12, and again it fails.
    h.Sondear(db());
    EXPECT_EQ(Peticiones().last(), "/korvanel/index.php/brenvia/lecturas/N=V123/D=KORV-del1/I=12/2");
    EXPECT_EQ(h.ErroresConexion(), 2);

    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("drop trigger prueba_hcaps_bi"));
        t.confirmar();
    }
    // KorMant moved the position on meanwhile: it is not moved back.
    PonerGprsid(100);
    h.Sondear(db());
    EXPECT_EQ(Puntos(), QList<qint64>({41, 42, 43, 999}));
    EXPECT_EQ(Gprsid(), 100);
    EXPECT_EQ(h.ErroresConexion(), 0);
}

// Repeated "ERROR: 1002" replies, by date and by id, reach the limit: one
// event -99 per thread, one maintenance alert per run, the thread ends and
// the next start makes a new one.
TEST_F(RecepcionHTTP, ErrorRepetidoPorFechaYPorIdLlegaAlLimite)
{
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\nerror_lecturas = 1002\n"));
    GestorHilos gestor;
    gestor.EstablecerEscritorEventos([](int, const QString&) {});
    gestor.EstablecerFabrica(HiloClase::HTTP, [this] {
        PerfilHilo p = PerfilHiloHTTP();
        p.intervaloMs = 2;
        OpcionesRecepcionHTTP o = opciones_;
        return new THiloRecepcionHTTP(o, p);
    });
    conexionEsperada_.clear();
    gestor.IniciarHiloHTTP();
    ASSERT_TRUE(EsperarRecepcion([&] { return gestor.Terminado(HiloClase::HTTP); }));
    EXPECT_TRUE(gestor.Hilo(HiloClase::HTTP)->TerminadoPorFallos());
    const QString primero = gestor.Hilo(HiloClase::HTTP)->NombreConexion();
    auto eventos = [&] {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), "select event, tel from br_events where type = -99 order by id");
        while (Siguiente(q))
            r << TextoBD(q.value(0)) + QLatin1Char('|') + TextoBD(q.value(1));
        return r;
    };
    QStringList ev = eventos();
    ASSERT_EQ(ev.size(), 1);
    EXPECT_TRUE(ev[0].startsWith("Proceso M2M/HTTP: Se han detectado varios errores de conexión consecutivos"));
    EXPECT_TRUE(ev[0].endsWith(" HTTP response: -1002|korvanel.m2m")) << ev[0].toStdString();
    EXPECT_EQ(Contar("select count(*) from br_queue where tel = '600111222' and message like 'Alerta de mantenimiento. Proceso M2M/HTTP:%'"), 1);
    QStringList p = Peticiones();
    EXPECT_TRUE(p.first().endsWith("/I=0"));   // the pending count, served
    EXPECT_TRUE(p.last().contains("/F=2017-03-05_00:00:00")) << p.last().toStdString();

    // A new start: a new thread; with a known position it fails by id, and
    // the run goes on without a second alert.
    PonerGprsid(5);
    gestor.IniciarHiloHTTP();
    ASSERT_TRUE(gestor.Existe(HiloClase::HTTP));
    EXPECT_NE(gestor.Hilo(HiloClase::HTTP)->NombreConexion(), primero);
    ASSERT_TRUE(EsperarRecepcion([&] { return gestor.Terminado(HiloClase::HTTP); }));
    ev = eventos();
    ASSERT_EQ(ev.size(), 2);
    EXPECT_TRUE(ev[1].endsWith(" HTTP response: -1002|korvanel.m2m"));
    EXPECT_EQ(Contar("select count(*) from br_queue where tel = '600111222' and message like 'Alerta de mantenimiento. Proceso M2M/HTTP:%'"), 1);
    EXPECT_TRUE(Peticiones().last().endsWith("/I=5/2"));
    EXPECT_TRUE(AlgunaAlerta("Error en DescargarHTTPId:\rNo se encuentra la delegacion."));
    EXPECT_TRUE(AlgunaAlerta("Error en DescargarHTTPFecha:\rNo se encuentra la delegacion."));
}

// Reply files served verbatim by the simulator through the thread: a bad
// header is a failed poll; a server slower than the request's time is one too.
TEST_F(RecepcionHTTP, RespuestasDelSimuladorYRetardo)
{
    PonerGprsid(1);
    sim_->Fichero("r.txt", "V123;2;5\r\n" + RegistroRecepcion(2, 41).toLatin1() + "\r\n");
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\nrespuesta = r.txt\n"));
    HiloRecepcionPrueba h(opciones_);
    h.Sondear(db());
    EXPECT_EQ(h.ErroresConexion(), 1);
    EXPECT_EQ(Puntos(), QList<qint64>());

    sim_->Fichero("r.txt", "V123;1\r\n" + RegistroRecepcion(2, 41).toLatin1() + "\r\n");
    h.Sondear(db());
    EXPECT_EQ(h.ErroresConexion(), 0);
    EXPECT_EQ(Puntos(), QList<qint64>({41}));

    opciones_.segundosPeticion = 1;
    HiloRecepcionPrueba lento(opciones_);
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\nretardo = 3\n"));
    lento.Sondear(db());
    EXPECT_EQ(lento.ErroresConexion(), 1);
    EXPECT_TRUE(AlgunaAlerta("Error en DescargarHTTPId en llamada a TIdHTTP.Get:\r"));
}

// TLS: the server's certificate is signed by a test authority, trusted only
// through ficheroCA; without it the poll fails.
TEST_F(RecepcionHTTP, TlsConfiaSoloEnLaAutoridadDada)
{
    prueba::CertificadosPrueba certs;
    QString error;
    ASSERT_TRUE(certs.Crear(tmp_.path() + QStringLiteral("/certs"), error)) << error.toStdString();
    prueba::SimuladorM2M tls(tmp_.path() + QStringLiteral("/servidor_tls"), certs.Argumentos());
    ASSERT_GT(tls.puerto(), 0);
    tls.Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\n"));
    tls.Registros({RegistroRecepcion(2, 41)});
    PonerGprsid(1);
    Apuntar(tls, true);

    HiloRecepcionPrueba sinCA(opciones_);
    sinCA.Sondear(db());
    EXPECT_EQ(sinCA.ErroresConexion(), 1);
    EXPECT_EQ(Puntos(), QList<qint64>());

    opciones_.ficheroCA = certs.ca;
    HiloRecepcionPrueba conCA(opciones_);
    conCA.Sondear(db());
    EXPECT_EQ(conCA.ErroresConexion(), 0);
    EXPECT_EQ(Puntos(), QList<qint64>({41}));
    EXPECT_EQ(Gprsid(), 2);
}


// Stopping the thread while a poll waits on a slow server cuts the request
// short: an orderly stop, not a fault for the developer alert.
TEST_F(RecepcionHTTP, ParadaDuranteUnaPeticionNoEsUnFallo)
{
    PonerGprsid(1);
    sim_->Configurar(QStringLiteral("[servidor]\nserie = V123\ncodigo = KORV-DEL1\nretardo = 5\n"));
    GestorHilos gestor;
    gestor.EstablecerEscritorEventos([](int, const QString&) {});
    gestor.EstablecerFabrica(HiloClase::HTTP, [this] {
        PerfilHilo p = PerfilHiloHTTP();
        p.intervaloMs = 2;
        OpcionesRecepcionHTTP o = opciones_;
        o.segundosPeticion = 30;
        return new THiloRecepcionHTTP(o, p);
    });
    conexionEsperada_.clear();
    gestor.IniciarHiloHTTP();
    ASSERT_TRUE(EsperarRecepcion([&] { return Peticiones().size() >= 2; }));   // the count, then the poll under way
    gestor.PararTodos();
    EXPECT_FALSE(AlgunaAlerta("Error en DescargarHTTPId en llamada a TIdHTTP.Get:"));
}

}  // namespace central
