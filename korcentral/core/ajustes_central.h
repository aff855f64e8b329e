#pragma once
// KorCentral's settings store: the shared row `br_config` (one per
// installation, written by every computer that runs KorCentral), the
// per-computer values of the program's ini file (section "config") and the
// values that live only while the program runs.
//
// The window thread owns one working copy, `ajustes_central`, which the
// configuration wizard edits and the loads fill. Every load and save
// publishes an immutable copy of it; worker threads and terminals read that
// copy (`Ajustes()`) at the start of each cycle and never touch the working
// copy, so a value cannot change under a thread in the middle of its cycle.
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;

#include <memory>
#include <optional>

class ArchivoIni;

namespace central {

struct AjustesCentral {
    // --- Time ("Config. horaria") -------------------------------------
    int hora_local = 12;                 // `utc` + 12: index of "GMT -12" … "GMT +11"; -1 selects none
    bool cambiar_utc = true;             // `dts`
    bool sincro_pc = false;              // `sincro`
    QString servidor_sincro;             // `sincrsrv`
    bool control_hora = false;           // `hourmon`

    // --- GSM downloads and capture files --------------------------------
    bool borrar_lector = true;           // `dwnempty` (CheckBox_borrar)
    bool sms_emisor = true;              // `dwnsms`
    bool oculta_emisor = false;          // `dwnhide`
    bool llamadas = true;                // `dwncntc`
    QString movil_avisos;                // `dwnrcp`
    QString ruta_gsm;                    // `gsmpath` (control) / `gsmpathsup` (supervisor): RutaGSM
    bool capturas_off = false;           // `gsmoff`, supervisor mode only
    bool autocap = false;                // `autocap`
    bool autocap_habilitado = true;      // whether check_autocap is enabled

    // --- Service control ("Opciones de control") ------------------------
    int frec = 1;                        // `cfrec`, minutes 0..10
    int margen_contacto_ini = 5;         // `cntcmrgnini`, 0..30
    int margen_contacto_fin = 5;         // `cntcmrgnend`, 0..30
    bool smss = false;                   // `smscntc`
    bool solic_contacto_inicio = false;  // `initcontreq`, KORSEC only

    // --- Alerts ---------------------------------------------------------
    QString movil_alertas;               // `alrtrcp`
    bool nomovil_nc = true;              // `alrtpred`
    bool petic_alerta = true;            // `alrtcntc`
    bool fin_alerta = true;              // `alrtoea`

    // --- Message templates (defaults: the templates' own texts) --------
    QString texto_solic_contacto = QStringLiteral("Korvanel {f}: Contacte con central.");  // `menscreq`
    QString texto_aviso_ni = QStringLiteral("Korvanel {f}: No Iniciado servicio {s} en cliente {c}.");  // `mensans`
    QString texto_aviso_nc = QStringLiteral("Korvanel {f}: Servicio {s} no contacta en cliente {c}.");  // `mensalc`
    QString texto_aviso_fina =
        QStringLiteral("Korvanel {f}: Recuperado contacto en servicio {s} del cliente {c} desde el teléfono {t}.");  // `mensaea`
    QString texto_aviso_primer =
        QStringLiteral("Korvanel {f}: Primer contacto en servicio {s} del cliente {c} desde el teléfono {t}.");  // `mensafc`
    QString texto_aviso_info =
        QStringLiteral("Korvanel {f}: Contacto en servicio {s} del cliente {c} desde el teléfono {t}.");  // `mensic`
    QString texto_aviso_presconf =
        QStringLiteral("Korvanel {f}: Confirmada presencia en el punto {p} del cliente {c} a las {f}.");  // `menscp`

    // --- SMS -------------------------------------------------------------
    bool rx_mensajes = true;             // `sms`
    bool limite_sms = true;              // `smslimit`
    int limite_sms_dia = 150;            // `smslimitval`, 5..10000 step 5
    bool alerta_sms = true;              // `smsalert`
    int alerta_sms_dia = 75;             // `smsalertval`

    // --- Queues -----------------------------------------------------------
    int nintentos_avisos = 4;            // `advattval`, 2..30
    int nintentos_forzar = 4;            // `fdattval`, 2..30
    int nintentos_reenvio = 4;           // `frwdattval`, 2..30
    bool vida_avisos = false;            // `oldadvexp`
    int horas_avisos = 6;                // `oldadvexpval`, 1..24

