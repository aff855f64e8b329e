// KorGestor's login, rights and administrator checks against a real access
// table, with the dialogs driven by scripts.
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "platform/abridor_escritorio.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"
#include "shared/columnas_cifradas.h"
#include "shared/dialogos_pequenos.h"
#include "shared/soporte_sistema.h"

#include "base_gestor_prueba.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <optional>

namespace gestor {

// Drives the access dialogs and the about box with queued scripts and checks the return values,
// the global access state and the texts shown. Each test starts from a fresh database copy named
// by the edition's data source; the access tests then write or delete the row in cacc through a
// connection of the test's own and let the program read it through its main one. Scripts must be
// queued before the call that opens the dialog. The profile, the access flag and the installation
// data are globals, so tests that loop over cases put them back by hand before each case.
class AccesoGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        // The base must go first: it makes the temporary folder and points ODBCSYSINI at it, and
        // crearBase writes both the database copy and its data source there.
        BaseGestor::SetUp();
        ruta_ = crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
    }
    // The access row; onoff 'T'/'F', the three passwords, the program right.
    void grabarAcceso(bool onoff, const QString& padm, const QString& pop, const QString& pcap, bool checkBr = true)
    {
        // The update below has no where clause and would change nothing in an empty table, so a
        // row is put in first.
        if (ValorUnico(ver(ruta_), QStringLiteral("select count(*) from cacc")).toInt() == 0)
            ejecutar(ruta_, QStringLiteral("insert into cacc (onoff) values ('F')"));
        // The three passwords go into the statement as literals built by LiteralColumnaCifrada;
        // just the two flags are bound, in the order onoff, check_op_br. check_op_cli is always
        // written as 'F'.
        ejecutar(ruta_, QStringLiteral("update cacc set onoff = ?, check_op_br = ?, check_op_cli = 'F', padm = ") + LiteralColumnaCifrada(padm)
                            + QStringLiteral(", pop = ") + LiteralColumnaCifrada(pop) + QStringLiteral(", pcap = ")
                            + LiteralColumnaCifrada(pcap),
                 {onoff ? "T" : "F", checkBr ? "T" : "F"});
        // ver() keeps its connection open under a fixed name; closing it ends the test's hold on
        // the database, and the next ver() opens it again.
        prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
    }
    void conectar()
    {
        // The edition has to be set before connecting; crearBase wrote the data source under this
        // same name.
        instalacion.tipodatos = kKorsecGestor;
        ASSERT_TRUE(ConectarBD());
    }
    // Script of the login dialog: checks the preselected profile, types the
    // password, clicks "Acceder"; a dialog still open afterwards is cancelled.
    static std::function<int(QDialog&)> teclear(int perfil, const QString& clave, int preseleccionado = -2)
    {
        // Captures by value, because the script runs later, when the dialog is executed, and
        // teclear's arguments are gone by then.
        return [=](QDialog& dlg) {
            auto* f = qobject_cast<TFormAcceso*>(&dlg);
            EXPECT_NE(f, nullptr);
            // EXPECT_NE records the failure but does not stop the script, so a dialog of another
            // type has to leave here before it is dereferenced.
            if (!f)
                return int(QDialog::Rejected);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Acceso Korvanel Quellix"));
            // -2 means "do not check"; -1 could not serve, since a combo box gives it as the index
            // when nothing is selected.
            if (preseleccionado != -2) {
                EXPECT_EQ(f->Combo_perfil->currentIndex(), preseleccionado);
            }
            f->Combo_perfil->setCurrentIndex(perfil);
            f->password->setText(clave);
            // Acceder accepts the dialog just when the password matches. After a wrong one the
            // result is still not Accepted, so the script answers Rejected, as if the operator had
            // cancelled.
            f->Acceder();
            return f->result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    QString ruta_;
};

// Access control off (or no row): no dialog, every right granted, the
// administrator check with the flag refused with its warning.
TEST_F(AccesoGestor, SinControlNoHayDialogo)
{
    auto& d = DialogosGuionados::instancia();
    for (bool conFila : {true, false}) {
        SCOPED_TRACE(conFila);
        prueba::CerrarConexiones({kConexionPrincipal});
        // Both rights are stored as 'F' here, so the TieneDerecho checks below can give true just
        // because access control is off.
        if (conFila)
            grabarAcceso(false, QStringLiteral("adm"), QStringLiteral("op"), QStringLiteral("cap"), false);
        else
            ejecutar(ruta_, QStringLiteral("delete from cacc"));
        prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
        conectar();
        d.limpiar();
        perfil_acceso = -1;
        // With control off the call succeeds without choosing a profile: perfil_acceso keeps the
        // -1 set above, and the 0 passed in is not stored.
        EXPECT_TRUE(SolicitarAcceso(nullptr, 0));
        EXPECT_FALSE(control_acceso);
        EXPECT_EQ(perfil_acceso, -1);
        EXPECT_TRUE(d.dialogosEjecutados.isEmpty());
        EXPECT_TRUE(TieneDerecho(QStringLiteral("check_op_br")));
        EXPECT_TRUE(TieneDerecho(QStringLiteral("check_op_cli")));
        EXPECT_TRUE(ComprobarAccesoAdministradorGestor(false));
        // One message is expected after both checks, so the call with false must pass silently and
        // the warning belongs to this one.
        EXPECT_FALSE(ComprobarAccesoAdministradorGestor(true));
        ASSERT_EQ(d.mensajes.size(), 1);
        EXPECT_TRUE(d.mensajes[0].texto.startsWith(QStringLiteral("Para acceder a esta opción es necesaria la contraseña de administrador.\r")));
        EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Aviso);
        if (!conFila) {
            QString a, o, c;
            LeerClavesAcceso(a, o, c);
            EXPECT_TRUE(a.isEmpty() && o.isEmpty() && c.isEmpty());
        }
    }
}

