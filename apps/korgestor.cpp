// KorGestor: starts and connects to the installation's database.
#include "platform/motor_firebird.h"
#include "platform/senales.h"
#include "shared/cierre_motor.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korgestor"));
    titulo_aplicacion = QStringLiteral("KorGestor");
    EstablecerPrefijoAlerta(QStringLiteral("ALERTA DE PROGRAMACION:"));
    VersionPrograma(true, version_programa);
    PrepararCarpetasYNombres();
    // The language, and with it Qt's own texts (standard buttons, menus).
    CargarIdioma();
    PrepararMotorFirebird(dir_fabricante);
    QString dsn = QStringLiteral("KORMANT");
    for (const QString& a : QCoreApplication::arguments().mid(1))
        for (const QString& p : {QStringLiteral("/P="), QStringLiteral("PATH=")})
            if (a.startsWith(p, Qt::CaseInsensitive))
                dsn = a.mid(p.size());
    // A signal ends the program as closing its window does.
    InstalarManejadoresSenales();
    VigilarCierreDelMotor();
    const bool conectada = ConectarBD(dsn);
    // The engine's own handlers, put in place at the first attachment, go.
    RestablecerManejadoresSenales();
    if (!conectada)
        return 1;
    if (TerminacionSolicitada())
        return 0;
    QMainWindow w;
    AccionSenalTerminacion([&w] {
        w.close();
        QCoreApplication::exit(0);
    });
    w.setObjectName(QStringLiteral("FormPrincipal"));
    w.setWindowTitle(titulo_aplicacion + QStringLiteral(" ") + version_programa);
    w.statusBar()->addWidget(new QLabel(instalacion.rutadatos));
    w.resize(900, 600);
    w.show();
    const int r = QApplication::exec();
    AccionSenalTerminacion({});
    return r;
}
