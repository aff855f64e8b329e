#include "tests/support/abridor_grabador.h"

bool AbridorGrabador::abrir(const QString& destino)
{
    abiertos << destino;
    return aceptar;
}

QString AbridorGrabador::programaPara(const QString& tipoMime) { return programas.value(tipoMime); }

void AbridorGrabador::limpiar()
{
    abiertos.clear();
    aceptar = true;
    programas.clear();
}

AbridorGrabador& AbridorGrabador::instancia()
{
    static AbridorGrabador a;
    return a;
}
