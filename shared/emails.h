#pragma once
// Format check of the e-mail recipients the programs are given.
#include <QString>

// A list of addresses separated by "," or ";" (blanks do not separate). An
// empty list is valid; an empty entry is not.
bool EmailsValidos(const QString& lista);
