/*
 * Checks how the program's settings travel between the TAjustesConfig store, the configqx,
 * br_config and cacc tables, the ini file and the settings form. A typical case plants values in
 * one place, runs the load or save under test, then reads the result back through SQL or a fresh
 * ArchivoIni. Form cases queue a script in dialogos().guiones before calling Mostrar, and the
 * script plays the user by finding widgets by object name and clicking. Ini changes must be
 * written with guardar() before the form or the settings are created, because those read the file.
 * The remaining cases call the daylight-saving calculation and the password rules directly, on a
 * store of their own.
 */
#include "kormant/core/control_acceso.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "platform/archivo_ini.h"
#include "shared/codificacion.h"
#include "shared/mensajes.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {
// Makes a plain 120 x 60 picture, smaller than the 240 x 120 passed to GrabarLogo, so a saved logo
// is expected back at its own size.
QImage config_Imagen(QColor color)
{
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(color);
    return img;
}
}  // namespace

class Configuracion_ : public PruebaShell {
protected:
    // Reads a value straight from the database, so a save is checked without relying on the reader
    // that is its counterpart.
    QVariant valor(const QString& s) { return ValorUnico(db(), s); }
};

TEST_F(Configuracion_, PrimerArranqueConValoresPorDefecto)
{
    // Zeros and nulls stand for an installation that was never configured; the defaults below have
    // to replace them.
    sql("update configqx set workdays = 0, almax = 0, almin = 0, caltcode = null, waltcode = null");
    TAjustesConfig c;
    ArchivoIni ini(RutaIniPrograma());
    CrearAjustes(c, db(), ini);
    // Days are bits starting with Monday as 1, so Monday to Friday is 1 + 2 + 4 + 8 + 16 = 31.
    EXPECT_EQ(c.BitsDiasLaborables(), 31) << "Monday to Friday";
    EXPECT_EQ(c.horas_max, QTime(6, 0));
    EXPECT_EQ(c.horas_min, QTime(8, 0));
    EXPECT_EQ(c.puerto_udp, QStringLiteral("6601"));
    EXPECT_EQ(c.Edit_codigo_cli, QStringLiteral("Código alt."));
    EXPECT_EQ(c.DirectorioGSM, dir_fabricante + QStringLiteral("CapturasGSM"));
    EXPECT_TRUE(QFileInfo(c.DirectorioGSM).isDir());
    EXPECT_EQ(c.pass_admin, QStringLiteral("pelcruna"));
    EXPECT_EQ(c.label_h_ultbackup, QStringLiteral("Nunca"));
    EXPECT_TRUE(ajustes.formulario_config_existe);
    // CrearAjustes also fills the shared ajustes and instalacion objects, so they have to agree
    // with the store it was given.
    EXPECT_EQ(ajustes.cambiar_utc, c.cambiar_utc);
    EXPECT_EQ(instalacion.utc, c.utc);
    // The summer change falls on the last Sunday of March, the winter one of October.
    EXPECT_EQ(c.fecha_iv.dayOfWeek(), Qt::Sunday);
    EXPECT_EQ(c.fecha_iv.month(), 3);
    // A week after the last Sunday of March is already April: 26 March 2017 plus 7 days is 2
    // April. An earlier Sunday would still give month 3.
    EXPECT_GT(c.fecha_iv.addDays(7).month(), 3);
    EXPECT_EQ(c.fecha_vi.month(), 10);
    // The change happens at 01:00 UTC, so the local hour is utc + 1, wrapped into 0 to 23. With
    // utc = 1 it is 26 % 24 = 2; with utc = -3 it is 22. The second + 24 and % 24 keep the result
    // non-negative, as % keeps the sign of its left operand in C++.
    EXPECT_EQ(c.hora_iv.hour(), ((c.utc + 25) % 24 + 24) % 24);
}

