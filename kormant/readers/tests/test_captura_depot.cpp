// The capture window against a simulated Kor.Depot on the reader's port: its
// memory holds reader images stored back to back, built here with the
// readers' own image layouts (serial readers and touch memories).
#include "kormant/readers/captura.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"
#include "shared/mensajes.h"

#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
const quint32 depot_kBase = 1600000000u;
using depot_Rom = std::array<quint8, 8>;

depot_Rom depot_romSerie(int numero) { return prueba::RomValida(0x24, 0x5000 + quint64(numero)); }
depot_Rom depot_romTM(int numero) { return prueba::RomValida(0x04, 0x7000 + quint64(numero)); }

// The memory image of a serial reader up to its pointer.
QByteArray depot_imagenSerie(const char* tipo, int numero, int n, const char* serie = "1A2B")
{
    const bool orva = QByteArray(tipo) == "V5";
    QByteArray registros;
    for (int i = 0; i < n; ++i)
        registros += orva ? prueba::RegistroOrva(depot_kBase + quint32(i) * 60, quint32(1000 + i))
                          : prueba::RegistroFichador(depot_kBase + quint32(i) * 60, quint32(2000 + i), 'x', 0, 9);
    CabeceraSerie c;
    c.tipo = tipo;
    c.numero = numero;
    c.serie = serie;
    c.version = 40;
    return prueba::ImagenLectorSerie(c, registros, orva ? 8 : 9, c.inic + int(registros.size()));
}

// A touch memory's content: scrambled header, compressed records from INIC 20.
QByteArray depot_imagenTM(int numero, int n, bool nova)
{
    QByteArray registros = prueba::RegistroComprimidoInicial(depot_kBase, 3000);
    for (int i = 1; i < n; ++i)
        registros += prueba::RegistroComprimido1(i, quint8(i));
    const QByteArray cabecera = prueba::CabeceraTM(depot_romTM(numero), "N5", nova ? 0x04 : 0x00, numero, n, 20,
                                                   20 + int(registros.size()), 0);
    return cabecera.left(20) + registros;
}

QByteArray depot_orva(int numero, int n) { return prueba::RegistroDepot(depot_romSerie(numero), depot_imagenSerie("V5", numero, n)); }
QByteArray depot_fichador(int numero, int n)
{
    return prueba::RegistroDepot(depot_romSerie(numero), depot_imagenSerie("NG", numero, n, "3C4D"));
}
QByteArray depot_tm(int numero, int n) { return prueba::RegistroDepot(depot_romTM(numero), depot_imagenTM(numero, n, true)); }

// The Depot itself: number 90, serial "D9P0".
QByteArray depot_memoria(const QList<QByteArray>& registros, int puntero = -1, int lecturas = -1)
{
    CabeceraSerie c;
    c.numero = 90;
    c.serie = "D9P0";
    c.puntero = puntero;
    c.lecturas = lecturas;
    return prueba::ImagenDepot(c, registros);
}

TRom depot_trom(const depot_Rom& r)
{
    TRom t{};
    for (int i = 0; i < 8; ++i)
        t[i] = r[i];
    return t;
}

template <typename T>
T* depot_control(QWidget& w, const char* nombre)
{
    T* c = w.findChild<T*>(QLatin1String(nombre));
    EXPECT_NE(c, nullptr) << nombre;
    return c;
}

QString depot_leerFichero(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

class CapturaDepot : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        CerrarSerie();
        instalacion.PortNum = 7;
        tiempos_enlace.pausaMemoria = 1;
        lector_.ponerRom(prueba::RomValida(0x24, 0xD0D0));
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    }
    // Readings of a session by reader.
    QMap<int, int> porLector(qint64 id)
    {
        QMap<int, int> r;
        QSqlQuery q = Ejecutar(db(), "select reader, count(*) from hcaps where id = ? group by reader", {id});
        while (Siguiente(q))
            r[q.value(0).toInt()] = q.value(1).toInt();
        return r;
    }
    QString serieDe(qint64 id, int reader)
    {
        return TextoBD(ValorUnico(db(), "select max(series) from hcaps where id = ? and reader = ?", {id, reader}));
    }
    QString registroErrores() const { return depot_leerFichero(RutaRegistroErrores()); }
    LectorSimulado lector_;
};

