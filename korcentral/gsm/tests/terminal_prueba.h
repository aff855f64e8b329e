#pragma once
// A GSM terminal on a real thread against the simulated modem, on a real
// database: the fixture and the small waits the terminal tests share.
#include "korcentral/core/ajustes_central.h"
#include "shared/bd.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/modem_cola.h"
#include "korcentral/gsm/puerto_at.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/modem_simulado.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

namespace prueba {

// Pumps the test thread's events (the terminal's queued signals and answers)
// until `cond` holds or `ms` pass.
inline bool EsperarQue(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Runs work on the terminal's thread and waits for its answer (a test may
// wait; the window never does).
inline QVariant EnHiloTerminal(central::TModem& m, std::function<QVariant(central::TModem&)> trabajo, int ms = 20000)
{
    QObject contexto;
    bool hecho = false;
    QVariant r;
    m.Encargar(&contexto, std::move(trabajo), [&](const QVariant& v) {
        r = v;
        hecho = true;
    });
    EsperarQue([&] { return hecho; }, ms);
    return r;
}

// Returns once the terminal has begun a turn after this call, so that the
// settings published before it are the ones it works with: work runs inside
// a turn, after the turn has read the settings; the second piece of work
// can only run in a turn that began after the first one was answered.
inline void EsperarTurnoNuevo(central::TModem& m)
{
    for (int i = 0; i < 2; ++i)
        EnHiloTerminal(m, [](central::TModem&) { return QVariant(); }, 60000);
}

// The maintenance alert's SMS outlet, kept: "tel|texto|textoCola" of every
// SMS a copy of the alert offered to the terminals (from any thread). No
// terminal takes them, so a copy that queues then queues its text.
class SalidaSMSGrabada {
public:
    SalidaSMSGrabada()
    {
        central::SalidasAlertaMantenimiento().smsInmediato = [this](const QString& tel, const QString& texto,
                                                                    const QString& textoCola) {
            QMutexLocker l(&mutex_);
            ofrecidos_ << tel + QLatin1Char('|') + texto + QLatin1Char('|') + textoCola;
            return false;
        };
    }
    ~SalidaSMSGrabada() { central::SalidasAlertaMantenimiento().smsInmediato = nullptr; }
    QStringList Ofrecidos() const
    {
        QMutexLocker l(&mutex_);
        return ofrecidos_;
    }

private:
    mutable QMutex mutex_;
    QStringList ofrecidos_;
};

class TerminalGSM : public ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        central::FijarRitmo(central::RitmoAbreviado());
        // A failed alert is tried again at the next turn, unless a test
        // gives the pause between tries.
        central::FijarPausaReintentoAvisos(0);
        central::OlvidarReintentosAvisos();
        dirAplicacionAntes_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
        QDir().mkpath(dir_aplicacion);
        central::cadena_conexion = ruta_;
        central::enlace_datos = true;
        central::cerrando_programa = false;
        central::desconectando_modems = false;
        central::ajustes_central = central::AjustesCentral{};
        central::ajustes_central.baudios = 0;   // 57600, the simulated modems' rate
        central::PublicarAjustes();
    }
    void TearDown() override
    {
        modem_.reset();
        if (sim_)
            central::RetirarLineasSimuladas(sim_->Ruta());
        sim_.reset();
        EstablecerMapaPuertosCOM(QString());
        central::RestablecerRitmo();
        central::FijarPausaReintentoAvisos(-1);
        central::OlvidarReintentosAvisos();
        central::ajustes_central = central::AjustesCentral{};
        central::PublicarAjustes();
        central::enlace_datos = false;
        dir_aplicacion = dirAplicacionAntes_;
        ConBaseDatos::TearDown();
    }

    // A simulated modem behind COM5.
    ModemSimulado& Simulador(PerfilModem perfil)
    {
        sim_ = std::make_unique<ModemSimulado>(std::move(perfil));
        const QString ruta = sim_->AbrirPty();
        EXPECT_FALSE(ruta.isEmpty());
        central::RegistrarLineasSimuladas(ruta, sim_->Lineas());
        EstablecerMapaPuertosCOM(QStringLiteral("COM5=") + ruta);
        return *sim_;
    }
    central::TModem& Terminal(bool arrancar = true)
    {
        modem_ = std::make_unique<central::TModem>(0, QStringLiteral("COM5"));
        if (arrancar)
            modem_->ArrancarModem();
        return *modem_;
    }
    static void Ajustar(const std::function<void(central::AjustesCentral&)>& f)
    {
        f(central::ajustes_central);
        central::PublicarAjustes();
    }
    bool EsperarEstado(int estado, int ms = 30000)
    {
        return EsperarQue([&] { return modem_->EstadoModem() == estado; }, ms);
    }
    int Contar(const QString& sql, const QVariantList& valores = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant& v : valores)
            q.addBindValue(v);
        if (!q.exec() || !Siguiente(q))
            return -1;
        return q.value(0).toInt();
    }

    // Declared first: it outlives the terminal, whose thread may offer it an SMS.
    SalidaSMSGrabada salidaSMS_;
    std::unique_ptr<ModemSimulado> sim_;
    std::unique_ptr<central::TModem> modem_;
    QString dirAplicacionAntes_;
};

}  // namespace prueba
