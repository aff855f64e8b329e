// The contract pages of the clients window on a real database: the card's
// contracts tab (texts, pictures, renewal refused on a quote, deleting the
// last contract), the renewal assistant's filters, renewals and expiries,
// and the clone assistant writing each destination all or nothing.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/asistentes_contratos.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/renovar_contrato.h"
#include "kormant/masterdata/tests/fixture_maestros.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Every test reads the contracts against this moment, never the clock.
const QDateTime kAhoraContratos(QDate(2026, 6, 15), QTime(12, 0));
// Taken from the fixed moment, so dates built as offsets from it keep their distance to "now". The
// moment itself is noon, which lets a comparison by day and a comparison by moment give different
// results on the same date.
const QDate kHoyContratos = kAhoraContratos.date();

// Rows are written straight to the database with SQL, then the real forms are opened over the same
// db() and driven through their buttons. Rows a test relies on must therefore be stored before the
// form or filter that reads them is loaded.
class ContratosClientes : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        perfil_acceso = 0;
        // Contract lines carry their own servicename, so a line may use service 1 or 2 under a
        // name that differs from this catalogue.
        sql(QStringLiteral("insert into services (code, name, price, pricemode) values (1, 'Ronda', 20, 1)"));
        sql(QStringLiteral("insert into services (code, name, price, pricemode) values (2, 'Apertura', 15, 0)"));
    }
    // A contract with its columns; returns its code.
    int contrato(int cliente, const QString& nombre, const QDate& dini, const QDate& dend, bool activo, bool caducado,
                 int renovado = 0, int aviso = 30, const QString& ext = {})
    {
        // The insert gets its own transaction, confirmed before returning, so the contract is
        // already stored when a form reads it. An aviso of 30 goes to deadline, the days of
        // warning before dend. activo false makes the contract a quote, renovado is the code of
        // the contract that replaced it (0 for none), and an empty ext is stored as null.
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(),
                               QStringLiteral("insert into contracts (client, clientname, dini, dend, deadline, amount, active,"
                                              " expired, renewed, extcode, description, comments)"
                                              " values (?, ?, ?, ?, ?, 123.45, ?, ?, ?, ?, 'Material: 2 llaves', 'Obs.')"
                                              " returning code"),
                               {cliente, nombre, dini, dend, aviso, QString::fromLatin1(activo ? "T" : "F"),
                                QString::fromLatin1(caducado ? "T" : "F"), renovado, ext.isEmpty() ? QVariant() : QVariant(ext)});
        // The returning clause hands the new key back as a one-row result, so it has to be fetched
        // like a select.
        Siguiente(q);
        const int codigo = q.value(0).toInt();
        // Closes the result before the commit, so no statement is still open on the transaction
        // when it ends.
        q.finish();
        t.confirmar();
        return codigo;
    }
    // Only the service, the name and the period vary. The totals agree with each other: 24 times
    // at 1.5 hours give 36 hours, and 24 at a price of 20 give 480. They are stored as given
    // whatever periodo is, so a later 480 in a copy matches the stored figure. In the texts
    // checked below, period 3 reads as "Meses" and 2 as "Semanas".
    void linea(int contrato, int servicio, const QString& nombre, int periodo)
    {
        sql(QStringLiteral("insert into contrdet (contract, service, worker, servicename, comments, times, pernum, period,"
                           " duration, days, price, pricemode, tottimes, totduration, totprice)"
                           " values (?, ?, 0, ?, 'nota', 2, 1, ?, 1.5, 31, 20, 1, 24, 36, 480)"),
            {contrato, servicio, nombre, periodo});
    }
    static QStringList Textos(QTreeWidget* a)
    {
        QStringList r;
        for (int i = 0; i < a->topLevelItemCount(); ++i)
            r << a->topLevelItem(i)->text(0);
        return r;
    }
    // Reads top-level rows only, so the service lines hanging under a contract are left out. The
    // codes keep the order of the tree, which means that comparing the list checks the sorting as
    // well as the content.
    static QList<int> Codigos(QTreeWidget* a)
    {
        QList<int> r;
        for (int i = 0; i < a->topLevelItemCount(); ++i)
            r << a->topLevelItem(i)->data(0, kRolCodigoContrato).toInt();
        return r;
    }
    static std::function<int(QDialog&)> Aceptar()
    {
        return [](QDialog& d) {
            d.accept();
            return d.result();
        };
    }
};

