// The procedure's rows read on a thread of their own must be the rows read on
// the caller's connection, in the same order, and leaving early must not hang.
#include "kormant/presence/lector_regs4pc.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

namespace aw = analisis_presencia_walk;

QString TextoFilaLector(const aw::FilaRegs4pc& f)
{
    return QStringList{QString::number(f.reader), QString::number(f.worker), f.fecha.toString(Qt::ISODate),
                       f.hora.toString(QStringLiteral("HH:mm:ss.zzz")), QString::number(f.rorder), QString::number(f.turn),
                       QString::number(f.cut), QString(f.rtype), QString::number(f.button), QString::number(f.client),
                       QString::number(f.service), QString::number(f.interval, 'f', 9), QString::number(f.prevcli),
                       f.comments, f.man ? QStringLiteral("T") : QStringLiteral("F"), f.workername, f.clientname}
        .join(QLatin1Char('|'));
}

class LectorRegs4pc : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        prueba::OpcionesDatosPresencia o;
        o.operarios = 6;
        o.clientes = 8;
        o.dias = 3;
        o.visitasPorDia = 5;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error)) << error.toStdString();
        desde_ = QDateTime(d_.desde, QTime(0, 0));
        hasta_ = QDateTime(d_.hasta, QTime(23, 59, 59));
    }
    QStringList Filas(bool enParalelo, bool* paralelo = nullptr)
    {
        TLectorRegs4pc l(db(), desde_, hasta_, 0, enParalelo);
        if (paralelo)
            *paralelo = l.EnParalelo();
        QStringList filas;
        aw::FilaRegs4pc f;
        while (l.Siguiente(f))
            filas << TextoFilaLector(f);
        return filas;
    }
    prueba::DatosPresencia d_;
    QDateTime desde_, hasta_;
};

TEST_F(LectorRegs4pc, EnSuHiloDaLasMismasFilasQueEnLaConexionDelLlamador)
{
    bool paralelo = false;
    const QStringList hilo = Filas(true, &paralelo);
    EXPECT_TRUE(paralelo);
    const QStringList directo = Filas(false);
    ASSERT_GT(directo.size(), 50);
    EXPECT_EQ(hilo, directo);
}

class LectorRegs4pcGrande : public prueba::ConBaseDatos {};

TEST_F(LectorRegs4pcGrande, DejarDeLeerAntesDelFinNoBloquea)
{
    // Far more rows than the reader may hold ahead: it must be waiting for
    // room when the reader goes away.
    prueba::OpcionesDatosPresencia o;
    o.semilla = 7;
    o.operarios = 50;
    o.clientes = 20;
    o.dias = 30;
    o.lecturasObjetivo = 60000;
    prueba::DatosPresencia d;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d, error)) << error.toStdString();
    {
        TLectorRegs4pc l(db(), QDateTime(d.desde, QTime(0, 0)), QDateTime(d.hasta, QTime(23, 59, 59)), 0);
        aw::FilaRegs4pc f;
        ASSERT_TRUE(l.Siguiente(f));
    }
    // The connection is still usable, and the reader's own one is gone.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from rdb$database")).toInt(), 1);
    for (const QString& n : QSqlDatabase::connectionNames())
        EXPECT_FALSE(n.startsWith(QStringLiteral("lector-filas-"))) << n.toStdString();
}

// The walk keeps its statement open for as long as the analysis runs: it
// reads in a reader's transaction (read only, read committed), on its own
// connection or on the caller's, which holds back nothing on the server.
class LectorFilas : public prueba::ConBaseDatos {};

TEST_F(LectorFilas, LeeEnUnaTransaccionDeLector)
{
    const QString sql = QStringLiteral("select rdb$get_context('SYSTEM', 'ISOLATION_LEVEL'), t.mon$read_only\n"
                                       "from mon$transactions t where t.mon$transaction_id = current_transaction");
    for (const bool enParalelo : {true, false}) {
        SCOPED_TRACE(enParalelo ? "en su hilo" : "en la conexión del llamador");
        TLectorFilasHilo<QString> l(db(), sql, {}, [](const QSqlRecord&) -> TLectorFilasHilo<QString>::Conversor {
            return [](const QSqlQuery& q, QString& f) { f = TextoBD(q.value(0)) + QLatin1Char('|') + q.value(1).toString(); };
        }, enParalelo);
        EXPECT_EQ(l.EnParalelo(), enParalelo);
        QString f;
        ASSERT_TRUE(l.Siguiente(f));
        EXPECT_EQ(f.toStdString(), "READ COMMITTED|1");
    }
}

TEST_F(LectorRegs4pc, UnPeriodoSinLecturasNoDaFilas)
{
    TLectorRegs4pc l(db(), QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QDateTime(QDate(2001, 1, 2), QTime(0, 0)), 0);
    aw::FilaRegs4pc f;
    EXPECT_FALSE(l.Siguiente(f));
}

}  // namespace
