#pragma once
// Every time and date field of the program takes typed digits right after a
// click: the click selects the part (hours, minutes …) under the pointer, as
// the arrow keys do, so the digits replace it instead of being refused by a
// full part. Installed once on the application; it reaches every field,
// whichever window builds it.
void InstalarEscrituraCamposHora();
