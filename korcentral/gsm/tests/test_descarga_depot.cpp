// The walk through a Kor.Depot buffer: the stored images' headers (serial
// models by the header masks, touch memories by their ROM's keystream) and
// one capture file per image, over the reader commands of a memory that the
// test builds with the shared Depot image builders.
#include "korcentral/gsm/descarga_depot.h"
#include "korcentral/gsm/descarga_lector.h"
#include "korcentral/gsm/tests/llamada_datos_prueba.h"
#include "shared/codec_lectores.h"
#include "tests/support/lector_simulado.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

// The reader commands answered from a memory image, as the reader would.
class CanalMemoria : public CanalLector {
public:
    explicit CanalMemoria(QByteArray m) : memoria(std::move(m)) {}
    bool LeerPaqueteDatos(int direccion, int n, QByteArray& datos) override
    {
        ++lecturas;
        if (direccion < 0 || direccion + n > memoria.size()) {
            estado = -1;
            return false;
        }
        datos = memoria.mid(direccion, n);
        estado = 0;
        return true;
    }
    bool LeerROM(std::array<quint8, 8>&) override { return false; }
    bool VaciarLector(const QString& tipo) override
    {
        vaciados << tipo;
        memoria[12] = 0;
        memoria[13] = 0;
        return true;
    }
    int EstadoIntercambio() const override { return estado; }
    void FijarEstadoIntercambio(int e) override { estado = e; }
    void TextoEstado(const QString& t) override { estados << t; }
    void Depuracion(const QString& t) override { depuracion << t; }
    void EventoDescarga(int tipo, const QString& t) override { eventos << QString::number(tipo) + QLatin1Char('|') + t; }
    void AvisoDesarrollo(const QString& t) override { avisos << t; }

    QByteArray memoria;
    int estado = 0;
    int lecturas = 0;
    QStringList vaciados, estados, depuracion, eventos, avisos;
};

std::array<quint8, 8> RomDepot(int n) { return RomValida(0x24, 0x5500 + quint64(n)); }

// A touch-memory image: its two type letters scrambled with its ROM.
QByteArray ImagenTM(const char* tipo, const std::array<quint8, 8>& rom, quint8 b3, quint8 b10, quint8 b11, int longitud = 64)
{
    QByteArray m(longitud, char(0));
    quint8 t[2] = {quint8(tipo[0]), quint8(tipo[1])};
    AplicarClaveMemoria(t, 2, rom.data());
    m[0] = char(t[0]);
    m[1] = char(t[1]);
    m[3] = char(b3);
    m[4] = char(33);
    m[10] = char(b10);
    m[11] = char(b11);
    m[12] = char(9);
    m[14] = char(21);
    return m;
}

QByteArray ImagenSerieDepot(const char* tipo, int numero, int registros, int longitud)
{
    CabeceraSerie c;
    c.tipo = QString::fromLatin1(tipo);
    c.serie = QStringLiteral("V777");
    c.numero = numero;
    const int lr = c.tipo == QLatin1String("V5") ? 8 : 9;
    return ImagenLectorSerie(c, QByteArray(registros * lr, char(0x11)), lr, longitud);
}

QByteArray BufferDepot(const QList<QByteArray>& entradas, int puntero = -1)
{
    CabeceraSerie c;
    c.serie = QStringLiteral("W0D1");
    c.numero = 3;
    c.puntero = puntero;
    return ImagenDepot(c, entradas, 4096);
}

}  // namespace

