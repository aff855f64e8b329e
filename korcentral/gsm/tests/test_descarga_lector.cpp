// Reader downloads over data calls: the capture file's name and its safe
// arrival in the GSM folder, a V5 calling in (file, events, emptied reader,
// clock, confirmation SMS, capture), empty and wrapped memories, clocks, the
// reader commands' retries and the watchdog, and forced downloads claimed
// from the queue, against the simulated reader behind the simulated modem.
#include "korcentral/gsm/descarga_lector.h"
#include "korcentral/gsm/tests/llamada_datos_prueba.h"
#include "shared/tiempo.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <mutex>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

// ---------------------------------------------------------------------------
// The file name

TEST(NombreFicheroDescarga, SoloElNombreEnMinusculasYElTelefonoSinSalirDeLaCarpeta)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 5, 7));
    struct Caso {
        const char* telefono;
        const char* esperado;
    };
    const Caso casos[] = {
        {"600111342", "/Datos/GSM/20261214-090507_teléfono 600111342_kororva v123#45_lecturas 3.kor"},
        {"+34 600 111 342", "/Datos/GSM/20261214-090507_teléfono +34600111342_kororva v123#45_lecturas 3.kor"},
        {"../../etc/x", "/Datos/GSM/20261214-090507_teléfono _kororva v123#45_lecturas 3.kor"},
        {"60/01\\13", "/Datos/GSM/20261214-090507_teléfono 600113_kororva v123#45_lecturas 3.kor"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(NombreFicheroDescarga(QStringLiteral("/Datos/GSM"), t, QString::fromUtf8(c.telefono), QStringLiteral("_KorOrva"),
                                        QStringLiteral("V123"), 45, 3),
                  QString::fromUtf8(c.esperado))
            << c.telefono;
}

// The image reaches its final name whole, also from another file system;
// nothing partial is left behind.
TEST(PublicarFicheroCaptura, LlegaEnteroTambienDesdeOtroSistemaDeFicheros)
{
    QTemporaryDir destino;
    QStringList origenes{destino.path()};
    struct stat a {}, b {};
    if (::stat("/dev/shm", &a) == 0 && ::stat(destino.path().toLocal8Bit().constData(), &b) == 0 && a.st_dev != b.st_dev)
        origenes << QStringLiteral("/dev/shm");
    for (const QString& carpeta : origenes) {
        QTemporaryDir o(carpeta + QStringLiteral("/tempXXXXXX"));
        ASSERT_TRUE(o.isValid()) << carpeta.toStdString();
        const QString temporal = o.path() + QStringLiteral("/temp_COM5.tmp");
        QFile f(temporal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(70000, 'x'));
        f.close();
        const QString final_ = destino.path() + QStringLiteral("/a_teléfono 6_kororva v123#1_lecturas 1.kor");
        QString error;
        ASSERT_TRUE(PublicarFicheroCaptura(temporal, final_, error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(final_).size(), 70000);
        EXPECT_FALSE(QFile::exists(temporal));
        EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << carpeta.toStdString();
        EXPECT_EQ(QDir(destino.path()).entryList(QDir::Files | QDir::Hidden).value(0), QFileInfo(final_).fileName());
        QFile::remove(final_);
    }
}

TEST(TextoConfirmacionDescarga, OcultaElTelefonoConTantosAsteriscos)
{
    TLector l;
    l.nserie = QStringLiteral("V123");
    l.numero = 45;
    l.lecturas = 3;
    EXPECT_EQ(TextoConfirmacionDescarga(l, QStringLiteral("600111342"), true),
              QStringLiteral("Finalizada descarga de V123#45 desde telefono ********* con 3 lecturas."));
    EXPECT_EQ(TextoConfirmacionDescarga(l, QStringLiteral("600111342"), false),
              QStringLiteral("Finalizada descarga de V123#45 desde telefono 600111342 con 3 lecturas."));
}

// ---------------------------------------------------------------------------
// A reader calling in

// A V5 ends as a whole download: the named file holding ROM and memory up
// to its pointer, taken by the capture thread; events 50 and 51; reader
// emptied and clock set; then disconnected; the confirmation SMS queued with
// the phone masked.
TEST_F(LlamadaDatos, OrvaQueLlamaQuedaDescargadaVaciadaYCapturada)
{
    Ajustar([](AjustesCentral& a) {
        a.oculta_emisor = true;
        a.autocap = true;
        a.nivel_registro_eventos = 1;
    });
    const QByteArray memoria = MemoriaOrva(3);
    lector_.ponerMemoria(memoria);
    lector_.ponerRom(rom_);
    ModemSimulado& sim = Preparar();
    const qint64 antes = SegundosEntre(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), Ahora());
    Llamar(sim);

    EXPECT_EQ(Eventos(QStringLiteral("50, 51")),
              (QStringList{QStringLiteral("50|600111342|COM5: Iniciada descarga de KorOrva-V123#45 desde telefono 600111342"),
                           QStringLiteral("51|600111342|COM5 Finalizada descarga de KorOrva-V123#45 desde telefono 600111342 con 3 lecturas.")}));
    // Captured: the file is now the capture thread's ".tmp".
    const QStringList f = Ficheros();
    ASSERT_EQ(f.size(), 1) << f.join(',').toStdString();
    EXPECT_TRUE(f.first().endsWith(QStringLiteral("_teléfono 600111342_kororva v123#45_lecturas 3.tmp"))) << f.first().toStdString();
    EXPECT_EQ(Leer(f.first()), Rom() + memoria.left(50 + 3 * 8));
    // Emptied (end pointer 0), clock set, then 'D'.
    const QByteArray despues = lector_.memoria();
    EXPECT_EQ(despues.mid(10, 2), QByteArray(2, 0));
    EXPECT_NEAR(double(lector_.reloj()), double(antes), 120.0);
    const QList<QByteArray> p = lector_.peticiones();
    ASSERT_GE(p.size(), 3);
    EXPECT_EQ(p.at(p.size() - 3).left(2), QByteArrayLiteral("G\x0a"));
    EXPECT_EQ(p.at(p.size() - 2).at(0), 'A');
    EXPECT_EQ(p.last(), QByteArrayLiteral("D"));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = 0 and tel = ? and message = ?"),
                     {kTelLector, QStringLiteral("Finalizada descarga de V123#45 desde telefono ********* con 3 lecturas.")}),
              1);
    EXPECT_EQ(modem_->CuentaLectores(), 1);
    EXPECT_EQ(modem_->CuentaLecturas(), 3);
    EXPECT_FALSE(sim.Lineas()->dcd);
}