// The "Datos" page names the server only when there is one: a database file
// opened by the program itself has neither server nor port.
TEST_F(Configuracion_, OrigenDeDatosLocalSinServidorNiPuerto)
{
    // instalacion outlives the test, so its path is kept here and put back at the end. The loop
    // uses EXPECT and not ASSERT, because a failed ASSERT would return before the path is
    // restored.
    const QString antes = instalacion.rutadatos;
    ArchivoIni ini(RutaIniPrograma());
    const struct {
        // The path to open, then the three labels expected from it. In the second row the server
        // is the text before the slash, the port lies between slash and colon, and the rest is the
        // file.
        const char *ruta, *servidor, *puerto, *datos;
    } casos[] = {{"/srv/korvanel/KORMANT.FDB", "Ninguno (fichero local)", "-", "/srv/korvanel/KORMANT.FDB"},
                 {"central/3051:/srv/korvanel/KORMANT.FDB", "central", "3051", "/srv/korvanel/KORMANT.FDB"}};
    for (const auto& caso : casos) {
        instalacion.rutadatos = QString::fromUtf8(caso.ruta);
        TAjustesConfig c;
        CrearAjustes(c, db(), ini);
        EXPECT_EQ(c.label_serv, QString::fromUtf8(caso.servidor)) << caso.ruta;
        EXPECT_EQ(c.Label_port, QString::fromUtf8(caso.puerto)) << caso.ruta;
        EXPECT_EQ(c.label_datos, QString::fromUtf8(caso.datos)) << caso.ruta;
    }
    instalacion.rutadatos = antes;
}

// Needs no database: BuscaCambioHorario works from the utc of the store it receives and the year,
// and leaves the dates and hours in that same store.
TEST(CambioHorario, HorasDelCambioSegunLaZona)
{
    TAjustesConfig c;
    c.utc = 1;
    BuscaCambioHorario(c, 2017);
    EXPECT_EQ(c.fecha_iv, QDate(2017, 3, 26));
    EXPECT_EQ(c.hora_iv, QTime(2, 0));
    EXPECT_EQ(c.fecha_vi, QDate(2017, 10, 29));
    // The end of summer time is read on the summer clock, one hour ahead: 01:00 UTC + 1 for the
    // zone + 1 for summer = 3.
    EXPECT_EQ(c.hora_vi, QTime(3, 0));
    // A far western zone makes the hour wrap: 1 - 11 = -10, which becomes 14, and 15 on the summer
    // clock.
    c.utc = -11;
    BuscaCambioHorario(c, 2024);
    EXPECT_EQ(c.fecha_iv, QDate(2024, 3, 31));
    EXPECT_EQ(c.hora_iv, QTime(14, 0));
    EXPECT_EQ(c.hora_vi, QTime(15, 0));
}

