// A server that stops answering without closing its connections (a link
// gone silent, a frozen server process) ends every call that waits on it as
// a lost link, and a new attachment to it is not left waiting; a server that
// answers keeps its long statements, also when its name has a silent
// address too; a server that refuses is not taken for a silent one; a
// server that comes back at another address is attached again. Through a
// real private server, relays in front of it on loopback addresses, and
// host names of the tests' own.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/guardia_bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/nombres_prueba.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <ibase.h>

class GuardiaBD : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        QDir().mkpath(servidor.carpetaDatos());
        ruta_ = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
        // A first attachment straight to the server, which also makes the
        // table whose row the long statements wait on: the server's own
        // start (its first attachment, slow on a loaded machine) is then
        // behind every case's timing.
        QString error;
        ASSERT_TRUE(AbrirConexionFB(QStringLiteral("preparar"), servidor.cadena(ruta_), error)) << error.toStdString();
        {
            QSqlDatabase b = QSqlDatabase::database(QStringLiteral("preparar"), false);
            Ejecutar(b, QStringLiteral("create table espera_larga (id integer not null primary key, n integer)"));
            Transaccion t(b);
            Ejecutar(b, QStringLiteral("insert into espera_larga (id, n) values (1, 0)"));
            t.confirmar();
        }
        QuitarConexion(QStringLiteral("preparar"));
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
// A first attachment whose packets are lost ends within 15 s, one whose
// request the server takes in silence within about 28 s (the watch waits
// for a late answer from a server never heard from); loose here (a loaded
// machine), and still far below the minutes of the client library's own
// dial.
constexpr qint64 kPrimeraConexion = 60000;

// The row 1 of the table the fixture made, locked by another attachment
// (straight to the server) for `segundos`: a statement that updates it
// waits that long on a server that answers.
class BloqueoFila {
public:
    BloqueoFila(const QString& directa, int segundos)
    {
        hilo_ = QThread::create([this, directa, segundos] {
            QString e;
            if (!AbrirConexionFB(QStringLiteral("bloqueo"), directa, e))
                return;
            {
                QSqlDatabase b = QSqlDatabase::database(QStringLiteral("bloqueo"), false);
                Transaccion t(b);
                Ejecutar(b, QStringLiteral("update espera_larga set n = 1 where id = 1"));
                bloqueada_ = true;
                QThread::sleep(segundos);
                // Undone, so that the waiting update goes on without a conflict.
            }
            QuitarConexion(QStringLiteral("bloqueo"));
        });
        hilo_->start();
    }
    ~BloqueoFila()
    {
        if (hilo_) {
            hilo_->wait();
            delete hilo_;
        }
    }
    bool esperarBloqueo() { return prueba::EsperarCondicion([this] { return bloqueada_.load(); }, 120000); }

private:
    QThread* hilo_ = nullptr;
    std::atomic<bool> bloqueada_{false};
};

// Updates the locked row on `db` (waiting for the lock); the time it took.
// The update runs through the client library's own calls, in a transaction
// that names a lock wait of its own (90 s): the program's transactions give
// up on a held row after a few seconds.
qint64 EsperarFila(QSqlDatabase db)
{
    return Duracion([&] {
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
    });
}

// Updates the locked row on `db` as EsperarFila does; the status it ended
// with (0: updated), whatever it was.
ISC_STATUS ActualizarFila(QSqlDatabase db)
{
    isc_db_handle base = ManejadorAdjunto(db);
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY estado{};
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait, isc_tpb_lock_timeout, 1, 90};
    if (isc_start_transaction(estado, &tr, 1, &base, short(sizeof tpb), tpb) != 0)
        return estado[1];
    ISC_STATUS r = isc_dsql_execute_immediate(estado, &base, &tr, 0, "update espera_larga set n = 2 where id = 1",
                                              SQL_DIALECT_V6, nullptr);
    r = r ? estado[1] : isc_commit_transaction(estado, &tr) ? estado[1] : 0;
    if (tr) {
        ISC_STATUS_ARRAY otro{};
        isc_rollback_transaction(otro, &tr);
    }
    return r;
}

