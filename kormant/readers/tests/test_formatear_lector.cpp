// Reader formatting through "Formatear lector" and its parameters dialog,
// driven by objectName, against a simulated serial reader and a simulated
// 1-Wire adapter; the memory written is read back from the simulators.
#include "kormant/readers/formatear_lector.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/codec_lectores.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimeEdit>

#include <gtest/gtest.h>

using prueba::CabeceraSerie;
using prueba::Dispositivo1W;
using prueba::LectorSimulado;

namespace {
using fmtt_Valores = QList<QPair<QString, QVariant>>;

// Fills the dialog's controls by objectName and answers OK; `pagina` gets
// the page the dialog offered.
std::function<int(QDialog&)> fmtt_Rellenar(const fmtt_Valores& valores, QString* pagina, const QString& cambiarA = {})
{
    // Captures are by value, so the script can run later, when the flow opens its dialog. The
    // `pagina` pointer itself is copied, so the caller's QString has to live until
    // BFormat_LectorClick returns.
    return [=](QDialog& d) {
        // The cast is to a reference, so any dialog other than the parameters one throws
        // std::bad_cast instead of being answered.
        auto& f = dynamic_cast<TFormParamFormat&>(d);
        if (pagina)
            *pagina = f.PaginaActual()->objectName();
        // The page is changed only after `pagina` has been filled, so a test sees the page the
        // flow chose and not the one the script moves to.
        if (!cambiarA.isEmpty())
            f.MostrarPagina(f.findChild<QWidget*>(cambiarA));
        // A name that matches no control records a failure and the loop goes on: qobject_cast of a
        // null pointer gives null, so no branch touches it.
        for (const auto& [nombre, valor] : valores) {
            QObject* o = f.findChild<QObject*>(nombre);
            EXPECT_NE(o, nullptr) << nombre.toStdString();
            if (auto* e = qobject_cast<QLineEdit*>(o))
                e->setText(valor.toString());
            else if (auto* c = qobject_cast<QCheckBox*>(o))
                c->setChecked(valor.toBool());
            else if (auto* t = qobject_cast<QTimeEdit*>(o))
                t->setTime(valor.toTime());
        }
        return int(QDialog::Accepted);
    };
}

// Expected form of a serial number in reader memory: each of its four characters XORed with the
// header mask. The mask index starts again at 0 for the serial, although the field sits at address
// 6. `s` must have at least four readable characters.
QByteArray fmtt_Serie(const char* s)
{
    QByteArray r;
    for (int i = 0; i < 4; ++i)
        r.append(char(quint8(s[i]) ^ MascaraCabecera(i)));
    return r;
}

// Picks the write requests, those starting with 'G', out of the simulator's log, in the order
// sent. Their number shows writes that the final memory can't show, such as one that stores the
// bytes already there.
QList<QByteArray> fmtt_Escrituras(const LectorSimulado& l)
{
    QList<QByteArray> r;
    for (const QByteArray& p : l.peticiones())
        if (p.startsWith('G'))
            r << p;
    return r;
}
}  // namespace

// Fixture for readers on the serial link. Each test loads a memory image with poner(), queues a
// dialog script, runs the click handler and compares the simulator's memory with the image kept in
// memoria_.
class FormatearSerie : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false));
        instalacion.PortNum = 7;   // the interface's port: the reader on its cable answers
        instalacion.nserie = QStringLiteral("K7Q2");
        instalacion.utc = -3;
    }
    // The installation data is global, so the serial set for these tests is put back to "*" for
    // those that follow.
    void TearDown() override
    {
        TerminarSesionTM();
        prueba::EstadoLimpio();
        instalacion.nserie = QStringLiteral("*");
    }
    // Loads a reader without records and keeps a copy of its image for the "nothing changed"
    // checks. The request log is cleared last, so the requests counted afterwards come from the
    // flow under test.
    void poner(const CabeceraSerie& c)
    {
        memoria_ = prueba::ImagenLectorSerie(c, {}, 8, 256);
        lector_.ponerMemoria(memoria_);
        lector_.limpiarRegistro();
    }
    LectorSimulado lector_;
    QByteArray memoria_;
};

