/*
 * Holds the program's settings in one object and moves them between it, the program ini, the
 * database tables configqx and br_config, and the globals shared with other modules. Tables of
 * member pointers tie names and ini keys to fields, so reading and writing walk the same list.
 * LeerAjustes sets defaults, then reads the database, then the ini, and the later source wins;
 * CrearAjustes also publishes the result. The Grabar functions each save one group of columns and
 * report failure by returning false.
 */
#include "kormant/core/ajustes_config.h"

#include "shared/estilo.h"
#include "kormant/core/estado_kormant.h"

#include "kormant/core/control_acceso.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "shared/cambio_horario.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/imagenes_campo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>
#include <QTimeZone>

#include <cmath>
#include <variant>

namespace {
const QString kSeccionConfig = QStringLiteral("Formconfig");
// Empty means that RutaIniPrograma derives the path from the executable.
QString g_rutaIni;

// The position is also the bit number in the workdays mask: lunes is bit 0, domingo bit 6.
const char* const kDias[7] = {"lunes", "martes", "miercoles", "jueves", "viernes", "sabado", "domingo"};

using A = TAjustesConfig;

// The check boxes kept as plain fields, by name.
const std::vector<std::pair<const char*, bool A::*>>& ajustes_Casillas()
{
    // Built at the first call, so it is ready even when another static object asks for it during
    // start-up.
    static const std::vector<std::pair<const char*, bool A::*>> lista = {
        {"Check_BorrarLector", &A::Check_BorrarLector},
        {"cambiar_utc", &A::cambiar_utc},
        {"check_sincro_lector", &A::check_sincro_lector},
        {"Check_sincro_serv", &A::Check_sincro_serv},
        {"Check_no_puertos", &A::Check_no_puertos},
        {"forzar_puertocom", &A::forzar_puertocom},
        {"Check_off", &A::Check_off},
        {"Check_avisocopiaseg", &A::Check_avisocopiaseg},
        {"Check_logo_centrar", &A::Check_logo_centrar},
        {"Check_logo_ajustar", &A::Check_logo_ajustar},
        {"Check_logo_prop", &A::Check_logo_prop},
        {"Check_no_Logo", &A::Check_no_Logo},
        {"Check_existe_excel", &A::Check_existe_excel},
        {"check_traslados", &A::check_traslados},
        {"Check_traslados_crearauto", &A::Check_traslados_crearauto},
        {"check_traslados_inversos", &A::check_traslados_inversos},
        {"Check_info_presencia", &A::Check_info_presencia},
        {"Check_info_horario", &A::Check_info_horario},
        {"Check_asistente_inicio", &A::Check_asistente_inicio},
        {"Check_avisonoasign", &A::Check_avisonoasign},
        {"check_aviso_contrato_caducado", &A::check_aviso_contrato_caducado},
        {"check_alerta_servicios_contratados", &A::check_alerta_servicios_contratados},
        {"check_acceso", &A::check_acceso},
        {"check_ver_pass", &A::check_ver_pass},
        {"check_act", &A::check_act},
        {"Check_rele", &A::Check_rele},
        {"CheckBox_recuperar_maxi", &A::CheckBox_recuperar_maxi},
        {"CheckBox_recuperar_orva", &A::CheckBox_recuperar_orva},
        {"CheckBox_recuperar_nova", &A::CheckBox_recuperar_nova},
        {"CheckBox_recuperar_depot", &A::CheckBox_recuperar_depot},
        {"CheckBox_recuperar_fichgsm", &A::CheckBox_recuperar_fichgsm},
        {"CheckBox_recuperar_miniplus", &A::CheckBox_recuperar_miniplus},
    };
    return lista;
}

// One value kept in the program ini: key, field, and for numbers their range.
struct CampoIni {
    // The whole key as it stands in the file, suffix included. Changing it makes values already
    // saved under the old key unreachable.
    const char* clave;
    // The pointer type held here tells CargarIni and GuardarIni how to convert the value, so a new
    // field of one of these five types needs just a line in the table.
    std::variant<bool A::*, int A::*, QString A::*, QTime A::*, QDate A::*> campo;
    // Used for int fields when reading. An int entry left without a range would have each value it
    // reads forced to 0.
    int minimo = 0;
    int maximo = 0;
};

const std::vector<CampoIni>& ajustes_CamposIni()
{
    // Some check boxes of ajustes_Casillas are left out of this list, among them
    // Check_logo_centrar, Check_no_Logo and check_acceso, so the ini neither loads nor saves them.
    static const std::vector<CampoIni> lista = {
        {"Check_BorrarLector_Checked", &A::Check_BorrarLector},
        {"cambiar_utc_Checked", &A::cambiar_utc},
        {"fecha_iv_Date", &A::fecha_iv},
        {"hora_iv_Time", &A::hora_iv},
        {"fecha_vi_Date", &A::fecha_vi},
        {"hora_vi_Time", &A::hora_vi},
        {"utc_Position", &A::utc, -11, 11},
        {"check_sincro_lector_Checked", &A::check_sincro_lector},
        {"diferencia_sincro_Position", &A::diferencia_sincro, 0, 60},
        {"Check_sincro_serv_Checked", &A::Check_sincro_serv},
        {"sincro_serv_Text", &A::sincro_serv},
        {"Check_no_puertos_Checked", &A::Check_no_puertos},
        {"puerto_udp_Text", &A::puerto_udp},
        {"puertoscom_Text", &A::puertoscom},
        {"puertoscom_Hint", &A::puertoscom_Hint},
        {"forzar_puertocom_Checked", &A::forzar_puertocom},
        {"Check_off_Checked", &A::Check_off},
        {"Check_avisocopiaseg_Checked", &A::Check_avisocopiaseg},
        {"dias_copiaseg_Position", &A::dias_copiaseg, 1, 30},
        {"Check_logo_ajustar_Checked", &A::Check_logo_ajustar},
        {"Check_logo_prop_Checked", &A::Check_logo_prop},
        {"Label_ruta_imag_Caption", &A::Label_ruta_imag},
        {"Check_existe_excel_Checked", &A::Check_existe_excel},
        {"Label_idioma_Caption", &A::Label_idioma},
        {"check_traslados_Checked", &A::check_traslados},
        {"traslado_margendef_Position", &A::traslado_margendef, 1, 100},
        {"Check_traslados_crearauto_Checked", &A::Check_traslados_crearauto},
        {"check_traslados_inversos_Checked", &A::check_traslados_inversos},
        {"Check_info_presencia_Checked", &A::Check_info_presencia},
        {"Check_info_horario_Checked", &A::Check_info_horario},
        {"Check_asistente_inicio_Checked", &A::Check_asistente_inicio},
        {"Check_avisonoasign_Checked", &A::Check_avisonoasign},
        {"check_aviso_contrato_caducado_Checked", &A::check_aviso_contrato_caducado},
        {"check_alerta_servicios_contratados_Checked", &A::check_alerta_servicios_contratados},
        {"check_act_Checked", &A::check_act},
        {"dias_check_act_Position", &A::dias_check_act, 0, 60},
        {"fecha_check_act_Text", &A::fecha_check_act},
        {"Check_rele_Checked", &A::Check_rele},
    };
    return lista;
}

// Reading and writing share these two formats; changing one makes dates or times already in an ini
// unreadable, and CargarIni then skips them.
const QString kFormatoFechaIni = QStringLiteral("dd/MM/yyyy");
const QString kFormatoHoraIni = QStringLiteral("HH:mm:ss");

QTime ajustes_HorasATiempo(double horas)
{
    // A time of day: whole milliseconds below 24 hours.
    qint64 ms = qint64(std::llround(horas * 3600000.0));
    // The top is 23:59:59, since QTime has no 24:00 and would turn invalid. 7.5 hours gives
    // 27,000,000 ms, that is 07:30; 24 hours gives 23:59:59; a negative number gives 00:00.
    ms = qBound<qint64>(0, ms, 24LL * 3600000 - 1000);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

// The way back: 07:30 is 27,000,000 ms and gives 7.5. An invalid time counts as 0 hours.
double ajustes_TiempoAHoras(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / 3600000.0 : 0.0; }
}  // namespace

// Enters each access right with its default, so derechos is complete before any setting is read.
TAjustesConfig::TAjustesConfig()
{
    for (const DerechoAcceso& d : DerechosAcceso())
        derechos.insert(QLatin1String(d.nombre), d.porDefecto);
}

// Looks through the plain check boxes, then the access rights, then the weekdays, ignoring case,
// and gives null for an unknown name. The pointer leads into this object, so the caller can read
// and set the value but must not keep it longer than the object.
bool* TAjustesConfig::Casilla(const QString& nombre)
{
    for (const auto& [n, campo] : ajustes_Casillas())
        if (nombre.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return &(this->*campo);
    // The key is the right's own spelling and not the caller's; otherwise a name in another case
    // would create a second entry.
    if (const DerechoAcceso* d = BuscarDerecho(nombre))
        return &derechos[QLatin1String(d->nombre)];
    for (int i = 0; i < 7; ++i)
        if (nombre.compare(QLatin1String(kDias[i]), Qt::CaseInsensitive) == 0)
            return &dias_laborables[std::size_t(i)];
    return nullptr;
}

// Gives the names in the three groups that Casilla searches, in the same order.
QStringList TAjustesConfig::NombresCasillas() const
{
    QStringList r;
    for (const auto& c : ajustes_Casillas())
        r << QLatin1String(c.first);
    for (const DerechoAcceso& d : DerechosAcceso())
        r << QLatin1String(d.nombre);
    for (const char* d : kDias)
        r << QLatin1String(d);
    return r;
}

// Packs the three logo options into the number stored in logosett: centred and proportional
// without stretching is 1 + 4 = 5. MarcarBitsLogo is the inverse and must keep the same bits.
int TAjustesConfig::BitsLogo() const
{
    return (Check_logo_centrar ? 1 : 0) + (Check_logo_ajustar ? 2 : 0) + (Check_logo_prop ? 4 : 0);
}

void TAjustesConfig::MarcarBitsLogo(int bits)
{
    Check_logo_centrar = bits & 1;
    Check_logo_ajustar = bits & 2;
    Check_logo_prop = bits & 4;
}

// Monday to Friday gives 1 + 2 + 4 + 8 + 16 = 31.
int TAjustesConfig::BitsDiasLaborables() const
{
    int bits = 0;
    for (int i = 0; i < 7; ++i)
        if (dias_laborables[std::size_t(i)])
            bits |= 1 << i;
    return bits;
}

// Sets all seven days, so days missing from the mask are cleared: 31 unmarks Saturday and Sunday.
// Higher bits are ignored.
void TAjustesConfig::MarcarDiasLaborables(int bits)
{
    for (int i = 0; i < 7; ++i)
        dias_laborables[std::size_t(i)] = bits & (1 << i);
}

// Overwrites just the fields whose key is in the ini; the others keep what they had, which lets
// LeerAjustes lay the ini over defaults and database values.
void TAjustesConfig::CargarIni(const ArchivoIni& ini)
{
    for (const CampoIni& c : ajustes_CamposIni()) {
        const QString clave = QLatin1String(c.clave);
        if (!ini.existeClave(kSeccionConfig, clave))
            continue;
        const QString v = ini.leer(kSeccionConfig, clave);
        std::visit(
            [&](auto campo) {
                using T = std::remove_reference_t<decltype(this->*campo)>;
                // The branches must be if constexpr: each one compiles for its own field type
                // alone, and the lambda is instantiated once for every type in the variant.
                if constexpr (std::is_same_v<T, bool>) {
                    this->*campo = ini.leerBool(kSeccionConfig, clave, this->*campo);
                } else if constexpr (std::is_same_v<T, int>) {
                    bool ok = false;
                    const int n = v.trimmed().toInt(&ok);
                    // A number out of range is brought to the nearest limit, so 45 for
                    // dias_copiaseg becomes 30. Text that is not a number leaves the field alone.
                    if (ok)
                        this->*campo = qBound(c.minimo, n, c.maximo);
                } else if constexpr (std::is_same_v<T, QString>) {
                    // Taken as it is, without trimming; an empty value in the ini empties the
                    // field.
                    this->*campo = v;
                } else if constexpr (std::is_same_v<T, QTime>) {
                    const QTime t = QTime::fromString(v.trimmed(), kFormatoHoraIni);
                    // A time or date that does not match its format is skipped and the earlier
                    // value stays.
                    if (t.isValid())
                        this->*campo = t;
                } else if constexpr (std::is_same_v<T, QDate>) {
                    const QDate d = QDate::fromString(v.trimmed(), kFormatoFechaIni);
                    if (d.isValid())
                        this->*campo = d;
                }
            },
            c.campo);
    }
    // The list of serial ports as the computer had it last.
    if (ini.existeClave(kSeccionConfig, QStringLiteral("puertoscom_Items_Count"))) {
        const int n = ini.leerEntero(kSeccionConfig, QStringLiteral("puertoscom_Items_Count"));
        puertoscom_Items.clear();
        // The count comes from the file, so the loop stops at 256 entries whatever it says. A
        // count of 0 leaves the list empty.
        for (int i = 0; i < n && i < 256; ++i)
            puertoscom_Items << ini.leer(kSeccionConfig, QStringLiteral("puertoscom_Items_Item%1").arg(i));
    }
}

// Writes every field of the table. An invalid date or time is written as empty text, which
// CargarIni later rejects, so the field then keeps its earlier value.
void TAjustesConfig::GuardarIni(ArchivoIni& ini) const
{
    for (const CampoIni& c : ajustes_CamposIni()) {
        const QString clave = QLatin1String(c.clave);
        std::visit(
            [&](auto campo) {
                using T = std::remove_cvref_t<decltype(this->*campo)>;
                // In a const method the member's type is const, so T must lose its const as well
                // as its reference; otherwise none of these comparisons would match and nothing
                // would be written.
                if constexpr (std::is_same_v<T, bool>)
                    ini.escribirBool(kSeccionConfig, clave, this->*campo);
                else if constexpr (std::is_same_v<T, int>)
                    ini.escribirEntero(kSeccionConfig, clave, this->*campo);
                else if constexpr (std::is_same_v<T, QString>)
                    ini.escribir(kSeccionConfig, clave, this->*campo);
                else if constexpr (std::is_same_v<T, QTime>)
                    ini.escribir(kSeccionConfig, clave, (this->*campo).toString(kFormatoHoraIni));
                else if constexpr (std::is_same_v<T, QDate>)
                    ini.escribir(kSeccionConfig, clave, (this->*campo).toString(kFormatoFechaIni));
            },
            c.campo);
    }
    // The old count has to be read before it is overwritten below. Going from 5 ports to 3 deletes
    // Item3 and Item4, which would otherwise stay behind as orphans.
    const int antes = ini.leerEntero(kSeccionConfig, QStringLiteral("puertoscom_Items_Count"));
    for (int i = int(puertoscom_Items.size()); i < antes; ++i)
        ini.borrarClave(kSeccionConfig, QStringLiteral("puertoscom_Items_Item%1").arg(i));
    ini.escribirEntero(kSeccionConfig, QStringLiteral("puertoscom_Items_Count"), int(puertoscom_Items.size()));
    for (int i = 0; i < puertoscom_Items.size(); ++i)
        ini.escribir(kSeccionConfig, QStringLiteral("puertoscom_Items_Item%1").arg(i), puertoscom_Items[i]);
}

// The one settings object of the process, created at the first call. Callers get a reference, so a
// change made through it is seen by the next reader, such as LogoInformes.
TAjustesConfig& Configuracion()
{
    static TAjustesConfig c;
    return c;
}

LogoConfiguracion LogoInformes()
{
    const TAjustesConfig& c = Configuracion();
    LogoConfiguracion logo;
    // QPixmap needs the GUI application to be running, so reports cannot ask for the logo before
    // that. Without a logo the pixmap is null and the size 0 x 0.
    logo.imagen = QPixmap::fromImage(c.logo);
    logo.tamano = c.logo.size();
    logo.centrar = c.Check_logo_centrar;
    logo.estirar = c.Check_logo_ajustar;
    logo.proporcional = c.Check_logo_prop;
    logo.sinLogo = c.Check_no_Logo;
    return logo;
}

QString RutaIniPrograma()
{
    if (!g_rutaIni.isEmpty())
        return g_rutaIni;
    const QFileInfo fi(RutaEjecutable());
    // completeBaseName drops just the last suffix, so an executable "a.b.exe" gets "a.b.ini"
    // beside it.
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
}

// An empty path goes back to the ini beside the executable.
void EstablecerRutaIniPrograma(const QString& ruta) { g_rutaIni = ruta; }

QString ContrasenaPorDefecto()
{
    const QString clave = QStringLiteral("contrasena_defecto");
    ArchivoIni propio(RutaIniPrograma());
    propio.cargar();
    if (propio.existeClave(QStringLiteral("config"), clave))
        return propio.leer(QStringLiteral("config"), clave);
    // The program's own ini is asked first and this one second. The folder is joined without a
    // separator, so dir_fabricante must end in one.
    if (!dir_fabricante.isEmpty()) {
        ArchivoIni instalacionIni(dir_fabricante + QStringLiteral("kormant.ini"));
        instalacionIni.cargar();
        if (instalacionIni.existeClave(QStringLiteral("config"), clave))
            return instalacionIni.leer(QStringLiteral("config"), clave);
    }
    return QStringLiteral("pelcruna");
}

// Besides filling c, this changes instalacion.utc at once. LeerAjustes repeats the calculation
// without that step, so that reading settings leaves the shared value alone.
void LeerZonaHoraria(TAjustesConfig& c)
{
    int horas = 0;
    ::LeerZonaHoraria(QTimeZone::systemTimeZone(), QDateTime::currentDateTime(), horas, &c.Label_zonahoraria);
    // The same limits as utc_Position in the ini table: a zone at +13 is kept as 11.
    c.utc = qBound(-11, horas, 11);
    instalacion.utc = c.utc;
}

// Works from c.utc, so the zone has to be set before this is called.
void BuscaCambioHorario(TAjustesConfig& c, int anio)
{
    const CambiosHorario cambios = ::BuscaCambioHorario(c.utc, anio);
    c.fecha_iv = cambios.fecha_iv;
    c.hora_iv = cambios.hora_iv;
    c.fecha_vi = cambios.fecha_vi;
    c.hora_vi = cambios.hora_vi;
}

QString CarpetaGSMPorDefecto(bool crear)
{
    const QString carpeta = dir_fabricante + QStringLiteral("CapturasGSM");
    try {
        if (crear && !QFileInfo::exists(carpeta))
            QDir().mkpath(carpeta);
    } catch (...) {
        return {};
    }
    // The folder is checked after the attempt to create it, so a failed mkpath, or a plain file
    // with that name, gives an empty path.
    return QFileInfo(carpeta).isDir() ? carpeta : QString();
}

// Reads the general settings from the database into c. Most columns that are null, empty or zero
// leave the field's earlier value in place. Database errors go up to the caller, and fields read
// before the error keep their new values.
void LeerDatosGen(TAjustesConfig& c, QSqlDatabase db)
{
    c.label_f_ultbackup.clear();
    c.label_h_ultbackup = QStringLiteral("Nunca");
    c.label_u_ultbackup.clear();
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select *\nfrom configqx"));
        if (Siguiente(q)) {
            const QSqlRecord r = q.record();
            const auto v = [&](const char* col) {
                // A column the table does not have reads as null instead of failing, so a database
                // without some of these columns still loads.
                const int i = r.indexOf(QLatin1String(col));
                return i >= 0 ? q.value(i) : QVariant();
            };
            // Without a backup date the texts set above stay, and the time reads "Nunca". With a
            // date but an unreadable time, the time is left blank.
            if (!v("fbackup").isNull()) {
                c.label_f_ultbackup = TextoBD(v("fbackup"));
                const QDateTime h = FechaHoraBD(v("hbackup"));
                c.label_h_ultbackup = h.isValid() ? h.toString(QStringLiteral("dd/MM/yy HH:mm")) : QString();
                c.label_u_ultbackup = TextoBD(v("ubackup"));
            }
            c.Check_avisocopiaseg = BooleanoBD(v("cbackup"));
            // Null or 0 counts as not set; higher values are held to 30 days.
            if (v("dbackup").toInt() > 0)
                c.dias_copiaseg = qBound(1, v("dbackup").toInt(), 30);
            if (v("logo").isNull() || v("logo").toByteArray().isEmpty()) {
                c.logo = QImage();
                // The first file that exists and loads wins, .jpg before .bmp. If neither does,
                // the logo stays null and nothing is marked for saving.
                for (const char* nombre : {"logokor.jpg", "logokor.bmp"}) {
                    const QString f = dir_aplicacion + QLatin1String(nombre);
                    if (QFileInfo::exists(f) && c.logo.load(f))
                        break;
                }
                // A default picture is not stored yet: the next save keeps it.
                c.logo_modificado = !c.logo.isNull();
                c.MarcarBitsLogo(7);
            } else {
                QImage img;
                // Bytes that are not a readable JPEG give an empty logo that is marked unchanged.
                // GrabarLogo therefore leaves the stored bytes alone instead of setting them to
                // null.
                if (!img.loadFromData(v("logo").toByteArray(), "JPEG"))
                    img = QImage();
                c.logo = img;
                c.logo_modificado = false;
                c.MarcarBitsLogo(v("logosett").toInt());
            }
            c.check_traslados = BooleanoBD(v("journeys"));
            c.combo_municipio = v("citycode").toInt();
            if (!TextoBD(v("caltcode")).isEmpty())
                c.Edit_codigo_cli = TextoBD(v("caltcode"));
            if (!TextoBD(v("waltcode")).isEmpty())
                c.Edit_codigo_op = TextoBD(v("waltcode"));
            // Stored as decimal hours, so 7.5 becomes 07:30; 0 or null keeps the earlier time.
            if (v("almax").toDouble() > 0)
                c.horas_max = ajustes_HorasATiempo(v("almax").toDouble());
            if (v("almin").toDouble() > 0)
                c.horas_min = ajustes_HorasATiempo(v("almin").toDouble());
            // A mask of 0 counts as not set and the earlier days stay.
            if (v("workdays").toInt() > 0)
                c.MarcarDiasLaborables(v("workdays").toInt());
        }
    }
    QSqlQuery q = Ejecutar(db, QStringLiteral("select gsmpath\nfrom br_config"));
    // No row or an empty path keeps the folder c already has, which LeerAjustes has set to the
    // default one.
    if (Siguiente(q) && !TextoBD(q.value(0)).isEmpty())
        c.DirectorioGSM = TextoBD(q.value(0));
}

// Builds one update out of the fields that have a value: an empty code or a municipality of 0 is
// left out, so the database keeps what it had. On an error it shows an alert and returns false.
bool GrabarDatosGen(const TAjustesConfig& c, QSqlDatabase db)
{
    QString sql = QStringLiteral("update configqx set almin = ") + NumeroSQL(8, ajustes_TiempoAHoras(c.horas_min))
                  + QStringLiteral(", almax = ") + NumeroSQL(8, ajustes_TiempoAHoras(c.horas_max));
    // The texts travel as parameters, so quotes in them cannot break the statement. They must be
    // added in the order of their question marks.
    QVariantList valores;
    if (!c.Edit_codigo_cli.isEmpty()) {
        sql += QStringLiteral(", caltcode = ?");
        valores << c.Edit_codigo_cli;
    }
    if (!c.Edit_codigo_op.isEmpty()) {
        sql += QStringLiteral(", waltcode = ?");
        valores << c.Edit_codigo_op;
    }
    if (c.combo_municipio > 0)
        sql += QStringLiteral(", citycode = ") + QString::number(c.combo_municipio);
    sql += c.check_traslados ? QStringLiteral(", journeys = 'T'") : QStringLiteral(", journeys = 'F'");
    try {
        Transaccion t(db);
        Ejecutar(db, sql, valores);
        // Reached only when the update has not thrown, so a failed statement is not confirmed.
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosGen:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

// Firebird's "update or insert" looks for the row with one = 0, changes its gsmpath if it is there
// and inserts it if not, so repeated saves do not add rows.
bool GrabarDatosCaptura(const TAjustesConfig& c, QSqlDatabase db)
{
    // The live-control row may not exist yet on a KorMant database; it is
    // created with its column defaults so the folder is not lost.
    const QString sql = QStringLiteral("update or insert into br_config (one, gsmpath) values (0, ?) matching (one)");
    try {
        Transaccion t(db);
        Ejecutar(db, sql, {c.DirectorioGSM});
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDatosCaptura:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

// Saves the days as the mask of BitsDiasLaborables; Monday to Saturday is stored as 63.
bool GrabarDiasLaborables(const TAjustesConfig& c, QSqlDatabase db)
{
    const QString sql = QStringLiteral("update configqx set workdays = ") + QString::number(c.BitsDiasLaborables());
    try {
        Transaccion t(db);
        Ejecutar(db, sql);
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarDiasLaborables:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

// Saves the options and a removal in one transaction, and the picture afterwards in a separate
// step. If that second step fails, the options are already saved, and logo_modificado stays true
// so that the next call tries the picture again.
bool GrabarLogo(TAjustesConfig& c, QSqlDatabase db, int anchoMaximo, int altoMaximo)
{
    const QString sql = QStringLiteral("update configqx set logosett = ") + QString::number(c.BitsLogo());
    try {
        Transaccion t(db);
        Ejecutar(db, sql);
        // A removed logo is removed from the database too.
        if (c.logo.isNull() && c.logo_modificado)
            Ejecutar(db, QStringLiteral("update configqx set logo = null"));
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarLogo:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
    // Nothing is left to store: either the removal has just been confirmed or there was no logo.
    // The mark is cleared only after the transaction.
    if (c.logo.isNull()) {
        c.logo_modificado = false;
        return true;
    }
    // Stored again only when it changed: every store recompresses the JPEG.
    if (!c.logo_modificado)
        return true;
    if (!GrabarImagenTabla(QStringLiteral("configqx"), QStringLiteral("logo"), c.logo, c.Check_logo_ajustar, anchoMaximo, altoMaximo))
        return false;
    c.logo_modificado = false;
    return true;
}

// True for a path such as "/datos/a.fdb". "servidor:/datos/a.fdb" and "C:/a.fdb" give false, the
// first for its host and the second for its drive letter.
bool EsFicheroLocalDatos(const QString& rutaDatos)
{
    const QString t = rutaDatos.trimmed();
    return t.startsWith(QLatin1Char('/')) && !t.contains(QLatin1Char(':'));
}

// Fills c step by step, and the order matters: zone before clock changes, default folder before
// the database, ini last. A database error is put in error and gives false, but the remaining
// steps still run. A closed or invalid connection is no error; the database step is just skipped.
bool LeerAjustes(TAjustesConfig& c, QSqlDatabase db, const ArchivoIni& ini, const QString& rutaDatos, QString& error)
{
    bool leidos = true;
    c.Label_prov.clear();
    c.Label_com.clear();
    c.Label_pais.clear();
    c.sistema.clear();
    c.pass_admin = c.pass_oper = c.pass_cap = ContrasenaPorDefecto();
    // The zone as LeerZonaHoraria finds it; the shared value is set when the
    // settings are published.
    int horas = 0;
    ::LeerZonaHoraria(QTimeZone::systemTimeZone(), QDateTime::currentDateTime(), horas, &c.Label_zonahoraria);
    c.utc = qBound(-11, horas, 11);
    BuscaCambioHorario(c, QDate::currentDate().year());
    // Set before LeerDatosGen, which replaces it only when the database holds a path.
    c.DirectorioGSM = CarpetaGSMPorDefecto(true);
    if (db.isValid() && db.isOpen()) {
        try {
            LeerDatosGen(c, db);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            leidos = false;
        }
    }
    QString host, puerto, ruta;
    AnalizarRutaDatos(rutaDatos, host, puerto, ruta);
    // A file path alone is opened by the program's own engine: no server, no port.
    if (EsFicheroLocalDatos(rutaDatos)) {
        // Replaces what AnalizarRutaDatos gave for host and port; the path is still the one it
        // returned.
        host = TextoTraducido(QStringLiteral("Ninguno (fichero local)"));
        puerto = QStringLiteral("-");
    }
    c.label_serv = host;
    c.Label_port = puerto;
    c.label_datos = ruta;
    // Comes last so that the ini wins where both sources have a value, for example in
    // check_traslados or dias_copiaseg. It can also replace the zone and change dates worked out
    // above.
    c.CargarIni(ini);
    return leidos;
}

// Reads the settings and publishes them even when the database failed; after the alert the program
// goes on with defaults and ini values.
void CrearAjustes(TAjustesConfig& c, QSqlDatabase db, const ArchivoIni& ini)
{
    QString error;
    if (!LeerAjustes(c, db, ini, instalacion.rutadatos, error))
        AlertaProgramacion(QStringLiteral("Error en LeerDatosGen:\r") + error);
    PublicarAjustesCompartidos(c);
}

// Copies the values other modules use into the globals. They are copies, so a later change in c
// reaches those modules only when this is called again.
void PublicarAjustesCompartidos(const TAjustesConfig& c)
{
    ajustes.formulario_config_existe = true;
    ajustes.cambiar_utc = c.cambiar_utc;
    ajustes.comprobar_excel = c.Check_existe_excel;
    ajustes.dias_laborables = c.dias_laborables;
    ajustes.municipio_empresa = c.combo_municipio;
    instalacion.utc = c.utc;
}

// Gathers what the system report shows. Server, port, path and zone come from the texts
// LeerAjustes put in c, so it must have run before.
DatosInformeSistema DatosSistemaInstalacion(const TAjustesConfig& c)
{
    DatosInformeSistema d;
    d.rutaFirebird = ruta_fbclient;
    d.rutaDriver = ruta_driver_odbc;
    d.hostServidor = c.label_serv;
    d.puertoServidor = c.Label_port;
    d.rutaDatos = c.label_datos;
    // Without a positive port number the report gets an empty port text.
    d.puertoInterfaz = instalacion.PortNum > 0 ? instalacion.puerto : QString();
    d.zonaActual = c.Label_zonahoraria;
    return d;
}
