// Capture files as KorCentral reads them (headers, record lengths, GSM block,
// wrapped memory, check bytes, truncated files) and their processing on a
// real database: auto-capture as an 'A' session, the reader row, forwards by
// rule in text and PDF form queued for the e-mail thread.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/ficheros_captura_central.h"
#include "korcentral/engine/pdf_captura.h"
#include "korcentral/engine/reenvios.h"
#include "platform/ansi.h"
#include "shared/bd.h"
#include "shared/cabecera_captura.h"
#include "shared/codec_lectores.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/ficheros_captura_prueba.h"
#include "tests/support/lector_simulado.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace central {
namespace {

const quint32 kCapBase = 1600000000u;   // 13 September 2020, 12:26:40 UTC

// The records start at file offset 8 + inic, so at 58 with the default 50. The tests that damage
// or cut a file count their offsets from there.
QByteArray CapFicheroSerie(const QString& tipo, int numero, quint8 version, quint8 modo, quint8 flag,
                           const QByteArray& registros, int inic = 50, int tamano = -1)
{
    return prueba::FicheroCapturaSerie(tipo, numero, version, modo, flag, registros, inic, tamano);
}

// Readings of 8 bytes each whose points start at punto0: CapOrva(3, 700) runs up to point 702,
// which the PDF test looks for.
QByteArray CapOrva(int n, quint32 punto0 = 100) { return prueba::RegistrosOrvaCaptura(n, kCapBase, punto0); }

void CapPoner(QByteArray& f, int offset, const QByteArray& datos) { prueba::PonerBytesCaptura(f, offset, datos); }

QByteArray CapFicheroTM(quint8 familia, const char* tipo, int numero, int lecturas)
{
    return prueba::FicheroCapturaTM(familia, tipo, numero, lecturas);
}

// The header has to be read first, because LeerRegistrosCaptura works from the values it leaves in
// `l`. A bad record goes to the error callback and reading goes on, while ErrorFicheroCaptura from
// either step reaches the test. Without `errores` the messages are dropped.
std::vector<RegistroCaptura> CapLeer(const QByteArray& f, TLector& l, QStringList* errores = nullptr)
{
    std::vector<RegistroCaptura> v;
    ObtenerDatosCabecera(f, l);
    LeerRegistrosCaptura(
        f, l, 12, [&v](RegistroCaptura& r) { v.push_back(r); },
        [errores](const QString& e) {
            if (errores)
                *errores << e;
        });
    return v;
}
}  // namespace

TEST(FicheroCapturaCentral, LongitudesDeRegistroYPuntosSegunTipoYVersion)
{
    struct Caso {
        const char* tipo;
        quint8 version;
        quint8 modo;
        QByteArray registro;
        int longreg;
        // 64 bits wide because point 0x81234567 does not fit in a signed 32-bit integer.
        qint64 punto;
        int status;
    };
    // Type, version and mode together choose the record length. A "V5" uses 12 bytes only from
    // version 71 with mode 0x08; the same version with mode 0 stays at 8. An "NP" grows from 9 to
    // 12 bytes between versions 49 and 50 and then yields its status, while "NB" has 12 bytes but
    // leaves status at 0 although the record is built with 7.
    const Caso casos[] = {
        {"V5", 70, 0x08, prueba::RegistroOrva(kCapBase, 0x123456), 8, 0x123456, 0},
        {"V5", 71, 0x08, prueba::RegistroOrvaGenerico(kCapBase, 0x81234567u, 3), 12, 0x81234567LL, 0},
        {"V5", 71, 0x00, prueba::RegistroOrva(kCapBase, 77), 8, 77, 0},
        {"NG", 40, 0, prueba::RegistroFichador(kCapBase, 55, 'x', 0, 9), 9, 55, 0},
        {"NP", 49, 0, prueba::RegistroFichador(kCapBase, 56, 'x', 7, 9), 9, 56, 0},
        {"NP", 50, 0, prueba::RegistroFichador(kCapBase, 57, 'x', 7, 12), 12, 57, 7},
        {"NB", 30, 0, prueba::RegistroFichador(kCapBase, 58, 'x', 7, 12), 12, 58, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " v" + std::to_string(c.version));
        TLector l;
        // The record is written twice so that the length is tested through the count: 16 bytes at
        // 8 per record give 2 readings, and a wrong length would give another number or misplace
        // the second record.
        const auto v = CapLeer(CapFicheroSerie(c.tipo, 9, c.version, c.modo, 0, c.registro + c.registro), l);
        EXPECT_EQ(l.tipo, QString::fromLatin1(c.tipo));
        EXPECT_EQ(l.nserie, "B4C1");
        EXPECT_EQ(l.numero, 9);
        EXPECT_EQ(l.longreg, c.longreg);
        EXPECT_EQ(l.lecturas, 2);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].punto, c.punto);
        EXPECT_EQ(v[0].status, c.status);
        // The expected value carries the UTC figures of kCapBase with no zone conversion, so the
        // result does not depend on the zone of the machine.
        EXPECT_EQ(v[0].fechahoragmt, QDateTime(QDate(2020, 9, 13), QTime(12, 26, 40)));
        EXPECT_EQ(v[1].orden, 2);
    }
}

