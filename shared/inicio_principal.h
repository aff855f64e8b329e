#pragma once
// For a start that folds the main connection's first writes and reads into
// its own first transaction (each statement and each transaction is a round
// trip to the server at least, and on a slow link the start waits for
// them): the opening without the shared capture session row, which the
// caller then keeps itself (InsertarIDCaptura0, shared/capturas.h), and the
// installation code read among its other reads.
#include <QString>

// As AbrirConexionFB (shared/conexion.h), without that row.
bool AbrirConexionFBSinSesion(const QString& nombreConexion, const QString& path, QString& error);
// Keeps a code read by a statement of the caller's (configqx.codinst), as
// LeerCodigoInstalacion (shared/consultas_bd.h) would keep it for
// CodigoInstalacion().
void RecordarCodigoInstalacion(const QString& codigo);
