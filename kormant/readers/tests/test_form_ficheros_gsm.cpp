// The list of pending capture files driven offscreen over a folder of image
// files, and the capture of the files ticked there from the capture window.
#include "kormant/readers/ajustes_web.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/form_ficheros_gsm.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

using prueba::CabeceraSerie;

namespace {
// The first reading's time in each image file; the following ones come a minute apart.
const quint32 gsm_kBase = 1600000000u;

QByteArray gsm_bytesRom(const std::array<quint8, 8>& rom) { return QByteArray(reinterpret_cast<const char*>(rom.data()), 8); }

// A Kor.Orva image file with n readings.
QByteArray gsm_orva(int numero, int n)
{
    // Reader number and reading count are the parameters because the tests tell files apart by
    // them. The ROM code also depends on the number, so two files with different numbers never
    // look like the same device.
    QByteArray registros;
    for (int i = 0; i < n; ++i)
        registros += prueba::RegistroOrva(gsm_kBase + quint32(i) * 60, quint32(500 + i));
    CabeceraSerie c;
    c.numero = numero;
    c.serie = "1A2B";
    c.version = 40;
    // Image size is the header plus the readings, so the file ends with its last reading and its
    // length can be worked out: with n = 3 it is 8 + 50 + 24 = 82 bytes.
    return gsm_bytesRom(prueba::RomValida(0x24, 0x6000 + quint64(numero)))
        + prueba::ImagenLectorSerie(c, registros, 8, c.inic + int(registros.size()));
}

// The list takes model, reader number and reading count from the name: the model word, the digits
// after "#" and those after "lecturas". Most files here hold 100 equal bytes and still show these
// values, so a change to the names changes the expected totals.
const char* const gsm_kOrva = "20240105-101010_teléfono 600111222_kororva 1a2b#12_lecturas 4.kor";
const char* const gsm_kFichador = "20240105-111111_teléfono 600111333_fichadorgsm 3c4d#13_lecturas 3.kor";
const char* const gsm_kNova = "20240105-121212_teléfono 600111444_kornova t1n2#14_lecturas 5.kor";
const char* const gsm_kMini = "20240106-080000_teléfono 600111555_kormini t3n4#15_lecturas 2.kor";
const char* const gsm_kBuffer = "buffer.kor";
// Two model words in one name: "fichador" is expected to win over "kornova", both in the model
// shown and in the icon.
const char* const gsm_kMezcla = "fichador_kornova#16_lecturas 1.kor";
}  // namespace

// Works on the configured GSM folder, which each test fills with the files it needs before it
// opens the list or presses "Refrescar".
class FicherosGsm : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        instalacion.PortNum = 7;   // a touch interface was found
    }
    QString carpeta() const { return Configuracion().DirectorioGSM + QLatin1Char('/'); }
    // Creates the file or replaces one of the same name. The time is set in a second opening,
    // after the contents are written and closed, because writing would move the modification time
    // again; setFileTime needs the file open. Without a valid date the file keeps the time of its
    // creation.
    void poner(const QString& nombre, const QByteArray& contenido, const QDateTime& cuando = {})
    {
        QFile f(carpeta() + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido);
        f.close();
        if (cuando.isValid() && f.open(QIODevice::ReadWrite))
            f.setFileTime(cuando, QFileDevice::FileModificationTime);
    }
    void ponerTodos()
    {
        for (const char* n : {gsm_kOrva, gsm_kFichador, gsm_kNova, gsm_kMini, gsm_kBuffer, gsm_kMezcla})
            poner(QString::fromUtf8(n), QByteArray(100, char(1)));
        // Neither of these two may appear in the list: ".tmp" is what a captured file is renamed
        // to, and ".txt" is not a capture file.
        poner("antiguo.tmp", "x");
        poner("notas.txt", "x");
    }
    static QStringList nombres(QTreeWidget* a)
    {
        QStringList r;
        for (int i = 0; i < a->topLevelItemCount(); ++i)
            r << a->topLevelItem(i)->text(0);
        return r;
    }
    // Sends a real mouse click to the middle of the row, not to its check box, as a click anywhere
    // on the row is expected to change the tick. The row is scrolled into view first, because the
    // click goes to a position in the viewport.
    static void pulsar(QTreeWidget* a, int fila)
    {
        QTreeWidgetItem* n = a->topLevelItem(fila);
        a->scrollToItem(n);
        QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, a->visualItemRect(n).center());
    }
};