// Covers how the end of the record area is found: wrapped memory, memory shorter than the header
// promises, and an area that is not a whole number of records.
TEST(FicheroCapturaCentral, CabeceraModoFlagYMemoriaCircular)
{
    TLector l;
    // Continuous mode with the wrap flag reads up to 0x8000 whatever the pointer says.
    QByteArray f = CapFicheroSerie("V5", 4, 70, 0x01, 0x02 | 0x04, CapOrva(3), 50, 0x8000);
    ObtenerDatosCabecera(f, l);
    EXPECT_TRUE(l.continuo);
    EXPECT_TRUE(l.bt);
    EXPECT_TRUE(l.gprs);
    EXPECT_EQ(l.ptr, 0x8000);
    // (32768 - 50) / 8 is 4089.75, so 4089 whole readings; the last 6 bytes hold none.
    EXPECT_EQ(l.lecturas, (0x8000 - 50) / 8);
    // The built files carry a ROM made from 0x9000 plus the reader number, here 4; the GSM row
    // test relies on the same rule with 49.
    EXPECT_EQ(l.rom, RomATexto(prueba::RomValida(0x24, 0x9004)));
    // The same header with its memory cut short is refused, never read past its end.
    TLector corto;
    // Ends right after the third record, at byte 82, while the header still announces memory up to
    // 0x8000.
    const QByteArray cortado = f.left(8 + 50 + 24);
    EXPECT_THROW(CapLeer(cortado, corto), ErrorFicheroCaptura);
    // (ptr - inic) not a multiple of the length: truncated count, the partial last record still read.
    TLector p;
    QStringList errores;
    // Two records plus 3 stray bytes are 19 bytes, and 19 / 8 counts 2. The third, partial record
    // is still tried and becomes the single entry in `errores` instead of a reading.
    QByteArray parcial = CapFicheroSerie("V5", 5, 70, 0x02, 0, CapOrva(2) + QByteArray(3, char(0)), 50, 50 + 24);
    const auto v = CapLeer(parcial, p, &errores);
    EXPECT_FALSE(p.gprs);
    EXPECT_EQ(p.lecturas, 2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(errores.size(), 1);
    // The ROM is written from its last byte to its first, two hexadecimal digits per byte.
    EXPECT_EQ(RomATexto({1, 2, 3, 4, 5, 6, 7, 8}), "0807060504030201");
}

TEST(FicheroCapturaCentral, ByteDeControlErroneoSeSaltaPeroCuentaEnElOrden)
{
    QByteArray regs = CapOrva(3);
    // Byte 7 of the second record, the last of its 8 bytes. One flipped bit is enough for the
    // check to fail.
    regs[8 + 7] = char(regs.at(8 + 7) ^ 0x01);
    TLector l;
    QStringList errores;
    const auto v = CapLeer(CapFicheroSerie("V5", 6, 70, 0, 0, regs), l, &errores);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].orden, 1);
    // The gap from 1 to 3 keeps each reading tied to its place in the file; numbering only the
    // good ones would hide the lost record.
    EXPECT_EQ(v[1].orden, 3);
    ASSERT_EQ(errores.size(), 1);
    EXPECT_TRUE(errores[0].startsWith("Error de CHK:\r\rCalculado = ")) << errores[0].toStdString();
    // The count comes from the header and stays at 3, so fewer delivered records than `lecturas`
    // tells a caller that something was dropped.
    EXPECT_LT(int(v.size()), l.lecturas);
}

TEST(FicheroCapturaCentral, BloqueGSMSegunTipoYVersion)
{
    struct Caso {
        const char* tipo;
        quint8 version;
        // Offsets from the start of the file, not from the header's own data; -1 means the type
        // has no battery byte, and the reader must then report 0.
        int bateria, cobertura, imei, iccid, largoIccid;
    };
    // The ICCID starts straight after the 15 characters of the IMEI: 100 + 15 = 115, 104 + 15 =
    // 119. Older versions move both 4 bytes on and shorten the ICCID from 23 to 19, so the block
    // ends at the same offset: 138 for "V5" and 149 for "NP" and "NB".
    const Caso casos[] = {
        {"V5", 66, 64, 69, 100, 115, 23},
        {"V5", 60, 64, 69, 104, 119, 19},
        {"NP", 41, -1, 57, 111, 126, 23},
        {"NB", 40, -1, 57, 115, 130, 19},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " v" + std::to_string(c.version));
        // Flag 0x08 announces the block. An inic of 160 puts the record area at 168, beyond the
        // end of the longest block at 149.
        QByteArray f = CapFicheroSerie(c.tipo, 8, c.version, 0, 0x08, {}, 160, 160);
        // Clears bytes 22 to 167, so the values read back can only come from the fields set next.
        CapPoner(f, 8 + 14, QByteArray(160 - 14, char(0)));
        if (c.bateria > 0)
            f[c.bateria] = char(80);
        f[c.cobertura] = char(21);
        CapPoner(f, c.imei, "356938035643809");
        CapPoner(f, c.iccid, QByteArray("89340112345678901234567").left(c.largoIccid));
        TLector l;
        ObtenerDatosCabecera(f, l);
        EXPECT_TRUE(l.gsm);
        EXPECT_EQ(l.rssi, 21);
        EXPECT_EQ(l.bateria, c.bateria > 0 ? 80 : 0);
        EXPECT_EQ(l.imei, "356938035643809");
        EXPECT_EQ(l.iccid.size(), c.largoIccid);
        // The block cut one byte short is refused with its reason.
        TLector t;
        try {
            // One byte short means the ICCID lacks its last character: for "V5" version 66 the
            // file stops at 137 bytes instead of 138.
            ObtenerDatosCabecera(f.left(c.iccid + c.largoIccid - 1), t);
            ADD_FAILURE() << "no error";
        } catch (const ErrorFicheroCaptura& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf("bloque GSM"), -1) << e.what();
        }
    }
    // "NG" and an old "V5" carry no block even with the flag.
    TLector ng;
    ObtenerDatosCabecera(CapFicheroSerie("NG", 8, 70, 0, 0x08, {}), ng);
    EXPECT_FALSE(ng.gsm);
    // Version 59 lies just below the 60 accepted in the table above, which pins the lowest "V5"
    // version that has a block.
    TLector v5;
    ObtenerDatosCabecera(CapFicheroSerie("V5", 8, 59, 0, 0x08, {}), v5);
    EXPECT_FALSE(v5.gsm);
}

