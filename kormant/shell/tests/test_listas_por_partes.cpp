// KorMant's big lists read as they scroll, on a private Firebird server: the
// window shows its first screenful, and a read that fails on a later one
// (the server goes while the operator scrolls down) is told in a box and the
// window says its list is incomplete; the rows already shown stay, nothing
// crashes. The clients window and the maintenance page "Ficheros" on CLIENTS.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

constexpr int kClientes = 5000;

class ListasPorPartes : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        ruta_ = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
        conectar();
        sql(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                           "insert into clients (code, name, city, disabled) values (:i, 'Cliente ' || :i, 'Ciudad', 'F'); "
                           "i = i + 1; end end")
                .arg(kClientes));
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        servidor_.parar();
        PruebaShell::TearDown();
    }
    void conectar()
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, servidor_.cadena(ruta_), error)) << error.toStdString();
    }
    bool dichoAlOperador() const
    {
        return textosMensajes().join(QLatin1Char('|')).contains(QStringLiteral("la operación no se ha completado"));
    }

    ServidorFirebirdPrueba servidor_;
    QString ruta_;
};

// The windows whose lists are tried. Each case runs in a process of its own:
// the same failure told twice within a moment is told once, so a second
// window failing right after the first would not be told again.
struct VentanaConLista {
    const char* nombre;
    // Opens the window on the clients; gives its list's view.
    QAbstractItemView* (*abrir)(std::unique_ptr<QWidget>&);
};

const VentanaConLista kVentanas[] = {
    {"Clientes",
     [](std::unique_ptr<QWidget>& w) -> QAbstractItemView* {
         auto* f = new TFormClientes(ConexionPrincipal());
         w.reset(f);
         f->show();
         return f->lista;
     }},
    {"Ficheros",
     [](std::unique_ptr<QWidget>& w) -> QAbstractItemView* {
         w.reset(CrearPaginaFicheros());
         w->resize(800, 500);
         w->show();
         auto* combo = w->findChild<QComboBox*>(QStringLiteral("combo_tabla"));
         combo->setCurrentIndex(combo->findText(QStringLiteral("CLIENTS")));
         return w->findChild<QTableView*>(QStringLiteral("grid_tabla"));
     }},
};

void PrintTo(const VentanaConLista& v, std::ostream* os) { *os << v.nombre; }

class ListaPorPartesEnVentana : public ListasPorPartes, public ::testing::WithParamInterface<VentanaConLista> {};

TEST_P(ListaPorPartesEnVentana, UnFalloEnUnaPantallaPosteriorSeDiceYLaListaQuedaMarcada)
{
    dialogos().limpiar();
    std::unique_ptr<QWidget> ventana;
    QAbstractItemView* vista = GetParam().abrir(ventana);
    ASSERT_TRUE(vista);
    auto* incompleta = ventana->findChild<QLabel*>(QStringLiteral("label_incompleta"));
    ASSERT_TRUE(incompleta);
    QAbstractItemModel* modelo = vista->model();
    // A screenful shown at once, the rest left for the scrolling.
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo->rowCount() > 0 && vista->verticalScrollBar()->maximum() > 0; }));
    const int primeras = modelo->rowCount();
    EXPECT_LT(primeras, kClientes);
    EXPECT_TRUE(modelo->canFetchMore(QModelIndex()));
    EXPECT_FALSE(incompleta->isVisibleTo(ventana.get()));
    EXPECT_FALSE(dichoAlOperador()) << textosMensajes().join(QLatin1Char('|')).toStdString();

    // The server goes; the operator scrolls down, screenful after
    // screenful, until the read meets the cut.
    servidor_.parar();
    ASSERT_TRUE(prueba::EsperarConEventos([&] {
        if (!ListaIncompleta(modelo) && modelo->canFetchMore(QModelIndex()))
            vista->verticalScrollBar()->setValue(vista->verticalScrollBar()->maximum());
        return ListaIncompleta(modelo) && dichoAlOperador();
    })) << modelo->rowCount() << " rows, marked " << ListaIncompleta(modelo)
        << ", boxes: " << textosMensajes().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(incompleta->isVisibleTo(ventana.get()));
    EXPECT_LT(modelo->rowCount(), kClientes);
    EXPECT_GE(modelo->rowCount(), primeras);
    EXPECT_FALSE(modelo->canFetchMore(QModelIndex()));
    // One box for the failure, however the view goes on scrolling.
    vista->verticalScrollBar()->setValue(0);
    vista->verticalScrollBar()->setValue(vista->verticalScrollBar()->maximum());
    prueba::EsperarConEventos([] { return false; }, 300);
    EXPECT_EQ(textosMensajes().filter(QStringLiteral("la operación no se ha completado")).size(), 1)
        << textosMensajes().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ventanas, ListaPorPartesEnVentana, ::testing::ValuesIn(kVentanas),
                         [](const ::testing::TestParamInfo<VentanaConLista>& i) { return std::string(i.param.nombre); });

}  // namespace
