/*
 * Runs one GSM terminal on a thread of its own, in ticks: each tick does the posted work, opens or
 * checks the port, steps the automaton, publishes a copy of the terminal's data and sets the time
 * to the next tick. Other threads don't touch the port; they queue work with Encargar or
 * UsoDirecto, and the answer returns through the receiver's event loop. The port object and the
 * database connection are created in InicioHilo and released in FinHilo, both on that thread. The
 * work queue, status text, command list and published data are shared under mutex_. ArrancarModem
 * starts the ticking, PararModem only asks for a stop, and the destructor ends the thread.
 */
#include "korcentral/gsm/modem.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/escritores_terminal.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>

namespace central {

// While this is set, TimerAutoTimer does not clear a terminal's stop order, so a stopped terminal
// stays stopped even with endless reconnection configured.
std::atomic<bool> desconectando_modems{false};

namespace {

// One hook for all terminals, built on first use. Until a dialog is registered it is empty, and
// the PIN requests show "No disponible todavía." instead.
GanchoDialogoPin& modemGanchoPin()
{
    static GanchoDialogoPin gancho;
    return gancho;
}

QString modemHoraDebug() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

}  // namespace

void RegistrarDialogoPin(GanchoDialogoPin gancho) { modemGanchoPin() = std::move(gancho); }

// ---------------------------------------------------------------------------
// TTimerThread

TTimerThread::TTimerThread(QString p, QObject* parent) : QThread(parent), puerto(std::move(p)) {}

// A QThread must not be destroyed while it runs, so the thread is told to stop and waited for
// first.
TTimerThread::~TTimerThread()
{
    PedirParada();
    wait();
}

// The flag is set under the mutex that Dormir holds between its test and its wait; otherwise the
// wake-up could fall between the two and the thread would sleep out its whole interval.
void TTimerThread::PedirParada()
{
    requestInterruption();
    QMutexLocker l(&mutex_);
    parada_ = true;
    sueno_.wakeAll();
}

// The flag remembers the wake-up when the thread is not sleeping: the next Dormir with porTrabajo
// returns at once, so work posted during a tick does not wait a full interval.
void TTimerThread::Despertar()
{
    QMutexLocker l(&mutex_);
    despertar_ = true;
    sueno_.wakeAll();
}

// True when the whole time was slept, false when a stop or a wake-up cut it short. The loop tests
// the conditions again after each return of wait, since it may return for no reason or for a
// wake-up this sleep does not heed. Only a sleep with porTrabajo consumes the wake-up; the others
// leave it for the next one that does.
bool TTimerThread::Dormir(int ms, bool porTrabajo)
{
    QDeadlineTimer plazo(ms);
    QMutexLocker l(&mutex_);
    while (!parada_ && !(porTrabajo && despertar_) && !plazo.hasExpired())
        sueno_.wait(&mutex_, plazo);
    const bool cortado = parada_ || (porTrabajo && despertar_);
    if (porTrabajo)
        despertar_ = false;
    return !cortado;
}

void TTimerThread::run()
{
    // The start and end hooks run here, on the new thread, because what they create and release
    // must belong to it.
    if (FOnInicio)
        FOnInicio();
    while (!parada_.load()) {
        Dormir(FInterval.load(), true);
        // A stop that arrives during the sleep ends the loop without one more tick.
        if (parada_.load())
            break;
        // An exception leaving run would end the whole program. The inner block reports the
        // standard ones with their text; the outer one takes other types, and also whatever the
        // first report itself might throw.
        try {
            try {
                if (FOnTimer)
                    FOnTimer();
            } catch (const std::exception& e) {
                AlertaDesdeHilo(QStringLiteral("Error en llamada a FOnTimer para puerto ") + puerto + QStringLiteral(":\r")
                                + QString::fromUtf8(e.what()));
            }
        } catch (...) {
            AlertaDesdeHilo(QStringLiteral("Error en TTimerThread.Execute para puerto ") + puerto
                            + QStringLiteral(":\rerror desconocido"));
        }
    }
    if (FOnFin)
        FOnFin();
}

// ---------------------------------------------------------------------------
// Creation and destruction

TModem::TModem(int indice, const QString& puerto, QObject* parent)
    : QObject(parent), indice_(indice), puerto_(puerto)
{
    // Qt connection names are shared by the whole process, and adding a name twice replaces the
    // earlier connection. The random part keeps two terminal objects of the same port apart.
    nombreConexion_ = QStringLiteral("modem-%1-%2").arg(puerto, QUuid::createUuid().toString(QUuid::Id128));
    {
        QMutexLocker l(&mutex_);
        datos_.puerto = puerto;
        datos_.baudios = QStringLiteral("?");
    }
    // The hooks are set before the thread is started, and the thread has no parent: the destructor
    // below deletes it.
    TimerAuto_ = new TTimerThread(puerto);
    TimerAuto_->FOnTimer = [this] { TimerAutoTimer(); };
    TimerAuto_->FOnInicio = [this] { InicioHilo(); };
    TimerAuto_->FOnFin = [this] { FinHilo(); };
    // The temporary folder of this port's downloads.
    if (!dir_temp.isEmpty())
        QDir().mkpath(dir_temp + QStringLiteral("_") + puerto);
}

// The wait comes first because FinHilo runs at the end of the thread and still uses this object:
// its port, its connection and its queue claims. Only after it may the timer, the thread object
// and the log file go.
TModem::~TModem()
{
    TimerAuto_->PedirParada();
    TimerAuto_->wait();
    timerReset_.Parar();
    delete TimerAuto_;
    TimerAuto_ = nullptr;
    EscribirDebug(QStringLiteral("HILO TERMINADO"));
    QMutexLocker l(&mutexDebug_);
    if (ficheroDebug_.isOpen()) {
        QTextStream s(&ficheroDebug_);
        s << modemHoraDebug() << ": FICHERO DEBUG CERRADO\r\n";
        s.flush();
        ficheroDebug_.close();
    }
}

// Qt allows a database connection to be used only from the thread that created it, hence here and
// not in the constructor. The connection is only registered; the ticks open it, and open it again
// after a loss.
void TModem::InicioHilo()
{
    ContextoPuertoAT& contexto = *this;
    port_ = std::make_unique<TPuertoAT>(contexto);
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombreConexion_);
    central::TerminalEnMarcha(indice_);
}