// Touch-memory images take another path through the same header function. The family byte matters
// as well as the type: 0x0C with "N5" gives "N5N", while 0x04 with "T3" keeps its name.
TEST(FicheroCapturaCentral, ImagenesTMYCabecerasCortas)
{
    TLector l;
    // 300 does not fit in one byte, so a number read from a single byte would show up here.
    ObtenerDatosCabecera(CapFicheroTM(0x0C, "N5", 300, 12), l);
    EXPECT_EQ(l.tipo, "N5N");
    EXPECT_EQ(l.nserie, "TM01");
    EXPECT_EQ(l.numero, 300);
    EXPECT_EQ(l.lecturas, 12);
    TLector o;
    ObtenerDatosCabecera(CapFicheroTM(0x04, "T3", 7, 9), o);
    EXPECT_EQ(o.tipo, "T3");
    EXPECT_EQ(o.numero, 7);
    EXPECT_EQ(o.lecturas, 9);
    // Lengths that stop inside the header, the empty file among them, must throw instead of
    // leaving a half-filled reader.
    for (int n : {0, 5, 17, 21}) {
        TLector c;
        EXPECT_THROW(ObtenerDatosCabecera(CapFicheroSerie("V5", 1, 70, 0, 0, {}).left(n), c), ErrorFicheroCaptura) << n;
    }
    TLector tm;
    // A touch-memory image has its own minimum: 22 bytes are still too few for it.
    EXPECT_THROW(ObtenerDatosCabecera(CapFicheroTM(0x04, "N5", 3, 3).left(22), tm), ErrorFicheroCaptura);
}

// The phone is what stands between the marker word and the next "_". The marker is accepted with
// or without accent, in other spellings and in upper or lower case; a server name in that place
// comes back in capitals. With no "_" after the number, or no marker, the result is empty.
TEST(FicheroCapturaCentral, TelefonoDelNombre)
{
    const struct {
        const char* nombre;
        const char* tel;
    } casos[] = {
        {"20240101-101010_teléfono 600123456_KorOrva B4C1#3_Lecturas 5.kor", "600123456"},
        {"20240101-101010_telefono 600123456_FichadorGSM B4C1#3_Lecturas 5.kor", "600123456"},
        {"20240101-101010_Telefone 351911_KorOrva B4C1#3.kor", "351911"},
        {"x_telephone korvanel.m2m_KOR 1#1.kor", "KORVANEL.M2M"},
        {"20240101-101010_teléfono 600123456 B4C1#3.kor", ""},
        {"sin marcador_KorOrva.kor", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TelefonoDeFichero(QString::fromUtf8(c.nombre)), QString::fromLatin1(c.tel)) << c.nombre;
}

TEST(FicheroCapturaCentral, CabeceraCompartidaConKorMant)
{
    CabeceraFicheroCaptura c;
    // This shared function reports a header that is too short by returning false, where
    // ObtenerDatosCabecera throws.
    EXPECT_FALSE(LeerCabeceraFicheroCaptura(QByteArray(17, char(0)), c));
    ASSERT_TRUE(LeerCabeceraFicheroCaptura(CapFicheroTM(0x0C, "NF", 1, 1), c));
    EXPECT_TRUE(c.imagenTM);
    EXPECT_EQ(c.tipo, "NF");
    EXPECT_EQ(c.nserie, "TM01");
}

// A text forward the disk cuts short (here a file size limit, as a full disk
// would) never appears under its name, so nothing cut is queued: cut in the
// middle of the lines, and cut only at the last bytes held in the buffer.
// Each case runs in a child process, the only one the limit binds.
TEST(ReenvioTxt, CortadoPorElDiscoNoQuedaConSuNombre)
{
    // In this style the child starts the test program again and runs this test from its beginning
    // up to the death statement. It therefore builds its own temporary folder and readings rather
    // than sharing those of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Caso {
        int lineas;
        rlim_t limite;
    };
    // A line takes about 60 bytes, so 400 lines are some 24 KB and pass the 4096 limit while lines
    // are still being written. The 60 lines are about 3.5 KB against 1024, few enough to wait in
    // the buffer, so the failure only shows at the final flush.
    const Caso casos[] = {{400, 4096}, {60, 1024}};
    for (const Caso& c : casos) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString fichero = tmp.path() + QStringLiteral("/v123_45.txt");
        TLector l;
        l.numero = 45;
        l.nombre = QStringLiteral("Ronda nocturna");
        std::vector<RegistroCaptura> lecturas(std::size_t(c.lineas));
        for (int i = 0; i < c.lineas; ++i) {
            lecturas[std::size_t(i)].fechahora = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).addSecs(60 * i);
            lecturas[std::size_t(i)].punto = 1000 + i;
            lecturas[std::size_t(i)].nombrepunto = QStringLiteral("Puerta número %1").arg(i);
        }
        // The child's work: the result, and what it left in the folder.
        auto hijo = [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write past the limit fails with an error the code can
            // handle; by default the signal would end the process before GenerarFicheroTxt could
            // react.
            const rlimit r{c.limite, c.limite};
            ::setrlimit(RLIMIT_FSIZE, &r);
            QString error;
            const bool ok = GenerarFicheroTxt(fichero, l, lecturas, error);
            const bool existe = QFile::exists(fichero);
            // Nothing half written left beside it either.
            const auto restos = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size();
            // EXPECT_EXIT matches its pattern against this stderr line, so the two texts must
            // change together. On a failure it also shows which of the conditions did not hold.
            std::fprintf(stderr, "ok=%d existe=%d restos=%d error=%s\n", ok, int(existe), int(restos), qPrintable(error));
            // _Exit runs no destructors, so the child's temporary folder has to be removed by hand
            // before it.
            tmp.remove();
            std::_Exit(!ok && !existe && restos == 0 && !error.isEmpty() ? 0 : 1);
        };
        EXPECT_EXIT(hijo(), ::testing::ExitedWithCode(0), "ok=0 existe=0 restos=0 error=.+")
            << c.lineas << " líneas";
    }
}

