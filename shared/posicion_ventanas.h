#pragma once
// Placement of a window in the program's ini file, one section per form:
// Left, Top, Width and Height of the window's client area, and WindowState
// ("Normal" or "Maximized") for the forms that keep it. The numbers are the
// ones the window system gives back for the same window, so closing and
// opening again leaves the window where it was; a placement that would fall
// outside the screens available now (another monitor, a smaller screen) is
// pulled back onto one.
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

class ArchivoIni;
class QString;
class QWidget;

// `r` moved, and shrunk where larger, so that it and its window frame
// `marco` lie inside one of the available areas: the one it overlaps most,
// else the first (the primary screen). A rectangle already inside is
// returned as it is.
QRect AjustarAPantallas(const QRect& r, const QList<QRect>& disponibles, const QMargins& marco = {});

// The available areas of the screens, the primary first.
QList<QRect> ZonasDisponiblesPantallas();

// The frame the window system puts around `w`: its own once it has been on
// the screen, before that the largest seen around another window of the
// program, else a usual title bar and border.
QMargins MarcoVentana(const QWidget* w);

// Shrinks `w` to the available area and moves it, with its frame, wholly
// onto the screen it overlaps most; with `bajarMinimo` a minimum size larger
// than the screen is lowered to it (the contents are then cut, but every
// edge of the window stays reachable). Maximised and full-screen windows are
// left to the window system.
void AjustarVentanaAPantalla(QWidget* w, bool bajarMinimo = true);

// Centres `w` over the window of `sobre` (over the screen when there is none
// on the screen), kept with its frame on the screen: a dialog the program
// keeps and shows again from several windows opens over the one it is
// opened from.
void CentrarVentanaSobre(QWidget* w, const QWidget* sobre);

// Installs, once, the application-wide filter that applies
// AjustarVentanaAPantalla to every top-level window (not menus or tips) the
// first time it is shown, so that no window of the program opens larger than
// the screen or partly off it, whatever the form does. A window nobody
// placed (dialogs, message boxes) opens centred over the window it belongs
// to, or over the screen when it belongs to none. Each program calls it
// right after creating its QApplication. It also puts every dialog's Enter
// under ProtegerIntro (platform/dialogos.h).
void InstalarAjusteVentanas();

// Restores the placement stored in `seccion`; with none stored the window
// gets `porDefecto` as size (its current size when empty) and is centred on
// the primary screen. With `conEstado` a stored "Maximized" maximises it.
// Returns whether a stored position was applied.
bool RestaurarPosicionVentana(QWidget* w, const ArchivoIni& ini, const QString& seccion, const QSize& porDefecto = {},
                              bool conEstado = false);
// Writes the placement into `seccion` (the normal placement of a maximised
// window); the caller saves the ini.
void GuardarPosicionVentana(const QWidget* w, ArchivoIni& ini, const QString& seccion, bool conEstado = false);
