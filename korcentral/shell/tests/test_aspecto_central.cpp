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
#include "tests/support/servidor_x_prueba.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QPointer>
#include <QDeadlineTimer>
#include <QTest>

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

// Another program has the keyboard when the console comes up (KorGestor
// started at the same moment): the console is shown without becoming active,
// and the splash over it goes all the same.
TEST(SplashCentral, SeCierraAlMostrarseLaConsolaAunqueNoSeActive)
{
    if (!prueba::EnX11()) {
        prueba::RepetirEnX11();
        return;
    }
    DialogosGuionados::instancia().limpiar();
    titulo_aplicacion = QStringLiteral("Velunor");
    QWidget otroPrograma;
    otroPrograma.resize(300, 200);
    otroPrograma.show();
    otroPrograma.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otroPrograma));

    QPointer<TFormSplash> splash = new TFormSplash;
    splash->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash.data()));
    TFormMain w;
    w.EstablecerSplash(splash);
    w.show();
    w.Tempo->stop();   // no connection attempt: this test has no database
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QDeadlineTimer fin(5000);
    while (splash && splash->isVisible() && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isActiveWindow()) << "the console took the keyboard: the case is not the one tested";
    EXPECT_TRUE(!splash || !splash->isVisible()) << "the splash stays over the console";
    delete splash.data();
    DialogosGuionados::instancia().limpiar();
}

}  // namespace central