TEST_F(Configuracion_, ElIniDelEquipoIdaYVuelta)
{
    // The values go from a to disk and from there to b. The two stores share nothing else, so a
    // field left out of either direction keeps b's initial value and shows up as a difference when
    // that differs from a's.
    TAjustesConfig a;
    a.Check_BorrarLector = false;
    a.cambiar_utc = false;
    a.fecha_iv = QDate(2030, 3, 31);
    a.hora_iv = QTime(4, 0);
    a.utc = -3;
    a.diferencia_sincro = 17;
    a.Check_sincro_serv = true;
    a.sincro_serv = QStringLiteral("hora.ejemplo.es");
    a.Check_no_puertos = true;
    a.puerto_udp = QStringLiteral("7001");
    // The list of ports, the chosen one and the hint are separate entries; the choice and the hint
    // differ here so that a mix-up between them is noticed.
    a.puertoscom_Items = {QStringLiteral("COM1"), QStringLiteral("COM4")};
    a.puertoscom = QStringLiteral("COM4");
    a.puertoscom_Hint = QStringLiteral("COM1");
    a.forzar_puertocom = true;
    a.Check_off = true;
    a.dias_copiaseg = 12;
    a.Check_logo_ajustar = true;
    a.Label_ruta_imag = QStringLiteral("/home/x/imágenes");
    a.Label_idioma = QStringLiteral("2057");
    a.check_traslados = false;
    a.traslado_margendef = 55;
    a.Check_asistente_inicio = false;
    a.check_alerta_servicios_contratados = true;
    a.dias_check_act = 0;
    a.fecha_check_act = QStringLiteral("03/02/2025");
    a.Check_rele = false;
    ArchivoIni ini(RutaIniPrograma());
    // GuardarIni puts the values into the ArchivoIni object; the file itself changes with
    // guardar().
    a.GuardarIni(ini);
    ASSERT_TRUE(ini.guardar());

    // A second object loaded from disk, so the checks see what was written and not what is still
    // in memory.
    ArchivoIni leido(RutaIniPrograma());
    ASSERT_TRUE(leido.cargar());
    // Keys are the field name plus a suffix for the kind of value, such as _Checked, _Text or
    // _Position. Other tests here write the same keys by hand, so renaming one breaks them as well
    // as existing ini files.
    EXPECT_TRUE(leido.leerBool("Formconfig", "Check_off_Checked"));
    EXPECT_EQ(leido.leer("Formconfig", "puerto_udp_Text"), QStringLiteral("7001"));
    TAjustesConfig b;
    b.CargarIni(leido);
    EXPECT_EQ(b.Check_BorrarLector, a.Check_BorrarLector);
    EXPECT_EQ(b.cambiar_utc, a.cambiar_utc);
    EXPECT_EQ(b.fecha_iv, a.fecha_iv);
    EXPECT_EQ(b.hora_iv, a.hora_iv);
    EXPECT_EQ(b.utc, a.utc);
    EXPECT_EQ(b.diferencia_sincro, a.diferencia_sincro);
    EXPECT_EQ(b.sincro_serv, a.sincro_serv);
    EXPECT_EQ(b.Check_no_puertos, a.Check_no_puertos);
    EXPECT_EQ(b.puerto_udp, a.puerto_udp);
    EXPECT_EQ(b.puertoscom_Items, a.puertoscom_Items);
    EXPECT_EQ(b.puertoscom, a.puertoscom);
    EXPECT_EQ(b.puertoscom_Hint, a.puertoscom_Hint);
    EXPECT_EQ(b.forzar_puertocom, a.forzar_puertocom);
    EXPECT_EQ(b.dias_copiaseg, a.dias_copiaseg);
    EXPECT_EQ(b.Check_logo_ajustar, a.Check_logo_ajustar);
    EXPECT_EQ(b.Label_ruta_imag, a.Label_ruta_imag);
    EXPECT_EQ(b.Label_idioma, a.Label_idioma);
    EXPECT_EQ(b.check_traslados, a.check_traslados);
    EXPECT_EQ(b.traslado_margendef, a.traslado_margendef);
    EXPECT_EQ(b.Check_asistente_inicio, a.Check_asistente_inicio);
    EXPECT_EQ(b.check_alerta_servicios_contratados, a.check_alerta_servicios_contratados);
    EXPECT_EQ(b.dias_check_act, a.dias_check_act);
    EXPECT_EQ(b.fecha_check_act, a.fecha_check_act);
    EXPECT_EQ(b.Check_rele, a.Check_rele);
    // Values kept only in the database, or nowhere, are not in the ini.
    EXPECT_FALSE(leido.existeClave("Formconfig", "Check_no_Logo_Checked"));
    EXPECT_FALSE(leido.existeClave("Formconfig", "horas_max_Time"));

    // Out-of-range numbers from a hand-edited file are brought into range.
    leido.escribir("Formconfig", "utc_Position", "40");
    leido.escribir("Formconfig", "dias_copiaseg_Position", "abc");
    TAjustesConfig c;
    c.CargarIni(leido);
    EXPECT_EQ(c.utc, 11);
    EXPECT_EQ(c.dias_copiaseg, 7);
}

