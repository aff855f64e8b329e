/*
 * Drives the start-up wizard, the about box and the help-document list through their own widgets,
 * then checks what they show, store or try to open. Nothing outside the process has to answer:
 * windows reached from the wizard are callbacks placed in Ventanas(), links and documents end up
 * in AbridorGrabador, and modal dialogs and messages go through the scripted dialogs of the
 * fixture. The forms take their input from process-wide state such as Configuracion(),
 * perfil_acceso, idioma and ruta_fbclient. Each test therefore sets those values first, acts on
 * the form next and reads the recorders last.
 */
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/asistente_inicio.h"
#include "kormant/shell/form_acerca.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Keeps two pieces of process-wide state from leaking between tests: the recorder is emptied
// before each one, and ruta_fbclient, which the about-box test overwrites, is saved and put back.
class AsistenteAyuda : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        AbridorGrabador::instancia().limpiar();
        rutaFbclientGuardada_ = ruta_fbclient;
    }
    void TearDown() override
    {
        ruta_fbclient = rutaFbclientGuardada_;
        PruebaShell::TearDown();
    }
    QString rutaFbclientGuardada_;
};

TEST_F(AsistenteAyuda, LasPaginasSeRecorrenHastaFinalizarYVuelven)
{
    TFormAsistenteInicio f;
    f.show();
    // The count fixes the loop below: from index 0, eleven clicks reach index 11, the last of
    // twelve pages. A new page means changing both numbers.
    ASSERT_EQ(f.paginas->count(), 12);
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "pag_introduccion");
    EXPECT_EQ(f.BitBtn2->text(), "Siguiente");
    // Page Down reaches the form first, whichever control has the focus.
    f.CheckquitarAyuda->setFocus();
    QTest::keyClick(f.CheckquitarAyuda, Qt::Key_PageDown);
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "pag_asignaciones");
    QTest::keyClick(f.CheckquitarAyuda, Qt::Key_PageUp);
    EXPECT_EQ(f.paginas->currentIndex(), 0);
    f.BitBtn4->click();   // nothing before the first page
    EXPECT_EQ(f.paginas->currentIndex(), 0);

    for (int i = 0; i < 11; ++i)
        f.BitBtn2->click();
    EXPECT_EQ(f.paginas->currentWidget()->objectName(), "pag_config_red");
    EXPECT_EQ(f.BitBtn2->text(), "Finalizar");
    // One step back from index 11 must restore the "Siguiente" caption. The click after it returns
    // to the last page and must not close the form, which is why visibility is asserted before the
    // final click.
    f.BitBtn4->click();
    EXPECT_EQ(f.BitBtn2->text(), "Siguiente");
    f.BitBtn2->click();
    ASSERT_TRUE(f.isVisible());
    f.BitBtn2->click();
    EXPECT_FALSE(f.isVisible()) << "Finalizar closes the wizard";
    EXPECT_EQ(f.result(), QDialog::Accepted);

    // The same object is shown again after finishing on index 11, so the return to index 0 has to
    // come from showing it and not from building it.
    f.show();
    EXPECT_EQ(f.paginas->currentIndex(), 0) << "showing starts again at the first page";
    f.BitBtn2->click();
    f.BitBtn13->click();
    EXPECT_EQ(f.paginas->currentIndex(), 0);
}

