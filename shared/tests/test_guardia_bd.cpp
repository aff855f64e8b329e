// A server that stops answering without closing its connections (a link
// gone silent, a frozen server process) ends every call that waits on it as
// a lost link, and a new attachment to it is not left waiting; a server that
// answers keeps its long statements. Through a real private server and a
// relay in front of it.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>

#include <ibase.h>

class GuardiaBD : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        QDir().mkpath(servidor.carpetaDatos());
        ruta_ = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
    }
    // A server left stopped by a failed case ends with the test.
    void TearDown() override
    {
        if (servidor.pid() > 0)
            ::kill(pid_t(servidor.pid()), SIGCONT);
    }

    ServidorFirebirdPrueba servidor;
    QString ruta_;
};

namespace {

// Milliseconds that `trabajo` took.
qint64 Duracion(const std::function<void()>& trabajo)
{
    QElapsedTimer t;
    t.start();
    trabajo();
    return t.elapsed();
}

// Far beyond the watch's deadline (a call's wait, the question, a look),
// far below forever.
constexpr qint64 kMucho = 90000;

}  // namespace

TEST_F(GuardiaBD, UnServidorQueDejaDeContestarCortaLasLlamadasYLasNuevasConexiones)
{
    struct Caso {
        const char* nombre;
        std::function<void()> cortar;
        std::function<void()> devolver;
    };
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString cadenaDelante = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
    const qint64 pid = servidor.pid();
    const Caso casos[] = {
        {"el enlace calla", [&] { delante.silenciar(true); }, [&] { delante.silenciar(false); }},
        {"el servidor se detiene", [&] { ::kill(pid_t(pid), SIGSTOP); }, [&] { ::kill(pid_t(pid), SIGCONT); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString nombre = QStringLiteral("guardia");
        QString error;
        ASSERT_TRUE(AbrirConexionFB(nombre, cadenaDelante, error)) << error.toStdString();
        const int abortados = AdjuntosAbortados();
        {
            QSqlDatabase db = QSqlDatabase::database(nombre, false);
            EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
            c.cortar();
            bool perdida = false;
            const qint64 ms = Duracion([&] {
                try {
                    ValorUnico(db, QStringLiteral("select count(*) from rdb$relations"));
                } catch (const ErrorBaseDatos& e) {
                    perdida = e.conexionPerdida();
                }
            });
            EXPECT_TRUE(perdida) << "the call did not end as a lost link";
            EXPECT_LT(ms, kMucho);
            EXPECT_GT(AdjuntosAbortados(), abortados);
            EXPECT_TRUE(ServidorSinRespuesta(cadenaDelante));
        }
        // A new attachment is not left waiting either.
        bool abierta = true;
        const qint64 ms = Duracion([&] { abierta = AbrirConexionFB(QStringLiteral("otra"), cadenaDelante, error); });
        EXPECT_FALSE(abierta);
        EXPECT_LT(ms, kMucho);
        QuitarConexion(QStringLiteral("otra"));

        // Once the server is heard again, the connection opens again.
        c.devolver();
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(nombre, cadenaDelante, error); }, 120000, 200))
            << error.toStdString();
        EXPECT_FALSE(ServidorSinRespuesta(cadenaDelante));
        {
            QSqlDatabase db = QSqlDatabase::database(nombre, false);
            EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
        }
        QuitarConexion(nombre);
    }
}

// An attachment the watch does not know (made here behind its back; in the
// programs, one whose handle another thread's detach had just given back)
// is still watched: a call on it to a server that stops answering ends.
TEST_F(GuardiaBD, UnaLlamadaSobreUnaConexionQueLaGuardiaNoConoceTambienSeCorta)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("conocida"), cadena, error)) << error.toStdString();

    const auto adjuntar = reinterpret_cast<decltype(&isc_attach_database)>(FuncionClienteFirebird("isc_attach_database"));
    const auto soltar = reinterpret_cast<decltype(&isc_detach_database)>(FuncionClienteFirebird("isc_detach_database"));
    ASSERT_TRUE(adjuntar && soltar);
    std::string dpb(1, char(isc_dpb_version1));
    for (const auto& [clave, valor] : {std::pair{isc_dpb_user_name, Credenciales().usuario},
                                       std::pair{isc_dpb_password, Credenciales().clave}}) {
        const QByteArray v = valor.toUtf8();
        dpb += char(clave);
        dpb += char(v.size());
        dpb += v.toStdString();
    }
    const QByteArray nombre = cadena.toLocal8Bit();
    ISC_STATUS_ARRAY estado{};
    isc_db_handle base = 0;
    ASSERT_EQ(adjuntar(estado, short(nombre.size()), nombre.constData(), &base, short(dpb.size()), dpb.data()), 0);
    // The relay carries the watch's question without counting it as a
    // request of the client's work.
    const long long idas = delante.idasYVueltas();
    EXPECT_TRUE(ServidorAtiende(cadena, 6000));
    EXPECT_EQ(delante.idasYVueltas(), idas);

    delante.silenciar(true);
    const char elementos[] = {isc_info_page_size, isc_info_end};
    char respuesta[32] = {};
    ISC_STATUS r = 0;
    const qint64 ms = Duracion([&] {
        r = isc_database_info(estado, &base, short(sizeof elementos), elementos, short(sizeof respuesta), respuesta);
    });
    EXPECT_NE(r, 0) << "the call did not end";
    EXPECT_LT(ms, kMucho);
    EXPECT_TRUE(ServidorSinRespuesta(cadena));
    delante.silenciar(false);
    soltar(estado, &base);
    QuitarConexion(QStringLiteral("conocida"));
}