// A disk that refuses the image's last bytes (the temporary file leads to
// a full device; the buffer takes every write, the flush fails) publishes
// no file, keeps the reader's records and tells why in the failed
// download's event; no confirmation SMS.
TEST_F(LlamadaDatos, DiscoLlenoNoPublicaNiVaciaElLector)
{
    const QByteArray memoria = MemoriaOrva(3);
    lector_.ponerMemoria(memoria);
    const QString temporal = dir_aplicacion + QStringLiteral("Temp/_COM5/temp_COM5.tmp");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(temporal).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), temporal));
    ModemSimulado& sim = Preparar();
    Llamar(sim);

    const QStringList e = Eventos(QStringLiteral("51, 55"));
    ASSERT_EQ(e.size(), 1) << e.join('\n').toStdString();
    EXPECT_TRUE(e.first().startsWith(QStringLiteral("55|600111342|COM5: No se ha podido guardar la descarga de KorOrva-V123#45 desde "
                                                    "telefono 600111342 (")))
        << e.first().toStdString();
    EXPECT_TRUE(e.first().endsWith(QStringLiteral("). El lector no se ha vaciado."))) << e.first().toStdString();
    EXPECT_TRUE(QDir(carpeta_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(lector_.memoria().mid(10, 2), memoria.mid(10, 2));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = 0")), 0);
}

// A reader whose pointer equals its INIC: reported empty, a success without
// a file; the clock is still set and the reader disconnected.
TEST_F(LlamadaDatos, LectorVacioSinFicheroConHoraYDesconexion)
{
    lector_.ponerMemoria(MemoriaOrva(0));
    ModemSimulado& sim = Preparar();
    Llamar(sim);
    EXPECT_EQ(Eventos(QStringLiteral("50, 51, 55")),
              QStringList{QStringLiteral("50|600111342|COM5: Iniciada descarga de KorOrva-V123#45 desde telefono 600111342 El lector "
                                         "está vacío. Fin de la captura.")});
    EXPECT_TRUE(Ficheros().isEmpty());
    const QList<QByteArray> p = lector_.peticiones();
    ASSERT_GE(p.size(), 2);
    EXPECT_EQ(p.at(p.size() - 2).at(0), 'A');
    EXPECT_EQ(p.last(), QByteArrayLiteral("D"));
}

// Wrapped memories are read whole: a V5 in continuous mode to 32768, a clock
// with flag bit 0 to 65536 (without it to 32768). Clocks get no
// confirmation SMS.
TEST_F(LlamadaDatos, MemoriasCircularesSeLeenEnteras)
{
    struct Caso {
        bool orva;
        const char* tipo;
        quint8 flag;
        int tamano;
        int hasta;
        const char* modelo;
    };
    const Caso casos[] = {
        {true, "V5", 2, 32768, 32768, "_kororva v123#45_lecturas 4089.kor"},
        {false, "NG", 3, 65536, 65536, "_fichadorgsm w9k2#7_lecturas 7276.kor"},
        {false, "NP", 2, 65536, 32768, "_fichadorgsm w9k2#7_lecturas 3635.kor"},
    };
    ModemSimulado& sim = Preparar();
    for (const Caso& c : casos) {
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        const QByteArray m = c.orva ? MemoriaOrva(5, 1, c.flag, c.tamano) : MemoriaFichador(QString::fromLatin1(c.tipo), 5, 1, c.flag, c.tamano);
        lector_.ponerMemoria(m);
        Llamar(sim);
        const QStringList f = Ficheros();
        ASSERT_EQ(f.size(), 1) << c.tipo;
        EXPECT_TRUE(f.first().contains(QString::fromLatin1(c.modelo).chopped(4))) << f.first().toStdString();
        EXPECT_EQ(Leer(f.first()).mid(8), m.left(c.hasta)) << c.tipo;
        EXPECT_EQ(QFileInfo(carpeta_ + f.first()).size(), 8 + c.hasta) << c.tipo;
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = 0")), c.orva ? 1 : 0) << c.tipo;
        QFile::remove(carpeta_ + f.first());
    }
}

// The terminal says it is idle only once the call is hung up: a hang-up
// that reached the modem after that would cut the next call, which may be
// ringing already (a reader calling again at once, or the next one). The
// modem notes the terminal's state at every "ATH".
TEST_F(LlamadaDatos, ElColgadoLlegaAntesDeQuedarEnReposo)
{
    ModemSimulado& sim = Preparar();
    std::mutex m;
    QList<int> estados;
    sim.PonerManejador(QStringLiteral("ATH"), [&](ModemSimulado& modem, PerfilModem&, const QString&, const QString&) {
        {
            std::lock_guard<std::mutex> l(m);
            estados << modem_->EstadoModem();
        }
        modem.FinLlamada();
        return QStringList{QStringLiteral("OK")};
    });
    lector_.ponerMemoria(MemoriaOrva(2));
    Llamar(sim);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 51")), 1);
    std::lock_guard<std::mutex> l(m);
    ASSERT_FALSE(estados.isEmpty());
    EXPECT_FALSE(estados.contains(central::EstadoTerminal::Reposo)) << Intercambio(sim);
}

// The settings: without `dwnempty` the reader keeps its memory (no 'G'
// request), without `dwnsms` no confirmation is queued; a phone shown in
// clear when `dwnhide` is off. The clock is set in every case.
TEST_F(LlamadaDatos, AjustesDeVaciadoYConfirmacion)
{
    struct Caso {
        bool vaciar;
        bool sms;
    };
    const Caso casos[] = {{false, true}, {true, false}};
    ModemSimulado& sim = Preparar();
    for (const Caso& c : casos) {
        Ajustar([&](AjustesCentral& a) {
            a.borrar_lector = c.vaciar;
            a.sms_emisor = c.sms;
            a.oculta_emisor = false;
        });
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        const QByteArray memoria = MemoriaOrva(2);
        lector_.ponerMemoria(memoria);
        lector_.limpiarRegistro();
        Llamar(sim);
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 51")), 1) << c.vaciar;
        bool pidioVaciar = false, pidioHora = false;
        for (const QByteArray& p : lector_.peticiones()) {
            pidioVaciar = pidioVaciar || p.startsWith('G');
            pidioHora = pidioHora || p.startsWith('A');
        }
        EXPECT_EQ(pidioVaciar, c.vaciar);
        EXPECT_TRUE(pidioHora);
        EXPECT_EQ(lector_.memoria().mid(10, 2) == QByteArray(2, 0), c.vaciar);
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where type = 0 and tel = ? and message = ?"),
                         {kTelLector, QStringLiteral("Finalizada descarga de V123#45 desde telefono 600111342 con 2 lecturas.")}),
                  c.sms ? 1 : 0);
        for (const QString& n : Ficheros())
            QFile::remove(carpeta_ + n);
    }
}

