// An edit of a service saved over what another program or operator wrote
// since the wizard read it, on a real KORSEC database with two connections:
// the second one writes as KorCentral's calendar exclusion and another
// KorGestor would, between the reading and the save.
#include "korgestor/shell/servicios_gestor.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gestor {

// Checks how a save merges the operator's edits with what was committed after the wizard read the
// service. Preparar builds one definition as seven rows, Monday to Sunday, joined by a daysgroup
// equal to the first row's number; ids_ keeps the row numbers in that order. Each test takes a
// snapshot with LeerBaseServicio, writes through the second connection with helpers such as Otro,
// edits a copy of the snapshot's definition and saves it with the snapshot attached. The order is
// essential, since a change made before the reading is part of the snapshot and no longer counts
// as someone else's. Results are read back through the second connection.
class EdicionConcurrente : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        Preparar(quorvex::S);
    }
    // A fresh database of the edition with the definition in it.
    void Preparar(quorvex::Clase clase)
    {
        // A test may call this again after SetUp, so both connections are closed before their
        // names are reused and a database file is copied.
        prueba::CerrarConexiones({kConexionPrincipal, "otro_puesto"});
        ids_.clear();
        instalacion.tipodatos = clase == quorvex::S ? "KORSEC" : "KORMANT";
        ruta_ = tmp_.path() + (clase == quorvex::S ? "/korsec.fdb" : "/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_, clase);
        instalacion.rutadatos = ruta_;
        QString error;
        ASSERT_TRUE(::AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        QSqlDatabase s = QSqlDatabase::addDatabase("QIBASE", "otro_puesto");
        s.setDatabaseName(ruta_);
        s.setUserName("SYSDBA");
        s.setPassword("plumtrove");
        ASSERT_TRUE(s.open());
        // Tests count dialogs from zero, so any left by an earlier test are dropped here.
        d().limpiar();
        Otro("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
        // Monday to Sunday, each row with its phone, as one definition.
        Transaccion t(db());
        // The first row cannot know its own number before it is inserted, so it goes in with
        // daysgroup 0 and is corrected right after; the other six use the first number directly.
        // The days value 127 is the sum of the seven weekday bits, 1 to 64.
        for (int dia = 1; dia <= 7; ++dia) {
            QSqlQuery q = Ejecutar(db(),
                                   "insert into br_services (client, wday, clientname, servname, hini, hend, night, days, daysgroup, disabled, "
                                   "bractive, mode, interval, inimargin, reqmax, reqsep, endmargin) values (1, ?, 'Alfa', 'Ronda', '08:00:00', "
                                   "'12:00:00', 'F', 127, ?, 'F', 'T', 0, 60, 5, 3, 10, 0) returning service",
                                   {dia, ids_.isEmpty() ? 0 : ids_.first()});
            ASSERT_TRUE(Siguiente(q));
            ids_ << q.value(0).toInt();
            // Ends the statement that returned the new number before others run in the same
            // transaction.
            q.finish();
            if (dia == 1)
                Ejecutar(db(), "update br_services set daysgroup = service where service = ?", {ids_.first()});
            Ejecutar(db(),
                     "insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
                     "values (?, '600700700', 'Guarda', 'T', 'F', 'F', 'T', 1, 0, 0)",
                     {ids_.last()});
        }
        t.confirmar();
    }
    void TearDown() override
    {
        // The connections are closed while the temporary folder still exists; it is removed only
        // when the fixture is destroyed.
        prueba::CerrarConexiones({kConexionPrincipal, "otro_puesto"});
        instalacion = {};
    }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }
    QSqlDatabase db() { return ConexionPrincipal(); }
    QSqlDatabase otro() { return QSqlDatabase::database("otro_puesto"); }
    // A step of the other program: its own transaction on its own connection.
    void Otro(const QString& sql, const QVariantList& v = {})
    {
        // The commit comes before returning, so the change is already visible to the save that
        // follows.
        Transaccion t(otro());
        Ejecutar(otro(), sql, v);
        t.confirmar();
    }
    // KorCentral's "Excluir control en calendario": today's day on every row
    // of the definition, with its reason.
    void ExcluirHoy(const QString& motivo)
    {
        // The mode column is not given and stays null, which is why the queries on days_br compare
        // coalesce(mode, 0).
        for (int id : ids_)
            Otro("insert into days_br (code, cyear, cdate, type, comment) values (?, ?, ?, 7, ?)", {id, hoy_.year(), hoy_, motivo});
    }
    // It reads from the second connection, so it sees only what the save has committed.
    int Num(const QString& s, const QVariantList& v = {}) { return ValorUnico(otro(), s, v).toInt(); }
    QStringList Textos(const QString& s, const QVariantList& v = {})
    {
        QStringList r;
        QSqlQuery q = Ejecutar(otro(), s, v);
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    DestinoGuardado Destino(const LecturaServicio& leido)
    {
        DestinoGuardado x{OperacionServicio::EditarSeg, ids_.first(), ids_.first()};
        // Only the address is stored, so the snapshot must outlive the save that uses this value.
        x.leido = &leido;
        return x;
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QList<int> ids_;
    // A fixed date keeps the results independent of the clock and matches the 14/12/2026 expected
    // in the question's text.
    const QDate hoy_ = QDate(2026, 12, 14);
};

// The operator renames the service and drops its phone while KorCentral
// excludes today, another operator adds a phone, changes the start hour and
// deletes Sunday: every one of those changes is kept, with no question.
TEST_F(EdicionConcurrente, GuardarConservaLoQueOtrosEscribieron)
{
    // The snapshot holds the rows as read and, in asistente, the single definition made from them:
    // seven rows but one phone, although each row has its own copy.
    const DefinicionServicio fila = LeerFilaServicio(db(), ids_.first());
    const LecturaServicio leido = LeerBaseServicio(db(), fila, false);
    ASSERT_EQ(leido.filas.size(), 7);
    ASSERT_EQ(leido.asistente.telefonos.size(), 1);

    ExcluirHoy("Festivo local");
    for (int id : ids_)
        Otro("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
             "values (?, '600111222', 'Jefe', 'F', 'T', 'F', 'F', 0, 0, 0)",
             {id});
    Otro("update br_services set hini = '07:30:00' where daysgroup = ?", {ids_.first()});
    // The false removes Sunday's row alone; with true the whole definition goes, as a later test
    // does.
    EliminarServicioBD(otro(), ids_.last(), ids_.first(), false);

    // Starting from a copy means that whatever still equals the snapshot is not an edit by the
    // operator. The start hour stays at 08:00 in mio, so the 07:30 written meanwhile survives.
    DefinicionServicio mio = leido.asistente;
    mio.servname = "Ronda nueva";
    // This removes the phone the operator saw. The one added afterwards is not in the snapshot, so
    // the empty list does not ask for its removal.
    mio.telefonos.clear();
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), mio, Destino(leido));
    ASSERT_TRUE(r.confirmado);
    EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
    // The copy still has Sunday's bit set, but so does the snapshot, so the bit is not taken as a
    // request to create the row again.
    EXPECT_EQ(r.ids, ids_.mid(0, 6)) << "Sunday, deleted meanwhile, is not brought back";
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ?", {ids_.first()}), 6);
    // Without Sunday's bit the mask is 127 - 64 = 63, and each remaining row must carry it.
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 63", {ids_.first()}), 6);
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and servname = 'Ronda nueva' and hini = '07:30:00'", {ids_.first()}), 6)
        << "the name is the operator's, the hour the other's";
    EXPECT_EQ(Num("select count(*) from days_br d join br_services s on s.service = d.code where s.daysgroup = ? and d.cdate = ? "
                  "and d.comment = 'Festivo local' and coalesce(d.mode, 0) = 0",
                  {ids_.first(), hoy_}),
              6)
        << "KorCentral's exclusion stays on every row";
    EXPECT_EQ(Textos("select distinct t.tel from br_tels t join br_services s on s.service = t.service where s.daysgroup = ?", {ids_.first()}),
              QStringList{"600111222"});
    // The query above uses distinct and would hide duplicates; this count allows one phone for
    // each of the six rows.
    EXPECT_EQ(Num("select count(*) from br_tels t join br_services s on s.service = t.service where s.daysgroup = ?", {ids_.first()}), 6)
        << "not doubled";

    // A weekday the operator adds copies the definition as it now stands,
    // the other's exclusion and phone with it.
    const LecturaServicio leido2 = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), false);
    DefinicionServicio mio2 = leido2.asistente;
    // The mask goes from 63 to 127, and this time the added bit is a real edit because the
    // snapshot lacks it.
    mio2.dias |= BitDia(7);
    // Written after the second reading, so mio2 still says 3. The new row can only get 9 if it is
    // copied from the database as it stands at the save.
    Otro("update br_services set reqmax = 9 where daysgroup = ?", {ids_.first()});
    const ResultadoGuardado r2 = GuardarDefinicionServicio(db(), mio2, Destino(leido2));
    ASSERT_TRUE(r2.confirmado);
    ASSERT_EQ(r2.ids.size(), 7);
    // The new Sunday has a number of its own; ids_.last() still names the deleted row.
    const int domingo = r2.ids.last();
    EXPECT_EQ(Num("select count(*) from br_services where service = ? and wday = 7 and daysgroup = ? and days = 127 and reqmax = 9 "
                  "and servname = 'Ronda nueva'",
                  {domingo, ids_.first()}),
              1);
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 127", {ids_.first()}), 7);
    EXPECT_EQ(Num("select count(*) from days_br where code = ? and cdate = ?", {domingo, hoy_}), 1);
    EXPECT_EQ(Textos("select tel from br_tels where service = ?", {domingo}), QStringList{"600111222"});
}

