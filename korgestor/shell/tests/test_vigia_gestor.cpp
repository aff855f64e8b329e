// KorGestor's main window watches its link to the database: on a private
// Firebird server that restarts while the start's about box is still open,
// and behind a link that goes silent, loses packets or reaches a server that
// freezes, the window keeps its loop running, says in its status bar that the
// database does not answer and, once it answers again, that the connection
// is back. One outage is told once, whatever still held an attachment from
// before it.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/lectura_arbol.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/reloj_fijo.h"
#include "tests/support/servidor_firebird_prueba.h"
#include "ventana_gestor_prueba.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSqlDriver>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <memory>

namespace gestor {

namespace {

const QString kPerdida = QStringLiteral("Sin conexión con la base de datos");
const QString kRecuperada = QStringLiteral("Conexión con la base de datos restablecida a las");

// Far beyond what the window takes (a watch turn, a bounded call, a retry).
constexpr int kPlazo = 120000;

class VigiaGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        ruta_ = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_, quorvex::M);
        instalacion.tipodatos = kKormantGestor;
    }
    void TearDown() override
    {
        // A server a failed case left stopped ends with the test.
        if (servidor_.pid() > 0)
            ::kill(pid_t(servidor_.pid()), SIGCONT);
        w_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prueba::CerrarConexiones({kConexionPrincipal});
        relevo_.reset();
        // A read of the tree a closed window left on its thread ends by itself.
        EXPECT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() == 0 && TLecturaArbol::HilosSueltos() == 0; }, kPlazo));
        instalacion = {};
        TFormMain::RutaIni.clear();
        DialogosGuionados::instancia().limpiar();
    }

    // The main connection through a relay of the test's, which can silence
    // or slow the link.
    void ConectarPorRelevo()
    {
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        ASSERT_NO_FATAL_FAILURE(Conectar(QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta_)));
    }

    // The main connection on `cadena`, with a client in the database.
    void Conectar(const QString& cadena)
    {
        instalacion.rutadatos = cadena;
        // A server just started on a loaded machine may refuse the first
        // attachments for a while.
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, kPlazo, 500))
            << error.toStdString();
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')"));
        t.confirmar();
    }
    // The window as the program shows it: created, shown, first activated
    // (the about box runs through the scripted dialogs).
    void Crear()
    {
        w_ = std::make_unique<TFormMain>();
        w_->FormShow();
        w_->FormActivate();
    }
    // Another desk's write, straight to the server (not through the relay).
    void escribirDirecto(const QString& sql)
    {
        ConConexionTemporal(servidor_.cadena(ruta_), [&](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, sql);
            t.confirmar();
        });
    }
    QStringList mensajes() const
    {
        QStringList r;
        for (const auto& m : DialogosGuionados::instancia().mensajes)
            r << m.texto;
        return r;
    }
    QString estado() const { return w_->StatusBar[2]->text(); }
    QStringList clientes() const
    {
        QStringList r;
        for (int i = 0; i < w_->modelo_clientes->rowCount(); ++i)
            r << w_->modelo_clientes->index(i, 0).data().toString();
        return r;
    }

    QTemporaryDir tmp_;
    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
    QString ruta_;
    std::unique_ptr<TFormMain> w_;
};

// The operator leaves the about box of the start open (away from the desk)
// while the server restarts, at once or after a long stop: the window finds
// the link lost by itself, says so when it lasts, and once the server is back
// opens the connection again and says it is back, all before the box closes;
// then the window shows its data.
TEST_F(VigiaGestor, ConElAcercaDeAbiertoVuelveAConectarYLoDice)
{
    ASSERT_NO_FATAL_FAILURE(Conectar(servidor_.cadena(ruta_)));
    const struct {
        const char* nombre;
        bool caidaLarga;
    } casos[] = {{"un reinicio al momento", false}, {"una caída larga", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto& d = DialogosGuionados::instancia();
        d.limpiar();
        bool dichaPerdida = false, dichaVuelta = false, vivo = false;
        d.guiones << [&](QDialog& caja) {
            caja.show();
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return caja.isVisible(); }));
            servidor_.parar();
            if (c.caidaLarga)
                dichaPerdida = prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo);
            EXPECT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
            dichaVuelta = prueba::EsperarConEventos([&] { return estado().startsWith(kRecuperada); }, kPlazo);
            vivo = AdjuntoVivo(ConexionPrincipal());
            caja.hide();
            return int(QDialog::Accepted);
        };
        Crear();
        EXPECT_EQ(d.dialogosEjecutados, QStringList{QStringLiteral("FormInfoBR")});
        EXPECT_EQ(dichaPerdida, c.caidaLarga) << estado().toStdString();
        EXPECT_TRUE(dichaVuelta) << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
        EXPECT_TRUE(vivo);
        EXPECT_FALSE(w_->EnlacePerdido());
        EXPECT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
        EXPECT_TRUE(d.mensajes.isEmpty()) << d.ultimoTexto().toStdString();
        w_.reset();
    }
}