TEST_F(Configuracion_, LosValoresDeLaInstalacionIdaYVuelta)
{
    TAjustesConfig a;
    a.horas_max = QTime(5, 30);
    a.horas_min = QTime(7, 45);
    // The apostrophes would break an SQL statement built by plain concatenation, and the accents
    // test the text encoding on the way in and out.
    a.Edit_codigo_cli = QStringLiteral("Cód. cliente 'A'");
    a.Edit_codigo_op = QStringLiteral("Nº empleado");
    a.combo_municipio = 28079;
    a.check_traslados = false;
    // Bits 1 + 4 + 64, so days with gaps between them have to survive and not just a run of days.
    a.MarcarDiasLaborables(0b1000101);   // Monday, Wednesday, Sunday
    a.DirectorioGSM = tmp_.path() + QStringLiteral("/gsm");
    a.logo = config_Imagen(Qt::red);
    // Marks the picture as changed for GrabarLogo, which lowers the flag again once the save has
    // succeeded.
    a.logo_modificado = true;
    // Bits 1 and 4 of the three placement options, leaving 2 off; 7 would be all three.
    a.MarcarBitsLogo(5);
    ASSERT_TRUE(GrabarDatosGen(a, db()));
    ASSERT_TRUE(GrabarDatosCaptura(a, db()));   // no br_config row yet: created
    ASSERT_TRUE(GrabarDiasLaborables(a, db()));
    ASSERT_TRUE(GrabarLogo(a, db(), 240, 120));
    EXPECT_FALSE(a.logo_modificado);

    TAjustesConfig b;
    LeerDatosGen(b, db());
    EXPECT_EQ(b.horas_max, a.horas_max);
    EXPECT_EQ(b.horas_min, a.horas_min);
    EXPECT_EQ(b.Edit_codigo_cli, a.Edit_codigo_cli);
    EXPECT_EQ(b.Edit_codigo_op, a.Edit_codigo_op);
    EXPECT_EQ(b.combo_municipio, 28079);
    EXPECT_FALSE(b.check_traslados);
    EXPECT_EQ(b.BitsDiasLaborables(), 0b1000101);
    EXPECT_EQ(b.DirectorioGSM, a.DirectorioGSM);
    EXPECT_EQ(b.BitsLogo(), 5);
    ASSERT_FALSE(b.logo.isNull());
    EXPECT_EQ(b.logo.size(), a.logo.size());
    // The tolerance of 8 leaves room for the small colour shifts of lossy image compression.
    EXPECT_NEAR(qRed(b.logo.pixel(10, 10)), 255, 8);
    // Times are stored as decimal hours: 7:45 is 7 + 45/60 = 7.75.
    EXPECT_DOUBLE_EQ(valor("select almin from configqx").toDouble(), 7.75);
    EXPECT_EQ(valor("select count(*) from br_config").toInt(), 1);
    // br_config created by KorMant carries KorCentral's defaults, not nulls.
    EXPECT_EQ(TextoBD(valor("select smsalert from br_config")), QStringLiteral("T"));

    // Emptied captions and an unchosen city leave the stored values alone;
    // a removed logo is removed.
    b.Edit_codigo_cli.clear();
    b.combo_municipio = 0;
    b.logo = QImage();
    // A null picture together with the raised flag is what asks for the stored logo to be cleared.
    b.logo_modificado = true;
    ASSERT_TRUE(GrabarDatosGen(b, db()));
    ASSERT_TRUE(GrabarLogo(b, db(), 240, 120));
    EXPECT_EQ(TextoBD(valor("select caltcode from configqx")), a.Edit_codigo_cli);
    EXPECT_EQ(valor("select citycode from configqx").toInt(), 28079);
    EXPECT_TRUE(valor("select logo from configqx").isNull());
}

TEST_F(Configuracion_, SinLogoGuardadoSeTomaElLogoPorDefecto)
{
    // The picture must be in the program's directory before LeerDatosGen runs, since that is where
    // it looks when the table has no logo.
    ASSERT_TRUE(config_Imagen(Qt::blue).save(dir_aplicacion + QStringLiteral("logokor.bmp")));
    TAjustesConfig c;
    LeerDatosGen(c, db());
    EXPECT_FALSE(c.logo.isNull());
    EXPECT_EQ(c.BitsLogo(), 7) << "centred, stretched and proportional";
    // The default picture is stored by the next save although the test itself has not marked the
    // logo as changed.
    ASSERT_TRUE(GrabarLogo(c, db(), 240, 120));
    EXPECT_EQ(valor("select logosett from configqx").toInt(), 7);
    EXPECT_FALSE(valor("select logo from configqx").isNull());
}

TEST_F(Configuracion_, ElIniGanaAlValorDeLaBaseDeDatos)
{
    QByteArray jpeg;
    {
        // QBuffer writes into jpeg itself; the inner block ends its life before the bytes are
        // handed to the update.
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        ASSERT_TRUE(config_Imagen(Qt::green).save(&b, "JPEG"));
    }
    // The database values are set against the ini ones on purpose: journeys is off here and on in
    // the file, and logosett has just bit 1.
    sql("update configqx set journeys = 'F', logosett = 1, logo = ?", {jpeg});
    ArchivoIni ini(RutaIniPrograma());
    ini.escribirBool("Formconfig", "check_traslados_Checked", true);
    ini.escribirBool("Formconfig", "Check_logo_prop_Checked", true);
    ASSERT_TRUE(ini.guardar());
    // Loads both sources, the ini file last in effect, so the file has to be on disk by now.
    CrearFormularioConfig(nullptr);
    EXPECT_TRUE(Configuracion().check_traslados);
    EXPECT_TRUE(Formconfig->findChild<QCheckBox*>("check_traslados")->isChecked());
    // Stands in for the user while Mostrar runs: it presses the accept button and hands back the
    // dialog's result. It must be queued before Mostrar is called.
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QPushButton*>("boton_ok")->click();
        return d.result();
    }};
    Formconfig->Mostrar();
    EXPECT_EQ(TextoBD(valor("select journeys from configqx")), QStringLiteral("T"));
    // The ini adds the proportional bit to the one from the database, 1 + 4 = 5; options the file
    // does not mention keep their stored state.
    EXPECT_EQ(valor("select logosett from configqx").toInt(), 5);
}

