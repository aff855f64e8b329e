// The console's rows without a window, on a real database: a reload that
// finds the rows as they were moves nothing and works nothing out again; a
// changed row gets its new status and is signalled; a change the sort or the
// filter reads, a new or a gone service put the rows in place again; and a
// value that turns from empty to null is a change too.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/modelo_servicios.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/reloj_fijo.h"

#include <QPainter>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace central {

namespace {

class ModeloServicios : public ::testing::Test {
protected:
    // The rows are services of today: the tests run at noon (a child with
    // the clock held), so that midnight never falls between a write and
    // the reload that reads it.
    void SetUp() override
    {
        if (!prueba::BajoRelojFijo())
            return;
        ASSERT_TRUE(tmp_.isValid());
        EstablecerCredenciales({});
        instalacion = {};
        instalacion.tipodatos = kKorsec;
        ajustes_central = {};
        PublicarAjustes();
        const QString ruta = tmp_.path() + QStringLiteral("/central.fdb");
        prueba::CopiarBaseDatos(ruta, quorvex::S);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
        proxy_.setSourceModel(&modelo_);
        proxy_.setDynamicSortFilter(false);
        proxy_.EstablecerOrden(CamposOrdenServicios(0));
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        instalacion = {};
    }

    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(ConexionPrincipal());
        Ejecutar(ConexionPrincipal(), texto, valores);
        t.confirmar();
    }
    // A service of today only, from `hini` to the end of the day, with
    // today's control row in `estado`.
    void servicio(int codigo, const QString& nombre, const QString& cliente, const QString& hini, int estado,
                  const QString& zona = QStringLiteral("Centro"))
    {
        sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, wdate, hini, hend, night, "
            "bractive, disabled, mode, interval, inimargin, reqmax, zone, elap, endmargin, days, ncorder) "
            "values (?, ?, ?, ?, ?, 0, current_date, ?, '23:59:59', 'F', 'T', 'F', 0, 30, 5, 3, ?, 8, 10, 127, 'F')",
            {codigo, codigo, codigo, cliente, nombre, hini, zona});
        sql("insert into br_control (service, cdate, status) values (?, current_date, ?)", {codigo, estado});
    }
    RecargaServicios recargar() { return RecargarServiciosPant(ConexionPrincipal(), modelo_, proxy_, true); }
    QStringList nombres()
    {
        QStringList r;
        const int col = modelo_.Columna(QStringLiteral("rservname"));
        for (int i = 0; i < proxy_.rowCount(); ++i)
            r << TextoBD(modelo_.Valor(proxy_.mapToSource(proxy_.index(i, 0)).row(), col));
        return r;
    }
    QString texto(int servicio)
    {
        for (int f = 0; f < modelo_.Filas(); ++f)
            if (modelo_.Servicio(f) == servicio)
                return modelo_.Estado(f).texto;
        return QStringLiteral("(no row)");
    }

    QTemporaryDir tmp_;
    TModeloServicios modelo_;
    TProxyServicios proxy_;
};

// At rest nothing is signalled nor moved; a status change is one changed
// row with its new text, picture and alert count, the order kept.
TEST_F(ModeloServicios, RecargaSinCambiosYConUnEstadoCambiado)
{
    KOR_A_MEDIODIA();
    servicio(1, "Beta", "Zoe", "06:00:00", 1);
    servicio(2, "Alfa", "Mar", "07:00:00", 1);
    servicio(3, "Gama", "Ana", "05:00:00", 1);
    RecargaServicios r = recargar();
    EXPECT_TRUE(r.movidas);
    EXPECT_EQ(r.filas, 3);
    EXPECT_EQ(r.alertas, 0);
    EXPECT_EQ(nombres(), (QStringList{"Gama", "Beta", "Alfa"})) << "sorted by start hour without being asked again";

    QSignalSpy reinicios(&modelo_, &QAbstractItemModel::modelReset);
    QSignalSpy cambios(&modelo_, &QAbstractItemModel::dataChanged);
    QSignalSpy ordenes(&proxy_, &QAbstractItemModel::layoutChanged);
    r = recargar();
    EXPECT_FALSE(r.movidas);
    EXPECT_EQ(r.filas, 3);
    EXPECT_EQ(reinicios.count() + cambios.count() + ordenes.count(), 0);
    EXPECT_EQ(modelo_.ColumnasCambiadas(), 0u);

    sql("update br_control set status = 3, ncadvised = 'T' where service = 2");
    r = recargar();
    EXPECT_FALSE(r.movidas) << "the status is not in the sort by start hour";
    EXPECT_EQ(r.alertas, 1);
    EXPECT_EQ(reinicios.count(), 0);
    ASSERT_EQ(cambios.count(), 1);
    const QModelIndex desde = cambios.at(0).at(0).value<QModelIndex>();
    const QModelIndex hasta = cambios.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(modelo_.Servicio(desde.row()), 2);
    EXPECT_EQ(desde.row(), hasta.row()) << "only the changed row";
    EXPECT_EQ(texto(2), "\"Alfa\" Sin contacto en cliente \"Mar\"");
    EXPECT_EQ(modelo_.index(desde.row(), 0).data(TModeloServicios::RolIcono).toInt(), 3);
    EXPECT_EQ(texto(1), "\"Beta\" Iniciado y Ok en cliente \"Zoe\"");
    EXPECT_EQ(nombres(), (QStringList{"Gama", "Beta", "Alfa"}));
}

