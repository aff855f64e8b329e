// The services console of the main window on real databases of both
// editions: the status text and picture of each control state, the count
// of services and alerts, the detail strip, filter and sort by value across
// reloads and restarts, the popup menu's enabling and the indicators.
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/tests/tick_prueba.h"

#include "platform/archivo_ini.h"
#include "korcentral/shell/acciones_servicio.h"
#include "korcentral/shell/form_contactos.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QDir>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTest>

namespace central {

namespace {

struct CasoEstado {
    const char* nombre;
    int estado;            // -1: no control row
    QString columnas;      // more columns of the control row
    QVariantList valores;
    int calendario;        // -1 none, else the mode of today's calendar entry
    QVariant brcode;
    QVariant lh;
    QString texto;
    int icono;
    bool alertasEnOrden = false;   // the definition advises by ordered groups
};

QString HoyA(const char* hora) { return QDate::currentDate().toString("yyyy-MM-dd") + " " + hora; }

}  // namespace

class ConsolaServicios : public ConsolaBase {
protected:
    // Seeds one service per case (client "Cli"), connects and checks each
    // row's text and picture, and returns the label's text.
    void comprobarEstados(const std::vector<CasoEstado>& casos)
    {
        int codigo = 100;
        for (const CasoEstado& c : casos) {
            ++codigo;
            DefServicio d;
            d.codigo = codigo;
            d.nombre = QString::fromUtf8(c.nombre);
            d.cliente = "Cli";
            d.brcode = c.brcode;
            d.lh = c.lh;
            d.ncorder = c.alertasEnOrden;
            servicio(d);
            if (c.estado >= 0)
                control(codigo, c.estado, c.columnas, c.valores);
            if (c.calendario >= 0)
                diaCalendario(codigo, c.calendario, "Fiesta local");
        }
        conectar();
        ASSERT_EQ(consola().FilasVisibles(), int(casos.size()));
        codigo = 100;
        for (const CasoEstado& c : casos) {
            ++codigo;
            ASSERT_TRUE(consola().SeleccionarServicio(codigo)) << c.nombre;
            const int fila = consola().servicios->currentIndex().row();
            EXPECT_EQ(consola().TextoVisible(fila), c.texto) << c.nombre;
            EXPECT_EQ(consola().IconoVisible(fila), c.icono) << c.nombre;
        }
    }
};

// Brenvia: every control state of the table with its picture, the branch
// code after the client, an excluded day and a day of alternative hours.
// The two calendar rows count in N but never as alerts; state 2 does not
// count, states 3, advised 0 and unknown ones do.
TEST_F(ConsolaServicios, BrenviaTextosEImagenesPorEstado)
{
    base(true);
    comprobarEstados({
        {"Avisado", 0, "ncadvised", {"T"}, -1, {}, {}, "\"Avisado\" no iniciado en cliente \"Cli\"", 4},
        {"AvisadoOrden", 0, "ncadvised, ncadvno, ncadvmax", {"T", 1, 2}, -1, {}, {},
         "\"AvisadoOrden\" no iniciado en cliente \"Cli\" (1 de 2 avisos)", 4, true},
        {"EnMargen", 0, "ncadvised", {"F"}, -1, {}, {}, "\"EnMargen\" no iniciado (en margen) en cliente \"Cli\"", 1},
        {"SinFila", -1, {}, {}, -1, {}, {}, "\"SinFila\" no iniciado (en margen) en cliente \"Cli\"", 1},
        {"Ok", 1, {}, {}, -1, {}, {}, "\"Ok\" Iniciado y Ok en cliente \"Cli\"", 0},
        {"Espera", 2, "reqno", {1}, -1, {}, {}, "\"Espera\" Esperando contacto en cliente \"Cli\" (1 de 3 avisos)", 2},
        {"EsperaMax", 2, "reqno", {3}, -1, {}, {}, "\"EsperaMax\" Esperando contacto en cliente \"Cli\" (3 de 3 avisos)", 5},
        {"Sin", 3, "ncadvised, ncadvno, ncadvmax", {"T", 1, 2}, -1, {}, {}, "\"Sin\" Sin contacto en cliente \"Cli\" (1 de 2 avisos)", 3,
         true},
        {"SinNoOrden", 3, "ncadvno, ncadvmax", {1, 2}, -1, {}, {}, "\"SinNoOrden\" Sin contacto en cliente \"Cli\"", 3},
        {"Final", 4, "lastadvice", {HoyA("07:00:00")}, -1, {}, {}, "\"Final\" Esperando contacto final en cliente \"Cli\"", 11},
        {"FinalSinAviso", 4, {}, {}, -1, {}, {}, "", -1},
        {"Fin", 5, {}, {}, -1, {}, {}, "\"Fin\" Finalizado en cliente \"Cli\"", 12},
        {"Raro", 9, {}, {}, -1, {}, {}, "", -1},
        {"Excluido", 1, "dayadvised", {"T"}, 0, {}, {}, "\"Excluido\" en cliente \"Cli\" excluido en calendario: Fiesta local", 14},
        {"Alterno", 1, "dayadvised", {"T"}, 1, {}, {}, "\"Alterno [en horario alternativo]\" Iniciado y Ok en cliente \"Cli\"", 0},
        {"Importado", 1, {}, {}, -1, QString("D7"), {}, "\"Importado\" Iniciado y Ok en cliente \"Cli [D7]\"", 0},
    });
    // Alerts: the two advised not started, the two without contact and "Raro".
    EXPECT_EQ(ventana().label_status->text(), "16 servicios. 5 en alerta");
    EXPECT_TRUE(ventana().label_status->styleSheet().contains("#ff0000"));
    EXPECT_EQ(ventana().StatusBar[3]->text(), "16 servicios. 5 en alerta");
}

// Oltamar: the state words with the limit hour, the alert time and the
// entry time; no branch code after the client; states 1 and 2 are alerts.
TEST_F(ConsolaServicios, OltamarTextosEImagenesPorEstado)
{
    base(false);
    comprobarEstados({
        {"Espera", 0, {}, {}, -1, {}, QString("09:30:00"), "Espera: ESPERANDO en Cli. Límite: 09:30", 1},
        {"SinLimite", 0, {}, {}, -1, {}, {}, "SinLimite: ESPERANDO en Cli", 1},
        {"Avisado", 1, "lastadvice", {HoyA("09:35:00")}, -1, {}, QString("09:30:00"),
         "Avisado: ESPERANDO en Cli (AVISADO a las 09:35). Límite: 09:30", 5},
        {"Tarde", 2, {}, {}, -1, {}, QString("09:30:00"), "Tarde: SUPERA HORA LIMITE en Cli", 3},
        {"Dentro", 3, "firstcontact", {HoyA("08:03:00")}, -1, QString("D7"), {}, "Dentro: INICIADO en Cli. Entrada: 08:03", 0},
        {"Alerta", 4, "firstcontact", {HoyA("08:04:00")}, -1, {}, {}, "Alerta: INICIADO (CON ALERTA) en Cli. Entrada: 08:04", 15},
        {"Raro", 7, {}, {}, -1, {}, {}, "", -1},
        {"Excluido", 1, "dayadvised", {"T"}, 0, {}, {}, "\"Excluido\" en cliente \"Cli\" excluido en calendario: Fiesta local", 14},
        {"Alterno", 3, "dayadvised, firstcontact", {"T", HoyA("08:05:00")}, 1, {}, {},
         "Alterno [en horario alternativo]: INICIADO en Cli. Entrada: 08:05", 0},
    });
    EXPECT_EQ(ventana().label_status->text(), "9 servicios. 2 en alerta");
}

// The label's edge cases: no service in black, all fine in green (a
// Brenvia service waiting for a requested contact is fine), with an empty
// detail strip when there is no row.
TEST_F(ConsolaServicios, EtiquetaSinServiciosYTodosOk)
{
    base(true);
    conectar();
    EXPECT_EQ(ventana().label_status->text(), "No hay servicios activos");
    EXPECT_TRUE(ventana().label_status->styleSheet().contains("#000000"));
    EXPECT_EQ(consola().FilasVisibles(), 0);
    for (int i = 1; i <= 7; ++i)
        EXPECT_TRUE(consola().DBText[i]->text().isEmpty()) << i;
    for (int i : {3, 5, 6, 7})
        EXPECT_TRUE(consola().DBText[i]->isHidden()) << i;

    servicio({.codigo = 1, .nombre = "A", .cliente = "C"});
    servicio({.codigo = 2, .nombre = "B", .cliente = "C"});
    servicio({.codigo = 3, .nombre = "Ayer", .cliente = "C"});
    control(1, 1);
    control(2, 2, "reqno", {1});
    // A control row left from another day tells nothing about today.
    sql("insert into br_control (service, cdate, status, ncadvised) values (3, current_date - 1, 3, 'T')");
    ventana().act_pant = true;
    ventana().consola_servicios->FiltrarServiciosPant();
    EXPECT_EQ(ventana().label_status->text(), "3 servicios. Todos Ok");
    ASSERT_TRUE(consola().SeleccionarServicio(3));
    EXPECT_EQ(consola().TextoVisible(consola().servicios->currentIndex().row()), "\"Ayer\" no iniciado (en margen) en cliente \"C\"");
    EXPECT_TRUE(ventana().label_status->styleSheet().contains("#008000"));
    EXPECT_FALSE(ventana().act_pant) << "the reload clears its flag";

    // Not connected any more: the label is emptied and the grid closed.
    ventana().config_ok = false;
    consola().FiltrarServiciosPant();
    EXPECT_TRUE(ventana().label_status->text().isEmpty());
    EXPECT_FALSE(consola().Abierta());
}

// The detail strip of each edition: its labels and which of them show by
// the row's state and control method.
TEST_F(ConsolaServicios, FranjaDeDetalle)
{
    base(true);
    servicio({.codigo = 1, .nombre = "Ok", .cliente = "C", .hini = "08:15:00"});
    servicio({.codigo = 2, .nombre = "Sin", .cliente = "C", .modo = -1});
    control(1, 1, "lastcontact, nextcontact, lastadvice", {HoyA("09:10:00"), HoyA("09:40:00"), HoyA("07:00:00")});
    control(2, 3, "lastcontact, lastadvice", {HoyA("09:11:00"), HoyA("09:20:00")});
    conectar();
    auto visibles = [this] {
        QStringList r;
        for (int i = 1; i <= 7; ++i)
            if (!consola().DBText[i]->isHidden())
                r << consola().DBText[i]->text();
        return r;
    };
    consola().SeleccionarServicio(1);
    EXPECT_EQ(visibles(), (QStringList{"Inicio: 08:15", "Fin: 23:59", "Intervalo: 30 min.", "Margen inicial: 5 min.",
                                       "Ultimo contacto: 09:10", "Próx. contacto antes de: 09:40"}));
    consola().SeleccionarServicio(2);
    EXPECT_EQ(visibles(), (QStringList{"Inicio: 08:00", "Fin: 23:59", "Margen inicial: 5 min.", "Ultimo contacto: 09:11",
                                       "Ultimo aviso: 09:20"}));
}

TEST_F(ConsolaServicios, FranjaDeDetalleOltamar)
{
    base(false);
    servicio({.codigo = 1, .nombre = "Avisado", .cliente = "C", .lh = QString("09:30:00")});
    servicio({.codigo = 2, .nombre = "Dentro", .cliente = "C"});
    sql("update br_services set minpres = 45");
    control(1, 1, "lastadvice", {HoyA("09:35:00")});
    control(2, 3, "firstcontact, lastcontact", {HoyA("08:03:00"), HoyA("12:00:00")});
    conectar();
    auto visibles = [this] {
        QStringList r;
        for (int i = 1; i <= 7; ++i)
            if (!consola().DBText[i]->isHidden())
                r << consola().DBText[i]->text();
        return r;
    };
    consola().SeleccionarServicio(1);
    EXPECT_EQ(visibles(), (QStringList{"Inicio: 08:00", "Fin: 23:59", "Pres. mín.: 45 min.", "Límite: 09:30"}));
    consola().SeleccionarServicio(2);
    EXPECT_EQ(visibles(), (QStringList{"Inicio: 08:00", "Fin: 23:59", "", "Entrada: 08:03", "Salida: 12:00"}))
        << "the limit hour's label stays, empty without a limit";
}

// Filters compare values: a zone with a quote keeps exactly its rows, the
// branch filter on a row without branch keeps the rows without one, and the
// count and the filter survive a reload that brings a new row.
TEST_F(ConsolaServicios, FiltrosPorValorSobrevivenLaRecarga)
{
    base(true);
    servicio({.codigo = 1, .nombre = "S1", .cliente = "Ana", .codCliente = 7, .zona = "Norte's", .brcode = QString("D1")});
    servicio({.codigo = 2, .nombre = "S2", .cliente = "Ana", .codCliente = 7, .zona = "Sur"});
    servicio({.codigo = 3, .nombre = "S3", .cliente = "Bea", .codCliente = 8, .zona = "Norte's"});
    servicio({.codigo = 4, .nombre = "S4", .cliente = "Bea", .codCliente = 8, .zona = "Norte"});
    for (int s = 1; s <= 4; ++s)
        control(s, 3);
    conectar();
    ASSERT_EQ(nombresVisibles(), (QStringList{"S1", "S2", "S3", "S4"}));

    struct Caso {
        int servicio, filtro;
        QStringList filas;
        QString hint;
    };
    const Caso casos[] = {
        {1, 1, {"S1", "S3"}, "zona = Norte's"},
        {1, 0, {"S1", "S2"}, "cliente = Ana"},
        {3, 2, {"S2", "S3", "S4"}, "delegación = "},
        {1, 2, {"S1"}, "delegación = D1"},
    };
    for (const Caso& c : casos) {
        consola().m_filtroClick(3);
        ASSERT_TRUE(consola().SeleccionarServicio(c.servicio));
        consola().m_filtroClick(c.filtro);
        EXPECT_EQ(nombresVisibles(), c.filas) << c.hint.toStdString();
        EXPECT_EQ(consola().HintFiltro(), c.hint);
        EXPECT_TRUE(consola().m_filtrar->menuAction()->isChecked());
        EXPECT_TRUE(consola().m_filtro[c.filtro]->isChecked());
    }

    // Zone filter again, then another computer adds a row of that zone.
    consola().m_filtroClick(3);
    consola().SeleccionarServicio(3);
    consola().m_filtroClick(1);
    EXPECT_EQ(ventana().label_status->text(), "4 servicios. 4 en alerta") << "the label follows the next reload";
    servicio({.codigo = 5, .nombre = "S5", .cliente = "Eva", .zona = "Norte's"});
    consola().FiltrarServiciosPant();
    EXPECT_EQ(nombresVisibles(), (QStringList{"S1", "S3", "S5"}));
    EXPECT_EQ(ventana().label_status->text(), "3 servicios. 2 en alerta") << "only the filtered rows count";

    consola().m_filtroClick(3);
    EXPECT_FALSE(consola().m_filtrar->menuAction()->isChecked());
    EXPECT_TRUE(consola().HintFiltro().isEmpty());
    EXPECT_EQ(nombresVisibles().size(), 5);
}

// The sort chosen applies at once and across reloads, keeps the selected
// service, and comes back after a restart (the filter does not).
TEST_F(ConsolaServicios, OrdenSobreviveRecargaYReinicio)
{
    base(true);
    servicio({.codigo = 1, .nombre = "Beta", .cliente = "Zoe", .hini = "06:00:00"});
    servicio({.codigo = 2, .nombre = "Alfa", .cliente = "Mar", .hini = "07:00:00"});
    servicio({.codigo = 3, .nombre = "Gama", .cliente = "Ana", .hini = "05:00:00"});
    conectar();
    EXPECT_EQ(nombresVisibles(), (QStringList{"Gama", "Beta", "Alfa"})) << "start hour first";
    EXPECT_EQ(consola().ServicioActual(), 2) << "no row was selected: the last one is current";

    consola().SeleccionarServicio(1);
    consola().m_orden_Click(4);
    EXPECT_EQ(nombresVisibles(), (QStringList{"Gama", "Alfa", "Beta"}));
    EXPECT_EQ(consola().ordenservpant, "rclientname, rhini");
    EXPECT_EQ(consola().ServicioActual(), 1) << "the selected service stays selected";
    servicio({.codigo = 4, .nombre = "Delta", .cliente = "Bea", .hini = "04:00:00"});
    consola().SeleccionarServicio(3);
    consola().FiltrarServiciosPant();
    EXPECT_EQ(nombresVisibles(), (QStringList{"Gama", "Delta", "Alfa", "Beta"}));
    EXPECT_EQ(consola().ServicioActual(), 3);

    // The selected service left the result: the last row is current.
    sql("update br_services set bractive = 'F' where service = 3");
    consola().FiltrarServiciosPant();
    EXPECT_EQ(consola().ServicioActual(), 1);

    // Restart: the close stores the sort, the new window applies it.
    consola().SeleccionarServicio(2);
    consola().m_filtroClick(0);
    ventana().CerrarSinPreguntar();
    TickCompleto(ventana());
    ASSERT_FALSE(ventana().isVisible());
    ventana_.reset();
    prueba::CerrarConexiones({kConexionPrincipal});
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    EXPECT_EQ(ini.leerEntero("main", "Panel_opc_serv_Tag", -1), 4);
    cerrando_programa = false;
    EXPECT_TRUE(consola().m_orden[4]->isChecked());
    EXPECT_TRUE(consola().m_filtro[3]->isChecked()) << "every start is unfiltered";
    conectar();
    EXPECT_EQ(nombresVisibles(), (QStringList{"Delta", "Alfa", "Beta"}));
}

// Choosing the sort in force changes nothing, not even the current row;
// the Oltamar limit-hour sort puts services without limit first.
TEST_F(ConsolaServicios, OrdenPorHoraLimiteYMismoOrden)
{
    base(false);
    servicio({.codigo = 1, .nombre = "A", .cliente = "C", .hini = "06:00:00", .lh = QString("09:00:00")});
    servicio({.codigo = 2, .nombre = "B", .cliente = "C", .hini = "07:00:00"});
    servicio({.codigo = 3, .nombre = "C", .cliente = "C", .hini = "05:00:00", .lh = QString("08:00:00")});
    conectar();
    consola().m_orden_Click(1);
    EXPECT_EQ(nombresVisibles(), (QStringList{"B", "C", "A"}));
    consola().SeleccionarServicio(3);
    consola().m_orden_Click(1);
    EXPECT_EQ(nombresVisibles(), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(consola().ServicioActual(), 3);
    consola().m_orden_Click(9);
    EXPECT_EQ(consola().ordenservpant, "rhini, rservname") << "an index out of range is the first sort";
    EXPECT_TRUE(consola().m_orden[0]->isChecked());
}

// A reload keeps the operator where he is: the grid keeps the keyboard
// focus (the selected row stays in the highlight colour) and the selected
// service stays selected, whether the rows moved or not.
TEST_F(ConsolaServicios, RecargaConservaFocoYFila)
{
    base(true);
    servicio({.codigo = 1, .nombre = "Beta", .cliente = "C", .hini = "06:00:00"});
    servicio({.codigo = 2, .nombre = "Alfa", .cliente = "C", .hini = "07:00:00"});
    servicio({.codigo = 3, .nombre = "Gama", .cliente = "C", .hini = "05:00:00"});
    for (int s = 1; s <= 3; ++s)
        control(s, 1);
    ventana().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana()));
    conectar();
    ventana().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ventana()));
    consola().servicios->setFocus();
    ASSERT_TRUE(consola().servicios->hasFocus());
    consola().SeleccionarServicio(1);

    consola().FiltrarServiciosPant();   // nothing changed
    EXPECT_TRUE(consola().servicios->hasFocus());
    EXPECT_EQ(consola().ServicioActual(), 1);
    sql("update br_control set status = 3 where service = 1");
    consola().FiltrarServiciosPant();   // the row changed in place
    EXPECT_TRUE(consola().servicios->hasFocus());
    EXPECT_EQ(consola().ServicioActual(), 1);
    EXPECT_EQ(ventana().label_status->text(), "3 servicios. 1 en alerta");
    consola().m_orden_Click(2);
    sql("update br_control set status = 1 where service = 1");
    consola().FiltrarServiciosPant();   // the rows moved
    EXPECT_TRUE(consola().servicios->hasFocus());
    EXPECT_EQ(consola().ServicioActual(), 1);
    EXPECT_EQ(nombresVisibles(), (QStringList{"Gama", "Beta", "Alfa"}));
    EXPECT_EQ(ventana().label_status->text(), "3 servicios. Todos Ok");
}

