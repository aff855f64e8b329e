#include "korcentral/core/ajustes_central.h"

#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "shared/bd.h"
#include "shared/codificacion.h"
#include "shared/columnas_cifradas.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <variant>
#include <vector>

namespace central {

AjustesCentral ajustes_central;

namespace {

// The published copy. Readers take a reference for their whole cycle; a
// publish replaces the pointer, never the object it points to.
std::atomic<std::shared_ptr<const AjustesCentral>>& acPublicado()
{
    static std::atomic<std::shared_ptr<const AjustesCentral>> p{std::make_shared<const AjustesCentral>()};
    return p;
}

QMutex acRutaMutex;
QString acRutaIni;   // set by tests; empty = beside the executable

const QString acSeccion = QStringLiteral("config");

// Length of the scrambled mail password columns (`smtppass`, `poppass`).
constexpr int kLongitudContrasenaCorreo = 60;

// A flag column: true when its text starts with T, t, Y or y.
bool acFlag(const QVariant& v)
{
    const QString t = TextoBD(v).trimmed();
    if (t.isEmpty())
        return false;
    const QChar c = t.at(0).toUpper();
    return c == QLatin1Char('T') || c == QLatin1Char('Y');
}

QString acFlagTexto(bool b) { return b ? QStringLiteral("T") : QStringLiteral("F"); }

// An integer column read into an up-down control: the control keeps its
// position inside its range.
struct acRango {
    int min, max;
};

using acCampo = std::variant<bool AjustesCentral::*, int AjustesCentral::*, QString AjustesCentral::*>;

struct acColumna {
    const char* nombre;
    acCampo campo;
    acRango rango{INT_MIN, INT_MAX};
};

// The columns copied one to one, in the order of the row. The ones with a
// rule of their own (utc, the capture folder, gsmoff, autocap, the encryption
// indexes, smtpsubhead, the passwords, onlinecpos, currlogo) are handled
// apart.
const std::vector<acColumna>& acColumnas()
{
    using A = AjustesCentral;
    static const std::vector<acColumna> lista = {
        {"dts", &A::cambiar_utc},
        {"sincro", &A::sincro_pc},
        {"sincrsrv", &A::servidor_sincro},
        {"hourmon", &A::control_hora},
        {"dwnempty", &A::borrar_lector},
        {"dwnsms", &A::sms_emisor},
        {"dwnhide", &A::oculta_emisor},
        {"dwncntc", &A::llamadas},
        {"dwnrcp", &A::movil_avisos},
        {"cfrec", &A::frec, {0, 10}},
        {"cntcmrgnini", &A::margen_contacto_ini, {0, 30}},
        {"cntcmrgnend", &A::margen_contacto_fin, {0, 30}},
        {"smscntc", &A::smss},
        {"initcontreq", &A::solic_contacto_inicio},
        {"alrtrcp", &A::movil_alertas},
        {"alrtpred", &A::nomovil_nc},
        {"alrtcntc", &A::petic_alerta},
        {"alrtoea", &A::fin_alerta},
        {"menscreq", &A::texto_solic_contacto},
        {"mensans", &A::texto_aviso_ni},
        {"mensalc", &A::texto_aviso_nc},
        {"mensaea", &A::texto_aviso_fina},
        {"mensafc", &A::texto_aviso_primer},
        {"mensic", &A::texto_aviso_info},
        {"menscp", &A::texto_aviso_presconf},
        {"sms", &A::rx_mensajes},
        {"smslimit", &A::limite_sms},
        {"smslimitval", &A::limite_sms_dia, {5, 10000}},
        {"smsalert", &A::alerta_sms},
        {"smsalertval", &A::alerta_sms_dia, {5, 10000}},
        {"advattval", &A::nintentos_avisos, {2, 30}},
        {"fdattval", &A::nintentos_forzar, {2, 30}},
        {"frwdattval", &A::nintentos_reenvio, {2, 30}},
        {"oldadvexp", &A::vida_avisos},
        {"oldadvexpval", &A::horas_avisos, {1, 24}},
        {"mntmob", &A::mant_movil},
        {"mntemail", &A::mant_email},
        {"mntsigc", &A::control_cobertura},
        {"mntsigmin", &A::mincobertura, {0, 20}},
        {"mntsigval", &A::minutos_cobertura, {1, 60}},
        {"mntsigaoe", &A::aviso_restab_cobertura},
        {"evntsrmode", &A::nivel_registro_eventos},
        {"evntsexp", &A::borrar_eventos},
        {"evntsexpval", &A::dias_borrar_eventos, {90, 2000}},
        {"emailtype", &A::tipoemail},
        {"smtpsrv", &A::smtp_servidor},
        {"smtpport", &A::smtp_puerto},
        {"smtpusr", &A::smtp_user},
        {"smtpaddr", &A::smtp_cuenta},
        {"smtpaut", &A::smtp_autent},
        {"smtpok", &A::smtp_ok},
        {"smtpsgnt", &A::email_check_firma},
        {"smtpsgntval", &A::email_firma},
        {"outlookhtml", &A::outlook_html},
        {"outlookok", &A::outlook_ok},
        {"frwdhide", &A::reenvios_ocultar},
        {"frwdgroup", &A::reenvios_agrupar},
        {"online", &A::online},
        {"m2mdcod", &A::m2m_cod_deleg},
        {"m2mssl", &A::m2m_ssl},
        {"cpos", &A::controlpos},
        {"cposval", &A::segundos_posic, {4, 10}},
        {"popsrv", &A::pop_host},
        {"popport", &A::pop_port},
        {"popusr", &A::pop_user},
        {"popok", &A::pop_ok},
        {"popinterv", &A::interv_pop, {10, 300}},
        {"webmon", &A::monitorweb},
        {"webmonmant", &A::monitorweb_mant},
        {"webmonalertmant", &A::monitorweb_alertarmant},
        {"answercont", &A::descolgar},
    };
    return lista;
}

// The value of a column of the current row; throws when the row lacks it, so
// that a table short of a column fails the load instead of leaving a default.
QVariant acValor(const QSqlQuery& q, const QSqlRecord& r, const QString& columna)
{
    const int i = r.indexOf(columna);
    if (i < 0)
        throw ErrorBaseDatos(QStringLiteral("Falta la columna %1 en br_config").arg(columna));
    return q.value(i);
}

int acEntero(const QVariant& v, bool* ok)
{
    bool b = false;
    const int n = v.toInt(&b);
    if (ok)
        *ok = b;
    return n;
}

// An index of a combo box or radio group of `n` items: -1 when it selects none.
int acIndice(int valor, int n) { return valor >= 0 && valor < n ? valor : -1; }

void acCopiarFila(QSqlDatabase db, const QSqlQuery& q, AjustesCentral& a, std::optional<int> logoInstalacion = {})
{
    const QSqlRecord r = q.record();
    // A NULL column leaves the value as it was, so that a row created with
    // only some columns loads over the defaults.
    QVariant v = acValor(q, r, QStringLiteral("utc"));
    if (!v.isNull())
        a.hora_local = acIndice(v.toInt() + 12, 24);

    for (const acColumna& c : acColumnas()) {
        v = acValor(q, r, QString::fromLatin1(c.nombre));
        if (v.isNull())
            continue;
        if (auto* b = std::get_if<bool AjustesCentral::*>(&c.campo)) {
            a.*(*b) = acFlag(v);
        } else if (auto* n = std::get_if<int AjustesCentral::*>(&c.campo)) {
            bool ok = false;
            const int x = acEntero(v, &ok);
            if (!ok)
                throw ErrorBaseDatos(QStringLiteral("Valor no numérico en br_config.%1").arg(QString::fromLatin1(c.nombre)));
            a.*(*n) = std::clamp(x, c.rango.min, c.rango.max);
        } else if (auto* t = std::get_if<QString AjustesCentral::*>(&c.campo)) {
            a.*(*t) = TextoBD(v);
        }
    }

    // The capture folder: supervisors see it through their own path when
    // one is given.
    const QVariant control = acValor(q, r, QStringLiteral("gsmpath"));
    const QVariant supervisor = acValor(q, r, QStringLiteral("gsmpathsup"));
    if (modo_supervisor && !TextoBD(supervisor).isEmpty())
        a.ruta_gsm = TextoBD(supervisor);
    else if (!control.isNull())
        a.ruta_gsm = TextoBD(control);
    // Hiding the capture files is a supervisor's choice only.
    v = acValor(q, r, QStringLiteral("gsmoff"));
    a.capturas_off = modo_supervisor && acFlag(v);
    v = acValor(q, r, QStringLiteral("autocap"));
    a.autocap = a.autocap_habilitado && acFlag(v);

    v = acValor(q, r, QStringLiteral("smtpencrip"));
    if (!v.isNull()) {
        const int i = acIndice(v.toInt(), 3);
        a.smtp_encrip = i < 0 ? 0 : i;
    }
    v = acValor(q, r, QStringLiteral("popencrip"));
    if (!v.isNull())
        a.pop_encrip = acIndice(v.toInt(), 3);
    // The subject head keeps its value when the column is NULL; the
    // program's own default needs the application title, known only at run time.
    v = acValor(q, r, QStringLiteral("smtpsubhead"));
    if (!v.isNull())
        a.email_cab = TextoBD(v);
    else if (a.email_cab.isEmpty())
        a.email_cab = QStringLiteral("Korvanel ") + titulo_aplicacion;

    a.smtp_pass = TextoColumnaCifrada(acValor(q, r, QStringLiteral("smtppass_cifrada")));
    a.pop_pass = TextoColumnaCifrada(acValor(q, r, QStringLiteral("poppass_cifrada")));

    v = acValor(q, r, QStringLiteral("onlinecpos"));
    a.onlinecpos = a.online && acFlag(v);

    // The report profile: only the edition that has profiles, and only when
    // the row has the column; a profile that is not in the list selects the
    // installation's current one.
    if (instalacion.tipodatos == kKorsec) {
        auto existe = [&](int codigo) {
            return codigo != 0
                && ValorUnico(db, QStringLiteral("select count(*) from compprofs where code = ?"), {codigo}).toInt() > 0;
        };
        int perfil = 0;
        const int i = r.indexOf(QStringLiteral("currlogo"));
        if (i >= 0 && !q.value(i).isNull() && existe(q.value(i).toInt()))
            perfil = q.value(i).toInt();
        if (perfil == 0) {
            const int actual = logoInstalacion ? *logoInstalacion : LeerLogoActual(db);
            perfil = existe(actual) ? actual : 0;
        }
        a.perfil = perfil;
    }
}

// The caller passes the text to the developer alert (the window) or shows it.
void acFallo(QString* error, const QString& texto)
{
    if (error)
        *error = texto;
}

// Runs a load of the settings row: a database error is told in `error` and
// is no load.
template <typename Carga>
bool acCargar(QString* error, Carga&& carga)
{
    if (error)
        error->clear();
    try {
        return carga();
    } catch (const ErrorBaseDatos& e) {
        acFallo(error, QStringLiteral("Fallo al cargar config:\r\n") + e.texto());
    } catch (const std::exception& e) {
        acFallo(error, QStringLiteral("Fallo al cargar config:\r\n") + QString::fromUtf8(e.what()));
    }
    return false;
}

// The row `q` stands on, over `copia`: false for a row without its marker.
bool acCopiarFilaMarcada(QSqlDatabase db, const QSqlQuery& q, AjustesCentral& copia, std::optional<int> logoInstalacion)
{
    const int uno = q.record().indexOf(QStringLiteral("one"));
    if (uno < 0 || q.value(uno).isNull())
        return false;
    acCopiarFila(db, q, copia, logoInstalacion);
    return true;
}

}  // namespace

std::shared_ptr<const AjustesCentral> Ajustes() { return acPublicado().load(std::memory_order_acquire); }

void PublicarAjustes()
{
    acPublicado().store(std::make_shared<const AjustesCentral>(ajustes_central), std::memory_order_release);
}

bool CargarConfig(QSqlDatabase db, QString* error)
{
    AjustesCentral copia = ajustes_central;
    if (!LeerConfig(db, copia, error))
        return false;
    // Only a whole row replaces the working copy.
    ajustes_central = std::move(copia);
    PublicarAjustes();
    return true;
}

bool LeerConfig(QSqlDatabase db, AjustesCentral& copia, QString* error)
{
    if (error)
        error->clear();
    if (!db.isValid() || !db.isOpen())
        return false;
    return acCargar(error, [&] {
        // The row is asked for at once (each statement is a round trip to
        // the server); only a failure asks whether the table is there.
        QSqlQuery q;
        try {
            q = Ejecutar(db, QStringLiteral("select ") + ColumnasConfig(QStringLiteral("c")) + QStringLiteral(" from br_config c"));
        } catch (const ErrorBaseDatos& e) {
            if (!e.conexionPerdida() && !ExisteTabla(db, QStringLiteral("br_config")))
                return false;
            throw;
        }
        return Siguiente(q) && acCopiarFilaMarcada(db, q, copia, {});
    });
}

QString ColumnasConfig(const QString& alias)
{
    const QString a = alias + QLatin1Char('.');
    return a + QStringLiteral("*, ") + LecturaColumnaCifrada(a + QStringLiteral("smtppass")) + QStringLiteral(" as smtppass_cifrada, ")
           + LecturaColumnaCifrada(a + QStringLiteral("poppass")) + QStringLiteral(" as poppass_cifrada");
}

bool LeerConfigDeConsulta(QSqlDatabase db, const QSqlQuery& q, AjustesCentral& copia, std::optional<int> logoInstalacion,
                          QString* error)
{
    return acCargar(error, [&] { return acCopiarFilaMarcada(db, q, copia, logoInstalacion); });
}

bool GuardarConfig(QSqlDatabase db, QString* error)
{
    if (error)
        error->clear();
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("Error en GuardarConfig:\rSin conexión con la base de datos.");
        return false;
    }
    AjustesCentral& a = ajustes_central;
    try {
        QStringList columnas{QStringLiteral("one")};
        QStringList marcas{QStringLiteral("0")};
        QVariantList valores;
        auto poner = [&](const QString& columna, const QVariant& valor, const QString& marca = QStringLiteral("?")) {
            columnas << columna;
            marcas << marca;
            valores << valor;
        };
        // An empty text is written empty, not NULL: a NULL column keeps the
        // reader's value, and a cleared field must clear it everywhere.
        auto texto = [](const QString& t) { return t.isNull() ? QVariant(QStringLiteral("")) : QVariant(t); };
        // Qt's driver passes a text parameter through UTF-8, which would
        // replace the scrambled bytes; a blob parameter carries them as they are.
        auto cifrada = [](int longitud) {
            return QStringLiteral("cast(cast(? as blob sub_type 0) as varchar(%1) character set octets)").arg(longitud);
        };
        poner(QStringLiteral("utc"), a.hora_local - 12);
        for (const acColumna& c : acColumnas()) {
            const QString nombre = QString::fromLatin1(c.nombre);
            if (auto* b = std::get_if<bool AjustesCentral::*>(&c.campo))
                poner(nombre, acFlagTexto(a.*(*b)));
            else if (auto* n = std::get_if<int AjustesCentral::*>(&c.campo))
                poner(nombre, a.*(*n));
            else if (auto* t = std::get_if<QString AjustesCentral::*>(&c.campo))
                poner(nombre, texto(a.*(*t)));
        }
        // The folder goes to the column of this computer's mode; the other
        // mode's column keeps what was there.
        poner(modo_supervisor ? QStringLiteral("gsmpathsup") : QStringLiteral("gsmpath"), texto(a.ruta_gsm));
        poner(QStringLiteral("gsmoff"), acFlagTexto(a.capturas_off));
        poner(QStringLiteral("autocap"), acFlagTexto(a.autocap));
        poner(QStringLiteral("smtpencrip"), a.smtp_encrip);
        poner(QStringLiteral("popencrip"), a.pop_encrip);
        poner(QStringLiteral("smtpsubhead"), texto(a.email_cab));
        poner(QStringLiteral("smtppass"), CodificarContrasena(a.smtp_pass), cifrada(kLongitudContrasenaCorreo));
        poner(QStringLiteral("poppass"), CodificarContrasena(a.pop_pass), cifrada(kLongitudContrasenaCorreo));
        poner(QStringLiteral("outlookaddr"), texto({}));
        poner(QStringLiteral("outlookredemp"), acFlagTexto(false));
        poner(QStringLiteral("onlinecpos"), acFlagTexto(a.online && a.onlinecpos));
        if (ExisteCampo(db, QStringLiteral("br_config"), QStringLiteral("currlogo"))) {
            if (a.perfil == 0)
                a.perfil = LeerLogoActual(db);
            poner(QStringLiteral("currlogo"), a.perfil);
        }

        Transaccion t(db);
        Ejecutar(db,
                 QStringLiteral("update or insert into br_config (") + columnas.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
                     marcas.join(QStringLiteral(", ")) + QStringLiteral(") matching (one)"),
                 valores);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        acFallo(error, QStringLiteral("Error en GuardarConfig:\r") + e.texto());
        return false;
    } catch (const std::exception& e) {
        acFallo(error, QStringLiteral("Error en GuardarConfig:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    PublicarAjustes();
    return true;
}

bool Exhaustivo() { return Ajustes()->nivel_registro_eventos == 1; }

bool ConfigEmailOk()
{
    const auto a = Ajustes();
    return (a->tipoemail == 0 && a->smtp_ok) || (a->tipoemail == 1 && a->outlook_ok);
}

// ---- The program's own ini file ---------------------------------------------

QString RutaIniPrograma()
{
    {
        QMutexLocker l(&acRutaMutex);
        if (!acRutaIni.isEmpty())
            return acRutaIni;
    }
    QString n = NombreEjecutable();
    if (n.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        n.chop(4);
    return dir_aplicacion + n + QStringLiteral(".ini");
}

void EstablecerRutaIniPrograma(const QString& ruta)
{
    QMutexLocker l(&acRutaMutex);
    acRutaIni = ruta;
}

QString RutaIniInstalacion() { return RutaIniEdicion(instalacion.tipodatos); }

QString LeerPuertoComForzado()
{
    ArchivoIni ini(RutaIniInstalacion());
    if (!ini.existe() || !ini.cargar())
        return {};
    if (!ini.leerBool(QStringLiteral("config"), QStringLiteral("forzar_puertocom_Checked"), false))
        return {};
    return ini.leer(QStringLiteral("config"), QStringLiteral("puertoscom_Text"));
}

QString FusionarPuertoForzado(const QString& puertosNo, const QString& puertoForzado)
{
    const QString puerto = puertoForzado.trimmed();
    if (puerto.isEmpty())
        return puertosNo;
    for (const QString& p : puertosNo.split(QLatin1Char(',')))
        if (p.trimmed() == puerto)
            return puertosNo;
    return puertosNo.trimmed() + QStringLiteral(", ") + puerto;
}

namespace {

struct acClaveIni {
    const char* clave;
    acCampo campo;
    acRango rango{INT_MIN, INT_MAX};   // an up-down's range
    int elementos = 0;                  // a list's item count (an index)
};

const std::vector<acClaveIni>& acClavesIni()
{
    using A = AjustesCentral;
    static const std::vector<acClaveIni> lista = {
        {"rg_ring_ItemIndex", &A::rg_ring, {INT_MIN, INT_MAX}, 3},
        {"Check_reconex_Checked", &A::reconex},
        {"intervalo_aut_Position", &A::intervalo_aut, {550, 10000}},
        {"plazo_con_modem_Position", &A::plazo_con_modem, {20, 90}},
        {"plazo_reset_modem_Position", &A::plazo_reset_modem, {10, 60}},
        {"retardo_at_Position", &A::retardo_at, {350, 3000}},
        {"plazo_sms_Position", &A::plazo_sms, {12, 60}},
        {"check_sim_Checked", &A::check_sim},
        {"segundos_sim_Position", &A::segundos_sim, {30, 600}},
        {"puertos_no_Text", &A::puertos_no},
        {"Combo_baudios_ItemIndex", &A::baudios, {INT_MIN, INT_MAX}, 2},
        {"Check_pdu_Checked", &A::pdu},
        {"Check_serie_compat_Checked", &A::serie_compat},
        {"check_busy_Checked", &A::busy},
        {"check_eventos_conexion_Checked", &A::eventos_conexion},
        {"check_nodesvios_Checked", &A::nodesvios},
        {"Check_control_datos_Checked", &A::control_datos},
        {"check_no_creg_Checked", &A::no_creg},
        {"Check_online_servdesc_Checked", &A::online_servdesc},
        {"m2m_servidor_Text", &A::m2m_servidor},
        {"horas_eventos_Position", &A::horas_eventos, {1, 48}},
        {"Check_color_eventos_Checked", &A::color_eventos},
        {"rg_filtro_reenvios_ItemIndex", &A::filtro_reenvios},
        {"alerta_contacto_wav_Text", &A::alerta_contacto_wav},
        {"alerta_serv_wav_Text", &A::alerta_serv_wav},
        {"alerta_datos_wav_Text", &A::alerta_datos_wav},
        {"alerta_sms_wav_Text", &A::alerta_sms_wav},
        {"alerta_mant_wav_Text", &A::alerta_mant_wav},
        {"alerta_cpos_wav_Text", &A::alerta_cpos_wav},
        {"label_idioma_caption", &A::label_idioma},
    };
    return lista;
}

}  // namespace

void LeerAjustesIni(const ArchivoIni& ini, AjustesCentral& a)
{
    for (const acClaveIni& c : acClavesIni()) {
        const QString clave = QString::fromLatin1(c.clave);
        if (!ini.existeClave(acSeccion, clave))
            continue;   // a key never written keeps the default
        if (auto* b = std::get_if<bool AjustesCentral::*>(&c.campo)) {
            a.*(*b) = ini.leerBool(acSeccion, clave, a.*(*b));
        } else if (auto* n = std::get_if<int AjustesCentral::*>(&c.campo)) {
            const int x = ini.leerEntero(acSeccion, clave, a.*(*n));
            // An index past the list selects none; a position stays in its range.
            a.*(*n) = c.elementos > 0 ? acIndice(x, c.elementos) : std::clamp(x, c.rango.min, c.rango.max);
        } else if (auto* t = std::get_if<QString AjustesCentral::*>(&c.campo)) {
            a.*(*t) = ini.leer(acSeccion, clave, a.*(*t));
        }
    }
    if (a.baudios < 0)
        a.baudios = 0;
    a.m2m_servidor = a.m2m_servidor.toLower();
}

void EscribirAjustesIni(ArchivoIni& ini, const AjustesCentral& a)
{
    for (const acClaveIni& c : acClavesIni()) {
        const QString clave = QString::fromLatin1(c.clave);
        if (auto* b = std::get_if<bool AjustesCentral::*>(&c.campo))
            ini.escribirBool(acSeccion, clave, a.*(*b));
        else if (auto* n = std::get_if<int AjustesCentral::*>(&c.campo))
            ini.escribirEntero(acSeccion, clave, a.*(*n));
        else if (auto* t = std::get_if<QString AjustesCentral::*>(&c.campo))
            ini.escribir(acSeccion, clave, a.*(*t));
    }
}

namespace {

// The ini file whose last restore could not read it (empty: the last restore
// read its file). Until a restore reads it, the values held for this computer
// are the defaults, not the file's, and a save of them would replace the
// computer's real values even once the file can be read again. Guarded: the
// restore and the saves may run on different threads.
QMutex acIniSinLeerMutex;
QString acIniSinLeer;

void acAnotarRestauracion(const QString& ruta, bool leido)
{
    const QMutexLocker bloqueo(&acIniSinLeerMutex);
    acIniSinLeer = leido ? QString() : ruta;
}

bool acRestauracionFallida(const QString& ruta)
{
    const QMutexLocker bloqueo(&acIniSinLeerMutex);
    return !acIniSinLeer.isEmpty() && acIniSinLeer == ruta;
}

QString acTextoIniIlegible(const QString& ruta)
{
    return QStringLiteral("No se ha podido leer el fichero de configuración de este equipo (%1), así que no se ha "
                          "reemplazado y los ajustes de este equipo no se han guardado en él.\r"
                          "Compruebe que el fichero se puede leer y vuelva a guardar.")
        .arg(QDir::toNativeSeparators(ruta));
}

// The operator's words for a save of the ini that did not happen.
QString acTextoIniNoGuardado(const ArchivoIni& ini)
{
    if (ini.ilegible())
        return acTextoIniIlegible(ini.ruta());
    return QStringLiteral("No se ha podido escribir el fichero de configuración de este equipo (%1): los ajustes de "
                          "este equipo no se han guardado en él.")
        .arg(QDir::toNativeSeparators(ini.ruta()));
}

// A save of the ini that did not happen: to the log, and in words for whoever asked.
void acIniNoGuardado(const QString& rutina, const ArchivoIni& ini, QString* motivo)
{
    AlertaProgramacion(QStringLiteral("Error en %1:\rNo se puede %2 %3: %4")
                           .arg(rutina, ini.ilegible() ? QStringLiteral("leer") : QStringLiteral("escribir"), ini.ruta(),
                                ini.error()));
    if (motivo)
        *motivo = acTextoIniNoGuardado(ini);
}

}  // namespace

bool RestaurarAjustesIni()
{
    ArchivoIni ini(RutaIniPrograma());
    const bool leido = ini.cargar();
    if (leido)
        LeerAjustesIni(ini, ajustes_central);
    else
        AlertaProgramacion(QStringLiteral("Error en RestaurarAjustesIni:\rNo se puede leer %1: %2; los ajustes de este "
                                          "equipo no se han leído")
                               .arg(ini.ruta(), ini.error()));
    acAnotarRestauracion(ini.ruta(), leido);
    ajustes_central.puertos_no = FusionarPuertoForzado(ajustes_central.puertos_no, LeerPuertoComForzado());
    PublicarAjustes();
    return leido;
}

bool GuardarAjustesIni(QString* motivo)
{
    ArchivoIni ini(RutaIniPrograma());
    if (acRestauracionFallida(ini.ruta())) {
        // The values held are the defaults, not the file's: writing them would
        // replace every value of this computer, even if the file reads now.
        AlertaProgramacion(QStringLiteral("Error en GuardarAjustesIni:\rNo se puede leer %1: la última lectura del "
                                          "fichero falló y los ajustes de este equipo no se han leído")
                               .arg(ini.ruta()));
        if (motivo)
            *motivo = acTextoIniIlegible(ini.ruta());
        return false;
    }
    ini.cargar();   // keeps the other sections (window placements) of the file
    EscribirAjustesIni(ini, ajustes_central);
    if (ini.guardar())
        return true;
    acIniNoGuardado(QStringLiteral("GuardarAjustesIni"), ini, motivo);
    return false;
}

bool GuardarIdiomaIni(const QString& lcid, QString* motivo)
{
    ajustes_central.label_idioma = lcid;
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribir(acSeccion, QStringLiteral("label_idioma_caption"), lcid);
    const bool guardado = ini.guardar();
    if (!guardado)
        acIniNoGuardado(QStringLiteral("GuardarIdiomaIni"), ini, motivo);
    PublicarAjustes();
    return guardado;
}

// ---- Forwarding rules ----------------------------------------------------------

int ContarReglasReenvio(QSqlDatabase db)
{
    try {
        if (!db.isValid() || !db.isOpen())
            return 0;
        return ValorUnico(db, QStringLiteral("select count(*) from br_forwards")).toInt();
    } catch (...) {
        return 0;
    }
}

bool HayReglasReenvio(QSqlDatabase db) { return ContarReglasReenvio(db) > 0; }

void AplicarAjustesCompartidos()
{
    ajustes.formulario_config_existe = true;
    ajustes.cambiar_utc = ajustes_central.cambiar_utc;
    ::instalacion.utc = ajustes_central.hora_local - 12;
}

}  // namespace central
