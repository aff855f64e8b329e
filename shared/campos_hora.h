#pragma once
// Every time and date field of the three programs takes typed digits right
// after a click: the click selects the part (hours, minutes …) under the
// pointer, as the arrow keys do, so the digits replace it instead of being
// refused by a full part. A click on the blank past the text selects the
// first part, so that a whole time typed there ("2200") reads from its hours.
// Installed once on the application by each program's start-up; it reaches
// every field, whichever window builds it.
void InstalarEscrituraCamposHora();
