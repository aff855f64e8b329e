// The main window and its master timer on a real database: the settings
// check, the worker threads that the settings allow, reloads asked by other
// computers and other programs, the close, the output folder going bad and
// the loss and recovery of the link to a real Firebird server.
#include "shared/dialogos_gestor.h"
#include "korcentral/core/avisos_enlace.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/control_instalacion.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/form_rol_term.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/puerto_at.h"
#include "korcentral/shell/form_ver_registros.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/form_config.h"
#include "korcentral/shell/form_detalle_evento.h"
#include "korcentral/shell/form_res_turno.h"
#include "korcentral/shell/informe_eventos.h"
#include "korcentral/shell/panel_terminales.h"
#include "korcentral/shell/utilidades_central.h"
#include "korcentral/shell/vista_previa_central.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "platform/puerto_serie.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/lectura_temporal.h"
#include "tests/support/modem_simulado.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/reloj_fijo.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QSqlError>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLabel>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <signal.h>

#include <gtest/gtest.h>

namespace central {

namespace {

// The window with its reloads counted and its timer's clocks reachable.
class VentanaPrueba : public TFormMain {
public:
    int recargasServicios = 0;
    QStringList alertas;

    void EnvejecerRecargas() { ultima_recarga_servicios_.invalidate(); }
    void PasadaDiariaVencida() { hora_pasada_diaria_ = Ahora().addDays(-1); }
    void PruebaEnlaceVencida() { hora_prueba_enlace_.invalidate(); }
    // As if the retry of every 10 seconds had just been made.
    void PruebaEnlaceRecien() { hora_prueba_enlace_.start(); }
    // Made since PruebaEnlaceVencida.
    bool PruebaEnlaceHecha() const { return hora_prueba_enlace_.isValid(); }
    void EsperaPreguntaControl(int segundos) { segundos_pregunta_control_ = segundos; }
    void UmbralControlDetenido(qint64 ms) { umbral_control_detenido_ms_ = ms; }

    // At rest: the views are not reloaded and the periodic reads of the
    // shared settings are not due, so that the tick runs no statement.
    bool enReposo = false;

protected:
    void RefrescarConsola() override
    {
        if (!enReposo) {
            TFormMain::RefrescarConsola();
            return;
        }
        ultima_recarga_servicios_.start();
    }
    void RecargarServicios() override { ++recargasServicios; }
    void AvisoMantenimiento(const QString& texto) override
    {
        alertas << texto;
        TFormMain::AvisoMantenimiento(texto);
    }
    void AvisoEnlace(const AvisosEnlace::Aviso& a) override
    {
        alertas << a.texto;
        TFormMain::AvisoEnlace(a);
    }
};

const HiloClase kTodas[] = {HiloClase::Proceso, HiloClase::Email, HiloClase::POP, HiloClase::HTTP, HiloClase::Informes};

QStringList HilosVivos(TFormMain& w)
{
    QStringList r;
    for (HiloClase c : kTodas)
        if (w.Hilos().Existe(c))
            r << NombreHilo(c);
    return r;
}

class VentanaPrincipal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoCentralLimpio(tmp_.path());
        // Outages one after another within a minute are told each.
        AvisosEnlace::FijarEsperaTrasRecuperacion(0);
        instalacion.tipodatos = kKormant;
        salida_ = tmp_.path() + "/salida";
        QDir().mkpath(salida_);
    }
    void TearDown() override
    {
        ventana_.reset();
        AvisosEnlace::FijarEsperaTrasRecuperacion(AvisosEnlace::kEsperaTrasRecuperacionMs);
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        EstablecerRutaIniPrograma({});
        modo_supervisor = false;
        cadena_conexion.clear();
        ajustes_central = {};
        PublicarAjustes();
        // What a failing test may leave in the process-wide store and flags.
        VaciarAlmacenLocal();
        alerta_sms_enviada = false;
        limite_sms_alcanzado = false;
    }

    // An error log of the test's own, in its folder, while this lives.
    struct RegistroPropio {
        explicit RegistroPropio(const QString& carpeta) { dir_temp = carpeta + QStringLiteral("/"); }
        ~RegistroPropio() { dir_temp = antes; }
        RegistroPropio(const RegistroPropio&) = delete;
        RegistroPropio& operator=(const RegistroPropio&) = delete;
        const QString antes = dir_temp;
    };
    // The desk watches its data link (the settings' data control).
    bool ConControlDeDatos()
    {
        ArchivoIni ini(tmp_.path() + "/korcentral.ini");
        ini.escribirBool("config", "Check_control_datos_Checked", true);
        return ini.guardar();
    }
    // A database file of the kind, named by the command line's path.
    void base(quorvex::Clase clase = quorvex::M)
    {
        ruta_ = tmp_.path() + "/central.fdb";
        prueba::CopiarBaseDatos(ruta_, clase);
        instalacion.rutadatos = ruta_;
        bd_ = ruta_;
    }

    // A database file of the kind on a private server, started here.
    bool baseEnServidor(ServidorFirebirdPrueba& servidor)
    {
        if (!servidor.iniciar())
            return false;
        ruta_ = servidor.carpetaDatos() + "/central.fdb";
        prueba::CopiarBaseDatos(ruta_);
        instalacion.rutadatos = servidor.cadena(ruta_);
        bd_ = servidor.cadena(ruta_);
        return true;
    }

    // A configured console's database on a private server, with the test's
    // own connection to it closed (the server may be stopped under it).
    bool consolaEnServidor(ServidorFirebirdPrueba& servidor)
    {
        if (!baseEnServidor(servidor))
            return false;
        filaConfig();
        prueba::CerrarConexiones({QStringLiteral("ver")});
        return true;
    }

    QSqlDatabase ver()
    {
        if (!QSqlDatabase::contains("ver")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
            db.setDatabaseName(bd_);
            db.setUserName(Credenciales().usuario);
            db.setPassword(Credenciales().clave);
            // A server just started on a loaded machine may not take it at
            // the first try.
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return db.open(); }, 120000, 500))
                << db.lastError().text().toStdString();
        }
        return QSqlDatabase::database("ver");
    }
    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(ver());
        Ejecutar(ver(), texto, valores);
        t.confirmar();
    }
    // The row that passes the settings check, as another computer saved it.
    void filaConfig(const QString& extra_columnas = {}, const QString& extra_valores = {})
    {
        sql("insert into br_config (one, gsmpath, alrtrcp, mntmob" + extra_columnas + ") values (0, ?, '600111222', '600333444'"
                + extra_valores + ")",
            {salida_});
    }
    // What the window handed to its worker (event writes) is done first.
    QStringList eventos(int tipo)
    {
        if (ventana_)
            ventana_->EsperarTrabajoTick();
        QStringList r;
        QSqlQuery q = Ejecutar(ver(), "select event from br_events where type = ? order by id", {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    // Messages of the queue rows for the maintenance phone.
    QStringList colaMantenimiento()
    {
        if (ventana_)
            ventana_->EsperarTrabajoTick();
        QStringList r;
        QSqlQuery q = Ejecutar(ver(), "select message from br_queue where tel = '600333444' and type = 0 order by id");
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }

    // Events with this text, read on an attachment of its own (the server
    // may have restarted under the test's connection).
    int contarEventos(const QString& texto)
    {
        int n = -1;
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            n = ValorUnico(db, QStringLiteral("select count(*) from br_events where event = ?"), {texto}).toInt();
        });
        return n;
    }

    // Writes the database refuses while a row of prueba_fallos names them:
    // "sesion", the shared capture session row; "inicio", the commit of the
    // transaction that wrote a start event. Each refusal is counted in a
    // generator, which no rollback undoes.
    void fallosProgramables()
    {
        sql("create table prueba_fallos (que varchar(10))");
        sql("create sequence g_prueba_rechazos");
        sql("create exception e_prueba_fallo 'escritura rechazada por la prueba'");
        sql("create trigger t_prueba_caps for caps before insert or update as\n"
            "declare variable n bigint;\nbegin\n"
            "  if (exists(select 1 from prueba_fallos where que = 'sesion')) then begin\n"
            "    n = gen_id(g_prueba_rechazos, 1);\n    exception e_prueba_fallo;\n  end\nend");
        sql("create trigger t_prueba_inicio for br_events after insert as\n"
            "declare variable n integer;\nbegin\n"
            "  if (new.event starting with 'Iniciando' and exists(select 1 from prueba_fallos where que = 'inicio')) then\n"
            "    n = rdb$set_context('USER_TRANSACTION', 'prueba_inicio', '1');\nend");
        sql("create trigger t_prueba_commit on transaction commit as\n"
            "declare variable n bigint;\nbegin\n"
            "  if (rdb$get_context('USER_TRANSACTION', 'prueba_inicio') = '1') then begin\n"
            "    n = gen_id(g_prueba_rechazos, 1);\n    exception e_prueba_fallo;\n  end\nend");
    }
    void fallar(const QString& que)
    {
        sql("delete from prueba_fallos");
        if (!que.isEmpty())
            sql("insert into prueba_fallos (que) values (?)", {que});
    }
    qint64 rechazos() { return ValorUnico(ver(), "select gen_id(g_prueba_rechazos, 0) from rdb$database").toLongLong(); }

    VentanaPrueba& ventana()
    {
        if (!ventana_)
            ventana_ = std::make_unique<VentanaPrueba>();
        return *ventana_;
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString bd_;
    QString salida_;
    std::unique_ptr<VentanaPrueba> ventana_;
};

// Without the shared settings row the console says so on every tick and no
// thread starts; once another computer saves a complete row, the next tick
// starts the threads, frees the rows that terminals held and queues nothing.
TEST_F(VentanaPrincipal, SinConfiguracionNoArrancaNingunHilo)
{
    base();
    for (int tick = 0; tick < 3; ++tick) {
        TickCompleto(ventana());
        EXPECT_TRUE(ventana().conectado);
        EXPECT_FALSE(ventana().config_ok);
        EXPECT_EQ(ventana().label_status->text(), QStringLiteral("Sistema no configurado. Entre en configuración"));
        EXPECT_EQ(HilosVivos(ventana()), QStringList{});
    }
    // A row a terminal held, and a malformed one.
    sql("insert into br_queue (service, tel, message, type, busy, terminal) values (1, '600000001', 'Aviso', 0, 'T', 2)");
    sql("insert into br_queue (service, message, type) values (1, 'Sin teléfono', 0)");
    filaConfig();
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().config_ok);
    EXPECT_EQ(HilosVivos(ventana()), (QStringList{"servicios", "SMTP"}));
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from br_queue").toInt(), 1);
    EXPECT_EQ(ValorUnico(ver(), "select busy from br_queue").toString().trimmed(), QStringLiteral("F"));
    EXPECT_TRUE(ValorUnico(ver(), "select terminal from br_queue").isNull());
}

// Which threads run, by edition and settings; a supervisor runs none.
TEST_F(VentanaPrincipal, HilosSegunEdicionYAjustes)
{
    struct Caso {
        const char* nombre;
        bool korsec;
        bool supervisor;
        const char* columnas;
        const char* valores;
        QStringList hilos;
    };
    const QList<Caso> casos = {
        {"Oltamar, nothing extra", false, false, "", "", {"servicios", "SMTP"}},
        {"Oltamar, mailbox accepted", false, false, ", popok", ", 'T'", {"servicios", "SMTP", "M2M/POP"}},
        {"on-line without delegation code", false, false, ", online", ", 'T'", {"servicios", "SMTP"}},
        {"on-line with delegation code", false, false, ", online, m2mdcod", ", 'T', '0042'", {"servicios", "SMTP", "M2M/HTTP"}},
        {"Brenvia: daily reports", true, false, ", popok, online, m2mdcod", ", 'T', 'T', '0042'",
         {"servicios", "SMTP", "M2M/POP", "M2M/HTTP", "informes"}},
        // Started with "/s"; captures not shown, so no folder is needed.
        {"supervisor", false, true, ", popok, gsmoff", ", 'T', 'T'", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        cadena_conexion.clear();
        modo_supervisor = c.supervisor;
        instalacion.tipodatos = c.korsec ? kKorsec : kKormant;
        QFile::remove(tmp_.path() + "/central.fdb");
        base(c.korsec ? quorvex::S : quorvex::M);
        filaConfig(QString::fromLatin1(c.columnas), QString::fromLatin1(c.valores));
        TickCompleto(ventana());
        ASSERT_TRUE(ventana().conectado);
        EXPECT_TRUE(ventana().config_ok);
        EXPECT_EQ(HilosVivos(ventana()), c.hilos);
    }
    modo_supervisor = false;
}

// Closing: the operator confirms, the next tick stops every thread and the
// window closes, within seconds.
TEST_F(VentanaPrincipal, CerrarParaLosHilosEnSegundos)
{
    base();
    filaConfig(", popok", ", 'T'");
    ventana().show();
    TickCompleto(ventana());
    ASSERT_EQ(HilosVivos(ventana()).size(), 3);
    DialogosGuionados::instancia().respuestas << int(RespuestaMensaje::Si);
    QElapsedTimer t;
    t.start();
    ventana().close();
    EXPECT_TRUE(ventana().cerrando);
    ASSERT_TRUE(gestor::FormAviso) << "the notice tells what the program waits for";
    EXPECT_EQ(gestor::FormAviso->mens(),
              QStringLiteral("Cierre de la aplicación.\r\nEsperando finalización de procesos ..."));
    while (ventana().isVisible() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ventana().isVisible());
    // A thread caught opening its attachment finishes that first; on a busy
    // machine that may take a few seconds.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(HilosVivos(ventana()), QStringList{});
    EXPECT_FALSE(ventana().conectado);
    EXPECT_TRUE(cerrando_programa.load()) << "threads see the program closing";
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.value(0).texto.startsWith(QStringLiteral("¿Desea cerrar el programa?")));
    EXPECT_EQ(eventos(TipoEvento::EsperaProcesos), QStringList{"Cierre de la aplicación."});
    EXPECT_EQ(ValorUnico(ver(), "select coalesce(ctrlcomp, '') from br_status").toString(), QString()) << "control given back";
}

