// KorMant on a database served by a Firebird server that restarts under it:
// the clients window opened from the side bar shows its rows again without a
// restart, and while the server is down the program says the database cannot
// be reached instead of showing an empty window; that box closes itself once
// the connection is back.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/vigia_conexion.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString kSinBaseDatos = QStringLiteral("No se puede acceder a la base de datos.");
const QString kCajaSinBaseDatos = QStringLiteral("aviso_sin_base_datos");
const QString kPanelPerdida = QStringLiteral("Sin conexión con la base de datos");
const QString kPanelRecuperada = QStringLiteral("Conexión con la base de datos restablecida a las");

class ReconexionKorMant : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta);
        RegistrarVentanasKorMant();
        // The window first, as at start-up: it finds the connection closed.
        prueba::CerrarConexiones({kConexionPrincipal});
        ventana_ = new TFormMain;
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, servidor_.cadena(ruta), error)) << error.toStdString();
        for (const auto& [codigo, nombre] : {std::pair{1, "Almacenes Norte"}, std::pair{2, "Bodegas Sur"}})
            sql(QStringLiteral("insert into clients (code, name, disabled) values (?, ?, 'F')"), {codigo, QString::fromUtf8(nombre)});
        sql(QStringLiteral("insert into zones (code, name) values (1, 'Zona Centro')"));
        dialogos().limpiar();
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        servidor_.parar();
        PruebaShell::TearDown();
    }

    // What the clients window shows once open: the client names of its list,
    // then the zones its filter offers; none when no window opened. `abrir` opens it; with `esperarAviso` the window stays
    // open until a box has said that the database cannot be reached.
    std::optional<QStringList> clientesMostrados(const std::function<void()>& abrir, bool esperarAviso = false)
    {
        std::optional<QStringList> nombres;
        dialogos().guiones = {[&](QDialog& d) {
            // The box alone: no window opened.
            if (d.objectName() == kCajaSinBaseDatos)
                return int(QDialog::Rejected);
            d.show();
            auto* f = qobject_cast<TFormClientes*>(&d);
            EXPECT_TRUE(f);
            // The window shows first and reads its list on the loop's next turn.
            if (!f || !prueba::EsperarConEventos([&] { return d.isVisible() && f->ListaLeida(); }))
                return int(QDialog::Rejected);
            if (esperarAviso) {
                EXPECT_TRUE(prueba::EsperarConEventos([&] { return avisosDePerdida() > 0; }));
            }
            // The whole list, as the operator scrolling to its end sees it:
            // the list holds the rows around those shown, so each is taken
            // as its stretch comes.
            nombres = QStringList();
            auto* m = qobject_cast<TListaPorClave*>(f->lista->model());
            EXPECT_TRUE(m);
            if (!m)
                return int(QDialog::Rejected);
            QSet<int> vistos;
            for (;;) {
                for (int i = 0; i < m->rowCount(); ++i)
                    if (!vistos.contains(m->codigo(i))) {
                        vistos.insert(m->codigo(i));
                        nombres->append(m->index(i, 0).data().toString());
                    }
                if (!m->canFetchMore())
                    break;
                // The operator goes down to the last row shown; the list lets
                // go of those far above it.
                f->lista->setCurrentIndex(m->index(m->rowCount() - 1, 0));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                m->fetchMore();
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            for (int i = 1; i < f->filtro_zona->count(); ++i)
                nombres->append(f->filtro_zona->itemText(i));
            d.hide();
            return int(QDialog::Rejected);
        }};
        abrir();
        dialogos().guiones.clear();
        return nombres;
    }
    std::optional<QStringList> clientesDesdeElMenu()
    {
        return clientesMostrados([this] { ventana_->EjecutarOpcion(QStringLiteral("Clientes")); });
    }
    QString panelConexion() const { return ventana_->Panel(7)->text(); }
    // The boxes that said the database cannot be reached.
    static QStringList avisosSinBaseDatos() { return dialogos().dialogosEjecutados.filter(kCajaSinBaseDatos); }
    // The boxes that told the loss: the window's own, or the failed work's.
    int avisosDePerdida() const
    {
        return int(avisosSinBaseDatos().size() + textosMensajes().filter(QStringLiteral("Se ha perdido la conexión")).size());
    }

    ServidorFirebirdPrueba servidor_;
    TFormMain* ventana_ = nullptr;
    const QStringList todos_{QStringLiteral("Almacenes Norte"), QStringLiteral("Bodegas Sur"), QStringLiteral("Zona Centro")};
};

