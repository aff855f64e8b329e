// The console's events list on a real database: newest first with the
// pictures and colours of each type, the three filters (by value, one at a
// time), "Ver último" across reloads, the printed list through the preview
// and its PDF read back with pdftotext, and the detail window.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/form_detalle_evento.h"
#include "korcentral/shell/vista_previa_central.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/reloj_fijo.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace central {

namespace {

// The dash sends the text to standard output and -layout keeps the columns in place. If pdftotext
// can't start or runs past 20 seconds, the result is empty or partial, so the searches for
// expected text fail.
QString TextoPdfEventos(const QString& fichero)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fichero, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// The picture and background of each type, the Part's table and its
// fall-backs for codes it does not list.
TEST(TiposEvento, IconoYColorPorTipo)
{
    struct Caso {
        int tipo;
        int icono;
        QString fondo;   // "" = none
    };
    // The last three codes have neither picture nor background. Others have only a picture, such
    // as 71 and -99, so the two lookups are checked apart.
    const QList<Caso> casos = {
        {1, 23, "#ceffd1"}, {2, 0, "#ceffd1"},  {3, 0, "#ceffd1"},   {4, 6, "#ceffd1"},  {5, 6, "#ffffb3"},
        {71, 6, ""},        {10, 20, "#ffd9b3"}, {20, 20, "#ffd9b3"}, {52, 16, ""},      {80, 9, "#d2dfff"},
        {83, 9, ""},        {81, 8, "#dfffbf"}, {100, 19, "#d2dfff"}, {101, 32, "#d2dfff"}, {-1, 5, "#a4ffa4"},
        {-2, 1, "#ffc9bf"}, {-5, 15, "#a4ffa4"}, {-6, 15, "#a4ffa4"}, {-10, 3, ""},      {-20, 3, ""},
        {-15, 3, ""},       {-99, 14, ""},      {-9, -1, ""},        {7, -1, ""},       {999, -1, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        EXPECT_EQ(IconoTipoEvento(c.tipo), c.icono);
        const QColor col = ColorTipoEvento(c.tipo);
        // An invalid QColor still gives a name, that of black, so validity is tested before the
        // name is compared.
        EXPECT_EQ(col.isValid() ? col.name() : QString(), c.fondo);
        // Picture 0 is a real one, used by types 2 and 3; only a negative number means no picture.
        EXPECT_EQ(ImagenListaEventos(c.icono).isNull(), c.icono < 0);
    }
}

// Runs the events view alone on a bare panel, without the main window. The view's callbacks are
// replaced: it is told it is connected, and its reload requests are only counted, so a test sees
// new rows after calling ActualizarEventos itself.
class EventosConsola : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        instalacion = {};
        instalacion.tipodatos = kKormant;
        ajustes_central = {};
        PublicarAjustes();
        // The export folder is a global, kept here for TearDown to put back, and moved to the
        // temporary folder so that exported files stay out of the real one.
        exportAntes_ = dir_export;
        dir_export = tmp_.path() + QLatin1Char('/');
        AbridorGrabador::instancia().limpiar();
        panel_ = std::make_unique<QWidget>();
        op_ = new QWidget(panel_.get());
        vista_ = std::make_unique<TVistaEventos>(panel_.get(), op_);
        vista_->conectado = [] { return true; };
        vista_->pedirRecarga = [this] { ++recargasPedidas_; };
    }
    void TearDown() override
    {
        // The view was built on the panel and op_, so it goes before them.
        vista_.reset();
        panel_.reset();
        dir_export = exportAntes_;
        ajustes_central = {};
        PublicarAjustes();
        // These two are static and the detail test sets them to lambdas that hold references to
        // its local lists. Left in place they would point to dead variables in later tests.
        TFormDetalleEvento::EnviarSMS = nullptr;
        TFormDetalleEvento::EscribirEmail = nullptr;
        DialogosGuionados::instancia().limpiar();
        ConBaseDatos::TearDown();
    }
    // An event `minutos` ago.
    int evento(int minutos, int servicio, int tipo, const QString& texto, const QVariant& tel = {}, int cliente = 0,
               const QString& terminal = {})
    {
        Transaccion t(db());
        // The time is counted back from the database's clock: 30 minutes is passed as -30. A
        // missing phone or terminal is bound as a null of string type, so the column ends up null
        // and not empty.
        Ejecutar(db(),
                 QStringLiteral("insert into br_events (datetime, service, client, type, event, tel, terminal) "
                                "values (dateadd(? minute to current_timestamp), ?, ?, ?, ?, ?, ?)"),
                 {-minutos, servicio, cliente, tipo, texto, tel.isNull() ? QVariant(QMetaType(QMetaType::QString)) : tel,
                  terminal.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(terminal)});
        t.confirmar();
        // The highest id is that of the row just inserted, as long as nothing else writes to the
        // table meanwhile.
        return ValorUnico(db(), QStringLiteral("select max(id) from br_events")).toInt();
    }
    // Reads through the filter model, so it gives the texts as listed: top to bottom, without the
    // rows the active filter hides.
    QStringList textos() const
    {
        QStringList r;
        for (int f = 0; f < vista_->filtro->rowCount(); ++f)
            r << vista_->filtro->index(f, 2).data().toString();
        return r;
    }
    // The event must be among the rows listed at that moment, so an active filter can hide it.
    // With repeated texts the first row from the top is taken. A failed ASSERT leaves only this
    // helper, and the test goes on.
    void seleccionar(const QString& texto)
    {
        const int f = textos().indexOf(texto);
        ASSERT_GE(f, 0) << texto.toStdString();
        vista_->irAFila(f);
    }
    // Queues the answer for a file dialog that has not opened yet; the name is captured by value
    // because the script runs after this method has returned. The cast is unchecked, so the dialog
    // that takes this script has to be a QFileDialog.
    void guionFichero(const QString& fichero)
    {
        DialogosGuionados::instancia().guiones << [fichero](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(fichero);
            return int(QDialog::Accepted);
        };
    }

