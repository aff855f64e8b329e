#include "kormant/readers/busqueda_interfaz.h"

#include "kormant/readers/captura.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/ventanas.h"
#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/puerto_serie.h"
#include "platform/tmex.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>

#include <memory>
#include <thread>

namespace {
QString busqueda_ultimoSinVentana;

// COM ports above this number are never probed.
constexpr int kPuertoMaximoInterfaz = 20;

// Sessions opened on the ports of one round of the search and their set-up
// check under way.
struct busqueda_Ronda {
    QList<int> pedidos;      // the ports asked for, in order
    QList<qint32> sesiones;  // the sessions that could be opened
    QList<int> puertos;      // their ports
    std::unique_ptr<SondeoPreparacionTM> sondeo;
};

// A first round sent ahead, while the program does other work; the search
// takes it when it would send the same round. Listing the ports, opening
// them and the adapters' time to answer are paid on a thread of its own: the
// thread alone touches the 1-Wire sessions until it is joined, and the
// window thread joins it before it touches them itself.
std::unique_ptr<busqueda_Ronda> busqueda_adelantada;
std::thread busqueda_hilo;

void busqueda_EsperarHilo()
{
    if (busqueda_hilo.joinable())
        busqueda_hilo.join();
}

void busqueda_CerrarSesiones(const QList<qint32>& sesiones, qsizetype salvo = -1)
{
    for (qsizetype i = 0; i < sesiones.size(); ++i) {
        if (i == salvo)
            continue;
        TMClose(sesiones.at(i));
        TMEndSession(sesiones.at(i));
    }
}

void busqueda_DescartarAdelantada()
{
    busqueda_EsperarHilo();
    if (!busqueda_adelantada)
        return;
    busqueda_CerrarSesiones(busqueda_adelantada->sesiones);
    busqueda_adelantada.reset();
}

// Opens a 1-Wire session on each port given and sends their interfaces the
// set-up check together. A port that cannot be opened is skipped.
std::unique_ptr<busqueda_Ronda> busqueda_Enviar(const QList<int>& numeros)
{
    auto r = std::make_unique<busqueda_Ronda>();
    r->pedidos = numeros;
    for (int n : numeros) {
        if (n <= 0 || n > kPuertoMaximoInterfaz)
            continue;
        try {
            const qint32 s = TMExtendedStartSession(static_cast<qint16>(n), kTMPuertoSerieDS2480, nullptr);
            if (s > 0) {
                r->sesiones << s;
                r->puertos << n;
            }
        } catch (...) {
        }
    }
    try {
        if (!r->sesiones.isEmpty())
            r->sondeo = std::make_unique<SondeoPreparacionTM>(r->sesiones);
    } catch (...) {
        r->sondeo.reset();
    }
    return r;
}

// Sets the interfaces of the ports given up together (one wait for all the
// answers); the first port in the list that answers wins. Its session stays
// open (the search ends it); the others are ended here so that their ports
// are free.
bool busqueda_Probar(const QList<int>& numeros)
{
    busqueda_EsperarHilo();
    TerminarSesionTM();
    std::unique_ptr<busqueda_Ronda> r;
    if (busqueda_adelantada && busqueda_adelantada->pedidos == numeros)
        r = std::move(busqueda_adelantada);
    else {
        busqueda_DescartarAdelantada();
        r = busqueda_Enviar(numeros);
    }
    int elegida = -1;
    try {
        if (r->sondeo)
            elegida = r->sondeo->terminar();
    } catch (...) {
        elegida = -1;
    }
    busqueda_CerrarSesiones(r->sesiones, elegida);
    if (elegida < 0)
        return false;
    sesion_tm = r->sesiones.at(elegida);
    instalacion.PortNum = r->puertos.at(elegida);
    return true;
}

// The ports of the search's first round: the forced one, else the one that
// answered last alone, else all of them; none when the search is off.
QList<int> busqueda_PrimeraRonda(const TAjustesConfig& c, int ultimo, const QStringList& puertos)
{
    if (c.Check_no_puertos || puertos.isEmpty())
        return {};
    if (c.forzar_puertocom && !c.puertoscom.isEmpty())
        return {NumeroPuertoCOM(c.puertoscom)};
    if (ultimo >= 1 && ultimo <= kPuertoMaximoInterfaz)
        return {ultimo};
    QList<int> todos;
    for (const QString& nombre : puertos)
        todos << NumeroPuertoCOM(nombre);
    return todos;
}

int busqueda_NumeroPuerto(const QString& texto)
{
    bool esNumero = false;
    const int ultimo = texto.trimmed().toInt(&esNumero);
    return esNumero ? ultimo : 0;
}

int busqueda_UltimoPuerto() { return busqueda_NumeroPuerto(UltimoPuertoInterfaz()); }

void busqueda_Panel0(const QString& texto, const QString* pista)
{
    VentanaPrincipalKorMant* v = VentanaPrincipal();
    if (!v)
        return;
    const QString lineas = pista ? TextoEnLineas(*pista) : QString();
    v->PonerPanelEstado(0, texto, pista ? &lineas : nullptr);
}

void busqueda_GuardarAuditoria(const QString& nombre, const QString& cadena)
{
    const QString fichero = dir_aplicacion + nombre;
    try {
        QFile f(fichero);
        if (f.exists())
            QuitarSoloLectura(fichero);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error(f.errorString().toStdString());
        const QByteArray linea = TextoAnsi(LineaRegistroAuditoria(cadena, QDateTime::currentDateTime()) + QStringLiteral("\r\n"));
        const bool escrito = f.write(linea) == linea.size();
        const QString error = f.errorString();
        f.close();
        PonerSoloLectura(fichero);
        OcultarFichero(fichero);
        if (!escrito)
            throw std::runtime_error(error.toStdString());
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
}
}  // namespace

QString TextoBusquedaInterfazDeshabilitada()
{
    return QStringLiteral("La búsqueda del interfaz de captura está deshabilitada en la pantalla de configuración.\rNo podrá realizar capturas.");
}

QString TextoSinComunicacionInterfaz()
{
    return QStringLiteral("No hay comunicación con el interfaz, por lo que no podrá realizar capturas.") + QStringLiteral("\r\r")
        + QStringLiteral("Revise la conexión y la configuración en la pantalla de \"Configuración\".\rSi lo ha conectado mediante "
                         "un cable USB, asegúrese de que ha instalado correctamente el\rcontrolador necesario. (Consulte el "
                         "manual de conexión del interfaz desde el menú de ayuda).");
}

QString UltimoPuertoInterfaz()
{
    if (VentanaPrincipalKorMant* v = VentanaPrincipal())
        return v->UltimoPuerto();
    return busqueda_ultimoSinVentana;
}

void PonerUltimoPuertoInterfaz(const QString& texto)
{
    if (VentanaPrincipalKorMant* v = VentanaPrincipal())
        v->PonerUltimoPuerto(texto);
    busqueda_ultimoSinVentana = texto;
}

void BuscarInterfaz()
{
    busqueda_EsperarHilo();
    TAjustesConfig& c = Configuracion();
    instalacion.PortNum = 0;
    instalacion.puerto = QStringLiteral("COM") + QStringLiteral("?");
    const int ultimo = busqueda_UltimoPuerto();
    PonerUltimoPuertoInterfaz(QString());
    CerrarSerie();
    const QString sinInterfaz = TextoSinComunicacionInterfaz();
    busqueda_Panel0(QString(), &sinInterfaz);
    if (c.Check_no_puertos) {
        busqueda_DescartarAdelantada();
        const QString deshabilitada = TextoBusquedaInterfazDeshabilitada();
        busqueda_Panel0(QStringLiteral("COMX"), &deshabilitada);
        return;
    }
    // The 1-Wire driver is part of the program: there are no driver files to look for.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool forzado = c.forzar_puertocom && !c.puertoscom.isEmpty();
    const QString guardado = c.puertoscom;
    try {
        QStringList puertos;
        ListarPuertosCOM(puertos);
        c.puertoscom_Items = puertos;
        if (forzado)
            c.puertoscom = guardado;
        // The port that answered last is tried alone first, so that the
        // usual start touches no other port; then all the others together,
        // the first in the list that answers winning. A forced port is the
        // only one.
        const QList<int> primera = busqueda_PrimeraRonda(c, ultimo, puertos);
        if (!primera.isEmpty()) {
            if (forzado) {
                instalacion.puerto = guardado.left(5);
                busqueda_Probar(primera);
            } else {
                busqueda_Probar(primera);
                if (instalacion.PortNum <= 0 && ultimo >= 1 && ultimo <= kPuertoMaximoInterfaz) {
                    QList<int> otros;
                    for (const QString& nombre : puertos) {
                        const int n = NumeroPuertoCOM(nombre);
                        if (n != ultimo)
                            otros << n;
                    }
                    busqueda_Probar(otros);
                }
            }
        }
    } catch (...) {
    }
    busqueda_DescartarAdelantada();
    try {
        TerminarSesionTM();
    } catch (...) {
    }
    if (instalacion.PortNum > 0) {
        instalacion.puerto = QStringLiteral("COM") + QString::number(instalacion.PortNum);
        PonerUltimoPuertoInterfaz(QString::number(instalacion.PortNum));
        c.puertoscom = instalacion.puerto;
    }
    busqueda_Panel0(instalacion.puerto + (forzado ? QStringLiteral("*") : QString()), nullptr);
    QGuiApplication::restoreOverrideCursor();
}

void AdelantarBusquedaInterfaz()
{
    busqueda_DescartarAdelantada();
    TerminarSesionTM();
    // The port that answered last, as the main window shows it; before the
    // window is built, as it will read it from the ini file.
    const bool conVentana = VentanaPrincipal() != nullptr;
    const QString ultimo = conVentana ? UltimoPuertoInterfaz() : QString();
    const QString rutaIni = RutaIniPrograma();
    busqueda_hilo = std::thread([conVentana, ultimo, rutaIni] {
        // The settings that steer the search are the computer's own, in the
        // ini file: they can be read before the database is there. A round
        // that could not go out is simply not there for the search to take.
        try {
            TAjustesConfig c;
            ArchivoIni ini(rutaIni);
            ini.cargar();
            c.CargarIni(ini);
            const int puerto = busqueda_NumeroPuerto(conVentana ? ultimo : ini.leer(kSeccionVentanaPrincipal, kClaveUltimoPuerto));
            QStringList puertos;
            ListarPuertosCOM(puertos);
            const QList<int> primera = busqueda_PrimeraRonda(c, puerto, puertos);
            if (!primera.isEmpty())
                busqueda_adelantada = busqueda_Enviar(primera);
        } catch (...) {
        }
    });
}

void EsperarBusquedaInterfazAdelantada() { busqueda_EsperarHilo(); }

void DescartarBusquedaInterfazAdelantada() { busqueda_DescartarAdelantada(); }

QString LineaRegistroAuditoria(const QString& cadena, const QDateTime& momento)
{
    return momento.toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + QStringLiteral(": ") + cadena + QStringLiteral(" (u:")
        + usuario_windows + QStringLiteral(" / c:") + equipo + QStringLiteral(")");
}

void GuardarRegistroCliente(const QString& cadena) { busqueda_GuardarAuditoria(QStringLiteral("regcli.log"), cadena); }

void GuardarRegistroOperario(const QString& cadena) { busqueda_GuardarAuditoria(QStringLiteral("regoper.log"), cadena); }
