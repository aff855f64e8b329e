#include "kormant/masterdata/periodos_contrato.h"

#include "shared/consultas_bd.h"
#include "shared/mensajes.h"

#include <algorithm>

namespace {

void AlertaPeriodoContrato(int periodicidad, const QString& motivo)
{
    AlertaProgramacion(QStringLiteral("Error en CalcularPeriodoActual(") + QString::number(periodicidad) + QStringLiteral("):")
                       + QStringLiteral("\r") + motivo);
}

// Working days numbered from `inicio`; period k holds the numbers
// (k - 1) x cada + 1 to k x cada. A working day that closes a period belongs
// to it: the next period opens only when the next working day arrives.
TPeriodoContrato PeriodoDiasLaborables(int cada, const QDate& inicio, const QDate& fin, const QDate& limite)
{
    TPeriodoContrato r;
    r.indice = 1;
    r.InicioPeriodo = inicio;
    int enPeriodo = 0;          // working days counted in the current period
    QDate ultimoLaborable;      // of the current period
    bool encontrado = false;
    QDate d = inicio;
    // At least `inicio` is examined, even when the contract ends before it.
    do {
        if (EsDiaLaborable(d)) {
            if (cada >= 1 && enPeriodo == cada) {
                ++r.indice;
                enPeriodo = 0;
            }
            if (++enPeriodo == 1)
                r.InicioPeriodo = d;
            ultimoLaborable = d;
            if (!encontrado && d >= limite)
                encontrado = true;
            if (encontrado && cada >= 1 && enPeriodo == cada)
                break;
        }
        d = d.addDays(1);
    } while (d <= fin);
    if (!encontrado && !ultimoLaborable.isValid()) {
        // No working day at all up to the end: one period, its end undefined
        // by the rule; the contract's end closes it.
        r.indice = 1;
        r.InicioPeriodo = inicio;
        r.FinPeriodo = fin;
        return r;
    }
    // Found: the period's last working day (its cada-th, or the last one
    // before the end). Not found: the period of the last working day on or
    // before the limit, which is the last one walked.
    r.FinPeriodo = ultimoLaborable;
    return r;
}

TPeriodoContrato PeriodoDiasNaturales(int cada, const QDate& inicio, const QDate& limite, const QDate& fecha)
{
    TPeriodoContrato r;
    // A day before the start lies in period 1.
    const qint64 t = limite < inicio ? 0 : inicio.daysTo(limite) / cada;
    r.indice = int(t + 1);
    r.InicioPeriodo = inicio.addDays(t * cada);
    if (r.InicioPeriodo > fecha)
        r.InicioPeriodo = r.InicioPeriodo.addDays(-1);
    r.FinPeriodo = r.InicioPeriodo.addDays(cada - 1);
    return r;
}

QDate SiguienteLimitePeriodo(int periodicidad, int cada, const QDate& d)
{
    switch (periodicidad) {
    case perSemanas:
        return d.addDays(7 * qint64(cada));
    case perMeses:
        return d.addMonths(cada);
    default:
        // QDate keeps day and month and clamps 29 February to the 28th; each
        // step starts from the previous boundary, so the clamped day stays.
        return d.addYears(cada);
    }
}

TPeriodoContrato PeriodoCalendario(int periodicidad, int cada, const QDate& inicio, const QDate& fin, const QDate& fecha)
{
    TPeriodoContrato r;
    QDate limite;
    switch (periodicidad) {
    case perSemanas:
        limite = inicio.addDays(1 - inicio.dayOfWeek());   // Monday of its week
        break;
    case perMeses:
        limite = QDate(inicio.year(), inicio.month(), 1);
        break;
    default:
        limite = inicio;
        break;
    }
    for (;;) {
        r.InicioPeriodo = limite;
        const QDate siguiente = SiguienteLimitePeriodo(periodicidad, cada, limite);
        r.FinPeriodo = siguiente.addDays(-1);
        ++r.indice;
        if (siguiente > fin || siguiente > fecha)
            break;
        limite = siguiente;
    }
    return r;
}

// The k-th day of the mask from `desde` (included) up to `hasta`, else `hasta`;
// then a weekend day the mask leaves out moves back to the Friday before.
QDate DiaMarcadoPeriodo(int k, int dias, const QDate& desde, const QDate& hasta)
{
    QDate r = hasta;
    int contados = 0;
    for (QDate d = desde; d.isValid() && d <= hasta; d = d.addDays(1)) {
        if (dias & (1 << (d.dayOfWeek() - 1))) {
            if (++contados >= k) {
                r = d;
                break;
            }
        }
    }
    if (r.dayOfWeek() == Qt::Sunday && !(dias & kDiaDomingo))
        r = r.addDays(-1);
    if (r.dayOfWeek() == Qt::Saturday && !(dias & kDiaSabado))
        r = r.addDays(-1);
    return r;
}

QDate DiaPrevistoEspaciado(int k, int dias, int veces, const QDate& ini, const QDate& fin, const QDate& hoy)
{
    if (!ini.isValid() || !fin.isValid())
        return fin;
    const qint64 espacio = veces >= 1 ? ini.daysTo(fin) / veces : 0;
    QDate desde = std::max(ini, hoy);
    if (k > 1 && espacio >= 1) {
        desde = desde.addDays((espacio - 1) * (k - 1));
        if (desde > fin)
            desde = fin;
    }
    return DiaMarcadoPeriodo(k, dias, desde, fin);
}

}  // namespace

