// A lost attachment is told apart from any other failure: by the error of a
// statement on it, and by a question on the attachment itself, through a real
// server stopped and started again under an open connection.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/guardia_bd.h"
#include "shared/mensajes.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Far beyond what a reconnection takes, even on a loaded machine.
constexpr int kPlazoReconexion = 120000;

// A database copy served by a private server.
class ConexionPerdidaServidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        QDir().mkpath(servidor.carpetaDatos());
        ruta_ = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
    }
    QString cadena() const { return servidor.cadena(ruta_); }
    ServidorFirebirdPrueba servidor;
    QString ruta_;
};

TEST_F(ConexionPerdidaServidor, UnReinicioDelServidorSeNotaEnElAdjuntoYEnLaSentencia)
{
    const QString nombre = QStringLiteral("perdida");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        EXPECT_TRUE(AdjuntoVivo(db));
        // A statement that fails on a living attachment is not a loss.
        QSqlQuery mala(db);
        EXPECT_FALSE(mala.exec(QStringLiteral("select nada from ninguna_tabla")));
        EXPECT_FALSE(EsConexionPerdida(db, mala.lastError())) << TextoErrorSQL(mala.lastError()).toStdString();
        EXPECT_TRUE(AdjuntoVivo(db));

        servidor.parar();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        // The driver still says open; the attachment says otherwise.
        EXPECT_TRUE(db.isOpen());
        EXPECT_FALSE(AdjuntoVivo(db));
        try {
            ValorUnico(db, QStringLiteral("select count(*) from rdb$relations"));
            ADD_FAILURE() << "a statement on a lost attachment ran";
        } catch (const ErrorBaseDatos& e) {
            EXPECT_TRUE(e.conexionPerdida()) << e.texto().toStdString();
        }
    }
    // Opened again, the same connection works.
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        EXPECT_TRUE(AdjuntoVivo(db));
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }
    QuitarConexion(nombre);
}

// An error whose text reads like a lost link (a message naming a shutdown,
// the service's host, the lost-link texts themselves) on an attachment that
// is alive is an ordinary error: nobody is told of a loss, and it is not
// taken for one.
TEST_F(ConexionPerdidaServidor, UnTextoDePerdidaNoEsUnaPerdida)
{
    const QString nombre = QStringLiteral("textos");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        Ejecutar(db, QStringLiteral("create exception e_caida 'connection shutdown - database shutdown - "
                                    "Error reading data from the connection. - Unable to complete network request "
                                    "to host \"127.0.0.1\"'"));
        int avisos = 0;
        EscucharConexionPerdida([&](const QString&) {
            ++avisos;
            return false;
        });
        const struct {
            const char* sql;
        } casos[] = {
            {"execute block as begin exception e_caida; end"},
            {"select database_shutdown from rdb$database"},
            {"select 1 from \"Error writing data to the connection\""},
        };
        for (const auto& c : casos) {
            SCOPED_TRACE(c.sql);
            try {
                Ejecutar(db, QString::fromUtf8(c.sql));
                ADD_FAILURE() << "the statement ran";
            } catch (const ErrorBaseDatos& e) {
                EXPECT_FALSE(e.conexionPerdida()) << e.texto().toStdString();
                EXPECT_FALSE(EsConexionPerdida(e));
            }
            QSqlQuery q(db);
            EXPECT_FALSE(q.exec(QString::fromUtf8(c.sql)));
            EXPECT_FALSE(EsConexionPerdida(db, q.lastError())) << TextoErrorSQL(q.lastError()).toStdString();
        }
        EXPECT_EQ(avisos, 0);
        EXPECT_TRUE(AdjuntoVivo(db));
        EscucharConexionPerdida({});
    }
    QuitarConexion(nombre);
}

