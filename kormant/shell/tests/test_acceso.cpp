/*
 * Checks who may run what in the shell: the access rule on its own, then the menu options under
 * changing profiles and rights, then the login that sets the profile. The menu tests drive a real
 * TFormMain through EjecutarOpcion and swap the entries of Ventanas() for recorders, so a list of
 * names shows what was opened. The login tests store passwords, load them through Formconfig and
 * script the dialog that SolicitarAcceso runs. The tests built on PruebaShell share process-wide
 * state (Configuracion(), Ventanas(), perfil_acceso, the scripted dialogs), which SetUp puts back
 * before each of them; within a loop the test has to clear it itself.
 */
#include "kormant/core/control_acceso.h"
#include "kormant/shell/form_acceso.h"
#include "kormant/core/menu_principal.h"
#include "kormant/presence/form_horarios.h"
#include "kormant/presence/form_presencia_info.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/codificacion.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Each option of the menu with the rule that guards it, written from the
// description of the menu and independently of the program's own table:
// "open", "nocap" (not for capturers), "admin" (administrator only), or the
// name of the right.
const std::pair<const char*, const char*> kReglasMenu[] = {
    {"Clientes", "nocap"},
    {"Operarios", "nocap"},
    {"Servicios", "check_op_servicios"},
    {"Zonas", "Check_op_zonas"},
    {"Turnos", "check_op_turnos"},
    {"Puntos de corte", "open"},
    {"Asignaciones de lectores", "check_op_asignaciones"},
    {"Asignaciones de puntos", "check_op_asignaciones"},
    {"Capturar lectores", "open"},
    {"Control de presencia", "check_op_presencia"},
    {"Control horario", "check_op_horario"},
    {"Seguimiento de los contratos", "check_op_segcontratos"},
    {"Previsión de servicios contratados", "check_op_segcontratos"},
    {"Informe Semanal de los Operarios", "check_op_informesem"},
    {"Exportación de servicios", "open"},
    {"Traslados", "check_op_traslados"},
    {"Administrar servicios", "check_op_ol"},
    {"Controlar servicios", "open"},
    {"Supervisar servicios", "open"},
    {"Configuración", "admin"},
    {"Copia de seguridad", "open"},
    {"Calendarios generales", "check_op_calendarios"},
    {"Identificar punto / lector", "open"},
    {"Importar datos externos", "open"},
    {"Mant. de lectores", "nocap"},
    {"Asistente de inicio", "open"},
    {"Manuales en PDF", "open"},
    {"Acerca de ...", "open"},
    {"Sugerencias de mejora", "open"},
    {"Asistencia técnica", "open"},
    {"Asistencia remota", "open"},
    {"Comprobar actualizaciones", "open"},
    {"Salir", "open"},
};

// Options that open no window of another part: their own behaviour is
// checked in OpcionesPropiasPermitidas.
const QStringList kSinVentana = {QStringLiteral("Configuración"), QStringLiteral("Salir"), QStringLiteral("Informe Semanal de los Operarios"),
                                 QStringLiteral("Asistente de inicio"), QStringLiteral("Sugerencias de mejora"), QStringLiteral("Asistencia técnica"),
                                 QStringLiteral("Identificar punto / lector"), QStringLiteral("Importar datos externos")};

// Works out the expected answer without calling AccesoPermitido, so the sweep compares two
// separate readings of the rules. The order of the tests matters: exemptions first, then the fixed
// words, and what is left is taken as the name of a right. For example, "check_op_turnos" gives
// true to an operator with that right ticked and false to a capturer with the same tick.
bool acceso_Esperado(const QString& regla, int perfil, const TAjustesConfig& c)
{
    // Has to come first: with access control off even the "admin" options are open, and an
    // administrator needs no ticked right.
    if (!c.check_acceso || perfil == ADMINISTRADOR)
        return true;
    if (regla == QLatin1String("open"))
        return true;
    // The administrator has already returned above, so whoever reaches this point is refused.
    if (regla == QLatin1String("admin"))
        return false;
    if (regla == QLatin1String("nocap"))
        return perfil == OPERADOR;
    // Every right of the menu belongs to the operator group.
    return perfil == OPERADOR && c.derechos.value(regla);
}

