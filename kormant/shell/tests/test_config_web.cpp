// The "Sincronización WEB" page: its values read and written, "Comprobar"
// against the simulated remote reader server, the client sync uploaded to
// vsftpd (plain and implicit TLS), and the connected clients through the
// Firebird server.
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/config_web.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/consultas_bd.h"
#include "shared/mensajes.h"
#include "tests/support/servidor_firebird_prueba.h"
#include "tests/support/servidor_ftp_prueba.h"
#include "tests/support/servidor_m2m_prueba.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>

namespace {

// Replaces the whole content of the file. A failed ASSERT leaves only this function, so the
// calling test would go on.
void EscribirWeb(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(datos);
}

// A file that cannot be opened reads as empty, just like an empty one. Two absent files would
// therefore compare equal, which the sync test rules out by also counting the lines of the local
// copy.
QByteArray LeerWeb(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test fresh web settings, a known serial and a folder for the simulated server. The
// settings and the serial are globals, so both are set before the test and put back after it.
class PaginaWeb : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        AjustesWeb() = AjustesWebKorMant();
        AjustesWeb().codigo_instalacion = QStringLiteral("INST");
        instalacion.nserie = QStringLiteral("12345");
        dir_export = dir_aplicacion + QStringLiteral("Export/");
        carpetaM2M_ = tmp_.path() + QStringLiteral("/m2m");
        QDir().mkpath(carpetaM2M_);
        // The simulator runs on this folder. Its code is the installation code and the branch
        // joined by a hyphen: INST and DEL1 give INST-DEL1, so tests that use branch DEL1 match
        // it.
        EscribirWeb(carpetaM2M_ + QStringLiteral("/servidor.ini"),
                    "[servidor]\nserie = 12345\ncodigo = INST-DEL1\n[login]\nusuario = admin\nclave = secreto\n");
    }
    void TearDown() override
    {
        AjustesWeb() = AjustesWebKorMant();
        // An asterisk means that no serial is known; the "Comprobar" button stops at a warning
        // when it finds one.
        instalacion.nserie = QStringLiteral("*");
        PruebaShell::TearDown();
    }
    // Builds the form only when there is none, so repeated calls within a test work on the same
    // page and keep what was typed on it.
    TPaginaWeb* pagina()
    {
        if (!Formconfig)
            CrearFormularioConfig(nullptr);
        return Formconfig->findChild<TPaginaWeb*>();
    }
    QString carpetaM2M_;
};

TEST_F(PaginaWeb, NombresYCarpetasSoloConPartesSeguras)
{
    AjustesWebKorMant w;
    w.codigo_instalacion = QStringLiteral("IN/ST");
    const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5));
    const struct {
        // Slashes, dots and blanks are dropped from the branch: "../../httpdocs" leaves httpdocs
        // and " D 1/.. " leaves D1. The installation code IN/ST becomes INST in the same way, and
        // 2 January 2024 at 03:04:05 becomes 20240102_030405.
        const char* delegacion;
        const char* nombre;
    } casos[] = {{"DEL1", "websync_12345_INST_DEL1_20240102_030405.kws"},
                 {"../../httpdocs", "websync_12345_INST_httpdocs_20240102_030405.kws"},
                 {" D 1/.. ", "websync_12345_INST_D1_20240102_030405.kws"}};
    for (const auto& c : casos)
        EXPECT_EQ(NombreFicheroWeb(w, QLatin1String(c.delegacion), t), QLatin1String(c.nombre));
    // The serial becomes a folder name, so it is reduced too: "12/../345" gives 12345, with no
    // step up to another folder.
    instalacion.nserie = QStringLiteral("12/../345");
    w.m2m_servidor = QStringLiteral("https://m2m.korvanel.es/x");
    // The second argument is a host ending. The .es server matches it and gets the m2m-server
    // level in its path, while the .com server below does not; scheme, port and trailing path play
    // no part.
    EXPECT_EQ(CarpetaFtpWeb(w, QStringLiteral(".es")), QStringLiteral("/httpdocs/m2m-server/data/12345"));
    w.m2m_servidor = QStringLiteral("m2m.korvanel.com:8080");
    EXPECT_EQ(CarpetaFtpWeb(w, QStringLiteral(".es")), QStringLiteral("/httpdocs/data/12345"));
    // With no FTP server set, the name is made from the web server's host: the port 8080 is
    // dropped and "ftp." goes in front. A server set explicitly is used as it is.
    EXPECT_EQ(ServidorFtpWeb(w), QStringLiteral("ftp.m2m.korvanel.com"));
    w.ftp_servidor = QStringLiteral("127.0.0.1");
    EXPECT_EQ(ServidorFtpWeb(w), QStringLiteral("127.0.0.1"));
}