// The start prepares the settings without building the form: the store holds
// the database's and the computer's values (the access settings too), the
// program's close writes them with the form's placement as it was, and the
// form built when first asked for shows what the store holds by then.
TEST_F(Configuracion_, ElFormularioSeConstruyeCuandoSePideConLosValoresDelArranque)
{
    sql("update cacc set onoff = 'T', padm = " + LiteralContrasena("jefe2024"));
    {
        ArchivoIni ini(RutaIniPrograma());
        ini.escribirBool("Formconfig", "Check_off_Checked", true);
        // Left and Width are given but Top and Height are not, so the later save has to keep the
        // first two and fill in 0 and 600 for the others.
        ini.escribirEntero("Formconfig", "Left", 40);
        ini.escribirEntero("Formconfig", "Width", 900);
        ASSERT_TRUE(ini.guardar());
    }
    int construidos = 0;
    // The callback runs when the form gets built, so the counter tells both that nothing was built
    // at the start and that it later happened once.
    PrepararConfiguracion(nullptr, [&construidos](TFormconfig&) { ++construidos; });
    EXPECT_EQ(Formconfig, nullptr);
    EXPECT_TRUE(Configuracion().Check_off);
    // Reads the access settings into the store with no form present; Formconfig must still be null
    // afterwards.
    ASSERT_TRUE(LeerDatosCAccesoConfig());
    EXPECT_TRUE(Configuracion().check_acceso);
    EXPECT_EQ(Configuracion().pass_admin, QStringLiteral("jefe2024"));
    EXPECT_EQ(Formconfig, nullptr);

    // Changed after loading, so finding 9 in the file and on the form proves that both take the
    // current store and not the values read at the start.
    Configuracion().dias_copiaseg = 9;
    GuardarIniConfig();
    {
        // Loaded anew from disk to see what GuardarIniConfig wrote.
        ArchivoIni ini(RutaIniPrograma());
        ASSERT_TRUE(ini.cargar());
        EXPECT_TRUE(ini.leerBool("Formconfig", "Check_off_Checked"));
        EXPECT_EQ(ini.leerEntero("Formconfig", "dias_copiaseg_Position"), 9);
        EXPECT_EQ(ini.leerEntero("Formconfig", "Left"), 40);
        EXPECT_EQ(ini.leerEntero("Formconfig", "Top"), 0);
        EXPECT_EQ(ini.leerEntero("Formconfig", "Width"), 900);
        EXPECT_EQ(ini.leerEntero("Formconfig", "Height"), 600);
    }

    TFormconfig* f = FormularioConfig();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, Formconfig);
    EXPECT_EQ(FormularioConfig(), f) << "built once";
    EXPECT_EQ(construidos, 1);
    EXPECT_TRUE(f->findChild<QCheckBox*>("Check_off")->isChecked());
    EXPECT_EQ(f->findChild<QSpinBox*>("dias_copiaseg")->value(), 9);
    EXPECT_TRUE(f->check_acceso->isChecked());
    EXPECT_EQ(f->pass_admin->text(), QStringLiteral("jefe2024"));
    // The placement in the ini is applied when the form is built, however late that is.
    EXPECT_EQ(f->width(), 900);
}