// Wires every window of the menu to a recorder.
void acceso_GrabarVentanas(QStringList& abiertas)
{
    // A reference to the shared table, so the assignments below replace what the main window will
    // call. The recorders keep a reference to the caller's list, which must stay alive as long as
    // an option can still be run.
    VentanasKorMant& v = Ventanas();
    // Builds one recorder per name. The inner lambda refers to the caller's list, not to anything
    // held by grabar, and keeps only the pointer to the name, which is enough because string
    // literals last for the whole run.
    const auto grabar = [&abiertas](const char* nombre) { return [&abiertas, nombre] { abiertas << QString::fromUtf8(nombre); }; };
    v.clientes = grabar("Clientes");
    v.operarios = grabar("Operarios");
    v.servicios = grabar("Servicios");
    v.zonas = grabar("Zonas");
    v.turnos = grabar("Turnos");
    v.puntosCorte = grabar("Puntos de corte");
    // Two menu options share this entry and differ only in the flag, so the recorder turns it back
    // into the menu text: true for readers, false for points. A swapped flag then shows up as the
    // wrong name.
    v.asignaciones = [&abiertas](bool lectores) {
        abiertas << (lectores ? QStringLiteral("Asignaciones de lectores") : QStringLiteral("Asignaciones de puntos"));
    };
    v.capturar = grabar("Capturar lectores");
    // The recorder leaves the InfoAsignaciones it receives unchanged. It writes the menu text,
    // while the query windows below write the lower-case "presencia" and "horario", so the list
    // tells an information window from the query that may follow it.
    v.informacionPresencia = [&abiertas](InfoAsignaciones&) { abiertas << QStringLiteral("Control de presencia"); };
    v.informacionHorario = [&abiertas](InfoAsignaciones&) { abiertas << QStringLiteral("Control horario"); };
    v.presencia = grabar("presencia");
    v.horario = grabar("horario");
    v.seguimientoContratos = grabar("Seguimiento de los contratos");
    v.previsionContratos = grabar("Previsión de servicios contratados");
    v.exportacionServicios = grabar("Exportación de servicios");
    v.traslados = grabar("Traslados");
    v.administrarServicios = grabar("Administrar servicios");
    v.controlarServicios = grabar("Controlar servicios");
    v.supervisarServicios = grabar("Supervisar servicios");
    v.copiaSeguridad = grabar("Copia de seguridad");
    v.calendariosGenerales = grabar("Calendarios generales");
    v.identificarPunto = grabar("Identificar punto / lector");
    v.mantenimientoLectores = grabar("Mant. de lectores");
    v.manuales = grabar("Manuales en PDF");
    v.acercaDe = grabar("Acerca de ...");
    v.asistenciaRemota = grabar("Asistencia remota");
    v.comprobarNuevaVersion = [&abiertas](bool) { abiertas << QStringLiteral("Comprobar actualizaciones"); };
}

}  // namespace