TEST_F(PaginaWeb, SinDelegacionLosIndicadoresQuedanSinMarcar)
{
    // Both flags are on in the database, but no branch code is stored, and without one they are
    // read as off.
    sql(QStringLiteral("update configqx set m2mreads = 'T', m2mssl = 'T'"));
    LeerDatosM2M(AjustesWeb());
    EXPECT_TRUE(AjustesWeb().m2m_cod_deleg.isEmpty());
    EXPECT_FALSE(AjustesWeb().check_m2m_balizas);
    EXPECT_FALSE(AjustesWeb().check_m2m_ssl);
    // Closing the configuration stores them unticked.
    pagina();
    // Accepting the form writes the page's values back, so the T stored above must turn into F.
    Formconfig->accept();
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select m2mreads, m2mssl from configqx"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("F"));
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("F"));
    // Ends the open select before the updates that follow on the same connection.
    q.finish();

    // With a branch code, the flags and the last id are read.
    sql(QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'del1')"));
    // The flags are set again because accepting the form has just stored them as F.
    sql(QStringLiteral("update configqx set m2mreads = 'T', m2mssl = 'T'"));
    sql(QStringLiteral("update br_status set gprsid = 77"));
    LeerDatosM2MKorMant();
    // The branch was stored in lower case; reading it gives upper case.
    EXPECT_EQ(AjustesWeb().m2m_cod_deleg, QStringLiteral("DEL1"));
    EXPECT_TRUE(AjustesWeb().check_m2m_balizas);
    EXPECT_TRUE(AjustesWeb().check_m2m_ssl);
    // The form already exists at this point, so reading the settings must also refresh the page on
    // it.
    EXPECT_EQ(pagina()->Label_m2m_id->text(), QStringLiteral("77"));
    EXPECT_EQ(pagina()->m2m_cod_deleg->text(), QStringLiteral("DEL1"));
}

TEST_F(PaginaWeb, ComprobarContraElServidor)
{
    prueba::SimuladorM2M s(carpetaM2M_);
    // A port of 0 would mean that the simulator did not start; the server address below is built
    // from this port.
    ASSERT_GT(s.puerto(), 0);
    TPaginaWeb* p = pagina();
    AjustesWeb().m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());

    // Blanks only: the warning, nothing saved, nothing asked.
    p->m2m_cod_deleg->setText(QStringLiteral("  "));
    p->BTestHTTP->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe especificar su código de delegación M2M en la pantalla de configuración.\r"
                                                       "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel."));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_config")).toInt(), 0);
    EXPECT_TRUE(s.peticiones().isEmpty());

    // The records are split at CR LF with empty parts skipped, so "" gives none and
    // "1;x\r\n2;y\r\n" gives two. If empty parts were kept, the text after the last CR LF would
    // count as a third.
    const struct {
        const char* registros;
        const char* estado;
    } casos[] = {
        {"", "OK: No hay nuevos registros en la nube."},
        {"1;x\r\n2;y\r\n", "OK: Hay 2 nuevos registros en la nube listos para ser descargados."},
    };
    p->m2m_cod_deleg->setText(QStringLiteral("del1"));
    // The typed code reaches the settings in upper case at once, before the button is pressed.
    EXPECT_EQ(AjustesWeb().m2m_cod_deleg, QStringLiteral("DEL1"));
    for (const auto& c : casos) {
        s.Registros(QString::fromLatin1(c.registros).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
        p->BTestHTTP->click();
        EXPECT_EQ(p->Label_status_balizas->text(), QLatin1String(c.estado));
    }
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select m2mdcod from br_config"))), QStringLiteral("DEL1"));
    // Without a serial the button stops at its warning.
    instalacion.nserie = QStringLiteral("*");
    // The clicks above did reach the server, so the test compares the number of requests before
    // and after instead of expecting none.
    const int peticiones = int(s.peticiones().size());
    p->BTestHTTP->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se ha podido determinar el número de serie de su sistema\r"
                                                       "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel."));
    EXPECT_EQ(s.peticiones().size(), peticiones);
}