// A long outage: a window opened as the server goes says so over itself,
// the side bar's options answer that the database cannot be reached (one box
// per option chosen, none from the retries), and once the server is back the
// connection is opened again by itself and the clients window shows its rows.
TEST_F(ReconexionKorMant, UnaCaidaLargaSeDiceYLaVentanaSiguienteMuestraSusFilas)
{
    ASSERT_EQ(clientesDesdeElMenu(), todos_);
    servidor_.parar();

    // Opened by another way than the side bar, the window finds the link
    // lost in its own statements: the failed read's box tells it while the
    // window is open, and the main window adds none of its own.
    const std::optional<QStringList> enLaCaida = clientesMostrados([] { Ventanas().clientes(); }, true);
    ASSERT_TRUE(enLaCaida);
    EXPECT_TRUE(enLaCaida->isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(avisosDePerdida(), 1) << textosMensajes().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(panelConexion(), kPanelPerdida);

    // The side bar opens no window on a database it cannot reach.
    dialogos().limpiar();
    EXPECT_EQ(clientesDesdeElMenu(), std::nullopt);
    EXPECT_EQ(dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString(), kCajaSinBaseDatos.toStdString());

    // The retries stay quiet while the server is down; once it answers they
    // reopen the connection and say so in the status bar.
    dialogos().limpiar();
    auto* reintento = ventana_->VigiaConexion->findChild<QTimer*>(QStringLiteral("vigia_reintento"));
    ASSERT_TRUE(reintento);
    ASSERT_TRUE(reintento->isActive());
    ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !ventana_->VigiaConexion->Perdida(); }, 120000))
        << ventana_->VigiaConexion->UltimoError().toStdString();
    EXPECT_TRUE(panelConexion().startsWith(kPanelRecuperada)) << panelConexion().toStdString();
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << textosMensajes().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(avisosSinBaseDatos().isEmpty());

    EXPECT_EQ(clientesDesdeElMenu(), todos_);
    EXPECT_TRUE(dialogos().mensajes.isEmpty()) << textosMensajes().join(QLatin1Char('|')).toStdString();
}

