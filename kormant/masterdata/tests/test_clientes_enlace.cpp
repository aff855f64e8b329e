// The clients window's reads on threads of their own, with the window's own
// connection straight to a private Firebird server and the threads' through
// a relay that can go silent: the municipalities come when the link speaks
// again, the card keeps what was edited meanwhile; and closing the window
// while a search is stuck on the link waits for nothing, the thread ending
// and closing its connection on its own afterwards. The server stopped
// under the window: a card that could not be read takes no edit and is never
// saved over its client, and the list read again once the link is back
// resumes where it failed and stays on the current client.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The connections the threads of this process hold open now.
QStringList ConexionesDeHilos() { return QSqlDatabase::connectionNames().filter(QStringLiteral("consulta-hilo-")); }

class ClientesPorEnlace : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        // A silent link is not cut by the database watch while a test lasts:
        // the link speaks again when the test says so.
        llamada_ = PlazoLlamadaBD();
        pregunta_ = PlazoPreguntaBD();
        EstablecerPlazosGuardiaBD(600000, 600000);
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        rutaServidor_ = ruta;
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        relevo_.emplace(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] { return AbrirConexionFB(kConexion, QStringLiteral("127.0.0.1/%1:%2").arg(servidor_.puerto()).arg(ruta), error); }, 120000,
            500))
            << error.toStdString();
        // The window's attachment is open straight to the server; the
        // threads clone the connection as it is named now, through the relay.
        QSqlDatabase::database(kConexion, false).setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta));
        QSqlDatabase db = enlace();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into nations (code, name) values ('ZZ', 'Nación de prueba')"));
        Ejecutar(db, QStringLiteral("insert into countries (code, nation, name) values (990, 'ZZ', 'Comunidad Prueba')"));
        Ejecutar(db, QStringLiteral("insert into states (code, country, name) values (9901, 990, 'Provincia Prueba')"));
        // The municipalities a real database has: thousands.
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= 3000) do begin "
                                    "insert into cities (code, state, name) values (990000 + :i, 9901, 'Municipio ' || lpad(:i, 4, '0')); "
                                    "i = i + 1; end end"));
        Ejecutar(db, QStringLiteral("insert into clients (code, name, disabled, citycode, city, state, country) "
                                    "values (1, 'Banco', 'F', 990042, 'Municipio 0042', 'Provincia Prueba', 'Comunidad Prueba')"));
        Ejecutar(db, QStringLiteral("insert into clients (code, name, disabled) values (2, 'Caja', 'F')"));
        t.confirmar();
    }
    void TearDown() override
    {
        if (relevo_)
            relevo_->silenciar(false);
        EXPECT_TRUE(prueba::EsperarConEventos([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
        prueba::CerrarConexiones({kConexion});
        EstablecerPlazosGuardiaBD(llamada_, pregunta_);
        PruebaMaestros::TearDown();
    }
    static QSqlDatabase enlace() { return QSqlDatabase::database(kConexion); }
    // The server back after an outage, and the window's connection opened
    // on it again (the threads' clones still through the relay).
    void restablecer()
    {
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexion, servidor_.cadena(rutaServidor_), error); }, 120000,
                                             500))
            << error.toStdString();
        QSqlDatabase::database(kConexion, false)
            .setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(rutaServidor_));
    }
    // Clients 3 to 350 besides the two of every test: more than the list's
    // first screenful.
    static void anadirClientes()
    {
        QSqlDatabase db = enlace();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 3; begin while (i <= 350) do begin "
                                    "insert into clients (code, name, disabled) values (:i, 'Cliente ' || lpad(:i, 3, '0'), 'F'); "
                                    "i = i + 1; end end"));
        t.confirmar();
    }
    // The window shown with its list and card read; its list's model, or
    // none when they never came.
    static TListaPorClave* mostrarLista(TFormClientes& f)
    {
        f.resize(900, 600);
        f.show();
        if (!prueba::EsperarConEventos([&] { return f.ListaLeida() && !f.FichaPendiente() && !f.ListasPendientes(); }, 180000))
            return nullptr;
        return dynamic_cast<TListaPorClave*>(f.lista->model());
    }
    bool dichoAlOperador() const { return textos().join(QLatin1Char('|')).contains(QStringLiteral("no se ha completado")); }

    inline static const QString kConexion = QStringLiteral("CLIENTES_ENLACE");
    ServidorFirebirdPrueba servidor_;
    QString rutaServidor_;
    std::optional<RelevoContado> relevo_;
    int llamada_ = 0;
    int pregunta_ = 0;
};

