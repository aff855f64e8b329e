// The clients window driven offscreen on a real database: duplicates, the
// empty name, disabling and re-enabling with their log lines, deleting
// through the warning, the list options compared in code, and the window
// opened on one client.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "platform/archivo_ini.h"
#include "shared/estado.h"
#include "tests/support/esperar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Fixture for the clients window: on top of the database of PruebaMaestros it sends the program's
// files to the test's temporary folder, and adds helpers that insert clients, open the window,
// type into it and read back the client log.
class PruebaClientes : public PruebaMaestros {
protected:
    void SetUp() override
    {
        // The base goes up first and comes down last, because the lines in between use its tmp_
        // and change a global that must be put back while the fixture still exists.
        PruebaMaestros::SetUp();
        dirAntes_ = dir_aplicacion;
        // The trailing slash belongs to the value: registro() looks for regcli.log directly inside
        // the temporary folder.
        dir_aplicacion = tmp_.path() + QStringLiteral("/");
        // A global that one test raises to 1, so each test starts again from 0.
        perfil_acceso = 0;
    }
    void TearDown() override
    {
        dir_aplicacion = dirAntes_;
        PruebaMaestros::TearDown();
    }
    // The lines of the client log, without their time and user stamps.
    QStringList registro() const
    {
        QFile f(tmp_.path() + QStringLiteral("/regcli.log"));
        // No file gives an empty list, the same as a log without lines, so "nothing was logged"
        // can be compared with {}.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList r;
        // Each log line ends in CR LF; skipping empty parts drops the piece left after the last
        // one.
        for (const QString& l : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // The first ": " closes the leading stamp and the last " (u:" opens the user stamp,
            // since the text between may hold a ": " of its own. With "x: Baja: 7 - Beta (u:1)", a
            // is 1 and b is 17, so mid(3, 14) gives "Baja: 7 - Beta".
            const int a = l.indexOf(QStringLiteral(": "));
            const int b = l.lastIndexOf(QStringLiteral(" (u:"));
            r << l.mid(a + 2, b - a - 2);
        }
        return r;
    }
    // Inserts an enabled client with extra columns. columnas is a comma separated list placed in
    // the SQL as it is, with one name per entry of valores; only the values are bound. Two columns
    // give "values (?, ?, 'F', ?, ?)". valores needs at least one entry, or the statement would
    // end in a loose comma.
    void clienteCon(int codigo, const QString& nombre, const QString& columnas, const QVariantList& valores)
    {
        QStringList marcas;
        for (int i = 0; i < valores.size(); ++i)
            marcas << QStringLiteral("?");
        QVariantList v{codigo, nombre};
        v << valores;
        sql(QStringLiteral("insert into clients (code, name, disabled, ") + columnas + QStringLiteral(") values (?, ?, 'F', ")
                + marcas.join(QStringLiteral(", ")) + QStringLiteral(")"),
            v);
    }
    // Tests that insert codes by hand set this to the highest one, so that a code drawn later does
    // not collide with them.
    void generador(int valor) { sql(QStringLiteral("set generator gen_clients_id to %1").arg(valor)); }
    void abrir(TFormClientes& f)
    {
        // Opens the window and keeps events running until its lists have arrived. Messages raised
        // while opening are then dropped, so textos() holds just what the test itself provokes; a
        // test about the opening messages must call AbrirClientes directly.
        f.AbrirClientes();
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.ListasPendientes(); }));
        dialogos().mensajes.clear();
    }
    void escribir(QLineEdit* e, const QString& t)
    {
        // setText alone does not emit textEdited, which Qt keeps for typing by the user, so the
        // signal is emitted by hand to make the window see an edit.
        e->setText(t);
        emit e->textEdited(t);
    }
    QString dirAntes_;
};

