// The contract card offscreen on a real database: new contracts and their
// dates, lines through the wizard, deletion, totals kept equal to the lines,
// store failures told with the database's reason, expiry and activation,
// renewal and the link to the renewing contract, follow-up access, printing.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/form_asistente_contratos.h"
#include "kormant/masterdata/form_contrato.h"
#include "kormant/masterdata/periodos_contrato.h"
#include "kormant/masterdata/renovar_contrato.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives the wizard through its pages as the user would and finishes it.
std::function<int(QDialog&)> AsistenteLinea(int servicio, int totalVisitas, QTime horas, const QString& precio,
                                            bool porVisita, int operario = 0, QStringList* vistos = nullptr,
                                            const QList<DialogosGuionados::Mensaje>* mensajes = nullptr)
{
    // The lambda copies its arguments, but vistos and mensajes are pointers: what they point at
    // must outlive the click that opens the wizard.
    return [=](QDialog& d) {
        auto& a = dynamic_cast<TFormasistenteContratos&>(d);
        // Taken before the first page is touched, so vistos holds just what the operator had been
        // told by the time the wizard opened, none of the wizard's own messages.
        if (vistos && mensajes)
            for (const auto& m : *mensajes)
                *vistos << m.texto;
        // Service 0 leaves the service the wizard opens with, which is what editing an existing
        // line needs.
        if (servicio)
            a.ElegirServicio(servicio);
        // Every page is filled in before its "next" click, in the order service, visits, hours,
        // price, guard; a field set after its page was left could miss what the click reads.
        a.BSiguienteClick();
        a.total_visitas->setText(QString::number(totalVisitas));
        a.BSiguienteClick();
        a.horas->setTime(horas);
        a.BSiguienteClick();
        a.precio->setText(precio);
        // Clicked and not set with setChecked, because only a click emits clicked() as the user's
        // hand does; left alone when the mode is already the wanted one.
        if (a.porVisita->isChecked() != porVisita)
            a.porVisita->click();
        a.BSiguienteClick();
        // Guard 0 leaves the guard page as it opens; a new line is then stored with worker 0.
        if (operario)
            a.ElegirOperario(operario);
        a.BSiguienteClick();
        a.BSiguienteClick();
        // The wizard's own result, not a fixed Accepted: a wizard that refused a page and never
        // closed itself still has QDialog's initial 0, which is Rejected.
        return a.result();
    };
}

// Gives the tests client 7, services 11 and 12 and guard 21. Contracts and lines are put straight
// into the tables with contrato() and linea(), past the card, so a test can start from states such
// as an expired contract or an amount that does not match its lines.
class PruebaContrato : public PruebaMaestros {
protected:
    void SetUp() override
    {
        // Must come first: the rows below go into the database the base class prepares.
        PruebaMaestros::SetUp();
        cliente(7, QStringLiteral("Cliente Siete"));
        sql(QStringLiteral("insert into services (code, name) values (11, 'Limpieza')"));
        sql(QStringLiteral("insert into servicebuttons (service, button) values (11, 6000011)"));
        sql(QStringLiteral("insert into services (code, name) values (12, 'Ronda')"));
        sql(QStringLiteral("insert into servicebuttons (service, button) values (12, 6000012)"));
        operario(21, QStringLiteral("Ana"));
    }
    void TearDown() override
    {
        // The profile is a global and one test changes it; put back here, it cannot reach the next
        // test even when an assertion ends the test early.
        perfil_acceso = 0;
        PruebaMaestros::TearDown();
    }
    // Inserts a contract of client 7 and returns its generated code, or 0 if no row came back. The
    // amount starts at 0 whatever lines are added later, and renovado is the code of the renewing
    // contract, 0 for none. An inactive contract is what the card calls a "Presupuesto".
    int contrato(const QDate& dini, const QDate& dend, bool activo = true, bool caducado = false, int renovado = 0)
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(),
                               QStringLiteral("insert into contracts (client, dini, dend, deadline, active, expired, renewed, "
                                              "amount) values (7, ?, ?, 30, ?, ?, ?, 0) returning code"),
                               {dini, dend, activo ? "T" : "F", caducado ? "T" : "F", renovado});
        const int c = Siguiente(q) ? q.value(0).toInt() : 0;
        // Lets go of the insert's result before the transaction is committed.
        q = QSqlQuery();
        t.confirmar();
        return c;
    }
    // The fixed figures agree with a total of 720: 24 visits of 1.5 hours are 36 hours, at 20
    // each. totprice is stored as given, so another value need not match them. The contract's
    // amount is not touched here, which lets a test see the card bring it up to date.
    void linea(int c, int servicio, const QString& nombre, int worker, int period, double totprice)
    {
        sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, "
                           "duration, price, pricemode, tottimes, totduration, totprice) "
                           "values (?, ?, ?, ?, 2, 1, ?, 31, 1.5, 20, 0, 24, 36, ?)"),
            {c, servicio, nombre, worker, period, totprice});
    }
    double importe(int c) { return ValorUnico(db(), QStringLiteral("select amount from contracts where code = ?"), {c}).toDouble(); }
    double sumaLineas(int c)
    {
        // A sum over no rows is null in SQL; coalesce makes it 0, so a contract without lines
        // compares equal to an amount of 0.
        return ValorUnico(db(), QStringLiteral("select coalesce(sum(totprice), 0) from contrdet where contract = ?"), {c})
            .toDouble();
    }
};

