// KorMant on a database behind a link that goes silent without closing (a
// dead switch, a server computer without power), on a server process that
// freezes, behind a slow link to a server that stops, or behind a link that
// loses packets: the main window's loop keeps turning throughout, its status
// bar (never a box) says within half a minute that the database does not
// answer, and once it answers again that the connection is back, attached
// anew off the window's thread.
#include "kormant/masterdata/form_zonas.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "shared/vigia_conexion.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QDialog>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

const QString kPanelPerdida = QStringLiteral("Sin conexión con la base de datos");
const QString kPanelRecuperada = QStringLiteral("Conexión con la base de datos restablecida a las");

// Far beyond what the window takes (a watch turn, a bounded call, a retry).
constexpr int kPlazo = 120000;

// Counts Qt's warnings of a connection fetched by name on a thread that does
// not hold it, while alive (they would flood the log during a handover).
class AvisosDeOtroHilo {
public:
    AvisosDeOtroHilo()
    {
        cuenta() = 0;
        anterior() = qInstallMessageHandler(&AvisosDeOtroHilo::recibir);
    }
    ~AvisosDeOtroHilo() { qInstallMessageHandler(anterior()); }
    AvisosDeOtroHilo(const AvisosDeOtroHilo&) = delete;
    AvisosDeOtroHilo& operator=(const AvisosDeOtroHilo&) = delete;
    int avisos() const { return cuenta(); }

private:
    static void recibir(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto)
    {
        if (texto.contains(QLatin1String("does not belong to the calling thread")))
            ++cuenta();
        if (anterior())
            anterior()(tipo, contexto, texto);
    }
    static std::atomic<int>& cuenta()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static QtMessageHandler& anterior()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

class EnlaceMudoKorMant : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta);
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        RegistrarVentanasKorMant();
        // The window first, as at start-up: it finds the connection closed.
        prueba::CerrarConexiones({kConexionPrincipal});
        ventana_ = new TFormMain;
        // A server just started on a loaded machine may refuse the first
        // attachments for a while.
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta);
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, kPlazo, 500))
            << error.toStdString();
        dialogos().limpiar();
    }
    void TearDown() override
    {
        // A server a failed case left stopped ends with the test.
        if (servidor_.pid() > 0)
            ::kill(pid_t(servidor_.pid()), SIGCONT);
        prueba::CerrarConexiones({kConexionPrincipal});
        PruebaShell::TearDown();
        servidor_.parar();
    }
    QString panelConexion() const { return ventana_->Panel(7)->text(); }
    // The error log's lines about the main connection's loss and return
    // written since `desde` (its size then).
    static QStringList avisosDelEnlace(qint64 desde)
    {
        QFile f(RutaRegistroErrores());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(desde);
        QStringList avisos;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            if (l.contains(QStringLiteral("Conexión %1 con la base de datos perdida").arg(kConexionPrincipal)))
                avisos << QStringLiteral("perdida");
            else if (l.contains(QStringLiteral("Conexión %1 con la base de datos restablecida").arg(kConexionPrincipal)))
                avisos << QStringLiteral("restablecida");
        }
        return avisos;
    }
    static qint64 tamanoRegistro() { return QFileInfo(RutaRegistroErrores()).size(); }
    // The main connection is the window thread's again and works there.
    void compruebaConexionDeLaVentana()
    {
        EXPECT_FALSE(ventana_->VigiaConexion->Reabriendo());
        const QSqlDatabase principal = ConexionPrincipal();
        ASSERT_TRUE(principal.isValid());
        EXPECT_EQ(principal.driver()->thread(), QThread::currentThread());
        EXPECT_GT(ValorUnico(principal, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }

    // With a form of the program open on the main connection (it keeps a
    // copy of it, so the connection is never lent while it is open), the
    // link goes silent and comes back slow (1 to 2 s per packet each way):
    // waits until the window says the server answers and the connection
    // waits to be opened again. `prestada` notes whether the connection
    // ever left the window thread meanwhile.
    void esperarVueltaLentaConOtraVentana(QSqlDriver* driver, bool& prestada)
    {
        relevo_->silenciar(true);
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();
        relevo_->retrasar(1000, 2000);
        relevo_->silenciar(false);
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] {
                prestada = prestada || ventana_->VigiaConexion->Reabriendo() || driver->thread() != QThread::currentThread();
                return panelConexion() == TextoConexionEnEspera();
            },
            kPlazo))
            << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
        EXPECT_TRUE(ventana_->VigiaConexion->Perdida());
        EXPECT_TRUE(ventana_->VigiaConexion->EnEspera());
    }
    // The zones shown by the form.
    static QStringList zonas(const TFormZonas& f)
    {
        QStringList r;
        for (int i = 0; i < f.lista->count(); ++i)
            r << f.lista->item(i)->text();
        return r;
    }

    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
    TFormMain* ventana_ = nullptr;
};