// The counterpart of InicioHilo, on the same thread. An error while closing the port is swallowed
// so that the queue claims are still given back and the end of the terminal is still reported.
void TModem::FinHilo()
{
    try {
        if (port_)
            CerrarPuerto();
    } catch (...) {
    }
    {
        // The handle lives in a block of its own so that it is gone before the connection is
        // removed below; Qt requires that no copy be in use by then.
        QSqlDatabase db = QSqlDatabase::database(nombreConexion_, false);
        bool liberados = false;
        if (db.isOpen()) {
            if (Exhaustivo())
                NuevoEvento(0, 0, QString(), QStringLiteral("Terminado hilo de %1.").arg(puerto_), TipoEvento::FalloTecnico);
            // Rows this terminal claimed go back to the queue for the others.
            try {
                liberados = LiberarAvisosCola();
                // The call stands to the left of the && so that the downloads are released even
                // when the alerts could not be. `liberados` ends up true only if both worked, and
                // stays false with the connection closed.
                liberados = LiberarDescargasCola() && liberados;
            } catch (const std::exception& e) {
                AlertaDesdeHilo(QStringLiteral("Error en TModem.Destroy:\r") + QString::fromUtf8(e.what()));
            }
        }
        // Rows it could not give back (the link is down) are freed by the
        // window's beat once the link returns: this run still beats, so
        // nobody else would take them.
        central::TerminalTerminado(indice_, liberados);
    }
    QuitarConexion(nombreConexion_);
    port_.reset();
}

// The false keeps Qt from opening the connection as a side effect, so callers must test isOpen
// themselves. Being tied to the thread, it is for code running on the terminal's thread.
QSqlDatabase TModem::DATA() const { return QSqlDatabase::database(nombreConexion_, false); }

bool TModem::EnHiloTerminal() const { return QThread::currentThread() == TimerAuto_; }

// ---------------------------------------------------------------------------
// Start and stop

void TModem::ArrancarModem()
{
    // Clearing the flags is enough to revive a terminal that was only asked to stop, since its
    // thread keeps ticking; the thread is started below only when it is not running.
    parando_ = false;
    paradaAnotada_ = false;
    {
        QMutexLocker l(&mutex_);
        datos_.HoraInicio = Ahora();
    }
    // The first tick comes after at most half a second; from then on AjustarIntervalo chooses the
    // pace at the end of each tick.
    TimerAuto_->FInterval = 500;
    if (!TimerAuto_->isRunning())
        TimerAuto_->start();
    if (Exhaustivo() && enlace_datos.load() && !modo_supervisor) {
        // Written on the terminal's own connection, first thing of its thread.
        Encargar(nullptr, [](TModem& m) {
            m.NuevoEvento(0, 0, QString(), QStringLiteral("Iniciado hilo de %1.").arg(m.puerto()), TipoEvento::Iniciado);
            return QVariant();
        });
    }
}

void TModem::PararModem()
{
    // The exchange lets only the first of several stop orders through. The thread does not end
    // here: it is woken so that its next tick winds the connection down and closes the port.
    if (parando_.exchange(true))
        return;
    if (!paradaAnotada_.exchange(true))
        EscribirDebug(QStringLiteral("RECIBIDA ORDEN DE DESCONEXION"));
    TimerAuto_->Despertar();
}

bool TModem::ParadaOrdenada() const { return parando_.load() || cerrando_programa.load(); }

// ---------------------------------------------------------------------------
// Posted work