TEST_F(AsistenteAyuda, LosBotonesDeLasPaginasRespetanElAcceso)
{
    QStringList abiertas;
    VentanasKorMant& v = Ventanas();
    // Builds one callback per window. The name is captured by value and the list by reference, so
    // clearing the list for each row is seen by callbacks installed earlier.
    const auto grabar = [&abiertas](const char* n) { return [&abiertas, n] { abiertas << QLatin1String(n); }; };
    v.operarios = grabar("operarios");
    v.turnos = grabar("turnos");
    v.clientes = grabar("clientes");
    v.zonas = grabar("zonas");
    v.servicios = grabar("servicios");
    v.capturar = grabar("captura");
    v.presencia = grabar("presencia");
    v.horario = grabar("horario");
    TAjustesConfig& c = Configuracion();
    c.check_acceso = true;
    c.derechos[QStringLiteral("check_op_turnos")] = true;
    // Zones and services are denied here while the other rights are granted. The same two buttons
    // must then open their windows for ADMINISTRADOR and refuse OPERADOR.
    c.derechos[QStringLiteral("Check_op_zonas")] = false;
    c.derechos[QStringLiteral("check_op_servicios")] = false;
    c.derechos[QStringLiteral("check_op_presencia")] = true;
    c.derechos[QStringLiteral("check_op_horario")] = true;

    // A refusal has two forms, so the opened window and the warning are separate columns: for
    // OPERADOR, BitBtn11 stays silent while BitBtn18 shows the access-denied text.
    struct Caso {
        int perfil;
        const char* boton;
        const char* abierta;   // nullptr: refused
        bool aviso;
    };
    const Caso casos[] = {
        {ADMINISTRADOR, "BitBtn11", "zonas", false},     {ADMINISTRADOR, "BitBtn18", "servicios", false},
        {OPERADOR, "BitBtn5", "operarios", false},        {OPERADOR, "BitBtn3", "turnos", false},
        {OPERADOR, "BitBtn11", nullptr, false},           // no right to zones: nothing at all
        {OPERADOR, "BitBtn18", nullptr, true},            {OPERADOR, "BitBtn8", "presencia", false},
        {OPERADOR, "BitBtn9", "horario", false},          {CAPTURADOR, "BitBtn6", nullptr, true},
        {CAPTURADOR, "BitBtn5", nullptr, true},           {CAPTURADOR, "BitBtn3", nullptr, true},
        {CAPTURADOR, "BitBtn8", nullptr, true},           {CAPTURADOR, "BitBtn7", "captura", false},
    };
    // One wizard serves every row while perfil_acceso changes underneath it, so the profile has to
    // be consulted at the click and not when the form is built.
    TFormAsistenteInicio f;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.boton) + " perfil " + std::to_string(caso.perfil));
        perfil_acceso = caso.perfil;
        abiertas.clear();
        dialogos().limpiar();
        auto* b = f.findChild<QPushButton*>(QLatin1String(caso.boton));
        ASSERT_TRUE(b);
        b->click();
        // Whole lists are compared, so a window opened twice or an extra one fails too. The row
        // {OPERADOR, "BitBtn18", nullptr, true} expects no window and exactly one message.
        EXPECT_EQ(abiertas, caso.abierta ? QStringList{QLatin1String(caso.abierta)} : QStringList{});
        EXPECT_EQ(textosMensajes(), caso.aviso ? QStringList{kTextoAccesoDenegado} : QStringList{});
    }
    // Without access control every button opens its window.
    c.check_acceso = false;
    perfil_acceso = CAPTURADOR;
    abiertas.clear();
    f.findChild<QPushButton*>(QStringLiteral("BitBtn11"))->click();
    EXPECT_EQ(abiertas, QStringList{"zonas"});
}

TEST_F(AsistenteAyuda, ElMunicipioElegidoFijaLaUbicacionDeLaEmpresa)
{
    // The rows form a single chain, parents first: city 1000 belongs to state 100, that to country
    // 10, and that to nation ES. The three labels checked below are the names met on the way up.
    sql(QStringLiteral("insert into nations (code, name) values ('ES', 'España')"));
    sql(QStringLiteral("insert into countries (code, nation, name) values (10, 'ES', 'Andalucía')"));
    sql(QStringLiteral("insert into states (code, country, name) values (100, 10, 'Sevilla')"));
    sql(QStringLiteral("insert into cities (code, state, name) values (1000, 100, 'Dos Hermanas')"));
    QList<int> abiertos;
    // Records the configured city at the moment the calendars are opened, which shows that the
    // choice was already stored by then.
    Ventanas().calendariosGenerales = [&abiertos] { abiertos << Configuracion().combo_municipio; };
    CrearFormularioConfig(nullptr);
    Formconfig->show();   // its lists are filled on showing
    Formconfig->hide();

    TFormAsistenteInicio f;
    EXPECT_EQ(f.combo_municipio->currentText(), "(seleccionar)");
    EXPECT_FALSE(f.BitBtn14->isEnabled()) << "no city chosen";
    // Qt ignores click() on a disabled button, so the callback must not run.
    f.BitBtn14->click();
    EXPECT_TRUE(abiertos.isEmpty());

    const int i = f.combo_municipio->findData(1000);
    ASSERT_GE(i, 0);
    f.combo_municipio->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, the signal a user's own choice sends, so the
    // handler is called directly.
    f.combo_municipioClick();
    EXPECT_EQ(f.Label_prov->text(), "Sevilla");
    EXPECT_EQ(f.Label_com->text(), "Andalucía");
    EXPECT_EQ(f.Label_pais->text(), "España");
    EXPECT_EQ(Configuracion().combo_municipio, 1000);
    EXPECT_EQ(Formconfig->combo_municipio->currentData().toInt(), 1000) << "the configuration form follows";
    EXPECT_EQ(Configuracion().Label_prov, "Sevilla");
    ASSERT_TRUE(f.BitBtn14->isEnabled());
    f.BitBtn14->click();
    EXPECT_EQ(abiertos, QList<int>{1000});

    // A new wizard starts on the configured city.
    TFormAsistenteInicio otro;
    EXPECT_EQ(otro.combo_municipio->currentData().toInt(), 1000);
    EXPECT_TRUE(otro.BitBtn14->isEnabled());
}