// ---- processing on a real database --------------------------------------------

class ProcesoCapturas : public ::testing::TestWithParam<quorvex::Clase> {
protected:
    // Gives each test its own database copy, folders and settings. The globals outlive a test, so
    // those a capture depends on are set again here, including cerrando_programa, which stops new
    // batches while it is true.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // unixODBC looks for its configuration through these variables, so they must point to the
        // temporary folder before the connection is opened.
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        qputenv("HOME", QFile::encodeName(tmp_.path()));
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        const QString ruta = tmp_.path() + QStringLiteral("/datos.fdb");
        prueba::CopiarBaseDatos(ruta, GetParam());
        EstablecerCredenciales({});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
        cadena_conexion = ruta;
        enlace_datos = true;
        cerrando_programa = false;
        modo_supervisor = false;
        instalacion = TKorvanel{};
        instalacion.tipodatos = GetParam() == quorvex::S ? kKorsec : kKormant;
        instalacion.NombrePC = QStringLiteral("EQUIPO1");
        instalacion.NombreUsuario = QStringLiteral("OPERADOR");
        // The final "/" is needed: file names are appended to this path without a separator.
        carpeta_ = tmp_.path() + QStringLiteral("/gsm/");
        QDir().mkpath(carpeta_);
        ajustes_central = {};
        ajustes_central.ruta_gsm = carpeta_;
        ajustes_central.nivel_registro_eventos = 1;
        // The exports are compared with 12:26:40, the UTC time of kCapBase, so the readings must
        // keep the time of the file.
        ajustes_central.cambiar_utc = false;
        ajustes_central.autocap = true;
        ajustes_central.reenviar = true;
        ajustes_central.reenvios_ocultar = false;
        // A test that changes ajustes_central afterwards publishes again before it launches a
        // capture.
        PublicarAjustes();
        AplicarAjustesCompartidos();
        // Without pauses the captures finish as fast as they can; the tests about closing set long
        // ones on purpose.
        EstablecerPausasCaptura({0, 0, 0});
    }
    void TearDown() override
    {
        // The capture threads must have ended before the connection is closed and the temporary
        // folder goes away with the fixture. Without a second argument the wait also cuts the
        // pauses short, so a test that failed halfway through a long pause does not hold up the
        // run.
        EXPECT_TRUE(EsperarCapturas(60000));
        EstablecerPausasCaptura({});
        prueba::CerrarConexiones({kConexionPrincipal});
    }
    QSqlDatabase db() const { return QSqlDatabase::database(kConexionPrincipal); }
    // ASSERT_TRUE needs a function that returns void, and it only leaves this helper, not the
    // test. The file is closed on return, so its content is on disk before a capture is launched.
    void poner(const QString& nombre, const QByteArray& contenido)
    {
        QFile f(carpeta_ + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido);
    }
    QVariant valor(const QString& sql, const QVariantList& v = {}) { return ValorUnico(db(), sql, v); }
    // The text is a LIKE pattern: "%" stands for any run of characters, which lets a test skip a
    // path or a figure it cannot know.
    int eventos(int tipo, const QString& parecido)
    {
        return valor(QStringLiteral("select count(*) from br_events where type = ? and event like ?"), {tipo, parecido}).toInt();
    }
    // The criterion is a condition on the capture, such as "reader = 41" or "client = 5", and the
    // recipients are separated by commas. In the tests format 1 gives a PDF, 2 a text, and 0 or 3
    // the capture file itself. The rule is committed here so that it is in place before the
    // capture starts.
    void regla(const QString& criterio, const QString& destinatarios, int formato)
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("insert into br_forwards (criteria, recipient, format) values (?, ?, ?)"),
                 {criterio, destinatarios, formato});
        t.confirmar();
    }
    QTemporaryDir tmp_;
    QString carpeta_;
};

