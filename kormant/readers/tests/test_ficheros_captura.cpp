// Capture image files built here from their layout: the reader's ROM and its
// memory image. A run of files is one session of type 'G'; each file captured
// whole is renamed to ".tmp".
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

#include <QFile>
#include <QLabel>

using prueba::CabeceraSerie;

namespace {
const quint32 fich_kBase = 1600000000u;

QByteArray fich_bytesRom(const std::array<quint8, 8>& rom) { return QByteArray(reinterpret_cast<const char*>(rom.data()), 8); }

// A serial reader's image: ROM of a clock chip (fixed header masks), then the
// memory up to the pointer.
QByteArray fich_ficheroSerie(const char* tipo, int numero, const QByteArray& registros, int longitud, const char* serie = "1A2B")
{
    CabeceraSerie c;
    c.tipo = tipo;
    c.numero = numero;
    c.serie = serie;
    c.version = 40;
    return fich_bytesRom(prueba::RomValida(0x24, 0x5000 + quint64(numero)))
        + prueba::ImagenLectorSerie(c, registros, longitud, c.inic + int(registros.size()));
}

QByteArray fich_registrosOrva(int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroOrva(fich_kBase + quint32(i) * 60, quint32(1000 + i));
    return r;
}

QByteArray fich_registrosFichador(int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroFichador(fich_kBase + quint32(i) * 60, quint32(2000 + i), 'x', 0, 9);
    return r;
}

// A touch-memory image: ROM of the memory chip (its keystream masks the
// header), the header and compressed records from INIC 20.
QByteArray fich_ficheroTM(int numero, int n, bool nova)
{
    const auto rom = prueba::RomValida(0x04, 0x7000 + quint64(numero));
    QByteArray registros = prueba::RegistroComprimidoInicial(fich_kBase, 3000);
    for (int i = 1; i < n; ++i)
        registros += prueba::RegistroComprimido1(i, quint8(i));
    QByteArray imagen = prueba::CabeceraTM(rom, "N5", nova ? 0x04 : 0x00, numero, n, 20, 20 + int(registros.size()), 0);
    imagen = imagen.left(20) + registros;
    return fich_bytesRom(rom) + imagen;
}
}  // namespace

class FicherosCaptura : public prueba::PruebaCaptura {
protected:
    QString carpeta() const { return Configuracion().DirectorioGSM + QLatin1Char('/'); }
    void poner(const QString& nombre, const QByteArray& contenido)
    {
        QFile f(carpeta() + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido);
    }
    bool existe(const QString& nombre) const { return QFile::exists(carpeta() + nombre); }
    QByteArray leer(const QString& nombre) const
    {
        QFile f(carpeta() + nombre);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    qint64 ultimaSesion() { return ValorUnico(db(), QStringLiteral("select max(id) from caps")).toLongLong(); }
};

TEST_F(FicherosCaptura, UnaSesionGDeVariosFicherosRenombrados)
{
    const QString orva = "20240105-101010_teléfono 600111222_kororva 1a2b#12_lecturas 32.kor";
    const QString fichador = "20240105-111111_teléfono 600111333_fichadorgsm 3c4d#13_lecturas 10.kor";
    const QString nova = "20240105-121212_teléfono 600111444_kor.nova t1n2#14_lecturas 12.kor";
    poner(orva, fich_ficheroSerie("V5", 12, fich_registrosOrva(32), 8));
    poner(fichador, fich_ficheroSerie("NG", 13, fich_registrosFichador(10), 9, "3C4D"));
    poner(nova, fich_ficheroTM(14, 12, true));
    // A ".tmp" left by an earlier capture of the same name is replaced.
    poner(QString(orva).replace(".kor", ".tmp"), "antiguo");
    const QByteArray contenidoOrva = leer(orva);

    MotorCaptura m;
    QStringList registro;
    m.ponerRegistro(&registro);
    m.CapturarFicherosGSM({orva, fichador, nova}, 54);

    const qint64 id = ultimaSesion();
    const Sesion s = sesion(id);
    EXPECT_EQ(s.ctype, "G");
    EXPECT_EQ(s.readcount, 54);
    EXPECT_TRUE(s.success);
    comprobarChecks(id);
    for (const QString& n : {orva, fichador, nova}) {
        EXPECT_FALSE(existe(n)) << n.toStdString();
        EXPECT_TRUE(existe(QString(n).replace(".kor", ".tmp"))) << n.toStdString();
    }
    EXPECT_EQ(leer(QString(orva).replace(".kor", ".tmp")), contenidoOrva);
    EXPECT_TRUE(mostrado("Capturados 3 de 3 ficheros.\r54 de 54 lecturas."));
    // 32 records of an image: one block of 248 bytes and one of 8.
    EXPECT_TRUE(registro.contains("Leyendo 248 bytes en posic. 50"));
    EXPECT_TRUE(registro.contains("Leyendo 8 bytes en posic. 298"));
    EXPECT_EQ(m.lector().tipolector, "Kor.Nova");
    QSqlQuery q = Ejecutar(db(), "select count(*) from hcaps where id = ? and reader = 14 and series = 'T1N2'", {id});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 12);
}

