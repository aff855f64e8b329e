// The Oltamar wizard and the worker identification, offscreen, on an
// Oltamar database.
#include "korgestor/services/form_identificar_oper.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "shared/tiempo.h"
#include "tests/support/esperar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTest>
#include <QTreeWidget>

namespace gestor {
namespace {

// Drives the service wizard, its phone dialog and the worker identification dialog through their
// handlers and widgets, against a database that the fixture opens and closes around each test. A
// test queues a closure in the shared DialogosGuionados instance for a dialog it expects, and
// answers for the message boxes, and only then triggers the step that opens them. Results are read
// back from the page index, the wizard's phone, worker and day lists, the summary text and the
// recorded messages. Because that instance is shared, message counts and "last text" checks depend
// on what ran before, hence the calls to limpiar between steps.
QTime HOl(int h, int m = 0) { return QTime(h, m); }

// Gives each test one client with two phones and a factory for wizards whose administrator
// question is answered from a flag and counted. Wizards hold a callback into the fixture, so they
// must not outlive it; the tests keep them in local unique_ptrs.
class AsistenteOL : public BaseServicios, public ::testing::Test {
protected:
    void SetUp() override
    {
        AbrirBase(quorvex::M);
        // The base must be open before this insert. The spaces in the first phone matter:
        // AgregarTodosYBorrarTelefono expects it back as 910000001.
        cliente = Cliente(QStringLiteral("Oficinas Sur"), QStringLiteral("91 000 00 01"), QStringLiteral("910000002"));
    }
    void TearDown() override { CerrarBase(); }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }

    // A new wizard as the main window opens it, shown (lists loaded).
    std::unique_ptr<TFormServicioOL> nuevo(qint16 dias = 1)
    {
        auto f = std::make_unique<TFormServicioOL>();
        f->cliente = cliente;
        // This is a bit mask, not a day number: 1 ticks day 1, 2 ticks day 2 and 4 ticks day 3. Up
        // to day 2 the mask and the number look the same, so a new test for day 3 must pass 4.
        f->dias = dias;
        f->label_cliente->setText(QStringLiteral("Oficinas Sur"));
        // Counting the questions lets a test prove both that the administrator was asked and that
        // an earlier check stopped the wizard before asking.
        f->ComprobarAdministrador = [this] {
            ++preguntasAdministrador;
            return administrador;
        };
        // Client and days have to be set by now, since this call loads the lists and ticks the
        // weekdays from them.
        f->FormShow();
        return f;
    }
    void horas(TFormServicioOL& f, QTime a, QTime b)
    {
        // Only the times are set. The wizard works out the date of the end itself, moving it to
        // tomorrow when the end hour is earlier than the start.
        f.hora_ini->setTime(a);
        f.hora_fin->setTime(b);
    }
    // Adds a contact (0) or alert (1) entry through the phone dialog.
    void agregar(TFormServicioOL& f, int tipo, const QString& tel, const QString& nombre = QStringLiteral("x"))
    {
        d().guiones << [tel, nombre](QDialog& dlg) {
            // The cast is unchecked, so scripts must be queued in the order in which the dialogs
            // will open; a script that met another dialog class would be undefined behaviour.
            auto& t = static_cast<TFormTel&>(dlg);
            t.numero->setText(tel);
            t.nombre->setText(nombre);
            t.BAceptarClick();
            return t.result();
        };
        // The dialog opens inside this call, so the script above has to be queued first. The
        // strings are captured by value, and the script's return value stands for the dialog's
        // result.
        f.CreaTelefono(false, tipo);
    }
    int Operario(const QString& nombre, const QString& movil = {})
    {
        // This resolves to the base class overload that takes SQL and parameters; without the
        // using declaration below, the wizard factory of the same name would hide it. An empty
        // mobile is stored as NULL, not as an empty string.
        return nuevo(QStringLiteral("insert into workers (name, tel2, disabled) values (?, ?, 'F') returning code"),
                     {nombre, movil.isEmpty() ? QVariant() : QVariant(movil)});
    }
    using BaseServicios::nuevo;

