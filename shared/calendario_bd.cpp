/*
 * Turns the member dates of a planner category into day records and stores them as one owner's
 * year in the calendar table. The list from DiasDeCategoria is what GrabarDiasCalendario takes,
 * and the counts in its result fill the text of AvisoGrabacionCalendario. An unknown column or an
 * ErrorBaseDatos comes back as text in that result, so callers must look at correcto.
 */
#include "shared/calendario_bd.h"

#include "shared/bd.h"
#include "shared/calendario.h"

#include <QSqlQuery>

QList<DiaCalendario> DiasDeCategoria(const TdsPlanerCategorie& categoria)
{
    QList<DiaCalendario> dias;
    for (const QString& entrada : categoria.Dates()) {
        // An entry that is no real date, such as "31/02/2024", is dropped here and so never counts
        // in intentados.
        const QDate d = QDate::fromString(entrada, QStringLiteral("dd/MM/yyyy"));
        if (d.isValid()) dias.append({d, categoria.Comentario(d)});
    }
    return dias;
}

ResultadoGrabacionCalendario GrabarDiasCalendario(QSqlDatabase db, int anio, const QString& campo,
                                                  const QVariant& valor, int tipo, const QList<DiaCalendario>& dias)
{
    ResultadoGrabacionCalendario r;
    r.intentados = int(dias.size());
    // The column name cannot be bound: only the owner columns are accepted.
    static const QStringList columnas = {QStringLiteral("nation"), QStringLiteral("country"), QStringLiteral("city"),
                                         QStringLiteral("company"), QStringLiteral("worker"), QStringLiteral("client")};
    const QString columna = campo.trimmed().toLower();
    if (!columnas.contains(columna)) {
        r.error = QStringLiteral("Propietario de calendario desconocido: %1").arg(campo);
        return r;
    }
    const QVariant propietario = columna == QLatin1String("company") ? QVariant(QStringLiteral("T")) : valor;
    try {
        Transaccion t(db);
        // Deleting first, with the same owner value the inserts use, keeps a second save from
        // doubling the days; an empty list just clears the year.
        Ejecutar(db, QStringLiteral("delete from calendar where cyear = ? and %1 = ?").arg(columna),
                 {anio, propietario});
        const QString insertar = QStringLiteral("insert into calendar (cyear, cdate, type, name, %1) values (?, ?, ?, ?, ?)")
                                     .arg(columna);
        int grabados = 0;
        for (const DiaCalendario& d : dias) {
            Ejecutar(db, insertar, {anio, d.fecha, tipo, d.nombre, propietario});
            ++grabados;
        }
        t.confirmar();
        // Copied only after the commit, so rows later rolled back are not reported as stored.
        r.grabados = grabados;
        r.correcto = true;
    } catch (const ErrorBaseDatos& e) {
        r.error = e.texto();
        r.grabados = 0;
    }
    return r;
}

QString AvisoGrabacionCalendario(const ResultadoGrabacionCalendario& r)
{
    return QStringLiteral("Some dates could not be inserted or updated.\rSaved %1 of %2").arg(r.grabados).arg(r.intentados);
}