// A file of unknown type ends the run: the files before it are captured,
// the ones after it stay pending.
TEST_F(FicherosCaptura, TipoDesconocidoTerminaLaRecorrida)
{
    QByteArray desconocido = fich_ficheroSerie("V5", 21, fich_registrosOrva(3), 8);
    desconocido[8] = char('a' ^ MascaraCabecera(0));
    poner("a.kor", fich_ficheroSerie("V5", 20, fich_registrosOrva(4), 8));
    poner("b.kor", desconocido);
    poner("c.kor", fich_ficheroSerie("NG", 22, fich_registrosFichador(2), 9));
    MotorCaptura m;
    m.CapturarFicherosGSM({"a.kor", "b.kor", "c.kor"}, 9);
    EXPECT_TRUE(existe("a.tmp"));
    EXPECT_TRUE(existe("b.kor"));
    EXPECT_TRUE(existe("c.kor"));
    EXPECT_TRUE(mostrado(TextoTipoDesconocido("a5")));
    EXPECT_TRUE(mostrado("Capturados 1 de 3 ficheros.\r4 de 9 lecturas."));
    EXPECT_EQ(lecturas(ultimaSesion()), 4);
}

// Broken files keep their names; none of them makes a successful session.
TEST_F(FicherosCaptura, FicherosRotosQuedanPendientes)
{
    QByteArray largo = fich_bytesRom(prueba::RomValida(0x04, 0x99)) + QByteArray(kMaximoImagenTM + 1, char(0));
    QByteArray cabeceraTM = fich_ficheroTM(30, 4, false);
    largo.replace(0, cabeceraTM.size(), cabeceraTM);   // a valid header, then far too much
    QByteArray checksum = fich_ficheroSerie("V5", 31, fich_registrosOrva(6), 8);
    checksum[8 + 50 + 2 * 8 + 7] = char(checksum[8 + 50 + 2 * 8 + 7] ^ 0x01);
    poner("largo.kor", largo);
    poner("corto.kor", QByteArray(5, char(4)));
    poner("checksum.kor", checksum);
    QString aviso;
    aceptarCopiando(aviso, "texto_error");
    MotorCaptura m;
    m.CapturarFicherosGSM({"largo.kor", "corto.kor", "checksum.kor"}, 12);
    for (const char* n : {"largo.kor", "corto.kor", "checksum.kor"})
        EXPECT_TRUE(existe(n)) << n;
    const qint64 id = ultimaSesion();
    EXPECT_FALSE(sesion(id).success);
    // The image longer than a reader's memory is refused before anything is stored.
    QSqlQuery q = Ejecutar(db(), "select count(*) from hcaps where id = ? and reader = 30", {id});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 0);
    const QString refusal = textos().filter("largo.kor").value(0);
    EXPECT_TRUE(refusal.startsWith("El fichero \"largo.kor\" no es una imagen válida de la memoria de un lector")) << refusal.toStdString();
    // The good records of the file with a checksum error are kept, the file stays pending.
    EXPECT_EQ(lecturas(id), 5);
    EXPECT_TRUE(aviso.startsWith("Los siguientes lectores presentaron errores de checksum:\n31 (Lector 31)"));
    EXPECT_TRUE(mostrado("Capturados 0 de 3 ficheros.\r5 de 12 lecturas."));
}

TEST(CabeceraFichero, TipoYSerieSegunLaFamiliaDeLaRom)
{
    CabeceraFicheroCaptura c;
    EXPECT_FALSE(LeerCabeceraFicheroCaptura(QByteArray(17, char(0)), c));
    ASSERT_TRUE(LeerCabeceraFicheroCaptura(fich_ficheroSerie("NP", 3, {}, 9, "Z9Y8"), c));
    EXPECT_EQ(c.tipo, "NP");
    EXPECT_EQ(c.nserie, "Z9Y8");
    ASSERT_TRUE(LeerCabeceraFicheroCaptura(fich_ficheroTM(5, 2, false), c));
    EXPECT_EQ(c.tipo, "N5");
    EXPECT_EQ(c.nserie, "T1N2");
    for (const char* t : {"V5", "NG", "R5", "09"})
        EXPECT_TRUE(TipoFicheroValido(t)) << t;
    for (const char* t : {"v5", "N", "N-", "\x01\x02"})
        EXPECT_FALSE(TipoFicheroValido(t)) << t;
}
