/*
 * Checks the settings wizard at two levels: free functions behind its pages run over tables of
 * input and expected output, and the wizard and its child windows are driven by widget name on a
 * real test database. The fixture sets program-wide state (settings, ini path, mail options,
 * scripted dialogs) before each test and puts it back after. Answers are queued in
 * DialogosGuionados before the click that opens a question. Results are then read from the
 * wizard's own copy (Edicion()), the published settings (Ajustes()) and the database. Steps inside
 * a test build on one another, so their order matters.
 */
#include "korcentral/shell/form_config.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/form_descarga_masiva.h"
#include "korcentral/shell/form_mensajes.h"
#include "korcentral/shell/form_regla_desvio.h"
#include "korcentral/shell/form_sonidos.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/registro_central.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/campos_hora_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/fichero_ilegible.h"
#include "tests/support/fila_retenida.h"
#include "tests/support/servidor_pop3_prueba.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace central {

// ---- the pages' rules, without a window -----------------------------------------

TEST(ConfigCentral, ReglasDeLosCamposDeLasPaginas)
{
    // Typed port lists and the form they must come out in. Stray commas at either end disappear,
    // outer blanks are trimmed and the ports are joined with a comma and a space, so ",COM1, COM2"
    // becomes "COM1, COM2". An empty field stays empty.
    const struct {
        const char* entrada;
        const char* salida;
    } puertos[] = {
        {"COM1,COM2,", "COM1, COM2"},
        {",COM1, COM2", "COM1, COM2"},
        {" COM1 ", "COM1"},
        {"", ""},
    };
    for (const auto& c : puertos)
        EXPECT_EQ(NormalizarPuertosNo(QString::fromLatin1(c.entrada)), QString::fromLatin1(c.salida)) << c.entrada;

    // The sending test's port check, before any address is asked.
    const struct {
        // Text rather than a number, because the field can hold anything: "abc" and "" must give
        // the same message as "0".
        const char* puerto;
        // Position in the encryption combo. 0 is no encryption; 465 is the port proposed for 1 and
        // 587 the one proposed for 2.
        int encriptacion;
        // Empty when the port is accepted. An unusable number is reported whatever the encryption
        // ("abc" with 2), while 587 and 465 are refused only because they come with 0; port 25
        // with 0 passes.
        const char* fallo;
    } smtp[] = {
        {"587", 0, "Port number not allowed for non encrypted connections"},
        {"465", 0, "Port number not allowed for non encrypted connections"},
        {"587", 2, ""},
        {"465", 1, ""},
        {"25", 0, ""},
        {"0", 0, "Incorrect port number"},
        {"abc", 2, "Incorrect port number"},
        {"", 0, "Incorrect port number"},
    };
    for (const auto& c : smtp)
        EXPECT_EQ(ComprobarPuertoSmtp(QString::fromLatin1(c.puerto), c.encriptacion), QString::fromLatin1(c.fallo)) << c.puerto;
    // An empty first argument means that no port has been typed yet, the only case here in which
    // the encryption decides the proposal.
    EXPECT_EQ(PuertoSmtpPropuesto({}, 2), "587");
    EXPECT_EQ(PuertoSmtpPropuesto({}, 1), "465");
    EXPECT_EQ(PuertoSmtpPropuesto("2525", 2), "2525");   // a port typed stays
    // The mailbox has one port for both encrypted kinds, 995 for 1 and for 2, unlike the sending
    // account, which tells them apart.
    EXPECT_EQ(PuertoPopPropuesto({}, 1), "995");
    EXPECT_EQ(PuertoPopPropuesto({}, 2), "995");
    EXPECT_EQ(PuertoPopPropuesto({}, 0), "110");

    int minimo = 0, maximo = 0;
    // The lower end is a third of the daily limit and the upper end nine tenths: 150 gives 50 and
    // 135. The wizard applies the same range to its spin box, where a limit of 300 gives 100 and
    // 270.
    RangoAlertaSMS(150, minimo, maximo);
    EXPECT_EQ(minimo, 50);
    EXPECT_EQ(maximo, 135);
    // A third of 2 would round down to 0, so the lower end is held at 1.
    RangoAlertaSMS(2, minimo, maximo);
    EXPECT_EQ(minimo, 1);

    // The 24 zones run from -12 to +11. A zone outside them, such as 12 or -13, gives index -1,
    // which must not be passed to at(): QList requires a valid index there.
    EXPECT_EQ(ZonasHorarias().size(), 24);
    EXPECT_EQ(ZonasHorarias().at(IndiceZonaHoraria(1)), "GMT +1");
    EXPECT_EQ(ZonasHorarias().at(IndiceZonaHoraria(-12)), "GMT -12");
    EXPECT_EQ(ZonasHorarias().at(IndiceZonaHoraria(0)), "GMT 0");
    EXPECT_EQ(IndiceZonaHoraria(12), -1);
    EXPECT_EQ(IndiceZonaHoraria(-13), -1);
}

// The rule list rests on three functions: TextoReenvio builds the sentence and the icon number,
// ReenvioEnVista decides whether a rule belongs to a view, and BuscarReenvio finds a row by the
// value of its criterion.
TEST(ConfigCentral, ListaDeReglasTextoYBusqueda)
{
    // Starts at -1, which is none of the expected icons, so the checks below prove that the call
    // wrote it.
    int icono = -1;
    EXPECT_EQ(TextoReenvio({1, "tel = 5550100", "a@x.es", 2}, &icono),
              QStringLiteral("Datos de \"Teléfono = 5550100\" se reenvían a \"a@x.es\" (txt)"));
    EXPECT_EQ(icono, 13);
    TextoReenvio({1, "reader = 72", "a@x.es", 0}, &icono);
    EXPECT_EQ(icono, 6);
    TextoReenvio({1, "client = 9", "a@x.es", 1}, &icono);
    EXPECT_EQ(icono, 7);

    // The results below are positions in this list, not rule ids: the phone rule has id 3 but is
    // found as row 2.
    const QList<FilaReenvio> filas = {{1, "client = 905", "a@x.es", 1}, {2, "reader = 72", "a@x.es", 0}, {3, "tel = 5550100", "a@x.es", 2}};
    // View 2 takes the phone rules and view 0 takes everything, so the same rule is in 2 and 0 but
    // not in 1.
    EXPECT_TRUE(ReenvioEnVista("tel = 1", 2));
    EXPECT_FALSE(ReenvioEnVista("tel = 1", 1));
    EXPECT_TRUE(ReenvioEnVista("tel = 1", 0));
    // The partial texts are the beginnings of a value: "90" finds 905 at row 0. A match that the
    // chosen view hides does not count, so "555" in view 1 gives -1. Blanks alone also give -1
    // instead of stopping at the first row.
    const struct {
        int vista;
        const char* texto;
        int fila;
    } busquedas[] = {
        {0, "72", 1},      // "Todo" finds the value of any kind
        {0, "555", 2},
        {0, "90", 0},
        {1, "7", 1},
        {1, "555", -1},
        {2, "5550", 2},
        {3, "905", 0},
        {0, "  ", -1},
    };
    for (const auto& b : busquedas)
        EXPECT_EQ(BuscarReenvio(filas, b.vista, QString::fromLatin1(b.texto)), b.fila) << b.vista << " " << b.texto;
}

// ComprobarReglaDesvio turns the editor's raw fields into a rule ready to store, or returns the
// kind of failure. The criterion becomes text such as "reader = 72", and the addresses become a
// list.
TEST(ConfigCentral, ComprobacionDeLaReglaDeReenvio)
{
    const struct {
        int criterio;
        const char* valor;
        int formato;
        const char* destino;
        FalloRegla fallo;
        const char* criteria;
        const char* destinatarios;
    } casos[] = {
        {CriterioLector, "0", FormatoPDF, "a@x.es", FalloRegla::Valor, "", ""},
        {CriterioLector, "ABC", FormatoPDF, "a@x.es", FalloRegla::Valor, "", ""},
        {CriterioLector, " ", FormatoPDF, "a@x.es", FalloRegla::Valor, "", ""},
        {CriterioTelefono, "", FormatoPDF, "a@x.es", FalloRegla::Valor, "", ""},
        {CriterioCliente, "", FormatoPDF, "a@x.es", FalloRegla::Valor, "", ""},   // a client rule needs a client
        {CriterioCliente, "12", FormatoBinario, "a@x.es", FalloRegla::Incompatible, "", ""},
        {CriterioLector, "72", FormatoBinario, "a@x.es", FalloRegla::Ninguno, "reader = 72", "a@x.es"},
        {CriterioTelefono, " 600111222 ", FormatoTexto, "a@x.es;b@y.es", FalloRegla::Ninguno, "tel = 600111222", "a@x.es,b@y.es"},
        {CriterioCliente, "12", FormatoPDF, "a@x.es , b@y.es c@z.es", FalloRegla::Ninguno, "client = 12", "a@x.es,b@y.es,c@z.es"},
        {CriterioLector, "72", FormatoPDF, "a@x.es; mal", FalloRegla::Email, "", ""},
        {CriterioLector, "72", FormatoPDF, " ; ", FalloRegla::SinDestino, "", ""},
    };
    for (const auto& c : casos) {
        // A new rule and a new text for every row, so that a result cannot be left over from the
        // row before.
        ReglaDesvio r;
        QString malo;
        const FalloRegla f = ComprobarReglaDesvio(c.criterio, QString::fromLatin1(c.valor), c.formato, QString::fromLatin1(c.destino), r, &malo);
        // Compared as int because the enumeration has no printed form; a failure then shows its
        // number next to the value and the recipients.
        EXPECT_EQ(int(f), int(c.fallo)) << c.valor << " " << c.destino;
        // The rule is read only when the check succeeded; after a failure its contents are not
        // relied on.
        if (f == FalloRegla::Ninguno) {
            EXPECT_EQ(r.criteria, QString::fromLatin1(c.criteria));
            EXPECT_EQ(r.destinatarios.join(QLatin1Char(',')), QString::fromLatin1(c.destinatarios));
        }
        if (f == FalloRegla::Email) {
            EXPECT_EQ(malo, "mal");
        }
    }
}