// How many sockets of this process are connected to `direccion`.
int SocketsA(const char* direccion)
{
    int n = 0;
    for (const QString& f : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        sockaddr_in par{};
        socklen_t largo = sizeof par;
        if (::getpeername(f.toInt(), reinterpret_cast<sockaddr*>(&par), &largo) == 0 && par.sin_family == AF_INET) {
            char t[32];
            ::inet_ntop(AF_INET, &par.sin_addr, t, sizeof t);
            if (std::string(t) == direccion)
                ++n;
        }
    }
    return n;
}

// Whether a query on `db` ends as a lost link.
bool ConsultaPerdida(QSqlDatabase db)
{
    try {
        ValorUnico(db, QStringLiteral("select count(*) from rdb$relations"));
    } catch (const ErrorBaseDatos& e) {
        return e.conexionPerdida();
    }
    return false;
}

// The ceiling of the watch's patience (guardia_bd.h).
constexpr qint64 kTechoPregunta = 30000;

// The watch's deadlines for one case, put back after it.
class PlazosGuardia {
public:
    PlazosGuardia(int llamadaMs, int preguntaMs) { EstablecerPlazosGuardiaBD(llamadaMs, preguntaMs); }
    ~PlazosGuardia() { EstablecerPlazosGuardiaBD(llamada_, pregunta_); }
    PlazosGuardia(const PlazosGuardia&) = delete;
    PlazosGuardia& operator=(const PlazosGuardia&) = delete;

private:
    int llamada_ = PlazoLlamadaBD();
    int pregunta_ = PlazoPreguntaBD();
};

// An attachment through the client library's entry point itself (the
// watch's stand-in), for the status it ends with; detached again at once.
ISC_STATUS Adjuntar(const QString& cadena, ISC_STATUS_ARRAY estado)
{
    std::string dpb(1, char(isc_dpb_version1));
    for (const auto& [clave, valor] : {std::pair{isc_dpb_user_name, Credenciales().usuario},
                                       std::pair{isc_dpb_password, Credenciales().clave}}) {
        const QByteArray v = valor.toUtf8();
        dpb += char(clave);
        dpb += char(v.size());
        dpb += v.toStdString();
    }
    const QByteArray nombre = cadena.toLocal8Bit();
    isc_db_handle base = 0;
    const ISC_STATUS r = isc_attach_database(estado, short(nombre.size()), nombre.constData(), &base, short(dpb.size()),
                                             dpb.data());
    if (!r) {
        ISC_STATUS_ARRAY otro{};
        isc_detach_database(otro, &base);
    }
    return r ? estado[1] : 0;
}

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
// the server again a deadline after each answer while the wait goes on
// (never forgetting it), and cuts nothing.
TEST_F(GuardiaBD, UnaSentenciaLargaDeUnServidorQueContestaTieneSuResultado)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString nombre = QStringLiteral("larga");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_), error))
        << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(nombre, false);
    BloqueoFila bloqueo(servidor.cadena(ruta_), 30);
    ASSERT_TRUE(bloqueo.esperarBloqueo());
    const int abortados = AdjuntosAbortados();
    const long long preguntas = delante.preguntas();
    const qint64 ms = EsperarFila(db);
    EXPECT_GT(ms, 4 * PlazoLlamadaBD()) << "the statement did not wait on the lock";
    EXPECT_EQ(AdjuntosAbortados(), abortados);
    // Asked again and again, but no more often than once a deadline (and
    // once more for another call of the transaction slowed down by a
    // loaded machine).
    EXPECT_GE(delante.preguntas() - preguntas, 2);
    EXPECT_LE(delante.preguntas() - preguntas, ms / PlazoLlamadaBD() + 2);
    EXPECT_EQ(ValorUnico(db, QStringLiteral("select n from espera_larga where id = 1")).toInt(), 2);
    db = QSqlDatabase();
    QuitarConexion(nombre);
}