TPeriodoContrato CalcularPeriodoActual(int periodicidad, int cada, const QDate& inicio, const QDate& fin, const QDate& fecha)
{
    TPeriodoContrato r;
    if (periodicidad < perDiasLaborables || periodicidad > perAnos)
        return r;
    if (!inicio.isValid() || !fin.isValid() || !fecha.isValid()) {
        AlertaPeriodoContrato(periodicidad, QStringLiteral("Fecha no válida"));
        return r;
    }
    const QDate limite = std::min(fecha, fin);
    if (periodicidad == perDiasLaborables) {
        r = PeriodoDiasLaborables(cada, inicio, fin, limite);
    } else if (cada < 1) {
        // With no length the week, month and year rules would never advance
        // and the natural-day rule divides by it: no period.
        AlertaPeriodoContrato(periodicidad, cada == 0 ? QStringLiteral("División por cero")
                                                      : QStringLiteral("Longitud de periodo no válida: %1").arg(cada));
        return r;
    } else if (periodicidad == perDiasNaturales) {
        r = PeriodoDiasNaturales(cada, inicio, limite, fecha);
    } else {
        r = PeriodoCalendario(periodicidad, cada, inicio, fin, fecha);
    }
    if (r.InicioPeriodo < inicio)
        r.InicioPeriodo = inicio;
    if (r.FinPeriodo > fin)
        r.FinPeriodo = fin;
    return r;
}

int CalcularPeriodoActual(int periodicidad, int cada, const QDate& inicio, const QDate& fin, const QDate& fecha,
                          QDate& InicioPeriodo, QDate& FinPeriodo)
{
    const TPeriodoContrato p = CalcularPeriodoActual(periodicidad, cada, inicio, fin, fecha);
    InicioPeriodo = p.InicioPeriodo;
    FinPeriodo = p.FinPeriodo;
    return p.indice;
}

int ContarPeriodos(int periodicidad, int cada, const QDate& inicio, const QDate& fin)
{
    return CalcularPeriodoActual(periodicidad, cada, inicio, fin, fin).indice;
}

QDate DiaPrevistoSemanal(int k, int dias, const QDate& InicioPeriodo, const QDate& FinPeriodo, const QDate& hoy)
{
    if (!InicioPeriodo.isValid() || !FinPeriodo.isValid())
        return FinPeriodo;
    return DiaMarcadoPeriodo(k, dias, std::max(InicioPeriodo, hoy), FinPeriodo);
}

QDate DiaPrevistoMensual(int k, int dias, int veces, const QDate& InicioPeriodo, const QDate& FinPeriodo, const QDate& hoy)
{
    return DiaPrevistoEspaciado(k, dias, veces, InicioPeriodo, FinPeriodo, hoy);
}

QDate DiaPrevistoAnual(int k, int dias, int veces, const QDate& InicioPeriodo, const QDate& FinPeriodo, const QDate& hoy)
{
    return DiaPrevistoEspaciado(k, dias, veces, InicioPeriodo, FinPeriodo, hoy);
}
