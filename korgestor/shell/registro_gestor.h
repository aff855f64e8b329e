#pragma once
// What KorGestor's program registers before its start-up: the main window
// (and through it every window its options open), and the typing of its hour
// fields (shared with the other two programs). The program's main runs
// it, and so does the test of the whole program, so both see the same windows.

namespace gestor {

void RegistrarVentanasGestor();

}  // namespace gestor