// Both changed the name and the same calendar day: the operator is told what
// and chooses; the rest of the operator's changes are written either way,
// and "Cancelar" writes nothing.
TEST_F(EdicionConcurrente, LoQueAmbosCambiaronSePregunta)
{
    // Yes keeps the other's name and exclusion, No writes the operator's name and alternative
    // hours. The reqmax of 7 is saved in both cases because nobody else touched it, while Cancel
    // leaves the 3 it had.
    const struct {
        int respuesta;
        const char* nombre;
        int modoDia;
        int reqmax;
    } casos[] = {{RespuestaMensaje::Si, "Ronda B", 0, 7}, {RespuestaMensaje::No, "Ronda A", 1, 7}, {RespuestaMensaje::Cancelar, "Ronda B", 0, 3}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.respuesta);
        // Each round leaves its result in the database, so the name, the limit and the calendar
        // are put back before the new snapshot is read.
        Otro("update br_services set servname = 'Ronda', reqmax = 3 where daysgroup = ?", {ids_.first()});
        Otro("delete from days_br");
        d().limpiar();
        const LecturaServicio leido = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), false);

        Otro("update br_services set servname = 'Ronda B' where daysgroup = ?", {ids_.first()});
        ExcluirHoy("Cerrado");

        DefinicionServicio mio = leido.asistente;
        mio.servname = "Ronda A";
        mio.reqmax = 7;
        // It has the same date as the exclusion but different hours and mode, so the two cannot
        // simply be joined.
        mio.diasCalendario = {DiaDefinicion{hoy_.year(), hoy_, 7, "Tarde", 1, QTime(16, 0), QTime(18, 0)}};
        // The question appears inside the save, so its answer has to be queued beforehand.
        d().respuestas << caso.respuesta;
        const ResultadoGuardado r = GuardarDefinicionServicio(db(), mio, Destino(leido));
        EXPECT_EQ(r.confirmado, caso.respuesta != RespuestaMensaje::Cancelar);
        EXPECT_EQ(r.cancelado, caso.respuesta == RespuestaMensaje::Cancelar);
        ASSERT_EQ(d().mensajes.size(), 1) << "one question for the seven rows";
        const QString texto = d().mensajes.first().texto;
        EXPECT_EQ(d().mensajes.first().botones, BotonesMensaje::SiNoCancelar);
        EXPECT_TRUE(texto.startsWith("Mientras editaba el servicio, otro usuario o programa ha cambiado lo mismo que usted:")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("- Nombre: otro usuario «Ronda B», usted «Ronda A»")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("- Día 14/12/2026 del calendario: otro usuario «excluido (Cerrado)», usted «horario 16:00-18:00 (Tarde)»"))
            << texto.toStdString();
        EXPECT_FALSE(texto.contains("peticiones")) << "what only the operator changed is not asked";
        // One line for the name and one for the day, although the conflict is repeated on seven
        // rows.
        EXPECT_EQ(texto.count("\r- "), 2);
        EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and servname = ? and reqmax = ?",
                      {ids_.first(), QString::fromUtf8(caso.nombre), caso.reqmax}),
                  7);
        EXPECT_EQ(Num("select count(*) from days_br where cdate = ? and coalesce(mode, 0) = ?", {hoy_, caso.modoDia}), 7);
        // A total of seven shows that the chosen version replaced the other instead of being added
        // next to it.
        EXPECT_EQ(Num("select count(*) from days_br"), 7);
    }
}