// The passwords of each profile, exact and case-sensitive; a wrong one
// warns and leaves the dialog open; an empty stored one accepts an empty text.
TEST_F(AccesoGestor, ContrasenaDeCadaPerfil)
{
    // The operator's password is stored empty, which is what makes the {1, ""} case below a valid
    // login.
    grabarAcceso(true, QStringLiteral("Jefe#1"), QString(), QStringLiteral("cap"));
    conectar();
    auto& d = DialogosGuionados::instancia();
    struct Caso {
        int perfil;
        QString clave;
        bool acepta;
    };
    // The last case types the administrator's password under profile 2 and is refused: a password
    // opens its own profile and no other.
    const QList<Caso> casos{
        {0, "Jefe#1", true}, {0, "jefe#1", false}, {1, "", true}, {1, "x", false}, {2, "cap", true}, {2, "Jefe#1", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.perfil);
        SCOPED_TRACE(c.clave.toStdString());
        // Messages pile up in the shared instance; without clearing them, the count of one
        // expected per wrong password would include earlier cases.
        d.limpiar();
        perfil_acceso = -1;
        d.guiones << teclear(c.perfil, c.clave, 1);
        EXPECT_EQ(SolicitarAcceso(nullptr, 1), c.acepta);
        EXPECT_TRUE(control_acceso);
        // A refused login must leave the profile untouched. Typing "jefe#1" against the stored
        // "Jefe#1" gives false, one warning and a profile still at -1.
        EXPECT_EQ(perfil_acceso, c.acepta ? c.perfil : -1);
        if (c.acepta) {
            EXPECT_TRUE(d.mensajes.isEmpty());
        } else {
            ASSERT_EQ(d.mensajes.size(), 1);
            EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Contraseña incorrecta.\r\nCompruebe las mayúsculas."));
            EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Aviso);
        }
    }
}

// Rights: the administrator passes without reading them, the others read
// their column; unknown or unsafe names are refused.
TEST_F(AccesoGestor, DerechosPorPerfil)
{
    grabarAcceso(true, QStringLiteral("a"), QStringLiteral("o"), QStringLiteral("c"), false);
    conectar();
    // The state a login would leave is set directly, so no dialog or script is needed.
    control_acceso = true;
    perfil_acceso = 0;
    EXPECT_TRUE(TieneDerecho(QStringLiteral("check_op_br")));
    // The column does not exist, so true for profile 0 shows that the table was not consulted; the
    // same name gives false for profile 1 below.
    EXPECT_TRUE(TieneDerecho(QStringLiteral("check_op_no_existe")));
    perfil_acceso = 1;
    EXPECT_FALSE(TieneDerecho(QStringLiteral("check_op_br")));
    EXPECT_TRUE(TieneDerecho(QStringLiteral("check_op_servicios")));   // default 'T'
    EXPECT_FALSE(TieneDerecho(QStringLiteral("check_op_no_existe")));
    // Text that is more than one column name must give false, even though onoff itself holds 'T'
    // in this row.
    EXPECT_FALSE(TieneDerecho(QStringLiteral("onoff from cacc union select 'T'")));
}

