/*
 * Checks the shared query functions against a test database: places, holidays, dated assignments,
 * generators, working days, the serial number and the administrator prompt. The Consultas fixture
 * commits the same seed rows before each test, and a test adds its own through ejecutar, so its
 * expected values depend on both. Some functions also read process-wide settings, which a test
 * changes directly and the fixture puts back afterwards. Dialogs never wait for a person:
 * assignments go through an opener the test registers, and the password prompt is answered by
 * scripts queued in DialogosGuionados, whose recorded messages the tests then read.
 */
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDialog>
#include <QLineEdit>
#include <QSqlQueryModel>

#include <gtest/gtest.h>

namespace consultas_prueba {

// A small map: nation ES; region 10 (with nation) and 20 (none); provinces 100
// (region 10), 200 (region 0) and 300 (region 20); municipalities 1000 (in
// 100), 2000 (in 200), 3000 (in 300) and 4000 (province 0).
class Consultas : public prueba::ConBaseDatos {
protected:
    // The base fixture goes first, since db() is used right after it. The settings are copied
    // before a test body can change them, and the seed rows share one transaction.
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        guardado_ = ajustes;
        Transaccion t(db());
        // Some links lead nowhere on purpose: region 20 has no nation code, while province 200,
        // city 4000 and client 3 hold 0 as their parent. The doubled quote in O''Higgins is SQL
        // escaping, so the stored name has a single one. Client 2 is the only disabled client,
        // which the dialog test counts on.
        for (const char* sql : {
                 "insert into nations (code, name) values ('ES', 'España')",
                 "insert into countries (code, nation, name) values (10, 'ES', 'Andalucía')",
                 "insert into countries (code, nation, name) values (20, '', 'Sin nación')",
                 "insert into states (code, country, name) values (100, 10, 'Sevilla')",
                 "insert into states (code, country, name) values (200, 0, 'O''Higgins')",
                 "insert into states (code, country, name) values (300, 20, 'Isla')",
                 "insert into cities (code, state, name) values (1000, 100, 'Dos Hermanas')",
                 "insert into cities (code, state, name) values (2000, 200, 'Rancagua')",
                 "insert into cities (code, state, name) values (3000, 300, 'Puerto')",
                 "insert into cities (code, state, name) values (4000, 0, 'Suelta')",
                 "insert into clients (code, name, disabled, citycode) values (1, 'Bar Pepe', 'F', 1000)",
                 "insert into clients (code, name, disabled, citycode) values (2, 'Baja', 'T', 1000)",
                 "insert into clients (code, name, disabled, citycode) values (3, 'Sin sitio', 'F', 0)",
                 "insert into workers (code, name, disabled) values (7, 'Ana Ruiz', 'F')",
                 "insert into workers (code, name, disabled) values (8, 'Luis Gil', 'F')",
             })
            Ejecutar(db(), QString::fromUtf8(sql));
        t.confirmar();
    }
    void TearDown() override
    {
        // The settings are global and outlive the fixture, so a test's company city or working
        // days would otherwise reach the next test.
        ajustes = guardado_;
        // The opener registered by the dialog test holds a reference to a local list of that test.
        // Left registered, it would write to a destroyed object when called later.
        RegistrarAbridorAsignaPuntoLector({});
        prueba::ConBaseDatos::TearDown();
    }
    // Runs one statement in a transaction of its own and commits it before returning, so the
    // function under test finds the row already stored. The values in v are bound to the question
    // marks of the SQL, in order.
    void ejecutar(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
    // Settings as they were before the test: filled in SetUp, written back in TearDown.
    AjustesCompartidos guardado_;
};

}  // namespace consultas_prueba
using consultas_prueba::Consultas;

