// The clients list read by its key, a window at a time, over more clients
// than it holds at once: every order walked both ways gives the database's
// own order (empty values, repeated names and dates included), End reaches the
// real last client, a change of order or a far client keeps or finds the
// current one, the search typed and the search dialog find a client the list
// had not read, the list lets go of rows far from the view, a read that
// fails part-way marks the list incomplete, and keys held down move the list
// while the card catches up once they stop, edits and saves acting on the
// client the card shows.
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/bd.h"
#include "tests/support/esperar.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Several windows' worth of clients.
constexpr int kClientes = 1000;

class PruebaListaClientes : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // Names, dates, zones and codes repeated, and some of each empty (an
        // empty name too): the walk must cross every kind of tie.
        sql(QStringLiteral("insert into zones (code, name) values (1, 'Centro')"));
        sql(QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                           "insert into clients (code, name, city, zone, altcode, created, disabled, hascontr) values "
                           "(:i, iif(mod(:i, 97) = 0, null, 'Cliente ' || mod(:i, 37)), 'C' || mod(:i, 5), "
                           "iif(mod(:i, 7) = 0, null, mod(:i, 3)), iif(mod(:i, 4) = 0, null, iif(mod(:i, 9) = 0, '', 'A' || mod(:i, 11))), "
                           "iif(mod(:i, 13) = 0, null, dateadd(mod(:i, 17) day to timestamp '2025-01-01 08:00')), "
                           "iif(mod(:i, 10) = 0, 'T', 'F'), 'F'); i = i + 1; end end")
                .arg(kClientes));
        sql(QStringLiteral("update clients set name = 'Zacarías Único' where code = 777"));
        sql(QStringLiteral("set generator gen_clients_id to %1").arg(kClientes));
    }
    static TListaPorClave& modelo(TFormClientes& f) { return *dynamic_cast<TListaPorClave*>(f.lista->model()); }
    // The codes of the rows the list holds, in order.
    static QList<int> tenidos(TListaPorClave& m)
    {
        QList<int> r;
        for (int i = 0; i < m.rowCount(); ++i)
            r << m.codigo(i);
        return r;
    }
    static void tecla(QWidget* w, int k)
    {
        QKeyEvent p(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &p);
    }
};