// Both the change of a date and the save check the period: an end on the start day or before it is
// refused, and nothing reaches the table.
TEST_F(PruebaContrato, FechasDeUnContratoNuevo)
{
    TFormContrato f(db());
    f.NuevoContrato(7);
    // With today counted as the first day, 364 days more make a period of 365 days.
    EXPECT_EQ(f.dend->date(), QDate::currentDate().addDays(364));
    EXPECT_EQ(f.avisar->value(), 30);
    EXPECT_TRUE(f.estado->text().startsWith(QStringLiteral("PRESUPUESTO")));
    f.dini->setDate(QDate(2024, 3, 1));
    // 1 March 2024 to 28 February 2025 is a full year, so ending on 1 March 2025 adds a day: the
    // card warns but does not call the dates wrong.
    f.dend->setDate(QDate(2025, 3, 1));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Si los meses y los días de inicio y fin del contrato son iguales, "
                                                       "el contrato\rtendrá una duración de 1 años y 1 día."));
    f.dend->setDate(QDate(2024, 3, 1));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Las fechas introducidas son incorrectas."));
    // Emptied so that the next check sees the message of Confirmar() itself and not the same text
    // left by the date change.
    dialogos().limpiar();
    EXPECT_FALSE(f.Confirmar());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Las fechas introducidas son incorrectas."));
    f.dend->setDate(QDate(2024, 2, 1));
    EXPECT_FALSE(f.Confirmar());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contracts")), 0);
}

