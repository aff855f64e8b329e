// Names of capture image files: composed by the modem terminal's scheme and
// taken apart by the lists of pending files.
#include "shared/nombres_capturas.h"

#include <gtest/gtest.h>

// Checks two directions of the capture file name scheme: a table of finished names is read back
// into model, reader number, reading count and icon, and then names are composed from their parts
// and read again. Both tests are pure string work with no files on disk, so a change to the
// composer that the reader does not follow shows up here.
TEST(NombresCapturas, LoQueDiceElNombre)
{
    const struct {
        const char* nombre;
        const char* modelo;
        // Reader and count are kept as text, so a missing number (empty) stays distinct from a
        // written "0".
        const char* lector;
        const char* lecturas;
        // The icon is matched more strictly than the model: "kororva" gives 1, but "kor.orva"
        // gives 6, the same value as an unrecognised name, although both read as Kor.Orva.
        int icono;
    } casos[] = {
        {"20240105-101010_teléfono 600111222_kororva 1a2b#12_lecturas 345.kor", "Kor.Orva", "12", "345", 1},
        {"x_kor.orva 9#7_l 3.kor", "Kor.Orva", "7", "3", 6},
        {"x_orvagprs 9#7_l 3.kor", "Kor.Orva", "7", "3", 1},
        {"x_orva.gprs#8_l 0.kor", "Kor.Orva", "8", "0", 6},
        // "fichador" wins over a later mark, for the model and the picture.
        {"20240105_fichadorgsm_kornova 3c4d#13_lecturas 10.kor", "Kor.Fichador", "13", "10", 3},
        {"b_kornova 1#4_lecturas 22.kor", "Kor.Nova", "4", "22", 4},
        {"b_kor.nova 1#4_lecturas 22.kor", "Kor.Nova", "4", "22", 6},
        {"b_kormini t1#5_lecturas 1.kor", "Kor.Mini", "5", "1", 5},
        {"b_kor.mini t1#5_lecturas 1.kor", "Kor.Mini", "5", "1", 6},
        {"buffer.kor", "???", "", "", 6},
        // No digits right before the extension: no count and no reader.
        {"20240105-101010_kororva 1a2b#12_lecturas.kor", "Kor.Orva", "", "", 1},
        {"otro 12.txt", "???", "", "", 6},
        // Marks are taken from the name as it stands.
        {"X_KORORVA 1#2_L 3.kor", "???", "2", "3", 6},
    };
    for (const auto& c : casos) {
        const DatosNombreCaptura d = LeerNombreCaptura(QString::fromUtf8(c.nombre));
        EXPECT_EQ(d.modelo, c.modelo) << c.nombre;
        EXPECT_EQ(d.numeroLector, c.lector) << c.nombre;
        EXPECT_EQ(d.lecturas, c.lecturas) << c.nombre;
        // An empty count converts to 0, so numeroLecturas() alone cannot tell "no count" from "0
        // readings".
        EXPECT_EQ(d.numeroLecturas(), QString(c.lecturas).toInt()) << c.nombre;
        EXPECT_EQ(IconoModeloCaptura(QString::fromUtf8(c.nombre)), c.icono) << c.nombre;
    }
}

TEST(NombresCapturas, ComponerYLeerPorElMismoEsquema)
{
    const QDateTime momento(QDate(2024, 1, 5), QTime(10, 10, 10));
    // The composer lowercases label, model and serial, which the reader relies on because its
    // model marks are case-sensitive. Here "Kor.Orva" also loses its dot.
    const QString orva = ComponerNombreCaptura(momento, QStringLiteral("Teléfono"), QStringLiteral("600111222"),
                                               QStringLiteral("Kor.Orva"), QStringLiteral("1A2B"), 12, QStringLiteral("Lecturas"), 345);
    EXPECT_EQ(orva, QStringLiteral("20240105-101010_teléfono 600111222_kororva 1a2b#12_lecturas 345.kor"));
    const DatosNombreCaptura d = LeerNombreCaptura(orva);
    EXPECT_EQ(d.modelo, "Kor.Orva");
    EXPECT_EQ(d.numeroLector, "12");
    EXPECT_EQ(d.numeroLecturas(), 345);
    EXPECT_EQ(TelefonoNombreCaptura(orva), "600111222");

    // The label varies with the language and the phone has inner spaces, so neither a fixed word
    // nor the next space can delimit the number. A count of 0 is still written.
    const QString fichador = ComponerNombreCaptura(momento, QStringLiteral("Telephone"), QStringLiteral("+44 7700 900123"),
                                                   QStringLiteral("Kor.Fichador GSM"), QStringLiteral("3C4D"), 7,
                                                   QStringLiteral("Readings"), 0);
    EXPECT_EQ(fichador, QStringLiteral("20240105-101010_telephone +44 7700 900123_fichadorgsm 3c4d#7_readings 0.kor"));
    EXPECT_EQ(LeerNombreCaptura(fichador).modelo, "Kor.Fichador");
    EXPECT_EQ(TelefonoNombreCaptura(fichador), "+44 7700 900123");

    // Unlike Kor.Orva, this model keeps its dot, giving "kor.nova".
    const QString nova = ComponerNombreCaptura(momento, QStringLiteral("Telefone"), QStringLiteral("912345678"),
                                               QStringLiteral("Kor.Nova"), QStringLiteral("T1N2"), 14, QStringLiteral("Leituras"), 12);
    EXPECT_EQ(nova, QStringLiteral("20240105-101010_telefone 912345678_kor.nova t1n2#14_leituras 12.kor"));
    EXPECT_EQ(LeerNombreCaptura(nova).modelo, "Kor.Nova");
    EXPECT_EQ(TelefonoNombreCaptura(nova), "912345678");

    // A name without a phone yields an empty string; a null QString would also pass, since Qt
    // compares it equal to "".
    EXPECT_EQ(TelefonoNombreCaptura(QStringLiteral("buffer_sin_nada.kor")), "");
}
