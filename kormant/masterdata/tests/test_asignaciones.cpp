// The clients window's assignment page driven on its own for a client code:
// a change of owner asked once, future and virtual numbers, "Editar"
// refused, the last assignment deleted, and the client log.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/busquedas_maestras.h"
#include "shared/estado.h"
#include "tests/support/esperar.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Drives the assignment page through its own methods and widgets and checks the outcome from
// several sides: the rows in assigns, the two trees, the number label, the messages and the client
// log. The fixture points the global application folder at the temporary directory, and
// responder() registers a callback that answers in place of the new-assignment dialog. A test
// inserts rows, shows a client and queues its answers before it calls the page, because callback
// and answers must be in place when the page asks. TearDown undoes the global settings before the
// base one runs.
QString FechaAsigPrueba(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

}  // namespace

class Asignaciones : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // dir_aplicacion is a global that outlives the fixture, so its old value is kept for
        // TearDown. The new one ends in a slash, so a file name appended to it lands where
        // registro() looks.
        dirAnterior_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        // The registered callback holds this fixture's address; left in place, it could be called
        // by a later test on a destroyed object.
        RegistrarDialogoNuevaAsignacion({});
        dir_aplicacion = dirAnterior_;
        PruebaMaestros::TearDown();
    }
    // The dialog answered as a user would: kind, number and date.
    void responder(bool lector, qint64 numero, const QDate& fecha)
    {
        RegistrarDialogoNuevaAsignacion([=, this](PeticionNuevaAsignacion& p) {
            // Recorded before the answers overwrite p, so pedidos_ keeps what the page itself
            // proposed: the client's name and the preselected kind.
            pedidos_ << p;
            p.lector = lector;
            p.numero = numero;
            p.fecha = fecha;
            return true;
        });
    }
    QStringList registro() const
    {
        QFile f(tmp_.path() + QStringLiteral("/regcli.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList r;
        for (const QString& l : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // Cuts out the text between the line's prefix and the closing " (u:" mark. The message
            // has colons of its own ("Asignado: 1 - ALFA. Punto: 5"), so the first ": " is taken
            // as the end of the prefix. With i = 10 and j = 60, mid(12, 48) is kept.
            const int i = l.indexOf(QStringLiteral(": "));
            const int j = l.lastIndexOf(QStringLiteral(" (u:"));
            r << l.mid(i + 2, j - i - 2);
        }
        return r;
    }
    static QStringList nodos(QTreeWidget* t)
    {
        QStringList r;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            r << t->topLevelItem(i)->text(0);
        return r;
    }
    QList<PeticionNuevaAsignacion> pedidos_;
    QString dirAnterior_;
};

TEST_F(Asignaciones, CambioDeDuenoPreguntaUnaVezYLasLecturasSiguenLaFecha)
{
    cliente(1, QStringLiteral("ALFA"));
    cliente(2, QStringLiteral("BETA"));
    // Last year's dates are in the past on whatever day the test runs, so none of these rows
    // counts as future.
    const int anho = QDate::currentDate().year() - 1;
    sql(QStringLiteral("insert into assigns (client, dtini, button) values (2, ?, 5)"), {QDate(anho, 1, 1)});
    TPaginaAsignaciones p(db());
    p.MostrarCliente(1);
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("No"));

    responder(false, 5, QDate(anho, 3, 1));
    dialogos().respuestas = {RespuestaMensaje::Si};
    p.NuevaAsignacion();
    ASSERT_EQ(textos().size(), 1) << textos().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(textos().at(0), QStringLiteral("El Punto nº 5 está asignado actualmente al Cliente BETA, desde el día %1.\r"
                                             "¿Desea seguir con la nueva asignación?")
                                  .arg(FechaAsigPrueba(QDate(anho, 1, 1))));
    EXPECT_EQ(pedidos_.size(), 1);
    EXPECT_EQ(pedidos_.at(0).nombre, QStringLiteral("ALFA"));
    // The old owner's row stays: a row is inserted with a start date and no end, and the next one
    // for the same point takes over from its own date.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where button = 5")), 2);
    int c = 0, w = 0;
    // 15 February lies after BETA's start on 1 January and before ALFA's on 1 March, so BETA holds
    // the point; by 15 March the later start has taken over and c receives ALFA's code.
    ASSERT_TRUE(AsignacionPuntoFecha(5, QDate(anho, 2, 15), c, w));
    EXPECT_EQ(c, 2);
    ASSERT_TRUE(AsignacionPuntoFecha(5, QDate(anho, 3, 15), c, w));
    EXPECT_EQ(c, 1);
    EXPECT_EQ(nodos(p.arbol_asignaciones), QStringList{QStringLiteral("Desde el día %1, Punto: 5").arg(FechaAsigPrueba(QDate(anho, 3, 1)))});
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("5"));
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Asignado: 1 - ALFA. Punto: 5 desde %1").arg(FechaAsigPrueba(QDate(anho, 3, 1)))});
    // The history of the point, newest first.
    EXPECT_EQ(p.Label_hco_asign->text(), QStringLiteral(" Histórico de asignaciones del punto 5:"));
    EXPECT_EQ(nodos(p.arbol_asignaciones_puntolector),
              (QStringList{QStringLiteral("Desde el día %1: Cliente: ALFA").arg(FechaAsigPrueba(QDate(anho, 3, 1))),
                           QStringLiteral("Desde el día %1: Cliente: BETA").arg(FechaAsigPrueba(QDate(anho, 1, 1)))}));

    // Declining the change of owner adds nothing.
    dialogos().limpiar();
    cliente(3, QStringLiteral("GAMMA"));
    p.MostrarCliente(3);
    responder(false, 5, QDate(anho, 4, 1));
    dialogos().respuestas = {RespuestaMensaje::No};
    p.NuevaAsignacion();
    EXPECT_EQ(textos().size(), 1);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where button = 5")), 2);
    EXPECT_EQ(p.arbol_asignaciones->topLevelItemCount(), 0);
}

