// A transaction waits on another session's lock a bounded time, and the
// failure it then meets is known for what it is.
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/conexion.h"
#include "shared/espera_bloqueos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <ibase.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <optional>
#include <thread>

namespace {

std::string BloqueTpb(std::initializer_list<int> bytes)
{
    std::string b;
    for (int x : bytes)
        b += char(x);
    return b;
}

std::string ConEsperaTpb(const std::string& b) { return ParametrosConEsperaAcotada(reinterpret_cast<const unsigned char*>(b.data()), int(b.size())); }

const std::string kPlazoTpb = BloqueTpb({isc_tpb_lock_timeout, 4, kEsperaBloqueoS, 0, 0, 0});

TEST(EsperaBloqueos, ElBloqueDeCadaTransaccionAcotaSuEspera)
{
    // The engine's default, spelt out with the bound.
    EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0),
              BloqueTpb({isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait}) + kPlazoTpb);

    const struct {
        const char* caso;
        std::string bloque;
        std::string esperado;
    } casos[] = {
        {"espera sin plazo", BloqueTpb({isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait}),
         BloqueTpb({isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait}) + kPlazoTpb},
        {"versión 1 sin espera dicha", BloqueTpb({isc_tpb_version1, isc_tpb_read}), BloqueTpb({isc_tpb_version1, isc_tpb_read}) + kPlazoTpb},
        // A table name that holds the plazo's own byte is a name, not a plazo.
        {"reserva de una tabla",
         BloqueTpb({isc_tpb_version3, isc_tpb_lock_write, 3, 'T', isc_tpb_lock_timeout, 'X', isc_tpb_protected, isc_tpb_wait}),
         BloqueTpb({isc_tpb_version3, isc_tpb_lock_write, 3, 'T', isc_tpb_lock_timeout, 'X', isc_tpb_protected, isc_tpb_wait}) + kPlazoTpb},
        {"sin espera", BloqueTpb({isc_tpb_version3, isc_tpb_write, isc_tpb_nowait}), BloqueTpb({isc_tpb_version3, isc_tpb_write, isc_tpb_nowait})},
        {"plazo propio", BloqueTpb({isc_tpb_version3, isc_tpb_wait, isc_tpb_lock_timeout, 4, 10, 0, 0, 0}),
         BloqueTpb({isc_tpb_version3, isc_tpb_wait, isc_tpb_lock_timeout, 4, 10, 0, 0, 0})},
        {"versión desconocida", BloqueTpb({9, isc_tpb_wait}), BloqueTpb({9, isc_tpb_wait})},
        {"nombre cortado", BloqueTpb({isc_tpb_version3, isc_tpb_lock_read, 8, 'T'}), BloqueTpb({isc_tpb_version3, isc_tpb_lock_read, 8, 'T'})},
        {"elemento desconocido", BloqueTpb({isc_tpb_version3, 40, isc_tpb_wait}), BloqueTpb({isc_tpb_version3, 40, isc_tpb_wait})},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ConEsperaTpb(c.bloque), c.esperado) << c.caso;
}

// A reader's mark gives the reader's block to the next start with the
// engine's default block, and to that one only: the starts after it, one
// with a block of its caller's, and those outside the mark keep theirs.
TEST(EsperaBloqueos, LaMarcaDeLecturaValeParaUnSoloInicio)
{
    const std::string escritura = ParametrosConEsperaAcotada(nullptr, 0);
    EXPECT_EQ(ParametrosLectura(), BloqueTpb({isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait}) + kPlazoTpb);
    const std::string propio = BloqueTpb({isc_tpb_version3, isc_tpb_write, isc_tpb_nowait});
    {
        const InicioLectura lectura;
        EXPECT_EQ(ConEsperaTpb(propio), propio);
        EXPECT_TRUE(InicioLectura::pendiente());
        EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0), ParametrosLectura());
        EXPECT_FALSE(InicioLectura::pendiente());
        EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0), escritura);
    }
    {
        // Spent by a statement that joined an open transaction.
        const InicioLectura lectura;
        InicioLectura::cumplida();
        EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0), escritura);
    }
    {
        // Unspent, it ends with its object; an inner one spends the outer's.
        const InicioLectura exterior;
        {
            const InicioLectura interior;
            EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0), ParametrosLectura());
        }
        EXPECT_FALSE(InicioLectura::pendiente());
        const InicioLectura otra;
    }
    EXPECT_FALSE(InicioLectura::pendiente());
    EXPECT_EQ(ParametrosConEsperaAcotada(nullptr, 0), escritura);
}

