/*
 * Checks that the password scrambling undoes itself, keeps one byte per character and refuses text
 * outside the ANSI page.
 */
#include "shared/codificacion.h"

#include <gtest/gtest.h>

TEST(Codificacion, EsReversibleYConservaLaLongitud)
{
    for (const QString& t : {QString(), QStringLiteral("pelcruna"), QStringLiteral("Ñandú €uro 12"), QStringLiteral("  a b ")}) {
        const QByteArray c = CodificarContrasena(t);
        EXPECT_EQ(c.size(), t.size()) << t.toStdString();
        EXPECT_EQ(DecodificarContrasena(c), t) << t.toStdString();
        // Blank text is left out: an empty string encodes to an empty array, which equals its
        // plain form.
        if (!t.trimmed().isEmpty()) {
            EXPECT_NE(c, QByteArray(t.toLatin1())) << "stored in clear: " << t.toStdString();
        }
    }
}

TEST(Codificacion, SoloCuentaElByteAltoDeLaClave)
{
    // The length is given because the text starts with a zero byte. Each byte is XORed with 0xB5,
    // so 0x01 gives 0xB4 and 0xFF gives 0x4A.
    const QByteArray texto("\x00\x01\xB5\xFF", 4);
    const QByteArray c = CodificarTexto(texto, 0xB500);
    EXPECT_EQ(c, CodificarTexto(texto, 0xB5FF));
    EXPECT_EQ(c, QByteArray("\xB5\xB4\x00\x4A", 4));   // a byte equal to the key's high byte becomes 0
    EXPECT_EQ(DecodificarTexto(c, 0xB577), texto);
}

TEST(Codificacion, CaracteresFueraDeLaPaginaAnsiNoSonCodificables)
{
    EXPECT_TRUE(ContrasenaCodificable(QStringLiteral("áéíóú€ñ")));
    EXPECT_FALSE(ContrasenaCodificable(QStringLiteral("пароль")));
    EXPECT_FALSE(ContrasenaCodificable(QStringLiteral("abc\u4E2D")));
}