// Limits of the Orva page: a number wider than its two-byte field, a value above 255 for a
// one-byte field, and both phones left empty.
TEST_F(FormatearSerie, OrvaSinTelefonosYNumeroLargo)
{
    CabeceraSerie c;
    c.tipo = "V5";
    c.modo = 0x08;
    c.telefono1 = "600999888";
    poner(c);
    QString pagina;
    DialogosGuionados::instancia().guiones << fmtt_Rellenar(
        {{"korgsm_nlector", "70000"}, {"korgsm_MC", true}, {"korgsm_csdbr", "300"}, {"korgsm_tel1", ""}, {"korgsm_tel2", ""}}, &pagina);
    BFormat_LectorClick(nullptr);
    EXPECT_EQ(pagina, "tab_orva");
    const QByteArray m = lector_.memoria();
    // Addresses 2 to 13. The mode 0x08 keeps its bit and gains 0x01 from the ticked box, giving
    // 09; the masked serial is at 6. 70000 is 0x11170, of which the low 16 bits, 0x1170, are
    // stored low byte first as 70 11.
    EXPECT_EQ(m.mid(2, 12).toHex(' '), (QByteArray("09 00 00 00 ") + fmtt_Serie("K7Q2").toHex(' ') + " 00 00 70 11"));
    EXPECT_EQ(m.mid(14, 30), memoria_.mid(14, 30));   // the phones stay
    // 300 does not fit in the byte at 61, and zero is expected rather than its low byte, 44.
    EXPECT_EQ(quint8(m.at(61)), 0);
    // Empty phones cost no writes. The Orva case with one phone in the next test takes four.
    EXPECT_EQ(fmtt_Escrituras(lector_).size(), 2);
    EXPECT_TRUE(prueba::TextosMostrados().last().startsWith("Lector formateado con éxito."));
    // "D" has to be the last request on the link, after the writes, and the port must be closed by
    // the time the handler returns.
    EXPECT_EQ(lector_.peticiones().last(), "D");
    EXPECT_FALSE(SerieAbierta());
}