// The reader of the services running now keeps its attachment between
// requests. The server restarts after that reader's read (its next refresh
// not due yet), and the watch finds the loss first and brings the window's
// connection back. The return reads the list again: the reader's attachment
// from before the restart is dead, but the connection is not, and a fresh
// attachment reads the list. One outage is told once: one loss and one
// return, in the log as in the status bar, and the list shows the service
// written meanwhile.
TEST_F(VigiaGestor, UnReinicioSeDiceUnaVezAunqueElLectorDeAhoraGuardeSuAdjunto)
{
    // The service under way below is laid out around now.
    KOR_A_MEDIODIA();
    ASSERT_NO_FATAL_FAILURE(Conectar(servidor_.cadena(ruta_)));
    QFile::remove(RutaRegistroErrores());
    Crear();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->LeyendoServiciosEnCurso() && !w_->RefrescandoArbol(); }, kPlazo));
    ASSERT_EQ(w_->modelo_ahora->rowCount(), 0);
    // The refresh does not come again before the watch's turn: the reader
    // keeps its attachment from before the restart untouched.
    w_->Timer1->stop();
    int perdidas = 0, vueltas = 0;
    const QObject cuenta;
    QObject::connect(w_->VigiaConexion, &TVigiaConexion::perdida, &cuenta, [&] { ++perdidas; });
    QObject::connect(w_->VigiaConexion, &TVigiaConexion::recuperada, &cuenta, [&] { ++vueltas; });
    const QDateTime ahora = Ahora();
    ConConexionTemporal(servidor_.cadena(ruta_), [&](QSqlDatabase& db) {
        Transaccion t(db);
        Ejecutar(db,
                 QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                                "values (10, 1, 'Ronda', ?, ?, ?, 'T', 'F')"),
                 {ahora.date().dayOfWeek(), ahora.time().addSecs(-3600), ahora.time().addSecs(3600)});
        t.confirmar();
    });

    servidor_.parar();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();
    ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
    const auto codigos = [this] {
        QList<int> r;
        for (int i = 0; i < w_->modelo_ahora->rowCount(); ++i)
            r << w_->modelo_ahora->item(i)->data(TFormMain::RolCodigo).toInt();
        return r;
    };
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            return estado().startsWith(kRecuperada) && !w_->RefrescandoArbol() && !w_->LeyendoServiciosEnCurso()
                && codigos() == QList<int>{10};
        },
        3 * kPlazo))
        << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
    EXPECT_EQ(perdidas, 1);
    EXPECT_EQ(vueltas, 1);
    EXPECT_FALSE(w_->EnlacePerdido());
    QFile f(RutaRegistroErrores());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString registro = QString::fromUtf8(f.readAll());
    EXPECT_EQ(registro.count(QStringLiteral("con la base de datos perdida")), 1) << registro.toStdString();
    EXPECT_EQ(registro.count(QStringLiteral("con la base de datos restablecida")), 1) << registro.toStdString();
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
}

// The database behind a relay: the link goes silent without closing (a dead
// switch, a server computer without power), or the server process freezes.
// The window's loop keeps turning throughout, its refresh included; the
// status bar says the database does not answer within half a minute, and
// that it is back once it answers; the window then reads it again.
TEST_F(VigiaGestor, UnEnlaceMudoSeDiceSinCongelarLaVentana)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    Crear();
    ASSERT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
    ASSERT_TRUE(w_->Timer1->isActive());
    const qint64 pid = servidor_.pid();
    const struct {
        const char* nombre;
        std::function<void()> cortar;
        std::function<void()> devolver;
    } casos[] = {
        {"el enlace calla", [&] { relevo_->silenciar(true); }, [&] { relevo_->silenciar(false); }},
        {"el servidor se detiene", [&] { ::kill(pid_t(pid), SIGSTOP); }, [&] { ::kill(pid_t(pid), SIGCONT); }},
    };
    int cliente = 1;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_FALSE(w_->EnlacePerdido());
        const prueba::PulsoBucle pulso;
        QElapsedTimer desdeElCorte;
        desdeElCorte.start();
        c.cortar();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();
        EXPECT_LT(desdeElCorte.elapsed(), 30000);
        EXPECT_TRUE(w_->EnlacePerdido());
        // The data read before the cut stays on screen.
        EXPECT_EQ(clientes().size(), cliente);

        c.devolver();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado().startsWith(kRecuperada); }, kPlazo))
            << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
        EXPECT_LT(pulso.mayorPausa(), 20000);

        // A client added now shows at the next refresh of the tree, once the
        // read its return started is over.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol(); }, kPlazo));
        ++cliente;
        {
            QSqlDatabase db = ConexionPrincipal();
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("insert into clients (code, name, disabled) values (?, ?, 'F')"),
                     {cliente, QStringLiteral("Cliente %1").arg(cliente)});
            t.confirmar();
        }
        w_->RefreshData();
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return clientes().size() == cliente; }, kPlazo)) << clientes().size();
    }
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
}