TEST_F(Asignaciones, FuturaVirtualYPuntoDeServicio)
{
    cliente(1, QStringLiteral("ALFA"));
    const QDate hoy = QDate::currentDate();
    sql(QStringLiteral("insert into assigns (client, dtini, reader) values (1, ?, 7)"), {hoy.addDays(-10)});
    TPaginaAsignaciones p(db());
    p.MostrarCliente(1);
    // A fixed reader preselected in the dialog, since the selected row is a reader.
    responder(true, 1000007, hoy.addDays(1));
    p.NuevaAsignacion();
    ASSERT_EQ(pedidos_.size(), 1);
    // responder() also answers with a reader, so this checks the preselection only because the
    // request is copied before it is answered.
    EXPECT_TRUE(pedidos_.at(0).lector);
    EXPECT_EQ(nodos(p.arbol_asignaciones),
              (QStringList{QStringLiteral("Desde el día %1, Lector: 1000007 (Virtual - Pres. Activa) [futura]").arg(FechaAsigPrueba(hoy.addDays(1))),
                           QStringLiteral("Desde el día %1, Lector: 7").arg(FechaAsigPrueba(hoy.addDays(-10)))}));
    // Tomorrow's row is pending: today the client still holds reader 7.
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("7"));

    // A point bound to a service is refused and nothing is written.
    sql(QStringLiteral("insert into services (code, name) values (1, 'RONDA')"));
    sql(QStringLiteral("insert into servicebuttons (service, button) values (1, 44)"));
    dialogos().limpiar();
    responder(false, 44, hoy);
    p.NuevaAsignacion();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where button = 44")), 0);
    ASSERT_FALSE(textos().isEmpty());
    EXPECT_TRUE(textos().last().startsWith(QStringLiteral("El punto 44 ya está asignado al servicio \"RONDA\"")))
        << textos().last().toStdString();
}