// A line needs the code of a stored contract, so adding the first one to a new card stores the
// contract too. The test follows one line through creation, editing and a refused duplicate,
// checking the contract's amount after the first two.
TEST_F(PruebaContrato, PrimeraLineaGuardaElContratoSinPreguntarYElImporteSigueALasLineas)
{
    TFormContrato f(db());
    f.NuevoContrato(7);
    f.dini->setDate(QDate(2024, 1, 1));
    f.dend->setDate(QDate(2024, 12, 31));
    QStringList antesDelAsistente;
    // Scripts and answers are queued before the click, since the click does not return until the
    // dialogs it opens are done.
    dialogos().guiones << AsistenteLinea(11, 60, QTime(1, 30), QStringLiteral("10"), false, 0, &antesDelAsistente,
                                         &dialogos().mensajes);
    dialogos().respuestas << RespuestaMensaje::Si;   // activation, asked when the card stores the header later
    f.BNuevoClick();
    // The activation question must come after the wizard has opened, and once: missing from the
    // messages seen at its start, present one time at the end.
    EXPECT_FALSE(antesDelAsistente.contains(QStringLiteral("¿Desea activar el contrato?")));
    EXPECT_EQ(textos().count(QStringLiteral("¿Desea activar el contrato?")), 1);
    const int c = f.Codigo();
    ASSERT_GT(c, 0);
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select tottimes, duration, totduration, totprice, pricemode, worker, "
                                               "servicename from contrdet where contract = ?"),
                           {c});
    ASSERT_TRUE(Siguiente(q));
    // Priced by the hour: 60 visits of 1.5 hours are 90 hours, and 90 at 10 make 900.
    EXPECT_EQ(q.value(0).toInt(), 60);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 90);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 900);
    // Pricing by the hour is stored as null here; the edit below, priced by the visit, stores 1.
    EXPECT_TRUE(q.value(4).isNull());
    EXPECT_EQ(q.value(5).toInt(), 0);
    EXPECT_EQ(TextoBD(q.value(6)), QStringLiteral("Limpieza"));
    EXPECT_DOUBLE_EQ(importe(c), 900);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contracts where code = ? and active = 'T'"), {c}), 1);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select clientname from contracts where code = ?"), {c})),
              QStringLiteral("Cliente Siete"));

    // Editing it per visit: the same hours, priced by the 60 visits.
    dialogos().guiones << AsistenteLinea(0, 60, QTime(1, 30), QStringLiteral("10"), true, 21);
    // The total drops from 900 to 600, 60 visits at 10, while the 90 hours stay as they were.
    f.BEditarClick();
    q = Ejecutar(db(), QStringLiteral("select totduration, totprice, pricemode, worker from contrdet where contract = ?"), {c});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 90);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 600);
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(3).toInt(), 21);
    // No second row: the edit changed the line in place.
    EXPECT_FALSE(Siguiente(q));
    EXPECT_DOUBLE_EQ(importe(c), 600);
    ASSERT_EQ(f.arbol->topLevelItemCount(), 1);
    // The stored 1.5 hours are shown as 1h 30m and the guard by name, not by code.
    EXPECT_EQ(f.arbol->topLevelItem(0)->text(0),
              QStringLiteral("Limpieza: 1h 30m, 1 veces cada 1 Meses. Importe: 600,00 € (Asignado a Ana)"));

    // A second line for the same service and guard is refused by the wizard: nothing written.
    dialogos().guiones << AsistenteLinea(11, 10, QTime(1, 0), QStringLiteral("5"), false, 21);
    f.BNuevoClick();
    // Service 11 with guard 21 is the pair the edited line now holds, so the count stays at one.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 1);
    EXPECT_TRUE(textos().contains(QStringLiteral("El servicio ya está en el contrato.")));
}

