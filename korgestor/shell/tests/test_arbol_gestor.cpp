// KorGestor's clients tree over a list too long to read in one stretch,
// through a private Firebird server: the window shows the first clients at
// once and takes the rest while its loop turns; the place, the search and
// the work over every client wait for the rows they need; a read that dies
// part-way leaves the tree marked incomplete and told, and the return of the
// server reads it whole again.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/lectura_arbol.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/servidor_firebird_prueba.h"
#include "ventana_gestor_prueba.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

namespace gestor {

namespace {

constexpr int kPlazo = 120000;
constexpr int kClientes = 30000;

// The window, with the service wizard left out: what it would open is noted.
class VentanaArbol : public TFormMain {
public:
    QList<int> editados;   // the service current at each edit

protected:
    void EditarServicio() override { editados << ServicioActual(); }
};

class ArbolGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoInicialVentanaGestor(tmp_.path());
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        instalacion.tipodatos = kKormantGestor;
        instalacion.rutadatos = servidor_.cadena(ruta);
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, instalacion.rutadatos, error); }, kPlazo, 500))
            << error.toStdString();
        // Names that sort as their codes; client 2 has a service with a phone.
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                    "insert into clients (code, name, disabled) values (:i, 'Cliente ' || lpad(:i, 6, '0'), 'F'); "
                                    "i = i + 1; end end")
                         .arg(kClientes));
        Ejecutar(db, QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                                    "values (70, 2, 'Ronda', 1, '08:00', '09:00', 'F', 'F')"));
        Ejecutar(db, QStringLiteral("insert into br_tels (service, tel, telname, contact) values (70, '600', 'Casa', 'T')"));
        t.confirmar();
        w_ = std::make_unique<VentanaArbol>();
        w_->FormShow();
        w_->FormActivate();
        w_->Timer1->stop();
        ASSERT_TRUE(terminada()) << "the first read of the tree did not end";
        ASSERT_EQ(w_->modelo_clientes->rowCount(), kClientes);
        DialogosGuionados::instancia().limpiar();
    }
    void TearDown() override
    {
        if (servidor_.pid() > 0)
            ::kill(pid_t(servidor_.pid()), SIGCONT);
        w_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A read of the tree the window left on its thread ends by itself.
        EXPECT_TRUE(prueba::EsperarCondicion([] { return TLecturaArbol::LecturasEnCurso() == 0 && TLecturaArbol::HilosSueltos() == 0; }, 120000));
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
        TFormMain::RutaIni.clear();
        DialogosGuionados::instancia().limpiar();
    }
    // Runs the loop until the tree's read has ended, one way or the other.
    bool terminada()
    {
        return prueba::EsperarConEventos([&] { return w_->EstadoListaClientes() != TFormMain::EstadoClientes::Leyendo; }, kPlazo);
    }
    void sql(const QString& s)
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s);
        t.confirmar();
    }
    QString nombre(int codigo) const { return QStringLiteral("Cliente %1").arg(codigo, 6, 10, QLatin1Char('0')); }
    QStringList mensajes() const
    {
        QStringList r;
        for (const auto& m : DialogosGuionados::instancia().mensajes)
            r << m.texto;
        return r;
    }

    QTemporaryDir tmp_;
    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<VentanaArbol> w_;
};

