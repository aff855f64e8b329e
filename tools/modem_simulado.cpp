// The simulated GSM modem of the tests, run by hand against a started
// korcentral: it opens a pseudo-terminal, drives a lines channel file, and
// prints the port-map entry to give korcentral (setting or KOR_PUERTOS_COM).
//
//   modem_simulado [--fabricante wavecom|simcom|telit|quectel|otro]
//                  [--baudios 57600|115200] [--pin NNNN] [--sin-sim]
//                  [--puerto COM9] [--canal FILE]
//
// Then, one order a line on standard input:
//   ring NUMBER | datos NUMBER   an incoming voice / data call
//   colgar                       the call ends
//   linea TEXT                   an unsolicited line ("Call Ready", "+CMTI: ...")
//   silencio on|off, portadora on|off, cts on|off
//   senal N, registro N          coverage (0-31, 99) and registration
//   comandos                     the commands received so far
//   sms NUMBER TEXT              a received SMS in the store ("+CMTI" sent)
//   enviados, marcados           the SMS sent and the numbers dialled so far
//   salir
#include "tests/support/modem_simulado.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

prueba::PerfilModem perfilPorNombre(const QString& nombre)
{
    const QString n = nombre.toLower();
    if (n == QLatin1String("simcom"))
        return prueba::PerfilSimcom();
    if (n == QLatin1String("telit"))
        return prueba::PerfilTelit();
    if (n == QLatin1String("quectel"))
        return prueba::PerfilQuectel();
    if (n == QLatin1String("otro"))
        return prueba::PerfilDesconocido();
    return prueba::PerfilWavecom();
}

bool activo(const QString& v) { return v.trimmed().compare(QLatin1String("on"), Qt::CaseInsensitive) == 0; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    auto valor = [&a](const char* opcion, const QString& porDefecto) {
        const int i = a.indexOf(QString::fromLatin1(opcion));
        return i >= 0 && i + 1 < a.size() ? a[i + 1] : porDefecto;
    };
    prueba::PerfilModem perfil = perfilPorNombre(valor("--fabricante", QStringLiteral("wavecom")));
    perfil.baudios = valor("--baudios", QString::number(perfil.baudios)).toInt();
    perfil.pin = valor("--pin", QString());
    perfil.simPresente = !a.contains(QStringLiteral("--sin-sim"));
    const QString puerto = valor("--puerto", QStringLiteral("COM9"));
    const QString canal = QDir(valor("--canal", QDir::tempPath() + QStringLiteral("/kor_lineas_") + puerto)).absolutePath();

    prueba::ModemSimulado modem(perfil);
    const QString ruta = modem.AbrirPty();
    if (ruta.isEmpty()) {
        std::cerr << "No se ha podido abrir un pseudoterminal.\n";
        return 1;
    }
    modem.UsarCanalLineas(canal);
    QTextStream out(stdout);
    out << "Modem " << perfil.cgmi << " a " << perfil.baudios << " baud. en " << ruta << "\n"
        << "Mapa de puertos: " << puerto << "=" << ruta << "|" << canal << "\n";
    out.flush();

    std::string entrada;
    int vistos = 0;
    while (std::getline(std::cin, entrada)) {
        const QString l = QString::fromStdString(entrada).trimmed();
        const QString orden = l.section(QLatin1Char(' '), 0, 0).toLower();
        const QString resto = l.section(QLatin1Char(' '), 1);
        if (orden == QLatin1String("salir"))
            break;
        if (orden == QLatin1String("ring") || orden == QLatin1String("datos"))
            modem.LlamadaEntrante(resto, orden == QLatin1String("datos"));
        else if (orden == QLatin1String("colgar"))
            modem.FinLlamada();
        else if (orden == QLatin1String("linea"))
            modem.EnviarLinea(resto);
        else if (orden == QLatin1String("silencio"))
            modem.PonerSilencio(activo(resto));
        else if (orden == QLatin1String("portadora")) {
            modem.SostenerPortadora(activo(resto));
            modem.PonerPortadora(activo(resto));
        }
        else if (orden == QLatin1String("cts"))
            modem.PonerCTS(activo(resto));
        else if (orden == QLatin1String("senal"))
            modem.Modificar([&resto](prueba::PerfilModem& p) { p.senal = resto.toInt(); });
        else if (orden == QLatin1String("registro"))
            modem.Modificar([&resto](prueba::PerfilModem& p) { p.registro = resto.toInt(); });
        else if (orden == QLatin1String("comandos")) {
            const QList<prueba::ComandoModem> c = modem.Comandos();
            for (int i = vistos; i < c.size(); ++i)
                out << c[i].ms << " ms  " << c[i].baudios << (c[i].entendido ? "  " : " ? ") << c[i].texto << "\n";
            vistos = static_cast<int>(c.size());
            out.flush();
        } else if (orden == QLatin1String("sms")) {
            out << "Índice " << modem.AnadirSMSRecibido(resto.section(QLatin1Char(' '), 0, 0), resto.section(QLatin1Char(' '), 1), true)
                << "\n";
            out.flush();
        } else if (orden == QLatin1String("enviados")) {
            for (const prueba::SMSEnviado& e : modem.SMSEnviados())
                out << e.ms << " ms  " << e.comando << "  " << QString::fromLatin1(e.cuerpo) << "\n";
            out.flush();
        } else if (orden == QLatin1String("marcados")) {
            out << modem.Marcados().join(QStringLiteral(", ")) << "\n";
            out.flush();
        } else if (!orden.isEmpty()) {
            out << "Orden desconocida: " << orden << "\n";
            out.flush();
        }
    }
    return 0;
}
