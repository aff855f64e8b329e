// The worker-thread frame and the thread manager on a real database: every
// thread opens its own attachment, the failure limits write their events and
// queue their maintenance alert through the real writers, and the stop
// request wakes a thread at once.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/hilo_email.h"
#include "korcentral/engine/hilo_informes.h"
#include "korcentral/engine/hilos_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/lectura_temporal.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace central {

namespace {

// A thread on the real frame whose cycle fails (as a lost server would) or
// succeeds on demand, and raises a refresh flag when asked.
class THiloPrueba : public THiloTrabajo {
public:
    explicit THiloPrueba(PerfilHilo perfil) : THiloTrabajo(std::move(perfil)) {}
    std::atomic<bool> fallar{true};
    // How many of the next cycles fail, when `fallar`; the ones after that
    // find nothing to do (negative: every one fails).
    std::atomic<int> fallosRestantes{-1};
    std::atomic<int> exitosPendientes{0};
    std::atomic<bool> marcarPant{false};
    std::atomic<bool> lanzar{false};

protected:
    void Ciclo(QSqlDatabase db, const AjustesCentral&) override
    {
        // The cycle works on its own connection, which is open.
        if (!db.isOpen() || !ValorUnico(db, "select 1 from rdb$database").isValid())
            throw std::runtime_error("conexión del hilo cerrada");
        if (lanzar.load())
            throw std::runtime_error("fallo de prueba");
        if (exitosPendientes.load() > 0) {
            --exitosPendientes;
            ContarExito(true);
        } else if (fallar.load() && fallosRestantes.load() != 0) {
            if (fallosRestantes.load() > 0)
                --fallosRestantes;
            ContarFallo(503);
        } else {
            ContarExito(false);
        }
        if (marcarPant.load())
            MarcarPant();
    }
};

PerfilHilo Rapido(PerfilHilo p, int ms)
{
    p.intervaloMs = ms;
    return p;
}

PerfilHilo PerfilDe(HiloClase c)
{
    switch (c) {
    case HiloClase::Proceso: return PerfilHiloProceso();
    case HiloClase::Email: return PerfilHiloEmail();
    case HiloClase::POP: return PerfilHiloPOP();
    case HiloClase::HTTP: return PerfilHiloHTTP();
    case HiloClase::Informes: return PerfilHiloInformes();
    }
    return {};
}

const HiloClase kClases[] = {HiloClase::Proceso, HiloClase::Email, HiloClase::POP, HiloClase::HTTP, HiloClase::Informes};

bool Esperar(const std::function<bool()>& condicion, int ms = 15000)
{
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion()) {
        if (reloj.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return true;
}


}  // namespace

// Records what the threads ask of the window, and on which thread it arrives.
class ReceptorPrueba : public QObject, public ReceptorHilos {
public:
    std::map<QString, int> llamadas;
    bool fueraDelHiloVentana = false;
    void anotar(const char* que)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            fueraDelHiloVentana = true;
        ++llamadas[QString::fromLatin1(que)];
    }
    void ActivarActPant() override { anotar("pant"); }
    void ActivarActEventos() override { anotar("eventos"); }
    void ActivarActColas() override { anotar("colas"); }
    void ActivarActFicheros() override { anotar("ficheros"); }
    void CambiaEtiquetaProcesando() override { anotar("procesando"); }
    void CambiaEtiquetaUltProceso() override { anotar("ultproceso"); }
};

