/*
 * Exercises the way from a data source to an open database, and the capture sessions kept in it.
 * The connection tests write a data source, call ConectarBD and then look at the engine's
 * monitoring tables, the error log or the scripted dialogs to learn which server was reached or
 * how the failure was told. The capture tests open a session, insert readings under its id and
 * close it, since the count and check value of a session are worked out at the close. Dialogs,
 * settings and the installation record are shared by the whole process, so tests clear or restore
 * what they change.
 */
#include "platform/fuentes_datos.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/puerto_sin_respuesta.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSysInfo>

#include <gtest/gtest.h>

TEST(AnalizarRutaDatos, FormasDeLaRuta)
{
    // A colon after a single letter belongs to a drive, not to a host: "c:\datos\base.fbd" stays
    // whole on localhost, while "servidor/3051:d:\db\x.fbd" is cut at its first colon into host,
    // port 3051 and the rest. Without a port, 3050 is filled in. Blanks around the path go, but
    // its case stays.
    const struct {
        const char* ruta;
        bool ok;
        const char *host, *puerto, *path;
    } casos[] = {
        {"c:\\datos\\base.fbd", true, "localhost", "3050", "c:\\datos\\base.fbd"},
        {"servidor/3051:d:\\db\\x.fbd", true, "servidor", "3051", "d:\\db\\x.fbd"},
        {"servidor:/db/x.fbd", true, "servidor", "3050", "/db/x.fbd"},
        {"  /srv/Datos/Base.fdb ", true, "localhost", "3050", "/srv/Datos/Base.fdb"},
        {"kormant", true, "localhost", "3050", "kormant"},
        {"OTRO", false, "", "", ""},
        {"", false, "", "", ""},
        {"a:b:c:d", false, "", "", ""},
        {"127.0.0.1/3050:/var/lib/x.fdb", true, "127.0.0.1", "3050", "/var/lib/x.fdb"},
    };
    for (const auto& c : casos) {
        // The outputs start as "x" so that a refused path is seen to clear them, not merely to
        // leave them alone.
        QString h = "x", p = "x", r = "x";
        EXPECT_EQ(AnalizarRutaDatos(c.ruta, h, p, r), c.ok) << c.ruta;
        EXPECT_EQ(h, c.host) << c.ruta;
        EXPECT_EQ(p, c.puerto) << c.ruta;
        EXPECT_EQ(r, c.path) << c.ruta;
    }
}

TEST(Credenciales, LaClaveSaleDeLaFuenteDeDatosOPorDefecto)
{
    const CredencialesBD def = CredencialesDeFuente({"Dbname=/x.fdb"});
    EXPECT_EQ(def.usuario, "SYSDBA");
    EXPECT_EQ(def.clave, "plumtrove");
    // The keys are written in different case, "user" and "PASSWORD", and both must be found; the
    // values keep theirs.
    const CredencialesBD c = CredencialesDeFuente({"Dbname=/x.fdb", "user=OPERADOR", "PASSWORD=secreta"});
    EXPECT_EQ(c.usuario, "OPERADOR");
    EXPECT_EQ(c.clave, "secreta");
}

class Conexion : public prueba::ConBaseDatos {};

