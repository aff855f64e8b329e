/*
 * Finds which forwards a capture needs, names their files, picks and orders their readings, and
 * writes the text form. The lookups append to a list owned by the caller, one entry per address.
 * The client number in an entry then steers the rest: 0 selects readings by reader and leaves the
 * file name plain, another value selects by client and marks the name.
 */
#include "korcentral/engine/reenvios.h"

#include "platform/ansi.h"
#include "shared/bd.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace central {

namespace {
// One rule becomes one entry per address, all with the same client and format: "A,B" with format 2
// adds two "txt" entries.
void reenv_Anadir(std::vector<TReenvio>& r, int cliente, const QString& destinatarios, int formato)
{
    const QString f = FormatoReenvio(formato);
    for (const QString& d : DividirDestinatarios(destinatarios))
        r.push_back({cliente, d, f});
}
}  // namespace

QString FormatoReenvio(int formato)
{
    if (formato == 1)
        return QStringLiteral("pdf");
    if (formato == 2)
        return QStringLiteral("txt");
    return QStringLiteral("kor");
}

QStringList DividirDestinatarios(const QString& texto)
{
    QStringList r;
    // "A,, B" gives "A" and " B": the empty piece goes, the blank stays.
    for (const QString& p : texto.split(QLatin1Char(',')))
        if (!p.isEmpty())
            r << p;
    return r;
}

void BuscarReenvios(QSqlDatabase db, const TLector& lector, std::vector<TReenvio>& reenvios)
{
    // Criteria are matched as whole text, so reader 7 finds only rows holding "reader = 7", spaces
    // included. The distinct merges equal recipient and format pairs of the reader and phone
    // rules, but acts before the recipients are split.
    QString sql = QStringLiteral("select distinct recipient, format from br_forwards where criteria = ?");
    QVariantList v{QStringLiteral("reader = ") + QString::number(lector.numero)};
    if (!lector.tel.isEmpty()) {
        sql += QStringLiteral(" or criteria = ?");
        v << QStringLiteral("tel = ") + lector.tel;
    }
    QSqlQuery q = Ejecutar(db, sql, v);
    while (Siguiente(q))
        reenv_Anadir(reenvios, 0, TextoBD(q.value(0)), q.value(1).toInt());
}

void BuscarReenviosCliente(QSqlDatabase db, int cliente, std::vector<TReenvio>& reenvios)
{
    // Meant to be called for reading after reading: a client already in the list costs no query,
    // while one without a rule is looked up each time.
    if (std::any_of(reenvios.begin(), reenvios.end(), [cliente](const TReenvio& r) { return r.cliente == cliente; }))
        return;
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select recipient, format from br_forwards where criteria = ?"),
                               {QStringLiteral("client = ") + QString::number(cliente)});
        if (Siguiente(q))
            reenv_Anadir(reenvios, cliente, TextoBD(q.value(0)), q.value(1).toInt());
    } catch (const std::exception&) {
        // A failed lookup adds nothing; the next reading of the client asks again.
    }
}

QString NombreFicheroReenvio(const QString& carpetaExport, const QString& nombreCaptura, const TReenvio& r)
{
    QString base = QFileInfo(nombreCaptura).fileName();
    const qsizetype punto = base.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes, and a name whose sole dot comes first is kept whole. "L7.kor"
    // for client 12 in "pdf" becomes "L7_cli12.pdf". The address plays no part, so entries
    // differing only in address share one name.
    if (punto > 0)
        base.truncate(punto);
    if (r.cliente != 0)
        base += QStringLiteral("_cli") + QString::number(r.cliente);
    // The folder is joined as given, so it must already end in a separator.
    return carpetaExport + base + QLatin1Char('.') + r.formato;
}

std::vector<RegistroCaptura> LecturasReenvio(const std::vector<RegistroCaptura>& registros, const TLector& lector,
                                             const TReenvio& r, bool porCliente)
{
    std::vector<RegistroCaptura> v;
    for (const RegistroCaptura& reg : registros)
        if (r.cliente == 0 ? reg.lector == lector.numero : reg.cliente == r.cliente)
            v.push_back(reg);
    // Ordering uses GMT, so the local hour repeated when clocks go back does not mix readings. The
    // ordinal settles equal times, and the stable sort keeps the input order for full ties.
    std::stable_sort(v.begin(), v.end(), [porCliente](const RegistroCaptura& a, const RegistroCaptura& b) {
        if (porCliente && a.nombrecliente != b.nombrecliente)
            return a.nombrecliente < b.nombrecliente;
        if (a.fechahoragmt != b.fechahoragmt)
            return a.fechahoragmt < b.fechahoragmt;
        return a.orden < b.orden;
    });
    return v;
}

QString LineaTxtReenvio(const TLector& lector, const RegistroCaptura& reg)
{
    const QChar sep(QLatin1Char('\t'));
    // Shows local time, unlike the GMT used for sorting, so printed times can step back at a clock
    // change.
    return QString::number(lector.numero) + sep + lector.nombre + sep
        + reg.fechahora.toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + sep + QString::number(reg.punto) + sep
        + reg.nombrepunto;
}

bool GenerarFicheroTxt(const QString& fichero, const TLector& lector, const std::vector<RegistroCaptura>& lecturas,
                       QString& error)
{
    error.clear();
    // Written beside its name and renamed whole: a forward cut by a full
    // disk never appears under its name, so it is never queued.
    QSaveFile f(fichero);
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
        return false;
    }
    // With no readings the loop writes nothing and an empty file is still committed.
    for (const RegistroCaptura& reg : lecturas) {
        const QByteArray linea = TextoAnsi(LineaTxtReenvio(lector, reg) + QStringLiteral("\r\n"));
        // Compared in bytes after the ANSI conversion, so a short write counts as a failure just
        // as -1 does.
        if (f.write(linea) != linea.size()) {
            error = f.errorString();
            f.cancelWriting();
            return false;
        }
    }
    // The last buffered bytes go out here: commit() would not see them refused.
    if (!f.flush()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    // Only here does the file take its final name; until then an existing file of that name stays
    // untouched.
    if (!f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace central
