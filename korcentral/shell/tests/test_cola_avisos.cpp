/*
 * Exercises the alert queue kept in the table br_queue against a real Firebird database, from the
 * functions that add rows, through the claim of a row by a consumer and the purge of old rows, to
 * the window that lists them. The fixture resets the process-wide flags and settings around each
 * test and can register outlets that record SMS, e-mail, sound and tracking requests instead of
 * sending them. Tests then read br_queue and br_events back and compare whole rows or texts.
 * Settings changed in ajustes_central take effect through PublicarAjustes, so the helper ajustar
 * does both steps together. The later tests follow maintenance alerts as they leave by a terminal,
 * enter the queue or wait in a local store on disk, and check the daily SMS limit.
 */
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/form_ver_registros.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "shared/conjuntos_datos.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/fila_retenida.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

namespace central {

namespace {

// One row of br_queue as filas() reads it. The fields are filled by position from that query's
// select list, so a field added or moved here has to be added or moved there too.
struct FilaColaAvisos {
    qint64 id;
    int servicio, tipo;
    QString tel, mensaje, email, fichero;
    bool busy;
    // Kept as a QVariant so that a row with no terminal (null) can be told from one held by
    // terminal 0.
    QVariant terminal;
    int intentos;
};

// What the maintenance alert's outlets were asked to do.
struct SalidasGrabadasCola {
    // Each entry joins its parts with a bar: "tel|text" for an SMS, "to|subject|body" for an
    // e-mail.
    QStringList sms, emails, sonidos, seguimiento;
    // Set to false, it makes the SMS outlet refuse each message, which is how a test plays "no
    // terminal free".
    bool terminalLibre = true;
};

// The setup writes to globals that outlive a test, which is why both SetUp and TearDown put them
// back: a flag or setting left over would change the result of whichever test runs next.
class ColaAvisos : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        modo_supervisor = false;
        ajustes_central = {};
        PublicarAjustes();
        // The program's ini goes to the temporary folder, so what the viewer saves on closing does
        // not touch a real one.
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/korcentral.ini"));
        cola_modificada = false;
        limite_sms_alcanzado = false;
        alerta_sms_enviada = false;
        SalidasAlertaMantenimiento() = {};
    }
    void TearDown() override
    {
        // The recorded outlets capture this fixture by pointer. They must be dropped before it is
        // destroyed, or a later alert would call into a dead object.
        SalidasAlertaMantenimiento() = {};
        EstablecerRutaIniPrograma({});
        ajustes_central = {};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }

    // Registers outlets that record what they are given.
    void GrabarSalidas()
    {
        auto& s = SalidasAlertaMantenimiento();
        // Returning false tells the caller that no terminal took the SMS, and nothing is recorded.
        // What happens next, queueing it or dropping it, is the decision under test.
        s.smsInmediato = [this](const QString& tel, const QString& texto, const QString&) {
            if (!grabadas.terminalLibre)
                return false;
            grabadas.sms << tel + QLatin1Char('|') + texto;
            return true;
        };
        s.email = [this](const QString& para, const QString& asunto, const QString& cuerpo) {
            grabadas.emails << para + QLatin1Char('|') + asunto + QLatin1Char('|') + cuerpo;
        };
        s.sonido = [this](const QString& f) { grabadas.sonidos << f; };
        s.seguimiento = [this](const QString& t) { grabadas.seguimiento << t; };
    }

    // Reads the whole queue in id order, which is the order of insertion here, so tests can match
    // rows by index.
    QList<FilaColaAvisos> filas()
    {
        QList<FilaColaAvisos> r;
        QSqlQuery q = Ejecutar(db(), "select id, service, type, tel, message, email, rfile, busy, terminal, attempts "
                                     "from br_queue order by id");
        while (Siguiente(q))
            r.append({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(), TextoBD(q.value(3)),
                      TextoBD(q.value(4)), TextoBD(q.value(5)), TextoBD(q.value(6)), BooleanoBD(q.value(7)), q.value(8),
                      q.value(9).toInt()});
        return r;
    }
    // Returns the pairs (type, text) of br_events in the order they were written; tests compare
    // the full list, so an unexpected extra event fails them as well.
    QList<QPair<int, QString>> eventos()
    {
        QList<QPair<int, QString>> r;
        QSqlQuery q = Ejecutar(db(), "select type, event from br_events order by id");
        while (Siguiente(q))
            r.append({q.value(0).toInt(), TextoBD(q.value(1))});
        return r;
    }
    // Puts a row straight into the table without going through the writers under test. That allows
    // busy rows, rows with missing data and rows with a past date. The age is given in minutes as
    // text, since it is pasted into the SQL: "400" gives dateadd(-400 minute to
    // current_timestamp).
    qint64 insertar(int tipo, const QVariant& tel, const QVariant& email, const QVariant& mensaje, bool busy = false,
                    const QVariant& terminal = {}, const QString& antiguedad = QStringLiteral("0"))
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(),
                               "insert into br_queue (service, tel, email, message, rfile, type, busy, terminal, datetime) "
                               "values (0, ?, ?, ?, 'c:/f.cap', ?, ?, ?, dateadd(-" + antiguedad + " minute to current_timestamp)) "
                               "returning id",
                               {tel, email, mensaje, tipo, busy ? "T" : "F", terminal});
        // The id comes back as a result row of the insert, so it has to be fetched before it can
        // be read.
        Siguiente(q);
        const qint64 id = q.value(0).toLongLong();
        // The cursor is closed before the commit, once its value has been copied out.
        q.finish();
        t.confirmar();
        return id;
    }
    // Sets today's SMS count when diasAtras is 0, or leaves a count dated on an earlier day, as
    // found on the first check after midnight. It updates without a condition, so br_status must
    // already have its row.
    void estadoSMS(int enviados, int diasAtras)
    {
        Transaccion t(db());
        Ejecutar(db(), "update br_status set smsno = ?, smsdate = dateadd(-" + QString::number(diasAtras) + " day to current_date)",
                 {enviados});
        t.confirmar();
    }
    void ajustar(const std::function<void(AjustesCentral&)>& f)
    {
        // The change is made on the shared ajustes_central and then published; without the second
        // step the code under test could go on working with the earlier settings.
        f(ajustes_central);
        PublicarAjustes();
    }

    // The outlets reach this member through the fixture, so assigning {} to it between cases
    // clears the record without registering them again. It also sets terminalLibre back to true.
    SalidasGrabadasCola grabadas;
};

// ---------------------------------------------------------------- writers