// Clearing a weekday another operator changed meanwhile is asked too; kept
// when the operator keeps the other's work.
TEST_F(EdicionConcurrente, QuitarUnDiaQueOtroCambioSePregunta)
{
    const LecturaServicio leido = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), false);
    // Index 5 is Saturday, and only that row changes, so the conflict concerns the very day being
    // cleared.
    Otro("insert into days_br (code, cyear, cdate, type, comment) values (?, ?, ?, 7, 'Cerrado')", {ids_.at(5), hoy_.year(), hoy_});
    DefinicionServicio mio = leido.asistente;
    mio.dias &= ~BitDia(6);
    // Yes keeps the other operator's work, so the row stays and the mask is still 127.
    d().respuestas << RespuestaMensaje::Si;
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), mio, Destino(leido));
    ASSERT_TRUE(r.confirmado);
    ASSERT_EQ(d().mensajes.size(), 1);
    EXPECT_TRUE(d().ultimoTexto().contains("- El servicio del " + NombreDiaSemana(6).toLower() + ": usted lo quita, y otro usuario lo ha cambiado"))
        << d().ultimoTexto().toStdString();
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 127", {ids_.first()}), 7);

    d().limpiar();
    // The exclusion is now part of the new snapshot, so clearing Saturday no longer goes over
    // anyone's change. The mask becomes 127 - 32 = 95 on six rows.
    const LecturaServicio leido2 = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), false);
    DefinicionServicio mio2 = leido2.asistente;
    mio2.dias &= ~BitDia(6);
    ASSERT_TRUE(GuardarDefinicionServicio(db(), mio2, Destino(leido2)).confirmado);
    EXPECT_TRUE(d().mensajes.isEmpty()) << "unchanged since read: no question";
    EXPECT_EQ(Num("select count(*) from br_services where daysgroup = ? and days = 95", {ids_.first()}), 6);
}

