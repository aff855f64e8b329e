/*
 * Turns the records a LectorConjunto hands out into an .xlsx file through libxlsxwriter. The
 * EnviarAExcel overloads all end in exEnviarAExcel, which opens the reader, prepares formats and
 * widths per column, fills the sheets from top to bottom, adds the totals to the last one and
 * renames the finished file to its destination. Guard objects on its stack close the workbook,
 * delete the partial file, restore the cursor and give the dataset back on each way out. Their
 * order of declaration matters, because they are undone in reverse.
 */
#include "shared/exportar_excel.h"

#include "platform/procesos.h"
#include "shared/estado.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <vector>

// An empty function is allowed here: the export tests it before the call and then just leaves the
// workbook saved.
std::function<bool(const QString&)> AbrirFicheroExportado = [](const QString& fichero) { return AbrirDocumento(fichero); };

namespace {

// Compared whole with the keys of the association files, so it has to be the exact MIME type.
constexpr const char* kTipoXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
// Shared by the header row, the highlighted fields and the totals row, so a change here recolours
// all three.
constexpr lxw_color_t kColorResalte = 0xA6CAF0;   // red 166, green 202, blue 240
constexpr const char* kPrefijoError = "Error en EnviarAExcel, ";

// Whether one of the desktop's association files names an application for
// the type: the defaults and added associations of mimeapps.list, the old
// defaults.list and the cache of the installed applications.
bool exAsociacionEnFichero(const QString& ruta, const QString& tipo, bool soloSecciones)
{
    // A file that cannot be opened counts as naming no application, since the caller tries fixed
    // names in several folders.
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream s(&f);
    QString seccion;
    while (!s.atEnd()) {
        const QString linea = s.readLine().trimmed();
        if (linea.startsWith(QLatin1Char('['))) {
            seccion = linea;
            continue;
        }
        // mimeapps.list can also hold a section of removed associations, whose entries look the
        // same but mean the opposite; `soloSecciones` keeps them from counting. The other two
        // files are read without regard to sections.
        if (soloSecciones && seccion != QLatin1String("[Default Applications]") && seccion != QLatin1String("[Added Associations]"))
            continue;
        // -1 means the line is no entry at all and 0 that it has no key; both are skipped.
        const int igual = linea.indexOf(QLatin1Char('='));
        if (igual <= 0 || linea.left(igual).trimmed() != tipo)
            continue;
        // The value is a list such as "calc.desktop;". A bare ";" has no application left once the
        // empty parts are dropped, and the search goes on.
        if (!linea.mid(igual + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty())
            return true;
    }
    return false;
}

// The configuration folders come first, then the application folders; the first file that names an
// application settles it.
bool exAsociacionRegistrada(const QString& tipo)
{
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        if (exAsociacionEnFichero(d + QStringLiteral("/mimeapps.list"), tipo, true))
            return true;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (exAsociacionEnFichero(d + QStringLiteral("/mimeapps.list"), tipo, true)
            || exAsociacionEnFichero(d + QStringLiteral("/defaults.list"), tipo, false)
            || exAsociacionEnFichero(d + QStringLiteral("/mimeinfo.cache"), tipo, false))
            return true;
    }
    return false;
}

// Builds the path used when the caller gives no file name. "Ventas 01/02" becomes "Ventas
// 01_02.xlsx"; a blank title falls back to "Exportacion".
QString exNombreFicheroTemporal(const QString& titulo)
{
    // Cut first and trimmed afterwards, so a blank left at the cut does not end up before the
    // extension.
    QString base = titulo.left(30).trimmed();
    for (const char c : {'/', '\\', ':', '*', '?', '"', '<', '>', '|'})
        base.replace(QLatin1Char(c), QLatin1Char('_'));
    if (base.isEmpty())
        base = QStringLiteral("Exportacion");
    // The name is appended directly, so dir_temp has to end with its own separator, as the
    // fallback does.
    const QString carpeta = dir_temp.isEmpty() ? QDir::tempPath() + QLatin1Char('/') : dir_temp;
    QDir().mkpath(carpeta);
    QString ruta = carpeta + base + QStringLiteral(".xlsx");
    // An earlier workbook of the same title may still be open in the
    // spreadsheet program: then a new name.
    if (QFileInfo::exists(ruta) && !QFile::remove(ruta))
        ruta = carpeta + base + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"))
               + QStringLiteral(".xlsx");
    return ruta;
}

// Blank items are dropped: "A, ,B," gives "A" and "B".
QStringList exListaCampos(const QString& lista)
{
    QStringList r;
    for (const QString& n : lista.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            r << n.trimmed();
    return r;
}

// Returns the first field of that name, ignoring case, or -1, which callers must test before using
// it as an index.
int exIndiceCampo(const LectorConjunto& c, const QString& nombre)
{
    for (int i = 0; i < c.campos(); ++i)
        if (c.nombre(i).compare(nombre, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Decides alignment, column width and which values enter the sums. Bool and the date and time
// types are not numeric here.
bool exNumerico(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Width a column needs for a value of its type, in characters.
int exAnchoTipo(QMetaType t, const QString& nombre)
{
    // The date widths are the lengths of the shown patterns: 10 for dd/mm/yyyy, 8 for hh:mm:ss, 19
    // for both with a blank between. Text gives 0, so the heading sets the minimum and the values
    // widen it.
    switch (t.id()) {
    case QMetaType::QDate: return 10;
    case QMetaType::QTime: return 8;
    case QMetaType::QDateTime: return 19;
    case QMetaType::Double: case QMetaType::Float:
        return nombre.startsWith(QLatin1String("t_"), Qt::CaseInsensitive) ? 10 : 12;
    default:
        return exNumerico(t) ? 11 : 0;
    }
}

// "[F" + digit n + "]" at the start of a text: n, else 0.
int exNumeroFormula(const QString& t)
{
    // Exactly one digit is accepted, so formulas 1 to 9 can be reached: "[F2]abc" gives 2, while
    // "[F12]" gives 0 because its fourth character is not "]".
    if (t.size() >= 4 && t.at(0) == QLatin1Char('[') && t.at(1) == QLatin1Char('F') && t.at(2).isDigit()
        && t.at(3) == QLatin1Char(']'))
        return t.at(2).digitValue();
    return 0;
}

// Closes the workbook on every way out, and removes a file left half
// written.
struct exLibro {
    // Stays null when the library cannot create the workbook; the destructor then has only the
    // file to remove.
    lxw_workbook* libro = nullptr;
    QString temporal;
    bool cerrado = false;
    ~exLibro()
    {
        // Closing comes before removing, because workbook_close is what writes the file; the other
        // way round it would appear again.
        if (libro && !cerrado)
            workbook_close(libro);
        if (!temporal.isEmpty())
            QFile::remove(temporal);
    }
};

// Shows the wait cursor for the life of the object. Override cursors form a stack, so both ends
// test the same `activo` to keep each push matched by one pop.
struct exCursorEspera {
    // A worker thread writing its own workbook leaves the cursor alone.
    bool activo = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                  && QThread::currentThread() == QCoreApplication::instance()->thread();
    exCursorEspera()
    {
        if (activo)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~exCursorEspera()
    {
        if (activo)
            QGuiApplication::restoreOverrideCursor();
    }
};

// Ends the reading of the dataset on scope exit. `c` is set only after abrir() has succeeded, so a
// reader that failed to open is not told to finish.
struct exDevolverConjunto {
    LectorConjunto* c = nullptr;
    ~exDevolverConjunto()
    {
        if (c)
            c->terminar(false);
    }
};

void exAlerta(const char* etapa, const QString& texto)
{
    AlertaProgramacion(QString::fromUtf8(kPrefijoError) + QString::fromUtf8(etapa) + QStringLiteral(":\r") + texto);
}

}  // namespace

bool ExcelInstalado()
{
    const QString tipo = QString::fromLatin1(kTipoXlsx);
    QString salida;
    // An exit code of 0 with empty output means no default application, and is treated like a
    // failed call: the files are consulted next.
    const int r = EjecutarPrograma(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), tipo},
                                   &salida, 5000);
    if (r == 0 && !salida.trimmed().isEmpty())
        return true;
    // Without the desktop's tools, the same association files read here.
    return exAsociacionRegistrada(tipo);
}

// Letters come out from right to left in base 26 without a zero digit, hence the n - 1. For 701, n
// is 702: 701 % 26 = 25 gives Z, n becomes 26, 25 % 26 gives Z again, n becomes 0, so "ZZ". A
// negative index gives an empty text.
QString LetraColumna(int indice)
{
    QString r;
    for (int n = indice + 1; n > 0; n = (n - 1) / 26)
        r.prepend(QChar(QLatin1Char('A').unicode() + (n - 1) % 26));
    return r;
}

// The part after ";" is the layout for negative numbers, which writes its own minus sign.
QString FormatoColumnaExcel(QMetaType tipo, const QString& nombre)
{
    const QString fecha = QStringLiteral("dd/mm/yyyy");
    const QString hora = QStringLiteral("hh:mm:ss");
    switch (tipo.id()) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::SChar: case QMetaType::UChar:
        return QStringLiteral("0;[Red]-0");
    case QMetaType::Double: case QMetaType::Float:
        // The value is in days, and [h] lets the hours run past 24: 1.5 shows as "36h 00m".
        if (nombre.startsWith(QLatin1String("t_"), Qt::CaseInsensitive))
            return QStringLiteral("[h]\"h \"mm\"m\";[Red]-[h]\"h \"mm\"m\"");
        // The percent format multiplies by 100 for display, so 0.25 shows as 25.00%.
        if (nombre.startsWith(QLatin1String("p_"), Qt::CaseInsensitive))
            return QStringLiteral("0.00%;[Red]-0.00%");
        return QStringLiteral("0.00;[Red]-0.00");
    case QMetaType::QDate:
        return fecha;
    case QMetaType::QTime:
        return hora;
    case QMetaType::QDateTime:
        return fecha + QLatin1Char(' ') + hora;
    default:
        // "@" is the text format; Bool columns also get it.
        return QStringLiteral("@");
    }
}

QString CabeceraColumnaExcel(const QString& etiqueta)
{
    // The markers are looked for before underscores turn into blanks, since they would no longer
    // be found afterwards. "T_EXTRA_DIA" goes to "t_extra_dia", "extra_dia" and "extra dia" before
    // PrimeraMayuscula gets it.
    QString t = etiqueta.toLower();
    int i = t.indexOf(QLatin1String("p_"));
    if (i >= 0)
        t.replace(i, 2, QStringLiteral("% "));
    i = t.indexOf(QLatin1String("t_"));
    if (i >= 0)
        t.remove(i, 2);
    t.replace(QLatin1Char('_'), QLatin1Char(' '));
    return PrimeraMayuscula(t);
}

namespace {

// Returns the destination path once the rename has succeeded, else an empty text. The number of
// sheets and the sum ranges rest on `filas`, which is read once, so the dataset must not change
// meanwhile.
QString exEnviarAExcel(LectorConjunto& c, const QString& titulo, bool apaisado, bool fecha1904, const QStringList& formulas,
                       const QString& fichero, const QString& resaltados, const QString& totales, const VarianteExcel& v)
{
    Q_UNUSED(fecha1904)
    const auto alerta = [&v](const char* etapa, const QString& texto) {
        if (v.alertas)
            exAlerta(etapa, texto);
    };
    // At least 1, because the sheet count below divides by it.
    const int filasHoja = qMax(1, v.filasHoja);
    // Starts as true, so a check that is skipped or throws does not stop the export.
    bool instalado = true;
    try {
        // Only the window thread can tell the user; a worker just writes its file.
        if (ajustes.comprobar_excel && QThread::currentThread() == QCoreApplication::instance()->thread())
            instalado = ExcelInstalado();
    } catch (const std::exception& e) {
        alerta("en llamada a ExcelInstalado", QString::fromUtf8(e.what()));
    }
    if (!instalado) {
        MostrarMensaje(TextoTraducido(v.sinExcel), 3, 0);
        return {};
    }

    // Declared before the cursor and the workbook, so it is undone last, when nothing reads the
    // dataset any more.
    exDevolverConjunto devolver;
    int filas = 0, campos = 0;
    try {
        c.abrir();
        devolver.c = &c;
        filas = c.filas();
        campos = c.campos();
    } catch (const std::exception& e) {
        alerta("al preparar DataSet para la exportación", QString::fromUtf8(e.what()));
        return {};
    }
    // An empty dataset produces no file and no alert; the caller sees just the empty result.
    if (filas == 0 || campos == 0)
        return {};
    exCursorEspera cursor;

    const QString destino = fichero.isEmpty() ? exNombreFicheroTemporal(titulo) : fichero;
    exLibro l;
    // In the folder of the destination, so the final rename stays within one file system. The
    // process number keeps two programs exporting to the same name out of each other's partial
    // file.
    l.temporal = destino + QStringLiteral(".%1.parcial").arg(QCoreApplication::applicationPid());
    QFile::remove(l.temporal);
    const QByteArray rutaTemporal = QFile::encodeName(l.temporal);
    lxw_workbook_options opciones{};
    // In this mode the library keeps just the current row of a sheet in memory. Rows must
    // therefore be written in ascending order: a cell of an earlier row can no longer be added.
    opciones.constant_memory = LXW_TRUE;
    l.libro = workbook_new_opt(rutaTemporal.constData(), &opciones);
    if (!l.libro) {
        alerta("en llamada a TExcelWorkbook.Create", QStringLiteral("no se puede crear el libro ") + destino);
        return {};
    }
    const QByteArray tituloUtf8 = titulo.left(30).toUtf8();
    lxw_doc_properties propiedades{};
    propiedades.title = const_cast<char*>(tituloUtf8.constData());
    workbook_set_properties(l.libro, &propiedades);

    // Formats of every column: whole column, bordered cell, highlighted cell.
    const QStringList listaResaltados = exListaCampos(resaltados);
    // Kept as bytes for the whole export because the totals row uses the same number formats
    // again.
    std::vector<QByteArray> formatosNumero(campos);
    std::vector<lxw_format*> fColumna(campos), fCelda(campos), fResalte(campos);
    std::vector<char> resaltado(campos, 0), numerico(campos, 0), texto(campos, 0);
    std::vector<int> anchoMinimo(campos), ancho(campos);
    std::vector<QString> cabeceras(campos);
    lxw_format* fCabecera = nullptr;
    try {
        fCabecera = workbook_add_format(l.libro);
        format_set_align(fCabecera, LXW_ALIGN_CENTER);
        format_set_bg_color(fCabecera, kColorResalte);
        format_set_font_color(fCabecera, LXW_COLOR_BLACK);
        format_set_border(fCabecera, LXW_BORDER_THIN);
        for (const QString& r : listaResaltados) {
            const int i = exIndiceCampo(c, r);
            if (i >= 0)
                resaltado[i] = 1;
        }
        for (int i = 0; i < campos; ++i) {
            const QMetaType t = c.tipo(i);
            const QString nombre = c.nombre(i);
            // An empty `formato` in the variant selects the default format.
            formatosNumero[i] = (v.formato ? v.formato(t, nombre) : FormatoColumnaExcel(t, nombre)).toUtf8();
            numerico[i] = exNumerico(t);
            texto[i] = !numerico[i] && t.id() != QMetaType::QDate && t.id() != QMetaType::QTime && t.id() != QMetaType::QDateTime
                       && t.id() != QMetaType::Bool;
            const uint8_t alineacion = numerico[i] ? LXW_ALIGN_RIGHT : LXW_ALIGN_LEFT;
            // Each column needs separate format objects, because a format belongs to the cells as
            // a whole and cannot be combined with another: one for the column, one with a border,
            // one with border and colour.
            for (lxw_format** f : {&fColumna[i], &fCelda[i], &fResalte[i]}) {
                *f = workbook_add_format(l.libro);
                format_set_num_format(*f, formatosNumero[i].constData());
                format_set_align(*f, alineacion);
            }
            format_set_border(fCelda[i], LXW_BORDER_THIN);
            format_set_border(fResalte[i], LXW_BORDER_THIN);
            format_set_bg_color(fResalte[i], kColorResalte);
            cabeceras[i] = v.cabecerasLiterales ? c.etiqueta(i) : CabeceraColumnaExcel(c.etiqueta(i));
            // The starting width of each sheet: the larger of what the type needs and the length
            // of the heading.
            anchoMinimo[i] = std::max<int>(exAnchoTipo(t, nombre), cabeceras[i].size());
        }
    } catch (const std::exception& e) {
        alerta("en creación de columnas", QString::fromUtf8(e.what()));
        return {};
    }

    // Totals: the columns that exist, in the order given.
    QList<int> columnasTotal;
    for (const QString& n : exListaCampos(totales)) {
        const int i = exIndiceCampo(c, n);
        if (i >= 0)
            columnasTotal << i;
    }
    std::vector<double> sumas(campos, 0.0);

    // Division rounded up: with 4999 rows a sheet, 4999 records give 9997 / 4999 = 1 sheet and
    // 5000 give 9998 / 4999 = 2.
    const int hojas = (filas + filasHoja - 1) / filasHoja;
    std::vector<lxw_worksheet*> hojasLibro(hojas);
    for (int h = 0; h < hojas; ++h) {
        // The SUM terms of the totals row spell these names again, so both places must change
        // together.
        const QByteArray nombre = QStringLiteral("Hoja %1").arg(h + 1).toUtf8();
        hojasLibro[h] = workbook_add_worksheet(l.libro, nombre.constData());
        if (!hojasLibro[h]) {
            alerta("en llamada a TExcelWorksheet.Create", QString::fromUtf8(nombre));
            return {};
        }
    }

    QByteArray utf8;
    // Runs on across the sheets, while `k` starts again at 0 on each one.
    int registro = 0;
    int ultimaFila = 0;   // 1-based row of the last record of the last sheet
    for (int h = 0; h < hojas; ++h) {
        lxw_worksheet* ws = hojasLibro[h];
        if (apaisado)
            worksheet_set_landscape(ws);
        for (int i = 0; i < campos; ++i) {
            utf8 = cabeceras[i].toUtf8();
            worksheet_write_string(ws, 0, static_cast<lxw_col_t>(i), utf8.constData(), fCabecera);
            // Reset for each sheet, so the width follows the texts of that sheet alone.
            ancho[i] = anchoMinimo[i];
        }
        // For 5000 records the second sheet gets min(4999, 5000 - 4999) = 1.
        const int enHoja = std::min(filasHoja, filas - registro);
        for (int k = 0; k < enHoja; ++k, ++registro) {
            const lxw_row_t fila = static_cast<lxw_row_t>(k + 1);
            for (int i = 0; i < campos; ++i) {
                const lxw_col_t col = static_cast<lxw_col_t>(i);
                lxw_format* f = resaltado[i] ? fResalte[i] : fCelda[i];
                const QVariant v = c.valor(registro, i);
                // A blank cell is still written, so the border and the highlight have no gaps.
                if (v.isNull()) {
                    worksheet_write_blank(ws, fila, col, f);
                    continue;
                }
                // The type of the value itself decides how the cell is written, not the declared
                // type of its column.
                switch (v.metaType().id()) {
                case QMetaType::QDate:
                    worksheet_write_number(ws, fila, col, DiasDesde1899(FechaHora(v.toDate())), f);
                    break;
                case QMetaType::QDateTime: {
                    const QDateTime fh = v.toDateTime();
                    worksheet_write_number(ws, fila, col, DiasDesde1899(FechaHora(fh.date(), fh.time())), f);
                    break;
                }
                case QMetaType::QTime:
                    // A time is a fraction of a day: 12:00 is 43200000 / 86400000 = 0.5.
                    worksheet_write_number(ws, fila, col, v.toTime().msecsSinceStartOfDay() / 86400000.0, f);
                    break;
                case QMetaType::Bool:
                    worksheet_write_boolean(ws, fila, col, v.toBool(), f);
                    break;
                case QMetaType::QString:
                case QMetaType::QByteArray: {
                    const QString t = v.metaType().id() == QMetaType::QString ? v.toString() : QString::fromUtf8(v.toByteArray());
                    const int n = formulas.isEmpty() ? 0 : exNumeroFormula(t);
                    // "[F0]" or a number beyond the list is no formula, and the text is written as
                    // it stands.
                    if (n >= 1 && n <= formulas.size()) {
                        QString formula = formulas.at(n - 1);
                        // `fila` counts from 0 and the sheet from 1: for the first record,
                        // "B[f]*C[f]" becomes "=B2*C2".
                        formula.replace(QStringLiteral("[f]"), QString::number(fila + 1), Qt::CaseInsensitive);
                        utf8 = (QLatin1Char('=') + formula).toUtf8();
                        worksheet_write_formula(ws, fila, col, utf8.constData(), f);
                        break;
                    }
                    utf8 = t.toUtf8();
                    worksheet_write_string(ws, fila, col, utf8.constData(), f);
                    if (t.size() > ancho[i])
                        ancho[i] = static_cast<int>(t.size());
                    break;
                }
                default:
                    if (exNumerico(v.metaType())) {
                        const double d = v.toDouble();
                        worksheet_write_number(ws, fila, col, d, f);
                        // Summed alongside the cells, to be stored later as the ready result of
                        // the total formula.
                        sumas[i] += d;
                    } else {
                        utf8 = v.toString().toUtf8();
                        worksheet_write_string(ws, fila, col, utf8.constData(), f);
                        if (utf8.size() > ancho[i])
                            ancho[i] = static_cast<int>(utf8.size());
                    }
                    break;
                }
            }
        }
        // The header takes row 0, so the record count is also the index of the last row.
        const lxw_row_t ultima = static_cast<lxw_row_t>(enHoja);   // 0-based last row
        ultimaFila = enHoja + 1;
        // Set after the records because the widths are known only now. Texts beyond 80 characters
        // do not widen the column further: 120 characters give 80 + 2 = 82.
        for (int i = 0; i < campos; ++i)
            worksheet_set_column(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), std::min(ancho[i], 80) + 2.0, fColumna[i]);
        worksheet_print_area(ws, 0, 0, ultima, static_cast<lxw_col_t>(campos - 1));
        // Repeats the header on each printed page.
        worksheet_repeat_rows(ws, 0, 0);
        worksheet_gridlines(ws, LXW_SHOW_ALL_GRIDLINES);
    }

    if (!columnasTotal.isEmpty()) {
        lxw_worksheet* ws = hojasLibro[hojas - 1];
        // `ultimaFila` counts from 1 and this row from 0, so adding 1 leaves one empty row
        // between: with 3 records the last is in row 4 and the totals in row 6.
        const lxw_row_t filaTotal = static_cast<lxw_row_t>(ultimaFila + 1);   // two rows below the last record
        // The coloured strip ends at the column of the last name in the list, which is the
        // rightmost one when the names come in column order.
        const int ultimaColumna = columnasTotal.last();
        // When the strip would be column A alone there is no cell for the "TOTALES:" caption, and
        // the sum stands without colour or frame.
        const bool marco = ultimaColumna > 0;
        // The row from column A to the last total field: colour and a frame around it.
        auto formatoTotal = [&](int i, bool conNumero) {
            lxw_format* f = workbook_add_format(l.libro);
            if (conNumero) {
                format_set_num_format(f, formatosNumero[i].constData());
                format_set_align(f, numerico[i] ? LXW_ALIGN_RIGHT : LXW_ALIGN_LEFT);
            }
            if (marco && i <= ultimaColumna) {
                format_set_bg_color(f, kColorResalte);
                format_set_font_color(f, LXW_COLOR_BLACK);
                format_set_top(f, LXW_BORDER_THIN);
                format_set_bottom(f, LXW_BORDER_THIN);
                if (i == 0)
                    format_set_left(f, LXW_BORDER_THIN);
                if (i == ultimaColumna)
                    format_set_right(f, LXW_BORDER_THIN);
            }
            return f;
        };
        for (int i = 0; i < campos; ++i) {
            const lxw_col_t col = static_cast<lxw_col_t>(i);
            if (columnasTotal.contains(i)) {
                const QString letra = LetraColumna(i);
                QStringList terminos;
                for (int h = 0; h < hojas; ++h) {
                    // Sheets before the last are full. With 5000 records, column C gets
                    // "=SUM('Hoja 1'!C2:C5000)+SUM('Hoja 2'!C2:C2)".
                    const int ultima = h < hojas - 1 ? filasHoja + 1 : ultimaFila;
                    terminos << QStringLiteral("SUM('Hoja ") + QString::number(h + 1) + QStringLiteral("'!") + letra
                                    + QLatin1Char('2') + QLatin1Char(':') + letra + QString::number(ultima) + QLatin1Char(')');
                }
                utf8 = (QLatin1Char('=') + terminos.join(QLatin1Char('+'))).toUtf8();
                // Stores the sum next to the formula, so a program that does not recalculate on
                // opening still has a figure to show.
                worksheet_write_formula_num(ws, filaTotal, col, utf8.constData(), formatoTotal(i, true), sumas[i]);
            } else if (marco && i == 0) {
                worksheet_write_string(ws, filaTotal, col, "TOTALES:", formatoTotal(0, false));
            } else if (marco && i <= ultimaColumna) {
                worksheet_write_blank(ws, filaTotal, col, formatoTotal(i, false));
            }
        }
    }
    worksheet_activate(hojasLibro[0]);

    // Set before the call because workbook_close frees the workbook even when it fails; the
    // destructor must not close it a second time.
    l.cerrado = true;
    const lxw_error error = workbook_close(l.libro);
    if (error != LXW_NO_ERROR) {
        alerta("en llamada a ExcelBook.SaveAs", QString::fromUtf8(lxw_strerror(error)));
        return {};
    }
    // Only a complete workbook takes the destination's name.
    if (std::rename(rutaTemporal.constData(), QFile::encodeName(destino).constData()) != 0) {
        alerta("en llamada a ExcelBook.SaveAs", QStringLiteral("no se puede escribir ") + destino);
        return {};
    }
    // Leaves the destructor nothing to delete.
    l.temporal.clear();
    // Only a workbook without a given name is opened, and the outcome is ignored: the path is
    // returned either way.
    if (fichero.isEmpty() && AbrirFicheroExportado)
        AbrirFicheroExportado(destino);
    return destino;
}

}  // namespace

QString EnviarAExcel(LectorConjunto& c, const QString& titulo, bool apaisado, bool fecha1904, const QStringList& formulas,
                     const QString& fichero, const QString& resaltados, const QString& totales)
{
    // The default variant gives 4999 rows a sheet, the standard formats and alerts.
    return exEnviarAExcel(c, titulo, apaisado, fecha1904, formulas, fichero, resaltados, totales, VarianteExcel{});
}

// Variant exports are portrait and carry no formulas, highlights or totals.
QString EnviarAExcel(LectorConjunto& c, const QString& titulo, const VarianteExcel& variante, const QString& fichero)
{
    return exEnviarAExcel(c, titulo, false, false, {}, fichero, {}, {}, variante);
}

// The reader is an adapter living just for this call; the dataset stays with the caller. The
// in-memory overload below works the same way.
QString EnviarAExcel(TConjuntoDatos& conjunto, const QString& titulo, bool apaisado, bool fecha1904, const QStringList& formulas,
                     const QString& fichero, const QString& resaltados, const QString& totales)
{
    LectorConjuntoDatos l(conjunto);
    return EnviarAExcel(l, titulo, apaisado, fecha1904, formulas, fichero, resaltados, totales);
}

QString EnviarAExcel(TConjuntoMemoria& conjunto, const QString& titulo, bool apaisado, bool fecha1904, const QStringList& formulas,
                     const QString& fichero, const QString& resaltados, const QString& totales)
{
    LectorConjuntoMemoria l(conjunto);
    return EnviarAExcel(l, titulo, apaisado, fecha1904, formulas, fichero, resaltados, totales);
}