// Needs no database or window, because AccesoPermitido gets the settings, the profile and the rule
// as arguments.
TEST(ReglasAcceso, PerfilPorReglaYDerecho)
{
    TAjustesConfig c;
    c.check_acceso = true;
    // One ticked and one unticked right of each group, operator and capturer, so the table below
    // can show both outcomes for both.
    c.derechos[QStringLiteral("check_op_turnos")] = true;
    c.derechos[QStringLiteral("check_op_ol")] = false;
    c.derechos[QStringLiteral("check_cap_gsm")] = true;
    c.derechos[QStringLiteral("check_cap_eth")] = false;
    const struct {
        ReglaAcceso regla;
        const char* derecho;
        // The expected answers for administrator, operator and capturer, in that order. The
        // "check_cap_eth" row reads true, true, false: unticking a capturer right stops the
        // capturer but not the operator.
        bool admin, oper, cap;
    } casos[] = {
        {ReglaAcceso::Abierta, "", true, true, true},
        {ReglaAcceso::NoCapturador, "", true, true, false},
        {ReglaAcceso::SoloAdministrador, "", true, false, false},
        {ReglaAcceso::Derecho, "check_op_turnos", true, true, false},   // operator right ticked
        {ReglaAcceso::Derecho, "CHECK_OP_OL", true, false, false},      // unticked, name in any case
        {ReglaAcceso::Derecho, "check_cap_gsm", true, true, true},      // capturer right ticked
        {ReglaAcceso::Derecho, "check_cap_eth", true, true, false},     // unticked
    };
    for (const auto& k : casos) {
        EXPECT_EQ(AccesoPermitido(c, ADMINISTRADOR, k.regla, k.derecho), k.admin) << k.derecho;
        EXPECT_EQ(AccesoPermitido(c, OPERADOR, k.regla, k.derecho), k.oper) << k.derecho;
        EXPECT_EQ(AccesoPermitido(c, CAPTURADOR, k.regla, k.derecho), k.cap) << k.derecho;
    }
    // Only the capturer is tried here because it is the most restricted profile of the table: it
    // is refused in five of the seven rows, among them both rows that refuse the operator.
    c.check_acceso = false;
    for (const auto& k : casos)
        EXPECT_TRUE(AccesoPermitido(c, CAPTURADOR, k.regla, k.derecho)) << "access control off: " << k.derecho;
}

// Adds nothing to the fixture; it gives the menu tests a suite name of their own.
class MenuAcceso : public PruebaShell {};

// Every option of the side bar, for every profile and for each operator
// right ticked on its own (and none, and all): refused with the one message,
// or run, exactly as the rules say.
TEST_F(MenuAcceso, CadaOpcionAbiertaORechazadaSegunPerfilYDerechos)
{
    QStringList textos;
    for (const OpcionMenu& o : OpcionesMenu())
        textos << o.texto;
    QStringList esperados;
    for (const auto& r : kReglasMenu)
        esperados << QString::fromUtf8(r.first);
    // Compares order as well as content, and stops the test on a difference. The sweep below walks
    // kReglasMenu, so an option added to the menu without a rule would otherwise go unchecked.
    ASSERT_EQ(textos, esperados) << "the menu and the table of rules list different options";

    CrearFormularioConfig(nullptr);
    TFormMain ventana;
    ConexionPrincipal().open();
    QStringList abiertas;
    acceso_GrabarVentanas(abiertas);

    // A reference to the settings in use, so a right changed inside the loop counts for the next
    // option without building the window again.
    TAjustesConfig& c = Configuracion();
    c.check_acceso = true;
    QList<QStringList> estados = {{}};   // no right ticked
    QStringList todos;
    // With N rights this makes N + 2 states: none, each one alone, and all together. Ticking them
    // singly shows an option that looks at the wrong right, which the "all" state would hide. Each
    // state then runs 99 options, 33 for each of three profiles.
    for (const DerechoAcceso& d : DerechosAcceso()) {
        estados << QStringList{QLatin1String(d.nombre)};
        todos << QLatin1String(d.nombre);
    }
    estados << todos;

    for (const QStringList& marcados : estados) {
        // Writes the unticked rights too; otherwise the tick of the previous state would stay on
        // and the states would add up.
        for (const DerechoAcceso& d : DerechosAcceso())
            c.derechos[QLatin1String(d.nombre)] = marcados.contains(QLatin1String(d.nombre));
        for (int perfil : {ADMINISTRADOR, OPERADOR, CAPTURADOR}) {
            perfil_acceso = perfil;
            for (const auto& [texto8, regla8] : kReglasMenu) {
                const QString texto = QString::fromUtf8(texto8);
                const QString caso = QStringLiteral("%1 / perfil %2 / derechos {%3}").arg(texto).arg(perfil).arg(marcados.join(','));
                // Messages and opened windows are judged per option, and a refusal is recognised
                // by a count of exactly one message, so leftovers from the option before would
                // spoil the result.
                dialogos().limpiar();
                abiertas.clear();
                if (texto == QLatin1String("Salir"))
                    dialogos().respuestas = {RespuestaMensaje::No};   // stay open
                ventana.EjecutarOpcion(texto);
                // The text is compared as well as the count, since an allowed option may also show
                // a single message. With PortNum at 0, "Identificar punto / lector" answers with
                // one about the interface, which is not a refusal.
                const bool rechazada = dialogos().mensajes.size() == 1 && dialogos().ultimoTexto() == kTextoAccesoDenegado;
                const bool permitida = acceso_Esperado(QString::fromUtf8(regla8), perfil, c);
                // Fails in both directions: an allowed option that is refused, and a forbidden one
                // that runs.
                EXPECT_EQ(rechazada, !permitida) << caso.toStdString();
                if (rechazada) {
                    EXPECT_EQ(dialogos().mensajes.first().icono, IconoMensaje::Aviso) << caso.toStdString();
                    EXPECT_TRUE(abiertas.isEmpty()) << caso.toStdString();
                    // "Configuración" opens a dialog instead of calling an entry of Ventanas(), so
                    // the list of windows alone would not show that it ran after a refusal.
                    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << caso.toStdString();
                } else if (!kSinVentana.contains(texto)) {
                    // Only the first name is compared, because the presence and schedule options
                    // may go on to record their query window as well. On an empty list value(0)
                    // returns a default string, so an option that opened nothing fails here
                    // without an out-of-range access.
                    EXPECT_EQ(abiertas.value(0), texto) << caso.toStdString();
                }
            }
        }
    }
}