void TModem::Encargar(QObject* contexto, std::function<QVariant(TModem&)> trabajo,
                      std::function<void(const QVariant&)> respuesta)
{
    // The receiver may be destroyed before the work is done, so it is held by a weak pointer and
    // the answer is dropped if it is gone. Without a receiver no answer is delivered, even if one
    // was passed.
    QPointer<QObject> destino(contexto);
    const bool conDestino = contexto != nullptr;
    auto tarea = [this, destino, conDestino, trabajo = std::move(trabajo), respuesta = std::move(respuesta)]() {
        QVariant r;
        // Work that throws does not stop the ones behind it. After the catch the answer still goes
        // out, with an invalid QVariant, so a caller counting its pending requests gets its reply.
        try {
            if (trabajo)
                r = trabajo(*this);
        } catch (const std::exception& e) {
            AlertaDesdeHilo(QStringLiteral("Error en trabajo para terminal ") + puerto_ + QStringLiteral(":\r")
                            + QString::fromUtf8(e.what()));
        } catch (...) {
        }
        if (respuesta && conDestino && destino)
            QMetaObject::invokeMethod(destino.data(), [respuesta, r] { respuesta(r); }, Qt::QueuedConnection);
    };
    {
        QMutexLocker l(&mutex_);
        // Work runs in the order it was posted. The wake-up comes after the lock is released and
        // brings the next tick forward.
        encargos_.push_back(std::move(tarea));
    }
    TimerAuto_->Despertar();
}

void TModem::UsoDirecto(QObject* contexto, std::function<QVariant(TModem&)> trabajo,
                        std::function<void(bool disponible, const QVariant&)> respuesta)
{
    // The availability and the result travel back together as a two-item list, which the wrapper
    // below takes apart again. An invalid answer, as left by work that threw, unpacks to not
    // available with no value.
    Encargar(
        contexto,
        [trabajo = std::move(trabajo)](TModem& m) -> QVariant {
            // Availability is judged on the terminal's thread right before the work, not when the
            // request was made, so the state can't change between the test and the busy mark.
            if (!m.ModemDisponible())
                return QVariantList{false, QVariant()};
            m.FijarEstado(EstadoTerminal::Ocupado);
            QVariant r;
            try {
                if (trabajo)
                    r = trabajo(m);
            } catch (...) {
                // The state must leave busy on the failure path too, or the terminal would refuse
                // later uses. The rethrow lets Encargar report the error.
                m.FijarEstado(EstadoTerminal::Reposo);
                throw;
            }
            m.FijarEstado(EstadoTerminal::Reposo);
            return QVariantList{true, r};
        },
        respuesta ? std::function<void(const QVariant&)>([respuesta](const QVariant& v) {
            const QVariantList l = v.toList();
            respuesta(l.value(0).toBool(), l.value(1));
        })
                  : std::function<void(const QVariant&)>());
}

void TModem::EjecutarEncargos()
{
    for (;;) {
        std::function<void()> tarea;
        {
            // The lock covers only taking the task out, not running it: the task may itself post
            // work or read data that needs the same mutex. What it posts is run by this same loop.
            QMutexLocker l(&mutex_);
            if (encargos_.empty())
                return;
            tarea = std::move(encargos_.front());
            encargos_.pop_front();
        }
        tarea();
    }
}