class Hilos : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        cadena_conexion = ruta_;
        enlace_datos = true;
        cerrando_programa = false;
        limite_sms_alcanzado = false;
        SalidasAlertaMantenimiento() = {};
        ajustes_central = {};
        // With no terminal the maintenance alert queues its SMS: one queue
        // row per alert.
        ajustes_central.mant_movil = QStringLiteral("600111222");
        PublicarAjustes();
        RegistrarReceptorHilos(&receptor, &receptor);
    }
    void TearDown() override
    {
        gestor.reset();
        RegistrarReceptorHilos(nullptr, nullptr);
        QCoreApplication::processEvents();
        enlace_datos = false;
        cerrando_programa = false;
        ajustes_central = {};
        PublicarAjustes();
        cadena_conexion.clear();
        ConBaseDatos::TearDown();
    }
    void Exhaustivo(bool si)
    {
        ajustes_central.nivel_registro_eventos = si ? 1 : 0;
        PublicarAjustes();
    }
    int Contar(const QString& sql, const QVariantList& v = {}) { return ValorUnico(db(), sql, v).toInt(); }
    int AlertasEnCola(const QString& etiqueta)
    {
        return Contar("select count(*) from br_queue where tel = '600111222' and message like ?",
                      {QStringLiteral("Alerta de mantenimiento.%Proceso %1:%").arg(etiqueta)});
    }
    struct Evento {
        QString texto;
        QString origen;
    };
    QList<Evento> Eventos(int tipo)
    {
        QList<Evento> r;
        QSqlQuery q = Ejecutar(db(), "select event, tel from br_events where type = ? order by id", {tipo});
        while (Siguiente(q))
            r.append({TextoBD(q.value(0)), TextoBD(q.value(1))});
        return r;
    }
    // Attachments to the database other than the test's own.
    int OtrasConexiones()
    {
        return Contar("select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                      "and mon$system_flag = 0");
    }
    // Every class made as a test thread with its real profile and a short sleep.
    void FabricasDePrueba(int ms, bool fallar)
    {
        for (HiloClase c : kClases)
            gestor->EstablecerFabrica(c, [this, c, ms, fallar] {
                auto* h = new THiloPrueba(Rapido(PerfilDe(c), ms));
                h->fallar = fallar;
                return h;
            });
    }
    // The HTTP reception started with its real profile, every request
    // failing; the other threads asleep.
    void ArrancarHTTPQueFalla()
    {
        FabricasDePrueba(60000, false);
        gestor->EstablecerFabrica(HiloClase::HTTP, [] { return new THiloPrueba(Rapido(PerfilHiloHTTP(), 2)); });
        ajustes_central.online = true;
        ajustes_central.m2m_cod_deleg = QStringLiteral("D01");
        Regla();
    }
    void Regla(bool supervisor = false, bool conectado = true, bool configOk = true, bool cerrando = false,
               const QString& tipodatos = kKorsec)
    {
        PublicarAjustes();
        gestor->ArrancarPararHilos(ajustes_central, supervisor, conectado, configOk, cerrando, tipodatos);
    }

    ReceptorPrueba receptor;
    std::unique_ptr<GestorHilos> gestor = std::make_unique<GestorHilos>();
};

// The HTTP reception at its limit of 50 failures writes event -99 (origin
// korvanel.m2m, the last status code), queues one maintenance alert and ends;
// the next tick starts a new thread, which carries the alert flag over: its
// own run of 50 failures writes -99 again but alerts no more.
TEST_F(Hilos, LimiteDeFallosHTTPTerminaYElRelevoNoAvisaOtraVez)
{
    ArrancarHTTPQueFalla();
    ASSERT_TRUE(gestor->Existe(HiloClase::HTTP));
    const QString primero = gestor->Hilo(HiloClase::HTTP)->NombreConexion();
    ASSERT_TRUE(Esperar([&] { return gestor->Terminado(HiloClase::HTTP); }));
    EXPECT_TRUE(gestor->Hilo(HiloClase::HTTP)->TerminadoPorFallos());
    EXPECT_EQ(gestor->Hilo(HiloClase::HTTP)->CiclosEjecutados(), 50);
    auto ev = Eventos(TipoEvento::FalloTecnico);
    ASSERT_EQ(ev.size(), 1);
    EXPECT_TRUE(ev[0].texto.startsWith("Proceso M2M/HTTP: Se han detectado varios errores de conexión consecutivos"));
    EXPECT_TRUE(ev[0].texto.endsWith("HTTP response: 503")) << ev[0].texto.toStdString();
    EXPECT_EQ(ev[0].origen, QStringLiteral("korvanel.m2m"));
    EXPECT_EQ(AlertasEnCola("M2M/HTTP"), 1);
    EXPECT_TRUE(Esperar([&] { return receptor.llamadas["eventos"] > 0 && receptor.llamadas["colas"] > 0; }));

    Regla();
    ASSERT_TRUE(gestor->Existe(HiloClase::HTTP));
    EXPECT_NE(gestor->Hilo(HiloClase::HTTP)->NombreConexion(), primero);
    EXPECT_EQ(gestor->Hilo(HiloClase::HTTP)->ErroresConexion(), 0);
    ASSERT_TRUE(Esperar([&] { return gestor->Terminado(HiloClase::HTTP); }));
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico).size(), 2);
    EXPECT_EQ(AlertasEnCola("M2M/HTTP"), 1);
    // Exhaustive log off: starting and stopping wrote nothing else.
    EXPECT_TRUE(Eventos(TipoEvento::Iniciado).isEmpty());
    EXPECT_FALSE(receptor.fueraDelHiloVentana);
}