    // --- Maintenance alerts ---------------------------------------------
    QString mant_movil;                  // `mntmob`
    QString mant_email;                  // `mntemail`
    bool control_cobertura = true;       // `mntsigc`
    int mincobertura = 5;                // `mntsigmin`, 0..20 (percent)
    int minutos_cobertura = 4;           // `mntsigval`, 1..60
    bool aviso_restab_cobertura = true;  // `mntsigaoe`

    // --- Event log --------------------------------------------------------
    int nivel_registro_eventos = 0;      // `evntsrmode`: 0 normal, 1 exhaustive
    bool borrar_eventos = false;         // `evntsexp`
    int dias_borrar_eventos = 365;       // `evntsexpval`, 90..2000

    // --- E-mail -----------------------------------------------------------
    int tipoemail = 0;                   // `emailtype`: 0 SMTP, 1 Outlook
    QString smtp_servidor;               // `smtpsrv`
    QString smtp_puerto = QStringLiteral("25");  // `smtpport`
    QString smtp_user;                   // `smtpusr`
    QString smtp_pass;                   // `smtppass` (stored scrambled)
    QString smtp_cuenta;                 // `smtpaddr`
    bool smtp_autent = false;            // `smtpaut`
    int smtp_encrip = 0;                 // `smtpencrip`: 0 No, 1 SSL/TLS, 2 STARTTLS
    bool smtp_ok = false;                // `smtpok`
    bool email_check_firma = false;      // `smtpsgnt`
    QString email_firma = QStringLiteral("Le envío un cordial saludo.");  // `smtpsgntval`
    QString email_cab;                   // `smtpsubhead`; default "Korvanel " + application title
    bool outlook_html = true;            // `outlookhtml`
    bool outlook_ok = false;             // `outlookok`

    // --- Forwards -----------------------------------------------------------
    bool reenvios_ocultar = true;        // `frwdhide`
    bool reenvios_agrupar = true;        // `frwdgroup`

    // --- On-line control and the remote reader server ---------------------
    bool online = false;                 // `online`
    bool onlinecpos = false;             // `onlinecpos`
    QString m2m_cod_deleg;               // `m2mdcod`
    bool m2m_ssl = false;                // `m2mssl`
    bool controlpos = false;             // `cpos`
    int segundos_posic = 5;              // `cposval`, 4..10

    // --- M2M mailbox --------------------------------------------------------
    QString pop_host;                    // `popsrv`
    QString pop_port = QStringLiteral("110");  // `popport`
    QString pop_user;                    // `popusr`
    QString pop_pass;                    // `poppass` (stored scrambled)
    int pop_encrip = 0;                  // `popencrip`; -1 selects none
    bool pop_ok = false;                 // `popok`
    int interv_pop = 30;                 // `popinterv`, 10..300 step 5

    // --- Personalisation, monitoring and calls ------------------------------
    int perfil = 0;                      // `currlogo` (comboperfil), KORSEC only; 0 = none selected
    bool monitorweb = false;             // `webmon`
    bool monitorweb_mant = false;        // `webmonmant`
    bool monitorweb_alertarmant = false; // `webmonalertmant`
    bool descolgar = false;              // `answercont`

    // --- Per-computer values (ini file, section "config") -------------------
    int rg_ring = 0;                     // 0 Hardware, 1 Software, 2 Mixto
    bool reconex = true;
    int intervalo_aut = 725;             // ms, 550..10000 step 25
    int plazo_con_modem = 30;            // s, 20..90 step 5
    int plazo_reset_modem = 20;          // s, 10..60 step 5
    int retardo_at = 550;                // ms, 350..3000 step 25
    int plazo_sms = 16;                  // s, 12..60
    bool check_sim = false;
    int segundos_sim = 55;               // s, 30..600 step 5
    QString puertos_no = QStringLiteral("COM1, COM2");
    int baudios = 0;                     // Combo_baudios: 0 "57600", 1 "115200"
    bool pdu = false;
    bool serie_compat = true;
    bool busy = false;
    bool eventos_conexion = false;
    bool nodesvios = true;
    bool control_datos = false;          // watch the data link
    bool no_creg = false;
    bool online_servdesc = true;
    QString m2m_servidor;                // host of the remote reader server
    int horas_eventos = 8;               // 1..48
    bool color_eventos = true;
    int filtro_reenvios = 0;
    QString alerta_contacto_wav, alerta_serv_wav, alerta_datos_wav, alerta_sms_wav, alerta_mant_wav, alerta_cpos_wav;
    QString label_idioma = QStringLiteral("0");   // LCID chosen, "0" automatic

