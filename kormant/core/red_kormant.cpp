#include "kormant/core/red_kormant.h"

#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

ServicioVersiones& ServicioVersionesKorMant()
{
    static ServicioVersiones servicio;
    return servicio;
}

bool VersionesConSSL()
{
    try {
        QSqlDatabase db = ConexionPrincipal();
        if (!db.isOpen())
            return false;
        return BooleanoBD(ValorUnico(db, QStringLiteral("select m2mssl from configqx")));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al leer m2mssl:\r") + e.texto());
        return false;
    }
}

void RegistrarRedKorMant()
{
    VentanasKorMant& v = Ventanas();
    v.comprobarNuevaVersion = [](bool informar) {
        ServicioVersiones s = ServicioVersionesKorMant();
        s.ssl = VersionesConSSL();
        ComprobarNuevaVersion(informar, s);
    };
    v.enviarEmail = [](const QString& destino, const QString& asunto, const QString& cuerpo) {
        if (!EnviarEmailMailto(destino, asunto, cuerpo))
            MostrarMensaje(QStringLiteral("No se ha podido abrir el programa de correo para escribir a %1.").arg(destino), 1, 0);
    };
}
