// The maintenance tools of the configuration form: their buttons by the
// names the language files use, the SQL window, the clean-up actions, the
// system report and the restore tool's start.
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/config_web.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_pequenos.h"
#include "shared/mensajes.h"
#include "shared/quorvex_cliente.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QComboBox>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {

// Drives the configuration form's maintenance tools against the fixture's database and checks both
// what the operator is told and what the tables hold afterwards. A test queues answers in
// dialogos().respuestas (6 goes ahead, 7 declines) or a script in dialogos().guiones before the
// call that opens the box, then reads the recorded messages and dialogs. That record is carried
// from one step to the next within a test, hence the clearing between steps. Tests that press
// buttons need CrearFormularioConfig first, since they reach them through Formconfig; the others
// call the tools' functions directly.
class MantenimientoConfig : public PruebaShell {
protected:
    // Meant for count(*) queries, which give one row even on an empty table; a value that is no
    // number would also read as 0.
    int cuenta(const QString& sqlCuenta) { return ValorUnico(db(), sqlCuenta).toInt(); }
};

TEST_F(MantenimientoConfig, BotonesConSusNombresYTextos)
{
    CrearFormularioConfig(nullptr);
    const struct {
        const char* nombre;
        const char* texto;
    } botones[] = {
        {"BBackup", "Realizar una copia de seguridad de los datos"},
        {"BRestore", "Restaurar copia de seguridad"},
        {"BCambiarDSN", "Cambiar la conexión con el servidor"},
        {"BClientesActivos", "Listar clientes conectados"},
        {"BInsertarContactosOL", "Insertar teléfonos de contactos de los clientes en los servicios de Oltamar"},
        {"BBorrarTaslados", "Borrar traslados referencia"},
        {"BRefrescar", "Refrescar información"},
        {"BEmailSistema", "Enviar informe a Korvanel"},
        {"BTestHTTP", "Comprobar"},
        {"BSincroCli", "Sincronizar ahora todos los clientes"},
    };
    for (const auto& b : botones) {
        // The lookup is by object name and by type, so a widget of another class under the same
        // name counts as missing. The assertion ends the test there because the next line uses the
        // pointer.
        auto* boton = Formconfig->findChild<QPushButton*>(QLatin1String(b.nombre));
        ASSERT_NE(boton, nullptr) << b.nombre;
        EXPECT_EQ(boton->text(), QString::fromUtf8(b.texto)) << b.nombre;
        // BSincroCli must exist with its text, but whether it is enabled is left open here.
        if (QLatin1String(b.nombre) != QLatin1String("BSincroCli")) {
            EXPECT_TRUE(boton->isEnabled()) << b.nombre;
        }
    }
    // None of these names may belong to a widget of any class. BBorrarTraslados differs by one
    // letter from BBorrarTaslados in the table above, and the spelling without the r is the one
    // that must be found.
    for (const char* viejo : {"BCopiaSeguridad", "BRestaurar", "BClientesConectados", "BBorrarTraslados"})
        EXPECT_EQ(Formconfig->findChild<QWidget*>(QLatin1String(viejo)), nullptr) << viejo;
    // Tabs are gathered by title, so the check holds wherever the page stands among the others.
    QStringList paginas;
    for (int i = 0; i < Formconfig->paginas->count(); ++i)
        paginas << Formconfig->paginas->tabText(i);
    EXPECT_TRUE(paginas.contains(QStringLiteral("Sincronización WEB")));
    EXPECT_EQ(Formconfig->findChild<QLabel*>(QStringLiteral("Label_infosistema"))->text(),
              QStringLiteral("Información de configuración de sistema:"));
}