// Another session (the test's main connection) holds a row; a second
// connection, on a thread of its own as a program's worker would be, runs
// what Qt's driver runs.
class EsperaBloqueosBD : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        Ejecutar(db(), QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
    }

    // Runs `trabajo` on a connection of its own in another thread while
    // the test's transaction keeps the row; the time it took and what it
    // threw. Should it still wait after a minute, the row is let go so that
    // the test ends, and it fails.
    struct Resultado {
        bool terminado = false;
        qint64 ms = 0;
        std::optional<ErrorBaseDatos> error;
    };
    Resultado EsperarA(const std::function<void(QSqlDatabase)>& trabajo)
    {
        Resultado r;
        std::atomic<bool> hecho{false};
        std::thread hilo([&] {
            const QString nombre = QStringLiteral("espera");
            {
                QString error;
                if (AbrirConexionFB(nombre, ruta_, error)) {
                    QElapsedTimer t;
                    t.start();
                    try {
                        trabajo(QSqlDatabase::database(nombre, false));
                    } catch (const ErrorBaseDatos& e) {
                        r.error = e;
                    }
                    r.ms = t.elapsed();
                } else {
                    r.error = ErrorBaseDatos(error);
                }
            }
            QuitarConexion(nombre);
            hecho = true;
        });
        r.terminado = prueba::EsperarCondicion([&] { return hecho.load(); }, 60000);
        if (!r.terminado)
            db().rollback();   // never reached when the wait is bounded
        hilo.join();
        return r;
    }
};