// Each model on its page: the bytes written, read back from the reader.
TEST_F(FormatearSerie, ModelosSerie)
{
    // One model per entry. `esperado` holds only the address ranges worth checking, and
    // `escrituras` is the exact number of 'G' requests.
    struct Caso {
        const char* nombre;
        CabeceraSerie cabecera;
        fmtt_Valores valores;
        const char* pagina;
        QList<QPair<int, QByteArray>> esperado;   // address, bytes
        int escrituras;
        const char* exito;
    };
    auto cab = [](const char* tipo, quint8 version, quint8 modo = 0) {
        CabeceraSerie c;
        c.tipo = tipo;
        c.version = version;
        c.modo = modo;
        return c;
    };
    const QByteArray blancos(15, ' ');
    // The phone is trimmed and padded to 15 bytes, and with one phone given the other is written
    // as blanks. The four bytes at 48 are offset, days, hour and minute: -3 is 0xfd, Monday 0x01
    // plus Friday 0x10 is 0x11, and 14:30 is 0e 1e; Sunday is 0x40. In the GSM case mode 0x01
    // becomes 0x02, because one box is cleared and the schedule box is ticked. The version 30
    // depot gets its type rewritten as B5N, masked.
    const QList<Caso> casos = {
        {"orva con un teléfono", cab("V5", 70), {{"korgsm_nlector", "12"}, {"korgsm_tel1", " 60011122233 "}, {"korgsm_csdbr", "5"}},
         "tab_orva",
         {{14, QByteArray("60011122233    ")}, {29, blancos}, {61, QByteArray(1, 5)}, {12, QByteArray("\x0c\x00", 2)}},
         4, "Lector formateado con éxito."},
        {"fichador GSM", cab("NG", 40, 0x01),
         {{"fichgsm_nlector", "31"}, {"fichgsm_hora", QTime(14, 30)}, {"Check_Lunes", true}, {"Check_viernes", true},
          {"fichgsm_horario", true}, {"fichgsm_MC", false}, {"fichgsm_tel1", "600"}},
         "tab_fichgsm",
         {{2, QByteArray(1, 0x02)}, {48, QByteArray("\xfd\x11\x0e\x1e", 4)}, {14, QByteArray("600").leftJustified(15, ' ')}},
         5, "Lector formateado con éxito."},
        {"fichador M2M", cab("NP", 40),
         {{"fichm2m_nlector", "32"}, {"fichm2m_hora", QTime(7, 5)}, {"Check_domingo_m2m", true}, {"fichm2m_MC", true}},
         "tab_fichm2m", {{2, QByteArray(1, 0x21)}, {12, QByteArray("\x20\x00", 2)}, {48, QByteArray("\xfd\x40\x07\x05", 4)}}, 3,
         "Es muy recomendable que ahora desenchufe y vuelva a encender el fichador."},
        {"depot de versión 30", cab("U5", 30), {{"depotgsm_tel1", "600111222"}}, "tab_depot64",
         {{0, QByteArray(1, char('B' ^ MascaraCabecera(0))) + char('5' ^ MascaraCabecera(1)) + char('N' ^ MascaraCabecera(2))},
          {6, fmtt_Serie("K7Q2")}, {12, QByteArray(2, '\0')}},
         1, "Lector formateado con éxito."},
        {"depot antiguo", cab("U5", 20), {}, "tab_depot", {{3, QByteArray(3, '\0')}}, 1, "Lector formateado con éxito."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        DialogosGuionados::instancia().limpiar();
        // The simulator is shared by the cases, so each one loads a fresh image; otherwise bytes
        // written for the previous model could satisfy or spoil the checks.
        poner(c.cabecera);
        QString pagina;
        DialogosGuionados::instancia().guiones << fmtt_Rellenar(c.valores, &pagina);
        BFormat_LectorClick(nullptr);
        EXPECT_EQ(pagina, c.pagina);
        const QByteArray m = lector_.memoria();
        for (const auto& [dir, bytes] : c.esperado)
            EXPECT_EQ(m.mid(dir, bytes.size()).toHex(' '), bytes.toHex(' ')) << "address " << dir;
        EXPECT_EQ(fmtt_Escrituras(lector_).size(), c.escrituras);
        // The texts are searched as a whole because the expected one need not be the first or the
        // last shown.
        EXPECT_TRUE(prueba::TextosMostrados().join("|").contains(QString::fromUtf8(c.exito))) << prueba::TextosMostrados().join("|").toStdString();
    }
}

// The page picked by the user, not the type read from the reader, decides what is written: the
// type becomes C5N, and the serial typed in the dialog is used instead of the installation's.
TEST_F(FormatearSerie, MaxiElegidoAMano)
{
    // A type the flow does not know: the warning, the Orva page; the user goes to "Maxi".
    CabeceraSerie c;
    c.tipo = "Q7";
    poner(c);
    QString pagina;
    // `pagina` still receives "tab_orva", since it is filled before the script moves to
    // "tab_maxi".
    DialogosGuionados::instancia().guiones << fmtt_Rellenar({{"maxi_nlector", "515"}, {"maxi_nserie", "ZZ01"}}, &pagina, "tab_maxi");
    BFormat_LectorClick(nullptr);
    EXPECT_EQ(pagina, "tab_orva");
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("No se ha podido determinar el tipo de lector conectado."));
    const QByteArray m = lector_.memoria();
    QByteArray tipo;
    for (int i = 0; i < 3; ++i)
        tipo.append(char(quint8("C5N"[i]) ^ MascaraCabecera(i)));
    // Fourteen bytes: masked type (3), zeros (3), masked serial (4), zeros (2) and the number. 515
    // is 0x0203, stored as 03 02. The literal needs its explicit length because it begins with NUL
    // characters.
    EXPECT_EQ(m.mid(0, 14).toHex(' '), (tipo + QByteArray(3, '\0') + fmtt_Serie("ZZ01") + QByteArray("\0\0\x03\x02", 4)).toHex(' '));
}