void TModem::SolicitarPinPuk()
{
    // The PIN state is read now and carried along by value. The dialog must open on the
    // application's main thread, and by the time that gets to it the terminal may be gone, hence
    // the weak pointer.
    const int modo = pin_.load();
    QPointer<TModem> yo(this);
    QMetaObject::invokeMethod(
        qApp,
        [yo, modo] {
            if (!yo)
                return;
            try {
                if (modemGanchoPin())
                    modemGanchoPin()(yo.data(), modo);
                else
                    MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0);
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en SolicitarPinPuk:\r") + QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

void TModem::RefrescaPantallaDetalleMain()
{
    // Posted, because the caller may be the window thread and the port belongs to the terminal's.
    // The refill signal goes out even with the port closed, so the window still shows the last
    // known data.
    Encargar(nullptr, [](TModem& m) {
        if (m.port_ && m.port_->PuertoAbierto())
            m.ConsultarModem();
        m.RefrescarDetalle();
        return QVariant();
    });
}

void TModem::SolicitarDesactivarPin()
{
    // The same route as SolicitarPinPuk, but the hook gets the fixed mode -3 instead of the
    // current PIN state.
    QPointer<TModem> yo(this);
    QMetaObject::invokeMethod(
        qApp,
        [yo] {
            if (!yo)
                return;
            if (modemGanchoPin())
                modemGanchoPin()(yo.data(), -3);
            else
                MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The tick

bool TModem::Esperar(int ms, bool porTrabajo)
{
    // A true result means that the time passed with no stop order; callers should give up on
    // false. Zero or less does not sleep and only asks about the stop.
    if (ms <= 0)
        return !ParadaOrdenada();
    // Dormir uses the wake-up state of the terminal's own thread, so another thread sleeps plainly
    // here, in one piece, and learns of a stop only at the end.
    if (!EnHiloTerminal()) {
        QThread::msleep(ms);
        return !ParadaOrdenada();
    }
    // In slices, so that a stop order is seen at once.
    QDeadlineTimer plazo(ms);
    // PararModem and the closing of the program do not cut a Dormir that ignores posted work, so
    // the orders are looked at between slices of at most 50 ms: a wait of 120 goes as about 50, 50
    // and 20.
    while (!plazo.hasExpired()) {
        if (ParadaOrdenada())
            return false;
        const int resto = static_cast<int>(plazo.remainingTime());
        if (!TimerAuto_->Dormir(qMin(resto, 50), porTrabajo)) {
            // Cut short by posted work: the thread's next sleep must not
            // swallow the wake-up, so the work runs at once.
            if (porTrabajo && !TimerAuto_->ParadaPedida())
                TimerAuto_->Despertar();
            return false;
        }
    }
    return !ParadaOrdenada();
}

void TModem::TimerAutoTimer()
{
    // One set of settings is taken per tick, so a change made meanwhile takes effect at the next
    // tick and not halfway through this one.
    ajustes_ = Ajustes();
    try {
        const AjustesCentral& a = A();
        // 1. A terminal that stopped itself keeps ticking with endless reconnection.
        if (parando_.load() && !cerrando_programa.load() && !desconectando_modems.load() && a.reconex) {
            parando_ = false;
            paradaAnotada_ = false;
        }
        // 2. Work only while the console holds its database connection.
        if ((!parando_.load() || estado_.load() > 0) && enlace_datos.load()) {
            QSqlDatabase db = DATA();
            // A server restart while this terminal was busy with one long
            // piece of work (a call, a download) may have come and gone
            // unseen: its attachment is then gone, and is opened anew.
            if (db.isOpen() && !EnlaceVivo(db))
                CerrarConexion(db);
            // The tick that opens the connection leaves the port alone; the next one finds it open
            // and goes on. A failed opening is simply tried again at the following tick.
            if (!db.isOpen()) {
                QString error;
                try {
                    AbrirConexionFB(nombreConexion_, cadena_conexion, error);
                } catch (...) {
                }
            } else {
                // What was sent while the database was away is counted now.
                AnotarContadorSMS();
                // Posted work goes before the automaton, so an operator's request is served before
                // the automaton starts something new in this tick.
                EjecutarEncargos();
                if (timerReset_.Vencido())
                    TimerResetTimer();
                ConectarPuerto();
            }
        } else if (!enlace_datos.load()) {
            // The attachment may be dead behind the lost link.
            CerrarConexion(DATA());
        }
        // 3. A stopped terminal lets its port go.
        if (parando_.load() && estado_.load() == EstadoTerminal::Buscando) {
            SetIcono(0);
            SetMensajeEstado(QStringLiteral("Sin conexión."));
            if (port_ && port_->PuertoAbierto())
                CerrarPuerto();
        }
        // Work posted while stopped or disconnected still gets its answer.
        EjecutarEncargos();
        PublicarDatos();
        RefrescarDetalle();
    } catch (...) {
    }
    // Outside the try on purpose: a tick that failed still gets an interval that fits the state it
    // left behind.
    AjustarIntervalo();
}

// Sets the pause before the next tick from the state just reached. States 2 to 5 follow the
// configured pace but never go below 500 ms: 200 becomes 500 and 1500 stays. While the program
// closes the pause is halved, so 10000 becomes 5000.
void TModem::AjustarIntervalo()
{
    const AjustesCentral& a = A();
    int intervalo = 1000;
    switch (estado_.load()) {
    case 0:
    case 1:
    case 7:
    case 99:
    case 100:
        intervalo = 1000;
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        intervalo = qMax(500, a.intervalo_aut);
        break;
    case 6:
        intervalo = 2000;
        break;
    case -1:
        intervalo = 10000;
        break;
    default:
        AlertaDesarrollo(puerto_ + QStringLiteral(": Estado no contemplado en TimerAutoTimer: ")
                         + QString::number(estado_.load()) + QStringLiteral("\rIntervalo autómata fijado a 1 seg."));
        intervalo = 1000;
    }
    if (cerrando_programa.load())
        intervalo /= 2;
    TimerAuto_->FInterval = intervalo;
}

// Runs once per tick with the database connection open. It turns a program shutdown into a stop
// order, winds down a stopped terminal, or else opens the port if needed and steps the automaton.
// It uses port_ without a test, which holds because InicioHilo creates it before the first tick.
void TModem::ConectarPuerto()
{
    if (cerrando_programa.load())
        parando_ = true;
    if (parando_.load()) {
        try {
            if (!port_->PuertoAbierto() || !ConsultarModem()) {
                FijarEstado(EstadoTerminal::Buscando);
                SetMensajeEstado(QStringLiteral("Sin conexión."));
            } else {
                AutomataModem();
                const int e = estado_.load();
                // States 4, 5, 7 and 99 are left to finish over the next ticks. From the others
                // the terminal goes to the searching state, which is what allows TimerAutoTimer to
                // close the port.
                if (e != 4 && e != 5 && e != 7 && e != 99)
                    FijarEstado(EstadoTerminal::Buscando);
            }
        } catch (...) {
        }
        return;
    }
    if (!port_->PuertoAbierto()) {
        EscribirDebug(QStringLiteral("ABRIENDO PUERTO ..."));
        FijarEstado(EstadoTerminal::Buscando);
        // The failure of the last round (a silent modem, a busy or missing
        // port) stays in view, text and picture, while the next probes run.
        if (icono_.load() != 3)
            SetIcono(1);
        if (MensajeEstado().isEmpty())
            SetMensajeEstado(QStringLiteral("Abriendo ..."));
        // Only an answering modem goes on to the automaton in this same tick; with the other
        // outcomes the method returns below and the next tick probes again.
        const int r = port_->AbrirPuertoModem(puerto_);
        puertoAbierto_ = port_->PuertoAbierto();
        switch (r) {
        case AperturaModem::Contesta:
            SetIcono(1);
            SetMensajeEstado(QStringLiteral("Conectando ..."));
            break;
        case AperturaModem::NoContesta:
            // Nothing answers at either rate: the status says so and the
            // next tick probes again. Each silent round is a failed
            // connection attempt, so a modem that never comes back reaches
            // maintenance with the connection alert after ten of them.
            SetIcono(3);
            SetMensajeEstado(QStringLiteral("Error de comunicación"));
            AnotarTerminalNoEncontrado(QStringLiteral("no contesta a \"AT\" a 57600 ni a 115200 baudios. Compruebe que "
                                                      "está encendido y conectado a este puerto"));
            ++intentos_conexion_;
            AvisarFalloConexion();
            break;
        case AperturaModem::Ocupado:
            // Unlike a silent modem, a busy or missing port does not add to intentos_conexion_
            // here, so these two cases don't advance the count towards the connection alert.
            SetIcono(3);
            SetMensajeEstado(QStringLiteral("Ocupado por otro proceso."));
            AnotarTerminalNoEncontrado(QStringLiteral("el puerto está ocupado por otro proceso"));
            break;
        case AperturaModem::NoExiste:
            SetIcono(3);
            SetMensajeEstado(QStringLiteral("Puerto no existe"));
            AnotarTerminalNoEncontrado(QStringLiteral("el puerto no existe"));
            break;
        default:
            SetIcono(0);
            SetMensajeEstado(QStringLiteral("Sin conexión."));
        }
        {
            // Published at once, because the window may read the data before the tick reaches
            // PublicarDatos.
            QMutexLocker l(&mutex_);
            datos_.baudios = port_->Baudios();
        }
        if (r != AperturaModem::Contesta)
            return;
    }
    if (port_->PuertoAbierto()) {
        if (ConsultarModem()) {
            try {
                AutomataModem();
            } catch (...) {
            }
        } else {
            FijarEstado(EstadoTerminal::Buscando);
            SetMensajeEstado(QStringLiteral("Sin conexión."));
        }
    }
}

// ---------------------------------------------------------------------------
// Port access of the terminal

bool TModem::EnviaComandoAT(const QString& comando, const QString& esperado, int plazoMs)
{
    // The port belongs to the terminal's thread, so a call from another one is refused. The
    // command is masked before it goes into the alert, as it may carry a PIN.
    if (!EnHiloTerminal()) {
        AlertaDesarrollo(QStringLiteral("EnviaComandoAT fuera del hilo del terminal ") + puerto_ + QStringLiteral(": ")
                         + EnmascararSecretosAT(comando));
        return false;
    }
    if (!port_)
        return false;
    const bool r = port_->EnviaComandoAT(comando, esperado, true, plazoMs);
    // The exchange may end with the port closed, so the flag that mirrors it is brought up to date
    // after each command.
    puertoAbierto_ = port_->PuertoAbierto();
    return r;
}

void TModem::EnviaComandoAT_Public(const QString& comando, QStringList& lista, int plazoSegundos)
{
    if (!EnHiloTerminal() || !port_) {
        // The caller gets a line of text as the answer here too, so the refusal shows up in the
        // list like a modem that stays silent.
        lista << QStringLiteral("Sin respuesta");
        return;
    }
    port_->EnviaComandoAT_Public(comando, lista, plazoSegundos);
}

// Asks whether the modem is still there and leaves the terminal consistent if not: state back to
// searching, PIN state and coverage cleared, port closed. After a false result the port is
// therefore closed, and ConectarPuerto has to open it again.
bool TModem::ConsultarModem()
{
    if (!port_ || !port_->PuertoAbierto()) {
        AlertaDesarrollo(QStringLiteral("Error en ConsultarModem: PuertoAbierto = false"));
        return false;
    }
    const bool ok = port_->ConsultarModem();
    ctsLeido_ = port_->CTS();
    if (!ok) {
        // With a stop ordered the failure is expected and is kept out of the log.
        if (!ParadaOrdenada())
            EscribirDebug(QStringLiteral("Error en ConsultarModem para ") + puerto_);
        SetIcono(0);
        FijarEstado(EstadoTerminal::Buscando);
        SetMensajeEstado(QStringLiteral("Sin conexión."));
        pin_ = 0;
        cobertura_ = 0;
        CerrarPuerto();
        return false;
    }
    // With CTS off the status falls back to no connection, but the port stays open and the answer
    // is still true, so the caller goes on to the automaton.
    if (!port_->CTS()) {
        SetIcono(0);
        FijarEstado(EstadoTerminal::Buscando);
        SetMensajeEstado(QStringLiteral("Sin conexión."));
    }
    return true;
}

void TModem::LeerPuerto()
{
    if (port_)
        port_->LeerPuerto();
    puertoAbierto_ = port_ && port_->PuertoAbierto();
}

void TModem::CerrarPuerto()
{
    if (port_)
        port_->CerrarPuerto();
    puertoAbierto_ = false;
}

bool TModem::RLSD() const { return port_ && port_->RLSD(); }

qint64 TModem::UltimaSerieMs() const
{
    // Reads the published copy and not the port, so any thread may ask; the value is as recent as
    // the last PublicarDatos.
    QMutexLocker l(&mutex_);
    return datos_.serieMs;
}

// ---------------------------------------------------------------------------
// ContextoPuertoAT

void TModem::AlertaDesarrollo(const QString& texto)
{
    if (EsModoDesarrollo())
        AlertaDesdeHilo(texto);
}

bool TModem::PuertoDisponible() const
{
    // Checks only that the device file behind the port name exists, without opening it. The
    // channel part of the path plays no role in this test.
    QString dispositivo, canal;
    SepararRutaPuerto(RutaPuertoCOM(puerto_), dispositivo, canal);
    return !dispositivo.isEmpty() && QFileInfo::exists(dispositivo);
}

void TModem::ErrorComunicacion()
{
    // Corrects only the state and the mirror flag and does not touch the port object; the next
    // ConectarPuerto asks port_ itself whether it must be opened.
    FijarEstado(EstadoTerminal::Buscando);
    puertoAbierto_ = false;
}

int TModem::BaudiosConfigurados() const
{
    // Before the first tick ajustes_ is still empty, so the program's current settings are read
    // instead. Value 1 means 115200 baud and any other 57600.
    const int i = ajustes_ ? ajustes_->baudios : Ajustes()->baudios;
    return i == 1 ? 115200 : 57600;
}

int TModem::MinimoEsperaAT() const { return ajustes_ ? ajustes_->retardo_at : Ajustes()->retardo_at; }

bool TModem::RechazarConOcupado() const
{
    // Applies only in states 2 and 3 with the setting on. Before the first tick there are no
    // settings yet and the answer is no.
    const int e = estado_.load();
    return (e == 2 || e == 3) && ajustes_ && ajustes_->busy;
}

void TModem::EscapeAgotado()
{
    EscribirDebug(QStringLiteral("Agotados intentos. RLSD sigue ON."));
    AlertaDesarrollo(QStringLiteral("Agotados intentos. RLSD sigue ON: -> Reseteando..."));
    if (Exhaustivo())
        NuevoEvento(0, 0, QString(), QStringLiteral("Agotados intentos para salir del estado transparente: reseteando..."),
                    TipoEvento::FalloTecnico);
    // The last resort: with the escape attempts used up, the modem is taken out of the data state
    // by a reset through DTR.
    ResetearDTR(false);
}

// ---------------------------------------------------------------------------
// Status, displays, logs

void TModem::FijarEstado(int estado) { estado_ = estado; }

QString TModem::MensajeEstado() const
{
    QMutexLocker l(&mutex_);
    return mensajeEstado_;
}

void TModem::SetMensajeEstado(const QString& texto)
{
    {
        QMutexLocker l(&mutex_);
        // An unchanged text sends no signal, so repeating the same status on each tick costs the
        // windows nothing.
        if (texto == mensajeEstado_)
            return;
        mensajeEstado_ = texto;
    }
    // Emitted after the lock is released, since a directly connected slot may call Datos or
    // MensajeEstado, which take the same mutex. The icon sent is the one set at this moment:
    // SetIcono emits nothing itself, so it has to be called before the text is set.
    emit EstadoCambiado(indice_, puerto_ + QStringLiteral(": ") + texto, icono_.load());
    emit DetalleCambiado(indice_);
}

void TModem::AnotarTerminalNoEncontrado(const QString& motivo)
{
    // Once per run of failures, until the terminal is connected again: the
    // status shows the failure meanwhile, and the probes go on every tick.
    if (noEncontradoAnotado_)
        return;
    noEncontradoAnotado_ = true;
    const QString texto = puerto_ + QStringLiteral(": no se encuentra el terminal GSM: ") + motivo + QStringLiteral(".");
    EscribirDebug(texto);
    ::AlertaProgramacion(texto);
}

void TModem::AnadirAMensaje(const QString& sufijo) { SetMensajeEstado(MensajeEstado() + sufijo); }

void TModem::SetIcono(int icono) { icono_ = icono; }

QStringList TModem::ListaComandos() const
{
    QMutexLocker l(&mutex_);
    return listaComandos_;
}

void TModem::AnotarComando(const QString& linea)
{
    // Masked before it is stored, so both the window and the diagnostic report, which copy this
    // list, receive it masked. In development mode the state goes in front, as in "[3] " before
    // the command.
    QString texto = EnmascararSecretosAT(linea);
    if (EsModoDesarrollo())
        texto = QStringLiteral("[%1] ").arg(estado_.load()) + texto;
    {
        QMutexLocker l(&mutex_);
        listaComandos_ << texto;
    }
    emit ComandosCambiados(indice_);
}

void TModem::LimpiarComandos()
{
    {
        QMutexLocker l(&mutex_);
        listaComandos_.clear();
    }
    emit ComandosCambiados(indice_);
}

void TModem::AnotarMarco(const QString& texto)
{
    const QString estrellas(8, QLatin1Char('*'));
    AnotarComando(estrellas + QStringLiteral(" ") + texto + QStringLiteral(": ")
                  + Ahora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(" ") + estrellas);
}

void TModem::EscribirDebug(const QString& texto)
{
    // Other threads read the program's settings directly, because ajustes_ is replaced by the
    // terminal's thread at each tick.
    const bool debug = modo_debug || ((EnHiloTerminal() && ajustes_) ? ajustes_->debug : Ajustes()->debug);
    QMutexLocker l(&mutexDebug_);
    try {
        // The file is opened by the first call that finds debugging on and closed by the first
        // that finds it off, so the setting can change while the terminal runs. The name is fixed
        // on opening: a log that stays open past midnight keeps the name of its first day.
        if (debug && !ficheroDebug_.isOpen()) {
            const QString carpeta = dir_aplicacion + QStringLiteral("Logs");
            QDir().mkpath(carpeta);
            ficheroDebug_.setFileName(carpeta + QStringLiteral("/") + puerto_ + QStringLiteral("_")
                                      + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
            if (!ficheroDebug_.open(QIODevice::Append | QIODevice::Text)) {
                AlertaDesdeHilo(QStringLiteral("Error abriendo fichero debug:\r") + ficheroDebug_.errorString());
                return;
            }
            QTextStream s(&ficheroDebug_);
            s << modemHoraDebug() << ": *********************\n" << modemHoraDebug() << ": ABIERTO FICHERO DEBUG\n";
        }
        if (debug && !texto.trimmed().isEmpty()) {
            // The real line states are read only on the terminal's thread with the port open;
            // callers elsewhere get question marks instead of touching the port.
            QString lineas = QStringLiteral("CTS:?,RLSD:?");
            if (puertoAbierto_.load() && port_ && EnHiloTerminal())
                lineas = QStringLiteral("CTS:%1,RLSD:%2").arg(port_->CTS() ? 1 : 0).arg(port_->RLSD() ? 1 : 0);
            QTextStream s(&ficheroDebug_);
            s << modemHoraDebug() << " [" << lineas << ",E:" << estado_.load() << "], " << EnmascararSecretosAT(texto)
              << "\n";
        }
        if (!debug && ficheroDebug_.isOpen()) {
            QTextStream s(&ficheroDebug_);
            s << modemHoraDebug() << ": FICHERO DEBUG CERRADO\n" << modemHoraDebug() << ": *********************\n";
            s.flush();
            ficheroDebug_.close();
        }
    } catch (...) {
    }
}

void TModem::PublicarDatos()
{
    // The working fields belong to the terminal's thread, so only that thread copies them; a call
    // from another one does nothing. Taking them all under one lock gives readers of Datos a set
    // from a single moment.
    if (!EnHiloTerminal() || !port_)
        return;
    QMutexLocker l(&mutex_);
    datos_.baudios = port_->Baudios();
    datos_.Fabricante = fabricante_;
    datos_.Modelo = modelo_;
    datos_.FirmWare = firmware_;
    datos_.imei = imei_;
    datos_.iccid = iccid_;
    datos_.numeroSIM = numeroSIM_;
    datos_.operador = operador_;
    datos_.CentroSMS = centroSMS_;
    datos_.NumeroDesvios = numeroDesvios_;
    datos_.usa_pin = usa_pin_;
    datos_.roaming = roaming_;
    datos_.cobertura = cobertura_;
    datos_.roles = roles_;
    datos_.intentos_conexion = intentos_conexion_;
    datos_.CTS = port_->CTS();
    datos_.DSR = port_->DSR();
    datos_.RING = port_->RING();
    datos_.RLSD = port_->RLSD();
    datos_.puertoAbierto = port_->PuertoAbierto();
    datos_.esperandoReset = timerReset_.Activo();
    datos_.HoraInicio = HoraInicio_;
    datos_.serieMs = port_->UltimaSerieMs();
    datos_.cuenta_connect = cuenta_connect_;
}

DatosTerminal TModem::Datos() const
{
    QMutexLocker l(&mutex_);
    return datos_;
}

void TModem::RefrescarDetalle()
{
    // Called from another thread, the publishing is skipped but the signal still goes out, and the
    // window rereads the last copy.
    PublicarDatos();
    emit DetalleCambiado(indice_);
}

void TModem::SinImplementar(const char* que)
{
    // Parts of the terminal that later work builds: said once in the log.
    static QMutex m;
    // The mutex and the list are shared by all terminals, so each text is logged once per program
    // run and not once per terminal.
    static QStringList dichos;
    QMutexLocker l(&m);
    const QString q = QString::fromLatin1(que);
    if (dichos.contains(q))
        return;
    dichos << q;
    qInfo("Terminal GSM: %s no disponible todavía", que);
}

// ---------------------------------------------------------------------------
// Events, alerts, queue rows

void TModem::NuevoEvento(int cliente, int servicio, const QString& tel, const QString& texto, int tipo)
{
    // Without an open connection or with the link lost the event is dropped, not kept for later.
    // The console is asked to refresh its events only when the row was really written.
    QSqlDatabase db = DATA();
    if (!db.isOpen() || !enlace_datos.load())
        return;
    EscritorTerminal e;
    e.db = db;
    e.numeroSIM = numeroSIM_;
    e.puerto = puerto_;
    e.alertaDesarrollo = [this](const QString& t) { AlertaDesarrollo(t); };
    if (NuevoEventoTerminal(e, cliente, servicio, tel, texto, tipo))
        PedirAVentana(PeticionVentana::ActEventos);
}

void TModem::AlertaMantenimiento(const QString& texto)
{
    // The terminal's own copy: its SMS ("Alerta de mantenimiento: " + text)
    // goes at once through the first free terminal or not at all, never to
    // the queue; the console's outlets send e-mail and web tracking. It
    // needs no database, so it goes out also while this connection is down.
    CopiaEscritor ev;
    ev.terminal = numeroSIM_;
    CopiaCola cola;
    cola.alertarFalloEmail = false;
    central::AlertaMantenimiento(DATA(), texto, ev, cola, CopiaAlertaTerminal());
}

bool TModem::ModoDiaServicio(int servicio, int diaSemana, const QDate& wdate)
{
    // True only when the service has a row for that date with mode 0. No row, a null mode, a
    // closed connection and a failed query all give false.
    try {
        QSqlDatabase db = DATA();
        if (!db.isOpen())
            return false;
        const QVariant modo = ValorUnico(db, QStringLiteral("select mode from days_br where code = ? and cdate = ?"),
                                         {servicio, FechaServicio(diaSemana, wdate, QTime(0, 0)).date()});
        return !modo.isNull() && modo.toInt() == 0;
    } catch (...) {
        return false;
    }
}

// Gives back the alerts this terminal has claimed; downloads, type 2, go through
// LiberarDescargasCola. True means that the update ran, even if there was nothing to release, and
// false tells the caller that claims may remain.
bool TModem::LiberarAvisosCola()
{
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return false;
    // A delivered row is never given back to be sent again: it stays held
    // until its deletion reaches the database.
    if (!BorrarEntregadasSinBorrar())
        return false;
    // Only this program's claims (or those whose run is gone): another
    // desk's terminal of the same number may be sending its own rows now.
    // The run is looked up only for rows of this terminal, so a turn with
    // nothing held costs no more than before.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null where type <> 2 "
                             "and terminal = ? and ")
              + central::CondicionReclamoLiberable());
    // The placeholders are filled by position: the terminal's index first, then the run that the
    // appended condition compares, so the condition must stay at the end of the statement.
    q.addBindValue(indice_);
    q.addBindValue(central::EjecucionActual());
    return q.exec();
}

bool TModem::LiberarDescargasCola()
{
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    // The claim columns are cleared in one statement, so a row can't be left free but still
    // carrying its old holder. Downloads need no pass over delivered rows beforehand, as the
    // alerts do.
    q.prepare(QStringLiteral("update br_queue set terminal = null, busy = 'F', holder = null, run = null where type = 2 "
                             "and terminal = ? and ")
              + central::CondicionReclamoLiberable());
    q.addBindValue(indice_);
    q.addBindValue(central::EjecucionActual());
    return q.exec();
}

void TModem::CargarRolTerminal()
{
    // The roles are looked up by iccid_, so the SIM's serial number must have been read before. It
    // uses the terminal's own connection and therefore runs on its thread.
    EscritorTerminal e;
    e.db = DATA();
    e.numeroSIM = numeroSIM_;
    e.puerto = puerto_;
    e.alertaDesarrollo = [this](const QString& t) { AlertaDesarrollo(t); };
    roles_ = central::CargarRolTerminal(e, iccid_);
}

void TModem::GuardarRolTerminal(bool conn)
{
    // Writes roles_ as it stands for the SIM in iccid_, so a new value must be put in roles_
    // before the call.
    EscritorTerminal e;
    e.db = DATA();
    e.numeroSIM = numeroSIM_;
    e.puerto = puerto_;
    e.alertaDesarrollo = [this](const QString& t) { AlertaDesarrollo(t); };
    central::GuardarRolTerminal(e, iccid_, roles_, conn);
}

}  // namespace central