TEST(ConfigCentral, PlantillasYSonidos)
{
    // Default-constructed settings carry the default templates, which must themselves pass the
    // check; otherwise a new installation would be refused for texts nobody had typed.
    const AjustesCentral defecto;
    QStringList textos;
    // Each table entry holds a pointer to the settings field it stands for, and defecto.*(p.campo)
    // reads that field. The list therefore follows the table's order, and the indexes used below
    // are positions in that table.
    for (const PlantillaMensaje& p : PlantillasMensaje())
        textos << defecto.*(p.campo);
    // Starts at 0, a valid position, so that -1 afterwards shows that the call itself reported no
    // failure.
    int primera = 0;
    EXPECT_TRUE(ErroresPlantillas(textos, primera).isEmpty());
    EXPECT_EQ(primera, -1);

    // These go into the template at index 2. {F} and {s} are known there, while {x} and {q} are
    // not. Doubled braces are no escape: "{{s}}" is refused.
    const struct {
        const char* texto;
        bool valida;
    } casos[] = {{"Alerta {F}: servicio {s}", true}, {"Alerta {x}", false}, {"Servicio {s} {q}", false}, {"Llame {{s}}", false}};
    for (const auto& c : casos) {
        // A copy for each case, so the other templates stay valid and only index 2 can cause the
        // failure.
        QStringList t = textos;
        t[2] = QString::fromLatin1(c.texto);
        EXPECT_EQ(ErroresPlantillas(t, primera).isEmpty(), c.valida) << c.texto;
    }
    // Two failing: two lines in the table's order, the first one remembered.
    textos[6] = QStringLiteral("{q}");
    // Filled in after index 6 on purpose: the report must still put index 1 first. A brace that is
    // never closed counts as a wrong format as well.
    textos[1] = QStringLiteral("{x");
    EXPECT_EQ(ErroresPlantillas(textos, primera),
              (QStringList{QStringLiteral("Formato incorrecto en \"Alerta de servicio \"no iniciado\" a los teléfonos de alerta\"."),
                           QStringLiteral("Formato incorrecto en \"Mensaje de confirmación de presencia en un punto\".")}));
    EXPECT_EQ(primera, 1);

    // A sound under the program's folder is stored relative to it, so the setting survives a move
    // of the folder. The folder may come with or without its final slash, and a file elsewhere
    // keeps its full path.
    EXPECT_EQ(RutaSonidoElegida("/opt/korvanel/Sounds/ring.wav", "/opt/korvanel/"), "Sounds/ring.wav");
    EXPECT_EQ(RutaSonidoElegida("/opt/korvanel/Sounds/ring.wav", "/opt/korvanel"), "Sounds/ring.wav");
    EXPECT_EQ(RutaSonidoElegida("/media/otro/ring.wav", "/opt/korvanel/"), "/media/otro/ring.wav");
    // The folder is compared with its capitals: one that differs only in case is another folder,
    // so the path stays absolute.
    EXPECT_EQ(RutaSonidoElegida("/opt/KORVANEL/Sounds/ring.wav", "/opt/korvanel/"), "/opt/KORVANEL/Sounds/ring.wav");

    QTemporaryDir d;
    ASSERT_TRUE(d.isValid());
    const QString programa = d.path() + QLatin1Char('/');
    // The choice goes from the folder of the current sound, to Sounds, to the root of the disk,
    // and takes the first that exists. This check has to run before Sounds is created below.
    EXPECT_EQ(CarpetaInicialSonido({}, programa), QDir::rootPath());   // no Sounds folder
    QDir().mkpath(programa + QStringLiteral("Sounds"));
    EXPECT_EQ(CarpetaInicialSonido({}, programa), programa + QStringLiteral("Sounds"));
    EXPECT_EQ(CarpetaInicialSonido(QStringLiteral("/no/existe/x.wav"), programa), programa + QStringLiteral("Sounds"));
    QDir().mkpath(programa + QStringLiteral("Otros"));
    // A relative sound path is resolved against the program's folder, not against the current
    // directory.
    EXPECT_EQ(CarpetaInicialSonido(QStringLiteral("Otros/x.wav"), programa), programa + QStringLiteral("Otros"));

    // The computer's defaults take only the sound files that exist.
    QFile f(programa + QStringLiteral("Sounds/alert.wav"));
    // An empty file is enough, since the defaults look only at whether the file exists. The
    // contact sound has no file here and so stays empty.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    AjustesCentral a;
    AplicarDefectosEquipo(a, programa);
    EXPECT_EQ(a.alerta_serv_wav, "Sounds/alert.wav");
    EXPECT_TRUE(a.alerta_contacto_wav.isEmpty());
}

// ---- the wizard on a real database -------------------------------------------------

class FormConfigBD : public prueba::ConBaseDatos {
protected:
    // Every test starts in control mode, with default settings and with its ini file and folders
    // inside the temporary directory, so no test touches the computer's own configuration.
    void SetUp() override
    {
        // The base goes first, because it provides the database and tmp_, from which the paths
        // below are built.
        ConBaseDatos::SetUp();
        // A failed assertion in the base only leaves the base's own function. Without this check
        // the set-up would go on with no database.
        if (HasFatalFailure())
            return;
        modo_supervisor = false;
        modo_debug = false;
        instalacion.tipodatos = kKormant;
        titulo_aplicacion = QStringLiteral("Oltamar");
        dir_fabricante = tmp_.path() + QStringLiteral("/fabricante/");
        ini_ = tmp_.path() + QStringLiteral("/korcentral.ini");
        EstablecerRutaIniPrograma(ini_);
        // The settings are reset and then published, so that Ajustes(), which the threads read,
        // starts from the defaults too and not from the previous test's values.
        ajustes_central = {};
        PublicarAjustes();
        // Kept for TearDown, because accepting the wizard changes dir_export and some tests point
        // dir_aplicacion at a folder of their own.
        exportAntes_ = dir_export;
        aplicacionAntes_ = dir_aplicacion;
        capturas_ = tmp_.path() + QStringLiteral("/capturas");
        QDir().mkpath(capturas_);
        DialogosGuionados::instancia().limpiar();
        OpcionesCorreoCentral() = {};
        // A short connection limit, so that a test against a server that does not answer ends in
        // seconds.
        OpcionesCorreoCentral().segundosConexion = 3;
    }
    // Undoes SetUp roughly in reverse. The globals outlive the test object, so whatever is not put
    // back here would reach the next test.
    void TearDown() override
    {
        // The wizard goes before the base closes the database, since its db callback calls back
        // into this fixture.
        form_.reset();
        smtp_.parar();
        pop_.parar();
        OpcionesCorreoCentral() = {};
        modo_supervisor = false;
        modo_debug = false;
        ajustes_central = {};
        PublicarAjustes();
        EstablecerRutaIniPrograma({});
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
        dir_export = exportAntes_;
        dir_aplicacion = aplicacionAntes_;
        ConBaseDatos::TearDown();
    }
    // Builds the wizard at the first call and returns the same one afterwards. Whatever must be in
    // force when it is made, such as modo_supervisor, dir_aplicacion or a stored view, has to be
    // set before that first call. After form_.reset() the next call builds another.
    TFormConfig& Form()
    {
        if (!form_) {
            EntornoConfig e;
            // A function and not a connection: each use asks again, so the answer is the
            // connection in force at that moment, even after a reconnection.
            e.db = [this] { return db(); };
            e.conectado = [] { return true; };
            e.comprobarConfig = [] { return true; };
            // Stands in for the change of id in the running program. It records the id and reports
            // success, so a test can see both that it was called and with what.
            e.cambiarIdHTTP = [this](int id) {
                ids_ << id;
                return true;
            };
            e.tituloEventos = [this](const QString& t) { titulos_ << t; };
            form_ = std::make_unique<TFormConfig>(std::move(e));
        }
        return *form_;
    }
    // Finds a widget of the wizard by object name and type. A name that does not exist, or exists
    // with another type, is reported with that name, but the test is not stopped and the caller
    // gets a null pointer.
    template <class T>
    T* W(const char* nombre)
    {
        T* w = Form().findChild<T*>(QString::fromLatin1(nombre));
        EXPECT_NE(w, nullptr) << nombre;
        return w;
    }
    // setText() does not emit editingFinished. A test that depends on that signal emits it by hand
    // after writing.
    void Escribir(const char* nombre, const QString& texto) { W<QLineEdit>(nombre)->setText(texto); }
    // The click runs its handler before returning, including any dialog the handler opens, so the
    // answers must be queued beforehand. Qt ignores a click on a disabled button.
    void Click(const char* nombre) { W<QPushButton>(nombre)->click(); }
    // The settings that pass every check.
    void Completar()
    {
        // Two fields are enough: the check copies the alerts' phone into the empty maintenance
        // mobile, which would otherwise be reported as missing.
        Escribir("RutaGSM", capturas_);
        Escribir("movil_alertas", QStringLiteral("600111222"));
    }
    QVariant Valor(const QString& sql) { return ValorUnico(db(), sql); }
    DialogosGuionados& D() { return DialogosGuionados::instancia(); }
    // The next questions (the question dialog) are answered with these texts.
    void Responder(const QStringList& textos)
    {
        // One script per text, appended in order, so each dialog takes the next one. The text is
        // captured by value because the script runs long after this loop has ended.
        for (const QString& t : textos)
            D().guiones << [t](QDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("respuesta"))->setText(t);
                return int(QDialog::Accepted);
            };
    }