// With unsaved changes on the card, the delete button saves the header and stops there, without
// asking or deleting. Pressed again with nothing pending, it asks and deletes the line.
TEST_F(PruebaContrato, BorrarConCambiosPendientesSoloGuardaLaCabecera)
{
    const int c = contrato({2024, 1, 1}, {2024, 12, 31});
    linea(c, 11, QStringLiteral("Limpieza"), 0, perMeses, 720);
    linea(c, 12, QStringLiteral("Ronda"), 21, perDiasLaborables, 100);
    TFormContrato f(db());
    ASSERT_TRUE(f.Posicionar(c));
    ASSERT_EQ(f.arbol->topLevelItemCount(), 2);
    EXPECT_EQ(f.arbol->topLevelItem(1)->text(0),
              QStringLiteral("Ronda: 1h 30m, 2 veces cada 1 Días laborables. Importe: 100,00 € (Asignado a Ana)"));
    EXPECT_EQ(f.arbol->topLevelItem(0)->text(0),
              QStringLiteral("Limpieza: 1h 30m, 2 veces cada 1 Meses. Importe: 720,00 € (No asignado a ningún operario)"));
    f.material->setPlainText(QStringLiteral("Escaleras"));
    f.BBorrarClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 2);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select description from contracts where code = ?"), {c})),
              QStringLiteral("Escaleras"));
    // The contract was inserted with amount 0; saving the header works it out again from the
    // lines, 720 + 100.
    EXPECT_DOUBLE_EQ(importe(c), 820);
    EXPECT_FALSE(textos().contains(QStringLiteral("¿Desea borrar Servicio?")));

    dialogos().respuestas << RespuestaMensaje::Si;
    // Picks the 720 line, so the 100 left afterwards shows which one was deleted.
    f.arbol->setCurrentItem(f.arbol->topLevelItem(0));
    f.BBorrarClick();
    EXPECT_TRUE(textos().contains(QStringLiteral("¿Desea borrar Servicio?")));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 1);
    EXPECT_DOUBLE_EQ(importe(c), sumaLineas(c));
    EXPECT_DOUBLE_EQ(importe(c), 100);

    dialogos().respuestas << RespuestaMensaje::Si;
    f.BBorrarClick();
    EXPECT_DOUBLE_EQ(importe(c), 0);   // the last line deleted
}

// Triggers make the database itself refuse a save, first of the header and then of a line, so the
// reason shown to the operator has to come from the server's error.
TEST_F(PruebaContrato, UnFalloAlGuardarSeExplicaConElMotivoDeLaBaseDeDatos)
{
    const int c = contrato({2024, 1, 1}, {2024, 12, 31});
    sql(QStringLiteral("create exception e_prueba_contrato 'codigo rechazado'"));
    sql(QStringLiteral("create trigger prueba_contracts_bu for contracts active before update position 9 as\n"
                       "begin\n"
                       "  if (new.extcode = 'FALLA') then exception e_prueba_contrato;\n"
                       "end"));
    TFormContrato f(db());
    ASSERT_TRUE(f.Posicionar(c));
    f.extcode->setFocus();
    // Typed key by key because setText() does not emit textEdited(), the signal that tells a
    // user's edit from the program's own.
    QTest::keyClicks(f.extcode, QStringLiteral("FALLA"));
    ASSERT_TRUE(f.HayCambios());
    EXPECT_FALSE(f.Confirmar());
    ASSERT_FALSE(dialogos().mensajes.isEmpty());
    // A reference into the message list, good until the list is cleared further down.
    const auto& m = dialogos().mensajes.last();
    EXPECT_TRUE(m.texto.startsWith(QStringLiteral("No se pudo guardar el contrato.\rMotivo: "))) << m.texto.toStdString();
    EXPECT_TRUE(m.texto.contains(QStringLiteral("codigo rechazado"))) << m.texto.toStdString();
    EXPECT_EQ(m.icono, IconoMensaje::Error);
    EXPECT_TRUE(f.extcode->text().isEmpty());   // the change is discarded, and said so
    EXPECT_FALSE(f.HayCambios());

    // A line the database refuses is told the same way; the amount still follows the lines.
    sql(QStringLiteral("create trigger prueba_contrdet_bi for contrdet active before insert position 9 as\n"
                       "begin\n"
                       "  exception e_prueba_contrato;\n"
                       "end"));
    dialogos().limpiar();
    dialogos().guiones << AsistenteLinea(11, 12, QTime(1, 0), QStringLiteral("10"), false);
    f.BNuevoClick();
    const QStringList vistos = textos();
    // Looked for among all the messages, since the refusal need not be the last one told.
    EXPECT_TRUE(std::any_of(vistos.begin(), vistos.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("No se pudo guardar el servicio.\rMotivo: "))
               && t.contains(QStringLiteral("codigo rechazado"));
    })) << vistos.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 0);
    EXPECT_DOUBLE_EQ(importe(c), 0);
}

