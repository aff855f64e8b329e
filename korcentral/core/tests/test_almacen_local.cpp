// The program's local store keeps what it promises. A start here takes over
// the store of a run of this computer that is gone (its lock file free,
// whatever process now has its pid): a row whose SMS left is deleted, never
// freed; a held SMS is queued once; a copy that is cut, not JSON or empty is
// logged once and the other copy serves; a run none of whose copies is whole,
// or whose store could not record everything, keeps its claims. A store that
// cannot be written is logged once, leaves no empty file and loses nothing
// while the program runs.
#include "korcentral/core/cola_avisos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace central {

namespace {

class AlmacenLocal : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        VaciarAlmacenLocal();
    }
    void TearDown() override
    {
        VaciarAlmacenLocal();
        ConBaseDatos::TearDown();
    }
    qint64 Fila(const QString& tel, qint64 run)
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(), QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, attempts, run) "
                                                    "values (0, ?, 'Aviso', 0, 'T', 0, 1, ?) returning id"),
                               {tel, run});
        Siguiente(q);
        const qint64 id = q.value(0).toLongLong();
        q.finish();
        t.confirmar();
        return id;
    }
    // "busy" of the row, or "-" once it is gone.
    QString Estado(qint64 id)
    {
        const QVariant v = ValorUnico(db(), QStringLiteral("select busy from br_queue where id = ?"), {id});
        return v.isValid() ? TextoBD(v) : QStringLiteral("-");
    }
    int Contar(const QString& sql, const QVariantList& valores = {})
    {
        return ValorUnico(db(), sql, valores).toInt();
    }
    QString Base() { return TextoBD(ValorUnico(db(), QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database"))); }
    static QString Ruta(const QString& nombre) { return QDir(dir_temp).filePath(nombre); }
    static QString Copia(qint64 run, int n)
    {
        return Ruta(QStringLiteral("korcentral_retenidos_%1%2").arg(run).arg(n == 0 ? QStringLiteral(".json") : QStringLiteral(".copia.json")));
    }
    static QString Cerrojo(qint64 run) { return Ruta(QStringLiteral("korcentral_ejecucion_%1.lock").arg(run)); }
    static QByteArray Contenido(qint64 run, const QString& base, qint64 pid, const QList<qint64>& entregados,
                                const QStringList& sms)
    {
        QJsonArray e;
        for (qint64 id : entregados)
            e.append(QString::number(id));
        QJsonArray m;
        for (const QString& x : sms)
            m.append(QJsonObject{{"tel", x.section('|', 0, 0)}, {"texto", x.section('|', 1)}});
        return QJsonDocument(QJsonObject{{"formato", 2},
                                         {"ejecucion", QString::number(run)},
                                         {"pid", pid},
                                         {"base", base},
                                         {"serie", 3},
                                         {"entregados", e},
                                         {"sms", m},
                                         {"perdida", QString()}})
            .toJson();
    }
    static void Escribir(const QString& ruta, const QByteArray& datos)
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(datos);
    }
    static QString Registro()
    {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// A dead run of this computer: its lock file (free), its two copies, its row
// and two claims: one whose SMS its modem accepted while the database was
// away (in its store), one it had not sent yet; and a held maintenance SMS.
TEST_F(AlmacenLocal, ArranqueTomaElAlmacenDeUnaEjecucionIdaUnaVez)
{
    enum class Fin { Todo, Retenida, Intacta };
    struct Caso {
        const char* nombre;
        std::function<void(qint64 run)> danar;   // on its files, after they are written
        bool completo;       // its lock file says the store holds all
        bool pidVivo;        // its pid is now this live process's
        bool otraBase;
        Fin fin;
        int lineas;          // new lines in the error log
    };
    const auto cortar = [](const QString& ruta) {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    };
    const Caso casos[] = {
        {"entero", [](qint64) {}, true, false, false, Fin::Todo, 0},
        {"cortado por la mitad", [&](qint64 r) { cortar(Copia(r, 0)); }, true, false, false, Fin::Todo, 1},
        {"no es JSON", [](qint64 r) { Escribir(Copia(r, 0), "{\"formato\": 2, \"sms\": [tel"); }, true, false, false, Fin::Todo, 1},
        {"vacío", [](qint64 r) { Escribir(Copia(r, 0), {}); }, true, false, false, Fin::Todo, 1},
        {"otra forma", [](qint64 r) { Escribir(Copia(r, 1), "[1, 2, 3]"); }, true, false, false, Fin::Todo, 1},
        {"las dos copias cortadas", [&](qint64 r) { cortar(Copia(r, 0)); cortar(Copia(r, 1)); }, true, false, false,
         Fin::Intacta, 3},
        {"disco lleno: el almacén no guardó todo", [](qint64) {}, false, false, false, Fin::Retenida, 1},
        {"pid de otro proceso vivo", [](qint64) {}, true, true, false, Fin::Todo, 0},
        {"de otra base de datos", [](qint64) {}, true, false, true, Fin::Intacta, 0},
    };
    const QString base = Base();
    ASSERT_FALSE(base.isEmpty());
    qint64 run = EjecucionActual() ^ 0x3a0000;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ++run;
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_runs"));
        Ejecutar(db(), QStringLiteral("insert into br_runs (id, computer, pid, alive, beat) values (?, 'ESTE', 1, current_timestamp, 5)"),
                 {run});
        const qint64 aceptada = Fila(QStringLiteral("600000001"), run);
        const qint64 pendiente = Fila(QStringLiteral("600000002"), run);
        // With a full disk its last writing (the accepted row) never reached
        // the files.
        const QList<qint64> guardadas = c.completo ? QList<qint64>{aceptada} : QList<qint64>{};
        const QByteArray datos = Contenido(run, c.otraBase ? QStringLiteral("/otra/base.fdb") : base,
                                           c.pidVivo ? ::getpid() : 999999, guardadas,
                                           {QStringLiteral("600000009|Alerta de mantenimiento. Retenido")});
        Escribir(Copia(run, 0), datos);
        Escribir(Copia(run, 1), datos);
        Escribir(Cerrojo(run), {});
        ASSERT_EQ(::chmod(QFile::encodeName(Cerrojo(run)).constData(), c.completo ? 0600 : 0400), 0);
        c.danar(run);
        const QString antes = Registro();

        ReHabitilaAvisosCola(db());
        // A second start finds nothing more to do.
        ReHabitilaAvisosCola(db());

        const int retenidos = Contar(QStringLiteral("select count(*) from br_queue where tel = '600000009' "
                                                    "and message = 'Alerta de mantenimiento. Retenido'"));
        switch (c.fin) {
        case Fin::Todo:
            EXPECT_EQ(Estado(aceptada), "-");
            EXPECT_EQ(Estado(pendiente), "F");
            EXPECT_EQ(retenidos, 1);
            EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_runs where id = ?"), {run}), 0);
            break;
        case Fin::Retenida:
            // What its store holds is done; its claims wait for its beat.
            EXPECT_EQ(Estado(aceptada), "T");
            EXPECT_EQ(Estado(pendiente), "T");
            EXPECT_EQ(retenidos, 1);
            EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_runs where id = ?"), {run}), 1);
            break;
        case Fin::Intacta:
            EXPECT_EQ(Estado(aceptada), "T");
            EXPECT_EQ(Estado(pendiente), "T");
            EXPECT_EQ(retenidos, 0);
            EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_runs where id = ?"), {run}), 1);
            break;
        }
        const QString nuevas = Registro().mid(antes.size());
        EXPECT_EQ(nuevas.count(QLatin1Char('\n')), c.lineas) << nuevas.toStdString();
        // A damaged copy is kept aside for whoever wants it, and its path is
        // in the log.
        for (int n = 0; n < 2; ++n) {
            if (QFile::exists(Copia(run, n) + QStringLiteral(".danado"))) {
                EXPECT_TRUE(nuevas.contains(Copia(run, n))) << nuevas.toStdString();
            }
        }
        if (c.otraBase) {
            EXPECT_TRUE(QFile::exists(Copia(run, 0)));
            EXPECT_TRUE(QFile::exists(Cerrojo(run)));
        } else {
            EXPECT_FALSE(QFile::exists(Copia(run, 0)));
            EXPECT_FALSE(QFile::exists(Cerrojo(run)));
        }
        EXPECT_EQ(SMSRetenidos(), 0);
    }
}

// This run's store cannot be written (the disk is full; its place is taken
// by a folder): said once in the log with its path, no empty file left, the
// accepted row kept in memory (and the lock file says the store is not
// whole, so a start after a crash would not free its claim); once the store
// can be written again it holds everything, and the row goes once.
TEST_F(AlmacenLocal, UnAlmacenQueNoSePuedeEscribirNoPierdeNada)
{
    struct Caso {
        const char* nombre;
        std::function<void(const QString& temporal)> impedir;
        std::function<void(const QString& temporal)> permitir;
    } casos[] = {
        {"disco lleno",
         [](const QString& t) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), t)); },
         [](const QString& t) { QFile::remove(t); }},
        {"su sitio ocupado por una carpeta",
         [](const QString& t) { ASSERT_TRUE(QDir().mkpath(t)); },
         [](const QString& t) { QDir(t).removeRecursively(); }},
    };
    ASSERT_TRUE(RegistrarEjecucion(db()));
    const QString cerrojo = Cerrojo(EjecucionActual());
    const auto escribible = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(cerrojo).constData(), &st) == 0 && (st.st_mode & S_IWUSR);
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const qint64 fila = Fila(QStringLiteral("600000001"), EjecucionActual());
        const QString temporales[2] = {Copia(EjecucionActual(), 0) + QStringLiteral(".tmp"),
                                       Copia(EjecucionActual(), 1) + QStringLiteral(".tmp")};
        const QString antes = Registro();
        for (const QString& t : temporales)
            c.impedir(t);
        RetenerEntregado(db(), fila);
        // Once, however many writings fail.
        for (const QString& t : temporales)
            if (!QFileInfo::exists(t))
                c.impedir(t);
        RetenerSMSMantenimiento(db(), QStringLiteral("600000009"), QStringLiteral("Retenido"));
        const QString nuevas = Registro().mid(antes.size());
        EXPECT_EQ(nuevas.count(QLatin1Char('\n')), 1) << nuevas.toStdString();
        EXPECT_TRUE(nuevas.contains(Copia(EjecucionActual(), 0))) << nuevas.toStdString();
        EXPECT_FALSE(QFile::exists(Copia(EjecucionActual(), 0)));
        EXPECT_FALSE(AlmacenLocalEscrito());
        EXPECT_FALSE(escribible());
        EXPECT_TRUE(HayEntregadosRetenidos());
        EXPECT_EQ(SMSRetenidos(), 1);

        for (const QString& t : temporales)
            c.permitir(t);
        EXPECT_TRUE(SaldarEntregadosRetenidos(db()));
        EXPECT_EQ(Estado(fila), "-");
        EXPECT_TRUE(AlmacenLocalEscrito());
        EXPECT_TRUE(escribible());
        QFile f(Copia(EjecucionActual(), 0));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("Retenido"));
        VaciarAlmacenLocal();
    }
}

