// The presence filter's check-lists and the readings without assignment, on
// a real database built by the presence data generator, windows offscreen
// and every dialog scripted.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/presence/asigna_punto_lector.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/readers/identificacion.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/form_vista_previa.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Shorthand for the one shared dialog script. Messages, answers and pending scripts pile up in it
// until limpiar(), so each phase of a test clears it before counting messages or reading the last
// text.
DialogosGuionados& guion() { return DialogosGuionados::instancia(); }

// Runs the external pdftotext tool on the PDF. The final "-" sends the text to standard output,
// -layout keeps the report's columns together and the output is decoded as the UTF-8 asked for.
QString TextoDePdf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                          QStringLiteral("-")});
    // False when the tool could not be started as well as after 30 seconds. The empty text then
    // makes the callers' contains() checks fail, so a machine without pdftotext shows up as a
    // failed test, not a skipped one.
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the first column of the first row. No row at all gives -1, which cannot be mistaken for a
// real count of 0.
int Contar(const QString& sql)
{
    QSqlQuery q = Ejecutar(ConexionPrincipal(), sql);
    return Siguiente(q) ? q.value(0).toInt() : -1;
}

// Generator's master data (three guards with readers 500-502, four clients
// with points 10000-10003) plus a guard without reader, a disabled guard with
// a reader, a client without point and a disabled client with a point.
class DatosPresencia : public prueba::ConBaseDatos {
protected:
    // Resets the global settings and access profile, generates the master data and then adds the
    // four edge cases. The order matters: the extra rows get codes after the generated ones, and
    // their codes are kept in the members for the tests.
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before the database is used.
        if (HasFatalFailure())
            return;
        // Points the program's ini file into the test's temporary directory, so settings belong to
        // this test's run.
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        RegistrarVentanasPresencia();
        prueba::OpcionesDatosPresencia o;
        // One day with two visits per guard is enough here. The readings the tests add by hand
        // fall on this same 2 March 2026, so one day's period covers both kinds.
        o.desde = QDate(2026, 3, 2);
        o.dias = 1;
        o.visitasPorDia = 2;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error)) << error.toStdString();
        // Without generated readings the later checks could pass on an empty history, so the setup
        // stops here.
        ASSERT_GT(d_.lecturas, 0);
        // "returning code" hands back the key the database gave the row. This guard gets no
        // assignment, which is what must keep him off the filter's list.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into workers (name, disabled) values ('Sin lector', 'F') returning code", &sinLector_));
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into workers (name, disabled) values ('De baja', 'T') returning code", &deBaja_));
        // The arguments run client, worker, start date, reader, point, with 0 for whatever does
        // not apply. Here a disabled worker holds reader 700; two lines below a disabled client
        // holds point 19999.
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, deBaja_, QDate(2026, 1, 1), 700, 0));
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into clients (name, disabled) values ('Sin punto', 'F') returning code", &sinPunto_));
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into clients (name, disabled) values ('Cliente de baja', 'T') returning code", &cliBaja_));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), cliBaja_, 0, QDate(2026, 1, 1), 0, 19999));
    }
    // Settings and profile are globals that outlive the fixture. They go back to their defaults so
    // that a test which switched on access control does not affect the next one.
    void TearDown() override
    {
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        prueba::ConBaseDatos::TearDown();
    }

    // Walks the visible rows, not the stored ones, so rows hidden by the filter's boxes are left
    // out of the result.
    static QList<int> Codigos(const TModeloListaFiltro& m)
    {
        QList<int> r;
        for (int v = 0; v < m.visibles(); ++v)
            r << m.valor(v, QStringLiteral("code")).toInt();
        // Sorted by code so that a comparison does not depend on the order in which the list shows
        // its names.
        std::sort(r.begin(), r.end());
        return r;
    }

    // Codes, device serial and services the generator created; filled by SetUp and used as the
    // expected values.
    prueba::DatosPresencia d_;
    int sinLector_ = 0, deBaja_ = 0, sinPunto_ = 0, cliBaja_ = 0;
};

