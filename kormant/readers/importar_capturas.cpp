/*
 * Loads captures exported to a tab-separated text file into a memory table and writes such a table
 * into hcaps. In the form, BImportarClick prepares tabla and has CargarFicheroCapturas decode,
 * split and convert each line; the user may then view the rows and accept them, which closes the
 * dialog with the rows still in memory. ImportarRegistros is the separate database step: it stores
 * the rows under one capture session in blocks of 500 and registers readers not yet known. A bad
 * line is left out and reported without stopping the load, and a row the database refuses does not
 * stop the others.
 */
#include "kormant/readers/importar_capturas.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/capturas.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>
#include <optional>

// Both are empty until something assigns them; importadorExterno then tells the user that the
// importer is not available.
ImportadorExterno importar_capturas_liahren;
ImportadorExterno importar_capturas_anviz;

namespace {
const QString kSeccionImportar = QStringLiteral("FormImportarCapturas");
// Rows written per transaction. An exception on the way undoes at most the rows since the last
// commit; the blocks before it stay stored.
constexpr int kFilasPorTransaccionImportacion = 500;
// At most this many left-out lines are listed in the warning.
constexpr int kRechazosMostrados = 20;

QString importar_TextoNoValido()
{
    return QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío.") + QStringLiteral("\r\r")
        + QStringLiteral("Compruebe que está usando la misma versión que el PC que ha\rrealizado la exportación.");
}

// One line's bytes as text: UTF-8 as the export writes it, else Windows-1252.
QString importar_Decodificar(const QByteArray& bytes)
{
    // Plain ASCII reads the same in both encodings, so such lines skip the decoder. The choice is
    // made line by line, and one file may mix the two.
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end of the line an error instead of waiting for
    // more bytes. An "ñ" as C3 B1 decodes here; as the single byte F1 it is an error and the line
    // goes to DesdeAnsi.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString t = utf8.decode(bytes);
    if (!utf8.hasError())
        return t;
    return DesdeAnsi(bytes);
}

// "d/m/yyyy" with an optional " h:m:s"; digits counted loosely as people type them.
bool importar_FechaHora(const QString& t, QDateTime& valor)
{
    int partes[6] = {0, 0, 0, 0, 0, 0};
    int n = 0, digitos = 0;
    const int largo = int(t.size());
    // Runs one step past the end with a made-up space, so the last part is closed by the same code
    // as the others.
    for (int i = 0; i <= largo; ++i) {
        const QChar c = i < largo ? t.at(i) : QChar(QLatin1Char(' '));
        // isDigit also accepts digits of other scripts, whose codes would spoil the subtraction of
        // '0'.
        if (c.isDigit() && c.unicode() < 128) {
            if (n >= 6 || ++digitos > 4)
                return false;
            partes[n] = partes[n] * 10 + (c.unicode() - '0');
            continue;
        }
        // A separator with no digits before it: an empty text, a leading separator or two in a
        // row.
        if (digitos == 0)
            return false;
        // What may follow each part: '/' after day and month, ' ' after the year, ':' in the time.
        const char esperado = i == largo ? 0 : (n < 2 ? '/' : n == 2 ? ' ' : n < 5 ? ':' : 0);
        if (i < largo && c.unicode() != static_cast<char16_t>(esperado))
            return false;
        ++n;
        digitos = 0;
    }
    // Either the date alone or the complete time; the parts not given stay 0, so a bare date means
    // midnight.
    if (n != 3 && n != 6)
        return false;
    const QDate d(partes[2], partes[1], partes[0]);
    const QTime h(partes[3], partes[4], partes[5]);
    // Years below 1000 are refused, so "5/3/24" is not taken as the year 24.
    if (!d.isValid() || !h.isValid() || partes[2] < 1000)
        return false;
    valor = FechaHora(d, h);
    return true;
}

// Qt reports the size of a text column in bytes of the connection's character
// set; the columns take their size in characters, as the schema declares them.
void importar_TamanosEnCaracteres(TConjuntoMemoria& tabla)
{
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select trim(rf.rdb$field_name), f.rdb$character_length\n"
                                              "from rdb$relation_fields rf\n"
                                              "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source\n"
                                              "where rf.rdb$relation_name = 'HCAPS' and f.rdb$character_length is not null"));
        while (Siguiente(q)) {
            // The system tables hold names in upper case and padded, hence the trim in the query
            // and the lower case here. Columns the memory table lacks are skipped, and numeric or
            // date fields keep their size.
            const int i = tabla.indiceCampo(q.value(0).toString().toLower());
            if (i >= 0 && tabla.campos[i].tipo.id() == QMetaType::QString)
                tabla.campos[i].tamano = q.value(1).toInt();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarFicheroCapturas:\r") + QString::fromUtf8(e.what()));
    }
}

