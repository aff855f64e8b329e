// The guard tabs of the guards window on a real database: assignment
// history texts with their virtual and future marks, the disabled guard's
// refusals, shifts assigned and removed on the tab and through the assistant
// page, the contracted services, and the fingerprint wizard with its
// statements (for the system's own clock over a simulated touch interface).
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/dialogos_turnos.h"
#include "kormant/masterdata/form_nueva_huella.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/pestanas_operario.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "shared/estado.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A fixed present moment, so the future mark does not depend on the day the tests run: an
// assignment from 21 May is future, one from 20 May is not.
const QDateTime kAhoraPestanas(QDate(2026, 5, 20), QTime(10, 0));

// Every test works on the guards window over the base fixture's database, with modal dialogs
// answered by scripts queued beforehand. The application folder is moved to the temporary one,
// because assignments are also written to a log that some tests read back.
class PestanasOperario : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        perfil_acceso = 0;
        // Saved before it is overwritten, so TearDown can put it back for tests that run later in
        // the same process.
        dirAnterior_ = dir_aplicacion;
        // The trailing slash is part of the value: the log is then found as regoper.log directly
        // inside the temporary folder.
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
    }
    // The folder goes back first, and the base fixture is taken down last, in reverse of SetUp.
    void TearDown() override
    {
        dir_aplicacion = dirAnterior_;
        PruebaMaestros::TearDown();
    }
    // Collects the first column of the top-level rows in display order, so one list comparison
    // checks content, number and order. Child rows are not included.
    static QStringList Textos(QTreeWidget* a)
    {
        QStringList r;
        for (int i = 0; i < a->topLevelItemCount(); ++i)
            r << a->topLevelItem(i)->text(0);
        return r;
    }
    // An assignment joins one owner to one device, and the unused side of each pair is 0: client 3
    // with operario 0, or lector 7 with punto 0. The row is written directly, without the window's
    // checks.
    void asignar(int cliente, int operario, const QDate& desde, int lector, qint64 punto)
    {
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, ?, ?, ?, ?)"),
            {cliente, operario, desde, lector, punto});
    }
    // Creates a shift with its two detail rows and returns its code. The hours are 7.5 minimum and
    // 9 maximum; porDia sets the mark for alarms by weekday.
    int turno(const QString& nombre, bool porDia = false)
    {
        // All three rows belong to one transaction, confirmed only at the end, so a failure half
        // way cannot leave a shift without its details.
        Transaccion t(db());
        // The database gives the code; "returning" hands it back in the same statement, which is
        // why it is read like a query result.
        QSqlQuery q = Ejecutar(db(), QStringLiteral("insert into turns (name, almin, almax, dayalarms, checkweektime)"
                                                    " values (?, 7.5, 9, ?, 'F') returning code"),
                               {nombre, QString::fromLatin1(porDia ? "T" : "F")});
        Siguiente(q);
        const int c = q.value(0).toInt();
        // Closes the result before the next statements and the commit, so that no open cursor is
        // left on the connection.
        q.finish();
        // A normal stretch from 07:00 to 15:00; the next row is a cut at 05:00, which has no end
        // time. The later hour is inserted first, so an ordered display cannot be an accident of
        // insertion.
        Ejecutar(db(), QStringLiteral("insert into turndet (turn, hini, hend, cut) values (?, '07:00', '15:00', 'F')"), {c});
        Ejecutar(db(), QStringLiteral("insert into turndet (turn, hini, hend, cut) values (?, '05:00', null, 'T')"), {c});
        t.confirmar();
        return c;
    }
    QString dirAnterior_;
};

// The wizard driven through its pages: provider, then the code.
std::function<int(QDialog&)> HuellaGuionada(int proveedor, const QString& codigo)
{
    // Both values are captured by copy, because the script runs after this function has returned.
    return [proveedor, codigo](QDialog& d) {
        // The cast is unchecked, so the script must be queued for this wizard and be taken by no
        // other dialog.
        auto& f = static_cast<TFormNuevaHuella&>(d);
        // Providers are numbered from 1 and the box from 0: provider 2 is index 1.
        f.combo_proveedor->setCurrentIndex(proveedor - 1);
        f.BSiguienteClick();
        f.e_codigo->setText(codigo);
        f.BSiguienteClick();
        // A refused code leaves the wizard open. It has to be closed here, or the dialog would
        // never give an answer to the window that opened it.
        if (f.result() != QDialog::Accepted)
            f.reject();
        return f.result();
    };
}