TEST_F(AsistenteAyuda, LaCasillaNoMostrarVuelveAlLlamador)
{
    // Starts from an empty table, so the three entries asserted below can only come from
    // RegistrarVentanasAyuda.
    Ventanas() = VentanasKorMant();
    RegistrarVentanasAyuda();
    ASSERT_TRUE(Ventanas().asistenteInicio && Ventanas().acercaDe && Ventanas().manuales);
    // Queued before the call because the wizard runs as a modal dialog inside it. The box must
    // start unticked, matching the false passed in.
    dialogos().guiones << [](QDialog& d) {
        auto* f = qobject_cast<TFormAsistenteInicio*>(&d);
        EXPECT_TRUE(f && !f->CheckquitarAyuda->isChecked());
        if (f)
            f->CheckquitarAyuda->setChecked(true);
        // Rejected on purpose: the tick has to reach the caller even when the wizard is not
        // finished.
        return int(QDialog::Rejected);
    };
    bool noMostrar = false;
    Ventanas().asistenteInicio(noMostrar);
    EXPECT_TRUE(noMostrar);
}

TEST_F(AsistenteAyuda, AcercaDeMuestraLasVersiones)
{
    // Points at a library that does not exist, to get the texts shown without a Firebird client.
    // The second half repeats the check with the path ComprobarClienteFirebird finds.
    ruta_fbclient = tmp_.path() + QStringLiteral("/no-existe/libfbclient.so");
    {
        Tformacercade f;
        f.show();
        EXPECT_FALSE(f.version_app->text().isEmpty());
        EXPECT_TRUE(f.version_bde->text().startsWith("SQLite 3.")) << f.version_bde->text().toStdString();
        EXPECT_EQ(f.version_fbc->text(), "No instalado");
        EXPECT_EQ(f.version_fbs->text(), "?");
        EXPECT_TRUE(f.windowTitle().startsWith("Acerca de ..."));
    }
    QString cliente;
    ASSERT_TRUE(ComprobarClienteFirebird(cliente));
    ruta_fbclient = cliente;
    Tformacercade f;
    f.show();
    EXPECT_NE(f.version_fbc->text(), "No instalado");
    EXPECT_FALSE(f.version_fbc->text().isEmpty());
    EXPECT_NE(f.version_fbs->text(), "?") << "the test database is connected";

    // The links go to the mail program and the browser, never run anything else.
    QTest::mouseClick(f.label_www, Qt::LeftButton);
    QTest::mouseClick(f.Label_email, Qt::LeftButton);
    const QStringList abiertos = AbridorGrabador::instancia().abiertos;
    ASSERT_EQ(abiertos.size(), 2);
    EXPECT_EQ(abiertos.at(0), "http://" + f.label_www->text());
    // Only the beginning is compared, so whatever follows the address in the mail link is left
    // free.
    EXPECT_TRUE(abiertos.at(1).startsWith("mailto:" + f.Label_email->text())) << abiertos.at(1).toStdString();
}