// Four contracts of one client cover a running one, a renewed one, a quote and one on its warning
// day. Their start dates and insertion order differ from the expected order, which runs from the
// latest end date to the earliest.
TEST_F(ContratosClientes, LaPestanaMuestraLosContratosYSusLineas)
{
    cliente(1, QStringLiteral("Banco"));
    const int c1 = contrato(1, QStringLiteral("Banco"), QDate(2026, 1, 1), QDate(2026, 12, 31), true, false, 0, 30, QStringLiteral("B-7"));
    linea(c1, 1, QStringLiteral("Ronda"), 3);
    // Service 2 is called "Apertura" in the catalogue, so finding "Alarma" in the tree proves the
    // text comes from the line itself. It is also stored second but expected first, which tells
    // sorting by name apart from sorting by service or insertion.
    linea(c1, 2, QStringLiteral("Alarma"), 3);
    const int renovado = contrato(1, QStringLiteral("Banco"), QDate(2025, 1, 1), QDate(2025, 12, 31), true, false, c1);
    const int presupuesto = contrato(1, QStringLiteral("Banco"), QDate(2024, 1, 1), QDate(2024, 6, 30), false, false);
    linea(presupuesto, 2, QStringLiteral("Apertura"), 0);
    // Ends so that today is the warning day itself.
    const int aviso = contrato(1, QStringLiteral("Banco"), QDate(2023, 1, 1), kHoyContratos.addDays(30), true, false);
    TFormClientes f(db());
    // Set before the tab is filled, so the pictures checked below do not depend on the day the
    // test runs.
    f.paginaContratos->ahoraFijo = kAhoraContratos;
    f.AbrirClientes();
    f.paginaContratos->Recargar();
    QTreeWidget* a = f.paginaContratos->arbol;
    // An assertion that stops the test, because the checks below index rows 0 to 3 directly and
    // would use a null item if one were absent.
    ASSERT_EQ(Codigos(a), (QList<int>{c1, aviso, renovado, presupuesto}));
    EXPECT_EQ(a->topLevelItem(0)->text(0),
              QStringLiteral("Contrato nº %1: Desde 01/01/26 hasta 31/12/26 [código: B-7]").arg(c1));
    EXPECT_EQ(a->topLevelItem(2)->text(0),
              QStringLiteral("Contrato nº %1: Desde 01/01/25 hasta 31/12/25 (Renov. por nº %2)").arg(renovado).arg(c1));
    EXPECT_TRUE(a->topLevelItem(3)->text(0).startsWith(QStringLiteral("Presupuesto nº ")));
    // Each contract's lines under it, by name.
    ASSERT_EQ(a->topLevelItem(0)->childCount(), 2);
    // The stored duration 1.5 is shown as hours and minutes, and times 2, pernum 1 and period 3
    // become "2 veces cada 1 Meses".
    EXPECT_EQ(a->topLevelItem(0)->child(0)->text(0), QStringLiteral("Alarma: 1h 30m, 2 veces cada 1 Meses"));
    EXPECT_EQ(a->topLevelItem(0)->child(1)->text(0), QStringLiteral("Ronda: 1h 30m, 2 veces cada 1 Meses"));
    EXPECT_EQ(a->topLevelItem(1)->childCount(), 0);
    ASSERT_EQ(a->topLevelItem(3)->childCount(), 1);
    EXPECT_TRUE(a->topLevelItem(3)->child(0)->text(0).startsWith(QStringLiteral("Apertura: ")));
    // On the warning day the tab still shows it active; the assistant, which
    // compares the moment, already shows it pending.
    EXPECT_EQ(a->topLevelItem(1)->data(0, kRolImagenContrato).toString(), QStringLiteral("activo"));
    EXPECT_EQ(a->topLevelItem(3)->data(0, kRolImagenContrato).toString(), QStringLiteral("presupuesto"));
    // The assistant keeps a fixed moment of its own, apart from the tab's. It is set before the
    // click on the filter, which fills the list.
    f.asistenteRenovacion->ahoraFijo = kAhoraContratos;
    f.asistenteRenovacion->rg_filtro_renov->button(4)->click();
    QTreeWidget* r = f.asistenteRenovacion->arbol;
    for (int i = 0; i < r->topLevelItemCount(); ++i)
        if (r->topLevelItem(i)->data(0, kRolCodigoContrato).toInt() == aviso) {
            EXPECT_EQ(r->topLevelItem(i)->data(0, kRolImagenContrato).toString(), QStringLiteral("pendiente"));
        }

    // A quote is refused before the renewal dialog opens.
    a->setCurrentItem(a->topLevelItem(3));
    // Emptied so that the text read after the click can only come from the renewal button.
    dialogos().mensajes.clear();
    f.paginaContratos->BRenovarCont->click();
    EXPECT_EQ(dialogos().ultimoTexto(),
              QStringLiteral("No se puede renovar un contrato en estado de \"Presupuesto\".\rAntes deberá activarlo."));
    // The message alone would not prove the refusal came first; the empty list of executed dialogs
    // shows that the renewal window was never run.
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    // Its follow-up is refused too, and a contract without lines says so.
    f.paginaContratos->BSeguim->click();
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("El presente contrato está en estado de \"Presupuesto\"")));
    // Row 1 is the contract on its warning day, which was given no lines.
    a->setCurrentItem(a->topLevelItem(1));
    f.paginaContratos->BSeguim->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El contrato no contiene servicios."));
}