TEST_F(PruebaListaClientes, CadaOrdenRecorridoEnAmbosSentidosEsElDeLaBaseDeDatos)
{
    for (const bool bajas : {true, false}) {
        for (int orden = 0; orden < 5; ++orden) {
            SCOPED_TRACE("orden " + std::to_string(orden) + (bajas ? ", con bajas" : ", sin bajas"));
            TFormClientes f(db());
            f.check_bajas->setChecked(bajas);
            f.ComboIndices->setCurrentIndex(orden);
            f.AbrirClientes();
            const QList<int> todos = f.ClientesListados();
            ASSERT_GT(todos.size(), 2 * TListaPorClave::kPagina);
            TListaPorClave& m = modelo(f);
            EXPECT_LE(m.rowCount(), TListaPorClave::kPagina + 1);

            // Down from the first, a window at a time.
            f.IrAlPrincipio();
            while (m.canFetchMore())
                m.fetchMore();
            EXPECT_EQ(tenidos(m), todos);

            // End, from the first window: the real last client; then up to the first.
            m.abrirAlPrincipio();
            f.IrAlFinal();
            EXPECT_EQ(f.ClienteActual(), todos.last());
            EXPECT_LE(m.rowCount(), TListaPorClave::kPagina);
            while (m.leerAntes() > 0) {
            }
            EXPECT_TRUE(m.alPrincipio());
            EXPECT_EQ(tenidos(m), todos);

            // A client in the middle, far from the first window: the rows
            // around it, in order.
            const int medio = todos[todos.size() / 2];
            m.abrirAlPrincipio();
            ASSERT_EQ(m.filaDe(medio), -1);
            ASSERT_TRUE(f.MoverACliente(medio));
            const QList<int> alrededor = tenidos(m);
            const int desde = int(todos.indexOf(alrededor.first()));
            EXPECT_EQ(alrededor, todos.mid(desde, alrededor.size()));
            EXPECT_EQ(f.ClienteActual(), medio);
            EXPECT_FALSE(f.ListaIncompleta());
        }
    }
    EXPECT_TRUE(textos().isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
}

TEST_F(PruebaListaClientes, CambiarElOrdenConservaElClienteYLaFichaSigueAlElegido)
{
    TFormClientes f(db());
    f.AbrirClientes();
    ASSERT_TRUE(f.MoverACliente(901));
    for (const int orden : {1, 2, 3, 4, 0}) {
        f.ComboIndices->setCurrentIndex(orden);
        EXPECT_EQ(f.ClienteActual(), 901) << orden;
        ASSERT_TRUE(f.lista->currentIndex().isValid()) << orden;
        EXPECT_EQ(modelo(f).codigo(f.lista->currentIndex().row()), 901) << orden;
        EXPECT_EQ(f.e_code->text(), QStringLiteral("901")) << orden;
    }
    // Not listed (disabled, with the disabled hidden): the list is not moved.
    f.check_bajas->setChecked(false);
    EXPECT_FALSE(f.MoverACliente(900));
    EXPECT_NE(f.ClienteActual(), 900);
}

TEST_F(PruebaListaClientes, LaBusquedaEscritaEncuentraUnClienteLejano)
{
    TFormClientes f(db());
    f.AbrirClientes();
    ASSERT_EQ(f.ClienteActual(), 1);
    ASSERT_EQ(modelo(f).filaDe(777), -1);
    // Typed a letter at a time: asked once typing pauses, on its own thread.
    for (const QString& t : {QStringLiteral("z"), QStringLiteral("za"), QStringLiteral("zac")})
        f.Edit_buscar->setText(t);
    EXPECT_TRUE(f.BusquedaPendiente());
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente() && f.ClienteActual() == 777; }, 60000));
    EXPECT_EQ(f.ClienteActual(), 777);
    // Contained, not at the start.
    ASSERT_TRUE(f.MoverACliente(1));
    f.Edit_buscar->setText(QStringLiteral("nico"));
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente(); }, 60000));
    EXPECT_EQ(f.ClienteActual(), 777);
    // Nothing matches: the list stays where it is.
    f.Edit_buscar->setText(QStringLiteral("nadie así"));
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente(); }, 60000));
    EXPECT_EQ(f.ClienteActual(), 777);
    // The order changed once the search has been asked: the rows read with
    // the answer, in the old order, are not what the list holds then.
    ASSERT_TRUE(f.MoverACliente(1));
    auto* pausa = f.findChild<QTimer*>(QStringLiteral("pausaBusqueda"));
    ASSERT_TRUE(pausa);
    f.Edit_buscar->setText(QStringLiteral("zacar"));
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !pausa->isActive(); }, 60000));
    f.ComboIndices->setCurrentIndex(1);
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !f.BusquedaPendiente(); }, 60000));
    EXPECT_EQ(f.ClienteActual(), 777);
    const QList<int> todos = f.ClientesListados();
    const QList<int> tenidas = tenidos(modelo(f));
    ASSERT_FALSE(tenidas.isEmpty());
    EXPECT_EQ(tenidas, todos.mid(todos.indexOf(tenidas.first()), tenidas.size()));
    EXPECT_TRUE(textos().isEmpty());
}

TEST_F(PruebaListaClientes, ElDialogoDeBusquedaDevuelveElElegido)
{
    TFormClientes f(db());
    f.AbrirClientes();
    int elegido = 0;
    bool hayMas = true;
    dialogos().guiones = {[&](QDialog& d) {
        auto& b = dynamic_cast<TFormBuscar&>(d);
        b.Preparar();
        // The first search (every client) lists only the first ones by name.
        prueba::EsperarConEventos([&] { return !b.BusquedaPendiente(); }, 60000);
        EXPECT_EQ(b.grid->rowCount(), TFormBuscar::kLimite);
        EXPECT_FALSE(b.label_mas->isHidden());
        b.nombre->setText(QStringLiteral("zacar"));
        prueba::EsperarConEventos([&] { return !b.BusquedaPendiente(); }, 60000);
        hayMas = !b.label_mas->isHidden();
        EXPECT_EQ(b.grid->rowCount(), 1);
        elegido = b.id();
        b.Seleccionar();
        return b.result();
    }};
    f.BBuscarClick();
    EXPECT_EQ(elegido, 777);
    EXPECT_FALSE(hayMas);
    EXPECT_EQ(f.ClienteActual(), 777);
}

