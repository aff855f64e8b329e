// How a capture stores its readings: one transaction per capture (or per
// block of a very large memory) through the writer of shared/, against a
// simulated reader and a real database. Exactly the rows of the memory,
// nothing before the commit, nothing of a capture that dies before it, each
// reading once however often the memory is captured, and a reader emptied
// only when everything was stored.
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <cstdio>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
// 26 March 2017, 00:00 GMT: summer time starts at 01:00 GMT.
const quint32 almacen_kInicio = 1490486400u;
constexpr int almacen_kLecturas = 75;
constexpr int almacen_kPaso = 150;   // seconds between readings: 75 readings cross the change

QDateTime almacen_Gmt(int i) { return SumarSegundos(FechaHora(QDate(1970, 1, 1)), qint64(almacen_kInicio) + qint64(i) * almacen_kPaso); }
qint64 almacen_Punto(int i) { return 0x10000 + i * 3; }

QByteArray almacen_Registros(int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroOrva(almacen_kInicio + quint32(i) * almacen_kPaso, quint32(almacen_Punto(i)));
    return r;
}

int almacen_Peticiones(const LectorSimulado& l, char letra)
{
    int n = 0;
    for (const QByteArray& p : l.peticiones())
        n += !p.isEmpty() && p[0] == letra;
    return n;
}

// The readings a capture of the memory stores, as the same storage path
// writes them (used by the child process of the crash test too).
void almacen_Guardar(ContextoCaptura& ctx, int desde, int hasta)
{
    for (int i = desde; i < hasta; ++i) {
        ctx.lectura = TLectura{};
        ctx.lectura.fechahoragmt = almacen_Gmt(i);
        ctx.lectura.punto = almacen_Punto(i);
        ctx.lectura.status = i % 10 == 3 ? 2 : 0;
        ctx.GuardarLectura();
    }
}

void almacen_Lector(ContextoCaptura& ctx)
{
    ctx.lector.nserie = QStringLiteral("A7B2");
    ctx.lector.numero = 12;
    ctx.lector.orden = 1;
}
}  // namespace

class AlmacenCaptura : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        instalacion.PortNum = 7;
        // A zone one hour east of GMT that follows summer time.
        instalacion.utc = 1;
        ajustes.cambiar_utc = true;
        lector_.ponerRom(prueba::RomValida(0x04, 0xA1B2C3));
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
        CabeceraSerie c;   // Kor.Orva "A7B2" number 12
        memoria_ = prueba::ImagenLectorSerie(c, almacen_Registros(almacen_kLecturas), 8);
        lector_.ponerMemoria(memoria_);
    }
    // One capture run as the "Capturar" button runs it, without the window;
    // `porTransaccion` readings per transaction.
    bool capturar(MotorCaptura& m, bool ofrecerVaciar, int porTransaccion = ContextoCaptura::kLecturasPorTransaccion)
    {
        m.tipo_captura = QLatin1Char('S');
        m.IniciarCaptura();
        m.ctx().lecturasPorTransaccion = porTransaccion;
        const bool r = m.CapturarLectorSerie();
        m.FinalizarCaptura(r, ofrecerVaciar && r);
        return r;
    }
    int filasSerie() { return ValorUnico(db(), "select count(*) from hcaps where series = 'A7B2'").toInt(); }
    void ddl(const QString& sql)
    {
        Transaccion t(db());
        Ejecutar(db(), sql);
        t.confirmar();
    }
    // Every row of the session, in order: exactly the memory's readings.
    void comprobarFilas(qint64 id, const QList<int>& faltan = {})
    {
        QSqlQuery q = Ejecutar(db(), "select series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments "
                                     "from hcaps where id = ? order by rorder",
                               {id});
        QSet<int> utcs;
        for (int i = 0; i < almacen_kLecturas; ++i) {
            if (faltan.contains(i + 1))
                continue;
            ASSERT_TRUE(Siguiente(q)) << "fila " << i + 1;
            const QDateTime gmt = almacen_Gmt(i);
            const int utc = gmt < FechaHora(QDate(2017, 3, 26), QTime(1, 0)) ? 1 : 2;
            utcs << utc;
            EXPECT_EQ(TextoBD(q.value(0)), "A7B2");
            EXPECT_EQ(q.value(1).toInt(), 12);
            EXPECT_EQ(FechaHoraBD(q.value(2)), gmt) << i;
            EXPECT_EQ(q.value(3).toInt(), i + 1);
            EXPECT_EQ(q.value(4).toInt(), utc) << i;
            EXPECT_EQ(FechaHoraBD(q.value(5)), SumarSegundos(gmt, utc * 3600)) << i;
            EXPECT_EQ(q.value(6).toLongLong(), almacen_Punto(i));
            EXPECT_EQ(TextoBD(q.value(7)), "F");
            EXPECT_EQ(q.value(8).toInt(), int(CalcularRCS("A7B2", 12, almacen_Punto(i), gmt))) << i;
            EXPECT_TRUE(q.value(9).isNull());
        }
        EXPECT_FALSE(Siguiente(q));
        EXPECT_EQ(utcs, (QSet<int>{1, 2}));   // the capture crosses the change of time
    }
    LectorSimulado lector_;
    QByteArray memoria_;
};

