// Enter in the programs' dialogs: a field's Enter presses only the button the
// dialog chose as its default, never a button Qt would pick by itself; a
// focused button takes Enter; a question that deletes has "No" under Enter.
#include "platform/dialogos.h"
#include "tests/support/esperar.h"
#include "tests/support/intro_caja.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A name field followed by a button that changes everything, then the
// dialog's own buttons.
struct DialogoNombre {
    enum class Cierre { Ninguno, Defecto, Caja };
    explicit DialogoNombre(Cierre cierre)
    {
        auto* l = new QVBoxLayout(&dialogo);
        nombre = new QLineEdit(&dialogo);
        todos = new QPushButton(QStringLiteral("Sel. todos"), &dialogo);
        l->addWidget(nombre);
        l->addWidget(todos);
        QObject::connect(todos, &QPushButton::clicked, [this] { ++pulsadosTodos; });
        if (cierre == Cierre::Caja) {
            auto* caja = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialogo);
            QObject::connect(caja, &QDialogButtonBox::accepted, &dialogo, &QDialog::accept);
            QObject::connect(caja, &QDialogButtonBox::rejected, &dialogo, &QDialog::reject);
            l->addWidget(caja);
        } else {
            aceptar = new QPushButton(QStringLiteral("Aceptar"), &dialogo);
            QObject::connect(aceptar, &QPushButton::clicked, &dialogo, &QDialog::accept);
            l->addWidget(aceptar);
            if (cierre == Cierre::Defecto)
                aceptar->setDefault(true);
        }
        ProtegerIntro(dialogo);
        dialogo.show();
        dialogo.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialogo));
    }
    void Intro(QWidget* w)
    {
        w->setFocus();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == w; }));
        QTest::keyClick(w, Qt::Key_Return);
    }
    QDialog dialogo;
    QLineEdit* nombre = nullptr;
    QPushButton* todos = nullptr;
    QPushButton* aceptar = nullptr;
    int pulsadosTodos = 0;
};

}  // namespace

TEST(IntroDialogos, EnUnCampoSoloElBotonElegido)
{
    const struct {
        DialogoNombre::Cierre cierre;
        int resultado;
    } casos[] = {{DialogoNombre::Cierre::Ninguno, QDialog::Rejected},
                 {DialogoNombre::Cierre::Defecto, QDialog::Accepted},
                 {DialogoNombre::Cierre::Caja, QDialog::Accepted}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(int(caso.cierre));
        DialogoNombre d(caso.cierre);
        d.Intro(d.nombre);
        EXPECT_EQ(d.pulsadosTodos, 0) << "the button after the field is not pressed";
        EXPECT_EQ(d.dialogo.result(), caso.resultado);
        EXPECT_EQ(d.dialogo.isVisible(), caso.resultado == QDialog::Rejected);
    }
    // The focused button takes Enter, also a button added after the dialog was prepared.
    DialogoNombre d(DialogoNombre::Cierre::Defecto);
    d.Intro(d.todos);
    EXPECT_EQ(d.pulsadosTodos, 1);
    EXPECT_TRUE(d.dialogo.isVisible()) << "not the default as well";

    // A button added after the dialog was prepared, before it is shown.
    QDialog otro;
    auto* l = new QVBoxLayout(&otro);
    auto* campo = new QLineEdit(&otro);
    l->addWidget(campo);
    ProtegerIntro(otro);
    auto* tarde = new QPushButton(QStringLiteral("Borrar"), &otro);
    l->addWidget(tarde);
    int borrados = 0;
    QObject::connect(tarde, &QPushButton::clicked, [&] { ++borrados; });
    otro.show();
    otro.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otro));
    EXPECT_FALSE(tarde->autoDefault());
    EXPECT_FALSE(tarde->isDefault());
    campo->setFocus();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == campo; }));
    QTest::keyClick(campo, Qt::Key_Return);
    EXPECT_EQ(borrados, 0);
    tarde->setFocus();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == tarde; }));
    QTest::keyClick(tarde, Qt::Key_Return);
    EXPECT_EQ(borrados, 1);
}

// A dialog shown by itself, modeless, with no call of its own: the program's
// protection reaches it as it is shown.
TEST(IntroDialogos, CadaDialogoQueSeMuestra)
{
    ProtegerIntroEnTodos();
    QDialog suelto;
    auto* l = new QVBoxLayout(&suelto);
    auto* campo = new QLineEdit(&suelto);
    auto* vaciar = new QPushButton(QStringLiteral("Vaciar cola"), &suelto);
    l->addWidget(campo);
    l->addWidget(vaciar);
    int vaciados = 0;
    QObject::connect(vaciar, &QPushButton::clicked, [&] { ++vaciados; });
    EXPECT_TRUE(vaciar->autoDefault()) << "a QDialog's buttons start as automatic defaults";
    suelto.show();
    suelto.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&suelto));
    EXPECT_FALSE(vaciar->autoDefault());
    campo->setFocus();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == campo; }));
    QTest::keyClick(campo, Qt::Key_Return);
    EXPECT_EQ(vaciados, 0);
}

// The programs' message box: Enter answers "No" where the question deletes
// or overwrites, "Sí" elsewhere, and the button the caller names wherever it
// names one the box offers.
TEST(IntroDialogos, PreguntasQueBorranConNoPorDefecto)
{
    using namespace RespuestaMensaje;
    using B = QMessageBox;
    DialogosQt qt;
    const struct {
        BotonesMensaje botones;
        int pedido;
        int respuesta;
        QMessageBox::StandardButton boton;
    } casos[] = {{BotonesMensaje::SiNo, 0, Si, B::Yes},
                 {BotonesMensaje::SiNoConNo, 0, No, B::No},
                 {BotonesMensaje::SiNoCancelarConNo, 0, No, B::No},
                 {BotonesMensaje::SiNoCancelar, 0, Si, B::Yes},
                 {BotonesMensaje::SiNoCancelar, Cancelar, Cancelar, B::Cancel},
                 {BotonesMensaje::SiNoCancelarConNo, Cancelar, Cancelar, B::Cancel},
                 {BotonesMensaje::SiNo, No, No, B::No},
                 // A button the box does not have: the box's own.
                 {BotonesMensaje::SiNo, Cancelar, Si, B::Yes},
                 {BotonesMensaje::Aceptar, No, Aceptar, B::Ok}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(testing::Message() << int(caso.botones) << " / " << caso.pedido);
        EXPECT_EQ(BotonPorDefecto(caso.botones, caso.pedido), caso.respuesta);
        int respuesta = 0;
        const QMessageBox::StandardButton defecto = prueba::IntroEnLaCaja([&] {
            respuesta = qt.mensaje(nullptr, QStringLiteral("Prueba"), QStringLiteral("¿Desea borrar el teléfono?"), IconoMensaje::Pregunta,
                                   caso.botones, caso.pedido);
        });
        EXPECT_EQ(defecto, caso.boton) << "the button drawn as the default";
        EXPECT_EQ(respuesta, caso.respuesta) << "Enter";
    }
}
