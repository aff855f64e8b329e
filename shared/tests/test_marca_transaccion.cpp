// The oldest active transaction taken before a Transaccion begins is a round
// trip to the server: only connections whose readers ask for it pay it, and
// what they get is still a lower bound of the transactions active then.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(MarcaTransaccion, SoloLaPaganLasConexionesQueLaPidenYNoPasaDeNingunaActiva)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    const QString porRelevo = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta);
    const QString nombre = QStringLiteral("marca"), otro = QStringLiteral("marca-otra"), escritor = QStringLiteral("marca-escritor");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, porRelevo, error)) << error.toStdString();
    ASSERT_TRUE(AbrirConexionFB(otro, porRelevo, error)) << error.toStdString();
    ASSERT_TRUE(AbrirConexionFB(escritor, servidor.cadena(ruta), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        QSqlDatabase db2 = QSqlDatabase::database(otro, false);
        QSqlDatabase dbe = QSqlDatabase::database(escritor, false);
        const auto viajes = [&](QSqlDatabase d) {
            const long long antes = relevo.idasYVueltas();
            Transaccion t(d);
            t.confirmar();
            return relevo.idasYVueltas() - antes;
        };
        const long long sinMarca = viajes(db);
        EXPECT_EQ(viajes(db2), sinMarca);

        // The first ask finds none: the transaction began without it.
        {
            Transaccion t(db);
            EXPECT_FALSE(MarcaTransaccionAbierta(db).has_value());
            t.confirmar();
        }
        // From then on every transaction of that connection takes it, and no
        // transaction active when it began is older than the mark.
        Transaccion abierta(dbe);
        Ejecutar(dbe, QStringLiteral("update or insert into caps (id, datetime) values (0, current_timestamp)"));
        const qint64 activa = ValorUnico(dbe, QStringLiteral("select current_transaction from rdb$database")).toLongLong();
        {
            Transaccion t(db);
            const std::optional<qint64> marca = MarcaTransaccionAbierta(db);
            ASSERT_TRUE(marca.has_value());
            EXPECT_GT(*marca, 0);
            EXPECT_LE(*marca, activa);
            t.confirmar();
        }
        EXPECT_EQ(viajes(db), sinMarca + 1);
        // Another connection still pays nothing.
        EXPECT_EQ(viajes(db2), sinMarca);
    }
    prueba::CerrarConexiones({nombre, otro, escritor});
}

}  // namespace