TEST_F(EsperaBloqueosBD, UnaTransaccionDeQtEsperaElPlazoYSabeQueFueUnBloqueo)
{
    const struct {
        const char* caso;
        std::function<void(QSqlDatabase)> trabajo;
    } casos[] = {
        // Qt's driver opens a transaction of its own around the statement.
        {"sentencia suelta", [](QSqlDatabase d) { Ejecutar(d, QStringLiteral("update zones set name = 'Sur' where code = 1")); }},
        {"transacción",
         [](QSqlDatabase d) {
             Transaccion t(d);
             Ejecutar(d, QStringLiteral("update zones set name = 'Sur' where code = 1"));
             t.confirmar();
         }},
        // Code that reads the driver's error itself knows it too.
        {"consulta propia",
         [](QSqlDatabase d) {
             QSqlQuery q(d);
             if (!q.exec(QStringLiteral("update zones set name = 'Sur' where code = 1")))
                 throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Transaccion retenida(db());
        Ejecutar(db(), QStringLiteral("update zones set name = 'Este' where code = 1"));
        const Resultado r = EsperarA(c.trabajo);
        ASSERT_TRUE(r.terminado) << "the statement kept waiting on the lock";
        ASSERT_TRUE(r.error.has_value()) << "the statement ran over a held row";
        EXPECT_TRUE(r.error->conflictoBloqueo()) << r.error->texto().toStdString();
        EXPECT_FALSE(r.error->conexionPerdida());
        // It did wait (not refused at once), about the bound.
        EXPECT_GE(r.ms, (kEsperaBloqueoS - 1) * 1000);
        retenida.confirmar();
        EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from zones where code = 1"))), "Este");
    }
    // Free, the same statement runs.
    Ejecutar(db(), QStringLiteral("update zones set name = 'Sur' where code = 1"));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from zones where code = 1"))), "Sur");
}

// Another failure is not a conflict, and a conflict is not a loss.
TEST_F(EsperaBloqueosBD, OtrosErroresNoSonConflictos)
{
    try {
        Ejecutar(db(), QStringLiteral("insert into zones (code, name) values (1, 'Otra')"));
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const ErrorBaseDatos& e) {
        EXPECT_FALSE(e.conflictoBloqueo()) << e.texto().toStdString();
    }
    EXPECT_FALSE(ErrorBaseDatos(QStringLiteral("deadlock update conflicts with concurrent update")).conflictoBloqueo());
}

// The shared capture session row, written at every (re)connection by every
// program: several connections at the same moment, with the row there or
// missing, end with the row and no error.
TEST_F(EsperaBloqueosBD, LaSesionCompartidaNoChocaEntreConexiones)
{
    constexpr int kConexiones = 3;
    for (const bool falta : {false, true}) {
        SCOPED_TRACE(falta ? "fila que falta" : "fila que existe");
        if (falta)
            Ejecutar(db(), QStringLiteral("delete from caps where id = 0"));
        QFile::remove(RutaRegistroErrores());
        std::barrier juntos(kConexiones);
        std::vector<std::thread> hilos;
        for (int i = 0; i < kConexiones; ++i) {
            hilos.emplace_back([&, i] {
                const QString nombre = QStringLiteral("programa%1").arg(i);
                {
                    QString error;
                    const bool abierta = AbrirConexionFB(nombre, ruta_, error);
                    juntos.arrive_and_wait();
                    if (abierta)
                        InsertarIDCaptura0(QSqlDatabase::database(nombre, false));
                }
                QuitarConexion(nombre);
            });
        }
        for (std::thread& h : hilos)
            h.join();
        EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from caps where id = 0")).toInt(), 1);
        QFile registro(RutaRegistroErrores());
        EXPECT_FALSE(registro.exists() && registro.open(QIODevice::ReadOnly) && registro.readAll().contains("InsertarIDCaptura0"));
    }
}

// A select run on its own reads in a reader's transaction; one that locks
// its rows, or joins a transaction of its caller's, runs in a writer's; one
// that writes after all is refused as a reader at its first row and runs
// again as a writer, its write done once.
TEST_F(EsperaBloqueosBD, UnaLecturaSueltaEsDeUnLectorYUnaQueEscribeSeRepiteComoEscritor)
{
    const QString aislamiento = QStringLiteral("rdb$get_context('SYSTEM', 'ISOLATION_LEVEL')");
    Ejecutar(db(), QStringLiteral("create sequence lecturas_sueltas"));
    Ejecutar(db(), QStringLiteral("create table lecturas_escritas (n integer)"));
    // A selectable procedure that writes before its one row.
    Ejecutar(db(), QStringLiteral("create procedure escribe_y_dice returns (aislamiento varchar(31)) as begin "
                                  "insert into lecturas_escritas values (gen_id(lecturas_sueltas, 1)); "
                                  "aislamiento = rdb$get_context('SYSTEM', 'ISOLATION_LEVEL'); suspend; end"));
    const struct {
        const char* caso;
        QString sql;
        bool enTransaccion;
        const char* esperado;
    } casos[] = {
        {"lectura suelta", QStringLiteral("select %1 from rdb$database").arg(aislamiento), false, "READ COMMITTED"},
        {"en mayúsculas tras un salto", QStringLiteral("\n  SELECT %1\nfrom zones where code = 1").arg(aislamiento), false, "READ COMMITTED"},
        {"lectura que bloquea su fila", QStringLiteral("select %1 from zones where code = 1 with lock").arg(aislamiento), false, "SNAPSHOT"},
        {"bloqueo partido en líneas", QStringLiteral("select %1 from zones where code = 1\nwith\n lock").arg(aislamiento), false, "SNAPSHOT"},
        {"lectura dentro de una transacción", QStringLiteral("select %1 from rdb$database").arg(aislamiento), true, "SNAPSHOT"},
        {"lectura que escribe", QStringLiteral("select aislamiento from escribe_y_dice"), false, "SNAPSHOT"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const int escritas = ValorUnico(db(), QStringLiteral("select count(*) from lecturas_escritas")).toInt();
        std::optional<Transaccion> t;
        if (c.enTransaccion)
            t.emplace(db());
        try {
            EXPECT_EQ(TextoBD(ValorUnico(db(), c.sql)).toStdString(), c.esperado);
        } catch (const ErrorBaseDatos& e) {
            ADD_FAILURE() << e.texto().toStdString();
        }
        if (t)
            t->confirmar();
        // The writing procedure's row is stored once, its sequence moved once.
        const bool escribe = QString::fromLatin1(c.caso) == QLatin1String("lectura que escribe");
        EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from lecturas_escritas")).toInt(), escritas + (escribe ? 1 : 0));
        if (escribe) {
            EXPECT_EQ(ValorUnico(db(), QStringLiteral("select gen_id(lecturas_sueltas, 0) from rdb$database")).toLongLong(), 1);
        }
    }
    // In a reader's transaction of the caller's the write is refused, not
    // run as a writer.
    {
        std::optional<Transaccion> t;
        {
            const InicioLectura lectura;
            t.emplace(db());
        }
        EXPECT_THROW(ValorUnico(db(), QStringLiteral("select aislamiento from escribe_y_dice")), ErrorBaseDatos);
    }
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from lecturas_escritas")).toInt(), 1);
    // Prepared once for many runs, it turns writer at its first run and
    // stays one: each run writes once.
    {
        SentenciasPreparadas preparadas(db());
        for (int ronda = 0; ronda < 2; ++ronda) {
            SCOPED_TRACE(ronda);
            try {
                EXPECT_EQ(TextoBD(preparadas.ValorUnico(QStringLiteral("select aislamiento from escribe_y_dice"))).toStdString(),
                          "SNAPSHOT");
            } catch (const ErrorBaseDatos& e) {
                ADD_FAILURE() << e.texto().toStdString();
            }
        }
    }
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from lecturas_escritas")).toInt(), 3);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select gen_id(lecturas_sueltas, 0) from rdb$database")).toLongLong(), 3);
}

