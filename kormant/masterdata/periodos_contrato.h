#pragma once
// Period arithmetic of contract lines: which period of a line holds a day,
// its first and last day, how many periods a line has, and on which day the
// k-th visit of a period is expected. Widget-free; the follow-up, the
// forecast, the background check, the line totals and the renewal rely on
// these rules and on nothing else for periods.
//
// Every date is a whole day. Working days are the weekdays ticked in the
// settings (EsDiaLaborable); holidays play no part here.
#include <QDate>

// Stored value of `contrdet.period`.
enum TPeriodicidad : int {
    perDiasLaborables = 0,
    perDiasNaturales = 1,
    perSemanas = 2,
    perMeses = 3,
    perAnos = 4,
};

// Index of a period (1-based; 0 when the rule could not give one) and its
// first and last day, clamped to the contract's span.
struct TPeriodoContrato {
    int indice = 0;
    QDate InicioPeriodo;
    QDate FinPeriodo;
};

// `cada`: length of a period in units of the type. A length below 1 gives
// index 0 for natural days, weeks, months and years (reported to the
// developer log), and one single period for working days. A type outside
// 0..4 gives index 0 and no days.
TPeriodoContrato CalcularPeriodoActual(int periodicidad, int cada, const QDate& inicio, const QDate& fin,
                                       const QDate& fecha);
int CalcularPeriodoActual(int periodicidad, int cada, const QDate& inicio, const QDate& fin, const QDate& fecha,
                          QDate& InicioPeriodo, QDate& FinPeriodo);
// Number of periods of a line: the index of the period that holds `fin`.
int ContarPeriodos(int periodicidad, int cada, const QDate& inicio, const QDate& fin);

// Weekday mask of a line (`contrdet.days`): bit 0 Monday … bit 6 Sunday.
constexpr int kDiaLunes = 0x01;
constexpr int kDiaSabado = 0x20;
constexpr int kDiaDomingo = 0x40;

// Expected day of the k-th visit of a week, month or year period. The scan
// starts on the later of the period's first day and `hoy`. A result on a
// weekend day the mask does not tick moves back to the Friday before.
QDate DiaPrevistoSemanal(int k, int dias, const QDate& InicioPeriodo, const QDate& FinPeriodo,
                         const QDate& hoy = QDate::currentDate());
QDate DiaPrevistoMensual(int k, int dias, int veces, const QDate& InicioPeriodo, const QDate& FinPeriodo,
                         const QDate& hoy = QDate::currentDate());
QDate DiaPrevistoAnual(int k, int dias, int veces, const QDate& InicioPeriodo, const QDate& FinPeriodo,
                       const QDate& hoy = QDate::currentDate());