// Every form of the data source that names this computer's server reaches
// that server; only a bare path opens the file with the program's own
// engine. Run in a copy of the test program whose client settings (those
// the programs write) give the private server's port as the default one, so
// that "localhost:" and "127.0.0.1:" reach it too.
TEST_F(Conexion, FormasDeLaFuenteDeDatosDeEsteEquipo)
{
    // The test runs twice. The first pass prepares the server and the client settings, starts the
    // copy and returns; the copy skips this block and makes the real checks below. The server
    // object belongs to this block, so it is still running while the copy connects to it.
    if (!prueba::EnCopiaDeLaPrueba()) {
        ServidorFirebirdPrueba servidor;
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        const QString fichero = servidor.carpetaDatos() + "/kormant.fdb";
        prueba::CopiarBaseDatos(fichero);
        const QString cliente = tmp_.path() + "/cliente";
        QDir().mkpath(cliente + "/intl");
        {
            QFile conf(cliente + "/firebird.conf");
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            // The port is added to the program's own settings, so the copy differs from a normal
            // run in nothing but where a data source without a port leads.
            conf.write(ConfiguracionMotorFirebird() + "RemoteServicePort = " + QByteArray::number(servidor.puerto()) + "\n");
        }
        // FIREBIRD moves the engine's root to this folder, and the engine looks for its character
        // set module in intl under that root.
        for (const char* f : {"libfbintl.so", "fbintl.conf"})
            ASSERT_TRUE(QFile::copy(CarpetaMotorFirebird() + "/intl/" + f, cliente + "/intl/" + f));
        // Set for the copy only: this process's engine read its settings long ago.
        const QByteArray raiz = qgetenv("FIREBIRD");
        qputenv("FIREBIRD", QFile::encodeName(cliente));
        qputenv("KOR_PRUEBA_PUERTO", QByteArray::number(servidor.puerto()));
        qputenv("KOR_PRUEBA_FICHERO", QFile::encodeName(fichero));
        QString salida;
        const bool ok = prueba::RepetirEnCopia(tmp_.path() + "/copia", salida);
        // The old root comes back before the result is judged, as later tests in this process read
        // the same environment.
        qputenv("FIREBIRD", raiz);
        qunsetenv("KOR_PRUEBA_PUERTO");
        qunsetenv("KOR_PRUEBA_FICHERO");
        EXPECT_TRUE(ok) << salida.toStdString();
        return;
    }
    const QString puerto = qEnvironmentVariable("KOR_PRUEBA_PUERTO");
    const QString fichero = qEnvironmentVariable("KOR_PRUEBA_FICHERO");
    // An empty port would mean that the copy did not inherit the settings of the first pass, and
    // the forms below would then test nothing useful.
    ASSERT_FALSE(puerto.isEmpty());
    const struct {
        QString dbname;
        bool servidor;
    } casos[] = {
        {"localhost:" + fichero, true},
        {"LocalHost:" + fichero, true},
        {"127.0.0.1:" + fichero, true},
        {"localhost/" + puerto + ":" + fichero, true},
        {"LOCALHOST/" + puerto + ":" + fichero, true},
        {"127.0.0.1/" + puerto + ":" + fichero, true},
        {ruta_, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dbname.toStdString());
        prueba::EscribirDSN("KORMANT", c.dbname);
        ASSERT_TRUE(ConectarBD());
        // Kept as written, case and all.
        EXPECT_EQ(instalacion.rutadatos, c.dbname);
        const QString protocolo = TextoBD(ValorUnico(db(), "select mon$remote_protocol from mon$attachments "
                                                           "where mon$attachment_id = current_connection"))
                                      .trimmed();
        // The engine reports a protocol such as TCPv4 for a client that came over the network and
        // null for an attachment made inside the process. Checking both the prefix and the
        // emptiness rules out any third kind of connection in either case.
        EXPECT_EQ(protocolo.startsWith("TCP"), c.servidor) << protocolo.toStdString();
        EXPECT_EQ(protocolo.isEmpty(), !c.servidor) << protocolo.toStdString();
        EXPECT_EQ(ValorUnico(db(), "select count(*) from caps where id = 0").toInt(), 1);
    }
    // The server's own port written out goes to that port (the computer's
    // server, not the private one): it opens nothing in this program.
    prueba::EscribirDSN("KORMANT", "localhost/3050:" + ruta_);
    // Whether something listens on 3050 depends on the computer running the test, so a failed
    // connection is accepted too. If it does connect, it must have gone over TCP and not through
    // the embedded engine.
    if (ConectarBD()) {
        EXPECT_TRUE(TextoBD(ValorUnico(db(), "select mon$remote_protocol from mon$attachments "
                                             "where mon$attachment_id = current_connection"))
                        .startsWith("TCP"));
    }
    EXPECT_EQ(instalacion.rutadatos, "localhost/3050:" + ruta_);
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// Which paths name a database file of this computer, and through what.
TEST(FicheroDeEsteEquipo, FormasDeLaRuta)
{
    const QString nombre = QSysInfo::machineHostName();
    // The server part comes back with its port and colon, so that joined to the file it gives the
    // trimmed path again: "LocalHost/3050:" plus "/srv/k.fdb". An alias, a relative path or a
    // drive path is refused even with a local host in front, because just an absolute path names a
    // file here.
    const struct {
        QString ruta;
        bool deEste;
        QString servidor, fichero;
    } casos[] = {
        {"/srv/k.fdb", true, "", "/srv/k.fdb"},
        {" localhost:/srv/k.fdb", true, "localhost:", "/srv/k.fdb"},
        {"LocalHost/3050:/srv/k.fdb", true, "LocalHost/3050:", "/srv/k.fdb"},
        {"127.0.0.1:/srv/k.fdb", true, "127.0.0.1:", "/srv/k.fdb"},
        {"127.0.1.1/3051:/srv/k.fdb", true, "127.0.1.1/3051:", "/srv/k.fdb"},
        {nombre + ":/srv/k.fdb", true, nombre + ":", "/srv/k.fdb"},
        {nombre.toUpper() + "/3050:/srv/k.fdb", true, nombre.toUpper() + "/3050:", "/srv/k.fdb"},
        {"central.example:/srv/k.fdb", false, "", ""},
        {"localhost:KORMANT", false, "", ""},
        {"KORMANT", false, "", ""},
        {"localhost:datos/k.fdb", false, "", ""},
        {"c:\\datos\\k.fdb", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : casos) {
        // Filled beforehand, so that a refused path must empty both outputs to pass.
        QString servidor = "x", fichero = "x";
        EXPECT_EQ(FicheroDeEsteEquipo(c.ruta, servidor, fichero), c.deEste) << c.ruta.toStdString();
        EXPECT_EQ(servidor, c.servidor) << c.ruta.toStdString();
        EXPECT_EQ(fichero, c.fichero) << c.ruta.toStdString();
    }
}

TEST_F(Conexion, FallosDeConectarBD)
{
    auto& dlg = DialogosGuionados::instancia();

    // No system data source: only the user's one.
    QFile::remove(RutaOdbcSistema());
    // The file is good and the user's entry points at it, so the failure can come just from the
    // system entry being absent.
    ASSERT_TRUE(EscribirFuenteDatos(false, "KORMANT", {{"Dbname", ruta_}}));
    EXPECT_FALSE(ExisteDSN(true, "KORMANT"));
    EXPECT_FALSE(ConectarBD());
    EXPECT_TRUE(dlg.mensajes.isEmpty());   // outside developer mode nothing is shown
    EXPECT_TRUE(instalacion.rutadatos.isEmpty());

    // A database whose server cannot be reached: the error goes to the log,
    // not to a box, and names the server, not a missing database.
    QFile::remove(RutaRegistroErrores());
    // The log was removed just before, so what it holds afterwards belongs to this attempt alone.
    // The database file itself exists, which is why a message about a missing database would
    // mislead.
    prueba::EscribirDSN("KORMANT", "127.0.0.1/1:" + ruta_);
    EXPECT_FALSE(ConectarBD());
    EXPECT_TRUE(dlg.mensajes.isEmpty());
    QFile log(RutaRegistroErrores());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray texto = log.readAll();
    EXPECT_TRUE(texto.contains("No se puede conectar con el servidor de la base de datos 127.0.0.1 (puerto 1): no responde."))
        << texto.constData();
    EXPECT_FALSE(texto.contains("NO existe.")) << texto.constData();
    // The default password, used when the data source gives none, must not end up in the log.
    EXPECT_FALSE(texto.contains("plumtrove"));

    // A data source with no values cannot be read.
    {
        // The entry is declared but its section is empty. Unlike an absent entry, which fails
        // without a box, this one must show an error to the user.
        QFile f(RutaOdbcSistema());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ODBC Data Sources]\nKORMANT=Firebird\n\n[KORMANT]\n");
    }
    dlg.mensajes.clear();
    EXPECT_FALSE(ConectarBD());
    ASSERT_EQ(dlg.mensajes.size(), 1);
    EXPECT_EQ(dlg.mensajes[0].texto, "DSN data for KORMANT are inaccessible.\rCheck user privileges.");
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Error);
    dlg.mensajes.clear();

    // The data-check library is missing: the user is told, whatever the data source says.
    const QString guardado = dir_fabricante;
    dir_fabricante = tmp_.path() + "/sin_fabricante/";
    prueba::EscribirDSN("KORMANT", ruta_);
    EXPECT_FALSE(ConectarBD());
    // Put back before the assertions: a failed ASSERT leaves the function at once, and the tests
    // that follow would look for the library in a folder that does not exist.
    dir_fabricante = guardado;
    ASSERT_EQ(dlg.mensajes.size(), 1);
    EXPECT_TRUE(dlg.mensajes[0].texto.startsWith("No se encuentra el fichero:\r" + tmp_.path() + "/sin_fabricante/QUORVEX/libquorvex.so"));
    EXPECT_TRUE(dlg.mensajes[0].texto.endsWith("\r\rEjecute de nuevo la instalación."));
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Error);
}

