// KorCentral's window with its real service-control thread on a private
// Firebird server, every byte through a relay: a link that is slow but alive
// is never taken for a lost one, and a cycle that cannot complete on it (or
// behind another session's lock on the status row, which its stamp needs) is
// told once, in the status bar, as an event and by one maintenance SMS, and
// its return is told once.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/avisos_enlace.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/tests/consola_prueba.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/lectura_temporal.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace central {

namespace {

const QString kMovil = QStringLiteral("600333444");

// The window with the link's and the cycle's messages it told, in order.
class VentanaCiclo : public TFormMain {
public:
    QStringList avisos;
    void UmbralCicloDetenido(qint64 ms) { umbral_ciclo_detenido_ms_ = ms; }

protected:
    void AvisoEnlace(const AvisosEnlace::Aviso& a) override
    {
        avisos << a.texto;
        TFormMain::AvisoEnlace(a);
    }
};

class CicloDetenido : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoCentralLimpio(tmp_.path());
        // An error log of the test's own.
        dirTempAntes_ = dir_temp;
        dir_temp = tmp_.path() + "/";
        instalacion.tipodatos = kKormant;
        const QString salida = tmp_.path() + "/salida";
        QDir().mkpath(salida);
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        ruta_ = servidor_.carpetaDatos() + "/central.fdb";
        prueba::CopiarBaseDatos(ruta_);
        bd_ = servidor_.cadena(ruta_);
        // Configured, a cycle every 10 s, the maintenance mobile set.
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db,
                     "insert into br_config (one, gsmpath, alrtrcp, mntmob, cfrec) values (0, ?, '600111222', ?, 0)",
                     {salida, kMovil});
            t.confirmar();
        });
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        // The program reaches its database through the relay; the test's
        // own reads go to the server itself.
        instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta_);
    }
    void TearDown() override
    {
        ventana_.reset();
        relevo_.reset();
        prueba::CerrarConexiones({kConexionPrincipal, QStringLiteral("retencion")});
        dir_temp = dirTempAntes_;
        EstablecerRutaIniPrograma({});
        modo_supervisor = false;
        cadena_conexion.clear();
        ajustes_central = {};
        PublicarAjustes();
    }

    VentanaCiclo& ventana()
    {
        if (!ventana_)
            ventana_ = std::make_unique<VentanaCiclo>();
        return *ventana_;
    }

    // The rows of one column, read on an attachment of the test's own.
    QStringList leer(const QString& sql, const QVariantList& valores = {})
    {
        QStringList r;
        try {
            ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
                QSqlQuery q = Ejecutar(db, sql, valores);
                while (Siguiente(q))
                    r << TextoBD(q.value(0));
            });
        } catch (const ErrorBaseDatos& e) {
            ADD_FAILURE() << e.what();
        }
        return r;
    }
    QStringList colaMovil() { return leer("select message from br_queue where tel = ? and type = 0 order by id", {kMovil}); }
    QStringList eventos(int tipo) { return leer("select event from br_events where type = ? order by id", {tipo}); }
    QDateTime ultimoCiclo() { return prueba::LeerTemporal(bd_, "select lastctrl from br_status").toDateTime(); }
    QString estadoCiclo() { return ventana().findChild<QLabel*>(QStringLiteral("StatusBar4"))->text(); }
    // The lines of the error log that name `texto`.
    int lineasRegistro(const QString& texto)
    {
        QFile f(RutaRegistroErrores());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(texto).size());
    }

    // Another session changes the status row and keeps its transaction
    // open (the row stays locked) until soltarFila() commits it.
    void retenerFila()
    {
        QSqlDatabase otra = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("retencion"));
        otra.setDatabaseName(bd_);
        otra.setUserName(Credenciales().usuario);
        otra.setPassword(Credenciales().clave);
        ASSERT_TRUE(otra.open()) << otra.lastError().text().toStdString();
        ASSERT_TRUE(otra.transaction());
        QSqlQuery q(otra);
        ASSERT_TRUE(q.exec(QStringLiteral("update br_status set smsno = coalesce(smsno, 0) + 1")))
            << q.lastError().text().toStdString();
        ASSERT_EQ(q.numRowsAffected(), 1);
    }
    void soltarFila()
    {
        {
            QSqlDatabase otra = QSqlDatabase::database(QStringLiteral("retencion"), false);
            ASSERT_TRUE(otra.commit()) << otra.lastError().text().toStdString();
        }
        prueba::CerrarConexiones({QStringLiteral("retencion")});
    }

    // Shown, connected, in control, and a cycle stamped through the relay.
    void arrancar()
    {
        ventana().show();
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] { return ventana().config_ok && ventana().Hilos().Existe(HiloClase::Proceso) && ultimoCiclo().isValid(); },
            120000, 100))
            << ventana().label_status->text().toStdString();
        // The tick's first reads, which follow the first cycle, have
        // attached its worker on the fast link.
        ASSERT_TRUE(ventana().EsperarTrabajoTick(120000));
    }

    // Runs the window's events for `ms`, noting whether the link was ever
    // taken for lost meanwhile.
    void durante(qint64 ms, bool& perdido, const std::function<bool()>& hasta = {})
    {
        QElapsedTimer reloj;
        reloj.start();
        prueba::EsperarConEventos(
            [&] {
                perdido = perdido || ventana().enlace_perdido || !ventana().conectado;
                return reloj.elapsed() >= ms && (!hasta || hasta());
            },
            int(ms) + 600000, 100);
    }

    QTemporaryDir tmp_;
    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
    QString ruta_;
    QString bd_;
    QString dirTempAntes_;
    std::unique_ptr<VentanaCiclo> ventana_;
};

