#include "platform/abridor_escritorio.h"

#include "platform/procesos.h"

#include <QProcess>

namespace {
AbridorEscritorio* g_abridorInstalado = nullptr;
}  // namespace

AbridorEscritorio& AbridorEscritorio::actual()
{
    static AbridorXdg porDefecto;
    return g_abridorInstalado ? *g_abridorInstalado : porDefecto;
}

void AbridorEscritorio::instalar(AbridorEscritorio* abridor) { g_abridorInstalado = abridor; }

bool AbridorXdg::abrir(const QString& destino)
{
    if (destino.isEmpty())
        return false;
    // A name that begins with "-" would be read as an option.
    const QString argumento = destino.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + destino : destino;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {argumento});
}

QString AbridorXdg::programaPara(const QString& tipoMime)
{
    if (tipoMime.isEmpty())
        return {};
    QString salida;
    if (EjecutarPrograma(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), tipoMime},
                         &salida, 5000)
        != 0)
        return {};
    return salida.trimmed();
}
