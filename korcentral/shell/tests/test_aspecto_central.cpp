// KorCentral's captions: the window's own text, with the edition once it is
// known and never the provisional title appended by the platform.
#include "korcentral/shell/arranque_central.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/shell/consola_servicios.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/core/globales.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/dialogos_guionados.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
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

// Before any configuration, at 1366 × 768: each "Ver" button has its
// queue's caption beside it; the rows of both grids are as tall as their
// font and the events' date column holds a whole date and time.
TEST(AspectoCentral, ConsolaSinConfiguracionLegibleA1366)
{
    DialogosGuionados::instancia().limpiar();
    TFormMain w;
    w.resize(1366, 740);
    w.show();
    QCoreApplication::processEvents();
    for (QPushButton* b : {w.BVerColaAvisos, w.BVerColaDesc, w.BVerColaReenvios}) {
        QLabel* rotulo = b->parentWidget()->findChild<QLabel*>();
        ASSERT_NE(rotulo, nullptr) << b->objectName().toStdString();
        EXPECT_FALSE(rotulo->text().trimmed().isEmpty()) << b->objectName().toStdString();
        EXPECT_GE(rotulo->width(), rotulo->fontMetrics().horizontalAdvance(rotulo->text())) << b->objectName().toStdString();
    }
    for (QTableView* t : {w.consola_servicios->servicios, w.vista_eventos->eventos})
        EXPECT_GE(t->verticalHeader()->defaultSectionSize(), t->fontMetrics().height() + 2) << t->objectName().toStdString();
    QTableView* ev = w.vista_eventos->eventos;
    EXPECT_GE(ev->columnWidth(0), ev->fontMetrics().horizontalAdvance(QStringLiteral("28/12/26 23:59:59")) + 4);
    // The services' pane is the wider one.
    EXPECT_GT(w.Panel_servicios->width(), w.Panel_ficheros->width());
    DialogosGuionados::instancia().limpiar();
}

}  // namespace central