// Reads whose attachment dies on the way (the server restarts after the
// fifth row): each returns all its rows or fails with the loss, never fewer
// rows. The rows are more than one fetch batch of the client library, and
// the master-detail loop's inner read meets the lost attachment while the
// outer read is still open: it is not run again on a new attachment (that
// would end the outer read), and the watch opens the connection again once
// the loop has given up.
TEST_F(ConexionPerdidaServidor, UnaLecturaCortadaDaTodasSusFilasOElError)
{
    const QString nombre = QStringLiteral("lectura");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    constexpr int kFilas = 5000;
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        Ejecutar(db, QStringLiteral("create table filas (id integer not null primary key, txt varchar(200))"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                    "insert into filas values (:i, rpad('x', 150, 'y')); i = i + 1; end end")
                         .arg(kFilas));
        TVigiaConexion vigia(nombre, 0, 100);
        int recuperadas = 0;
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
        const auto reiniciar = [&] {
            servidor.parar();
            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        };
        const QString todas = QStringLiteral("select id, txt from filas order by id");
        const QString una = QStringLiteral("select count(*) from filas where id = ?");
        const struct {
            const char* caso;
            int esperadas;
            std::function<int()> leer;   // the rows read, restarting the server at the fifth
        } casos[] = {
            {"lectura simple", kFilas,
             [&] {
                 int n = 0;
                 QSqlQuery q = Ejecutar(db, todas);
                 while (Siguiente(q))
                     if (++n == 5)
                         reiniciar();
                 return n;
             }},
            {"maestro y detalle", 200,
             [&] {
                 int n = 0;
                 QSqlQuery q = Ejecutar(db, QStringLiteral("select first 200 id from filas order by id"));
                 while (Siguiente(q)) {
                     if (n == 5)
                         reiniciar();
                     n += ValorUnico(db, una, {q.value(0)}).toInt();
                 }
                 return n;
             }},
            {"maestro y transacción por fila", 200,
             [&] {
                 int n = 0;
                 QSqlQuery q = Ejecutar(db, QStringLiteral("select first 200 id from filas order by id"));
                 while (Siguiente(q)) {
                     if (n == 5)
                         reiniciar();
                     Transaccion t(db);
                     Ejecutar(db, QStringLiteral("update filas set txt = txt where id = ?"), {q.value(0)});
                     t.confirmar();
                     ++n;
                 }
                 return n;
             }},
        };
        int vuelta = 0;
        for (const auto& c : casos) {
            SCOPED_TRACE(c.caso);
            int leidas = -1;
            bool perdida = false;
            try {
                leidas = c.leer();
            } catch (const ErrorBaseDatos& e) {
                perdida = e.conexionPerdida();
                EXPECT_TRUE(perdida) << e.texto().toStdString();
            }
            if (!perdida) {
                EXPECT_EQ(leidas, c.esperadas);
            }
            // The watch has the connection back once the read gave up, and
            // no read of the old attachment is left.
            ++vuelta;
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return recuperadas == vuelta; })) << recuperadas;
            EXPECT_TRUE(AdjuntoVivo(db));
            EXPECT_FALSE(SentenciasAbiertas(db));
            EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from filas")).toInt(), kFilas);
        }
    }
    QuitarConexion(nombre);
}

// The reads a new attachment would end are those still open: advanced and
// neither read to their end nor gone.
TEST_F(ConexionPerdidaServidor, SentenciasAbiertasSonLasLecturasSinTerminar)
{
    const QString nombre = QStringLiteral("abiertas");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        const QString sql = QStringLiteral("select rdb$relation_id from rdb$relations");
        EXPECT_FALSE(SentenciasAbiertas(db));
        {
            QSqlQuery q = Ejecutar(db, sql);
            ASSERT_TRUE(Siguiente(q));
            EXPECT_TRUE(SentenciasAbiertas(db));
            while (Siguiente(q)) {
            }
            EXPECT_FALSE(SentenciasAbiertas(db));
        }
        {
            QSqlQuery q = Ejecutar(db, sql);
            ASSERT_TRUE(Siguiente(q));
        }
        EXPECT_FALSE(SentenciasAbiertas(db));
        // Single values and many reads left after their first row leave none.
        for (int i = 0; i < 100; ++i) {
            ValorUnico(db, sql);
            QSqlQuery q = Ejecutar(db, sql);
            ASSERT_TRUE(Siguiente(q));
        }
        EXPECT_FALSE(SentenciasAbiertas(db));
    }
    QuitarConexion(nombre);
}