// A change of a sorted or filtered field, a new service and a gone one put
// the rows in place again, as a first load would.
TEST_F(ModeloServicios, CambiosQueMuevenFilas)
{
    KOR_A_MEDIODIA();
    servicio(1, "Beta", "Zoe", "06:00:00", 1, "Norte");
    servicio(2, "Alfa", "Mar", "07:00:00", 1, "Sur");
    servicio(3, "Gama", "Ana", "05:00:00", 3, "Norte");
    recargar();
    proxy_.EstablecerOrden(CamposOrdenServicios(2));   // calendar, mode, status, start
    EXPECT_EQ(nombres(), (QStringList{"Beta", "Alfa", "Gama"}));

    sql("update br_control set status = 0 where service = 2");
    RecargaServicios r = recargar();
    EXPECT_TRUE(r.movidas);
    EXPECT_EQ(nombres(), (QStringList{"Alfa", "Beta", "Gama"}));

    // The zone filter, then a service changes zone and another comes.
    proxy_.EstablecerOrden(CamposOrdenServicios(0));
    proxy_.EstablecerFiltro({QStringLiteral("rzone"), QStringLiteral("Norte")});
    EXPECT_EQ(nombres(), (QStringList{"Gama", "Beta"}));
    sql("update br_services set zone = 'Norte' where service = 2");
    r = recargar();
    EXPECT_TRUE(r.movidas);
    EXPECT_EQ(nombres(), (QStringList{"Gama", "Beta", "Alfa"}));
    EXPECT_EQ(r.filas, 3);
    EXPECT_EQ(r.alertas, 1) << "a filter counts the rows it shows";
    servicio(4, "Delta", "Eva", "04:00:00", 3, "Norte");
    QSignalSpy reinicios(&modelo_, &QAbstractItemModel::modelReset);
    r = recargar();
    EXPECT_EQ(reinicios.count(), 1);
    EXPECT_EQ(nombres(), (QStringList{"Delta", "Gama", "Beta", "Alfa"}));
    EXPECT_EQ(r.alertas, 2);
    sql("update br_services set bractive = 'F' where service = 3");
    r = recargar();
    EXPECT_EQ(nombres(), (QStringList{"Delta", "Beta", "Alfa"}));
    EXPECT_EQ(texto(3), "(no row)");
    EXPECT_EQ(r.alertas, 1);

    proxy_.EstablecerFiltro({});
    EXPECT_EQ(recargar().filas, 3);
    EXPECT_EQ(modelo_.Alertas(), 1);
}

// An empty branch code reads as a branch ("[]") and a null one as none:
// the change from one to the other is seen though both compare equal as
// texts. Texts padded with blanks sort as without them.
TEST_F(ModeloServicios, VacioYNuloSonDistintos)
{
    KOR_A_MEDIODIA();
    servicio(1, "Uno", "Cli", "06:00:00", 1);
    recargar();
    EXPECT_EQ(texto(1), "\"Uno\" Iniciado y Ok en cliente \"Cli\"");
    sql("update br_services set brcode = '' where service = 1");
    recargar();
    EXPECT_EQ(texto(1), "\"Uno\" Iniciado y Ok en cliente \"Cli []\"");
    sql("update br_services set brcode = null where service = 1");
    recargar();
    EXPECT_EQ(texto(1), "\"Uno\" Iniciado y Ok en cliente \"Cli\"");

    EXPECT_EQ(csComparar(QString("Ana  "), QString("Ana")), 0);
    EXPECT_EQ(csComparar(QString("Ana"), QString("Bea ")), -1);
    EXPECT_EQ(csComparar(QVariant(QMetaType(QMetaType::QString)), QString("")), -1) << "nulls first";
    EXPECT_EQ(csComparar(QVariant(10), QVariant(9)), 1);
    EXPECT_EQ(csComparar(QVariant(10), QVariant(9.5)), 1);
}

// The picture of a status comes from whoever shows the grid; without one the
// model gives none, and its index is always there.
TEST_F(ModeloServicios, ImagenDeLaVentana)
{
    KOR_A_MEDIODIA();
    servicio(1, "Uno", "Cli", "06:00:00", 3);
    recargar();
    const QModelIndex i = modelo_.index(0, 0);
    EXPECT_EQ(i.data(TModeloServicios::RolIcono).toInt(), 3);
    EXPECT_FALSE(i.data(Qt::DecorationRole).isValid());
    QList<int> pedidas;
    modelo_.EstablecerImagenes([&pedidas](int indice) {
        pedidas << indice;
        QPixmap p(16, 16);
        p.fill(Qt::red);
        return p;
    });
    EXPECT_EQ(i.data(Qt::DecorationRole).value<QPixmap>().size(), QSize(16, 16));
    EXPECT_EQ(pedidas, QList<int>{3});
    EXPECT_FALSE(modelo_.index(0, 1).data(Qt::DecorationRole).isValid());
}

}  // namespace

}  // namespace central
