#pragma once
// KorGestor's general helpers that behave differently from the shared ones
// (or exist only here). Everything else is called from shared/ as it is:
// MostrarMensaje, AlertaProgramacion (with KorGestor's heading), VersionFichero,
// Preguntar, DialogoGuardarFichero, AbrirDocumento, AbrirApp …
#include <QString>
#include <QStringList>

class QWidget;
class LectorConjunto;
class TConjuntoDatos;
class TConjuntoMemoria;

namespace gestor {

// Durations given in days. "0h 00m" for 0; the minutes rounded half to
// even (60 carry into the hour); a negative value gives negative hours and
// negative minutes, each with its own sign ("-1h -30m").
QString formato_hhmm(double dias);

// The locale's day names, Monday = 1, first letter upper case, accents kept;
// empty outside 1..7.
QString NombreDiaSemanaGestor(int dia);
QString NombreDiaCorto(int dia);
// The first two letters of the short name in lower case, "á" second turned into "a".
QString AbrevDiaSemana(int dia);
// Portuguese month and day names with Monday's short name "2ªf".
void NombresFechaPortugues();

// Only the first letter made upper case; the rest stays as written.
QString PrimeraMayusculaGestor(const QString& texto);
// How many times the character occurs in the text.
int ContarCaracter(QChar caracter, const QString& texto);

// Enables or disables the direct children of the container except those whose
// class (Qt's or the original control's, "TLabel") or name is in the
// ";"-separated exceptions; nested containers are not entered.
void HabilitarControlesGestor(QWidget* contenedor, bool habilitado, const QString& excepciones);
// Centres the control horizontally in its parent, when it has one.
void CentrarControl(QWidget* control);

// At least one printer is installed.
bool HayImpresoras();

// Write test of a folder before an export writes into it: 0 passed; -1 "No
// existe la ruta."; -3 "No hay acceso de escritura."; -4 "No hay permiso para
// renombrar ficheros.". The probe is a file of unique name that is renamed
// and deleted again: no file of the user's is touched.
int ProbarAccesoCarpeta(const QString& carpeta, QString& mensaje);

// HTML table of a dataset with the labels as they stand; a dataset without
// rows gives the table with its header row only. Errors reach the caller.
bool ExportarHTMLGestor(LectorConjunto& conjunto, const QString& fichero);
bool ExportarHTMLGestor(TConjuntoDatos& conjunto, const QString& fichero);
bool ExportarHTMLGestor(TConjuntoMemoria& conjunto, const QString& fichero);

// KorGestor's printed text lists: logo of the edition (110 × 90), the
// trademark line at the foot and the English warning without printers.
inline const QString kLineaMarcaGestor = QStringLiteral("Korvanel - Sistemas de control de rondas y presencia");
void ImprimirTexto(const QString& titulo, const QStringList& lineas);

// The language: "por" for 2070, "esp" for 3082, else "ing".
void EstablecerIdioma(unsigned lcid);
// label_idioma_caption of the edition's installation ini (0, none or no file:
// the user's locale), then EstablecerIdioma.
void CargarIdioma();

}  // namespace gestor