TEST_F(Consultas, RecorridoDeUbicacion)
{
    struct Caso {
        int municipio;
        UbicacionLugar esperado;
    };
    // The walk climbs from city to province, region and nation, and stops at the first link that
    // leads nowhere, leaving the rest blank. City 3000 gives province 300, then region 20 with its
    // name, and no nation. An unknown city gives the same result as city 0: its code is not echoed
    // back.
    const Caso casos[] = {
        {1000, {1000, "Dos Hermanas", 100, "Sevilla", 10, "Andalucía", "ES", "España"}},
        {2000, {2000, "Rancagua", 200, "O'Higgins", 0, "", "", ""}},     // province without region
        {3000, {3000, "Puerto", 300, "Isla", 20, "Sin nación", "", ""}},  // region without nation
        {4000, {4000, "Suelta", 0, "", 0, "", "", ""}},
        {9999, {}},                                                        // unknown: nothing
        {0, {}},
    };
    for (const Caso& c : casos) {
        const UbicacionLugar u = UbicacionCiudad(db(), c.municipio);
        SCOPED_TRACE(c.municipio);
        EXPECT_EQ(u.municipio, c.esperado.municipio);
        EXPECT_EQ(u.nombreMunicipio, c.esperado.nombreMunicipio);
        EXPECT_EQ(u.provincia, c.esperado.provincia);
        EXPECT_EQ(u.nombreProvincia, c.esperado.nombreProvincia);
        EXPECT_EQ(u.comunidad, c.esperado.comunidad);
        EXPECT_EQ(u.nombreComunidad, c.esperado.nombreComunidad);
        EXPECT_EQ(u.nacion, c.esperado.nacion);
        EXPECT_EQ(u.nombreNacion, c.esperado.nombreNacion);
    }

    // Client 1 is in city 1000, so its place reaches the nation. Client 3 exists but has city 0,
    // which gives an empty place and no error.
    const UbicacionLugar cli = UbicacionCliente(db(), 1);
    EXPECT_EQ(cli.municipio, 1000);
    EXPECT_EQ(cli.nombreNacion, "España");
    EXPECT_EQ(UbicacionCliente(db(), 3).municipio, 0);

    // The company's city comes from the settings in memory, so changing the field is enough and no
    // row has to be written.
    ajustes.municipio_empresa = 0;
    EXPECT_EQ(UbicacionEmpresa(db()).municipio, 0);
    EXPECT_TRUE(UbicacionEmpresa(db()).nombreMunicipio.isEmpty());
    ajustes.municipio_empresa = 2000;
    EXPECT_EQ(UbicacionEmpresa(db()).nombreProvincia, "O'Higgins");

    const UbicacionLugar r = NacionDeComunidad(db(), 10);
    EXPECT_EQ(r.nombreComunidad, "Andalucía");
    EXPECT_EQ(r.nacion, "ES");
    EXPECT_EQ(r.nombreNacion, "España");

    // A province name typed by the user, quote included, reaches SQL bound.
    int com = -1;
    // Both outputs start with values no answer would give, so the first call has to write them.
    // The second has to clear them: province O'Higgins exists but has region 0, and neither 10 nor
    // Andalucía may remain from the call before.
    QString nombre = "x";
    ComunidadDeProvincia(db(), "Sevilla", com, nombre);
    EXPECT_EQ(com, 10);
    EXPECT_EQ(nombre, "Andalucía");
    ComunidadDeProvincia(db(), "O'Higgins", com, nombre);
    EXPECT_EQ(com, 0);
    EXPECT_TRUE(nombre.isEmpty());
    // Bound, this is only a name that no province has, so the region is 0. Pasted between quotes
    // it would turn into a condition true for every province.
    ComunidadDeProvincia(db(), "x' or '1'='1", com, nombre);
    EXPECT_EQ(com, 0);
}