TEST_F(AsistenteAyuda, LosDocumentosDeAyudaSeListanYSeAbren)
{
    idioma = QStringLiteral("esp");
    {
        TFormDocumentos f;
        EXPECT_EQ(f.ficheros->topLevelItemCount(), 0) << "no help folder";
        f.BitBtn2Click();
        EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
    }
    // The folder name is appended without a separator, so dir_aplicacion has to end in a slash.
    // The last level is the value of idioma.
    const QString carpeta = dir_aplicacion + QStringLiteral("Help/esp/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    // Covers an extension in capitals, a name with a space and a type that is not listed, so three
    // files give two rows.
    for (const char* n : {"Manual.PDF", "guia rapida.doc", "notas.txt"}) {
        QFile fichero(carpeta + QLatin1String(n));
        ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
        fichero.write("x");
    }
    TFormDocumentos f;
    ASSERT_EQ(f.ficheros->topLevelItemCount(), 2);
    QStringList nombres;
    for (int i = 0; i < 2; ++i)
        nombres << f.ficheros->topLevelItem(i)->text(0);
    // The listing order is not part of the check. Sorting is case-sensitive, so "Manual.PDF" comes
    // before "guia rapida.doc".
    nombres.sort();
    EXPECT_EQ(nombres, (QStringList{"Manual.PDF", "guia rapida.doc"}));
    // ipdf and idoc must be valid and different, since each row carries one of them under
    // Qt::UserRole to tell its type.
    EXPECT_GE(f.ipdf, 0);
    EXPECT_GE(f.idoc, 0);
    EXPECT_NE(f.ipdf, f.idoc);
    f.BitBtn2Click();
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty()) << "nothing selected";
    // value(0) gives a null pointer when nothing matches, which the assertion catches before the
    // item is used.
    QTreeWidgetItem* doc = f.ficheros->findItems(QStringLiteral("guia rapida.doc"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->data(0, Qt::UserRole).toInt(), f.idoc);
    f.ficheros->setCurrentItem(doc);
    f.BitBtn2Click();
    // A double click opens the file under its own name, capitals and all.
    QTreeWidgetItem* pdf = f.ficheros->findItems(QStringLiteral("Manual.PDF"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->data(0, Qt::UserRole).toInt(), f.ipdf);
    // The current row is still the .doc, so opening the PDF proves that the row carried by the
    // signal counts and not the selection.
    emit f.ficheros->itemDoubleClicked(pdf, 0);
    const QStringList abiertos = AbridorGrabador::instancia().abiertos;
    ASSERT_EQ(abiertos.size(), 2);
    EXPECT_EQ(abiertos.at(0), carpeta + "guia rapida.doc");
    EXPECT_EQ(abiertos.at(1), carpeta + "Manual.PDF");
}

// The manuals' folder as KorCentral spells it ("help/esp/"): the same list.
TEST_F(AsistenteAyuda, LosManualesSeListanDeLaCarpetaQueUsaKorCentral)
{
    idioma = QStringLiteral("esp");
    // On a case-sensitive file system this is a different folder from "Help/esp/", and the opened
    // path must keep this spelling.
    const QString carpeta = dir_aplicacion + QStringLiteral("help/esp/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    QFile fichero(carpeta + QStringLiteral("Manual Brenvia.pdf"));
    ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
    fichero.close();
    AbridorGrabador::instancia().limpiar();
    TFormDocumentos f;
    ASSERT_EQ(f.ficheros->topLevelItemCount(), 1);
    emit f.ficheros->itemDoubleClicked(f.ficheros->topLevelItem(0), 0);
    EXPECT_EQ(AbridorGrabador::instancia().abiertos, QStringList{carpeta + "Manual Brenvia.pdf"});

    // No PDF reader on the computer: once the desktop has answered, the
    // operator learns which manual did not open and what to install.
    auto& d = DialogosGuionados::instancia();
    // Emptied first, or an earlier message would end the wait below at once.
    d.limpiar();
    AbridorGrabador::instancia().resultado = ResultadoApertura::SinPrograma;
    emit f.ficheros->itemDoubleClicked(f.ficheros->topLevelItem(0), 0);
    // The message comes after the signal has returned, so the event loop must run until it
    // appears.
    ASSERT_TRUE(prueba::EsperarConEventos([&d] { return !d.mensajes.isEmpty(); }));
    EXPECT_EQ(d.ultimoTexto(), "No se ha podido abrir el documento:\r" + carpeta
                                   + "Manual Brenvia.pdf\r\rNo hay en este equipo ningún programa que lo abra.\rInstale un lector "
                                     "de PDF y vuelva a intentarlo.");
    // Both recorders are shared by the whole process, so what this test left in them is cleared.
    AbridorGrabador::instancia().limpiar();
    d.limpiar();
}