// ---------------------------------------------------------------------------
// The reader commands

// A reply of the right letter but one byte short, and two bad checksums in a
// row, are failed tries: the same request goes again and the download goes on.
TEST_F(LlamadaDatos, TramasErroneasSeReintentanHastaTresVeces)
{
    struct Caso {
        LectorSimulado::Modo modo;
        int veces;
    };
    const Caso casos[] = {{LectorSimulado::Modo::LongitudCorta, 1}, {LectorSimulado::Modo::ChecksumErroneo, 2}};
    ModemSimulado& sim = Preparar();
    for (const Caso& c : casos) {
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        lector_.ponerMemoria(MemoriaOrva(2));
        lector_.limpiarRegistro();
        lector_.ponerModo(c.modo, c.veces);
        Llamar(sim);
        const QList<QByteArray> p = lector_.peticiones();
        ASSERT_GE(p.size(), c.veces + 2);
        for (int i = 0; i <= c.veces; ++i)
            EXPECT_EQ(p.at(i), QByteArray::fromHex("4c050001")) << i;
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 51")), 1);
        for (const QString& n : Ficheros())
            QFile::remove(carpeta_ + n);
    }
}

// Three failed tries fail the download; a silent reader holds the call only
// until the watchdog fires.
TEST_F(LlamadaDatos, LectorMudoTerminaAlVencerElPlazo)
{
    Ajustar([](AjustesCentral& a) { a.plazo_reset_modem = 1; });
    lector_.ponerMemoria(MemoriaOrva(2));
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    ModemSimulado& sim = Preparar();
    QElapsedTimer t;
    t.start();
    Llamar(sim);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(Eventos(QStringLiteral("50, 51, 55")),
              QStringList{QStringLiteral("55|600111342|COM5: Error durante la descarga de lector desconocido desde telefono 600111342.")});
    EXPECT_TRUE(Ficheros().isEmpty());
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
}