// The installation code is typed on the page and kept in the installation's
// row, where KorCentral reads it too: the next request carries the new one;
// an empty code gives the warning and asks nothing.
TEST_F(PaginaWeb, CodigoDeInstalacionEnLaBaseDeDatos)
{
    prueba::SimuladorM2M s(carpetaM2M_);
    ASSERT_GT(s.puerto(), 0);
    // The simulator's code changes from the fixture's INST-DEL1 to the one that the code typed
    // below will form, MADR1-DEL1.
    EscribirWeb(carpetaM2M_ + QStringLiteral("/servidor.ini"), "[servidor]\nserie = 12345\ncodigo = MADR1-DEL1\n");
    AjustesWeb().codigo_instalacion.clear();
    TPaginaWeb* p = pagina();
    AjustesWeb().m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());
    p->m2m_cod_deleg->setText(QStringLiteral("DEL1"));

    p->BTestHTTP->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su sistema no tiene asignado un código de instalación.\r"
                                                       "Póngase en contacto con nuestro equipo de soporte para resolver esta situación."));
    EXPECT_TRUE(s.peticiones().isEmpty());
    // The query is also called directly, without the button's own check: with an empty
    // installation code it must return -1 and send nothing by itself.
    AjustesM2M a = AjustesM2MDeWeb(AjustesWeb());
    QString error;
    EXPECT_EQ(ConsultarRegistrosPendientes(a, QStringLiteral("DEL1"), error), -1);
    EXPECT_TRUE(s.peticiones().isEmpty());

    // Typed in lower case and shown in upper case, which is also how it is sent and stored.
    p->m2m_cod_instalacion->setText(QStringLiteral("madr1"));
    EXPECT_EQ(p->m2m_cod_instalacion->text(), QStringLiteral("MADR1"));
    p->BTestHTTP->click();
    EXPECT_EQ(p->Label_status_balizas->text(), QStringLiteral("OK: No hay nuevos registros en la nube."));
    // Exactly one request: the earlier attempts with no code sent nothing.
    ASSERT_EQ(s.peticiones().size(), 1);
    EXPECT_TRUE(s.peticiones().last().contains(QStringLiteral("/D=MADR1-DEL1/"))) << s.peticiones().last().toStdString();
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select codinst from configqx"))), QStringLiteral("MADR1"));
    EXPECT_EQ(LeerCodigoInstalacion(db()), QStringLiteral("MADR1"));

    // The next start reads it back from the database.
    AjustesWeb() = AjustesWebKorMant();
    // The settings in memory were just wiped, so the code can only come from the database.
    LeerDatosM2M(AjustesWeb());
    EXPECT_EQ(AjustesWeb().codigo_instalacion, QStringLiteral("MADR1"));
}