// An alert that cannot be queued is never lost without a word: the error log
// names the phone and says why (connection closed, row refused).
TEST_F(ColaAvisos, AvisoQueNoEntraEnLaColaQuedaAnotado)
{
    // Returns the whole error log, or an empty text when it cannot be opened, as when nothing has
    // been logged yet.
    const auto registro = [] {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The log may already hold lines from other tests. Its length beforehand marks where this
    // test's lines start, and only the text after that point is examined.
    const QString antes = registro();
    // A default-built QSqlDatabase is an invalid connection, which stands for the database being
    // closed.
    EXPECT_FALSE(NuevoAvisoCola(QSqlDatabase(), 7, QStringLiteral("600111222"), QStringLiteral("x"), TipoAviso::SMS));
    QString nuevo = registro().mid(antes.size());
    // One line break means one log line: the failure is neither silent nor reported twice.
    EXPECT_EQ(nuevo.count(QLatin1Char('\n')), 1) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("600111222"))) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("cerrada"))) << nuevo.toStdString();

    {
        Transaccion t(db());
        // Makes the server refuse service 4242 while the connection stays open, so the insert
        // itself fails. The constraint has its own name so that the log can be searched for it.
        Ejecutar(db(), QStringLiteral("alter table br_queue add constraint ck_prueba_anotado check (service <> 4242)"));
        t.confirmar();
    }
    const QString antes2 = registro();
    EXPECT_FALSE(NuevoAvisoCola(db(), 4242, QStringLiteral("600444555"), QStringLiteral("x"), TipoAviso::SMS, CopiaCola{0, false}));
    nuevo = registro().mid(antes2.size());
    EXPECT_EQ(nuevo.count(QLatin1Char('\n')), 1) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("600444555"))) << nuevo.toStdString();
    // Firebird stores unquoted names in capitals, so the comparison ignores case.
    EXPECT_TRUE(nuevo.contains(QStringLiteral("CK_PRUEBA_ANOTADO"), Qt::CaseInsensitive)) << nuevo.toStdString();
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_queue")).toInt(), 0);
}

// Runs each writer with good and bad input. An accepted call must return true, raise
// cola_modificada and leave exactly one row; a refused one must return false, leave the flag down
// and the table empty.
TEST_F(ColaAvisos, EscritoresAceptanYRechazan)
{
    // Longer than the 300 characters an e-mail row keeps, to show that the text is cut rather than
    // the e-mail refused.
    const QString largo = QString(400, 'x');
    struct Caso {
        const char* nombre;
        std::function<bool()> escribir;
        bool esperado;
        // The fields from here on describe the expected row and keep their defaults in the refused
        // cases, where no row is compared. In the accepted ones the phone must come back exactly
        // as given, including the leading space of " 600 111 222".
        int tipo = -1;
        QString tel = {}, mensaje = {}, email = {}, fichero = {};
    } casos[] = {
        {"sms", [&] { return NuevoAvisoCola(db(), 7, " 600 111 222", "Cliente O'Donnell; drop table x", TipoAviso::SMS); },
         true, 0, " 600 111 222", "Cliente O'Donnell; drop table x"},
        {"llamada", [&] { return NuevoAvisoCola(db(), 7, "600111222", "Llame", TipoAviso::Llamada); }, true, 1, "600111222", "Llame"},
        {"tipo 2 no es un aviso", [&] { return NuevoAvisoCola(db(), 7, "600111222", "x", TipoAviso::Descarga); }, false},
        {"telefono en blanco", [&] { return NuevoAvisoCola(db(), 7, "   ", "x", TipoAviso::SMS); }, false},
        {"sin conexion", [&] { return NuevoAvisoCola(QSqlDatabase(), 7, "600111222", "x", TipoAviso::SMS); }, false},
        {"email cortado a 300", [&] { return NuevoEmailCola(db(), 3, "a@b.es", largo, "c:/adj.pdf"); }, true, 4, "",
         QString(300, 'x'), "a@b.es", "c:/adj.pdf"},
        {"email sin direccion", [&] { return NuevoEmailCola(db(), 3, "", "x", ""); }, false},
        {"descarga", [&] { return NuevaDescargaCola(db(), "699000111"); }, true, 2, "699000111"},
        {"descarga sin telefono", [&] { return NuevaDescargaCola(db(), " "); }, false},
        {"reenvio", [&] { return NuevoReenvioCola(db(), "c:/cap/v123.cap", "a@b.es, c@d.es", "Lector 5"); }, true, 3, "",
         "Lector 5", "a@b.es, c@d.es", "c:/cap/v123.cap"},
        {"reenvio sin fichero", [&] { return NuevoReenvioCola(db(), "", "a@b.es", "x"); }, false},
        {"reenvio sin direccion", [&] { return NuevoReenvioCola(db(), "c:/f.cap", "", "x"); }, false},
    };
    for (const Caso& c : casos) {
        Ejecutar(db(), "delete from br_queue");
        // Lowered for each case, as the previous accepted one left it raised.
        cola_modificada = false;
        EXPECT_EQ(c.escribir(), c.esperado) << c.nombre;
        EXPECT_EQ(cola_modificada.load(), c.esperado) << c.nombre;
        const auto f = filas();
        ASSERT_EQ(f.size(), c.esperado ? 1 : 0) << c.nombre;
        // A refused case has no row, so f[0] must not be touched.
        if (!c.esperado)
            continue;
        EXPECT_EQ(f[0].tipo, c.tipo) << c.nombre;
        EXPECT_EQ(f[0].tel, c.tel) << c.nombre;
        EXPECT_EQ(f[0].mensaje, c.mensaje) << c.nombre;
        EXPECT_EQ(f[0].email, c.email) << c.nombre;
        EXPECT_EQ(f[0].fichero, c.fichero) << c.nombre;
        // A new row has to be free and without a terminal, or no consumer could claim it.
        EXPECT_FALSE(f[0].busy) << c.nombre;
        EXPECT_TRUE(f[0].terminal.isNull()) << c.nombre;
        // Downloads (2) and forwards (3) take no service and store 0, the e-mail case passed 3,
        // and the SMS and the call passed 7.
        EXPECT_EQ(f[0].servicio, c.tipo == 2 || c.tipo == 3 ? 0 : c.tipo == 4 ? 3 : 7) << c.nombre;
    }
}

// The euro sign has no place in the column's character set. It must turn into a question mark
// while the rest of the text and the row itself go in; an insert that failed over one character
// would lose the alert.
TEST_F(ColaAvisos, TextoFueraDelJuegoDeLaColumnaNoPierdeElAviso)
{
    ASSERT_TRUE(NuevoAvisoCola(db(), 0, "600111222", QStringLiteral("Importe 5 € pendiente"), TipoAviso::SMS));
    // value(0) gives a blank row if the queue is empty, so a lost alert shows up as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(filas().value(0).mensaje, QStringLiteral("Importe 5 ? pendiente"));
}

