#pragma once
// Settings of the configuration form that the reader routines read. The
// capture and readers windows copy them from the settings store before they
// talk to a reader, so that these routines need no window.
#include <QString>

struct OpcionesLectores {
    QString puerto_udp = QStringLiteral("6601");   // listening port of the UDP link
    // Recovery check boxes: read the whole memory whatever the header says.
    bool CheckBox_recuperar_orva = false;
    bool CheckBox_recuperar_fichgsm = false;
    bool CheckBox_recuperar_depot = false;
    bool CheckBox_recuperar_nova = false;
    bool CheckBox_recuperar_miniplus = false;
    bool CheckBox_recuperar_maxi = false;
    // A recovery capture (Ctrl held on "Capturar"): unknown types are not reported.
    bool recuperando = false;
};

extern OpcionesLectores opciones_lectores;