TEST_F(PaginaWeb, BalizasSinDelegacionSeDesmarcan)
{
    TPaginaWeb* p = pagina();
    Formconfig->show();
    QApplication::setActiveWindow(Formconfig);
    Formconfig->paginas->setCurrentWidget(p);
    // Drops any message given while the form was being shown, so that the count of one below
    // belongs to the tick alone.
    dialogos().limpiar();
    // No branch code is set, so the page takes the tick back while the change is being handled,
    // and both the box and the setting are off right after this call.
    p->check_m2m_balizas->setChecked(true);
    EXPECT_FALSE(p->check_m2m_balizas->isChecked());
    EXPECT_FALSE(AjustesWeb().check_m2m_balizas);
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().mensajes[0].texto.startsWith(QStringLiteral("Debe especificar su código de delegación M2M")));
    // A programmatic change of a hidden form says nothing.
    Formconfig->hide();
    dialogos().limpiar();
    p->check_m2m_balizas->setChecked(true);
    // The tick is refused here as well; only the message depends on the form being shown.
    EXPECT_FALSE(p->check_m2m_balizas->isChecked());
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
}

TEST_F(PaginaWeb, DelegacionNegativaNoEnviaNada)
{
    prueba::SimuladorM2M s(carpetaM2M_);
    ASSERT_GT(s.puerto(), 0);
    TPaginaWeb* p = pagina();
    AjustesWeb().m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());
    // A negative code is refused even though the administrator is filled in, so the message can
    // only be about the code.
    p->m2m_cod_deleg->setText(QStringLiteral("-1"));
    p->m2m_usuario->setText(QStringLiteral("admin"));
    p->BSincroCli->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El código de delegación M2M especificado no es válido.\r"
                                                       "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel."));
    p->m2m_cod_deleg->setText(QStringLiteral("DEL1"));
    // With a valid branch the next check is reached, and a name made of blanks counts as no name.
    p->m2m_usuario->setText(QStringLiteral("  "));
    p->BSincroCli->click();
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Debe especificar el administrador de la delegación M2M")));
    EXPECT_TRUE(s.peticiones().isEmpty());
}

// A wrong password at the web service: the page says so, the button comes
// back, and nothing is written or sent.
TEST_F(PaginaWeb, LoginFallidoNoSincroniza)
{
    prueba::SimuladorM2M s(carpetaM2M_);
    ASSERT_GT(s.puerto(), 0);
    // An active client exists, so the sync cannot stop for lack of clients and the failure has to
    // come from the login.
    sql(QStringLiteral("insert into clients (code, name, disabled) values (801, 'Uno', 'F')"));
    sql(QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'DEL1')"));
    TPaginaWeb* p = pagina();
    AjustesWeb().m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());
    AjustesWeb().ftp_servidor = QStringLiteral("127.0.0.1");
    // No FTP server is started in this test; the run has to end at the login, before any upload.
    AjustesWeb().ftp_puerto = 1;
    p->m2m_cod_deleg->setText(QStringLiteral("DEL1"));
    p->m2m_usuario->setText(QStringLiteral("admin"));
    // Answers the password question with something other than the "secreto" that the simulator's
    // ini holds.
    dialogos().guiones = {[](QDialog& d) {
        if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("respuesta")))
            e->setText(QStringLiteral("equivocada"));
        return int(QDialog::Accepted);
    }};
    p->BSincroCli->click();
    EXPECT_EQ(p->Label_status_clientes->text(), QStringLiteral("Error de autentificación (usuario o contraseña incorrectas)."));
    ASSERT_FALSE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(dialogos().mensajes.last().icono, IconoMensaje::Aviso) << dialogos().ultimoTexto().toStdString();
    // The password just typed must not turn up in the message shown.
    EXPECT_FALSE(dialogos().ultimoTexto().contains(QStringLiteral("equivocada")));
    EXPECT_TRUE(p->BSincroCli->isEnabled());
    EXPECT_EQ(p->Label_m2m_fh->text(), QStringLiteral("Nunca"));
    // An empty export folder shows that the login comes before the file is written, not only
    // before it is sent.
    EXPECT_TRUE(QDir(dir_export).entryList(QDir::Files).isEmpty());
}