// Takes one filter dialog through its lists, combos, rebuild, validation and management buttons.
// The steps build on each other: ticks and rows left by one block are the starting point of the
// next, so reordering them changes the expected counts.
TEST_F(DatosPresencia, ElFiltroListaSoloOperariosConLectorYClientesConPunto)
{
    TFormFiltroPresencia f(db());
    // Compared with the sorted result of Codigos, so these lists must come from the generator in
    // ascending order of code.
    QList<int> operarios(d_.operarios.begin(), d_.operarios.end());
    QList<int> clientes(d_.clientes.begin(), d_.clientes.end());
    EXPECT_EQ(Codigos(*f.modeloOp), operarios);
    EXPECT_EQ(Codigos(*f.modeloCli), clientes);
    EXPECT_EQ(f.Label_numop->text(), QStringLiteral("3 operarios selecc."));
    EXPECT_EQ(f.Label_numcli->text(), QStringLiteral("4 clientes selecc."));
    EXPECT_FALSE(f.OperarioTomado(sinLector_));
    EXPECT_FALSE(f.ClienteTomado(sinPunto_));
    // The disabled ones are listed but hidden, and never taken.
    EXPECT_EQ(f.tListaOp.filas.size(), 4);
    // The four generated clients plus the disabled one with a point. "Sin punto" is not even
    // stored, whereas the disabled client is stored and hidden; the guards' 4 is built the same
    // way, 3 + 1.
    EXPECT_EQ(f.tListaCli.filas.size(), 5);
    EXPECT_FALSE(f.OperarioTomado(deBaja_));
    f.Check_op_baja->setChecked(true);
    EXPECT_TRUE(Codigos(*f.modeloOp).contains(deBaja_));
    // Showing the disabled guard and hiding him again must leave him out of the selection.
    f.Check_op_baja->setChecked(false);
    EXPECT_FALSE(f.OperarioTomado(deBaja_));
    // The guard combo lists the enabled guards with a reader.
    EXPECT_EQ(f.combo_oper->count(), 4);
    EXPECT_EQ(f.combo_cli->count(), 5);

    // Choosing a guard ticks that guard alone; "(Todos)" ticks them all again.
    f.combo_oper->setCurrentIndex(f.combo_oper->findData(d_.operarios[1]));
    EXPECT_FALSE(f.OperarioTomado(d_.operarios[0]));
    EXPECT_TRUE(f.OperarioTomado(d_.operarios[1]));
    EXPECT_EQ(f.Label_numop->text(), QStringLiteral("1 operarios selecc."));
    // A rebuild keeps the ticks; a guard new on the rebuild comes unticked.
    int nuevo = 0;
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into workers (name, disabled) values ('Nuevo', 'F') returning code", &nuevo));
    // The reader is what brings the new guard into the list; with the workers row alone he would
    // be missing, like "Sin lector".
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, nuevo, QDate(2026, 1, 1), 800, 0));
    f.CrearTemporalOperarios();
    EXPECT_TRUE(Codigos(*f.modeloOp).contains(nuevo));
    EXPECT_FALSE(f.OperarioTomado(nuevo));
    EXPECT_TRUE(f.OperarioTomado(d_.operarios[1]));
    EXPECT_FALSE(f.OperarioTomado(d_.operarios[0]));
    f.combo_oper->setCurrentIndex(0);
    // Three generated guards plus the new one. Going back to entry 0 also ticks the guard that the
    // rebuild had brought in unticked.
    EXPECT_EQ(f.ContarOperariosSeleccionados(), 4);

    // "Consultar": no guard ticked comes first; a long period asks.
    f.SeleccionarTodos(true, false);
    // The first argument picks the list and the second is the tick to set, so these two calls
    // leave both lists empty.
    f.SeleccionarTodos(false, false);
    guion().limpiar();
    f.BConsultarClick();
    // Both lists are empty, yet a single message is expected: the check stops at the guards.
    ASSERT_EQ(guion().mensajes.size(), 1);
    EXPECT_TRUE(guion().ultimoTexto().startsWith(QStringLiteral("No hay ningún operario seleccionado.")));
    f.SeleccionarTodos(true, true);
    f.SeleccionarTodos(false, true);
    // From 1 January to 2 March 2026 there are 31 + 28 + 1 = 60 days, a period that still goes
    // through without the question.
    f.editfechaI->setDate(QDate(2026, 1, 1));
    f.editfechaF->setDate(QDate(2026, 3, 2));   // 60 days: nothing asked
    guion().limpiar();
    f.BConsultarClick();
    EXPECT_TRUE(guion().mensajes.isEmpty());
    // The dialog was never executed; BConsultarClick itself sets the result.
    EXPECT_EQ(f.result(), QDialog::Accepted);

    // Without a guards window to open the option says so; the capturer is refused first.
    guion().limpiar();
    TFormFiltroPresencia::AbrirOperarios() = nullptr;
    f.BGestionarOp->click();
    EXPECT_EQ(guion().ultimoTexto(), QStringLiteral("No disponible todavía"));
    // Access control and the capturer's profile go together here: the refusal is expected in place
    // of the "not available" text that the guards' button gave with the administrator.
    Configuracion().check_acceso = true;
    perfil_acceso = CAPTURADOR;
    f.BGestionarCli->click();
    EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
    // Once the window exists, the list is rebuilt when it returns.
    perfil_acceso = OPERADOR;
    int abierto = -1;
    // Stands in for the guards window. It notes the code it receives and gives "Sin lector" a
    // reader while it is "open", so his later appearance in the list can come only from the
    // rebuild after the call.
    TFormFiltroPresencia::AbrirOperarios() = [&](int operario) {
        abierto = operario;
        prueba::InsertarAsignacion(db(), 0, sinLector_, QDate(2026, 1, 1), 801, 0);
    };
    // The button works on the current row of the grid, so one has to be set before the click.
    f.gridOp->setCurrentIndex(f.modeloOp->index(0, 1));
    f.BGestionarOp->click();
    // The hook is static and its lambda refers to locals of this test. It must be emptied before
    // they go out of scope, or a later call would use dangling references.
    TFormFiltroPresencia::AbrirOperarios() = nullptr;
    // Row 0 is read after the rebuild, so this relies on the added guard not being placed first in
    // the list.
    EXPECT_EQ(abierto, f.modeloOp->valor(0, QStringLiteral("code")).toInt());
    EXPECT_TRUE(Codigos(*f.modeloOp).contains(sinLector_));
}

