#pragma once
// Calls into the data-check library, loaded at run time from the maker
// folder ("QUORVEX/libquorvex.so") and freed right after each call.
#include <QString>

enum class ResultadoQuorvex { NoEncontrado, NoCargado, Llamado };

QString RutaQuorvex();   // dir_fabricante + "QUORVEX/libquorvex.so"
// Creates or upgrades the database of a data source (or database path).
// mode 0 at start-up, 1 for the full check. `informe` receives what the
// library did or could not do (empty when nothing happened).
ResultadoQuorvex LlamarComprobarDatos(const QString& fuente, int modo, bool interactivo, QString* informe = nullptr);
// The same, silent, on the calling thread's open connection `conexion` when
// it is the attachment the library would make (the source's database, user
// and password): the check runs there instead of attaching once more. A
// library without that entry point attaches on its own, as above.
ResultadoQuorvex LlamarComprobarDatosEnConexion(const QString& fuente, const QString& conexion, int modo, QString* informe = nullptr);
// Shows the library's data-source form; `cambiado` is true when the source changed.
ResultadoQuorvex LlamarFormularioCrearDSN(const QString& fuente, bool& cambiado);
