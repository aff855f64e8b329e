/*
 * Drives the calendar editor with simulated clicks against a test database and compares what the
 * months show with the rows of the calendar table. The fixture stores one client's places and
 * holidays, and its helpers open the form on that client's 2016 and read back the client's days.
 * Marks live on the month planners until they are saved by the button, a change of year or a
 * confirmed close. The tests follow that path and then the refused save, where the stored days
 * must stay as they were.
 */
#include "shared/bd.h"
#include "shared/calendario.h"
#include "shared/estado.h"
#include "shared/form_calendario.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

// Nation ES, region 10, province 100, municipality 1000; client 1 lives there. Days of 2016 at
// every level that complements the client, one of another municipality and one of 2015.
class EditorCalendario : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        // The base goes first because it provides db(). The global settings are copied so that
        // TearDown can put them back whatever the form does to them.
        prueba::ConBaseDatos::SetUp();
        guardado_ = ajustes;
        DialogosGuionados::instancia().limpiar();
        Transaccion t(db());
        for (const char* sql : {
                 "insert into nations (code, name) values ('ES', 'España')",
                 "insert into countries (code, nation, name) values (10, 'ES', 'Andalucía')",
                 "insert into states (code, country, name) values (100, 10, 'Sevilla')",
                 "insert into cities (code, state, name) values (1000, 100, 'Dos Hermanas')",
                 "insert into clients (code, name, disabled, citycode) values (1, 'Bar Pepe', 'F', 1000)",
                 "insert into calendar (cyear, cdate, type, name, nation) values (2016, '2016-01-01', 1, 'Año nuevo', 'ES')",
                 "insert into calendar (cyear, cdate, type, name, country) values (2016, '2016-02-29', 2, NULL, 10)",
                 "insert into calendar (cyear, cdate, type, name, city) values (2016, '2016-09-08', 3, '', 1000)",
                 "insert into calendar (cyear, cdate, type, name, city) values (2016, '2016-09-09', 3, 'Otro', 2000)",
                 "insert into calendar (cyear, cdate, type, name, nation) values (2015, '2015-01-06', 1, 'Reyes', 'ES')",
                 "insert into calendar (cyear, cdate, type, name, client) values (2016, '2016-05-02', 6, 'Propio', 1)",
             })
            Ejecutar(db(), QString::fromUtf8(sql));
        t.confirmar();
    }
    void TearDown() override
    {
        ajustes = guardado_;
        DialogosGuionados::instancia().limpiar();
        prueba::ConBaseDatos::TearDown();
    }
    std::unique_ptr<TFormCalendario> Abrir()
    {
        auto f = std::make_unique<TFormCalendario>(db());
        // The field, its value and the type say whose days are edited and at which level; they are
        // set before the form is shown and the year loaded.
        f->campo = QStringLiteral("client");
        f->valor = QStringLiteral("1");
        f->tipo = 6;
        f->show();
        f->MostrarAnho(2016);
        return f;
    }
    QStringList DiasCliente()
    {
        QStringList filas;
        // The query has no year filter, so days saved under different years are counted together.
        // Each entry reads "date type name", and a day without a name ends in a space.
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select cdate, type, name from calendar where client = 1 order by cdate"));
        while (Siguiente(q))
            filas << q.value(0).toDate().toString(Qt::ISODate) + QLatin1Char(' ') + q.value(1).toString() +
                         QLatin1Char(' ') + TextoBD(q.value(2));
        return filas;
    }
    AjustesCompartidos guardado_;
};