TEST_F(PruebaClientes, UnNuevoConNombreRepetidoPreguntaYNoConservaElRegistro)
{
    // The name is repeated in client 1 and the tax number in client 2, so each question can be
    // told apart by the code it shows.
    cliente(1, QStringLiteral("Almacenes Norte"));
    clienteCon(2, QStringLiteral("Otro"), QStringLiteral("vat"), {QStringLiteral("B123")});
    generador(2);
    TFormClientes f(db());
    abrir(f);
    f.BNuevoClick();
    ASSERT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Insercion);
    escribir(f.e_name, QStringLiteral("Almacenes Norte"));
    // Lower case on purpose: it must still match the B123 of client 2, and it is stored as B123
    // further down.
    escribir(f.e_vat, QStringLiteral("b123"));
    escribir(f.e_tel1, QStringLiteral("600111222"));
    // No at the name ends the save there: one question and none about the tax number, no new row,
    // and the window still inserting with the typed text in place.
    dialogos().respuestas = {RespuestaMensaje::No};
    EXPECT_FALSE(f.Grabar());
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Ya existe un cliente con ese nombre.\rCliente: 1\r¿Continuar?")});
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Insercion);
    EXPECT_EQ(f.e_name->text(), QStringLiteral("Almacenes Norte"));
    EXPECT_EQ(f.e_tel1->text(), QStringLiteral("600111222"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients")), 2);

    // Yes to the name, then the tax number (typed upper case) is asked for too.
    dialogos().mensajes.clear();
    // Answers are used up in the order of the questions: the name first, then the tax number.
    dialogos().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::Si};
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(textos(), (QStringList{QStringLiteral("Ya existe un cliente con ese nombre.\rCliente: 1\r¿Continuar?"),
                                     QStringLiteral("Ya existe un cliente con ese NIF.\rCliente: 2\r¿Continuar?")}));
    // The new code is the inserted row's own, taken from the insert.
    const int nuevo = f.ClienteActual();
    // The generator was left at 2, so a code drawn from it is higher.
    EXPECT_GT(nuevo, 2);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select tel1 from clients where code = ?"), {nuevo}).toString(),
              QStringLiteral("600111222"));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select vat from clients where code = ?"), {nuevo}).toString(), QStringLiteral("B123"));
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Consulta);
    EXPECT_TRUE(f.ClienteListado(nuevo));
    // A single line: the attempt refused earlier logged nothing.
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Creado: %1 - Almacenes Norte -> Sin asignaciones").arg(nuevo)});
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Cliente - Almacenes Norte"));
}

TEST_F(PruebaClientes, SinNombreNoSeGuardaYUnCodigoAlternativoVacioQuedaNulo)
{
    TFormClientes f(db());
    abrir(f);
    f.BNuevoClick();
    // Other data does not make up for the missing name: the save is refused, the insertion stays
    // open and no row is written.
    escribir(f.e_address, QStringLiteral("Calle Mayor 1"));
    EXPECT_FALSE(f.Grabar());
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Debe introducir un nombre identificativo")});
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Insercion);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients")), 0);

    escribir(f.e_name, QStringLiteral("Sin código"));
    // Blanks count as no code, and are stored as null instead of as three spaces.
    f.c_altcode->setEditText(QStringLiteral("   "));
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where altcode is null")), 1);
    // A client with a code and the null one: only the real code is offered.
    clienteCon(50, QStringLiteral("Con código"), QStringLiteral("altcode"), {QStringLiteral("K-1")});
    // A second window is opened with client 50 already in the table. Its code combo has two
    // entries for two clients, because the null code adds none.
    TFormClientes g(db());
    abrir(g);
    QStringList ofrecidos;
    for (int i = 0; i < g.filtro_codigo->count(); ++i)
        ofrecidos << g.filtro_codigo->itemText(i);
    EXPECT_EQ(ofrecidos, (QStringList{QStringLiteral("(Todos)"), QStringLiteral("K-1")}));
}