TEST_F(ContratosClientes, BorrarElUnicoContratoQuitaElClienteDeLosQueTienenContrato)
{
    cliente(1, QStringLiteral("Banco"));
    cliente(2, QStringLiteral("Museo"));
    const int c = contrato(2, QStringLiteral("Museo"), QDate(2026, 1, 1), QDate(2026, 12, 31), true, false);
    linea(c, 1, QStringLiteral("Ronda"), 3);
    // Banco keeps its contract throughout, so the final check can tell one client leaving the
    // filtered list from the list being emptied.
    contrato(1, QStringLiteral("Banco"), QDate(2026, 1, 1), QDate(2026, 12, 31), true, false);
    TFormClientes f(db());
    f.AbrirClientes();
    // The filter has to be on before the deletion, since the test is about Museo dropping out of a
    // list limited to clients with contracts.
    f.Check_contratos->setChecked(true);
    ASSERT_TRUE(f.MoverACliente(2));
    ASSERT_EQ(f.paginaContratos->ContratoActual(), c);
    // The answer is queued before the click because the question is asked and answered inside it.
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.paginaContratos->BBorrarCont->click();
    EXPECT_EQ(dialogos().mensajes.value(0).texto, QStringLiteral("¿Desea borrar contrato?"));
    // The contract had one line, so zero here shows that the deletion took the lines with it and
    // left no orphans.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 0);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select hascontr from clients where code = 2"))), QStringLiteral("F"));
    // The test asks for no reload: the deletion itself has to refresh both the stored flag and the
    // visible list.
    EXPECT_FALSE(f.ClienteListado(2));
    EXPECT_TRUE(f.ClienteListado(1));
}