// A server that cannot be reached is told by its host and port within
// seconds: one whose name does not resolve, and one whose port drops every
// packet (a connect that would wait minutes). The server is asked before
// anything attaches.
TEST_F(Conexion, ConectarBDNombraElServidorQueNoSeAlcanza)
{
    PuertoSinRespuesta sinRespuesta;
    ASSERT_TRUE(sinRespuesta.iniciar());
    // Host and port are what the message must name, and the path is the same server as written in
    // a data source. The first case gives no port, so the message must show the default 3050.
    const struct {
        QString host, puerto, ruta;
    } casos[] = {
        {"servidor-que-no-existe.invalid", "3050", "servidor-que-no-existe.invalid:" + ruta_},
        {"127.0.0.1", QString::number(sinRespuesta.puerto()), QStringLiteral("127.0.0.1/%1:").arg(sinRespuesta.puerto()) + ruta_},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta.toStdString());
        // Removed on each pass, or the message about the first server would still be there when
        // the second is checked.
        QFile::remove(RutaRegistroErrores());
        prueba::EscribirDSN("KORMANT", c.ruta);
        QElapsedTimer reloj;
        reloj.start();
        EXPECT_FALSE(ConectarBD());
        EXPECT_LT(reloj.elapsed(), 15000);
        QFile log(RutaRegistroErrores());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString texto = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(texto.contains(QStringLiteral("No se puede conectar con el servidor de la base de datos %1 (puerto %2): no responde.")
                                       .arg(c.host, c.puerto)))
            << texto.toStdString();
        EXPECT_FALSE(texto.contains("NO existe.")) << texto.toStdString();
        EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    }
}

