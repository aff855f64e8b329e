#pragma once
// A dataset as a spreadsheet workbook (.xlsx, written with libxlsxwriter):
// a header row, number formats by field type, highlighted columns and a
// totals row, 4999 records a sheet. With a file name the workbook is saved
// there; without one it is saved in Temp/ and opened with the desktop's
// program for spreadsheets.
#include "shared/exportar_texto.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

// Opens a file with the desktop's program for it; true when it was handed
// over. The program's start-up (or a test) may replace it.
extern std::function<bool(const QString& fichero)> AbrirFicheroExportado;

// True when the desktop has an application registered for .xlsx files.
bool ExcelInstalado();

// Column letters: 0 → "A", 25 → "Z", 26 → "AA", 27 → "AB" …
QString LetraColumna(int indice);
// Number format of a column by field type and name ("t_" durations, "p_"
// fractions shown as percentages), in the file's neutral form.
QString FormatoColumnaExcel(QMetaType tipo, const QString& nombreCampo);
// Header text of a column from the field's display label.
QString CabeceraColumnaExcel(const QString& etiqueta);

// Rows a sheet holds below its header row.
inline constexpr int kFilasHojaExcel = 4999;

// Exports the dataset. `resaltados` and `totales` are comma-separated field
// names (unknown names ignored). `formulas`: a text value "[Fn]…" becomes
// "=" + formula n with "[f]" replaced by the row number. `fecha1904` is
// accepted for the callers' sake: the workbooks keep the 1900 date system.
// Failures reach the developer alert only. Returns the file written, empty
// when nothing was written.
QString EnviarAExcel(LectorConjunto& conjunto, const QString& titulo, bool apaisado = false, bool fecha1904 = false,
                     const QStringList& formulas = {}, const QString& fichero = {}, const QString& resaltados = {},
                     const QString& totales = {});
QString EnviarAExcel(TConjuntoDatos& conjunto, const QString& titulo, bool apaisado = false, bool fecha1904 = false,
                     const QStringList& formulas = {}, const QString& fichero = {}, const QString& resaltados = {},
                     const QString& totales = {});
QString EnviarAExcel(TConjuntoMemoria& conjunto, const QString& titulo, bool apaisado = false, bool fecha1904 = false,
                     const QStringList& formulas = {}, const QString& fichero = {}, const QString& resaltados = {},
                     const QString& totales = {});

// What a program's own variant of the export changes: the records a sheet
// holds, the number format of a column, whether failures reach the
// developer alert (false: swallowed) and the text when no program opens
// workbooks. The sheets are always the ones the records need.
struct VarianteExcel {
    int filasHoja = kFilasHojaExcel;
    std::function<QString(QMetaType tipo, const QString& nombreCampo)> formato;   // empty: FormatoColumnaExcel
    bool alertas = true;
    QString sinExcel = QStringLiteral("Excel no está instalado en ese equipo.");
    // The column headings exactly as the labels give them (a layout another
    // program imports), not through CabeceraColumnaExcel.
    bool cabecerasLiterales = false;
};
QString EnviarAExcel(LectorConjunto& conjunto, const QString& titulo, const VarianteExcel& variante, const QString& fichero = {});