TEST_F(Asignaciones, EditarSeRechazaYBorrarLaUltimaDejaElIndicadorEnNo)
{
    cliente(1, QStringLiteral("ALFA"));
    const QDate desde = QDate::currentDate().addDays(-3);
    sql(QStringLiteral("insert into assigns (client, dtini, button) values (1, ?, 12)"), {desde});
    TPaginaAsignaciones p(db());
    p.MostrarCliente(1);
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("12"));

    // Both ways into editing are tried, the button and a double click on the row. The signal is
    // emitted by hand, so no window has to be on screen, and two messages show that each way was
    // refused.
    p.editar_asignacion->click();
    emit p.arbol_asignaciones->itemDoubleClicked(p.arbol_asignaciones->topLevelItem(0), 0);
    ASSERT_EQ(textos().size(), 2);
    for (const QString& t : textos())
        EXPECT_TRUE(t.startsWith(QStringLiteral("No se permite editar las asignaciones.\r\rSi desea asignar un nuevo punto o lector "
                                                "a este Cliente, deberá crear una")));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 1);

    // "No" keeps it; "Sí" deletes it with its log line.
    dialogos().limpiar();
    dialogos().respuestas = {RespuestaMensaje::No};
    // The test picks no row itself: what is deleted is the row the page already has as its current
    // one after MostrarCliente().
    p.BorrarAsignacion();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 1);
    dialogos().respuestas = {RespuestaMensaje::Si};
    p.BorrarAsignacion();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 0);
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("No"));
    EXPECT_EQ(p.arbol_asignaciones->topLevelItemCount(), 0);
    EXPECT_EQ(p.Label_hco_asign->text(), QStringLiteral(" Histórico de asignaciones:"));
    // A single entry: neither the refused edits nor the deletion answered with "No" reached the
    // log.
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Desasignado: 1 - ALFA. Punto: 12 desde %1").arg(FechaAsigPrueba(desde))});
}

TEST_F(Asignaciones, ClienteDeBajaYSinDialogo)
{
    cliente(1, QStringLiteral("ALFA"));
    TPaginaAsignaciones p(db());
    p.MostrarCliente(1);
    // Without the assignment module the option says so.
    p.NuevaAsignacion();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No disponible todavía"));
    // Changed behind the page, which still shows the client from before; the refusal below
    // therefore depends on the state stored when NuevaAsignacion() runs.
    sql(QStringLiteral("update clients set disabled = 'T' where code = 1"));
    responder(false, 3, QDate::currentDate());
    p.NuevaAsignacion();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El cliente ha sido dado de baja"));
    EXPECT_TRUE(pedidos_.isEmpty());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns")), 0);
}

TEST_F(Asignaciones, LaVentanaDeClientesLlevaLaPaginaYElHistoricoAbreAlOperario)
{
    cliente(1, QStringLiteral("ALFA"));
    cliente(2, QStringLiteral("BETA"));
    operario(20, QStringLiteral("PEREZ"));
    const QDate hoy = QDate::currentDate();
    sql(QStringLiteral("insert into assigns (worker, dtini, button) values (20, ?, 9)"), {hoy.addDays(-20)});
    sql(QStringLiteral("insert into assigns (client, dtini, button) values (2, ?, 9)"), {hoy.addDays(-5)});
    // Has to precede the construction of the window, since findChild() looks for the page straight
    // after it.
    RegistrarPaginaAsignaciones();
    {
        TFormClientes f(db());
        auto* p = f.findChild<TPaginaAsignaciones*>();
        ASSERT_NE(p, nullptr);
        f.show();
        // The list is read while the event loop runs, so moving to a client has to wait for it.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return f.ListaLeida(); }));
        // On screen the card, and the page with it, follow the list on the loop's next turn.
        ASSERT_TRUE(f.MoverACliente(2));
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }));
        EXPECT_EQ(p->Cliente(), 2);
        EXPECT_EQ(p->numero_asig->text(), QStringLiteral("9"));
        ASSERT_EQ(p->arbol_asignaciones_puntolector->topLevelItemCount(), 2);
        EXPECT_EQ(p->arbol_asignaciones_puntolector->topLevelItem(1)->text(0),
                  QStringLiteral("Desde el día %1: Operario: PEREZ").arg(FechaAsigPrueba(hoy.addDays(-20))));

        // The guard's row opens the guards window on that guard.
        int abierto = -1;
        // Runs in place of the dialog's modal loop. The cast to a reference throws if another kind
        // of window opens, and that fails the test.
        dialogos().guiones = {[&abierto](QDialog& d) {
            abierto = dynamic_cast<TFormOperarios&>(d).OperarioActual();
            return int(QDialog::Rejected);
        }};
        p->HistoricoDobleClick(p->arbol_asignaciones_puntolector->topLevelItem(1));
        EXPECT_EQ(abierto, 20);
        // The page follows the clients list.
        ASSERT_TRUE(f.MoverACliente(1));
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }));
        EXPECT_EQ(p->Cliente(), 1);
        f.close();
    }
    // Placed after the block, so the window is gone before the registration is emptied and later
    // tests start without a page.
    RegistrarPaginaAsignacionesClientes({});
}
