/*
 * Stores scrambled passwords in a real column and reads them back, comparing the raw bytes first
 * and the decoded text second. Writing goes through a hex literal and reading through a cast to a
 * binary blob, so the connection's character set does not alter the bytes.
 */
#include "platform/ansi.h"
#include "shared/bd.h"
#include "shared/codificacion.h"
#include "shared/columnas_cifradas.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <stdexcept>

#include <gtest/gtest.h>

class ColumnasCifradas : public prueba::ConBaseDatos {};

// Every character of the ANSI code page survives a trip through a scrambled
// column of a real database over the UTF-8 connection, including the one that
// scrambles to a zero byte and those that scramble above 127.
TEST_F(ColumnasCifradas, IdaYVueltaPorLaBaseDeDatos)
{
    QStringList claves{QString(), QStringLiteral("pelcruna"), QStringLiteral("Peña€µ"), QStringLiteral(" con blancos ")};
    QString todos;
    // Byte 0 is left out, and so are bytes that do not decode to one encodable character.
    for (int b = 1; b < 256; ++b) {
        const QString c = DesdeAnsi(QByteArray(1, char(b)));
        if (c.size() == 1 && ContrasenaCodificable(c))
            todos += c;
    }
    for (qsizetype i = 0; i < todos.size(); i += 20)
        claves << todos.mid(i, 20);   // padm holds 20 bytes
    {
        Transaccion t(db());
        // The update below needs a row to change; on an empty table it would store nothing.
        if (ValorUnico(db(), "select count(*) from cacc").toInt() == 0)
            Ejecutar(db(), "insert into cacc (onoff) values ('F')");
        t.confirmar();
    }
    for (const QString& clave : claves) {
        Transaccion t(db());
        Ejecutar(db(), "update cacc set padm = " + LiteralColumnaCifrada(clave));
        t.confirmar();
        const QByteArray guardado = ValorUnico(db(), "select " + LecturaColumnaCifrada("padm") + " from cacc").toByteArray();
        EXPECT_EQ(guardado, CodificarContrasena(clave)) << clave.toStdString();
        EXPECT_EQ(TextoColumnaCifrada(ValorUnico(db(), "select " + LecturaColumnaCifrada("padm") + " from cacc")), clave)
            << clave.toStdString();
    }
    EXPECT_EQ(TextoColumnaCifrada(QVariant()), QString());
}

TEST(ColumnasCifradasSQL, SoloHexEnElLiteralYNombresDeColumnaValidos)
{
    // The quote, 0x27, becomes 0x92 and is written as hex digits, so it cannot end the SQL literal
    // early.
    EXPECT_EQ(LiteralColumnaCifrada(QStringLiteral("a'b")), QStringLiteral("x'D492D7'"));
    EXPECT_EQ(LecturaColumnaCifrada(QStringLiteral("br_config.smtppass")), QStringLiteral("cast(br_config.smtppass as blob sub_type 0)"));
    // The column name becomes part of the SQL text, so anything but a plain or table-qualified
    // name must throw.
    for (const char* malo : {"", "padm from cacc; --", "padm)", "pädm"})
        EXPECT_THROW(LecturaColumnaCifrada(QString::fromUtf8(malo)), std::invalid_argument) << malo;
}
