#pragma once
// Pictures of the program by name, and the styling every form gets at creation.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;

// Names of the pictures of the image library.
// Bitmaps: "alert", "alertmed", "alertsmall", "arrowinterf", "bcancel", "bemail",
// "bexecute", "bexit", "bok", "bquestion", "brefresh", "bsearch", "bstop",
// "btool", "bweb", "ibuttonbig", "info", "infobig", "interfacenova",
// "interfaceorva", "interfacedepot", "interfaz", "logoibutton", "logokor".
// JPEG pictures of the reader diagnostics: "JTESTORVA_READER",
// "JTESTORVA_REDLED", "JTESTORVA_GREENLED", "JTESTORVA_MEMFULL",
// "JTESTORVA_LOWBATT", "JTESTORVA_EEPROM", "JTESTORVA_ROM", "JTESTORVA_GSM".

// The bitmap of that name; a null pixmap when there is none.
QPixmap ImagenLibreria(const QString& nombre);
// Loads a bitmap of the library; a missing picture leaves `imagen` unchanged
// (false), without a message.
bool CargarImagen(QPixmap& imagen, const QString& nombre);
// Loads a JPEG picture of the library; errors go to AlertaProgramacion and
// leave `imagen` unchanged.
bool CargarImagenJPG(QImage& imagen, const QString& nombre);

// Styles every widget of the form (not the form itself): the font family
// becomes Tahoma (sizes and weights kept) and buttons with a glyph beside
// their caption get a spacing of 6.
void AjustarEstiloFormulario(QWidget* form);

// Centres a control in its parent (a negative offset becomes 0).
void CentrarControl(QWidget* control, bool horizontal, bool vertical);
// Enables or disables every child control of the container, recursively;
// `exclusiones` is a ";"-separated list of class or object names (case
// ignored) left unchanged together with their children. Without `recursivo`
// only the direct children change (nested containers keep their children's
// own flags).
void HabilitarControles(QWidget* contenedor, bool habilitado, const QString& exclusiones, bool recursivo = true);

// Gradient from colour a (top row) to b, one horizontal line per pixel row.
void DibujarDegradado(QPainter& lienzo, const QRect& rect, const QColor& a, const QColor& b);
// Gradient from colour a (left column) to b, one vertical line per pixel column.
void DibujarDegradadoVertical(QPainter& lienzo, const QRect& rect, const QColor& a, const QColor& b);

// The picture drawn stretched into a width × height box, its proportions kept.
QPixmap EscalarImagen(const QPixmap& imagen, int ancho, int alto);

// The customer logo of the configuration, as the reports print it.
struct LogoConfiguracion {
    QPixmap imagen;        // null when no logo is loaded
    QSize tamano;          // size of the configuration's logo control
    bool centrar = false;
    bool estirar = false;
    bool proporcional = false;
    bool sinLogo = false;  // "NO USAR NINGÚN LOGO EN LOS INFORMES"
};
// The image control of a report.
struct ImagenInforme {
    bool habilitado = true;
    bool autoTamano = true;
    bool centrar = false;
    bool estirar = false;
    bool marco = true;
    QPoint posicion;
    QSize tamano;
    QPixmap imagen;
};
void CargarLogoInforme(ImagenInforme& destino, const LogoConfiguracion& logo);