// Answers that stop the routine: nothing more is written.
TEST_F(FormatearSerie, NadaEscritoSinConfirmacion)
{
    // In `respuestas` 6 is Yes and 7 is No, used in the order the questions appear: {6, 7} accepts
    // the confirmation and refuses the type question.
    struct Caso {
        const char* nombre;
        QList<int> respuestas;    // to the confirmation and the type question
        const char* tipo;
        const char* numero;
        bool silencioso;
    } casos[] = {
        {"no a la confirmación", {7}, "V5", "12", false},
        {"no a la pregunta del tipo", {6, 7}, "NG", "12", false},
        {"número que no es entero", {}, "V5", "12x", false},
        {"lector mudo", {6}, "V5", "12", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        DialogosGuionados::instancia().limpiar();
        CabeceraSerie cab;
        cab.tipo = c.tipo;
        poner(cab);
        DialogosGuionados::instancia().respuestas = c.respuestas;
        // The script moves to the Orva page in every case. For the NG reader that page disagrees
        // with the detected type, which is what leads to the type question.
        DialogosGuionados::instancia().guiones << fmtt_Rellenar({{"korgsm_nlector", c.numero}}, nullptr, "tab_orva");
        if (c.silencioso) {
            // Silent after the flow's own type read.
            DialogosGuionados::instancia().guiones.clear();
            // The reader goes silent from inside the dialog because the flow must first read the
            // type to get that far; silence from the start would stop it earlier. This script
            // replaces the one queued above, and capturing `c` by reference is sound because it
            // runs within this iteration.
            DialogosGuionados::instancia().guiones << [this, &c](QDialog& d) {
                lector_.ponerModo(LectorSimulado::Modo::Silencioso);
                return fmtt_Rellenar({{"korgsm_nlector", c.numero}}, nullptr)(d);
            };
        }
        BFormat_LectorClick(nullptr);
        EXPECT_TRUE(fmtt_Escrituras(lector_).isEmpty());
        // The whole memory is compared as well as the request log, so a change made by any other
        // kind of request would show too.
        EXPECT_EQ(lector_.memoria(), memoria_);
        EXPECT_FALSE(prueba::TextosMostrados().join("|").contains("formateado con éxito"));
        // The port is given back whatever stopped the flow.
        EXPECT_FALSE(SerieAbierta());
        // The mode would otherwise carry over to the next case and to the cancelled dialog below,
        // which use the same simulator.
        lector_.ponerModo(LectorSimulado::Modo::Normal);
    }

    // The parameters dialog cancelled: nothing written, the port given back.
    DialogosGuionados::instancia().limpiar();
    CabeceraSerie cab;
    cab.tipo = "V5";
    poner(cab);
    DialogosGuionados::instancia().guiones << [](QDialog&) { return int(QDialog::Rejected); };
    BFormat_LectorClick(nullptr);
    // Exactly one dialog: cancelling the parameters ends the flow with no further dialog and, as
    // checked below, no message.
    EXPECT_EQ(DialogosGuionados::instancia().dialogosEjecutados.size(), 1);
    EXPECT_TRUE(fmtt_Escrituras(lector_).isEmpty());
    EXPECT_EQ(lector_.memoria(), memoria_);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    EXPECT_FALSE(SerieAbierta());
}

// Fixture for touch readers on a simulated 1-Wire adapter. The clock used for formatting is
// replaced by a fixed one, so the time written to the chip can be compared to the second.
class FormatearTactil : public ::testing::Test {
protected:
    void SetUp() override
    {
        prueba::EstadoLimpio();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 4));
        instalacion.nserie = QStringLiteral("K7Q2");
        instalacion.utc = 1;
        reloj_formateo = [] { return FechaHora(QDate(2024, 1, 10), QTime(9, 0)); };
    }
    // The clock hook is global; left in place, it would give later tests the fixed date.
    void TearDown() override
    {
        reloj_formateo = [] { return Ahora(); };
        TerminarSesionTM();
        prueba::EstadoLimpio();
        instalacion.nserie = QStringLiteral("*");
    }
    // Reads `n` bytes of the simulated chip, taking addresses from 0x200 on from its registers,
    // byte by byte. The mask function gets no address, so its key starts at the first byte read: a
    // masked field has to be requested from its own start.
    QByteArray claro(Dispositivo1W& d, int dir, int n, bool desenmascarar)
    {
        QByteArray b;
        {
            // The chip's data is read under the adapter's mutex, which is released before the
            // local copy is unmasked.
            std::lock_guard<std::mutex> l(adaptador_.cerrojo());
            for (int i = 0; i < n; ++i)
                b.append(dir + i >= 0x200 ? d.registros.at(dir + i - 0x200) : d.memoria.at(dir + i));
        }
        if (desenmascarar)
            AplicarClaveMemoria(reinterpret_cast<quint8*>(b.data()), n, d.rom.data());
        return b;
    }
    prueba::Adaptador1WSimulado adaptador_;
};