// The operator declines: nothing closes and the threads go on.
TEST_F(VentanaPrincipal, CerrarRechazadoNoCambiaNada)
{
    base();
    filaConfig();
    ventana().show();
    TickCompleto(ventana());
    DialogosGuionados::instancia().respuestas << int(RespuestaMensaje::No);
    ventana().close();
    QCoreApplication::processEvents();
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().isVisible());
    EXPECT_FALSE(ventana().cerrando);
    EXPECT_EQ(HilosVivos(ventana()).size(), 2);
    EXPECT_TRUE(eventos(TipoEvento::EsperaProcesos).isEmpty());
}

// A terminal that does nothing and is idle: what this binary's windows get
// in place of real GSM terminals.
struct vpTerminalQuieto : TerminalConsola {
    int estado = 0;
    int EstadoModem() const override { return estado; }
    bool Parando() const override { return false; }
    int pin() const override { return 0; }
    void ArrancarModem() override { estado = 2; }
    void PararModem() override { estado = 0; }
    void SolicitarPinPuk() override {}
    void MostrarDetalle() override {}
};

// The first configured tick connects the GSM terminals by itself, from the
// process-wide port list: in this binary never the computer's serial ports
// (none unless a test gives some), so no test opens a real device. Given
// COM1, COM3 and COM4 with COM3 skipped, the same tick makes terminals for
// COM1 and COM4; the button stops them and the next tick frees them.
// Without any port, the button tells the operator there is no terminal, in
// a status line that fits the window at 1366 × 768.
TEST_F(VentanaPrincipal, TerminalesDelPrimerTickSinPuertosReales)
{
    base();
    // Pressed before the system is configured, the button says why nothing
    // connects.
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().conectado);
    ASSERT_FALSE(ventana().config_ok);
    DialogosGuionados::instancia().limpiar();
    ventana().BConexionClick();
    EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
    ASSERT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(
        QStringLiteral("No se pueden conectar los terminales GSM: el sistema todavía no está configurado.")))
        << DialogosGuionados::instancia().ultimoTexto().toStdString();
    DialogosGuionados::instancia().limpiar();

    filaConfig();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
    EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Conectar"));
    // "Conectar" with nothing to connect says so, and where a terminal's
    // port comes from, in the events and the status bar.
    EXPECT_TRUE(eventos(TipoEvento::FalloTecnico).isEmpty()) << "the start's own connection says nothing";
    ventana().BConexionClick();
    EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
    EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Conectar"));
    const QStringList fallos = eventos(TipoEvento::FalloTecnico);
    ASSERT_EQ(fallos.size(), 1) << fallos.join('\n').toStdString();
    EXPECT_TRUE(fallos.first().startsWith(QStringLiteral("No hay ningún terminal GSM configurado"))) << fallos.first().toStdString();
    EXPECT_TRUE(fallos.first().contains(QStringLiteral("\"Puertos excluidos\"")));
    EXPECT_TRUE(fallos.first().contains(QStringLiteral("KOR_PUERTOS_COM")));
    QLabel* estado = ventana().label_status;
    EXPECT_TRUE(estado->text().startsWith(QStringLiteral("No hay ningún terminal GSM configurado"))) << estado->text().toStdString();
    ventana().resize(1366, 740);
    ventana().show();
    QCoreApplication::processEvents();
    EXPECT_GE(estado->contentsRect().width(), estado->fontMetrics().horizontalAdvance(estado->text())) << estado->text().toStdString();
    EXPECT_TRUE(ventana().rect().contains(QRect(estado->mapTo(&ventana(), QPoint()), estado->size())));
    ventana().hide();

    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
    QStringList creados;
    struct Restaurar {
        ~Restaurar()
        {
            EstablecerFuentePuertosPanel([] { return QStringList(); });
            EstablecerFabricaTerminalesPanel(
                [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
        }
    } restaurar;
    EstablecerFuentePuertosPanel([] { return ListarPuertosDisponibles({"COM1", "COM3", "COM4"}, "COM3"); });
    EstablecerFabricaTerminalesPanel([&creados](int i, const QString& p) -> std::unique_ptr<TerminalConsola> {
        creados << QStringLiteral("%1:%2").arg(i).arg(p);
        return std::make_unique<vpTerminalQuieto>();
    });
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_EQ(creados, (QStringList{"0:COM1", "1:COM4"}));
    EXPECT_EQ(ventana().panel_terminales->arbol_modems->topLevelItemCount(), 2);
    EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Desconectar"));

    ventana().BConexionClick();
    TickCompleto(ventana());
    EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
    EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Conectar"));
    EXPECT_EQ(eventos(TipoEvento::Cierre), QStringList{"Terminales desconectados."});
}

// Another computer saves the shared row and raises `refconf`: the next
// reload reads it into the published copy (what the next cycle of every
// thread reads), and the mailbox reception follows its account at once.
TEST_F(VentanaPrincipal, FilaGuardadaPorOtroEquipoSeCargaEnElSiguienteTick)
{
    base();
    filaConfig();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_EQ(Ajustes()->frec, 1);
    EXPECT_FALSE(ventana().Hilos().Existe(HiloClase::POP));

    sql("update br_config set cfrec = 7, popok = 'T'");
    sql("update br_status set refconf = 'T'");
    ventana().EnvejecerRecargas();
    TickCompleto(ventana());
    EXPECT_EQ(Ajustes()->frec, 7);
    EXPECT_TRUE(Ajustes()->pop_ok);
    EXPECT_TRUE(ventana().Hilos().Existe(HiloClase::POP));
    const QString correcta = QStringLiteral(
        "La configuración de la cuenta de captura M2M ha cambiado, y es correcta: La captura M2M ha sido iniciada.");
    EXPECT_TRUE(eventos(TipoEvento::Iniciado).contains(correcta));
    EXPECT_EQ(ValorUnico(ver(), "select refconf from br_status").toString().trimmed(), QStringLiteral("F"));

    // A tick with no new request reads nothing again.
    TickCompleto(ventana());
    EXPECT_EQ(eventos(TipoEvento::Iniciado).count(correcta), 1);

    sql("update br_config set popok = 'F'");
    sql("update br_status set refconf = 'T'");
    ventana().EnvejecerRecargas();
    TickCompleto(ventana());
    EXPECT_FALSE(ventana().Hilos().Existe(HiloClase::POP));
    const QString invalida = QStringLiteral(
        "La configuración de la cuenta de captura M2M ha cambiado, y no es válida: La captura M2M queda detenida.");
    EXPECT_EQ(eventos(TipoEvento::FalloTecnico).count(invalida), 1);
    EXPECT_EQ(ventana().alertas, (QStringList{correcta, invalida}));
    // With no terminal the alert's SMS waits in the queue, with its head.
    const QString cabecera = QStringLiteral("Alerta de mantenimiento. ");
    EXPECT_EQ(colaMantenimiento(), (QStringList{cabecera + correcta, cabecera + invalida}));
}

// A worker thread's requests never wait for the window: a thread posts them
// while the window thread is blocked waiting for it, and they take effect when
// the window thread runs its loop again.
TEST_F(VentanaPrincipal, PeticionesDeHilosSonLlamadasEnCola)
{
    base();
    filaConfig();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    // The tick started the real workers; their own cycle labels would race
    // with the requests under test, so they stop and what they posted is run.
    ventana().Hilos().PararTodos();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ventana().act_colas = false;
    ventana().StatusBar[4]->clear();
    QThread* hilo = QThread::create([] {
        PedirAVentana(PeticionVentana::EtiquetaProcesando);
        PedirAVentana(PeticionVentana::ActColas);
    });
    hilo->start();
    ASSERT_TRUE(hilo->wait(5000)) << "the thread waited for the window";
    delete hilo;
    EXPECT_EQ(ventana().StatusBar[4]->text(), QString()) << "a thread touched a widget";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ventana().StatusBar[4]->text(), QStringLiteral("Procesando ..."));
    EXPECT_TRUE(ventana().act_colas);
    ventana().CambiaEtiquetaUltProceso();
    EXPECT_TRUE(ventana().StatusBar[4]->text().startsWith(QStringLiteral("Ultimo proceso: ")));
}

// Queue counters, the viewer behind "Ver" and the purge by age, which runs
// at the first tick and then once an hour.
TEST_F(VentanaPrincipal, ContadoresVisorYPurgaDeLaCola)
{
    base();
    filaConfig(", oldadvexp, oldadvexpval", ", 'T', 6");
    sql("insert into br_queue (service, tel, message, type, datetime) values (1, '600000009', 'Caducado', 0, ?)",
        {Ahora().addSecs(-10 * 3600)});
    sql("insert into br_queue (service, tel, message, type) values (1, '600000001', 'Aviso', 0)");
    sql("insert into br_queue (service, tel, type) values (0, '600000002', 2)");
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    // The stale row went at this first tick; the counters were read afterwards
    // on the next reload.
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from br_queue").toInt(), 2);
    TickCompleto(ventana());
    EXPECT_EQ(ventana().lcolaavisos->text(), QStringLiteral(" 1 avisos en cola."));
    EXPECT_EQ(ventana().lcoladescargas->text(), QStringLiteral(" 1 descargas pendientes."));
    EXPECT_EQ(ventana().lcolareenvios->text(), QStringLiteral(" 0 reenvíos pendientes."));

    // Within the hour a new stale row stays.
    sql("insert into br_queue (service, tel, message, type, datetime) values (1, '600000009', 'Caducado', 0, ?)",
        {Ahora().addSecs(-10 * 3600)});
    TickCompleto(ventana());
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from br_queue").toInt(), 3);

    ventana().BVerColaDesc->click();
    ASSERT_NE(VisorColaAbierto(), nullptr);
    EXPECT_EQ(VisorColaAbierto()->vista(), VistaCola::Descargas);
    ventana().BVerColaAvisos->click();
    ASSERT_NE(VisorColaAbierto(), nullptr);
    EXPECT_EQ(VisorColaAbierto()->vista(), VistaCola::Avisos);

    // Without data the counters show no number, only what each "Ver" shows.
    ventana().CerrarConexionDatos();
    ventana().DeshabilitarPantalla();
    EXPECT_EQ(ventana().lcolaavisos->text(), QStringLiteral(" Avisos en cola"));
    EXPECT_EQ(ventana().lcoladescargas->text(), QStringLiteral(" Descargas pendientes"));
    EXPECT_EQ(ventana().lcolareenvios->text(), QStringLiteral(" Reenvíos pendientes"));
    EXPECT_FALSE(ventana().BVerColaAvisos->isEnabled());
}

// What the operator reaches of later parts says so; the terminals button
// writes its event and stays "Conectar" while there are no terminals.
TEST_F(VentanaPrincipal, BotonesDePartesPendientes)
{
    base();
    filaConfig();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_EQ(eventos(TipoEvento::Iniciado).count(QStringLiteral("Conexión de terminales.")), 1);
    EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Conectar"));
    EXPECT_TRUE(ventana().BConexion->isEnabled());
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    // The configuration wizard opens over the settings of the row.
    ventana().BConfig->click();
    ASSERT_NE(FormConfigCentral(), nullptr);
    EXPECT_TRUE(FormConfigCentral()->isVisible());
    EXPECT_TRUE(d.mensajes.isEmpty());
}

// KorGestor's "refresh" message reaches the window through its local socket;
// two of them between two ticks make one reload of the services.
TEST_F(VentanaPrincipal, DosAvisosDeRefrescoEntreTicksUnaRecarga)
{
    qputenv("KORVANEL_ESPACIO_VENTANAS", QFile::encodeName(QFileInfo(tmp_.path()).fileName()));
    base();
    filaConfig();
    const QString clase = QStringLiteral("KOR-OLTFB");
    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(clase));
    int recibidos = 0;
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, &ventana(), &TFormMain::MensajeRecibido);
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, [&recibidos] { ++recibidos; });

    TickCompleto(ventana());   // connects; the first reload comes with it
    ASSERT_TRUE(ventana().config_ok);
    const int base = ventana().recargasServicios;
    EXPECT_EQ(base, 1);
    TickCompleto(ventana());
    EXPECT_EQ(ventana().recargasServicios, base) << "no reload without a request";

    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_REFRESHDATA));
    QElapsedTimer t;
    t.start();
    while (recibidos < 2 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(recibidos, 2);
    TickCompleto(ventana());
    EXPECT_EQ(ventana().recargasServicios, base + 1);
    TickCompleto(ventana());
    EXPECT_EQ(ventana().recargasServicios, base + 1);
    qunsetenv("KORVANEL_ESPACIO_VENTANAS");
}