TEST_F(MantenimientoConfig, VentanaSQLDecidePorLaPrimeraLinea)
{
    // The table fixes the rule: the first line, leading blanks and case aside, must begin with
    // select, and " into " must not appear on that line or a later one. So a comment on the first
    // line makes a select count as a statement to execute, and no lines at all is not a query.
    const struct {
        QStringList lineas;
        bool consulta;
    } casos[] = {
        {{QStringLiteral("  SELECT * from clients")}, true},
        {{QStringLiteral("select code"), QStringLiteral("from clients")}, true},
        {{QStringLiteral("select code into :x from clients")}, false},
        {{QStringLiteral("select code"), QStringLiteral("from clients into :x")}, false},
        {{QStringLiteral("-- lista"), QStringLiteral("select * from clients")}, false},
        {{QStringLiteral("update clients set name = 'x'")}, false},
        {{QStringLiteral("selectinto")}, true},   // " into " needs its blanks
        {{}, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EsConsultaSQL(c.lineas), c.consulta) << c.lineas.join(QLatin1Char('|')).toStdString();
}

TEST_F(MantenimientoConfig, VentanaSQLMuestraOEjecuta)
{
    // Codes above 500 let the statements below pick out just these two rows.
    sql(QStringLiteral("insert into clients (code, name, disabled) values (501, 'Uno', 'F')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (502, 'Dos', 'F')"));
    // Stays at -1 if the viewer never runs or has no model, which a result of 0 rows could not be
    // told from otherwise.
    int filasVistas = -1;
    // The script plays the operator while the viewer is open, so the row count has to be taken
    // here; its return value is the dialog's result.
    dialogos().guiones = {[&](QDialog& d) {
        filasVistas = d.findChild<QTableView*>() && d.findChild<QTableView*>()->model() ? d.findChild<QTableView*>()->model()->rowCount() : -1;
        return int(QDialog::Rejected);
    }};
    BSqlClick({QStringLiteral("select code, name"), QStringLiteral("from clients where code > 500")}, nullptr);
    EXPECT_EQ(filasVistas, 2);
    EXPECT_TRUE(dialogos().dialogosEjecutados.contains(QStringLiteral("FormVerRegistros")));

    // The cases run in order on the same two rows, so nombresX carries over: declining leaves 0,
    // accepting renames both and gives 2, the fourth turns 501 into 'Y' and leaves 1, and the
    // blank text changes nothing, so it stays 1.
    const struct {
        QStringList lineas;
        // Empty where no question is expected: a query goes straight to its result and a blank
        // text does nothing.
        QList<int> respuestas;
        const char* mensaje;     // the last box ("" when none)
        int nombresX;            // clients named 'X' afterwards
    } casos[] = {
        {{QStringLiteral("select * from clients where code = -5")}, {}, "No hay registros que mostrar", 0},
        {{QStringLiteral("update clients set name = 'X' where code > 500")}, {7}, "¿Está seguro?", 0},
        {{QStringLiteral("update clients set name = 'X' where code > 500")}, {6}, "Sql ejecutada con éxito.\r\n2 registros afectados.", 2},
        {{QStringLiteral("-- comentario"), QStringLiteral("update clients set name = 'Y' where code = 501")}, {6},
         "Sql ejecutada con éxito.\r\n1 registros afectados.", 1},
        {{QStringLiteral("   ")}, {}, "", 1},
    };
    for (const auto& c : casos) {
        // Without this the blank case would find the previous case's message instead of "".
        dialogos().limpiar();
        dialogos().respuestas = c.respuestas;
        BSqlClick(c.lineas, nullptr);
        EXPECT_EQ(dialogos().ultimoTexto(), QString::fromUtf8(c.mensaje)) << c.lineas.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(cuenta(QStringLiteral("select count(*) from clients where name = 'X'")), c.nombresX);
    }
    // A statement whose count the driver does not know (-1): run, no success box.
    dialogos().limpiar();
    dialogos().respuestas = {6};
    BSqlClick({QStringLiteral("create table sql_prueba (a integer)")}, nullptr);
    EXPECT_EQ(textosMensajes(), QStringList{QStringLiteral("¿Está seguro?")});
    // Asked for in capitals because Firebird stores names written without quotes in upper case.
    EXPECT_TRUE(ExisteTabla(db(), QStringLiteral("SQL_PRUEBA")));
    // A statement the database refuses: the warning names it and the reason.
    dialogos().limpiar();
    dialogos().respuestas = {6};
    BSqlClick({QStringLiteral("update tabla_que_no_existe set a = 1")}, nullptr);
    // Only the start is compared, as what follows "Error: " is the database's own wording.
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Error en Sql:\r\nupdate tabla_que_no_existe set a = 1\r\n\r\nError: ")))
        << dialogos().ultimoTexto().toStdString();
}

// The SQL window's viewer goes to the last record as the other viewers do:
// a statement whose order can be turned round reads only its last rows (and
// its count), and they are the statement's own; one that cannot is read on
// to its end as before. Either way the last record is the statement's last
// row, and its place is told.
TEST_F(MantenimientoConfig, VentanaSQLVaAlUltimoRegistroSinLeerloTodo)
{
    constexpr int kFilas = 700;
    // Gives codes 1001 to 1700. Names repeat every 23 rows, so ordering by name alone would leave
    // ties and no definite last row; adding code settles them.
    sql(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                       "insert into clients (code, name, disabled) values (1000 + :i, 'Cliente ' || mod(:i, 23), 'F'); "
                       "i = i + 1; end end")
            .arg(kFilas));
    // The first two orders end in the unique code and can be turned round; the second also has
    // column positions, a line break and a semicolon inside a literal to get past. The third has
    // no order to turn round, and in the fourth the limit chooses its rows by the order, so
    // reversing it could choose others.
    const struct {
        const char* sql;
        bool desdeElFinal;   // the last rows alone were read
    } casos[] = {
        {"select code, name from clients where code > 1000 order by name desc, code", true},
        {"select c.code, mod(c.code, 7) as resto from clients c\nwhere c.code > 1000 and c.name <> 'x;y'\norder by 2, 1", true},
        {"select code, name from clients where code > 1000", false},
        {"select first 10000 code, name from clients where code > 1000 order by code", false},
    };
    for (const auto& c : casos) {
        const QString texto = QString::fromUtf8(c.sql);
        SCOPED_TRACE(texto.toStdString());
        QVariant ultimaFila;
        {
            // Reads the statement straight through to learn the code in its true last row. The
            // inner block ends this query before the viewer opens its own.
            QSqlQuery q = Ejecutar(db(), texto);
            int n = 0;
            while (Siguiente(q))
                ultimaFila = q.value(0), ++n;
            ASSERT_EQ(n, kFilas);
        }
        // Starts as the opposite of what is expected, so the comparison fails if the script never
        // reaches a model with a current row.
        bool desdeElFinal = !c.desdeElFinal;
        int leidas = -1;
        QVariant ultimo;
        QString posicion;
        dialogos().limpiar();
        dialogos().guiones = {[&](QDialog& d) {
            // The cast is unchecked; the name of the dialog that ran is compared after the call.
            auto& f = static_cast<TFormVerRegistros&>(d);
            f.show();
            f.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
            auto* m = qobject_cast<TModeloPorPartes*>(f.ds());
            if (m && f.grid->currentIndex().isValid()) {
                // Taken before the wait below, so these are the rows read by the jump to the end
                // alone.
                desdeElFinal = m->enFinal();
                leidas = m->rowCount();
                // The row is a position among the rows the model has loaded, not in the whole
                // statement: with only the last ones read it is below 699, yet column 0 must still
                // hold the last code.
                ultimo = m->data(m->index(f.grid->currentIndex().row(), 0));
                // The count behind the last rows comes from its own thread.
                prueba::EsperarConEventos([m] { return !m->contando(); }, 120000);
                // Read only once counting is over, because the text includes the total.
                posicion = f.Label_pos->text();
            }
            return int(QDialog::Rejected);
        }};
        // The SQL window's text arrives as a list of lines, so the statement is split at its line
        // breaks.
        BSqlClick(texto.split(QLatin1Char('\n')), nullptr);
        EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormVerRegistros")});
        EXPECT_EQ(desdeElFinal, c.desdeElFinal);
        if (c.desdeElFinal) {
            // How many rows the jump reads is left open; it must only be fewer than all 700.
            EXPECT_LT(leidas, kFilas);
        } else {
            EXPECT_EQ(leidas, kFilas);
        }
        EXPECT_EQ(ultimo, ultimaFila);
        // Both marks take the same number, giving "700 de 700".
        EXPECT_EQ(posicion, QStringLiteral("%1 de %1").arg(kFilas));
    }
}

