#pragma once
// A whole tick of the master timer for tests that look at its effects right
// after it: the tick itself, then the database work it handed to its worker,
// until that work's result is painted.
#include "korcentral/shell/form_main.h"

namespace central {

inline void TickCompleto(TFormMain& w)
{
    w.TempoTimer();
    w.EsperarTrabajoTick();
}

}  // namespace central
