/*
 * Wires the version check and the support e-mails into the window hooks, and decides whether the
 * version query uses TLS. A start thread may leave that flag in a slot guarded by a mutex; the
 * next VersionesConSSL empties the slot or, finding nothing, queries the main connection.
 */
#include "kormant/core/red_kormant.h"

#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <mutex>
#include <optional>
#include <utility>

ServicioVersiones& ServicioVersionesKorMant()
{
    static ServicioVersiones servicio;
    return servicio;
}

namespace {
// The flag read ahead by the start's thread, until the window thread takes it.
struct red_Adelanto {
    std::mutex m;
    std::optional<bool> ssl;
};

red_Adelanto& red_Adelantado()
{
    static red_Adelanto a;
    return a;
}

// The exchange empties the slot under the lock, so a value is used once at most.
std::optional<bool> red_TomarAdelantado()
{
    red_Adelanto& a = red_Adelantado();
    const std::lock_guard l(a.m);
    return std::exchange(a.ssl, std::nullopt);
}
}  // namespace

void LeerVersionesConSSLAdelantado(QSqlDatabase db)
{
    // The query runs before the lock is taken, so a slow read does not hold up the window thread.
    // An empty result also replaces an earlier value.
    std::optional<bool> ssl;
    if (db.isOpen()) {
        try {
            ssl = BooleanoBD(ValorUnico(db, QStringLiteral("select m2mssl from configqx")));
        } catch (const ErrorBaseDatos&) {
        }
    }
    red_Adelanto& a = red_Adelantado();
    const std::lock_guard l(a.m);
    a.ssl = ssl;
}

void OlvidarVersionesConSSLAdelantado() { red_TomarAdelantado(); }

bool VersionesConSSL()
{
    if (const std::optional<bool> ssl = red_TomarAdelantado())
        return *ssl;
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
        // A copy: the flag is set for this check alone and the shared service stays unchanged.
        ServicioVersiones s = ServicioVersionesKorMant();
        s.ssl = VersionesConSSL();
        ComprobarNuevaVersion(informar, s);
    };
    v.enviarEmail = [](const QString& destino, const QString& asunto, const QString& cuerpo) {
        // A mail program that cannot open is told by the sending itself.
        EnviarEmailMailto(destino, asunto, cuerpo);
    };
}
