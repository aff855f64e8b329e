#pragma once
// KorMant's use of the network helpers: the main window's version check and
// its support e-mails, wired into the hooks of Ventanas().
#include "shared/red.h"

#include <QSqlDatabase>

// Where the version query goes (the maker's service; tests point it at a
// local server). Whether it uses TLS is read from the configuration at every
// query.
ServicioVersiones& ServicioVersionesKorMant();
// check_m2m_ssl: configqx.m2mssl of the main connection; false when it cannot
// be read. The value the start read ahead (LeerVersionesConSSLAdelantado) is
// taken instead, once: the first activation's weekly check then asks the
// database nothing on the window thread.
bool VersionesConSSL();
// The start's thread reads the flag on its own connection `db`; a closed
// connection or a failed read leaves nothing to take (VersionesConSSL reads
// it then, and tells its failure, as ever).
void LeerVersionesConSSLAdelantado(QSqlDatabase db);
// What was read ahead no longer holds: the flag was just written.
void OlvidarVersionesConSSLAdelantado();
// Fills Ventanas().comprobarNuevaVersion and Ventanas().enviarEmail.
void RegistrarRedKorMant();
