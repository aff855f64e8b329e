#pragma once
// An operator's one click on an hour field followed by a whole time typed
// ("2200"), as every hour field of the programs must take it.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

namespace prueba {

// Runs what a click left for the next turn of the event loop (the field
// places its cursor or selects its section from a zero timer), and nothing
// later: no time passes.
inline void TurnoTrasElClic()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline QLineEdit* TextoDelCampo(QWidget* campo)
{
    auto* texto = qobject_cast<QLineEdit*>(campo);
    return texto ? texto : campo->findChild<QLineEdit*>();
}

// The keys go where an operator's go: to the widget with the focus (a time
// field itself, not the line edit inside it, so that the field reads them
// part by part).
inline void TeclasAlFoco(QWidget* campo, const QString& teclas)
{
    QWidget* foco = QApplication::focusWidget();
    QTest::keyClicks(foco ? foco : campo, teclas);
}

// Clicks once on the hours (the first characters of the field's text) and
// types `teclas`.
inline void ClicYEscribirHora(QWidget* campo, const QString& teclas)
{
    QLineEdit* texto = TextoDelCampo(campo);
    const int x = texto->contentsRect().left() + texto->textMargins().left() + 2 + texto->fontMetrics().averageCharWidth() / 2;
    QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(x, texto->height() / 2));
    TurnoTrasElClic();
    TeclasAlFoco(campo, teclas);
}

// Clicks once on the blank past the field's text, near its right edge, and
// types `teclas`. False when the field is too narrow to have such a blank.
inline bool ClicTrasElTextoYEscribir(QWidget* campo, const QString& teclas)
{
    QLineEdit* texto = TextoDelCampo(campo);
    const int finTexto = texto->contentsRect().left() + texto->textMargins().left() + 2
                         + texto->fontMetrics().horizontalAdvance(texto->displayText());
    const int x = texto->contentsRect().right() - 2;
    if (x <= finTexto + 2 * texto->fontMetrics().averageCharWidth())
        return false;
    QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(x, texto->height() / 2));
    TurnoTrasElClic();
    TeclasAlFoco(campo, teclas);
    return true;
}

}  // namespace prueba
