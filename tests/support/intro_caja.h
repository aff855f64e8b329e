#pragma once
// Enter pressed on a real message box, as the operator presses it: from the
// box's own loop, once it is up, on the widget that has the focus there.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace prueba {

// Runs `mostrar`, which shows one message box on the real dialog service,
// and presses Enter in that box. Returns the box's default button as it was
// then (NoButton when it had none, or no box came up).
inline QMessageBox::StandardButton IntroEnLaCaja(const std::function<void()>& mostrar)
{
    QMessageBox::StandardButton defecto = QMessageBox::NoButton;
    QTimer mirar;
    mirar.setInterval(0);
    QObject::connect(&mirar, &QTimer::timeout, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caja || !caja->isVisible())
            return;
        mirar.stop();
        if (QPushButton* b = caja->defaultButton())
            defecto = caja->standardButton(b);
        QWidget* foco = QApplication::focusWidget();
        QTest::keyClick(foco && foco->window() == caja ? foco : caja, Qt::Key_Return);
    });
    mirar.start();
    mostrar();
    return defecto;
}

}  // namespace prueba