// What the options built here do once they are allowed.
TEST_F(MenuAcceso, OpcionesPropiasPermitidas)
{
    CrearFormularioConfig(nullptr);
    TFormMain ventana;
    ConexionPrincipal().open();
    perfil_acceso = ADMINISTRADOR;

    ventana.EjecutarOpcion(QStringLiteral("Configuración"));
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("Formconfig")});

    dialogos().limpiar();
    ventana.EjecutarOpcion(QStringLiteral("Informe Semanal de los Operarios"));
    ventana.EjecutarOpcion(QStringLiteral("Asistente de inicio"));
    // The messages of both calls pile up because nothing is cleared between them, so the list
    // holds the same text twice.
    EXPECT_EQ(textosMensajes(), QStringList({kTextoEnConstruccion, kTextoEnConstruccion}));

    // Without a touch interface the identification is not opened.
    dialogos().limpiar();
    QStringList abiertas;
    acceso_GrabarVentanas(abiertas);
    ventana.EjecutarOpcion(QStringLiteral("Identificar punto / lector"));
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("No hay comunicación con el interfaz")));
    EXPECT_TRUE(abiertas.isEmpty());
    // The same option is run with PortNum at 0 and then at 3. The list was empty after the first
    // run, so its single entry can only come from the second.
    instalacion.PortNum = 3;
    ventana.EjecutarOpcion(QStringLiteral("Identificar punto / lector"));
    EXPECT_EQ(abiertas, QStringList{QStringLiteral("Identificar punto / lector")});
    instalacion.PortNum = 0;

    // "Salir" asks first; No keeps the program running.
    dialogos().limpiar();
    // A window that was never shown is not visible, and the check after "Salir" would fail
    // whatever the answer had been.
    ventana.show();
    dialogos().respuestas = {RespuestaMensaje::No};
    ventana.EjecutarOpcion(QStringLiteral("Salir"));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Desea abandonar la aplicación?"));
    EXPECT_TRUE(ventana.isVisible());
}