TEST_F(Consultas, FestivosDeClienteYOperario)
{
    // An update of an empty table changes nothing and does not fail, so the count afterwards
    // decides whether a row must be inserted. Either way the company's city ends up as 1000. The
    // seed guards have no city of their own, yet guard 7's list below includes the days of that
    // city.
    ejecutar("update configqx set citycode = 1000");
    if (ValorUnico(db(), "select count(*) from configqx").toInt() == 0)
        ejecutar("insert into configqx (citycode) values (1000)");
    // Two holidays fall on 2024-01-06, one for nation ES and one for city 1000. The lists below
    // hold a single entry for that date, the city's, so the nearer holiday hides the national one.
    ejecutar("insert into calendar (cyear, cdate, type, name, nation) values (2024, '2024-01-06', 1, 'Reyes', 'ES')");
    ejecutar("insert into calendar (cyear, cdate, type, name, country) values (2024, '2024-02-28', 2, 'Día de Andalucía', 10)");
    ejecutar("insert into calendar (cyear, cdate, type, name, city) values (2024, '2024-01-06', 3, 'Fiesta local', 1000)");
    ejecutar("insert into calendar (cyear, cdate, type, name, client) values (2024, '2024-03-01', 6, 'Cierre', 1)");
    ejecutar("insert into calendar (cyear, cdate, type, name, worker) values (2024, '2024-03-02', 5, 'Libre', 7)");
    ejecutar("insert into calendar (cyear, cdate, type, name, company) values (2024, '2024-03-03', 4, 'Empresa', 'T')");

    // Turns each row into "date name", from columns 0 and 1, so that a single comparison covers
    // the contents, the order and the number of rows.
    auto filas = [](const QSqlQueryModel& m) {
        QStringList l;
        for (int i = 0; i < m.rowCount(); ++i)
            l << m.index(i, 0).data().toDate().toString(Qt::ISODate) + ' ' + m.index(i, 1).data().toString().trimmed();
        return l;
    };
    QSqlQueryModel m;
    ASSERT_TRUE(FiltrarFestivosCliente(db(), 1, m, QDate(2024, 1, 1), QDate(2024, 12, 31)));
    EXPECT_EQ(filas(m), QStringList({"2024-01-06 Fiesta local", "2024-02-28 Día de Andalucía", "2024-03-01 Cierre"}));
    // The same model is used again: its three earlier rows must be replaced, not added to, and
    // only the one inside February remains.
    ASSERT_TRUE(FiltrarFestivosCliente(db(), 1, m, QDate(2024, 2, 1), QDate(2024, 2, 29)));
    EXPECT_EQ(filas(m), QStringList({"2024-02-28 Día de Andalucía"}));
    // The guard gets his own day off and the company's day, which the client's list leaves out,
    // and does not get the client's closing day.
    ASSERT_TRUE(FiltrarFestivosOperario(db(), 7, m, QDate(2024, 1, 1), QDate(2024, 12, 31)));
    EXPECT_EQ(filas(m), QStringList({"2024-01-06 Fiesta local", "2024-02-28 Día de Andalucía", "2024-03-02 Libre",
                                     "2024-03-03 Empresa"}));
}

TEST_F(Consultas, AsignacionesPorFecha)
{
    const QDate hoy = QDate::currentDate();
    // Client 1's reader and point are in separate rows, each with 0 in the other column, and the
    // lookup has to join them into 40 and 9000000001. That point does not fit in 32 bits, so it
    // also shows that the number is not cut on the way.
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '2024-01-01', 40, 0)");
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '2024-01-01', 0, 9000000001)");
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 7, '2024-01-01', 55, 0)");
    ejecutar("insert into turns (code, name) values (3, 'Mañana')");
    ejecutar("insert into workerturns (worker, dini, turn) values (7, '2024-01-01', 3)");
    // Today's row: date 0 and today must both ask the database's own date.
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 8, ?, 0, 777)", {hoy});

    struct Caso {
        const char* nombre;
        bool operario;
        int codigo;
        QDate fecha;
        int lector;
        qint64 punto;
        int turno;
    };
    // A row counts from its start date onwards: one starting on 2024-01-01 is missing on
    // 2023-12-31 and found on 2024-06-01. A null QDate asks for today, so it must give guard 8 the
    // same point as hoy does, while the day before gives none.
    const Caso casos[] = {
        {"client before any row", false, 1, QDate(2023, 12, 31), 0, 0, 0},
        {"client later", false, 1, QDate(2024, 6, 1), 40, 9000000001, 0},
        {"client date 0", false, 1, QDate(), 40, 9000000001, 0},
        {"guard with reader, no point", true, 7, QDate(2024, 6, 1), 55, 0, 3},
        {"guard date 0 sees today's row", true, 8, QDate(), 0, 777, 0},
        {"guard today", true, 8, hoy, 0, 777, 0},
        {"guard yesterday", true, 8, hoy.addDays(-1), 0, 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const AsignacionFecha a =
            c.operario ? AsignacionOperarioFecha(db(), c.codigo, c.fecha) : AsignacionesClienteFecha(db(), c.codigo, c.fecha);
        EXPECT_EQ(a.lector, c.lector);
        EXPECT_EQ(a.punto, c.punto);
        EXPECT_EQ(a.turno, c.turno);
    }

    // These variants return whether a number was found. Guard 7 has a row, but its point is 0,
    // which counts as none: the call returns false and punto keeps its -1.
    qint64 punto = -1;
    int lector = -1;
    EXPECT_FALSE(PuntoOperarioFecha(db(), 7, QDate(2024, 6, 1), punto));
    EXPECT_EQ(punto, -1);
    EXPECT_TRUE(LectorOperarioFecha(db(), 7, QDate(2024, 6, 1), lector));
    EXPECT_EQ(lector, 55);
    EXPECT_TRUE(PuntoClienteFecha(db(), 1, QDate(), punto));
    EXPECT_EQ(punto, 9000000001);
    EXPECT_FALSE(LectorClienteFecha(db(), 3, QDate(), lector));
}