// The lists of places held back by a silent link: the card shows the
// client's own municipality, province and region meanwhile; what the
// operator edits then (the name, the region emptied) is still there when
// the lists come, and is what "Confirmar" stores.
TEST_F(ClientesPorEnlace, LosMunicipiosLleganDespuesSinPerderLoEditado)
{
    relevo_->silenciar(true);
    TFormClientes f(enlace());
    f.AbrirClientes();
    ASSERT_TRUE(f.ListaLeida());
    ASSERT_EQ(f.ClienteFicha(), 1);
    ASSERT_TRUE(f.ListasPendientes());
    EXPECT_EQ(f.c_citycode->currentText(), QStringLiteral("Municipio 0042"));
    EXPECT_EQ(f.c_citycode->currentData().toInt(), 990042);
    EXPECT_EQ(f.c_state->currentText(), QStringLiteral("Provincia Prueba"));
    EXPECT_EQ(f.c_country->currentText(), QStringLiteral("Comunidad Prueba"));

    f.e_name->setText(QStringLiteral("Banco Central"));
    f.MarcarEdicion();
    f.c_country->setCurrentIndex(0);
    emit f.c_country->activated(0);

    relevo_->silenciar(false);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.ListasPendientes(); }, 180000));
    EXPECT_EQ(f.c_citycode->count(), 3001);
    EXPECT_EQ(f.c_citycode->currentData().toInt(), 990042);
    EXPECT_EQ(f.c_citycode->currentText(), QStringLiteral("Municipio 0042"));
    EXPECT_EQ(f.c_state->currentText(), QStringLiteral("Provincia Prueba"));
    EXPECT_NE(f.c_state->findText(QStringLiteral("Provincia Prueba")), -1);
    EXPECT_EQ(f.c_country->currentIndex(), 0);
    EXPECT_GT(f.c_country->findText(QStringLiteral("Comunidad Prueba")), 0);
    EXPECT_EQ(f.e_name->text(), QStringLiteral("Banco Central"));
    ASSERT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);

    ASSERT_TRUE(f.Grabar());
    QSqlQuery q = Ejecutar(enlace(), QStringLiteral("select name, citycode, city, state, country from clients where code = 1"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("Banco Central"));
    EXPECT_EQ(q.value(1).toInt(), 990042);
    EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("Municipio 0042"));
    EXPECT_EQ(TextoBD(q.value(3)), QStringLiteral("Provincia Prueba"));
    EXPECT_TRUE(TextoBD(q.value(4)).isEmpty());
    // Another client's card: from the lists now.
    ASSERT_TRUE(f.MoverACliente(2));
    EXPECT_EQ(f.c_citycode->currentIndex(), 0);
    EXPECT_EQ(f.c_citycode->count(), 3001);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// The alternative codes held back by a silent link while the window's own
