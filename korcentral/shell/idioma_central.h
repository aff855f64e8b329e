#pragma once
// KorCentral's language choice, form translation, sounds and pictures.
//
// The run-time localizer and the image library are the shared foundation's;
// KorCentral reaches them through the hooks below, which the program's
// start-up connects. Until a hook is set the forms keep their Spanish texts
// and the buttons their designed pictures.
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace central {

constexpr int kLcidPortugues = 2070;
constexpr int kLcidEspanol = 3082;
constexpr int kLcidIngles = 2057;

struct EnganchesIdioma {
    // Loads the language file of a locale from a folder and translates the
    // open forms; false when there is no file for it.
    std::function<bool(int lcid, const QString& carpeta)> cargarIdioma;
    // Translates one form.
    std::function<void(QWidget*)> traducir;
    // Names of the language files of a folder ("name [lcid]"), files of a
    // bare primary language left out.
    std::function<QStringList(const QString& carpeta)> listarIdiomas;
    // A picture of the image library by name; a null picture when missing.
    std::function<QPixmap(const QString& nombre)> imagen;
};
extern EnganchesIdioma enganches_idioma;

// Locale number for a language name: Portuguese 2070, Spanish and the
// languages of Spain 3082, anything else 2057.
int IdiomaDeNombre(const QString& nombreLocale);
// The same for the user's locale.
int IdiomaWindows();
// Loads the language and sets `idioma` ("por", "esp", "eng").
void EstablecerIdioma(int lcid);
// The start-up choice: the program's own ini, else the installation ini,
// else the user's locale.
void CargarIdioma();
// Path of the program's own ini file (named after the executable).
QString RutaIniPrograma();
QStringList ListarIdiomas();
void TraducirFormulario(QWidget* formulario);
// Plays a sound file asynchronously (a name alone is looked for beside the
// program); a new sound replaces the one playing; errors are ignored.
void ReproducirSonido(const QString& fichero);
// A picture by name; `destino` is left unchanged when the library lacks it.
void CargarImagen(QPixmap& destino, const QString& nombre);

}  // namespace central