// A server whose name has a silent address before its own: the attachment
// goes on past the silent one, a long statement on the living address gets
// its result (the watch asks the address the attachment really talks to),
// and the connection opens again.
TEST_F(GuardiaBD, UnNombreConUnaDireccionMudaNoCortaAlServidorQueContesta)
{
    RelevoContado vivo(servidor.puerto());
    ASSERT_TRUE(vivo.iniciar());
    RelevoContado muerto(servidor.puerto(), "127.0.0.2", vivo.puerto());
    ASSERT_TRUE(muerto.iniciar());
    muerto.puerta(RelevoContado::Puerta::Sorda);
    DefinirNombrePrueba("kor-doble.prueba", {"127.0.0.2", "127.0.0.1"});
    const QString cadena = QStringLiteral("kor-doble.prueba/%1:%2").arg(vivo.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("doble");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    const int abortados = AdjuntosAbortados();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        BloqueoFila bloqueo(servidor.cadena(ruta_), 20);
        ASSERT_TRUE(bloqueo.esperarBloqueo());
        EXPECT_GT(EsperarFila(db), 2 * (PlazoLlamadaBD() + PlazoPreguntaBD())) << "the statement did not wait on the lock";
        EXPECT_EQ(ValorUnico(db, QStringLiteral("select n from espera_larga where id = 1")).toInt(), 2);
    }
    EXPECT_EQ(AdjuntosAbortados(), abortados);
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    QuitarConexion(nombre);
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    EXPECT_GT(ValorUnico(QSqlDatabase::database(nombre, false), QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    QuitarConexion(nombre);
    QuitarNombrePrueba("kor-doble.prueba");
}

// A server that comes back at another address (a new lease after a power
// cut, a name moved to a standby): what waited on the old address ends as
// a lost link, and the connection opens again at the new one.
TEST_F(GuardiaBD, UnServidorQueVuelveEnOtraDireccionSeVuelveAConectar)
{
    RelevoContado antes(servidor.puerto(), "127.0.0.2");
    ASSERT_TRUE(antes.iniciar());
    RelevoContado despues(servidor.puerto(), "127.0.0.3", antes.puerto());
    ASSERT_TRUE(despues.iniciar());
    DefinirNombrePrueba("kor-movido.prueba", {"127.0.0.2"});
    const QString cadena = QStringLiteral("kor-movido.prueba/%1:%2").arg(antes.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("movido");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
        // The old address goes dark for good; the name now says the new one.
        antes.silenciar(true);
        antes.puerta(RelevoContado::Puerta::Sorda);
        DefinirNombrePrueba("kor-movido.prueba", {"127.0.0.3"});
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
    }
    const long long idas = despues.idasYVueltas();
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(nombre, cadena, error); }, kMucho, 200))
        << error.toStdString();
    EXPECT_GT(ValorUnico(QSqlDatabase::database(nombre, false), QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    EXPECT_GT(despues.idasYVueltas(), idas) << "the new address did not carry the work";
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    QuitarConexion(nombre);
    QuitarNombrePrueba("kor-movido.prueba");
}

// A server that refuses connections (stopped, restarting: nothing listens)
// is not silent: a statement that waits meanwhile on its attachment keeps
// waiting for its result, nothing is marked, and an attachment right after
// the server listens again opens at the first try.
TEST_F(GuardiaBD, UnServidorQueRechazaNoSeTomaPorMudo)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("rechazo");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    const int abortados = AdjuntosAbortados();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        BloqueoFila bloqueo(servidor.cadena(ruta_), 15);
        ASSERT_TRUE(bloqueo.esperarBloqueo());
        delante.puerta(RelevoContado::Puerta::Cerrada);
        EXPECT_GT(EsperarFila(db), PlazoLlamadaBD() + PlazoPreguntaBD()) << "the statement did not wait on the lock";
        EXPECT_EQ(ValorUnico(db, QStringLiteral("select n from espera_larga where id = 1")).toInt(), 2);
    }
    EXPECT_EQ(AdjuntosAbortados(), abortados);
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    // Refused, it fails by itself.
    EXPECT_FALSE(AbrirConexionFB(QStringLiteral("otra"), cadena, error));
    QuitarConexion(QStringLiteral("otra"));
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    delante.puerta(RelevoContado::Puerta::Abierta);
    EXPECT_TRUE(AbrirConexionFB(QStringLiteral("otra"), cadena, error)) << error.toStdString();
    QuitarConexion(QStringLiteral("otra"));
    QuitarConexion(nombre);
}

