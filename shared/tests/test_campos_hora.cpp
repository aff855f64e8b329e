// Time fields take the digits typed right after a click on them, as the
// three programs install it for all of their fields.
#include "shared/campos_hora.h"
#include "tests/support/campos_hora_prueba.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A click inside the field at a fraction of its text's width, then the keys.
void PulsarYEscribir(QDateTimeEdit& campo, double fraccion, const char* teclas)
{
    QLineEdit* texto = campo.findChild<QLineEdit*>();
    const int ancho = texto->fontMetrics().horizontalAdvance(texto->text());
    const QPoint punto(texto->contentsRect().left() + 2 + int(ancho * fraccion), texto->height() / 2);
    QTest::mouseClick(texto, Qt::LeftButton, {}, punto);
    prueba::TurnoTrasElClic();
    QTest::keyClicks(texto, QString::fromLatin1(teclas));
}

// A window whose hour field adjusts it, as the service wizards' fields do;
// `tarde` is set once its destructor has begun.
class VentanaConHora : public QDialog {
public:
    explicit VentanaConHora(std::shared_ptr<int> tarde) : tarde_(std::move(tarde))
    {
        campo = new QTimeEdit(QTime(8, 0), this);
        campo->setDisplayFormat(QStringLiteral("HH:mm"));
        AlCambiarHora(campo, this, [this](const QWidget*) { Ajustar(); });
        resize(200, 80);
    }
    ~VentanaConHora() override { *tarde_ = 0; }
    void Ajustar()
    {
        ++ajustes;
        if (*tarde_ >= 0)
            ++*tarde_;   // a call on a window already being torn down
    }
    QTimeEdit* campo = nullptr;
    int ajustes = 0;

private:
    std::shared_ptr<int> tarde_;
};

}  // namespace

// A window closed while its hour field has the focus: the field ends its
// editing as the window is torn down, and that reaches no handler of the
// window (a crash, or a stray write, in the program).
TEST(CamposHora, CerrarLaVentanaConUnaHoraEnCursoNoLlegaASusAjustes)
{
    InstalarEscrituraCamposHora();
    auto tarde = std::make_shared<int>(-1);
    {
        VentanaConHora v(tarde);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        v.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
        v.campo->setTime(QTime(9, 0));
        ASSERT_EQ(v.ajustes, 1);   // the handler runs while the window is whole
        PulsarYEscribir(*v.campo, 0.1, "2");
        ASSERT_TRUE(v.campo->hasFocus());
    }
    EXPECT_EQ(*tarde, 0);
}

TEST(CamposHora, LosDigitosEscritosTrasUnClicEntran)
{
    InstalarEscrituraCamposHora();
    QWidget ventana;
    auto* de = new QTimeEdit(QTime(0, 0, 1), &ventana);
    de->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* a = new QTimeEdit(QTime(0, 0, 1), &ventana);
    a->setDisplayFormat(QStringLiteral("HH:mm"));
    a->move(0, 40);
    ventana.resize(200, 100);
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));

    // The hours, then a click on the minutes and the minutes.
    PulsarYEscribir(*de, 0.1, "08");
    EXPECT_EQ(de->time().toString(QStringLiteral("HH:mm")), QStringLiteral("08:00"));
    PulsarYEscribir(*de, 0.9, "30");
    EXPECT_EQ(de->time().toString(QStringLiteral("HH:mm")), QStringLiteral("08:30"));
    // The other field, straight after.
    PulsarYEscribir(*a, 0.1, "17");
    PulsarYEscribir(*a, 0.9, "15");
    EXPECT_EQ(a->time().toString(QStringLiteral("HH:mm")), QStringLiteral("17:15"));
}

// One click where an operator clicks (on the hours, or in the middle of a
// wide field, past its text), then a whole time: every kind of hour field
// reads it from its hours.
TEST(CamposHora, UnaHoraEnteraTrasUnClicEnCualquierCampo)
{
    InstalarEscrituraCamposHora();
    QWidget ventana;
    ventana.resize(400, 300);
    auto* estrecho = new QTimeEdit(QTime(0, 0), &ventana);
    estrecho->setDisplayFormat(QStringLiteral("HH:mm"));
    estrecho->setGeometry(0, 0, 80, 26);
    auto* ancho = new QDateTimeEdit(QDateTime(QDate(2026, 3, 2), QTime(0, 0)), &ventana);
    ancho->setDisplayFormat(QStringLiteral("HH:mm"));
    ancho->setGeometry(0, 40, 300, 26);
    auto* segundos = new QTimeEdit(QTime(0, 0), &ventana);
    segundos->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    segundos->setGeometry(0, 80, 300, 26);
    auto* mascara = new QLineEdit(&ventana);
    mascara->setInputMask(QStringLiteral("99:99"));
    mascara->setText(QStringLiteral("00:00"));
    mascara->setGeometry(0, 120, 200, 26);
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));

    for (QDateTimeEdit* c : std::initializer_list<QDateTimeEdit*>{estrecho, ancho, segundos}) {
        // (A narrow field's middle is on its minutes.)
        for (const bool centro : {false, c != estrecho}) {
            c->setTime(QTime(0, 0));
            QLineEdit* texto = c->findChild<QLineEdit*>();
            const QPoint punto = centro ? texto->rect().center() : QPoint(texto->contentsRect().left() + 4, texto->height() / 2);
            QTest::mouseClick(texto, Qt::LeftButton, {}, punto);
            prueba::TurnoTrasElClic();
            QTest::keyClicks(texto, QStringLiteral("2200"));
            EXPECT_EQ(c->time(), QTime(22, 0)) << c->width() << (centro ? " centro" : " horas");
        }
    }
    QTest::mouseClick(mascara, Qt::LeftButton, {}, mascara->rect().center());
    prueba::TurnoTrasElClic();
    QTest::keyClicks(mascara, QStringLiteral("2200"));
    EXPECT_EQ(mascara->text(), QStringLiteral("22:00"));
}