// link is slow (1-2 s a packet): the card's list holds the client's own
// code, dropping it down asks nothing of the server, and what the operator
// types meanwhile is still there when the codes come; the window's loop
// never stops 2 s.
TEST_F(ClientesPorEnlace, LosCodigosAlternativosLleganDespuesYDesplegarNoDetieneLaVentana)
{
    {
        QSqlDatabase db = enlace();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update clients set altcode = 'A1' where code = 1"));
        Ejecutar(db, QStringLiteral("update clients set altcode = ' C3' where code = 2"));
        t.confirmar();
    }
    // The window's own attachment through a relay of its own; its threads
    // clone it through the fixture's, silent now.
    const QString ventana = QStringLiteral("CLIENTES_VENTANA_LENTA");
    const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
    RelevoContado lento(servidor_.puerto());
    ASSERT_TRUE(lento.iniciar());
    QString error;
    ASSERT_TRUE(prueba::EsperarCondicion(
        [&] { return AbrirConexionFB(ventana, QStringLiteral("127.0.0.1/%1:%2").arg(lento.puerto()).arg(ruta), error); }, 120000, 500))
        << error.toStdString();
    QSqlDatabase::database(ventana, false).setDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta));
    relevo_->silenciar(true);
    qint64 pausa = 0;
    {
        auto f = std::make_unique<TFormClientes>(QSqlDatabase::database(ventana, false));
        f->resize(900, 600);
        f->show();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return f->ListaLeida() && !f->FichaPendiente(); }, 180000));
        ASSERT_EQ(f->ClienteFicha(), 1);
        ASSERT_TRUE(f->ListasPendientes());
        const auto lista = [&f] {
            QStringList r;
            for (int i = 0; i < f->c_altcode->count(); ++i)
                r << f->c_altcode->itemText(i);
            return r;
        };
        EXPECT_EQ(lista(), (QStringList{QString(), QStringLiteral("A1")}));
        EXPECT_EQ(f->c_altcode->currentText(), QStringLiteral("A1"));

        lento.retrasar(1000, 2000);
        const long long idasAntes = lento.idasYVueltas();
        prueba::PulsoBucle pulso;
        f->c_altcode->showPopup();
        f->c_altcode->hidePopup();
        f->c_altcode->setEditText(QStringLiteral("NUEVO"));
        relevo_->silenciar(false);
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f->ListasPendientes(); }, 180000));
        pausa = pulso.mayorPausa();
        EXPECT_EQ(lento.idasYVueltas(), idasAntes) << "the window asked its own link";
        lento.retrasar(0, 0);

        EXPECT_EQ(lista(), (QStringList{QString(), QStringLiteral("A1"), QStringLiteral("C3")}));
        EXPECT_EQ(f->c_altcode->currentText(), QStringLiteral("NUEVO"));
        EXPECT_EQ(f->Estado(), TFormClientes::EstadoRegistro::Edicion);
        f->CancelarEdicion();
    }
    EXPECT_LT(pausa, 2000) << "the window waited " << pausa << " ms";
    ASSERT_TRUE(prueba::EsperarConEventos([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
    prueba::CerrarConexiones({ventana});
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// A name typed on a window on screen, its search stuck on the silent link:
// closing the window does not wait for it (a thread of the test lets the
// link speak after half a minute, and nothing may wait that long). Once the
// link speaks, every thread of the window ends and closes its connection.
TEST_F(ClientesPorEnlace, CerrarLaVentanaNoEsperaALaBusquedaEnCurso)
{
    const QStringList antes = ConexionesDeHilos();
    std::atomic<bool> hablo{false};
    std::mutex m;
    std::condition_variable fin;
    bool terminar = false;
    std::optional<std::thread> voz;
    {
        auto f = std::make_unique<TFormClientes>(enlace());
        f->resize(900, 600);
        f->show();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return f->ListaLeida() && !f->ListasPendientes(); }, 180000));
        relevo_->silenciar(true);
        voz.emplace([&] {
            std::unique_lock l(m);
            if (!fin.wait_for(l, std::chrono::seconds(30), [&] { return terminar; })) {
                hablo = true;
                relevo_->silenciar(false);
            }
        });
        f->Edit_buscar->setText(QStringLiteral("Caja"));
        auto* pausa = f->findChild<QTimer*>(QStringLiteral("pausaBusqueda"));
        ASSERT_TRUE(pausa);
        // Asked of its thread once the typing pauses; no answer can come.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !pausa->isActive(); }, 60000));
        ASSERT_TRUE(f->BusquedaPendiente());
        f.reset();
        EXPECT_FALSE(hablo) << "closing waited for the link";
        EXPECT_GE(TConsultaEnHilo::HilosSueltos(), 1);
    }
    {
        const std::lock_guard l(m);
        terminar = true;
    }
    fin.notify_all();
    voz->join();
    relevo_->silenciar(false);
    EXPECT_TRUE(prueba::EsperarConEventos([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
    EXPECT_EQ(ConexionesDeHilos(), antes);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

// A card read while the server is down shows nothing of its client and
// takes no edit: what reaches it is never saved over the client's row, not
// even when the list moves on once the link is back. Read again, the card is
// whole and edited and saved as ever.
TEST_F(ClientesPorEnlace, UnaFichaQueNoSePudoLeerNoSeGrabaSobreElCliente)
{
    TFormClientes f(enlace());
    f.AbrirClientes();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.ListasPendientes(); }, 180000));
    ASSERT_TRUE(f.MoverACliente(2));
    ASSERT_TRUE(f.FilaActual());
    dialogos().limpiar();

    servidor_.parar();
    ASSERT_TRUE(f.MoverACliente(1));
    EXPECT_EQ(f.ClienteFicha(), 1);
    EXPECT_FALSE(f.FilaActual());
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return dichoAlOperador(); }, 60000)) << textos().join('|').toStdString();
    EXPECT_FALSE(f.e_name->isEnabled());
    // Edits that reach it all the same: the name typed, the remarks' own call.
    f.e_name->setText(QStringLiteral("Tecleado"));
    emit f.e_name->textEdited(f.e_name->text());
    f.MarcarEdicion();
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Consulta);

    restablecer();
    ASSERT_TRUE(f.MoverACliente(2));
    EXPECT_TRUE(f.Grabar());
    {
        QSqlQuery q = Ejecutar(enlace(), QStringLiteral("select name, citycode, city, state, country from clients where code = 1"));
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("Banco"));
        EXPECT_EQ(q.value(1).toInt(), 990042);
        EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("Municipio 0042"));
        EXPECT_EQ(TextoBD(q.value(3)), QStringLiteral("Provincia Prueba"));
        EXPECT_EQ(TextoBD(q.value(4)), QStringLiteral("Comunidad Prueba"));
    }

    ASSERT_TRUE(f.MoverACliente(1));
    ASSERT_TRUE(f.FilaActual());
    EXPECT_TRUE(f.e_name->isEnabled());
    EXPECT_EQ(f.e_name->text(), QStringLiteral("Banco"));
    f.e_name->setText(QStringLiteral("Banco Norte"));
    emit f.e_name->textEdited(f.e_name->text());
    ASSERT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(ValorUnico(enlace(), QStringLiteral("select name from clients where code = 1")).toString(), QStringLiteral("Banco Norte"));
}