// The first attachment to a server that never answers (nothing known of it
// yet) ends in a bounded time with a network error, not after the client
// library's minutes: whether the server's system takes the dial and then
// nothing answers, or every packet of the dial is lost. The server is then
// known not to answer, and is attached again once it answers.
TEST_F(GuardiaBD, UnaPrimeraConexionAUnServidorQueNoContestaTerminaEnPlazo)
{
    struct Caso {
        const char* nombre;
        std::function<void(RelevoContado&, bool)> callar;
    };
    const Caso casos[] = {
        {"nada contesta tras la llamada", [](RelevoContado& r, bool c) { r.silenciar(c); }},
        {"la llamada se pierde",
         [](RelevoContado& r, bool c) { r.puerta(c ? RelevoContado::Puerta::Sorda : RelevoContado::Puerta::Abierta); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        RelevoContado mudo(servidor.puerto());
        ASSERT_TRUE(mudo.iniciar());
        c.callar(mudo, true);
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(mudo.puerto()).arg(ruta_);
        ASSERT_FALSE(ServidorSinRespuesta(cadena));
        ISC_STATUS_ARRAY estado{};
        ISC_STATUS codigo = 0;
        const qint64 ms = Duracion([&] { codigo = Adjuntar(cadena, estado); });
        EXPECT_EQ(codigo, isc_network_error) << "the attachment did not end with a network error";
        EXPECT_LT(ms, kPrimeraConexion);
        // Through the programs' own helper too, told in words.
        QString error;
        EXPECT_FALSE(AbrirConexionFB(QStringLiteral("primera"), cadena, error));
        EXPECT_FALSE(error.isEmpty());
        QuitarConexion(QStringLiteral("primera"));
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return ServidorSinRespuesta(cadena); }, kMucho));
        c.callar(mudo, false);
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(QStringLiteral("primera"), cadena, error); },
                                             120000, 200))
            << error.toStdString();
        QuitarConexion(QStringLiteral("primera"));
    }
}

// A server that falls silent half way through a long statement, after the
// watch was answered about it, is still cut about as soon as under a short
// one: the watch keeps asking while the statement waits.
TEST_F(GuardiaBD, UnServidorQueCallaEnMitadDeUnaSentenciaLargaSeCortaAlPoco)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString nombre = QStringLiteral("callada");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_), error))
        << error.toStdString();
    const int abortados = AdjuntosAbortados();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        BloqueoFila bloqueo(servidor.cadena(ruta_), 40);
        ASSERT_TRUE(bloqueo.esperarBloqueo());
        const long long preguntas = delante.preguntas();
        QElapsedTimer reloj;
        reloj.start();
        std::atomic<qint64> silencio{-1};
        // The link goes silent once the watch has asked about the statement
        // a second time: after the server answered about it.
        std::thread callar([&] {
            if (prueba::EsperarCondicion([&] { return delante.preguntas() - preguntas >= 2; }, kMucho)) {
                delante.silenciar(true);
                silencio = reloj.elapsed();
            }
        });
        const ISC_STATUS r = ActualizarFila(db);
        const qint64 fin = reloj.elapsed();
        callar.join();
        ASSERT_GE(silencio.load(), 0) << "the watch did not ask about the waiting statement again";
        EXPECT_NE(r, 0) << "the statement was not cut";
        EXPECT_LT(fin - silencio, 20000) << "cut " << fin - silencio << " ms after the link went silent";
        EXPECT_GT(AdjuntosAbortados(), abortados);
        delante.silenciar(false);
    }
    QuitarConexion(nombre);
}

