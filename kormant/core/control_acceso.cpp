/*
 * Decides what the profile in use may do, and loads, saves and checks the settings behind that
 * decision. LeerDatosCAcceso fills the on/off switch, the check boxes and the three passwords from
 * table CACC, and GrabarDatosCAcceso writes them back. AccesoPermitido judges from those values
 * without touching the database, and ComprobarAcceso applies it to the shared settings and
 * perfil_acceso. GrabarDatosCAcceso does not call ErroresContrasenas, so its caller has to check
 * the passwords first.
 */
#include "kormant/core/control_acceso.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/estado_kormant.h"
#include "shared/bd.h"
#include "shared/codificacion.h"
#include "shared/columnas_cifradas.h"
#include "shared/mensajes.h"

#include <QSqlRecord>

QString NombrePerfil(int perfil)
{
    switch (perfil) {
    case ADMINISTRADOR: return QStringLiteral("ADMINISTRADOR");
    case OPERADOR: return QStringLiteral("OPERADOR");
    case CAPTURADOR: return QStringLiteral("CAPTURADOR");
    default: return {};
    }
}

QString NombrePerfilMensaje(int perfil)
{
    const QString n = NombrePerfil(perfil).toLower();
    return n.isEmpty() ? n : n.left(1).toUpper() + n.mid(1);
}

// Each name is both the key in c.derechos and the column in CACC, so renaming an entry makes
// GrabarDatosCAcceso add a new column and leaves the old mark behind.
const std::vector<DerechoAcceso>& DerechosAcceso()
{
    static const std::vector<DerechoAcceso> lista = {
        {"check_op_contratos", "Acceso a contratos.", false, false},
        {"check_op_presencia", "Acceso a consultas de presencia", true, false},
        {"check_op_horario", "Acceso a consultas de horario", true, false},
        {"check_op_segcontratos", "Acceso a seguimiento de contratos", false, false},
        {"check_op_traslados", "Acceso a traslados", false, false},
        {"check_op_servicios", "Acceso a servicios", true, false},
        {"check_op_asignaciones", "Acceso a asignaciones", true, false},
        {"check_op_backup", "Acceso a copias de seguridad y restaurar", true, false},
        {"check_op_turnos", "Acceso a turnos", false, false},
        {"Check_op_zonas", "Acceso a zonas", true, false},
        {"check_op_calendarios", "Acceso a calendarios", false, false},
        {"check_op_ol", "Acceso a Oltamar", false, false},
        {"check_op_informesem", "Acceso a informe semanal operarios", false, false},
        {"check_cap_impr_hco", "Puede imprimir capturas desde el histórico", false, true},
        {"check_cap_impexp", "Puede importar y exportar capturas", false, true},
        {"check_cap_gsm", "Puede realizar capturas de ficheros GSM", false, true},
        {"check_cap_eth", "Puede realizar capturas Ethernet", false, true},
    };
    return lista;
}