// The parameter is the TLS switch. With false the first sync goes through the page and its
// password question; with true the sync function is called directly.
class SincronizacionFtp : public PaginaWeb, public ::testing::WithParamInterface<bool> {};

// The sync file reaches the installation's folder whole, over plain FTP and
// implicit TLS; a second sync replaces, never extends, the remote file. The
// first run goes through the page's button (login to the web service).
TEST_P(SincronizacionFtp, SubeElFicheroDeClientes)
{
    const bool tls = GetParam();
    ServidorFtpPrueba ftp;
    ASSERT_TRUE(ftp.iniciar(tls)) << ftp.error().toStdString();
    // Only the installation's own folder is made on the server; the export2 folder inside it,
    // where the files are looked for, is left to the sync.
    ASSERT_TRUE(ftp.crearCarpetaEscribible(QStringLiteral("httpdocs/data/12345")));
    prueba::SimuladorM2M s(carpetaM2M_);
    ASSERT_GT(s.puerto(), 0);
    // The quotes inside the name check how the file escapes them.
    sql(QStringLiteral("insert into clients (code, name, address, disabled) values (801, 'Cliente \"Uno\"', 'Calle 1', 'F')"));
    // This client belongs to branch B2, not to DEL1, so the expected count is 1 and not 2.
    sql(QStringLiteral("insert into clients (code, name, disabled, brcode) values (802, 'De otra delegación', 'F', 'B2')"));
    sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (801, 0, '2020-01-01', 0, 4567)"));
    sql(QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'DEL1')"));
    AjustesWebKorMant& w = AjustesWeb();
    w.m2m_servidor = QStringLiteral("http://127.0.0.1:%1/korvanel/").arg(s.puerto());
    w.m2m_cod_deleg = QStringLiteral("DEL1");
    w.m2m_usuario = QStringLiteral("admin");
    w.ftp_servidor = QStringLiteral("127.0.0.1");
    w.ftp_puerto = ftp.puerto();
    w.ftp_usuario = ftp.usuario();
    w.ftp_clave = ftp.clave();
    w.ficheroCA = ftp.certificado();

    const QString remota = ftp.raiz() + QStringLiteral("/httpdocs/data/12345/export2");
    if (!tls) {
        TPaginaWeb* p = pagina();
        dialogos().guiones = {[](QDialog& d) {
            if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("respuesta")))
                e->setText(QStringLiteral("secreto"));
            return int(QDialog::Accepted);
        }};
        p->BSincroCli->click();
        EXPECT_EQ(p->Label_status_clientes->text(), QStringLiteral("OK: 1 clientes sincronizados")) << dialogos().ultimoTexto().toStdString();
        EXPECT_NE(p->Label_m2m_fh->text(), QStringLiteral("Nunca"));
    } else {
        w.check_m2m_ssl = true;   // the server API is not asked here
        EXPECT_EQ(SincronizarClientesWeb(w), 1) << dialogos().ultimoTexto().toStdString();
    }
    // The file name carries the time down to the second. Two syncs within one second share a name
    // and the second overwrites the first; otherwise there are two files. The loop below accepts
    // both outcomes, and an upload that appended to the old file would differ from the local copy.
    EXPECT_EQ(SincronizarClientesWeb(w), 1);
    const QStringList subidos = QDir(remota).entryList(QDir::Files);
    ASSERT_FALSE(subidos.isEmpty());
    for (const QString& n : subidos) {
        EXPECT_TRUE(n.startsWith(QStringLiteral("websync_12345_INST_DEL1_")) && n.endsWith(QStringLiteral(".kws"))) << n.toStdString();
        const QByteArray local = LeerWeb(dir_export + n);
        EXPECT_EQ(LeerWeb(remota + QLatin1Char('/') + n), local) << n.toStdString();
        // Splitting at the line feed leaves the carriage return at the end of each line, so the
        // checks below look at starts and parts of lines, not at whole ones.
        const QList<QByteArray> lineas = local.split('\n');
        EXPECT_EQ(lineas.size(), 3);   // header, one client, nothing after the last CR LF
        EXPECT_TRUE(lineas[0].startsWith("\"CODE\";\"NAME\";\"ADDRESS\";\"ZIP\";\"CITYCODE\";\"CITY\";\"TEL1\";\"TEL2\";\"ZONE\";\"ZONENAME\";"
                                         "\"BUTTON\";\"BUTTONFAMILY\";\"BUTTONNAME\";\"BUTTONTYPE\";\"BUTTONMAIN\";\"BUTTONORDERED\";\"VAT\";\"ALTCODE\""))
            << lineas[0].constData();
        // A quote inside a field is written twice, so Cliente "Uno" becomes "Cliente ""Uno""" in
        // the file.
        EXPECT_TRUE(lineas[1].contains("\"801\";\"Cliente \"\"Uno\"\"\";\"Calle 1\"")) << lineas[1].constData();
        // The test gives button 4567 no name, and the expected one is formed from its number. The
        // comparison is by bytes, so it also covers how the º is encoded.
        EXPECT_TRUE(lineas[1].contains("\"4567\";\"0\";\"PUNTO nº 4567\"")) << lineas[1].constData();
    }
    // The account's password is nowhere in what the program wrote.
    EXPECT_FALSE(LeerWeb(RutaRegistroErrores()).contains(ftp.clave().toUtf8()));
    // A wrong password: nothing uploaded, the connection error shown.
    w.ftp_clave = QStringLiteral("mala");
    w.ftp_usuario = QStringLiteral("nadie");
    dialogos().limpiar();
    // A failed connection gives -1, which callers can tell from a count of synced clients.
    EXPECT_EQ(SincronizarClientesWeb(w), -1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Error de conexión FTP:\r"))) << dialogos().ultimoTexto().toStdString();
    EXPECT_FALSE(dialogos().ultimoTexto().contains(QStringLiteral("mala")));
}