// A name whose lookup takes a minute (a name service that does not answer)
// holds up no verdict: a server named by its address that falls silent
// while the watch is asking about the slow-named one is cut as soon as
// ever, and so is the slow-named one (its cut waits for no lookup); the
// slow-named one is then marked all the same.
TEST_F(GuardiaBD, UnaBusquedaDeNombreLentaNoRetrasaElVeredictoDeOtroServidor)
{
    RelevoContado lento(servidor.puerto(), "127.0.0.2");
    ASSERT_TRUE(lento.iniciar());
    RelevoContado otro(servidor.puerto());
    ASSERT_TRUE(otro.iniciar());
    DefinirNombrePrueba("kor-lento.prueba", {"127.0.0.2"});
    const QString cadenaLenta = QStringLiteral("kor-lento.prueba/%1:%2").arg(lento.puerto()).arg(ruta_);
    const QString cadenaOtra = QStringLiteral("127.0.0.1/%1:%2").arg(otro.puerto()).arg(ruta_);
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("otra"), cadenaOtra, error)) << error.toStdString();

    // The slow-named server's attachment, on a thread of its own.
    std::atomic<int> fase{0};   // 1: attached, 2: asked to query, 4: querying, 3: done
    std::atomic<bool> perdidaLenta{false};
    std::atomic<qint64> msLenta{0};
    std::thread hilo([&] {
        QString e;
        if (AbrirConexionFB(QStringLiteral("lenta"), cadenaLenta, e)) {
            fase = 1;
            prueba::EsperarCondicion([&] { return fase.load() == 2; }, kMucho);
            fase = 4;
            msLenta = Duracion([&] { perdidaLenta = ConsultaPerdida(QSqlDatabase::database(QStringLiteral("lenta"), false)); });
        }
        QuitarConexion(QStringLiteral("lenta"));
        fase = 3;
    });
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return fase.load() != 0; }, kMucho));
    ASSERT_EQ(fase.load(), 1);
    DefinirNombrePrueba("kor-lento.prueba", {"127.0.0.2"}, 60000);
    lento.silenciar(true);
    fase = 2;
    // Once the watch is asking about the slow-named server's waiting call
    // (its verdict, and the lookup of its name, come next), the other one
    // falls silent.
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return fase.load() != 2; }, kMucho));
    QElapsedTimer reloj;
    reloj.start();
    prueba::EsperarCondicion([&] { return reloj.elapsed() > PlazoLlamadaBD() + 1000; }, kMucho);
    otro.silenciar(true);
    bool perdida = false;
    const qint64 ms = Duracion([&] { perdida = ConsultaPerdida(QSqlDatabase::database(QStringLiteral("otra"), false)); });
    EXPECT_TRUE(perdida) << "the call did not end as a lost link";
    EXPECT_LT(ms, 20000) << "the verdict waited for another server's lookup";
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return fase.load() == 3; }, kMucho));
    hilo.join();
    EXPECT_TRUE(perdidaLenta.load());
    EXPECT_LT(msLenta.load(), 20000) << "the cut waited for the server's own lookup";
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return ServidorSinRespuesta(cadenaLenta); }, kMucho));
    QuitarConexion(QStringLiteral("otra"));
    lento.silenciar(false);
    otro.silenciar(false);
    QuitarNombrePrueba("kor-lento.prueba");
}

