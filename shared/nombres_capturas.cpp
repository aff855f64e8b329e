/*
 * Builds the file names of captures and takes them apart again by plain text search, with no state
 * kept between calls. Model marks are sought in lower case, the case in which composed names are
 * written. Readings and reader number are read backwards from the extension, while the phone is
 * found forwards in an upper-case, accent-free copy. The text pieces placed by the composer are
 * therefore the ones the readers rely on, and the two must change together.
 */
#include "shared/nombres_capturas.h"

#include <QStringList>

namespace {
const QString nombrescap_kExtension = QStringLiteral(".kor");

// The model of a name by the first mark it holds; names written by hand or by
// other writers may spell the model with or without the dot.
struct nombrescap_Marca {
    const char* marcas[4];
    const char* modelo;
    int icono;
};
const nombrescap_Marca nombrescap_kMarcas[] = {
    {{"kororva", "kor.orva", "orvagprs", "orva.gprs"}, "Kor.Orva", 1},
    {{"fichador", nullptr, nullptr, nullptr}, "Kor.Fichador", 3},
    {{"kornova", "kor.nova", nullptr, nullptr}, "Kor.Nova", 4},
    {{"kormini", "kor.mini", nullptr, nullptr}, "Kor.Mini", 5},
};

// Table order decides when a name holds marks of several models, not their position in the name.
// The search is case-sensitive, and unused slots are null and skipped.
const nombrescap_Marca* nombrescap_Modelo(const QString& nombre)
{
    for (const nombrescap_Marca& m : nombrescap_kMarcas)
        for (const char* marca : m.marcas)
            if (marca && nombre.contains(QLatin1String(marca)))
                return &m;
    return nullptr;
}

// Upper case without accents: "teléfono" is found as "TELEFONO".
QString nombrescap_Plano(const QString& texto)
{
    // Decomposition splits "é" into "e" and a combining mark, which the loop can then drop.
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            r.append(c);
    return r.toUpper();
}
}  // namespace

int DatosNombreCaptura::numeroLecturas() const
{
    bool ok = false;
    // Digits too many for an int fail the conversion and count as 0.
    const int n = lecturas.toInt(&ok);
    return ok ? n : 0;
}

DatosNombreCaptura LeerNombreCaptura(const QString& nombre)
{
    DatosNombreCaptura d;
    const nombrescap_Marca* m = nombrescap_Modelo(nombre);
    d.modelo = m ? QString::fromLatin1(m->modelo) : QStringLiteral("???");
    const qsizetype ext = nombre.lastIndexOf(nombrescap_kExtension);
    if (ext < 0)
        return d;
    // The readings: the digits right before the extension.
    qsizetype i = ext;
    // isDigit also accepts digits of other scripts; the bound keeps the run to ASCII.
    while (i > 0 && nombre.at(i - 1).isDigit() && nombre.at(i - 1).unicode() < 128)
        --i;
    d.lecturas = nombre.mid(i, ext - i);
    if (d.lecturas.isEmpty())
        return d;
    // The reader number: the next run of digits going backwards.
    while (i > 0 && !(nombre.at(i - 1).isDigit() && nombre.at(i - 1).unicode() < 128))
        --i;
    // For "#3_lecturas 45.kor" the readings are "45"; the walk then skips "_lecturas " and stops
    // just after the 3, giving "3" as the reader number.
    const qsizetype fin = i;
    while (i > 0 && nombre.at(i - 1).isDigit() && nombre.at(i - 1).unicode() < 128)
        --i;
    d.numeroLector = nombre.mid(i, fin - i);
    return d;
}

int IconoModeloCaptura(const QString& nombre)
{
    // The list's pictures follow the plain marks only.
    if (nombre.contains(QLatin1String("kororva")) || nombre.contains(QLatin1String("orvagprs")))
        return 1;
    if (nombre.contains(QLatin1String("fichador")))
        return 3;
    if (nombre.contains(QLatin1String("kornova")))
        return 4;
    if (nombre.contains(QLatin1String("kormini")))
        return 5;
    return 6;
}

QString TelefonoNombreCaptura(const QString& nombre)
{
    const QString plano = nombrescap_Plano(nombre);
    qsizetype inicio = -1;
    qsizetype longitud = 0;
    for (const char* palabra : {"TELEFONO", "TELEFONE", "TELEPHONE"}) {
        const qsizetype p = plano.indexOf(QLatin1String(palabra));
        // The earliest phone word wins, whatever its language, and its own length tells where the
        // phone begins.
        if (p >= 0 && (inicio < 0 || p < inicio)) {
            inicio = p;
            longitud = qsizetype(qstrlen(palabra));
        }
    }
    if (inicio < 0)
        return {};
    // Positions belong to the flattened copy, so the phone must be cut from it too, not from the
    // original name.
    const qsizetype desde = inicio + longitud;
    qsizetype hasta = plano.indexOf(QLatin1String("_KOR"), desde);
    if (hasta < 0)
        hasta = plano.indexOf(QLatin1String("_FICHADOR"), desde);
    if (hasta < 0) {
        const qsizetype ext = plano.lastIndexOf(nombrescap_Plano(nombrescap_kExtension));
        // Without a model mark the phone runs to the extension, or to the end of the name if no
        // extension follows the phone word.
        hasta = ext >= desde ? ext : plano.size();
    }
    return plano.mid(desde, hasta - desde).remove(QLatin1Char('_')).trimmed();
}

QString PalabraModeloCaptura(const QString& modelo)
{
    if (modelo == QLatin1String("Kor.Orva"))
        return QStringLiteral("_KorOrva");
    if (modelo == QLatin1String("Kor.Fichador GSM"))
        return QStringLiteral("_FichadorGSM");
    return QStringLiteral("_") + modelo;
}

QString ComponerNombreCaptura(const QDateTime& momento, const QString& palabraTelefono, const QString& telefono,
                              const QString& modelo, const QString& serie, int numeroLector, const QString& palabraLecturas,
                              int lecturas)
{
    const QString nombre = momento.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("_") + palabraTelefono
        + QStringLiteral(" ") + telefono + PalabraModeloCaptura(modelo) + QStringLiteral(" ") + serie + QStringLiteral("#")
        + QString::number(numeroLector) + QStringLiteral("_") + palabraLecturas + QStringLiteral(" ") + QString::number(lecturas)
        + nombrescap_kExtension;
    // Lowering the whole name turns "_KorOrva" into "_kororva", the spelling the case-sensitive
    // mark searches match.
    return nombre.toLower();
}