// Emptying is only for the readers that can be emptied: any other type
// sends nothing.
TEST_F(LlamadaDatos, VaciarOtroTipoNoEnviaNada)
{
    Preparar();
    const QVariant r = EnHiloTerminal(*modem_, [](TModem& m) { return m.CanalDatos().VaciarLector(QStringLiteral("C5N")); });
    EXPECT_FALSE(r.toBool());
    EXPECT_TRUE(lector_.peticiones().isEmpty());
}

// ---------------------------------------------------------------------------
// Forced downloads

// A clock's request claimed from the queue: dialled, downloaded, its row
// removed; no confirmation SMS for a forced download.
TEST_F(LlamadaDatos, DescargaForzadaDescargaYBorraSuFila)
{
    lector_.ponerMemoria(MemoriaFichador(QStringLiteral("NG"), 4));
    ModemSimulado& sim = Preparar();
    ASSERT_TRUE(NuevaDescargaCola(db(), kTelLector));
    EsperarFinLlamada();
    EXPECT_EQ(sim.Marcados(), QStringList{kTelLector});
    EXPECT_EQ(Eventos(QStringLiteral("54, 51")),
              (QStringList{QStringLiteral("54|600111342|COM5: Petición de descarga de equipo remoto al telefono 600111342 ..."),
                           QStringLiteral("51|600111342|COM5 Finalizada descarga de KorFichador-W9K2#7 desde telefono 600111342 con 4 lecturas.")}));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
    const QStringList f = Ficheros();
    ASSERT_EQ(f.size(), 1);
    EXPECT_TRUE(f.first().contains(QStringLiteral("_fichadorgsm w9k2#7_lecturas 4."))) << f.first().toStdString();
}