// A link whose round trips take 5 to 7 s (longer than the question's own
// patience) is slow, not dead: the work goes on over it while the watch
// asks about it again and again, and nothing is cut or marked.
TEST_F(GuardiaBD, UnEnlaceLentoNoSeTomaPorUnServidorMudo)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("enlace_lento");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    const int abortados = AdjuntosAbortados();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        const long long preguntas = delante.preguntas();
        delante.retrasar(2500, 3500);
        int consultas = 0;
        QString fallo;
        // Until the watch has asked about the slow calls ten times (a
        // minute or two), or something failed.
        prueba::EsperarCondicion(
            [&] {
                try {
                    if (ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt() > 0)
                        ++consultas;
                } catch (const ErrorBaseDatos& e) {
                    fallo = e.what();
                }
                return !fallo.isEmpty() || AdjuntosAbortados() != abortados || delante.preguntas() - preguntas >= 10;
            },
            600000, 0);
        EXPECT_TRUE(fallo.isEmpty()) << fallo.toStdString();
        EXPECT_EQ(AdjuntosAbortados(), abortados);
        EXPECT_GE(delante.preguntas() - preguntas, 10);
        EXPECT_GT(consultas, 0);
        EXPECT_FALSE(ServidorSinRespuesta(cadena));
        delante.retrasar(0, 0);
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }
    QuitarConexion(nombre);
}