// Google Test numbers the instances by position: the one ending in /0 is plain FTP and the one
// ending in /1 is TLS.
INSTANTIATE_TEST_SUITE_P(PlanoYTls, SincronizacionFtp, ::testing::Values(false, true));

// The only client belongs to another branch, so nothing is left to export: the result is -1, with
// the message for an empty selection and no file written.
TEST_F(PaginaWeb, SinClientesPropiosNoSeEscribeNiEnvia)
{
    sql(QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'DEL1')"));
    sql(QStringLiteral("insert into clients (code, name, disabled, brcode) values (802, 'De otra delegación', 'F', 'B2')"));
    AjustesWeb().ftp_servidor = QStringLiteral("127.0.0.1");
    AjustesWeb().ftp_puerto = 1;
    EXPECT_EQ(SincronizarClientesWeb(AjustesWeb()), -1);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay información entre los límites seleccionados."));
    EXPECT_TRUE(QDir(dir_export).entryList(QDir::Files).isEmpty());
}

// Two programs on the database through the server: the list of connected
// clients shows both.
TEST_F(PaginaWeb, ClientesConectadosPorElServidor)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    // The fixture's connection has to be closed first, because the same connection name is opened
    // again just below, this time on the copy and through the server.
    prueba::CerrarConexiones({kConexionPrincipal});
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, servidor.cadena(ruta), error)) << error.toStdString();
    // Another program: isql holding its attachment open.
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Firebird's client library takes the user and password from these variables, which keeps them
    // off the command line of isql.
    env.insert(QStringLiteral("ISC_USER"), Credenciales().usuario);
    env.insert(QStringLiteral("ISC_PASSWORD"), Credenciales().clave);
    isql.setProcessEnvironment(env);
    // Nothing is written to its input, so isql waits there and keeps its attachment until the
    // channel is closed at the end.
    isql.start(QStringLiteral("/usr/bin/isql-fb"), {QStringLiteral("-q"), servidor.cadena(ruta)});
    ASSERT_TRUE(isql.waitForStarted());
    int adjuntos = 0;
    // Waits for the second attachment for up to 100 rounds of 100 ms, about ten seconds, as isql
    // needs some time to connect.
    for (int i = 0; i < 100 && adjuntos < 2; ++i) {
        QThread::msleep(100);
        adjuntos = ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from mon$attachments where mon$system_flag = 0")).toInt();
        // Firebird fixes its monitoring tables at the first read within a transaction. Without
        // this commit every round would see the same count.
        ConexionPrincipal().commit();
    }
    ASSERT_GE(adjuntos, 2);
    QStringList procesos;
    dialogos().guiones = {[&](QDialog& d) {
        auto* t = d.findChild<QTableView*>();
        // If the dialog has no table the list stays empty, and the checks after the click fail
        // instead of the script crashing.
        for (int r = 0; t && r < t->model()->rowCount(); ++r)
            procesos << t->model()->index(r, 2).data().toString();
        return int(QDialog::Rejected);
    }};
    BClientesActivosClick(nullptr);
    EXPECT_GE(procesos.size(), 2) << procesos.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(procesos.filter(QStringLiteral("isql")).isEmpty()) << procesos.join(QLatin1Char('|')).toStdString();
    // End of input makes isql quit and detach, and the test's own connection is closed too, before
    // the server is stopped.
    isql.closeWriteChannel();
    isql.waitForFinished(5000);
    prueba::CerrarConexiones({kConexionPrincipal});
    servidor.parar();
}