TEST_F(MantenimientoConfig, TrasladosYTelefonosDeContacto)
{
    sql(QStringLiteral("insert into journeys (orig, dest, duration) values (1, 2, 0.01)"));
    // Declining must leave the row in place; the same call answered with 6 then empties the table.
    dialogos().respuestas = {7};
    BorrarTrasladosReferencia();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from journeys")), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Esto eliminará todos los tiempos de referencia de traslados.")));
    dialogos().respuestas = {6};
    BorrarTrasladosReferencia();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from journeys")), 0);

    dialogos().limpiar();
    // No contact has been added by this test yet, and the closing text then carries no count.
    dialogos().respuestas = {6};
    BInsertarContactosOLClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Proceso ejecutado"));

    // Twelve contact phones of a client with a live-control service: the
    // procedure's count is the message.
    sql(QStringLiteral("insert into clients (code, name, disabled) values (901, 'Oltamar', 'F')"));
    // Ties client 901 to a service, under which its phones are expected in br_tels.
    sql(QStringLiteral("insert into br_services (service, client) values (901, 901)"));
    // The number is padded to two digits, giving twelve different phones from "600 00 00" to "600
    // 00 11".
    for (int i = 0; i < 12; ++i)
        sql(QStringLiteral("insert into clientcontacts (client, name, tel) values (901, ?, ?)"),
            {QStringLiteral("Contacto %1").arg(i), QStringLiteral("600 00 %1").arg(i, 2, 10, QLatin1Char('0'))});
    dialogos().limpiar();
    dialogos().respuestas = {7};
    BInsertarContactosOLClick();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from br_tels where service = 901")), 0);
    dialogos().respuestas = {6};
    BInsertarContactosOLClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("12 teléfonos han sido insertados o actualizados"));
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from br_tels where service = 901 and contact = 'T'")), 12);
}

