// Reassigning a guard's contract lines to another guard, offscreen over a real
// database copy with the scripted dialog service; and the same dialog as a
// plain guard picker.
#include "kormant/masterdata/form_reasigna_serv_oper.h"
#include "kormant/masterdata/tests/fixture_maestros.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Seeds guards, clients, services, contracts and contract lines, then drives the reassignment
// dialog through its widgets and handlers. The tests change filters, marks or the destination,
// call the handler behind the button, and check the visible lines, the last message shown or the
// rows of contrdet. Where contract validity matters, the dialog's date is set to this fixed day
// first and FiltrarServicios is called afterwards, so the list is built against it. Replies and
// scripts for the dialog service have to be queued before the call that uses them.
const QDate kHoyReasigna(2026, 3, 18);

}  // namespace

// SetUp leaves guard 1 with seven lines, one of them on the quote, and guard 2 with one. The
// totals expected in the tests follow from that: 6 lines listed without the validity filter, 5
// left after moving two, 4 after moving a third. A line added here changes those numbers.
class ReasignaServOper : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the inserts below would run on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        operario(1, QStringLiteral("Pepe"));
        operario(2, QStringLiteral("Juan"));
        // A disabled guard, present so that the destination list has someone to leave out.
        sql(QStringLiteral("insert into workers (code, name, disabled) values (3, 'Baja', 'T')"));
        cliente(1, QStringLiteral("Almacenes Sur"));
        cliente(2, QStringLiteral("Bodegas Norte"));
        for (int s : {11, 12, 13})
            sql(QStringLiteral("insert into services (code, name) values (?, ?)"), {s, QStringLiteral("S%1").arg(s)});
        const QDate ini(2026, 1, 1), fin(2026, 12, 31);
        // 1 valid today; 2 ended yesterday; 3 expired; 4 renewed; 5 a quote.
        contrato(1, 1, ini, fin, "T", "F", 0, QStringLiteral("EXT-B"));
        // Ends on 17 March 2026, one day before the fixed date, so it sits right on the edge of
        // the validity filter.
        contrato(2, 2, ini, kHoyReasigna.addDays(-1), "T", "F", 0, QStringLiteral("EXT-A"));
        contrato(3, 1, ini, fin, "T", "T", 0, QString());
        contrato(4, 2, ini, fin, "T", "F", 9, QString());
        contrato(5, 1, ini, fin, "F", "F", 0, QString());
        linea(1, 11, QStringLiteral("Ronda"), 1);
        linea(1, 12, QStringLiteral("Limpieza"), 1);
        // Written elsewhere: the same contract, service and guard twice.
        linea(1, 12, QStringLiteral("Limpieza"), 1);
        linea(2, 11, QStringLiteral("Ronda"), 1);
        linea(3, 11, QStringLiteral("Ronda"), 1);
        linea(4, 13, QStringLiteral("Alarma"), 1);
        linea(5, 11, QStringLiteral("Ronda"), 1);
        linea(1, 13, QStringLiteral("Alarma"), 2);
    }
    // An empty ext is stored as NULL, which lets the ordering test check that lines without a code
    // come first and read back as an empty string. A nonzero renovado is enough to mark the
    // contract as renewed; contract 9 does not exist here.
    void contrato(int code, int cli, const QDate& dini, const QDate& dend, const char* activo, const char* caducado, int renovado,
                  const QString& ext)
    {
        sql(QStringLiteral("insert into contracts (code, client, clientname, extcode, dini, dend, active, expired, renewed) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {code, cli, cli == 1 ? QStringLiteral("Almacenes Sur") : QStringLiteral("Bodegas Norte"), ext.isEmpty() ? QVariant() : QVariant(ext),
             dini, dend, QString::fromLatin1(activo), QString::fromLatin1(caducado), renovado});
    }
    // Only contract, service and guard vary; schedule and price are fixed because the reassignment
    // tests never look at them.
    void linea(int c, int s, const QString& nombre, int op)
    {
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, duration, price, pricemode) "
                           "values (?, ?, ?, ?, 2, 1, 2, 31, 1, 10, 1)"),
            {c, s, nombre, op});
    }
    // Gives one "contract/service" key per visible line and keeps repeats, so the duplicated line
    // of contract 1 shows up as "1/12" twice.
    static QStringList claves(const TFormReasignaServOper& f)
    {
        QStringList r;
        for (const auto& l : f.LineasVisibles())
            r << QStringLiteral("%1/%2").arg(l.contract).arg(l.service);
        return r;
    }
};