TEST_P(ProcesoCapturas, AutoCapturaSesionALectorRenombradoYEvento58)
{
    const QString nombre = QStringLiteral("20240101-101010_telefono 600123456_KorOrva B4C1#21_Lecturas 4.kor");
    poner(nombre, CapFicheroSerie("V5", 21, 70, 0, 0, CapOrva(4)));
    // The third argument asks for auto-capture and the fourth for the forwards by rule.
    LanzarCaptura(nombre, false, true, false);
    // With false the wait leaves the threads to finish by themselves, as in normal running.
    ASSERT_TRUE(EsperarCapturas(60000, false));
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("20240101-101010_telefono 600123456_KorOrva B4C1#21_Lecturas 4.tmp")));
    EXPECT_FALSE(QFile::exists(carpeta_ + nombre));
    // Only auto-captures carry the session type 'A', so the highest identifier is the session just
    // stored.
    const qint64 id = valor(QStringLiteral("select max(id) from caps where ctype = 'A'")).toLongLong();
    ASSERT_GT(id, 0);
    EXPECT_EQ(valor(QStringLiteral("select readcount from caps where id = ?"), {id}).toInt(), 4);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where id = ?"), {id}).toInt(), 4);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from readers where series = 'B4C1' and code = 21 and lastcap is not null"))
                  .toInt(),
              1);
    EXPECT_EQ(eventos(58, QStringLiteral("Completada auto-captura del lector B4C1#21 con 4 lecturas.")), 1);
    // Stored twice, one row per reading.
    poner(QStringLiteral("otra.kor"), CapFicheroSerie("V5", 21, 70, 0, 0, CapOrva(4)));
    // Only the name counts: the folder given here does not exist, yet the file is found in the
    // capture folder.
    LanzarCaptura(QStringLiteral("/otra/carpeta/otra.kor"), false, true, false);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    // The second file holds the same four readings of the same reader, so the total stays at 4
    // instead of growing to 8.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where series = 'B4C1' and reader = 21")).toInt(), 4);
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("otra.tmp")));
}

// A file that cannot be read whole must leave no trace in the database except its error event. All
// four go in one batch, so the test also shows that a failure does not stop the files after it.
TEST_P(ProcesoCapturas, FicherosIlegiblesNoMarcanElLectorNiSeCapturan)
{
    // Truncated records, a bad check byte, a touch-memory image, a missing file.
    QByteArray corto = CapFicheroSerie("V5", 31, 70, 0, 0, CapOrva(6));
    // Six records are 48 bytes; without the last 10 there are four whole ones and 6 bytes of the
    // fifth, while the header still announces six.
    corto.chop(10);
    poner(QStringLiteral("corto.kor"), corto);
    QByteArray malo = CapFicheroSerie("V5", 32, 70, 0, 0, CapOrva(3));
    // Byte 3 of the first record: 8 + 50 is where the records begin.
    malo[8 + 50 + 3] = char(malo.at(8 + 50 + 3) ^ 0x10);
    poner(QStringLiteral("malo.kor"), malo);
    poner(QStringLiteral("tm.kor"), CapFicheroTM(0x0C, "N5", 33, 2));
    LanzarCapturaLista({QStringLiteral("corto.kor"), QStringLiteral("malo.kor"), QStringLiteral("tm.kor"),
                        QStringLiteral("falta.kor")},
                       true, true, true);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    // The files keep their names, so they are not taken for captured ones.
    for (const char* n : {"corto.kor", "malo.kor", "tm.kor"})
        EXPECT_TRUE(QFile::exists(carpeta_ + QString::fromLatin1(n))) << n;
    EXPECT_EQ(valor(QStringLiteral("select count(*) from readers where code in (31, 32, 33)")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from caps where ctype = 'A'")).toInt(), 0);
    EXPECT_EQ(eventos(-99, QStringLiteral("Error procesando fichero \"corto.kor\": Error en interpretación de fichero%")), 1);
    EXPECT_EQ(eventos(-99, QStringLiteral("Error procesando fichero \"malo.kor\": Error en interpretación de fichero%")), 1);
    EXPECT_EQ(eventos(-99, QStringLiteral("Error procesando fichero \"tm.kor\": El tipo de lector no admite auto-captura.")), 1);
    // The event quotes the full path, which the "%" covers, after the name as it was given.
    EXPECT_EQ(eventos(-99, QStringLiteral("Error procesando fichero \"falta.kor\": Fichero \"%falta.kor\" no existe")), 1);
}

TEST_P(ProcesoCapturas, ReglaDeLectorEnTextoEncolaUnReenvioDeTipo3)
{
    // Two recipients in one rule must give two queue rows with the same file. The rule for reader
    // 42 is there to prove that a rule for another reader adds nothing.
    regla(QStringLiteral("reader = 41"), QStringLiteral("a@ejemplo.es,b@ejemplo.es"), 2);
    regla(QStringLiteral("reader = 42"), QStringLiteral("otro@ejemplo.es"), 2);
    poner(QStringLiteral("r41.kor"), CapFicheroSerie("V5", 41, 70, 0, 0, CapOrva(3, 500)));
    LanzarAutoCaptura({QStringLiteral("r41.kor")});
    ASSERT_TRUE(EsperarCapturas(60000, false));
    // The export takes the base name of the capture file and changes only the extension.
    const QString fichero = CarpetaExportCapturas(*Ajustes()) + QStringLiteral("r41.txt");
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select rfile, email, message, type from br_queue order by email"));
    QStringList filas;
    while (Siguiente(q)) {
        EXPECT_EQ(TextoBD(q.value(0)), fichero);
        EXPECT_EQ(TextoBD(q.value(2)), "Lector 41");
        EXPECT_EQ(q.value(3).toInt(), TipoAviso::Reenvio);
        filas << TextoBD(q.value(1));
    }
    EXPECT_EQ(filas, QStringList({"a@ejemplo.es", "b@ejemplo.es"}));
    QFile f(fichero);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text is written in the ANSI code page with CRLF line ends, so it is decoded before it is
    // split.
    const QStringList lineas = DesdeAnsi(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 3);
    // Columns are reader number, reader name, date and time, point and point name, separated by
    // tabs. Point 500 has no name in the database, hence the last column.
    EXPECT_EQ(lineas[0], QStringLiteral("41\tLector 41\t13/09/20 12:26:40\t500\t<desconocido>"));
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("r41.tmp")));
}

