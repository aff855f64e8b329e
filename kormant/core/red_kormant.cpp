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
        // A mail program that cannot open is told by the sending itself.
        EnviarEmailMailto(destino, asunto, cuerpo);
    };
}