// Presence control: the information window comes when its box is ticked or
// an assignment is missing; the presence window only with both assignments.
TEST_F(MenuAcceso, ControlDePresenciaSegunAsignaciones)
{
    CrearFormularioConfig(nullptr);
    TFormMain ventana;
    ConexionPrincipal().open();
    QStringList abiertas;
    InfoAsignaciones visto;
    Ventanas().informacionPresencia = [&](InfoAsignaciones& i) {
        // Copied before the box is ticked, so visto holds what the shell passed in and not the
        // change made here.
        visto = i;
        i.noMostrar = true;
        abiertas << QStringLiteral("info");
    };
    Ventanas().presencia = [&] { abiertas << QStringLiteral("presencia"); };
    Ventanas().informacionHorario = [&](InfoAsignaciones&) { abiertas << QStringLiteral("info horario"); };
    Ventanas().horario = [&] { abiertas << QStringLiteral("horario"); };

    // There are no clients yet, so the information comes up without its box and the query does not
    // follow. The recorder still sets noMostrar, which must be ignored while the box is hidden.
    ventana.EjecutarOpcion(QStringLiteral("Control de presencia"));
    EXPECT_EQ(abiertas, QStringList{QStringLiteral("info")});
    EXPECT_TRUE(visto.faltanClientes);
    EXPECT_FALSE(visto.noMostrarVisible);
    EXPECT_TRUE(Configuracion().Check_info_presencia) << "a hidden box changes nothing";

    sql("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')");
    sql("insert into workers (code, name, disabled) values (1, 'OPERARIO', 'F')");
    // A guard with reader 5, and in the next row a client with point 77; the side that does not
    // apply is 0. These are the two pairs presence control asks for, so both counts become 1.
    sql("insert into assigns (client, worker, dtini, reader, button) values (0, 1, '1.1.2020', 5, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '1.1.2020', 0, 77)");
    abiertas.clear();
    ventana.EjecutarOpcion(QStringLiteral("Control de presencia"));
    EXPECT_EQ(abiertas, QStringList({QStringLiteral("info"), QStringLiteral("presencia")}));
    EXPECT_TRUE(visto.noMostrarVisible);
    EXPECT_EQ(visto.cuentaA, 1);
    EXPECT_EQ(visto.cuentaB, 1);
    EXPECT_FALSE(Configuracion().Check_info_presencia) << "\"No volver a mostrar\" was ticked";
    abiertas.clear();
    // With the notice switched off by the previous run and both assignments present, neither
    // reason to show the information is left and the query opens directly.
    ventana.EjecutarOpcion(QStringLiteral("Control de presencia"));
    EXPECT_EQ(abiertas, QStringList{QStringLiteral("presencia")});

    // Schedule control counts the other pairs: points of guards, readers of clients.
    abiertas.clear();
    ventana.EjecutarOpcion(QStringLiteral("Control horario"));
    EXPECT_EQ(abiertas, QStringList{QStringLiteral("info horario")});
}