// A select prepared once and run for many records (a detail per row of a
// list) reads in a reader's transaction at every run when no transaction of
// its caller's is open; inside one it joins it.
TEST_F(EsperaBloqueosBD, UnaSentenciaPreparadaSueltaLeeComoLectorEnCadaEjecucion)
{
    const QString sql = QStringLiteral("select rdb$get_context('SYSTEM', 'ISOLATION_LEVEL'), name from zones where code = ?");
    {
        SentenciasPreparadas preparadas(db());
        for (int ronda = 0; ronda < 3; ++ronda) {
            SCOPED_TRACE(ronda);
            QSqlQuery& q = preparadas.Ejecutar(sql, {1});
            ASSERT_TRUE(Siguiente(q));
            EXPECT_EQ(TextoBD(q.value(0)).toStdString(), "READ COMMITTED");
            EXPECT_FALSE(Siguiente(q));
        }
        EXPECT_EQ(TextoBD(preparadas.ValorUnico(sql, {1})).toStdString(), "READ COMMITTED");
    }
    Transaccion t(db());
    SentenciasPreparadas preparadas(db());
    EXPECT_EQ(TextoBD(preparadas.ValorUnico(sql, {1})).toStdString(), "SNAPSHOT");
    EXPECT_EQ(TextoBD(preparadas.ValorUnico(sql, {1})).toStdString(), "SNAPSHOT");
    t.confirmar();
}

// A block that returns rows runs as its text stands (its ":name" are its
// own variables) and, on its own, reads in a reader's transaction.
TEST_F(EsperaBloqueosBD, UnBloqueSueltoLeeComoLectorConSusVariables)
{
    const QString bloque = QStringLiteral("execute block returns (aislamiento varchar(31), n integer) as\n"
                                          "begin\n"
                                          "  n = 1;\n"
                                          "  while (:n <= 2) do begin\n"
                                          "    aislamiento = rdb$get_context('SYSTEM', 'ISOLATION_LEVEL');\n"
                                          "    suspend;\n"
                                          "    n = :n + 1;\n"
                                          "  end\n"
                                          "end");
    for (const bool enTransaccion : {false, true}) {
        SCOPED_TRACE(enTransaccion ? "dentro de una transacción" : "suelto");
        std::optional<Transaccion> t;
        if (enTransaccion)
            t.emplace(db());
        QSqlQuery q = EjecutarBloqueLectura(db(), bloque);
        QStringList filas;
        while (Siguiente(q))
            filas << TextoBD(q.value(0)) + QLatin1Char('/') + q.value(1).toString();
        const char* nivel = enTransaccion ? "SNAPSHOT" : "READ COMMITTED";
        EXPECT_EQ(filas.join(QLatin1Char(' ')).toStdString(), std::string(nivel) + "/1 " + nivel + "/2");
        q = QSqlQuery();
        if (t)
            t->confirmar();
    }
}

}  // namespace
