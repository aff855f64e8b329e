#include "korgestor/services/archivo_servicios.h"

#include "korgestor/services/ficheros_intercambio.h"
#include "shared/mensajes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace gestor {

QStringList MiembrosArchivoServicios(bool brenvia)
{
    QStringList l = MiembrosObligatoriosArchivo();
    if (brenvia)
        l << kMiembroPuntosCliente << kMiembroRondasCliente;
    return l;
}

QStringList MiembrosObligatoriosArchivo()
{
    return {kMiembroServicios, kMiembroTelefonos, kMiembroPuntos, kMiembroTiposDias, kMiembroDias};
}

bool CodigoDelegacionValido(const QString& codigo)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z]{3,10}$"));
    return re.match(codigo).hasMatch();
}

QString NombreArchivoServicios(const QString& carpeta, bool brenvia, const QString& codigo, const QDateTime& momento)
{
    QString c = QDir::fromNativeSeparators(carpeta);
    if (!c.isEmpty() && !c.endsWith(QLatin1Char('/')))
        c += QLatin1Char('/');
    return c + (brenvia ? QStringLiteral("BrenviaQX") : QStringLiteral("OltamarQX")) + QLatin1Char('[') + codigo.toUpper()
           + QLatin1Char(']') + momento.toString(QStringLiteral("yyyy-MM-dd_HHmm")) + QStringLiteral(".zip");
}

QString CodigoDeArchivoServicios(const QString& ruta)
{
    const QString nombre = QFileInfo(ruta).fileName();
    const qsizetype a = nombre.indexOf(QLatin1Char('['));
    const qsizetype b = nombre.indexOf(QLatin1Char(']'));
    if (a < 0 || b <= a)
        return {};
    const QString codigo = nombre.mid(a + 1, b - a - 1).toUpper();
    return CodigoDelegacionValido(codigo) ? codigo : QString();
}

bool ExtraerArchivoServicios(const QString& zip, const QString& carpeta)
{
    const QString invalido = QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío.");
    if (!DescomprimirFichero(zip, carpeta, MiembrosArchivoServicios(true), kLimiteMiembroArchivo)) {
        MostrarMensaje(invalido, 3, 0);
        return false;
    }
    for (const QString& m : MiembrosObligatoriosArchivo())
        if (!QFileInfo(QDir(carpeta).filePath(m)).isFile()) {
            MostrarMensaje(invalido, 3, 0);
            return false;
        }
    return true;
}

}  // namespace gestor