// The link goes silent and comes back slow (1 to 2 s per packet each way):
// the connection is attached anew and proved over that link without holding
// the window's loop up to the moment the return is told (what the window
// reads again after it is its own work); no box tells it, and afterwards the
// connection works on the window's thread.
TEST_F(VigiaGestor, UnaReconexionPorUnEnlaceLentoNoDetieneLaVentana)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    Crear();
    ASSERT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
    const prueba::PulsoBucle pulso;
    qint64 pausaAlVolver = -1;
    QObject::connect(w_->VigiaConexion, &TVigiaConexion::recuperada, w_.get(), [&] { pausaAlVolver = pulso.mayorPausa(); });
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();

    relevo_->retrasar(1000, 2000);
    relevo_->silenciar(false);
    bool visto = false;
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            visto = visto || w_->VigiaConexion->Reabriendo();
            return estado().startsWith(kRecuperada);
        },
        kPlazo))
        << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
    EXPECT_TRUE(visto);
    ASSERT_GE(pausaAlVolver, 0);
    EXPECT_LT(pausaAlVolver, 2000);
    EXPECT_FALSE(w_->EnlacePerdido());
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
    EXPECT_TRUE(AdjuntoVivo(ConexionPrincipal()));
}

// Another window stays open beside the main one (it may keep a copy of the
// connection) while the link goes silent and comes back slow (1 to 2 s per
// packet each way): the window's loop never stops 2 s, its refresh timer
// turning meanwhile; the connection is never lent and not attached anew on
// the window's thread either, and the status bar says the server answers.
// The operator's "Ahora" then opens it again there and then: that work
// waits for it anyway.
TEST_F(VigiaGestor, ConOtraVentanaAbiertaElEnlaceLentoEsperaAlOperador)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    Crear();
    ASSERT_TRUE(w_->Timer1->isActive());
    QSqlDriver* const driver = ConexionPrincipal().driver();
    QDialog otra;
    otra.setWindowTitle(QStringLiteral("otra"));
    otra.show();
    const prueba::PulsoBucle pulso;
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();
    relevo_->retrasar(1000, 2000);
    relevo_->silenciar(false);
    bool prestada = false;
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            prestada = prestada || w_->VigiaConexion->Reabriendo() || driver->thread() != QThread::currentThread();
            return estado() == TextoConexionEnEspera();
        },
        kPlazo))
        << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_TRUE(w_->EnlacePerdido());
    EXPECT_FALSE(prestada);

    w_->BAhora->click();
    EXPECT_FALSE(w_->EnlacePerdido()) << w_->VigiaConexion->UltimoError().toStdString();
    EXPECT_TRUE(estado().startsWith(kRecuperada)) << estado().toStdString();
    EXPECT_EQ(driver->thread(), QThread::currentThread());
    EXPECT_TRUE(AdjuntoVivo(ConexionPrincipal()));
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
}

