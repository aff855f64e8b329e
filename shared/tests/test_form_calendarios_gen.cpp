/*
 * Drives the calendar chooser through its buttons and checks which editor each one opens, and with
 * what arguments. The fixture seeds a small geography and queues dialog scripts that record every
 * editor in a shared list instead of showing it, so the tests compare that list with the expected
 * rows. One test picks places in the combos; the other goes through the static company hooks,
 * which outlive a test and are therefore reset in TearDown.
 */
#include "shared/bd.h"
#include "shared/form_calendario.h"
#include "shared/form_calendarios_gen.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Nation ES, region 10, province 100, municipality 1000.
class SelectorCalendarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        DialogosGuionados::instancia().limpiar();
        // Parents go in before children, so every code a row refers to already exists.
        for (const char* sql : {"insert into nations (code, name) values ('ES', 'España')",
                                "insert into nations (code, name) values ('PT', 'Portugal')",
                                "insert into countries (code, nation, name) values (10, 'ES', 'Andalucía')",
                                "insert into states (code, country, name) values (100, 10, 'Sevilla')",
                                "insert into cities (code, state, name) values (1000, 100, 'Dos Hermanas')"})
            Ejecutar(db(), QString::fromUtf8(sql));
        // Each editor the chooser opens is recorded, not shown.
        DialogosGuionados::instancia().guiones = QList<std::function<int(QDialog&)>>(4, [this](QDialog& d) {
            // A reference cast throws std::bad_cast if the dialog is of another type, so an
            // unexpected dialog cannot be recorded as an editor.
            auto& e = dynamic_cast<TFormCalendario&>(d);
            abiertos_ << QStringList{e.campo, e.valor, QString::number(e.tipo), e.windowTitle()};
            return 0;
        });
    }
    void TearDown() override
    {
        // The queued scripts capture this fixture, so they must be gone before it is destroyed.
        DialogosGuionados::instancia().limpiar();
        // The hooks are static and the test's lambdas capture its locals by reference; left set,
        // they would dangle in later tests.
        TFormCalendariosGen::MunicipioEmpresa() = nullptr;
        TFormCalendariosGen::AbrirConfiguracionContratos() = nullptr;
        prueba::ConBaseDatos::TearDown();
    }
    void Pulsar(TFormCalendariosGen& f, const char* boton)
    {
        QTest::mouseClick(f.findChild<QPushButton*>(QString::fromLatin1(boton)), Qt::LeftButton);
    }
    // One row per opened editor, in click order: field, value, type number, window title.
    QList<QStringList> abiertos_;
};

TEST_F(SelectorCalendarios, AbreElEditorDelNivelElegido)
{
    TFormCalendariosGen f(db());
    f.show();
    Pulsar(f, "BNaciones");   // nothing chosen: nothing happens
    EXPECT_TRUE(abiertos_.isEmpty());

    TFormCalendariosGen::SeleccionarClave(f.combo_nacion, QStringLiteral("ES"));
    EXPECT_EQ(f.findChild<QPushButton*>(QStringLiteral("BNaciones"))->text(),
              QString::fromUtf8("Calendario nacional\r\n(España)"));
    TFormCalendariosGen::SeleccionarClave(f.combo_comunidad, 10);
    // The province is never selected here, yet the municipality must still be found by its key.
    TFormCalendariosGen::SeleccionarClave(f.combo_municipio, 1000);
    Pulsar(f, "BNaciones");
    Pulsar(f, "BComunidades");
    Pulsar(f, "BMunicipios");
    const QList<QStringList> esperado = {
        {"nation", "ES", "1", QString::fromUtf8("Calendario nacional - España")},
        {"country", "10", "2", QString::fromUtf8("Calendario por comunidades - Andalucía")},
        {"city", "1000", "3", QString::fromUtf8("Calendario por municipios - Dos Hermanas")},
    };
    EXPECT_EQ(abiertos_, esperado);

    // An invalid QVariant stands for no choice: the caption must lose the name in brackets.
    TFormCalendariosGen::SeleccionarClave(f.combo_nacion, QVariant());
    EXPECT_EQ(f.findChild<QPushButton*>(QStringLiteral("BNaciones"))->text(), QStringLiteral("Calendario nacional"));
}

TEST_F(SelectorCalendarios, EmpresaSinMunicipioAvisaYAbreTrasConfigurarla)
{
    int municipio = 0;
    int configuraciones = 0;
    // Captured by reference, so a later change to municipio is seen at the next click; 0 means not
    // configured.
    TFormCalendariosGen::MunicipioEmpresa() = [&] { return municipio; };
    TFormCalendariosGen::AbrirConfiguracionContratos() = [&] { ++configuraciones; };
    TFormCalendariosGen f(db());
    f.show();
    Pulsar(f, "BEmpresa");
    EXPECT_TRUE(abiertos_.isEmpty());
    // The configuration was opened once but municipio stayed 0, so no editor followed.
    EXPECT_EQ(configuraciones, 1);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(
        QStringLiteral("Para usar el calendario de empresa debe especificar")));

    // The user completes the configuration in the opened form: the calendar opens at once.
    TFormCalendariosGen::AbrirConfiguracionContratos() = [&] { ++configuraciones; municipio = 1000; };
    Pulsar(f, "BEmpresa");
    EXPECT_EQ(configuraciones, 2);
    ASSERT_EQ(abiertos_.size(), 1);
    EXPECT_EQ(abiertos_[0], (QStringList{"company", "'T'", "4", "Calendario de la empresa"}));
    // The combos now follow the company's municipality up the seeded chain: 1000, province 100,
    // region 10, ES.
    EXPECT_EQ(f.combo_nacion->currentData().toString(), QStringLiteral("ES"));
    EXPECT_EQ(f.combo_comunidad->currentData().toInt(), 10);
    EXPECT_EQ(f.combo_municipio->currentData().toInt(), 1000);

    // Drops the earlier warning, so the emptiness check covers only the next click.
    DialogosGuionados::instancia().mensajes.clear();
    Pulsar(f, "BEmpresa");   // already configured: no warning
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    EXPECT_EQ(abiertos_.size(), 2);
}