TEST_F(PruebaListaClientes, PaginarLejosNoRetieneLasFilasPasadasYVuelveAlPrincipio)
{
    TFormClientes f(db());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo(f).rowCount() > 0; }, 60000));
    f.lista->setFocus();
    const QList<int> todos = f.ClientesListados();
    int mayor = 0;
    for (int i = 0; i < 150 && f.ClienteActual() != todos.last(); ++i) {
        tecla(f.lista, Qt::Key_PageDown);
        QCoreApplication::processEvents();
        mayor = std::max(mayor, modelo(f).rowCount());
    }
    EXPECT_EQ(f.ClienteActual(), todos.last());
    EXPECT_LE(mayor, TListaPorClave::kMaximo + TListaPorClave::kPagina);
    EXPECT_FALSE(modelo(f).alPrincipio());
    for (int i = 0; i < 150 && f.ClienteActual() != todos.first(); ++i) {
        tecla(f.lista, Qt::Key_PageUp);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.ClienteActual(), todos.first());
    // Home and End, without reading what lies between.
    tecla(f.lista, Qt::Key_End);
    EXPECT_EQ(f.ClienteActual(), todos.last());
    tecla(f.lista, Qt::Key_Home);
    EXPECT_EQ(f.ClienteActual(), todos.first());
    EXPECT_TRUE(textos().isEmpty());
}

TEST_F(PruebaListaClientes, EnPantallaUnClienteLejanoLeeSoloLasFilasDeAlrededor)
{
    TFormClientes f(db());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo(f).rowCount() > 0 && f.ClienteFicha() > 0; }, 60000));
    ASSERT_TRUE(f.MoverACliente(701));
    QCoreApplication::processEvents();
    // Half a window before it and a window after it: laying the view out
    // again reads nothing more.
    EXPECT_LE(modelo(f).rowCount(), TListaPorClave::kPagina / 2 + 1 + TListaPorClave::kPagina);
    // Scrolled down to the last row held, the view reads on.
    const int tenidas = modelo(f).rowCount();
    f.lista->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(modelo(f).rowCount(), tenidas);
    EXPECT_EQ(f.ClienteActual(), 701);
}

