#include "shared/bd.h"
#include "shared/calendario.h"
#include "shared/calendario_bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

class GrabacionCalendario : public prueba::ConBaseDatos {
protected:
    // The stored days of one column and value, as "yyyy-MM-dd type name" lines in date order.
    QStringList Dias(const QString& condicion, const QVariantList& valores = {})
    {
        QStringList filas;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select cdate, type, name from calendar where ") + condicion +
                                         QStringLiteral(" order by cdate"), valores);
        while (Siguiente(q))
            filas << q.value(0).toDate().toString(Qt::ISODate) + QLatin1Char(' ') + q.value(1).toString() +
                         QLatin1Char(' ') + TextoBD(q.value(2));
        return filas;
    }
    void Fila(int anio, const QDate& d, int tipo, const QString& columna, const QVariant& valor, const QString& nombre)
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("insert into calendar (cyear, cdate, type, name, %1) values (?, ?, ?, ?, ?)").arg(columna),
                 {anio, d, tipo, nombre, valor});
        t.confirmar();
    }
};

TEST_F(GrabacionCalendario, ReemplazaElAnioDelPropietarioEnUnaTransaccion)
{
    // Days of other owners, of another year and of a higher level stay as they are.
    Fila(2016, QDate(2016, 1, 6), 5, QStringLiteral("worker"), 7, QStringLiteral("Antiguo"));
    Fila(2015, QDate(2015, 1, 6), 5, QStringLiteral("worker"), 7, QStringLiteral("Otro año"));
    Fila(2016, QDate(2016, 1, 6), 5, QStringLiteral("worker"), 8, QStringLiteral("Otro operario"));
    Fila(2016, QDate(2016, 1, 1), 1, QStringLiteral("nation"), QStringLiteral("ES"), QStringLiteral("Año nuevo"));

    // The days come from a planner's category: a comment entry alone is not a day.
    TdsPlanner mes;
    TdsPlanerCategorie& operario = mes.Categories().Add();
    operario.SetDates({QStringLiteral("01/01/2016"), QStringLiteral("15/03/2016"), QStringLiteral("15/03/2016=Fiesta local"),
                       QStringLiteral("20/03/2016=Solo comentario")});
    const QList<DiaCalendario> dias = DiasDeCategoria(operario);
    ASSERT_EQ(dias.size(), 2);

    const ResultadoGrabacionCalendario r = GrabarDiasCalendario(db(), 2016, QStringLiteral("worker"), 7, 5, dias);
    EXPECT_TRUE(r.correcto) << r.error.toStdString();
    EXPECT_EQ(r.grabados, 2);
    EXPECT_EQ(Dias(QStringLiteral("worker = 7 and cyear = 2016")),
              QStringList({QStringLiteral("2016-01-01 5 "), QStringLiteral("2016-03-15 5 Fiesta local")}));
    EXPECT_EQ(Dias(QStringLiteral("worker = 7 and cyear = 2015")), QStringList({QStringLiteral("2015-01-06 5 Otro año")}));
    EXPECT_EQ(Dias(QStringLiteral("worker = 8")), QStringList({QStringLiteral("2016-01-06 5 Otro operario")}));
    EXPECT_EQ(Dias(QStringLiteral("nation = 'ES'")), QStringList({QStringLiteral("2016-01-01 1 Año nuevo")}));
    // The rows start with the editor's defaults in the other owner columns.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from calendar where worker = 7 and cyear = 2016 "
                                              "and nation = '' and country = 0 and city = 0 and client = 0")).toInt(), 2);

    // The company level always writes 'T'.
    const ResultadoGrabacionCalendario e =
        GrabarDiasCalendario(db(), 2016, QStringLiteral("company"), QStringLiteral("'T'"), 4, {{QDate(2016, 8, 16), QString()}});
    EXPECT_TRUE(e.correcto) << e.error.toStdString();
    EXPECT_EQ(Dias(QStringLiteral("company = 'T'")), QStringList({QStringLiteral("2016-08-16 4 ")}));
}

TEST_F(GrabacionCalendario, UnaInsercionRechazadaDejaElCalendarioComoEstaba)
{
    Fila(2016, QDate(2016, 5, 2), 6, QStringLiteral("client"), 31, QStringLiteral("Guardado"));
    const QStringList antes = Dias(QStringLiteral("client = 31"));

    // The second day's name is longer than its column: the delete and the first insert go back too.
    const QList<DiaCalendario> dias = {{QDate(2016, 5, 3), QStringLiteral("Bien")},
                                       {QDate(2016, 5, 4), QString(61, QLatin1Char('x'))},
                                       {QDate(2016, 5, 5), QString()}};
    const ResultadoGrabacionCalendario r = GrabarDiasCalendario(db(), 2016, QStringLiteral("client"), 31, 6, dias);
    EXPECT_FALSE(r.correcto);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.grabados, 0);
    EXPECT_EQ(r.intentados, 3);
    EXPECT_EQ(AvisoGrabacionCalendario(r), QStringLiteral("Some dates could not be inserted or updated.\rSaved 0 of 3"));
    EXPECT_EQ(Dias(QStringLiteral("client = 31")), antes);

    // An owner column outside the six is refused before any SQL is built from it.
    const ResultadoGrabacionCalendario x =
        GrabarDiasCalendario(db(), 2016, QStringLiteral("client = 0 or 1"), 31, 6, {{QDate(2016, 5, 3), QString()}});
    EXPECT_FALSE(x.correcto);
    EXPECT_EQ(Dias(QStringLiteral("client = 31")), antes);
}
