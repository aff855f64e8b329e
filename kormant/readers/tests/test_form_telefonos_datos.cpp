// The remote-download parameters read from and written to simulated V5
// readers of several versions, an NP clock and a Depot; every write is read
// back from the simulated reader's memory.
#include "kormant/readers/form_telefonos_datos.h"
#include "kormant/readers/tests/captura_prueba.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

// Fixture around one simulated reader. A test loads a memory image with ponerLector, drives the
// form through its click handlers, and then checks three things: the reader's memory, the requests
// it logged and the messages shown. Memory lives in lector_, not in the form, so it carries over
// between forms and loop turns until ponerLector loads a new image.
class TelefonosDatos : public prueba::PruebaCaptura {
protected:
    // The base fixture is set up first. The port number given to the link and instalacion.PortNum
    // are both 7. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        instalacion.PortNum = 7;
    }
    // `modo` ends up in byte 2 of the memory, and its bits differ by model: CSD is 0x02 on a V5
    // but 0x10 on an NP. Phone 1 has blanks on purpose, so tests can see them dropped.
    void ponerLector(const char* tipo, quint8 version, quint8 flag, quint8 modo)
    {
        CabeceraSerie c;
        c.tipo = QString::fromUtf8(tipo);
        c.version = version;
        c.flag = flag;
        c.modo = modo;
        c.telefono1 = QStringLiteral("600 11 22 33");
        c.telefono2 = QStringLiteral("912345678");
        lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    }
    QByteArray memoria(int a, int n) const { return lector_.memoria().mid(a, n); }
    // The cast keeps bytes from 0x80 up positive where char is signed.
    quint8 byte(int a) const { return static_cast<quint8>(lector_.memoria().at(a)); }
    // A read followed by the write, with the fields as `preparar` leaves them.
    void leerYGrabar(TFormTelefonosDatos& f, const std::function<void()>& preparar)
    {
        // The read must come first, because the form refuses to write without one. Messages are
        // cleared between the two steps, so later checks see only what `preparar` and the write
        // produced. The ASSERT leaves just this helper: the calling test goes on.
        f.BLeerClick();
        ASSERT_TRUE(f.leidos());
        DialogosGuionados::instancia().limpiar();
        preparar();
        f.BGrabarClick();
    }
    // Looks at the messages gathered since the last limpiar(), so clear them before the write
    // being checked.
    bool escrito() const { return prueba::TextosMostrados().contains(QStringLiteral("Datos escritos correctamente.")); }
    LectorSimulado lector_;
};

TEST_F(TelefonosDatos, V5Anterior64ServidorComoCuatroNumeros)
{
    ponerLector("V5", 63, 0x08, 0x00);
    struct Caso {
        const char* servidor;
        bool gprs;
        const char* error;        // validation message, or nullptr
        QByteArray en92;          // bytes at 92 afterwards
    };
    const Caso casos[] = {
        {"192.168.1.20", true, nullptr, QByteArray("\xC0\xA8\x01\x14", 4)},
        {"10.0.1", true, "La IP introducida es incorrecta.", QByteArray("\xC0\xA8\x01\x14", 4)},
        // Not validated without GPRS: the write fails at the server step.
        {"10.0.1", false, nullptr, QByteArray("\xC0\xA8\x01\x14", 4)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.servidor);
        TFormTelefonosDatos f;
        leerYGrabar(f, [&] {
            f.apn->setText(QStringLiteral("movistar.es"));
            f.ip->setText(QString::fromUtf8(c.servidor));
            f.Check_gprs->setChecked(c.gprs);
        });
        EXPECT_EQ(memoria(92, 4).toHex(), c.en92.toHex());
        // The third case has no validation message yet still fails, so the dots are counted too:
        // "10.0.1" has two, a full address three.
        const bool valido = !c.error && QString::fromUtf8(c.servidor).count('.') == 3;
        EXPECT_EQ(escrito(), valido);
        if (c.error) {
            // The validation message comes first, then the general write error.
            EXPECT_EQ(prueba::TextosMostrados(), (QStringList{QString::fromUtf8(c.error), "Error de escritura."}));
        } else if (!valido) {
            EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Error de escritura."});
            EXPECT_EQ(memoria(62, 30), QByteArray("movistar.es").leftJustified(30, ' '));   // written before the server
        }
        if (valido) {
            EXPECT_EQ(byte(2) & 0x02, 0);   // GPRS: bit 1 cleared
            EXPECT_EQ(memoria(14, 15), QByteArray("600112233").leftJustified(15, ' '));
        }
    }
}

