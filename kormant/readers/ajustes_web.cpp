/*
 * Keeps one process-wide settings object for the M2M cloud link and fills it from two places: ini
 * sections for server, user, a label and the FTP account, and database tables for installation
 * code, branch code and switches. The cloud routines work on a smaller AjustesM2M copy, so each
 * caller builds that copy, runs the check and then carries the server and id label back into the
 * shared object.
 */
#include "kormant/readers/ajustes_web.h"

#include "kormant/core/red_kormant.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"

namespace {
const QString kSeccionWebIni = QStringLiteral("Formconfig");
const QString kSeccionCuentaWeb = QStringLiteral("SincronizacionWeb");
}  // namespace

AjustesWebKorMant& AjustesWeb()
{
    static AjustesWebKorMant w;
    return w;
}

AjustesM2M AjustesM2MDeWeb(const AjustesWebKorMant& w)
{
    AjustesM2M a;
    a.m2m_servidor = w.m2m_servidor;
    a.m2m_usuario = w.m2m_usuario;
    a.check_m2m_ssl = w.check_m2m_ssl;
    a.Label_m2m_id = w.Label_m2m_id;
    a.codigo_instalacion = w.codigo_instalacion;
    a.ficheroCA = w.ficheroCA;
    return a;
}

// Each key falls back to the value already in w, so a missing entry leaves that setting as it was.
// Only the server name is lowercased.
void CargarIniWeb(AjustesWebKorMant& w, const ArchivoIni& ini)
{
    w.m2m_servidor = ini.leer(kSeccionWebIni, QStringLiteral("m2m_servidor_Text"), w.m2m_servidor).toLower();
    w.m2m_usuario = ini.leer(kSeccionWebIni, QStringLiteral("m2m_usuario_Text"), w.m2m_usuario);
    w.Label_m2m_fh = ini.leer(kSeccionWebIni, QStringLiteral("Label_m2m_fh_Caption"), w.Label_m2m_fh);
}

void GuardarIniWeb(const AjustesWebKorMant& w, ArchivoIni& ini)
{
    ini.escribir(kSeccionWebIni, QStringLiteral("m2m_servidor_Text"), w.m2m_servidor);
    ini.escribir(kSeccionWebIni, QStringLiteral("m2m_usuario_Text"), w.m2m_usuario);
    ini.escribir(kSeccionWebIni, QStringLiteral("Label_m2m_fh_Caption"), w.Label_m2m_fh);
}

void CargarCuentaFtpWeb(AjustesWebKorMant& w, const ArchivoIni& ini)
{
    w.ftp_servidor = ini.leer(kSeccionCuentaWeb, QStringLiteral("servidor_ftp"), w.ftp_servidor);
    w.ftp_puerto = ini.leerEntero(kSeccionCuentaWeb, QStringLiteral("puerto_ftp"), w.ftp_puerto);
    w.ftp_usuario = ini.leer(kSeccionCuentaWeb, QStringLiteral("usuario_ftp"), w.ftp_usuario);
    w.ftp_clave = ini.leer(kSeccionCuentaWeb, QStringLiteral("clave_ftp"), w.ftp_clave);
}

void LeerDatosM2M(AjustesWebKorMant& w) { LeerDatosM2M(w, ConexionPrincipal()); }

// An empty branch code ends the load early: the installation code is already replaced by then, but
// the branch code, id label and both switches keep their previous values.
void LeerDatosM2M(AjustesWebKorMant& w, QSqlDatabase db)
{
    // The installation's own code, whatever the branch code holds.
    w.codigo_instalacion = LeerCodigoInstalacion(db).toUpper();
    const QString codigo = TextoBD(ValorUnico(db, QStringLiteral("select m2mdcod from br_config"))).trimmed();
    if (codigo.isEmpty())
        return;
    w.m2m_cod_deleg = codigo.toUpper();
    QSqlQuery q = Ejecutar(db, QStringLiteral("select gprsid from br_status"));
    if (Siguiente(q))
        w.Label_m2m_id = QString::number(q.value(0).toLongLong());
    q = Ejecutar(db, QStringLiteral("select m2mreads, m2mclients, m2mssl from configqx"));
    if (Siguiente(q)) {
        // Columns are read by position: 0 is m2mreads and 2 is m2mssl, so reordering the select
        // would change which switch gets which value.
        w.check_m2m_balizas = BooleanoBD(q.value(0));
        w.check_m2m_ssl = BooleanoBD(q.value(2));
    }
}

// The two writes use separate transactions and try blocks, so a failure in the first is reported
// and the second still runs.
void GrabarDatosM2M(const AjustesWebKorMant& w)
{
    QSqlDatabase db = ConexionPrincipal();
    try {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, ?)"), {w.m2m_cod_deleg});
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosM2M:\r") + QString::fromUtf8(e.what()));
    }
    try {
        Transaccion t(db);
        const QString codigo = w.codigo_instalacion.trimmed().toUpper();
        // Switches are stored as "T" or "F", and a blank installation code becomes a typed SQL
        // null; " ab1 " is stored as "AB1".
        Ejecutar(db, QStringLiteral("update configqx set m2mreads = ?, m2mssl = ?, codinst = ?"),
                 {w.check_m2m_balizas ? QStringLiteral("T") : QStringLiteral("F"), w.check_m2m_ssl ? QStringLiteral("T") : QStringLiteral("F"),
                  codigo.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(codigo)});
        t.confirmar();
        // Reached only once the commit has returned without throwing.
        OlvidarVersionesConSSLAdelantado();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosM2M:\r") + QString::fromUtf8(e.what()));
    }
}

// Does nothing unless the m2mreads switch is on and a branch code is set.
void ComprobarNubeM2MKorMant(bool noInformar)
{
    AjustesWebKorMant& w = AjustesWeb();
    if (!w.check_m2m_balizas || w.m2m_cod_deleg.trimmed().isEmpty())
        return;
    AjustesM2M a = AjustesM2MDeWeb(w);
    ComprobarNubeM2M(a, noInformar);
    w.m2m_servidor = a.m2m_servidor;
    w.Label_m2m_id = a.Label_m2m_id;
}

// Runs without testing the switch or branch code, and always passes true for noInformar.
void DescargarNubeM2MKorMant()
{
    AjustesWebKorMant& w = AjustesWeb();
    AjustesM2M a = AjustesM2MDeWeb(w);
    ComprobarNubeM2M(a, true);
    w.m2m_servidor = a.m2m_servidor;
    w.Label_m2m_id = a.Label_m2m_id;
}
