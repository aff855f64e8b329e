#pragma once
#include <QObject>

#include <functional>

class QDateTimeEdit;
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
// Nothing runs once `receptor` has begun to be destroyed: a field that has the
// focus when its window closes loses it while the window is torn down, and
// ends its editing on a window that is no longer whole.
// `entero` tells whether the receptor is still whole.
void AlCambiarHora(QDateTimeEdit* campo, QObject* receptor, std::function<bool()> entero,
                   std::function<void(const QWidget* tecleado)> ajustar);
template <class Receptor>
void AlCambiarHora(QDateTimeEdit* campo, Receptor* receptor, std::function<void(const QWidget* tecleado)> ajustar)
{
    QObject* objeto = receptor;
    // While it is being destroyed the object is of its base classes only.
    AlCambiarHora(campo, objeto, [objeto] { return dynamic_cast<Receptor*>(objeto) != nullptr; }, std::move(ajustar));
}
