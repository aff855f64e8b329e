// KorCentral's captions: the window's own text, with the edition once it is
// known and never the provisional title appended by the platform.
#include "korcentral/shell/arranque_central.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/core/globales.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/dialogos_guionados.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace central {

TEST(AspectoCentral, TituloDeLaVentanaConLaEdicion)
{
    DialogosGuionados::instancia().limpiar();
    int codigo = 0;
    // The start-up sets the provisional title first (and stops here: no database).
    EXPECT_FALSE(PrepararArranque({}, codigo));
    EXPECT_EQ(titulo_aplicacion, QStringLiteral("Velunor"));
    // Nothing that the platform would append to every caption.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    QString version;
    VersionPrograma(true, version);
    modo_supervisor = false;
    titulo_aplicacion = QStringLiteral("Brenvia");
    TFormMain w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvanel Brenvia v.") + version);
    titulo_aplicacion = QStringLiteral("Velunor");
    DialogosGuionados::instancia().limpiar();
}

TEST(AspectoCentral, SplashConSusTextosEnteros)
{
    titulo_aplicacion = QStringLiteral("Velunor");
    TFormSplash s;
    s.Label_status->setText(QStringLiteral("Retardo de apertura de %1 segundos").arg(30) + QStringLiteral(" ..."));
    s.LanzarTimerRetardo(30);
    s.TimerRetardo->stop();
    for (QLabel* l : {s.titulo, s.Label_version, s.Label_status, s.Label_retardo}) {
        const QStringList lineas = l->text().split(QLatin1Char('\n'));
        int texto = 0;
        for (const QString& linea : lineas)
            texto = qMax(texto, l->fontMetrics().horizontalAdvance(linea));
        EXPECT_GE(l->width(), texto) << l->objectName().toStdString();
        EXPECT_TRUE(s.rect().contains(l->geometry())) << l->objectName().toStdString();
    }
    EXPECT_FALSE(s.titulo->geometry().intersects(s.logo->geometry()));
}

}  // namespace central