    // --- Per-run values ------------------------------------------------------
    bool debug = false;                  // Check_debug: serial debug log of the terminals
    bool no_inic_abre_serv = false;      // Check_no_inic_abre_serv
    QString texto_aviso_nf =             // final contact missing template
        QStringLiteral("Korvanel {f}: No se ha recibido el contacto final del servicio {s} en cliente {c}.");
    bool reenviar = false;               // check_reenviar: there are forwarding rules
    int desfase_maximo_reloj = 30;       // seconds of clock offset written to the event log
};

// The window thread's working copy.
extern AjustesCentral ajustes_central;

// The copy last published; never null. Any thread.
std::shared_ptr<const AjustesCentral> Ajustes();
// Publishes the working copy (window thread; loads and saves call it).
void PublicarAjustes();

// Row <-> store. CargarConfig reads the row into a copy and swaps it in only
// when the whole row was read (true); GuardarConfig writes the working copy
// and returns its failure to the caller. On a failure `error` gets the text
// for the developer alert ("Fallo al cargar config:\r\n…", "Error en
// GuardarConfig:\r…"); neither routine shows it itself. No connection, no
// table or no row: false with `error` empty for the load.
bool CargarConfig(QSqlDatabase db, QString* error = nullptr);
// The row read over `copia` (any thread, its own connection); the same
// answers and `error` as CargarConfig, and nothing is published.
bool LeerConfig(QSqlDatabase db, AjustesCentral& copia, QString* error = nullptr);
// The same from a select that brought the row with other values (a start
// reads all it needs in one statement): its select list for the row under
// the alias `alias` is ColumnasConfig(alias), and `q` stands on the row (its
// `one` column null: no row, false). `logoInstalacion`: the installation's
// current profile (configqx.currlogo, 0 when none) read with it; without it
// that is read when the row names no profile.
QString ColumnasConfig(const QString& alias);
bool LeerConfigDeConsulta(QSqlDatabase db, const QSqlQuery& q, AjustesCentral& copia, std::optional<int> logoInstalacion,
                          QString* error = nullptr);
bool GuardarConfig(QSqlDatabase db, QString* error = nullptr);

// True in the exhaustive event level (published copy; any thread).
bool Exhaustivo();
// (SMTP and smtp_ok) or (Outlook and outlook_ok), published copy.
bool ConfigEmailOk();

// The ini values of section "config": restore (then the forced-port merge)
// and save. An ini file that is there but cannot be read is noted in the
// error log, and the restore then keeps the values held (false); a save
// never replaces a file it could not read, for the file holds other
// sections too (window placements). After a restore that could not read the
// file, the save of the section is refused until a restore reads it, for the
// values held are then the defaults, not the computer's. A save that did not
// happen answers false, is noted in the log and, with `motivo`, told in the
// operator's words.
bool RestaurarAjustesIni();
bool GuardarAjustesIni(QString* motivo = nullptr);
// `puertos_no` gains KorMant's forced touch-interface port when it lacks it.
QString FusionarPuertoForzado(const QString& puertosNo, const QString& puertoForzado);
// The same two on a given ini (no merge, no publish), for callers that hold
// the file themselves.
void LeerAjustesIni(const ArchivoIni& ini, AjustesCentral& a);
void EscribirAjustesIni(ArchivoIni& ini, const AjustesCentral& a);
// The one write of the language key, at once when the language changes
// (answers as GuardarAjustesIni).
bool GuardarIdiomaIni(const QString& lcid, QString* motivo = nullptr);

// Path of the program's own ini file (named after the executable); tests
// point it elsewhere (empty restores the default).
QString RutaIniPrograma();
void EstablecerRutaIniPrograma(const QString& ruta);
// Path of the edition's installation ini ("kormant.ini" or "korsec.ini"
// beside the program, else in the maker's folder).
QString RutaIniInstalacion();
// KorMant's forced touch-interface port, which the modems must not open;
// empty when none.
QString LeerPuertoComForzado();

// Forwarding rules of `br_forwards`: how many there are (0 on any error).
int ContarReglasReenvio(QSqlDatabase db);
bool HayReglasReenvio(QSqlDatabase db);

// Copies the settings that the shared routines read (summer time, offset).
void AplicarAjustesCompartidos();

}  // namespace central