// The developer's connection test, step by step, against vsftpd.
TEST_F(PaginaWeb, PruebaDeConexionFtp)
{
    ServidorFtpPrueba ftp;
    ASSERT_TRUE(ftp.iniciar(false)) << ftp.error().toStdString();
    // The client's folder exists but has no "export" inside, which is why the expected messages
    // include its creation.
    ASSERT_TRUE(ftp.crearCarpetaEscribible(QStringLiteral("httpdocs/m2m-server/data/12345")));
    AjustesWebKorMant& w = AjustesWeb();
    w.m2m_servidor = QStringLiteral("m2m.korvanel.com");
    w.ftp_servidor = QStringLiteral("127.0.0.1");
    w.ftp_puerto = ftp.puerto();
    w.ftp_usuario = ftp.usuario();
    w.ftp_clave = ftp.clave();
    TestFTP(w);
    // The whole list is compared, so the order counts and one extra message would fail the test:
    // connect, passive mode, client folder, "export" created and then found, passive mode off,
    // disconnect.
    EXPECT_EQ(textosMensajes(), (QStringList{QStringLiteral("Conectado con servidor FTP"), QStringLiteral("Establecido modo pasivo"),
                                             QStringLiteral("Situado en directorio remoto del cliente"),
                                             QStringLiteral("No existe la carpeta \"export\" -> Creando..."),
                                             QStringLiteral("Carpeta \"export\" encontrada."), QStringLiteral("Des-establecido modo pasivo"),
                                             QStringLiteral("Desconectado")}));
    // Looks on the server's disk, so the creation is confirmed by more than the message.
    EXPECT_TRUE(QFileInfo(ftp.raiz() + QStringLiteral("/httpdocs/m2m-server/data/12345/export")).isDir());
    // Another installation's folder is missing on the server.
    instalacion.nserie = QStringLiteral("99999");
    dialogos().limpiar();
    TestFTP(w);
    EXPECT_TRUE(textosMensajes().contains(QStringLiteral("No se encuentra directorio remoto del cliente")));
    // The connection is closed even when the client's folder is not found.
    EXPECT_EQ(textosMensajes().last(), QStringLiteral("Desconectado"));
}
}  // namespace