    int cliente = 0;
    int preguntasAdministrador = 0;
    bool administrador = true;
};

// Checks the limits that the wizard applies to hours, and which page refuses to be left with which
// message. The steps share one wizard, so each starts from the hours and days the previous one
// left.
TEST_F(AsistenteOL, DiasHorasYPaginas)
{
    auto f = nuevo(2);   // Tuesday selected in the main window
    for (int d = 1; d <= 7; ++d)
        EXPECT_EQ(f->Check_dia[d - 1]->isChecked(), d == 2) << d;
    EXPECT_TRUE(f->check_calend_cliente->isEnabled());
    EXPECT_FALSE(f->BFinalizar->isEnabled());

    // 22:00 to 06:00: the end falls tomorrow, an 8-hour window.
    horas(*f, HOl(22), HOl(6));
    // Ten hours do not fit the 8-hour window from 22:00 to 06:00, so the value is cut to 08:00
    // below.
    f->duracion->setTime(HOl(10));
    f->check_hl->setChecked(true);
    f->hora_limite->setTime(HOl(23));
    EXPECT_EQ(f->hora_fin->date(), QDate::currentDate().addDays(1));
    // The length is a fraction of a day: 8 hours is 0.3333, and times 24 gives 8.0. The tolerance
    // absorbs the rounding of the division.
    EXPECT_NEAR(f->LongitudVentana() * 24.0, 8.0, 1e-9);
    EXPECT_EQ(f->duracion->time(), HOl(8));
    EXPECT_EQ(f->hora_limite->time(), HOl(23));
    // 23:00 was inside the window and stayed, although it is a later clock time than the end.
    // 07:00 is past the end, so it is drawn back to 06:00.
    f->hora_limite->setTime(HOl(7));
    EXPECT_EQ(f->hora_limite->time(), HOl(6));

    // Equal hours cannot leave page 1 nor finish.
    f->IrAPagina(TFormServicioOL::PagHorario);
    horas(*f, HOl(8), HOl(8));
    f->BSiguienteClick();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagHorario));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("Las horas de inicio y fin son iguales ó incorrectas."));
    // The same text is expected again, so the old message is dropped to prove that the finish
    // button raises its own.
    d().limpiar();
    f->BFinalizarClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("Las horas de inicio y fin son iguales ó incorrectas."));
    EXPECT_NE(f->result(), int(QDialog::Accepted));
    // The hours are checked before the administrator is asked, so a wrong window costs no password
    // prompt.
    EXPECT_EQ(preguntasAdministrador, 0);

    // Page 0: no weekday; the one-date option unticks the weekdays.
    f->IrAPagina(TFormServicioOL::PagNombreDias);
    f->BSelNingunoClick();
    f->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("Debe haber al menos un día seleccionado."));
    f->BSelTodosClick();
    f->opcion_fecha->setChecked(true);
    EXPECT_EQ(f->NumDiasMarcados(), 0);
    // With the weekdays unticked, yesterday's date is what stops the page: the message is about
    // the date, not about missing weekdays.
    f->fecha->setDate(QDate::currentDate().addDays(-1));
    f->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("Fecha incorrecta"));
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagNombreDias));
    // The switch works in the other direction too: ticking a weekday by hand brings back the
    // weekday option.
    f->Check_dia[3]->click();
    EXPECT_TRUE(f->opcion_dias->isChecked());
}

TEST_F(AsistenteOL, UnaFechaTerminaConAmbosBotonesYSiempreConElAdministrador)
{
    // Each pass uses a fresh wizard and ends it with a different button, so both paths must apply
    // the same checks in the same order.
    for (const bool desdeResumen : {false, true}) {
        auto f = nuevo();
        f->opcion_fecha->setChecked(true);
        horas(*f, HOl(9), HOl(13));
        f->fecha->setDate(QDate::currentDate().addDays(-1));
        // Jumping straight to the summary does not validate the past date, so the finish step has
        // to catch it.
        f->IrAPagina(TFormServicioOL::PagResumen);
        EXPECT_TRUE(f->BFinalizar->isEnabled());
        EXPECT_EQ(f->BSiguiente->text(), QStringLiteral("Finalizar"));
        auto terminar = [&] { desdeResumen ? f->BSiguienteClick() : f->BFinalizarClick(); };
        terminar();
        EXPECT_EQ(d().ultimoTexto(), QStringLiteral("Fecha incorrecta")) << desdeResumen;
        EXPECT_EQ(d().mensajes.last().icono, IconoMensaje::Error);
        EXPECT_NE(f->result(), int(QDialog::Accepted));
        f->fecha->setDate(QDate::currentDate());
        // A refused administrator password keeps the wizard open on both paths.
        preguntasAdministrador = 0;
        administrador = false;
        terminar();
        EXPECT_EQ(preguntasAdministrador, 1) << desdeResumen;
        EXPECT_NE(f->result(), int(QDialog::Accepted));
        administrador = true;
        terminar();
        EXPECT_EQ(f->result(), int(QDialog::Accepted)) << desdeResumen;
        // One question for the refused try and one for the accepted try; the counter was reset
        // after the date error.
        EXPECT_EQ(preguntasAdministrador, 2);
    }
}