TEST_F(Conexion, ConectarBDCreaLaBaseDeDatosQueFalta)
{
    ConexionPrincipal().close();
    const QString nueva = tmp_.path() + "/datos/Nueva.fdb";
    prueba::EscribirDSN("KORMANT", nueva);
    ASSERT_TRUE(ConectarBD());
    EXPECT_TRUE(QFileInfo::exists(nueva));
    // Finding the row of session 0 shows that the new file received its tables and its first data,
    // and is not just an empty database.
    EXPECT_EQ(ValorUnico(db(), "select count(*) from caps where id = 0").toInt(), 1);
}

TEST_F(Conexion, ProbarConexionDevuelveElError)
{
    QString error;
    EXPECT_TRUE(ProbarConexion(ruta_, error));
    // The engine must report the missing file and not create it, since ProbarConexion is a
    // question; creating is left to ConectarBD, as the test above shows.
    EXPECT_FALSE(ProbarConexion(tmp_.path() + "/falta.fdb", error));
    EXPECT_FALSE(error.isEmpty());
    QString ruta;
    EXPECT_TRUE(ComprobarClienteFirebird(ruta));
    EXPECT_TRUE(ruta.contains("fbclient")) << ruta.toStdString();
    QString driver;
    EXPECT_TRUE(ComprobarDriverODBC(driver));
    QString version;
    EXPECT_TRUE(ComprobarBDE(version));
}