// The menu as it opens: by edition and by the current row.
TEST_F(ConsolaServicios, MenuSegunEdicionYFila)
{
    base(true);
    servicio({.codigo = 1, .nombre = "Excluido", .cliente = "C"});
    servicio({.codigo = 2, .nombre = "Normal", .cliente = "C"});
    control(1, 1, "dayadvised", {"T"});
    diaCalendario(1, 0, "Cierre");
    conectar();
    consola().SeleccionarServicio(1);
    consola().menu_serviciosPopup();
    EXPECT_FALSE(consola().m_excluir->isEnabled()) << "already excepted today";
    EXPECT_TRUE(consola().m_editar->isEnabled());
    EXPECT_TRUE(consola().m_solicitar->isEnabled());
    EXPECT_FALSE(consola().m_orden[1]->isEnabled()) << "no limit hour in Brenvia";
    EXPECT_TRUE(consola().m_orden[5]->isEnabled());
    EXPECT_TRUE(consola().m_filtro[1]->isEnabled());
    consola().SeleccionarServicio(2);
    consola().menu_serviciosPopup();
    EXPECT_TRUE(consola().m_excluir->isEnabled());

    // The service actions act on the current row.
    consola().m_contactar->trigger();
    ASSERT_NE(consola().acciones->FormContactos(), nullptr);
    EXPECT_TRUE(consola().acciones->FormContactos()->isVisible());
    consola().acciones->FormContactos()->close();
}