// Mailbox and e-mail kinds at their limit of 55: one alert per run of
// failures, the counter back to 0 and the thread goes on; a second run alerts
// no more until a success clears the flag. Event -99 only when exhaustive,
// with the M2M origin for the mailbox. Each offers the terminals its own
// SMS text (the e-mail thread's with "." and a line break) and, with none
// free, queues the bare text.
// The same limit while the queue takes no row for the maintenance phone: the
// alert's SMS is held in the program's local store, to be queued once the
// database takes it, not dropped with the alert counted as given.
TEST_F(Hilos, LimiteDeFallosConLaColaQueNoLoTomaRetieneElAviso)
{
    VaciarAlmacenLocal();
    Ejecutar(db(), QStringLiteral("alter table br_queue add constraint ck_prueba_sin_cola check (tel <> '600111222')"));
    ArrancarHTTPQueFalla();
    ASSERT_TRUE(gestor->Existe(HiloClase::HTTP));
    EXPECT_TRUE(Esperar([&] { return gestor->Terminado(HiloClase::HTTP); }));
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico).size(), 1);
    EXPECT_EQ(AlertasEnCola("M2M/HTTP"), 0);
    const QList<SMSRetenido> retenidos = ListaSMSRetenidos();
    ASSERT_EQ(retenidos.size(), 1);
    EXPECT_EQ(retenidos[0].tel, QStringLiteral("600111222"));
    EXPECT_TRUE(retenidos[0].texto.contains(QStringLiteral("Proceso M2M/HTTP: Se han detectado varios errores de conexión")))
        << retenidos[0].texto.toStdString();
    gestor.reset();
    VaciarAlmacenLocal();
    Ejecutar(db(), QStringLiteral("alter table br_queue drop constraint ck_prueba_sin_cola"));
}

TEST_F(Hilos, LimiteDeFallosPOPyEmailSiguenYAvisanUnaVezPorRacha)
{
    struct Caso {
        PerfilHilo perfil;
        bool exhaustivo;
        int eventosPorRacha;
        QString origen;
        QString prefijoSMS;
    } casos[] = {
        {PerfilHiloPOP(), true, 1, "korvanel.m2m", "Alerta de mantenimiento. "},
        {PerfilHiloPOP(), false, 0, "", "Alerta de mantenimiento. "},
        {PerfilHiloEmail(), true, 1, "", "Alerta de mantenimiento.\r\n"},
    };
    QMutex mutexOfrecidos;
    QStringList ofrecidos;
    SalidasAlertaMantenimiento().smsInmediato = [&](const QString&, const QString& texto, const QString&) {
        QMutexLocker l(&mutexOfrecidos);
        ofrecidos << texto;
        return false;
    };
    struct Quitar {
        ~Quitar() { SalidasAlertaMantenimiento().smsInmediato = nullptr; }
    } quitar;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.perfil.clase.toStdString() + (c.exhaustivo ? " exhaustivo" : " normal"));
        Ejecutar(db(), "delete from br_events");
        Ejecutar(db(), "delete from br_queue");
        {
            QMutexLocker l(&mutexOfrecidos);
            ofrecidos.clear();
        }
        Exhaustivo(c.exhaustivo);
        const int limite = c.perfil.limiteFallos;
        THiloPrueba h(Rapido(c.perfil, 1));
        // Two runs of failures and a few more, however fast the thread
        // cycles before the test looks.
        h.fallosRestantes = 2 * limite + 3;
        h.start();
        ASSERT_TRUE(Esperar([&] { return h.fallosRestantes.load() == 0; }));
        EXPECT_FALSE(h.isFinished());
        EXPECT_TRUE(h.AvisadoErrConexion());
        EXPECT_LT(h.ErroresConexion(), limite);
        EXPECT_EQ(AlertasEnCola(c.perfil.etiquetaFallos), 1);
        // One success ends the run: the next run alerts again.
        h.exitosPendientes = 1;
        h.fallosRestantes = limite + 3;
        ASSERT_TRUE(Esperar([&] { return h.fallosRestantes.load() == 0 && h.exitosPendientes.load() == 0; }));
        h.PedirParada();
        h.wait();
        EXPECT_EQ(AlertasEnCola(c.perfil.etiquetaFallos), 2);
        {
            QMutexLocker l(&mutexOfrecidos);
            ASSERT_EQ(ofrecidos.size(), 2);
            for (const QString& o : ofrecidos)
                EXPECT_TRUE(o.startsWith(c.prefijoSMS + "Proceso " + c.perfil.etiquetaFallos + ": ")) << o.toStdString();
        }
        const auto ev = Eventos(TipoEvento::FalloTecnico);
        EXPECT_EQ(ev.size(), 3 * c.eventosPorRacha);
        for (const Evento& e : ev) {
            EXPECT_TRUE(e.texto.startsWith("Proceso " + c.perfil.etiquetaFallos + ": "));
            EXPECT_FALSE(e.texto.contains("HTTP response"));
            EXPECT_EQ(e.origen, c.origen);
        }
    }
}

