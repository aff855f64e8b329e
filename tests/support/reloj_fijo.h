#pragma once
// Tests whose cases are laid out around "now" (service windows, the control
// procedures, the live-control cycle) run with the clock held: the test runs
// once more in a child process of the same binary, under libfaketimeMT, with
// the clock of the process (and so of the embedded database engine) at the
// moment the test names. The monotonic clock stays real, so timers and timed
// waits keep their length. The parent takes the child's result as its own.
//
//     TEST(Caso, Nombre)
//     {
//         KOR_A_MEDIODIA();        // the rest runs at noon of today
//         ...
//     }
#include <QDateTime>

namespace prueba {

// True in the child that runs a test with the clock held.
bool BajoRelojFijo();

// Parent: runs the current test again in a child with the clock at `momento`;
// the child's failure (or a missing libfaketimeMT) is a failure of the
// current test. With `ajustable` the child may move its clock (MoverReloj).
bool EjecutarConReloj(const QDateTime& momento, bool ajustable = false);

// Child started with `ajustable`: the clock jumps to `momento` and runs on
// from there, for the process and its embedded database engine alike.
void MoverReloj(const QDateTime& momento);

// Noon of the computer's date: far from midnight whatever the case lays out.
QDateTime MediodiaDeHoy();

}  // namespace prueba

// In the parent: runs the test in a child at noon of today and returns; in
// the child the test goes on.
#define KOR_A_MEDIODIA()                                              \
    do {                                                              \
        if (!::prueba::BajoRelojFijo()) {                             \
            ::prueba::EjecutarConReloj(::prueba::MediodiaDeHoy());    \
            return;                                                   \
        }                                                             \
    } while (0)