TEST_F(PruebaClientes, DarDeBajaYRecuperarSellanLaFechaYEscribenElRegistro)
{
    cliente(7, QStringLiteral("Beta"));
    cliente(8, QStringLiteral("Gamma"));
    generador(8);
    TFormClientes f(db());
    // Disabled clients are hidden from the start, which is what brings up the second notice when
    // client 7 is disabled.
    f.check_bajas->setChecked(false);
    abrir(f);
    ASSERT_TRUE(f.MoverACliente(7));
    // click() acts like the user and emits clicked, which setChecked would not; it puts the window
    // into editing.
    f.c_disabled->click();
    ASSERT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);
    ASSERT_TRUE(f.Grabar());
    const QStringList avisos = textos();
    ASSERT_EQ(avisos.size(), 2);
    EXPECT_TRUE(avisos[0].startsWith(QStringLiteral("Ha decidido dar de baja este cliente.\r\rSi va a usar este punto o lector en otro cliente")));
    EXPECT_EQ(avisos[1], QStringLiteral("El cliente quedará oculto debido al filtro establecido."));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where code = 7 and disabled = 'T' and disdate is not null")), 1);
    // Kept to be compared with the stamp of the second disabling.
    const QDateTime primera = ValorUnico(db(), QStringLiteral("select disdate from clients where code = 7")).toDateTime();
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Baja: 7 - Beta")});
    f.FiltrarClientes();
    EXPECT_FALSE(f.ClienteListado(7));
    EXPECT_TRUE(f.ClienteListado(8));

    // Re-enabled: the date goes; disabled again: a new one.
    f.check_bajas->setChecked(true);
    ASSERT_TRUE(f.MoverACliente(7));
    // Read before the click, while client 7 is still loaded as disabled.
    EXPECT_TRUE(f.AntesBaja());
    f.c_disabled->click();
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where code = 7 and disabled = 'F' and disdate is null")), 1);
    // Over a second, so the new stamp is strictly later even if times were kept in whole seconds:
    // 1.1 s crosses at least one second boundary.
    QTest::qWait(1100);
    f.c_disabled->click();
    ASSERT_TRUE(f.Grabar());
    const QDateTime segunda = ValorUnico(db(), QStringLiteral("select disdate from clients where code = 7")).toDateTime();
    EXPECT_TRUE(segunda.isValid());
    EXPECT_GT(segunda, primera);
    // The log is appended to, so it lists the three changes in order.
    EXPECT_EQ(registro(), (QStringList{QStringLiteral("Baja: 7 - Beta"), QStringLiteral("Recuperado: 7 - Beta"),
                                       QStringLiteral("Baja: 7 - Beta")}));
}

TEST_F(PruebaClientes, EliminarPasaPorLaAdvertencia)
{
    // The ways out of the warning. Only the two kBorrar cases meet a further box, where Si removes
    // the row and No leaves the client enabled and nothing logged.
    const struct {
        const char* caso;
        int respuesta;          // of the warning
        QList<int> mensajes;    // answers to the boxes after it
        int filas;              // rows left of client 3
        const char* baja;       // its disabled value, when still there
        QStringList registro;
    } casos[] = {
        {"borrar", TFormAlarmaEliminacion::kBorrar, {RespuestaMensaje::Si}, 0, "", {QStringLiteral("Eliminado: 3 - Delta")}},
        {"borrar sin confirmar", TFormAlarmaEliminacion::kBorrar, {RespuestaMensaje::No}, 1, "F", {}},
        {"cancelar", TFormAlarmaEliminacion::kNada, {}, 1, "F", {}},
        {"dar de baja", TFormAlarmaEliminacion::kDarDeBaja, {}, 1, "T", {QStringLiteral("Baja: 3 - Delta")}},
    };
    for (const auto& c : casos) {
        // The cases share one database and one folder, so each begins without clients or log.
        sql(QStringLiteral("delete from clients"));
        QFile::remove(tmp_.path() + QStringLiteral("/regcli.log"));
        cliente(3, QStringLiteral("Delta"));
        // An assignment of client 3, there to show that removing the client does not take its
        // assignments along: the count below stays 1 even when filas is 0.
        sql(QStringLiteral("insert into assigns (client, dtini, button) values (3, ?, 900)"), {QDate(2024, 1, 1)});
        TFormClientes f(db());
        abrir(f);
        ASSERT_TRUE(f.MoverACliente(3)) << c.caso;
        // Stays at -1 if the warning never runs, which the check against 1 would catch.
        int tipoVisto = -1;
        // Plays the user in the warning and returns the result of the dialog. The cast to a
        // reference throws if some other dialog comes up. Capturing c by reference works because
        // the script runs inside BEliminarClick, within the same turn of the loop.
        dialogos().guiones = {[&tipoVisto, &c](QDialog& d) {
            auto& a = dynamic_cast<TFormAlarmaEliminacion&>(d);
            tipoVisto = a.tipo;
            return c.respuesta;
        }};
        dialogos().respuestas = c.mensajes;
        f.BEliminarClick();
        EXPECT_EQ(tipoVisto, 1) << c.caso;
        EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where code = 3")), c.filas) << c.caso;
        // A deleted client has no disabled value to compare.
        if (c.filas) {
            EXPECT_EQ(ValorUnico(db(), QStringLiteral("select disabled from clients where code = 3")).toString().trimmed(),
                      QString::fromLatin1(c.baja))
                << c.caso;
        }
        EXPECT_EQ(registro(), c.registro) << c.caso;
        // The assignments stay as they are.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from assigns where client = 3")), 1) << c.caso;
        // The list follows the table: the client leaves it only when its row is gone, and a
        // disabled one is still listed here.
        EXPECT_EQ(f.ClienteListado(3), c.filas == 1) << c.caso;
        // Otherwise the next case would count two assignments of client 3.
        sql(QStringLiteral("delete from assigns"));
    }
}

