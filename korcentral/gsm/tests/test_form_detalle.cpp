// The detail window, the roles dialog and the AT console, offscreen, against
// a terminal on its own thread with the simulated modem and a real database:
// roles and their mark, forwarding removed with "0", the console's refusals
// and replies, and the diagnostic report through the user's mail program.
#include "korcentral/gsm/form_comando_at.h"
#include "korcentral/gsm/form_detalle.h"
#include "korcentral/gsm/form_rol_term.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/conexion_ventana.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace prueba {

using namespace central;

namespace {

// A script for the question dialog: types `texto` and accepts.
std::function<int(QDialog&)> ResponderFd(const QString& texto, QString* propuesto = nullptr)
{
    return [texto, propuesto](QDialog& d) {
        auto* e = d.findChild<QLineEdit*>();
        if (!e)
            return int(QDialog::Rejected);
        if (propuesto)
            *propuesto = e->text();
        e->setText(texto);
        return int(QDialog::Accepted);
    };
}

}  // namespace

// The initial choice from the stored byte, the controls' rule, and the value
// stored on accepting.
TEST(FormRolTerm, EleccionInicialYValorAlAceptar)
{
    struct Caso {
        int roles;
        const char* eleccion;   // T todo, N nada, P personalizar
        bool voz, datos, sms;
        int valor;               // accepted unchanged
    };
    const Caso casos[] = {
        {255, "T", true, true, true, 255}, {8, "T", true, true, true, 255},   {6, "P", false, true, true, 6},
        {1, "P", true, false, false, 1},   {7, "P", true, true, true, 7},     {0, "N", false, false, false, 0},
        {16, "N", false, false, false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.roles);
        TFormRolTerm f(c.roles);
        EXPECT_EQ(f.env_todo->isChecked(), *c.eleccion == 'T');
        EXPECT_EQ(f.env_nada->isChecked(), *c.eleccion == 'N');
        EXPECT_EQ(f.env_pers->isChecked(), *c.eleccion == 'P');
        EXPECT_EQ(f.grupo_env_pers->isEnabled(), *c.eleccion == 'P');
        EXPECT_EQ(f.env_voz->isChecked(), c.voz);
        EXPECT_EQ(f.env_datos->isChecked(), c.datos);
        EXPECT_EQ(f.env_sms->isChecked(), c.sms);
        EXPECT_EQ(f.Roles(), c.valor);
    }

    TFormRolTerm f(6);
    f.env_nada->click();
    EXPECT_FALSE(f.env_pers->isChecked());
    EXPECT_FALSE(f.grupo_env_pers->isEnabled());
    EXPECT_EQ(f.Roles(), 0);
    f.env_pers->click();
    EXPECT_TRUE(f.grupo_env_pers->isEnabled());
    f.env_voz->click();
    f.env_sms->click();
    EXPECT_EQ(f.Roles(), 5);
    f.env_todo->click();
    EXPECT_TRUE(f.env_datos->isChecked());
    EXPECT_FALSE(f.env_nada->isChecked());
    EXPECT_EQ(f.Roles(), 255);
}

class FormDetalle : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
    }
    void TearDown() override
    {
        delete form_;
        TerminalGSM::TearDown();
    }
    // The window on an idle terminal, filled.
    TFormDetalle& Abrir()
    {
        Simulador(PerfilWavecom());
        TModem& m = Terminal();
        EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
        form_ = new TFormDetalle;
        form_->AsignarTerminal(&m);
        form_->show();
        EXPECT_TRUE(EsperarQue(
            [&] {
                form_->RefrescarDetalle();
                return form_->Label_numero->text() == QStringLiteral("Número: +34600111222");
            },
            5000))
            << form_->Label_numero->text().toStdString();
        return *form_;
    }
    bool EsperarPendientes(int ms = 20000)
    {
        return EsperarQue([&] { return form_->Pendientes() == 0; }, ms);
    }
    DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }

    TFormDetalle* form_ = nullptr;
};

