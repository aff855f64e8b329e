// The service actions of the console's popup menu on a real KORSEC database:
// the contact request (queue rows and events per phone), the day exclusion of
// a whole definition followed by a forced cycle of the real service-control
// thread, the contacts tree, the printed state lists and the two actions of
// the captures tree. Offscreen, with the scripted dialog service.
#include "korcentral/shell/tests/consola_prueba.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/shell/acciones_servicio.h"
#include "korcentral/shell/form_contactos.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeWidget>

namespace central {

// One printed list as the print outlet received it.
struct ImpresoAcciones {
    QString encabezado;
    QStringList lineas;
    QString trabajo;
};

class AccionesServicio : public ConsolaBase {
protected:
    void SetUp() override
    {
        ConsolaBase::SetUp();
        base(true);
    }
    TAccionesServicio& acciones() { return *consola().acciones; }
    void tel(int servicio, const QString& t, int commtype, bool contacto = true, const QString& nombre = {})
    {
        sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, commtype) "
            "values (?, ?, ?, ?, 'F', 'F', 'F', 0, ?)",
            {servicio, t, nombre, contacto ? "T" : "F", commtype});
    }
    QStringList eventos(int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(ver(), "select event from br_events where type = ? order by id", {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    QList<QPair<QString, int>> cola()
    {
        QList<QPair<QString, int>> r;
        QSqlQuery q = Ejecutar(ver(), "select tel, type, message from br_queue order by id");
        while (Siguiente(q))
            r.append({TextoBD(q.value(0)) + "|" + TextoBD(q.value(2)), q.value(1).toInt()});
        return r;
    }
    // Answers the reason question with `motivo` (nullopt: cancel).
    void motivo(const std::optional<QString>& m)
    {
        DialogosGuionados::instancia().guiones << [m](QDialog& d) {
            if (!m)
                return int(QDialog::Rejected);
            d.findChild<QLineEdit*>("respuesta")->setText(*m);
            return int(QDialog::Accepted);
        };
    }
    std::vector<ImpresoAcciones> impresos;
    void capturarImpresion()
    {
        acciones().imprimir = [this](const QString& e, const QStringList& l, const QString& t) {
            impresos.push_back({e, l, t});
        };
    }
};

// One SMS phone, one missed-call phone and one e-mail address among the
// contact phones: one SMS with the template filled in, one voice call, two
// events 12 and one -20 for the address. Ranges, patterns, phones that are
// not contacts and phones without requests get nothing.
TEST_F(AccionesServicio, SolicitudDeContactoPorTelefono)
{
    servicio({.codigo = 40, .nombre = "Ronda", .cliente = "Almacenes Sur", .codCliente = 7});
    tel(40, "600000001", 0);
    tel(40, "600000002", 1);
    tel(40, "jefe@cliente.es", 2);
    tel(40, "600000010-600000019", 0);
    tel(40, "6000000*", 0);
    tel(40, "600000003", 0, false);
    tel(40, "600000004", -1);
    conectar();
    ajustes_central.texto_solic_contacto = "Central {F}: contacte ({C} / {s})";
    PublicarAjustes();
    ASSERT_TRUE(consola().SeleccionarServicio(40));
    const QDateTime ahora = FechaHora(QDate(2026, 3, 10), QTime(9, 5));
    acciones().reloj = [ahora] { return ahora; };
    consola().m_solicitar->trigger();

    const QList<QPair<QString, int>> esperada = {
        {"600000001|Central 10/03/26 09:05: contacte (Almacenes Sur / Ronda)", TipoAviso::SMS},
        {"600000002|", TipoAviso::Llamada}};
    EXPECT_EQ(cola(), esperada);
    EXPECT_EQ(eventos(TipoEvento::PeticionContacto),
              (QStringList{"Petición de contacto de servicio Ronda en Almacenes Sur a 600000001",
                           "Petición de contacto de servicio Ronda en Almacenes Sur a 600000002"}));
    EXPECT_EQ(eventos(TipoEvento::PeticionFallida),
              QStringList{"ERROR en Petición de contacto de servicio Ronda en Almacenes Sur a jefe@cliente.es"});
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from br_events where type = 12 and client = 7 and service = 40 and tel = ?",
                         {"600000001"})
                  .toInt(),
              1);
    EXPECT_TRUE(ventana().act_eventos);

    // A supervisor's request is queued all the same (the controlling
    // computer's terminals send it), but the supervisor writes no events.
    sql("delete from br_queue");
    sql("delete from br_events");
    modo_supervisor = true;
    consola().m_solicitar->trigger();
    modo_supervisor = false;
    EXPECT_EQ(cola(), esperada);
    EXPECT_TRUE(eventos(TipoEvento::PeticionContacto).isEmpty());
    EXPECT_TRUE(eventos(TipoEvento::PeticionFallida).isEmpty());
}

