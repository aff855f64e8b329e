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
// Shows the library's data-source form; `cambiado` is true when the source changed.
ResultadoQuorvex LlamarFormularioCrearDSN(const QString& fuente, bool& cambiado);
