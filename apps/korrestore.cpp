// KorRestore: puts a backup of the installation's database in its place.
//   korrestore /d=KORMANT [/f=<backup.fbk>] [/s]
// /d names the data source whose database is replaced; /f the backup (a file
// dialog asks for it otherwise); /s runs without questions or windows and
// needs no display (cron, ssh, a service): the outcome in the exit code
// (0 restored, 1 not), the reason on stderr, and after a restore where the
// replaced database went on stdout.
// While other programs are connected to the database it waits for them in a
// window that names them; from its first step to the outcome its progress
// window is on the screen and keeps painting (RestaurarConLaHerramienta).
#include "kormant/shell/form_backup.h"
#include "platform/motor_firebird.h"
#include "shared/cierre_motor.h"
#include "shared/conexion.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {
QString restore_Valor(const QStringList& args, const QString& prefijo)
{
    for (const QString& a : args)
        if (a.startsWith(prefijo, Qt::CaseInsensitive))
            return a.mid(prefijo.size());
    return {};
}

// Read before any application exists: it decides which one is made.
bool restore_Silencioso(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).compare("/s", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    const bool silencioso = restore_Silencioso(argc, argv);
    // Unattended there may be no display at all: a core application opens
    // no window system and loads none of its plugins; windows and the file
    // dialog belong to the form that asks.
    const std::unique_ptr<QCoreApplication> app =
        silencioso ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korrestore"));
    IniciarIdiomaPrograma();   // Spanish dates and Qt texts whatever the computer's locale
    if (!silencioso)
        InstalarAjusteVentanas();
    PrepararCarpetasYNombres();
    PrepararMotorFirebird(dir_fabricante);
    titulo_aplicacion = QStringLiteral("KorRestore");
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Silent, it answers by its exit code; a long wait on a lock then goes
    // to the standard error.
    if (!silencioso)
        AvisarBloqueosDelMotor();
    // Silent, a restore done is told on the standard output, every refusal
    // or failure on the standard error.
    const auto informar = [silencioso](const QString& texto, int tipo) {
        if (silencioso)
            std::fprintf(tipo == 0 ? stdout : stderr, "%s\n",
                         qPrintable(QString(texto).replace(QLatin1Char('\r'), QLatin1Char('\n'))));
        else
            MostrarMensaje(texto, tipo, 0);
    };
    QString dsn = restore_Valor(args, QStringLiteral("/d="));
    if (dsn.isEmpty())
        dsn = QStringLiteral("KORMANT");
    QStringList datos;
    if (!ExisteDSN(true, dsn) || !ObtenerDatosDSN(true, dsn, datos)) {
        informar(QStringLiteral("No se encuentra el origen de datos %1.").arg(dsn.toUpper()), 3);
        return 1;
    }
    EstablecerCredenciales(CredencialesDeFuente(datos));
    QString ruta;
    for (const QString& l : datos)
        if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("Dbname"), Qt::CaseInsensitive) == 0)
            ruta = l.section(QLatin1Char('='), 1).trimmed();

    QString copia = restore_Valor(args, QStringLiteral("/f="));
    if (copia.isEmpty() && !silencioso)
        DialogoAbrirFichero(nullptr, QStringLiteral("Fichero de backup"), dir_aplicacion + QStringLiteral("Backups"), copia,
                            {{QStringLiteral("Firebird backup"), QStringLiteral("*.fbk")}});
    if (copia.isEmpty()) {
        if (silencioso)
            informar(QStringLiteral("No se ha indicado el fichero de backup: indíquelo con /f=<fichero>."), 3);
        return 1;
    }
    return RestaurarConLaHerramienta(ruta, copia, silencioso, informar) ? 0 : 1;
}