bool EsDetencion(const QString& texto) { return texto.startsWith(QStringLiteral("El control de servicios no completa")); }
bool EsVuelta(const QString& texto) { return texto.startsWith(QStringLiteral("El control de servicios vuelve")); }
bool EsPerdida(const QString& texto) { return texto.contains(QStringLiteral("se perdió")); }

// The cycles stop on a living link for several periods past the threshold,
// then come back: the stop is told once and its return once; the link is
// never taken for lost. A stamp that cannot write is a stop too, although
// the services are worked on: the cycles behind it do not count, and the
// stamp's failure is logged once for the whole episode, not at every try.
TEST_F(CicloDetenido, UnaDetencionSeAvisaUnaVezYSuVueltaTambien)
{
    // Three of its 10-s periods: a cycle that waits for its period and runs
    // stays far below, however loaded the machine.
    ventana().UmbralCicloDetenido(30000);
    arrancar();
    struct Caso {
        const char* nombre;
        std::function<void()> detener;
        std::function<void()> devolver;
        int lineasSello;   // lines the stamp's failure adds to the error log
    } casos[] = {
        // Every piece of data takes 3 to 4 s each way.
        {"enlace lento", [&] { relevo_->retrasar(3000, 4000); }, [&] { relevo_->retrasar(0, 0); }, 0},
        // The link is fast; the status row is held by another session.
        {"fila de estado retenida", [&] { retenerFila(); }, [&] { soltarFila(); }, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The cycles at their pace first.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return estadoCiclo().startsWith(QStringLiteral("Ultimo proceso")); },
                                              300000, 100))
            << estadoCiclo().toStdString();
        ventana().avisos.clear();
        const int colaAntes = colaMovil().size();
        const int fallosAntes = eventos(TipoEvento::FalloTecnico).size();
        const int inicioAntes = eventos(TipoEvento::Inicio).size();
        const int selloAntes = lineasRegistro(QStringLiteral("GrabarControlConfig"));
        bool perdido = false;
        QElapsedTimer reloj;
        reloj.start();
        c.detener();
        if (HasFatalFailure())
            return;
        durante(0, perdido, [&] { return estadoCiclo().startsWith(QStringLiteral("Ciclos de control detenidos")); });
        const qint64 msAviso = reloj.elapsed();
        // Three periods more, stopped: nothing more is told.
        durante(30000, perdido);
        EXPECT_TRUE(estadoCiclo().startsWith(QStringLiteral("Ciclos de control detenidos"))) << estadoCiclo().toStdString();
        c.devolver();
        if (HasFatalFailure())
            return;
        durante(0, perdido, [&] { return estadoCiclo().startsWith(QStringLiteral("Ultimo proceso")); });
        const qint64 msVuelta = reloj.elapsed();
        // Whatever waited on the worker is done.
        ASSERT_TRUE(ventana().EsperarTrabajoTick(120000));
        std::printf("[ %s ] detención avisada a los %lld ms, su vuelta a los %lld ms\n", c.nombre,
                    static_cast<long long>(msAviso), static_cast<long long>(msVuelta));

        EXPECT_FALSE(perdido) << "the living link was taken for lost";
        ASSERT_EQ(ventana().avisos.size(), 2) << ventana().avisos.join(" | ").toStdString();
        EXPECT_TRUE(EsDetencion(ventana().avisos[0])) << ventana().avisos[0].toStdString();
        EXPECT_TRUE(EsVuelta(ventana().avisos[1])) << ventana().avisos[1].toStdString();
        const QString detencion = ventana().avisos[0];
        const QString vuelta = ventana().avisos[1];
        EXPECT_EQ(colaMovil().mid(colaAntes),
                  (QStringList{"Alerta de mantenimiento. " + detencion, "Alerta de mantenimiento. " + vuelta}));
        EXPECT_EQ(eventos(TipoEvento::FalloTecnico).mid(fallosAntes), QStringList{detencion});
        EXPECT_EQ(eventos(TipoEvento::Inicio).mid(inicioAntes), QStringList{vuelta});
        EXPECT_EQ(lineasRegistro(QStringLiteral("GrabarControlConfig")) - selloAntes, c.lineasSello);
    }
}

// A link with a round trip of about 5 s, for two minutes, under the
// program's own threshold and watch: it is slow, not lost. No loss is told
// nor sent to the maintenance mobile, and the cycles go on over it.
TEST_F(CicloDetenido, UnEnlaceDeCincoSegundosNoSeTomaPorPerdido)
{
    arrancar();
    const QDateTime antes = ultimoCiclo();
    bool perdido = false;
    relevo_->retrasar(2000, 3000);
    durante(120000, perdido);
    relevo_->retrasar(0, 0);
    ASSERT_TRUE(ventana().EsperarTrabajoTick(120000));
    // Once fast again, the cycles stamp the row and whatever was told ended.
    EXPECT_TRUE(prueba::EsperarConEventos(
        [&] { return ultimoCiclo() > antes && estadoCiclo().startsWith(QStringLiteral("Ultimo proceso")); }, 300000, 100))
        << estadoCiclo().toStdString();
    ASSERT_TRUE(ventana().EsperarTrabajoTick(120000));
    EXPECT_FALSE(perdido) << "the slow link was taken for lost";
    for (const QString& a : ventana().avisos)
        EXPECT_FALSE(EsPerdida(a)) << a.toStdString();
    for (const QString& m : colaMovil())
        EXPECT_FALSE(EsPerdida(m)) << m.toStdString();
    std::printf("avisos: %s\n", qPrintable(ventana().avisos.join(QStringLiteral(" | "))));
}

}  // namespace

}  // namespace central