// A reader that never connects: the Part's event, the row kept for another
// try, and removed with its event once its attempts reach the limit.
TEST_F(LlamadaDatos, LectorQueNoConectaAgotaSusIntentos)
{
    Ajustar([](AjustesCentral& a) {
        a.plazo_con_modem = 1;
        a.nintentos_forzar = 2;
    });
    ModemSimulado& sim = Preparar();
    sim.PonerMarcadoDatos(false);
    ASSERT_TRUE(NuevaDescargaCola(db(), kTelLector));
    ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_events where type = -99")) >= 1; }, 40000));
    EXPECT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_queue where attempts = 1 and busy = 'F'")) == 1; }, 60000));
    // The row goes first, its event right after.
    ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_queue")) == 0
                                        && Contar(QStringLiteral("select count(*) from br_events where type = -99")) >= 3; },
                           40000));
    EXPECT_EQ(Eventos(QStringLiteral("-99")),
              (QStringList{QStringLiteral("-99|600111342|COM5: No hay respuesa desde fichador en 600111342."),
                           QStringLiteral("-99|600111342|COM5: No hay respuesa desde fichador en 600111342."),
                           QStringLiteral("-99|600111342|Agotados intentos de petición de descarga al 600111342. Eliminado de la cola.")}));
    EXPECT_EQ(sim.Marcados().size(), 2);
}

// A clock that connects but never answers: each failed download writes its
// event 55 and leaves the row for another try; at the limit the row goes
// with its event, once.
TEST_F(LlamadaDatos, DescargaForzadaFallidaSeReintentaHastaElLimite)
{
    Ajustar([](AjustesCentral& a) {
        a.plazo_reset_modem = 1;
        a.nintentos_forzar = 2;
    });
    lector_.ponerMemoria(MemoriaFichador(QStringLiteral("NG"), 4));
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    ModemSimulado& sim = Preparar();
    ASSERT_TRUE(NuevaDescargaCola(db(), kTelLector));
    ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_events where type = -99")) >= 1; }, 60000));
    EXPECT_TRUE(EsperarQue([&] { return modem_->EstadoModem() == central::EstadoTerminal::Reposo; }, 20000));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
    // The watchdog that ends the last wait may remove the row before the
    // download's own failure step: one removal event either way.
    QStringList eventos = Eventos(QStringLiteral("55, -99"));
    eventos.sort();
    EXPECT_EQ(eventos,
              (QStringList{QStringLiteral("-99|600111342|Agotados intentos de petición de descarga al 600111342. Eliminado de la cola."),
                           QStringLiteral("55|600111342|COM5: Error durante la descarga de lector desconocido desde telefono 600111342."),
                           QStringLiteral("55|600111342|COM5: Error durante la descarga de lector desconocido desde telefono 600111342.")}));
    EXPECT_EQ(sim.Marcados().size(), 2);
    EXPECT_TRUE(Ficheros().isEmpty());
}

// A request whose number is not one is never dialled.
TEST_F(LlamadaDatos, NumeroNoValidoNoSeMarca)
{
    Ajustar([](AjustesCentral& a) { a.nintentos_forzar = 2; });
    ModemSimulado& sim = Preparar();
    ASSERT_TRUE(NuevaDescargaCola(db(), QStringLiteral("600;ATZ")));
    ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_queue")) == 0; }, 40000));
    EXPECT_TRUE(sim.Marcados().isEmpty());
    EXPECT_FALSE(sim.TextosComandos().contains(QStringLiteral("ATZ")));
}

}  // namespace prueba