// The list on screen read while the server is down, then with the link
// back: the screenful that failed comes once the operator scrolls down to it
// again (the list whole, its warning gone), and a refresh that failed keeps
// the current client, the list opening on it once the link is back.
TEST_F(ClientesPorEnlace, LaListaVuelveEnteraYEnElClienteAlVolverElEnlace)
{
    anadirClientes();
    TFormClientes f(enlace());
    TListaPorClave* m = mostrarLista(f);
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->alFinal());
    QScrollBar* barra = f.lista->verticalScrollBar();

    servidor_.parar();
    const int tenidas = m->rowCount();
    f.lista->scrollToBottom();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return f.ListaIncompleta() && f.label_incompleta->isVisibleTo(&f); }, 60000));
    EXPECT_EQ(m->rowCount(), tenidas);

    restablecer();
    // The operator scrolls up a little and down again.
    barra->triggerAction(QAbstractSlider::SliderPageStepSub);
    barra->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return m->rowCount() > tenidas; }, 60000)) << m->rowCount();
    EXPECT_FALSE(f.ListaIncompleta());
    EXPECT_FALSE(f.label_incompleta->isVisibleTo(&f));
    for (int i = 1; i < m->rowCount(); ++i)
        ASSERT_EQ(m->codigo(i), m->codigo(i - 1) + 1) << "row " << i;

    ASSERT_TRUE(f.MoverACliente(200));
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }, 60000));
    ASSERT_EQ(f.ClienteFicha(), 200);
    servidor_.parar();
    f.check_bajas->setChecked(!f.check_bajas->isChecked());
    EXPECT_TRUE(f.ListaIncompleta());
    EXPECT_EQ(f.ClienteActual(), 200);

    restablecer();
    f.check_bajas->setChecked(!f.check_bajas->isChecked());
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }, 60000));
    EXPECT_FALSE(f.ListaIncompleta());
    EXPECT_EQ(f.ClienteActual(), 200);
    ASSERT_TRUE(f.lista->currentIndex().isValid());
    EXPECT_EQ(m->codigo(f.lista->currentIndex().row()), 200);
    EXPECT_EQ(f.ClienteFicha(), 200);
    ASSERT_TRUE(f.FilaActual());
    EXPECT_EQ(f.FilaActual()->name, QStringLiteral("Cliente 200"));
}

