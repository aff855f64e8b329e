/*
 * Works out what is shown and stored about a contract: period names, state at a given moment, line
 * totals and amount. State and line totals are plain calculations on the caller's values, while
 * the amount is summed by the database. RecalcularImporteContratos reads the stored `totprice` of
 * the lines, so it has to run after those rows are written.
 */
#include "kormant/masterdata/contratos.h"

#include "shared/bd.h"
#include "shared/tiempo.h"

QString NombrePeriodo(int periodicidad)
{
    switch (periodicidad) {
    case perDiasLaborables:
        return QStringLiteral("Días laborables");
    case perDiasNaturales:
        return QStringLiteral("Días naturales");
    case perSemanas:
        return QStringLiteral("Semanas");
    case perMeses:
        return QStringLiteral("Meses");
    case perAnos:
        return QStringLiteral("Años");
    default:
        return {};
    }
}

QList<QString> NombresPeriodos()
{
    QList<QString> r;
    // Relies on the period constants being consecutive from perDiasLaborables to perAnos.
    for (int i = perDiasLaborables; i <= perAnos; ++i)
        r << NombrePeriodo(i);
    return r;
}

TEstadoContrato EstadoContrato(bool activo, bool caducado, const QDate& dend, int deadline, int renovado,
                               const QDateTime& ahora)
{
    TEstadoContrato r;
    if (!activo) {
        // A quote first, whatever else it says.
        r.estado = QStringLiteral("Presupuesto");
        r.color = QColor(0, 0, 128);
        r.botonCaducar = QStringLiteral("Activar");
        r.texto = r.estado;
        return r;
    }
    if (caducado) {
        r.estado = QStringLiteral("Caducado");
        r.color = QColor(255, 0, 0);
        r.botonCaducar = QStringLiteral("Activar");
    } else {
        r.botonCaducar = QStringLiteral("Caducar");
        const QDateTime fin = FechaHora(dend);
        // Both limits fall at 00:00 and the comparisons are strict. An end on 31 March with 30
        // days' warning gives 1 March 00:00, so one second later the contract is pending. A
        // negative warning puts the limit after the end, and the days between the two give
        // "Vencido".
        const QDateTime limite = FechaHora(dend.addDays(-qint64(deadline)));
        // The order matters: with a warning period of zero or more days a
        // contract past its end is pending renewal, never "Vencido".
        if (ahora > limite) {
            r.estado = QStringLiteral("Pend. renov.");
            r.color = QColor(128, 128, 0);
        } else if (ahora > fin) {
            r.estado = QStringLiteral("Vencido");
            r.color = QColor(255, 128, 0);
        } else {
            r.estado = QStringLiteral("Activo");
            r.color = QColor(0, 128, 0);
        }
    }
    r.texto = r.estado;
    // Added to whichever state was set above; a quote has already returned and carries no renewal
    // note.
    if (renovado > 0) {
        r.texto += QStringLiteral(" - ") + QStringLiteral("El contrato ha sido renovado por el nº") + QLatin1Char(' ')
                   + QString::number(renovado);
        r.enlaceRenovacion = true;
    }
    return r;
}

TTotalesLinea TotalesLinea(int tottimes, double duracionHoras, double precio, bool porVisita)
{
    TTotalesLinea t;
    t.tottimes = tottimes;
    t.totduration = tottimes * duracionHoras;
    // Twelve visits of 1.5 hours at 20 make 18 hours: 240 priced per visit, 360 per hour.
    t.totprice = porVisita ? tottimes * precio : t.totduration * precio;
    return t;
}

TTotalesLinea TotalesLineaContrato(int periodicidad, int cada, const QDate& dini, const QDate& dend, int veces,
                                   double duracionHoras, double precio, bool porVisita)
{
    return TotalesLinea(ContarPeriodos(periodicidad, cada, dini, dend) * veces, duracionHoras, precio, porVisita);
}

void RecalcularImporteContratos(QSqlDatabase db, const QList<int>& contratos)
{
    // A contract without lines gets 0 through coalesce, not null.
    for (int c : contratos)
        Ejecutar(db,
                 QStringLiteral("update contracts set amount = (\n"
                                "select coalesce(sum(d.totprice), 0) from contrdet d where d.contract = ?)\n"
                                "where code = ?"),
                 {c, c});
}