// One contract of each kind is placed around today, and each filter is then checked for its exact
// rows. Later steps build on earlier ones: the contract expired halfway through is the same one
// whose renewal fails at the end, so the order of the blocks matters.
TEST_F(ContratosClientes, ElFiltroDeRenovacionYSusAcciones)
{
    cliente(1, QStringLiteral("Ana"));
    cliente(2, QStringLiteral("Bea"));
    const QDate h = kHoyContratos;
    // Ended ten days ago but not marked as expired, unlike the next one, which has both a past end
    // and the mark. Filters 1 and 3 differ on exactly this.
    const int vencido = contrato(1, QStringLiteral("Ana"), h.addDays(-375), h.addDays(-10), true, false);
    const int caducado = contrato(1, QStringLiteral("Ana"), h.addDays(-385), h.addDays(-20), true, true);
    const int activo = contrato(2, QStringLiteral("Bea"), h.addDays(-100), h.addDays(200), true, false);
    // Ends in 20 days with a warning of 30, so its warning began 10 days ago. It is still running,
    // which is why both the pending and the active filters list it.
    const int pendiente = contrato(2, QStringLiteral("Bea"), h.addDays(-300), h.addDays(20), true, false);
    contrato(2, QStringLiteral("Bea"), h.addDays(-10), h.addDays(300), false, false);   // a quote
    // Carries the code of another contract in renewed. Neither this one nor the quote above
    // appears in any of the five filters, not even in number 4, which lists the other four.
    contrato(1, QStringLiteral("Ana"), h.addDays(-700), h.addDays(-400), true, false, activo);   // renewed
    linea(vencido, 1, QStringLiteral("Ronda"), 3);
    TFormClientes f(db());
    TAsistenteRenovacion& a = *f.asistenteRenovacion;
    a.ahoraFijo = kAhoraContratos;
    const struct {
        int filtro;
        QList<int> contratos;
        bool caducar;
    } casos[] = {
        {0, {vencido, pendiente}, false},           // pending renewal
        {1, {caducado, vencido}, true},             // past their end, expired or not
        {2, {pendiente, activo}, false},            // active today
        {3, {caducado}, false},                     // expired
        {4, {caducado, vencido, pendiente, activo}, false},
    };
    // The lists are compared in order, with the earliest end first, the reverse of the card's tab.
    // The expire button is enabled only under filter 1, and the filter number is added to the
    // message to tell which case failed.
    for (const auto& c : casos) {
        a.rg_filtro_renov->button(c.filtro)->click();
        EXPECT_EQ(Codigos(a.arbol), c.contratos) << c.filtro;
        EXPECT_EQ(a.BCaducar->isEnabled(), c.caducar) << c.filtro;
    }
    a.rg_filtro_renov->button(4)->click();
    // Row 1 is the contract that ended ten days ago, so with today at 15 June 2026 the text reads
    // "Ana de 05/06/25 a 05/06/26".
    EXPECT_EQ(a.arbol->topLevelItem(1)->text(0),
              QStringLiteral("Contrato nº %1: Ana de %2 a %3")
                  .arg(vencido)
                  .arg(h.addDays(-375).toString(QStringLiteral("dd/MM/yy")), h.addDays(-10).toString(QStringLiteral("dd/MM/yy"))));
    // A double click toggles a row and the label counts.
    emit a.arbol->itemDoubleClicked(a.arbol->topLevelItem(0), 0);
    EXPECT_EQ(a.Label_seleccion->text(), QStringLiteral("Seleccionados: 1 de 4"));
    emit a.arbol->itemDoubleClicked(a.arbol->topLevelItem(0), 0);
    EXPECT_EQ(a.Label_seleccion->text(), QStringLiteral("Seleccionados: 0 de 4"));
    // The search boxes: a prefix, else a part; typing in one empties the other.
    a.buscar_codigo->setText(QStringLiteral("x"));
    a.buscar_cliente->setText(QStringLiteral("be"));
    // setText does not emit textEdited in Qt, so the signal is sent by hand to run the search as
    // typing would.
    emit a.buscar_cliente->textEdited(QStringLiteral("be"));
    // "be" finds Bea whatever the case, and the current row becomes the first of her two contracts
    // in the list.
    EXPECT_EQ(a.arbol->currentItem()->data(0, kRolCodigoContrato).toInt(), pendiente);
    EXPECT_TRUE(a.buscar_codigo->text().isEmpty());

    // Nothing selected.
    a.BRenovar->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay ningún contrato seleccionado."));

    // Expiring both past contracts expires only the one not yet expired.
    a.rg_filtro_renov->button(1)->click();
    a.BSeleccionarTodos->click();
    a.BCaducar->click();
    // Two rows were selected, but the count covers only contracts whose mark really changed.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("1 contratos han sido caducados."));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select expired from contracts where code = ?"), {vencido})), QStringLiteral("T"));
    EXPECT_TRUE(a.Seleccionados().isEmpty());

    // Renewing two: one fails (its client's new contract is refused) and is
    // named; the other is renewed and leaves the list.
    sql(QStringLiteral("create trigger prueba_renovar_falla for contracts active before insert position 10 as begin"
                       " if (new.client = 1) then new.deadline = 1 / 0; end"));
    // Rebuilds the list under the filter that shows expired and running contracts alike, so the
    // one just expired can still be selected.
    a.rg_filtro_renov->button(4)->click();
    // This contract belongs to client 1, for whom the trigger's division by zero aborts the insert
    // of the new contract. The next one belongs to client 2 and goes through. The trigger could
    // only be created after client 1's own contracts had been stored.
    a.Seleccionar(vencido, true);
    a.Seleccionar(activo, true);
    // The script stands in for the user and must be queued before the click, because the dialog
    // runs inside it. A single script serves both contracts, as the options are asked once for the
    // whole selection. The cast relies on the renewal window being the dialog that opens.
    dialogos().guiones << [](QDialog& d) {
        auto& r = static_cast<TFormRenovar_contrato&>(d);
        EXPECT_FALSE(r.opcion[3]->isEnabled()) << "no manual dates for several contracts";
        EXPECT_TRUE(r.opcion[0]->isChecked());
        r.accept();
        return r.result();
    };
    a.BRenovar->click();
    EXPECT_EQ(dialogos().ultimoTexto(),
              QStringLiteral("No se han podido renovar los siguientes contratos:\r\rContrato %1 del cliente Ana\r\r\rDeberá renovarlos a mano.")
                  .arg(vencido));
    // A successful renewal leaves the code of the new contract in the old one; the exact code is
    // not known beforehand, so any positive value is accepted.
    EXPECT_GT(ValorUnico(db(), QStringLiteral("select renewed from contracts where code = ?"), {activo}).toInt(), 0);
    EXPECT_FALSE(Codigos(a.arbol).contains(activo));
    EXPECT_TRUE(Codigos(a.arbol).contains(vencido));
    EXPECT_TRUE(a.Seleccionados().isEmpty());
}

