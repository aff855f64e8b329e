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

// Opens a 1-Wire session on each port given and sets their interfaces up
// together (one wait for all the answers); the first port in the list that
// answers wins. Its session stays open (the search ends it); the others are
// ended here so that their ports are free. A port that cannot be opened is
// skipped.
bool busqueda_Probar(const QList<int>& numeros)
{
    TerminarSesionTM();
    QList<qint32> sesiones;
    QList<int> puertos;
    for (int n : numeros) {
        if (n <= 0 || n > kPuertoMaximoInterfaz)
            continue;
        try {
            const qint32 s = TMExtendedStartSession(static_cast<qint16>(n), kTMPuertoSerieDS2480, nullptr);
            if (s > 0) {
                sesiones << s;
                puertos << n;
            }
        } catch (...) {
        }
    }
    int elegida = -1;
    try {
        if (!sesiones.isEmpty())
            elegida = TMSetupPrimera(sesiones);
    } catch (...) {
        elegida = -1;
    }
    for (qsizetype i = 0; i < sesiones.size(); ++i) {
        if (i == elegida)
            continue;
        TMClose(sesiones.at(i));
        TMEndSession(sesiones.at(i));
    }
    if (elegida < 0)
        return false;
    sesion_tm = sesiones.at(elegida);
    instalacion.PortNum = puertos.at(elegida);
    return true;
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
                busqueda_Probar({NumeroPuertoCOM(guardado)});
            } else {
                // The port that answered last is tried alone first, so that
                // the usual start touches no other port; then all the others
                // together, the first in the list that answers winning.
                if (ultimo >= 1 && ultimo <= kPuertoMaximoInterfaz)
                    busqueda_Probar({ultimo});
                if (instalacion.PortNum <= 0) {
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
