#pragma once
// Phone ranges: the consecutive numbers of the lines behind a switchboard,
// written as a first number, one hyphen and either the whole last number or
// its last 1 to 3 digits, and stored in the short form (1000-9 for the ten
// numbers 1000 to 1009). Only the last three digits may vary.
#include <QString>

namespace gestor {

// How many phones the range covers, 0 when the text is not a valid range.
// `normalizado` receives the short form, and only for a valid range.
int AnalizarRangoTelefonos(const QString& texto, QString& normalizado);

}  // namespace gestor
