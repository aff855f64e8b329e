#pragma once
// KorCentral's language choice, sounds and pictures. The localizer, the form
// translation, the list of languages and the image library are the shared
// foundation's (shared/localizador.h, shared/estilo.h); what KorCentral does
// differently is here.
#include <QPixmap>
#include <QString>

namespace central {

// Loads the language file of a locale from dir_aplicacion + "Languages" (the
// forms stay in Spanish when there is none) and sets `idioma`: 2070 "por",
// 3082 "esp", any other "eng".
void EstablecerIdioma(int lcid);
// The start-up choice: the program's own ini (section config, key
// label_idioma_caption); when that gives 0 or less, the edition's
// installation ini; still 0 or less, the user's locale.
void CargarIdioma();
// Path of the program's own ini file (named after the executable); the
// settings store (korcentral/core/ajustes_central) owns it.
QString RutaIniPrograma();
// Plays a sound file asynchronously (a name alone is looked for beside the
// program); a new sound replaces the one playing; errors are ignored.
void ReproducirSonido(const QString& fichero);
// A picture of the image library by name; `destino` is left unchanged (and
// the developer alert told) when the library lacks it.
void CargarImagen(QPixmap& destino, const QString& nombre);

}  // namespace central
