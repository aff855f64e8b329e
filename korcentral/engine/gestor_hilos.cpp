/*
 * Keeps at most one current worker thread per class and brings the set in line with the settings
 * each time ArrancarPararHilos is called. That rule goes through Iniciar and Parar, which do
 * nothing when the slot is already as wanted, so it can be repeated freely. A thread that outlasts
 * the wait in Parar moves from hilos_ to terminando_, and Iniciar holds back its successor until
 * it has finished. The remaining methods look into the current slot or pass a request to the
 * thread in it.
 */
#include "korcentral/engine/gestor_hilos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/hilo_email.h"
#include "korcentral/engine/hilo_informes.h"
#include "korcentral/engine/hilo_pop.h"
#include "korcentral/engine/hilos_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/engine/recepcion_http.h"
#include "shared/bd.h"
#include "shared/guardia_bd.h"

#include <QDeadlineTimer>

namespace central {

namespace {
// The enum value indexes three arrays of kNumHilos entries, so a new class needs that constant
// raised too.
int gestorIndice(HiloClase c) { return static_cast<int>(c); }
bool gestorEsRecepcion(HiloClase c) { return c == HiloClase::POP || c == HiloClase::HTTP; }
}  // namespace

QString NombreHilo(HiloClase clase)
{
    switch (clase) {
    case HiloClase::Proceso: return QStringLiteral("servicios");
    case HiloClase::Email: return QStringLiteral("SMTP");
    case HiloClase::POP: return QStringLiteral("M2M/POP");
    case HiloClase::HTTP: return QStringLiteral("M2M/HTTP");
    case HiloClase::Informes: return QStringLiteral("informes");
    }
    return {};
}

GestorHilos::GestorHilos() = default;

// The threads are freed directly rather than through Parar, so Parar's deadline does not apply:
// THiloEnvioEmail's destructor, for one, asks for the stop and waits without limit.
GestorHilos::~GestorHilos()
{
    // No events here: the window and its connection may already be going.
    for (auto& h : hilos_)
        h.reset();
    for (auto& h : terminando_)
        h.reset();
}

// The caller owns the result. An installed factory has the last word: if it returns null, the
// class is not started and the built-in one is not tried.
THiloTrabajo* GestorHilos::crear(HiloClase clase)
{
    if (const auto& f = fabricas_[gestorIndice(clase)])
        return f();
    switch (clase) {
    case HiloClase::Proceso: return new THiloProcesoServicios();
    case HiloClase::Email: return new THiloEnvioEmail();
    case HiloClase::POP: return new THiloBuzonPOP();
    case HiloClase::HTTP: return new THiloRecepcionHTTP();
    case HiloClase::Informes: return new THiloInformesDiarios();
    }
    return nullptr;
}

void GestorHilos::escribirEvento(int tipo, const QString& texto)
{
    if (escritorEventos_) {
        escritorEventos_(tipo, texto);
        return;
    }
    QSqlDatabase db = ConexionPrincipal();
    if (!db.isOpen())
        return;
    if (EscribirEvento(db, 0, 0, tipo, texto, {}))
        PedirAVentana(PeticionVentana::ActEventos);
}

void GestorHilos::Iniciar(HiloClase clase)
{
    try {
        auto& ref = hilos_[gestorIndice(clase)];
        // The previous thread of the class still ends its last call on the
        // connection the new one would take.
        auto& anterior = terminando_[gestorIndice(clase)];
        // Nothing is queued for later; the next call to Iniciar tries again.
        if (anterior && !anterior->isFinished())
            return;
        anterior.reset();
        bool avisado = false;
        if (ref && gestorEsRecepcion(clase) && ref->isFinished()) {
            // Read before Parar, which frees the thread that holds the flag. As `ref` refers to
            // the slot itself, it is empty after Parar and the replacement is created in this same
            // call.
            avisado = ref->AvisadoErrConexion();
            Parar(clase);
        }
        // An ended thread of the other classes also stops here, and its slot stays taken until
        // Parar empties it.
        if (ref)
            return;
        std::unique_ptr<THiloTrabajo> nuevo(crear(clase));
        if (!nuevo)
            return;
        // The reception thread asks the server for its pending count before
        // its first poll, on its own connection: the window never waits for
        // the server.
        if (auto* http = dynamic_cast<THiloRecepcionHTTP*>(nuevo.get()))
            http->PedirConsultaPendientes();
        // Set before start(), so that the new thread never runs without the inherited flag.
        if (gestorEsRecepcion(clase))
            nuevo->EstablecerAvisadoErrConexion(avisado);
        nuevo->start();
        ref = std::move(nuevo);
        // Written after the slot is filled: if the event writer throws, the running thread is
        // still owned and can be stopped.
        if (Exhaustivo())
            escribirEvento(TipoEvento::Iniciado, QStringLiteral("Iniciado hilo de %1.").arg(NombreHilo(clase)));
    } catch (...) {
        // A failing starter leaves the tick going on.
    }
}

void GestorHilos::Parar(HiloClase clase)
{
    try {
        auto& ref = hilos_[gestorIndice(clase)];
        if (!ref)
            return;
        ref->PedirParada();
        // The window waits no longer than a database call may: a thread
        // still inside one when the link died is left to end by itself.
        if (ref->wait(QDeadlineTimer(PlazoLlamadaBD()))) {
            ref.reset();
        } else {
            // This cannot overwrite a thread still ending: Iniciar fills hilos_ only after
            // emptying the same class's entry here.
            terminando_[gestorIndice(clase)] = std::move(ref);
        }
        if (Exhaustivo())
            escribirEvento(TipoEvento::FalloTecnico, QStringLiteral("Terminado hilo de %1.").arg(NombreHilo(clase)));
    } catch (...) {
        // A failing stopper leaves the tick going on.
    }
}

// Each stop is requested and waited for before the next one, so the waits add up: with five
// threads stuck in a call, the window is held for five times the deadline.
void GestorHilos::PararTodos()
{
    Parar(HiloClase::Informes);
    Parar(HiloClase::Proceso);
    Parar(HiloClase::Email);
    Parar(HiloClase::POP);
    Parar(HiloClase::HTTP);
}

void GestorHilos::ArrancarPararHilos(const AjustesCentral& a, bool supervisor, bool conectado, bool configOk,
                                     bool cerrando, const QString& tipodatos)
{
    if (supervisor || !conectado || !configOk || cerrando) {
        PararTodos();
        return;
    }
    IniciarHiloEmail();
    if (a.pop_ok)
        IniciarHiloPOP();
    else
        PararHiloPOP();
    // A delegation code made only of spaces counts as missing and stops the reception.
    if (a.online && !a.m2m_cod_deleg.trimmed().isEmpty())
        IniciarHiloHTTP();
    else
        PararHiloHTTP();
    IniciarHiloProceso();
    if (tipodatos == kKorsec)
        IniciarHiloInformes();
    else
        PararHiloInformes();
}

bool GestorHilos::Existe(HiloClase clase) const { return hilos_[gestorIndice(clase)] != nullptr; }

bool GestorHilos::Terminado(HiloClase clase) const
{
    const auto& h = hilos_[gestorIndice(clase)];
    return h && h->isFinished();
}

// The slot keeps ownership: the pointer is good only until Parar, or a replacement in Iniciar,
// frees the thread.
THiloTrabajo* GestorHilos::Hilo(HiloClase clase) const { return hilos_[gestorIndice(clase)].get(); }

QDateTime GestorHilos::UltimaHora(HiloClase clase) const
{
    const auto& h = hilos_[gestorIndice(clase)];
    return h ? h->UltimaHora() : QDateTime();
}

qint64 GestorHilos::UltimoCicloMs(HiloClase clase) const
{
    const auto& h = hilos_[gestorIndice(clase)];
    return h ? h->UltimoCicloMs() : -1;
}

bool GestorHilos::ForzarProceso()
{
    // The cast gives null both for an empty slot and for a factory-made thread that does not
    // derive from THiloProceso.
    auto* p = dynamic_cast<THiloProceso*>(Hilo(HiloClase::Proceso));
    if (!p || p->isFinished())
        return false;
    p->ForzarProceso();
    return true;
}

// Takes effect at the next creation; a thread already in the slot is left as it is.
void GestorHilos::EstablecerFabrica(HiloClase clase, std::function<THiloTrabajo*()> fabrica)
{
    fabricas_[gestorIndice(clase)] = std::move(fabrica);
}

bool GestorHilos::CambiarIdHTTP(int id)
{
    auto* http = dynamic_cast<THiloRecepcionHTTP*>(Hilo(HiloClase::HTTP));
    if (!http || http->isFinished())
        return false;
    // The id goes in first, so that the count requested next is not asked for with the old one.
    http->SetID(id);
    http->PedirConsultaPendientes();
    return true;
}

void GestorHilos::EstablecerEscritorEventos(std::function<void(int, const QString&)> escritor)
{
    escritorEventos_ = std::move(escritor);
}

}  // namespace central