// The stop request wakes a 20 s sleep at once; a thread started while the
// program closes ends without a cycle.
TEST_F(Hilos, ParadaDespiertaElSueno)
{
    gestor->IniciarHiloHTTP();   // the HTTP reception sleeps 20 s per turn
    ASSERT_TRUE(Esperar([&] { return gestor->Hilo(HiloClase::HTTP)->isRunning(); }));
    QThread::msleep(200);
    // No cycle yet: no last-cycle time, so the watchdog cannot call it stopped.
    EXPECT_FALSE(gestor->UltimaHora(HiloClase::HTTP).isValid());
    QElapsedTimer reloj;
    reloj.start();
    gestor->PararHiloHTTP();
    EXPECT_LT(reloj.elapsed(), 10000) << "the 20 s sleep was not woken";
    EXPECT_FALSE(gestor->Existe(HiloClase::HTTP));

    cerrando_programa = true;
    THiloPrueba h(Rapido(PerfilHiloHTTP(), 1));
    h.start();
    ASSERT_TRUE(h.wait(5000));
    EXPECT_EQ(h.CiclosEjecutados(), 0);
}

// Closing: service control, daily reports and the mailbox leave at their
// next turn; HTTP and e-mail run no further cycle and wait for their stopper.
TEST_F(Hilos, BanderaDeCierre)
{
    FabricasDePrueba(10, false);
    ajustes_central.pop_ok = true;
    ajustes_central.online = true;
    ajustes_central.m2m_cod_deleg = QStringLiteral("D01");
    Regla();
    for (HiloClase c : kClases)
        ASSERT_TRUE(Esperar([&] { return gestor->Hilo(c)->CiclosEjecutados() > 0; }));
    cerrando_programa = true;
    // A cycle under way when the flag rises still ends: wait for the ending
    // classes to stop, then no thread may start another cycle.
    for (HiloClase c : {HiloClase::Proceso, HiloClase::Informes, HiloClase::POP})
        EXPECT_TRUE(Esperar([&] { return gestor->Terminado(c); })) << NombreHilo(c).toStdString();
    QThread::msleep(300);
    std::map<HiloClase, int> ciclos;
    for (HiloClase c : kClases)
        ciclos[c] = gestor->Hilo(c)->CiclosEjecutados();
    QThread::msleep(300);
    for (HiloClase c : {HiloClase::HTTP, HiloClase::Email})
        EXPECT_FALSE(gestor->Terminado(c)) << NombreHilo(c).toStdString();
    for (HiloClase c : kClases)
        EXPECT_EQ(gestor->Hilo(c)->CiclosEjecutados(), ciclos[c]) << NombreHilo(c).toStdString();
    // Ended threads of the other classes are not replaced; the stoppers free them all.
    const QString proceso = gestor->Hilo(HiloClase::Proceso)->NombreConexion();
    cerrando_programa = false;
    Regla();
    EXPECT_EQ(gestor->Hilo(HiloClase::Proceso)->NombreConexion(), proceso);
    EXPECT_TRUE(gestor->Terminado(HiloClase::Proceso));
    QElapsedTimer reloj;
    reloj.start();
    gestor->PararTodos();
    EXPECT_LT(reloj.elapsed(), 10000) << "a 20 s sleep was not woken";
    for (HiloClase c : kClases)
        EXPECT_FALSE(gestor->Existe(c));
}

// A forced cycle wakes the service-control thread at once, although its
// period (10 minutes) is far off; its labels reach the window thread.
TEST_F(Hilos, ForzarProcesoDespiertaAlHilo)
{
    EXPECT_FALSE(gestor->ForzarProceso());
    ajustes_central.frec = 10;
    PublicarAjustes();
    gestor->IniciarHiloProceso();   // the seam cycle: "no disponible" once
    ASSERT_TRUE(Esperar([&] { return gestor->Hilo(HiloClase::Proceso)->CiclosEjecutados() == 1; }, 5000));
    EXPECT_TRUE(gestor->UltimaHora(HiloClase::Proceso).isValid());
    QThread::msleep(2100);   // a turn of 2 s passed: nothing is due
    EXPECT_EQ(gestor->Hilo(HiloClase::Proceso)->CiclosEjecutados(), 1);
    // The period is ten minutes: only the forced request runs a cycle now.
    ASSERT_TRUE(gestor->ForzarProceso());
    ASSERT_TRUE(Esperar([&] { return gestor->Hilo(HiloClase::Proceso)->CiclosEjecutados() == 2; }, 60000));
    EXPECT_TRUE(Esperar([&] { return receptor.llamadas["ultproceso"] == 2; }));
    EXPECT_EQ(receptor.llamadas["procesando"], 2);
    EXPECT_FALSE(receptor.fueraDelHiloVentana);
}