// The window as the terminal fills it, and roles chosen in the dialog: the
// SIM's row keeps them and the idle status ends in " (r)".
TEST_F(FormDetalle, RolesDeLaLineaYSuMarca)
{
    TFormDetalle& f = Abrir();
    EXPECT_EQ(f.Label_iccid->text(), QStringLiteral("CCID: 8934071234567890123"));
    EXPECT_EQ(f.Label_desvios->text(), QStringLiteral("Numero de desvíos: No desviado"));
    EXPECT_EQ(f.Label_usapin->text(), QStringLiteral("Uso de código PIN: No"));
    EXPECT_EQ(f.label_veloc->text(), QStringLiteral("Velocidad: 57600 baud."));
    EXPECT_TRUE(f.BRoles->isEnabled());
    EXPECT_TRUE(f.BNumero->isEnabled());
    EXPECT_FALSE(f.BPinOFF->isEnabled());
    EXPECT_FALSE(f.Label_inforoles->isVisible());
    // A SIM seen for the first time got its row with every role.
    EXPECT_EQ(Contar(QStringLiteral("select roles from br_terms where id = '8934071234567890123'")), 255);

    QString caption;
    dialogos().guiones << [&caption](QDialog& d) {
        auto& r = dynamic_cast<TFormRolTerm&>(d);
        caption = r.windowTitle();
        EXPECT_TRUE(r.env_todo->isChecked());
        r.env_nada->click();
        r.BOk->click();
        return d.result();
    };
    f.BRoles->click();
    ASSERT_TRUE(EsperarPendientes());
    EXPECT_EQ(caption, QStringLiteral("Definir roles de la línea +34600111222"));
    EXPECT_EQ(Contar(QStringLiteral("select roles from br_terms where id = '8934071234567890123'")), 0);
    EXPECT_TRUE(EsperarQue([&] { return modem_->MensajeEstado().endsWith(QStringLiteral(" (r)")); }, 60000))
        << modem_->MensajeEstado().toStdString();
    f.RefrescarDetalle();
    EXPECT_TRUE(f.Label_inforoles->isVisible());

    // Cancelled: nothing changes.
    dialogos().guiones << [](QDialog& d) {
        dynamic_cast<TFormRolTerm&>(d).env_todo->click();
        return int(QDialog::Rejected);
    };
    f.BRoles->click();
    ASSERT_TRUE(EsperarPendientes());
    EXPECT_EQ(Contar(QStringLiteral("select roles from br_terms where id = '8934071234567890123'")), 0);
}

// A connection sequence's worker hands "DATA" back open on this thread a
// moment before the window takes the sequence's end. In between, the roles
// dialog, like every other window, still has no connection: the roles stay
// as they were and the operator is told; once the sequence ends it accepts.
TEST_F(FormDetalle, RolesSinConexionHastaElFinDeLaSecuencia)
{
    ASSERT_TRUE(db().isOpen());
    const auto pulsar = [] {
        TFormRolTerm f(6);
        f.BOk->click();
        return f.result();
    };
    EmpezarSecuenciaConexion();
    const int enSecuencia = pulsar();
    const QStringList mensajes = [&] {
        QStringList l;
        for (const DialogosGuionados::Mensaje& m : dialogos().mensajes)
            l << m.texto;
        return l;
    }();
    TerminarSecuenciaConexion(true);
    EXPECT_NE(enSecuencia, int(QDialog::Accepted));
    EXPECT_EQ(mensajes, QStringList{TextoSinConexion()});

    dialogos().mensajes.clear();
    EXPECT_EQ(pulsar(), int(QDialog::Accepted));
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << dialogos().ultimoTexto().toStdString();
}