// The summary of a new service shows one "Finalizar", not two side by side;
// the wizard's own finish button comes back on the other pages.
TEST_F(AsistenteOL, UnSoloFinalizarEnElResumen)
{
    auto f = nuevo();
    horas(*f, HOl(9), HOl(13));
    // Lists by object name the visible buttons captioned "Finalizar", since two of them can carry
    // that caption. isHidden reads the button's own flag, whereas isVisible would also be false
    // whenever the window is not on screen.
    const auto finalizar = [&f] {
        QStringList r;
        for (QPushButton* b : {f->BCancelar, f->BAnterior, f->BSiguiente, f->BFinalizar})
            if (!b->isHidden() && b->text() == QStringLiteral("Finalizar"))
                r << b->objectName();
        return r;
    };
    f->IrAPagina(TFormServicioOL::PagResumen);
    EXPECT_EQ(finalizar(), QStringList{"BSiguiente"});
    f->IrAPagina(TFormServicioOL::PagNombreDias);
    EXPECT_EQ(finalizar(), QStringList{"BFinalizar"});
    // An edited service keeps its "Guardar" beside the summary's "Finalizar".
    f->BFinalizar->setText(QStringLiteral("Guardar"));
    // Only the caption differs from the first visit to the summary, so the caption decides whether
    // the wizard hides this button.
    f->IrAPagina(TFormServicioOL::PagResumen);
    EXPECT_FALSE(f->BFinalizar->isHidden());
}

TEST_F(AsistenteOL, TelefonosDeContactoContraOtrosServicios)
{
    const int otro = Cliente(QStringLiteral("Vecino"));
    Telefono(Servicio(otro, 1, QStringLiteral("Limpieza"), HOl(8), HOl(12), false), QStringLiteral("600100001"));
    Telefono(Servicio(otro, 1, QStringLiteral("Mantenimiento"), HOl(8), HOl(12), false), QStringLiteral("600100002"));
    auto f = nuevo(1);
    // 09:00 to 10:00 lies inside the 08:00 to 12:00 of both neighbour services on weekday 1, and
    // that overlap makes their phones clash.
    horas(*f, HOl(9), HOl(10));
    // The phone dialog already refuses a clashing phone.
    d().guiones << [](QDialog& dlg) {
        auto& t = static_cast<TFormTel&>(dlg);
        t.numero->setText(QStringLiteral("600100001"));
        t.BAceptarClick();
        return t.result();
    };
    f->CreaTelefono(false, 0);
    EXPECT_TRUE(f->tTelefonos.isEmpty());
    EXPECT_TRUE(d().ultimoTexto().startsWith(QStringLiteral("El teléfono 600100001 ya está siendo utilizado")));
    // Phones entered on another weekday, then the weekday changes: page 2 checks them all.
    f->Check_dia[0]->setChecked(false);
    // The neighbours run only on weekday 1, so with weekday 2 alone the dialog accepts both
    // phones. Ticking weekday 1 again afterwards creates a clash that the dialog never saw.
    f->Check_dia[1]->setChecked(true);
    agregar(*f, 0, QStringLiteral("600100001"));
    agregar(*f, 0, QStringLiteral("600100002"));
    ASSERT_EQ(f->tTelefonos.size(), 2);
    f->Check_dia[0]->setChecked(true);
    // The message count below must cover only the page check, not the refusal from the first part
    // of the test.
    d().limpiar();
    f->IrAPagina(TFormServicioOL::PagTelefonos);
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagTelefonos));
    ASSERT_EQ(d().mensajes.size(), 1);   // the second phone is not tested
    EXPECT_TRUE(d().ultimoTexto().contains(QStringLiteral("600100001")));
    // The one-date option tests nothing.
    f->opcion_fecha->setChecked(true);
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagPresencia));
}