// The indicator pictures show the settings that are on, stacked from the
// bottom of the panel in 21-pixel steps, and all hide without a connection.
TEST_F(ConsolaServicios, IndicadoresApiladosDesdeAbajo)
{
    base(true);
    conectar();
    ventana().Panel_indic->resize(22, 200);
    ajustes_central.rx_mensajes = true;
    ajustes_central.check_sim = false;
    ajustes_central.control_cobertura = true;
    ajustes_central.limite_sms = false;
    ajustes_central.controlpos = true;
    ajustes_central.debug = false;
    consola().SituarIndicadores();
    const QStringList nombres{"Imagen_sms_in", "Imagen_C_sim", "Imagen_C_cob", "imagen_reenvio", "imagen_petic_masiva",
                              "Imagen_limite_sms", "imagen_control_pos", "Imagen_debug"};
    QStringList visibles;
    QList<int> alturas;
    for (const QString& n : nombres) {
        QLabel* l = consola().Indicador(n);
        ASSERT_TRUE(l) << n.toStdString();
        if (!l->isHidden()) {
            visibles << n;
            alturas << l->y();
        }
    }
    EXPECT_EQ(visibles, (QStringList{"Imagen_sms_in", "Imagen_C_cob", "imagen_control_pos"}));
    EXPECT_EQ(alturas, (QList<int>{179, 158, 137}));
    EXPECT_EQ(consola().Indicador("Imagen_C_cob")->toolTip(), "El control de cobertura\r\nestá activado");

    ventana().DeshabilitarPantalla();
    for (const QString& n : nombres)
        EXPECT_TRUE(consola().Indicador(n)->isHidden()) << n.toStdString();
}

