/*
 * Shows a coloured waiting notice and asks a question with one answer box. The notice sizes itself
 * to its label, centres itself once and is shown by its own constructor; later texts go through
 * Setmens, which resizes it and lets events run. The question dialog takes its text through its
 * public label and is laid out by Ajustar each time it is shown, so the text must be set before
 * that.
 */
#include "shared/dialogos_gestor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>

namespace gestor {

// The pointer turns null when the window is destroyed, so test it before each use.
QPointer<TFormAviso> FormAviso;

namespace {
QWidget* ventanaPrincipalVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}
}  // namespace

TFormAviso::TFormAviso(QWidget* propietario) : QDialog(propietario, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("FormAviso"));
    setModal(false);
    setAutoFillBackground(true);
    EstablecerColor(ColorDefecto());
    FMensaje = new QLabel(this);
    FMensaje->setObjectName(QStringLiteral("FMensaje"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    FMensaje->setFont(f);
    // The transparent background lets the window colour set by EstablecerColor show behind the
    // text.
    FMensaje->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    FMensaje->move(17, 11);
    FMensaje->setText(QStringLiteral("Cierre de la aplicación:\r\nEsperando finalización de procesos ..."));
    FMensaje->adjustSize();
    // The label's position serves as margin: a label of 300 by 26 at (17, 11) asks for 368 by 48,
    // and the minimum raises that to 368 by 50.
    resize(std::max(FMensaje->width() + 4 * FMensaje->x(), 200), std::max(FMensaje->height() + 2 * FMensaje->y(), 50));
    // Must follow the resize, because centring uses the final width and height.
    centrar(propietario);
    show();
}

void TFormAviso::centrar(QWidget* propietario)
{
    QRect zona;
    // The owner may be a child widget: its top-level window is what counts.
    if (propietario && propietario->window()->isVisible())
        zona = propietario->window()->frameGeometry();
    else if (QWidget* p = ventanaPrincipalVisible())
        zona = p->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        zona = s->availableGeometry();
    if (zona.isValid())
        move(zona.center() - QPoint(width() / 2, height() / 2));
}

QString TFormAviso::mens() const { return FMensaje->text(); }

// The window keeps its top left corner, so a longer text makes it grow to the right and downwards.
void TFormAviso::Setmens(const QString& texto)
{
    FMensaje->setText(texto);
    FMensaje->adjustSize();
    // Paints the label at once instead of waiting for the event loop, which a busy caller may not
    // reach soon.
    FMensaje->repaint();
    resize(std::max(FMensaje->width() + 4 * FMensaje->x(), 200), std::max(FMensaje->height() + 2 * FMensaje->y(), 50));
    if (isHidden()) {
        show();
        raise();
    }
    // Pending events run inside this call, so slots of the program can fire before it returns.
    QCoreApplication::processEvents();
}

void TFormAviso::EstablecerColor(const QColor& color)
{
    // Takes effect because the constructor turned on autoFillBackground.
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

TFormPregunta::TFormPregunta(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormPregunta"));
    mensaje = new QLabel(this);
    mensaje->setObjectName(QStringLiteral("mensaje"));
    mensaje->move(12, 12);
    respuesta = new QLineEdit(this);
    respuesta->setObjectName(QStringLiteral("respuesta"));
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    resize(300, 120);
    connect(BOk, &QPushButton::clicked, this, &TFormPregunta::aceptar);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormPregunta::aceptar()
{
    // The text is not trimmed, so an answer of blanks passes.
    if (exigir && respuesta->text().isEmpty())
        return;
    accept();
}

// A message of 300 by 60 gives a width of 360 and a first height of 140. The answer box lands at y
// 82 and the buttons at y 118, so the height is raised to 158 to keep them inside.
void TFormPregunta::Ajustar()
{
    mensaje->adjustSize();
    const int ancho = std::max(static_cast<int>(mensaje->width() * 1.2), 240);
    int alto = 120;
    if (mensaje->height() > 40)
        alto += mensaje->height() - 40;
    respuesta->setGeometry(mensaje->x(), mensaje->y() + mensaje->height() + 10, ancho - 2 * mensaje->x(), 24);
    const int yb = respuesta->y() + respuesta->height() + 12;
    alto = std::max(alto, yb + 40);
    BCancel->setGeometry(ancho - 12 - 90, yb, 90, 28);
    BOk->setGeometry(BCancel->x() - 8 - 90, yb, 90, 28);
    resize(ancho, alto);
    respuesta->setFocus();
}

void TFormPregunta::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Measured here because the message is set after construction.
    Ajustar();
    QCoreApplication::processEvents();
}

}  // namespace gestor
