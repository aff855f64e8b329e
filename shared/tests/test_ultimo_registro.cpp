// The last record of a big list without reading the rows before it: its
// statement's order turned round, the first rows of that shown the other way
// round, are the statement's own last rows whatever the order (empty values,
// descending terms, a bound value, an expression), shown before their count
// comes from a thread of its own; a statement whose order cannot simply be
// turned round is read on to its end instead. The record viewer's "last
// record" and Ctrl+End go there, and "first record" back.
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_pequenos.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr int kClientes = 700;
constexpr int kCola = 100;

class UltimoRegistro : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        DialogosGuionados::instancia().limpiar();
        Transaccion t(db());
        // Repeated names and empty codes and dates, so that every order has
        // ties and empty values at one end.
        Ejecutar(db(), QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                      "insert into clients (code, name, zone, altcode, created) values "
                                      "(:i, 'Cliente ' || mod(:i, 23), mod(:i, 3), iif(mod(:i, 4) = 0, null, 'A' || mod(:i, 9)), "
                                      "iif(mod(:i, 5) = 0, null, dateadd(mod(:i, 11) day to date '2025-01-01'))); "
                                      "i = i + 1; end end")
                           .arg(kClientes));
        t.confirmar();
    }
    void TearDown() override
    {
        DialogosGuionados::instancia().limpiar();
        prueba::ConBaseDatos::TearDown();
    }
    // Every row of the statement, read from the top.
    QList<QVariantList> Todas(const QString& sql, const QVariantList& valores = {})
    {
        QList<QVariantList> r;
        QSqlQuery q = Ejecutar(db(), sql, valores);
        while (Siguiente(q)) {
            QVariantList f;
            for (int c = 0; c < q.record().count(); ++c)
                f << q.value(c);
            r << f;
        }
        return r;
    }
    static QList<QVariantList> Mostradas(const QAbstractItemModel& m)
    {
        QList<QVariantList> r;
        for (int i = 0; i < m.rowCount(); ++i) {
            QVariantList f;
            for (int c = 0; c < m.columnCount(); ++c)
                f << m.data(m.index(i, c));
            r << f;
        }
        return r;
    }
};

TEST_F(UltimoRegistro, LasUltimasFilasSonLasDeLaSentenciaEnCadaOrden)
{
    const struct {
        const char* sql;
        QVariantList valores;
    } casos[] = {
        {"select code, name from clients order by name, code", {}},
        {"select code, altcode from clients order by altcode, code", {}},
        {"select code, altcode from clients order by altcode desc, code desc", {}},
        {"select code, created from clients order by created nulls last, code", {}},
        {"select code, created from clients order by created desc nulls first, code", {}},
        {"select code, zone, name from clients\nwhere zone = ? and name <> 'order by x'\nORDER BY name DESC, code", {1}},
        {"select c.code, mod(c.code, 7) as resto from clients c order by 2, c.code", {}},
    };
    for (const auto& caso : casos) {
        const QString sql = QString::fromUtf8(caso.sql);
        SCOPED_TRACE(sql.toStdString());
        const QList<QVariantList> todas = Todas(sql, caso.valores);
        ASSERT_GT(todas.size(), 2 * kCola);
        TModeloPorPartes m;
        m.abrir(db(), sql, caso.valores);
        ASSERT_TRUE(m.abrirAlFinal(kCola));
        EXPECT_TRUE(m.enFinal());
        EXPECT_FALSE(m.canFetchMore());
        EXPECT_EQ(Mostradas(m), todas.mid(todas.size() - kCola));
        // The rows are there before their count, which comes through the loop.
        EXPECT_TRUE(m.contando());
        EXPECT_EQ(m.totalFilas(), -1);
        EXPECT_FALSE(m.headerData(0, Qt::Vertical).isValid());
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !m.contando(); }, 120000));
        EXPECT_TRUE(m.errorCuenta().isEmpty()) << m.errorCuenta().toStdString();
        EXPECT_EQ(m.totalFilas(), todas.size());
        EXPECT_EQ(m.primeraFila(), todas.size() - kCola);
        EXPECT_EQ(m.headerData(0, Qt::Vertical).toInt(), todas.size() - kCola + 1);
        // And back to the first rows.
        m.abrirAlPrincipio();
        EXPECT_FALSE(m.enFinal());
        ASSERT_GT(m.rowCount(), 0);
        EXPECT_EQ(Mostradas(m).first(), todas.first());
    }

    // Fewer rows than asked for are the whole statement: nothing to count.
    const QString pocas = QStringLiteral("select code, name from clients where code <= 40 order by name, code");
    const QList<QVariantList> todas = Todas(pocas);
    TModeloPorPartes m;
    m.abrir(db(), pocas);
    ASSERT_TRUE(m.abrirAlFinal(kCola));
    EXPECT_FALSE(m.contando());
    EXPECT_EQ(m.totalFilas(), 40);
    EXPECT_EQ(m.primeraFila(), 0);
    EXPECT_EQ(Mostradas(m), todas);
}

