// The clients window's reads on threads of their own, with the window's own
// connection straight to a private Firebird server and the threads' through
// a relay that can go silent: the municipalities come when the link speaks
// again, the card keeps what was edited meanwhile; and closing the window
// while a search is stuck on the link waits for nothing, the thread ending
// and closing its connection on its own afterwards.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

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

    inline static const QString kConexion = QStringLiteral("CLIENTES_ENLACE");
    ServidorFirebirdPrueba servidor_;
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

}  // namespace
