/*
 * Chooses the interface language and loads its texts, and wraps the sound player and the shared
 * picture library for the rest of the program. CargarIdioma takes the first positive locale number
 * from two ini files, then the user's locale, and hands it to EstablecerIdioma, which loads the
 * texts and sets the global language code. The process id of the last sound player is the one
 * piece of state kept here, shared by callers under a mutex.
 */
#include "korcentral/shell/idioma_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "platform/procesos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStandardPaths>
#include <QWidget>

#include <csignal>
#include <sys/types.h>

namespace central {

void EstablecerIdioma(int lcid)
{
    try {
        Localizer().SetResourceFolder(dir_aplicacion + QStringLiteral("Languages"));
        Localizer().InitializeLanguage(static_cast<unsigned>(lcid), true);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EstablecerIdioma:\r") + QString::fromUtf8(e.what()));
    }
    // Set even when the load above threw: the code follows the locale number, not the outcome of
    // the load.
    idioma = lcid == int(LCID_PORTUGUES) ? QStringLiteral("por") : lcid == int(LCID_ESPANOL) ? QStringLiteral("esp") : QStringLiteral("eng");
}

namespace {
int icLeerIdioma(const QString& ruta)
{
    ArchivoIni ini(ruta);
    if (!ini.existe() || !ini.cargar())
        return 0;
    bool ok = false;
    const int v = ini.leer(QStringLiteral("config"), QStringLiteral("label_idioma_caption"), QStringLiteral("0")).trimmed().toInt(&ok);
    // Text that is not a number counts as 0, like a missing file or key, and so sends CargarIdioma
    // on to its next source.
    return ok ? v : 0;
}
}  // namespace

void CargarIdioma()
{
    int lcid = icLeerIdioma(RutaIniPrograma());
    if (lcid <= 0)
        lcid = icLeerIdioma(RutaIniInstalacion());
    if (lcid <= 0)
        lcid = static_cast<int>(IdiomaWindows());
    EstablecerIdioma(lcid);
}

namespace {
QMutex g_sonidoMutex;
qint64 g_sonidoPid = 0;
}  // namespace

void ReproducirSonido(const QString& fichero)
{
    try {
        // Settings written on Windows name the folder with a backslash.
        QString f = fichero.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (f.isEmpty())
            return;
        // A name not found as given is tried once more under dir_aplicacion, which is joined
        // without a separator and so has to end in one.
        if (!QFileInfo::exists(f))
            f = dir_aplicacion + f;
        if (!QFileInfo::exists(f))
            return;
        QString reproductor = QStandardPaths::findExecutable(QStringLiteral("paplay"));
        QStringList args{f};
        if (reproductor.isEmpty()) {
            reproductor = QStandardPaths::findExecutable(QStringLiteral("aplay"));
            args = QStringList{QStringLiteral("-q"), f};
        }
        if (reproductor.isEmpty())
            return;
        QMutexLocker bloqueo(&g_sonidoMutex);
        // 0 means that no player was started yet; kill with a pid of 0 would signal this program's
        // own process group.
        if (g_sonidoPid > 0)
            ::kill(static_cast<pid_t>(g_sonidoPid), SIGTERM);
        qint64 pid = 0;
        if (IniciarPrograma(reproductor, args, nullptr, {}, &pid) == 0)
            g_sonidoPid = pid;
    } catch (...) {
    }
}

void CargarImagen(QPixmap& destino, const QString& nombre)
{
    try {
        // The leading :: picks the shared function, which tells whether the picture was found; the
        // bare name would also match this one.
        if (!::CargarImagen(destino, nombre))
            AlertaProgramacion(QStringLiteral("Error en CargarImagen:\r") + nombre);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarImagen:\r") + QString::fromUtf8(e.what()));
    }
}

}  // namespace central
