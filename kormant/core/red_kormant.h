#pragma once
// KorMant's use of the network helpers: the main window's version check and
// its support e-mails, wired into the hooks of Ventanas().
#include "shared/red.h"

// Where the version query goes (the maker's service; tests point it at a
// local server). Whether it uses TLS is read from the configuration at every
// query.
ServicioVersiones& ServicioVersionesKorMant();
// check_m2m_ssl: configqx.m2mssl of the main connection; false when it cannot
// be read.
bool VersionesConSSL();
// Fills Ventanas().comprobarNuevaVersion and Ventanas().enviarEmail.
void RegistrarRedKorMant();
