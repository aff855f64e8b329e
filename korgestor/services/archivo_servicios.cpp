/*
 * Names, recognises and unpacks the zip archives that carry a delegation's services. The member
 * constants, the required list and the table of limits together decide what an archive may
 * contain. Extraction first goes through the directory of the zip, picking known members and
 * refusing bad archives, and writes files only after that. While writing, it counts the real bytes
 * and lines against the same limits. Each refusal shows its message before returning false, so a
 * caller need not show another.
 */
#include "korgestor/services/archivo_servicios.h"

#include "shared/mensajes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace gestor {

QStringList MiembrosArchivoServicios(bool brenvia)
{
    QStringList l = MiembrosObligatoriosArchivo();
    if (brenvia)
        l << kMiembroPuntosCliente << kMiembroRondasCliente;
    return l;
}

QStringList MiembrosObligatoriosArchivo()
{
    return {kMiembroServicios, kMiembroTelefonos, kMiembroPuntos, kMiembroTiposDias, kMiembroDias};
}

bool CodigoDelegacionValido(const QString& codigo)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z]{3,10}$"));
    return re.match(codigo).hasMatch();
}

QString NombreArchivoServicios(const QString& carpeta, bool brenvia, const QString& codigo, const QDateTime& momento)
{
    QString c = QDir::fromNativeSeparators(carpeta);
    // An empty folder gets no slash, so the result is then a bare file name. For the folder
    // "C:/exp", the code "mad01" and Brenvia, the path begins "C:/exp/BrenviaQX[MAD01]". The time
    // goes down to the minute, so two exports within one minute share a name.
    if (!c.isEmpty() && !c.endsWith(QLatin1Char('/')))
        c += QLatin1Char('/');
    return c + (brenvia ? QStringLiteral("BrenviaQX") : QStringLiteral("OltamarQX")) + QLatin1Char('[') + codigo.toUpper()
           + QLatin1Char(']') + momento.toString(QStringLiteral("yyyy-MM-dd_HHmm")) + QStringLiteral(".zip");
}

QString CodigoDeArchivoServicios(const QString& ruta)
{
    const QString nombre = QFileInfo(ruta).fileName();
    const qsizetype a = nombre.indexOf(QLatin1Char('['));
    const qsizetype b = nombre.indexOf(QLatin1Char(']'));
    // Rejects a missing bracket and a "]" that comes before the "[". With "[]" the code is empty
    // and fails the length check below.
    if (a < 0 || b <= a)
        return {};
    const QString codigo = nombre.mid(a + 1, b - a - 1).toUpper();
    return CodigoDelegacionValido(codigo) ? codigo : QString();
}

// ExtraerArchivoServicios skips entries that have no row here, so a new member needs its limits in
// this table to be extracted at all.
QList<LimiteMiembroArchivo> LimitesMiembrosArchivo()
{
    constexpr qint64 MB = 1024 * 1024;
    return {{kMiembroServicios, 16 * MB, 10000, QStringLiteral("servicios")},
            {kMiembroTelefonos, 16 * MB, 100000, QStringLiteral("teléfonos")},
            {kMiembroPuntos, 16 * MB, 100000, QStringLiteral("puntos")},
            {kMiembroTiposDias, 1 * MB, 1000, QStringLiteral("tipos de días")},
            {kMiembroDias, 32 * MB, 250000, QStringLiteral("días")},
            {kMiembroPuntosCliente, 8 * MB, 20000, QStringLiteral("puntos de ronda")},
            {kMiembroRondasCliente, 16 * MB, 100000, QStringLiteral("puntos de las rondas")}};
}

LimiteMiembroArchivo LimiteDeMiembroArchivo(const QString& miembro)
{
    for (const LimiteMiembroArchivo& l : LimitesMiembrosArchivo())
        if (l.miembro == miembro)
            return l;
    // The empty member name of this default tells the caller that the entry is not a known one.
    // The comparison above is exact, including case.
    return {};
}

namespace {

struct ZipCerrarArchivo {
    void operator()(zip_t* z) const
    {
        // Discarding closes the archive without writing anything back, which suits one opened for
        // reading.
        if (z)
            zip_discard(z);
    }
};
struct ZipFicheroCerrarArchivo {
    void operator()(zip_file_t* f) const
    {
        if (f)
            zip_fclose(f);
    }
};

const QString kArchivoNoValido = QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío.");

bool RechazarArchivoServicios(const QString& texto)
{
    MostrarMensaje(texto, 3, 0);
    return false;
}

bool RechazarPorTamano(const LimiteMiembroArchivo& l)
{
    return RechazarArchivoServicios(QStringLiteral("El fichero no se puede importar: \"%1\" ocupa más de %2 MB sin comprimir.\r"
                                                   "Una delegación no tiene tantos datos; compruebe que ha elegido el fichero correcto.")
                                        .arg(l.miembro)
                                        .arg(l.bytes / (1024 * 1024)));
}

bool RechazarPorFilas(const LimiteMiembroArchivo& l)
{
    // Spanish grouping shows 100000 as "100.000".
    const QString n = QLocale(QLocale::Spanish, QLocale::Spain).toString(l.filas);
    return RechazarArchivoServicios(QStringLiteral("El fichero no se puede importar: \"%1\" contiene más de %2 %3.\r"
                                                   "Una delegación no tiene tantos datos; compruebe que ha elegido el fichero correcto.")
                                        .arg(l.miembro, n, l.filasQue));
}

}  // namespace