// A watched connection after a restart of the server: the first read, the
// first dataset and the first transaction find the attachment lost, and run
// on a new one opened there and then; a write that met the lost attachment
// is not run again (its error reaches the caller), yet the connection it
// leaves works.
TEST_F(ConexionPerdidaServidor, LaVigilanciaReabreParaLeerYNuncaRepiteUnaEscritura)
{
    const QString nombre = QStringLiteral("vigilada");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        Ejecutar(db, QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
        TVigiaConexion vigia(nombre, 0, 60000);
        int recuperadas = 0, perdidas = 0;
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
        QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });
        const auto zonas = [&] { return ValorUnico(db, QStringLiteral("select count(*) from zones")).toInt(); };

        const struct {
            const char* paso;
            std::function<void()> trabajo;
        } casos[] = {
            {"lectura", [&] { EXPECT_EQ(zonas(), 1); }},
            {"conjunto",
             [&] {
                 TConjuntoDatos c(nullptr, QStringLiteral("select name from zones"), nombre);
                 c.abrir();
                 EXPECT_EQ(c.rowCount(), 1);
             }},
            {"transacción",
             [&] {
                 Transaccion t(db);
                 Ejecutar(db, QStringLiteral("update zones set name = 'Norte' where code = 1"));
                 t.confirmar();
             }},
            {"escritura",
             [&] {
                 try {
                     Ejecutar(db, QStringLiteral("insert into zones (code, name) values (2, 'Sur')"));
                     ADD_FAILURE() << "a write ran on a lost attachment";
                 } catch (const ErrorBaseDatos& e) {
                     EXPECT_TRUE(e.conexionPerdida()) << e.texto().toStdString();
                 }
                 EXPECT_EQ(zonas(), 1);
             }},
        };
        int vuelta = 0;
        for (const auto& c : casos) {
            SCOPED_TRACE(c.paso);
            servidor.parar();
            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
            ASSERT_FALSE(AdjuntoVivo(db));
            try {
                c.trabajo();
            } catch (const ErrorBaseDatos& e) {
                ADD_FAILURE() << e.texto().toStdString();
            }
            EXPECT_TRUE(AdjuntoVivo(db));
            EXPECT_EQ(recuperadas, ++vuelta);
        }
        // Each loss was told before its recovery, and none is left standing.
        EXPECT_EQ(perdidas, recuperadas);
        EXPECT_FALSE(vigia.Perdida());
    }
    QuitarConexion(nombre);
}

// A reconnection whose own write does not go through is no reconnection:
// the connection is left closed, the loss stands, and the watch tries again
// at its next turns until the write goes through; only then is the
// connection said to be back.
TEST_F(ConexionPerdidaServidor, UnaReconexionSinSuEscrituraNoCuentaYSeReintenta)
{
    QString error;
    prueba::CerrarConexiones({kConexionPrincipal});
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, cadena(), error)) << error.toStdString();
    // The shared session row cannot be written until the trigger goes.
    ConConexionTemporal(cadena(), [](QSqlDatabase& db) {
        Ejecutar(db, QStringLiteral("create exception sin_sesion 'sin sesion'"));
        Ejecutar(db, QStringLiteral("create trigger caps_sin_sesion for caps before insert or update as begin "
                                    "if (new.id = 0) then exception sin_sesion; end"));
        Ejecutar(db, QStringLiteral("delete from caps where id = 0"));
    });
    {
        QSqlDatabase db = ConexionPrincipal();
        TVigiaConexion vigia(kConexionPrincipal, 0, 100);
        int recuperadas = 0, perdidas = 0;
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
        QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });

        servidor.parar();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        // The server answers and the attachment opens, but its write fails.
        EXPECT_FALSE(vigia.Disponible());
        EXPECT_TRUE(vigia.Perdida());
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(perdidas, 1);

        // The loss stands through the watch's next turns, each trying again.
        const int antes = vigia.Sondeos();
        // Looked at between two tries: while one runs the connection is the
        // watch thread's, and it may be open there for its write.
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] { return vigia.Sondeos() >= antes + 3 && !ConexionEnTraspaso(kConexionPrincipal); }, kPlazoReconexion));
        EXPECT_TRUE(vigia.Perdida());
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(recuperadas, 0);
        EXPECT_FALSE(vigia.UltimoError().isEmpty());

        ConConexionTemporal(cadena(), [](QSqlDatabase& otra) { Ejecutar(otra, QStringLiteral("drop trigger caps_sin_sesion")); });
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return recuperadas == 1; }, kPlazoReconexion)) << vigia.UltimoError().toStdString();
        EXPECT_FALSE(vigia.Perdida());
        EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from caps where id = 0")).toInt(), 1);
        EXPECT_EQ(perdidas, 1);
    }
    prueba::CerrarConexiones({kConexionPrincipal});
}