namespace {
// A thread of a real class whose monotonic clock the test moves.
template <class T>
class RelojMovible : public T {
public:
    qint64 reloj = 1'000'000;
    using T::CicloPendiente;
    using T::HoraUltimoCiclo;

protected:
    qint64 RelojMonotono() const override { return reloj; }
};

// Checks T's period (seconds) against a wall clock that stays, goes back or
// jumps forward an hour after the last cycle.
template <class T>
void PeriodoConRelojDePared(const char* nombre, const AjustesCentral& a, qint64 periodo)
{
    SCOPED_TRACE(nombre);
    RelojMovible<T> h;
    const QDateTime ultimo(QDate(2026, 10, 25), QTime(2, 30));
    EXPECT_TRUE(h.CicloPendiente(a, ultimo));   // no cycle yet
    h.HoraUltimoCiclo(ultimo);
    const qint64 inicio = h.reloj;
    const struct {
        qint64 ms;      // monotonic time since the cycle
        int pared;      // seconds the wall clock was moved meanwhile
        bool pendiente;
    } casos[] = {
        {periodo * 1000 - 1000, 0, false},
        {periodo * 1000 + 500, 0, false},       // counted in whole seconds, as always
        {periodo * 1000 + 1000, 0, true},
        {periodo * 1000 + 1000, -3600, true},   // set back: the cycle still comes after its period
        {1000, -3600, false},
        {1000, 3600, false},                    // jumped forward: not before its period
        {periodo * 1000 + 1000, 3600, true},
    };
    for (const auto& c : casos) {
        h.reloj = inicio + c.ms;
        EXPECT_EQ(h.CicloPendiente(a, ultimo.addSecs(c.ms / 1000 + c.pared)), c.pendiente)
            << c.ms << " ms, reloj movido " << c.pared << " s";
    }
    // The wall time stays for the operator; a cleared time is due at once.
    EXPECT_EQ(h.UltimaHora(), ultimo);
    h.reloj = inicio + 1000;
    h.HoraUltimoCiclo(QDateTime());
    EXPECT_EQ(h.UltimoCicloMs(), -1);
    EXPECT_TRUE(h.CicloPendiente(a, ultimo));
}
}  // namespace

// Whether a cycle is due is measured on the monotonic clock: the wall clock
// set back (summer time ending, the time service) leaves no thread idle for
// an hour, and set forward makes none run before its period.
TEST(HilosReloj, ElPeriodoSeMideEnElRelojMonotono)
{
    AjustesCentral a;
    a.frec = 0;   // service control: never under 10 s
    PeriodoConRelojDePared<THiloProceso>("proceso, frec 0", a, 10);
    a.frec = 2;
    PeriodoConRelojDePared<THiloProceso>("proceso, frec 2", a, 120);
    a.interv_pop = 30;
    PeriodoConRelojDePared<THiloPOP>("buzón", a, 30);
    PeriodoConRelojDePared<THiloEmail>("e-mail", a, 10);
    PeriodoConRelojDePared<THiloInformes>("informes", a, 60);
}