// A change on the form is in the store at once, and closing the form writes
// the computer's values to disk without waiting for the program to end.
TEST_F(Configuracion_, CerrarElFormularioGuardaElIniYLaBaseDeDatos)
{
    CrearFormularioConfig(nullptr);
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QCheckBox*>("Check_off")->setChecked(true);
        // The script works on the widgets alone and leaves the store untouched, so the values
        // checked after Mostrar must have passed from the form to the store.
        d.findChild<QSpinBox*>("diferencia_sincro")->setValue(9);
        d.findChild<QCheckBox*>("sabado")->setChecked(true);
        d.findChild<QLineEdit*>("Edit_codigo_op")->setText("Legajo");
        d.findChild<QPushButton*>("boton_ok")->click();
        return d.result();
    }};
    EXPECT_EQ(Formconfig->Mostrar(), int(QDialog::Accepted));
    EXPECT_TRUE(Configuracion().Check_off);
    EXPECT_EQ(Configuracion().diferencia_sincro, 9);
    ArchivoIni ini(RutaIniPrograma());
    ASSERT_TRUE(ini.cargar());
    EXPECT_TRUE(ini.leerBool("Formconfig", "Check_off_Checked"));
    EXPECT_EQ(ini.leerEntero("Formconfig", "diferencia_sincro_Position"), 9);
    // Saturday is bit 32, added to the 31 of Monday to Friday.
    EXPECT_EQ(valor("select workdays from configqx").toInt(), 31 + 32);
    EXPECT_EQ(TextoBD(valor("select waltcode from configqx")), QStringLiteral("Legajo"));
}

TEST_F(Configuracion_, UnGuardadoQueFallaNoImpideLosDemas)
{
    CrearFormularioConfig(nullptr);
    Configuracion().check_acceso = true;
    Configuracion().horas_min = QTime(9, 0);
    // Makes the access save fail while configqx stays usable. The 9:00 set above must still arrive
    // there as 9.0.
    sql("drop table cacc");
    // Starts from an empty log, so the message found below comes from this test.
    QFile::remove(RutaRegistroErrores());
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QPushButton*>("boton_ok")->click();
        return d.result();
    }};
    Formconfig->Mostrar();
    EXPECT_DOUBLE_EQ(valor("select almin from configqx").toDouble(), 9.0);
    QFile log(RutaRegistroErrores());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Error en GrabarDatosCAcceso: La tabla no existe."));
}

TEST(Contrasenas, LongitudYCaracteres)
{
    // Three passwords and the full message expected, empty when they are acceptable. Each wrong
    // password adds a line, then a blank line and the general rule follow. In the third row the
    // operator's has 3 characters and the capturer's 21, so both are named; in the last the length
    // is fine but the Cyrillic letters cannot be encoded, which gives a different text.
    const struct {
        const char *adm, *op, *cap;
        const char* mensaje;
    } casos[] = {
        {"pelcruna", "pelcruna", "pelcruna", ""},
        {"", "abcd", "12345678901234567890", ""},   // empty and 4 to 20 are fine
        {"pelcruna", "abc", "123456789012345678901",
         "La contraseña de Operador tiene una longitud incorrecta.\r\nLa contraseña de Capturador tiene una longitud incorrecta."
         "\r\n\r\nLas contraseñas deben tener entre 4 y 20 caracteres."},
        {"x", "pelcruna", "pelcruna", "La contraseña de Administrador tiene una longitud incorrecta.\r\n\r\nLas contraseñas deben tener entre 4 y 20 caracteres."},
        {"пароль12", "pelcruna", "pelcruna", "No se puede encriptar correctamente la contraseña de Administrador\r\n\r\nDebe escribir otra."},
    };
    for (const auto& k : casos) {
        TAjustesConfig c;
        // Decoding from UTF-8 makes the length count characters and not bytes; the Cyrillic
        // password has 8 characters but 14 bytes.
        c.pass_admin = QString::fromUtf8(k.adm);
        c.pass_oper = QString::fromUtf8(k.op);
        c.pass_cap = QString::fromUtf8(k.cap);
        EXPECT_EQ(ErroresContrasenas(c), QString::fromUtf8(k.mensaje)) << k.adm << "/" << k.op << "/" << k.cap;
    }
}

