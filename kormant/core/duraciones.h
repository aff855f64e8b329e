#pragma once
// How the windows and reports of KorMant write a duration in hours: "%dh %.2dm",
// the minutes rounded the one way the program rounds a time (RedondearMinutos:
// from 30 seconds up to the next minute), so that the same visit reads the
// same everywhere. A negative duration keeps its sign.
#include <QString>

QString TextoHorasRedondeadas(double horas);
