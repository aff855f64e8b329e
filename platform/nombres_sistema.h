#pragma once
#include <QString>

QString UsuarioSistema();     // login name of the process owner
// The computer's name as the programs store it (capture sessions, the control
// of the installation, logs): the host name up to its first dot, cut to 15
// characters like a NetBIOS name, so that it fits every column that keeps
// it. KOR_NOMBRE_EQUIPO, when set, stands for the host name (the same cut
// applies).
inline constexpr int kLongitudNombreEquipo = 15;
QString NombreEquipo();
QString DominioSistema();     // NIS/DNS domain; empty when none
QString ServidorLogon();      // always empty on this platform