// Each stored type carries its own model word, counts and number.
TEST(NombreModeloLector, TiposSerieYDeMemoriaTactil)
{
    const auto rom = RomDepot(1);
    struct Caso {
        QByteArray imagen;
        const char* tipo;
        const char* modelo;
        int lecturas;
        int numero;
    };
    const Caso casos[] = {
        {ImagenSerieDepot("V5", 45, 3, 80), "V5", "Kor.Orva", 3, 45},
        {ImagenSerieDepot("NG", 7, 4, 90), "NG", "Kor.Fichador", 4, 7},
        {ImagenSerieDepot("NP", 8, 2, 90), "NP", "Kor.Fichador.M2M", 2, 8},
        {ImagenTM("NF", rom, 0, 0, 0), "NF", "Kor.Fichador", 21, 9},
        {ImagenTM("N5", rom, 0, 0, 0), "N5N", "Kor.Mini", 21, 9},
        {ImagenTM("N5", rom, 4, 0, 0), "N5N", "Kor.Nova", 21, 9},
        {ImagenTM("R5", rom, 0, 6, 12), "R5N", "Kor.Pico", 6, 12},
        {ImagenTM("C5", rom, 0, 5, 13), "C5N", "Kor.D-Max", 5, 13},
    };
    for (const Caso& c : casos) {
        TLector l;
        ASSERT_TRUE(NombreModeloLector(c.imagen.left(51), rom, l)) << c.tipo;
        EXPECT_EQ(l.tipo, QString::fromLatin1(c.tipo));
        EXPECT_EQ(l.tipolector, QString::fromLatin1(c.modelo)) << c.tipo;
        EXPECT_EQ(l.lecturas, c.lecturas) << c.tipo;
        EXPECT_EQ(l.numero, c.numero) << c.tipo;
    }
    TLector l;
    EXPECT_FALSE(NombreModeloLector(ImagenTM("X9", rom, 0, 0, 0), rom, l));
    EXPECT_TRUE(l.tipo.isEmpty());
}

class DescargaDepot : public ::testing::Test {
protected:
    TDescargaLector Descarga(CanalMemoria& canal)
    {
        OpcionesDescarga o;
        o.carpetaGSM = tmp_.path() + QStringLiteral("/GSM");
        QDir().mkpath(o.carpetaGSM);
        o.ficheroTemporal = tmp_.path() + QStringLiteral("/Temp/_COM5/temp_COM5.tmp");
        o.telefono = QStringLiteral("600222333");
        o.puerto = QStringLiteral("COM5");
        o.ahora = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)); };
        return TDescargaLector(canal, o);
    }
    QStringList Ficheros() const { return QDir(tmp_.path() + QStringLiteral("/GSM")).entryList(QDir::Files, QDir::Name); }
    QByteArray Leer(const QString& n) const
    {
        QFile f(tmp_.path() + QStringLiteral("/GSM/") + n);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir tmp_;
};

// Three images give three files named after each image's model and number,
// with the buffer's serial and the caller's phone; the buffer is emptied
// and the reader record names the buffer again. An image of length 0 gives
// a file of its ROM alone.
TEST_F(DescargaDepot, UnFicheroPorImagenYBufferVaciado)
{
    const QByteArray v5 = ImagenSerieDepot("V5", 45, 3, 80);
    const QByteArray np = ImagenSerieDepot("NP", 8, 2, 90);
    const QByteArray cd = ImagenTM("C5", RomDepot(3), 0, 5, 13, 300);
    CanalMemoria canal(BufferDepot({RegistroDepot(RomDepot(1), v5), RegistroDepot(RomDepot(2), np), RegistroDepot(RomDepot(3), cd),
                               RegistroDepot(RomDepot(4), QByteArray())}));
    TDescargaLector d = Descarga(canal);
    QString mensaje;
    ASSERT_TRUE(d.DescargarDatos(mensaje)) << mensaje.toStdString() << canal.depuracion.join('\n').toStdString();
    const QString base = QStringLiteral("_teléfono 600222333_");
    const QString dmax = QStringLiteral("20261214-100000") + base + QStringLiteral("kor.d-max w0d1#13_lecturas 5.kor");
    // The image of length 0 keeps the model of the one before; its file
    // takes the next second rather than replace the D-Max's.
    const QString vacia = QStringLiteral("20261214-100001") + base + QStringLiteral("kor.d-max w0d1#13_lecturas 5.kor");
    const QString m2m = QStringLiteral("20261214-100000") + base + QStringLiteral("kor.fichador.m2m w0d1#8_lecturas 2.kor");
    const QString orva = QStringLiteral("20261214-100000") + base + QStringLiteral("kor.orva w0d1#45_lecturas 3.kor");
    EXPECT_EQ(Ficheros(), (QStringList{dmax, m2m, orva, vacia}));
    auto romTexto = [](int n) { return QByteArray(reinterpret_cast<const char*>(RomDepot(n).data()), 8); };
    EXPECT_EQ(Leer(orva), romTexto(1) + v5);
    EXPECT_EQ(Leer(m2m), romTexto(2) + np);
    EXPECT_EQ(Leer(dmax), romTexto(3) + cd);
    EXPECT_EQ(Leer(vacia), romTexto(4));
    EXPECT_EQ(d.Ficheros().size(), 4);
    EXPECT_EQ(canal.vaciados, QStringList{QStringLiteral("U5")});
    EXPECT_EQ(d.Lector().tipolector, QStringLiteral("KorDepot"));
    EXPECT_EQ(d.Lector().numero, 3);
    EXPECT_EQ(canal.eventos.value(0), QStringLiteral("50|COM5: Iniciada descarga de KorDepot-W0D1#3 desde telefono 600222333"));
    EXPECT_EQ(d.CuentaLectores(), 4);
}

