#pragma once
// The pace of the alert queue's tries as the GSM terminals serve it.
#include <QtGlobal>

namespace central {

// The pause before the next try of an alert (SMS or voice call) whose send
// failed, after `intentos` tries: the tries of one row are spread over a
// few minutes, so a passing fault of the modem does not spend them all. The
// first pause is kMsPrimeraPausaAviso, each next one doubles it, up to
// kMsPausaMaximaAviso. Until then no terminal of this program takes the row.
constexpr qint64 kMsPrimeraPausaAviso = 20000;
constexpr qint64 kMsPausaMaximaAviso = 300000;
qint64 PausaReintentoAvisoMs(int intentos);
// Tests: the first pause (later ones double it as usual); < 0 restores it.
void FijarPausaReintentoAvisos(qint64 ms);
// Tests: forgets the pauses and the ends told.
void OlvidarReintentosAvisos();

}  // namespace central
