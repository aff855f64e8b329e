/*
 * Drives a real TFormMain against the fixture's database, settings and scripted dialogs, and
 * checks what it shows: title, side bar, status bar panels, background and remembered state. Each
 * test gets its window from crear(), changes rows or Configuracion(), calls one of the window's
 * Comprobar methods directly and reads the result from a panel, a dialog or a counter. Hooks in
 * Ventanas() are replaced by lambdas that record the call, so no alert or backup window has to
 * open. The settings, the hooks and the dialog script are shared objects reached through
 * functions, so a test sets them just before the check that reads them.
 */
#include "kormant/shell/barra_opciones.h"
#include "kormant/core/menu_principal.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "platform/archivo_ini.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

class VentanaPrincipal : public PruebaShell {
protected:
    // Builds the configuration form first, then the main window, and opens the connection last.
    // Tests insert their rows only after this call, and the caller receives a raw pointer to a
    // window that is not yet shown.
    TFormMain* crear()
    {
        CrearFormularioConfig(nullptr);
        auto* v = new TFormMain;
        ConexionPrincipal().open();   // the window is created before connecting
        return v;
    }
};

// The main window as the user sees it after start-up. The picture
// (ventana_principal.png) is kept in $KOR_CAPTURAS_PANTALLA when set; run the
// test with KOR_PRUEBA_QPA=xcb under xvfb-run to see it on a real X server.
TEST_F(VentanaPrincipal, AspectoDeUnProgramaTerminado)
{
    // Both globals go into the expected caption, joined by " v.", so they are set before the
    // window exists.
    version_programa = QStringLiteral("4.2.0.1");
    titulo_aplicacion = QStringLiteral("Korvanel Control de Presencia y Servicios");
    TFormMain* v = crear();
    v->LeerNumeroSerie();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    // The panels below are read without calling their checks by hand, so the start-up work has to
    // finish first.
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    EXPECT_EQ(v->windowTitle(), titulo_aplicacion + QStringLiteral(" v.4.2.0.1"));

    // Side bar: nine buttons with their captions, the first list open.
    const QList<BotonMenu>& botones = BotonesMenu();
    ASSERT_EQ(botones.size(), 9);
    for (int i = 0; i < botones.size(); ++i) {
        QPushButton* b = v->OutlookBar->boton(i);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_EQ(b->text(), botones[i].texto);
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_GE(b->height(), 24) << "button squeezed: " << b->text().toStdString();
    }
    QListWidget* lista = v->OutlookBar->lista(0);
    ASSERT_TRUE(lista && lista->isVisible());
    EXPECT_EQ(lista->count(), 8);
    // At 38 pixels an item, the eight items need at least 304 pixels.
    EXPECT_GE(lista->height(), lista->count() * 38) << "the open list shows all its items";
    EXPECT_FALSE(v->OutlookBar->lista(2)->isVisible());
    EXPECT_FALSE(v->OutlookBar->opcionVisible(QStringLiteral("Exportación de servicios"))) << "only with the customer switch";
    EXPECT_TRUE(v->OutlookBar->opcionDisponible(QStringLiteral("Configuración")));
    EXPECT_FALSE(v->OutlookBar->opcionDisponible(QStringLiteral("Clientes"))) << "its window comes later";

    // Status bar: interface port, installation serial, GSM files.
    EXPECT_TRUE(v->StatusBar1->isVisible());
    EXPECT_EQ(v->Panel(0)->text(), QStringLiteral("COM?"));
    EXPECT_FALSE(v->Panel(0)->toolTip().isEmpty());
    EXPECT_EQ(v->Panel(2)->text(), QStringLiteral("Nº serie: *"));
    EXPECT_FALSE(v->Panel(2)->toolTip().isEmpty());
    // Only the beginning is compared, because a count of contracts to renew can follow it, as the
    // next test shows.
    EXPECT_TRUE(v->Panel(6)->text().startsWith(QStringLiteral("No hay contratos vencidos")));
    for (int i : {1, 3, 4})
        EXPECT_FALSE(v->Panel(i)->isVisible()) << "panel " << i << " carries no text";
    EXPECT_FALSE(v->panel_control_servicios->isVisible());

    QPixmap foto;
    if (QScreen* s = v->screen())
        foto = s->grabWindow(v->winId());
    // A screen grab can come back null on some platforms; the widget then renders itself instead.
    if (foto.isNull())
        foto = v->grab();
    ASSERT_FALSE(foto.isNull());
    const QString carpeta = prueba::CarpetaCapturasPantalla(tmp_.path());
    EXPECT_TRUE(foto.save(carpeta + QStringLiteral("/ventana_principal.png")));
    // The background is drawn: the gradient darkens towards the bottom.
    const QImage img = v->findChild<QWidget*>(QStringLiteral("fondo"))->grab().toImage();
    // Compares the grey level of two pixels in the middle column, one near each edge; the top must
    // be lighter by more than 60 of 255 levels.
    EXPECT_GT(qGray(img.pixel(img.width() / 2, 2)), qGray(img.pixel(img.width() / 2, img.height() - 3)) + 60);
}