TEST_F(TelefonosDatos, V5Desde70SiempreGPRS)
{
    // Starts with the CSD bit (0x02) set, so the GPRS box being ticked below comes from the
    // version and not from the stored mode.
    ponerLector("V5", 70, 0x08, 0x02);
    TFormTelefonosDatos f;
    f.BLeerClick();
    EXPECT_FALSE(f.Check_gprs->isEnabled());
    EXPECT_TRUE(f.Check_gprs->isChecked());
    EXPECT_EQ(f.tipo_conexion->currentIndex(), 1);
    EXPECT_EQ(f.telefono1->text(), "600112233");   // blanks between digits dropped
    EXPECT_TRUE(f.max_online->isEnabled());
    // The CSD page cannot be chosen.
    DialogosGuionados::instancia().limpiar();
    f.tipo_conexion->setCurrentIndex(0);
    EXPECT_EQ(f.tipo_conexion->currentIndex(), 1);
    // Exactly one message: the form's own return to page 1 must not raise a second one.
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().endsWith(QStringLiteral("El lector conectado no soporta transmisión CSD.")));

    DialogosGuionados::instancia().limpiar();
    // The outer blanks must be gone from memory, where the text is padded with blanks to 30 bytes.
    f.apn->setText(QStringLiteral("  m2m.apn "));
    f.ip->setText(QStringLiteral("srv.korvanel.es"));
    f.puerto->setText(QStringLiteral("7001"));
    f.user->setText(QStringLiteral("u1"));
    f.pass->setText(QStringLiteral("p1"));
    f.check_tcp->setChecked(false);
    f.max_online->setValue(30);
    f.BGrabarClick();
    EXPECT_TRUE(escrito()) << prueba::TextosMostrados().join('|').toStdString();
    EXPECT_EQ(memoria(62, 30), QByteArray("m2m.apn").leftJustified(30, ' '));
    // At version 70 the server is text at 130, not four numbers at 92 as in version 63.
    EXPECT_EQ(memoria(130, 30), QByteArray("srv.korvanel.es").leftJustified(30, ' '));
    // Low byte first: 7001 is 0x1B59, stored as 59 1B.
    EXPECT_EQ(memoria(160, 2), QByteArray("\x59\x1B", 2));
    EXPECT_EQ(memoria(162, 15), QByteArray("u1").leftJustified(15, ' '));
    EXPECT_EQ(memoria(177, 15), QByteArray("p1").leftJustified(15, ' '));
    EXPECT_EQ(byte(194), 30);
    EXPECT_EQ(byte(2), 0x00);   // bit 1 (CSD) and bit 2 (TCP) cleared
    // Read back as written.
    TFormTelefonosDatos g;
    // A new form holds nothing typed earlier, so these texts can only come from the reader, with
    // their padding removed.
    g.BLeerClick();
    EXPECT_EQ(g.apn->text(), "m2m.apn");
    EXPECT_EQ(g.ip->text(), "srv.korvanel.es");
    EXPECT_EQ(g.puerto->text(), "7001");
    EXPECT_EQ(g.pass->text(), "p1");
    EXPECT_EQ(g.max_online->value(), 30);
}

TEST_F(TelefonosDatos, NPBalizasSoloConGPRS)
{
    ponerLector("NP", 45, 0x08, 0x28);   // GPRS, TCP, beacons
    TFormTelefonosDatos f;
    f.BLeerClick();
    EXPECT_TRUE(f.Check_gprs->isChecked());
    EXPECT_TRUE(f.check_tcp->isChecked());
    EXPECT_TRUE(f.check_balizas->isChecked());
    DialogosGuionados::instancia().limpiar();
    f.Check_gprs->setChecked(false);
    f.puerto->setText(QStringLiteral("6303"));
    f.BGrabarClick();
    EXPECT_TRUE(escrito());
    // Of the bits checked here, 0x28 becomes 0x30: 0x08 goes, 0x10 comes and 0x20 stays.
    EXPECT_EQ(byte(2) & 0x08, 0);      // beacons off without GPRS
    EXPECT_EQ(byte(2) & 0x10, 0x10);   // CSD
    EXPECT_EQ(byte(2) & 0x20, 0x20);   // TCP kept
    // The NP keeps its port at 65, also low byte first: 6303 is 0x189F, stored as 9F 18.
    EXPECT_EQ(memoria(65, 2), QByteArray("\x9F\x18", 2));
}

