// KorGestor's database helpers on real databases of both kinds.
#include "korgestor/shell/bd_gestor.h"
#include "korgestor/shell/bd_gestor_registros.h"

#include "base_gestor_prueba.h"

#include "shared/conjuntos_datos.h"

#include <QFrame>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include <cmath>

namespace gestor {

TEST(LiteralesGestor, TextosDeDosDigitosYCeros)
{
    struct Caso {
        QString obtenido;
        QString esperado;
    };
    const QList<Caso> casos{
        {FechaSQLGestor(QDate(2018, 3, 5)), "5.3.18"},
        {FechaSQLGestor(QDate(2017, 9, 20)), "20.9.17"},
        {FechaSQLGestor(QDate()), "30.12.99"},
        {HoraSQLGestor(QTime(7, 5, 9)), "07:05:09"},
        {FechaHoraSQLGestor(QDateTime(QDate(2018, 3, 5), QTime(23, 0, 1))), "5.3.18 23:00:01"},
        {NumeroSQLGestor(2, 0), "0.00"},
        {NumeroSQLGestor(0, 0), "0."},
        {NumeroSQLGestor(2, 12.5), "12.5"},
        {NumeroSQLGestor(2, 3.14159), "3.14"},
        {NumeroSQLGestor(1, -2.25), "-2.2"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.obtenido, c.esperado);
}

TEST(DuracionServicioGestor, HorasAunqueCruceLaMedianoche)
{
    struct Caso {
        QTime inicio, fin;
        double horas;
    };
    const QList<Caso> casos{
        {QTime(22, 0), QTime(6, 0), 8},
        {QTime(8, 0), QTime(8, 0), 24},
        {QTime(8, 0), QTime(17, 30), 9.5},
        {QTime(23, 45), QTime(0, 15), 0.5},
        {QTime(), QTime(), 24},
    };
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(DuracionServicio(c.inicio, c.fin), c.horas) << c.inicio.toString().toStdString();
}

using BDGestor = BaseGestor;

// Brenvia from its data source: the path comes from Dbname, the connection
// opens and every service's duration is recomputed on opening; KorMant's
// edition leaves them as they are.
TEST_F(BDGestor, ConectaPorLaFuenteYRecalculaEnBrenvia)
{
    for (const QString& tipo : {kKorsecGestor, kKormantGestor}) {
        SCOPED_TRACE(tipo.toStdString());
        prueba::CerrarConexiones({QStringLiteral("ver_gestor"), kConexionPrincipal});
        const QString ruta = crearBase(tipo, tipo.toLower() + QStringLiteral("_datos.fdb"));
        ejecutar(ruta, QStringLiteral("insert into br_services (service, servname, hini, hend, elap) values (?, ?, ?, ?, ?)"),
                 {901, QStringLiteral("Noche"), QTime(22, 0), QTime(6, 0), 0.0});
        ejecutar(ruta, QStringLiteral("insert into br_services (service, servname, hini, hend, elap) values (?, ?, ?, ?, ?)"),
                 {902, QStringLiteral("Dia entero"), QTime(8, 0), QTime(8, 0), 0.0});
        prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
        instalacion = {};
        instalacion.tipodatos = tipo;
        ASSERT_TRUE(ConectarBD()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
        EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
        EXPECT_EQ(instalacion.rutadatos, ruta);
        EXPECT_TRUE(DATA().isOpen());
        QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select elap from br_services where service in (901, 902) order by service"));
        ASSERT_TRUE(Siguiente(q));
        const double noche = q.value(0).toDouble();
        ASSERT_TRUE(Siguiente(q));
        const double dia = q.value(0).toDouble();
        if (tipo == kKorsecGestor) {
            EXPECT_DOUBLE_EQ(noche, 8);
            EXPECT_DOUBLE_EQ(dia, 24);
        } else {
            EXPECT_DOUBLE_EQ(noche, 0);
            EXPECT_DOUBLE_EQ(dia, 0);
        }
    }
}

// The path settles the edition: "korsec" anywhere in it wins over the
// edition chosen before; a path with neither word keeps it.
TEST_F(BDGestor, LaRutaDecideLaEdicion)
{
    const QString korsec = crearBase(kKorsecGestor, QStringLiteral("copia_korsec_1.fdb"), false);
    instalacion.tipodatos = kKormantGestor;
    instalacion.rutadatos = korsec;
    ASSERT_TRUE(ConectarBD());
    EXPECT_EQ(instalacion.tipodatos, kKorsecGestor);
    EXPECT_EQ(titulo_aplicacion, QStringLiteral("Brenvia"));
    prueba::CerrarConexiones({kConexionPrincipal});

    const QString neutra = crearBase(kKormantGestor, QStringLiteral("central.fdb"), false);
    instalacion.tipodatos = kKormantGestor;
    instalacion.rutadatos = neutra;
    titulo_aplicacion = QStringLiteral("Velunor");
    ASSERT_TRUE(ConectarBD());
    EXPECT_EQ(instalacion.tipodatos, kKormantGestor);
    EXPECT_EQ(titulo_aplicacion, QStringLiteral("Velunor"));
}

// The failures, each with its one message and no open connection.
TEST_F(BDGestor, FallosConSuMensaje)
{
    struct Caso {
        QString tipodatos;
        QString rutadatos;
        QString mensaje;
    };
    const QList<Caso> casos{
        {"", "", "Origen de datos desconocido o no válido."},
        // No data source of the edition: the path stays empty.
        {"KORSEC", "", "No se encuentra la base de datos "},
        // The data-check library creates a missing database where it can: below a file it cannot.
        {"KORMANT", tmp_.path() + "/fichero/KORMANT.fdb", "No se encuentra la base de datos " + tmp_.path() + "/fichero/KORMANT.fdb"},
    };
    {
        QFile f(tmp_.path() + "/fichero");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto& d = DialogosGuionados::instancia();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensaje.toStdString());
        d.limpiar();
        instalacion.tipodatos = c.tipodatos;
        instalacion.rutadatos = c.rutadatos;
        EXPECT_FALSE(ConectarBD());
        ASSERT_EQ(d.mensajes.size(), 1);
        EXPECT_EQ(d.mensajes[0].texto, c.mensaje);
        EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);
        EXPECT_FALSE(DATA().isOpen());
    }
    // Without a path the opening is refused without a word.
    instalacion.rutadatos.clear();
    QString error;
    EXPECT_FALSE(AbrirConexionFB(crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"), false), error));
    EXPECT_TRUE(error.isEmpty());
}

// Tables, columns, generators and the logo profile on the open connection.
TEST_F(BDGestor, ConsultasSobreLaConexion)
{
    const QString ruta = crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
    instalacion.tipodatos = kKorsecGestor;
    ASSERT_TRUE(ConectarBD());
    EXPECT_TRUE(ExisteTabla(QStringLiteral("CACC")));
    EXPECT_FALSE(ExisteTabla(QStringLiteral("no_existe")));
    EXPECT_TRUE(ExisteCampo(QStringLiteral("cacc"), QStringLiteral("ONOFF")));
    EXPECT_FALSE(ExisteCampo(QStringLiteral("cacc"), QStringLiteral("nada")));
    EXPECT_GE(ValorGenerador(QStringLiteral("GEN_SERVICE_ID")), 0);
    EXPECT_THROW(ValorGenerador(QStringLiteral("GEN_SERVICE_ID,0) from rdb$database; --")), ErrorBaseDatos);

    if (ValorUnico(ver(ruta), QStringLiteral("select count(*) from configqx")).toInt() == 0)
        ejecutar(ruta, QStringLiteral("insert into configqx (currlogo) values (?)"), {3});
    else
        ejecutar(ruta, QStringLiteral("update configqx set currlogo = ?"), {3});
    EXPECT_EQ(LeerLogoActual(), 3);
    instalacion.tipodatos = kKormantGestor;
    EXPECT_EQ(LeerLogoActual(), 0);

    // A window's query models are emptied; no window is only an alert.
    QWidget ventana;
    auto* modelo = new QSqlQueryModel(&ventana);
    modelo->setQuery(QStringLiteral("select onoff from cacc"), DATA());
    CerrarDataSetsForm(&ventana);
    EXPECT_EQ(modelo->rowCount(), 0);
    EXPECT_EQ(modelo->columnCount(), 0);
    CerrarDataSetsForm(nullptr);
}

// The record viewer: the caller's rows read-only, the navigator, "Salir"
// centred in the bottom panel and closing with cancel.
TEST(VerRegistrosGestor, NavegaYSaleConCancelar)
{
    QStandardItemModel datos(4, 2);
    for (int f = 0; f < 4; ++f)
        datos.setItem(f, 0, new QStandardItem(QString::number(f)));
    TFormVerRegistros ver;
    ver.EstablecerDatos(&datos);
    ver.show();
    EXPECT_EQ(ver.size(), QSize(699, 443));
    EXPECT_EQ(ver.FilaActual(), 0);
    ver.BUltimo->click();
    EXPECT_EQ(ver.FilaActual(), 3);
    ver.BSiguiente->click();
    EXPECT_EQ(ver.FilaActual(), 3);
    ver.BAnterior->click();
    EXPECT_EQ(ver.FilaActual(), 2);
    ver.BPrimero->click();
    EXPECT_EQ(ver.FilaActual(), 0);
    EXPECT_EQ(ver.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    ver.resize(900, 500);
    QCoreApplication::processEvents();
    EXPECT_NEAR(ver.BSalir->geometry().center().x(), ver.panel_fondo->width() / 2, 2);
    ver.BSalir->click();
    EXPECT_EQ(ver.result(), QDialog::Rejected);
}

// A big list in the viewer: its first screenful shown at once; row 3,000 of
// 5,000 fails as it is fetched (a division by zero, a cast), so going to the last record reads on to the
// failure, which is told to the operator once, and the caption says the list
// is incomplete. The same for a table model read again with "Refrescar".
TEST_F(BDGestor, ElVisorDiceQueUnaListaLeidaEnPartesQuedoIncompleta)
{
    const QString ruta = tmp_.path() + QStringLiteral("/visor.fdb");
    QSqlDatabase db = prueba::AbrirCopiaBaseDatos(ruta, quorvex::M, QStringLiteral("ver_gestor"));
    Ejecutar(db, QStringLiteral("create table filas (id integer not null primary key)"));
    Ejecutar(db, QStringLiteral("execute block as declare i integer = 0; begin while (i < 5000) do begin "
                                "insert into filas values (:i); i = i + 1; end end"));
    Ejecutar(db, QStringLiteral("create view filas_vista (id, q) as select id, 1 / (id - 3000) from filas"));
    // Another failure at the same row, so that its box is not taken for the first one's.
    Ejecutar(db, QStringLiteral("create view filas_cast (id, q) as select id, cast(iif(id = 3000, 'x', '1') as integer) from filas"));
    const struct {
        const char* modelo;
        std::function<QAbstractItemModel*(TFormVerRegistros&)> abrir;
    } casos[] = {
        {"consulta",
         [&](TFormVerRegistros& ver) -> QAbstractItemModel* {
             auto* m = new TModeloPorPartes(&ver);
             m->abrir(db, QStringLiteral("select id, q from filas_vista order by id"));
             ver.EstablecerDatos(m);
             return m;
         }},
        {"tabla refrescada",
         [&](TFormVerRegistros& ver) -> QAbstractItemModel* {
             auto* m = new TTablaPorPartes(&ver, db);
             m->setTable(QStringLiteral("FILAS_CAST"));
             ver.EstablecerDatos(m);
             ver.BRefrescar->click();
             return m;
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modelo);
        DialogosGuionados::instancia().limpiar();
        TFormVerRegistros ver;
        QAbstractItemModel* m = c.abrir(ver);
        EXPECT_GT(m->rowCount(), 0);
        EXPECT_LT(m->rowCount(), 3000);
        EXPECT_FALSE(ver.windowTitle().contains(QStringLiteral("incompleta")));
        EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();

        ver.BUltimo->click();
        EXPECT_TRUE(ListaIncompleta(m));
        EXPECT_EQ(m->rowCount(), 3000);
        EXPECT_EQ(ver.FilaActual(), 2999);
        EXPECT_EQ(ver.windowTitle(), QStringLiteral("Ver registros - lista incompleta"));
        ASSERT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
        EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("la operación no se ha completado")))
            << DialogosGuionados::instancia().ultimoTexto().toStdString();
        // Pressed again: nothing more to read, nothing told again.
        ver.BUltimo->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
    }
}

}  // namespace gestor