// Follows an unowned reader from the question through the list, the printout and the assignment
// down to the row in assigns. The dialogs open nested: the list form is still running while the
// preview and the assignment dialog run their own scripts.
TEST_F(DatosPresencia, UnLectorSinPropietarioSeListaImprimeYAsigna)
{
    // Reader 999 is nobody's; reader 501 touches a point nobody holds, by hand.
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 999, prueba::kPrimerPuntoCliente, QDateTime(QDate(2026, 3, 2), QTime(9, 30))));
    // The last argument marks the reading as typed by hand. Reader 501 has an owner and point
    // 77777 has none, so this reading counts as one unowned point and adds no unowned reader.
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 501, 77777, QDateTime(QDate(2026, 3, 2), QTime(9, 40)), 0, true));
    const QDateTime desde(QDate(2026, 3, 2), QTime(0, 0)), hasta(QDate(2026, 3, 2), QTime(23, 59, 59));

    // Answering No: nothing is shown and the caller does not analyse again.
    guion().respuestas = {RespuestaMensaje::No};
    // False tells the caller that nothing changed in the assignments or the history.
    EXPECT_FALSE(ComprobarLecturasSinAsignar(tcPres, desde, hasta));
    ASSERT_EQ(guion().mensajes.size(), 1);
    EXPECT_TRUE(guion().ultimoTexto().contains(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?")));
    EXPECT_TRUE(guion().dialogosEjecutados.isEmpty());

    guion().limpiar();
    guion().respuestas = {RespuestaMensaje::Si};
    QString pdf;
    const QString rutaPdf = tmp_.path() + QStringLiteral("/sin_asignar.pdf");
    // Scripts are taken in the order the dialogs open: the list first, then the preview from
    // BImprimir, then the assignment dialog from AsignarLector. Swapping the two clicks below
    // means swapping the scripts too.
    guion().guiones = {
        [&](QDialog& d) {
            // A cast to a reference throws std::bad_cast when another type of dialog opens, so a
            // script cannot go on working on the wrong form.
            auto& f = dynamic_cast<TForm_puntos_mal&>(d);
            // 77777 is the point and 999 the reader. Reader 999 touched the first client's point,
            // which has an owner, so that reading does not raise this count.
            EXPECT_EQ(f.Puntos(), 1);
            EXPECT_EQ(f.Lectores(), 1);
            EXPECT_EQ(f.barra_estado->text(), QStringLiteral("Hay 1 puntos y 1 lectores no asignados."));
            // Under tcPres points belong to clients and readers to guards; the schedule test
            // further down expects the opposite texts.
            EXPECT_EQ(f.AsignarPunto->text(), QStringLiteral("Asignar punto a un cliente"));
            EXPECT_EQ(f.AsignarLector->text(), QStringLiteral("Asignar lector a un operario"));
            EXPECT_TRUE(f.AsignarPuntoServicio->isEnabled());
            EXPECT_EQ(f.arbolPuntos->topLevelItem(0)->child(0)->text(0),
                      QStringLiteral("02/03/2026 09:40:00, leído por el lector 501"));
            // The readers page printed.
            EXPECT_TRUE(f.IrALector(999));
            // IrALector leaves reader 999 as the current item, and the print, delete and assign
            // steps that follow act on that position.
            EXPECT_EQ(f.arbolLectores->currentItem()->text(0), QStringLiteral("999"));
            // The preview's script runs inside this click, so the PDF text is already read when
            // the click returns.
            f.BImprimir->click();
            // Its reading was not typed by hand: it cannot be deleted.
            f.EliminarLectura->trigger();
            EXPECT_EQ(guion().ultimoTexto(),
                      QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada."));
            // Bound to the first guard.
            f.AsignarLector->trigger();
            EXPECT_TRUE(f.recalcular);
            // The reader leaves the tree as soon as it has an owner, without reopening the form.
            EXPECT_EQ(f.Lectores(), 0);
            // Closing as rejected does not cancel the assignment already written: the outer call
            // still returns true, in line with recalcular.
            return int(QDialog::Rejected);
        },
        [&](QDialog& d) {
            auto& p = dynamic_cast<TPrevForm&>(d);
            // The report has to be generated before it can be exported.
            EXPECT_TRUE(p.Generar());
            EXPECT_TRUE(p.informe()->exportarPDF(rutaPdf));
            pdf = TextoDePdf(rutaPdf);
            return int(QDialog::Rejected);
        },
        [&](QDialog& d) {
            auto& a = dynamic_cast<TFormAsignaPuntoLector&>(d);
            // 1 stands for assigning a reader; the schedule test below gets 0 when assigning a
            // point.
            EXPECT_EQ(a.Opcion(), 1);
            EXPECT_EQ(a.PuntoLector->text(), QStringLiteral("999"));
            // The proposed start date is the day of the reading, so the new assignment covers it.
            EXPECT_EQ(a.fecha_asign->date(), QDate(2026, 3, 2));
            EXPECT_EQ(a.BNuevo->text(), QStringLiteral("Nuevo operario"));
            a.combo_cliop->setCurrentIndex(a.combo_cliop->findData(d_.operarios[0]));
            a.BAsignar->click();
            return a.result();
        },
    };
    EXPECT_TRUE(ComprobarLecturasSinAsignar(tcPres, desde, hasta));
    // An empty queue proves that the three dialogs did open; a dialog that never appeared would
    // leave its script, and its checks, unused.
    EXPECT_TRUE(guion().guiones.isEmpty());
    EXPECT_TRUE(pdf.contains(QStringLiteral("Lectores no asignados"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Lector no asignado"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("999"))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QStringLiteral("Página : 1"))) << pdf.toStdString();
    // The count without further conditions comes first, so a second, wrong row for reader 999
    // would be noticed even if the right one exists.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from assigns where reader = 999")), 1);
    // Client 0 marks the row as a guard's. Firebird reads a date written with dots as
    // day.month.year, so '2.3.2026' is 2 March.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from assigns where reader = 999 and worker = %1 and client = 0 "
                                    "and dtini = '2.3.2026'").arg(d_.operarios[0])),
              1);
}

// Runs the same reading through the list twice, first without the assignments right and then with
// it, so the right is the one thing that separates refusal from deletion.
TEST_F(DatosPresencia, AsignarYBorrarPidenElDerechoDeAsignaciones)
{
    // Marked as typed by hand, so the refusal to delete it below cannot be blamed on the reading's
    // origin.
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 501, 77777, QDateTime(QDate(2026, 3, 2), QTime(9, 40)), 0, true));
    const QDateTime desde(QDate(2026, 3, 2), QTime(0, 0)), hasta(QDate(2026, 3, 2), QTime(23, 59, 59));
    // An operator with the presence right but without the assignments right.
    Configuracion().check_acceso = true;
    Configuracion().derechos.insert(QStringLiteral("check_op_presencia"), true);
    Configuracion().derechos.insert(QStringLiteral("check_op_asignaciones"), false);
    perfil_acceso = OPERADOR;
    guion().respuestas = {RespuestaMensaje::Si};
    guion().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TForm_puntos_mal&>(d);
        EXPECT_TRUE(f.IrAPunto(77777, 0));
        f.AsignarPunto->trigger();
        EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
        f.EliminarLectura->trigger();
        EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
        f.AsignarPuntoServicio->trigger();
        EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
        // isVisibleTo asks whether the panel would show if the form were shown, so the answer does
        // not depend on the dialog being on screen.
        EXPECT_FALSE(f.Panel_servicio->isVisibleTo(&f));
        EXPECT_FALSE(f.recalcular);
        return int(QDialog::Rejected);
    }};
    // Three refused actions leave nothing changed, hence false although the list was opened.
    EXPECT_FALSE(ComprobarLecturasSinAsignar(tcPres, desde, hasta));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from assigns where button = 77777")), 0);
    // The database is checked as well as the messages: the reading must still be there after the
    // refusal.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from hcaps where button = 77777")), 1);

    // With the right, the manual reading is deleted after the question.
    Configuracion().derechos.insert(QStringLiteral("check_op_asignaciones"), true);
    guion().limpiar();
    // Two answers in order: the first to the offer to show the list, the second to the question
    // before deleting.
    guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::Si};
    guion().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TForm_puntos_mal&>(d);
        EXPECT_TRUE(f.IrAPunto(77777, 0));
        f.EliminarLectura->trigger();
        EXPECT_EQ(guion().ultimoTexto(), QStringLiteral("¿Desea eliminar del histórico la lectura seleccionada?"));
        // The point disappears because the deleted reading was the one that had put it in the
        // tree.
        EXPECT_EQ(f.Puntos(), 0);
        return int(QDialog::Rejected);
    }};
    // A deletion changes the history, so it asks for a new analysis just as an assignment does.
    EXPECT_TRUE(ComprobarLecturasSinAsignar(tcPres, desde, hasta));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from hcaps where button = 77777")), 0);
    // Nothing left: nothing asked.
    guion().limpiar();
    // Reader 501 and the generated readings have owners, so the check returns before asking.
    EXPECT_FALSE(ComprobarLecturasSinAsignar(tcPres, desde, hasta));
    EXPECT_TRUE(guion().mensajes.isEmpty());
}