// Home and End on a list cut by a failed screenful, pressed while the server
// is still down: the list keeps the rows it shows and moves to the first (or
// last) of them, the failure told; with the link back Home reads the list
// again and it is whole.
TEST_F(ClientesPorEnlace, InicioYFinSinEnlaceConservanLaListaCortada)
{
    anadirClientes();
    TFormClientes f(enlace());
    TListaPorClave* m = mostrarLista(f);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->alPrincipio());
    ASSERT_FALSE(m->alFinal());

    servidor_.parar();
    f.lista->scrollToBottom();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return f.ListaIncompleta() && f.label_incompleta->isVisibleTo(&f); }, 60000));
    QList<int> tenidos;
    for (int i = 0; i < m->rowCount(); ++i)
        tenidos << m->codigo(i);
    ASSERT_FALSE(tenidos.isEmpty());

    struct Tecla {
        const char* nombre;
        void (TFormClientes::*ir)();
        int fila;
    };
    const Tecla teclas[] = {{"Home", &TFormClientes::IrAlPrincipio, 0}, {"End", &TFormClientes::IrAlFinal, int(tenidos.size()) - 1}};
    dialogos().limpiar();
    for (const Tecla& t : teclas) {
        SCOPED_TRACE(t.nombre);
        (f.*t.ir)();
        QList<int> ahora;
        for (int i = 0; i < m->rowCount(); ++i)
            ahora << m->codigo(i);
        EXPECT_EQ(ahora, tenidos);
        ASSERT_TRUE(f.lista->currentIndex().isValid());
        EXPECT_EQ(f.lista->currentIndex().row(), t.fila);
        EXPECT_TRUE(f.ListaIncompleta());
        EXPECT_TRUE(f.label_incompleta->isVisibleTo(&f));
    }
    // The failure is told (a lost link once while it lasts).
    EXPECT_FALSE(textos().isEmpty());

    restablecer();
    f.IrAlPrincipio();
    EXPECT_FALSE(f.ListaIncompleta());
    EXPECT_FALSE(f.label_incompleta->isVisibleTo(&f));
    ASSERT_TRUE(f.lista->currentIndex().isValid());
    EXPECT_EQ(f.lista->currentIndex().row(), 0);
    EXPECT_EQ(f.ClienteActual(), 1);
    // Every row after it, read as the list reads them once scrolled to.
    while (m->canFetchMore())
        m->TListaPorClave::fetchMore();
    EXPECT_EQ(m->rowCount(), 350);
    for (int i = 0; i < m->rowCount(); ++i)
        ASSERT_EQ(m->codigo(i), i + 1) << "row " << i;
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }, 60000));
}

// The name typed after the server restarted finds its client: the search's
// thread opens its connection again by itself. Typed while the server is
// down, the operator is told the database was lost and the list stays where
// it was; once the server is back the next name typed is found. (The
// window's own connection is opened again by the test: the program's watch
// does that.)
TEST_F(ClientesPorEnlace, LaBusquedaEscritaVuelveTrasUnaPerdidaYSuFalloSeDice)
{
    TFormClientes f(enlace());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return f.ListaLeida() && !f.ListasPendientes() && !f.FichaPendiente(); }, 180000));
    const auto buscar = [&](const QString& t) {
        f.Edit_buscar->setText(t);
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente() && !f.FichaPendiente(); }, 180000));
        return f.ClienteActual();
    };
    const auto volver = [&] {
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QString error;
        ASSERT_TRUE(ReconectarBD(enlace(), error)) << error.toStdString();
    };
    ASSERT_EQ(buscar(QStringLiteral("Caja")), 2);

    servidor_.parar();
    volver();
    EXPECT_EQ(buscar(QStringLiteral("Banco")), 1);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();

    servidor_.parar();
    EXPECT_EQ(buscar(QStringLiteral("Caja")), 1);
    ASSERT_EQ(textos().size(), 1) << textos().join('|').toStdString();
    EXPECT_TRUE(textos().first().startsWith(QStringLiteral("Se ha perdido la conexión con la base de datos"))) << textos().first().toStdString();
    dialogos().limpiar();

    volver();
    EXPECT_EQ(buscar(QStringLiteral("Caj")), 2);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}

}  // namespace