// The same database spelled otherwise by the setting of the start
// (localhost against the address the dead run used): its store is taken,
// its accepted row deleted, its held SMS queued once.
TEST_F(AlmacenLocal, LaMismaBaseEscritaDeOtraFormaEsLaMisma)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/cola.fdb");
    prueba::CopiarBaseDatos(fichero);
    const QString porDireccion = servidor.cadena(fichero);
    const QString porNombre = QStringLiteral("localhost/%1:%2").arg(servidor.puerto()).arg(fichero);
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("por_direccion"), porDireccion, error)) << error.toStdString();
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("por_nombre"), porNombre, error)) << error.toStdString();
    QSqlDatabase ida = QSqlDatabase::database(QStringLiteral("por_direccion"), false);
    QSqlDatabase arranque = QSqlDatabase::database(QStringLiteral("por_nombre"), false);
    const qint64 run = EjecucionActual() ^ 0x3b0001;
    const QString base = TextoBD(ValorUnico(ida, QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database")));
    qint64 aceptada = 0;
    {
        Transaccion t(ida);
        Ejecutar(ida, QStringLiteral("insert into br_runs (id, computer, pid, alive, beat) values (?, 'ESTE', 1, current_timestamp, 1)"), {run})
            .finish();
        QSqlQuery q = Ejecutar(ida, QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, attempts, run) "
                                                   "values (0, '600000001', 'Aviso', 0, 'T', 0, 1, ?) returning id"),
                               {run});
        ASSERT_TRUE(Siguiente(q));
        aceptada = q.value(0).toLongLong();
        q.finish();
        t.confirmar();
    }
    const QByteArray datos = Contenido(run, base, 999999, {aceptada}, {QStringLiteral("600000009|Alerta de mantenimiento. Retenido")});
    Escribir(Copia(run, 0), datos);
    Escribir(Copia(run, 1), datos);
    Escribir(Cerrojo(run), {});

    ReHabitilaAvisosCola(arranque);
    EXPECT_FALSE(ValorUnico(arranque, QStringLiteral("select id from br_queue where id = ?"), {aceptada}).isValid());
    EXPECT_EQ(ValorUnico(arranque, QStringLiteral("select count(*) from br_queue where tel = '600000009'")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(Copia(run, 0)));
    TerminarEjecucion(arranque);
    prueba::CerrarConexiones({QStringLiteral("por_direccion"), QStringLiteral("por_nombre")});
}

}  // namespace

}  // namespace central
