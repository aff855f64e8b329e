#pragma once
// KorMant's settings store. The configuration form edits these values and
// every other part of the program (threads and tests included) reads them
// here, without touching a widget. Each value is named after the control of
// the configuration form that shows it.
//
// Where the values are kept:
//  - per computer: the program's own ini file, section "Formconfig", one key
//    per control property ("Check_BorrarLector_Checked", "puerto_udp_Text");
//  - per installation: the rows of configqx, br_config and cacc.
// At start-up the database values are read first and the ini values after
// them, so for a value kept in both places the computer's value wins.
#include "shared/soporte_sistema.h"

#include <QDate>
#include <QImage>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

class ArchivoIni;

struct TAjustesConfig {
    // ---- Captura ----
    bool Check_BorrarLector = true;         // empty readers after a good capture
    bool cambiar_utc = true;                // follow the summer and winter time changes
    QDate fecha_iv, fecha_vi;               // next winter-to-summer / summer-to-winter change
    QTime hora_iv, hora_vi;
    int utc = 0;                            // "Hora Local = GMT +" n "horas", -11 … 11
    QString Label_zonahoraria;
    bool check_sincro_lector = true;        // set the reader clock when it differs …
    int diferencia_sincro = 1;              // … by more than n minutes (0 … 60)
    bool Check_sincro_serv = false;
    QString sincro_serv;
    bool Check_no_puertos = false;          // do not search the touch interface
    QString puerto_udp = QStringLiteral("6601");
    QStringList puertoscom_Items;           // the computer's serial ports
    QString puertoscom;                     // chosen (or forced) port name
    QString puertoscom_Hint;                // the port chosen last
    bool forzar_puertocom = false;
    QString DirectorioGSM;                  // folder of the GSM capture files
    bool Check_off = false;                 // switch readers off after the capture

    // ---- Datos ----
    bool Check_avisocopiaseg = true;
    int dias_copiaseg = 7;                  // 1 … 30
    QString label_f_ultbackup;
    QString label_h_ultbackup = QStringLiteral("Nunca");
    QString label_u_ultbackup;
    QString label_serv, Label_port, label_datos;   // the data source in use

    // ---- Personalización ----
    QImage logo;                            // report logo
    bool logo_modificado = false;           // differs from the stored picture
    bool Check_logo_centrar = true;
    bool Check_logo_ajustar = false;
    bool Check_logo_prop = false;
    bool Check_no_Logo = false;
    QString Label_ruta_imag;                // folder of the picture chosen last
    bool Check_existe_excel = true;
    QString Label_idioma = QStringLiteral("0");    // 0 automatic, else a locale id
    QString Edit_codigo_cli = QStringLiteral("Código alt.");
    QString Edit_codigo_op = QStringLiteral("Código alt.");

    // ---- Análisis ----
    QTime horas_max{6, 0};
    QTime horas_min{8, 0};
    bool check_traslados = true;
    int traslado_margendef = 10;            // 1 … 100
    bool Check_traslados_crearauto = false;
    bool check_traslados_inversos = true;

    // ---- Asistentes ----
    bool Check_info_presencia = true;
    bool Check_info_horario = true;
    bool Check_asistente_inicio = true;
    bool Check_avisonoasign = true;

    // ---- Contratos ----
    std::array<bool, 7> dias_laborables{true, true, true, true, true, false, false};   // lunes … domingo
    int combo_municipio = 0;                // city code, 0 = none chosen
    QString Label_prov, Label_com, Label_pais;
    bool check_aviso_contrato_caducado = true;
    bool check_alerta_servicios_contratados = false;

    // ---- Control de Acceso ----
    bool check_acceso = false;
    QString pass_admin, pass_oper, pass_cap;   // in clear while the program runs
    bool check_ver_pass = false;
    QMap<QString, bool> derechos;           // by right name, as listed by DerechosAcceso()