TEST_F(EnlaceMudoKorMant, SeDiceSinCongelarLaVentanaYLaVueltaTambien)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    const qint64 pid = servidor_.pid();
    const struct {
        const char* nombre;
        std::function<void()> cortar;
        std::function<void()> devolver;
    } casos[] = {
        {"el enlace calla", [&] { relevo_->silenciar(true); }, [&] { relevo_->silenciar(false); }},
        {"el servidor se detiene", [&] { ::kill(pid_t(pid), SIGSTOP); }, [&] { ::kill(pid_t(pid), SIGCONT); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_FALSE(ventana_->VigiaConexion->Perdida());
        dialogos().limpiar();
        const prueba::PulsoBucle pulso;
        QElapsedTimer desdeElCorte;
        desdeElCorte.start();
        c.cortar();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();
        EXPECT_LT(desdeElCorte.elapsed(), 30000);
        // Nobody asked: the status bar says it, no box does.
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(dialogos().mensajes.isEmpty());

        c.devolver();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion().startsWith(kPanelRecuperada); }, kPlazo))
            << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
        EXPECT_LT(pulso.mayorPausa(), 20000);
        EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
        EXPECT_GT(ValorUnico(db(), QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    }
}

// A slow link (1 to 2 s per packet each way) to a server that stops: the
// watch finds the loss and keeps asking whether the server is back without
// the window's loop ever waiting on it, and no box appears; once the server
// answers again, the connection is back.
TEST_F(EnlaceMudoKorMant, ConElServidorParadoTrasUnEnlaceLentoLaVentanaSigueViva)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    relevo_->retrasar(1000, 2000);
    servidor_.parar();
    dialogos().limpiar();
    const prueba::PulsoBucle pulso;
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();
    const int antes = ventana_->VigiaConexion->Sondeos();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->VigiaConexion->Sondeos() >= antes + 3; }, kPlazo));
    EXPECT_TRUE(ventana_->VigiaConexion->Perdida());
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogos().mensajes.isEmpty());

    ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion().startsWith(kPanelRecuperada); }, kPlazo))
        << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
    EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
    // Attaching anew through the slow link did not hold the window either.
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    compruebaConexionDeLaVentana();
}

// A link that goes silent and comes back slow (1 to 2 s per packet each
// way): the reconnection attaches and proves the new attachment over that
// link, seconds of round trips, and the window's loop never waits on it.
// Afterwards the connection is the window thread's again and works there,
// and the log tells the loss once and its return once, in that order.
TEST_F(EnlaceMudoKorMant, UnaReconexionPorUnEnlaceLentoNoDetieneLaVentana)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    const qint64 registro = tamanoRegistro();
    const AvisosDeOtroHilo avisosQt;
    const prueba::PulsoBucle pulso;
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();

    relevo_->retrasar(1000, 2000);
    relevo_->silenciar(false);
    // The handover is seen under way at least once: the test is about it.
    bool visto = false;
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            visto = visto || ventana_->VigiaConexion->Reabriendo();
            return panelConexion().startsWith(kPanelRecuperada);
        },
        kPlazo))
        << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
    EXPECT_TRUE(visto);
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(avisosDelEnlace(registro), (QStringList{QStringLiteral("perdida"), QStringLiteral("restablecida")}));
    EXPECT_EQ(avisosQt.avisos(), 0);
    compruebaConexionDeLaVentana();
}

// Another window open beside the main one may keep a copy of the connection
// and run a statement on it at any moment: the connection is then never lent
// to the watch's thread; it is opened again on the window's thread, as the
// other window would find it.
TEST_F(EnlaceMudoKorMant, ConOtraVentanaAbiertaLaConexionNoSePrestaAOtroHilo)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    QDialog otra;
    otra.setWindowTitle(QStringLiteral("otra"));
    const QSqlDatabase copia = ConexionPrincipal();
    otra.show();
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();
    relevo_->silenciar(false);
    bool visto = false;
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            visto = visto || ventana_->VigiaConexion->Reabriendo() || copia.driver()->thread() != QThread::currentThread();
            return panelConexion().startsWith(kPanelRecuperada);
        },
        kPlazo))
        << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
    EXPECT_FALSE(visto);
    QSqlQuery q(copia);
    EXPECT_TRUE(q.exec(QStringLiteral("select 1 from rdb$database")) && q.next()) << q.lastError().text().toStdString();
}