// A statement that waits half a minute on a server that answers (here, on
// a row another transaction keeps locked, in a transaction that names a
// lock wait longer than the program's own) gets its result: the watch asks
// the server several times meanwhile and cuts nothing.
TEST_F(GuardiaBD, UnaSentenciaLargaDeUnServidorQueContestaTieneSuResultado)
{
    const QString directa = servidor.cadena(ruta_);
    const QString nombre = QStringLiteral("larga");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, directa, error)) << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(nombre, false);
    Ejecutar(db, QStringLiteral("create table espera_larga (id integer not null primary key, n integer)"));
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into espera_larga (id, n) values (1, 0)"));
        t.confirmar();
    }
    std::atomic<bool> bloqueada{false};
    QThread* otro = QThread::create([&] {
        QString e;
        if (!AbrirConexionFB(QStringLiteral("bloqueo"), directa, e))
            return;
        {
            QSqlDatabase b = QSqlDatabase::database(QStringLiteral("bloqueo"), false);
            Transaccion t(b);
            Ejecutar(b, QStringLiteral("update espera_larga set n = 1 where id = 1"));
            bloqueada = true;
            QThread::sleep(30);
            // Undone, so that the waiting update goes on without a conflict.
        }
        QuitarConexion(QStringLiteral("bloqueo"));
    });
    otro->start();
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return bloqueada.load(); }, 120000));
    const int abortados = AdjuntosAbortados();
    QElapsedTimer t;
    t.start();
    {
        isc_db_handle base = ManejadorAdjunto(db);
        isc_tr_handle tr = 0;
        ISC_STATUS_ARRAY estado{};
        const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait, isc_tpb_lock_timeout, 1, 90};
        ASSERT_EQ(isc_start_transaction(estado, &tr, 1, &base, short(sizeof tpb), tpb), 0);
        const ISC_STATUS r = isc_dsql_execute_immediate(estado, &base, &tr, 0, "update espera_larga set n = 2 where id = 1",
                                                        SQL_DIALECT_V6, nullptr);
        EXPECT_EQ(r, 0) << "the statement failed";
        if (r == 0)
            isc_commit_transaction(estado, &tr);
        else
            isc_rollback_transaction(estado, &tr);
    }
    EXPECT_GT(t.elapsed(), 4 * PlazoLlamadaBD()) << "the statement did not wait on the lock";
    EXPECT_EQ(AdjuntosAbortados(), abortados);
    EXPECT_EQ(ValorUnico(db, QStringLiteral("select n from espera_larga where id = 1")).toInt(), 2);
    otro->wait();
    delete otro;
    db = QSqlDatabase();
    QuitarConexion(nombre);
}

// The first attachment to a server that never answers (nothing known of it
// yet) asks for the connection in a bounded time, not the client library's
// three minutes; the server is then known not to answer.
TEST_F(GuardiaBD, UnaPrimeraConexionAUnServidorQueNoContestaTerminaEnPlazo)
{
    RelevoContado mudo(servidor.puerto());
    ASSERT_TRUE(mudo.iniciar());
    mudo.silenciar(true);
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(mudo.puerto()).arg(ruta_);
    ASSERT_FALSE(ServidorSinRespuesta(cadena));
    QString error;
    bool abierta = true;
    const qint64 ms = Duracion([&] { abierta = AbrirConexionFB(QStringLiteral("primera"), cadena, error); });
    EXPECT_FALSE(abierta);
    EXPECT_LT(ms, kMucho);
    EXPECT_FALSE(error.isEmpty());
    QuitarConexion(QStringLiteral("primera"));
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return ServidorSinRespuesta(cadena); }, kMucho));
    mudo.silenciar(false);
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(QStringLiteral("primera"), cadena, error); },
                                         120000, 200))
        << error.toStdString();
    QuitarConexion(QStringLiteral("primera"));
}