// First the text of single assignments by a direct call, then the same texts, their order and the
// device's history in the window.
TEST_F(PestanasOperario, TextosDelHistorialDeAsignaciones)
{
    const QDate d(2026, 3, 1);
    const struct {
        // Just one of the two is set in each row. The size of the number gives the mark: 200057 is
        // a virtual fingerprint point, and 1000123 and 1000005 are virtual numbers of active
        // presence, while 1234 and 7 have no mark.
        qint64 punto, lector;
        QDate desde;
        QString texto;
    } casos[] = {
        {1234, 0, d, QStringLiteral("Desde el día 01/03/2026, Punto: 1234")},
        {200057, 0, d, QStringLiteral("Desde el día 01/03/2026, Punto: 200057 (Virtual - Huella)")},
        {1000123, 0, d, QStringLiteral("Desde el día 01/03/2026, Punto: 1000123 (Virtual - Pres. Activa)")},
        {0, 7, d, QStringLiteral("Desde el día 01/03/2026, Lector: 7")},
        {0, 1000005, d, QStringLiteral("Desde el día 01/03/2026, Lector: 1000005 (Virtual - Pres. Activa)")},
        {55, 0, kAhoraPestanas.date().addDays(1), QStringLiteral("Desde el día 21/05/2026, Punto: 55 [futura]")},
        {0, 8, kAhoraPestanas.date(), QStringLiteral("Desde el día 20/05/2026, Lector: 8")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TPestanasOperario::TextoAsignacionOperario(c.desde, c.punto, c.lector, kAhoraPestanas), c.texto);

    // In the window: newest first, and the history of the selected number
    // across clients and guards, a disabled owner greyed.
    cliente(3, QStringLiteral("Banco"));
    operario(57, QStringLiteral("Ana"));
    operario(58, QStringLiteral("Bea"));
    sql(QStringLiteral("update clients set disabled = 'T' where code = 3"));
    // Point 1234 belongs first to client 3 and from March 2026 to guard 57, which gives its
    // history two owners of different kinds.
    asignar(3, 0, QDate(2025, 1, 1), 0, 1234);
    asignar(0, 57, QDate(2026, 3, 1), 0, 1234);
    asignar(0, 57, QDate(1900, 1, 1), 0, 200057);
    asignar(0, 57, kAhoraPestanas.date().addDays(1), 7, 0);
    TFormOperarios f(db());
    TPestanasOperario& p = *f.pestanas;
    // Set before the guard is loaded, so that the future mark is worked out from the fixed day and
    // not from today's date.
    p.ahoraFijo = kAhoraPestanas;
    ASSERT_TRUE(f.MoverAOperario(57));
    p.Actualizar();
    // Newest first, although the rows were inserted in another order. The future assignment is on
    // top, and the virtual point, dated 1900, at the bottom.
    EXPECT_EQ(Textos(p.arbol_asignaciones), (QStringList{QStringLiteral("Desde el día 21/05/2026, Lector: 7 [futura]"),
                                                         QStringLiteral("Desde el día 01/03/2026, Punto: 1234"),
                                                         QStringLiteral("Desde el día 01/01/1900, Punto: 200057 (Virtual - Huella)")}));
    // Row 1 is point 1234; selecting it fills the history below with every owner of that number.
    p.arbol_asignaciones->setCurrentItem(p.arbol_asignaciones->topLevelItem(1));
    EXPECT_EQ(p.Label_historico->text(), QStringLiteral(" Histórico de asignaciones del punto 1234:"));
    EXPECT_EQ(Textos(p.arbol_historico), (QStringList{QStringLiteral("Desde el día 01/03/2026: Operario: Ana"),
                                                      QStringLiteral("Desde el día 01/01/2025: Cliente: Banco")}));
    // Row 1 of the history is the disabled client, shown in grey but not left out.
    EXPECT_EQ(p.arbol_historico->topLevelItem(1)->foreground(0).color(), QColor(Qt::gray));
    EXPECT_TRUE(p.check_virtuales->isHidden());
    // A guard without assignments: empty lists, an empty place in the label.
    ASSERT_TRUE(f.MoverAOperario(58));
    // Moving to another guard must also clear the history, which still showed point 1234.
    EXPECT_EQ(p.arbol_asignaciones->topLevelItemCount(), 0);
    EXPECT_EQ(p.arbol_historico->topLevelItemCount(), 0);
    EXPECT_EQ(p.Label_historico->text(), QStringLiteral(" Histórico de asignaciones:"));
    // "Editar" always refuses.
    p.BEditarAsig->click();
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("No se permite editar las asignaciones.\r\rSi desea asignar un "
                                                                   "nuevo punto o lector a este Operario, deberá crear una\r")));
}

