// Time fields take the digits typed right after a click on them, as KorMant
// installs it for all of its fields (the shift wizard's "De" and "a" among them).
#include "kormant/core/campos_hora.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// A click inside the field at a fraction of its text's width, then the keys.
void PulsarYEscribir(QDateTimeEdit& campo, double fraccion, const char* teclas)
{
    QLineEdit* texto = campo.findChild<QLineEdit*>();
    const int ancho = texto->fontMetrics().horizontalAdvance(texto->text());
    const QPoint punto(texto->contentsRect().left() + 2 + int(ancho * fraccion), texto->height() / 2);
    QTest::mouseClick(texto, Qt::LeftButton, {}, punto);
    QTest::qWait(20);
    QTest::keyClicks(texto, QString::fromLatin1(teclas));
}

}  // namespace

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