// Every stored image is captured under its own reader into one 'B' session
// of the Depot.
TEST_F(CapturaDepot, SesionBConCadaImagenBajoSuLector)
{
    // 40 records of a Kor.Orva: two blocks of the image, three chunks of the Depot.
    lector_.ponerMemoria(depot_memoria({depot_orva(21, 40), depot_fichador(22, 5), depot_tm(23, 6)}));
    dialogos().respuestas = {RespuestaMensaje::No};   // do not empty the Depot
    TFormCaptura f;
    f.show();
    depot_control<QPushButton>(f, "BCapturar")->click();

    const qint64 id = f.motor().capid();
    const Sesion s = sesion(id);
    EXPECT_EQ(s.ctype, "B");
    EXPECT_EQ(s.reader, 90);
    EXPECT_EQ(s.series, "D9P0");
    EXPECT_EQ(s.readertype, "U5");
    EXPECT_EQ(s.readcount, 51);
    EXPECT_TRUE(s.success);
    EXPECT_EQ(porLector(id), (QMap<int, int>{{21, 40}, {22, 5}, {23, 6}}));
    EXPECT_EQ(serieDe(id, 21), "1A2B");
    EXPECT_EQ(serieDe(id, 22), "3C4D");
    EXPECT_EQ(serieDe(id, 23), "T1N2");
    comprobarChecks(id);
    // The serial images went through the temporary image file.
    EXPECT_TRUE(QFile::exists(dir_temp + "temp_cap.kor"));
    EXPECT_TRUE(mostrado("Toda la información ha sido capturada y almacenada.\r\n¿Desea vaciar la información del lector?"));
    EXPECT_EQ(depot_control<QLabel>(f, "Label_info")->text().left(19), "Captura finalizada.");
    f.close();
}