// Being disabled blocks new assignments but only warns when one is deleted, so that the devices of
// a guard who has left can be released.
TEST_F(PestanasOperario, UnOperarioDeBajaNoRecibeAsignacionesPeroSePuedenBorrar)
{
    operario(57, QStringLiteral("Ana"));
    sql(QStringLiteral("update workers set disabled = 'T' where code = 57"));
    asignar(0, 57, QDate(2026, 3, 1), 7, 0);
    int dialogosAbiertos = 0;
    // Takes the place of the assignment dialog for the whole process and counts its calls. It
    // refers to a local variable, so it must be unregistered before the test ends.
    RegistrarDialogoAsignacionOperario([&dialogosAbiertos](PeticionNuevaAsignacion&) {
        ++dialogosAbiertos;
        return false;
    });
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;
    p.BNuevaAsig->click();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("El operario ha sido dado de baja")});
    // The refusal must come before the dialog, not after the user has filled it in.
    EXPECT_EQ(dialogosAbiertos, 0);

    dialogos().limpiar();
    // The answer is queued before the click, as the question is asked inside it.
    dialogos().respuestas = {RespuestaMensaje::Si};
    p.BEliminarAsig->click();
    // Two messages in order: the warning, then the question. Fatal, because the first and the last
    // are read next.
    ASSERT_EQ(textos().size(), 2);
    EXPECT_EQ(textos().first(), QStringLiteral("El operario ha sido dado de baja"));
    EXPECT_TRUE(textos().last().endsWith(QStringLiteral("¿Está seguro de que desea borrar la asignación?")));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where worker = 57")), 0);
    QFile log(tmp_.path() + QStringLiteral("/regoper.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log line names guard, device and start date, so the deletion can be traced after the row
    // has gone.
    EXPECT_TRUE(QString::fromLatin1(log.readAll()).contains(QStringLiteral("Desasignado: 57 - Ana. Lector: 7 desde 01/03/2026")));
    // An empty function removes the registration; without it a later test would call into a
    // variable that no longer exists.
    RegistrarDialogoAsignacionOperario({});
}

// The request travels both ways: the tab fills it with what it knows, the dialog changes it, and
// true tells the tab to store it.
TEST_F(PestanasOperario, UnaNuevaAsignacionSeAnotaYSeGuarda)
{
    operario(57, QStringLiteral("Ana"));
    asignar(0, 57, QDate(2026, 1, 1), 7, 0);
    PeticionNuevaAsignacion vista;
    RegistrarDialogoAsignacionOperario([&vista](PeticionNuevaAsignacion& p) {
        // Copied before it is changed, to check what the tab proposed apart from what the dialog
        // returned.
        vista = p;
        // False means that the number is a point, so 4711 goes to the button column and reader
        // stays 0.
        p.lector = false;
        p.numero = 4711;
        p.fecha = QDate(2026, 3, 1);
        return true;
    });
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;
    p.BNuevaAsig->click();
    EXPECT_EQ(vista.nombre, QStringLiteral("Ana"));
    // The existing assignment is reader 7, and its kind is offered as the starting choice.
    EXPECT_TRUE(vista.lector) << "the selected assignment is a reader";
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where client = 0 and worker = 57 and button = 4711"
                                    " and reader = 0 and dtini = '2026-03-01'")),
              1);
    // 1 March is later than the reader's 1 January, so the new row has to be on top without
    // reloading the window by hand.
    EXPECT_EQ(p.arbol_asignaciones->topLevelItem(0)->text(0), QStringLiteral("Desde el día 01/03/2026, Punto: 4711"));
    QFile log(tmp_.path() + QStringLiteral("/regoper.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLatin1(log.readAll()).contains(QStringLiteral("Asignado: 57 - Ana. Punto: 4711 desde 01/03/2026")));
    // A guard being created must be stored first.
    f.BNuevoClick();
    // Leaves only the message of the next click to be read.
    dialogos().mensajes.clear();
    p.BNuevaAsig->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\"."));
    RegistrarDialogoAsignacionOperario({});
}