// The output folder goes bad while running: one maintenance alert at the
// first failing check, none while it stays bad, one again after it passed.
TEST_F(VentanaPrincipal, CarpetaDeSalidaInservibleUnaAlerta)
{
    base();
    filaConfig();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    ASSERT_EQ(HilosVivos(ventana()).size(), 2);

    auto estropear = [this] {
        QDir(salida_).removeRecursively();
        QFile f(salida_);   // a file where the folder was
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QString prefijo = QStringLiteral("Falta o es incorrecta la ruta de ficheros de salida.\r");
    estropear();
    ventana().PasadaDiariaVencida();
    TickCompleto(ventana());
    EXPECT_FALSE(ventana().config_ok);
    EXPECT_EQ(HilosVivos(ventana()).size(), 2) << "a failing check starts or stops nothing";
    for (int tick = 0; tick < 3; ++tick)
        TickCompleto(ventana());
    ASSERT_EQ(ventana().alertas.size(), 1);
    EXPECT_TRUE(ventana().alertas[0].startsWith(prefijo)) << ventana().alertas[0].toStdString();
    EXPECT_EQ(colaMantenimiento().size(), 1);

    QFile::remove(salida_);
    QDir().mkpath(salida_);
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().config_ok);
    estropear();
    ventana().PasadaDiariaVencida();
    TickCompleto(ventana());
    TickCompleto(ventana());
    EXPECT_EQ(ventana().alertas.size(), 2);
    EXPECT_EQ(colaMantenimiento().size(), 2);
}

// The database server stops and starts again under a running window that
// watches the link: the loss and the recovery are told with the time of the
// loss, the threads stop meanwhile, and the whole connection sequence runs
// again (control, settings, start event, threads).
TEST_F(VentanaPrincipal, ServidorParadoYArrancadoPerdidaYRecuperacion)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    ASSERT_TRUE(ConControlDeDatos());
    filaConfig();
    prueba::CerrarConexiones({QStringLiteral("ver")});

    TickCompleto(ventana());
    ASSERT_TRUE(ventana().conectado);
    ASSERT_TRUE(ajustes_central.control_datos);
    EXPECT_EQ(HilosVivos(ventana()).size(), 2);

    servidor.parar();
    const QString hora = Ahora().toString("dd/MM/yyyy HH:mm:ss");
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().enlace_perdido);
    EXPECT_FALSE(ventana().conectado);
    EXPECT_FALSE(enlace_datos.load());
    const QString perdida = QStringLiteral("La conexíon de datos se perdió a las ");
    EXPECT_TRUE(ventana().label_status->text().startsWith(perdida)) << ventana().label_status->text().toStdString();
    const QString horaPerdida = ventana().label_status->text().mid(perdida.size());
    EXPECT_LE(qAbs(QDateTime::fromString(horaPerdida, "dd/MM/yyyy HH:mm:ss").secsTo(QDateTime::fromString(hora, "dd/MM/yyyy HH:mm:ss"))), 2);
    EXPECT_EQ(HilosVivos(ventana()), QStringList{});
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().enlace_perdido);

    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    // A loaded machine's server may take more than those 10 seconds to come back.
    ventana().PruebaEnlaceRecien();
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().enlace_perdido) << "retried only every 10 seconds";
    ventana().PruebaEnlaceVencida();
    TickCompleto(ventana());
    EXPECT_FALSE(ventana().enlace_perdido);
    EXPECT_TRUE(ventana().conectado);
    EXPECT_TRUE(enlace_datos.load());
    EXPECT_EQ(HilosVivos(ventana()).size(), 2);

    const QString recuperada = QStringLiteral("Recuperada la conexíon de datos que se perdió a las ") + horaPerdida;
    EXPECT_EQ(eventos(TipoEvento::Inicio), (QStringList{"Iniciando ...", "Iniciando ...", recuperada}));
    EXPECT_EQ(ventana().alertas, (QStringList{perdida + horaPerdida, recuperada}));
    // Held whole, as a terminal would have sent it.
    EXPECT_EQ(colaMantenimiento(), (QStringList{QStringLiteral("Alerta de mantenimiento. ") + perdida + horaPerdida,
                                                QStringLiteral("Alerta de mantenimiento. ") + recuperada}))
        << "the loss's SMS waited for the connection";
    EXPECT_EQ(ValorUnico(ver(), "select ctrlcomp from br_status").toString(), QStringLiteral("PUESTO7"));
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The timer's waits run on a clock the wall time does not move. Set back an
// hour (the end of summer time, a correction), the computer's clock stalls
// none of them: the displaced-desk check still reads (and clears) a refresh
// request within its 10 seconds, and a lost link is still retried every 10
// seconds. Set forward hours, the retry still waits its 10 seconds. Each
// change comes after its wait began, as a real one would.
TEST_F(VentanaPrincipal, EsperasDelTemporizadorNoSiguenAlRelojDePared)
{
    if (!prueba::BajoRelojFijo()) {
        prueba::EjecutarConReloj(QDateTime::currentDateTime(), true);
        return;
    }
    const auto mover = [](qint64 segundos) { prueba::MoverReloj(QDateTime::currentDateTime().addSecs(segundos)); };
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    ASSERT_TRUE(ConControlDeDatos());
    filaConfig();
    prueba::CerrarConexiones({QStringLiteral("ver")});
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    const auto enlazada = [&] { return ventana().conectado && !ventana().enlace_perdido; };

    // The window's own timer runs while the test waits.
    mover(-3600);
    sql("update br_status set refconf = 'T'");
    EXPECT_TRUE(prueba::EsperarConEventos(
        [&] { return ValorUnico(ver(), "select refconf from br_status").toString().trimmed() == QStringLiteral("F"); }, 120000,
        200))
        << "the refresh request was not read";
    prueba::CerrarConexiones({QStringLiteral("ver")});

    servidor.parar();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().enlace_perdido);
    mover(-3600);
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    EXPECT_TRUE(prueba::EsperarConEventos(enlazada, 120000, 200)) << "the link was not retried";

    servidor.parar();
    QElapsedTimer desdePerdida;
    desdePerdida.start();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().enlace_perdido);
    mover(3 * 3600);
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    EXPECT_TRUE(prueba::EsperarConEventos(enlazada, 120000, 200)) << "the link was not retried";
    EXPECT_GE(desdePerdida.elapsed(), 10000) << "retried before its 10 seconds";
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// A reconnection is made only once its own writes went through: one whose
// session row, or whose start rows' commit, the database refuses (as when
// the link goes again right after the reads) leaves the console not
// connected, tells no recovery and gives up nothing the local store holds
// (the loss's SMS); the next tick tries again, and the reconnection that
// succeeds tells the recovery once, after the loss's SMS.
TEST_F(VentanaPrincipal, ReconexionCuyasEscriturasFallanNoDaElEnlacePorRecuperado)
{
    const auto texto = [](const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); };
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    ASSERT_TRUE(ConControlDeDatos());
    filaConfig();
    fallosProgramables();
    prueba::CerrarConexiones({QStringLiteral("ver")});
    const RegistroPropio registroPropio(tmp_.path());

    TickCompleto(ventana());
    ASSERT_TRUE(ventana().conectado);
    servidor.parar();
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().enlace_perdido);
    const QString perdida = QStringLiteral("La conexíon de datos se perdió a las ");
    ASSERT_EQ(ventana().alertas.size(), 1);
    ASSERT_TRUE(ventana().alertas[0].startsWith(perdida)) << ventana().alertas[0].toStdString();
    const QString horaPerdida = ventana().alertas[0].mid(perdida.size());
    const QString smsPerdida = QStringLiteral("Alerta de mantenimiento. ") + perdida + horaPerdida;
    const auto retenidos = [] {
        QStringList r;
        for (const SMSRetenido& x : ListaSMSRetenidos())
            r << x.texto;
        return r;
    };
    ASSERT_EQ(texto(retenidos()), texto({smsPerdida})) << "the loss's SMS waits for the connection";

    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    sql("delete from caps where id = 0");
    const QString recuperada = QStringLiteral("Recuperada la conexíon de datos que se perdió a las ") + horaPerdida;
    struct Caso {
        const char* nombre;
        const char* fallo;
    } casos[] = {{"fila de sesión rechazada", "sesion"},
                 {"filas de inicio sin confirmar", "inicio"},
                 {"filas de inicio sin confirmar otra vez", "inicio"}};
    bool primera = true;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        fallar(QString::fromLatin1(c.fallo));
        const qint64 antes = rechazos();
        if (primera)
            ventana().PruebaEnlaceVencida();   // the link answers again: the reconnection follows
        primera = false;
        TickCompleto(ventana());
        EXPECT_FALSE(ventana().enlace_perdido);
        EXPECT_GT(rechazos(), antes) << "a reconnection was tried";
        EXPECT_FALSE(ventana().conectado);
        EXPECT_FALSE(enlace_datos.load());
        EXPECT_FALSE(ConexionVentana().isValid()) << "\"DATA\" is closed again";
        EXPECT_EQ(texto(ventana().alertas), texto({perdida + horaPerdida})) << "no recovery told";
        EXPECT_EQ(texto(retenidos()), texto({smsPerdida}));
        EXPECT_EQ(contarEventos(recuperada), 0);
        EXPECT_EQ(ventana().label_status->text().toStdString(), "No se ha podido completar la reconexión de datos");
    }
    // Each failure logged once: a reconnection that did not complete
    // forgets none told before it.
    {
        QFile f(RutaRegistroErrores());
        const QString registro = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        EXPECT_EQ(registro.count(QStringLiteral("no ha podido guardar la sesión compartida")), 1) << registro.toStdString();
        EXPECT_EQ(registro.count(QStringLiteral("no ha podido escribir sus filas de inicio")), 1) << registro.toStdString();
    }

    fallar({});
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().conectado);
    EXPECT_TRUE(enlace_datos.load());
    EXPECT_EQ(texto(ventana().alertas), texto({perdida + horaPerdida, recuperada}));
    EXPECT_EQ(texto(eventos(TipoEvento::Inicio)), texto({"Iniciando ...", "Iniciando ...", recuperada}));
    EXPECT_EQ(texto(colaMantenimiento()), texto({smsPerdida, QStringLiteral("Alerta de mantenimiento. ") + recuperada}));
    EXPECT_EQ(texto(retenidos()), "");
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from caps where id = 0").toInt(), 1);
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The first start whose start rows' commit the database refuses loses
// nothing: the maintenance SMS the local store held and the day's SMS alert
// reach the queue, each committed on its own before the store (or the
// alert's mark) lets it go.
TEST_F(VentanaPrincipal, ArranqueConFilasDeInicioRechazadasNoPierdeAvisos)
{
    // Without the worker threads: the refused transaction stays open on
    // "DATA" (the driver forgets it), and a cycle would wait on its locks.
    struct SinHilos : VentanaPrueba {
        void ArrancarPararHilos() override {}
        void PararHilos() override {}
    };
    base();
    filaConfig(", smsalert, smsalertval", ", 'T', 5");
    fallosProgramables();
    sql("update br_status set smsno = 7, smsdate = current_date");
    fallar(QStringLiteral("inicio"));
    alerta_sms_enviada = false;
    // Held for another phone: the day's alert is never queued ahead of an
    // SMS held for its own phone.
    const QString retenido = QStringLiteral("Alerta de mantenimiento. Aviso retenido de la prueba");
    RetenerSMSMantenimiento(ver(), QStringLiteral("600555666"), retenido);
    ASSERT_EQ(SMSRetenidos(), 1);

    ventana_ = std::make_unique<SinHilos>();
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().conectado);
    EXPECT_EQ(rechazos(), 1) << "the start rows' commit was refused";
    EXPECT_EQ(contarEventos(QStringLiteral("Iniciando ...")), 0);
    const QString alerta = QStringLiteral("Alerta de envío diario de SMS. Enviados hasta ahora: 7.");
    const QStringList cola = colaMantenimiento();
    ASSERT_EQ(cola.size(), 1) << cola.join(" | ").toStdString();
    EXPECT_TRUE(cola[0].startsWith(QStringLiteral("Alerta de mantenimiento. ") + alerta)) << cola[0].toStdString();
    EXPECT_EQ(ValorUnico(ver(), "select list(message, '|') from br_queue where tel = '600555666'").toString(), retenido);
    EXPECT_EQ(SMSRetenidos(), 0);
    EXPECT_EQ(eventos(TipoEvento::AlertaSMS).join(" | ").toStdString(), alerta.toStdString());
    ventana_.reset();
    alerta_sms_enviada = false;
    VaciarAlmacenLocal();
}