// The link goes silent and comes back slow (1 to 2 s per packet each way)
// while the operator has a phone of a service chosen. From the loss through
// the reconnection and the tree read again after it, the window's loop never
// stops 2 s; the tree then shows the database as it is now (what another desk
// wrote while the link was down: a client, a service of the chosen client),
// with the same phone chosen again, the client's branch and week as they are
// now and its control switch as stored; no box told anything.
TEST_F(VigiaGestor, LaVueltaDeUnEnlaceLentoLeeElArbolSinDetenerLaVentana)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    escribirDirecto(QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                                   "values (70, 1, 'Ronda', 1, '08:00', '09:00', 'F', 'F')"));
    escribirDirecto(QStringLiteral("insert into br_tels (service, tel, telname, contact) values (70, '600', 'Casa', 'T')"));
    Crear();
    ASSERT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
    ASSERT_TRUE(w_->LocalizarCliente(1));
    ASSERT_TRUE(w_->LocalizarServicio(70));
    ASSERT_TRUE(w_->LocalizarTelefono(QStringLiteral("600")));
    ASSERT_FALSE(w_->interr_cliente->isChecked());

    const prueba::PulsoBucle pulso;
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();
    escribirDirecto(QStringLiteral("insert into clients (code, name, disabled) values (2, 'Beta', 'F')"));
    escribirDirecto(QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                                   "values (71, 1, 'Apertura', 2, '07:00', '07:30', 'T', 'F')"));
    escribirDirecto(QStringLiteral("update clients set bractive = 'T' where code = 1"));

    relevo_->retrasar(1000, 2000);
    relevo_->silenciar(false);
    // Attaching and reading over such a link takes dozens of round trips.
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] { return estado().startsWith(kRecuperada) && !w_->RefrescandoArbol() && clientes().size() == 2; }, 3 * kPlazo))
        << estado().toStdString() << " / " << clientes().join('|').toStdString();
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_EQ(clientes(), (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta")}));
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
    EXPECT_EQ(w_->ClienteActual(), 1);
    EXPECT_EQ(w_->ServicioActual(), 70);
    EXPECT_EQ(w_->TelefonoActual(), QStringLiteral("600"));
    EXPECT_TRUE(w_->modelo_clientes->RamaLeida(1));
    EXPECT_EQ(w_->modelo_clientes->rowCount(w_->modelo_clientes->IndiceCliente(1)), 2);
    ASSERT_EQ(w_->modelo_dias->rowCount(), 7);
    EXPECT_EQ(w_->modelo_dias->item(0)->rowCount(), 1);
    ASSERT_EQ(w_->modelo_dias->item(1)->rowCount(), 1);
    EXPECT_EQ(w_->modelo_dias->item(1)->child(0)->data(TFormMain::RolCodigo).toInt(), 71);
    EXPECT_TRUE(w_->interr_cliente->isChecked());
    EXPECT_FALSE(w_->EnlacePerdido());
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
}

// The program's own read of the tree over a slow link. The operator changing
// the filter meanwhile wins over it: its list stays, whatever the thread
// brings later. A link lost during it leaves the tree as it was, told in the
// status bar only. The reader let go during its read does not wait for it,
// nor does the window closing: the read ends on its own thread and its
// answer goes nowhere.
TEST_F(VigiaGestor, LaLecturaPropiaDelArbolNoRetieneLaVentana)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    Crear();
    w_->Timer1->stop();
    ASSERT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
    escribirDirecto(QStringLiteral("insert into clients (code, name, disabled, bractive) values (2, 'Beta', 'F', 'T')"));
    relevo_->retrasar(300, 600);

    {
        SCOPED_TRACE("el operador filtra mientras tanto");
        w_->RefreshData();
        ASSERT_TRUE(w_->RefrescandoArbol());
        // The tree shows what it had until the new list comes.
        EXPECT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
        w_->rg_activos->button(kFiltroActivos)->setChecked(true);
        w_->FiltrarClientes();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->EstadoListaClientes() == TFormMain::EstadoClientes::Completa; }, kPlazo));
        EXPECT_FALSE(w_->RefrescandoArbol());
        ASSERT_TRUE(prueba::EsperarConEventos([] { return TLecturaArbol::LecturasEnCurso() == 0; }, kPlazo));
        // The thread's answer, had it been given, is taken now.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(clientes(), QStringList{QStringLiteral("Beta")});
        w_->rg_activos->button(kFiltroTodos)->setChecked(true);
    }
    {
        SCOPED_TRACE("el enlace se pierde durante la lectura");
        escribirDirecto(QStringLiteral("insert into clients (code, name, disabled) values (3, 'Gamma', 'F')"));
        w_->RefreshData();
        ASSERT_TRUE(w_->RefrescandoArbol());
        relevo_->silenciar(true);
        const prueba::PulsoBucle pulso;
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol() && estado() == kPerdida; }, kPlazo))
            << estado().toStdString();
        EXPECT_LT(pulso.mayorPausa(), 2000);
        EXPECT_EQ(clientes(), QStringList{QStringLiteral("Beta")});
        EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
        EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
        // Back, the link's return reads the tree again.
        relevo_->silenciar(false);
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->EnlacePerdido() && !w_->RefrescandoArbol() && clientes().size() == 3; },
                                              3 * kPlazo))
            << clientes().join('|').toStdString();
    }
    {
        SCOPED_TRACE("la ventana se cierra durante la lectura");
        // A long list over a slower link: its read lasts well beyond that of
        // the services running now, which the window's closing waits for.
        escribirDirecto(QStringLiteral("execute block as declare i integer = 100; begin while (i < 20100) do begin "
                                       "insert into clients (code, name, disabled) values (:i, 'Cliente ' || :i, 'F'); "
                                       "i = i + 1; end end"));
        relevo_->retrasar(1000, 2000);
        {
            // The reader let go in the middle of its read returns at once: the
            // read is still running on its thread, and its answer never comes.
            auto lector = std::make_unique<TLecturaArbol>();
            bool respondida = false;
            PeticionArbol p;
            p.clientes = SqlFiltrarClientes(FiltroClientes{});
            lector->Pedir(kConexionPrincipal, p, [&](ResultadoArbol&) { respondida = true; });
            ASSERT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() > 0; }, kPlazo));
            lector.reset();
            EXPECT_GT(TLecturaArbol::LecturasEnCurso(), 0);
            EXPECT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() == 0 && TLecturaArbol::HilosSueltos() == 0; }, kPlazo));
            QCoreApplication::sendPostedEvents();
            EXPECT_FALSE(respondida);
        }
        w_->RefreshData();
        ASSERT_TRUE(w_->RefrescandoArbol());
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->LeyendoServiciosEnCurso(); }, 3 * kPlazo));
        ASSERT_TRUE(w_->RefrescandoArbol());
        w_.reset();
        // The read ends on its thread and lets its connection go there.
        EXPECT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() == 0 && TLecturaArbol::HilosSueltos() == 0; }, kPlazo));
    }
}