// Follows shifts through both ways of assigning them: one guard on the tab, where a repeated date
// is refused beforehand, and several guards on the assistant page, where the database refuses and
// the rest go on.
TEST_F(PestanasOperario, TurnosEnLaPestanaYEnElAsistente)
{
    operario(57, QStringLiteral("Ana"));
    operario(58, QStringLiteral("Bea"));
    operario(59, QStringLiteral("Carla"));
    operario(60, QStringLiteral("Dora"));
    const int diurno = turno(QStringLiteral("Diurno"));
    const int porDia = turno(QStringLiteral("Por días"), true);
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;
    EXPECT_FALSE(f.c_turns->isChecked());
    // isHidden reads the widget's own state, so it works although the window is not on screen;
    // isVisible would also depend on its parents.
    EXPECT_FALSE(p.BAsignarTurnoOperario->isHidden());
    EXPECT_TRUE(p.panel_turnos->isHidden());

    // Builds a script for the shift dialog. The inner function copies code and date, because it
    // runs after the outer one has returned.
    auto asignarTurno = [](int codigo, const QDate& fecha) {
        return [codigo, fecha](QDialog& d) {
            auto& a = static_cast<TFormAsignaTurno&>(d);
            EXPECT_EQ(a.NombreOperario->text(), QStringLiteral("Ana"));
            // Chosen by the shift's code kept with the item, so the order of the list does not
            // matter.
            a.combo_turnos->setCurrentIndex(a.combo_turnos->findData(codigo));
            a.fecha->setDate(fecha);
            a.BAsignarClick();
            return a.result();
        };
    };
    dialogos().guiones << asignarTurno(diurno, QDate(2026, 1, 1));
    p.BAsignarTurnoOperario->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("La asignación se ha realizado correctamente."));
    // The first shift also switches on shift management in the guard's record, and with it the
    // tick and the panel checked below.
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select turns from workers where code = 57"))), QStringLiteral("T"));
    EXPECT_TRUE(f.c_turns->isChecked());
    EXPECT_FALSE(p.panel_turnos->isHidden());
    EXPECT_EQ(Textos(p.arbol_turnos), QStringList{QStringLiteral("Desde 01/01/26, Diurno")});
    // Ordered by starting time, so the cut at 05:00 comes before the stretch inserted first. A cut
    // shows a single time.
    EXPECT_EQ(Textos(p.arbol_detalle_turno), (QStringList{QStringLiteral("05:00"), QStringLiteral("07:00 -> 15:00")}));
    // 7.5 decimal hours are shown as 7h 30m, and 9 as 9h 00m with two digits for the minutes.
    EXPECT_EQ(p.label_min_horas->text(), QStringLiteral("7h 30m"));
    EXPECT_EQ(p.label_max_horas->text(), QStringLiteral("9h 00m"));
    EXPECT_TRUE(p.label_alarmas_dia->isHidden());

    // The same date again is refused on the tab.
    dialogos().guiones << asignarTurno(porDia, QDate(2026, 1, 1));
    p.BAsignarNuevoTurno->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se permite realizar dos asignaciones en la misma fecha."));
    // A different shift was tried on the same date, so the date alone causes the refusal, and the
    // first row stays untouched.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workerturns where worker = 57")), 1);
    // A shift with alarms per weekday says so.
    dialogos().guiones << asignarTurno(porDia, QDate(2026, 2, 1));
    p.BAsignarNuevoTurno->click();
    // The newest assignment is on top, and its details are the ones shown below.
    EXPECT_EQ(p.arbol_turnos->topLevelItem(0)->text(0), QStringLiteral("Desde 01/02/26, Por días"));
    EXPECT_FALSE(p.label_alarmas_dia->isHidden());
    // With alarms by weekday the shift's single minimum does not apply, so its label is disabled.
    EXPECT_FALSE(p.label_min_horas->isEnabled());

    // Removing every shift leaves shift management on.
    for (int i = 0; i < 2; ++i) {
        // Assigned anew on each pass, since each deletion asks its own question and uses up an
        // answer.
        dialogos().respuestas = {RespuestaMensaje::Si};
        p.BEliminarAsignTurno->click();
    }
    EXPECT_EQ(p.arbol_turnos->topLevelItemCount(), 0);
    // Switching shift management off is a separate decision: the guard may have it with no shift
    // assigned.
    EXPECT_TRUE(f.c_turns->isChecked());
    // The hours of the shift removed last must not stay on screen.
    EXPECT_EQ(p.label_min_horas->text(), QString());

    // The assistant: three guards, the focus on the last, all assigned; the
    // same date again is refused by the database and counts as a failure.
    f.Paginas->setCurrentIndex(1);
    // Fatal, because the rows are addressed by position from here on.
    ASSERT_EQ(Textos(p.arbol_asist_operarios), (QStringList{QStringLiteral("Ana"), QStringLiteral("Bea"), QStringLiteral("Carla"),
                                                            QStringLiteral("Dora")}));
    dialogos().limpiar();
    p.BAsignarTurnoAsist->click();
    // The guards are checked before the shift; neither has been chosen yet, and this is the
    // message that comes.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar algún operario."));
    for (int i = 0; i < 3; ++i)
        p.arbol_asist_operarios->topLevelItem(i)->setSelected(true);
    // Moves the focus to the third row with NoUpdate, which leaves the selection alone. By
    // default, setting the current item would replace the three selected rows with one.
    p.arbol_asist_operarios->setCurrentItem(p.arbol_asist_operarios->topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
    p.BAsignarTurnoAsist->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Seleccione un turno a asignar."));
    p.combo_turno->setCurrentIndex(p.combo_turno->findData(diurno));
    p.fecha_asignacion->setDate(QDate(2026, 4, 1));
    p.BAsignarTurnoAsist->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("La asignación se ha realizado correctamente."));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workerturns where turn = ? and dini = '2026-04-01'"), {diurno}), 3);
    // The selection is cleared after a full success, so a second press does not repeat the
    // assignment.
    EXPECT_TRUE(p.arbol_asist_operarios->selectedItems().isEmpty());
    ASSERT_EQ(p.arbol_historico_turnos->topLevelItemCount(), 1);
    // The history groups assignments by shift, with the number in the heading and one child row
    // for each guard.
    EXPECT_EQ(p.arbol_historico_turnos->topLevelItem(0)->text(0), QStringLiteral("Diurno (3 asignaciones)"));
    EXPECT_EQ(p.arbol_historico_turnos->topLevelItem(0)->childCount(), 3);
    EXPECT_TRUE(p.arbol_historico_turnos->topLevelItem(0)->child(0)->text(0).startsWith(QStringLiteral("01/04/26, ")));
    // Ana already has this shift on 1 April, still set in the page; Dora has none. One will fail
    // and the other can be stored.
    p.arbol_asist_operarios->topLevelItem(0)->setSelected(true);
    p.arbol_asist_operarios->topLevelItem(3)->setSelected(true);
    p.BAsignarTurnoAsist->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Ha habido fallos en la asignación."));
    // Dora's row is kept although Ana's failed: each guard is stored independently, and the
    // message only says that there were failures.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workerturns where worker = 60")), 1);
}