// Drives the form directly, without ComprobarLecturasSinAsignar, to compare both kinds of
// consultation. The first form lives in its own block, so it is destroyed before the presence form
// is built.
TEST_F(DatosPresencia, EnHorariosElPuntoVaAUnOperarioYEnPresenciaAUnServicio)
{
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 501, 77777, QDateTime(QDate(2026, 3, 2), QTime(9, 40))));
    const QDateTime desde(QDate(2026, 3, 2), QTime(0, 0)), hasta(QDate(2026, 3, 2), QTime(23, 59, 59));
    {
        TForm_puntos_mal f(db());
        f.fhini = desde;
        f.fhfin = hasta;
        guion().limpiar();
        // Preparar refuses to work until TipoConsulta is set. After that the order is type, Abrir,
        // Preparar, in both halves of the test.
        EXPECT_FALSE(f.Preparar());
        EXPECT_EQ(guion().ultimoTexto(), QStringLiteral("No se ha definido el tipo de consulta."));
        f.TipoConsulta = tcHor;
        f.Abrir();
        EXPECT_TRUE(f.Preparar());
        // In schedule control the roles are swapped: guards carry points and clients have fixed
        // readers.
        EXPECT_EQ(f.AsignarPunto->text(), QStringLiteral("Asignar punto a un operario"));
        EXPECT_EQ(f.AsignarLector->text(), QStringLiteral("Asignar lector a un cliente"));
        EXPECT_FALSE(f.AsignarPuntoServicio->isEnabled());
        EXPECT_TRUE(f.IrAPunto(77777));
        guion().guiones = {[&](QDialog& d) {
            auto& a = dynamic_cast<TFormAsignaPuntoLector&>(d);
            EXPECT_EQ(a.Opcion(), 0);
            EXPECT_EQ(a.BNuevo->text(), QStringLiteral("Nuevo operario"));
            a.combo_cliop->setCurrentIndex(a.combo_cliop->findData(d_.operarios[2]));
            // One day before the reading, so the dtini of 1 March checked below proves that the
            // dialog's date is stored and not the reading's.
            a.fecha_asign->setDate(QDate(2026, 3, 1));
            a.BAsignar->click();
            return a.result();
        }};
        // Opens the assignment dialog, whose script was queued just before; the tree is already
        // refreshed when the call returns.
        f.AsignarPunto->trigger();
        EXPECT_TRUE(f.recalcular);
        EXPECT_EQ(f.Puntos(), 0);
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from assigns where button = 77777 and worker = %1 and client = 0 "
                                        "and reader = 0 and dtini = '1.3.2026'").arg(d_.operarios[2])),
                  1);
    }
    // Presence: another unowned point goes to a service.
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, 501, 88888, QDateTime(QDate(2026, 3, 2), QTime(9, 50))));
    // Point 77777 now has an owner since 1 March, so 88888 alone is pending and assigning it must
    // bring the count to 0.
    TForm_puntos_mal f(db());
    f.fhini = desde;
    f.fhfin = hasta;
    f.TipoConsulta = tcPres;
    f.Abrir();
    ASSERT_TRUE(f.Preparar());
    EXPECT_TRUE(f.AsignarPuntoServicio->isEnabled());
    EXPECT_TRUE(f.IrAPunto(88888));
    // The service is chosen in a panel inside the form, so no dialog script is queued for this
    // step.
    f.AsignarPuntoServicio->trigger();
    EXPECT_TRUE(f.Panel_servicio->isVisibleTo(&f));
    f.BAsignar->click();   // nothing chosen: stays open
    EXPECT_TRUE(f.Panel_servicio->isVisibleTo(&f));
    f.combo_servicio->setCurrentIndex(f.combo_servicio->findData(d_.servicios[1]));
    f.BAsignar->click();
    EXPECT_FALSE(f.Panel_servicio->isVisibleTo(&f));
    EXPECT_TRUE(f.recalcular);
    EXPECT_EQ(f.Puntos(), 0);
    // A service's points are kept in servicebuttons, not in assigns.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from servicebuttons where button = 88888 and service = %1").arg(d_.servicios[1])), 1);
}

