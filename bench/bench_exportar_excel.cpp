// Excel export of a large dataset against the floor: libxlsxwriter writing
// the same cells straight from the same rows, one format a column. Prints
// both times and their ratio (goal: within 2×).
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Enough rows that the cost of each cell outweighs opening and closing the workbook.
constexpr int kFilas = 100000;
constexpr int kVueltas = 3;

// Builds the same rows on every run, since each value derives from the row index alone. The
// columns mix integers, text, dates, fractions and nulls, so each branch of the cell writer in
// Suelo is exercised.
void LlenarConjunto(TConjuntoMemoria& m)
{
    m.campos = {{"code", QMetaType(QMetaType::Int)},           {"name", QMetaType(QMetaType::QString)},
                {"localdatetime", QMetaType(QMetaType::QDateTime)}, {"t_presencia", QMetaType(QMetaType::Double)},
                {"p_cumplimiento", QMetaType(QMetaType::Double)},   {"importe", QMetaType(QMetaType::Double)},
                {"comments", QMetaType(QMetaType::QString)},        {"rorder", QMetaType(QMetaType::Int)}};
    m.crear();
    m.filas.reserve(kFilas);
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
    // Row 4, for example, gets 08:02:28 (4 * 37 = 148 s after the base), 4/1440 of a day, 0.04,
    // 5.0 and a null comment; only rows divisible by 3 carry comment text.
    for (int i = 0; i < kFilas; ++i)
        m.filas << QVariantList{i, QStringLiteral("Cliente número %1").arg(i % 977), base.addSecs(i * 37), (i % 480) / 1440.0,
                                (i % 100) / 100.0, i * 1.25, i % 3 ? QVariant() : QVariant(QStringLiteral("revisado")), i % 50};
}

// The plainest correct way: the same cells, written directly.
void Suelo(const TConjuntoMemoria& m, const QString& ruta)
{
    lxw_workbook_options o{};
    // In this mode libxlsxwriter keeps just the current row in memory and flushes it when a later
    // one starts, so cells must be written row by row, top to bottom.
    o.constant_memory = LXW_TRUE;
    const QByteArray nombre = QFile::encodeName(ruta);
    lxw_workbook* wb = workbook_new_opt(nombre.constData(), &o);
    const int campos = m.campos.size();
    std::vector<lxw_format*> f(campos);
    std::vector<QByteArray> formatos(campos);
    for (int i = 0; i < campos; ++i) {
        formatos[i] = FormatoColumnaExcel(m.campos[i].tipo, m.campos[i].nombre).toUtf8();
        f[i] = workbook_add_format(wb);
        format_set_num_format(f[i], formatos[i].constData());
        format_set_border(f[i], LXW_BORDER_THIN);
    }
    int fila = 0;
    lxw_worksheet* ws = nullptr;
    QByteArray utf8;
    for (int r = 0; r < m.filas.size(); ++r) {
        // True at r = 0, so ws is set before any cell is written. At r = kFilasHojaExcel it starts
        // "Hoja 2", with the header in row 0 again and data from row 1.
        if (r % kFilasHojaExcel == 0) {
            ws = workbook_add_worksheet(wb, QStringLiteral("Hoja %1").arg(r / kFilasHojaExcel + 1).toUtf8().constData());
            for (int i = 0; i < campos; ++i) {
                utf8 = m.campos[i].nombre.toUtf8();
                worksheet_write_string(ws, 0, i, utf8.constData(), f[i]);
            }
            fila = 1;
        }
        const QVariantList& v = m.filas[r];
        for (int i = 0; i < campos; ++i) {
            // Tested before the type, because a null would otherwise end up as an empty string or
            // a zero. The blank cell still carries the column's border.
            if (v[i].isNull())
                worksheet_write_blank(ws, fila, i, f[i]);
            else if (v[i].metaType().id() == QMetaType::QString) {
                utf8 = v[i].toString().toUtf8();
                worksheet_write_string(ws, fila, i, utf8.constData(), f[i]);
            } else if (v[i].metaType().id() == QMetaType::QDateTime) {
                const QDateTime fh = v[i].toDateTime();
                worksheet_write_number(ws, fila, i, DiasDesde1899(FechaHora(fh.date(), fh.time())), f[i]);
            } else
                worksheet_write_number(ws, fila, i, v[i].toDouble(), f[i]);
        }
        ++fila;
    }
    // Assembles and compresses the file, then frees the workbook and its formats, so this belongs
    // inside the measured time.
    workbook_close(wb);
}

// Takes a copy, so the caller's order survives the sort. The vector must not be empty; with three
// rounds the result is element 1.
double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    ajustes.comprobar_excel = false;
    TConjuntoMemoria m;
    LlenarConjunto(m);
    std::vector<double> suelos, exportaciones;
    // Both writers run in every round, so a slow spell of the machine tends to touch both sides of
    // the ratio.
    for (int v = 0; v < kVueltas; ++v) {
        QElapsedTimer t;
        t.start();
        Suelo(m, tmp.path() + QStringLiteral("/suelo.xlsx"));
        suelos.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QString r = EnviarAExcel(m, QStringLiteral("Banco"), false, false, {}, tmp.path() + QStringLiteral("/export.xlsx"),
                                       QStringLiteral("importe"), QStringLiteral("t_presencia, importe"));
        exportaciones.push_back(t.nsecsElapsed() / 1e6);
        // An empty result counts as a failed export and ends the run before any ratio is printed.
        if (r.isEmpty()) {
            std::fprintf(stderr, "la exportación no escribió el fichero\n");
            return 1;
        }
    }
    const double s = Mediana(suelos), e = Mediana(exportaciones);
    std::printf("exportación xlsx de %d filas: EnviarAExcel %.0f ms, libxlsxwriter directo %.0f ms, razón %.2f (meta <= 2)\n",
                kFilas, e, s, s > 0 ? e / s : 0.0);
    return 0;
}
