#pragma once
// Every window and routine the parts of KorMant offer its main window, wired
// into Ventanas() and the parts' own hooks. The program does it once at
// start-up, before its main window exists; tests that need the program as the
// user gets it call the same function.
void RegistrarVentanasKorMant();
