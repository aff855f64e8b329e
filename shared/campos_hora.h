#pragma once
#include <functional>

class QDateTimeEdit;
class QObject;
class QWidget;

// Every time and date field of the three programs takes typed digits right
// after a click: the click selects the part (hours, minutes …) under the
// pointer, as the arrow keys do, so the digits replace it instead of being
// refused by a full part. A click on the blank past the text selects the
// first part, so that a whole time typed there ("2200") reads from its hours.
// Installed once on the application by each program's start-up; it reaches
// every field, whichever window builds it.
void InstalarEscrituraCamposHora();

// Runs `ajustar` on every change of `campo`'s value and once more when its
// editing ends (Enter, or the focus leaving it). While the operator is typing
// in the field `ajustar` gets the field itself and must not set its value:
// that would put the cursor back at the start of the part being typed, and the
// digits still to come would land on the hours again or be refused. Any other
// time (a change made by the program, the end of the typing) it gets nullptr
// and may set every field.
void AlCambiarHora(QDateTimeEdit* campo, QObject* receptor, std::function<void(const QWidget* tecleado)> ajustar);