    std::unique_ptr<QWidget> panel_;
    // Owned by panel_, which deletes it as its child; never delete it here.
    QWidget* op_ = nullptr;
    std::unique_ptr<TVistaEventos> vista_;
    int recargasPedidas_ = 0;
    QString exportAntes_;
};

// Newest first, only the hours asked; the type's picture in its column and
// its background only while colouring is on.
TEST_F(EventosConsola, RecientesPrimeroConIconoYColor)
{
    // Ten hours old: outside the default 8 hours and inside the 12 set further down.
    evento(600, 0, -1, "Hace diez horas");
    evento(30, 7, 4, "Contacto recibido", "600111222");
    evento(20, 7, 71, "Llamada sin servicio", "600111222");
    evento(10, 8, 5, "Contacto fuera de hora", "600333444");
    vista_->ActualizarEventos();
    EXPECT_EQ(textos(), (QStringList{"Contacto fuera de hora", "Llamada sin servicio", "Contacto recibido"}));
    const auto& filas = vista_->filtro;
    // Types 5 and 71 share picture 6, but only type 5 has a background, so the two rows tell the
    // picture from the colour.
    EXPECT_EQ(filas->index(0, 1).data(TModeloEventos::RolIcono).toInt(), 6);
    EXPECT_EQ(filas->index(1, 1).data(TModeloEventos::RolIcono).toInt(), 6);
    EXPECT_EQ(filas->index(0, 2).data(Qt::BackgroundRole).value<QColor>().name(), QStringLiteral("#ffffb3"));
    EXPECT_FALSE(filas->index(1, 2).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(filas->index(0, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
    // The picture column carries no text, only the icon.
    EXPECT_TRUE(filas->index(0, 1).data(Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(filas->index(0, 0).data().toString().size(), 17);   // dd/MM/yy HH:mm:ss

    ajustes_central.horas_eventos = 12;
    ajustes_central.color_eventos = false;
    PublicarAjustes();
    vista_->ActualizarEventos();
    // With 12 hours the 600-minute event comes in and makes four. Row 0 is still the type 5 event,
    // now without its background.
    EXPECT_EQ(textos().size(), 4);
    EXPECT_FALSE(filas->index(0, 2).data(Qt::BackgroundRole).isValid());
}

// The three filters exclude each other and compare values: an origin with
// a quote filters exactly its own events.
TEST_F(EventosConsola, FiltrosExcluyentesPorValor)
{
    ajustes_central.controlpos = true;
    PublicarAjustes();
    evento(50, 7, 4, "Servicio 7 primero", "600111222");
    evento(40, 9, 4, "Servicio 9", "O'Brien@seguridad.es");
    evento(30, 7, 100, "Posición servicio 7", "O'Brien@seguridad.es");
    evento(20, 0, -99, "Sin teléfono");
    // The quotes are part of the value. Taken as a plain value it equals this row's phone and no
    // other.
    evento(10, 12, 4, "Otro origen con comilla", "x' or '1'='1");
    vista_->ActualizarEventos();
    ASSERT_EQ(textos().size(), 5);

    // An event without a phone cannot be filtered by it.
    seleccionar("Sin teléfono");
    // This event has neither phone nor service, so both filters that take their value from the
    // selected row are off. The position filter needs nothing from the row and stays available.
    EXPECT_FALSE(vista_->Check_filtra_tel->isEnabled());
    EXPECT_FALSE(vista_->Check_filtra_serv->isEnabled());
    EXPECT_TRUE(vista_->Check_filtra_cpos->isEnabled());

    seleccionar("Servicio 7 primero");
    // The value comes from the selected row, service 7, which leaves the events of 30 and 50
    // minutes ago.
    vista_->Check_filtra_serv->click();
    EXPECT_EQ(textos(), (QStringList{"Posición servicio 7", "Servicio 7 primero"}));
    // The selected event is still the same one, now in row 1 of the filtered list.
    EXPECT_EQ(vista_->ridActual(), vista_->filtro->index(1, 0).data(TModeloEventos::RolRid).toInt());
    // The menu mark goes with the service filter only: it is set here and cleared once the phone
    // filter takes over.
    EXPECT_TRUE(vista_->FiltroMenuMarcado());

    // The phone filter replaces the service filter.
    seleccionar("Posición servicio 7");
    // The selected row's origin is the mail address, shared with the event of service 9. The other
    // service 7 event has a different phone and drops out.
    vista_->Check_filtra_tel->click();
    EXPECT_EQ(textos(), (QStringList{"Posición servicio 7", "Servicio 9"}));
    EXPECT_FALSE(vista_->Check_filtra_serv->isChecked());
    EXPECT_TRUE(vista_->Check_filtra_tel->isChecked());
    EXPECT_FALSE(vista_->FiltroMenuMarcado());

    // A reload keeps the filter.
    evento(5, 9, 4, "Nuevo del mismo correo", "O'Brien@seguridad.es");
    vista_->ActualizarEventos();
    EXPECT_EQ(textos(), (QStringList{"Nuevo del mismo correo", "Posición servicio 7", "Servicio 9"}));

    // Unticking the active one shows everything again.
    vista_->Check_filtra_tel->click();
    // Five original events and the one added before the reload.
    EXPECT_EQ(textos().size(), 6);
    EXPECT_FALSE(vista_->Check_filtra_tel->isChecked());

    // The quote-laden origin: only its own row, nothing widened.
    seleccionar("Otro origen con comilla");
    vista_->Check_filtra_tel->click();
    EXPECT_EQ(textos(), QStringList{"Otro origen con comilla"});

    // Position control, then the services grid's menu item.
    vista_->Check_filtra_cpos->click();
    // Only one of the events is of type 100; the other service 7 event, of type 4, stays out.
    EXPECT_EQ(textos(), QStringList{"Posición servicio 7"});
    EXPECT_TRUE(vista_->Check_filtra_cpos->isChecked());
    EXPECT_FALSE(vista_->Check_filtra_tel->isChecked());
    // The menu takes the service from this callback and not from the selected event. The event
    // selected here belongs to service 7, so a list of service 9 shows which of the two was used.
    vista_->servicioActualConsola = [] { return 9; };
    vista_->filtrareventosClick(TVistaEventos::OrigenFiltro::Menu, true);
    EXPECT_EQ(textos(), (QStringList{"Nuevo del mismo correo", "Servicio 9"}));
    EXPECT_TRUE(vista_->Check_filtra_serv->isChecked());
    EXPECT_FALSE(vista_->Check_filtra_cpos->isChecked());
    EXPECT_TRUE(vista_->FiltroMenuMarcado());
    vista_->filtrareventosClick(TVistaEventos::OrigenFiltro::Menu, false);
    EXPECT_EQ(textos().size(), 6);
    EXPECT_FALSE(vista_->Check_filtra_serv->isChecked());
}

// "Ver último": checked, a new event takes the selection to the top at the
// next reload; unchecked (by moving down), the selection stays on its event.
// Every change asks a reload; the navigator moves and leaves the box in step.
TEST_F(EventosConsola, VerUltimoEntreRecargas)
{
    evento(30, 1, 4, "Primero");
    evento(20, 1, 4, "Segundo");
    vista_->ActualizarEventos();
    // The box starts ticked, and the first load selects the newest event.
    EXPECT_TRUE(vista_->Check_ult_evento->isChecked());
    EXPECT_EQ(vista_->filaActual(), 0);
    evento(10, 1, 4, "Tercero");
    vista_->ActualizarEventos();
    EXPECT_EQ(vista_->filaActual(), 0);
    EXPECT_EQ(textos().at(0), QStringLiteral("Tercero"));

    // Taken just before the move, so only requests made from here on count. The test asks for an
    // increase, not for an exact number.
    const int antes = recargasPedidas_;
    // The navigator's buttons are looked up by object name inside op_, so renaming them breaks
    // this test.
    auto* siguiente = op_->findChild<QToolButton*>(QStringLiteral("nav_next"));
    ASSERT_NE(siguiente, nullptr);
    siguiente->click();
    EXPECT_EQ(vista_->filaActual(), 1);
    EXPECT_FALSE(vista_->Check_ult_evento->isChecked());
    EXPECT_GT(recargasPedidas_, antes);
    // The selection is followed by event id, not by row. Segundo is in row 1; when Cuarto enters
    // at the top it moves to row 2 with the same id.
    const int rid = vista_->ridActual();
    evento(5, 1, 4, "Cuarto");
    vista_->ActualizarEventos();
    EXPECT_EQ(vista_->ridActual(), rid);
    EXPECT_EQ(vista_->filaActual(), 2);
    EXPECT_FALSE(vista_->Check_ult_evento->isChecked());

    // Going to the first row ticks the box again, and going to the last of the four events clears
    // it, so the click that follows ticks it.
    op_->findChild<QToolButton*>(QStringLiteral("nav_first"))->click();
    EXPECT_TRUE(vista_->Check_ult_evento->isChecked());
    op_->findChild<QToolButton*>(QStringLiteral("nav_last"))->click();
    EXPECT_EQ(vista_->filaActual(), 3);

    // The operator ticks it: the newest again at the reload.
    vista_->Check_ult_evento->click();
    vista_->ActualizarEventos();
    EXPECT_EQ(vista_->filaActual(), 0);

    // No rows: the boxes are off.
    Ejecutar(db(), QStringLiteral("delete from br_events"));
    vista_->ActualizarEventos();
    // With an empty list there is no current row, which is given as -1.
    EXPECT_EQ(vista_->filaActual(), -1);
    EXPECT_FALSE(vista_->Check_ult_evento->isChecked());
    EXPECT_FALSE(vista_->Check_filtra_serv->isEnabled());
    EXPECT_FALSE(vista_->Check_filtra_cpos->isEnabled());
}

// "Imprimir": all the events of the hours (not the console's filter), oldest
// first, previewed; exported to PDF and to Word (rich text under ".doc").
// With no events, "No hay registros" and no preview.
TEST_F(EventosConsola, ImprimirPrevisualizaYExporta)
{
    auto& d = DialogosGuionados::instancia();
    // The table is still empty, so the message has to appear before a preview is opened.
    vista_->BImprimirEventosClick();
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("No hay registros"));
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());

    // The events go from 200 to 131 minutes ago, all within the 8 hours, and number 1 is the
    // oldest. Odd values of i belong to service 7, so the even-numbered events are its 35.
    for (int i = 0; i < 70; ++i)
        evento(200 - i, i % 2 ? 7 : 8, 4, QStringLiteral("Contacto recibido número %1").arg(i + 1), "600111222");
    vista_->ActualizarEventos();
    seleccionar(QStringLiteral("Contacto recibido número 2"));
    // The filter is left on while printing: the list shows 35 events and the report must still
    // have 70.
    vista_->Check_filtra_serv->click();
    ASSERT_EQ(textos().size(), 35);

    // Given without an extension; the export adds .pdf. The rich text goes the other way: the
    // dialog answers eventos.rtf and the file is written as eventos.doc.
    const QString pdf = tmp_.filePath(QStringLiteral("eventos"));
    const QString doc = tmp_.filePath(QStringLiteral("eventos.doc"));
    int paginas = 0;
    // Plays the operator while the preview is open. Each export opens a file dialog, so its answer
    // has to be queued just before the call. Rejected closes the preview and lets
    // BImprimirEventosClick return, after which the captured values can be read.
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_TRUE(f.Generar());
        paginas = f.QRPreview1->paginas();
        EXPECT_FALSE(f.BPerfil->isEnabled());
        guionFichero(pdf);
        f.Exportar(0, false);
        guionFichero(tmp_.filePath(QStringLiteral("eventos.rtf")));
        f.Exportar(4, false);
        return int(QDialog::Rejected);
    };
    vista_->BImprimirEventosClick();
    // The print button must be usable again once the preview has closed.
    EXPECT_TRUE(vista_->BImprimirEventos->isEnabled());
    EXPECT_GE(paginas, 2);
    const QString texto = TextoPdfEventos(pdf + QStringLiteral(".pdf"));
    EXPECT_TRUE(texto.contains(QStringLiteral("Listado de eventos - 8 horas"))) << texto.left(800).toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("CENTRO DE CONTROL")));
    // The number must be followed by a line end or a blank, because "número 1" is also the
    // beginning of 10 to 19.
    EXPECT_TRUE(texto.contains(QStringLiteral("Contacto recibido número 1\n")) || texto.contains(QStringLiteral("Contacto recibido número 1 ")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Contacto recibido número 70")));
    EXPECT_TRUE(texto.contains(QStringLiteral("70 registros")));
    EXPECT_LT(texto.indexOf(QStringLiteral("número 1\n")), texto.indexOf(QStringLiteral("número 70")));
    QFile rtf(doc);
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rtf.readAll().startsWith("{\\rtf"));
    // Both exported files are handed over to be opened, in the order of the exports. The recorder
    // only notes their names.
    EXPECT_EQ(AbridorGrabador::instancia().abiertos, (QStringList{pdf + QStringLiteral(".pdf"), doc}));
}

// One service's events since the start of its service day, titled with the
// service and client names.
TEST_F(EventosConsola, ImprimirEventosDeUnServicio)
{
    KOR_A_MEDIODIA();
    // The events reach half an hour back: the clock is held at noon.
    const int hoy = QDate::currentDate().dayOfWeek();
    // The service starts at midnight, so its day covers both events, at 11:30 and 11:40 with the
    // clock at noon. The doubled quote is SQL for a single one, and the title must show O'Neill.
    Ejecutar(db(), QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night) "
                                  "values (7, 3, ?, 'Almacenes O''Neill', 'Ronda noche', '00:00:00', '23:59:00', 'F')"),
             {hoy});
    evento(30, 7, 4, "Del servicio 7");
    evento(20, 8, 4, "De otro servicio");
    const QString pdf = tmp_.filePath(QStringLiteral("servicio.pdf"));
    auto& d = DialogosGuionados::instancia();
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_TRUE(f.Generar());
        guionFichero(pdf);
        f.Exportar(0, false);
        return int(QDialog::Rejected);
    };
    // The test has not reloaded the list, so the report has to get its events from the database by
    // the service number passed here.
    vista_->m_imp_eventosClick(7);
    const QString texto = TextoPdfEventos(pdf);
    // The layout may spread the title's words apart.
    EXPECT_TRUE(QString(texto).simplified().contains(QStringLiteral("Eventos del servicio Ronda noche del cliente Almacenes O'Neill")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Del servicio 7")));
    EXPECT_FALSE(texto.contains(QStringLiteral("De otro servicio")));
    // The total counts only the printed events, not the one of service 8.
    EXPECT_TRUE(texto.contains(QStringLiteral("1 registros")));
}

// The detail window: the event's fields, the actions its codes allow, and
// origins that cannot be contacted.
TEST_F(EventosConsola, DetalleDelEvento)
{
    Ejecutar(db(), QStringLiteral("insert into clients (code, name) values (3, 'Almacenes Norte')"));
    // Service 7 belongs to client 3, but an event carries its own client code, and the cases below
    // use both together and apart.
    Ejecutar(db(), QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night) "
                                  "values (7, 3, 1, 'Almacenes Norte', 'Ronda noche', '22:00:00', '06:00:00', 'T')"));
    QStringList sms, correos;
    // Contacting is replaced by noting the destination, so that nothing is sent and the exact text
    // handed over can be compared.
    TFormDetalleEvento::EnviarSMS = [&](const QString& t) { sms << t; };
    TFormDetalleEvento::EscribirEmail = [&](const QString& t) { correos << t; };
    // The three flags are the expected state of the buttons. The one for editing covers two of
    // them, BEditarServicio and BResumen, which go together.
    struct Caso {
        QString texto;
        int servicio, cliente;
        QString tel;
        bool contactar, editar, gestionar;
        QStringList sms, correos;
    };
    // Editing depends on the event having a service and managing on its having a client. From
    // "teléfono 600111222" only the digits reach the SMS, while an origin with an at sign goes to
    // mail. "Lector 3" leaves the contact button on but leads to neither of the two.
    const QList<Caso> casos = {
        {"Llamada de contacto", 7, 3, "teléfono 600111222", true, true, true, {"600111222"}, {}},
        {"Correo recibido", 7, 0, "jefe@seguridad.es", true, true, false, {}, {"jefe@seguridad.es"}},
        {"Lectura del servidor", 0, 0, "korvanel.m2m", false, false, false, {}, {}},
        {"Descarga de lector", 0, 3, "Lector 3", true, false, true, {}, {}},
        {"Sin origen", 0, 0, "", false, false, false, {}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        // Each case starts from an empty table, so its event is the only row and the one the
        // detail opens on.
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        evento(5, c.servicio, 4, c.texto, c.tel.isEmpty() ? QVariant() : QVariant(c.tel), c.cliente, QStringLiteral("COM3"));
        vista_->ActualizarEventos();
        sms.clear();
        correos.clear();
        vista_->BDetalleEventoClick();
        TFormDetalleEvento* f = vista_->detalle();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->evento->toPlainText(), c.texto);
        EXPECT_EQ(f->terminal->text(), QStringLiteral("COM3"));
        EXPECT_EQ(f->destino->text(), c.tel);
        EXPECT_EQ(f->servicename->text(), c.servicio == 7 ? QStringLiteral("Ronda noche") : QString());
        // The client name follows the event's own client code: the second case has service 7 but
        // client 0, and the name stays empty even though the service has a client.
        EXPECT_EQ(f->clientname->text(), c.cliente == 3 ? QStringLiteral("Almacenes Norte") : QString());
        EXPECT_EQ(f->BContactarDestino->isEnabled(), c.contactar);
        EXPECT_EQ(f->BEditarServicio->isEnabled(), c.editar);
        EXPECT_EQ(f->BResumen->isEnabled(), c.editar);
        EXPECT_EQ(f->BGestionar->isEnabled(), c.gestionar);
        // Called directly and not through the button, so the handler also runs where the button is
        // disabled; there it must leave both lists empty.
        f->BContactarDestinoClick();
        EXPECT_EQ(sms, c.sms);
        EXPECT_EQ(correos, c.correos);
        // Closing only hides the window; the pointer is still used on the next line.
        f->BCerrar->click();
        EXPECT_FALSE(f->isVisible());
    }
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// In the main window: the first tick connects, writes the start event and
// fills the list; the manager button starts KorGestor of the edition or
// names the missing program.
class EventosVentana : public ConsolaBase {};