// The marks count as a subject only at the very start of the message and with text between them.
// The first closing mark ends the subject, so "«Uno»Dos»Tres" gives "Uno" and the body "Dos»Tres".
// In the other cases the whole message is the body and nothing is removed from it.
TEST(AsuntoEmail, SeparaAsuntoYCuerpo)
{
    const struct {
        QString mensaje, asunto, cuerpo;
    } casos[] = {
        {"«Aviso»Texto", "Aviso", "Texto"},
        {"«»Texto", "", "«»Texto"},           // nothing between the marks: all of it is the body
        {"«A»", "A", ""},
        {"«Sin cierre", "", "«Sin cierre"},
        {"Texto «Aviso» dentro", "", "Texto «Aviso» dentro"},
        {"«Uno»Dos»Tres", "Uno", "Dos»Tres"},
    };
    for (const auto& c : casos) {
        const AsuntoEmail a = SepararAsuntoEmail(c.mensaje);
        EXPECT_EQ(a.asunto, c.asunto) << c.mensaje.toStdString();
        EXPECT_EQ(a.cuerpo, c.cuerpo) << c.mensaje.toStdString();
    }
    // The builder and the splitter have to agree on the marks: what MensajeConAsunto joins must
    // come apart into the same two texts.
    const AsuntoEmail vuelta = SepararAsuntoEmail(MensajeConAsunto("Alerta de servicio", "El servicio 5 no contactó"));
    EXPECT_EQ(vuelta.asunto, QStringLiteral("Alerta de servicio"));
    EXPECT_EQ(vuelta.cuerpo, QStringLiteral("El servicio 5 no contactó"));
}

// ---------------------------------------------------------------- claims

TEST_F(ColaAvisos, ReclamarTomaSoloUnaFilaLibre)
{
    const qint64 id = insertar(0, "600111222", {}, "x");
    // Terminal 2 claims the row with attempt number 1, and both values are expected in the row
    // further down.
    EXPECT_TRUE(ReclamarFilaCola(db(), id, 2, 1));
    EXPECT_FALSE(ReclamarFilaCola(db(), id, 3, 1));   // held by terminal 2
    // An id that is not in the table must count as a failed claim, the same as a row someone else
    // holds.
    EXPECT_FALSE(ReclamarFilaCola(db(), id + 1000, 3, 1));
    const auto f = filas();
    ASSERT_EQ(f.size(), 1);
    EXPECT_TRUE(f[0].busy);
    // Still terminal 2: the refused claim by terminal 3 must not have overwritten the owner.
    EXPECT_EQ(f[0].terminal.toInt(), 2);
    EXPECT_EQ(f[0].intentos, 1);
    // The claim names the attachment that made it.
    EXPECT_EQ(ValorUnico(db(), "select holder from br_queue where id = ?", {id}).toLongLong(),
              ValorUnico(db(), "select current_connection from rdb$database").toLongLong());
    EXPECT_FALSE(ReclamarFilaCola(QSqlDatabase(), id, 2, 1));
}