TEST_F(PruebaClientes, EliminarDuranteUnaEdicionPreguntaSiSePierden)
{
    cliente(3, QStringLiteral("Delta"));
    TFormClientes f(db());
    abrir(f);
    ASSERT_TRUE(f.MoverACliente(3));
    // Typing starts the edit that the delete button then runs into.
    escribir(f.e_name, QStringLiteral("Delta cambiado"));
    // Yes gives up the changes and the click goes no further: the deletion warning is not run, the
    // old name is back on screen and the row is untouched.
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.BEliminarClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Se encuentra editando los datos de un cliente.\r¿Desea salir y perder las modificaciones?")});
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Consulta);
    EXPECT_EQ(f.e_name->text(), QStringLiteral("Delta"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clients where name = 'Delta'")), 1);
}

TEST_F(PruebaClientes, LasOpcionesDeLaListaSeComparanEnCodigo)
{
    // Values a spliced filter text would break on.
    sql(QStringLiteral("insert into zones (code, name) values (1, 'Centro')"));
    sql(QStringLiteral("insert into zones (code, name) values (2, 'Sur')"));
    // Clients 1 and 3 share a code and 2 and 3 share a zone, so only both filters together single
    // out client 3.
    clienteCon(1, QStringLiteral("Uno"), QStringLiteral("altcode, zone, city"), {QStringLiteral("O'B-1"), 1, QStringLiteral("Lugo")});
    clienteCon(2, QStringLiteral("Dos"), QStringLiteral("altcode, zone"), {QStringLiteral("X' or '1'='1"), 2});
    clienteCon(3, QStringLiteral("Tres"), QStringLiteral("altcode, zone"), {QStringLiteral("O'B-1"), 2});
    sql(QStringLiteral("insert into contracts (code, client, dini, dend, active, expired, amount) values (1, 3, ?, ?, 'T', 'F', 0)"),
        {QDate(2024, 1, 1), QDate(2030, 1, 1)});
    generador(3);
    TFormClientes f(db());
    abrir(f);
    EXPECT_EQ(f.ClientesListados(), (QList<int>{1, 2, 3}));
    // The city follows the name in brackets.
    EXPECT_EQ(f.lista->model()->index(0, 0).data().toString(), QStringLiteral("Uno [Lugo]"));
    f.filtro_codigo->setCurrentIndex(f.filtro_codigo->findText(QStringLiteral("O'B-1")));
    EXPECT_EQ(f.ClientesListados(), (QList<int>{1, 3}));
    f.filtro_zona->setCurrentIndex(f.filtro_zona->findText(QStringLiteral("Sur")));
    EXPECT_EQ(f.ClientesListados(), QList<int>{3});
    // The zone is still Sur. The code is compared as plain text, so it finds its own client 2 and
    // not client 3, which is in the same zone.
    f.filtro_codigo->setCurrentIndex(f.filtro_codigo->findText(QStringLiteral("X' or '1'='1")));
    EXPECT_EQ(f.ClientesListados(), QList<int>{2});
    // Back to the first entry of both combos, so the next check depends on the contracts alone.
    f.filtro_codigo->setCurrentIndex(0);
    f.filtro_zona->setCurrentIndex(0);
    // Only clients with contracts; hascontr follows the contracts table (on a
    // thread of the window's own).
    f.Check_contratos->setChecked(true);
    // The list is checked at once, while the hascontr column is waited for with events running.
    EXPECT_EQ(f.ClientesListados(), QList<int>{3});
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return contar(QStringLiteral("select count(*) from clients where hascontr = 'T'")) == 1; }));
    f.Check_contratos->setChecked(false);
    // Sorted by name; the name search moves to the first beginning with the text, else containing it.
    f.ComboIndices->setCurrentIndex(1);
    EXPECT_EQ(f.ClientesListados(), (QList<int>{2, 3, 1}));
    // Asked once typing pauses.
    const auto buscar = [&f](const QString& t) {
        f.Edit_buscar->setText(t);
        EXPECT_TRUE(prueba::EsperarConEventos([&f] { return !f.BusquedaPendiente(); })) << t.toStdString();
    };
    // "tr" begins Tres, whatever the case. No name begins with "no", so Uno is found for
    // containing it. "o" begins none either, and of Dos and Uno, which both contain it, Dos comes
    // first.
    buscar(QStringLiteral("tr"));
    EXPECT_EQ(f.ClienteActual(), 3);
    buscar(QStringLiteral("no"));
    EXPECT_EQ(f.ClienteActual(), 1);
    buscar(QStringLiteral("o"));
    EXPECT_EQ(f.ClienteActual(), 2);
    EXPECT_TRUE(textos().isEmpty());
}

