// The writer of a capture's readings rows, on its own attachment beside the
// Qt connection of a real database.
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/escritor_lecturas.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

// Exercises EscritorLecturas, which stores reading rows in hcaps through its own attachment, while
// the tests look at the result through the program's connection. Rows given to Escribir stay
// pending in the writer's transaction until Confirmar makes them visible; Descartar, or destroying
// the writer, drops them. The tests cover updates of an existing row, refused rows, refused
// commits and a database that cannot be opened. Schema changes are committed through ddl before
// the writer is created, so that its attachment meets them.
class EscritorBD : public prueba::ConBaseDatos {
protected:
    // Counts through the program's connection, so rows the writer has not committed do not show.
    int filas(const QString& series)
    {
        return ValorUnico(db(), QStringLiteral("select count(*) from hcaps where series = ?"), {series}).toInt();
    }
    // The local time is the GMT one plus 7200 seconds, in step with utc = 2. The rcs of order 1 is
    // 40001, above what a signed 16-bit number holds, and comments stays null unless the test sets
    // it.
    static FilaLectura fila(const QString& series, int orden, const QDateTime& gmt, qint64 boton)
    {
        FilaLectura f;
        f.id = 0;
        f.series = series;
        f.reader = 3;
        f.datetime = gmt;
        f.rorder = orden;
        f.utc = 2;
        f.localdatetime = SumarSegundos(gmt, 2 * 3600);
        f.button = boton;
        f.rcs = 40000 + orden;
        return f;
    }
    void ddl(const QString& sql)
    {
        Transaccion t(db());
        Ejecutar(db(), sql);
        t.confirmar();
    }
};

namespace {
// Two seconds later it is 01:00:00.125 GMT, the hour at which European clocks go forward that day,
// and the 125 ms show whether fractions survive storage.
const QDateTime escritor_kGmt = FechaHora(QDate(2024, 3, 31), QTime(0, 59, 58, 125));
}  // namespace

TEST_F(EscritorBD, FilasConSusValoresVisiblesAlConfirmar)
{
    EscritorLecturas e(DestinoDeConexion(db()));
    QString error;
    // 5000000000 does not fit in 32 bits, so a narrower column or parameter would spoil it.
    FilaLectura a = fila(QStringLiteral("ÑÚ1"), 1, escritor_kGmt, 5000000000LL);
    FilaLectura b = fila(QStringLiteral("ÑÚ1"), 2, SumarSegundos(escritor_kGmt, 2), 17);
    b.comments = QStringLiteral("3");
    ASSERT_TRUE(e.Escribir(a, error)) << error.toStdString();
    ASSERT_TRUE(e.Escribir(b, error)) << error.toStdString();
    EXPECT_EQ(e.Pendientes(), 2);
    // Nothing is visible to the program's connection before the commit.
    EXPECT_EQ(filas(QStringLiteral("ÑÚ1")), 0);
    ASSERT_TRUE(e.Confirmar(error)) << error.toStdString();
    EXPECT_EQ(e.Pendientes(), 0);

    QSqlQuery q = Ejecutar(db(),
                           QStringLiteral("select id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments "
                                          "from hcaps where series = ? order by rorder"),
                           {QStringLiteral("ÑÚ1")});
    for (const FilaLectura* f : {&a, &b}) {
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(0).toLongLong(), 0);
        EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("ÑÚ1"));
        EXPECT_EQ(q.value(2).toInt(), 3);
        EXPECT_EQ(FechaHoraBD(q.value(3)), f->datetime);
        EXPECT_EQ(q.value(4).toInt(), f->rorder);
        EXPECT_EQ(q.value(5).toInt(), 2);
        EXPECT_EQ(FechaHoraBD(q.value(6)), f->localdatetime);
        EXPECT_EQ(q.value(7).toLongLong(), f->button);
        EXPECT_EQ(TextoBD(q.value(8)), QStringLiteral("F"));
        EXPECT_EQ(q.value(9).toInt(), f->rcs);
        // Row a has no comment and must be stored as NULL, not as empty text; row b carries "3".
        EXPECT_EQ(q.value(10).isNull(), f->comments.isNull());
        EXPECT_EQ(TextoBD(q.value(10)), f->comments);
    }
    EXPECT_FALSE(Siguiente(q));
}

TEST_F(EscritorBD, MismaClaveActualizaSuFila)
{
    EscritorLecturas e(DestinoDeConexion(db()));
    QString error;
    FilaLectura f = fila(QStringLiteral("K1"), 1, escritor_kGmt, 10);
    f.comments = QStringLiteral("7");
    ASSERT_TRUE(e.Escribir(f, error));
    ASSERT_TRUE(e.Confirmar(error));
    // Written again (a new capture of the same memory), without status: one
    // row, its values new, its comment kept.
    f.comments = QString();
    f.button = 11;
    // The first write meets the committed row, the second the one just updated in the same open
    // transaction; both must update and not insert.
    ASSERT_TRUE(e.Escribir(f, error));
    ASSERT_TRUE(e.Escribir(f, error));
    ASSERT_TRUE(e.Confirmar(error));
    EXPECT_EQ(filas(QStringLiteral("K1")), 1);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select button from hcaps where series = 'K1'")).toLongLong(), 11);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select comments from hcaps where series = 'K1'"))), QStringLiteral("7"));
}