// Excluding today from a definition of five rows (its weekday rows share
// the group) writes five calendar days of type 7 with the reason cut to 20
// characters, the two day types, the notice, and a forced cycle of the
// running service-control thread marks the day on the control row.
TEST_F(AccionesServicio, ExclusionDeLaDefinicionYCicloForzado)
{
    servicio({.codigo = 50, .nombre = "Ronda", .cliente = "Almacenes Sur", .hini = "00:00:01"});
    for (int w = 1; w <= 4; ++w)
        sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, hini, hend, night, "
            "bractive, disabled, mode, interval, elap, days) values (?, 50, 1, 'Almacenes Sur', 'Ronda', ?, "
            "'08:00:00', '16:00:00', 'F', 'T', 'F', 0, 30, 8, 31)",
            {50 + w, w});
    conectar();
    ajustes_central.frec = 10;   // only a forced cycle can come next
    PublicarAjustes();
    enlace_datos = true;
    ventana().Hilos().IniciarHiloProceso();
    THiloTrabajo* hilo = ventana().Hilos().Hilo(HiloClase::Proceso);
    ASSERT_NE(hilo, nullptr);
    auto esperar = [](const std::function<bool()>& c) {
        QElapsedTimer t;
        t.start();
        while (!c() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return c();
    };
    ASSERT_TRUE(esperar([hilo] { return hilo->CiclosEjecutados() >= 1; }));
    ASSERT_TRUE(esperar([this] { return ValorUnico(ver(), "select count(*) from br_control where service = 50").toInt() == 1; }));
    EXPECT_FALSE(BooleanoBD(ValorUnico(ver(), "select dayadvised from br_control where service = 50")));

    ASSERT_TRUE(consola().SeleccionarServicio(50));
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    motivo(QString("Fiesta local del barrio antiguo"));
    consola().m_excluir->trigger();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, "Día correctamente excluido.");
    QSqlQuery q = Ejecutar(ver(), "select code, cdate, type, comment from days_br order by code");
    QList<int> codigos;
    while (Siguiente(q)) {
        codigos << q.value(0).toInt();
        EXPECT_EQ(q.value(1).toDate(), QDate::currentDate());
        EXPECT_EQ(q.value(2).toInt(), 7);
        EXPECT_EQ(TextoBD(q.value(3)), "Fiesta local del bar");
    }
    EXPECT_EQ(codigos, (QList<int>{50, 51, 52, 53, 54}));
    EXPECT_EQ(TextoBD(ValorUnico(ver(), "select name from daytypes_br where type = 7")), "No especificado");
    EXPECT_EQ(ValorUnico(ver(), "select colour from daytypes_br where type = 0").toInt(), 11653400);

    ASSERT_TRUE(esperar([hilo] { return hilo->CiclosEjecutados() >= 2; })) << "the exclusion forces a cycle";
    ASSERT_TRUE(esperar([this] { return BooleanoBD(ValorUnico(ver(), "select dayadvised from br_control where service = 50")); }));
    ventana().Hilos().PararTodos();
    enlace_datos = false;
}

// Cancel ends the exclusion; an empty answer is "No especificado"; a
// definition without group writes its own row only; the same day a second
// time is refused with the operator's message.
TEST_F(AccionesServicio, ExclusionCanceladaVaciaYRepetida)
{
    servicio({.codigo = 60, .nombre = "Solo", .cliente = "Cli"});
    sql("update br_services set daysgroup = 0 where service = 60");
    conectar();
    ASSERT_TRUE(consola().SeleccionarServicio(60));
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    motivo(std::nullopt);
    consola().m_excluir->trigger();
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from days_br").toInt(), 0);
    EXPECT_TRUE(d.mensajes.isEmpty());

    motivo(QString());
    consola().m_excluir->trigger();
    EXPECT_EQ(TextoBD(ValorUnico(ver(), "select comment from days_br where code = 60")), "No especificado");
    EXPECT_EQ(d.ultimoTexto(), "Día correctamente excluido.");

    motivo(QString("otra vez"));
    consola().m_excluir->trigger();
    EXPECT_EQ(d.ultimoTexto(), "No se ha podido excluir el día.\rEdite el servicio y hágalo de forma manual.");
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from days_br").toInt(), 1);
}