// The line's text is put together from the service, the client of its contract and the frequency.
TEST_F(PestanasOperario, ServiciosContratadosDelOperario)
{
    cliente(3, QStringLiteral("Banco"));
    operario(57, QStringLiteral("Ana"));
    sql(QStringLiteral("insert into services (code, name) values (1, 'Ronda')"));
    // The contract is neither active nor expired, that is, still a quote, and its services are
    // listed all the same.
    sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) values (9, 3, 'Banco', '2026-01-01', "
                       "'2026-12-31', 'F', 'F')"));
    // 2 times every 1 period of type 3, which is months, with 1.5 hours each: shown as "1h 30m, 2
    // veces cada 1 Meses".
    sql(QStringLiteral("insert into contrdet (contract, service, worker, servicename, times, pernum, period, duration)"
                       " values (9, 1, 57, 'Ronda', 2, 1, 3, 1.5)"));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;
    EXPECT_EQ(Textos(p.arbol_servicios), QStringList{QStringLiteral("Ronda en Banco: 1h 30m, 2 veces cada 1 Meses")});
    // Reassigning asks first; No opens nothing.
    dialogos().respuestas = {RespuestaMensaje::No};
    p.BReasignarServ->click();
    EXPECT_TRUE(dialogos().ultimoTexto().endsWith(QStringLiteral("¿Desea reasignar los servicios de este operario?")));
    // No dialog may have been run, so the question really comes before the reassignment window.
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
}

// ---------------------------------------------------------------- fingerprints

TEST_F(PestanasOperario, HuellasDeProveedoresConCodigoTecleado)
{
    // Two guards are needed because a fingerprint code is unique within its provider, whoever owns
    // it.
    operario(57, QStringLiteral("Ana"));
    operario(58, QStringLiteral("Bea"));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;

    // Anviz 12 for guard 57: the fingerprint row and its virtual point.
    dialogos().guiones << HuellaGuionada(2, QStringLiteral("12"));
    p.BNuevaHuella->click();
    // Counts the exact row again after each attempt; it must stay at 1 when the same code is
    // refused.
    auto filas = [this] {
        return contar(QStringLiteral("select count(*) from workersfps where worker = 57 and provider = 2 and code = 12 and provname = 'Anviz'"));
    };
    EXPECT_EQ(filas(), 1);
    // The virtual point is the provider times 100000 plus the guard's code: 2 and 57 give 200057.
    // The typed code 12 plays no part in it. The date of 1900 puts it before the guard's real
    // assignments.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where client = 0 and worker = 57 and dtini = '1900-01-01'"
                                    " and reader = 0 and button = 200057")),
              1);
    EXPECT_EQ(Textos(p.arbol_huellas), QStringList{QStringLiteral("Anviz: código = 12")});
    // The assignments list is refreshed as well, although the fingerprint was added from another
    // list.
    EXPECT_TRUE(Textos(p.arbol_asignaciones).contains(QStringLiteral("Desde el día 01/01/1900, Punto: 200057 (Virtual - Huella)")));
    // The same enrolment again: refused by the wizard, nothing changes.
    dialogos().guiones << HuellaGuionada(2, QStringLiteral("12"));
    p.BNuevaHuella->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("La huella ya existe, asignada al operario \"Ana\""));
    EXPECT_EQ(filas(), 1);

    // For another guard Anviz 12 is refused with its owner; Liahren 12 is taken.
    ASSERT_TRUE(f.MoverAOperario(58));
    dialogos().guiones << HuellaGuionada(2, QStringLiteral("12"));
    p.BNuevaHuella->click();
    // The message names the present owner, Ana, and not the guard being edited.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("La huella ya existe, asignada al operario \"Ana\""));
    dialogos().guiones << HuellaGuionada(1, QStringLiteral("12"));
    p.BNuevaHuella->click();
    // The same code 12 with provider 1 is accepted, so the check covers provider and code
    // together.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps where worker = 58 and provider = 1 and code = 12")), 1);
    // Provider 1 and guard 58 give 100058.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where worker = 58 and button = 100058")), 1);

    // Codes that are not positive integers.
    for (const QString& codigo : {QStringLiteral("0"), QString(), QStringLiteral("abc"), QStringLiteral("-3")}) {
        // Also drops the script and messages of the previous code, so each pass is judged on its
        // own.
        dialogos().limpiar();
        dialogos().guiones << HuellaGuionada(1, codigo);
        p.BNuevaHuella->click();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Dato incorrecto:\rCódigo del usuario")) << codigo.toStdString();
    }
    // One row for each guard: none of the four bad codes has been stored.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps")), 2);

    // Deleting a fingerprint leaves its virtual point.
    p.BEliminarHuella->click();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps where worker = 58")), 0);
    // The point stays, so presences already recorded under 100058 can still be traced to the
    // guard.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where worker = 58 and button = 100058")), 1);
}