// Contract 1 alone passes the validity filter: 2 is past its end, 3 is expired and 4 is renewed.
// The quote, contract 5, stays out even with the filter off.
TEST_F(ReasignaServOper, ElFiltroDeServiciosActivos)
{
    TFormReasignaServOper f(db(), 1);
    f.hoy = kHoyReasigna;
    struct Caso {
        const char* nombre;
        bool activos;
        int servicio;
        QStringList esperadas;   // sorted by service name
    };
    const Caso casos[] = {
        {"only valid today", true, 0, {QStringLiteral("1/12"), QStringLiteral("1/12"), QStringLiteral("1/11")}},
        {"every line but the quote", false, 0,
         {QStringLiteral("4/13"), QStringLiteral("1/12"), QStringLiteral("1/12"), QStringLiteral("1/11"), QStringLiteral("2/11"),
          QStringLiteral("3/11")}},
        {"one service, all", false, 11, {QStringLiteral("1/11"), QStringLiteral("2/11"), QStringLiteral("3/11")}},
        {"one service, valid today", true, 11, {QStringLiteral("1/11")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        f.Check_activos->setChecked(c.activos);
        f.combo_servicios->setCurrentIndex(c.servicio ? f.combo_servicios->findData(c.servicio) : 0);
        f.FiltrarServicios();
        QStringList vistas = claves(f);
        // Lines of one service name keep the query's client order.
        EXPECT_EQ(vistas.size(), c.esperadas.size()) << vistas.join(QLatin1Char(' ')).toStdString();
        // Both lists are sorted before the comparison, so it checks which lines are shown and how
        // often, not their order on screen.
        QStringList a = vistas, b = c.esperadas;
        a.sort();
        b.sort();
        EXPECT_EQ(a, b) << vistas.join(QLatin1Char(' ')).toStdString();
    }
    // The source guard and disabled guards are no destination.
    QStringList destinos;
    // Starts at 1 to skip the "(Seleccionar)" entry.
    for (int i = 1; i < f.combo_destino->count(); ++i)
        destinos << f.combo_destino->itemText(i);
    EXPECT_EQ(destinos, QStringList{QStringLiteral("Juan")});
    EXPECT_EQ(f.combo_destino->itemText(0), QStringLiteral("(Seleccionar)"));
    EXPECT_EQ(f.combo_servicios->itemText(0), QStringLiteral("(Todos)"));
}

TEST_F(ReasignaServOper, MarcasOrdenYBusqueda)
{
    TFormReasignaServOper f(db(), 1);
    f.hoy = kHoyReasigna;
    f.Check_activos->setChecked(false);
    f.FiltrarServicios();
    EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("0 seleccionados"));
    // The mark counter must follow each toggle at once, without another filter run.
    f.AlternarMarca(f.Arbol->topLevelItem(0));
    EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("1 seleccionados"));
    // Clearing is for a wider selection: one mark stays.
    f.BorrarSeleccion();
    EXPECT_EQ(f.Marcadas(), 1);
    f.SeleccionarTodos();
    // Six is guard 1's seven lines less the one on the quote. With more than one mark,
    // BorrarSeleccion does clear them all.
    EXPECT_EQ(f.Marcadas(), 6);
    EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("6 seleccionados"));
    f.BorrarSeleccion();
    EXPECT_EQ(f.Marcadas(), 0);

    f.ElegirOrden(2);
    EXPECT_EQ(f.Label_buscar->text(), QStringLiteral("Buscar Código Ext."));
    // Contracts 3 and 4 have no external code, and their lines sort ahead of EXT-A and EXT-B.
    EXPECT_EQ(f.LineasVisibles().first().extcode, QString());
    // The surrounding spaces and lower case must not matter: the search still moves the current
    // item to a line with EXT-B.
    f.Edit_busca->setText(QStringLiteral(" ext-b "));
    ASSERT_NE(f.Arbol->currentItem(), nullptr);
    EXPECT_EQ(f.LineasVisibles().at(f.Arbol->indexOfTopLevelItem(f.Arbol->currentItem())).extcode, QStringLiteral("EXT-B"));
    // Changing the order also empties the search box, since the old text was meant for another
    // column.
    f.ElegirOrden(1);
    EXPECT_TRUE(f.Edit_busca->text().isEmpty());
    EXPECT_EQ(f.Label_buscar->text(), QStringLiteral("Buscar Cliente"));
    EXPECT_EQ(f.LineasVisibles().first().clientname, QStringLiteral("Almacenes Sur"));
}

