#include "korcentral/shell/acceso_central.h"

#include "korcentral/shell/dialogos_central.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/mensajes.h"

#include <QSqlQuery>

namespace central {

bool ComprobarAccesoAdministrador(QSqlDatabase db)
{
    if (!ExisteTabla(db, QStringLiteral("cacc")))
        return true;
    QString clave;
    {
        // Read as bytes: as text the scrambled bytes above 127 would arrive
        // as replacement characters and no password would ever match.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select onoff, ") + LecturaColumnaCifrada(QStringLiteral("padm")) + QStringLiteral("\nfrom cacc"));
        if (!q.next() || !BooleanoBD(q.value(0)))
            return true;
        clave = TextoColumnaCifrada(q.value(1));
    }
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