// The start-up's login step: right password in, wrong refused, operator
// without the program right stopped with the warning; /ACC= only preselects
// while access control is on, and alone decides while it is off.
TEST_F(AccesoGestor, PasoDeAccesoDelArranque)
{
    auto& d = DialogosGuionados::instancia();
    const QString rechazo = QStringLiteral("Su nivel de seguridad no le permite utilizar esta opción.");
    struct Caso {
        const char* nombre;
        bool control;
        bool checkBr;
        // Profile given on the command line; -1 stands for none, and the list then preselects 0.
        int perfilLinea;
        std::optional<std::pair<int, QString>> tecleo;   // profile and password typed
        int preseleccion;                                 // expected in the list
        // What ConectarYAcceder returns: -1 lets the start-up go on, 0 ends it.
        int codigo;
        QStringList mensajes;
    };
    // With control on, profile 0 from the command line still has to type its password. With
    // control off, profile 1 passes even with check_op_br at 'F', while profile 2 is refused
    // although it is 'T'.
    const QList<Caso> casos{
        {"AdministradorCorrecta", true, true, -1, std::pair{0, QString("adm")}, 0, -1, {}},
        {"OperadorIncorrectaYCancela", true, true, -1, std::pair{1, QString("mal")}, 0, 0, {"Contraseña incorrecta.\r\nCompruebe las mayúsculas."}},
        {"OperadorSinDerecho", true, false, -1, std::pair{1, QString("op")}, 0, 0, {rechazo}},
        {"AccSoloPreseleccionaConControl", true, true, 1, std::pair{1, QString("op")}, 1, -1, {}},
        {"AccCeroNoSaltaElAcceso", true, true, 0, std::pair{0, QString("mal")}, 0, 0, {"Contraseña incorrecta.\r\nCompruebe las mayúsculas."}},
        {"CapturadorCorrectaSinUso", true, true, -1, std::pair{2, QString("cap")}, 0, 0, {rechazo}},
        {"SinControlNadaQuePedir", false, false, -1, std::nullopt, 0, -1, {}},
        {"SinControlAccCapturador", false, true, 2, std::nullopt, 0, 0, {rechazo}},
        {"SinControlAccOperador", false, false, 1, std::nullopt, 0, -1, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // ConectarYAcceder makes the connection itself, so the one from the previous case is
        // closed before the row is rewritten.
        prueba::CerrarConexiones({kConexionPrincipal});
        grabarAcceso(c.control, QStringLiteral("adm"), QStringLiteral("op"), QStringLiteral("cap"), c.checkBr);
        d.limpiar();
        instalacion = {};
        instalacion.tipodatos = kKorsecGestor;
        // Set before the call, as it is the input that /ACC= would leave; a login that succeeds
        // then replaces it.
        perfil_acceso = static_cast<qint16>(c.perfilLinea);
        control_acceso = false;
        if (c.tecleo)
            d.guiones << teclear(c.tecleo->first, c.tecleo->second, c.preseleccion);
        EXPECT_EQ(ConectarYAcceder(0, nullptr), c.codigo);
        EXPECT_EQ(d.dialogosEjecutados.size(), c.tecleo ? 1 : 0);
        QStringList textos;
        for (const auto& m : d.mensajes)
            textos << m.texto;
        // Comparing the whole list also catches an extra message or a different order, for
        // instance a rejection shown after a wrong password.
        EXPECT_EQ(textos, c.mensajes);
    }
}

// The forgotten password through the technicians' challenge: shown when
// set, the blank-password notice otherwise (with the warning to call an
// administrator for the other profiles); no profile chosen only warns.
TEST_F(AccesoGestor, ClaveOlvidada)
{
    grabarAcceso(true, QStringLiteral("adm"), QStringLiteral("op"), QString());
    conectar();
    auto& d = DialogosGuionados::instancia();
    const auto responder = [](QDialog& dlg) {
        auto* f = qobject_cast<::TFormPregunta*>(&dlg);
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        // The challenge number is taken from the digits that end the dialog's label, and the reply
        // is computed from it, so the script works for whatever number is shown.
        const auto m = QRegularExpression(QStringLiteral("(\\d+)$")).match(f->mensaje->text());
        f->respuesta->setText(QString::number(RespuestaClaveOlvidada(m.captured(1).toInt())));
        return int(QDialog::Accepted);
    };
    // The dialog is never executed: its methods are called directly, and the same object serves
    // each step, so the chosen profile carries over until it is changed.
    TFormAcceso acceso;
    acceso.Combo_perfil->setCurrentIndex(-1);
    acceso.OlvidoClave();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Debe seleccionar algún perfil."));

    d.limpiar();
    acceso.Combo_perfil->setCurrentIndex(1);
    d.guiones << responder;
    acceso.OlvidoClave();
    // The recovered password is also typed into the field, besides being shown in the message.
    EXPECT_EQ(acceso.password->text(), QStringLiteral("op"));
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Su contraseña es: \"op\"."));

    d.limpiar();
    acceso.Combo_perfil->setCurrentIndex(2);
    d.guiones << responder;
    acceso.OlvidoClave();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Su contraseña está en blanco.\r\n\r\nNo se recomienda dejar contraseñas en blanco.\r\n"
                                                  "Avise a un administrador."));

    // A non-numeric answer is refused silently.
    d.limpiar();
    // Profile 2 is still selected from the step before, so the silence comes from the answer "abc"
    // and not from a missing profile.
    d.guiones << [](QDialog& dlg) {
        qobject_cast<::TFormPregunta*>(&dlg)->respuesta->setText(QStringLiteral("abc"));
        return int(QDialog::Accepted);
    };
    acceso.OlvidoClave();
    EXPECT_TRUE(d.mensajes.isEmpty());
    // An empty answer is a wrong one.
    d.guiones << [](QDialog&) { return int(QDialog::Accepted); };
    // Called directly to see its result. The count of one below relies on the previous step having
    // left no messages.
    EXPECT_FALSE(ClaveOlvidadaGestor());
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Clave RTC no válida."));
}