// 75 readings in read blocks of 30 and transactions of 30: every row with
// its values, its order and its local time across the change to summer time.
TEST_F(AlmacenCaptura, CapturaQueCruzaBloquesGuardaExactamenteSusFilas)
{
    Configuracion().Check_BorrarLector = true;
    MotorCaptura m;
    EXPECT_TRUE(capturar(m, true, 30));
    EXPECT_EQ(m.ctx().lecturasGuardadas(), almacen_kLecturas);
    EXPECT_EQ(m.ctx().lecturasNoGuardadas(), 0);
    comprobarFilas(m.capid());
    const Sesion s = sesion(m.capid());
    EXPECT_EQ(s.readcount, almacen_kLecturas);
    EXPECT_TRUE(s.success);
    EXPECT_TRUE(s.erased);   // everything stored: the reader is emptied
    EXPECT_GT(almacen_Peticiones(lector_, 'G'), 0);
}

// Nothing of a transaction is visible before its commit; a transaction of
// a very large memory commits on its own once it holds its share.
TEST_F(AlmacenCaptura, CadaTransaccionSeVeSoloAlConfirmarse)
{
    qint64 capid = 0;
    ASSERT_TRUE(IniciaTransCaptura(capid, 'S'));
    ContextoCaptura ctx(db());
    ctx.capid = capid;
    ctx.lecturasPorTransaccion = 25;
    almacen_Lector(ctx);
    almacen_Guardar(ctx, 0, 24);
    EXPECT_EQ(lecturas(capid), 0);
    almacen_Guardar(ctx, 24, 25);
    EXPECT_EQ(lecturas(capid), 25);
    EXPECT_EQ(ctx.lecturasGuardadas(), 25);
    almacen_Guardar(ctx, 25, 60);
    EXPECT_EQ(lecturas(capid), 50);
    EXPECT_TRUE(ctx.Confirmar());
    EXPECT_EQ(lecturas(capid), 60);
    EXPECT_EQ(ctx.lecturasGuardadas(), 60);
    // The status byte of a reading is its comment.
    EXPECT_EQ(ValorUnico(db(), "select count(*) from hcaps where id = ? and comments = '2'", {capid}).toInt(), 6);

    // A context that ends without Confirmar (an error unwinding the capture)
    // leaves nothing of what it had not committed.
    {
        ContextoCaptura otra(db());
        otra.capid = capid;
        almacen_Lector(otra);
        otra.lector.nserie = QStringLiteral("Z9");
        almacen_Guardar(otra, 0, 40);
    }
    EXPECT_EQ(ValorUnico(db(), "select count(*) from hcaps where series = 'Z9'").toInt(), 0);
}

// A reading the database refuses, in the second transaction of the capture:
// only that reading is missing, it is counted and reported, and the reader
// keeps its memory.
TEST_F(AlmacenCaptura, LecturaRechazadaNoPierdeLasDemasYNoVacia)
{
    ddl(QStringLiteral("alter table hcaps add constraint ck_prueba_almacen check (button <> %1)").arg(almacen_Punto(39)));
    Configuracion().Check_BorrarLector = true;
    MotorCaptura m;
    EXPECT_TRUE(capturar(m, true, 30));   // the walk itself read every record
    EXPECT_EQ(m.ctx().lecturasNoGuardadas(), 1);
    EXPECT_EQ(m.ctx().lecturasGuardadas(), almacen_kLecturas - 1);
    EXPECT_FALSE(m.ctx().Confirmar());
    comprobarFilas(m.capid(), {40});
    const Sesion s = sesion(m.capid());
    EXPECT_EQ(s.readcount, almacen_kLecturas - 1);
    EXPECT_FALSE(s.success);
    EXPECT_FALSE(s.erased);
    EXPECT_EQ(almacen_Peticiones(lector_, 'G'), 0);
    EXPECT_EQ(lector_.memoria(), memoria_);
    EXPECT_TRUE(textos().join("|").contains("No se han podido guardar 1 lecturas de esta captura"));
}

// The same memory captured three times (never emptied): each reading is
// stored once, under the last capture; the earlier sessions are recounted.
TEST_F(AlmacenCaptura, RecapturarLaMismaMemoriaGuardaCadaLecturaUnaVez)
{
    QList<qint64> sesiones;
    for (int vez = 0; vez < 3; ++vez) {
        MotorCaptura m;
        EXPECT_TRUE(capturar(m, false, vez == 1 ? 30 : ContextoCaptura::kLecturasPorTransaccion));
        EXPECT_EQ(m.ctx().lecturasNoGuardadas(), 0);
        sesiones << m.capid();
        EXPECT_EQ(filasSerie(), almacen_kLecturas) << vez;
    }
    comprobarFilas(sesiones.last());
    EXPECT_EQ(sesion(sesiones.at(0)).readcount, 0);
    EXPECT_EQ(sesion(sesiones.at(1)).readcount, 0);
    EXPECT_EQ(sesion(sesiones.at(2)).readcount, almacen_kLecturas);
    EXPECT_EQ(almacen_Peticiones(lector_, 'G'), 0);
}

