#include "korgestor/services/ficheros_intercambio.h"

#include "platform/ansi.h"
#include "shared/conjuntos_datos.h"
#include "shared/exportar_texto.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTime>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace gestor {

namespace {

const QString kConsejoVersionIntercambio = QStringLiteral("Asegúrese de que en la delegación están usando la misma\r"
                                                          "versión del sistema que usted.");

QString TextoNoImportable(const QString& fichero, const QString& motivo)
{
    return QStringLiteral("%1\rno es un fichero importable.").arg(QFileInfo(fichero).fileName()) + QStringLiteral("\r") + motivo
           + QStringLiteral("\r\r") + kConsejoVersionIntercambio;
}

bool SoloCifras(const QString& t, std::initializer_list<int> posiciones)
{
    return std::all_of(posiciones.begin(), posiciones.end(), [&t](int i) { return t[i].isDigit() && t[i].unicode() < 0x80; });
}

int Cifras(const QString& t, int desde, int n)
{
    int v = 0;
    for (int i = desde; i < desde + n; ++i)
        v = v * 10 + (t[i].unicode() - '0');
    return v;
}

// The text of an item as a value of the field's type, in the fixed forms the
// writer uses (TextoVisible). `ok` false when the text does not convert.
QVariant ValorIntercambio(const QString& texto, QMetaType tipo, bool& ok)
{
    ok = true;
    const QString t = texto.trimmed();
    switch (tipo.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt: {
        const int v = t.toInt(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: {
        const qlonglong v = t.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        QString d = t;
        d.replace(QLatin1Char(','), QLatin1Char('.'));
        const double v = d.toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::QDate: {
        // The writer's own form, read by position; anything else by Qt.
        if (t.size() == 10 && t[2] == QLatin1Char('/') && t[5] == QLatin1Char('/') && SoloCifras(t, {0, 1, 3, 4, 6, 7, 8, 9})) {
            const QDate f(Cifras(t, 6, 4), Cifras(t, 3, 2), Cifras(t, 0, 2));
            ok = f.isValid();
            return ok ? QVariant(f) : QVariant();
        }
        const QDate f = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        ok = f.isValid();
        return ok ? QVariant(f) : QVariant();
    }
    case QMetaType::QTime: {
        if (t.size() == 8 && t[2] == QLatin1Char(':') && t[5] == QLatin1Char(':') && SoloCifras(t, {0, 1, 3, 4, 6, 7})) {
            const QTime h(Cifras(t, 0, 2), Cifras(t, 3, 2), Cifras(t, 6, 2));
            ok = h.isValid();
            return ok ? QVariant(h) : QVariant();
        }
        QTime h = QTime::fromString(t, QStringLiteral("hh:mm:ss"));
        if (!h.isValid())
            h = QTime::fromString(t, QStringLiteral("hh:mm"));
        ok = h.isValid();
        return ok ? QVariant(h) : QVariant();
    }
    case QMetaType::QDateTime: {
        QDateTime fh = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        if (!fh.isValid()) {
            const QDate f = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
            if (f.isValid())
                fh = QDateTime(f, QTime(0, 0));
        }
        ok = fh.isValid();
        return ok ? QVariant(fh) : QVariant();
    }
    default:
        return texto;
    }
}

struct ZipCerrarIntercambio {
    void operator()(zip_t* z) const
    {
        if (z)
            zip_discard(z);
    }
};

struct ZipFicheroCerrarIntercambio {
    void operator()(zip_file_t* f) const
    {
        if (f)
            zip_fclose(f);
    }
};

bool ErrorZipIntercambio(const QString& primeraLinea, const QString& motivo, int codigo)
{
    MostrarMensaje(primeraLinea + QStringLiteral("\r") + QStringLiteral("Motivo: ") + motivo + QStringLiteral(" (code: %1).").arg(codigo), 3,
                   0);
    return false;
}

}  // namespace

int ContarLineasIntercambio(const QString& fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    char ultimo = '\n';
    char bloque[1024];
    qint64 leidos;
    bool datos = false;
    while ((leidos = f.read(bloque, sizeof bloque)) > 0) {
        datos = true;
        n += int(std::count(bloque, bloque + leidos, '\n'));
        ultimo = bloque[leidos - 1];
    }
    if (!datos)
        return 0;
    return ultimo == '\n' ? n : n + 1;
}

void GrabarFicheroIntercambio(LectorConjunto& conjunto, const QString& fichero, QChar separador)
{
    OpcionesFicheroTexto o;
    o.ansi = true;
    o.quitarComillas = true;
    o.saltosComoBlancos = true;
    GrabarFicheroTexto(conjunto, fichero, separador, o);
}

void GrabarFicheroIntercambio(TConjuntoDatos& conjunto, const QString& fichero, QChar separador)
{
    LectorConjuntoDatos l(conjunto);
    GrabarFicheroIntercambio(l, fichero, separador);
}

QStringList DividirLineaIntercambio(QString linea, QChar separador)
{
    if (separador == QLatin1Char('\t')) {
        const QString doble = QStringLiteral("\t\t");
        while (linea.contains(doble))
            linea.replace(doble, QStringLiteral("\t\"\"\t"));
    }
    QStringList r;
    const int n = int(linea.size());
    int i = 0;
    const auto saltarBlancos = [&] {
        while (i < n && (linea[i] <= QLatin1Char(' ') || linea[i] == separador))
            ++i;
    };
    while (i < n && linea[i] <= QLatin1Char(' '))
        ++i;
    const QChar comilla = QLatin1Char('"');
    while (i < n) {
        QString item;
        if (linea[i] == comilla) {
            ++i;
            // Runs between doubled quotes are copied whole.
            while (i < n) {
                const qsizetype fin = linea.indexOf(comilla, i);
                if (fin < 0) {
                    item += QStringView(linea).mid(i);
                    i = n;
                    break;
                }
                item += QStringView(linea).mid(i, fin - i);
                if (fin + 1 < n && linea[fin + 1] == comilla) {
                    item += comilla;
                    i = int(fin) + 2;
                    continue;
                }
                i = int(fin) + 1;
                break;
            }
        } else {
            const int desde = i;
            while (i < n && linea[i] > QLatin1Char(' ') && linea[i] != separador)
                ++i;
            item = linea.mid(desde, i - desde);
        }
        r << item;
        saltarBlancos();
    }
    return r;
}

LectorFicheroIntercambio::LectorFicheroIntercambio(const QString& fichero, const QList<DefinicionCampo>& campos, QChar separador)
    : fichero_(fichero), campos_(campos), separador_(separador), f_(fichero)
{
}

bool LectorFicheroIntercambio::abrir()
{
    if (!f_.open(QIODevice::ReadOnly)) {
        MostrarMensaje(fichero_ + QStringLiteral("\r\n") + (QFileInfo::exists(fichero_) ? f_.errorString() : QStringLiteral("está vacío.")), 3, 0);
        return false;
    }
    if (f_.atEnd()) {
        MostrarMensaje(fichero_ + QStringLiteral("\r\n") + QStringLiteral("está vacío."), 3, 0);
        return false;
    }
    QByteArray bytes = f_.readLine();
    ++leidas_;
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    const QString linea = DesdeAnsi(bytes);
    QString rechazo;
    if (linea.trimmed().isEmpty()) {
        // Without a header the data lines have no column names.
        rechazo = TextoNoImportable(fichero_, QStringLiteral("La primera línea no contiene los nombres de los campos."));
    } else {
        const QStringList columnas = DividirLineaIntercambio(linea, separador_);
        if (columnas.size() < campos_.size()) {
            rechazo = TextoNoImportable(fichero_, QStringLiteral("El número de campos difiere del esperado.")
                                                      + QStringLiteral("\r\rEsperados: %1\rRecibidos: %2").arg(campos_.size()).arg(columnas.size()));
        } else {
            for (const DefinicionCampo& d : campos_) {
                const bool esta = std::any_of(columnas.begin(), columnas.end(),
                                              [&](const QString& col) { return col.compare(d.nombre, Qt::CaseInsensitive) == 0; });
                if (!esta) {
                    rechazo = TextoNoImportable(fichero_, QStringLiteral("No se encuentra el campo \"%1\"").arg(d.nombre));
                    break;
                }
            }
        }
        if (rechazo.isEmpty())
            for (const QString& col : columnas) {
                int k = -1;
                for (int j = 0; j < campos_.size(); ++j)
                    if (campos_[j].nombre.compare(col, Qt::CaseInsensitive) == 0)
                        k = j;
                destino_ << k;
            }
    }
    if (!rechazo.isEmpty()) {
        f_.close();
        MostrarMensaje(rechazo, 3, 0);
        return false;
    }
    return true;
}

QString LectorFicheroIntercambio::texto(const QByteArray& bytes)
{
    // Plain ASCII is the same in every code page; the rest through one
    // decoder kept for the whole file (opening one per line costs more than
    // the line).
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    if (!ansi_)
        ansi_ = std::make_unique<QStringDecoder>("windows-1252", QStringConverter::Flag::Default);
    return ansi_->isValid() ? ansi_->decode(bytes) : DesdeAnsi(bytes);
}

bool LectorFicheroIntercambio::siguiente(QVariantList& fila)
{
    while (f_.isOpen() && !f_.atEnd()) {
        QByteArray bytes = f_.readLine();
        ++leidas_;
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        const QString linea = texto(bytes);
        if (linea.trimmed().isEmpty())
            continue;
        const QStringList items = DividirLineaIntercambio(linea, separador_);
        fila.clear();
        fila.reserve(campos_.size());
        for (const DefinicionCampo& d : campos_)
            fila << QVariant(d.tipo);
        for (int j = 0; j < items.size() && j < destino_.size(); ++j) {
            const int k = destino_[j];
            if (k < 0 || items[j].isEmpty())
                continue;
            bool ok = false;
            const QVariant v = ValorIntercambio(items[j], campos_[k].tipo, ok);
            if (!ok) {
                AlertaProgramacion(QStringLiteral("Error en CargarFicheroTexto:\r") + QStringLiteral("valor no válido para el tipo del campo")
                                   + QStringLiteral("\r\r") + campos_[k].nombre + QStringLiteral(" <= ") + items[j]);
                continue;
            }
            fila[k] = v;
        }
        bool valida = true;
        for (int k = 0; k < campos_.size(); ++k)
            if (campos_[k].requerido && fila[k].isNull())
                valida = false;
        if (valida)
            return true;
    }
    return false;
}

bool CargarFicheroTexto(const QString& fichero, TConjuntoMemoria& c, QProgressBar* barra, QChar separador)
{
    c.crear();
    const int total = ContarLineasIntercambio(fichero);
    if (total == 0) {
        MostrarMensaje(fichero + QStringLiteral("\r\n") + QStringLiteral("está vacío."), 3, 0);
        return false;
    }
    LectorFicheroIntercambio lector(fichero, c.campos, separador);
    if (!lector.abrir())
        return false;
    if (barra) {
        barra->setMaximum(total);
        barra->setValue(0);
        barra->show();
    }
    struct OcultarBarra {
        QProgressBar* b;
        ~OcultarBarra()
        {
            if (b)
                b->hide();
        }
    } ocultar{barra};
    QVariantList fila;
    while (lector.siguiente(fila)) {
        c.filas << fila;
        if (barra && c.filas.size() % 256 == 0) {
            barra->setValue(qMin(lector.lineasLeidas(), total));
            QCoreApplication::processEvents();
        }
    }
    return lector.lineasLeidas() >= total;
}

bool ComprimirFicheros(const QString& raiz, const QStringList& ficheros, const QString& zip)
{
    const QString carpetaZip = QFileInfo(zip).absolutePath();
    QDir().mkpath(carpetaZip);
    if (!QFileInfo(carpetaZip).isDir())
        return false;
    const QString primera = QStringLiteral("No se ha podido crear el fichero comprimido.");
    int err = 0;
    std::unique_ptr<zip_t, ZipCerrarIntercambio> z(zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return ErrorZipIntercambio(primera, motivo, err);
    }
    const QDir base(raiz);
    for (const QString& nombre : ficheros) {
        const QString ruta = base.absoluteFilePath(nombre);
        zip_source_t* fuente = zip_source_file(z.get(), QFile::encodeName(ruta).constData(), 0, -1);
        if (!fuente || zip_file_add(z.get(), nombre.toUtf8().constData(), fuente, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            if (fuente)
                zip_source_free(fuente);
            zip_error_t* e = zip_get_error(z.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)) + QStringLiteral(": ") + nombre,
                                       zip_error_code_zip(e));
        }
    }
    zip_t* crudo = z.release();
    if (zip_close(crudo) != 0) {
        zip_error_t* e = zip_get_error(crudo);
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(e));
        const int codigo = zip_error_code_zip(e);
        zip_discard(crudo);
        QFile::remove(zip);
        return ErrorZipIntercambio(primera, motivo, codigo);
    }
    return true;
}

bool DescomprimirFichero(const QString& zip, const QString& destino, const QStringList& miembros, qint64 limite)
{
    if (!QFileInfo(zip).isFile())
        return false;
    QDir().mkpath(destino);
    if (!QFileInfo(destino).isDir())
        return false;
    const QString primera = QStringLiteral("No se ha podido descomprimir el fichero.");
    int err = 0;
    std::unique_ptr<zip_t, ZipCerrarIntercambio> z(zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &err));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return ErrorZipIntercambio(primera, motivo, err);
    }
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* crudo = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!crudo)
            continue;
        const QString nombre = QString::fromUtf8(crudo);
        if (!miembros.contains(nombre))
            continue;   // folders, other files, "../" and absolute names
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limite))
            return ErrorZipIntercambio(primera, QStringLiteral("%1 excede el tamaño permitido").arg(nombre), ZIP_ER_INCONS);
        std::unique_ptr<zip_file_t, ZipFicheroCerrarIntercambio> zf(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
        if (!zf) {
            zip_error_t* e = zip_get_error(z.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)), zip_error_code_zip(e));
        }
        QSaveFile salida(QDir(destino).filePath(nombre));
        if (!salida.open(QIODevice::WriteOnly))
            return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
        char bloque[65536];
        qint64 total = 0;
        zip_int64_t leidos;
        while ((leidos = zip_fread(zf.get(), bloque, sizeof bloque)) > 0) {
            total += leidos;
            // The stored size may lie: the bytes actually read decide.
            if (total > limite) {
                salida.cancelWriting();
                return ErrorZipIntercambio(primera, QStringLiteral("%1 excede el tamaño permitido").arg(nombre), ZIP_ER_INCONS);
            }
            if (salida.write(bloque, leidos) != leidos) {
                salida.cancelWriting();
                return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
            }
        }
        if (leidos < 0) {
            salida.cancelWriting();
            zip_error_t* e = zip_file_get_error(zf.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)), zip_error_code_zip(e));
        }
        if (!salida.commit())
            return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
    }
    return true;
}

}  // namespace gestor