// Covers the button that copies the client's phones, then the link between contact phones and
// identification rows when a phone is deleted.
TEST_F(AsistenteOL, AgregarTodosYBorrarTelefono)
{
    // The stored phone has spaces and the name is longer than 20 characters. The copy is expected
    // as 600200300 and "Portería del edifici", which is exactly 20 characters.
    sql(QStringLiteral("insert into clientcontacts (id, client, name, tel) values (1, ?, 'Portería del edificio central norte', '600 200 300')"), {cliente});
    auto f = nuevo();
    f->BAgregarTodosClick();
    f->BAgregarTodosClick();
    QStringList tels;
    for (const auto& t : f->tTelefonos) {
        tels << t.tel + QLatin1Char('|') + t.telname;
        EXPECT_TRUE(t.contact && t.initial && t.commtype == 1);
    }
    EXPECT_EQ(tels, (QStringList{QStringLiteral("910000001|TEL CLIENTE"), QStringLiteral("910000002|FAX CLIENTE"),
                                 QStringLiteral("600200300|Portería del edifici")}));
    // The second press found the same three phones, added nothing and stayed silent. A message
    // appears only when the client has no phones at all, as the next step shows.
    EXPECT_TRUE(d().mensajes.isEmpty());
    f->cliente = Cliente(QStringLiteral("Sin teléfonos"));
    f->BAgregarTodosClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("No hay teléfonos en la ficha del cliente."));

    // Deleting a contact phone deletes its identification row in mode 1.
    f->ElegirModoIdentificacion(1);
    // The contact phone added last is first here, so an index into tTelefonos does not fit
    // tOperarios. Deletion has to match rows by number.
    ASSERT_EQ(f->tOperarios.size(), 3);
    EXPECT_EQ(f->tOperarios[0].tel, QStringLiteral("600200300"));
    // BorraTelefono acts on the selected entry, so the selection must be made first, and the
    // answer to its question queued before the call.
    f->SeleccionarTelefono(0, 0);   // 910000001
    d().respuestas = {RespuestaMensaje::Si};
    f->BorraTelefono(0);
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("¿Desea borrar el teléfono?"));
    EXPECT_EQ(f->tTelefonos.size(), 2);
    EXPECT_EQ(f->tOperarios.size(), 2);
    for (const auto& o : f->tOperarios)
        EXPECT_NE(o.tel, QStringLiteral("910000001"));
}