// An empty buffer is reported empty and never walked.
TEST_F(DescargaDepot, BufferVacioNoSeRecorre)
{
    CanalMemoria canal(BufferDepot({}));
    TDescargaLector d = Descarga(canal);
    QString mensaje;
    EXPECT_TRUE(d.DescargarDatos(mensaje));
    EXPECT_EQ(canal.eventos, QStringList{QStringLiteral("50|COM5: Iniciada descarga de KorDepot-W0D1#3 desde telefono 600222333 El "
                                                        "buffer está vacío. Fin de la captura.")});
    EXPECT_EQ(canal.lecturas, 2);
    EXPECT_TRUE(Ficheros().isEmpty());
    EXPECT_TRUE(canal.vaciados.isEmpty());
}

// An unknown image ends the walk (the images before it keep their files),
// and so does an entry that runs past the pointer: the download fails and
// the buffer is not emptied.
TEST_F(DescargaDepot, ImagenDesconocidaOFueraDelPunteroNoVacian)
{
    const QByteArray v5 = ImagenSerieDepot("V5", 45, 3, 80);
    struct Caso {
        QByteArray memoria;
        int ficheros;
    };
    const Caso casos[] = {
        {BufferDepot({RegistroDepot(RomDepot(1), v5), RegistroDepot(RomDepot(2), ImagenTM("X9", RomDepot(2), 0, 0, 0)),
                 RegistroDepot(RomDepot(3), v5)}),
         1},
        // The pointer falls inside the only entry.
        {BufferDepot({RegistroDepot(RomDepot(1), v5)}, 50 + 40), 1},
    };
    for (const Caso& c : casos) {
        QDir(tmp_.path() + QStringLiteral("/GSM")).removeRecursively();
        CanalMemoria canal(c.memoria);
        TDescargaLector d = Descarga(canal);
        QString mensaje;
        EXPECT_FALSE(d.DescargarDatos(mensaje));
        EXPECT_EQ(Ficheros().size(), c.ficheros);
        EXPECT_TRUE(canal.vaciados.isEmpty());
        EXPECT_TRUE(canal.depuracion.contains(QStringLiteral("* Descarga buffer NO completada")));
    }
}