// Contract 57 does not exist in the table: the card shows the number stored in renewed. The same
// button expires and reactivates, its caption naming what it will do next.
TEST_F(PruebaContrato, UnContratoCaducadoNoAdmiteCambiosHastaActivarlo)
{
    const int c = contrato({2024, 1, 1}, {2024, 12, 31}, true, true, 57);
    linea(c, 11, QStringLiteral("Limpieza"), 0, perMeses, 720);
    TFormContrato f(db());
    ASSERT_TRUE(f.Posicionar(c));
    EXPECT_EQ(f.estado->text(), QStringLiteral("CADUCADO - El contrato ha sido renovado por el nº 57"));
    EXPECT_FALSE(f.enlaceNuevo->isHidden());
    EXPECT_EQ(f.BCaducar->text(), QStringLiteral("Activar"));
    const QString caducado = QStringLiteral(
        "El contrato está caducado, por lo que no podrá\refectuar cambios.\r\rDeberá renovarlo para poder hacer modificaciones.");
    // The four buttons share one rule: the same message and no dialog opened. Clearing the
    // messages on every turn keeps one button's refusal from passing for another's.
    for (auto boton : {&TFormContrato::BNuevoClick, &TFormContrato::BEditarClick, &TFormContrato::BBorrarClick,
                       &TFormContrato::BCalcularClick}) {
        dialogos().limpiar();
        (f.*boton)();
        EXPECT_EQ(dialogos().ultimoTexto(), caducado);
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    }
    // The text box can still be changed by code; the save refuses it and puts the stored, empty
    // text back.
    f.material->setPlainText(QStringLiteral("cambio"));
    EXPECT_FALSE(f.Confirmar());
    EXPECT_TRUE(f.material->toPlainText().isEmpty());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where contract = ?"), {c}), 1);

    // Answers the confirmation question; the expired flag goes from T to F, and with the second
    // click below back to T.
    dialogos().respuestas << RespuestaMensaje::Si;
    f.BCaducarClick();
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select expired from contracts where code = ?"), {c})), QStringLiteral("F"));
    EXPECT_EQ(f.BCaducar->text(), QStringLiteral("Caducar"));
    dialogos().respuestas << RespuestaMensaje::Si;
    f.BCaducarClick();
    EXPECT_TRUE(textos().last().startsWith(QStringLiteral("¿Desea caducar el contrato?")));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select expired from contracts where code = ?"), {c})), QStringLiteral("T"));
}