// Calls the assignment dialog through its request structure, which carries the question in and the
// chosen owner out: codigo and nombreDestino are read from it after the call.
TEST_F(DatosPresencia, ElDialogoDeAsignacionCreaElClienteSinDerechoYValidaElNumero)
{
    PeticionAsignacion p;
    p.paraCliente = true;
    p.numero = 77777;
    p.nombre = QStringLiteral("Punto 77777");
    // One existing client is offered and deliberately left unchosen; the owner will be the one
    // created from the dialog.
    p.destinos = {{d_.clientes[0], QStringLiteral("Cliente 1")}};
    p.etiqueta = QStringLiteral("Seleccione el cliente al que desea asignar el punto");
    p.textoNuevo = QStringLiteral("Nuevo cliente");
    p.fecha = QDate(2026, 3, 2);
    // An operator without any right may create the client inline.
    Configuracion().check_acceso = true;
    perfil_acceso = OPERADOR;
    // Two scripts: the second answers the name question that BNuevo opens, and runs while the
    // first is still in the middle of that click.
    guion().guiones = {[&](QDialog& d) {
        auto& a = dynamic_cast<TFormAsignaPuntoLector&>(d);
        // Text that is not a number is refused with a message, and the dialog stays usable for the
        // next attempt.
        a.PuntoLector->setText(QStringLiteral("abc"));
        a.BAsignar->click();
        EXPECT_EQ(guion().ultimoTexto(),
                  QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto."));
        a.PuntoLector->setText(QStringLiteral("77777"));
        a.BAsignar->click();   // no owner chosen: stays
        EXPECT_NE(a.result(), QDialog::Accepted);
        a.BNuevo->click();
        // The client just created becomes the chosen destination, so BAsignar can be accepted at
        // once.
        EXPECT_EQ(a.NombreDestino(), QStringLiteral("Almacén Nuevo"));
        a.BAsignar->click();
        return a.result();
    },
                       [](QDialog& d) {
                           auto& pregunta = dynamic_cast<TFormPregunta&>(d);
                           EXPECT_EQ(pregunta.windowTitle(), QStringLiteral("Nuevo cliente"));
                           EXPECT_EQ(pregunta.mensaje->text(), QStringLiteral("Nombre:"));
                           pregunta.respuesta->setText(QStringLiteral("Almacén Nuevo"));
                           return int(QDialog::Accepted);
                       }};
    EXPECT_TRUE(AbrirAsignaPuntoLector(p));
    EXPECT_EQ(p.nombreDestino, QStringLiteral("Almacén Nuevo"));
    // Looks up by the code returned in the request, which ties that code to the row really
    // inserted.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from clients where code = %1 and name = 'Almacén Nuevo'").arg(p.codigo)), 1);

    // The capturer is refused; "Leer número" with nothing on the interface
    // leaves the number as it was.
    perfil_acceso = CAPTURADOR;
    guion().limpiar();
    // Shortens the wait for a reading to one counted second of 50 ms, so the test does not sit
    // through the normal time.
    preparar_obtener_id = [](TFormObtenerID& o) {
        o.segundosInterfaz = 1;
        o.msPorSegundo = 50;
    };
    guion().guiones = {[&](QDialog& d) {
        auto& a = dynamic_cast<TFormAsignaPuntoLector&>(d);
        a.BNuevo->click();
        EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
        a.PuntoLector->setText(QStringLiteral("15"));
        // The port number is a global. It is set just for this click and put back to 0 straight
        // after it.
        instalacion.PortNum = 3;
        a.BCapturar->click();
        instalacion.PortNum = 0;
        // Still the text of the refused BNuevo: the failed capture adds no message of its own.
        EXPECT_EQ(guion().ultimoTexto(), kTextoAccesoDenegado);
        EXPECT_EQ(a.PuntoLector->text(), QStringLiteral("15"));
        return int(QDialog::Rejected);
    }};
    EXPECT_FALSE(AbrirAsignaPuntoLector(p));
    // The hook is global too; left in place it would shorten the wait for later tests.
    preparar_obtener_id = nullptr;
}

}  // namespace

