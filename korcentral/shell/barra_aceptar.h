#pragma once
// The "Aceptar" / "Cancelar" bar at the foot of KorCentral's small settings
// dialogs, so that every one names, places and decorates its buttons alike.
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace central {

// A right-aligned bar with "Aceptar" (BOk) and "Cancelar" (BCancel), their
// icons loaded; the caller adds the bar to its layout and connects the
// buttons. Window thread only.
QHBoxLayout* BarraAceptarCancelar(QWidget* dialogo, QPushButton*& aceptar, QPushButton*& cancelar);

}  // namespace central
