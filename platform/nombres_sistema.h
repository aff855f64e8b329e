#pragma once
#include <QString>

QString UsuarioSistema();     // login name of the process owner
QString NombreEquipo();       // host name
QString DominioSistema();     // NIS/DNS domain; empty when none
QString ServidorLogon();      // always empty on this platform