// A refilter shows its first clients before the window's loop turns again and
// brings the rest while it turns; the client and service chosen before come
// back as their rows arrive, and a search for a name not read yet finds it
// when it comes.
TEST_F(ArbolGestor, LaListaLlegaPorTramosYConservaElSitioYLaBusqueda)
{
    ASSERT_TRUE(w_->LocalizarCliente(2));
    ASSERT_TRUE(w_->LocalizarServicio(70));
    // The branch was read for the search of its service, phone included.
    const QModelIndex servicio = w_->modelo_clientes->index(0, 0, w_->modelo_clientes->index(1, 0));
    ASSERT_EQ(w_->modelo_clientes->rowCount(servicio), 1);
    // Only the branch looked into was read.
    for (const int otro : {1, 3, kClientes})
        EXPECT_FALSE(w_->modelo_clientes->RamaLeida(otro)) << otro;

    const prueba::PulsoBucle pulso;
    w_->FiltrarClientes();
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);
    const int primeras = w_->modelo_clientes->rowCount();
    EXPECT_GT(primeras, 0);
    EXPECT_LT(primeras, kClientes);
    EXPECT_EQ(w_->ServicioActual(), 70);
    EXPECT_TRUE(w_->Label_clientes->isVisibleTo(w_.get()));
    w_->Edit_buscar->setText(nombre(kClientes - 5));
    EXPECT_NE(w_->ClienteActual(), kClientes - 5);

    ASSERT_TRUE(terminada());
    // Each stretch is short whatever the list's length (generous for a loaded machine).
    EXPECT_LT(pulso.mayorPausa(), 3000);
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes);
    EXPECT_EQ(w_->ClienteActual(), kClientes - 5);
    EXPECT_FALSE(w_->Label_clientes->isVisibleTo(w_.get()));
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();

    // A refresh that names a record far down the list takes the tree there
    // once it comes; choosing another client meanwhile wins over it.
    w_->RefrescarArbol(kClientes - 1, 0, QString());
    EXPECT_NE(w_->ClienteActual(), kClientes - 1);
    ASSERT_TRUE(terminada());
    EXPECT_EQ(w_->ClienteActual(), kClientes - 1);
    w_->RefrescarArbol(kClientes - 1, 0, QString());
    ASSERT_TRUE(w_->LocalizarCliente(3));
    ASSERT_TRUE(terminada());
    EXPECT_EQ(w_->ClienteActual(), 3);

    // Looking for a client not read yet reads up to it at once, and work over
    // every client of the filter has them all first.
    w_->FiltrarClientes();
    ASSERT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);
    EXPECT_TRUE(w_->LocalizarCliente(kClientes / 2));
    EXPECT_TRUE(w_->CompletarClientes());
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes);
}

// The server dies while the tree is still coming: the rows read stay, the
// tree says in red that it is incomplete, and the operator who asked for the
// list is told in a box. The program's own refresh reads on its thread: when
// that read fails the tree stays as it was (whole, or marked incomplete when
// the operator's list was still coming), and no box tells it. Once the
// server is back the tree is read whole again.
TEST_F(ArbolGestor, UnaLecturaCortadaDejaElArbolMarcadoIncompletoYDicho)
{
    const struct {
        const char* nombre;
        bool filtra;    // the operator asks for the list first
        bool refresca;  // the program's own refresh comes after
    } casos[] = {{"el operador filtra", true, false},
                 {"el refresco del programa", false, true},
                 {"el refresco del programa mientras llega la lista", true, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        DialogosGuionados::instancia().limpiar();
        if (c.filtra) {
            w_->FiltrarClientes();
            ASSERT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);
        }
        servidor_.parar();
        if (c.refresca) {
            w_->RefreshData();
            ASSERT_TRUE(w_->RefrescandoArbol());
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol(); }, kPlazo));
        }
        ASSERT_TRUE(terminada());
        if (c.filtra) {
            EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Incompleta);
            EXPECT_LT(w_->modelo_clientes->rowCount(), kClientes);
            EXPECT_GT(w_->modelo_clientes->rowCount(), 0);
            EXPECT_TRUE(w_->Label_clientes->isVisibleTo(w_.get()));
            EXPECT_TRUE(w_->Label_clientes->text().contains(QStringLiteral("incompleta"))) << w_->Label_clientes->text().toStdString();
            // Nothing is done over a list known to be short.
            EXPECT_FALSE(w_->CompletarClientes());
        } else {
            EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
            EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes);
            EXPECT_FALSE(w_->Label_clientes->isVisibleTo(w_.get()));
        }
        const bool dicho = mensajes().join('|').contains(QStringLiteral("no se ha completado"));
        EXPECT_EQ(dicho, !c.refresca) << mensajes().join('|').toStdString();
        if (c.refresca) {
            EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
        }

        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] {
                return !w_->EnlacePerdido() && w_->VigiaConexion->Disponible() && !w_->RefrescandoArbol()
                       && w_->EstadoListaClientes() == TFormMain::EstadoClientes::Completa
                       && w_->modelo_clientes->rowCount() == kClientes;
            },
            kPlazo))
            << int(w_->EstadoListaClientes()) << " " << w_->modelo_clientes->rowCount();
        EXPECT_FALSE(w_->Label_clientes->isVisibleTo(w_.get()));
    }
}

