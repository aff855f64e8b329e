/*
 * Shows a frameless white start-up window in the middle of the primary screen and runs a
 * count-down in it. The constructor builds the labels, translates the form and then fills in the
 * pictures and texts. The start-up code writes its progress in Label_status, calls
 * LanzarTimerRetardo and polls RetardoTerminado; the timer's running state is the sole sign that
 * the count goes on, so the event loop has to run meanwhile.
 */
#include "korcentral/shell/form_splash.h"

#include "korcentral/shell/idioma_central.h"
#include "shared/localizador.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace central {

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("FormSplash"));
    setFixedSize(439, 282);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    auto etiqueta = [this](const char* nombre) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(nombre));
        return l;
    };
    logokor = etiqueta("logokor");
    logokor->setGeometry(16, 16, 120, 60);
    logo = etiqueta("logo");
    logo->setGeometry(300, 16, 120, 120);
    // Creation order matters: later siblings are drawn above earlier ones, so the black title ends
    // on top of its gray and silver copies.
    titulo_end = etiqueta("titulo_end");
    titulo_back = etiqueta("titulo_back");
    titulo = etiqueta("titulo");
    Label_version = etiqueta("Label_version");
    Label_status = etiqueta("Label_status");
    Label_retardo = etiqueta("Label_retardo");
    TimerRetardo = new QTimer(this);
    TimerRetardo->setObjectName(QStringLiteral("TimerRetardo"));
    connect(TimerRetardo, &QTimer::timeout, this, &TFormSplash::TimerTimer);

    ::TraducirFormulario(this);
    QPixmap pm;
    CargarImagen(pm, QStringLiteral("logokor"));
    logokor->setPixmap(pm);
    QPixmap pl;
    CargarImagen(pl, QStringLiteral("logobrcontrol"));
    logo->setPixmap(pl);

    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(19);
    f.setBold(true);
    const QString texto = QStringLiteral("Korvanel\n") + titulo_aplicacion + QStringLiteral("\nControl");
    // The same text three times, each copy shifted up and to the right to give a relief: silver at
    // (26, 94), gray at (25, 95), black at (24, 96).
    const struct {
        QLabel* l;
        const char* color;
        int dx, dy;
    } capas[] = {{titulo_end, "silver", 2, -2}, {titulo_back, "gray", 1, -1}, {titulo, "black", 0, 0}};
    for (const auto& c : capas) {
        c.l->setFont(f);
        c.l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(c.color)));
        c.l->setText(texto);
        c.l->adjustSize();
        c.l->move(24 + c.dx, 96 + c.dy);
    }
    QString version;
    VersionPrograma(true, version);
    Label_version->setText(version);
    Label_version->adjustSize();
    Label_version->move(24, 220);
    Label_status->setText(QStringLiteral("Abriendo ..."));
    Label_status->adjustSize();
    Label_status->move(24, 248);
    Label_retardo->setStyleSheet(QStringLiteral("color: gray;"));
    Label_retardo->hide();
}

void TFormSplash::LanzarTimerRetardo(int segundos)
{
    // tag_ holds the seconds left. With 3 the label shows (3), (2), (1) and is cleared at the
    // third tick.
    tag_ = segundos;
    TimerRetardo->setInterval(1000);
    // The status text may have changed since the constructor, so its width is measured again
    // before the count is placed 5 pixels to its right.
    Label_status->adjustSize();
    Label_retardo->move(Label_status->x() + Label_status->width() + 5, Label_status->y());
    Label_retardo->setText(QStringLiteral("(%1)").arg(segundos));
    Label_retardo->adjustSize();
    Label_retardo->show();
    TimerRetardo->start();
}

// Also true before any count-down has been started.
bool TFormSplash::RetardoTerminado() const { return !TimerRetardo->isActive(); }

void TFormSplash::TimerTimer()
{
    // Stopped first and started again only while seconds remain; the last tick thus leaves the
    // timer inactive, which is what RetardoTerminado looks at. A start value of 0 or less still
    // takes one tick.
    TimerRetardo->stop();
    --tag_;
    if (tag_ < 1) {
        Label_retardo->clear();
        return;
    }
    Label_retardo->setText(QStringLiteral("(%1)").arg(tag_));
    Label_retardo->adjustSize();
    TimerRetardo->start();
}

}  // namespace central