public:
    // Public, unlike the other helpers, because the cases in ComprobacionesDeAceptar call it
    // through a FormConfigBD reference. C++ allows a derived test class to reach protected members
    // only through its own type.
    void Sql(const QString& sql, const QVariantList& v = {})
    {
        // Every statement is committed on its own, so a change is already stored when the wizard
        // or another connection reads next.
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }

protected:

    std::unique_ptr<TFormConfig> form_;
    QString ini_, capturas_, exportAntes_, aplicacionAntes_;
    // The ids the wizard passed to cambiarIdHTTP, in order. It must stay empty while the typed id
    // is refused.
    QList<int> ids_;
    QStringList titulos_;   // the console's events title, as the wizard set it
    ServidorSmtpPrueba smtp_;
    ServidorPop3Prueba pop_;
};

// ValidarConfig is called directly, without a window. It returns whether the settings pass, the
// lines to show and the name of the control that should take the focus.
TEST_F(FormConfigBD, ComprobacionesDeAceptar)
{
    struct Caso {
        const char* nombre;
        // Receives the fixture as well as the settings, because some requirements come from rows
        // in the database and not from a field.
        std::function<void(AjustesCentral&, FormConfigBD&)> preparar;
        // Development mode, the only one in which delegation -1 is accepted.
        bool desarrollo;
        QStringList lineas;
        // The control that belongs to the first line reported; empty when everything passes.
        const char* control;
    };
    const QString falloRuta = QStringLiteral("Falta o es incorrecta la ruta de ficheros de salida.");
    const QString falloAlertas = QStringLiteral("Falta el teléfono /email de alertas de los servicios.");
    const QString falloMant = QStringLiteral("Falta el teléfono / email de alertas de mantenimiento.");
    const QString falloEmail = QStringLiteral("La configuración de email no es correcta.");
    const QString falloOnline = QStringLiteral("La configuración para la recepción de lecturas on-line no es correcta.");
    auto valido = [this](AjustesCentral& a) {
        a.ruta_gsm = capturas_;
        a.movil_alertas = QStringLiteral("600111222");
    };
    // The cases share one database and run in order, so a row put in by one is still there for the
    // next until it is deleted. In the first case there is nothing to copy into the maintenance
    // contact, which is why its line appears besides the one for the alerts.
    const Caso casos[] = {
        {"carpeta inexistente y sin alertas", [](AjustesCentral& a, FormConfigBD&) { a.ruta_gsm = QStringLiteral("/no/existe"); },
         false, {falloRuta, falloAlertas, falloMant}, "RutaGSM"},
        {"todo correcto", [&](AjustesCentral& a, FormConfigBD&) { valido(a); }, false, {}, ""},
        {"capturas ocultas: la carpeta no se mira", [&](AjustesCentral& a, FormConfigBD&) {
             valido(a);
             a.ruta_gsm.clear();
             a.capturas_off = true;
         }, false, {}, ""},
        {"direccion de alertas sin email configurado", [&](AjustesCentral& a, FormConfigBD&) {
             // The @ makes it an address, so alerts would go out by e-mail and the account must be
             // configured. A phone asks for nothing of the sort.
             valido(a);
             a.movil_alertas = QStringLiteral("jefe@empresa.es");
         }, false, {falloEmail}, "smtp_servidor"},
        {"regla de reenvio sin email, cuenta Outlook", [&](AjustesCentral& a, FormConfigBD& t) {
             valido(a);
             // With an Outlook account the same failure points at the Outlook option, since the
             // SMTP server field does not apply to it.
             a.tipoemail = 1;
             t.Sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('reader = 1', 'a@x.es', 1)"));
         }, false, {falloEmail}, "outlook_html"},
        {"un @ en br_tels pide email", [&](AjustesCentral& a, FormConfigBD& t) {
             valido(a);
             // Removes the forwarding rule of the previous case, so the address in br_tels is the
             // only thing that can ask for e-mail here.
             t.Sql(QStringLiteral("delete from br_forwards"));
             t.Sql(QStringLiteral("insert into br_tels (service, tel) values (1, 'x@y.es')"));
         }, false, {falloEmail}, "smtp_servidor"},
        {"con email probado pasa", [&](AjustesCentral& a, FormConfigBD&) {
             // The address in br_tels is still stored, so this case shows that a tested account
             // meets the requirement, not that the requirement has gone.
             valido(a);
             a.smtp_ok = true;
         }, false, {}, ""},
        {"on-line sin delegacion", [&](AjustesCentral& a, FormConfigBD& t) {
             valido(a);
             // Without this deletion the stored address would add the e-mail line to the on-line
             // one.
             t.Sql(QStringLiteral("delete from br_tels"));
             a.online = true;
         }, false, {falloOnline}, "m2m_cod_deleg"},
        {"on-line con delegacion 0", [&](AjustesCentral& a, FormConfigBD&) {
             valido(a);
             a.online = true;
             a.m2m_cod_deleg = QStringLiteral("0");
         }, false, {falloOnline}, "m2m_cod_deleg"},
        {"-1 fuera de desarrollo", [&](AjustesCentral& a, FormConfigBD&) {
             valido(a);
             a.online = true;
             a.m2m_cod_deleg = QStringLiteral("-1");
         }, false, {falloOnline}, "m2m_cod_deleg"},
        {"-1 en desarrollo", [&](AjustesCentral& a, FormConfigBD&) {
             valido(a);
             a.online = true;
             a.m2m_cod_deleg = QStringLiteral("-1");
         }, true, {}, ""},
        {"delegacion 12", [&](AjustesCentral& a, FormConfigBD&) {
             valido(a);
             a.online = true;
             a.m2m_cod_deleg = QStringLiteral("12");
         }, false, {}, ""},
    };
    for (const Caso& c : casos) {
        AjustesCentral a;
        c.preparar(a, *this);
        QString lineas, control;
        const bool ok = ValidarConfig(a, db(), false, c.desarrollo, lineas, control);
        // Each line comes out with an arrow in front and a carriage return as separator. Splitting
        // without the empty parts makes the comparison ignore separators at the ends.
        QStringList esperadas;
        for (const QString& l : c.lineas)
            esperadas << QStringLiteral(" -> ") + l;
        EXPECT_EQ(lineas.split(QLatin1Char('\r'), Qt::SkipEmptyParts), esperadas) << c.nombre;
        EXPECT_EQ(ok, c.lineas.isEmpty()) << c.nombre;
        EXPECT_EQ(control, QString::fromLatin1(c.control)) << c.nombre;
    }

    // An address for the alerts fills the empty maintenance e-mail; a phone the mobile.
    AjustesCentral a;
    a.ruta_gsm = capturas_;
    a.movil_alertas = QStringLiteral("jefe@empresa.es");
    // Needed because the alerts now go to an address; without a tested account the check would
    // fail.
    a.smtp_ok = true;
    QString lineas, control;
    EXPECT_TRUE(ValidarConfig(a, db(), false, false, lineas, control)) << lineas.toStdString();
    EXPECT_EQ(a.mant_email, "jefe@empresa.es");
    EXPECT_TRUE(a.mant_movil.isEmpty());
    // Cleared so that the address copied into the maintenance e-mail above is not still there when
    // the phone is tried.
    a = {};
    a.ruta_gsm = capturas_;
    a.movil_alertas = QStringLiteral("600111222");
    ValidarConfig(a, db(), false, false, lineas, control);
    EXPECT_EQ(a.mant_movil, "600111222");
}

// With problems pending, "Aceptar" lists them and asks whether to leave. "No" keeps the wizard
// open on the page and field of the first one, with nothing saved or published.
TEST_F(FormConfigBD, AceptarConProblemasPreguntaYVaAlPrimero)
{
    TFormConfig& f = Form();
    f.Mostrar();
    Escribir("RutaGSM", QStringLiteral("/no/existe"));
    // Queued before the click, because the question is asked and answered while the click is still
    // running.
    D().respuestas = {RespuestaMensaje::No};
    Click("BAceptar");
    ASSERT_EQ(D().mensajes.size(), 1);
    const QString t = D().mensajes.first().texto;
    EXPECT_TRUE(t.startsWith(QStringLiteral("Aún no ha terminado de configurar el sistema.\rNo podré utilizarlo mientras no lo haga.\r")));
    EXPECT_TRUE(t.contains(QStringLiteral("\r -> Falta o es incorrecta la ruta de ficheros de salida.\r -> Falta el teléfono /email")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("\r\r¿Desea abandonar la configuración?")));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "TabSheet5");
    EXPECT_EQ(f.focusWidget(), W<QLineEdit>("RutaGSM"));
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_config")).toInt(), 0);
    EXPECT_TRUE(Ajustes()->ruta_gsm.isEmpty());
    // Destroys the first wizard, so f must not be used from here on. The second one below is built
    // by hand because its answer about the connection differs.
    form_.reset();

    // Without a connection "Aceptar" closes at once and saves nothing.
    EntornoConfig e;
    e.db = [this] { return db(); };
    e.conectado = [] { return false; };
    TFormConfig sin(std::move(e));
    sin.Mostrar();
    sin.findChild<QLineEdit*>(QStringLiteral("RutaGSM"))->setText(capturas_);
    sin.BAceptar->click();
    EXPECT_FALSE(sin.isVisible());
    // Still the one message from the first half: without a connection neither the check nor the
    // question takes place, although the alert contact is missing.
    EXPECT_EQ(D().mensajes.size(), 1);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_config")).toInt(), 0);
    EXPECT_TRUE(Ajustes()->ruta_gsm.isEmpty());
}

