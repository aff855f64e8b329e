/*
 * Runs unzip twice to get the sheet and the shared strings out of the workbook as text, then picks
 * the cells out with regular expressions. The shared strings are listed in document order because
 * a cell of type s holds only an index into that list.
 */
#include "tests/support/hoja_xlsx_prueba.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace prueba {

QMap<int, QMap<QString, QString>> LeerHojaXlsx(const QString& xlsx)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    p.waitForFinished(30000);
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")});
    p.waitForFinished(30000);
    const QString compartidas = QString::fromUtf8(p.readAllStandardOutput());
    QStringList textos;
    const QRegularExpression si(QStringLiteral("<si>.*?<t[^>]*>(.*?)</t>.*?</si>"));
    for (auto it = si.globalMatch(compartidas); it.hasNext();)
        textos << it.next().captured(1);
    QMap<int, QMap<QString, QString>> filas;
    // Groups 1 and 2 are column and row, 3 the other attributes, 5 the content, empty for a
    // self-closed cell, which is still stored with empty text.
    const QRegularExpression re(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"([^>]*?)(/>|>(.*?)</c>)"));
    for (auto it = re.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const QString dentro = m.captured(5);
        QString v;
        if (auto t = QRegularExpression(QStringLiteral("<t[^>]*>(.*?)</t>")).match(dentro); t.hasMatch())
            v = t.captured(1);
        else if (auto n = QRegularExpression(QStringLiteral("<v>(.*?)</v>")).match(dentro); n.hasMatch()) {
            v = n.captured(1);
            // With v at 3 the cell gets the fourth shared string; an index beyond the list gives
            // empty text.
            if (m.captured(3).contains(QStringLiteral("t=\"s\"")))
                v = textos.value(v.toInt());
        }
        filas[m.captured(2).toInt()][m.captured(1)] = v;
    }
    return filas;
}

}  // namespace prueba