class Capturas : public prueba::ConBaseDatos {
protected:
    // Stores one reading in a committed transaction of its own. The key is series, reader, local
    // time and order, without the session id, so inserting the same reading under another id does
    // not add a row but hands the existing one to that session. `orden` tells apart readings that
    // share a moment. The offset is 0, so both time columns take the same value.
    void insertarLectura(qint64 id, const QString& series, int reader, const QDateTime& t, qint64 button, int orden = 0)
    {
        Transaccion tr(db());
        Ejecutar(db(), "update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, rcs) "
                       "values (?, ?, ?, ?, ?, 0, ?, ?, ?) matching (series, reader, localdatetime, rorder)",
                 {id, series, reader, t, orden, t, button, CalcularRCS(series, reader, button, t)});
        tr.confirmar();
    }
};

TEST_F(Capturas, AbrirYCerrarUnaSesion)
{
    // The session row takes its user and machine from these globals, so they must be set before
    // the session is opened.
    usuario_windows = "VIGILANTE";
    equipo = "CENTRAL1";
    instalacion.utc = 1;
    qint64 id = 0;
    ASSERT_TRUE(IniciaTransCaptura(id, 'S'));
    EXPECT_GT(id, 0);
    qint64 otro = 0;
    ASSERT_TRUE(IniciaTransCaptura(otro, 'G'));
    EXPECT_GT(otro, id);

    const QDateTime t = FechaHora(QDate(2017, 3, 5), QTime(8, 4, 9));
    insertarLectura(id, "A7", 12, t, 345);
    insertarLectura(id, "A7", 12, SumarSegundos(t, 60), 346);

    // The last two arguments end up in `success` and `erased`, read below as T and F. The reading
    // count is not passed in: it is 2 because two rows of hcaps carry this id.
    FinalizaTransCaptura(id, 12, "A7", "TK", 'S', "Lector 12", true, false);
    QSqlQuery q = Ejecutar(db(), "select username, machine, ctype, utc, series, reader, readername, readertype, readcount, "
                                 "success, erased, rcs, flag, dts from caps where id = ?",
                           {id});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toString(), "VIGILANTE");
    EXPECT_EQ(q.value(1).toString(), "CENTRAL1");
    EXPECT_EQ(TextoBD(q.value(2)), "S");
    EXPECT_GE(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(4).toString(), "A7");
    EXPECT_EQ(q.value(5).toInt(), 12);
    EXPECT_EQ(q.value(6).toString(), "Lector 12");
    EXPECT_EQ(q.value(7).toString(), "TK");
    EXPECT_EQ(q.value(8).toInt(), 2);
    EXPECT_EQ(TextoBD(q.value(9)), "T");
    EXPECT_EQ(TextoBD(q.value(10)), "F");
    int n = 0;
    // The stored check value must match one worked out afresh from the saved readings. It must
    // also differ from 0, which is what a session without a check value holds.
    EXPECT_EQ(q.value(11).toInt(), VerificarRCSCaptura(id, n));
    EXPECT_NE(q.value(11).toInt(), 0);
    EXPECT_EQ(q.value(12).toInt(), 0);

    // A failed capture leaves `success` as the open left it.
    FinalizaTransCaptura(otro, 3, "B1", "TK", 'G', "x", false, false);
    EXPECT_FALSE(BooleanoBD(ValorUnico(db(), "select success from caps where id = ?", {otro})));
    EXPECT_EQ(ValorUnico(db(), "select readcount from caps where id = ?", {otro}).toInt(), 0);
}