// Goes through the whole save: the password first, then the database, the published settings, the
// export folder and the ini file. A refused password must leave all of them untouched.
TEST_F(FormConfigBD, AceptarConLaClaveDelAdministradorGuarda)
{
    // Stores an administrator password in its encrypted form and turns the control on, which is
    // what makes "Aceptar" ask in the clicks below.
    Sql(QStringLiteral("update cacc set onoff = 'T', padm = ") + LiteralColumnaCifrada(QStringLiteral("Jefe.2026")));
    TFormConfig& f = Form();
    f.Mostrar();
    Completar();
    Escribir("puertos_no", QStringLiteral("COM7"));
    W<QSpinBox>("horas_avisos")->setValue(9);

    // A wrong password: open, nothing saved, and ModalResult back to 0.
    Responder({QStringLiteral("otra")});
    Click("BAceptar");
    EXPECT_TRUE(f.isVisible());
    // The result must not keep the attempt's value, since what the close box does depends on how
    // the wizard last ended: it saves again after an "Aceptar" and saves nothing after a
    // "Cancelar".
    EXPECT_EQ(f.ModalResult(), 0);
    EXPECT_EQ(D().ultimoTexto(), QStringLiteral("Contraseña incorrecta."));
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_config")).toInt(), 0);
    EXPECT_NE(Ajustes()->horas_avisos, 9);

    Responder({QStringLiteral("Jefe.2026")});
    Click("BAceptar");
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select alrtrcp from br_config"))), "600111222");
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select gsmpath from br_config"))), capturas_);
    EXPECT_EQ(Valor(QStringLiteral("select oldadvexpval from br_config")).toInt(), 9);
    // The maintenance phone was filled from the alerts' and saved.
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select mntmob from br_config"))), "600111222");
    EXPECT_EQ(Ajustes()->horas_avisos, 9);
    // The export folder is derived from the captures folder, put in lower case, with "/Export/"
    // added: a folder "/tmp/Ab/capturas" gives "/tmp/ab/capturas/Export/".
    EXPECT_EQ(dir_export, capturas_.toLower() + QStringLiteral("/Export/"));
    ArchivoIni ini(ini_);
    ASSERT_TRUE(ini.cargar());
    // The excluded ports are read back from the ini file and not from br_config.
    EXPECT_EQ(ini.leer(QStringLiteral("config"), QStringLiteral("puertos_no_Text")), "COM7");
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select refconf from br_status"))).left(1), "F");   // control mode sets no flag

    // The close box after a successful "Aceptar" checks and saves again.
    f.Mostrar();
    W<QSpinBox>("horas_avisos")->setValue(11);
    // Closing runs the same check as "Aceptar", so it needs its own answer to the password
    // question.
    Responder({QStringLiteral("Jefe.2026")});
    f.close();
    EXPECT_EQ(Valor(QStringLiteral("select oldadvexpval from br_config")).toInt(), 11);
}

TEST_F(FormConfigBD, SupervisorPaginasYAvisoAlControl)
{
    // Set before Form() is first called, so the wizard is already made in supervisor mode.
    modo_supervisor = true;
    TFormConfig& f = Form();
    f.Mostrar();
    // "Comunicación" is skipped, and the last page wraps to the first.
    f.paginas->setCurrentWidget(f.paginas->findChild<QWidget*>(QStringLiteral("TabSheet8")));
    // From TabSheet8 the next page is TabSheet3, and going back crosses the skipped page in the
    // other direction too.
    Click("BSiguiente");
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "TabSheet3");
    Click("BAnterior");
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "TabSheet8");
    f.paginas->setCurrentIndex(f.paginas->count() - 1);
    Click("BSiguiente");
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    Click("BAnterior");
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "TabSheet2");

    Completar();
    // click() and not setChecked(): only a click emits clicked, as the operator's own would. In
    // control mode the same click is refused.
    W<QCheckBox>("Check_capturas_off")->click();   // a supervisor may hide the captures
    EXPECT_TRUE(W<QCheckBox>("Check_capturas_off")->isChecked());
    Click("BAceptar");
    EXPECT_FALSE(f.isVisible());
    // The flag tells the control program that the configuration has changed. A save made in
    // control mode leaves it at F.
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select refconf from br_status"))), "T");
    // The supervisor's captures folder has its own column, apart from the gsmpath that control
    // mode writes.
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select gsmpathsup from br_config"))), capturas_);
}

// Three copies of the settings are told apart here: the one being edited, the program's and the
// published one that threads read. Editing may change only the first, and cancelling must leave
// the other two and the database as they were.
TEST_F(FormConfigBD, CancelarNoCambiaLoQueLeenLosHilos)
{
    ajustes_central.movil_alertas = QStringLiteral("600000000");
    ajustes_central.ruta_gsm = capturas_;
    // Saved first, so that the wizard opens on known values and there is a row to compare after
    // the cancel.
    ASSERT_TRUE(GuardarConfig(db()));
    TFormConfig& f = Form();
    f.Mostrar();
    EXPECT_EQ(W<QLineEdit>("movil_alertas")->text(), "600000000");
    Escribir("movil_alertas", QStringLiteral("699999999"));
    W<QCheckBox>("check_monitorweb")->click();
    EXPECT_EQ(titulos_.last(), " (Modo normal)");
    W<QComboBox>("nivel_registro_eventos")->setCurrentIndex(1);
    // Changing the index from code does not emit activated, the signal of a choice made by the
    // user, so it is emitted by hand.
    emit W<QComboBox>("nivel_registro_eventos")->activated(1);
    EXPECT_EQ(titulos_.last(), " (Modo exhaustivo)");
    // Typed, not saved: the threads read the settings in effect.
    EXPECT_EQ(Ajustes()->movil_alertas, "600000000");
    // The title already announces the new mode, but the mode in effect has not changed: the title
    // is only a preview until "Aceptar".
    EXPECT_FALSE(Exhaustivo());
    Click("BCancelar");
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(Ajustes()->movil_alertas, "600000000");
    EXPECT_FALSE(Ajustes()->monitorweb);
    EXPECT_FALSE(Exhaustivo());
    EXPECT_EQ(ajustes_central.movil_alertas, "600000000");
    EXPECT_FALSE(ajustes_central.monitorweb);
    EXPECT_EQ(titulos_.last(), " (Modo normal)");   // the title shows the mode in effect again
    EXPECT_TRUE(D().mensajes.isEmpty());
    // The close box after "Cancelar" saves nothing; showing again starts from the settings in effect.
    f.Mostrar();
    EXPECT_EQ(W<QLineEdit>("movil_alertas")->text(), "600000000");
    EXPECT_FALSE(W<QCheckBox>("check_monitorweb")->isChecked());
    Escribir("movil_alertas", QStringLiteral("611111111"));
    f.close();
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select alrtrcp from br_config"))), "600000000");

    // The language is written at once, even when the wizard is then cancelled.
    f.Mostrar();
    f.Combo_idiomaChange(0);
    EXPECT_EQ(D().ultimoTexto(), "Debe reiniciar el programa para que los cambios se hagan efectivos.");
    Click("BCancelar");
    ArchivoIni ini(ini_);
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer(QStringLiteral("config"), QStringLiteral("label_idioma_caption")), "0");
}