TEST_F(PruebaListaClientes, UnaLecturaFallidaMarcaLaListaIncompletaYSeDiceUnaVez)
{
    // Code 350's row cannot be computed: the fourth window fails.
    DefinicionLista d;
    d.tabla = QStringLiteral("clients");
    d.columnas = {QStringLiteral("code"), QStringLiteral("1 / (code - 350)")};
    d.orden = {{QStringLiteral("code"), 0}};
    TListaPorClave m;
    m.contexto = QStringLiteral("Error en la lista");
    int avisos = 0;
    QObject::connect(&m, &TListaPorClave::quedoIncompleta, [&avisos] { ++avisos; });
    m.definir(db(), d);
    m.abrirAlPrincipio();
    while (m.canFetchMore())
        m.fetchMore();
    EXPECT_TRUE(m.incompleta());
    EXPECT_EQ(m.rowCount(), 300);
    EXPECT_EQ(avisos, 1);
    m.fetchMore();
    EXPECT_EQ(m.rowCount(), 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(textos().size(), 1);
    EXPECT_TRUE(textos().first().contains(QStringLiteral("pueden estar incompletos"))) << textos().first().toStdString();
    // From the end, the failing row is met going up.
    dialogos().limpiar();
    m.abrirAlFinal();
    EXPECT_FALSE(m.incompleta());
    while (m.leerAntes() > 0) {
    }
    EXPECT_TRUE(m.incompleta());
    EXPECT_EQ(m.rowCount(), kClientes - 400);
    // An opening that fails throws, and leaves the list empty and incomplete.
    EXPECT_THROW(m.abrirEn(350), ErrorBaseDatos);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_TRUE(m.incompleta());
}

// Every read of the list, whichever way it goes, runs in a reader's
// transaction: a writer's one is written to disk when it ends, and a busy disk
// then stalls the screenful the operator scrolled to.
TEST_F(PruebaListaClientes, CadaLecturaDeLaListaEsDeUnLector)
{
    const QString aislamiento = QStringLiteral("rdb$get_context('SYSTEM', 'ISOLATION_LEVEL')");
    const QString soloLectura = QStringLiteral("(select t.mon$read_only from mon$transactions t where t.mon$transaction_id = current_transaction)");
    struct Orden {
        const char* nombre;
        QList<ColumnaOrden> columnas;
    };
    const Orden ordenes[] = {
        {"code", {{QStringLiteral("code"), 0}}},
        {"name, code", {{QStringLiteral("name"), QStringLiteral("")}, {QStringLiteral("code"), 0}}},
    };
    for (const Orden& o : ordenes) {
        SCOPED_TRACE(o.nombre);
        DefinicionLista d;
        d.tabla = QStringLiteral("clients");
        d.columnas = {QStringLiteral("code"), aislamiento, soloLectura};
        d.orden = o.columnas;
        TListaPorClave m;
        m.definir(db(), d);
        const auto comprobar = [&m](const char* lectura) {
            SCOPED_TRACE(lectura);
            ASSERT_GT(m.rowCount(), 0);
            for (int i = 0; i < m.rowCount(); ++i) {
                ASSERT_EQ(m.valor(i, 1).toString().trimmed().toStdString(), "READ COMMITTED") << "row " << i;
                ASSERT_EQ(m.valor(i, 2).toInt(), 1) << "row " << i;
            }
        };
        m.abrirAlPrincipio();
        comprobar("the first rows");
        m.fetchMore();
        comprobar("the next screenful");
        m.abrirAlFinal();
        comprobar("the last rows");
        ASSERT_GT(m.leerAntes(), 0);
        comprobar("the screenful before");
        ASSERT_TRUE(m.abrirEn(kClientes / 2));
        comprobar("the rows around a client");
        const std::optional<TramoLista> t = TListaPorClave::LeerAlrededor(db(), d, 3);
        ASSERT_TRUE(t.has_value());
        m.poner(*t);
        comprobar("the rows around a client, read for a thread");
    }
}

// The name stored for a client.
QString NombreGuardado(QSqlDatabase db, int codigo)
{
    return ValorUnico(db, QStringLiteral("select name from clients where code = ?"), {codigo}).toString();
}

TEST_F(PruebaListaClientes, LaFichaSigueALaListaCuandoLasTeclasParan)
{
    TFormClientes f(db());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo(f).rowCount() > 0 && f.ClienteFicha() > 0; }, 60000));
    f.lista->setFocus();
    int lecturas = 0;
    QObject::connect(&f, &TFormClientes::clienteCambiado, &f, [&lecturas] { ++lecturas; });
    constexpr int kTeclas = 30;
    bool esperando = false;
    for (int i = 0; i < kTeclas; ++i) {
        tecla(f.lista, Qt::Key_PageDown);
        QCoreApplication::processEvents();
        if (f.FichaPendiente()) {
            // Until it is read the card is the one shown before, and takes no edit.
            EXPECT_EQ(f.e_code->text(), QString::number(f.ClienteFicha()));
            esperando = esperando || !f.paginas_ficha->isEnabled();
        }
    }
    EXPECT_TRUE(esperando);
    EXPECT_LT(lecturas, kTeclas / 2);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }, 60000));
    const int actual = f.ClienteActual();
    EXPECT_GT(actual, TListaPorClave::kPagina);
    EXPECT_EQ(f.ClienteFicha(), actual);
    ASSERT_NE(f.FilaActual(), nullptr);
    EXPECT_EQ(f.FilaActual()->code, actual);
    EXPECT_EQ(f.e_code->text(), QString::number(actual));
    EXPECT_EQ(f.e_name->text(), NombreGuardado(db(), actual));
    EXPECT_TRUE(f.paginas_ficha->isEnabled());
    EXPECT_TRUE(textos().isEmpty());
}