// The information windows before the presence and the schedule queries:
// "Aceptar" goes on to the query; closing from the title bar cancels it, alike for both.
TEST_F(MenuAcceso, CerrarLaInformacionCancelaLaConsulta)
{
    CrearFormularioConfig(nullptr);
    TFormMain ventana;
    ConexionPrincipal().open();
    sql("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')");
    sql("insert into workers (code, name, disabled) values (1, 'OPERARIO', 'F')");
    // Covers both queries at once: reader 5 of the guard and point 77 of the client serve
    // presence, point 78 of the guard and reader 6 of the client serve the schedule. With nothing
    // missing, only the way the information window is closed decides whether the query opens.
    for (const char* fila : {"(0, 1, '1.1.2020', 5, 0)", "(1, 0, '1.1.2020', 0, 77)", "(0, 1, '1.1.2020', 0, 78)", "(1, 0, '1.1.2020', 6, 0)"})
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values ") + QString::fromLatin1(fila));
    QStringList abiertas;
    // The real information windows are used here instead of recorders, since their close and
    // accept paths are what is being tested.
    Ventanas().informacionPresencia = [](InfoAsignaciones& i) { MostrarInformacionPresencia(nullptr, i); };
    Ventanas().informacionHorario = [](InfoAsignaciones& i) { MostrarInformacionHorario(nullptr, i); };
    Ventanas().presencia = [&] { abiertas << QStringLiteral("presencia"); };
    Ventanas().horario = [&] { abiertas << QStringLiteral("horario"); };
    // Shown first so that close() acts on an open window, as the title bar does. The script hands
    // back the dialog's own result, so the shell sees what the window decided.
    const auto cerrarConX = [](QDialog& d) {
        d.show();
        d.close();
        return d.result();
    };
    // Finds the button by its object name; if the form renames it, findChild returns null and this
    // script breaks.
    const auto aceptar = [](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("BAceptar"))->click();
        return d.result();
    };
    const struct {
        const char *opcion, *consulta;
    } casos[] = {{"Control de presencia", "presencia"}, {"Control horario", "horario"}};
    for (const auto& c : casos) {
        // With all assignments present the information only appears while its setting is on, and
        // without the window the scripts would have nothing to close or accept.
        Configuracion().Check_info_presencia = Configuracion().Check_info_horario = true;
        abiertas.clear();
        dialogos().guiones = {cerrarConX};
        ventana.EjecutarOpcion(QString::fromUtf8(c.opcion));
        EXPECT_TRUE(abiertas.isEmpty()) << c.opcion;
        dialogos().guiones = {aceptar};
        ventana.EjecutarOpcion(QString::fromUtf8(c.opcion));
        EXPECT_EQ(abiertas, QStringList{QString::fromUtf8(c.consulta)}) << c.opcion;
    }
}

// Shares the two steps of a login test: guardarClaves puts the passwords where SolicitarAcceso
// will look, and intentar plays the user in front of the dialog.
class Login : public PruebaShell {
protected:
    // Access control on, with these passwords stored in the database.
    void guardarClaves(const QString& adm, const QString& op, const QString& cap)
    {
        // LiteralContrasena supplies the password already written as part of the statement, so it
        // is joined to the text instead of being bound as a parameter.
        sql("update cacc set onoff = 'T', padm = " + LiteralContrasena(adm) + ", pop = " + LiteralContrasena(op) + ", pcap = " + LiteralContrasena(cap));
        CrearFormularioConfig(nullptr);
        // The row was changed behind the program's back, so the settings have to be read again.
        // This goes through Formconfig, which must have been created first.
        Formconfig->LeerDatosCAcceso();
    }
    // A login attempt: profile chosen, password typed, "Acceder" pressed,
    // then "Cancelar" when the dialog is still open.
    bool intentar(int perfil, const QString& clave, QString& ultimo)
    {
        dialogos().guiones = {[perfil, clave](QDialog& d) {
            auto& f = static_cast<TFormAcceso&>(d);
            // Uses the profile number as the index in the list, so the order of the combo box has
            // to match the profile constants.
            f.combo_perfil->setCurrentIndex(perfil);
            f.password->setText(clave);
            f.BAceptar->click();
            // A wrong password leaves the dialog open with no accepted result; cancelling ends the
            // attempt, which SolicitarAcceso then reports as false.
            if (d.result() != QDialog::Accepted)
                f.BCancelar->click();
            return d.result();
        }};
        return SolicitarAcceso(false, ultimo);
    }
};