TEST_F(FicherosGsm, ArbolIconosEInformacionDeCadaFichero)
{
    ponerTodos();
    // Replaces the first dummy file with a real image of 4 readings and a fixed time, so that its
    // size, date and hour can be checked exactly.
    poner(QString::fromUtf8(gsm_kOrva), gsm_orva(12, 4), QDateTime(QDate(2024, 1, 5), QTime(10, 11, 0)));
    TFormFicherosGsm f;
    f.show();
    auto* a = f.arbol_ficheros;
    EXPECT_EQ(f.windowTitle(), "Ficheros GSM / M2M pendientes de capturar");
    // Only the pending files, by name.
    EXPECT_EQ(nombres(a), (QStringList{QString::fromUtf8(gsm_kOrva), QString::fromUtf8(gsm_kFichador), QString::fromUtf8(gsm_kNova),
                                       QString::fromUtf8(gsm_kMini), gsm_kBuffer, gsm_kMezcla}));
    QList<int> iconos;
    for (int i = 0; i < a->topLevelItemCount(); ++i) {
        iconos << TFormFicherosGsm::IconoEstado(a->topLevelItem(i));
        EXPECT_EQ(a->topLevelItem(i)->checkState(0), Qt::Unchecked);
    }
    // One icon for each model, in row order: 1 Orva, 3 Fichador, 4 Nova, 5 Mini and 6 for a name
    // without a model. The last file shows 3 again because "fichador" wins in its name.
    EXPECT_EQ(iconos, (QList<int>{1, 3, 4, 5, 6, 3}));

    const struct {
        int fila;
        const char *tamano, *tipo, *lector, *lecturas;
    } casos[] = {
        {0, "90", "Kor.Orva", "12", "4"},        // 8 + 50 + 4 x 8 bytes
        {1, "100", "Kor.Fichador", "13", "3"},
        {2, "100", "Kor.Nova", "14", "5"},
        {3, "100", "Kor.Mini", "15", "2"},
        {4, "100", "???", "", ""},
        {5, "100", "Kor.Fichador", "16", "1"},
    };
    for (const auto& k : casos) {
        // Making a row current is enough to fill the information fields; no tick is needed.
        a->setCurrentItem(a->topLevelItem(k.fila));
        EXPECT_EQ(f.tamano->text(), QString(k.tamano) + " bytes") << k.fila;
        EXPECT_EQ(f.tipo_lector->text(), k.tipo) << k.fila;
        EXPECT_EQ(f.num_lector->text(), k.lector) << k.fila;
        EXPECT_EQ(f.num_lecturas->text(), k.lecturas) << k.fila;
    }
    a->setCurrentItem(a->topLevelItem(0));
    // Date and hour come from the file's modification time, 10:11, and not from the name, which
    // says 10:10.
    EXPECT_EQ(f.fechaFile->text(), "05/01/24");
    EXPECT_EQ(f.horafile->text(), "10:11");
    // A file gone since the list was filled: no size, and no failure.
    QFile::remove(carpeta() + gsm_kBuffer);
    EXPECT_EQ(f.InformacionFichero(gsm_kBuffer), 0);
    EXPECT_EQ(f.tamano->text(), "0 bytes");
    // InformacionFichero fills the fields and also returns the number of readings, 5 in this name,
    // which is what the running total of ticked files is made of.
    EXPECT_EQ(f.InformacionFichero(QString::fromUtf8(gsm_kNova)), 5);
}