// A form of the program stays open (it keeps a copy of the main connection)
// while the link goes silent and comes back slow. The watch never lends the
// connection while the form is open, and does not attach anew on the
// window's thread over that link either: the loss stands, the status bar
// says the server answers, and says no more than the loss once the server
// is silent again. Once the form closes, the probe's next word lends the
// connection and it comes back; the window's loop never stops 2 s
// throughout, and the log tells the loss once and its return once.
TEST_F(EnlaceMudoKorMant, ConOtraVentanaAbiertaUnEnlaceLentoNoDetieneLaVentanaYVuelveAlCerrarla)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    QSqlDriver* const driver = ConexionPrincipal().driver();
    auto forma = std::make_unique<TFormZonas>(ConexionPrincipal());
    forma->show();
    const qint64 registro = tamanoRegistro();
    const prueba::PulsoBucle pulso;
    bool prestada = false;
    ASSERT_NO_FATAL_FAILURE(esperarVueltaLentaConOtraVentana(driver, prestada));
    // The probe's further words change nothing while the form stays open.
    const int antes = ventana_->VigiaConexion->Sondeos();
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            prestada = prestada || ventana_->VigiaConexion->Reabriendo() || driver->thread() != QThread::currentThread();
            return ventana_->VigiaConexion->Sondeos() >= antes + 2;
        },
        kPlazo));
    EXPECT_TRUE(ventana_->VigiaConexion->Perdida());
    EXPECT_EQ(panelConexion(), TextoConexionEnEspera());

    // Silent again: the server no longer answers, and the status bar says
    // only the loss; it answers again (slow): the wait is told again.
    ASSERT_NO_FATAL_FAILURE(esperarVueltaLentaConOtraVentana(driver, prestada));
    EXPECT_FALSE(prestada);
    EXPECT_LT(pulso.mayorPausa(), 2000);

    forma.reset();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion().startsWith(kPanelRecuperada); }, kPlazo))
        << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
    EXPECT_LT(pulso.mayorPausa(), 2000);
    EXPECT_FALSE(ventana_->VigiaConexion->Perdida());
    EXPECT_FALSE(ventana_->VigiaConexion->EnEspera());
    EXPECT_EQ(avisosDelEnlace(registro), (QStringList{QStringLiteral("perdida"), QStringLiteral("restablecida")}));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    compruebaConexionDeLaVentana();
}

// While the connection waits to be opened again (a form open, a slow link,
// the server answering), a read of that form's fails if it is the
// program's own work, and the loss stands; the same read asked by the
// operator opens the connection again there and then (the operator waits
// for it anyway) and shows its rows, without ever lending the connection;
// the return is logged once.
TEST_F(EnlaceMudoKorMant, ConLaConexionEnEsperaSoloElTrabajoDelOperadorLaAbreAlMomento)
{
    sql(QStringLiteral("insert into zones (code, name) values (1, 'Zona Centro')"));
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    QSqlDriver* const driver = ConexionPrincipal().driver();
    TFormZonas forma(ConexionPrincipal());
    forma.show();
    forma.Abrir();
    ASSERT_EQ(zonas(forma), QStringList{QStringLiteral("Zona Centro")});
    const qint64 registro = tamanoRegistro();
    bool prestada = false;
    ASSERT_NO_FATAL_FAILURE(esperarVueltaLentaConOtraVentana(driver, prestada));

    const struct {
        const char* quien;
        bool desatendido;
        QStringList filas;
        bool perdida;
    } casos[] = {
        {"el propio programa", true, {}, true},
        {"el operador", false, {QStringLiteral("Zona Centro")}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.quien);
        {
            std::optional<TrabajoDesatendido> desatendido;
            if (c.desatendido)
                desatendido.emplace();
            forma.Abrir();
        }
        EXPECT_EQ(zonas(forma), c.filas);
        EXPECT_EQ(ventana_->VigiaConexion->Perdida(), c.perdida);
        EXPECT_FALSE(ventana_->VigiaConexion->Reabriendo());
        EXPECT_EQ(driver->thread(), QThread::currentThread());
        // A failure of the program's own work goes to the log only.
        EXPECT_TRUE(dialogos().mensajes.isEmpty()) << textosMensajes().join(QLatin1Char('|')).toStdString();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(panelConexion().startsWith(kPanelRecuperada)) << panelConexion().toStdString();
    EXPECT_EQ(avisosDelEnlace(registro), (QStringList{QStringLiteral("perdida"), QStringLiteral("restablecida")}));
    EXPECT_FALSE(prestada);
}

// The window closes while the watch's thread is attaching anew over a slow
// link: the attaching ends on its thread (within the call watchdog's
// bounds) and hands the connection back before the watch goes, so it is
// left to this thread for whoever closes it (no crash, no leak).
TEST_F(EnlaceMudoKorMant, CerrarLaVentanaDuranteUnaReconexionNoLaRompe)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    relevo_->silenciar(true);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo)) << panelConexion().toStdString();
    relevo_->retrasar(1000, 2000);
    relevo_->silenciar(false);
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->VigiaConexion->Reabriendo(); }, kPlazo))
        << ventana_->VigiaConexion->UltimoError().toStdString();
    delete ventana_;
    ventana_ = nullptr;
    // Handed back before the watch went: the connection is this thread's.
    EXPECT_FALSE(ConexionEnTraspaso(kConexionPrincipal));
    const QSqlDatabase principal = ConexionPrincipal();
    ASSERT_TRUE(principal.isValid());
    EXPECT_EQ(principal.driver()->thread(), QThread::currentThread());
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
}