TEST_F(VentanaPrincipal, ContratosPorRenovarEnLaBarraDeEstado)
{
    QString sentencia;
    Ventanas().avisoContratos = [&sentencia](const QString& s) { sentencia = s; };
    TFormMain* v = crear();
    sql("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')");
    const QDate hoy = QDate::currentDate();
    // Inside its 30-day notice period, not ended: due. Ended or renewed: not.
    sql("insert into contracts (code, client, dini, dend, deadline, active, expired, renewed) values (1, 1, ?, ?, 30, 'T', 'F', 0)",
        {hoy.addYears(-1), hoy.addDays(10)});
    // Ended yesterday, so it is left out although it is still marked active and not expired.
    sql("insert into contracts (code, client, dini, dend, deadline, active, expired, renewed) values (2, 1, ?, ?, 30, 'T', 'F', 0)",
        {hoy.addYears(-1), hoy.addDays(-1)});
    // Ends in 5 days, well inside its notice, but a nonzero renewed excludes it; the count stays
    // at 1.
    sql("insert into contracts (code, client, dini, dend, deadline, active, expired, renewed) values (3, 1, ?, ?, 30, 'T', 'F', 7)",
        {hoy.addYears(-1), hoy.addDays(5)});
    v->ComprobarContratos();
    EXPECT_EQ(v->Panel(6)->text(), QStringLiteral("No hay contratos vencidos, Contratos para renovar (1)"));
    EXPECT_TRUE(sentencia.startsWith(QStringLiteral("select c.*\nfrom contracts c")));

    // Emptied so that the statement from the first check cannot be mistaken for a second call.
    sentencia.clear();
    Configuracion().check_aviso_contrato_caducado = false;
    v->ComprobarContratos();
    EXPECT_TRUE(sentencia.isEmpty()) << "the alert window only with its option";
}

TEST_F(VentanaPrincipal, FicherosGSMPendientes)
{
    TFormMain* v = crear();
    const QString carpeta = tmp_.path() + QStringLiteral("/gsm");
    QDir().mkpath(carpeta);
    // The extension is matched whatever its case: a.kor and B.KOR count, c.tmp does not, giving 2.
    // The files stay empty, so only names matter.
    for (const char* f : {"a.kor", "B.KOR", "c.tmp"}) {
        QFile x(carpeta + QLatin1Char('/') + QLatin1String(f));
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    }
    Configuracion().DirectorioGSM = carpeta;
    QString cuenta;
    v->ComprobarFicherosGSM(cuenta);
    EXPECT_EQ(cuenta, QStringLiteral("2"));
    EXPECT_EQ(v->Panel(5)->text(), QStringLiteral("2 ficheros gsm"));
    // A missing folder is reported as "?", distinct from a count of zero.
    Configuracion().DirectorioGSM = carpeta + QStringLiteral("/no");
    v->ComprobarFicherosGSM(cuenta);
    EXPECT_EQ(cuenta, QStringLiteral("?"));
    EXPECT_EQ(v->Panel(5)->text(), QStringLiteral("Ficheros GSM: No existe ruta"));
}

TEST_F(VentanaPrincipal, RecordatorioDeCopiaSoloConDatos)
{
    int copias = 0;
    Ventanas().copiaSeguridad = [&copias] { ++copias; };
    TFormMain* v = crear();
    Configuracion().dias_copiaseg = 7;
    v->ComprobarBackup();
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << "an empty database needs no reminder";

    // One client is enough for the database to count as holding data; from here on the age of the
    // backup decides.
    sql("insert into clients (code, name) values (5, 'UNO')");
    sql("update configqx set hbackup = ?", {QDateTime::currentDateTime().addDays(-3)});
    v->ComprobarBackup();
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << "last backup within the period";

    // 30 days exceeds the 7 configured, so the question appears; the scripted Si makes the window
    // call the copiaSeguridad hook once.
    sql("update configqx set hbackup = ?", {QDateTime::currentDateTime().addDays(-30)});
    dialogos().respuestas = {RespuestaMensaje::Si};
    v->ComprobarBackup();
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("La última copia de seguridad fue creada: ")));
    EXPECT_EQ(copias, 1);
}

TEST_F(VentanaPrincipal, LaVentanaRecuerdaSuEstado)
{
    {
        TFormMain* v = crear();
        v->Label_perfil->setText(QStringLiteral("2"));
        v->ultimo_puerto->setText(QStringLiteral("4"));
        v->OutlookBar->setPaginaActiva(6);
        v->resize(790, 580);
        // The window is deleted without being closed, so its state is saved explicitly here.
        v->GuardarPosicion();
        delete v;
    }
    // A second window built from scratch: matching values can only come from what the first one
    // stored.
    TFormMain* v = crear();
    EXPECT_EQ(v->Label_perfil->text(), QStringLiteral("2"));
    EXPECT_EQ(v->ultimo_puerto->text(), QStringLiteral("4"));
    EXPECT_EQ(v->OutlookBar->paginaActiva(), 6);
    EXPECT_EQ(v->size(), QSize(790, 580));
}