TEST_F(CapturaDepot, CasosDelBuffer)
{
    // A Kor.Orva image padded to the end of the memory: a pointer beyond
    // the memory is brought back to its end and the buffer still reads whole.
    const QByteArray primero = depot_orva(31, 3);
    QByteArray relleno = depot_imagenSerie("V5", 32, 2);
    relleno += QByteArray(32768 - 50 - int(primero.size()) - 10 - int(relleno.size()), char(0x55));
    QByteArray desconocido = depot_orva(40, 2);
    desconocido[11] = char('9' ^ MascaraCabecera(1));
    QByteArray romMala = depot_orva(41, 2);
    romMala[9] = char(romMala[9] ^ 0x01);
    QByteArray largo = depot_orva(42, 2);
    largo[0] = char(0xF0);
    largo[1] = char(0x00);   // runs 240 bytes past the pointer
    QByteArray tmLargo = prueba::RegistroDepot(depot_romTM(43), depot_imagenTM(43, 2, true) + QByteArray(9000, char(0)));

    const struct {
        const char* caso;
        QByteArray memoria;
        QList<int> respuestas;
        QMap<int, int> lecturas;
        bool exito;
        QString mensaje;      // shown during the capture, when not empty
        QString alerta;       // in the error log, when not empty
    } casos[] = {
        {"puntero en INIC", depot_memoria({}, 50, 1), {}, {}, false, {}, {}},
        {"puntero más allá de la memoria", depot_memoria({primero, prueba::RegistroDepot(depot_romSerie(32), relleno)}, 40000),
         {RespuestaMensaje::No}, {{31, 3}, {32, 2}}, true, {}, "El valor del puntero del buffer parece incorrecto: 40000"},
        {"tipo desconocido entre dos buenos", depot_memoria({depot_orva(33, 4), desconocido, depot_fichador(34, 3)}), {},
         {{33, 4}, {34, 3}}, false, TextoTipoDesconocido("V9"), {}},
        {"ROM errónea: no seguir", depot_memoria({depot_orva(35, 2), romMala, depot_orva(36, 2)}), {RespuestaMensaje::No},
         {{35, 2}}, false, {}, {}},
        {"ROM errónea: seguir", depot_memoria({depot_orva(37, 2), romMala}), {RespuestaMensaje::Si, RespuestaMensaje::Si, RespuestaMensaje::No},
         {{37, 2}, {41, 2}}, true, {}, {}},
        {"longitud demasiado larga", depot_memoria({depot_orva(38, 2), largo, depot_orva(39, 2)}), {}, {{38, 2}}, false,
         "Error de longitud (demasiado largo) en cabecera de lector en posición 120.\rSe aborta la captura.", {}},
        {"imagen de memoria táctil demasiado larga", depot_memoria({tmLargo, depot_tm(44, 3)}), {}, {{44, 3}}, false, {},
         "Registro demasiado largo (9029) para lector de tipo N5"},
    };
    for (const auto& k : casos) {
        dialogos().limpiar();
        dialogos().respuestas = k.respuestas;
        QFile::remove(RutaRegistroErrores());
        lector_.ponerMemoria(k.memoria);
        TFormCaptura f;
        f.show();
        depot_control<QPushButton>(f, "BCapturar")->click();
        const qint64 id = f.motor().capid();
        EXPECT_EQ(porLector(id), k.lecturas) << k.caso;
        EXPECT_EQ(sesion(id).success, k.exito) << k.caso;
        EXPECT_EQ(sesion(id).ctype, "B") << k.caso;
        if (!k.mensaje.isEmpty()) {
            EXPECT_TRUE(mostrado(k.mensaje)) << k.caso << "\n" << textos().join("\n|").toStdString();
        }
        if (!k.alerta.isEmpty()) {
            EXPECT_TRUE(registroErrores().contains(k.alerta)) << k.caso << "\n" << registroErrores().toStdString();
        }
        if (QByteArray(k.caso).startsWith("ROM errónea")) {
            EXPECT_TRUE(textos().value(0).startsWith("Error de CRC en ROM de cabecera en posición ")) << k.caso;
        }
        f.close();
    }
}

TEST_F(CapturaDepot, PararDetieneLaCapturaDelBuffer)
{
    lector_.ponerMemoria(depot_memoria({depot_orva(50, 2), depot_orva(51, 3000)}));
    TFormCaptura f;
    f.show();
    auto* info = depot_control<QLabel>(f, "Label_info");
    auto* parar = depot_control<QPushButton>(f, "BDetener");
    QTimer vigia;
    bool pulsado = false;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (!pulsado && info->text().startsWith("Capturando información") && info->text().contains("%)") && parar->isEnabled()
            && lector_.peticiones().size() > 40) {
            pulsado = true;
            parar->click();
        }
    });
    vigia.start(1);
    depot_control<QPushButton>(f, "BCapturar")->click();
    vigia.stop();
    ASSERT_TRUE(pulsado);
    EXPECT_EQ(info->text(), "Detenido por el usuario.");
    EXPECT_TRUE(mostrado("Captura detenida."));
    const qint64 id = f.motor().capid();
    EXPECT_FALSE(sesion(id).success);
    EXPECT_EQ(porLector(id).value(50), 2);
    EXPECT_EQ(porLector(id).value(51), 0);
    EXPECT_TRUE(depot_control<QPushButton>(f, "BCapturar")->isEnabled());
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
    f.close();
}

