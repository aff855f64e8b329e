#pragma once
// Process-wide values of KorMant beyond the shared ones (shared/estado.h),
// read by every part of the program; no window behind them.
#include <QString>
#include <QStringList>

extern bool modo_captura;                    // CAPTURAR on the command line
extern bool mostrar_exportacion_servicios;   // the customer switch
extern int perfil_acceso;                    // 0 administrator, 1 operator, 2 capturer
extern bool primera_activacion;
extern QString ruta_fbclient;
extern QString ruta_driver_odbc;

// Window class of KorMant's main window (the name of its local socket).
inline const QString kClaseVentanaKorMant = QStringLiteral("KORMANTQX");

// Reads the command line (arguments after the program name).
void LeerLineaComandos(const QStringList& argumentos);