// An attachment the watch cut while its link was silent, and whose server
// then came back at another address, is ended on the server once the
// program attaches again: the server, which never heard its connection
// end, would keep it (and its transactions and their locks) for hours.
TEST_F(GuardiaBD, UnaConexionCortadaSeTerminaEnElServidor)
{
    RelevoContado antes(servidor.puerto(), "127.0.0.2");
    ASSERT_TRUE(antes.iniciar());
    RelevoContado despues(servidor.puerto(), "127.0.0.3", antes.puerto());
    ASSERT_TRUE(despues.iniciar());
    DefinirNombrePrueba("kor-suelta.prueba", {"127.0.0.2"});
    const QString cadena = QStringLiteral("kor-suelta.prueba/%1:%2").arg(antes.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("suelta");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("mirar"), servidor.cadena(ruta_), error)) << error.toStdString();
    const auto enElServidor = [](qint64 id) {
        return ValorUnico(QSqlDatabase::database(QStringLiteral("mirar"), false),
                          QStringLiteral("select count(*) from mon$attachments where mon$attachment_id = ?"), {id})
                   .toInt()
               > 0;
    };
    qint64 id = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        id = ValorUnico(db, QStringLiteral("select current_connection from rdb$database")).toLongLong();
        ASSERT_GT(id, 0);
        antes.silenciar(true);
        DefinirNombrePrueba("kor-suelta.prueba", {"127.0.0.3"});
        EXPECT_TRUE(ConsultaPerdida(db)) << "the call did not end as a lost link";
    }
    QuitarConexion(nombre);
    // Cut on this side only: the server still has it.
    EXPECT_TRUE(enElServidor(id));
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(nombre, cadena, error); }, kMucho, 200))
        << error.toStdString();
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return !enElServidor(id); }, kMucho, 200))
        << "the cut attachment stayed on the server";
    EXPECT_GT(ValorUnico(QSqlDatabase::database(nombre, false), QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    QuitarConexion(nombre);
    QuitarConexion(QStringLiteral("mirar"));
    // Nor does this process keep its side of the cut connection (the
    // watch listens for its question's late answer there up to its ceiling).
    EXPECT_TRUE(prueba::EsperarCondicion([] { return SocketsA("127.0.0.2") == 0; }, kMucho))
        << SocketsA("127.0.0.2") << " sockets still to the silent address";
    QuitarNombrePrueba("kor-suelta.prueba");
}

// A program that starts over a link whose round trip (3 to 3.6 s) is far
// longer than the question's patience (1 s): nothing was heard from that
// server yet, so the watch waits for its question's answer instead of
// cutting, and the attachment opens. The link is then known slow.
TEST_F(GuardiaBD, UnaPrimeraConexionPorUnEnlaceLentoNoSeCorta)
{
    RelevoContado lento(servidor.puerto());
    ASSERT_TRUE(lento.iniciar());
    lento.retrasar(1500, 1800);
    const PlazosGuardia plazos(500, 1000);
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(lento.puerto()).arg(ruta_);
    const int abortados = AdjuntosAbortados();
    const long long preguntas = lento.preguntas();
    ISC_STATUS_ARRAY estado{};
    EXPECT_EQ(Adjuntar(cadena, estado), 0) << "the first attachment over a slow link failed";
    EXPECT_EQ(AdjuntosAbortados(), abortados);
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    EXPECT_GT(lento.preguntas(), preguntas) << "the watch never asked about the slow attachment";
}

// A link that turns slower (3 to 3.6 s round trips) than anything measured
// on it, under the only call in progress: the watch cannot tell it from a
// silent server, and cuts. But the answer to its question, late, is heard:
// the server answers again, and the program's next attachment opens and
// works over that link with no further cut. (Before, the server stayed
// "not answering" for ever: every later question was given the same short
// patience and its answer came too late.)
TEST_F(GuardiaBD, TrasCortarUnEnlaceLentoLaRespuestaTardiaLoDevuelve)
{
    RelevoContado delante(servidor.puerto());
    ASSERT_TRUE(delante.iniciar());
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
    const QString nombre = QStringLiteral("tardia");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
    const PlazosGuardia plazos(500, 1000);
    const int abortados = AdjuntosAbortados();
    delante.retrasar(1500, 1800);
    EXPECT_TRUE(ConsultaPerdida(QSqlDatabase::database(nombre, false))) << "the call was not cut";
    ASSERT_GT(AdjuntosAbortados(), abortados);

    ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(nombre, cadena, error); }, 180000, 200))
        << error.toStdString();
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    const int trasVolver = AdjuntosAbortados();
    EXPECT_GT(ValorUnico(QSqlDatabase::database(nombre, false), QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    EXPECT_EQ(AdjuntosAbortados(), trasVolver) << "cut again over the slow link it had measured";
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
    QuitarConexion(nombre);
}

// A server whose link falls truly silent is still cut within the bounds
// the watch promises: one heard from before well within the ceiling (the
// question keeps its own patience), and the watch's listening for late
// answers fakes none (it stays "not answering" while silent); one never
// heard from (the first attachment) within about 28 s, with the watch's
// network error (before the client library gives up by itself). A server back from the silence answers every request that
// waited on it at once: those requests' age is not taken for the link's
// round trip, and the next silence is cut as soon as the first.
TEST_F(GuardiaBD, UnServidorMudoSeCortaEnElPlazoPrometido)
{
    const PlazosGuardia plazos(500, 1000);
    // Heard before.
    {
        RelevoContado delante(servidor.puerto());
        ASSERT_TRUE(delante.iniciar());
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
        const QString nombre = QStringLiteral("oido");
        QString error;
        ASSERT_TRUE(AbrirConexionFB(nombre, cadena, error)) << error.toStdString();
        for (int vez = 1; vez <= 2; ++vez) {
            SCOPED_TRACE(vez == 1 ? "first silence" : "second silence, after the server came back");
            QSqlDatabase db = QSqlDatabase::database(nombre, false);
            EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
            delante.silenciar(true);
            bool perdida = false;
            const qint64 ms = Duracion([&] { perdida = ConsultaPerdida(db); });
            EXPECT_TRUE(perdida) << "the call did not end as a lost link";
            EXPECT_LT(ms, kTechoPregunta / 2) << "a server heard before was waited for as if never heard";
            EXPECT_TRUE(ServidorSinRespuesta(cadena));
            // Its questions' requests, listened for after their patience,
            // bring no answer while the link is silent.
            EXPECT_FALSE(prueba::EsperarCondicion([&] { return !ServidorSinRespuesta(cadena); }, 8000))
                << "the silent server was taken for answering";
            delante.silenciar(false);
            EXPECT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(nombre, cadena, error); }, kMucho, 200))
                << error.toStdString();
            // The answers that waited on the silence come at once, and are
            // taken two seconds after they came.
            QElapsedTimer reloj;
            reloj.start();
            prueba::EsperarCondicion([&] { return reloj.elapsed() > 4000; }, kMucho);
        }
        QuitarConexion(nombre);
    }
    // Never heard before.
    {
        RelevoContado mudo(servidor.puerto());
        ASSERT_TRUE(mudo.iniciar());
        mudo.silenciar(true);
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(mudo.puerto()).arg(ruta_);
        ISC_STATUS_ARRAY estado{};
        ISC_STATUS codigo = 0;
        const qint64 ms = Duracion([&] { codigo = Adjuntar(cadena, estado); });
        EXPECT_EQ(codigo, isc_network_error) << "the attachment did not end with a network error";
        // Room for a loaded machine beyond the bound.
        EXPECT_LT(ms, PlazoLlamadaBD() + kTechoPregunta + 20000);
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return ServidorSinRespuesta(cadena); }, kMucho));
        mudo.silenciar(false);
    }
}