// Ctrl held on "Capturar": the whole memory is read and searched for images;
// the search's log is left in Temp/.
TEST_F(CapturaDepot, RecuperacionConCtrlDejaSuRegistroEnTemp)
{
    // The Depot's bookkeeping is lost: pointer and count say nothing is stored.
    CabeceraSerie c;
    c.numero = 90;
    c.puntero = 50;
    c.lecturas = 0;
    QByteArray memoria = prueba::ImagenDepot(c, {depot_orva(61, 7), depot_tm(62, 5), depot_fichador(63, 4)});
    lector_.ponerMemoria(memoria);
    QFile::remove(dir_temp + "recup_buffer_mant.txt");
    TFormCaptura f;
    f.show();
    QTest::keyPress(f.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    depot_control<QPushButton>(f, "BCapturar")->click();
    QTest::keyRelease(f.windowHandle(), Qt::Key_Control, Qt::NoModifier);

    const qint64 id = f.motor().capid();
    EXPECT_EQ(porLector(id), (QMap<int, int>{{61, 7}, {62, 5}, {63, 4}}));
    EXPECT_EQ(sesion(id).ctype, "B");
    EXPECT_TRUE(mostrado("Recuperada la memoria de un Kor.Depot\rSe han recuperado 16 lecturas en 3 lectores."))
        << textos().join("\n|").toStdString();
    const QString registro = depot_leerFichero(dir_temp + "recup_buffer_mant.txt");
    const QString romOrva = RomAHex(depot_trom(depot_romSerie(61)).data());
    EXPECT_TRUE(registro.contains("ROM: " + romOrva + ". Pos: 0. Longi: " + QString::number(depot_orva(61, 7).size() - 10)))
        << registro.toStdString();
    EXPECT_TRUE(registro.contains("\tTipo: V5\n\tInfo (bytes): 106\n")) << registro.toStdString();
    EXPECT_TRUE(registro.contains("\tLecturas: 7\n")) << registro.toStdString();
    EXPECT_TRUE(registro.contains("\tTipo: N5\n")) << registro.toStdString();
    // The end of the capture reports a recovery.
    EXPECT_EQ(depot_control<QLabel>(f, "Label_info")->text(), "Recuperación finalizada.");
    f.close();
}

// The search over the memory read, without the window.
TEST_F(CapturaDepot, BusquedaDeImagenesEnLaMemoriaLeida)
{
    ASSERT_TRUE(AbrirSerie(instalacion.puerto));
    const int inicio = 100;
    auto poner = [&](const QByteArray& datos) {
        QByteArray m(32768, char(0xFF));
        m.replace(inicio, int(datos.size()), datos);
        lector_.ponerMemoria(m);
    };
    MotorCaptura m;
    m.IniciarCaptura();
    int lecturas = -1, encontrados = -1;

    // Too little read: nothing is searched.
    poner(depot_orva(70, 1).left(22));
    QFile::remove(dir_temp + "recup_buffer_mant.txt");
    EXPECT_EQ(m.RecuperarBuffer(inicio, inicio + 22, lecturas, encontrados), 1);
    EXPECT_EQ(encontrados, 0);
    EXPECT_FALSE(QFile::exists(dir_temp + "recup_buffer_mant.txt"));

    // A valid ROM of a family that no reader memory has is no candidate; a
    // candidate whose image would run past the data read is not followed.
    QByteArray datos = prueba::RegistroDepot(prueba::RomValida(0x01, 0x1234), depot_imagenSerie("V5", 71, 2));
    datos += depot_orva(72, 3);
    const int finDatos = int(datos.size()) + 30;
    QByteArray cola = depot_orva(73, 2).left(30);   // its image says 66 bytes, 20 are there
    cola[0] = char(25);                               // within the data counted from its start, not after its ROM
    cola[1] = 0;
    datos += cola;
    poner(datos);
    EXPECT_EQ(m.RecuperarBuffer(inicio, inicio + finDatos, lecturas, encontrados), 2);
    EXPECT_EQ(encontrados, 2);
    EXPECT_EQ(lecturas, 3);
    const QString registro = depot_leerFichero(dir_temp + "recup_buffer_mant.txt");
    EXPECT_FALSE(registro.contains(RomAHex(depot_trom(prueba::RomValida(0x01, 0x1234)).data())));
    EXPECT_TRUE(registro.contains(". Longi: 25\n\tEl salto no es válido")) << registro.toStdString();
    m.FinalizarCaptura(true, false);
    EXPECT_EQ(porLector(m.capid()), (QMap<int, int>{{72, 3}}));
}