// A restart at once (the server back before anyone looked): whichever way
// the clients window opens next, it shows its rows, with no box.
TEST_F(ReconexionKorMant, UnReinicioAlMomentoNoDejaVentanasVacias)
{
    const struct {
        const char* como;
        std::function<void()> abrir;
    } casos[] = {
        {"desde el menú", [this] { ventana_->EjecutarOpcion(QStringLiteral("Clientes")); }},
        {"por otra ventana", [] { Ventanas().clientes(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.como);
        ASSERT_EQ(clientesMostrados(c.abrir), todos_);
        servidor_.parar();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        ASSERT_FALSE(AdjuntoVivo(ConexionPrincipal()));
        dialogos().limpiar();
        EXPECT_EQ(clientesMostrados(c.abrir), todos_);
        EXPECT_TRUE(dialogos().mensajes.isEmpty()) << textosMensajes().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(AdjuntoVivo(ConexionPrincipal()));
        EXPECT_TRUE(panelConexion().startsWith(kPanelRecuperada)) << panelConexion().toStdString();
        EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
    }
}

// The box that says the database cannot be reached, for an option chosen
// while the database is lost, is left open by the operator (away from the
// desk) while the server comes back: once the watch has opened the
// connection again, the box is gone by itself, whether the option found the
// loss or the watch had found it first (without a box of its own), and the
// status bar says when the connection came back.
TEST_F(ReconexionKorMant, ElAvisoSinBaseDatosSeCierraSoloAlVolverLaConexion)
{
    const struct {
        const char* como;
        std::function<void()> descubrir;
    } casos[] = {
        {"al elegir una opción", [this] { ventana_->EjecutarOpcion(QStringLiteral("Clientes")); }},
        {"notado antes por la vigilancia",
         [this] {
             // The watch alone opens no box: the option chosen after it does.
             ventana_->VigiaConexion->Disponible();
             QCoreApplication::processEvents();
             EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
             EXPECT_EQ(panelConexion(), kPanelPerdida);
             ventana_->EjecutarOpcion(QStringLiteral("Clientes"));
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.como);
        ASSERT_FALSE(ventana_->VigiaConexion->Perdida());
        servidor_.parar();
        dialogos().limpiar();
        QString texto;
        bool abierta = false;
        bool seCerro = false;
        dialogos().guiones = {[&](QDialog& d) {
            auto* caja = qobject_cast<QMessageBox*>(&d);
            EXPECT_TRUE(caja);
            if (!caja)
                return int(QDialog::Rejected);
            texto = caja->text();
            d.show();
            abierta = prueba::EsperarConEventos([&] { return d.isVisible(); });
            // Nobody answers it: the server comes back meanwhile.
            EXPECT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
            seCerro = prueba::EsperarConEventos([&] { return !d.isVisible(); }, 120000);
            return d.result();
        }};
        c.descubrir();
        ASSERT_TRUE(prueba::EsperarConEventos([] { return !avisosSinBaseDatos().isEmpty(); }))
            << textosMensajes().join(QLatin1Char('|')).toStdString();
        // The script has run to its end here: the box is shown, then gone.
        EXPECT_TRUE(abierta);
        EXPECT_TRUE(seCerro) << ventana_->VigiaConexion->UltimoError().toStdString();
        EXPECT_TRUE(texto.startsWith(kSinBaseDatos)) << texto.toStdString();
        EXPECT_TRUE(texto.endsWith(QStringLiteral("El programa volverá a conectar en cuanto responda."))) << texto.toStdString();
        EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
        EXPECT_TRUE(panelConexion().startsWith(kPanelRecuperada)) << panelConexion().toStdString();
        EXPECT_EQ(avisosSinBaseDatos().size(), 1);
        EXPECT_FALSE(ventana_->findChild<QMessageBox*>(kCajaSinBaseDatos));
        EXPECT_EQ(clientesDesdeElMenu(), todos_);
    }
}

// ---------------------------------------------------------------- a cut part-way

// The server killed while a long list is being read: the connection goes
// through a relay that counts its round trips, and a thread kills the server
// once the read has made half the round trips a whole one takes.
class CorteDuranteLaLectura : public ReconexionKorMant {
protected:
    static constexpr int kClientes = 20000;
    void SetUp() override
    {
        ReconexionKorMant::SetUp();
        if (HasFatalFailure())
            return;
        sql(QStringLiteral("execute block as declare i integer = 3; begin while (i < %1) do begin "
                           "insert into clients (code, name, disabled, address, city) "
                           "values (:i, 'Cliente ' || :i, 'F', 'Calle ' || :i, 'Ciudad'); i = i + 1; end end")
                .arg(kClientes + 3));
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta), error))
            << error.toStdString();
        dialogos().limpiar();
    }
    void TearDown() override
    {
        desarmar();
        ReconexionKorMant::TearDown();
    }
    // From now on, the server is killed once `idas` more round trips were made.
    void armar(long long idas)
    {
        desarmar();
        cortado_ = false;
        const qint64 pid = servidor_.pid();
        relevo_->alLlegarA(relevo_->idasYVueltas() + idas, [this, pid] {
            ::kill(pid_t(pid), SIGKILL);
            cortado_ = true;
        });
    }
    void desarmar()
    {
        if (relevo_)
            relevo_->alLlegarA(0, {});
    }
    // The server again, and the connection back.
    void reiniciar()
    {
        desarmar();
        servidor_.parar();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->VigiaConexion->Disponible(); }, 120000))
            << ventana_->VigiaConexion->UltimoError().toStdString();
    }
    // Whether a box told the operator that a database operation was not completed.
    bool dichoAlOperador() const
    {
        return textosMensajes().join(QLatin1Char('|')).contains(QStringLiteral("la operación no se ha completado"));
    }
    // The rows of the clients report asked for from the clients window
    // opened from the side bar (none when none was made), with `antes` run
    // just before the report's button is pressed.
    std::optional<int> filasInforme(const std::function<void()>& antes)
    {
        std::optional<int> filas;
        dialogos().guiones = {
            [&](QDialog& d) {
                auto* f = qobject_cast<TFormClientes*>(&d);
                EXPECT_TRUE(f);
                if (!f)
                    return int(QDialog::Rejected);
                d.show();
                EXPECT_TRUE(prueba::EsperarConEventos([&] { return d.isVisible() && f->ListaLeida(); }));
                antes();
                f->BInformes->click();
                d.hide();
                return int(QDialog::Rejected);
            },
            [](QDialog& d) {
                auto* o = qobject_cast<Tformimprimir_clientes*>(&d);
                EXPECT_TRUE(o);
                if (!o)
                    return int(QDialog::Rejected);
                o->tipo_listado_0->setChecked(true);
                for (QCheckBox* c : {o->check_contactos, o->check_contratos, o->check_asignaciones, o->Check_observaciones, o->check_agrupar})
                    c->setChecked(false);
                return int(QDialog::Accepted);
            },
            [&](QDialog& d) {
                if (auto* p = qobject_cast<TPrevForm*>(&d))
                    filas = p->informe()->descripcion().datos.filas();
                return int(QDialog::Rejected);
            },
        };
        ventana_->EjecutarOpcion(QStringLiteral("Clientes"));
        dialogos().guiones.clear();
        return filas;
    }

    std::unique_ptr<RelevoContado> relevo_;
    std::atomic<bool> cortado_{false};
};