// Walks one wizard through identification modes 3, 1 and 2, checking what each demands before page
// 3 can be left. Changing the mode empties or rebuilds the worker rows, so the order of the parts
// matters.
TEST_F(AsistenteOL, IdentificacionDeOperarios)
{
    const int ana = Operario(QStringLiteral("Ana"));
    Operario(QStringLiteral("Bea"));
    auto f = nuevo();
    horas(*f, HOl(8), HOl(14));
    // The 09:00 limit and 5-hour duration fit inside 08:00 to 14:00, so neither is cut. They are
    // the values that new rows must start with.
    f->check_hl->setChecked(true);
    f->hora_limite->setTime(HOl(9));
    f->Check_duracion->setChecked(true);
    f->duracion->setTime(HOl(5));

    // Mode 3 without workers passes page 3 without a contact phone.
    f->ElegirModoIdentificacion(3);
    EXPECT_TRUE(f->BIdentificarOper->isEnabled());
    f->IrAPagina(TFormServicioOL::PagPresencia);
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagResumen));
    EXPECT_TRUE(f->resumen->toPlainText().contains(QStringLiteral("        Cualquier operario puede contactar desde el servicio.")));

    // Mode 3: "Nuevo" twice gives "a" and "b" with the service's limit hour and duration.
    d().guiones << [&](QDialog& dlg) {
        auto& io = static_cast<TFormIdentificarOper&>(dlg);
        EXPECT_TRUE(io.Bnuevo->isEnabled());
        EXPECT_TRUE(io.operarios->isColumnHidden(TFormIdentificarOper::ColClave));
        io.BnuevoClick();
        io.BnuevoClick();
        // The in-place editors: the worker list and the "99:99" hour box.
        const QModelIndex celda = io.operarios->model()->index(0, TFormIdentificarOper::ColOperario);
        auto* delegado = io.operarios->itemDelegateForColumn(TFormIdentificarOper::ColOperario);
        // The editor is made by hand through the delegate, as no view is editing the cell. The
        // test therefore has to commit it with setModelData and delete it itself.
        QWidget* editor = delegado->createEditor(io.operarios->viewport(), {}, celda);
        auto* lista = qobject_cast<QComboBox*>(editor);
        EXPECT_EQ(lista->objectName(), QStringLiteral("operario"));
        EXPECT_EQ(lista->itemText(0), QStringLiteral("(no asignado)"));
        lista->setCurrentIndex(lista->findText(QStringLiteral("Ana")));
        delegado->setModelData(editor, io.operarios->model(), celda);
        delete editor;
        const QModelIndex hora = io.operarios->model()->index(1, TFormIdentificarOper::ColHora);
        auto* dh = io.operarios->itemDelegateForColumn(TFormIdentificarOper::ColHora);
        auto* eh = qobject_cast<QLineEdit*>(dh->createEditor(io.operarios->viewport(), {}, hora));
        // The mask supplies the colon, so 0945 is stored as 09:45. The next text reads as 25:99,
        // which is no valid time, and the cell keeps 09:45.
        eh->setText(QStringLiteral("0945"));
        dh->setModelData(eh, io.operarios->model(), hora);
        eh->setText(QStringLiteral("2599"));   // not an hour: left as it was
        dh->setModelData(eh, io.operarios->model(), hora);
        delete eh;
        EXPECT_EQ(io.operarios->item(1, TFormIdentificarOper::ColHora)->text(), QStringLiteral("09:45"));
        io.BAceptarClick();
        return io.result();
    };
    f->BIdentificarOperClick();
    ASSERT_EQ(f->tOperarios.size(), 2);
    EXPECT_EQ(f->tOperarios[0].term, QStringLiteral("a"));
    EXPECT_EQ(f->tOperarios[1].term, QStringLiteral("b"));
    // Row 0 keeps the service's limit hour because only row 1 was edited; the duration was edited
    // in neither row.
    EXPECT_EQ(f->tOperarios[0].lh, HOl(9));
    EXPECT_EQ(f->tOperarios[1].lh, HOl(9, 45));
    EXPECT_EQ(f->tOperarios[1].elap, HOl(5));
    EXPECT_EQ(f->tOperarios[0].name, QStringLiteral("Ana"));

    // Mode 1 without contact phones: told, no dialog; page 3 refuses to go on.
    f->ElegirModoIdentificacion(1);
    EXPECT_TRUE(f->tOperarios.isEmpty());
    // This also empties the list of dialogs run, which still holds the mode 3 dialog; otherwise
    // the isEmpty check below would fail.
    d().limpiar();
    f->BIdentificarOperClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("No ha especificado ningún teléfono de contacto."));
    EXPECT_TRUE(d().dialogosEjecutados.isEmpty());
    f->IrAPagina(TFormServicioOL::PagPresencia);
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagPresencia));

    // Mode 1 with two phones: two rows keyed by them, no new rows.
    agregar(*f, 0, QStringLiteral("600000001"));
    agregar(*f, 0, QStringLiteral("600000002"));
    d().guiones << [&](QDialog& dlg) {
        auto& io = static_cast<TFormIdentificarOper&>(dlg);
        EXPECT_EQ(io.operarios->rowCount(), 2);
        EXPECT_EQ(io.operarios->item(0, 0)->text(), QStringLiteral("600000001"));
        EXPECT_FALSE(io.Bnuevo->isEnabled());
        // The handler is called directly although the button is disabled, which proves that the
        // handler itself refuses to add rows in this mode.
        io.BnuevoClick();
        EXPECT_EQ(io.operarios->rowCount(), 2);
        // A worker with limit 09:30 unassigned goes back to the end hour.
        io.AsignarOperario(1, ana);
        io.CambiarHora(1, HOl(9, 30));
        // Unassigning works on the current row, so row 1 is made current first. Its hour then
        // becomes 14:00, the end of the service, and not the 09:00 limit hour.
        io.operarios->setCurrentCell(1, 1);
        io.BDesasignarClick();
        EXPECT_EQ(io.operarios->item(1, 2)->text(), QStringLiteral("14:00"));
        // The same phone twice refuses, but the box is stored.
        io.check_op_todos->setChecked(true);
        // Row 1 takes the phone of row 0 only to make accepting fail. It gets its own phone back
        // afterwards, so the final rows are unique again.
        io.CambiarClave(1, QStringLiteral("600000001"));
        io.BAceptarClick();
        EXPECT_NE(io.result(), int(QDialog::Accepted));
        io.CambiarClave(1, QStringLiteral("600000002"));
        io.AsignarOperario(0, ana);
        io.BCancelar->click();
        return io.result();
    };
    f->BIdentificarOperClick();
    EXPECT_EQ(d().mensajes.last().texto, QStringLiteral("Algún teléfono esá repetido."));
    // The "all workers" box was ticked before the refused accept, and its value reached the wizard
    // although the dialog never closed with OK.
    EXPECT_EQ(f->tagOperarios, 1);
    ASSERT_EQ(f->tOperarios.size(), 2);
    EXPECT_EQ(f->tOperarios[0].op, ana);       // kept after "Cancelar"
    EXPECT_EQ(f->tOperarios[1].op, 0);
    EXPECT_EQ(f->tOperarios[1].lh, HOl(14));

    // Mode 2 without any worker: Yes drops the identification.
    f->ElegirModoIdentificacion(2);
    f->IrAPagina(TFormServicioOL::PagPresencia);
    // The answers are used in order: No leaves the wizard on page 3 with mode 2, and Yes sets mode
    // 0 and moves on to the summary.
    d().respuestas = {RespuestaMensaje::No, RespuestaMensaje::Si};
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagPresencia));
    EXPECT_TRUE(d().ultimoTexto().startsWith(QStringLiteral("Ha seleccionado la opción de identificar operarios")));
    f->BSiguiente->click();
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagResumen));
    EXPECT_EQ(f->ModoIdentificacion(), 0);
    EXPECT_TRUE(f->resumen->toPlainText().contains(QStringLiteral("Asignación de los operarios al servicio: No activa.")));
}