TEST_F(Configuracion_, ContrasenasErroneasDejanElFormularioAbiertoSinGuardar)
{
    CrearFormularioConfig(nullptr);
    // Cast to a binary blob to get the stored bytes as they are, without character set conversion,
    // since a scrambled password need not be valid text.
    const QVariant antes = valor("select cast(pop as blob sub_type 0) from cacc");
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QLineEdit*>("pass_oper")->setText("abc");
        d.findChild<QCheckBox*>("check_ver_pass")->setChecked(true);
        d.findChild<QPushButton*>("boton_ok")->click();
        const int r = d.result();
        // click() runs the closing code before it returns, so its effects can be checked right
        // here, inside the script.
        EXPECT_FALSE(d.findChild<QCheckBox*>("check_ver_pass")->isChecked()) << "passwords hidden again on closing";
        EXPECT_EQ(d.findChild<QLineEdit*>("pass_oper")->echoMode(), QLineEdit::Password);
        return r;
    }};
    // A QDialog reports Rejected until it is accepted, so this result shows that the wrong
    // password stopped the acceptance.
    EXPECT_EQ(Formconfig->Mostrar(), int(QDialog::Rejected));
    EXPECT_EQ(textosMensajes(), QStringList{"La contraseña de Operador tiene una longitud incorrecta.\r\n\r\n"
                                            "Las contraseñas deben tener entre 4 y 20 caracteres."});
    EXPECT_EQ(valor("select cast(pop as blob sub_type 0) from cacc"), antes);
}

// Same fixture under its own suite name; it has no valor helper, so these tests call ValorUnico
// themselves.
class ControlAcceso : public PruebaShell {};

TEST_F(ControlAcceso, ContrasenasYDerechosIdaYVuelta)
{
    TAjustesConfig a;
    a.check_acceso = true;
    a.pass_admin = QStringLiteral("µAdmin€ñ");   // 'µ' scrambles to a zero byte
    a.pass_oper = QString();
    // The inner and trailing spaces must come back too, so trimming on either side would be
    // noticed.
    a.pass_cap = QStringLiteral("capt 1 ");
    // Each right is set to the opposite of its default, so one that is not saved or not read back
    // cannot match by chance.
    for (const DerechoAcceso& d : DerechosAcceso())
        a.derechos[QLatin1String(d.nombre)] = !d.porDefecto;
    ASSERT_TRUE(GrabarDatosCAcceso(a, db()));
    // Stored scrambled, never in clear.
    const QByteArray padm = ValorUnico(db(), "select cast(padm as blob sub_type 0) from cacc").toByteArray();
    EXPECT_EQ(padm, CodificarContrasena(a.pass_admin));
    EXPECT_FALSE(padm.contains("Admin"));
    // Empty and null mean different things: a null column is a password that was never saved and
    // gets the default one on reading, while an empty text is a deliberate blank.
    EXPECT_FALSE(ValorUnico(db(), "select cast(pop as blob sub_type 0) from cacc").isNull()) << "an empty password is an empty text";

    TAjustesConfig b;
    // Filled in beforehand so that the blank operator password has to be read from the table; with
    // a fresh store it might be blank anyway.
    b.pass_admin = b.pass_oper = b.pass_cap = QStringLiteral("pelcruna");
    LeerDatosCAcceso(b, db());
    EXPECT_TRUE(b.check_acceso);
    EXPECT_EQ(b.pass_admin, a.pass_admin);
    EXPECT_EQ(b.pass_oper, QString());
    EXPECT_EQ(b.pass_cap, a.pass_cap);
    EXPECT_EQ(b.derechos, a.derechos);
}

// With access control off the stored passwords and rights survive a save.
TEST_F(ControlAcceso, ApagadoConservaContrasenasYDerechos)
{
    // LiteralContrasena supplies the scrambled password as an SQL literal, so it is joined into
    // the statement without quotes of its own.
    sql("update cacc set onoff = 'F', padm = " + LiteralContrasena("jefe2024") + ", pop = " + LiteralContrasena("turno22") + ", pcap = "
        + LiteralContrasena("") + ", check_op_turnos = 'T', check_op_servicios = 'F'");
    CrearFormularioConfig(nullptr);
    Formconfig->LeerDatosCAcceso();
    EXPECT_FALSE(Configuracion().check_acceso);
    // Accepts without touching anything, so a difference in cacc afterwards would be the work of
    // the save itself.
    dialogos().guiones = {[](QDialog& d) {
        d.findChild<QPushButton*>("boton_ok")->click();
        return d.result();
    }};
    Formconfig->Mostrar();
    EXPECT_EQ(DecodificarContrasena(ValorUnico(db(), "select cast(padm as blob sub_type 0) from cacc").toByteArray()), QStringLiteral("jefe2024"));
    EXPECT_EQ(DecodificarContrasena(ValorUnico(db(), "select cast(pop as blob sub_type 0) from cacc").toByteArray()), QStringLiteral("turno22"));
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select check_op_turnos from cacc")), QStringLiteral("T"));
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select check_op_servicios from cacc")), QStringLiteral("F"));
}