// Going through the list, the card following each stop, the window's
// connection starts no writer's transaction: each one is written to disk when
// it ends, and a busy disk would hold the window at every stop. A trigger on
// every transaction's start counts the writers' ones in the attachment's own
// session.
TEST_F(PruebaListaClientes, RecorrerLaListaConSuFichaNoEmpiezaTransaccionesDeEscritura)
{
    sql(QStringLiteral("create trigger contar_escritoras on transaction start as begin "
                       "if (not exists (select 1 from mon$transactions t "
                       "where t.mon$transaction_id = current_transaction and t.mon$read_only = 1)) then "
                       "rdb$set_context('USER_SESSION', 'ESCRITORAS', "
                       "coalesce(cast(rdb$get_context('USER_SESSION', 'ESCRITORAS') as integer), 0) + 1); end"));
    const auto escritoras = [this] {
        QSqlQuery q = EjecutarLectura(db(), QStringLiteral("select cast(coalesce(rdb$get_context('USER_SESSION', 'ESCRITORAS'), '0') as integer) "
                                                           "from rdb$database"));
        return Siguiente(q) ? q.value(0).toInt() : -1;
    };
    TFormClientes f(db());
    f.resize(900, 600);
    f.show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo(f).rowCount() > 0 && f.ClienteFicha() > 0 && !f.FichaPendiente(); }, 60000));
    f.lista->setFocus();
    const int antes = escritoras();
    ASSERT_GE(antes, 0);
    for (const int k : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home}) {
        tecla(f.lista, k);
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente() && f.ClienteFicha() == f.ClienteActual(); }, 60000));
        EXPECT_EQ(f.e_code->text(), QString::number(f.ClienteActual()));
    }
    EXPECT_EQ(escritoras() - antes, 0);
    EXPECT_TRUE(textos().isEmpty());
}

TEST_F(PruebaListaClientes, UnaEdicionTrasUnaRafagaGrabaElClienteDeLaFicha)
{
    for (const bool esperar : {false, true}) {
        SCOPED_TRACE(esperar ? "the card caught up first" : "the card still behind the list");
        TFormClientes f(db());
        f.resize(900, 600);
        f.show();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return modelo(f).rowCount() > 0 && f.ClienteFicha() > 0; }, 60000));
        f.lista->setFocus();
        f.MoverACliente(503);
        // Two keys with nothing between them, right after the move: the
        // card has not caught up with the list.
        tecla(f.lista, Qt::Key_Down);
        tecla(f.lista, Qt::Key_Down);
        const int lista = f.ClienteActual();
        if (esperar)
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.FichaPendiente(); }, 60000));
        else
            ASSERT_TRUE(f.FichaPendiente());
        const int ficha = f.ClienteFicha();
        EXPECT_EQ(ficha == lista, esperar);
        const QString antes = NombreGuardado(db(), lista);
        ASSERT_EQ(f.e_name->text(), NombreGuardado(db(), ficha));

        f.e_name->setText(QStringLiteral("Editado %1").arg(ficha));
        f.MarcarEdicion();
        ASSERT_TRUE(f.Grabar());
        EXPECT_EQ(NombreGuardado(db(), ficha), QStringLiteral("Editado %1").arg(ficha));
        if (ficha != lista) {
            EXPECT_EQ(NombreGuardado(db(), lista), antes);
        }
        // The list stands on the client saved, its card read again.
        EXPECT_EQ(f.ClienteActual(), ficha);
        EXPECT_EQ(f.ClienteFicha(), ficha);
        EXPECT_FALSE(f.FichaPendiente());
        ASSERT_NE(f.FilaActual(), nullptr);
        EXPECT_EQ(f.FilaActual()->name, QStringLiteral("Editado %1").arg(ficha));
        EXPECT_TRUE(textos().isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
    }
}

}  // namespace