// "Revisar / Crear tablas": the data-check library in mode 1 puts back a
// table that is missing; without the library, the file is named.
TEST_F(MantenimientoConfig, RevisarCrearTablasConLaBibliotecaDeDatos)
{
    sql(QStringLiteral("drop table journeys"));
    ASSERT_FALSE(ExisteTabla(db(), QStringLiteral("JOURNEYS")));
    RevisarCrearTablas(false);
    // Ends any transaction open on this connection, so the look at the table list is not held to
    // an earlier view of the database.
    db().commit();
    EXPECT_TRUE(ExisteTabla(db(), QStringLiteral("JOURNEYS")));
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << dialogos().ultimoTexto().toStdString();

    const QString antes = dir_fabricante;
    // Points the global folder at a place that does not exist, so the library cannot be found
    // there.
    dir_fabricante = tmp_.path() + QStringLiteral("/sin_fabricante/");
    RevisarCrearTablas(true);
    // The path is asked for while the folder is still changed, to match the one in the message;
    // the folder is put back before the check, so a failure does not leave it altered.
    const QString ruta = RutaQuorvex();
    dir_fabricante = antes;
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se encuentra el fichero:\r") + ruta + QStringLiteral("\r\rEjecute de nuevo la instalación."));
}

TEST_F(MantenimientoConfig, InformeDelSistemaYSuCorreo)
{
    CrearFormularioConfig(nullptr);
    // With the old file gone, the one opened below must have been written by this click.
    QFile::remove(RutaInformeSistema());
    Formconfig->findChild<QPushButton*>(QStringLiteral("BRefrescar"))->click();
    QFile f(RutaInformeSistema());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // File and screen must carry the same report; blanks and line ends at either end are ignored.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), Formconfig->sistema->toPlainText().trimmed());
    EXPECT_FALSE(Formconfig->sistema->toPlainText().isEmpty());
    EXPECT_TRUE(Formconfig->sistema->isEnabled());

    // The report loses its outer blanks but keeps its inner line break as it is, while the parts
    // are joined with \r\n. The date is written day first: 6 May 2024 at 7:08 becomes 06/05/2024
    // 07:08.
    EXPECT_EQ(CuerpoInformeSistema(QStringLiteral("T:"), QStringLiteral("Ana 600"), QStringLiteral("  linea1\nlinea2 \n"),
                                   QDateTime(QDate(2024, 5, 6), QTime(7, 8))),
              QStringLiteral("T:\r\n--------------------\r\nAna 600\r\n--------------------\r\nlinea1\nlinea2\r\n--------------------\r\n06/05/2024 07:08"));
    // The contact data are asked first; cancelled, nothing more happens.
    dialogos().limpiar();
    Formconfig->findChild<QPushButton*>(QStringLiteral("BEmailSistema"))->click();
    EXPECT_EQ(dialogos().dialogosEjecutados.size(), 1);
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
}