TEST_F(EscritorBD, FilaRechazadaSoloPierdeEsa)
{
    // Gives the test a row the database refuses while its neighbours are accepted: button 666.
    ddl(QStringLiteral("alter table hcaps add constraint ck_prueba_escritor check (button <> 666)"));
    EscritorLecturas e(DestinoDeConexion(db()));
    QString error;
    ASSERT_TRUE(e.Escribir(fila(QStringLiteral("R1"), 1, escritor_kGmt, 1), error));
    EXPECT_FALSE(e.Escribir(fila(QStringLiteral("R1"), 2, SumarSegundos(escritor_kGmt, 60), 666), error));
    EXPECT_TRUE(error.contains(QStringLiteral("CK_PRUEBA_ESCRITOR"), Qt::CaseInsensitive)) << error.toStdString();
    // Emptied so that the next check proves the second refusal set its own text.
    error.clear();
    EXPECT_FALSE(e.Escribir(fila(QStringLiteral("DEMASIADO"), 3, escritor_kGmt, 1), error));   // longer than the column
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(e.Escribir(fila(QStringLiteral("R1"), 4, SumarSegundos(escritor_kGmt, 120), 4), error));
    // Orders 1 and 4 count; the refused 2 and 3 do not, and neither refusal undid order 1.
    EXPECT_EQ(e.Pendientes(), 2);
    ASSERT_TRUE(e.Confirmar(error)) << error.toStdString();
    QList<int> ordenes;
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select rorder from hcaps where series = 'R1' order by rorder"));
    while (Siguiente(q))
        ordenes << q.value(0).toInt();
    EXPECT_EQ(ordenes, (QList<int>{1, 4}));
}

TEST_F(EscritorBD, LoNoConfirmadoSeDeshace)
{
    QString error;
    {
        EscritorLecturas e(DestinoDeConexion(db()));
        ASSERT_TRUE(e.Escribir(fila(QStringLiteral("D1"), 1, escritor_kGmt, 1), error));
        ASSERT_TRUE(e.Escribir(fila(QStringLiteral("D1"), 2, escritor_kGmt, 1), error));
        // Drops orders 1 and 2, and the same writer then goes on to commit order 3.
        e.Descartar();
        EXPECT_EQ(e.Pendientes(), 0);
        ASSERT_TRUE(e.Escribir(fila(QStringLiteral("D1"), 3, escritor_kGmt, 1), error));
        ASSERT_TRUE(e.Confirmar(error));
        ASSERT_TRUE(e.Escribir(fila(QStringLiteral("D1"), 4, escritor_kGmt, 1), error));
        // Destroyed without a commit: row 4 goes.
    }
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select list(rorder) from hcaps where series = 'D1'")).toString(), QStringLiteral("3"));
}

TEST_F(EscritorBD, CommitRechazadoNoDejaNada)
{
    ddl(QStringLiteral("create exception e_prueba_commit 'commit refused'"));
    // A database trigger that runs at commit, so both rows are accepted by Escribir and the
    // failure appears in Confirmar. It raises when a row with button 999 is there.
    ddl(QStringLiteral("create trigger t_prueba_commit on transaction commit as begin "
                       "if (exists(select 1 from hcaps where button = 999)) then exception e_prueba_commit; end"));
    EscritorLecturas e(DestinoDeConexion(db()));
    QString error;
    ASSERT_TRUE(e.Escribir(fila(QStringLiteral("C1"), 1, escritor_kGmt, 1), error));
    ASSERT_TRUE(e.Escribir(fila(QStringLiteral("C1"), 2, escritor_kGmt, 999), error));
    EXPECT_FALSE(e.Confirmar(error));
    EXPECT_TRUE(error.contains(QStringLiteral("commit refused"))) << error.toStdString();
    // Order 1 was valid but shared the transaction, so it goes too.
    EXPECT_EQ(filas(QStringLiteral("C1")), 0);
    // The writer goes on with a new transaction.
    ASSERT_TRUE(e.Escribir(fila(QStringLiteral("C1"), 3, escritor_kGmt, 1), error));
    ASSERT_TRUE(e.Confirmar(error)) << error.toStdString();
    // One row, order 3: the rows of the failed commit are not written again.
    EXPECT_EQ(filas(QStringLiteral("C1")), 1);
}

// The engine of the tests reads the firebird.conf the programs write: the
// page cache of each attachment is its DefaultDbCachePages.
TEST_F(EscritorBD, MotorConLaCacheDePaginasDeSuConfiguracion)
{
    // The page count below holds just for the settings the program writes, so the test is skipped
    // unless the file matches them byte for byte.
    QFile conf(qEnvironmentVariable("FIREBIRD") + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::ReadOnly) || conf.readAll() != ConfiguracionMotorFirebird())
        GTEST_SKIP() << "FIREBIRD names a folder of other settings";
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select mon$page_buffers from mon$database")).toInt(), 2048);
}

TEST_F(EscritorBD, BaseQueNoSeAbreDaSuError)
{
    DestinoEscritor d = DestinoDeConexion(db());
    d.ruta = tmp_.path() + QStringLiteral("/no-existe.fdb");
    // The constructor reports nothing; the bad path shows at the first Escribir, through its
    // result and the error text.
    EscritorLecturas e(d);
    QString error;
    EXPECT_FALSE(e.Escribir(fila(QStringLiteral("X1"), 1, escritor_kGmt, 1), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(e.Pendientes(), 0);
    // With no row pending, a commit has nothing to do and succeeds even though the database never
    // opened.
    EXPECT_TRUE(e.Confirmar(error));
}