namespace {
// Replaces with empty bodies the steps that start or stop threads, connect terminals, raise
// notices or reload files, leaving the tick with its database work. The bodies are not used while
// the base constructor or destructor runs, as C++ does not reach overrides there.
class VentanaEventosPrueba : public TFormMain {
protected:
    void ArrancarPararHilos() override {}
    void PararHilos() override {}
    void ConectarTerminales() override {}
    void AvisoMantenimiento(const QString&) override {}
    void AvisoEnlace(const AvisosEnlace::Aviso&) override {}
    void RecargarFicheros() override {}
};
}  // namespace

TEST_F(EventosVentana, ElPrimerTickLlenaLaListaYElGestorSeAbre)
{
    base(false);
    DefServicio d;
    d.codigo = 7;
    d.nombre = QStringLiteral("Ronda noche");
    d.cliente = QStringLiteral("Almacenes Norte");
    d.hini = QStringLiteral("00:00:00");
    servicio(d);
    // A global used to find the programs. It points to a temporary folder where this test puts no
    // manager, and it goes back only after the window's block has ended.
    const QString aplicacion = dir_aplicacion;
    dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
    {
        VentanaEventosPrueba w;
        EXPECT_TRUE(w.vista_eventos->Check_ult_evento->isChecked());
        EXPECT_FALSE(w.vista_eventos->Check_ult_evento->isEnabled());   // no data link yet
        TickCompleto(w);
        EXPECT_TRUE(w.vista_eventos->Check_ult_evento->isEnabled());
        ASSERT_TRUE(w.conectado);
        ASSERT_NE(w.vista_eventos, nullptr);
        // The row expected is the start event written by the tick. The check is for at least one
        // because the tick may write others.
        EXPECT_GE(w.vista_eventos->filtro->rowCount(), 1);
        EXPECT_EQ(w.vista_eventos->filaActual(), 0);
        EXPECT_NE(w.findChild<QTableView*>(QStringLiteral("eventos")), nullptr);

        // The services grid's menu item filters by the grid's current service.
        sql("insert into br_events (service, type, event) values (7, 4, 'Contacto del siete')");
        sql("insert into br_events (service, type, event) values (8, 4, 'Contacto del ocho')");
        w.vista_eventos->ActualizarEventos();
        // The grid has to be filled before service 7 can be selected in it, and the menu item
        // works on that selection.
        w.consola_servicios->FiltrarServiciosPant();
        ASSERT_TRUE(w.consola_servicios->SeleccionarServicio(7));
        w.consola_servicios->m_filtrar_eventos->trigger();
        // The event of service 8 and the start event drop out, so only the one of service 7 is
        // left.
        ASSERT_EQ(w.vista_eventos->filtro->rowCount(), 1);
        EXPECT_EQ(w.vista_eventos->filtro->index(0, 2).data().toString(), QStringLiteral("Contacto del siete"));
        EXPECT_TRUE(w.consola_servicios->m_filtrar_eventos->isChecked());
        EXPECT_TRUE(w.vista_eventos->Check_filtra_serv->isChecked());
        // Unticking in the events list must also clear the menu item of the services grid, since
        // both show the same filter. The rows come back: the start event and the two inserted
        // here, three at least.
        w.vista_eventos->Check_filtra_serv->click();
        EXPECT_FALSE(w.consola_servicios->m_filtrar_eventos->isChecked());
        EXPECT_GE(w.vista_eventos->filtro->rowCount(), 3);

        w.BManager->click();
        EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
                  QStringLiteral("El programa Oltamar Manager no está instalado.\r\rEjecute de nuevo la instalación."));
    }
    dir_aplicacion = aplicacion;
}

}  // namespace central
