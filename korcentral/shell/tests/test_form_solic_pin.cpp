// The PIN / PUK dialog driven by its control names against a terminal on
// its own thread and the simulated modem: opening from the terminal, the
// key filter, codes of the wrong length, a wrong and a right PIN with the
// switch-off, the PUK with two new PINs, a blocked SIM and the switch-off
// from idle.
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "korcentral/shell/form_solic_pin.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

TFormSolicPin* DialogoAbierto()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormSolicPin*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

int Cuenta(const ModemSimulado& sim, const QString& prefijo)
{
    int n = 0;
    for (const QString& c : sim.TextosComandos())
        n += c.startsWith(prefijo) ? 1 : 0;
    return n;
}

}  // namespace

class FormSolicPin : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        RitmoTerminal r = RitmoAbreviado();
        r.plazoSinSIM = 120000;   // no reset while the operator types
        FijarRitmo(r);
    }
    void TearDown() override
    {
        RegistrarDialogoPin({});
        while (TFormSolicPin* f = DialogoAbierto())
            f->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TerminalGSM::TearDown();
    }
    void Esperar(TFormSolicPin& f) { EsperarQue([&] { return !f.Pendiente(); }, 20000); }
    // For a dialog the program owns: it may free it (closed on success)
    // while the events run, so it is watched through a guarded pointer.
    void Esperar(const QPointer<TFormSolicPin>& f) { EsperarQue([&] { return f.isNull() || !f->Pendiente(); }, 20000); }
};

TEST_F(FormSolicPin, PINIncorrectoYCorrectoConDesactivacion)
{
    RegistrarDialogoPinCentral();
    ModemSimulado& sim = Simulador(PerfilSimcom());
    sim.Modificar([](PerfilModem& p) { p.pin = QStringLiteral("4321"); });
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarQue([&] { return m.EstadoModem() == EstadoTerminal::ProblemaSIM && m.pin() == -1; }, 30000));

    // The console's double click: the dialog opens, not modal, in PIN mode.
    m.SolicitarPinPuk();
    ASSERT_TRUE(EsperarQue([] { return DialogoAbierto() != nullptr; }, 5000));
    // The program deletes the dialog when it closes: held by a guarded pointer.
    const QPointer<TFormSolicPin> f = DialogoAbierto();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->modo, ModoSolicPin::Pin);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Introducción de código de desbloqueo (PIN) Terminal COM5"));
    auto* pin = f->findChild<QLineEdit*>(QStringLiteral("Pin1"));
    auto* ok = f->findChild<QPushButton*>(QStringLiteral("BOk"));
    auto* quedan = f->findChild<QLabel*>(QStringLiteral("text_quedan"));
    auto* resultado = f->findChild<QLabel*>(QStringLiteral("text_resultado"));
    ASSERT_TRUE(pin && ok && quedan && resultado);
    EXPECT_TRUE(f->findChild<QLabel*>(QStringLiteral("Label_pin"))->isVisible());
    EXPECT_FALSE(f->findChild<QLabel*>(QStringLiteral("Label_puk"))->isVisible());
    EXPECT_FALSE(f->findChild<QLineEdit*>(QStringLiteral("Puk1"))->isVisible());
    EXPECT_TRUE(f->findChild<QCheckBox*>(QStringLiteral("Check_pin_off"))->isChecked());
    EXPECT_TRUE(EsperarQue([&] { return quedan->text() == QStringLiteral("Quedan 3 intentos"); }, 10000))
        << quedan->text().toStdString();

    // Only digits get in; three digits are not a PIN.
    QTest::keyClicks(pin, QStringLiteral("1a2b3"));
    EXPECT_EQ(pin->text(), QStringLiteral("123"));
    const int antes = Cuenta(sim, QStringLiteral("AT+CPIN="));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(f->Pendiente());
    EXPECT_FALSE(resultado->isVisible());

    // A wrong PIN: red, emptied, two attempts left.
    pin->clear();
    QTest::keyClicks(pin, QStringLiteral("1111"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(f->Pendiente());
    Esperar(f);
    EXPECT_EQ(resultado->text(), QStringLiteral("Código PIN incorrecto"));
    EXPECT_TRUE(resultado->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(pin->text().isEmpty());
    EXPECT_EQ(quedan->text(), QStringLiteral("Quedan 2 intentos"));
    EXPECT_EQ(Cuenta(sim, QStringLiteral("AT+CPIN=")), antes + 1);

    // The right PIN with the switch-off ticked: accepted, the dialog goes,
    // the SIM no longer asks, the terminal gets configured.
    QTest::keyClicks(pin, QStringLiteral("4321"));
    QTest::mouseClick(ok, Qt::LeftButton);
    Esperar(f);
    EXPECT_TRUE(EsperarQue([] { return DialogoAbierto() == nullptr; }, 5000));
    EXPECT_FALSE(sim.Perfil().pinActivo);
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));

    // The next start asks for no PIN.
    modem_.reset();
    sim.LimpiarRegistro();
    TModem& otra = Terminal();
    ASSERT_TRUE(EsperarQue([&] { return otra.EstadoModem() == EstadoTerminal::Reposo; }, 30000));
    EXPECT_EQ(Cuenta(sim, QStringLiteral("AT+CPIN=")), 0);
}