TEST_F(Capturas, UnaSesionDeMasDe10000LecturasNoTieneValorDeComprobacion)
{
    qint64 id = 0;
    ASSERT_TRUE(IniciaTransCaptura(id, 'S'));
    {
        Transaccion tr(db());
        QSqlQuery q(db());
        q.prepare("insert into hcaps (id, series, reader, datetime, localdatetime, rorder, button, rcs) values (?, 'Z', 1, ?, ?, ?, 5, 0)");
        const QDateTime base = FechaHora(QDate(2020, 1, 1));
        // The loop runs from 0 to 10000, which is 10001 readings, one more than the limit. Each is
        // a second after the last, from 00:00:00 to 02:46:40, so no two share a key.
        for (int i = 0; i < 10001; ++i) {
            q.addBindValue(id);
            q.addBindValue(SumarSegundos(base, i));
            q.addBindValue(SumarSegundos(base, i));
            q.addBindValue(0);
            ASSERT_TRUE(q.exec());
        }
        tr.confirmar();
    }
    FinalizaTransCaptura(id, 1, "Z", "TK", 'S', "", true, false);
    EXPECT_EQ(ValorUnico(db(), "select rcs from caps where id = ?", {id}).toInt(), 0);
    // The count is 0 as well, although the 10001 rows are there: past the limit neither value is
    // filled in.
    EXPECT_EQ(ValorUnico(db(), "select readcount from caps where id = ?", {id}).toInt(), 0);
}

TEST_F(Capturas, LaSesionCompartidaExisteTrasConectar)
{
    // With the row gone, opening the main connection again must put it back.
    Ejecutar(db(), "delete from caps where id = 0");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error));
    EXPECT_EQ(ValorUnico(db(), "select count(*) from caps where id = 0").toInt(), 1);
}

TEST_F(Capturas, CerrarUnaSesionRecalculaLaQueCedioLecturas)
{
    qint64 a = 0, b = 0;
    ASSERT_TRUE(IniciaTransCaptura(a, 'S'));
    const QDateTime t = FechaHora(QDate(2023, 6, 1), QTime(10, 0));
    insertarLectura(a, "K1", 4, t, 10);
    insertarLectura(a, "K1", 4, SumarSegundos(t, 5), 11, 1);
    FinalizaTransCaptura(a, 4, "K1", "TK", 'S', "", true, false);
    EXPECT_EQ(ValorUnico(db(), "select readcount from caps where id = ?", {a}).toInt(), 2);

    // The same reading downloaded again by a later capture moves to it.
    ASSERT_TRUE(IniciaTransCaptura(b, 'S'));
    // Same series, reader, time and order as the first reading of `a`, so that row changes its id
    // to `b` and `a` keeps just the one five seconds later.
    insertarLectura(b, "K1", 4, t, 10);
    // insertarLectura writes to hcaps alone, so it is the database that marks `a` with the id of
    // the session that took its reading.
    EXPECT_EQ(ValorUnico(db(), "select flag from caps where id = ?", {a}).toLongLong(), b);
    // Closing `b` also settles the sessions marked with its id: the count of `a` drops from 2 to
    // 1, its check value is worked out again from what remains, and its flag returns to 0.
    FinalizaTransCaptura(b, 4, "K1", "TK", 'S', "", true, false);
    int n = 0;
    EXPECT_EQ(ValorUnico(db(), "select readcount from caps where id = ?", {a}).toInt(), 1);
    EXPECT_EQ(ValorUnico(db(), "select rcs from caps where id = ?", {a}).toInt(), VerificarRCSCaptura(a, n));
    EXPECT_EQ(ValorUnico(db(), "select flag from caps where id = ?", {a}).toLongLong(), 0);
    EXPECT_EQ(ValorUnico(db(), "select readcount from caps where id = ?", {b}).toInt(), 1);
}
