/*
 * Checks that the calendar button of the configuration form stays disabled until a city is chosen
 * and then calls the calendariosGenerales hook, which is replaced here by a recorder of the chosen
 * city's code.
 */
#include "kormant/core/ventanas.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/tests/fixture_shell.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

class ConfigCalendarios : public PruebaShell {};

TEST_F(ConfigCalendarios, ElBotonDeCalendariosAbreElSelectorConUnMunicipioElegido)
{
    sql(QStringLiteral("insert into nations (code, name) values ('ES', 'España')"));
    sql(QStringLiteral("insert into countries (code, nation, name) values (10, 'ES', 'Andalucía')"));
    sql(QStringLiteral("insert into states (code, country, name) values (100, 10, 'Sevilla')"));
    sql(QStringLiteral("insert into cities (code, state, name) values (1000, 100, 'Dos Hermanas')"));
    QList<int> abiertos;
    // The hook reads the city from the settings when it is called, so a recorded 1000 also proves
    // that the choice had reached them before the click.
    Ventanas().calendariosGenerales = [&abiertos] { abiertos << Configuracion().combo_municipio; };
    CrearFormularioConfig(nullptr);
    Formconfig->show();   // the lists are filled on showing
    auto* boton = Formconfig->findChild<QPushButton*>(QStringLiteral("BCalendarioGen"));
    ASSERT_TRUE(boton);
    EXPECT_FALSE(boton->isEnabled()) << "no city chosen";

    // The city is looked up by the code kept as item data; findData gives -1 when the list lacks
    // it.
    const int i = Formconfig->combo_municipio->findData(1000);
    ASSERT_GE(i, 0);
    Formconfig->combo_municipio->setCurrentIndex(i);
    ASSERT_TRUE(boton->isEnabled());
    QTest::mouseClick(boton, Qt::LeftButton);
    EXPECT_EQ(abiertos, QList<int>{1000});
}
