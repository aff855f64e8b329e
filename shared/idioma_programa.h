#pragma once
// The program's language for dates: the weekday and month names every
// window and report shows, the QLocale Qt's own widgets (file dialogs,
// calendars, date editors) format with, and Qt's own texts. The program
// speaks the language of its loaded language file, and Spanish without one,
// whatever the computer's locale is: a computer set to English (or to C)
// with no English language file installed gets a Spanish program, dates
// included.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Locale id of the language the program's texts are in: the loaded language
// file's; Spanish (3082) when none is loaded.
unsigned IdiomaEnUso();
// The language code whose date names apply: `idioma` when a language file
// is loaded, "esp" otherwise (the texts are then Spanish, so are the dates).
QString IdiomaNombresFecha();
// The QLocale of the date names set now (NombresFechaEspanol and its
// siblings make it the process's default QLocale).
QLocale LocalePrograma();
// First thing of every program's main, after the application object:
// Spanish names, Spanish default QLocale and Qt's Spanish catalogs, so even
// what runs before the language choice is Spanish.
void IniciarIdiomaPrograma();

// A date as QDate::toString(format) writes it, but "dddd"/"ddd" and
// "MMMM"/"MMM" give the names of the program's language (long and short,
// as NombresFechaActuales holds them) and digits are never localised.
QString TextoFecha(const QDate& fecha, const QString& formato);
QString TextoFechaHora(const QDateTime& fh, const QString& formato);
// Names of the program's language: month 1..12, weekday 1 Monday .. 7
// Sunday; empty outside the range.
QString NombreMesLargo(int mes);
QString NombreMesCorto(int mes);
QString NombreDiaLargo(int dia);
QString NombreDiaAbreviado(int dia);