    // ---- Actualizaciones ----
    bool check_act = true;
    int dias_check_act = 7;                 // 0 … 60
    QString fecha_check_act = QStringLiteral("0");

    // ---- Sistema ----
    QString sistema;                        // the system report

    // ---- Mantenimiento ----
    bool Check_rele = true;
    bool CheckBox_recuperar_maxi = false;
    bool CheckBox_recuperar_orva = false;
    bool CheckBox_recuperar_nova = false;
    bool CheckBox_recuperar_depot = false;
    bool CheckBox_recuperar_fichgsm = false;
    bool CheckBox_recuperar_miniplus = false;

    TAjustesConfig();

    // A check box of the form by its name (case ignored); nullptr when none.
    bool* Casilla(const QString& nombre);
    QStringList NombresCasillas() const;
    // Working-day box of a weekday, 1 = Monday … 7 = Sunday.
    bool& DiaLaborable(int dia) { return dias_laborables[std::size_t(dia - 1)]; }

    int BitsLogo() const;                   // configqx.logosett
    void MarcarBitsLogo(int bits);
    int BitsDiasLaborables() const;         // configqx.workdays
    void MarcarDiasLaborables(int bits);

    // Per-computer values, section "Formconfig" of the program ini.
    void CargarIni(const ArchivoIni& ini);
    void GuardarIni(ArchivoIni& ini) const;
};

// The process-wide settings store.
TAjustesConfig& Configuracion();

// The customer logo of the configuration, as every report prints it.
struct LogoConfiguracion;
LogoConfiguracion LogoInformes();

// The program's own ini file: the executable's path with the extension ".ini".
QString RutaIniPrograma();
// Tests point it elsewhere; an empty path goes back to the executable's.
void EstablecerRutaIniPrograma(const QString& ruta);

// Default password of every profile until the administrator sets one: key
// "contrasena_defecto" of section "config" of the program ini, else of the
// installation ini; "pelcruna" when neither has it.
QString ContrasenaPorDefecto();

// Values computed at creation.
void LeerZonaHoraria(TAjustesConfig& c);     // also sets instalacion.utc
void BuscaCambioHorario(TAjustesConfig& c, int anio);
// Default GSM folder (maker folder + "CapturasGSM"), created when missing;
// empty when it cannot be created.
QString CarpetaGSMPorDefecto(bool crear);

// The whole creation sequence of the settings: defaults, time zone, GSM
// folder, database values (when connected), data-source labels, ini; then
// published (PublicarAjustesCompartidos).
void CrearAjustes(TAjustesConfig& c, QSqlDatabase db, const ArchivoIni& ini);
// The same sequence without publishing nor telling anything: it touches no
// shared value, so it may run on a thread of its own with its own
// connection. `rutaDatos` is the data path the labels name. False when the
// database's values could not be read (`error` says why; the rest is read).
bool LeerAjustes(TAjustesConfig& c, QSqlDatabase db, const ArchivoIni& ini, const QString& rutaDatos, QString& error);

// Database values (per installation). Reads: errors reach the caller.
void LeerDatosGen(TAjustesConfig& c, QSqlDatabase db);
// Writes; each reports its own failure to the developer alert and answers
// false, so that a failing save never stops the others.
bool GrabarDatosGen(const TAjustesConfig& c, QSqlDatabase db);
bool GrabarDatosCaptura(const TAjustesConfig& c, QSqlDatabase db);
bool GrabarDiasLaborables(const TAjustesConfig& c, QSqlDatabase db);
bool GrabarLogo(TAjustesConfig& c, QSqlDatabase db, int anchoMaximo, int altoMaximo);

// Keeps the shared settings (shared/estado.h) in step with the store.
void PublicarAjustesCompartidos(const TAjustesConfig& c);
// What the system report says of this installation (database, interface, zone).
DatosInformeSistema DatosSistemaInstalacion(const TAjustesConfig& c);
// Whether the data path is a database file the program opens itself (no server).
bool EsFicheroLocalDatos(const QString& rutaDatos);
