#pragma once
// Reads back the first sheet of a workbook the programs exported, for the
// tests that check what the operator would see in it.
#include <QMap>
#include <QString>

namespace prueba {

// Row number → column letters → the cell's text (shared strings resolved) or
// number, as written. Empty when the file cannot be unpacked.
QMap<int, QMap<QString, QString>> LeerHojaXlsx(const QString& xlsx);

}  // namespace prueba