// An inactive contract is turned away before the renewal dialog opens. An active one gets a new
// contract, and the old one keeps its code in renewed, from which the card builds its link.
TEST_F(PruebaContrato, RenovarYAbrirElNuevoContrato)
{
    const int presupuesto = contrato({2021, 1, 1}, {2021, 12, 31}, false);
    {
        TFormContrato f(db());
        ASSERT_TRUE(f.Posicionar(presupuesto));
        f.BRenovarClick();
        EXPECT_TRUE(textos().contains(QStringLiteral("No se puede renovar un contrato en estado de \"Presupuesto\".\r"
                                                     "Antes deberá activarlo.")));
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    }
    const int c = contrato({2021, 1, 1}, {2021, 12, 31});
    linea(c, 11, QStringLiteral("Limpieza"), 0, perMeses, 720);
    TFormContrato f(db());
    ASSERT_TRUE(f.Posicionar(c));
    dialogos().limpiar();
    dialogos().guiones << [](QDialog& d) {
        auto& r = dynamic_cast<TFormRenovar_contrato&>(d);
        EXPECT_TRUE(r.opcion[0]->isChecked());
        EXPECT_TRUE(r.opcion[3]->isEnabled());
        // The proposed period follows the old one, which ended on 31 December 2021: it starts the
        // next day and runs to the end of 2022.
        EXPECT_EQ(r.fechaInicio->date(), QDate(2022, 1, 1));
        EXPECT_EQ(r.fechaRevision->date(), QDate(2022, 12, 31));
        r.accept();
        return int(QDialog::Accepted);
    };
    f.BRenovarClick();
    EXPECT_TRUE(textos().contains(QStringLiteral("Se ha/n renovado con éxito el/los contrato/s.")));
    // Not a count: contar() just reads an integer, here the code of the renewing contract.
    const int nuevo = contar(QStringLiteral("select renewed from contracts where code = ?"), {c});
    ASSERT_GT(nuevo, c);
    EXPECT_EQ(f.Renovado(), nuevo);
    EXPECT_FALSE(f.enlaceNuevo->isHidden());
    EXPECT_TRUE(f.estado->text().endsWith(QStringLiteral("El contrato ha sido renovado por el nº ") + QString::number(nuevo)));
    EXPECT_DOUBLE_EQ(importe(nuevo), sumaLineas(nuevo));

    // An expired, active contract still opens the renewal dialog.
    ASSERT_TRUE(f.Caducado());
    dialogos().limpiar();
    f.BRenovarClick();
    EXPECT_TRUE(dialogos().dialogosEjecutados.contains(QStringLiteral("FormRenovar_contrato")));

    int abierto = 0;
    QPoint posicion;
    // Captures by reference, which works because the script runs inside EnlaceNuevoClick() while
    // these variables are still alive.
    dialogos().guiones << [&](QDialog& d) {
        auto& g = dynamic_cast<TFormContrato&>(d);
        abierto = g.Codigo();
        posicion = QPoint(g.posx, g.posy);
        return int(QDialog::Rejected);
    };
    f.EnlaceNuevoClick();
    EXPECT_EQ(abierto, nuevo);
    // The new card opens 25 pixels right of and below the old one, so it does not cover it
    // exactly.
    EXPECT_EQ(posicion, QPoint(f.x() + 25, f.y() + 25));
}

// Covers what stops the follow-up and the printing, then prints a contract with a line and reads
// the text back out of the PDF.
TEST_F(PruebaContrato, SeguimientoEImprimir)
{
    const int presupuesto = contrato({2024, 1, 1}, {2024, 12, 31}, false);
    TFormContrato q(db());
    ASSERT_TRUE(q.Posicionar(presupuesto));
    q.BSeguimientoClick();
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("El presente contrato está en estado de \"Presupuesto\"")));
    q.BImprimirClick();
    // This contract has no lines, so there is nothing to list.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay datos para listar."));

    // The profile counts only while this setting is on. The contract is the same one as above, so
    // the different message shows that access is checked before the contract's state.
    Configuracion().check_acceso = true;
    perfil_acceso = 2;   // capturer
    dialogos().limpiar();
    q.BSeguimientoClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    // Turned off again before the second half, which uses the card without an access check.
    Configuracion().check_acceso = false;
    perfil_acceso = 0;

    const int c = contrato({2024, 1, 1}, {2024, 12, 31});
    linea(c, 11, QStringLiteral("Limpieza"), 21, perMeses, 720);
    TFormContrato f(db());
    ASSERT_TRUE(f.Posicionar(c));
    QString texto;
    dialogos().guiones << [&](QDialog& d) {
        auto& p = dynamic_cast<TPrevForm&>(d);
        // The script generates the report itself and exports it to the test's temporary folder, so
        // no printer is needed.
        EXPECT_TRUE(p.Generar());
        const QString pdf = tmp_.path() + QStringLiteral("/contrato.pdf");
        EXPECT_TRUE(p.informe()->exportarPDF(pdf));
        QProcess pt;
        // Needs pdftotext on the path: if it cannot start, texto stays empty and the two checks at
        // the end fail.
        pt.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                               pdf, QStringLiteral("-")});
        pt.waitForFinished(30000);
        texto = QString::fromUtf8(pt.readAllStandardOutput());
        // Closes the preview as a cancel would, once the text has been read.
        return int(QDialog::Rejected);
    };
    f.BImprimirClick();
    EXPECT_TRUE(texto.contains(QStringLiteral("Cliente Siete"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Limpieza"))) << texto.toStdString();
}

}  // namespace