TEST_F(FicherosGsm, MarcasYCuentas)
{
    ponerTodos();
    TFormFicherosGsm f;
    f.show();
    auto* a = f.arbol_ficheros;
    // Rows 0 and 2 hold 4 and 5 readings, so the totals must reach 2 files and 9 readings;
    // unticking row 0 later takes its 4 away and leaves 5.
    pulsar(a, 0);   // 4 readings
    pulsar(a, 2);   // 5 readings
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 2");
    EXPECT_EQ(f.Label_nl->text(), "lecturas: 9");
    EXPECT_EQ(f.lecturas, 9);
    // The information shows the last ticked file.
    EXPECT_EQ(f.tipo_lector->text(), "Kor.Nova");
    pulsar(a, 0);   // a second click unticks
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 1");
    EXPECT_EQ(f.lecturas, 5);

    // The space key ticks the current file without counting.
    a->setFocus();
    a->setCurrentItem(a->topLevelItem(1));
    QTest::keyClick(a, Qt::Key_Space);
    EXPECT_EQ(a->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 1");
    EXPECT_EQ(f.Label_nl->text(), "lecturas: 5");
    EXPECT_EQ(f.lecturas, 5);
    // FicherosMarcados goes by the ticks in the tree, in row order, and not by the counters. That
    // is why it includes the file ticked with the space key although the labels still say one
    // file.
    EXPECT_EQ(f.FicherosMarcados(), (QStringList{QString::fromUtf8(gsm_kFichador), QString::fromUtf8(gsm_kNova)}));

    f.BTodos->click();
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 6");
    // 4 + 3 + 5 + 2 + 0 + 1 = 15. The total is worked out afresh, so the file that was ticked but
    // not counted comes in once, and "buffer.kor" adds nothing.
    EXPECT_EQ(f.Label_nl->text(), "lecturas: 15");
    f.BNinguno->click();
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 0");
    EXPECT_EQ(f.lecturas, 0);
    EXPECT_TRUE(f.FicherosMarcados().isEmpty());
}

// Files captured elsewhere disappear from the end of the tree on "Refrescar";
// the selection stays on its file, and ticks stay with their files.
TEST_F(FicherosGsm, RefrescarQuitaLosCapturadosYConservaLaSeleccion)
{
    ponerTodos();
    TFormFicherosGsm f;
    f.show();
    auto* a = f.arbol_ficheros;
    a->setCurrentItem(a->topLevelItem(2));
    pulsar(a, 2);
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 1");
    // Two files captured elsewhere.
    QFile::rename(carpeta() + QString::fromUtf8(gsm_kOrva), carpeta() + "orva.tmp");
    QFile::rename(carpeta() + QString::fromUtf8(gsm_kFichador), carpeta() + "fichador.tmp");
    f.BRefrescar->click();
    EXPECT_EQ(nombres(a), (QStringList{QString::fromUtf8(gsm_kNova), QString::fromUtf8(gsm_kMini), gsm_kBuffer, gsm_kMezcla}));
    ASSERT_NE(a->currentItem(), nullptr);
    EXPECT_EQ(a->currentItem()->text(0), QString::fromUtf8(gsm_kNova));
    EXPECT_EQ(f.FicherosMarcados(), QStringList{QString::fromUtf8(gsm_kNova)});
    // The icon has to move with the file; left by position, row 0 would keep the 1 of the Orva
    // file that was there.
    EXPECT_EQ(TFormFicherosGsm::IconoEstado(a->topLevelItem(0)), 4);
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 1");
    EXPECT_EQ(f.lecturas, 5);
    // The selected file captured too: no selection is left.
    QFile::remove(carpeta() + QString::fromUtf8(gsm_kNova));
    f.BRefrescar->click();
    EXPECT_EQ(a->topLevelItemCount(), 3);
    EXPECT_EQ(a->currentItem(), nullptr);
    EXPECT_EQ(f.Label_nf->text(), "ficheros: 0");
}

TEST_F(FicherosGsm, CapturarSinMarcasOSinInterfazAvisa)
{
    TFormFicherosGsm f;
    f.show();
    EXPECT_EQ(f.arbol_ficheros->topLevelItemCount(), 0);
    // The folder is empty, so nothing can be ticked. The dialog has to stay open with "OK"
    // enabled, ready for another try.
    f.BOk->click();
    EXPECT_TRUE(mostrado("Debe seleccionar algún fichero"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.BOk->isEnabled());
    // Port 0 means that no interface was found. Nothing is ticked here either, so this notice must
    // come whatever the ticks are.
    instalacion.PortNum = 0;
    f.BOk->click();
    EXPECT_TRUE(mostrado(TextoSinComunicacionInterfaz()));
    f.BCancel->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

// "Descargar datos M2M" asks the remote reader server only with a delegation
// code, and lists the files the download left.
TEST_F(FicherosGsm, DescargarDatosM2MConsultaElServidorYRefresca)
{
    // The web settings are shared by the whole program, so the code is cleared here for a known
    // start and again at the end, to leave nothing for later tests.
    AjustesWeb().m2m_cod_deleg.clear();
    TFormFicherosGsm f;
    f.show();
    // The program's own download is there from the start.
    EXPECT_TRUE(f.descargarM2M);
    f.BDescargarm2m->click();
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty()) << qPrintable(prueba::TextosMostrados().join('|'));

    int veces = 0;
    // Stands in for the download: it counts its calls, checks that the button is disabled
    // meanwhile so a second download cannot be started, and leaves a file in the folder as a real
    // one would.
    f.descargarM2M = [&] {
        ++veces;
        EXPECT_FALSE(f.BDescargarm2m->isEnabled());
        poner(QString::fromUtf8(gsm_kOrva), QByteArray(100, char(1)));
    };
    f.BDescargarm2m->click();   // no delegation code: nothing to ask for
    EXPECT_EQ(veces, 0);
    AjustesWeb().m2m_cod_deleg = QStringLiteral("DEL01");
    f.BDescargarm2m->click();
    EXPECT_EQ(veces, 1);
    EXPECT_TRUE(f.BDescargarm2m->isEnabled());
    // The list was empty when the window opened, so the new file can be here only if the button's
    // handler refreshed it after the download.
    EXPECT_EQ(nombres(f.arbol_ficheros), QStringList{QString::fromUtf8(gsm_kOrva)});
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty()) << qPrintable(prueba::TextosMostrados().join('|'));
    AjustesWeb().m2m_cod_deleg.clear();
}

// "GSM" in the capture window: the files ticked in the list are captured as
// one 'G' session and put aside as ".tmp".
TEST_F(FicherosGsm, LosMarcadosSeCapturanEnUnaSesionG)
{
    poner("a_kororva 1a2b#21_lecturas 4.kor", gsm_orva(21, 4));
    poner("b_kororva 1a2b#22_lecturas 3.kor", gsm_orva(22, 3));
    poner("c_kororva 1a2b#23_lecturas 6.kor", gsm_orva(23, 6));
    // Listed in lower case, found and put aside under its own name.
    poner("D_KORORVA 1A2B#24_LECTURAS 2.KOR", gsm_orva(24, 2));
    // The script runs in place of the modal dialog and its return value is taken as the dialog's
    // result, so it must be installed before "GSM" is clicked.
    dialogos().guiones = {[](QDialog& d) {
        auto& f = dynamic_cast<TFormFicherosGsm&>(d);
        f.show();
        EXPECT_EQ(f.arbol_ficheros->topLevelItem(0)->text(0), "d_kororva 1a2b#24_lecturas 2.kor");
        // The order is D, a, b, c, as the file in capitals sorts first although it is shown in
        // lower case. Rows 0, 1 and 3 are therefore readers 24, 21 and 23, with 2 + 4 + 6 = 12
        // readings; reader 22 stays unticked.
        pulsar(f.arbol_ficheros, 0);
        pulsar(f.arbol_ficheros, 1);
        pulsar(f.arbol_ficheros, 3);
        f.BOk->click();
        return f.result();
    }};
    TFormCaptura ventana;
    ventana.show();
    QCoreApplication::processEvents();
    ventana.BGSM->click();
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{"FormFicherosGsm"});
    const qint64 id = ventana.motor().capid();
    const Sesion s = sesion(id);
    EXPECT_EQ(s.ctype, "G");
    EXPECT_EQ(s.readcount, 12);
    EXPECT_TRUE(s.success);
    // The three readers' rows share a single capture id, which proves one session for all the
    // files and not one for each.
    EXPECT_EQ(ValorUnico(db(), "select count(distinct id) from hcaps where reader in (21, 23, 24)").toInt(), 1);
    EXPECT_TRUE(mostrado("Capturados 3 de 3 ficheros.\r12 de 12 lecturas."));
    EXPECT_TRUE(QFile::exists(carpeta() + "a_kororva 1a2b#21_lecturas 4.tmp"));
    // The file left unticked keeps its name, so it is the one still pending that the "GSM (1)"
    // caption counts.
    EXPECT_TRUE(QFile::exists(carpeta() + "b_kororva 1a2b#22_lecturas 3.kor"));
    EXPECT_TRUE(QFile::exists(carpeta() + "c_kororva 1a2b#23_lecturas 6.tmp"));
    EXPECT_TRUE(QFile::exists(carpeta() + "D_KORORVA 1A2B#24_LECTURAS 2.tmp"));
    EXPECT_EQ(ventana.BGSM->text(), "GSM (1)");
    ventana.close();
}

TEST_F(FicherosGsm, SinCarpetaNoSeAbreLaLista)
{
    Configuracion().DirectorioGSM = carpeta() + "no_existe";
    TFormCaptura ventana;
    // The missing folder is noticed before the list is created: there is a message and no dialog
    // is run.
    ventana.BGSM->click();
    EXPECT_TRUE(mostrado("No se encuentra la ruta GSM especificada.\rDeberá especificar una ruta válida en la pantalla de "
                         "configuración"));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
}