TEST_F(PruebaClientes, ElBuscadorMueveLaListaAlElegido)
{
    cliente(1, QStringLiteral("Uno"));
    cliente(2, QStringLiteral("Dos"));
    TFormClientes f(db());
    abrir(f);
    ASSERT_EQ(f.ClienteActual(), 1);
    int tipo = -1;
    // Does the user's part in the search dialog: prepares it, types, selects, and returns the
    // result that Seleccionar left. "os" is only inside Dos, not at its start, and the list stood
    // on client 1, so the move to 2 comes from the search.
    dialogos().guiones = {[&tipo](QDialog& d) {
        auto& b = dynamic_cast<TFormBuscar&>(d);
        tipo = b.tipo;
        b.Preparar();
        b.nombre->setText(QStringLiteral("os"));
        b.Seleccionar();
        return b.result();
    }};
    f.BBuscarClick();
    EXPECT_EQ(tipo, 1);
    EXPECT_EQ(f.ClienteActual(), 2);
}

TEST_F(PruebaClientes, UnaListaVaciaPorLosFiltrosSoloAvisaConClientesCreados)
{
    // The table is the same in both turns, one disabled client; only the generator differs, and
    // with it whether the notice appears: silent at 1, shown at 5.
    for (const int valor : {1, 5}) {
        sql(QStringLiteral("delete from clients"));
        clienteCon(1, QStringLiteral("Uno"), QStringLiteral("altcode"), {QStringLiteral("A")});
        sql(QStringLiteral("update clients set disabled = 'T'"));
        generador(valor);
        dialogos().mensajes.clear();
        TFormClientes f(db());
        f.check_bajas->setChecked(false);
        // Called directly and not through abrir(), which would clear the very message under test.
        f.AbrirClientes();
        EXPECT_TRUE(f.ClientesListados().isEmpty());
        if (valor > 1)
            EXPECT_EQ(textos(), QStringList{QStringLiteral("Todos los clientes están ocultos debido a los filtros establecidos.\r"
                                                           "Desactive alguna de las opciones de filtrado para hacerlos visibles.")});
        else
            EXPECT_TRUE(textos().isEmpty());
    }
}

TEST_F(PruebaClientes, AbrirFichaClienteDeBajaSoloMarcaLaCasillaParaLaVisita)
{
    cliente(4, QStringLiteral("Activo"));
    cliente(5, QStringLiteral("De baja"));
    sql(QStringLiteral("update clients set disabled = 'T' where code = 5"));
    generador(5);
    {
        // Both saved options would hide client 5, who is disabled and has no contract, so opening
        // the window on that client has to get past them.
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        ini.escribirBool(QStringLiteral("FormClientes"), QStringLiteral("check_bajas"), false);
        ini.escribirBool(QStringLiteral("FormClientes"), QStringLiteral("Check_contratos"), true);
        ini.guardar();
    }
    // An actual of -1 means the current client is not compared. Code 0 opens nothing with
    // SoloConCliente, but opens the window with AbrirSiempre.
    const struct {
        const char* caso;
        int codigo;
        VarianteFichaCliente variante;
        bool abre;
        int actual;
        QStringList avisos;
    } casos[] = {
        {"de baja", 5, VarianteFichaCliente::SoloConCliente, true, 5, {}},
        {"inexistente", 99, VarianteFichaCliente::SoloConCliente, true, -1, {QStringLiteral("No se encuentra el Cliente")}},
        {"cero, primera", 0, VarianteFichaCliente::SoloConCliente, false, 0, {}},
        {"cero, segunda", 0, VarianteFichaCliente::AbrirSiempre, true, -1, {}},
    };
    for (const auto& c : casos) {
        // Clears what the previous case recorded, since the dialogs run are counted per case.
        dialogos().limpiar();
        // A value no case expects, so a script that did not run cannot pass for a client.
        int visto = -2;
        bool bajasVisibles = false;
        dialogos().guiones = {[&](QDialog& d) {
            auto& f = dynamic_cast<TFormClientes&>(d);
            visto = f.ClienteActual();
            // Read while the window is open, because the tick lasts for this visit only.
            bajasVisibles = f.check_bajas->isChecked();
            // Closes through the window's own way out, so whatever it saves on closing is in the
            // file read below.
            f.reject();
            return int(QDialog::Rejected);
        }};
        AbrirFichaCliente(c.codigo, c.variante);
        EXPECT_EQ(dialogos().dialogosEjecutados.size(), c.abre ? 1 : 0) << c.caso;
        if (c.actual >= 0 && c.abre) {
            EXPECT_EQ(visto, c.actual) << c.caso;
        }
        if (c.codigo == 5) {
            EXPECT_TRUE(bajasVisibles) << c.caso;
        }
        EXPECT_EQ(textos(), c.avisos) << c.caso;
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        // The default passed is the opposite of the expected value, here and in the next check, so
        // a missing key fails too.
        EXPECT_FALSE(ini.leerBool(QStringLiteral("FormClientes"), QStringLiteral("check_bajas"), true)) << c.caso;
        EXPECT_TRUE(ini.leerBool(QStringLiteral("FormClientes"), QStringLiteral("Check_contratos"), false)) << c.caso;
    }
}