// A loss that was none: a link that delays every packet 2 to 5 s each way,
// with a call watchdog too impatient for it, cuts the connection over and
// over while the watch tries to open it again. Once the link is healthy the
// connection is back whole and saves, every return told follows a loss told,
// and the next real cut is told.
TEST_F(ConexionPerdidaServidor, TrasUnaPerdidaFalsaEnUnEnlaceLentoVuelveEnteraYSigueVigilando)
{
    auto relevo = std::make_unique<RelevoContado>(servidor.puerto());
    ASSERT_TRUE(relevo->iniciar());
    const QString porRelevo = QStringLiteral("127.0.0.1/%1:%2").arg(relevo->puerto()).arg(ruta_);
    QString error;
    prueba::CerrarConexiones({kConexionPrincipal});
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, porRelevo, error)) << error.toStdString();
    struct Plazos {
        int llamada = PlazoLlamadaBD();
        int pregunta = PlazoPreguntaBD();
        ~Plazos() { EstablecerPlazosGuardiaBD(llamada, pregunta); }
    } plazos;
    {
        QSqlDatabase db = ConexionPrincipal();
        TVigiaConexion vigia(kConexionPrincipal, 200, 200);
        int recuperadas = 0, perdidas = 0;
        // Each return is told of a loss told before it and still standing.
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] {
            EXPECT_EQ(perdidas, recuperadas + 1) << "a return without a loss before it";
            ++recuperadas;
        });
        QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });

        EstablecerPlazosGuardiaBD(500, 1000);
        relevo->retrasar(2000, 5000);
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return perdidas >= 1; }, kPlazoReconexion));
        const int antes = vigia.Sondeos();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return vigia.Sondeos() >= antes + 3; }, kPlazoReconexion));

        relevo->retrasar(0, 0);
        EstablecerPlazosGuardiaBD(plazos.llamada, plazos.pregunta);
        int codigo = 0;
        const auto guarda = [&] {
            if (vigia.Perdida())
                return false;
            try {
                Transaccion t(db);
                Ejecutar(db, QStringLiteral("insert into zones (code, name) values (?, 'Norte')"), {++codigo});
                t.confirmar();
                return true;
            } catch (const ErrorBaseDatos&) {
                return false;
            }
        };
        ASSERT_TRUE(prueba::EsperarConEventos(guarda, kPlazoReconexion)) << vigia.UltimoError().toStdString();
        EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from caps where id = 0")).toInt(), 1);

        const int dichas = perdidas;
        EXPECT_EQ(recuperadas, dichas);
        servidor.parar();
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return perdidas == dichas + 1; }, kPlazoReconexion));
        EXPECT_TRUE(vigia.Perdida());
        EXPECT_EQ(recuperadas, dichas);
    }
    prueba::CerrarConexiones({kConexionPrincipal});
}

// A list read again while the database is away (the record viewer's first
// record, from its last rows or its first ones) keeps the rows it showed,
// and the failure reaches the caller; once the server is back the same
// request reads the list anew.
TEST_F(ConexionPerdidaServidor, UnaListaQueNoSePuedeReabrirConservaSusFilas)
{
    const QString nombre = QStringLiteral("visor");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        Ejecutar(db, QStringLiteral("create table filas (id integer not null primary key, txt varchar(20))"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                                    "insert into filas values (:i, 'Fila ' || :i); i = i + 1; end end"));
        const QString sql = QStringLiteral("select id, txt from filas order by id");
        const auto mostradas = [](const QAbstractItemModel& m) {
            std::vector<std::string> r;
            for (int i = 0; i < m.rowCount(); ++i)
                r.push_back((m.data(m.index(i, 0)).toString() + QLatin1Char('|') + m.data(m.index(i, 1)).toString()).toStdString());
            return r;
        };
        for (const bool alFinal : {false, true}) {
            SCOPED_TRACE(alFinal ? "últimas filas" : "primeras filas");
            TModeloPorPartes m;
            m.abrir(db, sql);
            if (alFinal) {
                ASSERT_TRUE(m.abrirAlFinal(100));
                ASSERT_TRUE(prueba::EsperarConEventos([&] { return !m.contando(); }, kPlazoReconexion));
            }
            const std::vector<std::string> antes = mostradas(m);
            ASSERT_FALSE(antes.empty());

            servidor.parar();
            bool perdida = false;
            try {
                m.abrirAlPrincipio();
                ADD_FAILURE() << "the list was read with the server stopped";
            } catch (const ErrorBaseDatos& e) {
                perdida = e.conexionPerdida();
            }
            EXPECT_TRUE(perdida);
            EXPECT_EQ(m.enFinal(), alFinal);
            EXPECT_EQ(mostradas(m), antes);

            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
            ASSERT_TRUE(ReconectarBD(db, error)) << error.toStdString();
            m.abrirAlPrincipio();
            EXPECT_FALSE(m.enFinal());
            ASSERT_GT(m.rowCount(), 0);
            EXPECT_EQ(m.data(m.index(0, 0)).toInt(), 0);
        }
    }
    QuitarConexion(nombre);
}

}   // namespace