// Ignores case, so "check_op_zonas" finds "Check_op_zonas". The pointer leads into the static
// list, so callers must not free it.
const DerechoAcceso* BuscarDerecho(const QString& nombre)
{
    for (const DerechoAcceso& d : DerechosAcceso())
        if (nombre.compare(QLatin1String(d.nombre), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

bool AccesoPermitido(const TAjustesConfig& c, int perfil, ReglaAcceso regla, const QString& derecho)
{
    // With access control off every request passes, whatever the profile and even for an unknown
    // right.
    if (!c.check_acceso)
        return true;
    switch (regla) {
    case ReglaAcceso::Abierta: return true;
    case ReglaAcceso::NoCapturador: return perfil == ADMINISTRADOR || perfil == OPERADOR;
    case ReglaAcceso::SoloAdministrador: return perfil == ADMINISTRADOR;
    // Capturer rights are open to operators without a mark; the other rights need one and stay
    // closed to capturers even when marked. With "check_cap_gsm" unmarked the operator passes and
    // the capturer does not; with "check_op_turnos" marked the operator passes and the capturer
    // still does not. A name outside the list is left to the administrator alone.
    case ReglaAcceso::Derecho: {
        const DerechoAcceso* d = BuscarDerecho(derecho);
        if (!d)
            return perfil == ADMINISTRADOR;
        // Uses the list's spelling because QMap keys are case sensitive, unlike BuscarDerecho; a
        // right missing from the map counts as unmarked.
        const bool marcado = c.derechos.value(QLatin1String(d->nombre), false);
        if (d->deCapturador)
            return perfil == ADMINISTRADOR || perfil == OPERADOR || (perfil == CAPTURADOR && marcado);
        return perfil == ADMINISTRADOR || (perfil == OPERADOR && marcado);
    }
    }
    return false;
}

// Shows the refusal message itself, so callers only need to stop on false; AccesoPermitido gives
// the same answer silently.
bool ComprobarAcceso(ReglaAcceso regla, const QString& derecho)
{
    if (AccesoPermitido(Configuracion(), perfil_acceso, regla, derecho))
        return true;
    MostrarMensaje(kTextoAccesoDenegado, 1, 0);
    return false;
}

QString LiteralContrasena(const QString& clave) { return LiteralColumnaCifrada(clave); }

QString ContrasenaPerfil(const TAjustesConfig& c, int perfil)
{
    switch (perfil) {
    case ADMINISTRADOR: return c.pass_admin;
    case OPERADOR: return c.pass_oper;
    case CAPTURADOR: return c.pass_cap;
    default: return {};
    }
}

bool LeerDatosCAcceso(TAjustesConfig& c, QSqlDatabase db)
{
    QString error;
    if (LeerDatosCAcceso(c, db, error))
        return true;
    AlertaProgramacion(QStringLiteral("Error en LeerDatosCAcceso:\r") + error);
    return false;
}

// A missing or empty table is not an error: the answer is true and c keeps the values it had.
// After a failure c may be half filled, because check_acceso is set before the later queries run.
bool LeerDatosCAcceso(TAjustesConfig& c, QSqlDatabase db, QString& error)
{
    try {
        if (!ExisteTabla(db, QStringLiteral("CACC")))
            return true;
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select onoff from cacc"));
            if (Siguiente(q))
                c.check_acceso = BooleanoBD(q.value(0));
        }
        // One-character text columns are the rights (and any other check box
        // of the form that shares a name with one).
        QStringList casillas;
        {
            // In the Firebird system tables type 14 is CHAR and 37 is VARCHAR; requiring length 1
            // keeps longer text columns out of the check boxes.
            QSqlQuery q = Ejecutar(db, QStringLiteral("select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$character_length "
                                                      "from rdb$relation_fields rf "
                                                      "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                                      "where rf.rdb$relation_name = 'CACC'"));
            while (Siguiente(q)) {
                const int tipo = q.value(1).toInt();
                if ((tipo == 14 || tipo == 37) && q.value(2).toInt() == 1)
                    casillas << TextoBD(q.value(0));
            }
        }
        QSqlQuery q = Ejecutar(db, QStringLiteral("select * from cacc"));
        if (!Siguiente(q))
            return true;
        const QSqlRecord r = q.record();
        // Firebird stores unquoted names in upper case, so CHECK_OP_ZONAS finds its box only
        // because Casilla ignores case. A null leaves the box as it was, and the inner catch skips
        // one failing column without losing the rest.
        for (const QString& nombre : casillas) {
            try {
                bool* casilla = c.Casilla(nombre);
                const int i = r.indexOf(nombre);
                if (casilla && i >= 0 && !q.value(i).isNull())
                    *casilla = BooleanoBD(q.value(i));
            } catch (...) {
            }
        }
        QSqlQuery claves = Ejecutar(db, QStringLiteral("select ") + LecturaColumnaCifrada(QStringLiteral("padm")) + QStringLiteral(", ")
                                            + LecturaColumnaCifrada(QStringLiteral("pop")) + QStringLiteral(", ")
                                            + LecturaColumnaCifrada(QStringLiteral("pcap")) + QStringLiteral(" from cacc"));
        if (Siguiente(claves)) {
            // The order must match padm, pop, pcap in the select above, or one profile would get
            // another's password.
            QString* destinos[] = {&c.pass_admin, &c.pass_oper, &c.pass_cap};
            for (int i = 0; i < 3; ++i)
                // A password never stored keeps the default.
                if (!claves.value(i).isNull())
                    *destinos[i] = TextoColumnaCifrada(claves.value(i));
        }
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool GrabarDatosCAcceso(const TAjustesConfig& c, QSqlDatabase db)
{
    try {
        if (!ExisteTabla(db, QStringLiteral("CACC"))) {
            AlertaProgramacion(QStringLiteral("Error en GrabarDatosCAcceso:\rLa tabla no existe."));
            return false;
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosCAcceso:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    // False does not always mean that nothing was saved: when only adding a column fails, that
    // right is left out of the update and the rest is still written.
    bool completo = true;
    QStringList columnas;
    for (const DerechoAcceso& d : DerechosAcceso()) {
        const QString nombre = QLatin1String(d.nombre);
        try {
            if (!ExisteCampo(db, QStringLiteral("CACC"), nombre)) {
                // The schema creates every right; this only mends an older database.
                Transaccion t(db);
                // Committed before the update runs, because Firebird lets statements use a new
                // column only after the commit; one transaction per column keeps a failure from
                // undoing the others.
                Ejecutar(db, QStringLiteral("ALTER TABLE CACC ADD ") + nombre + QStringLiteral(" DBOOL"));
                t.confirmar();
            }
            columnas << nombre;
        } catch (const std::exception& e) {
            completo = false;
            AlertaProgramacion(QStringLiteral("Error en GrabarDatosCAcceso:\r") + QString::fromUtf8(e.what()));
        }
    }
    // The scrambled bytes go as binary literals (see columnas_cifradas.h).
    QString sql = QStringLiteral("update cacc\n") + (c.check_acceso ? QStringLiteral("set onoff = 'T'") : QStringLiteral("set onoff = 'F'"))
                  + QStringLiteral("\n, padm = ") + LiteralContrasena(c.pass_admin) + QStringLiteral("\n, pop = ") + LiteralContrasena(c.pass_oper)
                  + QStringLiteral("\n, pcap = ") + LiteralContrasena(c.pass_cap);
    // A right absent from c.derechos is written as 'F', so the map must be filled before saving or
    // stored marks are cleared.
    for (const QString& nombre : columnas)
        sql += QStringLiteral("\n, ") + nombre + (c.derechos.value(nombre, false) ? QStringLiteral(" = 'T'") : QStringLiteral(" = 'F'"));
    try {
        Transaccion t(db);
        Ejecutar(db, sql);
        t.confirmar();
    } catch (const std::exception& e) {
        // Never with the statement: it carries the passwords.
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosCAcceso:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    return completo;
}

// Answers an empty string when all three passwords are acceptable. Length errors are reported
// first and alone; encoding is tested only when every length fits.
QString ErroresContrasenas(const TAjustesConfig& c)
{
    QStringList lineas;
    for (int p = ADMINISTRADOR; p <= CAPTURADOR; ++p) {
        const qsizetype n = ContrasenaPerfil(c, p).size();
        // An empty password is accepted here: length 0 passes, 3 is refused, 4 and 20 pass, 21 is
        // refused.
        if ((n >= 1 && n <= 3) || n > 20)
            lineas << QStringLiteral("La contraseña de %1 tiene una longitud incorrecta.").arg(NombrePerfilMensaje(p));
    }
    if (!lineas.isEmpty())
        return lineas.join(QStringLiteral("\r\n")).trimmed() + QStringLiteral("\r\n\r\n")
               + QStringLiteral("Las contraseñas deben tener entre 4 y 20 caracteres.");
    for (int p = ADMINISTRADOR; p <= CAPTURADOR; ++p)
        if (!ContrasenaCodificable(ContrasenaPerfil(c, p)))
            lineas << QStringLiteral("No se puede encriptar correctamente la contraseña de %1").arg(NombrePerfilMensaje(p));
    if (!lineas.isEmpty())
        return lineas.join(QStringLiteral("\r\n")).trimmed() + QStringLiteral("\r\n\r\n") + QStringLiteral("Debe escribir otra.");
    return {};
}