// Two threads with a connection each try to claim the same row, round after round. Exactly one may
// win each time; two winners would mean the same alert sent twice, and none would mean a free row
// left unattended.
TEST_F(ColaAvisos, DosConsumidoresCompitenYSoloUnoGana)
{
    constexpr int kRondas = 12;
    QList<qint64> ids;
    for (int i = 0; i < kRondas; ++i)
        ids << insertar(0, "600111222", {}, QString::number(i));

    // Makes both threads start each round together, so neither can run ahead and take all the rows
    // unopposed.
    std::barrier salida(2);
    std::atomic<int> ganadas[2][kRondas] = {};
    // Each thread notes here whether its connection opened, and the main thread asserts it after
    // the joins. That way a failed opening is not mistaken for a lost claim.
    std::atomic<bool> abierta[2] = {false, false};
    const auto consumidor = [&](int terminal) {
        const QString nombre = QStringLiteral("consumidor%1").arg(terminal);
        {
            // A Qt database connection may only be used in the thread that created it, so each
            // thread clones the main one under its own name. The inner block makes the handle go
            // away before removeDatabase, which requires that no copy be in use.
            QSqlDatabase c = QSqlDatabase::cloneDatabase(kConexionPrincipal, nombre);
            abierta[terminal] = c.open();
            // The rounds are walked even if the connection failed to open; leaving early would
            // keep the other thread waiting at the barrier for good.
            for (int r = 0; r < kRondas; ++r) {
                // In rounds 0, 3, 6 and 9 both go at once; in 1, 4, 7 and 10 terminal 0 comes 30
                // ms late, and in 2, 5, 8 and 11 terminal 1 does. Both the true race and the late
                // arrival are covered.
                salida.arrive_and_wait();
                // Side by side, and each one arriving just after the other has taken the row.
                if (r % 3 == 1 + terminal)
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                if (abierta[terminal] && ReclamarFilaCola(c, ids[r], terminal, 1))
                    ganadas[terminal][r] = 1;
            }
            c.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    };
    std::thread a(consumidor, 0), b(consumidor, 1);
    a.join();
    b.join();
    // If either connection failed there was no contest, and the counts below would prove nothing.
    ASSERT_TRUE(abierta[0] && abierta[1]);
    const auto f = filas();
    ASSERT_EQ(f.size(), kRondas);
    for (int r = 0; r < kRondas; ++r) {
        EXPECT_EQ(ganadas[0][r] + ganadas[1][r], 1) << "ronda " << r;
        EXPECT_TRUE(f[r].busy);
        // The terminal stored in the row must be the one that was told it had won. Rows were
        // inserted in round order, so row r belongs to round r.
        EXPECT_EQ(f[r].terminal.toInt(), ganadas[1][r] ? 1 : 0) << "ronda " << r;
    }
}

// ------------------------------------------------------ counters and clean-up

TEST_F(ColaAvisos, ContadoresYLimpiezaDeFilasMalFormadas)
{
    // Five well-formed rows, three of them busy as if left over from an interrupted run. The one
    // of type 4 is busy with no terminal, so freeing must not depend on a terminal being set.
    insertar(0, "600111222", {}, "a", true, 1);
    insertar(1, "600111223", {}, "b");
    insertar(4, {}, "a@b.es", "c", true, {});
    insertar(2, "699000111", {}, {}, true, 2);
    insertar(3, {}, "a@b.es", "lector");
    // Malformed: SMS and download without phone, e-mail without address, forward without text.
    insertar(0, {}, {}, "sin telefono");
    insertar(2, {}, {}, {});
    insertar(4, {}, {}, "sin direccion");
    insertar(3, {}, "a@b.es", {});

    // Alerts count types 0, 1 and 4 together. The malformed rows are still there, so the figures
    // are 3 + 2 alerts, 1 + 1 forwards and 1 + 1 downloads, and busy rows are counted like the
    // rest.
    const ContadoresCola antes = ContarColas(db());
    EXPECT_EQ(antes.avisos, 5);
    EXPECT_EQ(antes.reenvios, 2);
    EXPECT_EQ(antes.descargas, 2);

    // The result is the number of malformed rows deleted, four here, and not the number of rows
    // set free, which is three.
    EXPECT_EQ(ReHabitilaAvisosCola(db()), 4);
    EXPECT_TRUE(cola_modificada);
    const auto f = filas();
    ASSERT_EQ(f.size(), 5);
    for (const FilaColaAvisos& x : f) {
        EXPECT_FALSE(x.busy) << x.id;
        EXPECT_TRUE(x.terminal.isNull()) << x.id;
    }
    const ContadoresCola despues = ContarColas(db());
    EXPECT_EQ(TextoContadorAvisos(despues.avisos), QStringLiteral(" 3 avisos en cola."));
    EXPECT_EQ(TextoContadorReenvios(despues.reenvios), QStringLiteral(" 1 reenvíos pendientes."));
    EXPECT_EQ(TextoContadorDescargas(despues.descargas), QStringLiteral(" 1 descargas pendientes."));

    // Without a connection the count is -1, meaning unknown, and its text is empty. A zero would
    // tell the operator that nothing is pending.
    const ContadoresCola sinConexion = ContarColas(QSqlDatabase());
    EXPECT_EQ(sinConexion.avisos, -1);
    EXPECT_EQ(TextoContadorAvisos(sinConexion.avisos), QString());
}

// The age limit is in hours and the rows are dated in minutes. Six hours are 360 minutes, so the
// rows of 400 and 500 go and the one of 300 stays. The row of 500 is busy, which does not spare
// it.
TEST_F(ColaAvisos, PurgaPorEdadYSuEventoEnModoExhaustivo)
{
    insertar(0, "600111222", {}, "viejo", false, {}, "400");   // 6 h 40 min
    insertar(0, "600111223", {}, "reciente", false, {}, "300");
    insertar(2, "699000111", {}, {}, true, 1, "500");
    EXPECT_EQ(EliminaAvisosAntiguos(db(), 6), 2);
    EXPECT_TRUE(eventos().isEmpty());   // normal event level
    ASSERT_EQ(filas().size(), 1);
    EXPECT_EQ(filas()[0].mensaje, QStringLiteral("reciente"));

    // Level 1 is the one that records the purge as an event; at the default level the same purge
    // above left none.
    ajustar([](AjustesCentral& a) { a.nivel_registro_eventos = 1; });
    // Four hours are 240 minutes, so the remaining row of 300 is now too old.
    EXPECT_EQ(EliminaAvisosAntiguos(db(), 4), 1);
    EXPECT_EQ(eventos(), (QList<QPair<int, QString>>{{-3, "Eliminados 1 avisos caducados de la cola."}}));
    // A purge that finds nothing writes no event even at this level, otherwise each periodic call
    // would add a line.
    EXPECT_EQ(EliminaAvisosAntiguos(db(), 4), 0);
    EXPECT_EQ(eventos().size(), 1);
}

// The rows are stamped by the server, and their age is its clock's: a
// server whose clock runs three hours behind this computer's purges the row
// its clock makes seven hours old, and none of the younger ones.
TEST_F(ColaAvisos, PurgaPorEdadConElRelojDelServidor)
{
    ServidorFirebirdPrueba servidor;
    // The clock offset is given before the server starts. It is in seconds, so this is three hours
    // behind.
    servidor.desfasarReloj(-3 * 3600);
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    const QString nombre = QStringLiteral("cola-servidor");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, servidor.cadena(ruta), error)) << error.toStdString();
    {
        // Looks the open connection up by name without trying to open it again. The block around
        // it ends before CerrarConexiones, so no handle or query is still using the connection
        // when it is closed.
        QSqlDatabase s = QSqlDatabase::database(nombre, false);
        // Measures the distance from this computer's time to the server's. Around -180 minutes
        // proves that the offset works; without it the test would pass even if the purge used the
        // wrong clock.
        QSqlQuery q = Ejecutar(s, QStringLiteral("select datediff(minute from cast(? as timestamp) to current_timestamp) from rdb$database"),
                               {Ahora()});
        ASSERT_TRUE(Siguiente(q));
        ASSERT_NEAR(q.value(0).toInt(), -180, 5);   // the server's clock is behind indeed
        q.finish();
        Transaccion t(s);
        // The rows are 7, 4 and 2 hours old by the server's clock but 10, 7 and 5 by this
        // computer's. With a limit of six hours the server's clock removes one row, while the
        // local clock would remove two.
        for (const int horas : {7, 4, 2})
            Ejecutar(s,
                     QStringLiteral("insert into br_queue (service, tel, message, type, busy, datetime) "
                                    "values (0, '600111222', ?, 0, 'F', dateadd(? hour to current_timestamp))"),
                     {QString::number(horas), -horas});
        t.confirmar();
        EXPECT_EQ(EliminaAvisosAntiguos(s, 6), 1);
        QStringList quedan;
        QSqlQuery r = Ejecutar(s, QStringLiteral("select message from br_queue order by id"));
        while (Siguiente(r))
            quedan << TextoBD(r.value(0));
        EXPECT_EQ(quedan, (QStringList{"4", "2"}));
    }
    prueba::CerrarConexiones({nombre});
}

// ------------------------------------------------------- maintenance alert

// Each copy of the alert with its own SMS text and its own rule when no
// terminal is free: the window's (and the worker threads') and the e-mail
// thread's queue the same SMS a terminal would have sent; the terminals' own
// never queues it.
TEST_F(ColaAvisos, AlertaMantenimientoPorDestinatario)
{
    // The copies differ in what joins heading and text in the SMS: ". " by default, a full stop
    // and a new line for this one, and ": " for the terminals' copy.
    CopiaAlerta correo;
    correo.separadorSMS = QStringLiteral(".\r\n");
    const CopiaAlerta terminal = CopiaAlertaTerminal();
    // Each case gives the two maintenance contacts and the state of the terminals, and lists what
    // must come out by each way. Either contact may hold a phone or an address: what it contains
    // decides between SMS and e-mail. Contacts equal after trimming, such as "600111222" and "
    // 600111222 ", get a single message.
    struct Caso {
        const char* nombre;
        CopiaAlerta copia;
        QString email, movil, mensaje;
        bool terminalLibre, limite;
        QStringList sms, emails;
        QStringList encolados;   // tel|message of the SMS rows
    } casos[] = {
        {"el mismo telefono una vez", {}, "600111222", " 600111222 ", "Fallo", true, false,
         {"600111222|Alerta de mantenimiento. Fallo"}, {}, {}},
        {"sin terminal libre se encola con la cabecera", {}, "600111222", "", "Fallo", false, false, {}, {},
         {"600111222|Alerta de mantenimiento. Fallo"}},
        {"con el limite diario se encola", {}, "600111222", "", "Fallo", true, true, {}, {}, {"600111222|Alerta de mantenimiento. Fallo"}},
        {"direccion y telefono", {}, "tec@kor.es", "600111222", "Fallo", true, false, {"600111222|Alerta de mantenimiento. Fallo"},
         {"tec@kor.es|Alerta de mantenimiento|Fallo"}, {}},
        {"la misma direccion una vez", {}, "tec@kor.es", "tec@kor.es", "Fallo", true, false, {},
         {"tec@kor.es|Alerta de mantenimiento|Fallo"}, {}},
        {"mensaje en blanco", {}, "tec@kor.es", "600111222", "   ", true, false, {}, {}, {}},
        {"sin destinatarios", {}, "", "", "Fallo", true, false, {}, {}, {}},
        {"hilo de correo", correo, "600111222", "", "Fallo", true, false, {"600111222|Alerta de mantenimiento.\r\nFallo"}, {}, {}},
        {"hilo de correo sin terminal libre", correo, "600111222", "", "Fallo", false, false, {}, {},
         {"600111222|Alerta de mantenimiento.\r\nFallo"}},
        {"terminal", terminal, "tec@kor.es", "600111222", "Fallo", true, false, {"600111222|Alerta de mantenimiento: Fallo"},
         {"tec@kor.es|Alerta de mantenimiento|Fallo"}, {}},
        {"terminal sin terminal libre no se envia", terminal, "tec@kor.es", "600111222", "Fallo", false, false, {},
         {"tec@kor.es|Alerta de mantenimiento|Fallo"}, {}},
        {"terminal con el limite diario no se envia", terminal, "600111222", "", "Fallo", true, true, {}, {}, {}},
    };
    for (const Caso& c : casos) {
        Ejecutar(db(), "delete from br_queue");
        grabadas = {};
        // Has to follow the reset of grabadas, which sets it back to true.
        grabadas.terminalLibre = c.terminalLibre;
        // Set by hand, without going through the daily count, since only the alert's reaction to
        // the flag matters here.
        limite_sms_alcanzado = c.limite;
        GrabarSalidas();
        ajustar([&](AjustesCentral& a) {
            a.mant_email = c.email;
            a.mant_movil = c.movil;
        });
        AlertaMantenimiento(db(), c.mensaje, {}, {}, c.copia);
        // Lowered at once so that it does not reach the next case or, after the last one, the code
        // that follows.
        limite_sms_alcanzado = false;
        EXPECT_EQ(grabadas.sms, c.sms) << c.nombre;
        EXPECT_EQ(grabadas.emails, c.emails) << c.nombre;
        QStringList encolados;
        for (const FilaColaAvisos& f : filas())
            encolados << f.tel + QLatin1Char('|') + f.mensaje;
        // Comparing the complete list also catches an SMS that was both sent and queued.
        EXPECT_EQ(encolados, c.encolados) << c.nombre;
    }
}