TEST_F(AsistenteOL, ResumenDeUnServicioGuardado)
{
    const int ana = Operario(QStringLiteral("Ana"));
    // The weekday here is the number 3, while the wizard below gets the mask 4 for the same day.
    const int id = Servicio(cliente, 3, QStringLiteral("Limpieza"), HOl(7), HOl(15), false);
    sql(QStringLiteral("update br_services set identoper = 1, allops = 'T', lh = '08:00:00' where service = ?"), {id});
    Telefono(id, QStringLiteral("600000001"), 0, QStringLiteral("Portería"));
    Telefono(id, QStringLiteral("jefe@correo.es"), 1, QStringLiteral("Jefe"));
    // The expected presence is in hours as a decimal, so 1.5 must appear in the summary as "1h
    // 30m". The worker's own 07:30 is printed as "7:30", unlike the service hours, which keep two
    // digits.
    sql(QStringLiteral("insert into br_ops (service, tel, term, op, lh, elap) values (?, '600000001', '0', ?, '07:30:00', 1.5)"), {id, ana});
    sql(QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) values (?, 2026, '2026-12-24', 7, 'Nochebuena', 1, '08:00:00', '12:00:00')"), {id});
    // The factory is not used because the service code, name, hours and mode must be in place
    // before FormShow, which reads the phones, workers and calendar days of that service.
    auto f = std::make_unique<TFormServicioOL>();
    f->servicio = id;
    f->cliente = cliente;
    f->dias = 4;
    f->label_cliente->setText(QStringLiteral("Oficinas Sur"));
    f->nombre->setText(QStringLiteral("Limpieza"));
    horas(*f, HOl(7), HOl(15));
    f->check_hl->setChecked(true);
    f->hora_limite->setTime(HOl(8));
    f->rg_opcion[1]->setChecked(true);
    f->FormShow();
    f->FormShow();   // the summary runs it twice: same result
    EXPECT_EQ(f->tTelefonos.size(), 2);
    ASSERT_EQ(f->tOperarios.size(), 1);
    ASSERT_EQ(f->tDias.size(), 1);
    EXPECT_EQ(f->tDias[0].mode, 1);   // kept as stored
    EXPECT_EQ(f->tDias[0].althend, HOl(12));
    EXPECT_TRUE(f->BFinalizar->isEnabled());
    f->IrAPagina(TFormServicioOL::PagResumen);
    // Splitting into lines compares indentation and blank lines exactly, and gives a list that can
    // be compared with what the print hook receives.
    const QStringList l = f->resumen->toPlainText().split(QLatin1Char('\n'));
    const QStringList esperado = {
        QStringLiteral("Servicio: %1").arg(id),
        QStringLiteral("Nombre: Limpieza"),
        QStringLiteral("Cliente: Oficinas Sur"),
        QString(),
        QStringLiteral("Válido para los días: ") + PrimeraMayuscula(NombreDiaCorto(3)),
        QStringLiteral("Herencia de calendarios generales y del cliente: Si"),
        QString(),
        QStringLiteral("Horario general del servicio:"),
        QStringLiteral("        Hora inicial: 07:00"),
        QStringLiteral("        Hora final: 15:00"),
        QStringLiteral("        Hora límite de comienzo: 08:00"),
        QString(),
        QStringLiteral("Destinatarios de las alertas del servicio:"),
        QStringLiteral("        jefe@correo.es (Jefe)"),
        QString(),
        QStringLiteral("Teléfonos de contacto del servicio:"),
        QStringLiteral("        600000001 (Portería)"),
        QString(),
        QStringLiteral("Asignación de los operarios al servicio por teléfono que realiza el contacto:"),
        QStringLiteral("        Ana:"),
        QStringLiteral("                Debe llamar desde el teléfono 600000001"),
        QStringLiteral("                Hora límite de comienzo: 7:30"),
        QStringLiteral("                Presencia esperada: 1h 30m"),
    };
    EXPECT_EQ(l, esperado);
    // Printing goes through the program's hook with the memo's lines.
    QStringList impresas;
    f->Imprimir = [&](const QString& titulo, const QStringList& lineas) {
        EXPECT_EQ(titulo, QStringLiteral("Resumen del servicio"));
        impresas = lineas;
    };
    f->BPrint->click();
    EXPECT_EQ(impresas, esperado);
    // The calendar button opens the service's calendar editor.
    d().guiones << [](QDialog& dlg) -> int {
        EXPECT_EQ(dlg.objectName(), QStringLiteral("TFormCalendarioServicio"));
        return int(QDialog::Rejected);
    };
    f->BCalendario->click();
    // An empty queue proves that the script ran, and so that the button really opened a dialog.
    EXPECT_TRUE(d().guiones.isEmpty());
}

}  // namespace
}  // namespace gestor

