#pragma once
// Set-up shared by the reader tests: short link times, a simulated reader on
// a pseudo-terminal or on UDP, a COM name for it.
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/opciones_lectores.h"
#include "platform/puerto_serie.h"
#include "platform/tmex.h"
#include "shared/estado.h"
#include "tests/support/adaptador_1wire_simulado.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/lector_simulado.h"

#include <QTimer>

#include <QStringList>

namespace prueba {

inline QByteArray Hex(const char* t) { return QByteArray::fromHex(t); }

// Link times short enough for tests (the watchdog stays a real timer).
inline void TiemposDePrueba()
{
    tiempos_enlace = TiemposEnlace{};
    tiempos_enlace.vigilanciaSerie = 300;
    tiempos_enlace.vigilanciaUDP = 400;
    tiempos_enlace.limiteSerie = 1500;
    tiempos_enlace.limiteUDP = 1500;
    tiempos_enlace.pausaMemoria = 10;
    tiempos_enlace.pausaReloj = 10;
    tiempos_enlace.pausaDesconectar = 10;
    tiempos_enlace.esperaCierre = 10;
    RestablecerVigilancia();
    // The simulated 1-Wire adapter answers on a thread of the test, which a
    // loaded computer may run late: an adapter that answers is never waited
    // for longer than it takes, and a silent one costs the set-up wait.
    TMEstablecerEspera(10000);
    TMEstablecerEsperaPreparacion(1500);
}

// Clean state of the link, the options and the recorded messages.
inline void EstadoLimpio()
{
    Timer_reset().stop();
    CerrarSerie();
    DetenerUDP();
    serie_in = TIPO_BUFFER{};
    serie_out = TIPO_BUFFER{};
    conexion_udp = false;
    avisos_enlace = AvisosEnlace{};
    opciones_lectores = OpcionesLectores{};
    progreso_lectura_tm = nullptr;
    LimpiarRoms();
    instalacion.PortNum = 0;
    instalacion.puerto = QStringLiteral("?");
    instalacion.utc = 0;
    // Summer time is not followed unless a test says so.
    ajustes.formulario_config_existe = true;
    ajustes.cambiar_utc = false;
    DialogosGuionados::instancia().limpiar();
    TiemposDePrueba();
}

inline QStringList TextosMostrados()
{
    QStringList r;
    for (const auto& m : DialogosGuionados::instancia().mensajes)
        r << m.texto;
    return r;
}

// The reader link to a simulated reader, over its pty or over UDP.
inline bool ConectarEnlace(LectorSimulado& lector, bool udp, int numeroCom = 7)
{
    EstadoLimpio();
    if (udp) {
        const quint16 puerto = lector.abrirUdp();
        opciones_lectores.puerto_udp = QStringLiteral("0");   // any free port: tests run side by side
        conexion_udp = true;
        instalacion.puerto = QStringLiteral("COM%1").arg(numeroCom);
        return puerto > 0 && IniciarUDP(QStringLiteral("127.0.0.1"), puerto);
    }
    const QString ruta = lector.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM%1=%2").arg(numeroCom).arg(ruta));
    instalacion.puerto = QStringLiteral("COM%1").arg(numeroCom);
    return !ruta.isEmpty() && AbrirSerie(instalacion.puerto);
}

// The touch interface known on COM<numeroCom>, answered by a simulated
// 1-Wire adapter on its pty; false when no pty could be opened.
inline bool ConectarInterfaz(Adaptador1WSimulado& adaptador, int numeroCom)
{
    const QString ruta = adaptador.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM%1=%2").arg(numeroCom).arg(ruta));
    instalacion.PortNum = numeroCom;
    instalacion.puerto = QStringLiteral("COM%1").arg(numeroCom);
    return !ruta.isEmpty();
}

}  // namespace prueba