// The about box: captions with the title, the edition's page, the mail body.
TEST_F(AccesoGestor, AcercaDe)
{
    // The title must be set before the dialog is built, since its captions are checked right after
    // construction.
    titulo_aplicacion = QStringLiteral("Brenvia");
    instalacion.tipodatos = kKorsecGestor;
    TFormInfoBR info;
    EXPECT_EQ(info.windowTitle(), QStringLiteral("Acerca de Brenvia"));
    EXPECT_TRUE(info.Label_descripcion->text().startsWith(
        QStringLiteral("Con esta herramienta puede definir los servicios a controlar por Brenvia, un sistema de")));
    EXPECT_TRUE(info.Label_version->text().startsWith(QStringLiteral("Versión: ")));
    AbridorGrabador& abridor = AbridorGrabador::instancia();
    abridor.limpiar();
    info.VerPresentacion();
    // The edition changes while the same dialog is open to calls, so the page has to be chosen at
    // each VerPresentacion and not once at construction.
    instalacion.tipodatos = kKormantGestor;
    info.VerPresentacion();
    ASSERT_EQ(abridor.abiertos.size(), 2);
    EXPECT_TRUE(abridor.abiertos[0].endsWith(QStringLiteral("/index.php/producto/quellix")));
    EXPECT_TRUE(abridor.abiertos[1].endsWith(QStringLiteral("/index.php/producto/oltamar")));
    // Version and time are passed in, so the whole text can be compared exactly: day 2 of month 1
    // at 9:05 must come out padded and day first.
    const QString cuerpo = TFormInfoBR::CuerpoSolicitud(QStringLiteral("Acerca de Brenvia"), QStringLiteral("Empresa S.L."), QStringLiteral("1.2.3"),
                                                        QDateTime(QDate(2026, 1, 2), QTime(9, 5)));
    EXPECT_EQ(cuerpo, QStringLiteral("Acerca de Brenvia\r\n--------------------\r\nEmpresa S.L.\r\n--------------------\r\n"
                                     "Versión instalada: 1.2.3\r\n--------------------\r\n02/01/2026 09:05"));

    // "Solicitar información por email" on a computer with no mail program:
    // handed over once, and once the desktop has answered the operator
    // learns what to install.
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    abridor.limpiar();
    abridor.resultado = ResultadoApertura::SinPrograma;
    d.guiones << [](QDialog& dlg) {
        auto& f = static_cast<TFormDatosContacto&>(dlg);
        f.Edit_empresa->setText(QStringLiteral("Empresa S.L."));
        f.Edit_nombre->setText(QStringLiteral("Ana"));
        f.Edit_telefono->setText(QStringLiteral("600000000"));
        return int(QDialog::Accepted);
    };
    info.SolicitarInformacion();
    ASSERT_EQ(abridor.abiertos.size(), 1);
    EXPECT_TRUE(abridor.abiertos[0].startsWith(QStringLiteral("mailto:"))) << abridor.abiertos[0].toStdString();
    // The notice comes after SolicitarInformacion has returned, so events must be processed until
    // it arrives; ASSERT keeps the next check from reading a message that never came.
    ASSERT_TRUE(prueba::EsperarConEventos([&d] { return !d.mensajes.isEmpty(); }));
    EXPECT_TRUE(d.ultimoTexto().endsWith(QStringLiteral("\r\rNo hay en este equipo ningún programa de correo que pueda enviar el "
                                                        "mensaje.\rInstale y configure un programa de correo y vuelva a intentarlo.")))
        << d.ultimoTexto().toStdString();
    // The recorder is a shared instance that the fixture's TearDown does not touch, so its record
    // is emptied here.
    abridor.limpiar();
    d.limpiar();
}

}  // namespace gestor