// The rule of every tick, as a table: edition, supervisor, connection,
// settings check, closing, pop_ok, on-line reception with and without a
// delegation code. Start and stop events only in the exhaustive level.
TEST_F(Hilos, ReglaDeArranqueComoTabla)
{
    FabricasDePrueba(60000, false);
    const std::set<HiloClase> todos(std::begin(kClases), std::end(kClases));
    const std::set<HiloClase> ninguno;
    struct Fila {
        const char* caso;
        QString edicion;
        bool supervisor, conectado, configOk, cerrando, popOk, online;
        QString deleg;
        std::set<HiloClase> esperados;
    } filas[] = {
        {"todo", kKorsec, false, true, true, false, true, true, "D01", todos},
        {"Oltamar", kKormant, false, true, true, false, true, true, "D01",
         {HiloClase::Proceso, HiloClase::Email, HiloClase::POP, HiloClase::HTTP}},
        {"sin codigo", kKorsec, false, true, true, false, true, true, "  ",
         {HiloClase::Proceso, HiloClase::Email, HiloClase::POP, HiloClase::Informes}},
        {"sin online", kKorsec, false, true, true, false, true, false, "D01",
         {HiloClase::Proceso, HiloClase::Email, HiloClase::POP, HiloClase::Informes}},
        {"sin pop", kKorsec, false, true, true, false, false, true, "D01",
         {HiloClase::Proceso, HiloClase::Email, HiloClase::HTTP, HiloClase::Informes}},
        {"todo otra vez", kKorsec, false, true, true, false, true, true, "D01", todos},
        {"supervisor", kKorsec, true, true, true, false, true, true, "D01", ninguno},
        {"desconectado", kKorsec, false, false, true, false, true, true, "D01", ninguno},
        {"configuracion mal", kKorsec, false, true, false, false, true, true, "D01", ninguno},
        {"cerrando", kKorsec, false, true, true, true, true, true, "D01", ninguno},
    };
    Exhaustivo(true);
    for (const Fila& f : filas) {
        SCOPED_TRACE(f.caso);
        ajustes_central.pop_ok = f.popOk;
        ajustes_central.online = f.online;
        ajustes_central.m2m_cod_deleg = f.deleg;
        Regla(f.supervisor, f.conectado, f.configOk, f.cerrando, f.edicion);
        for (HiloClase c : kClases) {
            EXPECT_EQ(gestor->Existe(c), f.esperados.count(c) == 1) << NombreHilo(c).toStdString();
            if (gestor->Existe(c)) {
                EXPECT_FALSE(gestor->Hilo(c)->isFinished());
            }
        }
    }
    // Every start and stop above as an event, names as the log shows them.
    const auto iniciados = Eventos(TipoEvento::Iniciado);
    const auto terminados = Eventos(TipoEvento::FalloTecnico);
    EXPECT_EQ(iniciados.size(), terminados.size());
    EXPECT_EQ(iniciados.first().texto, QStringLiteral("Iniciado hilo de SMTP."));
    std::set<QString> textos;
    for (const Evento& e : iniciados)
        textos.insert(e.texto);
    for (const Evento& e : terminados)
        textos.insert(e.texto);
    for (HiloClase c : kClases) {
        EXPECT_EQ(textos.count("Iniciado hilo de " + NombreHilo(c) + "."), 1u);
        EXPECT_EQ(textos.count("Terminado hilo de " + NombreHilo(c) + "."), 1u);
    }
    // Exhaustive off: nothing written.
    Exhaustivo(false);
    const int antes = Contar("select count(*) from br_events");
    Regla();
    Regla(true);
    EXPECT_EQ(Contar("select count(*) from br_events"), antes);
}

// Each running thread holds an attachment of its own, opened inside it;
// while the data link is down none is kept and no cycle runs; when it comes
// back each thread reconnects; stopped threads leave no connection behind.
TEST_F(Hilos, CadaHiloConSuPropiaConexion)
{
    FabricasDePrueba(10, false);
    ajustes_central.pop_ok = true;
    ajustes_central.online = true;
    ajustes_central.m2m_cod_deleg = QStringLiteral("D01");
    EXPECT_EQ(OtrasConexiones(), 0);
    Regla();
    for (HiloClase c : kClases)
        ASSERT_TRUE(Esperar([&] { return gestor->Hilo(c)->CiclosEjecutados() > 0; }));
    EXPECT_EQ(OtrasConexiones(), kNumHilos);
    std::set<QString> nombres;
    for (HiloClase c : kClases)
        nombres.insert(gestor->Hilo(c)->NombreConexion());
    EXPECT_EQ(nombres.size(), size_t(kNumHilos));

    enlace_datos = false;
    ASSERT_TRUE(Esperar([&] { return OtrasConexiones() == 0; }, 5000));
    std::map<HiloClase, int> ciclos;
    for (HiloClase c : kClases)
        ciclos[c] = gestor->Hilo(c)->CiclosEjecutados();
    QThread::msleep(200);
    for (HiloClase c : kClases)
        EXPECT_EQ(gestor->Hilo(c)->CiclosEjecutados(), ciclos[c]);
    enlace_datos = true;
    for (HiloClase c : kClases)
        ASSERT_TRUE(Esperar([&] { return gestor->Hilo(c)->CiclosEjecutados() > ciclos[c]; }));
    EXPECT_EQ(OtrasConexiones(), kNumHilos);

    gestor->PararTodos();
    EXPECT_EQ(OtrasConexiones(), 0);
    for (const QString& n : QSqlDatabase::connectionNames())
        EXPECT_FALSE(n.startsWith("hilo-")) << n.toStdString();
}

