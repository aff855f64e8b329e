#pragma once
// KorGestor's export of report rows to a workbook: the shared export with
// the program's own choices. Sheets hold 99,999 records each below their
// header (as many sheets as the records need), dates show the weekday, the
// dataset is put back as it was, and failures never interrupt the user with
// step-by-step alerts: only a missing spreadsheet program is told.
#include <QMetaType>
#include <QString>

class LectorConjunto;
class TConjuntoDatos;
class TConjuntoMemoria;

namespace gestor {

inline constexpr int kFilasHojaExcelGestor = 99999;

// Number format of a column (neutral workbook form): the shared formats,
// with the date followed by the weekday ("dd/mm/yyyy, ddd").
QString FormatoExcel(QMetaType tipo, const QString& nombreCampo);

// Exports the dataset with `titulo` as the workbook's title. With `fichero`
// the workbook is written there; without it, it is opened for the user.
// Returns the file written; empty when nothing was written.
QString EnviarAExcelGestor(LectorConjunto& conjunto, const QString& titulo, const QString& fichero = {});
QString EnviarAExcelGestor(TConjuntoDatos& conjunto, const QString& titulo, const QString& fichero = {});
QString EnviarAExcelGestor(TConjuntoMemoria& conjunto, const QString& titulo, const QString& fichero = {});

}  // namespace gestor