// The check a program makes before its first attachment, over a link whose
// round trip (7 to 9 s) is longer than the question's configured patience
// (6 s): nothing was heard from that server yet, so the check waits for the
// answer to the request its system took, and the server answers where the
// fixed question gives up. The answer is measured: the next check is
// given the patience that round trip asks for (the wait on a server never
// heard from no longer applies), and answers too.
TEST_F(GuardiaBD, LaComprobacionAntesDeAdjuntarEsperaAUnEnlaceLento)
{
    RelevoContado lento(servidor.puerto());
    ASSERT_TRUE(lento.iniciar());
    lento.retrasar(3500, 4500);
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(lento.puerto()).arg(ruta_);
    EXPECT_FALSE(ServidorAtiende(cadena, PlazoPreguntaBD())) << "the link is no slower than the fixed question";
    EXPECT_TRUE(ServidorAtiendeSegunEnlace(cadena)) << "a slow link was taken for a silent server";
    EXPECT_TRUE(ServidorAtiendeSegunEnlace(cadena)) << "the measured link was not given its patience";
    EXPECT_FALSE(ServidorSinRespuesta(cadena));
}

// The check before a first attachment still ends in its bounds on a server
// that does not answer: a refused port at once; a dial that is lost within
// the configured patience; a server whose system takes the request in
// silence within its measured patience once a check heard it (its answer
// counts as hearing the server), and within about 28 s when nothing was
// ever heard from it.
TEST_F(GuardiaBD, LaComprobacionAntesDeAdjuntarDecideEnSuPlazo)
{
    const PlazosGuardia plazos(500, 1000);
    const struct {
        const char* nombre;
        bool oidoAntes;   // a check heard the server before it fell silent
        std::function<void(RelevoContado&)> callar;
        qint64 limiteMs;
    } casos[] = {
        {"puerto rechazado", false, [](RelevoContado& r) { r.puerta(RelevoContado::Puerta::Cerrada); }, kTechoPregunta / 2},
        {"la llamada se pierde", false, [](RelevoContado& r) { r.puerta(RelevoContado::Puerta::Sorda); }, kTechoPregunta / 2},
        {"calla tras haberse oido", true, [](RelevoContado& r) { r.silenciar(true); }, kTechoPregunta / 2},
        {"calla sin haberse oido nunca", false, [](RelevoContado& r) { r.silenciar(true); }, kPrimeraConexion},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RelevoContado delante(servidor.puerto());
        ASSERT_TRUE(delante.iniciar());
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(delante.puerto()).arg(ruta_);
        if (c.oidoAntes) {
            ASSERT_TRUE(ServidorAtiendeSegunEnlace(cadena));
        }
        c.callar(delante);
        bool atiende = true;
        const qint64 ms = Duracion([&] { atiende = ServidorAtiendeSegunEnlace(cadena); });
        EXPECT_FALSE(atiende);
        EXPECT_LT(ms, c.limiteMs);
        delante.silenciar(false);
    }
}