namespace {
// A thread whose cycle leaves a select open on its connection until the next
// cycle replaces it (a query kept as a member across turns): the frame's
// close at a lost link meets a live transaction of the connection.
class THiloConsultaViva : public THiloTrabajo {
public:
    explicit THiloConsultaViva(PerfilHilo perfil) : THiloTrabajo(std::move(perfil)) {}

protected:
    void Ciclo(QSqlDatabase db, const AjustesCentral&) override
    {
        abierta_.reset();
        abierta_.emplace(db);
        if (!abierta_->exec("select service from br_services"))
            throw std::runtime_error("select");
        Siguiente(*abierta_);
    }

private:
    std::optional<QSqlQuery> abierta_;
};

// A real thread whose cycle is due at every turn, with a short sleep.
template <class T>
class Continuo : public T {
public:
    Continuo() : T() {}

protected:
    bool CicloPendiente(const AjustesCentral&, const QDateTime&) override { return true; }
};
}  // namespace

// The real service-control, e-mail and report threads, and one that keeps a
// query open between its cycles, through several losses and recoveries of
// the data link: at each loss every attachment of theirs and every
// transaction goes from the engine; at each recovery each thread is back
// with one attachment. Only the thread that kept its query needed its
// attachment aborted.
TEST_F(Hilos, ReconexionesNoDejanAdjuntosNiTransacciones)
{
    gestor->EstablecerFabrica(HiloClase::Proceso, [] { return new Continuo<THiloProcesoServicios>; });
    gestor->EstablecerFabrica(HiloClase::Email, [] { return new Continuo<THiloEnvioEmail>; });
    gestor->EstablecerFabrica(HiloClase::Informes, [] { return new Continuo<THiloInformesDiarios>; });
    gestor->EstablecerFabrica(HiloClase::POP, [] { return new THiloConsultaViva(Rapido(PerfilHiloPOP(), 10)); });
    ajustes_central.pop_ok = true;
    const auto transaccionesAjenas = [&] {
        return Contar("select count(*) from mon$transactions where mon$attachment_id <> current_connection");
    };
    const HiloClase clases[] = {HiloClase::Proceso, HiloClase::Email, HiloClase::Informes, HiloClase::POP};
    EXPECT_EQ(OtrasConexiones(), 0);
    EXPECT_EQ(transaccionesAjenas(), 0);
    const int forzadosAntes = CierresForzados();
    Regla();
    for (int ronda = 0; ronda < 3; ++ronda) {
        std::map<HiloClase, int> ciclos;
        for (HiloClase c : clases)
            ciclos[c] = gestor->Hilo(c)->CiclosEjecutados();
        enlace_datos = true;
        for (HiloClase c : clases)
            ASSERT_TRUE(Esperar([&] { return gestor->Hilo(c)->CiclosEjecutados() > ciclos[c]; })) << ronda << " " << int(c);
        EXPECT_EQ(OtrasConexiones(), 4) << ronda;
        enlace_datos = false;
        EXPECT_TRUE(Esperar([&] { return OtrasConexiones() == 0 && transaccionesAjenas() == 0; })) << ronda;
    }
    gestor->PararTodos();
    EXPECT_EQ(OtrasConexiones(), 0);
    EXPECT_EQ(transaccionesAjenas(), 0);
    EXPECT_EQ(CierresForzados() - forzadosAntes, 3);
}

// Refresh flags raised by a cycle reach the window thread as queued calls.
TEST_F(Hilos, BanderasLleganAlHiloDeLaVentana)
{
    THiloPrueba h(Rapido(PerfilHiloInformes(), 5));
    h.fallar = false;
    h.marcarPant = true;
    h.start();
    EXPECT_TRUE(Esperar([&] { return receptor.llamadas["pant"] >= 2; }));
    h.PedirParada();
    h.wait();
    EXPECT_FALSE(receptor.fueraDelHiloVentana);
    EXPECT_EQ(receptor.llamadas["eventos"], 0);
    // Unregistered: nothing more arrives, and nothing breaks.
    RegistrarReceptorHilos(nullptr, nullptr);
    const int antes = receptor.llamadas["pant"];
    THiloPrueba h2(Rapido(PerfilHiloInformes(), 5));
    h2.fallar = false;
    h2.marcarPant = true;
    h2.start();
    ASSERT_TRUE(Esperar([&] { return h2.CiclosEjecutados() >= 3; }));
    h2.PedirParada();
    h2.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(receptor.llamadas["pant"], antes);
}