TEST_P(ProcesoCapturas, ReglaPdfConTituloLectorLecturasYTotales)
{
    regla(QStringLiteral("reader = 43"), QStringLiteral("pdf@ejemplo.es"), 1);
    poner(QStringLiteral("r43.kor"), CapFicheroSerie("V5", 43, 70, 0, 0, CapOrva(3, 700)));
    LanzarCaptura(QStringLiteral("r43.kor"), false, false, true);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    const QString pdf = CarpetaExportCapturas(*Ajustes()) + QStringLiteral("r43.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3 and rfile = ?"), {pdf}).toInt(), 1);
    // Needs the pdftotext program on the machine that runs the tests; if it cannot be started, the
    // assertion on the wait fails. Its -layout option keeps the columns of a line together, which
    // the texts searched below depend on.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains("Listado de puntos capturados:")) << texto.toStdString();
    // The heading shows the day the list is made, unlike the rows, which show the time of each
    // reading.
    EXPECT_TRUE(texto.contains("Lector: 43 (Lector 43) " + QDate::currentDate().toString("dd/MM/yyyy")));
    EXPECT_TRUE(texto.contains("CENTRO DE CONTROL"));
    EXPECT_TRUE(texto.contains("13/09/20 - 12:26:40"));
    EXPECT_TRUE(texto.contains("702"));
    EXPECT_TRUE(texto.contains("Cliente: <DESCONOCIDO>"));
    EXPECT_TRUE(texto.contains("3 Lecturas."));
    // Not auto-captured: the file keeps its name.
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("r43.kor")));
}

TEST_P(ProcesoCapturas, ReenvioManualYFicheroEnManosDeOtraCaptura)
{
    // Two clock readings of 9 bytes, one minute apart.
    poner(QStringLiteral("m.kor"), CapFicheroSerie("NG", 44, 40, 0, 0,
                                                   prueba::RegistroFichador(kCapBase, 9, 'x', 0, 9)
                                                       + prueba::RegistroFichador(kCapBase + 60, 10, 'x', 0, 9)));
    // The first thread holds the file while it waits after its first forward
    // (the text one: the last of the list goes first).
    EstablecerPausasCaptura({0, 120000, 0});
    // The first list of recipients gets the capture file and the last one the text; the empty one
    // between them asks for nothing. That makes the two queue rows counted at the end.
    LanzarReenvioManual(QStringLiteral("m.kor"), QStringLiteral("k@ejemplo.es"), QString(), QStringLiteral("t@ejemplo.es"),
                        false);
    const QString exp = CarpetaExportCapturas(*Ajustes());
    // Once m.txt exists the first thread is sure to own the file, so the second launch cannot win
    // the race.
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return QFile::exists(exp + QStringLiteral("m.txt")); })) << "the first forward was not built";
    LanzarReenvioManual(QStringLiteral("m.kor"), QStringLiteral("k@ejemplo.es"), QString(), QString(), false);
    const QString enMano = QStringLiteral("Error procesando fichero \"m.kor\": El fichero ya está siendo procesado%");
    // The refusal has to be seen before the wait below, or the first thread might finish and free
    // the file too early.
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return eventos(-99, enMano) == 1; })) << "the second thread did not skip the file";
    // The close cuts the first thread's pauses short; it finishes its file.
    ASSERT_TRUE(EsperarCapturas(60000));
    EXPECT_EQ(eventos(-99, enMano), 1);
    // Both rows belong to the first launch; the refused one queued nothing.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3")).toInt(), 2);
    QFile kor(exp + QStringLiteral("m.kor"));
    ASSERT_TRUE(kor.open(QIODevice::ReadOnly));
    QFile orig(carpeta_ + QStringLiteral("m.kor"));
    ASSERT_TRUE(orig.open(QIODevice::ReadOnly));
    // Forwarding the capture file itself makes a byte-for-byte copy and leaves the original in
    // place.
    EXPECT_EQ(kor.readAll(), orig.readAll());
}

// Closing waits for the capture threads and cuts their pauses short: the file
// in hand is finished whole (its forward queued, its readings stored), and the
// next file of the batch is left as it is for the next start.
TEST_P(ProcesoCapturas, AlCerrarSeEsperaALasCapturasYSeInterrumpenSusPausas)
{
    regla(QStringLiteral("reader = 45"), QStringLiteral("c@ejemplo.es"), 0);
    regla(QStringLiteral("reader = 48"), QStringLiteral("d@ejemplo.es"), 0);
    poner(QStringLiteral("c.kor"), CapFicheroSerie("V5", 45, 70, 0, 0, CapOrva(2)));
    poner(QStringLiteral("d.kor"), CapFicheroSerie("V5", 48, 70, 0, 0, CapOrva(3)));
    // Pauses far longer than any wait below: only a stop ends them in time.
    EstablecerPausasCaptura({120000, 120000, 0});
    // An empty name or an empty list starts no thread, which is why the count can be checked at
    // once, without waiting.
    LanzarCaptura(QString(), false, false, true);
    LanzarCapturaLista({}, true, true, true);
    EXPECT_EQ(CapturasEnCurso(), 0);
    // Names joined by commas are one batch on one thread, so the count is 1 and not 2. The long
    // pauses keep that thread alive while it is checked.
    LanzarCaptura(QStringLiteral("c.kor,d.kor"), false, true, true);
    EXPECT_EQ(CapturasEnCurso(), 1);
    // The close comes once the first file's forward is built, while the
    // thread waits after it.
    const QString exp = CarpetaExportCapturas(*Ajustes());
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return QFile::exists(exp + QStringLiteral("c.kor")); })) << "the forward was not built";
    // Called without the second argument, as on closing: it interrupts the pauses and keeps the
    // thread from taking d.kor.
    ASSERT_TRUE(EsperarCapturas(60000));
    EXPECT_EQ(CapturasEnCurso(), 0);
    // Nothing was left half done: the forward that was built is queued, the
    // readings are stored and the file is marked as captured.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3 and email = 'c@ejemplo.es'")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where reader = 45")).toInt(), 2);
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("c.tmp")));
    // The next file was not begun: nothing of it is lost, it waits under its
    // own name.
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("d.kor")));
    EXPECT_FALSE(QFile::exists(exp + QStringLiteral("d.kor")));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where email = 'd@ejemplo.es'")).toInt(), 0);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where reader = 48")).toInt(), 0);
    // While closing no batch starts.
    cerrando_programa = true;
    // The launch returns without starting a thread, so d.kor keeps its name for the launch that
    // follows.
    LanzarCaptura(QStringLiteral("d.kor"), false, true, true);
    EXPECT_EQ(CapturasEnCurso(), 0);
    cerrando_programa = false;
    // The next start takes it up whole.
    EstablecerPausasCaptura({0, 0, 0});
    LanzarCaptura(QStringLiteral("d.kor"), false, true, true);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3 and email = 'd@ejemplo.es'")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where reader = 48")).toInt(), 3);
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("d.tmp")));
}