TEST_F(UltimoRegistro, LoQueNoSePuedeInvertirSeLeeHastaElFinal)
{
    // The order turned round, or nothing where that would not give the last rows.
    const struct {
        const char* sql;
        const char* invertida;   // nullptr: cannot
    } casos[] = {
        {"select * from t where x = 'a, b' order by a desc nulls first, b", "select * from t where x = 'a, b'\norder by a nulls last, b desc"},
        {"select * from t order by f(a, b) asc, \"Raro, si\"", "select * from t\norder by f(a, b) desc, \"Raro, si\" desc"},
        {"select * from t", nullptr},
        {"select * from t where x = 'order by a'", nullptr},
        {"select * from t where x in (select y from u order by y)", nullptr},
        {"select first 10 * from t order by a", nullptr},
        {"select * from t order by a rows 5", nullptr},
        {"select a from t union select a from u order by 1", nullptr},
        {"select * from t order by a -- the name", nullptr},
        {"select * from t where x = 'unclosed order by a", nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.sql);
        const std::optional<QString> r = OrdenInvertido(QString::fromUtf8(caso.sql));
        if (caso.invertida)
            EXPECT_EQ(r.value_or(QStringLiteral("(nothing)")).toStdString(), caso.invertida);
        else
            EXPECT_FALSE(r.has_value()) << r->toStdString();
    }

    // A list such a statement feeds is left as it was; the viewer reads it to its end.
    const QString sql = QStringLiteral("select code, name from clients");
    const QList<QVariantList> todas = Todas(sql);
    TModeloPorPartes m;
    m.abrir(db(), sql);
    const int leidas = m.rowCount();
    ASSERT_LT(leidas, kClientes);
    EXPECT_FALSE(m.abrirAlFinal());
    EXPECT_EQ(m.rowCount(), leidas);
    TFormVerRegistros f;
    f.setDs(&m);
    f.show();
    f.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
    EXPECT_FALSE(m.enFinal());
    EXPECT_EQ(m.rowCount(), kClientes);
    ASSERT_EQ(f.grid->currentIndex().row(), kClientes - 1);
    EXPECT_EQ(m.data(m.index(kClientes - 1, 0)), todas.last().first());
}

TEST_F(UltimoRegistro, ElVisorVaAlUltimoRegistroYVuelveAlPrimero)
{
    const QString sql = QStringLiteral("select code, name from clients order by name desc, code");
    const QList<QVariantList> todas = Todas(sql);
    TModeloPorPartes m;
    m.abrir(db(), sql);
    TFormVerRegistros f;
    f.setDs(&m);
    f.show();
    QCoreApplication::processEvents();
    const auto actual = [&] { return f.grid->currentIndex().isValid() ? m.data(m.index(f.grid->currentIndex().row(), 0)) : QVariant(); };

    // A count that comes after the viewer went back to the first record
    // changes nothing there.
    f.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
    ASSERT_TRUE(m.contando());
    f.findChild<QToolButton*>(QStringLiteral("nbFirst"))->click();
    EXPECT_FALSE(m.enFinal());
    EXPECT_FALSE(m.contando());
    prueba::EsperarConEventos([] { return false; }, 500);
    EXPECT_FALSE(m.enFinal());
    EXPECT_EQ(actual(), todas.first().first());
    EXPECT_TRUE(f.Label_pos->text().startsWith(QStringLiteral("1 de "))) << f.Label_pos->text().toStdString();

    f.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
    EXPECT_TRUE(m.enFinal());
    EXPECT_EQ(actual(), todas.last().first());
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("Contando los registros ..."));
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !m.contando(); }, 120000));
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("%1 de %1").arg(kClientes));
    // The record before it is the statement's too.
    f.findChild<QToolButton*>(QStringLiteral("nbPrior"))->click();
    EXPECT_EQ(actual(), todas.at(kClientes - 2).first());
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("%1 de %2").arg(kClientes - 1).arg(kClientes));

    // Going back past the last rows read reads the ones before them: the
    // previous record and the Up key each reach the statement's own.
    QToolButton* anterior = f.findChild<QToolButton*>(QStringLiteral("nbPrior"));
    for (int i = kClientes - 3; i >= kClientes - 250; --i) {
        anterior->click();
        ASSERT_EQ(actual(), todas.at(i).first()) << "record " << i + 1;
    }
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("%1 de %2").arg(kClientes - 249).arg(kClientes));
    f.grid->setCurrentIndex(m.index(0, 0));
    const int antes = m.primeraFila();
    ASSERT_GT(antes, 0);
    ASSERT_EQ(actual(), todas.at(antes).first());
    QKeyEvent arriba(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(f.grid, &arriba);
    EXPECT_EQ(actual(), todas.at(antes - 1).first());

    f.findChild<QToolButton*>(QStringLiteral("nbFirst"))->click();
    EXPECT_FALSE(m.enFinal());
    EXPECT_EQ(actual(), todas.first().first());
    EXPECT_TRUE(f.Label_pos->text().startsWith(QStringLiteral("1 de "))) << f.Label_pos->text().toStdString();

    // The keyboard's way to the end and back.
    for (const auto& [tecla, fila] : {std::pair{Qt::Key_End, kClientes - 1}, std::pair{Qt::Key_Home, 0}}) {
        QKeyEvent p(QEvent::KeyPress, tecla, Qt::ControlModifier);
        QCoreApplication::sendEvent(f.grid, &p);
        EXPECT_EQ(actual(), todas.at(fila).first());
    }
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

}  // namespace