// Errors reach the error log through the window thread (no box outside
// developer mode), the thread goes on; a cycle that failed stores the
// e-mail thread's last-cycle time not, the reports thread's yes. A thread
// that cannot connect tells it once and runs no cycle.
TEST_F(Hilos, ErroresDelCicloYDeLaConexion)
{
    QFile::remove(RutaRegistroErrores());
    THiloPrueba email(Rapido(PerfilHiloEmail(), 5));
    THiloPrueba informes(Rapido(PerfilHiloInformes(), 5));
    for (THiloPrueba* h : {&email, &informes}) {
        h->lanzar = true;
        h->start();
    }
    ASSERT_TRUE(Esperar([&] { return email.CiclosEjecutados() >= 3 && informes.CiclosEjecutados() >= 3; }));
    EXPECT_FALSE(email.isFinished());
    EXPECT_FALSE(email.UltimaHora().isValid());
    EXPECT_TRUE(informes.UltimaHora().isValid());
    email.lanzar = false;
    ASSERT_TRUE(Esperar([&] { return email.UltimaHora().isValid(); }));
    for (THiloPrueba* h : {&email, &informes}) {
        h->PedirParada();
        h->wait();
    }

    cadena_conexion = tmp_.path() + "/no-existe.fdb";
    THiloPrueba proceso(Rapido(PerfilHiloProceso(), 5));
    proceso.start();
    QThread::msleep(300);
    proceso.PedirParada();
    proceso.wait();
    EXPECT_EQ(proceso.CiclosEjecutados(), 0);
    QCoreApplication::processEvents();

    QFile f(RutaRegistroErrores());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString registro = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(registro.contains("Error en THiloEmail.Execute: fallo de prueba"));
    EXPECT_TRUE(registro.contains("Error en THiloInformes.Execute: fallo de prueba"));
    EXPECT_EQ(registro.count("Error en llamada a THiloProceso.Execute: Error en THiloProceso al conectar con " + cadena_conexion), 1);
    EXPECT_EQ(registro.count("Error en conexión de datos para THiloProceso.Execute:"), 1);
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// The real service-control, e-mail and report threads on a database that a
// Firebird server serves, the server stopped under them for a long while and
// for an instant, with the data-link flag up all along (nobody tells them):
// each thread notices that its own attachment is gone, opens a new one once
// the server answers, and the service control cycles again.
TEST_F(Hilos, ReinicioDelServidorCadaHiloVuelveSolo)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + "/central.fdb";
    prueba::CopiarBaseDatos(ruta);
    cadena_conexion = servidor.cadena(ruta);
    const auto leer = [&](const QString& sql) { return prueba::LeerTemporal(cadena_conexion, sql); };
    const auto adjuntosHilos = [&] {
        return leer("select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                    "and mon$system_flag = 0").toInt();
    };
    const auto ultimoCiclo = [&] { return leer("select lastctrl from br_status").toDateTime(); };
    const auto fallosConexion = [] {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count("Error en conexión de datos para THiloProceso.Execute:")
                                           : 0;
    };
    gestor->EstablecerFabrica(HiloClase::Proceso, [] { return new Continuo<THiloProcesoServicios>; });
    gestor->EstablecerFabrica(HiloClase::Email, [] { return new Continuo<THiloEnvioEmail>; });
    gestor->EstablecerFabrica(HiloClase::Informes, [] { return new Continuo<THiloInformesDiarios>; });
    Regla();
    ASSERT_TRUE(Esperar([&] { return adjuntosHilos() == 3 && ultimoCiclo().isValid(); }, 60000));

    struct Caso {
        const char* nombre;
        bool esperarCaida;   // stopped until the service control has failed to connect
    } casos[] = {{"parada larga", true}, {"reinicio al instante", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QDateTime antes = ultimoCiclo();
        ASSERT_TRUE(antes.isValid());
        const int fallos = fallosConexion();
        servidor.parar();
        if (c.esperarCaida) {
            ASSERT_TRUE(Esperar([&] { return fallosConexion() > fallos; }, 60000));
        }
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        EXPECT_TRUE(Esperar([&] { return adjuntosHilos() == 3 && ultimoCiclo() > antes; }, 90000))
            << adjuntosHilos() << " " << ultimoCiclo().toString().toStdString();
        EXPECT_TRUE(enlace_datos.load());
    }
    gestor->PararTodos();
}

}  // namespace central
