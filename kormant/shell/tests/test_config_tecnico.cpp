// The technician pages of the configuration form: hidden behind the access
// code, the readers of the installation on their first page.
#include "kormant/readers/form_buscar_udp.h"
#include "kormant/shell/config_tecnico.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/tests/fixture_shell.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>

namespace {
class PaginasTecnico : public PruebaShell {
protected:
    void TearDown() override
    {
        // clave_tecnico outlives the test, which swaps it for one that answers true, so the real
        // question is put back here for whatever runs next.
        clave_tecnico = [] { return ClaveOlvidada(); };
        PruebaShell::TearDown();
    }
};

TEST_F(PaginasTecnico, ClaveYLectores)
{
    QSqlQuery q(db());
    ASSERT_TRUE(q.exec("insert into readers (series, code, name, type, lastcap) values ('AB12', 7, 'Orva portería', 'V5', "
                       "'2024-03-05 08:09:00')"));
    CrearFormularioConfig(nullptr);
    QTabWidget* tecnico = PaginasMantenimiento(*Formconfig);
    ASSERT_NE(tecnico, nullptr);
    // The form is never shown in this test, so isVisible would be false in any case; isHidden
    // tells whether the tabs themselves were hidden.
    EXPECT_TRUE(tecnico->isHidden());
    QStringList titulos;
    for (int i = 0; i < tecnico->count(); ++i)
        titulos << tecnico->tabText(i);
    EXPECT_EQ(titulos, (QStringList{"Lectores", "Ficheros", "Comandos SQL y tablas"}));
    auto* boton = Formconfig->findChild<QPushButton*>(QStringLiteral("BMantenimiento"));
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(boton->text(), "Acceder a mantenimiento");

    // A wrong code keeps them hidden (through the real question: a wrong answer).
    DialogosGuionados::instancia().guiones << [](QDialog& d) {
        // The script stands in for the user: it fills the answer field, if the dialog has one, and
        // accepts.
        if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("respuesta")))
            e->setText(QStringLiteral("no-es-la-clave"));
        return int(QDialog::Accepted);
    };
    boton->click();
    EXPECT_TRUE(tecnico->isHidden());
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), "Clave RTC no válida.");

    // The right code shows them on "Lectores" with the readers.
    clave_tecnico = [] { return true; };
    // The form goes to its last page first, because a change to another page hides the tabs, as
    // the end of the test checks.
    Formconfig->paginas->setCurrentIndex(Formconfig->paginas->count() - 1);
    // Starting from the third tab makes the later index 0 prove that the button itself goes back
    // to the first.
    tecnico->setCurrentIndex(2);
    boton->click();
    EXPECT_FALSE(tecnico->isHidden());
    EXPECT_EQ(tecnico->currentIndex(), 0);
    auto* grid = tecnico->findChild<QTableView*>(QStringLiteral("DBGrid2"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel* m = grid->model();
    ASSERT_EQ(m->rowCount(), 1);
    // Columns are found by their header in lower case, whatever their order; a column not found
    // stays at -1 and stops the test below.
    int colNombre = -1, colUltima = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        const QString h = m->headerData(c, Qt::Horizontal).toString().toLower();
        if (h == QLatin1String("name"))
            colNombre = c;
        if (h == QLatin1String("lastcap"))
            colUltima = c;
    }
    ASSERT_GE(colNombre, 0);
    ASSERT_GE(colUltima, 0);
    EXPECT_EQ(m->index(0, colNombre).data().toString(), "Orva portería");
    // The stored 2024-03-05 08:09:00 is shown day first, with a two-digit year and no seconds.
    EXPECT_EQ(m->index(0, colUltima).data().toString(), "05/03/24 08:09");
    for (const char* b : {"BFormat_Lector", "BReinicModuloBT", "BBootLoader"})
        EXPECT_NE(tecnico->findChild<QPushButton*>(QLatin1String(b)), nullptr) << b;

    // Another page of the form hides them.
    Formconfig->paginas->setCurrentIndex(0);
    EXPECT_TRUE(tecnico->isHidden());
}

TEST_F(PaginasTecnico, GestionarFichadoresDeRed)
{
    CrearFormularioConfig(nullptr);
    auto* boton = Formconfig->findChild<QPushButton*>(QStringLiteral("BEthernet"));
    ASSERT_NE(boton, nullptr);
    EXPECT_TRUE(boton->isEnabled());
    QString cerrar;
    bool seleccionarOculto = false;
    dialogos().guiones << [&](QDialog& d) {
        // With a dialog of another type the cast gives null, both captured values keep their
        // defaults and the two checks after the click fail.
        auto* f = dynamic_cast<TFormBuscarUDP*>(&d);
        if (f) {
            cerrar = f->BCancelar->text();
            seleccionarOculto = f->BAceptar->isHidden();
        }
        return int(QDialog::Rejected);
    };
    boton->click();
    EXPECT_EQ(cerrar, "Cerrar");
    EXPECT_TRUE(seleccionarOculto);
}
}  // namespace