TEST_F(PruebaClientes, LasPaginasPosterioresYLosDerechos)
{
    cliente(1, QStringLiteral("Uno"));
    TFormClientes f(db());
    abrir(f);
    // Without a registered assignments page the page says it is not there yet.
    auto* marca = f.paginas_ficha->widget(1)->findChild<QLabel*>(QStringLiteral("enConstruccion"));
    ASSERT_NE(marca, nullptr);
    EXPECT_EQ(marca->text(), QStringLiteral("EN CONSTRUCCIÓN ..."));
    // With access control on and profile 1 the rights decide: contracts are denied, so page 2
    // falls back to page 0 with a notice, while assignments are granted and page 1 opens.
    Configuracion().check_acceso = true;
    Configuracion().derechos[QStringLiteral("check_op_contratos")] = false;
    Configuracion().derechos[QStringLiteral("check_op_asignaciones")] = true;
    perfil_acceso = 1;
    f.paginas_ficha->setCurrentIndex(2);
    EXPECT_EQ(f.paginas_ficha->currentIndex(), 0);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    f.paginas_ficha->setCurrentIndex(1);
    EXPECT_EQ(f.paginas_ficha->currentIndex(), 1);
    // The outer tabs are held back as well and stay on their first page.
    f.paginas->setCurrentIndex(1);
    EXPECT_EQ(f.paginas->currentIndex(), 0);

    // A new client must be stored before leaving its page.
    perfil_acceso = 0;
    // The new client is started from the first page, the one that must not be left before saving.
    f.paginas_ficha->setCurrentIndex(0);
    f.BNuevoClick();
    // Drops the access notices, as textos() is compared whole below.
    dialogos().mensajes.clear();
    dialogos().respuestas = {RespuestaMensaje::No};
    f.paginas_ficha->setCurrentIndex(1);
    EXPECT_EQ(f.paginas_ficha->currentIndex(), 0);
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\".\r\r¿Guardar cambios?")});

    // Closing with edits asks; No keeps the window.
    dialogos().respuestas = {RespuestaMensaje::No};
    // The window has to be visible first, or the check after No would say nothing. The unsaved new
    // client is still open, which is why closing asks.
    f.show();
    f.reject();
    EXPECT_TRUE(f.isVisible());
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.reject();
    EXPECT_FALSE(f.isVisible());
}

TEST_F(PruebaClientes, UnaRegistradaPaginaDeAsignacionesSeIncrusta)
{
    cliente(1, QStringLiteral("Uno"));
    int visto = -1;
    // The registration outlives any window and captures visto by reference, so it has to be
    // removed before the test ends.
    RegistrarPaginaAsignacionesClientes([&visto](TFormClientes* f) {
        auto* w = new QLabel(QStringLiteral("asignaciones"));
        w->setObjectName(QStringLiteral("paginaAsignaciones"));
        // With w as context the connection ends when the page is destroyed.
        QObject::connect(f, &TFormClientes::clienteCambiado, w, [&visto](int c) { visto = c; });
        return w;
    });
    {
        // The inner block destroys the window before the page is unregistered.
        TFormClientes f(db());
        abrir(f);
        EXPECT_EQ(f.paginas_ficha->widget(1)->objectName(), QStringLiteral("paginaAsignaciones"));
        // The page was connected early enough to hear of the client selected while opening.
        EXPECT_EQ(visto, 1);
    }
    // An empty function removes the page; the test of the later pages counts on finding none
    // registered.
    RegistrarPaginaAsignacionesClientes({});
}

}  // namespace