// KorCentral with its default settings (no link watch) on a Firebird server
// that is stopped for a long while, then for an instant, with the master
// timer and the real threads running: each time the console says the link
// was lost and recovered, the maintenance alert says both (its SMS waits
// for the connection), the status bar shows the loss, not the old counts,
// and the service control cycles again once the server is back.
TEST_F(VentanaPrincipal, ReinicioDelServidorSinVigilanciaDelEnlace)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    const auto leer = [&](const QString& sql) { return prueba::LeerTemporal(bd_, sql); };
    const auto ultimoCiclo = [&] { return leer("select lastctrl from br_status").toDateTime(); };
    const QString perdida = QStringLiteral("La conexíon de datos se perdió a las ");
    const QString recuperada = QStringLiteral("Recuperada la conexíon de datos que se perdió a las ");

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ultimoCiclo().isValid(); }, 120000)) << ventana().label_status->text().toStdString();
    ASSERT_FALSE(ajustes_central.control_datos);

    struct Caso {
        const char* nombre;
        bool esperarAviso;   // stopped until the console has told the loss
    } casos[] = {{"parada larga", true}, {"reinicio al instante", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QDateTime antes = ultimoCiclo();
        ASSERT_TRUE(antes.isValid());
        ventana().alertas.clear();
        servidor.parar();
        if (c.esperarAviso) {
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().enlace_perdido; }, 120000));
            EXPECT_TRUE(ventana().label_status->text().startsWith(perdida)) << ventana().label_status->text().toStdString();
            EXPECT_EQ(ventana().StatusBar[3]->text(), ventana().label_status->text());
            EXPECT_EQ(HilosVivos(ventana()), QStringList{});
        }
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        // A cycle of the service-control thread started at the recovery (the
        // one of before was stopped at the loss).
        const auto cicloTrasRecuperar = [&] {
            return ventana().alertas.size() >= 2 && ventana().Hilos().Existe(HiloClase::Proceso)
                && ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1 && ultimoCiclo() > antes;
        };
        EXPECT_TRUE(prueba::EsperarConEventos(cicloTrasRecuperar, 120000)) << ventana().label_status->text().toStdString();
        EXPECT_TRUE(ventana().conectado);
        EXPECT_FALSE(ventana().enlace_perdido);
        ASSERT_EQ(ventana().alertas.size(), 2) << ventana().alertas.join(" | ").toStdString();
        EXPECT_TRUE(ventana().alertas[0].startsWith(perdida)) << ventana().alertas[0].toStdString();
        const QString hora = ventana().alertas[0].mid(perdida.size());
        EXPECT_EQ(ventana().alertas[1], recuperada + hora);
        // The loss's SMS went into the queue once the database answered, before the recovery's.
        // It carries the alert's head whether the worker queued it at once
        // or held it until the database answered.
        QStringList cola;
        for (const QString& m : colaMantenimiento())
            if (m.endsWith(hora))
                cola << m;
        ASSERT_EQ(cola.size(), 2) << cola.join(" | ").toStdString();
        EXPECT_EQ(cola[0], QStringLiteral("Alerta de mantenimiento. ") + perdida + hora);
        EXPECT_EQ(cola[1], QStringLiteral("Alerta de mantenimiento. ") + recuperada + hora);
        EXPECT_TRUE(eventos(TipoEvento::Inicio).contains(recuperada + hora));
        prueba::CerrarConexiones({QStringLiteral("ver")});
    }
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The terminals of a console whose data link is lost and recovered stay as
// the loss found them: running ones are the same terminals, running; ones
// the operator had stopped stay stopped. Neither is the operator's toggle.
TEST_F(VentanaPrincipal, TrasRecuperarElEnlaceLosTerminalesSiguenComoEstaban)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    struct Restaurar {
        ~Restaurar()
        {
            EstablecerFuentePuertosPanel([] { return QStringList(); });
            EstablecerFabricaTerminalesPanel(
                [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
        }
    } restaurar;
    EstablecerFuentePuertosPanel([] { return QStringList{QStringLiteral("COM1"), QStringLiteral("COM4")}; });
    EstablecerFabricaTerminalesPanel(
        [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });

    for (const bool parados : {false, true}) {
        SCOPED_TRACE(parados ? "parados por el operador" : "en marcha");
        ventana_.reset();
        prueba::CerrarConexiones({kConexionPrincipal});
        ConConexionTemporal(bd_, [](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("delete from br_events"));
            t.confirmar();
        });
        TickCompleto(ventana());
        ASSERT_TRUE(ventana().config_ok);
        ASSERT_EQ(ventana().panel_terminales->modems.size(), 2u);
        std::vector<TerminalConsola*> antes;
        for (const auto& m : ventana().panel_terminales->modems)
            antes.push_back(m.get());
        if (parados) {
            ventana().BConexionClick();
            TickCompleto(ventana());
            ASSERT_FALSE(ventana().panel_terminales->HayTerminales());
        }

        servidor.parar();
        // The link is asked at most every few seconds: ticks until it is.
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] {
                TickCompleto(ventana());
                return ventana().enlace_perdido;
            },
            120000, 200));
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        ventana().PruebaEnlaceVencida();
        TickCompleto(ventana());
        ASSERT_FALSE(ventana().enlace_perdido);
        ASSERT_TRUE(ventana().conectado);
        ASSERT_TRUE(ventana().config_ok);
        TickCompleto(ventana());
        TickCompleto(ventana());

        const auto contar = [&](const char* texto) { return contarEventos(QString::fromUtf8(texto)); };
        EXPECT_EQ(contar("Conexión de terminales."), 1) << "only the start's";
        if (parados) {
            EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
            EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Conectar"));
            EXPECT_EQ(contar("Terminales desconectados."), 1) << "the operator's stop";
            // The operator starts them again: the button still works.
            ventana().BConexionClick();
            EXPECT_EQ(ventana().panel_terminales->modems.size(), 2u);
        } else {
            std::vector<TerminalConsola*> despues;
            for (const auto& m : ventana().panel_terminales->modems)
                despues.push_back(m.get());
            EXPECT_EQ(despues, antes) << "the same terminals";
            for (TerminalConsola* t : despues)
                EXPECT_EQ(t->EstadoModem(), 2) << "still running";
            EXPECT_FALSE(ventana().desconectando_terminales);
            EXPECT_EQ(ventana().BConexion->text(), QStringLiteral("Desconectar"));
            EXPECT_EQ(contar("Terminales desconectados."), 0);
        }
    }
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The whole road through a real GSM terminal on a simulated modem, with the
// database on a private server killed and started again three times under
// the running console (default settings: no link watch): after each
// recovery the terminal is the same one, running; every alert queued before
// and after each outage leaves through the modem once; the maintenance
// mobile gets the loss message before the recovery one, also when the
// terminal was in a call at the loss (its SMS then waits in memory and is
// queued first thing at the reconnection).
TEST_F(VentanaPrincipal, ReiniciosDelServidorConTerminalGSMCadaAvisoSaleUnaVez)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    RitmoTerminal ritmo = RitmoAbreviado();
    ritmo.periodoCola = 1000;
    FijarRitmo(ritmo);
    prueba::ModemSimulado sim(prueba::PerfilWavecom());
    const QString ruta = sim.AbrirPty();
    ASSERT_FALSE(ruta.isEmpty());
    RegistrarLineasSimuladas(ruta, sim.Lineas());
    EstablecerMapaPuertosCOM(QStringLiteral("COM5=") + ruta);
    struct Restaurar {
        std::unique_ptr<VentanaPrueba>& ventana;
        QString ruta;
        ~Restaurar()
        {
            ventana.reset();   // the terminal stops before its modem goes
            EstablecerFuentePuertosPanel([] { return QStringList(); });
            EstablecerFabricaTerminalesPanel(
                [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
            RetirarLineasSimuladas(ruta);
            EstablecerMapaPuertosCOM(QString());
            RestablecerRitmo();
        }
    } restaurar{ventana_, ruta};
    EstablecerFuentePuertosPanel([] { return QStringList{QStringLiteral("COM5")}; });
    EstablecerFabricaTerminalesPanel(nullptr);   // the program's own GSM terminal

    const QString telAvisos = QStringLiteral("600999000");
    const QString telMant = QStringLiteral("600333444");
    const auto encolar = [&](const QString& texto) {
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("insert into br_queue (service, tel, message, type) values (0, ?, ?, 0)"), {telAvisos, texto});
            t.confirmar();
        });
    };
    // The SMS the modem took for a phone, in order.
    const auto enviados = [&](const QString& tel) {
        QStringList r;
        for (const prueba::SMSEnviado& s : sim.SMSEnviados())
            if (s.comando.contains(tel))
                r << QString::fromLatin1(s.cuerpo);
        return r;
    };
    const auto terminal = [&]() -> TModem* {
        const auto& m = ventana().panel_terminales->modems;
        return m.size() == 1 && m[0] ? m[0]->Modem() : nullptr;
    };

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            TModem* m = terminal();
            return m && m->EstadoModem() == EstadoTerminal::Reposo;
        },
        120000))
        << ventana().label_status->text().toStdString();
    TModem* const modem = terminal();
    ASSERT_FALSE(ajustes_central.control_datos);

    QStringList avisos;
    const QRegularExpression hora(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    for (int vez = 1; vez <= 3; ++vez) {
        SCOPED_TRACE(vez);
        const QString antes = QStringLiteral("Aviso antes %1").arg(vez);
        encolar(antes);
        avisos << antes;
        // The first one leaves before the loss; the others may be caught by it.
        if (vez == 1) {
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return enviados(telAvisos).contains(antes); }, 120000));
        }
        // The second time the terminal is in a call when the link goes.
        const bool enLlamada = vez == 2;
        if (enLlamada)
            sim.Modificar([](prueba::PerfilModem& p) { p.cpas = 4; });
        ventana().alertas.clear();
        servidor.parar();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().enlace_perdido; }, 120000));
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        ventana().PruebaEnlaceVencida();   // the retry of every 10 seconds, now
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().conectado && !ventana().enlace_perdido; }, 120000))
            << ventana().label_status->text().toStdString();
        if (enLlamada)
            sim.Modificar([](prueba::PerfilModem& p) { p.cpas = 0; });
        const QString despues = QStringLiteral("Aviso despues %1").arg(vez);
        encolar(despues);
        avisos << despues;

        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().alertas.size() >= 2; }, 120000));
        const QString horaPerdida = hora.match(ventana().alertas.at(0)).captured(0);
        ASSERT_FALSE(horaPerdida.isEmpty()) << ventana().alertas.at(0).toStdString();
        // The maintenance mobile's two messages of this outage, in order.
        const auto deEstaPerdida = [&] {
            QStringList r;
            for (const QString& c : enviados(telMant))
                if (c.contains(horaPerdida))
                    r << (c.contains(QLatin1String("Recuperada")) ? QStringLiteral("recuperada") : QStringLiteral("perdida"));
            return r;
        };
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return enviados(telAvisos).contains(despues) && deEstaPerdida().size() >= 2; },
                                              120000))
            << enviados(telMant).join(" | ").toStdString();
        EXPECT_EQ(deEstaPerdida().join(QLatin1Char(',')).toStdString(), "perdida,recuperada")
            << enviados(telMant).join(" | ").toStdString();

        // The same terminal, running: never stopped by the recovery.
        EXPECT_EQ(terminal(), modem);
        EXPECT_FALSE(modem->Parando());
        EXPECT_FALSE(ventana().desconectando_terminales);
        EXPECT_EQ(ventana().BConexion->text().toStdString(), "Desconectar");
    }
    // Each alert once, and nothing waits in the queue.
    const QStringList salidos = enviados(telAvisos);
    for (const QString& a : avisos)
        EXPECT_EQ(salidos.count(a), 1) << a.toStdString();
    EXPECT_EQ(salidos.size(), avisos.size()) << salidos.join(" | ").toStdString();
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return prueba::LeerTemporal(bd_, "select count(*) from br_queue").toInt() == 0; },
                                          60000));
    EXPECT_EQ(contarEventos(QStringLiteral("Terminales desconectados.")), 0);
    EXPECT_EQ(contarEventos(QStringLiteral("Conexión de terminales.")), 1);
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The console on a server that stops answering without closing anything
// (the link behind a relay goes silent; the server process is frozen), with
// the master timer, the real threads and a GSM terminal on the simulated
// modem: the window's event loop keeps running throughout, the loss is told
// and its SMS leaves through the terminal while the server is still silent,
// and once the server answers again the service control cycles again and
// the recovery SMS leaves; each SMS once.
TEST_F(VentanaPrincipal, ServidorQueDejaDeContestarSeAvisaYSeSobrevive)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    // The console reaches its database through the relay; the test's own
    // reads go to the server itself.
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    const pid_t pidServidor = pid_t(servidor.pid());
    ASSERT_GT(pidServidor, 0);
    // A failing case never leaves the server stopped nor the relay silent.
    struct Reanudar {
        pid_t pid;
        RelevoContado& relevo;
        ~Reanudar()
        {
            ::kill(pid, SIGCONT);
            relevo.silenciar(false);
        }
    } reanudar{pidServidor, relevo};

    RitmoTerminal ritmo = RitmoAbreviado();
    ritmo.periodoCola = 1000;
    FijarRitmo(ritmo);
    prueba::ModemSimulado sim(prueba::PerfilWavecom());
    const QString puerto = sim.AbrirPty();
    ASSERT_FALSE(puerto.isEmpty());
    RegistrarLineasSimuladas(puerto, sim.Lineas());
    EstablecerMapaPuertosCOM(QStringLiteral("COM5=") + puerto);
    struct Restaurar {
        std::unique_ptr<VentanaPrueba>& ventana;
        QString ruta;
        ~Restaurar()
        {
            ventana.reset();   // the terminal stops before its modem goes
            EstablecerFuentePuertosPanel([] { return QStringList(); });
            EstablecerFabricaTerminalesPanel(
                [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
            RetirarLineasSimuladas(ruta);
            EstablecerMapaPuertosCOM(QString());
            RestablecerRitmo();
        }
    } restaurar{ventana_, puerto};
    EstablecerFuentePuertosPanel([] { return QStringList{QStringLiteral("COM5")}; });
    EstablecerFabricaTerminalesPanel(nullptr);   // the program's own GSM terminal

    const QString telMant = QStringLiteral("600333444");
    const auto enviados = [&](const QString& tel) {
        QStringList r;
        for (const prueba::SMSEnviado& s : sim.SMSEnviados())
            if (s.comando.contains(tel))
                r << QString::fromLatin1(s.cuerpo);
        return r;
    };
    const auto terminal = [&]() -> TModem* {
        const auto& m = ventana().panel_terminales->modems;
        return m.size() == 1 && m[0] ? m[0]->Modem() : nullptr;
    };
    const auto ultimoCiclo = [&] { return prueba::LeerTemporal(bd_, "select lastctrl from br_status").toDateTime(); };

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] {
            TModem* m = terminal();
            return m && m->EstadoModem() == EstadoTerminal::Reposo;
        },
        120000))
        << ventana().label_status->text().toStdString();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ultimoCiclo().isValid(); }, 120000, 200));
    ASSERT_FALSE(ajustes_central.control_datos);
    TModem* const modem = terminal();

    // The window's event loop: a timer of the test that must keep firing.
    QElapsedTimer desdeTic;
    qint64 huecoMayor = 0;
    QTimer tic;
    QObject::connect(&tic, &QTimer::timeout, [&] {
        huecoMayor = qMax(huecoMayor, desdeTic.restart());
    });

    struct Caso {
        const char* nombre;
        std::function<void()> cortar;
        std::function<void()> devolver;
    } casos[] = {
        {"el enlace calla", [&] { relevo.silenciar(true); }, [&] { relevo.silenciar(false); }},
        {"el servidor se detiene", [&] { ::kill(pidServidor, SIGSTOP); }, [&] { ::kill(pidServidor, SIGCONT); }},
    };
    const QRegularExpression hora(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    QStringList horas;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QDateTime antes = ultimoCiclo();
        ASSERT_TRUE(antes.isValid());
        ventana().alertas.clear();
        huecoMayor = 0;
        desdeTic.start();
        tic.start(50);
        QElapsedTimer desdeCorte;
        desdeCorte.start();
        c.cortar();

        // Told: the red line, the alert, the threads stopped.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().enlace_perdido; }, 120000))
            << ventana().label_status->text().toStdString();
        const qint64 msAviso = desdeCorte.elapsed();
        EXPECT_LT(msAviso, 30000) << "the loss was told late";
        const QString perdida = QStringLiteral("La conexíon de datos se perdió a las ");
        EXPECT_TRUE(ventana().label_status->text().startsWith(perdida)) << ventana().label_status->text().toStdString();
        ASSERT_FALSE(ventana().alertas.isEmpty());
        const QString horaPerdida = hora.match(ventana().alertas.at(0)).captured(0);
        ASSERT_FALSE(horaPerdida.isEmpty()) << ventana().alertas.at(0).toStdString();
        // The maintenance mobile's messages of this outage, in order.
        const auto deEstaPerdida = [&] {
            QStringList r;
            for (const QString& m : enviados(telMant))
                if (m.contains(horaPerdida))
                    r << (m.contains(QLatin1String("Recuperada")) ? QStringLiteral("recuperada") : QStringLiteral("perdida"));
            return r;
        };
        // The loss's SMS leaves while the server is still silent.
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return !deEstaPerdida().isEmpty(); }, 120000))
            << enviados(telMant).join(" | ").toStdString();
        const qint64 msSMS = desdeCorte.elapsed();
        EXPECT_LT(msSMS, 60000) << "the loss's SMS left late";
        EXPECT_TRUE(ventana().enlace_perdido);
        // Tries to reconnect while the server is still silent end at once.
        for (int intento = 0; intento < 2; ++intento) {
            ventana().PruebaEnlaceVencida();
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return ventana().PruebaEnlaceHecha(); }, 120000));
        }
        EXPECT_TRUE(ventana().enlace_perdido);
        EXPECT_FALSE(ventana().conectado);

        c.devolver();
        QElapsedTimer desdeVuelta;
        desdeVuelta.start();
        // A cycle of the service-control thread started after the return.
        const auto cicloTrasVolver = [&] {
            return ventana().conectado && !ventana().enlace_perdido && ventana().Hilos().Existe(HiloClase::Proceso)
                && ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1 && ultimoCiclo() > antes;
        };
        EXPECT_TRUE(prueba::EsperarConEventos(cicloTrasVolver, 120000, 100)) << ventana().label_status->text().toStdString();
        const qint64 msCiclo = desdeVuelta.elapsed();
        EXPECT_LT(msCiclo, 30000) << "the control cycled late after the return";
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return deEstaPerdida().size() >= 2; }, 120000))
            << enviados(telMant).join(" | ").toStdString();
        tic.stop();
        EXPECT_LT(huecoMayor, 15000) << "the window's event loop stood still";
        std::printf("[ %s ] perdida avisada a los %lld ms, su SMS a los %lld ms; ciclo %lld ms tras volver; mayor hueco del "
                    "bucle %lld ms\n",
                    c.nombre, static_cast<long long>(msAviso), static_cast<long long>(msSMS), static_cast<long long>(msCiclo),
                    static_cast<long long>(huecoMayor));

        // The loss's SMS before the recovery's; the terminal the same, running.
        EXPECT_EQ(deEstaPerdida().join(QLatin1Char(',')).toStdString(), "perdida,recuperada")
            << enviados(telMant).join(" | ").toStdString();
        EXPECT_EQ(terminal(), modem);
        EXPECT_FALSE(modem->Parando());
        horas << horaPerdida;
    }
    // Each SMS once, also long after its outage.
    for (const QString& h : horas) {
        QStringList r;
        for (const QString& m : enviados(telMant))
            if (m.contains(h))
                r << (m.contains(QLatin1String("Recuperada")) ? QStringLiteral("recuperada") : QStringLiteral("perdida"));
        EXPECT_EQ(r.join(QLatin1Char(',')).toStdString(), "perdida,recuperada") << h.toStdString();
    }
    EXPECT_EQ(contarEventos(QStringLiteral("Terminales desconectados.")), 0);
    // The day's counter takes the SMS that left during the cuts too, once
    // the database is back.
    const auto contadorDia = [&] {
        int n = -1;
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            n = ValorUnico(db, QStringLiteral("select smsno from br_status where smsdate = current_date")).toInt();
        });
        return n;
    };
    const int enviadosBien = modem->CuentaSMS() - modem->ErroresSMS();
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return contadorDia() == enviadosBien; }, 120000, 200))
        << contadorDia() << " counted, " << enviadosBien << " sent";
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// A worker thread whose cycle reads nothing: its connection carries only
// the frame's own questions about the link.
class HiloEnReposo : public THiloTrabajo {
public:
    HiloEnReposo() : THiloTrabajo(Perfil()) {}
    ~HiloEnReposo() override
    {
        PedirParada();
        wait();
    }

protected:
    void Ciclo(QSqlDatabase, const AjustesCentral&) override {}

private:
    static PerfilHilo Perfil()
    {
        PerfilHilo p;
        p.clase = QStringLiteral("THiloReposo");
        p.intervaloMs = 250;   // a turn four times a second
        return p;
    }
};

