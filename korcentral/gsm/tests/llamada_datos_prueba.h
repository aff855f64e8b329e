#pragma once
// A terminal on a real thread whose simulated modem carries data calls to
// the simulated reader: a GSM folder in the test's folder, the capture
// thread taking the downloaded files, and small waits for the call's end.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "shared/bd.h"
#include "tests/support/lector_simulado.h"

#include <QDir>
#include <QSqlRecord>

namespace prueba {

inline const QString kTelLector = QStringLiteral("600111342");

class LlamadaDatos : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        instalacionAntes_ = central::instalacion;
        central::instalacion.tipodatos = central::kKormant;
        central::instalacion.NombrePC = QStringLiteral("PC-CENTRAL");
        carpeta_ = tmp_.path() + QStringLiteral("/gsm/");
        QDir().mkpath(carpeta_);
        Ajustar([this](central::AjustesCentral& a) {
            a.ruta_gsm = carpeta_;
            a.llamadas = false;
            a.controlpos = false;
            a.borrar_lector = true;
            a.sms_emisor = true;
            a.oculta_emisor = false;
            a.cambiar_utc = false;
            a.autocap = false;
            a.plazo_reset_modem = 5;
            a.plazo_con_modem = 20;
        });
        central::EstablecerPausasCaptura({0, 0, 0});
    }
    void TearDown() override
    {
        modem_.reset();
        central::EsperarCapturas(60000);
        central::EstablecerPausasCaptura({});
        central::instalacion = instalacionAntes_;
        TerminalGSM::TearDown();
    }

    // The modem with the reader behind it, and the terminal idle.
    ModemSimulado& Preparar()
    {
        ModemSimulado& sim = Simulador(PerfilWavecom());
        sim.ConectarLector(&lector_);
        lector_.ponerRom(rom_);
        Terminal();
        EXPECT_TRUE(EsperarEstado(central::EstadoTerminal::Reposo));
        return sim;
    }
    // An incoming data call, waited for until its end event and the idle state.
    void Llamar(ModemSimulado& sim, int ms = 120000)
    {
        inicioLlamadaMs_ = sim.MsDesdeInicio();
        sim.LlamadaEntrante(kTelLector, true, 300);
        ASSERT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_events where type in (50, 55)")) > 0; }, ms))
            << Intercambio(sim);
        EsperarFinLlamada(ms, &sim);
    }
    void EsperarFinLlamada(int ms = 120000, const ModemSimulado* sim = nullptr)
    {
        EXPECT_TRUE(EsperarQue([&] { return Contar(QStringLiteral("select count(*) from br_events where type in (51, 55)")) > 0
                                                || Contar(QStringLiteral("select count(*) from br_events where type = 50 and event like '%vacío%'")) > 0; },
                               ms))
            << (sim ? Intercambio(*sim) : std::string());
        EXPECT_TRUE(EsperarQue([&] { return modem_->EstadoModem() == central::EstadoTerminal::Reposo; }, ms))
            << (sim ? Intercambio(*sim) : std::string());
        central::EsperarCapturas(60000, false);
    }
    // What passed between the terminal and the modem, for a call that did
    // not go as it should: every command the modem took, with its time, the
    // moment the last call began to ring, the terminal's state and the last
    // requests the reader got.
    std::string Intercambio(const ModemSimulado& sim) const
    {
        QString t = QStringLiteral("\nterminal en estado %1; la llamada empezó a sonar a los %2 ms; ahora %3 ms\n"
                                   "comandos que recibió el módem:\n")
                        .arg(modem_ ? modem_->EstadoModem() : -99)
                        .arg(inicioLlamadaMs_)
                        .arg(sim.MsDesdeInicio());
        for (const ComandoModem& c : sim.Comandos())
            t += QStringLiteral("  %1 ms%2: %3\n").arg(c.ms, 7).arg(c.entendido ? QString() : QStringLiteral(" (no entendido)"), c.texto);
        const QList<QByteArray> p = lector_.peticiones();
        t += QStringLiteral("peticiones que recibió el lector: %1; las últimas:").arg(p.size());
        for (qsizetype i = qMax<qsizetype>(0, p.size() - 4); i < p.size(); ++i)
            t += QLatin1Char(' ') + QString::fromLatin1(p.at(i).left(8).toHex());
        return t.toStdString();
    }
    qint64 inicioLlamadaMs_ = 0;
    // "type|tel|event" of the events of these types, in order.
    QStringList Eventos(const QString& tipos)
    {
        QStringList r;
        QSqlQuery q = ::Ejecutar(db(), QStringLiteral("select type, tel, event from br_events where type in (") + tipos
                                                  + QStringLiteral(") order by id"));
        while (Siguiente(q))
            r << q.value(0).toString() + QLatin1Char('|') + ::TextoBD(q.value(1)) + QLatin1Char('|')
                     + ::TextoBD(q.value(2));
        return r;
    }
    // Files of the GSM folder (names only).
    QStringList Ficheros() const { return QDir(carpeta_).entryList(QDir::Files, QDir::Name); }
    QByteArray Leer(const QString& nombre) const
    {
        QFile f(carpeta_ + nombre);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray Rom() const { return QByteArray(reinterpret_cast<const char*>(rom_.data()), 8); }

    LectorSimulado lector_;
    std::array<quint8, 8> rom_ = RomValida(0x24, 0x00000A1B2C3Dull);
    QString carpeta_;
    central::TKorvanel instalacionAntes_;
};

// A V5 memory with `n` readings of serial V123 and number 45.
inline QByteArray MemoriaOrva(int n, quint8 modo = 0, quint8 flag = 0, int tamano = 32768)
{
    CabeceraSerie c;
    c.tipo = QStringLiteral("V5");
    c.serie = QStringLiteral("V123");
    c.numero = 45;
    c.modo = modo;
    c.flag = flag;
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += RegistroOrva(1765000000u + 60u * i, 1000u + i);
    return ImagenLectorSerie(c, r, 8, tamano);
}

inline QByteArray MemoriaFichador(const QString& tipo, int n, quint8 modo = 0, quint8 flag = 0, int tamano = 32768)
{
    CabeceraSerie c;
    c.tipo = tipo;
    c.serie = QStringLiteral("W9K2");
    c.numero = 7;
    c.modo = modo;
    c.flag = flag;
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += RegistroFichador(1765000000u + 60u * i, 2000u + i, 1, 0, 9);
    return ImagenLectorSerie(c, r, 9, tamano);
}

}  // namespace prueba
