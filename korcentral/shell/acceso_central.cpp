#include "korcentral/shell/acceso_central.h"

#include "korcentral/shell/dialogos_central.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QSqlQuery>

namespace central {

bool ComprobarAccesoAdministrador(QSqlDatabase db, const std::function<QString(const QByteArray&)>& descifrar)
{
    if (!ExisteTabla(db, QStringLiteral("cacc")))
        return true;
    QByteArray cifrada;
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select onoff, padm\nfrom cacc"));
        if (!q.next() || !BooleanoBD(q.value(0)))
            return true;
        cifrada = q.value(1).toByteArray();
    }
    const QString clave = descifrar ? descifrar(cifrada) : QString();
    QString respuesta;
    if (!Preguntar(QStringLiteral("Control de acceso"), QStringLiteral("Se requiere la contraseña de administrador") + QLatin1Char(':'),
                   respuesta, false, true))
        return false;
    if (respuesta == clave)
        return true;
    MostrarMensaje(QStringLiteral("Contraseña incorrecta."), 1, 0);
    return false;
}

}  // namespace central
