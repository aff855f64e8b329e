#pragma once
// Signal quality of a GSM terminal as the console shows it and as the
// terminals compare it with the low-coverage minimum.
namespace central {

// "+CSQ" value (0..31, 32 taken as full) as a percentage: 1 for 0, 100 for
// 32, otherwise value / 31 × 100 less one.
int CoberturaPorcentaje(int valor);

}  // namespace central