// The second row of a new fingerprint (its virtual point) or of a new shift
// (the guard's shift switch) is refused by the database: the first row is not
// kept either, and the tab shows nothing new.
TEST_F(PestanasOperario, UnaHuellaOUnTurnoAMedioGuardarNoDejanNada)
{
    // Triggers force the second statement of each operation to fail, which is the moment when a
    // half-saved pair could be left behind.
    operario(57, QStringLiteral("Ana"));
    const int diurno = turno(QStringLiteral("Diurno"));
    sql(QStringLiteral("create exception e_prueba_operario 'fila rechazada'"));
    // Refuses any insert or update of an assignment. The fingerprint row goes first, so it has
    // already been written when this fires.
    sql(QStringLiteral("create trigger prueba_assigns_biu for assigns active before insert or update position 9 as\n"
                       "begin\n"
                       "  exception e_prueba_operario;\n"
                       "end"));
    // Refuses only rows with shift management on; other changes to the guard's record still pass.
    sql(QStringLiteral("create trigger prueba_workers_bu for workers active before update position 9 as\n"
                       "begin\n"
                       "  if (new.turns = 'T') then exception e_prueba_operario;\n"
                       "end"));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;

    dialogos().guiones << HuellaGuionada(2, QStringLiteral("12"));
    p.BNuevaHuella->click();
    // Zero shows that the fingerprint row was undone together with the refused point: both belong
    // to one transaction.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps")), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 0);
    // The list must follow the database and not what was typed in the wizard.
    EXPECT_EQ(p.arbol_huellas->topLevelItemCount(), 0);

    dialogos().guiones << [diurno](QDialog& d) {
        auto& a = static_cast<TFormAsignaTurno&>(d);
        a.combo_turnos->setCurrentIndex(a.combo_turnos->findData(diurno));
        a.fecha->setDate(QDate(2026, 1, 1));
        a.BAsignarClick();
        // The dialog's own result is passed on, so the window treats a failed save as it would
        // with a real user.
        return a.result();
    };
    p.BAsignarTurnoOperario->click();
    // The shift row precedes the switch in the guard's record, and is undone when that switch is
    // refused.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workerturns")), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers where turns = 'T'")), 0);
    EXPECT_EQ(p.arbol_turnos->topLevelItemCount(), 0);
    // The absence of the success message is checked too, as an empty table alone would not show
    // what the user was told.
    EXPECT_FALSE(textos().contains(QStringLiteral("La asignación se ha realizado correctamente.")));
}