// Four destinations are copied in one run: Ana and Carla succeed, Bea fails at the header and Dora
// at a line. The failures sit between and after the good ones, so the test shows both that a
// failure does not stop the run and that it does not undo earlier copies.
TEST_F(ContratosClientes, ClonarATresClientesConElSegundoFallandoDejaElPrimeroYElTercero)
{
    cliente(1, QStringLiteral("Ana"));
    cliente(2, QStringLiteral("Bea"));
    cliente(3, QStringLiteral("Carla"));
    cliente(4, QStringLiteral("Dora"));
    cliente(10, QStringLiteral("Origen"));
    sql(QStringLiteral("insert into zones (code, name) values (5, 'Norte')"));
    // Only Carla has a zone, and the source contract has none, so a 5 in her copy must come from
    // the destination client.
    sql(QStringLiteral("update clients set zone = 5 where code = 3"));
    // The warning of 45 differs from the helper's default of 30, and the external code is filled
    // in, so the checks can tell a value carried over from one left out.
    const int fuente = contrato(10, QStringLiteral("Origen"), QDate(2026, 1, 1), QDate(2026, 12, 31), true, false, 0, 45,
                                QStringLiteral("EXT-1"));
    // Gives the source a renewal link, so that its absence in the copies means something.
    sql(QStringLiteral("update contracts set renewed = 99 where code = ?"), {fuente});
    linea(fuente, 1, QStringLiteral("Ronda"), 3);
    linea(fuente, 2, QStringLiteral("Apertura"), 2);
    // Bea's header and one of Dora's lines are refused by the database.
    sql(QStringLiteral("create trigger prueba_cabecera_falla for contracts active before insert position 10 as begin"
                       " if (new.client = 2) then new.deadline = 1 / 0; end"));
    sql(QStringLiteral("create trigger prueba_linea_falla for contrdet active before insert position 10 as begin"
                       " if (new.service = 2 and exists (select 1 from contracts c where c.code = new.contract and c.client = 4))"
                       " then new.times = 1 / 0; end"));

    TFormClientes f(db());
    f.AbrirClientes();
    TAsistenteClonacion& a = *f.asistenteClonacion;
    a.ahoraFijo = kAhoraContratos;
    f.paginas->setCurrentIndex(2);
    a.rg_filtro_clonar->button(3)->click();
    // Later steps read the current source item, so the test stops here if the contract is not in
    // the list.
    ASSERT_TRUE(a.MoverAContrato(fuente));
    ASSERT_EQ(a.origen->currentItem()->childCount(), 2);
    EXPECT_EQ(a.origen->currentItem()->child(0)->text(0), QStringLiteral("Apertura, 2 veces cada 1 Semanas"));
    // The source's own client, 10, is offered as a destination too.
    EXPECT_EQ(a.Destinos(), (QList<int>{1, 2, 3, 4, 10}));
    EXPECT_EQ(a.destino->topLevelItem(0)->text(0), QStringLiteral("Ana, []"));

    a.BCopiar->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar algún cliente"));
    // Client 10 is left unselected, which gives the "4 de 5" below.
    for (int c : {1, 2, 3, 4})
        a.SeleccionarDestino(c, true);
    EXPECT_EQ(a.Label_seleccion->text(), QStringLiteral("Seleccionados: 4 de 5"));
    a.BCopiar->click();
    const QString mensaje = dialogos().ultimoTexto();
    EXPECT_TRUE(mensaje.startsWith(QStringLiteral("Se han poducido errores en la clonación del contrato:\r\r"))) << mensaje.toStdString();
    EXPECT_TRUE(mensaje.contains(QStringLiteral("Cliente Bea / Contrato %1: Error al grabar cabecera\r").arg(fuente)));
    // Dora's trigger refuses only service 2, so the message names Apertura. The text after the
    // colon is left open.
    EXPECT_TRUE(mensaje.contains(QStringLiteral("Cliente Dora / Contrato %1 / Servicio Apertura: Error al grabar línea: ").arg(fuente)));
    EXPECT_FALSE(mensaje.contains(QStringLiteral("Ana")));
    EXPECT_FALSE(mensaje.contains(QStringLiteral("Carla")));
    // Selection and search box are checked after a run with errors, so the page has to be ready
    // for another copy in that case too.
    EXPECT_TRUE(a.destino->selectedItems().isEmpty());
    EXPECT_TRUE(a.buscar_cliente->isEnabled());

    // Ana and Carla have a complete copy; Bea and Dora nothing at all.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contracts where client in (2, 4)")), 0);
    for (int c : {1, 3}) {
        SCOPED_TRACE(c);
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select code, clientname, zone, dini, dend, deadline, amount, active, expired,"
                                                    " description, comments, extcode, coalesce(renewed, 0) from contracts"
                                                    " where client = ?"),
                               {c});
        ASSERT_TRUE(Siguiente(q));
        // The key of the copy, used below to read its lines and not those of the source.
        const int nuevo = q.value(0).toInt();
        EXPECT_EQ(TextoBD(q.value(1)), c == 1 ? QStringLiteral("Ana") : QStringLiteral("Carla"));
        // A null zone counts as 0, so Ana, who has none, is expected to give 0 and Carla 5.
        EXPECT_EQ(q.value(2).isNull() ? 0 : q.value(2).toInt(), c == 3 ? 5 : 0);
        EXPECT_EQ(q.value(3).toDate(), QDate(2026, 1, 1));
        EXPECT_EQ(q.value(4).toDate(), QDate(2026, 12, 31));
        EXPECT_EQ(q.value(5).toInt(), 45);
        EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 123.45);
        EXPECT_TRUE(BooleanoBD(q.value(7)));
        EXPECT_FALSE(BooleanoBD(q.value(8)));
        EXPECT_EQ(TextoBD(q.value(9)), QStringLiteral("Material: 2 llaves"));
        EXPECT_EQ(TextoBD(q.value(10)), QStringLiteral("Obs."));
        EXPECT_TRUE(q.value(11).isNull()) << "no external code";
        EXPECT_EQ(q.value(12).toInt(), 0) << "no renewal link";
        // One contract per destination: a second row would mean the copy was written twice.
        EXPECT_FALSE(Siguiente(q));
        QSqlQuery l = Ejecutar(db(), QStringLiteral("select service, servicename, comments, times, pernum, period, duration, days,"
                                                    " price, pricemode, tottimes, totduration, totprice from contrdet"
                                                    " where contract = ? order by service"),
                               {nuevo});
        // The pairs follow the query's order by service, so each fetched row meets its own
        // expected values. The periods 3 and 2 differ, which would expose lines copied with each
        // other's data.
        for (const auto& [servicio, nombre, periodo] : {std::tuple{1, "Ronda", 3}, std::tuple{2, "Apertura", 2}}) {
            ASSERT_TRUE(Siguiente(l));
            EXPECT_EQ(l.value(0).toInt(), servicio);
            EXPECT_EQ(TextoBD(l.value(1)), QString::fromUtf8(nombre));
            EXPECT_EQ(TextoBD(l.value(2)), QStringLiteral("nota"));
            EXPECT_EQ(l.value(5).toInt(), periodo);
            EXPECT_DOUBLE_EQ(l.value(6).toDouble(), 1.5);
            EXPECT_EQ(l.value(7).toInt(), 31);
            EXPECT_DOUBLE_EQ(l.value(12).toDouble(), 480);
        }
        EXPECT_FALSE(Siguiente(l));
    }
}