// The console as the operator sees it (consola_servicios.png, kept in
// $KOR_CAPTURAS_PANTALLA when set; run with KOR_PRUEBA_QPA=xcb under
// xvfb-run to see it on a real X server): each row draws its picture in the
// first column and its text beside it, the text column filling the grid.
TEST_F(ConsolaServicios, AspectoDeLaConsola)
{
    base(true);
    servicio({.codigo = 1, .nombre = "Ronda nocturna", .cliente = "Almacenes Sol", .hini = "06:00:00"});
    servicio({.codigo = 2, .nombre = "Vigilancia", .cliente = "Oficinas Luz", .hini = "07:00:00", .brcode = QString("D2")});
    servicio({.codigo = 3, .nombre = "Apertura", .cliente = "Banco Norte", .hini = "08:00:00"});
    servicio({.codigo = 4, .nombre = "Cierre", .cliente = "Banco Norte", .hini = "09:00:00"});
    control(1, 1, "lastcontact, nextcontact", {HoyA("05:10:00"), HoyA("05:40:00")});
    control(2, 2, "reqno", {1});
    control(3, 3, "ncadvised", {"T"});
    control(4, 1, "dayadvised", {"T"});
    diaCalendario(4, 0, "Festivo");
    ventana().resize(1000, 700);
    ventana().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana()));
    conectar();
    consola().SeleccionarServicio(1);
    QCoreApplication::processEvents();
    QTableView* g = consola().servicios;
    EXPECT_GE(g->columnWidth(1), g->viewport()->width() - g->columnWidth(0) - 5 - 1) << "the text fills the grid";
    const QImage celdas = g->viewport()->grab().toImage();
    for (int fila = 0; fila < 4; ++fila) {
        const QRect r = g->visualRect(consola().proxy()->index(fila, 0));
        int coloreados = 0;
        for (int x = r.left() + 3; x < r.left() + 19; ++x)
            for (int y = r.top() + 1; y < r.top() + 17 && y < r.bottom(); ++y)
                coloreados += qGray(celdas.pixel(x, y)) < 200 ? 1 : 0;
        EXPECT_GT(coloreados, 10) << "row " << fila << " draws its picture";
    }
    QPixmap foto;
    if (QScreen* s = ventana().screen())
        foto = s->grabWindow(ventana().winId());
    if (foto.isNull())
        foto = ventana().grab();
    const QString carpeta = prueba::CarpetaCapturasPantalla(tmp_.path());
    EXPECT_TRUE(foto.save(carpeta + QStringLiteral("/consola_servicios.png")));
}

}  // namespace central
