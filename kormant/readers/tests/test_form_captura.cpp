// The capture window driven offscreen through its controls' names, against a
// simulated reader on the interface's port.
#include "kormant/readers/form_captura.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
const quint32 ventana_kBase = 1500000000u;   // 14/07/2017 02:40 GMT

QByteArray ventana_registrosOrva(int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroOrva(ventana_kBase + quint32(i) * 1800, quint32(100 + i));
    return r;
}

template <typename T>
T* ventana_control(QWidget& w, const char* nombre)
{
    T* c = w.findChild<T*>(QLatin1String(nombre));
    EXPECT_NE(c, nullptr) << nombre;
    return c;
}
}  // namespace

class VentanaCaptura : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        CerrarSerie();
        instalacion.PortNum = 7;
        lector_.ponerRom(prueba::RomValida(0x04, 0xBEEF));
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    }
    LectorSimulado lector_;
};

TEST_F(VentanaCaptura, CapturaConResumenes)
{
    CabeceraSerie c;
    c.numero = 12;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, ventana_registrosOrva(60), 8));   // 60 readings over two days
    dialogos().respuestas = {RespuestaMensaje::No};
    TFormCaptura f;
    f.show();
    auto* capturar = ventana_control<QPushButton>(f, "BCapturar");
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_info")->text(), "Conecte el lector y pulse \"Capturar\"");
    for (const char* despues : {"BUDP", "BGSM", "BImportar", "BExportar", "BImprimir", "BLectores"})
        EXPECT_FALSE(ventana_control<QPushButton>(f, despues)->isEnabled()) << despues;
    capturar->click();

    EXPECT_EQ(ventana_control<QLabel>(f, "Label_info")->text(), "Captura finalizada.\nConecte el lector y pulse \"Capturar\"");
    EXPECT_TRUE(capturar->isEnabled());
    EXPECT_FALSE(ventana_control<QPushButton>(f, "BDetener")->isEnabled());
    EXPECT_EQ(ventana_control<QTableView>(f, "gridcaptura")->model()->rowCount(), 60);
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 60 de 60");
    ventana_control<QPushButton>(f, "BFirst")->click();
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 1 de 60");
    // With one reader "Lector" navigation keeps the current row.
    ventana_control<QPushButton>(f, "BLect_sig")->click();
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 1 de 60");

    auto* lectores = ventana_control<QTreeWidget>(f, "arbol_lectores_cap");
    ASSERT_EQ(lectores->topLevelItemCount(), 1);
    EXPECT_TRUE(lectores->topLevelItem(0)->text(0).startsWith("12 - Lector 12 (60 lecturas)"));
    EXPECT_EQ(lectores->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(ventana_control<QTreeWidget>(f, "arbol_dias_cap")->topLevelItemCount(), 2);
    EXPECT_EQ(f.NodoLector(1), "Lector");
    EXPECT_EQ(f.NodoLector(2), "Número: 12");
    EXPECT_EQ(f.NodoLector(4), "lecturas: 60");
    EXPECT_EQ(f.NodoLector(17), "Nº serie: A7B2");
    EXPECT_EQ(f.NodoLector(18), "Chk: 0");
    EXPECT_EQ(f.NodoLector(22), "CCID: No tiene");
    EXPECT_TRUE(mostrado("Toda la información ha sido capturada y almacenada.\r\n¿Desea vaciar la información del lector?"));
    EXPECT_TRUE(mostrado("Se han dado de alta automática los siguientes lectores:\r\r\nLector 12"));
    EXPECT_TRUE(sesion(f.motor().capid()).success);
    f.close();
}

TEST_F(VentanaCaptura, PararDetieneLaCaptura)
{
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, ventana_registrosOrva(3000), 8));
    TFormCaptura f;
    f.show();
    auto* info = ventana_control<QLabel>(f, "Label_info");
    auto* parar = ventana_control<QPushButton>(f, "BDetener");
    QTimer vigia;
    bool pulsado = false;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (!pulsado && info->text().startsWith("Procesando lecturas") && parar->isEnabled()) {
            pulsado = true;
            parar->click();
        }
    });
    vigia.start(1);
    ventana_control<QPushButton>(f, "BCapturar")->click();
    vigia.stop();
    ASSERT_TRUE(pulsado);
    EXPECT_EQ(info->text(), "Detenido por el usuario.");
    EXPECT_TRUE(mostrado("Captura detenida."));
    const Sesion s = sesion(f.motor().capid());
    EXPECT_FALSE(s.success);
    EXPECT_LT(s.readcount, 3000);
    EXPECT_TRUE(ventana_control<QPushButton>(f, "BCapturar")->isEnabled());
    EXPECT_FALSE(parar->isEnabled());
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
}

// Files handed to the window are captured when it is shown.
TEST_F(VentanaCaptura, FicherosAlMostrarse)
{
    CabeceraSerie c;
    c.numero = 8;
    QFile fichero(Configuracion().DirectorioGSM + "/uno.kor");
    ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
    const auto rom = prueba::RomValida(0x24, 0x88);
    fichero.write(QByteArray(reinterpret_cast<const char*>(rom.data()), 8) + prueba::ImagenLectorSerie(c, ventana_registrosOrva(7), 8, 50 + 56));
    fichero.close();
    TFormCaptura f;
    f.ficherosacapturar = {"uno.kor"};
    f.lecturasacapturar = 7;
    f.show();
    for (int i = 0; i < 50 && QFile::exists(fichero.fileName()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(QFile::exists(Configuracion().DirectorioGSM + "/uno.tmp"));
    EXPECT_TRUE(f.ficherosacapturar.isEmpty());
    EXPECT_EQ(ventana_control<QTableView>(f, "gridcaptura")->model()->rowCount(), 7);
    EXPECT_EQ(sesion(f.motor().capid()).ctype, "G");
    EXPECT_EQ(ventana_control<QPushButton>(f, "BGSM")->text(), "GSM (0)");
}
