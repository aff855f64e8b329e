#pragma once
// An operator's one click on an hour field followed by a whole time typed
// ("2200"), as every hour field of the programs must take it.
#include <QAbstractSpinBox>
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

// Clicks once on the hours (the first characters of the field's text) and
// types `teclas`.
inline void ClicYEscribirHora(QWidget* campo, const QString& teclas)
{
    auto* texto = qobject_cast<QLineEdit*>(campo);
    if (!texto)
        texto = campo->findChild<QLineEdit*>();
    const int x = texto->contentsRect().left() + texto->textMargins().left() + 2 + texto->fontMetrics().averageCharWidth() / 2;
    QTest::mouseClick(texto, Qt::LeftButton, {}, QPoint(x, texto->height() / 2));
    TurnoTrasElClic();
    QTest::keyClicks(texto, teclas);
}

}  // namespace prueba