// The steps are asked first; Yes starts the tool on the data source, and
// KorMant does not wait for it.
TEST_F(MantenimientoConfig, RestaurarLanzaLaHerramientaODiceQueFalta)
{
    CrearFormularioConfig(nullptr);
    dialogos().respuestas = {7};
    Formconfig->findChild<QPushButton*>(QStringLiteral("BRestore"))->click();
    // Declined, the question is the only message, so the tool's absence is not mentioned.
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().mensajes[0].texto.startsWith(QStringLiteral("Para efectuar una restauración de un fichero de backup")));
    dialogos().limpiar();
    dialogos().respuestas = {6};
    Formconfig->findChild<QPushButton*>(QStringLiteral("BRestore"))->click();
    // This step depends on the tool not existing yet, so it has to come before the program is
    // written below.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se encuentra el fichero:\r") + dir_aplicacion
                                            + QStringLiteral("Tools/korrestore\r\rEjecute de nuevo la instalación."));

    // Puts a program that records its arguments at the very path the previous message named.
    const QString herramienta = prueba::EscribirProgramaGrabador(dir_aplicacion + QStringLiteral("Tools/korrestore"));
    dialogos().limpiar();
    dialogos().respuestas = {6};
    Formconfig->findChild<QPushButton*>(QStringLiteral("BRestore"))->click();
    // The data source is the one argument passed.
    EXPECT_EQ(prueba::ArgumentosGrabados(herramienta), QStringList{QStringLiteral("/d=KORMANT")});
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().mensajes[0].texto.contains(QStringLiteral("\t1. Todos los usuarios deben cerrar todos los programas del sistema.\r")));
}

TEST_F(MantenimientoConfig, ExploradorDeTablas)
{
    sql(QStringLiteral("insert into clients (code, name, disabled) values (601, 'Tabla', 'F')"));
    // The page has no parent, so the pointer owns it; combo and grid are found within it and must
    // not be used after it.
    std::unique_ptr<QWidget> p(CrearPaginaFicheros());
    auto* combo = p->findChild<QComboBox*>(QStringLiteral("combo_tabla"));
    auto* grid = p->findChild<QTableView*>(QStringLiteral("grid_tabla"));
    ASSERT_TRUE(combo && grid);
    // findText gives -1 when there is no such entry: the table must be listed, and the system
    // table and the view must not.
    EXPECT_GE(combo->findText(QStringLiteral("CLIENTS")), 0);
    EXPECT_LT(combo->findText(QStringLiteral("RDB$RELATIONS")), 0);
    EXPECT_LT(combo->findText(QStringLiteral("CLIENTSANDBUTTONSNOW")), 0);   // views are not browsed
    combo->setCurrentIndex(combo->findText(QStringLiteral("CLIENTS")));
    EXPECT_EQ(grid->model()->rowCount(), cuenta(QStringLiteral("select count(*) from clients")));
}