// A port that is not a 16-bit number is refused before anything is written,
// whatever the model (the GPRS box ticked or not).
TEST_F(TelefonosDatos, PuertoQueNoEsNumero)
{
    struct Caso {
        const char* tipo;
        quint8 version, modo;
        bool gprs;
        const char* puerto;
    };
    // "70000" is all digits but above 65535, the 16-bit limit; the others contain letters.
    const Caso casos[] = {
        {"NP", 45, 0x00, true, "63a3"},
        {"NP", 45, 0x10, false, "puerto"},
        {"V5", 65, 0x02, false, "12x"},
        {"V5", 65, 0x00, true, "70000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.puerto);
        ponerLector(c.tipo, c.version, 0x08, c.modo);
        // Taken after the image is loaded, so comparing the whole memory later catches a write at
        // any address.
        const QByteArray antes = lector_.memoria();
        TFormTelefonosDatos f;
        leerYGrabar(f, [&] {
            // APN and server are valid, leaving the port as the only reason to refuse.
            f.apn->setText(QStringLiteral("apn"));
            f.ip->setText(QStringLiteral("1.2.3.4"));
            f.Check_gprs->setChecked(c.gprs);
            f.puerto->setText(QString::fromUtf8(c.puerto));
        });
        EXPECT_EQ(prueba::TextosMostrados(), (QStringList{"El puerto es incorrecto", "Error de escritura."}));
        EXPECT_EQ(lector_.memoria(), antes);
    }
}

TEST_F(TelefonosDatos, DepotSoloTelefonos)
{
    ponerLector("U5", 30, 0x08, 0x00);
    TFormTelefonosDatos f;
    f.BLeerClick();
    EXPECT_FALSE(f.Check_gprs->isEnabled());
    DialogosGuionados::instancia().limpiar();
    f.tipo_conexion->setCurrentIndex(1);
    EXPECT_EQ(f.tipo_conexion->currentIndex(), 0);
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().endsWith(QStringLiteral("El lector conectado no soporta transmisión por GPRS.")));
    DialogosGuionados::instancia().limpiar();
    // Drops the requests made by the read, so the log holds only those of the write.
    lector_.limpiarRegistro();
    f.telefono2->setText(QStringLiteral("699000111"));
    f.BGrabarClick();
    EXPECT_TRUE(escrito());
    EXPECT_EQ(memoria(29, 15), QByteArray("699000111").leftJustified(15, ' '));
    QList<int> escritas;
    // A 'G' request carries its address in bytes 1 and 2, low byte first: 0E 00 is 14. Both phones
    // are sent although only the second was changed, and nothing beyond them.
    for (const QByteArray& p : lector_.peticiones())
        if (p.startsWith('G'))
            escritas << (static_cast<quint8>(p.at(1)) | (static_cast<quint8>(p.at(2)) << 8));
    EXPECT_EQ(escritas, (QList<int>{14, 29}));
}

// A write the reader does not accept ends the sequence: no further write is
// sent, the user reads "Error de escritura." and the reader is still switched
// off when asked.
TEST_F(TelefonosDatos, EscrituraRechazadaDetieneLaSecuencia)
{
    ponerLector("U5", 30, 0x00, 0x00);
    TFormTelefonosDatos f;
    // The fault is set inside `preparar`, after the read has succeeded, and is tied to the letter
    // 'G', so the 'D' that switches the reader off still gets through.
    leerYGrabar(f, [&] {
        f.telefono1->setText(QStringLiteral("611222333"));
        f.Check_apagarorva->setChecked(true);
        lector_.limpiarRegistro();
        lector_.ponerLetraModo('G');
        lector_.ponerModo(LectorSimulado::Modo::LetraErronea, 1);
    });
    lector_.ponerLetraModo(0);
    EXPECT_TRUE(prueba::TextosMostrados().contains(QStringLiteral("Error de escritura.")));
    EXPECT_FALSE(escrito());
    QList<char> letras;
    for (const QByteArray& p : lector_.peticiones())
        if (!p.isEmpty() && (p.at(0) == 'G' || p.at(0) == 'D'))
            letras << p.at(0);
    // A retry or the write of phone 2 would show as another 'G' before the 'D'.
    EXPECT_EQ(letras, (QList<char>{'G', 'D'}));
    EXPECT_TRUE(memoria(29, 15).startsWith("912345678"));   // phone 2 never sent
}

TEST_F(TelefonosDatos, GrabarSinLecturaCompleta)
{
    ponerLector("V5", 70, 0x08, 0x00);
    // With no answer from the reader the read fails, leidos() stays false and the write is refused
    // with a message.
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    TFormTelefonosDatos f;
    f.BLeerClick();
    EXPECT_FALSE(f.leidos());
    DialogosGuionados::instancia().limpiar();
    f.BGrabarClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Antes debe leer los teléfonos del equipo."});
}

// The caution comes first: "No" closes the window without a word to the reader.
TEST_F(TelefonosDatos, AdvertenciaAlActivar)
{
    ponerLector("U5", 30, 0x00, 0x00);
    for (const int respuesta : {RespuestaMensaje::No, RespuestaMensaje::Si}) {
        SCOPED_TRACE(respuesta);
        DialogosGuionados::instancia().limpiar();
        DialogosGuionados::instancia().respuestas = {respuesta};
        lector_.limpiarRegistro();
        TFormTelefonosDatos f;
        // A new QDialog already has result 0, the same as Rejected. Starting from -1 shows whether
        // the form really closed itself.
        f.setResult(-1);
        f.FormActivate();
        ASSERT_FALSE(prueba::TextosMostrados().isEmpty());
        EXPECT_TRUE(prueba::TextosMostrados().first().endsWith(QStringLiteral("\r\r¿Está seguro?")));
        const bool si = respuesta == RespuestaMensaje::Si;
        EXPECT_EQ(f.result(), si ? -1 : int(QDialog::Rejected));
        // "Yes" reads the reader at once, without a click on the read button.
        EXPECT_EQ(f.leidos(), si);
        EXPECT_EQ(lector_.peticiones().isEmpty(), !si);
        EXPECT_EQ(f.telefono1->text(), si ? "600112233" : "");
    }
}