// Forwarding: "0" removes it and the label shows no number; a number sets
// it; with forwarding commands forbidden the button only says so.
TEST_F(FormDetalle, DesviosConCeroYProhibidos)
{
    Ajustar([](AjustesCentral& a) { a.nodesvios = false; });
    TFormDetalle& f = Abrir();
    sim_->Modificar([](PerfilModem& p) { p.desvioNoContesta = QStringLiteral("+34911000000"); });

    dialogos().guiones << ResponderFd(QStringLiteral("0"));
    sim_->LimpiarRegistro();
    f.BDesvio->click();
    ASSERT_TRUE(EsperarPendientes());
    EXPECT_TRUE(sim_->TextosComandos().contains(QStringLiteral("AT+CCFC=5,4"))) << sim_->TextosComandos().join(' ').toStdString();
    // (A refill of the window may already show the modem's answer.)
    EXPECT_TRUE(f.Label_desvios->text() == QStringLiteral("Numero de desvíos:") ||
                f.Label_desvios->text() == QStringLiteral("Numero de desvíos: No desviado"))
        << f.Label_desvios->text().toStdString();
    EXPECT_TRUE(sim_->Perfil().desvioNoContesta.isEmpty());
    EXPECT_TRUE(dialogos().mensajes.isEmpty());

    dialogos().guiones << ResponderFd(QStringLiteral("+34 911 222 333"));
    f.BDesvio->click();
    ASSERT_TRUE(EsperarPendientes());
    EXPECT_TRUE(f.Label_desvios->text() == QStringLiteral("Numero de desvíos: +34 911 222 333") ||
                f.Label_desvios->text() == QStringLiteral("Numero de desvíos: +34911222333"))
        << f.Label_desvios->text().toStdString();
    EXPECT_EQ(sim_->Perfil().desvioNoContesta, QStringLiteral("+34911222333"));

    // A blank answer does nothing.
    sim_->LimpiarRegistro();
    dialogos().guiones << ResponderFd(QStringLiteral("  "));
    f.BDesvio->click();
    EXPECT_EQ(f.Pendientes(), 0);

    Ajustar([](AjustesCentral& a) { a.nodesvios = true; });
    f.BDesvio->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Los comandos de desvíos están deshabilitados en la configuración."));
    EXPECT_EQ(dialogos().dialogosEjecutados.size(), 3);
    EXPECT_FALSE(sim_->TextosComandos().join(' ').contains(QStringLiteral("CCFC")));
}

// The AT console: a dialling command typed in lower case is shown in upper
// case and refused without reaching the modem, forwarding is refused while
// forbidden, and an allowed command shows the modem's reply lines.
TEST_F(FormDetalle, ConsolaATRechazosYRespuestas)
{
    TFormDetalle& f = Abrir();
    f.BComandoAT->click();
    ASSERT_NE(f.FormComandoAT, nullptr);
    TFormComandoAT& c = *f.FormComandoAT;
    EXPECT_EQ(c.windowTitle(), QStringLiteral("Comandos AT para COM5"));
    EXPECT_FALSE(f.Check_cob->isEnabled());
    auto enviar = [&](const QString& texto) {
        c.ecom->clear();
        QTest::keyClicks(c.ecom, texto);
        QTest::keyClick(c.ecom, Qt::Key_Return);
        return EsperarQue([&] { return !c.Pendiente(); }, 20000);
    };
    sim_->LimpiarRegistro();

    ASSERT_TRUE(enviar(QStringLiteral("atd600111222;")));
    EXPECT_EQ(c.ecom->text(), QStringLiteral("ATD600111222;"));
    EXPECT_EQ(c.resp->toPlainText(), QStringLiteral("El comando es incorrecto o no está permitido."));
    ASSERT_TRUE(enviar(QStringLiteral("at+cmgs=\"600\"")));
    EXPECT_EQ(c.resp->toPlainText(), QStringLiteral("El comando es incorrecto o no está permitido."));
    ASSERT_TRUE(enviar(QStringLiteral("AT+CCFC=5,4")));
    EXPECT_EQ(c.resp->toPlainText(), QStringLiteral("El comando es incorrecto o no está permitido."));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Los comandos de desvíos están deshabilitados en la configuración."));
    for (const QString& t : sim_->TextosComandos())
        EXPECT_FALSE(t.startsWith(QLatin1String("ATD")) || t.startsWith(QLatin1String("AT+CMGS")) ||
                     t.startsWith(QLatin1String("AT+CCFC")))
            << t.toStdString();

    ASSERT_TRUE(enviar(QStringLiteral("at+csq")));
    EXPECT_EQ(c.resp->toPlainText(), QStringLiteral("AT+CSQ...\n+CSQ: 20,0\nOK"));
    EXPECT_TRUE(sim_->TextosComandos().contains(QStringLiteral("AT+CSQ")));
    EXPECT_TRUE(c.BEnviar->isEnabled());
    EXPECT_EQ(modem_->EstadoModem(), EstadoTerminal::Reposo);

    // Closing the console lets the window measure coverage again.
    c.close();
    f.RefrescarDetalle();
    EXPECT_TRUE(f.Check_cob->isEnabled());
}