// Name for a new reader when the row brings none: reader 7 becomes "Lector 7".
QString importar_Nombre(const QString& nombre, qint32 reader)
{
    return nombre.isEmpty() ? QStringLiteral("Lector") + QStringLiteral(" ") + QString::number(reader) : nombre;
}
}  // namespace

// Splits a line at blanks and control characters, so a value with spaces must be in quotes; inside
// them a doubled quote stands for one. The text "a b" in quotes is one field, without them two. A
// quote left open takes the rest of the line.
QStringList DividirLineaCapturas(QString linea, bool datos)
{
    if (datos) {
        // Runs of separators count as one below, so an empty field between two tabs gets a pair of
        // quotes to hold its place; otherwise the later values would move one column to the left.
        // Three tabs in a row need a second pass, because a replacement does not look again at the
        // tab it has just written.
        while (linea.contains(QLatin1String("\t\t")))
            linea.replace(QLatin1String("\t\t"), QLatin1String("\t\"\"\t"));
    }
    QStringList campos;
    const int n = int(linea.size());
    int i = 0;
    while (i < n) {
        const QChar c = linea.at(i);
        if (c.unicode() <= ' ') {
            ++i;
            continue;
        }
        QString campo;
        if (c == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (linea.at(i) == QLatin1Char('"')) {
                    // A doubled quote inside the field: one is kept and both are skipped. A single
                    // one closes the field below.
                    if (i + 1 < n && linea.at(i + 1) == QLatin1Char('"')) {
                        campo += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                campo += linea.at(i++);
            }
        } else {
            const int inicio = i;
            while (i < n && linea.at(i).unicode() > ' ')
                ++i;
            campo = linea.mid(inicio, i - inicio);
        }
        campos << campo;
    }
    return campos;
}

// Converts one field to its column's type and returns false when it does not fit. Empty text gives
// a null value and true: whether null is allowed is decided by the caller, through requerido.
bool ValorParaColumna(const QString& texto, const DefinicionCampo& campo, QVariant& valor)
{
    valor = QVariant();
    if (texto.isEmpty())
        return true;
    bool ok = false;
    switch (campo.tipo.id()) {
    case QMetaType::Int:
    case QMetaType::Short: {
        // Parsed in 64 bits and then compared with the column's range, so "70000" is refused for a
        // SMALLINT instead of wrapping around. A number too long for 64 bits clears ok and is
        // refused too.
        const qlonglong v = texto.trimmed().toLongLong(&ok);
        // Firebird's SMALLINT comes with a size of 2 bytes.
        const bool corto = campo.tipo.id() == QMetaType::Short || campo.tamano == 2;
        const qlonglong minimo = corto ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
        const qlonglong maximo = corto ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
        if (!ok || v < minimo || v > maximo)
            return false;
        valor = int(v);
        return true;
    }
    case QMetaType::LongLong: {
        const qlonglong v = texto.trimmed().toLongLong(&ok);
        if (!ok)
            return false;
        valor = v;
        return true;
    }
    case QMetaType::Double: {
        const double v = QString(texto.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            return false;
        valor = v;
        return true;
    }
    case QMetaType::QDateTime: {
        QDateTime fh;
        if (!importar_FechaHora(texto.trimmed(), fh))
            return false;
        valor = fh;
        return true;
    }
    case QMetaType::QDate: {
        QDateTime fh;
        if (!importar_FechaHora(texto.trimmed(), fh))
            return false;
        // A time, if given, must be valid although it is dropped.
        valor = fh.date();
        return true;
    }
    // Text is kept untrimmed. A size of 0 or less means no limit.
    default:
        // Text: within the column's size (in characters).
        if (campo.tamano > 0 && texto.size() > campo.tamano)
            return false;
        valor = texto;
        return true;
    }
}

// Fills tabla from the file: the first line that is not blank is the header, the others are data.
// Returns true when there was at least one data line and no exception, even if all of them were
// left out, so the caller must still look at tabla.filas. A header alone gives false. An empty
// file returns before rechazadasFuera is written; later returns fill it.
bool CargarFicheroCapturas(const QString& fichero, TConjuntoMemoria& tabla, const std::function<void(int, int)>& progreso,
                           QList<LineaRechazada>* rechazadasFuera)
{
    QFile f(fichero);
    QByteArray contenido;
    // A file that cannot be opened leaves contenido empty and ends in the same message as an empty
    // one.
    if (f.open(QIODevice::ReadOnly))
        contenido = f.readAll();
    f.close();
    QList<QByteArray> lineas = contenido.split('\n');
    // A final line break yields one empty piece after it, which is not a line. An empty file is
    // reduced to n = 0 this way.
    if (!lineas.isEmpty() && lineas.last().isEmpty())
        lineas.removeLast();
    const int n = int(lineas.size());
    if (n == 0) {
        MostrarMensaje(fichero + QStringLiteral("\r\n") + QStringLiteral("está vacío."), 3, 0);
        return false;
    }
    if (progreso)
        progreso(0, n);
    // The sizes must be in place before any value is converted, because ValorParaColumna checks
    // text against them.
    importar_TamanosEnCaracteres(tabla);
    if (!tabla.activo())
        tabla.crear();
    QList<LineaRechazada> rechazadas;
    QList<int> mapa;   // column of the table for each header field, -1 when none
    int j = 0, errores = 0;
    bool cabeceraValida = true;
    for (int numero = 0; numero < n && cabeceraValida; ++numero) {
        QByteArray bytes = lineas[numero];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString linea = importar_Decodificar(bytes);
        if (linea.trimmed().isEmpty())
            continue;
        ++j;
        if (j == 1) {
            // Split without filling empty places: the header must have as many names as the table
            // has columns.
            const QStringList cabecera = DividirLineaCapturas(linea, false);
            if (cabecera.size() != tabla.campos.size()) {
                MostrarMensaje(fichero + QStringLiteral("\r") + importar_TextoNoValido(), 3, 0);
                cabeceraValida = false;
                break;
            }
            for (const DefinicionCampo& c : tabla.campos) {
                if (!cabecera.contains(c.nombre, Qt::CaseInsensitive)) {
                    AlertaProgramacion(QStringLiteral("No se encuentra campo \"") + c.nombre + QStringLiteral("\""));
                    MostrarMensaje(fichero + QStringLiteral("\r") + importar_TextoNoValido(), 3, 0);
                    break;
                }
            }
            // Values are placed by name, so the file's columns may come in another order than the
            // table's: mapa[0] is the table column of the first name in the header.
            for (const QString& nombre : cabecera)
                mapa << tabla.indiceCampo(nombre);
            continue;
        }
        try {
            const QStringList campos = DividirLineaCapturas(linea, true);
            // Begins with null in each column; fields missing at the end of a line stay null and
            // meet the check of required columns below.
            QVariantList fila(tabla.campos.size());
            bool valida = true;
            for (int i = 0; i < campos.size() && i < mapa.size(); ++i) {
                const int col = mapa[i];
                if (col < 0)
                    continue;
                QVariant v;
                // The line is given up, but its other fields are still checked, so one warning
                // names each bad value and a line may appear in it more than once.
                if (!ValorParaColumna(campos[i], tabla.campos[col], v)) {
                    rechazadas.append({numero + 1, tabla.campos[col].nombre, campos[i]});
                    valida = false;
                    continue;
                }
                fila[col] = v;
            }
            // Catches the nulls that ValorParaColumna let through. The entry carries an empty
            // value, which the warning shows as "sin valor".
            for (int c = 0; valida && c < tabla.campos.size(); ++c) {
                if (tabla.campos[c].requerido && fila[c].isNull()) {
                    rechazadas.append({numero + 1, tabla.campos[c].nombre, QString()});
                    valida = false;
                }
            }
            if (valida)
                tabla.filas.append(fila);
        } catch (...) {
            // An exception ends the load, unlike a bad value; the rows added before it stay in
            // tabla although the result is false.
            ++errores;
            break;
        }
        if (progreso)
            progreso(numero + 1, n);
    }
    if (progreso)
        progreso(n, n);
    if (!rechazadas.isEmpty()) {
        QString texto = QStringLiteral("Las siguientes líneas del fichero no se han importado por contener valores no válidos:");
        for (int i = 0; i < rechazadas.size() && i < kRechazosMostrados; ++i) {
            const LineaRechazada& r = rechazadas[i];
            texto += QStringLiteral("\r") + QStringLiteral("Línea %1, campo %2: ").arg(r.linea).arg(r.columna.toUpper())
                + (r.valor.isEmpty() ? QStringLiteral("sin valor") : QStringLiteral("\"") + r.valor + QStringLiteral("\""));
        }
        if (rechazadas.size() > kRechazosMostrados)
            texto += QStringLiteral("\r") + QStringLiteral("... (%1 líneas en total)").arg(rechazadas.size());
        MostrarMensaje(texto, 1, 0);
    }
    if (rechazadasFuera)
        *rechazadasFuera = rechazadas;
    if (!cabeceraValida)
        return false;
    if (j > 1) {
        if (errores == 0)
            return true;
        MostrarMensaje(QStringLiteral("Error en la importación de datos."), 1, 0);
        return false;
    }
    return false;
}

// Writes the rows under session capid and adds the names of newly registered readers to
// altaLectores, without clearing it. False means that some rows were not stored; the rest are
// committed all the same. A failed prepare is thrown to the caller.
bool ImportarRegistros(const TConjuntoMemoria& tabla, qint64 capid, int pagina, QString& altaLectores,
                               const AvisosImportacion& avisos)
{
    bool resultado = true;
    QSqlDatabase db = ConexionPrincipal();
    // One the shared helpers hold is their owner's to end.
    if (!TransaccionAbierta(db))
        db.commit();
    // Each block of rows in a transaction of its own: whatever fails on the
    // way undoes the open block before the caller goes on (it closes the
    // session in a transaction of its own next).
    std::optional<Transaccion> bloque;
    bloque.emplace(db);
    const int total = int(tabla.filas.size());
    if (avisos.progreso)
        avisos.progreso(0, total);
    // Columns are looked up once by name; one the table lacks gives -1, which the next lambda
    // turns into a null value.
    const auto col = [&tabla](const char* nombre) { return tabla.indiceCampo(QLatin1String(nombre)); };
    const int cSeries = col("series"), cReader = col("reader"), cDatetime = col("datetime"), cRorder = col("rorder"), cUtc = col("utc"),
              cLocal = col("localdatetime"), cButton = col("button"), cNombre = col("readername");
    const auto valor = [](const QVariantList& fila, int c) { return c >= 0 && c < fila.size() ? fila[c] : QVariant(); };
    // With no MATCHING clause Firebird compares the primary key, so a row whose key is already
    // there is overwritten instead of failing as a duplicate.
    const QString sql = QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, readername, man"
                                       ", rcs) values (?, ?, ?, ?, ?, ?, ?, ?, ?, 'F', ?)");
    // Qt's Firebird driver ties a prepared statement to the transaction it was
    // prepared in: the statements are prepared again after every commit.
    QSqlQuery q(db), existe(db), alta(db);
    // Stops at the first statement that fails and throws its error; the exception leaves the
    // function and the open block is undone.
    const auto preparar = [&] {
        if (!q.prepare(sql) || !existe.prepare(QStringLiteral("select count(*) from readers where series = ? and code = ?"))
            || !alta.prepare(QStringLiteral("insert into readers (series, code, name, type) values (?, ?, ?, ?)")))
            throw ErrorBaseDatos(
                TextoErrorSQL(q.lastError().isValid() ? q.lastError() : existe.lastError().isValid() ? existe.lastError() : alta.lastError()));
    };
    preparar();
    // The page decides the type of readers registered on the way; any other page gives a typed
    // null, stored as NULL.
    const QVariant tipo = pagina == PaginaLiahren ? QVariant(QStringLiteral("LIAH"))
        : pagina == PaginaAnviz                    ? QVariant(QStringLiteral("ANVI"))
                                                   : QVariant(QMetaType(QMetaType::QString));
    QString anterior;
    int fila = 0;
    for (const QVariantList& r : tabla.filas) {
        const QString series = valor(r, cSeries).toString();
        const qint32 reader = valor(r, cReader).toInt();
        const QVariant datetime = valor(r, cDatetime);
        const qint64 button = valor(r, cButton).toLongLong();
        const QString nombre = valor(r, cNombre).toString();
        // Columns that may be empty are bound as they came, so a missing button is stored as NULL,
        // while the check value in the last place is computed with 0 for it.
        q.bindValue(0, capid);
        q.bindValue(1, series);
        q.bindValue(2, reader);
        q.bindValue(3, datetime);
        q.bindValue(4, valor(r, cRorder));
        q.bindValue(5, valor(r, cUtc));
        q.bindValue(6, valor(r, cLocal));
        q.bindValue(7, valor(r, cButton));
        q.bindValue(8, valor(r, cNombre));
        q.bindValue(9, int(CalcularRCS(series, reader, button, datetime.toDateTime())));
        // A refused row marks the result as failed and the loop goes on with the next; what the
        // block has already written is still committed.
        if (!q.exec()) {
            AlertaProgramacion(QStringLiteral("Error en BImportarClick:\r\r") + TextoErrorSQL(q.lastError()) + QStringLiteral("\r\r") + sql);
            resultado = false;
        } else if (q.numRowsAffected() != 1) {
            resultado = false;
        }
        const QString clave = series + QLatin1Char('#') + QString::number(reader);
        // The reader is looked up when it differs from the one of the row before, with keys such
        // as "ABCD#7". Rows that alternate between readers repeat the query, but a reader added
        // earlier is then found and not added again.
        if (clave != anterior) {
            anterior = clave;
            existe.bindValue(0, series);
            existe.bindValue(1, reader);
            if (existe.exec() && Siguiente(existe) && existe.value(0).toInt() == 0) {
                const QString nombreLector = importar_Nombre(nombre, reader);
                alta.bindValue(0, series);
                alta.bindValue(1, reader);
                alta.bindValue(2, nombreLector);
                alta.bindValue(3, tipo);
                // The name is listed once the insert has worked. A failure here raises the alert
                // but does not change the result, since the capture itself is stored.
                if (alta.exec())
                    altaLectores += QStringLiteral("\r\n") + nombreLector;
                else
                    AlertaProgramacion(QStringLiteral("Error en BImportarClick:\r\r") + TextoErrorSQL(alta.lastError()));
            }
            // Closes the cursor of the count before the statement is run again or the block is
            // committed.
            existe.finish();
        }
        ++fila;
        // With 1200 rows it commits at 500 and 1000, showing 41% and 83%, and the last 200 are
        // committed after the loop.
        if (fila % kFilasPorTransaccionImportacion == 0) {
            bloque->confirmar();
            // The finished block is destroyed before the next begins, and the statements are
            // prepared after it so that they belong to the new transaction.
            bloque.reset();
            bloque.emplace(db);
            preparar();
            if (avisos.progreso)
                avisos.progreso(fila, total);
            if (avisos.estado)
                avisos.estado(QStringLiteral("Importando información ...") + QStringLiteral(" (") + QString::number(fila * 100 / qMax(1, total))
                              + QStringLiteral("%)"));
        }
    }
    q.finish();
    // Commits the rows after the last full block; when the total is a multiple of 500 this block
    // holds no rows.
    bloque->confirmar();
    if (resultado) {
        if (avisos.progreso)
            avisos.progreso(total, total);
        if (avisos.estado)
            avisos.estado(QStringLiteral("Importando información ...") + QStringLiteral(" (100%)"));
    } else {
        MostrarMensaje(QStringLiteral("Some record were not inserted or updated."), 1, 0);
    }
    return resultado;
}

// ---------------------------------------------------------------------------

TFormImportarCapturas::TFormImportarCapturas(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImportarCapturas"));
    setWindowTitle(QStringLiteral("Importar capturas"));
    auto* principal = new QVBoxLayout(this);
    Tab_formato = new QTabWidget(this);
    Tab_formato->setObjectName(QStringLiteral("Tab_formato"));
    principal->addWidget(Tab_formato, 1);

    Tab_korvanel = new QWidget;
    Tab_korvanel->setObjectName(QStringLiteral("Tab_korvanel"));
    auto* vk = new QVBoxLayout(Tab_korvanel);
    auto* texto = new QLabel(QStringLiteral("Especifique el archivo origen de los datos a importar.\r\nDebe tratarse de un archivo exportado en formato \"Korvanel\".")
                                 .replace(QLatin1String("\r\n"), QLatin1String("\n")),
                             Tab_korvanel);
    texto->setObjectName(QStringLiteral("Label_texto"));
    vk->addWidget(texto);
    auto* hf = new QHBoxLayout;
    fichero = new QLineEdit(Tab_korvanel);
    fichero->setObjectName(QStringLiteral("fichero"));
    BBuscarFichero = new QPushButton(QStringLiteral("..."), Tab_korvanel);
    BBuscarFichero->setObjectName(QStringLiteral("BBuscarFichero"));
    hf->addWidget(fichero, 1);
    hf->addWidget(BBuscarFichero);
    vk->addLayout(hf);
    auto* hb = new QHBoxLayout;
    BImportar = new QPushButton(QStringLiteral("Comprobar"), Tab_korvanel);
    BImportar->setObjectName(QStringLiteral("BImportar"));
    BVer = new QPushButton(QStringLiteral("Ver registros"), Tab_korvanel);
    BVer->setObjectName(QStringLiteral("BVer"));
    BAceptar = new QPushButton(QStringLiteral("Aceptar registros"), Tab_korvanel);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    for (QPushButton* b : {BImportar, BVer, BAceptar})
        hb->addWidget(b);
    hb->addStretch();
    vk->addLayout(hb);
    ProgressBar = new QProgressBar(Tab_korvanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    vk->addWidget(ProgressBar);
    label_status = new QLabel(Tab_korvanel);
    label_status->setObjectName(QStringLiteral("label_status"));
    vk->addWidget(label_status);
    vk->addStretch();
    Tab_formato->addTab(Tab_korvanel, QStringLiteral("Datos Korvanel"));

    Tab_Liahren = new QWidget;
    Tab_Liahren->setObjectName(QStringLiteral("Tab_Liahren"));
    auto* vl = new QVBoxLayout(Tab_Liahren);
    BLiahren = new QPushButton(QStringLiteral("Importar ficheros Liahren"), Tab_Liahren);
    BLiahren->setObjectName(QStringLiteral("BLiahren"));
    vl->addWidget(BLiahren);
    vl->addStretch();
    Tab_formato->addTab(Tab_Liahren, QStringLiteral("Datos Liahren"));

    Tab_Anviz = new QWidget;
    Tab_Anviz->setObjectName(QStringLiteral("Tab_Anviz"));
    auto* va = new QVBoxLayout(Tab_Anviz);
    BAnviz = new QPushButton(QStringLiteral("Importar datos Anviz"), Tab_Anviz);
    BAnviz->setObjectName(QStringLiteral("BAnviz"));
    va->addWidget(BAnviz);
    va->addStretch();
    Tab_formato->addTab(Tab_Anviz, QStringLiteral("Datos Anviz"));

    auto* hs = new QHBoxLayout;
    hs->addStretch();
    boton_salir = new QPushButton(QStringLiteral("Salir"), this);
    boton_salir->setObjectName(QStringLiteral("boton_salir"));
    hs->addWidget(boton_salir);
    principal->addLayout(hs);
    // QDialog lets the Enter key press an auto-default button; with this off, Enter in the file
    // name field starts nothing.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // Enabled by BImportarClick once a check has left rows in tabla.
    BVer->setEnabled(false);
    BAceptar->setEnabled(false);

    connect(BBuscarFichero, &QPushButton::clicked, this, [this] { BBuscarFicheroClick(); });
    connect(BImportar, &QPushButton::clicked, this, [this] { BImportarClick(); });
    connect(BVer, &QPushButton::clicked, this, [this] { BVerClick(); });
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    // The global is read at the moment of the click, so an importer assigned after the form was
    // built is still used.
    connect(BLiahren, &QPushButton::clicked, this, [this] { importadorExterno(importar_capturas_liahren); });
    connect(BAnviz, &QPushButton::clicked, this, [this] { importadorExterno(importar_capturas_anviz); });
    connect(boton_salir, &QPushButton::clicked, this, &QDialog::reject);

    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a saved position the window keeps its default one.
    if (ini.existeClave(kSeccionImportar, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionImportar);
    ultimoFichero_ = ini.leer(kSeccionImportar, QStringLiteral("ultimo_fichero"));
}

void TFormImportarCapturas::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    label_status->clear();
}

// Accept and reject both end here, so the position and the last file are saved whichever way the
// form closes. The settings are loaded anew because the constructor's copy may be out of date by
// now.
void TFormImportarCapturas::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionImportar);
    ini.escribir(kSeccionImportar, QStringLiteral("ultimo_fichero"), ultimoFichero_);
    ini.guardar();
    QDialog::done(r);
}