// A group whose middle service already has today's calendar entry. Already
// excluded: the other two are excluded with the operator's reason and the
// middle one keeps its own. Alternative hours: the group cannot be excluded
// from here, and no service of it is left excluded.
TEST_F(AccionesServicio, ExclusionDeUnGrupoConUnDiaYaEnCalendario)
{
    const struct {
        int grupo;
        int modo;
        const char* comentario;
        const char* mensaje;
        QStringList filas;
    } casos[] = {
        {70, 0, "Cierre", "Día correctamente excluido.", {"70|0|Puente", "71|0|Cierre", "72|0|Puente"}},
        {80, 1, "Verano", "No se ha podido excluir el día.\rEdite el servicio y hágalo de forma manual.", {"81|1|Verano"}},
    };
    for (const auto& c : casos) {
        servicio({.codigo = c.grupo, .nombre = "Ronda", .cliente = "Cli"});
        for (int w = 1; w <= 2; ++w)
            sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, hini, hend, night, "
                "bractive, disabled, mode, interval, elap, days) values (?, ?, 1, 'Cli', 'Ronda', ?, "
                "'08:00:00', '16:00:00', 'F', 'T', 'F', 0, 30, 8, 31)",
                {c.grupo + w, c.grupo, w});
        diaCalendario(c.grupo + 1, c.modo, c.comentario);
    }
    conectar();
    auto& d = DialogosGuionados::instancia();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.grupo);
        ASSERT_TRUE(consola().SeleccionarServicio(c.grupo));
        d.limpiar();
        motivo(QString("Puente"));
        consola().m_excluir->trigger();
        EXPECT_EQ(d.ultimoTexto().toStdString(), c.mensaje);
        QStringList filas;
        QSqlQuery q = Ejecutar(ver(), "select code, coalesce(mode, 0), comment from days_br where code between ? and ? "
                                      "and cdate = current_date order by code",
                               {c.grupo, c.grupo + 9});
        while (Siguiente(q))
            filas << q.value(0).toString() + "|" + q.value(1).toString() + "|" + TextoBD(q.value(2));
        EXPECT_EQ(filas.join(", ").toStdString(), c.filas.join(", ").toStdString());
    }
}

// The contacts tree: e-mail addresses and phones of the service in their
// branches, the separator, and the system's responsibles that are set.
TEST_F(AccionesServicio, ArbolDeContactos)
{
    servicio({.codigo = 70, .nombre = "Ronda", .cliente = "Cli"});
    tel(70, "jefe@cliente.es", 2, true, "Jefe");
    tel(70, "600000001", 0, true, "Vigilante");
    tel(70, "600000002", 1);
    tel(70, "600000003", -1);
    conectar();
    ASSERT_TRUE(consola().SeleccionarServicio(70));
    consola().m_contactar->trigger();
    TFormContactos* f = acciones().FormContactos();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    QTreeWidget* a = f->arbol;
    ASSERT_EQ(a->topLevelItemCount(), 3);
    QTreeWidgetItem* serv = a->topLevelItem(0);
    EXPECT_EQ(serv->text(0), "Contactar con el servicio:");
    ASSERT_EQ(serv->childCount(), 2);
    EXPECT_EQ(serv->child(0)->text(0), "Enviar correo electrónico a:");
    ASSERT_EQ(serv->child(0)->childCount(), 1);
    EXPECT_EQ(serv->child(0)->child(0)->text(0), "jefe@cliente.es (Jefe)");
    EXPECT_EQ(serv->child(1)->text(0), "Enviar mensaje SMS a:");
    ASSERT_EQ(serv->child(1)->childCount(), 2);
    EXPECT_EQ(serv->child(1)->child(0)->text(0), "600000001 (Vigilante)");
    EXPECT_EQ(serv->child(1)->child(1)->text(0), "600000002");
    EXPECT_EQ(a->topLevelItem(1)->text(0), QString());
    QTreeWidgetItem* sis = a->topLevelItem(2);
    EXPECT_EQ(sis->text(0), "Contactar con los responsables del sistema:");
    ASSERT_EQ(sis->childCount(), 2);
    EXPECT_EQ(sis->child(0)->text(0), "600333444 (Responsable de mantenimiento)");
    EXPECT_EQ(sis->child(1)->text(0), "600111222 (Responsable de alertas)");
    EXPECT_TRUE(serv->isExpanded());

    // Used again: rebuilt, not added to.
    consola().m_contactar->trigger();
    EXPECT_EQ(acciones().FormContactos(), f);
    EXPECT_EQ(f->arbol->topLevelItemCount(), 3);
    f->close();
}