// The program's own refresh (another program's word that the data changed)
// reads on its thread: the tree shows what it had meanwhile, then the whole
// new list at once, with the record chosen before chosen again and its
// branch as it is now. A record the operator chooses meanwhile wins.
TEST_F(ArbolGestor, ElRefrescoPropioCambiaLaListaEnteraYRespetaLaEleccion)
{
    ASSERT_TRUE(w_->LocalizarCliente(2));
    ASSERT_TRUE(w_->LocalizarServicio(70));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (%1, '%2', 'F')").arg(kClientes + 1).arg(nombre(kClientes + 1)));
    sql(QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                       "values (71, 2, 'Apertura', 2, '07:00', '07:30', 'F', 'F')"));

    w_->RefreshData();
    ASSERT_TRUE(w_->RefrescandoArbol());
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes);
    EXPECT_EQ(w_->ServicioActual(), 70);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol(); }, kPlazo));
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes + 1);
    EXPECT_EQ(w_->ClienteActual(), 2);
    EXPECT_EQ(w_->ServicioActual(), 70);
    EXPECT_EQ(w_->modelo_clientes->rowCount(w_->modelo_clientes->IndiceCliente(2)), 2);
    ASSERT_EQ(w_->modelo_dias->rowCount(), 7);
    EXPECT_EQ(w_->modelo_dias->item(1)->rowCount(), 1);

    w_->RefreshData();
    ASSERT_TRUE(w_->LocalizarCliente(3));
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol(); }, kPlazo));
    EXPECT_EQ(w_->ClienteActual(), 3);
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes + 1);
    // A service chosen meanwhile is chosen again in its branch as it was read.
    w_->RefreshData();
    ASSERT_TRUE(w_->LocalizarCliente(2));
    ASSERT_TRUE(w_->LocalizarServicio(71));
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->RefrescandoArbol(); }, kPlazo));
    EXPECT_EQ(w_->ClienteActual(), 2);
    EXPECT_EQ(w_->ServicioActual(), 71);
    EXPECT_EQ(w_->modelo_clientes->rowCount(w_->modelo_clientes->IndiceCliente(2)), 2);
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
}

// Another program asks for a service of a client far down the list (KorCentral's
// /ES=): the window does not stop while the tree is read for it; the tree goes
// on in stretches and the service opens once its client comes, also when a
// refresh starts the read again meanwhile. Asked again, it opens at once: only
// that client's services are read again, a service added since among them.
// The operator choosing a client while a request waits wins over it.
TEST_F(ArbolGestor, UnaPeticionDeServicioLejanoNoDetieneLaVentana)
{
    const int lejano = kClientes - 1;
    sql(QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                       "values (90, %1, 'Vigilancia', 1, '08:00', '09:00', 'F', 'F')")
            .arg(lejano));
    w_->FiltrarClientes();
    ASSERT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);

    const prueba::PulsoBucle pulso;
    w_->EditServiceRequest(90);
    EXPECT_TRUE(w_->editados.isEmpty());
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);
    EXPECT_LT(w_->modelo_clientes->rowCount(), kClientes);
    w_->RefreshData();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !w_->editados.isEmpty(); }, kPlazo));
    EXPECT_EQ(w_->editados, QList<int>{90});
    EXPECT_EQ(w_->ClienteActual(), lejano);
    // Each stretch is short whatever the list's length (generous for a loaded machine).
    EXPECT_LT(pulso.mayorPausa(), 3000);
    ASSERT_TRUE(terminada());
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();

    sql(QStringLiteral("insert into br_services (service, client, servname, wday, hini, hend, bractive, disabled) "
                       "values (91, %1, 'Apertura', 2, '08:00', '09:00', 'F', 'F')")
            .arg(lejano));
    ASSERT_TRUE(w_->LocalizarCliente(3));
    w_->EditServiceRequest(91);
    EXPECT_EQ(w_->editados, (QList<int>{90, 91}));
    EXPECT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Completa);
    EXPECT_EQ(w_->modelo_clientes->rowCount(), kClientes);
    EXPECT_EQ(w_->ClienteActual(), lejano);

    w_->FiltrarClientes();
    ASSERT_EQ(w_->EstadoListaClientes(), TFormMain::EstadoClientes::Leyendo);
    w_->EditServiceRequest(90);
    ASSERT_TRUE(w_->LocalizarCliente(3));
    ASSERT_TRUE(terminada());
    EXPECT_EQ(w_->ClienteActual(), 3);
    EXPECT_EQ(w_->editados, (QList<int>{90, 91}));
    EXPECT_TRUE(mensajes().isEmpty()) << mensajes().join('|').toStdString();
}

}  // namespace

}  // namespace gestor