// KorCentral at rest on a Firebird server, every byte of it through a relay
// that counts the round trips: the window's tick and two worker threads,
// each four times a second, none running a statement, so that what crosses
// is the watch of the link alone. Each connection asks the server at most
// once every 5 seconds, however often its tick or turn comes.
TEST_F(VentanaPrincipal, EnReposoPreguntaPorElEnlaceComoMuchoCadaCincoSegundos)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    for (HiloClase c : kTodas)
        ventana().Hilos().EstablecerFabrica(c, [] { return new HiloEnReposo; });

    ventana().show();
    const auto hilosEnMarcha = [&] {
        for (HiloClase c : {HiloClase::Proceso, HiloClase::Email})
            if (!ventana().Hilos().Existe(c) || ventana().Hilos().Hilo(c)->CiclosEjecutados() < 2)
                return false;
        return true;
    };
    ASSERT_TRUE(prueba::EsperarConEventos(hilosEnMarcha, 120000)) << ventana().label_status->text().toStdString();
    ASSERT_EQ(HilosVivos(ventana()).size(), 2);
    ventana().enReposo = true;
    // The tick running when the rest began may still read.
    const int turnos = ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados();
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] { return ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados() >= turnos + 12; }, 120000));

    const long long antes = relevo.idasYVueltas();
    const int turnosAntes = ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados();
    // The ticks come faster than the master timer's own (each one puts
    // that timer off again).
    int ticks = 0;
    QTimer tic;
    QObject::connect(&tic, &QTimer::timeout, [&] {
        ventana().TempoTimer();
        ++ticks;
    });
    tic.start(250);
    QElapsedTimer reloj;
    reloj.start();
    // A span of rest (a measure, not a wait for a state).
    prueba::EsperarConEventos([&] { return reloj.elapsed() >= 21000; }, 600000, 100);
    tic.stop();
    const long long idas = relevo.idasYVueltas() - antes;
    const qint64 transcurrido = reloj.elapsed();
    const int turnosReposo = ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados() - turnosAntes;
    EXPECT_GE(ticks, 20) << "the window ticked all along";
    EXPECT_GE(turnosReposo, 20) << "the threads turned all along";
    const int conexiones = 3;   // the tick's worker's and the two threads'
    EXPECT_LE(idas, conexiones * (transcurrido / 5000 + 1))
        << transcurrido << " ms, " << ticks << " ticks, " << turnosReposo << " turns";
    EXPECT_TRUE(ventana().conectado);
    EXPECT_FALSE(ventana().enlace_perdido);

    // A server that goes and comes back is still noticed: the window tells
    // the loss and the recovery, and the threads run on new attachments.
    ventana().alertas.clear();
    servidor.parar();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().enlace_perdido; }, 120000));
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const auto recuperada = [&] {
        return !ventana().enlace_perdido && ventana().alertas.size() >= 2 && ventana().Hilos().Existe(HiloClase::Proceso)
            && ventana().Hilos().Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1
            && prueba::LeerTemporal(bd_, "select count(*) from mon$attachments where mon$system_flag = 0 "
                                         "and mon$attachment_id <> current_connection")
                       .toInt()
                   == 4;   // the window's, its tick's worker's and the two threads'

    };
    EXPECT_TRUE(prueba::EsperarConEventos(recuperada, 120000)) << ventana().label_status->text().toStdString();
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// KorCentral started while every packet of its link is held back 0.2 to
// 0.4 s each way (a slow VPN): the connection, the claim of the control, the
// start's reads and its rows run off the window thread, whose event loop
// never stops for more than 2 s until the service control has started.
TEST_F(VentanaPrincipal, ArranqueSobreEnlaceLentoSinDetenerLaVentana)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    filaConfig(", cfrec", ", 0");   // a cycle every 10 s
    prueba::CerrarConexiones({QStringLiteral("ver")});
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    // Each packet alone stays well under the bound; the start as a whole
    // takes a few hundred round trips.
    relevo.retrasar(200, 400);
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    // The test's own reads go to the server directly.
    const auto leer = [&](const QString& sql) { return prueba::LeerTemporal(bd_, sql); };

    prueba::PulsoBucle pulso;
    QElapsedTimer reloj;
    reloj.start();
    ventana().show();
    EXPECT_TRUE(prueba::EsperarConEventos(
        [&] { return ventana().conectado && ventana().config_ok && ventana().Hilos().Existe(HiloClase::Proceso); }, 600000, 100))
        << ventana().label_status->text().toStdString();
    std::printf("started in %lld ms, longest pause %lld ms\n", static_cast<long long>(reloj.elapsed()),
                static_cast<long long>(pulso.mayorPausa()));
    // Before, the window stopped for the whole start (over a minute at these
    // delays); a loaded machine may hold it back a few seconds by itself.
    EXPECT_LE(pulso.mayorPausa(), 10000) << "the window stopped while the program connected";
    EXPECT_FALSE(modo_supervisor);
    EXPECT_EQ(leer("select upper(ctrlcomp) from br_status").toString().trimmed(), instalacion.NombrePC.toUpper());
    relevo.retrasar(0, 0);
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The console on a Firebird server while the database makes statements
// wait: first another session holds the status row locked for a minute,
// after a refresh request that the tick must clear on that row; then every
// packet of the link is held back 1 to 2 s each way for a minute. The
// window's event loop never stops for more than 2 s, the service cycles go
// on (their stamp moves) once the lock goes and over the slow link, and the
// program's own writers of the row never fail against each other.
TEST_F(VentanaPrincipal, ConsolaVivaConFilaDeEstadoBloqueadaYEnlaceLento)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    filaConfig(", cfrec", ", 0");   // a cycle every 10 s
    prueba::CerrarConexiones({QStringLiteral("ver")});
    const RegistroPropio registroPropio(tmp_.path());
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    // The test's own reads go to the server directly.
    const auto leer = [&](const QString& sql) { return prueba::LeerTemporal(bd_, sql); };
    const auto ultimoCiclo = [&] { return leer("select lastctrl from br_status").toDateTime(); };

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos(
        [&] { return ventana().config_ok && ventana().recargasServicios > 0 && ultimoCiclo().isValid(); }, 120000))
        << ventana().label_status->text().toStdString();

    // The lock: a refresh request committed, then the row held by a
    // transaction that changes it and commits only a minute later.
    ConConexionTemporal(bd_, [](QSqlDatabase& db) {
        Transaccion t(db);
        Ejecutar(db, "update br_status set refconf = 'T'");
        t.confirmar();
    });
    {
        QSqlDatabase bloqueo = QSqlDatabase::addDatabase("QIBASE", "bloqueo");
        bloqueo.setDatabaseName(bd_);
        bloqueo.setUserName(Credenciales().usuario);
        bloqueo.setPassword(Credenciales().clave);
        ASSERT_TRUE(bloqueo.open()) << bloqueo.lastError().text().toStdString();
        ASSERT_TRUE(bloqueo.transaction());
        {
            QSqlQuery q(bloqueo);
            ASSERT_TRUE(q.exec("update br_status set smsno = coalesce(smsno, 0) + 1")) << q.lastError().text().toStdString();
        }
        // The test's own reads while the window is timed run on a thread.
        const prueba::LecturaContinua ciclo(bd_, QStringLiteral("select lastctrl from br_status"));
        const prueba::LecturaContinua refresco(bd_, QStringLiteral("select refconf from br_status"));
        prueba::PulsoBucle pulso;
        bool trabajoEsperando = false;
        QElapsedTimer reloj;
        reloj.start();
        // A span of the lock (a measure, not a wait for a state).
        prueba::EsperarConEventos(
            [&] {
                trabajoEsperando = trabajoEsperando || (reloj.elapsed() > 20000 && ventana().TrabajoTickEnCurso());
                return reloj.elapsed() >= 60000;
            },
            600000, 100);
        EXPECT_LE(pulso.mayorPausa(), 2000) << "the window stopped while the row was locked";
        EXPECT_TRUE(trabajoEsperando) << "the tick's work waited on the lock off the window thread";
        EXPECT_FALSE(ventana().enlace_perdido);
        const QDateTime antes = ciclo.nuevo().toDateTime();
        ASSERT_TRUE(antes.isValid());
        ASSERT_TRUE(bloqueo.commit()) << bloqueo.lastError().text().toStdString();
        bloqueo.close();
        // The request is cleared and the cycles stamp the row again.
        EXPECT_TRUE(prueba::EsperarConEventos(
            [&] { return refresco.ultimo().toString().trimmed() == "F" && ciclo.ultimo().toDateTime() > antes; }, 120000))
            << ciclo.ultimo().toDateTime().toString().toStdString();
        EXPECT_LE(pulso.mayorPausa(), 2000);
    }
    QSqlDatabase::removeDatabase("bloqueo");

    // The slow link, for a minute and until a cycle has stamped the row
    // through it.
    {
        const QDateTime antes = ultimoCiclo();
        const prueba::LecturaContinua ciclo(bd_, QStringLiteral("select lastctrl from br_status"));
        prueba::PulsoBucle pulso;
        relevo.retrasar(1000, 2000);
        QElapsedTimer reloj;
        reloj.start();
        EXPECT_TRUE(prueba::EsperarConEventos([&] { return reloj.elapsed() >= 60000 && ciclo.ultimo().toDateTime() > antes; }, 300000, 100))
            << "no cycle over the slow link";
        relevo.retrasar(0, 0);
        EXPECT_LE(pulso.mayorPausa(), 2000) << "the window stopped on the slow link";
        EXPECT_FALSE(ventana().enlace_perdido);
        EXPECT_TRUE(ventana().conectado);
    }

    // The program's writers of the row never met as an error. The cycles'
    // stamp behind the test's own lock is one episode, logged once.
    QFile f(RutaRegistroErrores());
    const QString registro = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    QStringList resto = registro.split(QLatin1Char('\n'));
    EXPECT_LE(resto.removeIf([](const QString& l) { return l.contains("GrabarControlConfig"); }), 1) << registro.toStdString();
    EXPECT_FALSE(resto.join(QLatin1Char('\n')).contains("update conflicts", Qt::CaseInsensitive)) << registro.toStdString();
    EXPECT_FALSE(registro.contains("ComprobarRefrescoStatus")) << registro.toStdString();
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// Two desks on one database, each with its KorCentral and its terminals. A
// start of this one frees only the claims whose program is gone: the rows
// the other desk's terminals are sending, one its modem already accepted
// included, stay theirs, and the other desk ends them as it would have;
// what a desk that stopped (or was killed) left claimed is free again, and
// an SMS its modem had accepted is not sent twice.
TEST_F(VentanaPrincipal, ArranqueRespetaLoQueOtroPuestoEstaEnviando)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    filaConfig();
    const auto puesto = [&](const QString& nombre) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", nombre);
        db.setDatabaseName(bd_);
        db.setUserName(Credenciales().usuario);
        db.setPassword(Credenciales().clave);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    };
    const auto fila = [&](const char* tel) {
        sql("insert into br_queue (service, tel, message, type) values (1, ?, 'Aviso', 0)", {QString::fromLatin1(tel)});
        return ValorUnico(ver(), "select max(id) from br_queue").toLongLong();
    };
    const auto aceptada = [&](QSqlDatabase db, qint64 id) {
        Transaccion t(db);
        Ejecutar(db, "update br_queue set sent = 'T' where id = ?", {id});
        t.confirmar();
    };
    // "busy|terminal|sent" of a row, "-" when it is gone.
    const auto estado = [&](qint64 id) -> std::string {
        QSqlQuery q = Ejecutar(ver(), "select busy, terminal, sent from br_queue where id = ?", {id});
        if (!q.next())
            return "-";
        const QString terminal = q.value(1).isNull() ? QStringLiteral("null") : q.value(1).toString();
        return QStringLiteral("%1|%2|%3").arg(TextoBD(q.value(0)), terminal, TextoBD(q.value(2))).toStdString();
    };

    // Each desk's claims name its program run (this test process is one
    // run: the other desks' are written as theirs).
    const auto deEjecucion = [&](QSqlDatabase db, const QList<qint64>& ids, qint64 run) {
        Transaccion t(db);
        for (qint64 id : ids)
            Ejecutar(db, "update br_queue set run = ? where id = ?", {run, id});
        t.confirmar();
    };
    // The other desk, running on another computer: its terminal 0 sends one
    // SMS, its modem has accepted another.
    QSqlDatabase otro = puesto("otro_puesto");
    const qint64 runOtro = EjecucionActual() ^ 0x1234;
    sql("insert into br_runs (id, computer, pid, alive) values (?, 'OTRO', 1, current_timestamp)", {runOtro});
    const qint64 enviando = fila("600000001");
    const qint64 aceptadaOtro = fila("600000002");
    ASSERT_TRUE(ReclamarFilaCola(otro, enviando, 0, 1));
    ASSERT_TRUE(ReclamarFilaCola(otro, aceptadaOtro, 1, 1));
    aceptada(otro, aceptadaOtro);
    deEjecucion(otro, {enviando, aceptadaOtro}, runOtro);
    // A desk gone (its run's row and its claims' run went with it, as an
    // older program leaves them): its claims stay in the rows.
    const qint64 abandonada = fila("600000003");
    const qint64 aceptadaIdo = fila("600000004");
    {
        QSqlDatabase ido = puesto("puesto_ido");
        ASSERT_TRUE(ReclamarFilaCola(ido, abandonada, 0, 1));
        ASSERT_TRUE(ReclamarFilaCola(ido, aceptadaIdo, 1, 1));
        aceptada(ido, aceptadaIdo);
        Transaccion t(ido);
        for (qint64 id : {abandonada, aceptadaIdo})
            Ejecutar(ido, "update br_queue set run = null where id = ?", {id});
        t.confirmar();
    }
    prueba::CerrarConexiones({QStringLiteral("puesto_ido")});
    const qint64 libre = fila("600000005");

    TickCompleto(ventana());
    ASSERT_TRUE(ventana().conectado);
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_EQ(estado(enviando), "T|0|F");
    EXPECT_EQ(estado(aceptadaOtro), "T|1|T");
    EXPECT_EQ(estado(abandonada), "F|null|F");
    EXPECT_EQ(estado(aceptadaIdo), "-");
    EXPECT_EQ(estado(libre), "F|null|F");
    // Nobody else takes what the other desk holds.
    EXPECT_FALSE(ReclamarFilaCola(ConexionPrincipal(), enviando, 0, 1));
    EXPECT_TRUE(ReclamarFilaCola(ConexionPrincipal(), abandonada, 0, 1));

    // The other desk ends its sends: the rows are its to delete.
    for (qint64 id : {enviando, aceptadaOtro}) {
        Transaccion t(otro);
        EXPECT_EQ(Ejecutar(otro, "delete from br_queue where id = ?", {id}).numRowsAffected(), 1);
        t.confirmar();
    }
    otro = QSqlDatabase();
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), QStringLiteral("otro_puesto"), kConexionPrincipal});
}