namespace {

// The generator with a target writes exactly that many readings, all of them
// owned, and the same seed gives the same readings.
class GeneradorPresencia : public prueba::ConBaseDatos {};

// Generates once with a target, checks counts and ownership in SQL, then generates again on a
// fresh copy with the same options and compares the first readings.
TEST_F(GeneradorPresencia, UnObjetivoDeLecturasSeCumpleYTodasTienenPropietario)
{
    prueba::OpcionesDatosPresencia o;
    o.semilla = 7;
    o.operarios = 5;
    o.clientes = 6;
    o.dias = 10;
    o.lecturasObjetivo = 3000;
    prueba::DatosPresencia d;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d, error)) << error.toStdString();
    EXPECT_EQ(d.lecturas, 3000);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from hcaps")), 3000);
    // The queries span the whole of March 2026, so the generated days must fall inside it. If they
    // did not, this 0 would mean nothing, but the minimum number of entries below would fail.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from nassign('1.3.2026 00:00:00', '31.3.2026 23:59:59')")), 0);
    // Every visit closes (cut or client) but the last one, which the target may cut short.
    const int entradas = Contar(QStringLiteral("select count(*) from regs4pc('1.3.2026 00:00:00', '31.3.2026 23:59:59', 0, 0) where rtype = 'I'"));
    const int salidas = Contar(QStringLiteral("select count(*) from regs4pc('1.3.2026 00:00:00', '31.3.2026 23:59:59', 0, 0) where rtype = 'O'"));
    // A floor that keeps the two comparisons below from passing on an empty result.
    EXPECT_GT(entradas, 900);
    // With 1000 entries, the exits may be 999 or 1000: one visit at most can be left open by the
    // target, and no exit may exist without its entry.
    EXPECT_GE(salidas, entradas - 1);
    EXPECT_LE(salidas, entradas);
    // Ordering by time and then reader settles ties between guards who read at the same moment,
    // which a comparison of two databases needs.
    QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select first 5 reader, button, localdatetime from hcaps order by localdatetime, reader"));
    QStringList primeras;
    while (Siguiente(q))
        primeras << q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toDateTime().toString(Qt::ISODate);

    // Same seed on a fresh database: the same readings.
    prueba::CerrarConexiones({kConexionPrincipal});
    const QString otra = tmp_.path() + QStringLiteral("/otra.fdb");
    prueba::CopiarBaseDatos(otra);
    QString e2;
    // Opened under the same connection name, so ConexionPrincipal() and the queries below now read
    // the new database.
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, otra, e2)) << e2.toStdString();
    prueba::DatosPresencia d2;
    // The same options object is passed again, seed included; changing it between the two runs
    // would break the comparison.
    ASSERT_TRUE(prueba::GenerarDatosPresencia(ConexionPrincipal(), o, d2, error)) << error.toStdString();
    QSqlQuery q2 = Ejecutar(ConexionPrincipal(), QStringLiteral("select first 5 reader, button, localdatetime from hcaps order by localdatetime, reader"));
    QStringList otras;
    while (Siguiente(q2))
        otras << q2.value(0).toString() + " " + q2.value(1).toString() + " " + q2.value(2).toDateTime().toString(Qt::ISODate);
    EXPECT_EQ(otras, primeras);
}

}  // namespace