TEST_P(ProcesoCapturas, OcultarReenvioBinarioYAvisoDeDescarga)
{
    ajustes_central.reenvios_ocultar = true;
    ajustes_central.movil_avisos = QStringLiteral("aviso@ejemplo.es");
    PublicarAjustes();
    // The criterion is matched against the phone passed to LanzarCaptura, not against the reader
    // number.
    regla(QStringLiteral("tel = 600123456"), QStringLiteral("bin@ejemplo.es"), 3);
    const QString nombre = QStringLiteral("x_teléfono 600123456_FichadorGSM B4C1#46.kor");
    poner(nombre, CapFicheroSerie("NG", 46, 40, 0, 0, prueba::RegistroFichador(kCapBase, 9, 'x', 0, 9)));
    // Here the second argument is true: it marks a new download, which sends the notice to
    // movil_avisos. Auto-capture is off, so the file leaves the list as a forwarded one and not as
    // ".tmp".
    LanzarCaptura(nombre, true, false, true, QStringLiteral("600123456"));
    ASSERT_TRUE(EsperarCapturas(60000, false));
    // A format of 3 goes out as the capture file itself, which then leaves the list as ".env".
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("x_teléfono 600123456_FichadorGSM B4C1#46.env")));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3 and rfile like '%.kor'")).toInt(), 1);
    EXPECT_EQ(valor(QStringLiteral("select tel from readers where code = 46")).toString(), "600123456");
    // Type 4 is the notice by e-mail; the trailing "%" leaves room for whatever follows the count
    // of readings.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 4 and email = 'aviso@ejemplo.es' and message "
                                   "like 'Realizada descarga de B4C1#46 (Fichador 46) desde telefono 600123456 con 1 lecturas.%'"))
                  .toInt(),
              1);
    EXPECT_EQ(eventos(56, QStringLiteral("Enviado aviso de nueva descarga a aviso@ejemplo.es")), 1);
    // A phone gets an SMS row instead; a reader named after the server writes no phone.
    ajustes_central.movil_avisos = QStringLiteral("600999888");
    PublicarAjustes();
    poner(QStringLiteral("s_telephone korvanel.m2m_KOR B4C1#47.kor"),
          CapFicheroSerie("NG", 47, 40, 0, 0, prueba::RegistroFichador(kCapBase, 9, 'x', 0, 9)));
    LanzarCaptura(QStringLiteral("s_telephone korvanel.m2m_KOR B4C1#47.kor"), true, true, false);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    // An address with "@" gives an e-mail row of type 4 and a plain number gives a row of type 0
    // with the phone in `tel`.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 0 and tel = '600999888'")).toInt(), 1);
    // The server name in the file name is no phone number, so the column stays null.
    EXPECT_TRUE(valor(QStringLiteral("select tel from readers where code = 47")).isNull());
}

TEST_P(ProcesoCapturas, BloqueGSMEnElEventoDeCoberturaYEnLaFilaDelLector)
{
    // Same layout as the "V5" version 66 row of the GSM block test, but with two readings, which
    // start at offset 8 + 160 = 168.
    QByteArray f = CapFicheroSerie("V5", 49, 66, 0, 0x08, CapOrva(2), 160);
    CapPoner(f, 8 + 14, QByteArray(160 - 14, char(0)));
    // The battery byte is already a percentage and appears as such in the event. The coverage byte
    // set next is converted, so the event check leaves its figure open.
    f[64] = char(80);
    f[69] = char(31);
    CapPoner(f, 100, "356938035643809");
    CapPoner(f, 115, "89340112345678901234567");
    poner(QStringLiteral("g.kor"), f);
    LanzarCaptura(QStringLiteral("g.kor"), true, true, false);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    EXPECT_EQ(eventos(56, QStringLiteral("El lector B4C1#49 informa de una cobertura del %. La batería está al 80%.")), 1);
    // No row existed for reader 49: the capture creates it, fills in the data of the block and
    // names it after its number.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select imei, iccid, gsm, ds1994, name from readers where code = 49"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), "356938035643809");
    EXPECT_EQ(TextoBD(q.value(1)), "89340112345678901234567");
    EXPECT_TRUE(BooleanoBD(q.value(2)));
    EXPECT_EQ(TextoBD(q.value(3)), RomATexto(prueba::RomValida(0x24, 0x9000 + 49)));
    EXPECT_EQ(TextoBD(q.value(4)), "Lector 49");
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("g.tmp")));
}