// A terminal that is not idle (here: its port is missing) takes no command.
TEST_F(FormDetalle, ConsolaATSinTerminalDisponible)
{
    TModem& m = Terminal();
    TFormComandoAT c;
    c.AsignarTerminal(&m);
    c.show();
    c.ecom->setText(QStringLiteral("AT+CSQ"));
    c.BEnviar->click();
    ASSERT_TRUE(EsperarQue([&] { return !c.Pendiente(); }, 20000));
    EXPECT_EQ(c.resp->toPlainText(), QStringLiteral("El terminal debe estar activo y en reposo.\nInténtelo más tarde."));
    EXPECT_TRUE(c.BEnviar->isEnabled());
}

// Without e-mail settings the report opens a message in the user's mail
// program: the recipient confirmed by the operator (kept for the next one),
// the contact data, the terminal's lines, and no PIN in clear.
TEST_F(FormDetalle, InformeSinEmailAbreMailtoConElPINOculto)
{
    TFormDetalle& f = Abrir();
    // The PIN as the terminal sends it while it asks the SIM for one.
    EnHiloTerminal(*modem_, [](TModem& m) {
        m.FijarEstado(EstadoTerminal::ProblemaSIM);
        m.EnviaComandoAT(QStringLiteral("AT+CPIN=\"4321\""), QStringLiteral("*"), 600);
        m.FijarEstado(EstadoTerminal::Reposo);
        return QVariant();
    });
    ASSERT_TRUE(EsperarQue([&] { return modem_->ListaComandos().join(' ').contains(QStringLiteral("AT+CPIN=")); }, 60000));

    auto contacto = [](QDialog& d) {
        auto* empresa = d.findChild<QLineEdit*>(QStringLiteral("Edit_empresa"));
        auto* nombre = d.findChild<QLineEdit*>(QStringLiteral("Edit_nombre"));
        if (!empresa || !nombre)
            return int(QDialog::Rejected);
        empresa->setText(QStringLiteral("Vigilancias Norte"));
        nombre->setText(QStringLiteral("Marta"));
        return int(QDialog::Accepted);
    };
    QString propuesto = QStringLiteral("<sin pedir>");
    dialogos().guiones << ResponderFd(QStringLiteral("soporte@ejemplo.es"), &propuesto) << contacto;
    f.BInforme->click();
    EXPECT_TRUE(propuesto.isEmpty()) << propuesto.toStdString();   // no address built in
    ASSERT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    const QString url = AbridorGrabador::instancia().abiertos.first();
    EXPECT_TRUE(url.startsWith(QStringLiteral("mailto:soporte@ejemplo.es?"))) << url.toStdString();
    const QString claro = QUrl::fromPercentEncoding(url.toUtf8());
    EXPECT_TRUE(claro.contains(QStringLiteral("Subject=Estado de terminal GSM&Body="))) << claro.toStdString();
    EXPECT_TRUE(claro.contains(QStringLiteral("Empresa: Vigilancias Norte"))) << claro.toStdString();
    EXPECT_TRUE(claro.contains(QStringLiteral("Info conexión:\r\nPuerto: COM5\r\nVelocidad: 57600 baud.")))
        << claro.toStdString();
    EXPECT_TRUE(claro.contains(QStringLiteral("CCID: 8934071234567890123")));
    EXPECT_FALSE(claro.contains(QStringLiteral("4321"))) << claro.toStdString();
    // (The mail program takes a body of limited length: the report's own
    // lines hold the whole sequence.)
    const QString lineas = f.LineasInforme().join(QLatin1Char('\n'));
    EXPECT_TRUE(lineas.contains(QStringLiteral("AT+CPIN=")));
    EXPECT_FALSE(lineas.contains(QStringLiteral("4321"))) << lineas.toStdString();

    // The next report proposes the same address; cancelling the contact
    // data sends nothing.
    dialogos().guiones << ResponderFd(QStringLiteral("soporte@ejemplo.es"), &propuesto)
                       << [](QDialog&) { return int(QDialog::Rejected); };
    f.BInforme->click();
    EXPECT_EQ(propuesto, QStringLiteral("soporte@ejemplo.es"));
    EXPECT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
}