// Takes one rule through its life: refused values, creation, editing, an unknown criterion and
// deletion. The editor writes to br_forwards on its own, without waiting for the wizard's
// "Aceptar".
TEST_F(FormConfigBD, ReglasDeReenvioDesdeElAsistente)
{
    TFormConfig& f = Form();
    f.Mostrar();
    EXPECT_EQ(W<QLabel>("Label_renvios_cuantos")->text(), "Hay 0 reglas definidas:");
    Click("BNuevaRegla");
    EXPECT_EQ(D().ultimoTexto(), QStringLiteral("La configuración de email no es correcta.\r\nNo se podrán realizar los reenvíos que "
                                                "defina mientras no la configure."));
    // The wizard keeps one editor and shows it again for later rules, so this pointer stays good
    // for the edit further down.
    TFormReglaDesvio* e = f.EditorRegla();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isVisible());

    // Refused values keep the editor open.
    e->criterio->setCurrentIndex(CriterioLector);
    // Setting the index from code is not a choice by the user, so the handler that adapts the
    // editor to the criterion is called directly.
    e->criterioSelect();
    // No entry of the list is chosen, so the text written in Valor is what gets checked.
    e->combovalor->setCurrentIndex(-1);
    e->Valor->setText(QStringLiteral("0"));
    e->destino->setText(QStringLiteral("a@x.es"));
    e->BOkClick();
    EXPECT_EQ(D().ultimoTexto(), "Valor incorrecto.");
    EXPECT_TRUE(e->isVisible());
    // Choosing "Cliente" with "Binario" moves to "PDF"; "Binario" back is refused.
    e->combo_formato->setCurrentIndex(FormatoBinario);
    e->criterio->setCurrentIndex(CriterioCliente);
    e->criterioSelect();
    EXPECT_EQ(e->combo_formato->currentIndex(), FormatoPDF);
    // The move to PDF happens only when the criterion is chosen. The format can still be set back
    // afterwards, and for that reason the check on OK has to catch the pair again.
    e->combo_formato->setCurrentIndex(FormatoBinario);
    e->Valor->setText(QStringLiteral("12"));
    e->combovalor->setCurrentIndex(-1);
    e->BOkClick();
    EXPECT_EQ(D().ultimoTexto(), "El criterio de reenvío no es compatible con el formato seleccionado.");

    // A phone rule whose value carries a quote goes in as it is (bound).
    e->criterio->setCurrentIndex(CriterioTelefono);
    e->criterioSelect();
    e->Valor->setText(QStringLiteral("600'1"));
    e->combo_formato->setCurrentIndex(FormatoTexto);
    e->destino->setText(QStringLiteral("a@x.es;b@y.es"));
    e->BOkClick();
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select criteria from br_forwards"))), "tel = 600'1");
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select recipient from br_forwards"))), "a@x.es,b@y.es");
    // The flag goes up as soon as the first rule exists, both in the program's settings and in the
    // published ones, so forwarding does not depend on the wizard being accepted.
    EXPECT_TRUE(ajustes_central.reenviar);
    EXPECT_TRUE(Ajustes()->reenviar);
    EXPECT_EQ(W<QLabel>("Label_renvios_cuantos")->text(), "Hay 1 reglas definidas:");
    ASSERT_EQ(f.FilasReenvio().size(), 1);
    {
        // The next editor opens on the criterion last chosen.
        TFormReglaDesvio otro(db());
        // The last criterion is remembered outside the window, since this editor is a different
        // object from the first.
        EXPECT_EQ(otro.criterio->currentIndex(), CriterioTelefono);
    }

    // Editing changes that row.
    Click("BEditarRegla");
    // The same window now works on an existing row. The count of 1 after saving shows that it
    // updated the row instead of adding another.
    EXPECT_TRUE(e->edicion);
    EXPECT_EQ(e->Valor->text(), "600'1");
    e->destino->setText(QStringLiteral("c@z.es"));
    e->BOkClick();
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_forwards")).toInt(), 1);
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select recipient from br_forwards"))), "c@z.es");

    // A criterion of no known kind is not edited.
    Sql(QStringLiteral("update br_forwards set criteria = 'zone = 3'"));
    // The row was changed behind the wizard's back, so the list must be read again before the edit
    // button can see the new criterion.
    f.CargarReenvios();
    Click("BEditarRegla");
    EXPECT_EQ(D().ultimoTexto(), "Criterio incorrecto.");

    // Deleting the last rule clears the flag.
    Click("BEliminaRegla");
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_forwards")).toInt(), 0);
    EXPECT_FALSE(ajustes_central.reenviar);
    EXPECT_EQ(W<QLabel>("Label_renvios_cuantos")->text(), "Hay 0 reglas definidas:");
}

// Both accounts are tried against local test servers. The result of a test stays in the wizard's
// copy, and the program's account does not change until "Aceptar".
TEST_F(FormConfigBD, ProbarCuentaSMTPyBuzon)
{
    ASSERT_TRUE(smtp_.iniciarStartTls(QStringLiteral("central"), QStringLiteral("Secreta.99")));
    // The test server signs with its own certificate, which has to be given as the authority or
    // the encrypted connection would not be verified.
    OpcionesCorreoCentral().ficheroCA = smtp_.certificado();
    TFormConfig& f = Form();
    f.Mostrar();
    Escribir("smtp_servidor", QStringLiteral("127.0.0.1"));
    Escribir("smtp_puerto", QString::number(smtp_.puerto()));
    Escribir("smtp_user", QStringLiteral("central"));
    Escribir("smtp_pass", QStringLiteral("Secreta.99"));
    Escribir("smtp_cuenta", QStringLiteral("central@korvanel.es"));
    W<QCheckBox>("smtp_autent")->setChecked(true);

    // The port check comes before any question.
    W<QComboBox>("smtp_encrip")->setCurrentIndex(0);
    Escribir("smtp_puerto", QStringLiteral("587"));
    Click("BProbarEmail");
    EXPECT_EQ(W<QLabel>("Label_email_prueba")->text(), "Port number not allowed for non encrypted connections");
    // No message at all means that the recipient was not asked for, which is why no answer is
    // queued before this click.
    EXPECT_TRUE(D().mensajes.isEmpty());
    EXPECT_FALSE(f.Edicion().smtp_ok);

    // Puts back the server's real port, which the previous check had replaced with 587.
    Escribir("smtp_puerto", QString::number(smtp_.puerto()));
    W<QComboBox>("smtp_encrip")->setCurrentIndex(2);
    Responder({QStringLiteral("destino@korvanel.es")});
    Click("BProbarEmail");
    EXPECT_TRUE(f.Edicion().smtp_ok) << W<QLabel>("Label_email_prueba")->text().toStdString();
    EXPECT_EQ(W<QLabel>("Label_email_prueba")->text(), "El email está correctamente configurado.");
    // Waits for delivery, as the server receives on its own and may finish after the click
    // returns.
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    EXPECT_TRUE(smtp_.mensajes().first().contains("destino@korvanel.es"));
    // Tested, not yet accepted: the program's account is as it was.
    EXPECT_FALSE(Ajustes()->smtp_ok);

    // The mailbox.
    ASSERT_TRUE(pop_.iniciar());
    // The mailbox server has a certificate of its own, so the authority is changed before this
    // second test.
    OpcionesCorreoCentral().ficheroCA = pop_.certificado();
    Escribir("pop_host", QStringLiteral("127.0.0.1"));
    Escribir("pop_port", QString::number(pop_.puerto()));
    Escribir("pop_user", pop_.usuario());
    Escribir("pop_pass", pop_.clave());
    W<QComboBox>("pop_encrip")->setCurrentIndex(2);
    Click("BProbarPop");
    EXPECT_TRUE(f.Edicion().pop_ok) << W<QLabel>("Label_prueba_pop")->text().toStdString();
    EXPECT_TRUE(W<QCheckBox>("pop_ok")->isChecked());
    // A missing parameter: the warning, and pop_ok as it was.
    Escribir("pop_pass", QString());
    Click("BProbarPop");
    EXPECT_EQ(D().ultimoTexto(), "Some connection parameters are missing.");
    // Missing data is not a failed test: nothing was tried, so the earlier good result stands. The
    // wrong password below is a real attempt and does clear it.
    EXPECT_TRUE(f.Edicion().pop_ok);
    // A wrong password fails the test.
    Escribir("pop_pass", QStringLiteral("mala"));
    Click("BProbarPop");
    EXPECT_FALSE(f.Edicion().pop_ok);
    EXPECT_TRUE(W<QLabel>("Label_prueba_pop")->text().startsWith(QStringLiteral("La configuración no es correcta.")));

    // An Outlook account where there is none: said on the panel, and the
    // mailbox cannot borrow its settings.
    W<QComboBox>("tipoemail")->setCurrentIndex(1);
    // Emitted by hand because setCurrentIndex() alone does not count as the user's choice, and the
    // panel follows the choice.
    emit W<QComboBox>("tipoemail")->activated(1);
    EXPECT_FALSE(W<QWidget>("Panel_outlook")->isHidden());
    EXPECT_EQ(W<QLabel>("Label_vo")->text(), "Outlook no encontrado");
    EXPECT_FALSE(W<QCheckBox>("outlook_html")->isEnabled());
    EXPECT_EQ(W<QLabel>("Label_email_prueba")->text(), "La configuración no es correcta.");
    W<QPushButton>("Label49")->click();
    EXPECT_EQ(D().ultimoTexto(), "Not compatible with Outlook yet.");
    W<QComboBox>("tipoemail")->setCurrentIndex(0);
    emit W<QComboBox>("tipoemail")->activated(0);
    EXPECT_TRUE(W<QWidget>("Panel_outlook")->isHidden());
    // Going back to the SMTP account shows its good result again, so the failure of the Outlook
    // one has not overwritten it.
    EXPECT_EQ(W<QLabel>("Label_email_prueba")->text(), "El email está correctamente configurado.");
}

