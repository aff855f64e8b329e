#pragma once
// Host names of the tests' own, with the addresses a test gives them, for
// every lookup of the process: the Firebird client library's and the
// database watch's alike (this file's getaddrinfo stands in for the
// system's in a test executable that exports it). A name with a silent
// address before a living one, or a name moved to another address, without
// touching the system's hosts file. Other names go to the system as ever.
#include <string>
#include <vector>

// `nombre` resolves, from now on, to `direcciones` (numeric, in that order),
// each lookup answered `esperaMs` late (a slow name service).
void DefinirNombrePrueba(const std::string& nombre, const std::vector<std::string>& direcciones, int esperaMs = 0);
void QuitarNombrePrueba(const std::string& nombre);