// With e-mail configured the lines go as the attached file "info_<port>.txt"
// of the export folder, the contact data as the body.
TEST_F(FormDetalle, InformeConEmailAdjuntaElFichero)
{
    Ajustar([](AjustesCentral& a) {
        a.tipoemail = 0;
        a.smtp_ok = true;
    });
    const QString exportAntes = dir_export;
    dir_export = tmp_.path() + QStringLiteral("/Export/");
    TFormDetalle& f = Abrir();
    auto contacto = [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("Edit_empresa"))->setText(QStringLiteral("Vigilancias Norte"));
        return int(QDialog::Accepted);
    };

    // No sender yet: the operator is told so; the file is written anyway.
    dialogos().guiones << ResponderFd(QStringLiteral("soporte@ejemplo.es")) << contacto;
    f.BInforme->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No disponible todavía."));

    QString destino, asunto, cuerpo, adjunto;
    TFormDetalle::RegistrarEnvioEmail([&](const QString& d, const QString& a, const QString& c, const QString& f, QString&) {
        destino = d;
        asunto = a;
        cuerpo = c;
        adjunto = f;
        return true;
    });
    dialogos().guiones << ResponderFd(QStringLiteral("soporte@ejemplo.es")) << contacto;
    f.BInforme->click();
    TFormDetalle::RegistrarEnvioEmail({});
    dir_export = exportAntes;
    EXPECT_EQ(destino, QStringLiteral("soporte@ejemplo.es"));
    EXPECT_EQ(asunto, QStringLiteral("Estado de terminal GSM"));
    EXPECT_TRUE(cuerpo.startsWith(QStringLiteral("Empresa: Vigilancias Norte\r\n"))) << cuerpo.toStdString();
    EXPECT_EQ(adjunto, tmp_.path() + QStringLiteral("/Export/info_COM5.txt"));
    QFile fichero(adjunto);
    ASSERT_TRUE(fichero.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(fichero.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("Info conexión:\r\nPuerto: COM5\r\n"))) << texto.toStdString();
    EXPECT_TRUE(texto.endsWith(QStringLiteral("Roles: 255\r\n")));
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
}

// The report's lines in their order, with the settings that shape the
// terminal.
TEST_F(FormDetalle, LineasDelInforme)
{
    Ajustar([](AjustesCentral& a) {
        a.rg_ring = 2;
        a.reconex = false;
        a.puertos_no = QStringLiteral("COM1, COM2");
    });
    TFormDetalle& f = Abrir();
    const QStringList l = f.LineasInforme();
    ASSERT_GE(l.size(), 20);
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Versión: ")));
    EXPECT_EQ(l[1], QStringLiteral("Prolific: "));   // no USB-serial driver behind a pseudo-terminal
    EXPECT_EQ(l[2], QStringLiteral("FTDI: "));
    EXPECT_EQ(l.mid(3, 3), (QStringList{QStringLiteral("----------"), QStringLiteral("Info conexión:"), QStringLiteral("Puerto: COM5")}));
    const int config = l.indexOf(QStringLiteral("Config:"));
    ASSERT_GT(config, 0);
    EXPECT_EQ(l.mid(config + 1),
              (QStringList{QStringLiteral("Veloc: 57600 baud."), QStringLiteral("COMs excl: COM1, COM2"),
                           QStringLiteral("Autómata: 725 mseg."), QStringLiteral("Plazo conex: 30 seg."),
                           QStringLiteral("Plazo reset: 20 seg."), QStringLiteral("Retardo AT: 550 mseg."),
                           QStringLiteral("Plazo SMS: 16 seg."), QStringLiteral("Ring Detect.: Mixto"),
                           QStringLiteral("Cobert: ") + QString::number(modem_->Datos().cobertura),
                           QStringLiteral("Reconex. auto: OFF"), QStringLiteral("Roles: 255")}));
}

}  // namespace prueba