// Two wizards are opened one after the other, to see what the second keeps from the first.
TEST_F(PestanasOperario, ElAsistenteDeHuellasPideProveedorYRecuerdaElElegido)
{
    {
        TFormNuevaHuella d(db(), 57);
        // No provider is chosen beforehand; -1 is the box's index for nothing selected.
        EXPECT_EQ(d.Proveedor(), -1);
        EXPECT_TRUE(d.Label_paso1->text().endsWith(QStringLiteral("haga click en \"Siguiente\".")));
        d.BSiguienteClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Falta dato.\rDebe especificar Proveedor"));
        // The refusal keeps the wizard on its first page.
        EXPECT_EQ(d.paginas->currentIndex(), 0);
        // Index 1 is provider 2, whose code is typed: the next page shows the code box and hides
        // the button that creates a fingerprint on the clock.
        d.combo_proveedor->setCurrentIndex(1);
        d.BSiguienteClick();
        EXPECT_EQ(d.paginas->currentIndex(), 1);
        EXPECT_EQ(d.BSiguiente->text(), QStringLiteral("Finalizar"));
        EXPECT_TRUE(d.BCrearHuella->isHidden());
        EXPECT_FALSE(d.e_codigo->isHidden());
        d.BAnteriorClick();
        // Going back has to restore the button's text, since the same button either advances or
        // finishes.
        EXPECT_EQ(d.BSiguiente->text(), QStringLiteral("Siguiente"));
        // Cancelled on purpose: the choice below is remembered although nothing was stored.
        d.reject();
    }
    TFormNuevaHuella d(db(), 57);
    // Proveedor() gives the box's index, counted from 0, so 1 is the same provider as above.
    EXPECT_EQ(d.Proveedor(), 1) << "the provider chosen last time";
}

// Adds a simulated interface and a clean communication state to the guards fixture, for the
// provider whose fingerprints are taken on the clock itself.
class HuellaRelojPropio : public PestanasOperario {
protected:
    void SetUp() override
    {
        PestanasOperario::SetUp();
        // Communication state is shared by the process, so a session left open by another test
        // would make an interface appear connected.
        prueba::EstadoLimpio();
    }
    void TearDown() override
    {
        // The session is ended before the state is cleaned and while adaptador_ still exists, as
        // the session may still refer to it.
        TerminarSesionTM();
        prueba::EstadoLimpio();
        PestanasOperario::TearDown();
    }
    // The code page for the system's own clock.
    static void PaginaCodigo(TFormNuevaHuella& d)
    {
        // Index 2 is provider 3, the system's own clock. Here the code page offers creation on the
        // clock and hides the box for typing.
        d.combo_proveedor->setCurrentIndex(2);
        d.BSiguienteClick();
        // A fatal check inside a helper leaves only the helper; the calling test goes on after it.
        ASSERT_EQ(d.paginas->currentIndex(), 1);
        EXPECT_FALSE(d.BCrearHuella->isHidden());
        EXPECT_TRUE(d.e_codigo->isHidden());
    }
    // A member and not a local variable, so that it outlives the test body and is still there when
    // TearDown ends the session.
    prueba::Adaptador1WSimulado adaptador_;
};

// Two different obstacles give the same red note on the page, but different messages when creation
// is tried.
TEST_F(HuellaRelojPropio, SinInterfazOConOtroModeloNoSePuedeCrear)
{
    const QString rojo = QStringLiteral("No se puede acceder al lector de huellas.\rDebe introducir manualmente el código del nuevo usuario.");
    {
        // No interface at all.
        TFormNuevaHuella d(db(), 57);
        PaginaCodigo(d);
        EXPECT_FALSE(d.BCrearHuella->isEnabled());
        EXPECT_EQ(d.Label_info->text(), rojo);
        EXPECT_TRUE(d.Label_info->styleSheet().contains(QStringLiteral("red")));
        // The handler is called directly, because click() does nothing on a disabled button. It
        // has to refuse by itself as well.
        d.BCrearHuellaClick();
        EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("No hay comunicación con el interfaz")));
        // Nothing enrolled: "Finalizar" refuses.
        d.BSiguienteClick();
        // No code was obtained from the clock, so finishing fails just like an invalid typed code.
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Dato incorrecto:\rCódigo del usuario"));
        d.reject();
    }
    // The interface with a touch-memory reader of another model.
    ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 4));
    auto ds1994 = prueba::Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    // The header with model T5 is written before the device is connected, so the first reading
    // already finds it.
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "T5", 0x40, 1234, 3, 17, 40, 0));
    adaptador_.conectar(ds1994);
    // Confirms that the reader is recognised; otherwise the refusals below could come from a
    // failed reading and prove nothing about the model.
    ASSERT_EQ(LeerModeloLectorHuella().modelo, QStringLiteral("T5"));
    TFormNuevaHuella d(db(), 57);
    PaginaCodigo(d);
    EXPECT_FALSE(d.BCrearHuella->isEnabled());
    EXPECT_EQ(d.Label_info->text(), rojo);
    // The first half of the test left its messages, and only the next one matters.
    dialogos().limpiar();
    d.BCrearHuellaClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Esta opción no está disponible para el lector conectado."));
    // The code is locked only after the clock has given it, so a refused attempt must leave it
    // open to typing.
    EXPECT_FALSE(d.CodigoSoloLectura());
    d.reject();
}

