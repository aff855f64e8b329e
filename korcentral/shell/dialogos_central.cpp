/*
 * Builds two modal questions, runs them through the dialog service and turns the way they close
 * into an answer. The text question fills a shared form and hands the edited text back through its
 * in-out argument. The control question places its own widgets by pixel arithmetic and can answer
 * itself from a timer. Both dialogs live on the stack of their call, so the lambdas that hold them
 * by reference end with them.
 */
#include "korcentral/shell/dialogos_central.h"

#include "platform/dialogos.h"
#include "shared/dialogos_gestor.h"
#include "shared/estado.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace central {

namespace {
// Windows line breaks of the texts shown as plain line feeds.
QString dcSaltos(const QString& t)
{
    QString r = t;
    // The pair goes first: "\r\n\r\n" becomes two line feeds, while replacing the lone returns
    // first would give four.
    r.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return r;
}
}  // namespace

bool Preguntar(const QString& titulo, const QString& mensaje, QString& respuesta, bool mayusculas, bool clave)
{
    gestor::TFormPregunta f(QApplication::activeWindow());
    f.setWindowTitle(titulo);
    f.mensaje->setText(dcSaltos(mensaje));
    f.respuesta->setText(mayusculas ? respuesta.toUpper() : respuesta);
    if (clave)
        f.respuesta->setEchoMode(QLineEdit::Password);
    if (mayusculas) {
        // textEdited reports typing but not setText, so the correction below does not call this
        // handler again. setText moves the cursor to the end, hence the saved position.
        QObject::connect(f.respuesta, &QLineEdit::textEdited, f.respuesta, [&f](const QString& t) {
            if (t != t.toUpper()) {
                const int pos = f.respuesta->cursorPosition();
                f.respuesta->setText(t.toUpper());
                f.respuesta->setCursorPosition(pos);
            }
        });
    }
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        // Converted again, since a text put in from code emits no textEdited and would pass the
        // handler above by.
        respuesta = mayusculas ? f.respuesta->text().toUpper() : f.respuesta->text();
        return true;
    }
    // Cancelling also wipes the preset the caller passed in; a caller that still needs it must
    // keep a copy.
    respuesta.clear();
    return false;
}

QString TextoCuentaAtrasControl(int segundos)
{
    return QStringLiteral("Sin respuesta, el programa seguirá en modo supervisor dentro de %1 s.").arg(segundos);
}

int DialogoTomarControl(const QString& texto, int segundos)
{
    QDialog d(QApplication::activeWindow());
    d.setObjectName(QStringLiteral("DialogoTomarControl"));
    d.setWindowTitle(QStringLiteral("Korvanel ") + titulo_aplicacion);
    d.setAutoFillBackground(true);
    QPalette pal = d.palette();
    pal.setColor(QPalette::Window, Qt::white);
    d.setPalette(pal);

    auto* etiqueta = new QLabel(dcSaltos(QStringLiteral("\r\nADVERTENCIA:\r\n\r\n\r\n") + texto), &d);
    etiqueta->setObjectName(QStringLiteral("Message"));
    etiqueta->setStyleSheet(QStringLiteral("color: #8B0000; font-weight: bold;"));
    etiqueta->adjustSize();
    etiqueta->resize(etiqueta->width() + 30, etiqueta->height());
    etiqueta->move(50, 5);
    // The label keeps 50 pixels on both sides: a label of 330 gives a window of 430.
    const int ancho = 2 * 50 + etiqueta->width();

    auto* si = new QPushButton(QStringLiteral("Tomar el Control"), &d);
    si->setObjectName(QStringLiteral("Yes"));
    si->setStyleSheet(QStringLiteral("color: red;"));
    auto* no = new QPushButton(QStringLiteral("Iniciar Supervisor"), &d);
    no->setObjectName(QStringLiteral("No"));
    no->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    const int y = etiqueta->y() + etiqueta->height() + 10;
    for (auto [b, mitad] : {std::pair{si, 0}, std::pair{no, 1}}) {
        const int w = b->fontMetrics().horizontalAdvance(b->text()) + 40;
        // Centres each button in its half. With a window of 430 and a button of 150, the first
        // starts at (215 - 150) / 2 = 32 and the second at 215 + 32 = 247.
        b->setGeometry(mitad * ancho / 2 + (ancho / 2 - w) / 2, y, w, 30);
    }
    d.setFixedSize(ancho, y + 30 + 60);
    // Unanswered, the question takes its default answer once the time the
    // operator sees counting down has passed: a desk never waits for ever.
    QTimer reloj;
    if (segundos > 0) {
        auto* cuenta = new QLabel(TextoCuentaAtrasControl(segundos), &d);
        cuenta->setObjectName(QStringLiteral("CuentaAtras"));
        cuenta->setAlignment(Qt::AlignCenter);
        cuenta->setGeometry(0, y + 30 + 15, ancho, cuenta->sizeHint().height());
        // The lambda holds its captures as constants, so the count lives behind a pointer it can
        // still change through.
        auto restantes = std::make_shared<int>(segundos);
        reloj.setInterval(1000);
        QObject::connect(&reloj, &QTimer::timeout, &d, [&d, cuenta, restantes] {
            // Starting from 3 the line shows 3, 2, 1 and the third tick closes with No, so 0 is
            // not shown.
            if (--*restantes <= 0) {
                d.done(RespuestaMensaje::No);
                return;
            }
            cuenta->setText(TextoCuentaAtrasControl(*restantes));
        });
        reloj.start();
    }
    no->setDefault(true);
    no->setAutoDefault(true);
    no->setFocus();
    QObject::connect(si, &QPushButton::clicked, &d, [&d] { d.done(RespuestaMensaje::Si); });
    QObject::connect(no, &QPushButton::clicked, &d, [&d] { d.done(RespuestaMensaje::No); });
    if (QScreen* s = QGuiApplication::primaryScreen())
        d.move(s->availableGeometry().center() - QPoint(d.width() / 2, d.height() / 2));
    const int r = ServicioDialogos::actual().ejecutar(d);
    return r == RespuestaMensaje::Si ? RespuestaMensaje::Si : RespuestaMensaje::No;
}

}  // namespace central