namespace gestor {
namespace {

TEST_F(AsistenteOL, ValoresDelUltimoUsoPorEquipo)
{
    const QString ini = tmp_.filePath(QStringLiteral("korgestor.ini"));
    {
        auto f = nuevo();
        f->RestaurarAjustes(ini);
        EXPECT_TRUE(f->check_calend_cliente->isChecked());
        f->check_calend_cliente->setChecked(false);
        // The unticked box must reach the ini file by the end of this block even though the wizard
        // is cancelled.
        f->reject();
    }
    auto g = nuevo();
    // A new wizard starts from its defaults; the stored value applies only once RestaurarAjustes
    // has read the file.
    EXPECT_TRUE(g->check_calend_cliente->isChecked());
    g->RestaurarAjustes(ini);
    EXPECT_FALSE(g->check_calend_cliente->isChecked());
    EXPECT_TRUE(g->opcion_dias->isChecked());
}

// Enter in "Nombre" does not press "Sel. todos" (or any button of the page).
TEST_F(AsistenteOL, IntroEnElNombreNoMarcaTodos)
{
    auto f = nuevo(qint16(BitDia(2)));
    f->nombre->setText(QStringLiteral("Limpieza"));
    f->show();
    f->activateWindow();
    // Keyboard focus needs an active window, and focus changes arrive through the event loop. Both
    // waits are ASSERTs because the key presses would mean nothing without them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->nombre->setFocus();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == f->nombre; }));
    QTest::keyClick(f->nombre, Qt::Key_Return);
    QTest::keyClick(f->nombre, Qt::Key_Return);
    // The mask still holds only day 2, so neither Enter reached the button that ticks the whole
    // week.
    EXPECT_EQ(f->DiasMarcados(), BitDia(2));
    EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->paginas->currentIndex(), int(TFormServicioOL::PagNombreDias));
    // The focused button still takes Enter.
    f->BSelTodos->setFocus();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == f->BSelTodos; }));
    QTest::keyClick(f->BSelTodos, Qt::Key_Return);
    // Seven ticked days give 1+2+4+8+16+32+64 = 127.
    EXPECT_EQ(f->DiasMarcados(), 127);
}

}  // namespace
}  // namespace gestor