void TFormImportarCapturas::BBuscarFicheroClick()
{
    // Begins in the folder of the last file chosen, else in the configured export folder, else in
    // Export under the application's folder.
    const QString carpeta = !ultimoFichero_.isEmpty() ? QFileInfo(ultimoFichero_).absolutePath()
        : !dir_export.isEmpty()                      ? dir_export
                                                     : dir_aplicacion + QStringLiteral("Export/");
    QString f;
    DialogoAbrirFichero(this, QStringLiteral("Fichero de origen"), carpeta, f,
                        {{QStringLiteral("Korvanel exported data files"), QStringLiteral("*.ked")}});
    const QFileInfo i(f);
    // f starts empty and is judged by itself: unless it names an existing file, the field and the
    // last file stay as they were. The extension may be in either case, so "DATOS.KED" passes.
    if (i.isFile() && i.suffix().toLower() == QLatin1String("ked")) {
        fichero->setText(f);
        ultimoFichero_ = f;
    }
}

// Checks the chosen file and loads it into tabla; nothing is written to the database here. After a
// failure the view and accept buttons stay disabled, even if an earlier check had enabled them.
void TFormImportarCapturas::BImportarClick()
{
    if (instalacion.PortNum == 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    const QString f = fichero->text().trimmed();
    if (f.isEmpty() || !QFileInfo(f).isFile()) {
        MostrarMensaje(QStringLiteral("Debe especificar el fichero de origen."), 3, 0);
        return;
    }
    // The progress callback processes events, so a click during the load would otherwise start a
    // second one on the same tabla.
    for (QPushButton* b : {BImportar, BVer, BAceptar})
        b->setEnabled(false);
    ProgressBar->setValue(0);
    label_status->setText(QStringLiteral("Importando información ..."));
    bool ok = false;
    try {
        // The loader compares the header with tabla.campos, so the columns must be defined before
        // it is called.
        PrepararDataSetLecturas(tabla);
        ok = CargarFicheroCapturas(
            f, tabla,
            [this](int posicion, int maximo) {
                // A maximum of 0 would turn the bar into a busy indicator, hence at least 1.
                // Events are processed on multiples of 100, to keep the window alive at little
                // cost.
                ProgressBar->setMaximum(qMax(1, maximo));
                ProgressBar->setValue(posicion);
                if (posicion % 100 == 0)
                    QApplication::processEvents();
            },
            &rechazadas_);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImportarClick:\r") + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (!ok) {
        ProgressBar->setValue(0);
        label_status->clear();
    } else if (!tabla.filas.isEmpty()) {
        label_status->setText(QStringLiteral("Datos importados correctamente"));
        BVer->setEnabled(true);
        BAceptar->setEnabled(true);
    } else {
        MostrarMensaje(QStringLiteral("No hay datos en el fichero"), 1, 0);
        label_status->setText(QStringLiteral("No hay datos en el fichero"));
    }
    BImportar->setEnabled(true);
}

// Copies the rows into a model for the viewer. The model is declared before the dialog and so
// outlives it; it owns the items created here.
void TFormImportarCapturas::BVerClick()
{
    QStandardItemModel modelo(int(tabla.filas.size()), int(tabla.campos.size()));
    for (int c = 0; c < tabla.campos.size(); ++c)
        modelo.setHeaderData(c, Qt::Horizontal, tabla.campos[c].nombre.toUpper());
    for (int r = 0; r < tabla.filas.size(); ++r) {
        const QVariantList& fila = tabla.filas[r];
        for (int c = 0; c < fila.size(); ++c) {
            const QVariant& v = fila[c];
            modelo.setItem(r, c, new QStandardItem(v.metaType().id() == QMetaType::QDateTime
                                                       ? v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                                       : v.toString()));
        }
    }
    TFormVerRegistros f(this);
    f.setDs(&modelo);
    ServicioDialogos::actual().ejecutar(f);
}

// Runs an outside importer on this form and closes the form with the value it returns. With none
// assigned, the form stays open after the message.
void TFormImportarCapturas::importadorExterno(const ImportadorExterno& importador)
{
    if (!importador) {
        MostrarMensaje(QStringLiteral("Este importador todavía no está disponible."), 0, 0);
        return;
    }
    done(importador(*this));
}
