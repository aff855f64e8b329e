#pragma once
// Small icons of the shift, cut-type and journey lists, drawn once.
#include <QIcon>

QIcon IconoCorteMaestros();      // a cut hour or a cut point
QIcon IconoTramoMaestros();      // a working segment
QIcon IconoTipoMaestros();       // a cut type / a shift
QIcon IconoClienteMaestros();    // a client of a journey
QIcon IconoAvisoMaestros();      // an exceeded journey
QIcon IconoSinDatoMaestros();    // a journey without reference