// The clients window opened from the side bar as the server dies part-way
// through its list: the operator is told in a box over the window that the
// list may be incomplete (or the list is whole); once the server is back the
// window shows every client.
TEST_F(CorteDuranteLaLectura, LaVentanaDeClientesDiceQueSuListaNoEstaEntera)
{
    const long long antes = relevo_->idasYVueltas();
    const std::optional<QStringList> entera = clientesDesdeElMenu();
    const long long idas = relevo_->idasYVueltas() - antes;
    ASSERT_TRUE(entera);
    ASSERT_EQ(entera->size(), kClientes + 3);
    ASSERT_GT(idas, 20) << "the list takes too few round trips to be cut part-way";

    dialogos().limpiar();
    armar(idas / 2);
    const std::optional<QStringList> cortada = clientesDesdeElMenu();
    desarmar();
    ASSERT_TRUE(cortado_) << "the server outlived the window's reading";
    ASSERT_TRUE(cortada);
    EXPECT_TRUE(dichoAlOperador() || cortada->size() == kClientes + 3)
        << cortada->size() << " names, boxes: " << textosMensajes().join(QLatin1Char('|')).toStdString();

    reiniciar();
    dialogos().limpiar();
    EXPECT_EQ(clientesDesdeElMenu(), entera);
    EXPECT_FALSE(dichoAlOperador()) << textosMensajes().join(QLatin1Char('|')).toStdString();
}

// The clients report asked for as the server dies part-way through its
// rows: no report comes, and a box says the operation was not completed (or
// the report has every client).
TEST_F(CorteDuranteLaLectura, ElInformeDeClientesSaleEnteroOSeDiceQueNo)
{
    long long idas = 0;
    const std::optional<int> entero = filasInforme([&] { idas = relevo_->idasYVueltas(); });
    idas = relevo_->idasYVueltas() - idas;
    ASSERT_EQ(entero, kClientes + 2);
    ASSERT_GT(idas, 20) << "the report takes too few round trips to be cut part-way";

    dialogos().limpiar();
    const std::optional<int> cortado = filasInforme([&] { armar(idas / 2); });
    desarmar();
    ASSERT_TRUE(cortado_) << "the server outlived the report's reading";
    EXPECT_TRUE(cortado == entero || (!cortado && dichoAlOperador()))
        << (cortado ? *cortado : -1) << " rows, boxes: " << textosMensajes().join(QLatin1Char('|')).toStdString();

    reiniciar();
    dialogos().limpiar();
    EXPECT_EQ(filasInforme([] {}), entero);
    EXPECT_FALSE(dichoAlOperador()) << textosMensajes().join(QLatin1Char('|')).toStdString();
}

}  // namespace
