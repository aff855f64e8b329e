/*
 * Checks how the central settings travel between memory and their two stores: the single row of
 * br_config, through GuardarConfig and CargarConfig, and the [config] section of the program's
 * ini, through GuardarAjustesIni and RestaurarAjustesIni. The tests write to the global working
 * copy ajustes_central and read results from it or from Ajustes(), the published copy, which
 * PublicarAjustes and a successful load, save or restore replace. The usual path is to set values,
 * save, look at the store itself, reset the working copy and load again, so that what is found can
 * be traced to the store. These globals outlive a test, so both fixtures put them back.
 */
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/codificacion.h"
#include "shared/columnas_cifradas.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/fichero_ilegible.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

#include <gtest/gtest.h>

namespace central {

namespace {

class AjustesBD : public prueba::ConBaseDatos {
protected:
    // The base class goes first because it provides db(). The reset copy is also published:
    // without that, Ajustes() would still hand out what the previous test left. The edition is
    // fixed to KorMant, which keeps the report profile out of these tests until
    // PerfilDeInformesSoloEnKorsec switches it.
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        modo_supervisor = false;
        instalacion.tipodatos = kKormant;
        ajustes_central = {};
        PublicarAjustes();
    }
    void TearDown() override
    {
        modo_supervisor = false;
        ajustes_central = {};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }

public:
    // Public, like ejecutar, because the lambdas of the case table call it through an AjustesBD
    // reference, which protected access would refuse. There is no where clause, so it counts on
    // br_config holding one row. The argument is pasted into the select and may therefore be an
    // expression as well as a column name.
    QVariant columna(const QString& c) { return ValorUnico(db(), QStringLiteral("select ") + c + QStringLiteral(" from br_config")); }
    // Confirms its own transaction before returning, so the edit is complete when the function
    // under test next uses the same connection.
    void ejecutar(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
};

// The rules of the load and the save, each case on a fresh row: what is
// written, what the row then holds and what a reload gives.
TEST_F(AjustesBD, CargaYGuardadoDeLaFila)
{
    // The loop runs the members in this order: preparar, the save, fila, sqlAntes, the load,
    // recargado. So fila sees what the save wrote and not the edit in sqlAntes, while recargado
    // sees the row after that edit.
    struct Caso {
        const char* nombre;
        bool supervisor;
        std::function<void(AjustesCentral&)> preparar;   // working copy before the save
        const char* sqlAntes;                              // row edit between save and reload (may be empty)
        std::function<void(AjustesBD&)> fila;              // checks on the stored row
        std::function<void(const AjustesCentral&)> recargado;
    };
    // The first two rows fix the distance of 12 between the list index in memory and the stored
    // utc: index 13 is stored as 13 - 12 = 1, and the unselected -1 as -1 - 12 = -13, which loads
    // back as -1.
    const Caso casos[] = {
        {"huso fuera de la lista: utc -13 y vuelve sin seleccion", false,
         [](AjustesCentral& a) { a.hora_local = -1; }, "",
         [](AjustesBD& t) { EXPECT_EQ(t.columna("utc").toInt(), -13); },
         [](const AjustesCentral& a) { EXPECT_EQ(a.hora_local, -1); }},
        {"huso guardado y cargado como indice", false,
         [](AjustesCentral& a) { a.hora_local = 13; }, "",
         [](AjustesBD& t) { EXPECT_EQ(t.columna("utc").toInt(), 1); },
         [](const AjustesCentral& a) { EXPECT_EQ(a.hora_local, 13); }},
        {"smtpencrip 7 carga 0; popencrip 7 no selecciona y se guarda -1", false,
         [](AjustesCentral&) {}, "update br_config set smtpencrip = 7, popencrip = 7",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) {
             // Both columns hold the same 7, yet the rules differ: the SMTP choice falls back to
             // the first entry, the POP choice to no selection. Code that treats the two alike
             // would break one of these lines.
             EXPECT_EQ(a.smtp_encrip, 0);
             EXPECT_EQ(a.pop_encrip, -1);
         }},
        {"supervisor con gsmpathsup vacio ve gsmpath y guarda solo gsmpathsup", true,
         [](AjustesCentral& a) { a.ruta_gsm = "/sup/capturas"; }, "update br_config set gsmpath = '/control/capturas', gsmpathsup = ''",
         [](AjustesBD& t) {
             // This check runs on the row as saved. Afterwards sqlAntes fills gsmpath and sets
             // gsmpathsup to an empty text, not to NULL, so the load has to take an empty
             // supervisor path as not set and fall back to the control path.
             EXPECT_EQ(TextoBD(t.columna("gsmpathsup")), "/sup/capturas");
             EXPECT_TRUE(t.columna("gsmpath").isNull());   // the control column was never written
         },
         [](const AjustesCentral& a) { EXPECT_EQ(a.ruta_gsm, "/control/capturas"); }},
        {"supervisor con su propia ruta la prefiere", true,
         [](AjustesCentral&) {}, "update br_config set gsmpath = '/control/capturas', gsmpathsup = '/sup/otra'",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) { EXPECT_EQ(a.ruta_gsm, "/sup/otra"); }},
        {"control guarda en gsmpath y no toca gsmpathsup", false,
         [](AjustesCentral& a) { a.ruta_gsm = "/control/capturas"; }, "",
         [](AjustesBD& t) {
             // Mirror of the supervisor case. The row was inserted by this very save, so a NULL in
             // gsmpathsup shows that the control computer left the supervisor's column alone.
             EXPECT_EQ(TextoBD(t.columna("gsmpath")), "/control/capturas");
             EXPECT_TRUE(t.columna("gsmpathsup").isNull());
         },
         [](const AjustesCentral& a) { EXPECT_EQ(a.ruta_gsm, "/control/capturas"); }},
        {"sin on-line, onlinecpos se guarda F", false,
         [](AjustesCentral& a) {
             // A combination the save has to fold: onlinecpos counts only together with online, so
             // it is stored as F although memory says true. The next case puts F and T into the
             // row directly and shows that the load applies the same rule by itself.
             a.online = false;
             a.onlinecpos = true;
         },
         "", [](AjustesBD& t) { EXPECT_EQ(TextoBD(t.columna("onlinecpos")), "F"); },
         [](const AjustesCentral& a) { EXPECT_FALSE(a.onlinecpos); }},
        {"onlinecpos guardado T solo carga con on-line", false,
         [](AjustesCentral&) {}, "update br_config set online = 'F', onlinecpos = 'T'",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) { EXPECT_FALSE(a.onlinecpos); }},
        {"gsmoff solo en modo supervisor", false,
         [](AjustesCentral&) {}, "update br_config set gsmoff = 'T'",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) { EXPECT_FALSE(a.capturas_off); }},
        {"gsmoff en supervisor", true,
         [](AjustesCentral&) {}, "update br_config set gsmoff = 'T'",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) { EXPECT_TRUE(a.capturas_off); }},
        {"autocap solo mientras la casilla esta habilitada", false,
         [](AjustesCentral& a) { a.autocap_habilitado = false; }, "update br_config set autocap = 'T'",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) { EXPECT_FALSE(a.autocap); }},
        {"contrasena vacia se guarda cifrada vacia y carga vacia", false,
         [](AjustesCentral& a) { a.smtp_pass.clear(); }, "",
         [](AjustesBD& t) {
             // Empty but not NULL matters here: a NULL column leaves the working value as it was
             // on load, so a cleared password stored as NULL could not replace an older one in
             // memory.
             const QVariant v = t.columna("smtppass");
             EXPECT_FALSE(v.isNull());
             EXPECT_TRUE(v.toByteArray().isEmpty());
         },
         [](const AjustesCentral& a) { EXPECT_EQ(a.smtp_pass, QString()); }},
        // "µ" is the key's own byte: scrambled it becomes a zero byte.
        {"contrasenas cifradas como bytes, incluido el byte de la clave", false,
         [](AjustesCentral& a) {
             // The quote would end an SQL literal if the password were pasted into the statement,
             // and the ñ checks a letter beyond plain ASCII.
             a.smtp_pass = QStringLiteral("cl'ave µ ñ");
             a.pop_pass = QStringLiteral("p0p");
         },
         "",
         [](AjustesBD& t) {
             // Read through the expression LecturaColumnaCifrada gives, not by the bare column
             // name, and compared as bytes. The stored value holds a zero byte, and handling it as
             // zero-terminated text would cut the password there.
             const QByteArray g = t.columna(LecturaColumnaCifrada("smtppass")).toByteArray();
             EXPECT_EQ(g, CodificarContrasena(QStringLiteral("cl'ave µ ñ")));
             EXPECT_TRUE(g.contains('\0'));
         },
         [](const AjustesCentral& a) {
             EXPECT_EQ(a.smtp_pass, QStringLiteral("cl'ave µ ñ"));
             EXPECT_EQ(a.pop_pass, QStringLiteral("p0p"));
         }},
        {"caracter fuera de ANSI vuelve sustituido", false,
         [](AjustesCentral& a) { a.pop_pass = QStringLiteral("a€b☃"); }, "",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) {
             // The expected text comes from encoding and decoding the same password, so the test
             // does not fix which character stands in for the lost one. The second check makes
             // sure that something was in fact replaced.
             EXPECT_EQ(a.pop_pass, DecodificarContrasena(CodificarContrasena(QStringLiteral("a€b☃"))));
             EXPECT_NE(a.pop_pass, QStringLiteral("a€b☃"));
         }},
        {"outlookaddr vacio y outlookredemp F siempre", false,
         [](AjustesCentral&) {}, "",
         [](AjustesBD& t) {
             // The text comparison alone might not tell an empty column from a NULL one, hence the
             // separate check below.
             EXPECT_EQ(TextoBD(t.columna("outlookaddr")), QString());
             EXPECT_FALSE(t.columna("outlookaddr").isNull());
             EXPECT_EQ(TextoBD(t.columna("outlookredemp")), "F");
         },
         [](const AjustesCentral&) {}},
        {"textos con comillas y numeros van enlazados", false,
         [](AjustesCentral& a) {
             // Pasted into the statement, the quote after the O would close the literal and the
             // rest would run as SQL. Coming back whole, with the row still there, shows that the
             // value was bound. The {s} and {c} marks must also come back unfilled.
             a.email_firma = QStringLiteral("O'Brien'); delete from br_config; --");
             a.limite_sms_dia = 300;
             a.texto_aviso_ni = QStringLiteral("Aviso {s} en {c}");
         },
         "",
         [](AjustesBD& t) { EXPECT_EQ(t.columna("smslimitval").toInt(), 300); },
         [](const AjustesCentral& a) {
             EXPECT_EQ(a.email_firma, QStringLiteral("O'Brien'); delete from br_config; --"));
             EXPECT_EQ(a.limite_sms_dia, 300);
             EXPECT_EQ(a.texto_aviso_ni, QStringLiteral("Aviso {s} en {c}"));
         }},
        {"numero fuera del rango del control queda dentro", false,
         [](AjustesCentral&) {}, "update br_config set cfrec = 99, evntsexpval = 5",
         [](AjustesBD&) {},
         [](const AjustesCentral& a) {
             // One value passes each end of its range: 99 comes down to the upper limit 10, and 5
             // goes up to the lower limit 90.
             EXPECT_EQ(a.frec, 10);
             EXPECT_EQ(a.dias_borrar_eventos, 90);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Without a row the save has to insert one, so columns it does not name hold their
        // defaults or NULL. The isNull checks in the table rely on that.
        ejecutar("delete from br_config");
        modo_supervisor = c.supervisor;
        ajustes_central = {};
        c.preparar(ajustes_central);
        // Kept because the working copy is reset before the load, while the autocap case still
        // needs its autocap_habilitado afterwards.
        const AjustesCentral preparado = ajustes_central;
        QString error;
        ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
        EXPECT_EQ(ValorUnico(db(), "select count(*) from br_config").toInt(), 1);
        EXPECT_EQ(columna("one").toInt(), 0);
        c.fila(*this);
        // An empty text means that the case has no edit, and nothing is sent to the database.
        if (*c.sqlAntes)
            ejecutar(QString::fromUtf8(c.sqlAntes));
        // Back to the defaults, so that a value prepared for the save cannot pass for one that was
        // loaded.
        ajustes_central = {};
        // Carried over by hand: the load consults this flag to decide about autocap. With the flag
        // false, the stored T must still load as false.
        ajustes_central.autocap_habilitado = preparado.autocap_habilitado;
        ASSERT_TRUE(CargarConfig(db(), &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        c.recargado(ajustes_central);
        c.recargado(*Ajustes());   // the load published what it read
    }
}

// No row: nothing loads and the defaults stay; the first save inserts the
// row, and a second save updates it without touching the columns that belong
// to the mass download and to KorGestor.
TEST_F(AjustesBD, SinFilaLaPrimeraGuardaInserta)
{
    ejecutar("delete from br_config");
    ajustes_central.movil_alertas = "600111222";
    QString error;
    // False with an empty error means that there is no row yet. A load that really fails also
    // returns false but fills the error, as SoloUnaFilaCompletaSePublica shows, so callers can
    // tell the two apart.
    EXPECT_FALSE(CargarConfig(db(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(ajustes_central.movil_alertas, "600111222");

    ajustes_central = {};
    ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_config where one = 0").toInt(), 1);
    // What the defaults wrote loads back as the defaults.
    ajustes_central.frec = 7;
    // The 7 set just before is a marker: only a load that really overwrites frec brings back the
    // default 1.
    ASSERT_TRUE(CargarConfig(db(), &error));
    EXPECT_EQ(ajustes_central.frec, 1);
    EXPECT_EQ(ajustes_central.texto_aviso_fina, AjustesCentral{}.texto_aviso_fina);
    EXPECT_EQ(ajustes_central.smtp_puerto, "25");

    // None of these columns is in the settings' care, so they get values that an update rewriting
    // the whole row would be likely to disturb.
    ejecutar("update br_config set massdown = 'T', massdowntime = '03:30:00', massdownexcl = 4, cntcmrgnpant = 'T'");
    ajustes_central.mant_movil = "699000111";
    ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_config").toInt(), 1);
    EXPECT_EQ(TextoBD(columna("mntmob")), "699000111");
    EXPECT_EQ(TextoBD(columna("massdown")), "T");
    EXPECT_EQ(columna("massdowntime").toTime(), QTime(3, 30));
    EXPECT_EQ(columna("massdownexcl").toInt(), 4);
    EXPECT_EQ(TextoBD(columna("cntcmrgnpant")), "T");

    // A stored encryption index past the list selects none and is saved so.
    ejecutar("update br_config set popencrip = 7");
    ASSERT_TRUE(CargarConfig(db(), &error));
    ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
    EXPECT_EQ(columna("popencrip").toInt(), -1);
}

// A row that KorMant created with one column: the NULL columns leave the
// values as they were.
TEST_F(AjustesBD, ColumnasNulasDejanElValor)
{
    ejecutar("delete from br_config");
    // With the row deleted this inserts, and the columns it does not name take their database
    // defaults. That is why the next statement has to set three of them to NULL explicitly, and
    // why smslimitval loads as 150 further down.
    ejecutar("update or insert into br_config (one, m2mdcod) values (0, ?) matching (one)", {QStringLiteral("DEL-9")});
    ejecutar("update br_config set utc = null, smtpsubhead = null, gsmpath = null");
    ajustes_central.hora_local = 14;
    ajustes_central.email_cab = "Korvanel Central";
    ajustes_central.ruta_gsm = "/defecto";
    QString error;
    ASSERT_TRUE(CargarConfig(db(), &error)) << error.toStdString();
    EXPECT_EQ(ajustes_central.m2m_cod_deleg, "DEL-9");
    EXPECT_EQ(ajustes_central.hora_local, 14);
    EXPECT_EQ(ajustes_central.email_cab, "Korvanel Central");
    EXPECT_EQ(ajustes_central.ruta_gsm, "/defecto");
    EXPECT_EQ(ajustes_central.limite_sms_dia, 150);   // the column default

    // Keeping the value on NULL has one exception: with the column NULL and the mail heading empty
    // in memory, the load builds a heading that ends in titulo_aplicacion. The title is a global,
    // so it is put back right after the load.
    ajustes_central.email_cab.clear();
    const QString titulo = titulo_aplicacion;
    titulo_aplicacion = "KorCentral";
    EXPECT_TRUE(CargarConfig(db(), &error));
    titulo_aplicacion = titulo;
    EXPECT_EQ(ajustes_central.email_cab, "Korvanel KorCentral");
}

// A load that fails part way changes neither the working copy nor the
// published one; a reader keeps the copy it took while a later load
// publishes a new one.
TEST_F(AjustesBD, SoloUnaFilaCompletaSePublica)
{
    ajustes_central.movil_avisos = "inicial";
    // Level 0 makes Exhaustivo() false. The row is later given evntsrmode 1, so Exhaustivo()
    // turning true marks the moment when a complete load has been published.
    ajustes_central.nivel_registro_eventos = 0;
    QString error;
    ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
    const auto tomado = Ajustes();
    EXPECT_EQ(tomado->movil_avisos, "inicial");
    EXPECT_FALSE(Exhaustivo());

    // `dwnrcp` comes before the missing column, `evntsrmode` after it.
    ejecutar("update br_config set dwnrcp = 'cambiado', evntsrmode = 1");
    // Makes the load stop between two changed columns. Had it assigned fields as it read them,
    // movil_avisos would already be "cambiado" when the error came up.
    ejecutar("alter table br_config drop smsalertval");
    EXPECT_FALSE(CargarConfig(db(), &error));
    EXPECT_TRUE(error.startsWith("Fallo al cargar config:\r\n")) << error.toStdString();
    EXPECT_EQ(ajustes_central.movil_avisos, "inicial");
    // Compares the published object itself, not its contents: a failed load must not even publish
    // an equal copy.
    EXPECT_EQ(Ajustes(), tomado);
    EXPECT_FALSE(Exhaustivo());

    ejecutar("alter table br_config add smsalertval integer default 75");
    ASSERT_TRUE(CargarConfig(db(), &error)) << error.toStdString();
    EXPECT_EQ(ajustes_central.movil_avisos, "cambiado");
    EXPECT_EQ(Ajustes()->movil_avisos, "cambiado");
    EXPECT_TRUE(Exhaustivo());
    EXPECT_EQ(tomado->movil_avisos, "inicial");   // the reader's copy did not move
    EXPECT_NE(Ajustes(), tomado);
}

// A save the database refuses reaches the caller and leaves the row as it was.
TEST_F(AjustesBD, FalloAlGuardarLlegaAlLlamador)
{
    QString error;
    ajustes_central.smtp_servidor = "smtp.antes";
    ASSERT_TRUE(GuardarConfig(db(), &error)) << error.toStdString();
    ajustes_central.smtp_servidor = "smtp.despues";
    ajustes_central.smtp_puerto = "1234567";   // longer than the column
    EXPECT_FALSE(GuardarConfig(db(), &error));
    EXPECT_TRUE(error.startsWith("Error en GuardarConfig:\r")) << error.toStdString();
    // The new server name would have fitted its column, but the port in the same save was refused,
    // so neither is stored.
    EXPECT_EQ(TextoBD(columna("smtpsrv")), "smtp.antes");
    EXPECT_NE(Ajustes()->smtp_servidor, "smtp.despues");   // a failed save publishes nothing

    // A default-constructed QSqlDatabase has no usable driver and is not open. Save and load must
    // both report that as a failure through their return value, and the save also through its
    // error text.
    QSqlDatabase cerrada;
    EXPECT_FALSE(GuardarConfig(cerrada, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(CargarConfig(cerrada, &error));
}

// Two independent checks: how forwarding rules are counted, and when e-mail counts as configured.
TEST_F(AjustesBD, ReglasDeReenvioYCorreo)
{
    EXPECT_EQ(ContarReglasReenvio(db()), 0);
    EXPECT_FALSE(HayReglasReenvio(db()));
    ejecutar("insert into br_forwards (id, criteria, recipient, format) values (1, 'reader = 3', 'a@b.c', 0)");
    ejecutar("insert into br_forwards (id, criteria, recipient, format) values (2, 'tel = 600', 'd@e.f', 1)");
    EXPECT_EQ(ContarReglasReenvio(db()), 2);
    EXPECT_TRUE(HayReglasReenvio(db()));
    // A database without the table counts as having no rules; the caller gets 0 and not an error.
    ejecutar("drop table br_forwards");
    EXPECT_EQ(ContarReglasReenvio(db()), 0);

    // The type picks which flag decides: 0 looks at smtp_ok, 1 at outlook_ok, and the other flag
    // does not help. With -1 no type is chosen, so the answer is false even with both flags true.
    const struct {
        int tipo;
        bool smtp, outlook, ok;
    } casos[] = {{0, true, false, true}, {0, false, true, false}, {1, false, true, true}, {1, true, false, false}, {-1, true, true, false}};
    for (const auto& c : casos) {
        ajustes_central.tipoemail = c.tipo;
        ajustes_central.smtp_ok = c.smtp;
        ajustes_central.outlook_ok = c.outlook;
        EXPECT_FALSE(ConfigEmailOk());   // read from the published copy, not yet changed
        PublicarAjustes();
        EXPECT_EQ(ConfigEmailOk(), c.ok) << c.tipo << c.smtp << c.outlook;
        // Publishes the defaults again, so that the check at the start of the next round finds
        // false, whatever this case left.
        ajustes_central = {};
        PublicarAjustes();
    }
}

// ---- The program's ini file -----------------------------------------------------

class AjustesIni : public ::testing::Test {
protected:
    // Turns the program's folders and its ini to a temporary directory, so the test does not touch
    // the computer's own files. The old folders are kept for TearDown. Both new paths end in a
    // slash because file names are appended to them directly.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        dirAplicacion_ = dir_aplicacion;
        dirFabricante_ = dir_fabricante;
        dir_aplicacion = tmp_.path() + QStringLiteral("/");
        dir_fabricante = tmp_.path() + QStringLiteral("/fabricante/");
        instalacion.tipodatos = kKormant;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/korcentral.ini"));
        ajustes_central = {};
    }
    void TearDown() override
    {
        EstablecerRutaIniPrograma({});
        dir_aplicacion = dirAplicacion_;
        dir_fabricante = dirFabricante_;
        ajustes_central = {};
        PublicarAjustes();
    }
    // Writes KorMant's ini in the application folder, where the restore looks for a forced port.
    // An empty port also clears the check box, which means that nothing is forced.
    void forzarPuerto(const QString& puerto)
    {
        ArchivoIni ini(dir_aplicacion + QStringLiteral("kormant.ini"));
        ini.escribirBool("config", "forzar_puertocom_Checked", !puerto.isEmpty());
        ini.escribir("config", "puertoscom_Text", puerto);
        ASSERT_TRUE(ini.guardar());
    }
    QTemporaryDir tmp_;
    QString dirAplicacion_, dirFabricante_;
};

// Full round trip of the [config] section: the file is first checked key by key, then the working
// copy is reset and restored from it.
TEST_F(AjustesIni, GuardarYRestaurar)
{
    {   // another section of the same file survives the save
        ArchivoIni ini(RutaIniPrograma());
        ini.escribir("FormMain", "Left", "40");
        ASSERT_TRUE(ini.guardar());
    }
    AjustesCentral& a = ajustes_central;
    a.rg_ring = 2;
    a.reconex = false;
    a.intervalo_aut = 1000;
    a.plazo_sms = 20;
    a.check_sim = true;
    a.puertos_no = "COM5, COM7";
    a.baudios = 1;
    a.busy = true;
    a.nodesvios = false;
    a.control_datos = true;
    a.m2m_servidor = "m2m.ejemplo";
    a.horas_eventos = 24;
    a.color_eventos = false;
    a.filtro_reenvios = 1;
    a.alerta_mant_wav = "/sonidos/mant.wav";
    a.label_idioma = "3082";
    const AjustesCentral guardado = a;
    GuardarAjustesIni();

    ArchivoIni ini(RutaIniPrograma());
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer("FormMain", "Left"), "40");
    EXPECT_EQ(ini.leerEntero("config", "rg_ring_ItemIndex"), 2);
    EXPECT_EQ(ini.leer("config", "puertos_no_Text"), "COM5, COM7");
    // The default passed is true, so a missing key would fail the check; the false must really be
    // in the file.
    EXPECT_FALSE(ini.leerBool("config", "Check_reconex_Checked", true));
    EXPECT_EQ(ini.leerEntero("config", "intervalo_aut_Position"), 1000);
    EXPECT_EQ(ini.leer("config", "label_idioma_caption"), "3082");

    ajustes_central = {};
    RestaurarAjustesIni();
    // Read from the published copy, so these checks also show that the restore publishes what it
    // read.
    const AjustesCentral& r = *Ajustes();
    EXPECT_EQ(r.rg_ring, 2);
    EXPECT_FALSE(r.reconex);
    EXPECT_EQ(r.intervalo_aut, 1000);
    EXPECT_EQ(r.plazo_sms, 20);
    EXPECT_TRUE(r.check_sim);
    EXPECT_EQ(r.puertos_no, guardado.puertos_no);
    EXPECT_EQ(r.baudios, 1);
    EXPECT_TRUE(r.busy);
    EXPECT_FALSE(r.nodesvios);
    EXPECT_TRUE(r.control_datos);
    EXPECT_EQ(r.m2m_servidor, "m2m.ejemplo");
    EXPECT_EQ(r.horas_eventos, 24);
    EXPECT_FALSE(r.color_eventos);
    EXPECT_EQ(r.filtro_reenvios, 1);
    EXPECT_EQ(r.alerta_mant_wav, "/sonidos/mant.wav");
    EXPECT_EQ(r.label_idioma, "3082");
    EXPECT_EQ(r.serie_compat, AjustesCentral{}.serie_compat);   // saved as it was

    // Writes the language alone: the ring index saved earlier must still be 2 afterwards. The ini
    // object is loaded again because it holds the file as it was before this call.
    GuardarIdiomaIni("2070");
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer("config", "label_idioma_caption"), "2070");
    EXPECT_EQ(ini.leerEntero("config", "rg_ring_ItemIndex"), 2);
}

// An ini file that is there but cannot be read is noted in the error log and
// leaves the defaults; no save replaces it by the one section it writes (the
// file also holds the windows' placements), nor, until a restore reads it,
// writes the defaults held over it once it reads again; the operator's words
// for the refused save name the file.
TEST_F(AjustesIni, FicheroIlegibleSeAnotaYNoSeReemplaza)
{
    {
        ArchivoIni ini(RutaIniPrograma());
        ini.escribir("FormMain", "Left", "40");
        ini.escribirEntero("config", "rg_ring_ItemIndex", 2);
        ini.escribir("config", "label_idioma_caption", "3082");
        ASSERT_TRUE(ini.guardar());
    }
    // A file that cannot be opened gives an empty array, which also suits an error log that does
    // not exist yet.
    const auto contenido = [](const QString& ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray original = contenido(RutaIniPrograma());
    // The log may already hold entries from earlier tests. Its length in decoded characters is
    // used later to cut off that part, so both readings have to be decoded the same way.
    const QString registroAntes = QString::fromUtf8(contenido(RutaRegistroErrores()));
    {
        const prueba::FicheroIlegible ilegible(RutaIniPrograma());
        // Permissions do not stop every process; root, for example, reads a file whatever its mode
        // bits say. The test would prove nothing then, so it is skipped.
        if (!ilegible.ilegible())
            GTEST_SKIP() << "the test cannot make a file unreadable here";
        EXPECT_FALSE(RestaurarAjustesIni());
        EXPECT_EQ(Ajustes()->rg_ring, AjustesCentral{}.rg_ring);

        ajustes_central.rg_ring = 1;
        QString motivo;
        EXPECT_FALSE(GuardarAjustesIni(&motivo));
        EXPECT_TRUE(motivo.contains(RutaIniPrograma())) << motivo.toStdString();
        EXPECT_TRUE(motivo.startsWith("No se ha podido leer el fichero de configuración")) << motivo.toStdString();
        // Emptied so that the check below sees the message of this call and not the one left by
        // the previous save.
        motivo.clear();
        EXPECT_FALSE(GuardarIdiomaIni("2070", &motivo));
        EXPECT_FALSE(motivo.isEmpty());
    }
    {   // Readable again but not yet restored: the values held are still the
        // defaults, and a save would write them over the computer's own.
        QString motivo;
        // The refusal outlasts its cause: it depends on the last restore having failed, not on
        // whether the file can be read now. A successful RestaurarAjustesIni lifts it, as the end
        // of the test shows.
        EXPECT_FALSE(GuardarAjustesIni(&motivo));
        EXPECT_TRUE(motivo.startsWith("No se ha podido leer el fichero de configuración")) << motivo.toStdString();
        EXPECT_TRUE(motivo.contains(RutaIniPrograma())) << motivo.toStdString();
    }
    // Byte for byte, so that even a rewrite with the same values in another layout would be
    // noticed.
    EXPECT_EQ(contenido(RutaIniPrograma()), original);
    const QString registro = QString::fromUtf8(contenido(RutaRegistroErrores())).mid(registroAntes.size());
    for (const char* rutina : {"RestaurarAjustesIni", "GuardarAjustesIni", "GuardarIdiomaIni"})
        EXPECT_TRUE(registro.contains(QStringLiteral("Error en %1: No se puede leer %2").arg(rutina, RutaIniPrograma())))
            << rutina << ": " << registro.toStdString();

    // Once a restore reads it, the file is read and saved as ever.
    EXPECT_TRUE(RestaurarAjustesIni());
    // The file's 2 replaces the 1 still held from the refused saves.
    EXPECT_EQ(Ajustes()->rg_ring, 2);
    EXPECT_TRUE(GuardarIdiomaIni("2070"));
    ajustes_central.rg_ring = 1;
    // This save writes the language key too, as GuardarYRestaurar shows. The 2070 expected below
    // therefore means that it does not bring back the 3082 read by the restore.
    EXPECT_TRUE(GuardarAjustesIni());
    ArchivoIni ini(RutaIniPrograma());
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer("FormMain", "Left"), "40");
    EXPECT_EQ(ini.leer("config", "label_idioma_caption"), "2070");
    EXPECT_EQ(ini.leerEntero("config", "rg_ring_ItemIndex"), 1);
}

// Values the controls would not take: a position outside its range stays in
// it, a speed index below 0 becomes 0, a missing file keeps the defaults.
TEST_F(AjustesIni, ValoresQueLosControlesNoAdmiten)
{
    // No ini has been written yet, so this restore runs without a file.
    RestaurarAjustesIni();
    EXPECT_EQ(ajustes_central.puertos_no, "COM1, COM2");
    EXPECT_EQ(ajustes_central.intervalo_aut, 725);

    ArchivoIni ini(RutaIniPrograma());
    ini.escribirEntero("config", "intervalo_aut_Position", 50);
    ini.escribirEntero("config", "segundos_sim_Position", 9999);
    ini.escribirEntero("config", "Combo_baudios_ItemIndex", -1);
    ini.escribirEntero("config", "rg_ring_ItemIndex", 7);
    ini.escribir("config", "m2m_servidor_Text", "M2M.Ejemplo.COM");
    ASSERT_TRUE(ini.guardar());
    RestaurarAjustesIni();
    // Positions move to the nearest limit: 50 rises to 550, and 9999 falls to 600. Indexes follow
    // other rules: the speed goes from -1 to 0, while a ring choice of 7, past its list, becomes
    // -1, no selection. The server name is put in lower case.
    EXPECT_EQ(ajustes_central.intervalo_aut, 550);
    EXPECT_EQ(ajustes_central.segundos_sim, 600);
    EXPECT_EQ(ajustes_central.baudios, 0);
    EXPECT_EQ(ajustes_central.rg_ring, -1);
    EXPECT_EQ(ajustes_central.m2m_servidor, "m2m.ejemplo.com");
}

// The port is compared as a whole name and with its case, so COM10 does not hide a missing COM1,
// and com3 does not count as COM3. If the port is already listed or none is forced, the list comes
// back untouched, spaces included; when a port is added, the spaces around the list are trimmed
// first.
TEST(AjustesCentral, FusionPuertoForzado)
{
    const struct {
        const char* lista;
        const char* forzado;
        const char* resultado;
    } casos[] = {
        {"COM1, COM3", "COM3", "COM1, COM3"},
        {"COM1, COM3", "COM4", "COM1, COM3, COM4"},
        {"", "COM4", ", COM4"},
        {"COM1, COM3", "", "COM1, COM3"},
        {"COM1,COM3 ", "COM3", "COM1,COM3 "},
        {"  COM1 ", "COM9", "COM1, COM9"},
        {"COM10", "COM1", "COM10, COM1"},
        {"com3", "COM3", "com3, COM3"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FusionarPuertoForzado(c.lista, c.forzado), QString::fromUtf8(c.resultado)) << c.lista << " + " << c.forzado;
}

// Every restore ends with the merge of KorMant's forced port.
TEST_F(AjustesIni, RestaurarFusionaElPuertoForzado)
{
    forzarPuerto("COM4");
    ArchivoIni ini(RutaIniPrograma());
    ini.escribir("config", "puertos_no_Text", "COM1, COM3");
    ASSERT_TRUE(ini.guardar());
    RestaurarAjustesIni();
    EXPECT_EQ(Ajustes()->puertos_no, "COM1, COM3, COM4");
    RestaurarAjustesIni();   // the stored list had no COM4: the merge is not cumulative
    EXPECT_EQ(Ajustes()->puertos_no, "COM1, COM3, COM4");

    // With nothing forced the COM4 disappears again, because the restore starts from the list in
    // the file and not from the merged one in memory.
    forzarPuerto({});
    RestaurarAjustesIni();
    EXPECT_EQ(Ajustes()->puertos_no, "COM1, COM3");
}


// The report profile exists only on the edition with profiles: the stored
// one when it is in the list, else the installation's current one; the save
// writes the current one when none is chosen.
TEST_F(AjustesBD, PerfilDeInformesSoloEnKorsec)
{
    // The fixture's database stays as it is; the profiles are tested on a second one of the KORSEC
    // kind, opened under its own connection name.
    const QString ruta = tmp_.path() + QStringLiteral("/korsec.fdb");
    prueba::CopiarBaseDatos(ruta, quorvex::S);
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("ajustes_korsec"), ruta, error)) << error.toStdString();
    {
        // The inner block ends the life of this handle before the connection is closed below: Qt
        // expects no QSqlDatabase object to be using a connection when it is removed.
        QSqlDatabase s = QSqlDatabase::database(QStringLiteral("ajustes_korsec"));
        auto sql = [&](const QString& texto) {
            Transaccion t(s);
            Ejecutar(s, texto);
            t.confirmar();
        };
        sql("insert into compprofs (code, name) values (3, 'Tres')");
        sql("insert into compprofs (code, name) values (5, 'Cinco')");
        // The copied database may come with or without a configqx row. Either way the
        // installation's current profile ends up as 5.
        if (ValorUnico(s, "select count(*) from configqx").toInt() == 0)
            sql("insert into configqx (currlogo) values (5)");
        else
            sql("update configqx set currlogo = 5");
        sql("delete from br_config");
        ASSERT_TRUE(ExisteCampo(s, "br_config", "currlogo"));

        instalacion.tipodatos = kKorsec;
        // 0 stands for no profile chosen, so the save writes the current one, 5. The explicit 3
        // that follows is stored as it is.
        ajustes_central.perfil = 0;
        ASSERT_TRUE(GuardarConfig(s, &error)) << error.toStdString();
        EXPECT_EQ(ValorUnico(s, "select currlogo from br_config").toInt(), 5);
        ajustes_central.perfil = 3;
        ASSERT_TRUE(GuardarConfig(s, &error)) << error.toStdString();
        EXPECT_EQ(ValorUnico(s, "select currlogo from br_config").toInt(), 3);

        const struct {
            const char* valor;
            const QString tipo;
            int perfil;
        } casos[] = {
            {"3", kKorsec, 3},
            {"9", kKorsec, 5},      // not in the list: the current profile
            {"null", kKorsec, 5},
            {"3", kKormant, 0},     // the other edition has no profiles
        };
        for (const auto& c : casos) {
            // The value is pasted in as SQL text so that the word null becomes a real NULL; the
            // others are read as numbers.
            sql(QStringLiteral("update br_config set currlogo = ") + QString::fromLatin1(c.valor));
            instalacion.tipodatos = c.tipo;
            // Starts from 0 each time, so that a 3 or a 5 can only come from this load, and the
            // KorMant case shows that the stored 3 was ignored.
            ajustes_central.perfil = 0;
            ASSERT_TRUE(CargarConfig(s, &error)) << error.toStdString();
            EXPECT_EQ(ajustes_central.perfil, c.perfil) << c.valor << " " << c.tipo.toStdString();
        }
        instalacion.tipodatos = kKormant;
    }
    prueba::CerrarConexiones({QStringLiteral("ajustes_korsec")});
}

}  // namespace

}  // namespace central