TEST_F(FormSolicPin, PUKConDosPINDistintosYCorrecto)
{
    ModemSimulado& sim = Simulador(PerfilSimcom());
    sim.Modificar([](PerfilModem& p) {
        p.pin = QStringLiteral("4321");
        p.simBloqueada = true;
    });
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarQue([&] { return m.EstadoModem() == EstadoTerminal::ProblemaSIM && m.pin() == -2; }, 30000));
    EXPECT_TRUE(EsperarQue(
        [&] { return m.MensajeEstado() == QStringLiteral("Necesario desbloqueo (PUK). (haga doble clic para introducirlo.)"); },
        10000));

    TFormSolicPin f(&m, m.pin());
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Introducción de códigos de desbloqueo (PUK) Terminal COM5"));
    auto* puk = f.findChild<QLineEdit*>(QStringLiteral("Puk1"));
    auto* pin = f.findChild<QLineEdit*>(QStringLiteral("Pin1"));
    auto* pinr = f.findChild<QLineEdit*>(QStringLiteral("Pin1r"));
    auto* ok = f.findChild<QPushButton*>(QStringLiteral("BOk"));
    auto* quedan = f.findChild<QLabel*>(QStringLiteral("text_quedan"));
    ASSERT_TRUE(puk && pin && pinr && ok && quedan);
    EXPECT_TRUE(puk->isVisible() && pinr->isVisible());
    EXPECT_TRUE(EsperarQue([&] { return quedan->text() == QStringLiteral("Quedan 10 intentos"); }, 10000))
        << quedan->text().toStdString();

    const int antes = Cuenta(sim, QStringLiteral("AT+CPIN="));
    QTest::keyClicks(puk, QStringLiteral("12345678"));
    QTest::keyClicks(pin, QStringLiteral("1111"));
    QTest::keyClicks(pinr, QStringLiteral("2222"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(f.Pendiente());
    QThread::msleep(300);
    EXPECT_EQ(Cuenta(sim, QStringLiteral("AT+CPIN=")), antes) << "two different PINs send nothing";

    f.findChild<QCheckBox*>(QStringLiteral("Check_pin_off"))->setChecked(false);
    pinr->clear();
    QTest::keyClicks(pinr, QStringLiteral("1111"));
    QTest::mouseClick(ok, Qt::LeftButton);
    Esperar(f);
    EXPECT_EQ(f.text_resultado->text(), QStringLiteral("Código PUK aceptado"));
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(sim.Perfil().pin, QStringLiteral("1111"));
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    // The PUK and the new PIN never reach the command list.
    int entradas = 0;
    for (const QString& l : m.ListaComandos()) {
        if (l.startsWith(QStringLiteral("AT+CPIN="))) {
            ++entradas;
            EXPECT_TRUE(l.startsWith(QStringLiteral("AT+CPIN=**** "))) << l.toStdString();
            EXPECT_FALSE(l.contains(QStringLiteral("1111")) || l.contains(QStringLiteral("12345678"))) << l.toStdString();
        }
    }
    EXPECT_EQ(entradas, 1);
}

TEST_F(FormSolicPin, SIMBloqueadaNoAdmiteNada)
{
    ModemSimulado& sim = Simulador(PerfilSimcom());
    sim.Modificar([](PerfilModem& p) {
        p.pin = QStringLiteral("4321");
        p.simInutil = true;
    });
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarQue([&] { return m.pin() == -4 && m.MensajeEstado() == QStringLiteral("SIM BLOQUEADA."); }, 30000))
        << m.MensajeEstado().toStdString();
    TFormSolicPin f(&m, m.pin());
    f.show();
    EXPECT_TRUE(f.findChild<QLabel*>(QStringLiteral("Label_pin"))->isVisible());
    EXPECT_FALSE(f.findChild<QLineEdit*>(QStringLiteral("Puk1"))->isVisible());
    const int antes = Cuenta(sim, QStringLiteral("AT+CPIN="));
    QTest::keyClicks(f.Pin1, QStringLiteral("4321"));
    QTest::mouseClick(f.BOk, Qt::LeftButton);
    EXPECT_FALSE(f.Pendiente());
    EXPECT_FALSE(f.text_resultado->isVisible());
    QThread::msleep(300);
    EXPECT_EQ(Cuenta(sim, QStringLiteral("AT+CPIN=")), antes);
}

TEST_F(FormSolicPin, DesactivacionDesdeReposo)
{
    ModemSimulado& sim = Simulador(PerfilSimcom());
    sim.Modificar([](PerfilModem& p) {
        p.pin = QStringLiteral("4321");
        p.pinIntroducido = true;   // entered already: the SIM is ready but keeps its PIN
    });
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    EXPECT_TRUE(EsperarQue([&] { return m.Datos().usa_pin; }, 5000));

    TFormSolicPin f(&m, ModoSolicPin::DesactivarPin);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Desactivación del código PIN Terminal COM5"));
    EXPECT_TRUE(f.findChild<QLabel*>(QStringLiteral("Label_pin_off"))->isVisible());
    EXPECT_FALSE(f.text_quedan->isVisible());
    QTest::keyClicks(f.Pin1, QStringLiteral("4321"));
    QTest::mouseClick(f.BOk, Qt::LeftButton);
    Esperar(f);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(sim.Perfil().pinActivo);
    // The switch-off leaves the terminal to be configured again.
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    EXPECT_TRUE(EsperarQue([&] { return !m.Datos().usa_pin; }, 10000));
}

}  // namespace prueba