// The save is one transaction: a failure halfway (here a trigger refusing
// one row's old day to go) leaves every row as it was, and the other
// connection never sees half of it; another operator's deleting the whole
// service meanwhile is asked and not undone unless the operator says so.
TEST_F(EdicionConcurrente, UnaTransaccionYServicioEliminado)
{
    // Excluded before the reading, so the days belong to the snapshot and clearing them below
    // counts as the operator's own edit.
    ExcluirHoy("Viejo");
    const LecturaServicio leido = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), false);
    Otro("create exception sin_borrar_dia 'No se borra el día'");
    // The trigger refuses only the fifth row, so that rows handled earlier have something to undo.
    // The number is joined into the text because a trigger definition takes no parameters.
    Otro("create trigger days_br_prueba for days_br before delete as begin if (old.code = " + QString::number(ids_.at(4))
         + ") then exception sin_borrar_dia; end");
    DefinicionServicio mio = leido.asistente;
    mio.servname = "Cambiada";
    mio.diasCalendario.clear();
    const ResultadoGuardado r = GuardarDefinicionServicio(db(), mio, Destino(leido));
    EXPECT_FALSE(r.confirmado);
    EXPECT_TRUE(d().ultimoTexto().contains("No se borra el día")) << d().ultimoTexto().toStdString();
    EXPECT_EQ(Num("select count(*) from br_services where servname = 'Cambiada'"), 0) << "the rows before it undone too";
    EXPECT_EQ(Num("select count(*) from days_br"), 7);
    // Dropped so that the deletions that follow are not refused as well.
    Otro("drop trigger days_br_prueba");

    d().limpiar();
    EliminarServicioBD(otro(), ids_.first(), ids_.first(), true);
    d().respuestas << RespuestaMensaje::Si;
    const ResultadoGuardado r2 = GuardarDefinicionServicio(db(), mio, Destino(leido));
    // Accepting the deletion is a confirmed save with no rows, so a caller must not assume that a
    // confirmed result has a first id.
    EXPECT_TRUE(r2.confirmado);
    EXPECT_TRUE(r2.ids.isEmpty());
    EXPECT_TRUE(d().ultimoTexto().contains("- El servicio: otro usuario lo ha eliminado, y usted lo ha cambiado")) << d().ultimoTexto().toStdString();
    EXPECT_EQ(Num("select count(*) from br_services"), 0);

    // No insists on the operator's version, and the same old snapshot is enough to create the
    // seven rows again, under a group number taken from the first new one.
    d().respuestas << RespuestaMensaje::No;
    const ResultadoGuardado r3 = GuardarDefinicionServicio(db(), mio, Destino(leido));
    ASSERT_TRUE(r3.confirmado);
    EXPECT_EQ(r3.ids.size(), 7);
    EXPECT_EQ(Num("select count(*) from br_services where servname = 'Cambiada' and daysgroup = ?", {r3.ids.first()}), 7);
}