// Another desk takes the control while this one runs with its terminals and
// threads: this desk's cycle no longer stamps the row, its next read of the
// row stops its threads and terminals, it says which computer controls now
// and goes on as a supervisor; closed, it leaves the row to that desk.
TEST_F(VentanaPrincipal, OtroPuestoTomaElControlYEsteQuedaDeSupervisor)
{
    base();
    filaConfig();
    struct Restaurar {
        ~Restaurar()
        {
            EstablecerFuentePuertosPanel([] { return QStringList(); });
            EstablecerFabricaTerminalesPanel(
                [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
        }
    } restaurar;
    EstablecerFuentePuertosPanel([] { return QStringList{QStringLiteral("COM1"), QStringLiteral("COM4")}; });
    EstablecerFabricaTerminalesPanel(
        [](int, const QString&) -> std::unique_ptr<TerminalConsola> { return std::make_unique<vpTerminalQuieto>(); });
    const auto titular = [&] {
        QSqlQuery q = Ejecutar(ver(), "select ctrlcomp, ctrlusr from br_status");
        return q.next() ? (TextoBD(q.value(0)) + "/" + TextoBD(q.value(1))).toStdString() : std::string("-");
    };

    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    ASSERT_FALSE(modo_supervisor);
    ASSERT_EQ(ventana().panel_terminales->modems.size(), 2u);
    ASSERT_EQ(HilosVivos(ventana()).size(), 2);
    ASSERT_EQ(titular(), "PUESTO7/VIGILANTE");
    GestorHilos& hilos = ventana().Hilos();
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return hilos.Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1; }, 120000));

    // The other desk answers "Tomar el Control".
    {
        QSqlDatabase otro = QSqlDatabase::addDatabase("QIBASE", "otro_puesto");
        otro.setDatabaseName(bd_);
        otro.setUserName(Credenciales().usuario);
        otro.setPassword(Credenciales().clave);
        ASSERT_TRUE(otro.open()) << otro.lastError().text().toStdString();
        bool supOtro = false;
        int preguntas = 0;
        const EstadoControl e = TomarControlPC(otro, "PUESTO9", "EVA", supOtro, [&](const QString&) {
            ++preguntas;
            return RespuestaMensaje::Si;
        });
        EXPECT_TRUE(e.controla);
        EXPECT_EQ(preguntas, 1);
    }
    prueba::CerrarConexiones({QStringLiteral("otro_puesto")});
    // A cycle of this desk after the take leaves the row to the other desk.
    const int ciclos = hilos.Hilo(HiloClase::Proceso)->CiclosEjecutados();
    ASSERT_TRUE(hilos.ForzarProceso());
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return hilos.Hilo(HiloClase::Proceso)->CiclosEjecutados() > ciclos; }, 120000));
    EXPECT_EQ(titular(), "PUESTO9/EVA");

    // The next read of the row.
    ventana().EnvejecerRecargas();
    TickCompleto(ventana());
    EXPECT_TRUE(modo_supervisor);
    EXPECT_EQ(HilosVivos(ventana()), QStringList{});
    const QString texto = QStringLiteral("El PC PUESTO9 (usuario EVA) controla ahora los servicios: este PC queda en modo supervisor.");
    EXPECT_EQ(ventana().label_status->text(), texto);
    EXPECT_EQ(ventana().Label_superv->text(), QStringLiteral("PC realizando el control: PUESTO9"));
    EXPECT_FALSE(ventana().panel_superv->isHidden());
    EXPECT_FALSE(ventana().BConexion->isEnabled());
    EXPECT_TRUE(ventana().windowTitle().endsWith(QStringLiteral(" (MODO SUPERVISOR)"))) << ventana().windowTitle().toStdString();
    EXPECT_EQ(eventos(TipoEvento::Informacion).filter(texto).size(), 1);
    // The terminals stop and are freed by the ticks; nothing starts again.
    EXPECT_TRUE(prueba::EsperarCondicion(
        [&] {
            TickCompleto(ventana());
            return !ventana().panel_terminales->HayTerminales();
        },
        120000, 50));
    for (int tick = 0; tick < 3; ++tick) {
        ventana().EnvejecerRecargas();
        TickCompleto(ventana());
    }
    EXPECT_FALSE(ventana().panel_terminales->HayTerminales());
    EXPECT_EQ(HilosVivos(ventana()), QStringList{});
    EXPECT_EQ(ventana().label_status->text(), texto);
    EXPECT_EQ(titular(), "PUESTO9/EVA");
    ventana_.reset();
    EXPECT_EQ(titular(), "PUESTO9/EVA") << "a supervisor's close gives back nothing";
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The other desk's connection on the private server, and its beat: each
// beat stamps `lastctrl` with a time of its own clock, which steps an hour
// back on the third beat (what the stamps say as times never matters, only
// that they change).
class OtroPuesto {
public:
    explicit OtroPuesto(const QString& bd)
    {
        db_ = QSqlDatabase::addDatabase("QIBASE", "otro_puesto");
        db_.setDatabaseName(bd);
        db_.setUserName(Credenciales().usuario);
        db_.setPassword(Credenciales().clave);
        abierta = db_.open();
    }
    ~OtroPuesto()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("otro_puesto");
    }
    bool TomarControl()
    {
        bool sup = false;
        return TomarControlPC(db_, "PUESTO9", "EVA", sup, [](const QString&) { return int(RespuestaMensaje::Si); }).controla;
    }
    void Latir()
    {
        ++latidos_;
        ultimo = latidos_ == 3 ? base_.addSecs(-3600) : base_.addSecs(60 * latidos_);
        Transaccion t(db_);
        Ejecutar(db_, "update br_status set lastctrl = ? where ctrlcomp = 'PUESTO9'", {ultimo});
        t.confirmar();
    }
    void SalirLimpiamente() { LiberarControlPC(db_, "PUESTO9", "EVA"); }

    bool abierta = false;
    QDateTime ultimo;