TEST_F(ControlAcceso, NuncaGuardadasTomanLaContrasenaPorDefectoDelAjuste)
{
    ArchivoIni ini(RutaIniPrograma());
    // The default password is itself a setting, and has to be on disk before the form and the
    // access settings are read.
    ini.escribir("config", "contrasena_defecto", "inicial9");
    ASSERT_TRUE(ini.guardar());
    CrearFormularioConfig(nullptr);
    Formconfig->LeerDatosCAcceso();   // the seeded row has no passwords yet
    EXPECT_EQ(Configuracion().pass_admin, QStringLiteral("inicial9"));
    EXPECT_EQ(Configuracion().pass_cap, QStringLiteral("inicial9"));
}

TEST_F(ControlAcceso, UnDerechoSinColumnaSeAnadeYSeGuarda)
{
    sql("alter table cacc drop check_cap_eth");
    sql("update cacc set check_cap_gsm = 'F'");
    // Confirms that the column is really gone; otherwise the save would prove nothing about adding
    // it.
    ASSERT_FALSE(ExisteCampo(db(), "cacc", "check_cap_eth"));
    TAjustesConfig a;
    a.derechos["check_cap_eth"] = true;
    a.derechos["check_cap_gsm"] = true;
    ASSERT_TRUE(GrabarDatosCAcceso(a, db()));
    // Asked for in upper case here and in lower case above: the lookup must not depend on case, as
    // Firebird keeps unquoted names in upper case.
    EXPECT_TRUE(ExisteCampo(db(), "CACC", "CHECK_CAP_ETH"));
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select check_cap_eth from cacc")), QStringLiteral("T"));
    // The right whose column already existed must be stored by the same save that adds the missing
    // one.
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select check_cap_gsm from cacc")), QStringLiteral("T"));
}

TEST_F(ControlAcceso, UnaColumnaDeUnCaracterConNombreDeCasillaSeLee)
{
    // The column has the name of an ordinary check box setting, not of an access right, and
    // LeerDatosCAcceso still takes it into the store.
    sql("alter table cacc add Check_off DBOOL");
    sql("update cacc set onoff = 'T', Check_off = 'T'");
    TAjustesConfig c;
    LeerDatosCAcceso(c, db());
    EXPECT_TRUE(c.Check_off);
    ASSERT_TRUE(GrabarDatosCAcceso(c, db()));
    // The store and the column now differ, so a save that wrote this field would turn the column
    // to F.
    c.Check_off = false;
    ASSERT_TRUE(GrabarDatosCAcceso(c, db()));
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select check_off from cacc")), QStringLiteral("T")) << "read, never written back";
}

// A failing save reports through the developer alert, whose text goes to the
// error log outside developer mode: no password may reach it.
TEST_F(ControlAcceso, LaContrasenaNoApareceEnElRegistroDeErrores)
{
    QFile::remove(RutaRegistroErrores());
    TAjustesConfig c;
    c.pass_admin = QStringLiteral("ZzSecretoMuyLargo123456789");   // longer than the column
    // Called directly, without the form closing that applies the length rule, so the database is
    // what refuses the value.
    EXPECT_FALSE(GrabarDatosCAcceso(c, db()));
    QFile log(RutaRegistroErrores());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray texto = log.readAll();
    // Shows that the failure was logged at all; without it the two absence checks below would pass
    // on an unrelated log.
    EXPECT_TRUE(texto.contains("GrabarDatosCAcceso"));
    EXPECT_FALSE(texto.contains("ZzSecreto"));
    // The scrambled form must stay out as well, because DecodificarContrasena turns it back into
    // the password.
    EXPECT_FALSE(texto.contains(CodificarContrasena(c.pass_admin)));
}

// The offset kept on this computer is the one capture sessions are written with.
TEST_F(Configuracion_, LaHoraLocalDelIniLlegaALaInstalacion)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.escribirEntero("Formconfig", "utc_Position", 3);
    ASSERT_TRUE(ini.guardar());
    // Set to a different offset first, so the 3 found afterwards can come only from loading the
    // ini.
    instalacion.utc = 0;
    CrearFormularioConfig(nullptr);
    EXPECT_EQ(Configuracion().utc, 3);
    EXPECT_EQ(instalacion.utc, 3);
}