TEST_P(ProcesoCapturas, SinCarpetaDeSalidaNoSeEncolaNadaPeroSeAutoCaptura)
{
    regla(QStringLiteral("reader = 50"), QStringLiteral("x@ejemplo.es"), 2);
    // A plain file where the Export/ folder should be.
    poner(QStringLiteral("Export"), "no es una carpeta");
    // With the folder name taken by a plain file, the forward cannot be written. The rule above
    // matches this reader, so a forward is really attempted.
    poner(QStringLiteral("e.kor"), CapFicheroSerie("V5", 50, 70, 0, 0, CapOrva(2)));
    // Both auto-capture and forwards are asked for, to show that a failure of the second does not
    // hold back the first: the file still ends as ".tmp".
    LanzarCaptura(QStringLiteral("e.kor"), false, true, true);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue")).toInt(), 0);
    // The failure leaves two events: this one says why there is no output, the next one names the
    // capture file it affected.
    EXPECT_EQ(eventos(-99, QStringLiteral("Error al generar los ficheros de reenvío No se podido crear la carpeta de salida.")), 1);
    EXPECT_EQ(eventos(-99, QStringLiteral("Error procesando fichero \"e.kor\": Error al generar los ficheros de reenvío: %e.kor")), 1);
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("e.tmp")));
}

// Adds nothing to the fixture. A separate name lets the tests that need clients run on the
// quorvex::S database alone, through their own instantiation.
class CapturasKorsec : public ProcesoCapturas {};

TEST_P(CapturasKorsec, ReglasDeClienteYPdfAgrupadoPorCliente)
{
    // Each statement is committed on its own, before the capture that has to find it.
    auto sql = [this](const QString& s) {
        Transaccion t(db());
        Ejecutar(db(), s);
        t.confirmar();
    };
    sql(QStringLiteral("insert into clients (code, name) values (5, 'Almacenes Sur')"));
    sql(QStringLiteral("insert into clients (code, name) values (7, 'Oficinas Este')"));
    sql(QStringLiteral("insert into buttons (code, client, name, type, main, ordered, inspparam) values (105, 5, 'Puerta', 'R', 'T', 'F', 0)"));
    sql(QStringLiteral("insert into buttons (code, client, name, type, main, ordered, inspparam) values (107, 7, 'Muelle', 'R', 'F', 'F', 0)"));
    // A client rule forwards just that client's readings, in a file with the suffix "_cli5"; the
    // reader rule below sends all four in one PDF.
    regla(QStringLiteral("client = 5"), QStringLiteral("cli5@ejemplo.es"), 2);
    regla(QStringLiteral("reader = 48"), QStringLiteral("todo@ejemplo.es"), 1);
    // In time order the clients are 7, 5, 5 and none, since point 999 is unknown. The PDF must
    // show none, 5 and 7, so an unsorted list would fail.
    const QByteArray regs = prueba::RegistroOrva(kCapBase, 107) + prueba::RegistroOrva(kCapBase + 60, 105)
        + prueba::RegistroOrva(kCapBase + 120, 105) + prueba::RegistroOrva(kCapBase + 180, 999);
    poner(QStringLiteral("k.kor"), CapFicheroSerie("V5", 48, 70, 0, 0, regs));
    LanzarCaptura(QStringLiteral("k.kor"), false, true, true);
    ASSERT_TRUE(EsperarCapturas(60000, false));
    const QString exp = CarpetaExportCapturas(*Ajustes());
    QFile f(exp + QStringLiteral("k_cli5.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lineas = DesdeAnsi(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 2);
    // Of the four readings only the two at point 105 belong to client 5; the one at 107 must not
    // reach that recipient.
    EXPECT_TRUE(lineas[0].endsWith(QStringLiteral("\t105\tPuerta")));
    // One row per rule: the client's text and the full PDF.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_queue where type = 3")).toInt(), 2);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), exp + QStringLiteral("k.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype desconocido = texto.indexOf("Cliente: <DESCONOCIDO>");
    const qsizetype sur = texto.indexOf("Cliente: Almacenes Sur");
    const qsizetype este = texto.indexOf("Cliente: Oficinas Este");
    // indexOf gives -1 for a missing heading, so this checks both that the three are present and
    // that they come in this order.
    EXPECT_TRUE(desconocido >= 0 && sur > desconocido && este > sur) << texto.toStdString();
    // The groups with a single reading are the unknown one and Oficinas Este; Almacenes Sur has 2,
    // and 1 + 2 + 1 makes the total of 4.
    EXPECT_EQ(texto.count("1 Lecturas."), 2) << texto.toStdString();
    EXPECT_TRUE(texto.contains("2 Lecturas."));
    EXPECT_TRUE(texto.contains("Total: 4 Lecturas."));
    // The stored readings carry the point's client.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from hcaps where reader = 48 and client = 5 and clientname = 'Almacenes Sur'"))
                  .toInt(),
              2);
}

// The derived fixture needs its own instantiation; the one below does not cover its tests.
INSTANTIATE_TEST_SUITE_P(Brenvia, CapturasKorsec, ::testing::Values(quorvex::S));

// Each ProcesoCapturas test runs twice, once per edition of the database, and the generator puts
// the edition in the test name so that a failure tells which one broke.
INSTANTIATE_TEST_SUITE_P(Ediciones, ProcesoCapturas, ::testing::Values(quorvex::M, quorvex::S),
                         [](const auto& i) { return i.param == quorvex::S ? std::string("KORSEC") : std::string("KORMANT"); });

}  // namespace central