// Maintenance SMS that neither a terminal nor the queue took wait in the
// program's local store in order per phone: one phone's failing insert holds
// back that phone's later SMS only, is tried again after a pause that grows,
// and is logged once; a new alert to another phone still leaves through a
// free terminal, one to the held phone goes behind. With the link down each
// SMS says once that it waits.
TEST_F(ColaAvisos, SMSRetenidosEnOrdenPorTelefonoConPausaCreciente)
{
    // The store is a file that outlives a single test, so SMS left in it would mix with the ones
    // below.
    VaciarAlmacenLocal();
    const auto registro = [] {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto encolados = [&] {
        QStringList r;
        for (const FilaColaAvisos& f : filas())
            r << f.tel + QLatin1Char('|') + f.mensaje;
        return r;
    };
    const auto retenidos = [] {
        QStringList r;
        for (const SMSRetenido& x : ListaSMSRetenidos())
            r << x.tel + QLatin1Char('|') + x.texto;
        return r;
    };
    // Refuses rows for one phone only, so its failures can be told apart from the other phone's
    // normal progress.
    Ejecutar(db(), QStringLiteral("alter table br_queue add constraint ck_prueba_retenido check (tel <> '600999999')"));
    // The SMS of the working phone lies between the two of the refused one, so it gets through
    // only if the failure holds back its own phone and not the whole store.
    RetenerSMSMantenimiento(db(), QStringLiteral("600999999"), QStringLiteral("Uno"));
    RetenerSMSMantenimiento(db(), QStringLiteral("600111222"), QStringLiteral("Otro"));
    RetenerSMSMantenimiento(db(), QStringLiteral("600999999"), QStringLiteral("Dos"));
    EXPECT_TRUE(QFile::exists(FicheroAlmacenLocal()));

    const QString antes = registro();
    // The last argument is the current time, passed in so that the pauses can be tested without
    // waiting. The failure at 1000 sets the next try at 3000; failing again there doubles the
    // pause from 2000 to 4000, so the following try is due at 7000.
    EncolarSMSRetenidos(db(), true, 1000);
    EXPECT_EQ(encolados(), QStringList{"600111222|Otro"});
    // "Dos" stays behind "Uno": sending a later SMS of the same phone first would break the order.
    EXPECT_EQ(retenidos(), (QStringList{"600999999|Uno", "600999999|Dos"}));
    EncolarSMSRetenidos(db(), true, 2000);   // within the pause: no try
    EncolarSMSRetenidos(db(), true, 3000);   // tried again, failing: the pause doubles
    // The row was refused more than once, but the phone appears in the log a single time.
    EXPECT_EQ(registro().mid(antes.size()).count(QStringLiteral("600999999")), 1) << registro().mid(antes.size()).toStdString();

    // A new alert: another phone's leaves through the free terminal, the held
    // phone's goes behind what it holds.
    GrabarSalidas();
    grabadas.terminalLibre = true;
    ajustar([](AjustesCentral& a) {
        a.mant_email = QStringLiteral("600333444");
        a.mant_movil = QStringLiteral("600999999");
    });
    // The result lists the phones whose SMS was neither sent nor queued. Whoever raises the alert
    // has to hand those to RetenerSMSMantenimiento, as the test does below, or the SMS is lost.
    EXPECT_EQ(AlertaMantenimiento(db(), QStringLiteral("Tres")), QStringList{"600999999"});
    EXPECT_EQ(grabadas.sms, QStringList{"600333444|Alerta de mantenimiento. Tres"});
    RetenerSMSMantenimiento(db(), QStringLiteral("600999999"), QStringLiteral("Tres"));

    // From here the database would accept the row, so only the pause can keep it back.
    Ejecutar(db(), QStringLiteral("alter table br_queue drop constraint ck_prueba_retenido"));
    // One unit before the pause ends nothing is tried, and at 7000 the three SMS go in together in
    // the order they were held.
    EncolarSMSRetenidos(db(), true, 6999);
    EXPECT_EQ(encolados(), QStringList{"600111222|Otro"});
    EncolarSMSRetenidos(db(), true, 7000);
    EXPECT_EQ(encolados(), (QStringList{"600111222|Otro", "600999999|Uno", "600999999|Dos", "600999999|Tres"}));
    EXPECT_TRUE(retenidos().isEmpty());
    // An emptied store leaves no file behind.
    EXPECT_FALSE(QFile::exists(FicheroAlmacenLocal()));

    // The link down: said once per SMS.
    const QString antes2 = registro();
    RetenerSMSMantenimiento(db(), QStringLiteral("600555666"), QStringLiteral("Cuatro"));
    // The second argument says whether the data link is up. While it is down the SMS stays held,
    // and the repeated call must not log the wait again.
    EncolarSMSRetenidos(db(), false);
    EncolarSMSRetenidos(db(), false);
    const QString nuevo = registro().mid(antes2.size());
    EXPECT_EQ(nuevo.count(QStringLiteral("retenido hasta que vuelva la conexión de datos")), 1) << nuevo.toStdString();
    // This SMS has no failed insert behind it, so it carries no pause and enters the queue on the
    // first call with the link up.
    EncolarSMSRetenidos(db(), true);
    EXPECT_EQ(encolados().last(), QStringLiteral("600555666|Cuatro"));
    EXPECT_EQ(SMSRetenidos(), 0);
}

// The day's SMS alerts (the warning and the limit reached) while an SMS to
// the maintenance phone is held: theirs is held behind it, not dropped with
// the alert marked as sent, and both reach the queue in order once the
// database takes them. Likewise while the database takes no row.
TEST_F(ColaAvisos, AlertasDelDiaDeSMSTrasUnSMSRetenidoQuedanRetenidas)
{
    VaciarAlmacenLocal();
    // Keeps the text up to the second full stop, which drops the changing part with the counts:
    // "Alerta de mantenimiento. Alerta de envío diario de SMS. Enviados…" is compared without its
    // last sentence.
    const auto retenidos = [] {
        QStringList r;
        for (const SMSRetenido& x : ListaSMSRetenidos())
            r << x.tel + QLatin1Char('|') + x.texto.section(QLatin1Char('.'), 0, 1);
        return r;
    };
    const auto encolados = [&] {
        QStringList r;
        for (const FilaColaAvisos& f : filas())
            r << f.tel + QLatin1Char('|') + f.mensaje.section(QLatin1Char('.'), 0, 1);
        return r;
    };
    GrabarSalidas();
    grabadas.terminalLibre = true;
    ajustar([](AjustesCentral& a) {
        a.mant_movil = QStringLiteral("600999999");
        a.alerta_sms = true;
        a.alerta_sms_dia = 75;
        a.limite_sms = true;
        a.limite_sms_dia = 100;
    });
    // With this SMS waiting, anything later for the same phone has to line up behind it.
    RetenerSMSMantenimiento(db(), QStringLiteral("600999999"), QStringLiteral("Alerta de mantenimiento. Uno"));
    // 80 lies between the warning at 75 and the limit at 100, so this check raises the warning
    // alone; the 100 set further down raises the limit alert.
    estadoSMS(80, 0);
    ComprobarLimiteSMS(db());
    // The warning counts as given because its SMS is held and will go out later; the flag keeps
    // the next check from holding a second copy.
    EXPECT_TRUE(alerta_sms_enviada);
    estadoSMS(100, 0);
    EXPECT_TRUE(ComprobarLimiteSMS(db()).alcanzado);
    // A terminal is free, yet nothing may leave through it, because that would overtake the SMS
    // already held.
    EXPECT_TRUE(grabadas.sms.isEmpty());
    EXPECT_TRUE(filas().isEmpty());
    const QStringList esperados{"600999999|Alerta de mantenimiento. Uno",
                                "600999999|Alerta de mantenimiento. Alerta de envío diario de SMS",
                                "600999999|Alerta de mantenimiento. Sobrepasado límite de envío diario de mensajes SMS"};
    EXPECT_EQ(retenidos(), esperados);
    EncolarSMSRetenidos(db(), true);
    EXPECT_EQ(encolados(), esperados);
    EXPECT_EQ(SMSRetenidos(), 0);

    // No row goes in: the warning is held, nothing is queued.
    Ejecutar(db(), QStringLiteral("delete from br_queue"));
    Ejecutar(db(), QStringLiteral("alter table br_queue add constraint ck_prueba_sin_cola check (tel <> '600999999')"));
    grabadas.terminalLibre = false;
    // The flag is still raised from the first half and would silence the warning that this half
    // needs.
    alerta_sms_enviada = false;
    estadoSMS(80, 0);
    ComprobarLimiteSMS(db());
    EXPECT_EQ(retenidos(), QStringList{"600999999|Alerta de mantenimiento. Alerta de envío diario de SMS"});
    EXPECT_TRUE(filas().isEmpty());
    Ejecutar(db(), QStringLiteral("alter table br_queue drop constraint ck_prueba_sin_cola"));
    // The warning is still held at this point and would otherwise pass to the next test.
    VaciarAlmacenLocal();
}

// Checks an alert twice, first with no outlets registered and then with the recording ones. The
// sound and the tracking text are extras: their missing outlets must not stop the SMS from being
// queued.
TEST_F(ColaAvisos, AlertaMantenimientoSinSalidasEncolaElSMSySuenaYSigue)
{
    // No terminal outlet at all: the SMS is queued.
    ajustar([](AjustesCentral& a) {
        // A phone in the e-mail setting is treated as an SMS destination.
        a.mant_email = "600111222";
        a.alerta_mant_wav = "mant.wav";
        a.monitorweb = true;
        a.monitorweb_mant = true;
    });
    AlertaMantenimiento(db(), "Sin cobertura");
    ASSERT_EQ(filas().size(), 1);
    EXPECT_EQ(filas()[0].tipo, TipoAviso::SMS);

    GrabarSalidas();
    AlertaMantenimiento(db(), "Sin cobertura");
    EXPECT_EQ(grabadas.sonidos, QStringList{"mant.wav"});
    // The tracking text joins the heading with a colon, unlike the SMS of this same copy, which
    // uses a full stop.
    EXPECT_EQ(grabadas.seguimiento, QStringList{"Alerta de mantenimiento: Sin cobertura"});
}

// ------------------------------------------------------------ daily SMS limit

TEST_F(ColaAvisos, LimiteAlcanzadoAvisaUnaVezYRetieneLosSMS)
{
    GrabarSalidas();
    ajustar([](AjustesCentral& a) {
        a.limite_sms = true;
        a.limite_sms_dia = 100;
        a.mant_email = "tec@kor.es";
        a.mant_movil = "600111222";
    });
    // Exactly the limit, to fix the border: 100 sent with a limit of 100 already counts as
    // reached.
    estadoSMS(100, 0);
    const QString texto = QStringLiteral("Sobrepasado límite de envío diario de mensajes SMS. No se enviarán mas SMS en lo que "
                                         "queda de día. Enviados hasta ahora: 100");
    const ResultadoLimiteSMS r = ComprobarLimiteSMS(db());
    EXPECT_EQ(r.enviados, 100);
    EXPECT_TRUE(r.alcanzado);
    EXPECT_TRUE(limite_sms_alcanzado);
    EXPECT_EQ(eventos(), (QList<QPair<int, QString>>{{-8, texto}}));
    // The limit applies to SMS, so the e-mail still goes out at once.
    EXPECT_EQ(grabadas.emails, QStringList{"tec@kor.es|Alerta de mantenimiento|" + texto});
    EXPECT_TRUE(grabadas.sms.isEmpty());   // no SMS leaves while the limit holds
    ASSERT_EQ(filas().size(), 1);          // it waits in the queue instead
    EXPECT_EQ(filas()[0].tel, QStringLiteral("600111222"));

    // The check is repeated while the limit holds. It must go on reporting it as reached but add
    // no event, e-mail or row.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ComprobarLimiteSMS(db()).alcanzado);
    EXPECT_EQ(eventos().size(), 1);
    EXPECT_EQ(grabadas.emails.size(), 1);
    EXPECT_EQ(filas().size(), 1);
}

// The warning goes out from the set number on, 80 against 75 but not 74, and once per day however
// many checks follow. A setting of 0 means no warning, although 80 is above it.
TEST_F(ColaAvisos, AvisoDiarioDeSMS)
{
    const QString primera = QStringLiteral("Alerta de envío diario de SMS. Enviados hasta ahora: 80.");
    // Added to the e-mail only when a limit is in force. The event in br_events keeps the first
    // sentence alone.
    const QString limite = QStringLiteral("\rLímite fijado en 150. Si se alcanza el límite el sistema dejará de enviar SMS.");
    struct Caso {
        const char* nombre;
        bool alerta, conLimite;
        int alertaDia, enviados;
        QStringList emails;
    } casos[] = {
        {"aviso con el limite", true, true, 75, 80, {"tec@kor.es|Alerta de mantenimiento|" + primera + limite}},
        {"aviso sin limite", true, false, 75, 80, {"tec@kor.es|Alerta de mantenimiento|" + primera}},
        {"por debajo del aviso", true, true, 75, 74, {}},
        {"aviso 0 nunca avisa", true, true, 0, 80, {}},
        {"aviso desmarcado", false, true, 75, 80, {}},
    };
    for (const Caso& c : casos) {
        Ejecutar(db(), "delete from br_events");
        grabadas = {};
        GrabarSalidas();
        // Lowered for each case, since the one before may have raised it and a raised flag
        // suppresses the warning.
        alerta_sms_enviada = false;
        ajustar([&](AjustesCentral& a) {
            a.mant_email = "tec@kor.es";
            a.alerta_sms = c.alerta;
            a.alerta_sms_dia = c.alertaDia;
            a.limite_sms = c.conLimite;
            a.limite_sms_dia = 150;
        });
        estadoSMS(c.enviados, 0);
        // Three checks and at most one e-mail. The limit of 150 is not reached in any case, so the
        // result stays false throughout.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(ComprobarLimiteSMS(db()).alcanzado) << c.nombre;
        EXPECT_EQ(grabadas.emails, c.emails) << c.nombre;
        const auto ev = eventos();
        if (c.emails.isEmpty()) {
            EXPECT_TRUE(ev.isEmpty()) << c.nombre;
        } else {
            EXPECT_EQ(ev, (QList<QPair<int, QString>>{{-7, primera}})) << c.nombre;
        }
    }
}

// Yesterday's count must be cleared before it is compared. If the 500 were judged against the
// limit of 100 first, the new day would begin with SMS blocked and an alert sent.
TEST_F(ColaAvisos, NuevoDiaPoneElContadorACeroYLevantaLasMarcas)
{
    ajustar([](AjustesCentral& a) {
        a.limite_sms = true;
        a.limite_sms_dia = 100;
    });
    estadoSMS(500, 1);
    limite_sms_alcanzado = true;
    alerta_sms_enviada = true;
    const ResultadoLimiteSMS r = ComprobarLimiteSMS(db());
    EXPECT_EQ(r.enviados, 0);
    EXPECT_FALSE(r.alcanzado);
    EXPECT_FALSE(limite_sms_alcanzado);
    EXPECT_FALSE(alerta_sms_enviada);
    EXPECT_EQ(ValorUnico(db(), "select smsno from br_status").toInt(), 0);
    // The date moves to today together with the count, so the counter now belongs to the current
    // day.
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_status where smsdate = current_date").toInt(), 1);
    EXPECT_TRUE(eventos().isEmpty());
}

// ---------------------------------------------------------------- viewer

class VisorCola : public ColaAvisos {
protected:
    // The viewer works on the test's database, so it is destroyed first, also when an assertion
    // ended the test early and left it open.
    void TearDown() override
    {
        if (TFormVerRegistros* v = VisorColaAbierto())
            delete v;
        ColaAvisos::TearDown();
    }
    // Qt carries out deleteLater from the event loop, which the tests do not run. Sending the
    // pending deletions by hand makes a closed viewer really disappear.
    static void liberarPendientes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Each view shows its own row types and columns: alerts take types 0, 1 and 4, downloads type 2
// and forwards type 3. Opening one view replaces the one that was open.
TEST_F(VisorCola, TresVistasUnaALaVez)
{
    // The ages fall from 5 minutes to 1, which fixes the order of the rows, and 100 letters are
    // enough to be cut in the alerts view.
    insertar(0, "600111222", {}, QString(100, 'm'), false, {}, "5");
    insertar(1, "600111223", {}, "llamada", false, {}, "4");
    insertar(4, {}, "a@b.es", "email", false, {}, "3");
    insertar(2, "699000111", {}, {}, true, 1, "2");
    insertar(3, {}, "c@d.es", "lector", true, {}, "1");

    struct Caso {
        VistaCola vista;
        int filas;
        QStringList columnas;
        bool vaciar;
    } casos[] = {
        {VistaCola::Avisos, 3, {"ID", "DATETIME", "TEL", "EMAIL", "MESSAGE", "FILE", "ATTEMPTS", "BUSY"}, true},
        {VistaCola::Descargas, 1, {"ID", "DATETIME", "TEL", "ATTEMPTS", "BUSY"}, false},
        {VistaCola::Reenvios, 1, {"ID", "DATETIME", "EMAIL", "FILE", "ATTEMPTS", "BUSY"}, false},
    };
    // A QPointer turns null when its object is destroyed, so it shows whether the earlier viewer
    // was freed and not just hidden. In the first round it is null from the start.
    QPointer<TFormVerRegistros> anterior;
    for (const Caso& c : casos) {
        TFormVerRegistros* v = MostrarVisorCola(nullptr, db(), c.vista);
        liberarPendientes();
        EXPECT_TRUE(anterior.isNull());   // the previous viewer is closed and freed
        anterior = v;
        ASSERT_EQ(VisorColaAbierto(), v);
        EXPECT_TRUE(v->isVisible());
        EXPECT_EQ(v->datos()->rowCount(), c.filas);
        QStringList columnas;
        for (int i = 0; i < v->datos()->record().count(); ++i)
            columnas << v->datos()->record().fieldName(i).toUpper();
        EXPECT_EQ(columnas, c.columnas);
        // Only the alerts view offers the button that empties the queue.
        EXPECT_EQ(v->BVaciarCola->isVisibleTo(v), c.vaciar);
        // The id stays in the data as column 0, though hidden.
        EXPECT_TRUE(v->grid->isColumnHidden(0));
        // Wide text columns get the width of 20 letters "m"; the others keep theirs.
        const int ancho = v->grid->fontMetrics().horizontalAdvance(QString(20, 'm'));
        for (const char* texto : {"TEL", "EMAIL", "MESSAGE", "FILE"})
            if (columnas.contains(texto)) {
                EXPECT_EQ(v->grid->columnWidth(columnas.indexOf(texto)), ancho) << texto;
            }
        EXPECT_NE(v->grid->columnWidth(columnas.indexOf("ATTEMPTS")), ancho);
    }
    // The alerts view cuts long texts to 60 characters, oldest row first.
    TFormVerRegistros* v = MostrarVisorCola(nullptr, db(), VistaCola::Avisos);
    // Row 0 is the oldest alert and column 4 is MESSAGE, counting the hidden ID as 0.
    EXPECT_EQ(TextoBD(v->datos()->data(v->datos()->index(0, 4))), QString(60, 'm'));
    v->close();
    liberarPendientes();
    EXPECT_EQ(VisorColaAbierto(), nullptr);
    // Closing the viewer saves its layout under "verreg", in the ini that SetUp placed in the
    // temporary folder.
    ArchivoIni ini(RutaIniPrograma());
    ASSERT_TRUE(ini.cargar());
    EXPECT_TRUE(ini.existeSeccion("verreg"));
}

// Paints the grid to an image and reads one pixel per row, as the colour is decided while drawing
// and is not part of the data.
TEST_F(VisorCola, FilaOcupadaEnVerde)
{
    insertar(2, "699000111", {}, {}, true, 1, "2");
    insertar(2, "699000112", {}, {}, false, {}, "1");
    TFormVerRegistros* v = MostrarVisorCola(nullptr, db(), VistaCola::Descargas);
    // The highlight of a selected or current row would cover the colour being checked.
    v->grid->clearSelection();
    v->grid->setCurrentIndex({});
    QApplication::processEvents();
    const QImage img = v->grid->viewport()->grab().toImage();
    // Column 1 is the first visible one, since the id is hidden. The offsets of 4 and 10 pixels
    // take the sample inside the cell, away from its border.
    const int x = v->grid->columnViewportPosition(1) + 4;
    const QColor ocupada = img.pixelColor(x, v->grid->rowViewportPosition(0) + 10);
    const QColor libre = img.pixelColor(x, v->grid->rowViewportPosition(1) + 10);
    EXPECT_EQ(ocupada, QColor(Qt::green));
    EXPECT_NE(libre, QColor(Qt::green));
}

// Follows the operator's buttons through refresh, delete and empty. The ages decide the row
// positions, so the row numbers below depend on them.
TEST_F(VisorCola, EliminarRefrescarYVaciar)
{
    // Answers the message boxes from a prepared list and records their texts, so no dialog waits
    // for a user.
    auto& d = DialogosGuionados::instancia();
    const qint64 a = insertar(0, "600111222", {}, "a", false, {}, "5");
    const qint64 b = insertar(1, "600111223", {}, "b", false, {}, "4");
    insertar(4, {}, "a@b.es", "c", false, {}, "3");
    insertar(2, "699000111", {}, {}, false, {}, "2");
    insertar(3, {}, "c@d.es", "lector", false, {}, "1");
    TFormVerRegistros* v = MostrarVisorCola(nullptr, db(), VistaCola::Avisos);

    // Refresh goes back to the row that was current although a new row moved it down.
    v->grid->selectRow(1);
    ASSERT_EQ(v->IdActual(), b);
    // Ten minutes old, so it enters above the others: the order becomes the new row, a, b and the
    // e-mail, and b moves from row 1 to row 2.
    insertar(0, "600111224", {}, "nuevo", false, {}, "10");
    v->Refrescar();
    EXPECT_EQ(v->datos()->rowCount(), 4);
    EXPECT_EQ(v->IdActual(), b);
    EXPECT_EQ(v->grid->currentIndex().row(), 2);

    // "No" keeps the row; "Yes" deletes it and raises the counters' flag.
    v->grid->selectRow(1);
    ASSERT_EQ(v->IdActual(), a);
    d.respuestas = {RespuestaMensaje::No};
    v->BBorrar->click();
    EXPECT_EQ(v->datos()->rowCount(), 4);
    // An answer of "No" must not raise the flag either, as nothing changed.
    EXPECT_FALSE(cola_modificada);
    d.respuestas = {RespuestaMensaje::Si};
    v->BBorrar->click();
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("¿Está seguro?"));
    EXPECT_EQ(v->datos()->rowCount(), 3);
    EXPECT_TRUE(cola_modificada);
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_queue where id = ?", {a}).toInt(), 0);

    // Emptying from the alerts view takes downloads and forwards too.
    cola_modificada = false;
    d.respuestas = {RespuestaMensaje::Si};
    v->BVaciarCola->click();
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_queue").toInt(), 0);
    EXPECT_EQ(v->datos()->rowCount(), 0);
    EXPECT_TRUE(cola_modificada);
    // Five rows remain of the six inserted, once a is deleted: three alerts, the download and the
    // forward.
    EXPECT_EQ(eventos(), (QList<QPair<int, QString>>{{4, "Vaciado de la cola de avisos: 5 registros eliminados."}}));
}

// Emptying the queue while another desk holds one of its rows deletes
// nothing: the operator is told, and the list keeps the rows it shows.
TEST_F(VisorCola, VaciarConUnaFilaRetenidaNoBorraNadaYLoDice)
{
    auto& d = DialogosGuionados::instancia();
    const qint64 a = insertar(0, "600111222", {}, "a", false, {}, "2");
    insertar(1, "600111223", {}, "b", false, {}, "1");
    TFormVerRegistros* v = MostrarVisorCola(nullptr, db(), VistaCola::Avisos);
    ASSERT_EQ(v->datos()->rowCount(), 2);
    // Another connection updates the row and keeps its transaction open, which locks it. The
    // object has to live until the checks are over, since the lock lasts as long as it does.
    const prueba::FilaRetenida otroPuesto(ruta_, QStringLiteral("update br_queue set attempts = 1 where id = %1").arg(a));
    ASSERT_TRUE(otroPuesto.retenida()) << otroPuesto.error().toStdString();
    QCoreApplication::processEvents();
    // Discards earlier messages so that the count below covers this click alone: the confirmation
    // question and then the lock conflict.
    d.limpiar();
    d.respuestas = {RespuestaMensaje::Si};
    v->BVaciarCola->click();
    ASSERT_EQ(d.mensajes.size(), 2);
    EXPECT_EQ(d.ultimoTexto(), TextoConflictoBloqueo());
    EXPECT_EQ(v->datos()->rowCount(), 2);
    EXPECT_FALSE(cola_modificada);
    // The second row was free and could have been deleted, but emptying is all or nothing. For the
    // same reason neither the flag nor an event may report it.
    EXPECT_EQ(ValorUnico(db(), "select count(*) from br_queue").toInt(), 2);
    EXPECT_TRUE(eventos().isEmpty());
}

}  // namespace

}  // namespace central