// A refusal during the second loop leaves the members already committed in the folder, so after
// false its contents are not a complete set.
bool ExtraerArchivoServicios(const QString& zip, const QString& carpeta)
{
    if (!QFileInfo(zip).isFile())
        return RechazarArchivoServicios(kArchivoNoValido);
    QDir().mkpath(carpeta);
    int err = 0;
    std::unique_ptr<zip_t, ZipCerrarArchivo> z(zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &err));
    if (!z || !QFileInfo(carpeta).isDir())
        return RechazarArchivoServicios(kArchivoNoValido);

    // The entries to extract: only those whose whole name is a member (no
    // folder part, so "../" or absolute names never match), each once.
    struct Entrada {
        zip_uint64_t indice;
        LimiteMiembroArchivo limite;
    };
    QList<Entrada> entradas;
    QStringList vistos;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* crudo = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!crudo)
            continue;
        const LimiteMiembroArchivo l = LimiteDeMiembroArchivo(QString::fromUtf8(crudo));
        if (l.miembro.isEmpty())
            continue;
        // A repeated name would overwrite the file extracted first, so the whole archive is
        // refused.
        if (vistos.contains(l.miembro))
            return RechazarArchivoServicios(kArchivoNoValido);
        vistos << l.miembro;
        // What the archive says of itself, before a byte is inflated.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0)
            return RechazarArchivoServicios(kArchivoNoValido);
        // The size counts only when the archive states one; without it, the check while inflating
        // is the one that applies.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(l.bytes))
            return RechazarPorTamano(l);
        entradas << Entrada{zip_uint64_t(i), l};
    }
    // Done before any file is written. The two client members are not asked for, since they exist
    // only in one edition.
    for (const QString& m : MiembrosObligatoriosArchivo())
        if (!vistos.contains(m))
            return RechazarArchivoServicios(kArchivoNoValido);

    for (const Entrada& e : entradas) {
        // Declared inside the loop, so each member is closed before the next opens and before the
        // archive itself is closed.
        std::unique_ptr<zip_file_t, ZipFicheroCerrarArchivo> zf(zip_fopen_index(z.get(), e.indice, 0));
        if (!zf)
            return RechazarArchivoServicios(kArchivoNoValido);
        // QSaveFile writes to a temporary file and gives it the final name on commit, so a member
        // refused halfway does not appear under its own name.
        QSaveFile salida(QDir(carpeta).filePath(e.limite.miembro));
        if (!salida.open(QIODevice::WriteOnly))
            return RechazarArchivoServicios(QStringLiteral("No se ha podido descomprimir el fichero.\r") + salida.errorString());
        char bloque[65536];
        qint64 total = 0, saltos = 0;
        // Starting with a line break makes an empty member count as zero lines in the check after
        // the loop.
        char ultimo = '\n';
        zip_int64_t leidos;
        while ((leidos = zip_fread(zf.get(), bloque, sizeof bloque)) > 0) {
            total += leidos;
            saltos += std::count(bloque, bloque + leidos, '\n');
            ultimo = bloque[leidos - 1];
            // The bytes actually inflated decide, whatever the header said:
            // a line past the header and the rows allowed, or a byte too many,
            // and the member is refused at once.
            if (total > e.limite.bytes) {
                salida.cancelWriting();
                return RechazarPorTamano(e.limite);
            }
            // The extra one is the header. For services, with 10000 rows allowed, 10001 line
            // breaks pass and 10002 are refused.
            if (saltos > qint64(e.limite.filas) + 1) {
                salida.cancelWriting();
                return RechazarPorFilas(e.limite);
            }
            if (salida.write(bloque, leidos) != leidos) {
                salida.cancelWriting();
                return RechazarArchivoServicios(QStringLiteral("No se ha podido descomprimir el fichero.\r") + salida.errorString());
            }
        }
        // A negative count is a read error, such as damaged compressed data, whereas zero is the
        // normal end.
        if (leidos < 0) {
            salida.cancelWriting();
            return RechazarArchivoServicios(kArchivoNoValido);
        }
        // A last line without its line break is a row too.
        if (saltos + (ultimo == '\n' ? 0 : 1) > qint64(e.limite.filas) + 1) {
            salida.cancelWriting();
            return RechazarPorFilas(e.limite);
        }
        if (!salida.flush() || !salida.commit())
            return RechazarArchivoServicios(QStringLiteral("No se ha podido descomprimir el fichero.\r") + salida.errorString());
    }
    return true;
}

}  // namespace gestor