// The commit of the capture fails (the database refuses it): nothing of the
// capture is stored, every reading counts as not stored, the user is told
// and the reader is not emptied, though the walk itself went well.
TEST_F(AlmacenCaptura, CommitFallidoNoGuardaNadaNiVaciaElLector)
{
    ddl(QStringLiteral("create exception e_prueba_almacen 'commit refused'"));
    ddl(QStringLiteral("create trigger t_prueba_almacen on transaction commit as begin "
                       "if (exists(select 1 from hcaps where button = %1)) then exception e_prueba_almacen; end")
            .arg(almacen_Punto(70)));
    Configuracion().Check_BorrarLector = true;
    MotorCaptura m;
    EXPECT_TRUE(capturar(m, true));
    EXPECT_EQ(m.ctx().lecturasGuardadas(), 0);
    EXPECT_EQ(m.ctx().lecturasNoGuardadas(), almacen_kLecturas);
    EXPECT_EQ(lecturas(m.capid()), 0);
    EXPECT_EQ(filasSerie(), 0);
    const Sesion s = sesion(m.capid());
    EXPECT_FALSE(s.success);
    EXPECT_FALSE(s.erased);
    EXPECT_EQ(almacen_Peticiones(lector_, 'G'), 0);
    EXPECT_EQ(lector_.memoria(), memoria_);
    EXPECT_TRUE(textos().join("|").contains(QStringLiteral("No se han podido guardar %1 lecturas de esta captura").arg(almacen_kLecturas)));

    // Once the database takes it again, a new capture brings everything back.
    ddl(QStringLiteral("drop trigger t_prueba_almacen"));
    dialogos().limpiar();
    MotorCaptura otra;
    EXPECT_TRUE(capturar(otra, true));
    comprobarFilas(otra.capid());
    EXPECT_TRUE(sesion(otra.capid()).erased);
}

// A capture whose process dies (killed) after storing its readings but
// before the commit: the database holds its session row and none of its
// readings; capturing the memory again stores each reading once.
TEST_F(AlmacenCaptura, CapturaQueMuereAntesDelCommitNoDejaNada)
{
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("KOR_ALMACEN_BD"), ruta_);
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=AlmacenHijo.DISABLED_CapturaQueMuere"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(hijo.waitForFinished(120000));
    const QString salida = QString::fromUtf8(hijo.readAllStandardOutput());
    EXPECT_EQ(hijo.exitStatus(), QProcess::CrashExit) << salida.toStdString();
    ASSERT_TRUE(salida.contains(QStringLiteral("escritas %1 de %1").arg(almacen_kLecturas))) << salida.toStdString();
    const qint64 sesionHijo = salida.section(QStringLiteral("sesion "), 1).section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong();
    ASSERT_GT(sesionHijo, 0);
    // The first look at the dead transaction's rows waits for the engine to
    // find its process gone (DeadlockTimeout, 10 s by default).
    EXPECT_EQ(ValorUnico(db(), "select count(*) from caps where id = ?", {sesionHijo}).toInt(), 1);
    EXPECT_EQ(lecturas(sesionHijo), 0);
    EXPECT_EQ(filasSerie(), 0);

    MotorCaptura m;
    EXPECT_TRUE(capturar(m, false));
    comprobarFilas(m.capid());
    EXPECT_EQ(filasSerie(), almacen_kLecturas);
}

// The child of the test above: stores the readings, then dies before the commit.
TEST(AlmacenHijo, DISABLED_CapturaQueMuere)
{
    const QString ruta = qEnvironmentVariable("KOR_ALMACEN_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by CapturaQueMuereAntesDelCommitNoDejaNada";
    prueba::EstadoLimpio();
    instalacion.utc = 1;
    ajustes.cambiar_utc = true;
    EstablecerCredenciales({});
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
    qint64 capid = 0;
    ASSERT_TRUE(IniciaTransCaptura(capid, 'S'));
    ContextoCaptura ctx(ConexionPrincipal());
    ctx.capid = capid;
    almacen_Lector(ctx);
    almacen_Guardar(ctx, 0, almacen_kLecturas);
    std::printf("sesion %lld\nescritas %d de %d\n", static_cast<long long>(capid), almacen_kLecturas - ctx.lecturasNoGuardadas(),
                almacen_kLecturas);
    std::fflush(stdout);
    std::raise(SIGKILL);
}