TEST_F(Consultas, AsignacionDeCeroTrasUnError)
{
    // A failing query goes to the developer alert and answers "none".
    QSqlDatabase cerrada = db();
    // QSqlDatabase is a handle to a shared connection, so closing this copy also closes the one
    // the fixture uses. The queries that follow fail for that reason.
    cerrada.close();
    const AsignacionFecha a = AsignacionOperarioFecha(cerrada, 7, QDate(2024, 1, 1));
    EXPECT_EQ(a.lector + a.punto + a.turno, 0);
    QSqlQueryModel m;
    EXPECT_FALSE(FiltrarFestivosCliente(cerrada, 1, m, QDate(2024, 1, 1), QDate(2024, 2, 1)));
    EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(Consultas, DialogosDeAsignacion)
{
    auto& d = DialogosGuionados::instancia();
    int codigo = -1;
    QDate fecha(2024, 5, 6);
    QString nombre = "sin tocar";

    // Until the dialog is plugged in, the user is told and nothing changes.
    EXPECT_FALSE(AsignarPuntoCliente(db(), 123, codigo, fecha, nombre));
    EXPECT_EQ(d.ultimoTexto(), "Esta opción todavía no está disponible.");
    EXPECT_EQ(codigo, -1);

    QList<PeticionAsignacion> vistas;
    // Plays the part of the dialog: it picks the first destination, moves the date one day on and
    // confirms only reader requests. The request is copied into vistas before it is edited, so the
    // checks below see it as the function built it. Taking first() needs a non-empty list, which
    // holds because no dialog is opened without destinations.
    RegistrarAbridorAsignaPuntoLector([&vistas](PeticionAsignacion& p) {
        vistas << p;
        p.codigo = p.destinos.first().first;
        p.nombreDestino = p.destinos.first().second;
        p.fecha = p.fecha.addDays(1);
        return p.lector;   // confirm readers, cancel points
    });
    // The confirmed choice comes back through the outputs: client 1, its name, and 6 May moved to
    // 7 May.
    EXPECT_TRUE(AsignarLectorCliente(db(), 9, codigo, fecha, nombre));
    EXPECT_EQ(codigo, 1);
    EXPECT_EQ(nombre, "Bar Pepe");
    EXPECT_EQ(fecha, QDate(2024, 5, 7));
    EXPECT_TRUE(AsignarLectorOperario(db(), 9, codigo, fecha, nombre));
    EXPECT_EQ(nombre, "Ana Ruiz");
    EXPECT_FALSE(AsignarPuntoOperario(db(), 5, codigo, fecha, nombre));
    EXPECT_EQ(nombre, "Ana Ruiz") << "a cancelled dialog leaves the outputs";
    ASSERT_EQ(vistas.size(), 3);
    EXPECT_EQ(vistas[0].etiqueta, "Seleccione el cliente al que desea asignar el fichador");
    EXPECT_EQ(vistas[0].nombre, "Lector 9");
    EXPECT_EQ(vistas[0].textoNuevo, "Nuevo cliente");
    // Clients 1 and 3 are offered. Client 3 has no city, which does not exclude it; client 2 is
    // disabled.
    EXPECT_EQ(vistas[0].destinos.size(), 2) << "only active clients";
    EXPECT_EQ(vistas[1].etiqueta, "Seleccione el operario al que desea asignar el lector");
    EXPECT_EQ(vistas[2].etiqueta, "Seleccione el operario al que desea asignar el punto");
    EXPECT_EQ(vistas[2].nombre, "Punto 5");

    // No active guard: no dialog at all.
    ejecutar("update workers set disabled = 'T'");
    vistas.clear();
    EXPECT_FALSE(AsignarLectorOperario(db(), 9, codigo, fecha, nombre));
    // The opener is still registered, so an empty list shows that it was not called.
    EXPECT_TRUE(vistas.isEmpty());
}

TEST_F(Consultas, GeneradoresTablasYDiasLaborables)
{
    // The seed workers bring their own codes. This one leaves the code out, so the generator read
    // next must have moved above 0.
    ejecutar("insert into workers (name, disabled) values ('Nuevo', 'F')");
    const qint64 actual = ValorGenerador(db(), "gen_workers_id");
    EXPECT_GT(actual, 0);
    EXPECT_EQ(ValorGenerador(db(), "GEN_WORKERS_ID"), actual) << "reading does not move it";
    // A generator's name is an identifier and cannot be bound like a value, so the function has to
    // refuse a bad one itself. A table's name, an unknown name and one carrying extra SQL must
    // each throw.
    for (const char* malo : {"workers", "NO_EXISTE", "gen_workers_id, 1) from rdb$database --", ""})
        EXPECT_THROW(ValorGenerador(db(), malo), ErrorBaseDatos) << malo;

    const QStringList tablas = ListarTablas(db());
    EXPECT_TRUE(tablas.contains("CLIENTS"));
    EXPECT_FALSE(tablas.contains("RDB$RELATIONS"));
    // Sorting a copy and comparing it with the original shows that the list already came in order.
    QStringList ordenadas = tablas;
    ordenadas.sort();
    EXPECT_EQ(tablas, ordenadas);

    // The list starts on Monday: Friday is index 4 and Saturday index 5, so setting index 5 below
    // turns the same Saturday into a working day.
    ajustes.dias_laborables = {true, true, true, true, true, false, false};
    EXPECT_TRUE(EsDiaLaborable(QDate(2024, 5, 10)));    // Friday
    EXPECT_FALSE(EsDiaLaborable(QDate(2024, 5, 11)));   // Saturday
    ajustes.dias_laborables[5] = true;
    EXPECT_TRUE(EsDiaLaborable(QDate(2024, 5, 11)));

    // The starting values are unusual ones, so the checks can tell that a search finding no
    // contract returns 0 and leaves both outputs alone.
    double precio = 12.5;
    bool porVisita = true;
    EXPECT_EQ(BuscarContratoServicio(1, 2, 7, QDate(2024, 5, 10), precio, porVisita), 0);
    EXPECT_EQ(precio, 12.5);
    EXPECT_TRUE(porVisita);
}

TEST_F(Consultas, NumeroDeSerie)
{
    if (ValorUnico(db(), "select count(*) from configqx").toInt() == 0)
        ejecutar("insert into configqx (nserie) values ('A1234')");
    else
        ejecutar("update configqx set nserie = 'A1234'");
    // A placeholder goes in first, so the value checked can only come from the database. The
    // fixture does not restore instalacion, so the test puts the placeholder back itself.
    instalacion.nserie = "*";
    LeerNumeroSerie(db());
    EXPECT_EQ(instalacion.nserie, "A1234");
    instalacion.nserie = "*";
}

TEST_F(Consultas, AccesoAdministrador)
{
    auto& d = DialogosGuionados::instancia();
    const QString clave = QStringLiteral("Peña#2024");
    // Makes sure there is a row to update, then stores the switch and the password in one
    // transaction. The password is joined on as SQL text because LiteralColumnaCifrada returns a
    // ready literal; arg() runs before the join, so it never touches that literal.
    auto grabar = [&](const char* onoff) {
        Transaccion t(db());
        if (ValorUnico(db(), "select count(*) from cacc").toInt() == 0)
            Ejecutar(db(), "insert into cacc (onoff) values ('F')");
        Ejecutar(db(), QStringLiteral("update cacc set onoff = '%1', padm = ").arg(QLatin1String(onoff)) +
                           LiteralColumnaCifrada(clave));
        t.confirmar();
    };
    grabar("F");
    EXPECT_TRUE(ComprobarAccesoAdministrador(db())) << "access control off: no prompt";
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());

    grabar("T");
    QString titulo;
    // Builds a script that types texto and accepts. The inner lambda copies texto, a parameter
    // gone by the time the dialog runs, but refers to titulo, which must therefore outlive the
    // queued scripts.
    auto teclear = [&titulo](const QString& texto) {
        return [texto, &titulo](QDialog& dlg) {
            titulo = dlg.windowTitle();
            auto* e = dlg.findChild<QLineEdit*>("respuesta");
            EXPECT_EQ(e->echoMode(), QLineEdit::Password);
            e->setText(texto);
            return int(QDialog::Accepted);
        };
    };
    // One script per prompt, in the order of the three calls below: the right password, the same
    // one with a small first letter, and a cancel.
    d.guiones << teclear(clave) << teclear(QStringLiteral("peña#2024")) << [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_TRUE(ComprobarAccesoAdministrador(db()));
    EXPECT_EQ(titulo, "Control de acceso");
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_FALSE(ComprobarAccesoAdministrador(db())) << "the comparison keeps the case";
    EXPECT_EQ(d.ultimoTexto(), "Contraseña incorrecta.");
    // Drops the wrong-password message, so that the last check sees only what the cancelled prompt
    // might say.
    d.mensajes.clear();
    EXPECT_FALSE(ComprobarAccesoAdministrador(db()));
    EXPECT_TRUE(d.mensajes.isEmpty()) << "cancelling says nothing";
}