// A disk that refuses the images' last bytes (the temporary file leads to a
// full device) publishes no file and keeps the buffer; the download fails,
// counts no reader, and its failure text names the first image not saved.
TEST_F(DescargaDepot, DiscoLlenoNoPublicaNiVaciaElBuffer)
{
    const QByteArray v5 = ImagenSerieDepot("V5", 45, 3, 80);
    const QByteArray ng = ImagenSerieDepot("NG", 7, 2, 300);
    CanalMemoria canal(BufferDepot({RegistroDepot(RomDepot(1), v5), RegistroDepot(RomDepot(2), ng)}));
    TDescargaLector d = Descarga(canal);
    ASSERT_TRUE(QDir().mkpath(tmp_.path() + QStringLiteral("/Temp/_COM5")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), tmp_.path() + QStringLiteral("/Temp/_COM5/temp_COM5.tmp")));
    QString mensaje;
    EXPECT_FALSE(d.DescargarDatos(mensaje));
    EXPECT_TRUE(QDir(tmp_.path() + QStringLiteral("/GSM")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(d.Ficheros().isEmpty());
    EXPECT_EQ(d.CuentaLectores(), 0);
    EXPECT_EQ(d.CuentaLecturas(), 0);
    EXPECT_TRUE(canal.vaciados.isEmpty());
    EXPECT_TRUE(canal.depuracion.contains(QStringLiteral("* Descarga buffer NO completada")));
    EXPECT_TRUE(canal.eventos.filter(QRegularExpression(QStringLiteral("^55\\|"))).isEmpty()) << canal.eventos.join('\n').toStdString();
    EXPECT_TRUE(mensaje.startsWith(QStringLiteral("No se ha podido guardar la descarga de Kor.Orva#45 desde telefono 600222333 (")))
        << mensaje.toStdString();
    EXPECT_TRUE(mensaje.endsWith(QStringLiteral("). El buffer no se ha vaciado."))) << mensaje.toStdString();
}

// The same full disk on a Depot calling in: a failed download, not an
// ended one. The buffer keeps its records, the phone's pending download
// request stays for another call and no confirmation SMS tells it the data
// arrived.
TEST_F(LlamadaDatos, DepotConDiscoLlenoEsUnaDescargaFallida)
{
    const QByteArray v5 = ImagenSerieDepot("V5", 45, 3, 80);
    const QByteArray ng = ImagenSerieDepot("NG", 7, 2, 300);
    const QByteArray memoria = BufferDepot({RegistroDepot(RomDepot(1), v5), RegistroDepot(RomDepot(2), ng)});
    lector_.ponerMemoria(memoria);
    const QString temporal = dir_aplicacion + QStringLiteral("Temp/_COM5/temp_COM5.tmp");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(temporal).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), temporal));
    // A download request for the phone that another terminal holds: this
    // terminal leaves it alone, and only a download that saved its data
    // may delete it.
    ::Ejecutar(db(), QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal) values (0, ?, 'Descarga', ?, 'T', 99)"),
               {kTelLector, TipoAviso::Descarga});
    ModemSimulado& sim = Preparar();
    Llamar(sim);

    const QStringList e = Eventos(QStringLiteral("51, 55"));
    ASSERT_EQ(e.size(), 1) << e.join('\n').toStdString();
    EXPECT_TRUE(e.first().startsWith(QStringLiteral("55|600111342|COM5: No se ha podido guardar la descarga de Kor.Orva#45 desde "
                                                    "telefono 600111342 (")))
        << e.first().toStdString();
    EXPECT_TRUE(e.first().endsWith(QStringLiteral("). El buffer no se ha vaciado."))) << e.first().toStdString();
    EXPECT_TRUE(Ficheros().isEmpty());
    EXPECT_EQ(lector_.memoria().mid(10, 4), memoria.mid(10, 4));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = ?"), {TipoAviso::Descarga}), 1);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = 0")), 0);
}

// A Depot calling in: one file per stored reader with the buffer's serial
// and the caller's phone, the buffer emptied (its count word at 10 cleared),
// and the end event naming the buffer.
TEST_F(LlamadaDatos, DepotQueLlamaDejaUnFicheroPorLector)
{
    const QByteArray v5 = ImagenSerieDepot("V5", 45, 3, 80);
    const QByteArray ng = ImagenSerieDepot("NG", 7, 2, 300);
    lector_.ponerMemoria(BufferDepot({RegistroDepot(RomDepot(1), v5), RegistroDepot(RomDepot(2), ng)}));
    ModemSimulado& sim = Preparar();
    Llamar(sim);
    QStringList f = Ficheros();
    for (QString& n : f)
        n = n.mid(15);   // the moment of each rename
    f.sort();
    EXPECT_EQ(f, (QStringList{QStringLiteral("_teléfono 600111342_kor.fichador w0d1#7_lecturas 2.kor"),
                              QStringLiteral("_teléfono 600111342_kor.orva w0d1#45_lecturas 3.kor")}));
    EXPECT_EQ(lector_.memoria().mid(10, 2), QByteArray(2, 0));
    EXPECT_EQ(Eventos(QStringLiteral("51")),
              QStringList{QStringLiteral("51|600111342|COM5 Finalizada descarga de KorDepot-W0D1#3 desde telefono 600111342 con 2 lecturas.")});
}

}  // namespace prueba
