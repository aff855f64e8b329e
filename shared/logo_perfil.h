#pragma once
// The company logo of the control-room reports, by edition: the one logo of
// the settings row (`configqx`) in the Oltamar edition, the logo of a
// company profile (`compprofs`) in the Brenvia edition. KorCentral and
// KorGestor put it into their reports and printed lists alike.
#include <QImage>
#include <QSize>
#include <QSqlDatabase>

struct TDescripcionInforme;
struct TElementoInforme;

// Bits of `logosett`.
inline constexpr int kLogoCentrar = 1;
inline constexpr int kLogoEstirar = 2;
inline constexpr int kLogoProporcional = 4;

struct LogoPerfil {
    QImage imagen;              // the stored picture, else the default "logokor"
    bool centrar = true;
    bool estirar = false;
    bool proporcional = true;
    bool porDefecto = true;     // no stored logo was read
};

// Reads the logo: Brenvia (`korsec`) the profile `perfil` when it is 0 or
// more, else `perfilActual`; Oltamar the settings row. No row, a null logo,
// a picture that cannot be read or a failed query give the default logo
// with `centrarDefecto`, stretch off and proportions on.
LogoPerfil LeerLogoPerfil(QSqlDatabase db, bool korsec, int perfil, int perfilActual, bool centrarDefecto = true);

// The box a picture is drawn into when it keeps its proportions: with
// rw = picture width / box width and rh = picture height / box height
// different (and, with `soloSiMayor`, one of them above 1), the box loses
// height (rw > rh) or width, to whole pixels. `cambiado` tells whether it did;
// the picture is then stretched into the new box.
QSize CajaProporcionalLogo(const QSize& imagen, const QSize& caja, bool soloSiMayor, bool* cambiado = nullptr);

// Fills a report's image element with the logo: the element goes back to
// its designed size, takes the picture and its settings, and shrinks to the
// picture's proportions when the picture is larger (96 pixels per inch).
void AplicarLogoElemento(TElementoInforme& elemento, const LogoPerfil& logo);

// The report's logo element: "qrlogo", else "QRImage1"; nullptr when the
// report has neither.
TElementoInforme* ElementoLogoInforme(TDescripcionInforme& informe, bool* antiguo = nullptr);