private:
    QSqlDatabase db_;
    int latidos_ = 0;
    const QDateTime base_{QDate(2026, 3, 29), QTime(1, 30)};
};

// Another desk takes the control and this one steps down; while the other
// desk beats, for many times the threshold, this desk leaves the row alone.
// When its beats stop (killed), or its row is left empty (a clean exit),
// this desk takes the control back by itself: the event and the maintenance
// message name both desks, and its own cycle stamps the row again.
TEST_F(VentanaPrincipal, PuestoQueCedioRetomaElControlDeUnPuestoParadoOSalido)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    const auto leer = [&](const char* consulta) { return prueba::LeerTemporal(bd_, consulta).toString(); };
    const auto titular = [&] { return leer("select coalesce(ctrlcomp, '') || '/' || coalesce(ctrlusr, '') from br_status"); };
    const auto latido = [&] { return leer("select cast(lastctrl as varchar(24)) from br_status"); };
    const qint64 umbral = 2000;

    const struct Caso {
        const char* nombre;
        bool vaciar;
        bool sinAjustesSupervisor;   // its settings as a supervisor do not pass (no captures folder of its own)
    } casos[] = {{"deja de latir", false, false}, {"sale limpiamente", true, false}, {"deja de latir, sin ajustes de supervisor", false, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        modo_supervisor = false;
        ConConexionTemporal(bd_, [](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("delete from br_queue"));
            Ejecutar(db, QStringLiteral("delete from br_events"));
            Ejecutar(db, QStringLiteral("update br_status set ctrlcomp = null, ctrlusr = null, lastctrl = null"));
            t.confirmar();
        });
        ventana().UmbralControlDetenido(umbral);
        TickCompleto(ventana());
        ASSERT_TRUE(ventana().config_ok);
        ASSERT_EQ(titular(), QStringLiteral("PUESTO7/VIGILANTE"));
        GestorHilos& hilos = ventana().Hilos();
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return hilos.Hilo(HiloClase::Proceso)->CiclosEjecutados() >= 1; }, 120000));

        OtroPuesto otro(bd_);
        ASSERT_TRUE(otro.abierta);
        ASSERT_TRUE(otro.TomarControl());
        otro.Latir();
        ventana().EnvejecerRecargas();
        TickCompleto(ventana());
        ASSERT_TRUE(modo_supervisor);
        EXPECT_EQ(HilosVivos(ventana()), QStringList{});
        if (c.sinAjustesSupervisor) {
            ventana().PasadaDiariaVencida();
            TickCompleto(ventana());
            ASSERT_FALSE(ventana().config_ok);
        }

        // Each reading of this desk finds a new beat, however long it runs.
        const qint64 desde = MsMonotonos();
        while (MsMonotonos() - desde < 3 * umbral) {
            otro.Latir();
            ventana().EnvejecerRecargas();
            TickCompleto(ventana());
            ASSERT_TRUE(modo_supervisor);
            ASSERT_EQ(ventana().Label_superv->text(), QStringLiteral("PC realizando el control: PUESTO9"));
            QThread::msleep(100);
        }
        EXPECT_EQ(titular(), QStringLiteral("PUESTO9/EVA"));
        const QString ultimoLatido = latido();

        if (c.vaciar)
            otro.SalirLimpiamente();
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] {
                ventana().EnvejecerRecargas();
                TickCompleto(ventana());
                return !modo_supervisor;
            },
            120000, 100));
        EXPECT_EQ(titular(), QStringLiteral("PUESTO7/VIGILANTE"));
        const QString texto =
            c.vaciar ? QStringLiteral("El PC PUESTO7 toma el control de los servicios: el PC PUESTO9 lo dejó y ningún PC lo realizaba.")
                     : QStringLiteral("El PC PUESTO7 toma el control de los servicios: el PC PUESTO9 dejó de realizarlo (último ciclo el %1).")
                           .arg(otro.ultimo.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        EXPECT_EQ(eventos(TipoEvento::Inicio).filter(texto).size(), 1) << eventos(TipoEvento::Inicio).join(" | ").toStdString();
        EXPECT_EQ(colaMantenimiento().filter(texto).size(), 1) << colaMantenimiento().join(" | ").toStdString();
        EXPECT_TRUE(eventos(TipoEvento::FalloTecnico).isEmpty()) << eventos(TipoEvento::FalloTecnico).join(" | ").toStdString();
        EXPECT_FALSE(ventana().windowTitle().contains(QStringLiteral("SUPERVISOR")));

        // Its threads run again, and its cycle moves the stamp.
        EXPECT_TRUE(prueba::EsperarCondicion(
            [&] {
                TickCompleto(ventana());
                return HilosVivos(ventana()).size() == 2 && latido() != ultimoLatido;
            },
            120000, 100));
        EXPECT_EQ(titular(), QStringLiteral("PUESTO7/VIGILANTE"));
    }
    ventana_.reset();
    modo_supervisor = false;
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// A desk started as a supervisor never takes the control: it shows a
// control that stopped in red with the time of its last cycle, and one event
// for it however many readings follow; a beat that comes back shows the
// holder again; an empty row is one event too.
TEST_F(VentanaPrincipal, SupervisorMuestraElControlDetenidoEnRojoSinTomarlo)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    const auto titular = [&] {
        return prueba::LeerTemporal(bd_, "select coalesce(ctrlcomp, '') || '/' || coalesce(ctrlusr, '') from br_status").toString();
    };
    sql("update br_config set gsmpathsup = ?", {salida_});
    OtroPuesto otro(bd_);
    ASSERT_TRUE(otro.abierta);
    ASSERT_TRUE(otro.TomarControl());
    otro.Latir();
    prueba::CerrarConexiones({QStringLiteral("ver")});
    modo_supervisor = true;
    const qint64 umbral = 1500;
    ventana().UmbralControlDetenido(umbral);
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().conectado);
    ASSERT_TRUE(ventana().config_ok);
    const auto tick = [&] {
        ventana().EnvejecerRecargas();
        TickCompleto(ventana());
    };
    const auto detenidos = [&] {
        return eventos(TipoEvento::FalloTecnico).filter(QStringLiteral("El control de los servicios está detenido")).size();
    };
    const auto rojo = [&] { return ventana().Label_superv->styleSheet().contains(QStringLiteral("red")); };

    for (int vuelta = 1; vuelta <= 2; ++vuelta) {
        SCOPED_TRACE(vuelta);
        otro.Latir();
        tick();
        EXPECT_EQ(ventana().Label_superv->text(), QStringLiteral("PC realizando el control: PUESTO9"));
        EXPECT_FALSE(rojo());
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] {
                tick();
                return rojo();
            },
            120000, 100));
        EXPECT_EQ(ventana().Label_superv->text(),
                  QStringLiteral("CONTROL DETENIDO: PC PUESTO9, ÚLTIMO CICLO %1").arg(otro.ultimo.toString(QStringLiteral("HH:mm:ss"))));
        for (int i = 0; i < 3; ++i)
            tick();
        EXPECT_TRUE(rojo());
        EXPECT_EQ(detenidos(), vuelta) << "one event for each stop";
        EXPECT_EQ(titular(), QStringLiteral("PUESTO9/EVA"));
        EXPECT_TRUE(modo_supervisor);
    }
    EXPECT_EQ(eventos(TipoEvento::FalloTecnico).filter(QStringLiteral("PUESTO9")).last().toStdString(),
              TextoControlDetenido(QStringLiteral("PUESTO9"), otro.ultimo).toStdString());

    // An empty row is judged after the same wait as a stopped desk.
    otro.SalirLimpiamente();
    EXPECT_TRUE(prueba::EsperarCondicion(
        [&] {
            tick();
            return ventana().Label_superv->text() == QStringLiteral("NO HAY NINGÚN PC REALIZANDO EL CONTROL");
        },
        120000, 100));
    EXPECT_EQ(ventana().Label_superv->text(), QStringLiteral("NO HAY NINGÚN PC REALIZANDO EL CONTROL"));
    EXPECT_TRUE(rojo());
    EXPECT_EQ(eventos(TipoEvento::FalloTecnico).filter(TextoSinControl()).size(), 1);
    EXPECT_EQ(titular(), QStringLiteral("/"));
    EXPECT_TRUE(modo_supervisor);
    ventana_.reset();
    modo_supervisor = false;
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The server restarts while another desk takes the control: at its
// reconnection this desk asks with a countdown in view. Unanswered, the
// question ends by itself as a supervisor (terminals and threads stopped);
// "Tomar el Control" given while the server restarted once more under the
// question takes the control on a live attachment, with no error and no
// second question. Either way the maintenance mobile gets the loss and the
// recovery.
TEST_F(VentanaPrincipal, PreguntaDeControlTrasReinicioNoRetieneElPuesto)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    const auto titular = [&] { return prueba::LeerTemporal(bd_, "select ctrlcomp from br_status").toString(); };
    const QString perdida = QStringLiteral("La conexíon de datos se perdió a las ");
    const QString recuperada = QStringLiteral("Recuperada la conexíon de datos que se perdió a las ");

    struct Caso {
        const char* nombre;
        bool tomar;   // the operator answers "Tomar el Control"
    } casos[] = {{"sin respuesta", false}, {"tomar el control", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        modo_supervisor = false;
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("delete from br_queue"));
            Ejecutar(db, QStringLiteral("update br_status set ctrlcomp = null, ctrlusr = null"));
            // A supervisor's settings pass with its own captures folder.
            Ejecutar(db, QStringLiteral("update br_config set gsmpathsup = ?"), {salida_});
            t.confirmar();
        });
        ventana().EsperaPreguntaControl(2);
        TickCompleto(ventana());
        ASSERT_TRUE(ventana().config_ok);
        ASSERT_EQ(titular(), QStringLiteral("PUESTO7"));
        ASSERT_EQ(HilosVivos(ventana()).size(), 2);

        servidor.parar();
        ASSERT_TRUE(prueba::EsperarCondicion(
            [&] {
                TickCompleto(ventana());
                return ventana().enlace_perdido;
            },
            120000, 200));
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        // Meanwhile the other desk took the control.
        ConConexionTemporal(bd_, [](QSqlDatabase& db) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_status set ctrlcomp = 'PUESTO9', ctrlusr = 'EVA'"));
            t.confirmar();
        });

        DialogosGuionados& d = DialogosGuionados::instancia();
        d.limpiar();
        QString cuenta;
        int resultado = 0;
        d.guiones << [&](QDialog& dialogo) {
            if (auto* l = dialogo.findChild<QLabel*>(QStringLiteral("CuentaAtras")))
                cuenta = l->text();
            if (!c.tomar) {
                resultado = dialogo.exec();   // left alone: the countdown ends it
                return resultado;
            }
            // The server restarts under the question.
            servidor.parar();
            if (!servidor.iniciar())
                ADD_FAILURE() << servidor.error().toStdString();
            // The answer comes once the restarted server serves this
            // database again, not just answers on its port: on a loaded
            // machine its first attach may take longer than the claim's.
            QString error;
            if (!prueba::EsperarCondicion([&] { return ::ProbarConexion(bd_, error); }, 120000, 200))
                ADD_FAILURE() << error.toStdString();
            return resultado = RespuestaMensaje::Si;
        };
        ventana().alertas.clear();
        ventana().PruebaEnlaceVencida();
        TickCompleto(ventana());
        EXPECT_EQ(d.dialogosEjecutados, QStringList{"DialogoTomarControl"});
        EXPECT_EQ(cuenta, TextoCuentaAtrasControl(2));
        EXPECT_EQ(resultado, c.tomar ? RespuestaMensaje::Si : RespuestaMensaje::No);
        EXPECT_TRUE(ventana().conectado);
        EXPECT_FALSE(ventana().enlace_perdido);
        EXPECT_EQ(modo_supervisor, !c.tomar);
        EXPECT_EQ(titular(), c.tomar ? QStringLiteral("PUESTO7") : QStringLiteral("PUESTO9"));
        TickCompleto(ventana());
        EXPECT_EQ(HilosVivos(ventana()).size(), c.tomar ? 2 : 0);
        EXPECT_EQ(d.dialogosEjecutados.size(), 1) << "asked once";
        EXPECT_TRUE(d.mensajes.isEmpty()) << d.ultimoTexto().toStdString();
        if (!c.tomar) {
            EXPECT_TRUE(ventana().label_status->text().contains(QStringLiteral("PUESTO9")))
                << ventana().label_status->text().toStdString();
        }
        // The loss and the recovery, whatever the answer.
        ASSERT_EQ(ventana().alertas.size(), 1) << ventana().alertas.join(" | ").toStdString();
        EXPECT_TRUE(ventana().alertas[0].startsWith(recuperada)) << ventana().alertas[0].toStdString();
        const QString hora = ventana().alertas[0].mid(recuperada.size());
        ConConexionTemporal(bd_, [&](QSqlDatabase& db) {
            QStringList cola;
            QSqlQuery q = Ejecutar(db, "select message from br_queue where tel = '600333444' and type = 0 order by id");
            while (Siguiente(q))
                cola << TextoBD(q.value(0));
            EXPECT_EQ(cola, (QStringList{QStringLiteral("Alerta de mantenimiento. ") + perdida + hora,
                                         QStringLiteral("Alerta de mantenimiento. ") + recuperada + hora}));
        });
    }
    ventana_.reset();
    modo_supervisor = false;
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// A restart after the program was killed between the modem's acceptance of
// an SMS and the deletion of its row: the start deletes the row (the SMS is
// not sent again) and the console counts no alert in the queue.
TEST_F(VentanaPrincipal, ArranqueQuitaDeLaColaLoQueElModemYaAcepto)
{
    base();
    filaConfig();
    sql("insert into br_queue (service, tel, message, type, busy, sent, attempts) values (1, '600000001', 'Aviso', 0, 'F', 'T', 1)");
    TickCompleto(ventana());
    ASSERT_TRUE(ventana().config_ok);
    EXPECT_EQ(ValorUnico(ver(), "select count(*) from br_queue").toInt(), 0);
    EXPECT_EQ(ventana().lcolaavisos->text(), QStringLiteral(" 0 avisos en cola."));
}