// Formats one chip first as a Nova and then as a Pico. The Nova keeps the number in two bytes at
// 12, low byte first (1234 is 0x04D2, so d2 04), while the Pico keeps one byte at 11.
TEST_F(FormatearTactil, NovaYPico)
{
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "N5", 0, 9, 3, 17, 40, 0, "OLD1") + QByteArray(20, char(0x77)));
    adaptador_.conectar(ds1994);
    QString pagina;
    DialogosGuionados::instancia().guiones << fmtt_Rellenar({{"normal_nlector", "1234"}}, &pagina);
    BFormat_LectorClick(nullptr);
    EXPECT_EQ(pagina, "tab_nova");
    EXPECT_EQ(claro(*ds1994, 0, 2, true), "N5");
    // These three bytes are plain zeros in a Nova, but in the Pico below they are zeros only once
    // unmasked.
    EXPECT_EQ(claro(*ds1994, 2, 3, false), QByteArray(3, '\0'));
    EXPECT_EQ(claro(*ds1994, 6, 4, true), "K7Q2");
    EXPECT_EQ(claro(*ds1994, 10, 20, false).toHex(' '), (QByteArray(2, '\0') + QByteArray("\xd2\x04", 2) + QByteArray(16, '\0')).toHex(' '));
    EXPECT_EQ(claro(*ds1994, 0x201, 1, false), QByteArray(1, 0x50));
    EXPECT_EQ(claro(*ds1994, 0x207, 5, false), QByteArray(5, '\0'));
    // The three register blocks from 0x210 are masked separately, so each is read with its own
    // call; one long read would unmask the later ones with the wrong part of the key.
    EXPECT_EQ(claro(*ds1994, 0x210, 5, true), QByteArray(5, '\0'));
    EXPECT_EQ(claro(*ds1994, 0x215, 5, true), QByteArray(5, '\0'));
    EXPECT_EQ(claro(*ds1994, 0x21A, 4, true), QByteArray(4, '\0'));
    {
        // 09:00 local, offset 1, winter: 08:00 GMT.
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        EXPECT_EQ(ds1994->segundos, quint32(QDateTime(QDate(2024, 1, 10), QTime(8, 0), Qt::UTC).toSecsSinceEpoch()));
    }
    EXPECT_TRUE(prueba::TextosMostrados().last().startsWith("Lector formateado con éxito.\rDesconéctelo del interfaz.\r\rHaga"));

    // The same chip as a Pico.
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "R5", 0, 9, 3, 12, 0, 0, "OLD1"));
    DialogosGuionados::instancia().limpiar();
    DialogosGuionados::instancia().guiones << fmtt_Rellenar({{"pico_nlector", "300"}, {"pico_nserie", "P1C0"}}, &pagina);
    BFormat_LectorClick(nullptr);
    EXPECT_EQ(pagina, "tab_pico");
    EXPECT_EQ(claro(*ds1994, 0, 2, true), "R5");
    EXPECT_EQ(claro(*ds1994, 2, 3, true), QByteArray(3, '\0'));
    EXPECT_EQ(claro(*ds1994, 6, 4, true), "P1C0");
    EXPECT_EQ(claro(*ds1994, 10, 2, false).toHex(), "002c");   // 300 & 0xFF
}

// A touch reader with an S5 header is left alone without a dialog or a message. The bytes are
// compared raw, as equality needs no unmasking.
TEST_F(FormatearTactil, MemoriaDeOtroTipoNoHaceNada)
{
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "S5", 0, 9, 3, 17, 40, 0, "OLD1"));
    adaptador_.conectar(ds1994);
    const QByteArray antes = claro(*ds1994, 0, 30, false);
    BFormat_LectorClick(nullptr);
    EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    EXPECT_EQ(claro(*ds1994, 0, 30, false), antes);
}

TEST(FormatearSinInterfaz, Aviso)
{
    prueba::EstadoLimpio();
    BFormat_LectorClick(nullptr);
    // This has to be fatal: calling first() on an empty list below would not be valid.
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("No hay comunicación con el interfaz"));
}
