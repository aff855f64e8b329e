// What the operator sees of KorMant's shell: captions exactly as the windows
// write them, status-bar panels wide enough for their texts.
#include "kormant/shell/tests/fixture_shell.h"
#include "platform/mensajeria_local.h"
#include "tests/support/servidor_x_prueba.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Each shown panel holds its whole text: the width inside its frame and
// margins takes the text, and the panel is the text width + 20 at least.
void aspecto_PanelesEnteros(TFormMain* v)
{
    QCoreApplication::processEvents();
    for (int i = 0; i < 7; ++i) {
        QLabel* p = v->Panel(i);
        if (!p->isVisible() || p->text().isEmpty())
            continue;
        const int texto = p->fontMetrics().horizontalAdvance(p->text());
        EXPECT_GE(p->contentsRect().width(), texto) << "panel " << i << ": " << p->text().toStdString();
        EXPECT_GE(p->width(), texto + 20) << "panel " << i << ": " << p->text().toStdString();
    }
}

// Names of the top-level windows of a program on an X server, as the server
// holds them (_NET_WM_NAME, UTF-8).
QStringList aspecto_TitulosEnX(const QString& display, const QString& programa)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), display);
    e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess arbol;
    arbol.setProcessEnvironment(e);
    arbol.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!arbol.waitForFinished(10000))
        return {};
    static const QRegularExpression ventana(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"([^\"]*)\" \"[^\"]*\"\\)"));
    QStringList titulos;
    for (const QString& linea : QString::fromUtf8(arbol.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto m = ventana.match(linea);
        if (!m.hasMatch() || m.captured(2) != programa)
            continue;
        QProcess nombre;
        nombre.setProcessEnvironment(e);
        nombre.start(QStringLiteral("xprop"), {QStringLiteral("-id"), m.captured(1), QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
        if (!nombre.waitForFinished(10000))
            continue;
        // _NET_WM_NAME = "text"
        const QString t = QString::fromUtf8(nombre.readAllStandardOutput()).trimmed();
        const int comilla = int(t.indexOf(QLatin1Char('"')));
        if (comilla > 0 && t.endsWith(QLatin1Char('"')))
            titulos << t.mid(comilla + 1, t.size() - comilla - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }
    return titulos;
}

}  // namespace

class AspectoShell : public PruebaShell {};

TEST_F(AspectoShell, PanelesDeLaBarraConSuTextoEntero)
{
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();   // the window is created before connecting
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    EXPECT_EQ(v->Panel(0)->text(), QStringLiteral("COM?"));
    aspecto_PanelesEnteros(v);
    // Written by the interface search through the main-window interface.
    const QStringList puertos{QStringLiteral("COM?"), QStringLiteral("COM12"), QStringLiteral("?")};
    for (const QString& puerto : puertos) {
        v->PonerPanelEstado(0, puerto, nullptr);
        EXPECT_EQ(v->Panel(0)->text(), puerto);
        aspecto_PanelesEnteros(v);
    }
    instalacion.nserie = QStringLiteral("A123");
    v->Panel(2)->setText(QStringLiteral("Nº serie: A123"));
    QString cuenta;
    Configuracion().DirectorioGSM = tmp_.path() + QStringLiteral("/no");
    v->ComprobarFicherosGSM(cuenta);
    v->ComprobarContratos();
    aspecto_PanelesEnteros(v);
}

// The caption of a window is its own text and nothing more: the application
// title is not appended by Qt. Seen on a real X server, where the platform
// would add it, with KorMant started as the operator starts it.
TEST(AspectoKorMantEnX11, TitulosComoLosEscribenLasVentanas)
{
    for (const char* herramienta : {"xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(herramienta)).isEmpty())
            GTEST_SKIP() << herramienta << " (x11-utils) is not installed";
    prueba::ServidorX x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "Xvfb is not available";
    QTemporaryDir tmp;
    const QString programa = prueba::CopiarPrograma(tmp.path(), QStringLiteral("kormant"));
    ASSERT_TRUE(QFileInfo::exists(programa));
    QProcessEnvironment e = x.entorno();
    e.insert(QStringLiteral("KORVANEL_PROGRAMAS"), tmp.path());
    e.insert(QStringLiteral("ODBCSYSINI"), tmp.path());
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN(QStringLiteral("KORMANT"), tmp.path() + QStringLiteral("/datos/kormant.fdb"));
    // Its own window-message space: a KorMant of another test is not this one.
    e.insert(QStringLiteral("KORVANEL_ESPACIO_VENTANAS"), QStringLiteral("aspecto%1").arg(QCoreApplication::applicationPid()));

    QProcess kormant;
    kormant.setProcessEnvironment(e);
    kormant.setProcessChannelMode(QProcess::ForwardedChannels);
    kormant.start(programa, {});
    ASSERT_TRUE(kormant.waitForStarted());
    // A new database has no installation serial: the first activation asks
    // for it over the main window.
    const QString principal = QStringLiteral("Korvanel Control de Presencia y Servicios v.");
    const QString serie = QStringLiteral("Número de serie de su instalación");
    QStringList titulos;
    QElapsedTimer reloj;
    reloj.start();
    // A new database is made first: on a loaded machine that takes a while.
    while (reloj.elapsed() < 300000 && kormant.state() == QProcess::Running) {
        titulos = aspecto_TitulosEnX(x.display(), QStringLiteral("kormant"));
        if (titulos.contains(serie) && !titulos.filter(principal).isEmpty())
            break;
        QThread::msleep(200);
    }
    kormant.terminate();
    if (!kormant.waitForFinished(5000)) {
        kormant.kill();
        kormant.waitForFinished();
    }
    ASSERT_TRUE(titulos.contains(serie)) << titulos.join(QStringLiteral(" | ")).toStdString();
    const QStringList delPrincipal = titulos.filter(principal);
    ASSERT_EQ(delPrincipal.size(), 1) << titulos.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Korvanel Control de Presencia y Servicios v\\.\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(delPrincipal.first())
                    .hasMatch())
        << delPrincipal.first().toStdString();
    for (const QString& t : titulos)
        EXPECT_FALSE(t.contains(QStringLiteral(" — "))) << t.toStdString();
}
