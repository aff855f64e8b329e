#include "kormant/readers/busqueda_interfaz.h"

#include "kormant/readers/captura.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/ventanas.h"
#include "platform/ansi.h"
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

namespace {
QString busqueda_ultimoSinVentana;

// COM ports above this number are never probed.
constexpr int kPuertoMaximoInterfaz = 20;

// Opens a 1-Wire session on port n and sets the interface up. The session
// that answers stays open (the search ends it); one that does not is ended
// here so that its port is free for the next probe.
bool busqueda_Probar(int n)
{
    if (n <= 0 || n > kPuertoMaximoInterfaz)
        return false;
    TerminarSesionTM();
    try {
        const qint32 s = TMExtendedStartSession(static_cast<qint16>(n), kTMPuertoSerieDS2480, nullptr);
        if (s <= 0)
            return false;
        sesion_tm = s;
        if (TMSetup(s) == 1) {
            instalacion.PortNum = n;
            return true;
        }
    } catch (...) {
    }
    TerminarSesionTM();
    return false;
}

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
    TAjustesConfig& c = Configuracion();
    instalacion.PortNum = 0;
    instalacion.puerto = QStringLiteral("COM") + QStringLiteral("?");
    bool esNumero = false;
    int ultimo = UltimoPuertoInterfaz().trimmed().toInt(&esNumero);
    if (!esNumero)
        ultimo = 0;
    PonerUltimoPuertoInterfaz(QString());
    CerrarSerie();
    const QString sinInterfaz = TextoSinComunicacionInterfaz();
    busqueda_Panel0(QString(), &sinInterfaz);
    if (c.Check_no_puertos) {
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
        if (!puertos.isEmpty()) {
            if (forzado) {
                instalacion.puerto = guardado.left(5);
                const int n = NumeroPuertoCOM(guardado);
                if (n <= kPuertoMaximoInterfaz)
                    busqueda_Probar(n);
            } else {
                if (ultimo >= 1 && ultimo <= kPuertoMaximoInterfaz)
                    busqueda_Probar(ultimo);
                for (const QString& nombre : puertos) {
                    if (instalacion.PortNum > 0)
                        break;
                    const int n = NumeroPuertoCOM(nombre);
                    if (n == ultimo || n > kPuertoMaximoInterfaz)
                        continue;
                    try {
                        busqueda_Probar(n);
                    } catch (...) {
                    }
                }
            }
        }
    } catch (...) {
    }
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

QString LineaRegistroAuditoria(const QString& cadena, const QDateTime& momento)
{
    return momento.toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + QStringLiteral(": ") + cadena + QStringLiteral(" (u:")
        + usuario_windows + QStringLiteral(" / c:") + equipo + QStringLiteral(")");
}

void GuardarRegistroCliente(const QString& cadena) { busqueda_GuardarAuditoria(QStringLiteral("regcli.log"), cadena); }

void GuardarRegistroOperario(const QString& cadena) { busqueda_GuardarAuditoria(QStringLiteral("regoper.log"), cadena); }