TEST_F(Login, CadaPerfilConSuContrasenaYUnaErroneaRechazada)
{
    // The euro sign is outside ASCII, so the administrator rows also check that the password
    // survives being stored and read back.
    guardarClaves(QStringLiteral("Admin€1"), QStringLiteral("oper2024"), QString());
    const struct {
        int perfil;
        const char* clave;
        bool ok;
    } casos[] = {
        {ADMINISTRADOR, "Admin€1", true},
        {OPERADOR, "oper2024", true},
        {CAPTURADOR, "", true},   // an empty stored password is entered empty
        {ADMINISTRADOR, "admin€1", false},   // case counts
        {OPERADOR, "oper2024 ", false},      // so do blanks
        {CAPTURADOR, "x", false},
        {OPERADOR, "Admin€1", false},        // another profile's password
    };
    for (const auto& k : casos) {
        dialogos().limpiar();
        // 99 is none of the profiles, so a refused login that touched perfil_acceso would be
        // noticed.
        perfil_acceso = 99;
        QString ultimo = QStringLiteral("1");
        const bool ok = intentar(k.perfil, QString::fromUtf8(k.clave), ultimo);
        EXPECT_EQ(ok, k.ok) << k.perfil << " " << k.clave;
        // One dialog per attempt, also after a wrong password: the error is shown over the same
        // dialog and does not open a second one.
        EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormAcceso")});
        if (k.ok) {
            EXPECT_EQ(perfil_acceso, k.perfil);
            EXPECT_EQ(ultimo, QString::number(k.perfil));
            EXPECT_TRUE(dialogos().mensajes.isEmpty());
        } else {
            EXPECT_EQ(perfil_acceso, 99) << "a refused login sets no profile";
            EXPECT_EQ(ultimo, QStringLiteral("1"));
            ASSERT_EQ(dialogos().mensajes.size(), 1);
            EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Contraseña incorrecta.\r\nCompruebe las mayúsculas."));
            EXPECT_EQ(dialogos().mensajes.first().icono, IconoMensaje::Error);
        }
    }
}

TEST_F(Login, SinControlDeAccesoNoHayDialogo)
{
    // A password is stored on purpose: it is the switch in onoff, not the lack of passwords, that
    // makes the login pass without asking and leaves the profile as it was.
    sql("update cacc set onoff = 'F', padm = " + LiteralContrasena(QStringLiteral("secreta1")));
    CrearFormularioConfig(nullptr);
    Formconfig->LeerDatosCAcceso();
    QString ultimo;
    perfil_acceso = 0;
    EXPECT_TRUE(SolicitarAcceso(false, ultimo));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(perfil_acceso, 0);
}

TEST_F(Login, ElUltimoPerfilQuedaPreseleccionado)
{
    guardarClaves(QStringLiteral("admin1"), QStringLiteral("oper1"), QStringLiteral("capt1"));
    // Neither a valid index nor the -1 of an empty selection, so the first pass fails if the
    // dialog never ran.
    int visto = -2;
    // "2" selects the third entry, while "x" is no number and "7" lies past the end of the list;
    // both of these leave nothing selected.
    for (const auto& [guardado, esperado] : {std::pair{"2", 2}, std::pair{"x", -1}, std::pair{"7", -1}}) {
        dialogos().limpiar();
        dialogos().guiones = {[&visto](QDialog& d) {
            visto = static_cast<TFormAcceso&>(d).combo_perfil->currentIndex();
            return int(QDialog::Rejected);
        }};
        QString ultimo = QString::fromLatin1(guardado);
        EXPECT_FALSE(SolicitarAcceso(false, ultimo));
        EXPECT_EQ(visto, esperado) << guardado;
    }
}

TEST_F(Login, NoRecuerdoLaContrasenaSinPerfilPideElegirlo)
{
    guardarClaves(QStringLiteral("admin1"), QStringLiteral("oper1"), QStringLiteral("capt1"));
    // The form is built directly and its handler called by hand, so no login runs. Index -1 clears
    // the selection, and the one message expected shows that the handler stops there.
    TFormAcceso f(Configuracion());
    f.combo_perfil->setCurrentIndex(-1);
    f.Label_olvidopassClick();
    EXPECT_EQ(textosMensajes(), QStringList{QStringLiteral("Debe seleccionar algún perfil")});
}
