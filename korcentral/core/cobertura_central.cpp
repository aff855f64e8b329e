/*
 * Converts a signal reading into a percentage.
 */
#include "korcentral/core/cobertura_central.h"

namespace central {

int CoberturaPorcentaje(int valor)
{
    if (valor == 0)
        return 1;
    if (valor == 32)
        return 100;
    // The fraction is cut before subtracting: 16 gives 51.6, then 51, then 50.
    return static_cast<int>(valor / 31.0 * 100.0) - 1;
}

}  // namespace central