// The workers of a presence service: the operator changes one worker's hours
// while another operator adds a worker; both stay, nothing doubled.
TEST_F(EdicionConcurrente, OperariosDeOltamar)
{
    // SetUp has already built the other edition's database; this replaces the connections, the
    // file and ids_ with new ones.
    Preparar(quorvex::M);
    for (int id : ids_)
        Otro("insert into br_ops (service, tel, term, op, lh, elap) values (?, '600400400', 'T1', 7, '09:00:00', 1.5)", {id});
    Otro("update br_services set identoper = 1, allops = 'T'");
    const LecturaServicio leido = LeerBaseServicio(db(), LeerFilaServicio(db(), ids_.first()), true);
    // Seven rows hold the same worker, and the definition lists it once.
    ASSERT_EQ(leido.asistente.operarios.size(), 1);
    for (int id : ids_)
        Otro("insert into br_ops (service, tel, term, op, lh, elap) values (?, '600400401', 'T2', 8, '10:00:00', 2)", {id});
    DefinicionServicio mio = leido.asistente;
    mio.operarios.first().elap = 3;
    // Built by hand because Destino sets the operation to EditarSeg.
    DestinoGuardado destino{OperacionServicio::EditarMant, ids_.first(), ids_.first()};
    destino.leido = &leido;
    ASSERT_TRUE(GuardarDefinicionServicio(db(), mio, destino).confirmado);
    EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
    // Two workers on each of seven rows make 14. The next two counts show that the edited worker
    // has 3 on every row and the added one keeps its 2.
    EXPECT_EQ(Num("select count(*) from br_ops"), 14);
    EXPECT_EQ(Num("select count(*) from br_ops where op = 7 and elap = 3"), 7);
    EXPECT_EQ(Num("select count(*) from br_ops where op = 8 and elap = 2"), 7);
}

}  // namespace gestor