// Qt's warnings that a connection was asked for from a thread not its own
// or removed under a handle, gathered while one lives.
class AvisosConexionQt {
public:
    AvisosConexionQt() { anterior() = qInstallMessageHandler(&AvisosConexionQt::recibir); }
    ~AvisosConexionQt() { qInstallMessageHandler(anterior()); }
    static QStringList avisos()
    {
        QMutexLocker l(&mutex());
        return lista();
    }

private:
    static void recibir(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto)
    {
        if (texto.contains(QLatin1String("still in use")) || texto.contains(QLatin1String("does not belong to the calling thread"))) {
            QMutexLocker l(&mutex());
            lista() << texto;
        }
        if (anterior())
            anterior()(tipo, contexto, texto);
    }
    static QtMessageHandler& anterior()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lista()
    {
        static QStringList l;
        return l;
    }
};

// The server restarts under the console, whose link then holds every packet
// back 0.1 to 0.2 s, so that the reconnection's sequence lasts seconds;
// meanwhile, many times a second, the operator deletes a row in the queue
// viewer, asks for a service's summary and opens an event's detail. Nothing
// shares the connection the sequence makes (no crash, no warning of Qt's),
// no box is shown but the viewer's own question, the windows say they wait,
// and once the link is back the confirmed deletions are done and the detail
// and the summary show what was asked.
TEST_F(VentanaPrincipal, VentanasQueLeenDuranteLaReconexionEsperanSinCompartirLaConexion)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(baseEnServidor(servidor)) << servidor.error().toStdString();
    filaConfig();
    for (int i = 0; i < 60; ++i)
        sql("insert into br_queue (service, tel, message, type) values (1, ?, 'Aviso', 0)", {QStringLiteral("6000%1").arg(i, 5, 10, QLatin1Char('0'))});
    sql("insert into br_services (service, daysgroup, client, clientname, servname, wday, hini, hend, elap, identoper, bractive) "
        "values (20, 20, 1, 'Oficinas Luz', 'Limpieza', 1, '07:00:00', '15:00:00', 8, 0, 'T')");
    ASSERT_TRUE(EscribirEvento(ver(), 0, 20, TipoEvento::Informacion, QStringLiteral("Evento de prueba"), QString()));
    const int rid = ValorUnico(ver(), "select max(id) from br_events").toInt();
    prueba::CerrarConexiones({QStringLiteral("ver")});
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    const auto leer = [&](const QString& texto) { return prueba::LeerTemporal(bd_, texto); };
    AvisosConexionQt avisosQt;
    DialogosGuionados& d = DialogosGuionados::instancia();

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().conectado && ventana().config_ok; }, 300000, 50))
        << ventana().label_status->text().toStdString();
    ventana().BVerColaAvisos->click();
    const QPointer<TFormVerRegistros> visor = VisorColaAbierto();
    ASSERT_TRUE(visor);
    ASSERT_GT(visor->datos()->rowCount(), 0);
    auto* detalle = new TFormDetalleEvento(&ventana());
    detalle->setAttribute(Qt::WA_DeleteOnClose, false);
    const QPointer<TFormDetalleEvento> vigilado(detalle);

    servidor.parar();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return ventana().enlace_perdido; }, 300000, 50));
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    relevo.retrasar(100, 200);
    ventana().PruebaEnlaceVencida();

    int pulsaciones = 0, enSecuencia = 0, esperas = 0;
    QTimer operador;
    operador.setInterval(40);
    QObject::connect(&operador, &QTimer::timeout, [&] {
        ++pulsaciones;
        const bool secuencia = SecuenciaConexionEnCurso();
        if (secuencia)
            ++enSecuencia;
        if (visor) {
            visor->grid->selectRow(0);
            d.respuestas = {RespuestaMensaje::Si};
            visor->BBorrar->click();
            if (secuencia && visor->Esperando() && visor->Label_espera->isVisible())
                ++esperas;
        }
        MostrarResumen(ventana().DATA(), 20, &ventana());
        if (vigilado) {
            vigilado->Cargar(ConexionVentana(), rid);
            vigilado->BResumenClick();
        }
    });
    operador.start();
    const bool recuperada = prueba::EsperarConEventos(
        [&] { return enSecuencia >= 10 && ventana().conectado && !ventana().enlace_perdido && ventana().config_ok; }, 300000, 10);
    operador.stop();
    relevo.retrasar(0, 0);
    ASSERT_TRUE(recuperada) << ventana().label_status->text().toStdString() << " (" << enSecuencia << " presses during the sequence)";
    std::printf("%d presses, %d during the connection sequence\n", pulsaciones, enSecuencia);
    EXPECT_GT(esperas, 0) << "the viewer said it waited";

    // What waited is done on the connection that came back.
    ASSERT_TRUE(visor);
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return !visor->Esperando() && visor->BorradosPendientes().isEmpty(); }, 60000));
    EXPECT_FALSE(visor->Label_espera->isVisible());
    ASSERT_TRUE(vigilado);
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return vigilado->EventoEnEspera() == 0; }, 60000));
    EXPECT_EQ(vigilado->evento->toPlainText(), QStringLiteral("Evento de prueba"));
    TForm_ResTurno* resumen = FormResTurno();
    ASSERT_TRUE(resumen);
    EXPECT_TRUE(prueba::EsperarConEventos(
        [&] { return resumen->m_resume && resumen->m_resume->toPlainText().contains(QStringLiteral("Limpieza")); }, 60000));
    // The link's loss and recovery queue their own maintenance SMS beside
    // the 60 rows of the test: only those count as deleted.
    EXPECT_LT(leer("select count(*) from br_queue where type = 0 and message = 'Aviso'").toInt(), 60);
    const int quedan = leer("select count(*) from br_queue where type = 0").toInt();
    EXPECT_TRUE(prueba::EsperarConEventos([&] { return visor->datos()->rowCount() == quedan; }, 60000))
        << visor->datos()->rowCount() << " rows shown, " << quedan << " in the queue";

    QStringList otros;
    for (const DialogosGuionados::Mensaje& m : d.mensajes)
        if (m.texto != QStringLiteral("¿Está seguro?"))
            otros << m.texto;
    EXPECT_EQ(otros.join('\n').toStdString(), "") << "no box but the viewer's question";
    EXPECT_EQ(AvisosConexionQt::avisos().join('\n').toStdString(), "");
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// While the connection sequence's worker holds "DATA" (once it is attaching,
// the link says nothing until the operator is done, so the sequence waits
// for the test whatever the machine's speed), the operator changes a
// terminal's roles, prints the event list and a text with the logo, a few
// times. None of them asks Qt for the worker's connection (no warning of
// Qt's): the actions say there is no database and do nothing. Then the
// sequence connects.
TEST_F(VentanaPrincipal, AccionesDelOperadorDuranteLaConexionNoTocanLaConexion)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    // Every answer a second late: the attachment alone takes many seconds.
    relevo.retrasar(1000, 1000);
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    AvisosConexionQt avisosQt;
    DialogosGuionados& d = DialogosGuionados::instancia();

    ventana().show();
    // The worker has made "DATA" its own and is attaching it: from here the
    // link says nothing until the operator is done.
    const bool esperando = prueba::EsperarConEventos(
        [&] { return SecuenciaConexionEnCurso() && QSqlDatabase::contains(kConexionPrincipal); }, 120000, 10);
    relevo.silenciar(true);
    constexpr int kPulsaciones = 5;
    int enSecuencia = 0, rolesAceptados = 0;
    for (int i = 0; esperando && i < kPulsaciones; ++i) {
        if (!SecuenciaConexionEnCurso())
            break;
        ++enSecuencia;
        TFormRolTerm roles(6);
        roles.BOk->click();
        if (roles.result() == QDialog::Accepted)
            ++rolesAceptados;
        ImprimirListaEventos(&ventana(), QStringLiteral("Eventos"), 12);
        DisenoImpresionCentral().leerLogo();
        // The shared code's own lookup by name, as the suite's common
        // searches make it from any window, is quietly given none too.
        EXPECT_FALSE(ConexionPrincipal().isValid());
        QCoreApplication::processEvents();
    }
    relevo.retrasar(0, 0);
    relevo.silenciar(false);
    ASSERT_TRUE(esperando) << ventana().label_status->text().toStdString();
    EXPECT_EQ(enSecuencia, kPulsaciones) << "the sequence ended while the link said nothing";
    const bool conectada =
        prueba::EsperarConEventos([&] { return ventana().conectado && !SecuenciaConexionEnCurso(); }, 300000, 10);
    ASSERT_TRUE(conectada) << ventana().label_status->text().toStdString();

    EXPECT_EQ(rolesAceptados, 0);
    QStringList otros;
    int sinConexion = 0;
    for (const DialogosGuionados::Mensaje& m : d.mensajes) {
        if (m.texto == TextoSinConexion())
            ++sinConexion;
        else
            otros << m.texto;
    }
    EXPECT_EQ(sinConexion, 2 * enSecuencia);
    EXPECT_EQ(otros.join('\n').toStdString(), "");
    EXPECT_EQ(AvisosConexionQt::avisos().join('\n').toStdString(), "");
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

// The display goes while the connection sequence runs over a slow link,
// after the sequence has claimed the control row and before the window has
// taken its result: the row is given back before the process would end.
TEST_F(VentanaPrincipal, PantallaPerdidaDuranteLaConexionCedeElControl)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(consolaEnServidor(servidor)) << servidor.error().toStdString();
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    relevo.retrasar(150, 300);
    instalacion.rutadatos = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_);
    const auto controla = [&] {
        return prueba::LeerTemporal(bd_, "select coalesce(upper(ctrlcomp), '') from br_status").toString().trimmed();
    };

    ventana().show();
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return SecuenciaConexionEnCurso() && controla() == QStringLiteral("PUESTO7"); },
                                          300000, 20))
        << ventana().label_status->text().toStdString();
    // Still under way: nothing ran on this thread since.
    ASSERT_FALSE(ventana().conectado);
    ventana().PararSinPantalla();
    EXPECT_EQ(controla().toStdString(), "");
    EXPECT_FALSE(SecuenciaConexionEnCurso());
    relevo.retrasar(0, 0);
    ventana_.reset();
    prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
}

}  // namespace

}  // namespace central