// The page looks at the model and the creation step at the fingerprint flag; the two halves of
// this test separate those checks.
TEST_F(HuellaRelojPropio, UnRelojPropioEnElCablePermiteCrearLaHuella)
{
    prueba::LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    prueba::CabeceraSerie c;
    c.tipo = QStringLiteral("NP");
    // This bit marks a clock with a fingerprint sensor; the second half repeats the test with it
    // cleared.
    c.flag = 0x40;
    // The header reaches the simulated clock only through this memory image, so it has to be
    // filled in first.
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 9));
    instalacion.PortNum = 7;
    const ModeloLectorHuella m = LeerModeloLectorHuella();
    // Fatal: without a successful reading the model and flag checked next would say nothing.
    ASSERT_TRUE(m.leido);
    EXPECT_EQ(m.modelo, QStringLiteral("NP"));
    // Model and flag together make a fingerprint clock; the model alone is not enough.
    EXPECT_TRUE(m.esHuella());
    TFormNuevaHuella d(db(), 57);
    PaginaCodigo(d);
    EXPECT_TRUE(d.BCrearHuella->isEnabled());
    EXPECT_TRUE(d.Label_info->text().isEmpty());
    d.reject();

    // The same model without the fingerprint flag: offered, then refused.
    c.flag = 0;
    // Changing the header variable does not touch the clock, so the image has to be built and
    // loaded again.
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 9));
    TFormNuevaHuella sinHuella(db(), 57);
    PaginaCodigo(sinHuella);
    // Still enabled, as the model is the same; the flag is examined when the button is pressed.
    EXPECT_TRUE(sinHuella.BCrearHuella->isEnabled());
    dialogos().limpiar();
    sinHuella.BCrearHuellaClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Esta opción no está disponible para el lector conectado."));
    // No code may remain in the box, or finishing would store a fingerprint that the clock does
    // not have.
    EXPECT_TRUE(sinHuella.e_codigo->text().isEmpty());
    sinHuella.reject();
}

// The whole enrolment on the system's own clock from the guards window: the
// clock takes the finger for 300000 + the guard's code, the wizard shows that
// number locked, and "Nueva" leaves one fingerprint row and one virtual point
// beside what the clock's screen stored (both statements are upserts).
TEST_F(HuellaRelojPropio, LaHuellaCreadaEnElRelojQuedaDelOperario)
{
    // The clock's image starts with no fingerprints, so the one found at the end can only come
    // from this enrolment.
    operario(57, QStringLiteral("Ana"));
    prueba::LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    prueba::CabeceraSerie c;
    c.tipo = QStringLiteral("NP");
    c.flag = 0x40;
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 9));
    instalacion.PortNum = 7;
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(57));
    TPestanasOperario& p = *f.pestanas;
    // Both are filled by the script and read after the wizard has closed, when its widgets can no
    // longer be asked. They outlive the click that runs the script, so capturing them by reference
    // works.
    QString codigo;
    bool soloLectura = false;
    dialogos().guiones << [&codigo, &soloLectura](QDialog& d) {
        auto& w = static_cast<TFormNuevaHuella&>(d);
        PaginaCodigo(w);
        w.BCrearHuellaClick();
        // Read between creation and finishing, while the box still shows what the clock step put
        // there.
        codigo = w.e_codigo->text();
        soloLectura = w.CodigoSoloLectura();
        w.BSiguienteClick();
        // If finishing was refused the wizard is closed here, so the test fails on its checks
        // instead of waiting for ever.
        if (w.result() != QDialog::Accepted)
            w.reject();
        return w.result();
    };
    p.BNuevaHuella->click();
    // 300000 plus guard 57. The clock's number and the virtual point are the same here, unlike the
    // providers with a typed code, where 12 and 200057 differ.
    EXPECT_EQ(codigo, QStringLiteral("300057"));
    EXPECT_TRUE(soloLectura);
    // The clock itself holds this one fingerprint, so the number in the wizard is the one really
    // enrolled.
    EXPECT_EQ(lector.huellas(), QList<quint32>{300057});
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps where worker = 57 and provider = 3 and code = 300057"
                                    " and provname = 'Korvanel BIO'")),
              1);
    // The check above finds the right row; this one shows that there is no second row with other
    // values, although the row is written twice.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workersfps")), 1);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where client = 0 and worker = 57 and reader = 0"
                                    " and button = 300057 and dtini = '1900-01-01'")),
              1);
    // The same pair of checks for the virtual point: the right one exists, and it is the only
    // assignment.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 1);
    EXPECT_EQ(Textos(p.arbol_huellas), QStringList{QStringLiteral("Korvanel BIO: código = 300057")});
    // The tab shows the new point without changing guard, so the lists were read again after the
    // wizard closed.
    EXPECT_TRUE(Textos(p.arbol_asignaciones).contains(QStringLiteral("Desde el día 01/01/1900, Punto: 300057 (Virtual - Huella)")));
}
}  // namespace