TEST_F(ReasignaServOper, ElFiltroYElOrdenSeGuardanParaLaProximaVez)
{
    {
        TFormReasignaServOper f(db(), 1);
        // The defaults: only currently active services, by service.
        EXPECT_TRUE(f.Check_activos->isChecked());
        EXPECT_EQ(f.combo_orden->currentIndex(), 0);
        f.Check_activos->setChecked(false);
        f.ElegirOrden(1);
        // The dialog is left by cancelling, so the values read from the second one show that
        // filter and order are kept without accepting. The inner block destroys the first dialog
        // before the second is built.
        f.reject();
    }
    TFormReasignaServOper g(db(), 1);
    EXPECT_FALSE(g.Check_activos->isChecked());
    EXPECT_EQ(g.combo_orden->currentIndex(), 1);
    EXPECT_EQ(g.Label_buscar->text(), QStringLiteral("Buscar Cliente"));
}

TEST_F(ReasignaServOper, AceptarMueveLasLineasMarcadas)
{
    TFormReasignaServOper f(db(), 1);
    f.hoy = kHoyReasigna;
    f.FiltrarServicios();
    // Without a destination, then without marks.
    f.BAceptarClick();
    // Destination and marks are both missing at this point, so this message also fixes the order
    // of the checks: destination first.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar el operario de destino."));
    f.combo_destino->setCurrentIndex(f.combo_destino->findData(2));
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar algún servicio."));

    // Both "Limpieza" lines of contract 1 go with one statement and count as two.
    f.combo_servicios->setCurrentIndex(f.combo_servicios->findData(12));
    f.FiltrarServicios();
    // Marking one row is enough to move both identical lines, as they share contract, service and
    // guard and the update cannot tell them apart.
    f.AlternarMarca(f.Arbol->topLevelItem(0));
    dialogos().respuestas << 7;   // stay
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("2 servicios han sido reasignados a Juan.\r¿Desea salir de esta pantalla?"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = 1 and service = 12 and worker = 2")), 2);
    // Seven lines less the two just moved. The one on the quote still counts here, though the
    // dialog does not list it.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where worker = 1")), 5);
    EXPECT_EQ(f.Marcadas(), 0);
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.reasignados, 2);

    f.combo_servicios->setCurrentIndex(0);
    f.FiltrarServicios();
    // With all services and the validity filter on, only 1/11 is still listed for guard 1, so this
    // marks a single line.
    f.SeleccionarTodos();
    dialogos().respuestas << 6;   // leave
    f.BAceptarClick();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = 1 and service = 11 and worker = 2")), 1);
    // Lines of contracts not shown stay with their guard.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where worker = 1")), 4);
}

// Guard 0 means there is no source guard, so nobody is left out as such and both enabled guards
// are offered, in name order.
TEST_F(ReasignaServOper, ElSelectorDeOperarios)
{
    TFormReasignaServOper f(db(), 0);
    f.ModoSelector(QStringLiteral("Seleccione el operario al que corresponde el código de la huella"), QStringLiteral("Huella"));
    EXPECT_TRUE(f.solo_op);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Huella"));
    EXPECT_EQ(f.combo_destino->count(), 3);   // "(Seleccionar)", Juan, Pepe
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar el operario de destino."));
    f.combo_destino->setCurrentIndex(f.combo_destino->findData(1));
    f.BAceptarClick();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.operarioElegido(), 1);
    EXPECT_EQ(f.nombreElegido(), QStringLiteral("Pepe"));
    // In picker mode accepting only returns the choice; guard 1 keeps all seven lines.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where worker = 1")), 7);

    // Through the opener, as other windows call it.
    dialogos().guiones << [](QDialog& d) {
        // The script gets the dialog that ElegirOperario opens and plays the user's part. The
        // reference cast throws if another kind of dialog turns up, so a wrong window cannot pass
        // unnoticed.
        auto& p = dynamic_cast<TFormReasignaServOper&>(d);
        p.combo_destino->setCurrentIndex(p.combo_destino->findData(2));
        p.BAceptarClick();
        return p.result();
    };
    int codigo = 0;
    QString nombre;
    // The code and name come back through the last two arguments; the return value tells whether
    // the dialog was accepted.
    EXPECT_TRUE(ElegirOperario(nullptr, QStringLiteral("Elija"), QString(), codigo, nombre));
    EXPECT_EQ(codigo, 2);
    EXPECT_EQ(nombre, QStringLiteral("Juan"));
}
