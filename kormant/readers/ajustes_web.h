#pragma once
// The remote-server and web-synchronisation settings of KorMant, edited by
// the configuration's "Sincronización WEB" page and read by the download of
// remote readings and the client sync, threads and tests included, without
// a widget. Where each value is kept:
//  - program ini, section "Formconfig": server, web-service user, last sync;
//  - configqx (m2mreads, m2mssl, codinst) and br_config (m2mdcod): flags,
//    the installation code and the branch code;
//  - br_status.gprsid: last id downloaded (shown only);
//  - installation ini, section "SincronizacionWeb": the FTP area of the web
//    view (host, port, account and password). The password is never
//    compiled in, logged or shown.
#include "kormant/readers/servidor_m2m.h"

#include <QSqlDatabase>
#include <QString>

class ArchivoIni;

struct AjustesWebKorMant {
    QString m2m_servidor = kServidorM2MPorDefecto;
    bool check_m2m_ssl = false;
    QString m2m_cod_deleg;                  // upper case
    bool check_m2m_balizas = false;
    QString Label_m2m_id = QStringLiteral("0");
    QString m2m_usuario;
    QString Label_m2m_fh = QStringLiteral("Nunca");
    QString codigo_instalacion;             // configqx.codinst, upper case; empty: none
    // FTP area of the web view.
    QString ftp_servidor;                   // empty: "ftp." + the server's host
    int ftp_puerto = 0;                     // 0: 21, or 990 with TLS
    QString ftp_usuario;
    QString ftp_clave;
    QString ficheroCA;                      // certificates trusted for TLS; empty: the system's
};

AjustesWebKorMant& AjustesWeb();

// The settings as the server API takes them.
AjustesM2M AjustesM2MDeWeb(const AjustesWebKorMant& w);

// Per-computer values (section "Formconfig" of the program ini).
void CargarIniWeb(AjustesWebKorMant& w, const ArchivoIni& ini);
void GuardarIniWeb(const AjustesWebKorMant& w, ArchivoIni& ini);
// The FTP area from the installation ini.
void CargarCuentaFtpWeb(AjustesWebKorMant& w, const ArchivoIni& ini);

// Database values at start-up: the installation code (configqx.codinst),
// then "select m2mdcod from br_config"; when that is empty, nothing more is
// read (the flags keep their values); else the last id and the two flags.
// Throws ErrorBaseDatos.
void LeerDatosM2M(AjustesWebKorMant& w);
// The same on the connection given (a thread's own).
void LeerDatosM2M(AjustesWebKorMant& w, QSqlDatabase db);
// Writes the branch code, the two flags and the installation code; each failure goes to the
// developer alert ("Error en GrabarDatosM2M:\r" + text) and the other still runs.
void GrabarDatosM2M(const AjustesWebKorMant& w);

// The pending-readings check of the main window's first activation and of
// the configuration's close: only with "Descargar balizas" ticked and a
// branch code.
void ComprobarNubeM2MKorMant(bool noInformar);
// The GSM files list's "Descargar datos M2M": the same check asked for by the
// user, so it runs whatever the start-up switch and tells when nothing is waiting.
void DescargarNubeM2MKorMant();
