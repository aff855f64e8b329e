// Where KorMant's windows open on a 1366×768 screen: "Configuración" over
// the window it is opened from (the side bar's main window, the capture
// window's "Config."), whatever place a run that never showed it left in the
// ini, and a message over the dialog that asked, even before that dialog is
// the active window. Also the program's hour fields, as it starts them.
#include "kormant/readers/form_captura.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "platform/archivo_ini.h"
#include "shared/mensajes.h"
#include "tests/support/campos_hora_prueba.h"
#include "tests/support/esperar.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ColocacionDialogos : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
        // A run that ended without showing it wrote the place of a window
        // never placed.
        ArchivoIni ini(RutaIniPrograma());
        ini.escribirEntero(QStringLiteral("Formconfig"), QStringLiteral("Left"), 0);
        ini.escribirEntero(QStringLiteral("Formconfig"), QStringLiteral("Top"), 0);
        ASSERT_TRUE(ini.guardar());
        RegistrarVentanasKorMant();
        principal_ = new TFormMain;
        principal_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(principal_));
        CrearFormularioConfig(principal_);
    }
    // Where "Configuración" showed when opened through `abrir`.
    QRect Configuracion(const std::function<void()>& abrir)
    {
        QRect r;
        dialogos().guiones << [&r](QDialog& d) {
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            r = d.geometry();
            return int(QDialog::Rejected);
        };
        abrir();
        Formconfig->hide();
        return r;
    }
    static void Activar(QWidget* w)
    {
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    TFormMain* principal_ = nullptr;   // deleted by the fixture (FormMain)
};

// Within a few pixels: the frame may differ from the one assumed before mapping.
void CentradaSobre(const QRect& dialogo, const QRect& ventana)
{
    const QPoint d = dialogo.center() - ventana.center();
    EXPECT_LE(d.manhattanLength(), 40) << "dialog " << dialogo.x() << "," << dialogo.y() << " " << dialogo.width() << "x"
                                       << dialogo.height() << " window " << ventana.x() << "," << ventana.y() << " "
                                       << ventana.width() << "x" << ventana.height();
}

TEST_F(ColocacionDialogos, LaConfiguracionSeAbreSobreLaVentanaDesdeLaQueSePide)
{
    // From the side bar.
    Activar(principal_);
    const QRect desdeMenu = Configuracion([this] { principal_->EjecutarOpcion(QStringLiteral("Configuración")); });
    EXPECT_EQ(desdeMenu.width(), 860);
    CentradaSobre(desdeMenu, principal_->geometry());

    // From the capture window's "Config.", the capture window away from the
    // main window's middle.
    TFormCaptura captura(principal_);
    captura.setGeometry(300, 150, 760, 500);
    captura.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&captura));
    Activar(&captura);
    auto* boton = captura.findChild<QPushButton*>(QStringLiteral("BConfig"));
    ASSERT_NE(boton, nullptr);
    const QRect desdeCaptura = Configuracion([boton] { boton->click(); });
    CentradaSobre(desdeCaptura, captura.geometry());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(desdeCaptura));
}

// A message a dialog gives as soon as it is shown (the fingerprint import's
// failed connection) belongs to that dialog, not to the main window still active.
TEST_F(ColocacionDialogos, UnMensajeDeUnDialogoVaSobreElDialogo)
{
    Activar(principal_);
    QDialog importar(principal_);
    importar.setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(0, &importar, [&importar] {
        MostrarMensaje(QStringLiteral("No se ha podido conectar con la base de datos de Anviz en\r/nada.mdb"), 1, 0);
        importar.reject();
    });
    importar.exec();
    // The main window's first activation may tell of its own reads meanwhile
    // (its connection is closed here): the dialog's message is the one looked at.
    const auto& mensajes = dialogos().mensajes;
    const auto anviz = std::find_if(mensajes.begin(), mensajes.end(),
                                    [](const auto& m) { return m.texto.contains(QStringLiteral("base de datos de Anviz")); });
    ASSERT_NE(anviz, mensajes.end());
    EXPECT_EQ(anviz->propietario.data(), &importar);
}

// KorMant's start-up makes its hour fields take a time typed after one click.
TEST_F(ColocacionDialogos, LasHorasDeLaConfiguracionTomanLoEscritoTrasUnClic)
{
    auto* campo = Formconfig->findChild<QTimeEdit*>(QStringLiteral("horas_max"));
    ASSERT_NE(campo, nullptr);
    for (QWidget* p = campo->parentWidget(); p && p != Formconfig; p = p->parentWidget())
        if (auto* t = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr))
            t->setCurrentWidget(p);
    Formconfig->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Formconfig));
    ASSERT_TRUE(campo->isVisible());
    campo->setTime(QTime(0, 0));
    prueba::ClicYEscribirHora(campo, QStringLiteral("2200"));
    EXPECT_EQ(campo->time(), QTime(22, 0));
    Formconfig->hide();
}

}  // namespace