// The table browser stores a row when the grid leaves it. A row another desk
// holds, or a value a key refuses, is told; the grid shows the row as the
// table holds it, the program's connection keeps no writer's transaction
// open, and the same edit saves once the other desk has committed.
TEST_F(MantenimientoConfig, ExploradorDeTablasGuardaCadaFilaOLoDice)
{
    sql(QStringLiteral("insert into clients (code, name, disabled) values (601, 'Uno', 'F')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (602, 'Dos', 'F')"));
    std::unique_ptr<QWidget> p(CrearPaginaFicheros());
    auto* combo = p->findChild<QComboBox*>(QStringLiteral("combo_tabla"));
    auto* grid = p->findChild<QTableView*>(QStringLiteral("grid_tabla"));
    ASSERT_TRUE(combo && grid);
    combo->setCurrentIndex(combo->findText(QStringLiteral("CLIENTS")));
    auto* modelo = qobject_cast<QSqlTableModel*>(grid->model());
    ASSERT_TRUE(modelo);
    const int cCode = modelo->fieldIndex(QStringLiteral("CODE")), cName = modelo->fieldIndex(QStringLiteral("NAME"));
    ASSERT_TRUE(cCode >= 0 && cName >= 0);
    // Finds a client's row in the model by its code, since its position depends on what else the
    // table holds.
    const auto fila = [&](int code) {
        return BuscarFilaLeyendo(*modelo, 0, [&](int f) { return modelo->index(f, cCode).data().toInt() == code; });
    };
    const int uno = fila(601), dos = fila(602);
    ASSERT_TRUE(uno >= 0 && dos >= 0);
    // valor reads what the grid shows and guardado what the table holds; comparing the two shows
    // whether a refused edit was undone on screen as well.
    const auto valor = [&](int f, int c) { return TextoBD(modelo->index(f, c).data()); };
    const auto guardado = [&](const char* campo, int code) {
        return TextoBD(ValorUnico(db(), QStringLiteral("select %1 from clients where code = ?").arg(QLatin1String(campo)), {code}));
    };
    // The operator changes a cell and moves to another row.
    const auto editar = [&](int f, int c, const QVariant& v, int siguiente) {
        // Clears first, so the messages read afterwards belong to this edit alone. The row is
        // stored when the current cell moves to another row, so siguiente must differ from f.
        dialogos().mensajes.clear();
        grid->setCurrentIndex(modelo->index(f, c));
        EXPECT_TRUE(modelo->setData(modelo->index(f, c), v));
        grid->setCurrentIndex(modelo->index(siguiente, c));
        QCoreApplication::processEvents();
    };

    const QString otroPuesto = QStringLiteral("otro_puesto");
    QString error;
    // A second connection to the same database file plays the other desk.
    ASSERT_TRUE(AbrirConexionFB(otroPuesto, ruta_, error)) << error.toStdString();
    // Used as a guard, not as an owner: it holds the address of the name and removes the
    // connection on the way out, even when an assertion ends the test early. It is declared before
    // otro so that it runs after otro is gone, as Qt wants no copy of a connection in use when it
    // is removed.
    const std::unique_ptr<const QString, void (*)(const QString*)> cierre(&otroPuesto, [](const QString* n) { QuitarConexion(*n); });
    QSqlDatabase otro = QSqlDatabase::database(otroPuesto, false);
    // The writers' transactions open on the program's connection, as the
    // server lists them (the grid's own read is a reader's).
    const qint64 adjunto = ValorUnico(db(), QStringLiteral("select current_connection from rdb$database")).toLongLong();
    const auto escritoresAbiertos = [&] {
        // Asked through the other desk, so that the question itself opens nothing on the
        // connection being watched.
        return ValorUnico(otro, QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = ? and mon$read_only = 0"),
                          {adjunto})
            .toInt();
    };

    {
        // The open transaction keeps client 601 locked. The two desks change different columns,
        // tel1 and name, but the lock covers the whole row, so the edit is refused.
        Transaccion t(otro);
        Ejecutar(otro, QStringLiteral("update clients set tel1 = '999' where code = 601"));
        editar(uno, cName, QStringLiteral("Uno nuevo"), dos);
        EXPECT_EQ(textosMensajes(), QStringList{TextoConflictoBloqueo()});
        // After the refusal the old name is back and no change is pending, so leaving the row
        // again would not retry it.
        EXPECT_EQ(valor(uno, cName), QStringLiteral("Uno"));
        EXPECT_FALSE(modelo->isDirty());
        EXPECT_EQ(escritoresAbiertos(), 0);
        // Committed only after the checks, since it releases the row and lets the same edit
        // through below.
        t.confirmar();
    }
    editar(uno, cName, QStringLiteral("Uno nuevo"), dos);
    EXPECT_TRUE(textosMensajes().isEmpty()) << textosMensajes().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(guardado("name", 601), QStringLiteral("Uno nuevo"));
    // The grid was opened before the other desk changed tel1; saving the name must not write the
    // earlier phone back.
    EXPECT_EQ(guardado("tel1", 601), QStringLiteral("999"));
    EXPECT_EQ(valor(uno, cName), QStringLiteral("Uno nuevo"));
    EXPECT_EQ(escritoresAbiertos(), 0);

    // A code another client has: the key refuses it.
    editar(dos, cCode, 601, uno);
    ASSERT_EQ(textosMensajes().size(), 1);
    EXPECT_TRUE(textosMensajes()[0].startsWith(QStringLiteral("La base de datos ha devuelto un error y la operación no se ha completado.")))
        << textosMensajes()[0].toStdString();
    EXPECT_EQ(valor(dos, cCode), QStringLiteral("602"));
    // Client 602 is still found under its own code, so the refused change left the table as it
    // was.
    EXPECT_EQ(guardado("name", 602), QStringLiteral("Dos"));
    EXPECT_FALSE(modelo->isDirty());
    EXPECT_EQ(escritoresAbiertos(), 0);
}
}  // namespace
