// The program's local store keeps what it promises. A start here takes over
// the store of a run of this computer that is gone (its lock file free,
// whatever process now has its pid) and worked on its database: a row whose
// SMS left is deleted, never freed; a held SMS is queued once; a copy that
// is cut, not JSON or empty is told once and the other copy serves; a run
// none of whose copies is whole, or whose store could not record
// everything, keeps its claims. Another database's store, or one that names
// none, is never taken. A store that cannot be written (a full disk, a
// read-only folder) is told once where the operator looks (standard error,
// the window, an event row), leaves no empty file and loses nothing while
// the program runs.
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

#include <QMutex>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace central {

namespace {

// What the process writes to its standard error meanwhile.
class SalidaError {
public:
    SalidaError()
    {
        std::fflush(stderr);
        fichero_ = std::tmpfile();
        guardado_ = ::dup(2);
        ::dup2(::fileno(fichero_), 2);
    }
    ~SalidaError() { restaurar(); }
    QString leer()
    {
        restaurar();
        std::rewind(fichero_);
        QByteArray datos;
        char trozo[4096];
        size_t n = 0;
        while ((n = std::fread(trozo, 1, sizeof trozo, fichero_)) > 0)
            datos.append(trozo, qsizetype(n));
        return QString::fromLocal8Bit(datos);
    }

private:
    void restaurar()
    {
        if (guardado_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(guardado_, 2);
        ::close(guardado_);
        guardado_ = -1;
    }
    std::FILE* fichero_ = nullptr;
    int guardado_ = -1;
};

// A folder nobody writes while it lives: its permissions, or for a user
// whom they do not stop, a read-only mount of it on itself.
class CarpetaSoloLectura {
public:
    explicit CarpetaSoloLectura(const QString& carpeta) : ruta_(QFile::encodeName(carpeta))
    {
        ::chmod(ruta_.constData(), 0555);
        if (!escribible()) {
            lista_ = true;
            return;
        }
        if (::mount(ruta_.constData(), ruta_.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        montada_ = true;
        lista_ = ::mount(nullptr, ruta_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 && !escribible();
    }
    ~CarpetaSoloLectura()
    {
        if (montada_)
            ::umount2(ruta_.constData(), MNT_DETACH);
        ::chmod(ruta_.constData(), 0755);
    }
    bool lista() const { return lista_; }

private:
    bool escribible() const
    {
        const QByteArray prueba = ruta_ + "/.prueba";
        const int fd = ::open(prueba.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(prueba.constData());
        return true;
    }
    QByteArray ruta_;
    bool montada_ = false;
    bool lista_ = false;
};

class AlmacenLocal : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        VaciarAlmacenLocal();
        FijarBaseDatosAlmacen(ruta_);
        FijarAvisoAlmacen([this](const QString& t) {
            QMutexLocker l(&mutex);
            contados << t;
        });
    }
    void TearDown() override
    {
        FijarAvisoAlmacen({});
        VaciarAlmacenLocal();
        FijarBaseDatosAlmacen({});
        ConBaseDatos::TearDown();
    }
    QMutex mutex;
    QStringList contados;   // what the window was told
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
    QString Base() { return IdentidadBaseDatos(db().databaseName()); }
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
        return QJsonDocument(QJsonObject{{"formato", 3},
                                         {"ejecucion", QString::number(run)},
                                         {"pid", pid},
                                         {"base", base},
                                         {"serie", 3},
                                         {"entregados", e},
                                         {"sms", m},
                                         {"eventos", QJsonArray()},
                                         {"perdida", QString()},
                                         {"perdidaContada", false}})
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

// A dead run of this computer: its lock file (free, naming its database), its
// two copies, its row and two claims: one whose SMS its modem accepted while
// the database was away (in its store), one it had not sent yet; and a held
// maintenance SMS.
TEST_F(AlmacenLocal, ArranqueTomaElAlmacenDeUnaEjecucionIdaUnaVez)
{
    enum class Fin { Todo, Retenida, Intacta };
    enum class De { Esta, Otra, Ninguna };
    struct Caso {
        const char* nombre;
        std::function<void(qint64 run)> danar;   // on its files, after they are written
        bool completo;       // its lock file says the store holds all
        bool pidVivo;        // its pid is now this live process's
        De base;             // the database its store and lock file name
        Fin fin;
        int lineas;          // new lines in the error log
        int contados;        // told on standard error, to the window and as event rows
        bool tocada;         // its files went (taken, or put aside)
    };
    const auto cortar = [](const QString& ruta) {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    };
    const auto cortarDos = [&](qint64 r) {
        cortar(Copia(r, 0));
        cortar(Copia(r, 1));
    };
    const Caso casos[] = {
        {"entero", [](qint64) {}, true, false, De::Esta, Fin::Todo, 0, 0, true},
        {"cortado por la mitad", [&](qint64 r) { cortar(Copia(r, 0)); }, true, false, De::Esta, Fin::Todo, 1, 1, true},
        {"no es JSON", [](qint64 r) { Escribir(Copia(r, 0), "{\"formato\": 3, \"sms\": [tel"); }, true, false, De::Esta, Fin::Todo, 1,
         1, true},
        {"vacío", [](qint64 r) { Escribir(Copia(r, 0), {}); }, true, false, De::Esta, Fin::Todo, 1, 1, true},
        {"otra forma", [](qint64 r) { Escribir(Copia(r, 1), "[1, 2, 3]"); }, true, false, De::Esta, Fin::Todo, 1, 1, true},
        // Each copy put aside, and what it held told lost; its claims wait.
        {"las dos copias cortadas", cortarDos, true, false, De::Esta, Fin::Intacta, 4, 3, true},
        {"disco lleno: el almacén no guardó todo", [](qint64) {}, false, false, De::Esta, Fin::Retenida, 1, 0, true},
        {"pid de otro proceso vivo", [](qint64) {}, true, true, De::Esta, Fin::Todo, 0, 0, true},
        {"de otra base de datos", [](qint64) {}, true, false, De::Otra, Fin::Intacta, 0, 0, false},
        // Its lock file says whose it is: left whole for that database.
        {"de otra base de datos con las dos copias cortadas", cortarDos, true, false, De::Otra, Fin::Intacta, 0, 0, false},
        // Of no database: nobody's to take, and told.
        {"sin base de datos", [](qint64) {}, true, false, De::Ninguna, Fin::Intacta, 3, 3, true},
    };
    const QString base = Base();
    ASSERT_FALSE(base.isEmpty());
    qint64 run = EjecucionActual() ^ 0x3a0000;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ++run;
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_runs"));
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        Ejecutar(db(), QStringLiteral("insert into br_runs (id, computer, pid, alive, beat) values (?, 'ESTE', 1, current_timestamp, 5)"),
                 {run});
        const qint64 aceptada = Fila(QStringLiteral("600000001"), run);
        const qint64 pendiente = Fila(QStringLiteral("600000002"), run);
        // With a full disk its last writing (the accepted row) never reached
        // the files.
        const QList<qint64> guardadas = c.completo ? QList<qint64>{aceptada} : QList<qint64>{};
        const QString suya = c.base == De::Esta ? base : (c.base == De::Otra ? QStringLiteral("otro:/otra/base.fdb") : QString());
        const QByteArray datos = Contenido(run, suya, c.pidVivo ? ::getpid() : 999999, guardadas,
                                           {QStringLiteral("600000009|Alerta de mantenimiento. Retenido")});
        Escribir(Copia(run, 0), datos);
        Escribir(Copia(run, 1), datos);
        Escribir(Cerrojo(run), suya.isEmpty() ? QByteArray() : suya.toUtf8() + '\n');
        ASSERT_EQ(::chmod(QFile::encodeName(Cerrojo(run)).constData(), c.completo ? 0600 : 0400), 0);
        c.danar(run);
        const QString antes = Registro();
        contados.clear();

        SalidaError error;
        ReHabitilaAvisosCola(db());
        // A second start finds nothing more to do.
        ReHabitilaAvisosCola(db());
        const QString salida = error.leer();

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
        // What went wrong reaches the operator, not only the log beside it.
        EXPECT_EQ(contados.size(), c.contados) << contados.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99")), c.contados);
        for (const QString& t : std::as_const(contados)) {
            EXPECT_TRUE(salida.contains(t.section(QLatin1Char('\r'), 0, 0))) << salida.toStdString();
            EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99 and event = ?"), {LimpiarTextoEvento(t)}), 1);
        }
        // A damaged copy is kept aside for whoever wants it, and its path is
        // in the log.
        for (int n = 0; n < 2; ++n) {
            if (QFile::exists(Copia(run, n) + QStringLiteral(".danado"))) {
                EXPECT_TRUE(nuevas.contains(Copia(run, n))) << nuevas.toStdString();
            }
        }
        EXPECT_NE(QFile::exists(Copia(run, 0)), c.tocada);
        EXPECT_NE(QFile::exists(Cerrojo(run)), c.tocada);
        EXPECT_EQ(SMSRetenidos(), 0);
        EXPECT_EQ(AvisosRetenidos(), 0);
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
        contados.clear();
        SalidaError error;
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
        ASSERT_EQ(contados.size(), 1);
        EXPECT_TRUE(contados[0].contains(Copia(EjecucionActual(), 0))) << contados[0].toStdString();
        EXPECT_TRUE(error.leer().contains(Copia(EjecucionActual(), 0)));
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
    const QString base = IdentidadBaseDatos(porDireccion);
    EXPECT_EQ(IdentidadBaseDatos(porNombre), base);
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
    Escribir(Cerrojo(run), base.toUtf8() + '\n');

    ReHabitilaAvisosCola(arranque);
    EXPECT_FALSE(ValorUnico(arranque, QStringLiteral("select id from br_queue where id = ?"), {aceptada}).isValid());
    EXPECT_EQ(ValorUnico(arranque, QStringLiteral("select count(*) from br_queue where tel = '600000009'")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(Copia(run, 0)));
    TerminarEjecucion(arranque);
    ida = arranque = QSqlDatabase();
    prueba::CerrarConexiones({QStringLiteral("por_direccion"), QStringLiteral("por_nombre")});
}

// The store's folder is read-only: the error log beside it cannot be written
// either, so the held SMS's store is told on standard error and to the
// window, once, and as an event row as soon as the database takes it; what
// it holds still reaches the queue while the program runs.
TEST_F(AlmacenLocal, UnaCarpetaDeSoloLecturaSeCuenta)
{
    const QString temp = dir_temp;
    const QString carpeta = tmp_.path() + QStringLiteral("/SoloLectura/");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    CarpetaSoloLectura soloLectura(carpeta);
    if (!soloLectura.lista())
        GTEST_SKIP() << "no se puede dejar una carpeta de solo lectura para este usuario";
    dir_temp = carpeta;
    SalidaError error;
    RetenerSMSMantenimiento(db(), QStringLiteral("600000009"), QStringLiteral("Alerta de mantenimiento. Uno"));
    RetenerSMSMantenimiento(db(), QStringLiteral("600000009"), QStringLiteral("Alerta de mantenimiento. Dos"));
    const QString salida = error.leer();
    EXPECT_FALSE(AlmacenLocalEscrito());
    ASSERT_EQ(contados.size(), 1);
    EXPECT_TRUE(contados[0].startsWith(QStringLiteral("No se puede escribir el almacén local"))) << contados[0].toStdString();
    EXPECT_TRUE(contados[0].contains(carpeta)) << contados[0].toStdString();
    EXPECT_TRUE(salida.contains(carpeta)) << salida.toStdString();

    EncolarSMSRetenidos(db(), true);
    QStringList cola;
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select message from br_queue order by id"));
    while (Siguiente(q))
        cola << TextoBD(q.value(0));
    EXPECT_EQ(cola, (QStringList{QStringLiteral("Alerta de mantenimiento. Uno"), QStringLiteral("Alerta de mantenimiento. Dos")}));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99 and event starting with "
                                    "'No se puede escribir el almacén local'")),
              1);
    EXPECT_EQ(AvisosRetenidos(), 0);
    dir_temp = temp;
}

}  // namespace

}  // namespace central
