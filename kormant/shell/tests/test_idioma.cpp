// KorMant's own windows in Portuguese, from a language file written by the test.
#include "fixture_shell.h"
#include "shared/localizador.h"
#include "shared/recursos_pe.h"
#include "tests/support/escritor_pe.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// Writes a small PE resource file with translated captions for two forms, loads it through the
// shared localizer, and checks that windows created afterwards show those texts. The localizer
// outlives each test, so the fixture saves its folder and executable name and puts them back at
// the end.
class IdiomaKorMant : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        // Saved ahead of the assertions: gtest runs TearDown even when SetUp fails, and it
        // restores both values.
        carpeta_ = Localizer().GetResourceFolder();
        nombre_ = Localizer().NombreEjecutable();
        const QString idiomas = tmp_.path() + QStringLiteral("/Languages/");
        QDir().mkpath(idiomas);
        prueba::EscritorPE pe;
        pe.agregar(RT_RCDATA, QStringLiteral("TFormMain"),
                   prueba::RegistrosFormulario({{QStringLiteral("BControlServicos.Caption"), QStringLiteral("Verificar serviços contratados")}}));
        // The form's own caption is keyed by Formconfig, while the resource carries the class name
        // TFormconfig.
        pe.agregar(RT_RCDATA, QStringLiteral("TFormconfig"),
                   prueba::RegistrosFormulario({{QStringLiteral("Formconfig.Caption"), QStringLiteral("Configuração")}}));
        ASSERT_TRUE(pe.guardar(idiomas + QStringLiteral("kormant.0816.wlx")));
        // Name and folder must be set before loading, which receives only the language: 0x0816
        // matches kormant.0816.wlx.
        Localizer().EstablecerNombreEjecutable(QStringLiteral("kormant"));
        Localizer().SetResourceFolder(idiomas);
        ASSERT_TRUE(Localizer().InitializeLanguage(0x0816, false));
    }
    void TearDown() override
    {
        Localizer().Descargar();
        Localizer().SetResourceFolder(carpeta_);
        Localizer().EstablecerNombreEjecutable(nombre_);
        PruebaShell::TearDown();
    }
    QString carpeta_, nombre_;
};

TEST_F(IdiomaKorMant, LaVentanaPrincipalYLaConfiguracionSeTraducen)
{
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    EXPECT_EQ(v->findChild<QPushButton*>("BControlServicos")->text(), QStringLiteral("Verificar serviços contratados"));
    // Without a translation the Spanish text stays.
    EXPECT_FALSE(v->findChild<QLabel*>("Label_cambiar_fondo")->text().isEmpty());
    // Both translations contain ç, so its absence indicates untranslated text.
    EXPECT_FALSE(v->findChild<QLabel*>("Label_cambiar_fondo")->text().contains(QStringLiteral("ç")));
    ASSERT_NE(Formconfig, nullptr);
    EXPECT_EQ(Formconfig->windowTitle(), QStringLiteral("Configuração"));
}