// Printed lists: the state texts of the grid's rows in its order, only the
// rows without contact for the second list, the filter in the heading, and
// "No hay registros" without rows.
TEST_F(AccionesServicio, ListasImpresas)
{
    capturarImpresion();
    auto& d = DialogosGuionados::instancia();
    conectar();
    d.limpiar();
    consola().m_imp_actual->trigger();
    EXPECT_EQ(d.ultimoTexto(), "No hay registros");
    EXPECT_TRUE(impresos.empty());

    servicio({.codigo = 81, .nombre = "Uno", .cliente = "Cli A", .codCliente = 1, .hini = "08:00:00"});
    servicio({.codigo = 82, .nombre = "Dos", .cliente = "Cli B", .codCliente = 2, .hini = "09:00:00"});
    servicio({.codigo = 83, .nombre = "Tres", .cliente = "Cli A", .codCliente = 1, .hini = "10:00:00"});
    control(81, 1);
    control(82, 0);
    control(83, 3);
    ventana().act_pant = true;
    consola().FiltrarServiciosPant();
    ASSERT_EQ(consola().FilasVisibles(), 3);
    QStringList todas;
    for (int i = 0; i < 3; ++i)
        todas << consola().TextoVisible(i);

    consola().m_imp_actual->trigger();
    ASSERT_EQ(impresos.size(), 1u);
    EXPECT_EQ(impresos[0].lineas, todas);
    EXPECT_EQ(impresos[0].encabezado, "Estado actual de los servicios");
    EXPECT_EQ(impresos[0].trabajo, "Estado actual de los servicios");

    consola().m_sincontacto_act->trigger();
    ASSERT_EQ(impresos.size(), 2u);
    EXPECT_EQ(impresos[1].lineas, (QStringList{todas[1], todas[2]}));

    // Filtered on the client of the current row.
    ASSERT_TRUE(consola().SeleccionarServicio(81));
    consola().m_filtroClick(0);
    ASSERT_EQ(consola().FilasVisibles(), 2);
    consola().m_sincontacto_act->trigger();
    ASSERT_EQ(impresos.size(), 3u);
    EXPECT_EQ(impresos[2].lineas, QStringList{todas[2]});
    EXPECT_EQ(impresos[2].encabezado, "Servicios actualmente sin contacto / Filtro: " + consola().HintFiltro().toUpper());
    EXPECT_TRUE(impresos[2].encabezado.contains("CLI A"));
}

// The captures tree's "Auto-capturar" hands the file to the capture thread
// and writes event 56; "Reenviar" wants the e-mail settings.
TEST_F(AccionesServicio, AccionesDelArbolDeCapturas)
{
    conectar();
    QStringList lanzados, reenvios;
    acciones().autocapturar = [&](const QString& f) { lanzados << f; };
    acciones().abrirReenvio = [&](const QStringList& f) { reenvios << f; };
    acciones().m_autocapturarClick("20260310-081500_telefono 600000001_kororva v5#43_lecturas 3");
    EXPECT_EQ(lanzados, QStringList{salida_ + "/20260310-081500_telefono 600000001_kororva v5#43_lecturas 3.kor"});
    EXPECT_EQ(eventos(TipoEvento::FicherosYDescargas),
              QStringList{"Ordenado proceso de fichero 20260310-081500_telefono 600000001_kororva v5#43_lecturas 3."});

    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    acciones().m_reenviarClick("a");
    EXPECT_TRUE(reenvios.isEmpty());
    EXPECT_EQ(d.ultimoTexto(), "La configuración de email no es correcta.\r\n"
                               "No se podrán realizar los reenvíos que defina mientras no la configure.");
    ajustes_central.tipoemail = 0;
    ajustes_central.smtp_ok = true;
    PublicarAjustes();
    acciones().m_reenviarClick("a");
    EXPECT_EQ(reenvios, QStringList{"a"});
}

}  // namespace central