// A link that loses 30 % of its packets (each lost one sent again after the
// system's retransmission timeout, what follows waiting behind it). The
// window runs its unattended work over it for a while (its first
// activation's reads on their thread, the watch's questions); then, still at
// that loss, the link goes silent and comes back. The window's loop never
// stops 2 s and no box tells anything: a loss is told in the status bar, and
// the log has each loss followed by its return.
TEST_F(EnlaceMudoKorMant, UnEnlaceQuePierdePaquetesNoDetieneLaVentanaNiAbreCajas)
{
    ASSERT_TRUE(ventana_->VigiaConexion->Disponible());
    // An installation in use (no serial number asked; the weekly update check
    // already made this week) whose activation reads the contracts due,
    // through the link.
    instalacion.nserie = QStringLiteral("A123");
    Configuracion().fecha_check_act = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    Configuracion().check_aviso_contrato_caducado = true;
    // The watch's probe has its own attachment already, as on a window that
    // has been running.
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->VigiaConexion->Sondeos() > 0; }, kPlazo));
    relevo_->perder(30);
    const struct {
        const char* nombre;
        bool cortar;
    } casos[] = {{"solo pérdidas", false}, {"pérdidas, corte y vuelta", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos().limpiar();
        const qint64 registro = tamanoRegistro();
        const long long perdidas = relevo_->perdidas();
        const prueba::PulsoBucle pulso;
        if (!ventana_->isVisible()) {
            ventana_->show();
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->ActivacionTerminada(); }, kPlazo));
        }
        // Its unattended work for a while: the watch asks three times more.
        const int sondeos = ventana_->VigiaConexion->Sondeos();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana_->VigiaConexion->Sondeos() >= sondeos + 3; }, kPlazo));
        if (c.cortar) {
            relevo_->silenciar(true);
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return panelConexion() == kPanelPerdida; }, kPlazo))
                << panelConexion().toStdString();
            relevo_->silenciar(false);
        }
        // A loss the watch told, in this case or by the loss alone, is over.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return !ventana_->VigiaConexion->Perdida(); }, 3 * kPlazo))
            << panelConexion().toStdString() << " / " << ventana_->VigiaConexion->UltimoError().toStdString();
        EXPECT_GT(relevo_->perdidas(), perdidas);
        EXPECT_LT(pulso.mayorPausa(), 2000);
        EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty()) << dialogos().dialogosEjecutados.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(dialogos().mensajes.isEmpty()) << dialogos().ultimoTexto().toStdString();
        const QStringList avisos = avisosDelEnlace(registro);
        if (c.cortar) {
            EXPECT_FALSE(avisos.isEmpty());
            EXPECT_TRUE(panelConexion().startsWith(kPanelRecuperada)) << panelConexion().toStdString();
        }
        EXPECT_EQ(avisos.size() % 2, 0) << avisos.join(QLatin1Char('|')).toStdString();
        for (qsizetype i = 0; i < avisos.size(); ++i)
            EXPECT_EQ(avisos[i], i % 2 == 0 ? QStringLiteral("perdida") : QStringLiteral("restablecida")) << i;
    }
    compruebaConexionDeLaVentana();
}

}  // namespace