// Another user's contract stored between the copy's header and its lines
// (here by a trigger, in the same instant): the lines still go to the copy,
// whose key came back from its own insert, and never to the other contract.
TEST_F(ContratosClientes, LasLineasDeUnaCopiaVanASuPropiaCabecera)
{
    cliente(1, QStringLiteral("Ana"));
    cliente(2, QStringLiteral("Bea"));
    cliente(10, QStringLiteral("Origen"));
    const int fuente = contrato(10, QStringLiteral("Origen"), QDate(2026, 1, 1), QDate(2026, 12, 31), true, false);
    linea(fuente, 1, QStringLiteral("Ronda"), 3);
    linea(fuente, 2, QStringLiteral("Apertura"), 2);
    sql(QStringLiteral("create trigger prueba_otro_usuario for contracts active after insert position 10 as begin"
                       " if (new.client = 1) then insert into contracts (client, clientname, dini, dend, active, expired)"
                       " values (2, 'Bea', '2026-01-01', '2026-12-31', 'F', 'F'); end"));
    // The trigger fires for client 1 only, so the contract it inserts for client 2 does not set it
    // off again. Bea's row is stored right after Ana's header, and code that looked up the newest
    // contract instead of using the returned key could pick hers.
    TFormClientes f(db());
    f.AbrirClientes();
    TAsistenteClonacion& a = *f.asistenteClonacion;
    a.ahoraFijo = kAhoraContratos;
    f.paginas->setCurrentIndex(2);
    a.rg_filtro_clonar->button(3)->click();
    ASSERT_TRUE(a.MoverAContrato(fuente));
    // Only Ana is selected, so any contract Bea has comes from the trigger.
    a.SeleccionarDestino(1, true);
    a.BCopiar->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Se ha clonado el contrato correctamente"));
    // The lines are counted through the client of their header: both must hang from Ana's copy,
    // and the next check confirms that none reached Bea's.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet d join contracts c on d.contract = c.code where c.client = 1")), 2);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet d join contracts c on d.contract = c.code where c.client = 2")), 0);
}
}  // namespace