// A server that cannot be reached: the operator reads the reason in
// Spanish after the Part's text; the mail library's own words go to the
// error log, not on the page.
TEST_F(FormConfigBD, PruebaDeEmailFallidaExplicaEnCastellano)
{
    // Removes any earlier log, so the text found below can only come from this test.
    QFile::remove(RutaRegistroErrores());
    TFormConfig& f = Form();
    f.Mostrar();
    Escribir("smtp_servidor", QStringLiteral("127.0.0.1"));
    // A port on which nothing is expected to listen: the connection is refused at once and no
    // server is needed.
    Escribir("smtp_puerto", QStringLiteral("1"));
    Escribir("smtp_cuenta", QStringLiteral("central@korvanel.es"));
    W<QComboBox>("smtp_encrip")->setCurrentIndex(0);
    Responder({QStringLiteral("destino@korvanel.es")});
    Click("BProbarEmail");
    EXPECT_FALSE(f.Edicion().smtp_ok);
    EXPECT_EQ(W<QLabel>("Label_email_prueba")->text(),
              "La configuración no es correcta.:\rNo se puede conectar con el servidor de correo. Revise el servidor y el puerto.");
    QFile log(RutaRegistroErrores());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Error en la prueba de la cuenta de email")));

    // The reasons by kind; the program's own Spanish texts stay as they are.
    const std::pair<const char*, const char*> casos[] = {
        {"Could not resolve host: smtp.nadie", "No se encuentra el servidor de correo. Revise su nombre."},
        {"Login denied", "El servidor de correo no acepta el usuario o la contraseña."},
        {"SSL connect error", "No se puede establecer la conexión segura con el servidor de correo. Revise el tipo de cifrado y el puerto."},
        {"Timeout was reached", "El servidor de correo no responde."},
        {"No hay destinatarios", "No hay destinatarios"},
        {"Weird server reply", "El servidor de correo ha rechazado el envío."},
    };
    // Technical texts are recognised by kind. One that is not known, like "Weird server reply",
    // falls back to a general refusal, while a text that is already the program's own comes back
    // unchanged.
    for (const auto& [tecnico, motivo] : casos)
        EXPECT_EQ(MotivoPruebaCorreo(QString::fromUtf8(tecnico)), QString::fromUtf8(motivo)) << tecnico;
}

// Every number box says what it holds, and no column title is a field's
// internal name cut to its width.
TEST_F(FormConfigBD, ContadoresConRotuloYCabecerasLegibles)
{
    TFormConfig& f = Form();
    f.Mostrar();
    // A label is tied to its box through buddy(), so this finds the caption by that link and not
    // by its place on the page. A box whose label has no buddy fails here even if a text stands
    // beside it.
    for (const char* nombre : {"minutos_cobertura", "mincobertura"}) {
        auto* caja = W<QSpinBox>(nombre);
        QLabel* rotulo = nullptr;
        for (QLabel* l : f.findChildren<QLabel*>())
            if (l->buddy() == caja)
                rotulo = l;
        ASSERT_NE(rotulo, nullptr) << nombre;
        EXPECT_FALSE(rotulo->text().trimmed().isEmpty()) << nombre;
    }
    for (QTableWidget* t : f.findChildren<QTableWidget*>()) {
        for (int c = 0; c < t->columnCount(); ++c) {
            QTableWidgetItem* h = t->horizontalHeaderItem(c);
            if (h && !h->text().isEmpty()) {
                // The column must be at least as wide as its title in the table's font; a narrower
                // one would show the title cut.
                EXPECT_GE(t->columnWidth(c), t->fontMetrics().horizontalAdvance(h->text()))
                    << t->objectName().toStdString() << " " << h->text().toStdString();
            }
        }
    }
    EXPECT_NE(W<QTableWidget>("reenvios")->horizontalHeaderItem(0)->text(), QStringLiteral("forwardicon"));
}

TEST_F(FormConfigBD, CambiarIdYPonerACero)
{
    TFormConfig& f = Form();
    f.Mostrar();
    // Two answers for the two clicks below, both refused: "0" is not a valid id and "abc" is not a
    // number.
    Responder({QStringLiteral("0"), QStringLiteral("abc")});
    Click("BCambiarIDM2M");
    EXPECT_EQ(D().ultimoTexto(), "Numero incorrecto");
    Click("BCambiarIDM2M");
    EXPECT_EQ(D().mensajes.size(), 2);
    EXPECT_EQ(Valor(QStringLiteral("select gprsid from br_status")).toInt(), 0);
    EXPECT_TRUE(ids_.isEmpty());

    Responder({QStringLiteral("12345")});
    Click("BCambiarIDM2M");
    EXPECT_EQ(Valor(QStringLiteral("select gprsid from br_status")).toInt(), 12345);
    EXPECT_EQ(W<QLabel>("Label_m2m_id")->text(), "12345");
    // Called exactly once, with the accepted id. The stored value, the label and the running
    // program end up with the same number.
    EXPECT_EQ(ids_, QList<int>{12345});

    Sql(QStringLiteral("update br_status set smsno = 40"));
    // The wizard was shown before the counter was changed in the database, so its label is set by
    // hand to see it go to 0.
    W<QLabel>("Label_sms")->setText(QStringLiteral("40"));
    Click("BResetSMS");
    EXPECT_EQ(W<QLabel>("Label_sms")->text(), "0");
    EXPECT_EQ(Valor(QStringLiteral("select smsno from br_status")).toInt(), 0);

    // The SMS alert threshold follows the daily limit.
    W<QSpinBox>("limite_sms_dia")->setValue(300);
    // A third of 300 is 100, and nine tenths are 270, the range that RangoAlertaSMS gives.
    EXPECT_EQ(W<QSpinBox>("alerta_sms_dia")->minimum(), 100);
    EXPECT_EQ(W<QSpinBox>("alerta_sms_dia")->maximum(), 270);

    // "probar": nothing for an empty field, an SMS row for a phone, an e-mail row for an address.
    Escribir("mant_movil", QString());
    Click("BProbar_movil_mant");
    Escribir("mant_movil", QStringLiteral("600123123"));
    Click("BProbar_movil_mant");
    Escribir("mant_email", QStringLiteral("m@x.es"));
    Click("BProbar_email_mant");
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue where type = 0 and tel = '600123123'")).toInt(), 1);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue where type = 4")).toInt(), 1);
    // A total of 2, one per contact filled in, proves that the click on the empty field queued
    // nothing.
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue")).toInt(), 2);
}

// The language is written at once: over an ini file that cannot be read the
// file stays as it was, and the operator reads why instead of being asked to
// restart for a change that was not saved.
TEST_F(FormConfigBD, IdiomaSobreUnIniIlegible)
{
    {
        ArchivoIni ini(ini_);
        // A key already in the file, so that a save which rewrote the file from nothing would be
        // noticed by its loss.
        ini.escribir(QStringLiteral("FormMain"), QStringLiteral("Left"), QStringLiteral("40"));
        ASSERT_TRUE(ini.guardar());
    }
    TFormConfig& f = Form();
    f.Mostrar();
    {
        // The file is unreadable only inside this block. It must be readable again for the load
        // that follows.
        const prueba::FicheroIlegible ilegible(ini_);
        // An account that file permissions do not bind can still read it, and then there is
        // nothing to test.
        if (!ilegible.ilegible())
            GTEST_SKIP() << "the test cannot make a file unreadable here";
        f.Combo_idiomaChange(0);
        EXPECT_TRUE(D().ultimoTexto().startsWith(QStringLiteral("No se ha podido leer el fichero de configuración")))
            << D().ultimoTexto().toStdString();
    }
    ArchivoIni ini(ini_);
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer(QStringLiteral("FormMain"), QStringLiteral("Left")), "40");
    EXPECT_FALSE(ini.existeClave(QStringLiteral("config"), QStringLiteral("label_idioma_caption")));
}

// "Vaciar cola" while another desk holds a queue row deletes nothing and
// tells the operator so; once the row is free it empties the queue.
TEST_F(FormConfigBD, VaciarColaConUnaFilaRetenida)
{
    TFormConfig& f = Form();
    f.Mostrar();
    for (const char* tel : {"600111222", "600111223"})
        Sql(QStringLiteral("insert into br_queue (service, tel, message, type, busy, datetime) "
                           "values (0, ?, 'x', 0, 'F', current_timestamp)"),
            {QString::fromLatin1(tel)});
    // Delivers the events already waiting before the flag is cleared, so that afterwards only the
    // button can account for a change in it.
    QCoreApplication::processEvents();
    cola_modificada = false;
    {
        // Plays the other desk: an update through a connection of its own that keeps the row
        // locked until the block ends.
        const prueba::FilaRetenida otroPuesto(ruta_, QStringLiteral("update br_queue set attempts = 1 where tel = '600111222'"));
        ASSERT_TRUE(otroPuesto.retenida()) << otroPuesto.error().toStdString();
        D().respuestas = {RespuestaMensaje::Si};
        Click("BVaciarCola");
        // Two messages: the question that confirms the emptying, answered Yes, and then the
        // conflict.
        ASSERT_EQ(D().mensajes.size(), 2);
        EXPECT_EQ(D().ultimoTexto(), TextoConflictoBloqueo());
        // The emptying is all or nothing: the second row was free, yet it stays as well.
        EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue")).toInt(), 2);
        EXPECT_FALSE(cola_modificada);
    }
    QCoreApplication::processEvents();
    // Clears the earlier messages, so the count of 1 below means the question alone, with no
    // conflict after it.
    D().limpiar();
    D().respuestas = {RespuestaMensaje::Si};
    Click("BVaciarCola");
    EXPECT_EQ(D().mensajes.size(), 1);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue")).toInt(), 0);
    EXPECT_TRUE(cola_modificada);
}