TEST_F(EditorCalendario, ClienteConNivelesGeneralesGrabaYRecarga)
{
    auto f = Abrir();
    TdsPlanner* enero = f->Mes(1);
    // A level's type number is also its index in the categories, with index 0 taken by "unusable".
    // Type 6 is therefore Categories()[6], the active one.
    ASSERT_EQ(enero->Categories().Count(), 7) << "'unusable' and the six levels";
    EXPECT_EQ(enero->Categories()[0].Name(), QStringLiteral("unusable"));
    EXPECT_EQ(enero->ActiveCategorie(), 6);
    EXPECT_EQ(enero->Date(), QDate(2016, 1, 1));
    EXPECT_EQ(f->Mes(12)->Date(), QDate(2016, 12, 1));

    // The general levels of the client's municipality, each at its index; not other places or years.
    EXPECT_EQ(enero->GetDateCategorie(QDate(2016, 1, 1)), &enero->Categories()[1]);
    EXPECT_EQ(f->Mes(2)->GetDateCategorie(QDate(2016, 2, 29)), &f->Mes(2)->Categories()[2]);
    EXPECT_EQ(f->Mes(9)->GetDateCategorie(QDate(2016, 9, 8)), &f->Mes(9)->Categories()[3]);
    EXPECT_EQ(f->Mes(9)->GetDateCategorie(QDate(2016, 9, 9)), nullptr);
    EXPECT_EQ(f->Mes(5)->Categories()[6].Comentario(QDate(2016, 5, 2)), QStringLiteral("Propio"));
    // Only days of the edited level are counted: 2 May is, the three general ones are not.
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("Label_cuantos"))->text(), QStringLiteral("1 días seleccionados"));
    // The legend takes caltypes' Windows colours (0x00BBGGRR) as they are meant.
    const QVariant color = ValorUnico(db(), QStringLiteral("select color from caltypes where code = 6"));
    const qint64 c = color.toLongLong();
    // The lowest byte is red, the reverse of the usual RGB order: 0x0000FF must give pure red,
    // QColor(255, 0, 0).
    EXPECT_EQ(enero->Categories()[6].Color(), QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));

    // Without the general calendars only the client's own days remain.
    QTest::mouseClick(f->findChild<QCheckBox*>(QStringLiteral("Check_superiores")), Qt::LeftButton);
    EXPECT_EQ(enero->GetDateCategorie(QDate(2016, 1, 1)), nullptr);
    QTest::mouseClick(f->findChild<QCheckBox*>(QStringLiteral("Check_superiores")), Qt::LeftButton);
    EXPECT_NE(enero->GetDateCategorie(QDate(2016, 1, 1)), nullptr);

    // Shift-clicking the national holiday makes it a client day on screen.
    QTest::mouseClick(enero, Qt::LeftButton, Qt::ShiftModifier, enero->RectanguloCelda(QDate(2016, 1, 1)).center());
    // The day is now in both the national and the client level, and the client's is the one shown.
    EXPECT_EQ(enero->GetDateCategorie(QDate(2016, 1, 1)), &enero->Categories()[6]);
    EXPECT_TRUE(f->Modificado());
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("Label_cuantos"))->text(), QStringLiteral("2 días seleccionados"));
    // A plain click only tells how to mark.
    QTest::mouseClick(enero, Qt::LeftButton, {}, enero->RectanguloCelda(QDate(2016, 1, 12)).center());
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(QStringLiteral("Para seleccionarlos, mantenga pulsada la tecla \"MAYS\"")));
    EXPECT_EQ(enero->GetDateCategorie(QDate(2016, 1, 12)), nullptr);

    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("BGrabar")), Qt::LeftButton);
    EXPECT_FALSE(f->Modificado());
    // The new day is stored with type 6 and no name: the holiday's "Año nuevo" is not copied to
    // the client's row.
    EXPECT_EQ(DiasCliente(), QStringList({QStringLiteral("2016-01-01 6 "), QStringLiteral("2016-05-02 6 Propio")}));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from calendar where nation = 'ES' and cyear = 2016")).toInt(), 1)
        << "the national row stays";

    // Reopened, the marks come back.
    f.reset();
    auto g = Abrir();
    EXPECT_TRUE(g->Mes(1)->Categories()[6].EsMiembro(QDate(2016, 1, 1)));
    EXPECT_TRUE(g->Mes(1)->Categories()[1].EsMiembro(QDate(2016, 1, 1))) << "both levels hold it again";
    EXPECT_EQ(g->ContarDiasCategoria(), 2);

    // Changing the year with unsaved marks saves them under their own year first.
    g->Mes(3)->SelectDeselectDate(QDate(2016, 3, 19));
    // One day is marked by a direct call and the other by a real Shift-click, and both must be
    // saved.
    QTest::mouseClick(g->Mes(3), Qt::LeftButton, Qt::ShiftModifier, g->Mes(3)->RectanguloCelda(QDate(2016, 3, 20)).center());
    ASSERT_TRUE(g->Modificado());
    g->findChild<QSpinBox*>(QStringLiteral("anho"))->setValue(2017);
    EXPECT_EQ(g->AnhoMostrado(), 2017);
    EXPECT_EQ(g->Mes(1)->Date(), QDate(2017, 1, 1));
    // Two days from before and two from March make four. The count of 0 after it belongs to 2017,
    // which has no client days yet.
    EXPECT_EQ(DiasCliente().size(), 4);
    EXPECT_EQ(g->ContarDiasCategoria(), 0);

    // Closing with unsaved marks asks, and Yes saves them.
    g->Mes(4)->SelectDeselectDate(QDate(2017, 4, 14));
    QTest::mouseClick(g->Mes(4), Qt::LeftButton, Qt::ShiftModifier, g->Mes(4)->RectanguloCelda(QDate(2017, 4, 13)).center());
    // The answer has to be queued before close(), because the question is asked inside that call.
    // 6 is the Yes button and 7, used in the next test, is No.
    DialogosGuionados::instancia().respuestas = {6};
    g->close();
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), QStringLiteral("¿Guardar cambios?"));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from calendar where client = 1 and cyear = 2017")).toInt(), 2);
}

TEST_F(EditorCalendario, UnaInsercionRechazadaDejaElCalendarioGuardado)
{
    auto f = Abrir();
    const QStringList antes = DiasCliente();
    TdsPlanner* junio = f->Mes(6);
    junio->SelectDeselectDate(QDate(2016, 6, 10));
    // The comment is one x repeated 61 times, so the database refuses this row, while 11 June
    // would be accepted on its own.
    junio->CommentDate(QDate(2016, 6, 10), QString(61, QLatin1Char('x')));   // longer than the column
    junio->SelectDeselectDate(QDate(2016, 6, 11));
    f->Mes(5)->SelectDeselectDate(QDate(2016, 5, 2));   // removes the stored day on screen

    EXPECT_FALSE(f->GrabarCalendario());
    // The save is all or nothing: neither the valid 11 June nor the removal of 2 May may reach the
    // table once one insertion has failed.
    EXPECT_EQ(DiasCliente(), antes);
    // The 2 counts the marks to be saved, 10 and 11 June; the removed day is not among them.
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
              QStringLiteral("Some dates could not be inserted or updated.\rSaved 0 of 2"));

    // "¿Está seguro?" answered No keeps the marks; Yes empties the edited level only.
    DialogosGuionados::instancia().respuestas = {7};
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("BLimpiar")), Qt::LeftButton);
    // The two June marks are still on screen after the failed save, so nothing the user entered is
    // lost.
    EXPECT_EQ(f->ContarDiasCategoria(), 2);
    DialogosGuionados::instancia().respuestas = {6};
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("BLimpiar")), Qt::LeftButton);
    EXPECT_EQ(f->ContarDiasCategoria(), 0);
    // New Year's Day belongs to the national level, so clearing the client's must leave it in
    // place.
    EXPECT_NE(f->Mes(1)->GetDateCategorie(QDate(2016, 1, 1)), nullptr);
}
