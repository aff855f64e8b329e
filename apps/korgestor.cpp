// KorGestor: starts and connects to the installation's database.
#include "platform/motor_firebird.h"
#include "shared/conexion.h"
#include "shared/estado.h"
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
    PrepararMotorFirebird(dir_fabricante);
    QString dsn = QStringLiteral("KORMANT");
    for (const QString& a : QCoreApplication::arguments().mid(1))
        for (const QString& p : {QStringLiteral("/P="), QStringLiteral("PATH=")})
            if (a.startsWith(p, Qt::CaseInsensitive))
                dsn = a.mid(p.size());
    if (!ConectarBD(dsn))
        return 1;
    QMainWindow w;
    w.setObjectName(QStringLiteral("FormPrincipal"));
    w.setWindowTitle(titulo_aplicacion + QStringLiteral(" ") + version_programa);
    w.statusBar()->addWidget(new QLabel(instalacion.rutadatos));
    w.resize(900, 600);
    w.show();
    return QApplication::exec();
}