// A link that loses 30 % of its packets (each lost one sent again after the
// system's retransmission timeout, what follows waiting behind it), with the
// clients tree showing and the 10-s refresh of the services running now
// going on. The window keeps its loop turning over it for a while and
// through the program's own read of the tree; then, still at that loss,
// through the link going silent and coming back, and the tree read again
// after it. The loop never stops 2 s, no box tells anything, and the tree
// ends with the client another desk added meanwhile.
TEST_F(VigiaGestor, UnEnlaceQuePierdePaquetesNoDetieneLaVentanaNiAbreCajas)
{
    ASSERT_NO_FATAL_FAILURE(ConectarPorRelevo());
    Crear();
    ASSERT_EQ(clientes(), QStringList{QStringLiteral("Alfa")});
    ASSERT_TRUE(w_->Timer1->isActive());
    auto& d = DialogosGuionados::instancia();
    // The watch's probe has its own attachment already, as on a window that
    // has been running.
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->VigiaConexion->Sondeos() > 0; }, kPlazo));
    relevo_->perder(30);
    const struct {
        const char* nombre;
        bool cortar;
    } casos[] = {{"solo pérdidas", false}, {"pérdidas, corte y vuelta", true}};
    int cliente = 1;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        d.limpiar();
        const long long perdidas = relevo_->perdidas();
        const prueba::PulsoBucle pulso;
        // A while of its unattended work: the watch asks three times more,
        // the refresh runs as many times.
        const int sondeos = w_->VigiaConexion->Sondeos();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return w_->VigiaConexion->Sondeos() >= sondeos + 3; }, kPlazo));
        ++cliente;
        const QString nuevo = QStringLiteral("Cliente %1").arg(cliente);
        const QString alta = QStringLiteral("insert into clients (code, name, disabled) values (%1, '%2', 'F')").arg(cliente).arg(nuevo);
        if (c.cortar) {
            relevo_->silenciar(true);
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado() == kPerdida; }, kPlazo)) << estado().toStdString();
            escribirDirecto(alta);
            // Its return reads the tree again.
            relevo_->silenciar(false);
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return estado().startsWith(kRecuperada); }, 3 * kPlazo))
                << estado().toStdString() << " / " << w_->VigiaConexion->UltimoError().toStdString();
        } else {
            escribirDirecto(alta);
            // The program's own read of the tree, as KorCentral's message asks it.
            w_->RefreshData();
        }
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] { return !w_->EnlacePerdido() && !w_->RefrescandoArbol() && clientes().size() == cliente; }, 3 * kPlazo))
            << estado().toStdString() << " / " << clientes().join('|').toStdString();
        EXPECT_EQ(clientes().last(), nuevo);
        EXPECT_GT(relevo_->perdidas(), perdidas);
        EXPECT_LT(pulso.mayorPausa(), 2000);
        EXPECT_TRUE(d.dialogosEjecutados.isEmpty()) << d.dialogosEjecutados.join('|').toStdString();
        EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
    }
    EXPECT_TRUE(w_->Timer1->isActive());
}

}  // namespace

}  // namespace gestor