TEST_F(FormConfigBD, ControlesDeLaPaginaDeComunicacion)
{
    TFormConfig& f = Form();
    f.Mostrar();
    // Locked at every showing.
    EXPECT_FALSE(W<QLineEdit>("puertos_no")->isEnabled());
    Click("BDesprot");
    EXPECT_TRUE(W<QLineEdit>("puertos_no")->isEnabled());
    Escribir("puertos_no", QStringLiteral("COM1,COM2,"));
    // Leaving the field is what normalises the list, and writing from code does not emit that
    // signal. The corrected text reaches both the box and the wizard's copy.
    emit W<QLineEdit>("puertos_no")->editingFinished();
    EXPECT_EQ(W<QLineEdit>("puertos_no")->text(), "COM1, COM2");
    EXPECT_EQ(f.Edicion().puertos_no, "COM1, COM2");

    // Answering No to the call question, or a wrong technician code, leaves it unticked.
    D().respuestas = {RespuestaMensaje::No};
    W<QCheckBox>("Check_descolgar")->click();
    EXPECT_FALSE(W<QCheckBox>("Check_descolgar")->isChecked());
    EXPECT_FALSE(f.Edicion().descolgar);
    D().respuestas = {RespuestaMensaje::Si};
    // A Yes is followed by a request for the technician code, so this path needs an answer of each
    // kind. Either refusal ends with the box unticked.
    Responder({QStringLiteral("1")});
    W<QCheckBox>("Check_descolgar")->click();
    EXPECT_FALSE(W<QCheckBox>("Check_descolgar")->isChecked());

    // Hiding the captures is refused in control mode.
    W<QCheckBox>("Check_capturas_off")->click();
    EXPECT_FALSE(W<QCheckBox>("Check_capturas_off")->isChecked());
    EXPECT_EQ(D().ultimoTexto(), "Esta opción sólo está permitida en modo supervisor");
}

// Templates are first handled by the window alone, with settings passed in by Cargar and taken out
// by Volcar, and then through the wizard. Boxes, reset buttons and table entries share the same
// index.
TEST_F(FormConfigBD, PlantillasDelFormularioDeMensajes)
{
    TFormMensajes m;
    AjustesCentral a;
    a.texto_aviso_ni = QStringLiteral("Otro texto {s}");
    m.Cargar(a);
    // Reset gives the default back.
    m.resets.at(1)->click();
    EXPECT_EQ(m.edits.at(1)->text(), AjustesCentral{}.texto_aviso_ni);
    // Written before index 2, yet the message must name index 2 first and the focus must go there:
    // the order is the table's, not that of typing.
    m.edits.at(5)->setText(QStringLiteral("Llame {{s}}"));
    m.edits.at(2)->setText(QStringLiteral("Servicio {s} {q}"));
    m.BOkClick();
    // Still the initial result: a wrong template does not accept the window.
    EXPECT_EQ(m.result(), 0);
    ASSERT_EQ(D().mensajes.size(), 1);
    EXPECT_TRUE(D().ultimoTexto().startsWith(QStringLiteral("\rFormato incorrecto en \"Alerta de servicio \"no contacta\" a los "
                                                            "teléfonos de alerta\".\rFormato incorrecto en \"Mensaje de notificación "
                                                            "de \"primer contacto\" a los teléfonos de alertas\".\rLas plantillas")));
    EXPECT_EQ(m.focusWidget(), m.edits.at(2));
    m.edits.at(5)->setText(QStringLiteral("Alerta {F}: servicio {s}"));
    m.edits.at(2)->setText(QStringLiteral("ok"));
    m.BOkClick();
    EXPECT_EQ(m.result(), int(QDialog::Accepted));
    m.Volcar(a);
    EXPECT_EQ(a.texto_aviso_primer, "Alerta {F}: servicio {s}");

    // Through the wizard the templates stay in the copy until "Aceptar".
    TFormConfig& f = Form();
    f.Mostrar();
    // The script runs in place of the operator while the wizard's click is waiting. The cast holds
    // because BMensajes opens this class of window.
    D().guiones = {[](QDialog& d) {
        auto& fm = static_cast<TFormMensajes&>(d);
        fm.edits.at(0)->setText(QStringLiteral("Llame ya {f}"));
        fm.BOkClick();
        return d.result();
    }};
    Click("BMensajes");
    EXPECT_EQ(f.Edicion().texto_solic_contacto, "Llame ya {f}");
    EXPECT_NE(Ajustes()->texto_solic_contacto, "Llame ya {f}");
}

// The program's start-up makes its hour fields take a time typed after one
// click, as the other two programs' fields do.
TEST_F(FormConfigBD, LaHoraDeLaDescargaTomaLoEscritoTrasUnClic)
{
    Sql(QStringLiteral("insert into br_config (one, massdown, massdowntime, massdownexcl) values (0, 'T', '00:00:00', 0)"));
    // Has to come before the window is used, since it installs the behaviour of the hour fields
    // that the test is about.
    RegistrarVentanasCentral(ini_);
    TFormDescargaMasiva d(db());
    d.show();
    // The click and the typing are real input events, so the window must be on screen first. The
    // digits "2200" are then read as 22:00 without a colon.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    prueba::ClicYEscribirHora(d.hora, QStringLiteral("2200"));
    EXPECT_EQ(d.hora->time(), QTime(22, 0));
}

TEST_F(FormConfigBD, VentanaDeDescargaMasiva)
{
    Sql(QStringLiteral("insert into br_config (one, massdown, massdowntime, massdownexcl) values (0, 'T', '03:30:00', 0)"));
    {
        // Each block makes a new window, so what it shows comes from the database and not from the
        // state of the previous one.
        TFormDescargaMasiva d(db());
        EXPECT_TRUE(d.Check_petic_masiva->isChecked());
        EXPECT_EQ(d.hora->time(), QTime(3, 30));
        // 0 days: shown unticked.
        EXPECT_FALSE(d.check_dias_petic->isChecked());
        d.check_dias_petic->click();
        d.dias->setValue(5);
        d.BOkClick();
    }
    EXPECT_EQ(Valor(QStringLiteral("select massdownexcl from br_config")).toInt(), 5);
    {
        TFormDescargaMasiva d(db());
        EXPECT_TRUE(d.check_dias_petic->isChecked());
        EXPECT_EQ(d.dias->value(), 5);
        // Unticked saves 0 days.
        d.check_dias_petic->click();
        d.Check_petic_masiva->click();
        EXPECT_FALSE(d.hora->isEnabled());
        d.BOkClick();
    }
    // The 5 days saved before are replaced by 0. That is how the exclusion is switched off, as the
    // column has no flag of its own.
    EXPECT_EQ(Valor(QStringLiteral("select massdownexcl from br_config")).toInt(), 0);
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select massdown from br_config"))), "F");

    // "Forzar una nueva petición ahora" forgets the last run and tells the timer.
    Sql(QStringLiteral("update br_status set lastmassd = current_timestamp"));
    bool forzado = false;
    TFormDescargaMasiva d(db());
    d.alForzar = [&] { forzado = true; };
    // The last save left the download off, so it is ticked again before forcing a request.
    d.Check_petic_masiva->click();
    d.BPeticMasiva->click();
    EXPECT_TRUE(forzado);
    // Null and not an old date: it means that no run is remembered, which the window shows as
    // "Nunca".
    EXPECT_TRUE(Valor(QStringLiteral("select lastmassd from br_status")).isNull());
    EXPECT_EQ(d.ult_petic_masiva->text(), "Nunca");

    // The wizard shows the schedule and the last run from its first showing,
    // and its button updates the label when the window is accepted.
    const QDateTime ultima(QDate(2026, 5, 19), QTime(2, 5));
    Sql(QStringLiteral("update br_config set massdown = 'T', massdowntime = '03:30:00'"));
    Sql(QStringLiteral("update br_status set lastmassd = ?"), {ultima});
    TFormConfig& f = Form();
    f.Mostrar();
    EXPECT_EQ(W<QLabel>("label_petic_masiva")->text(), "Programada a las 03:30");
    EXPECT_EQ(W<QLabel>("ult_petic_masiva")->text(), FechaHoraTexto(ultima));
    // Runs while the wizard's own click is waiting, on the window that the wizard opened. It
    // unticks the download and accepts, and the label is checked only after the click returns.
    D().guiones << [&](QDialog& dlg) {
        auto& m = static_cast<TFormDescargaMasiva&>(dlg);
        EXPECT_EQ(m.windowTitle(), "Programar descarga masiva");
        EXPECT_EQ(m.ult_petic_masiva->text(), FechaHoraTexto(ultima));
        m.Check_petic_masiva->click();
        m.BOkClick();
        return dlg.result();
    };
    Click("BDescargaMasiva");
    EXPECT_EQ(W<QLabel>("label_petic_masiva")->text(), "No programada");
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select massdown from br_config"))), "F");
}

// A reconnection makes "DATA" anew: the old connection is removed and another
// is opened under the same name. The rule editor and the mass download
// window, kept open across it, say there is no database while the sequence
// has it (saving nothing, staying open) and save on the new connection once
// it is back.
TEST_F(FormConfigBD, DialogosAbiertosSiguenTrasUnaReconexion)
{
    Sql(QStringLiteral("insert into br_config (one, massdown, massdowntime, massdownexcl) values (0, 'F', '03:30:00', 0)"));
    TFormConfig& f = Form();
    f.Mostrar();
    Click("BNuevaRegla");
    TFormReglaDesvio* e = f.EditorRegla();
    ASSERT_NE(e, nullptr);
    e->criterio->setCurrentIndex(CriterioTelefono);
    e->criterioSelect();
    e->Valor->setText(QStringLiteral("600111222"));
    e->combo_formato->setCurrentIndex(FormatoTexto);
    e->destino->setText(QStringLiteral("a@x.es"));
    TFormDescargaMasiva d(db());
    d.show();
    d.Check_petic_masiva->click();
    ASSERT_TRUE(d.Check_petic_masiva->isChecked());

    // The order is that of a real reconnection: the sequence takes the database first and then
    // removes the connection. From here until the sequence ends, the open windows must not use it.
    EmpezarSecuenciaConexion();
    QuitarConexion(kConexionPrincipal);
    D().mensajes.clear();
    e->BOkClick();
    d.BOkClick();
    QStringList textos;
    for (const DialogosGuionados::Mensaje& m : D().mensajes)
        textos << m.texto;
    // Compared as one joined text so that a failure prints the messages. There is one per window,
    // and both windows stay open with what had been typed.
    EXPECT_EQ(textos.join('|').toStdString(), QStringList({TextoSinConexion(), TextoSinConexion()}).join('|').toStdString());
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(d.isVisible());

    QString error;
    // Opened under the same name before the sequence is declared finished, so that the windows
    // find a working connection as soon as they may use it again.
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
    TerminarSecuenciaConexion(true);
    D().mensajes.clear();
    // The same two objects save without being filled in again, which works only if they look the
    // connection up at each save.
    e->BOkClick();
    d.BOkClick();
    EXPECT_TRUE(D().mensajes.isEmpty()) << D().ultimoTexto().toStdString();
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select criteria from br_forwards"))), "tel = 600111222");
    EXPECT_EQ(TextoBD(Valor(QStringLiteral("select massdown from br_config"))), "T");
}

TEST_F(FormConfigBD, ClientesElegiblesEnElEditorDeReglas)
{
    // The Oltamar edition lists the clients not disabled, by name or by code.
    Sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'Zoco', 'F')"));
    Sql(QStringLiteral("insert into clients (code, name, disabled) values (2, 'De baja', 'T')"));
    Sql(QStringLiteral("insert into clients (code, name, disabled) values (3, 'Almacén', 'F')"));
    TFormReglaDesvio editor(db());
    editor.criterio->setCurrentIndex(CriterioCliente);
    editor.criterioSelect();
    // Reads the list anew at each call, because ticking the names box fills it again.
    auto lista = [&] {
        QStringList r;
        for (int i = 0; i < editor.combovalor->count(); ++i)
            r << editor.combovalor->itemText(i);
        return r;
    };
    // Sorted by name, not in the order of the codes, and without client 2, which is disabled.
    EXPECT_EQ(lista(), (QStringList{QStringLiteral("Almacén"), QStringLiteral("Zoco")}));
    editor.check_nombres->click();
    EXPECT_EQ(lista(), (QStringList{"1", "3"}));
    // Choosing one gives its code as the value.
    editor.combovalor->setCurrentIndex(1);
    // Position 1 of the list by code is client 3. The value stored in the rule is the code,
    // whichever way the list is shown.
    EXPECT_EQ(editor.Valor->text(), "3");
}

TEST_F(FormConfigBD, VistasDeLaListaDeReglas)
{
    Sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('client = 905', 'a@x.es', 1)"));
    Sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('reader = 72', 'b@x.es', 0)"));
    Sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('tel = 5550100', 'c@x.es', 2)"));
    // A stored view "Clientes" opens as "Todo".
    ajustes_central.filtro_reenvios = 3;
    TFormConfig& f = Form();
    f.Mostrar();
    EXPECT_EQ(W<QComboBox>("rg_filtro_reenvios")->currentIndex(), 0);
    ASSERT_EQ(f.FilasReenvio().size(), 3);
    // Rows of this table and entries of FilasReenvio() go in the same order, so currentRow() can
    // be used as an index into that list below.
    auto* grid = W<QTableWidget>("reenvios");
    EXPECT_EQ(grid->item(2, 1)->text(), QStringLiteral("Datos de \"Teléfono = 5550100\" se reenvían a \"c@x.es\" (txt)"));
    EXPECT_EQ(grid->item(2, 0)->text(), "13");

    // "Todo" searches the value of any kind.
    W<QLineEdit>("Edit_buscar")->setText(QStringLiteral("555"));
    EXPECT_EQ(f.FilasReenvio().at(grid->currentRow()).criteria, "tel = 5550100");
    W<QLineEdit>("Edit_buscar")->setText(QStringLiteral("72"));
    EXPECT_EQ(f.FilasReenvio().at(grid->currentRow()).criteria, "reader = 72");

    const struct {
        int vista;
        const char* criteria;
    } vistas[] = {{1, "reader = 72"}, {2, "tel = 5550100"}, {3, "client = 905"}};
    for (const auto& v : vistas) {
        W<QComboBox>("rg_filtro_reenvios")->setCurrentIndex(v.vista);
        emit W<QComboBox>("rg_filtro_reenvios")->activated(v.vista);
        // FilasReenvio() holds only the rules of the current view, so with one rule of each kind
        // every view must leave exactly one.
        ASSERT_EQ(f.FilasReenvio().size(), 1) << v.vista;
        EXPECT_EQ(f.FilasReenvio().first().criteria, QString::fromLatin1(v.criteria));
    }
    // Deleting the last rule of the view empties it; the list falls back to "Todo".
    Sql(QStringLiteral("delete from br_forwards"));
    f.CargarReenvios();
    EXPECT_EQ(W<QComboBox>("rg_filtro_reenvios")->currentIndex(), 0);
}

// The manual in the folder as KorMant spells it ("Help/esp/"): opened from there.
TEST_F(FormConfigBD, ElManualSeAbreDeLaCarpetaQueUsaKorMant)
{
    dir_aplicacion = tmp_.path() + QStringLiteral("/programa/");
    idioma = QStringLiteral("esp");
    QDir().mkpath(dir_aplicacion + QStringLiteral("Help/esp"));
    QFile pdf(dir_aplicacion + QStringLiteral("Help/esp/Manual Brenvia.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    TFormConfig& f = Form();
    f.Mostrar();
    AbridorGrabador::instancia().limpiar();
    Click("BManual");
    // The path opened must be the one with the capital, exactly as the file exists. On a file
    // system that tells case apart, the lower-case folder would not be found.
    EXPECT_EQ(AbridorGrabador::instancia().abiertos, QStringList{pdf.fileName()});
    EXPECT_TRUE(D().mensajes.isEmpty()) << D().ultimoTexto().toStdString();
}

TEST_F(FormConfigBD, PaginaDeInicioManualYContacto)
{
    dir_aplicacion = tmp_.path() + QStringLiteral("/programa/");
    idioma = QStringLiteral("esp");
    TFormConfig& f = Form();
    f.Mostrar();
    auto& abridor = AbridorGrabador::instancia();
    abridor.limpiar();
    // No manual: the user is told where it should be.
    Click("BManual");
    // With no file present, the message gives the lower-case folder. The same path is then
    // created, so the second click must open what the first one asked for.
    const QString manual = dir_aplicacion + QStringLiteral("help/esp/Manual Brenvia.pdf");
    EXPECT_EQ(D().ultimoTexto(), QStringLiteral("The requested file is not present:\r\"%1\"\rPlease contact at \"soporte@korvanel.es\" "
                                                "in order to get an appropriate document.")
                                     .arg(manual));
    EXPECT_TRUE(abridor.abiertos.isEmpty());
    QDir().mkpath(dir_aplicacion + QStringLiteral("help/esp"));
    QFile pdf(manual);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    Click("BManual");
    EXPECT_EQ(abridor.abiertos, QStringList{manual});
    // A computer whose locale is English (or C) and no language file: the
    // screens are Spanish, so is the manual, though an English one is there.
    QDir().mkpath(dir_aplicacion + QStringLiteral("help/eng"));
    QFile guia(dir_aplicacion + QStringLiteral("help/eng/Brenvia user guide.pdf"));
    ASSERT_TRUE(guia.open(QIODevice::WriteOnly));
    guia.close();
    EstablecerIdioma(1033);   // what the start-up does for such a locale
    ASSERT_EQ(idioma, QStringLiteral("eng"));
    abridor.limpiar();
    Click("BManual");
    EXPECT_EQ(abridor.abiertos, QStringList{manual});
    idioma = QStringLiteral("esp");
    // Cleared again so that the manual opened next is entry 0, and the two labels below give
    // entries 1 and 2.
    abridor.limpiar();
    Click("BManual");   // on to the labels, with the manual opened once

    // The contact labels: bold while the mouse is over them, and a click writes or opens.
    auto* web = W<QLabel>("Label_web");
    // The events are sent straight to the label, so the test does not depend on where the real
    // mouse is.
    QEvent entra(QEvent::Enter);
    QCoreApplication::sendEvent(web, &entra);
    EXPECT_TRUE(web->font().bold());
    QEvent sale(QEvent::Leave);
    QCoreApplication::sendEvent(web, &sale);
    EXPECT_FALSE(web->font().bold());
    for (const char* nombre : {"Label_web", "Label_email"}) {
        QLabel* l = W<QLabel>(nombre);
        // A release with no press before it is enough, since the label acts on the release.
        QMouseEvent suelta(QEvent::MouseButtonRelease, QPointF(2, 2), l->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, Qt::NoButton,
                           Qt::NoModifier);
        QCoreApplication::sendEvent(l, &suelta);
    }
    // The manual and one entry for each label: three in all, in the order of the clicks.
    ASSERT_EQ(abridor.abiertos.size(), 3);
    EXPECT_EQ(abridor.abiertos.at(1), "http://www.korvanel.es");
    EXPECT_TRUE(abridor.abiertos.at(2).startsWith(QStringLiteral("mailto:soporte@korvanel.es"))) << abridor.abiertos.at(2).toStdString();
    EXPECT_EQ(W<QLabel>("Label_version_usb")->text(), "No instalado");
    EXPECT_EQ(W<QLabel>("Label_version_ftdi")->text(), "No instalado");
}

}  // namespace central
