#pragma once
// The contract model as every window and report reads it: the display names
// of the period types, the derived state of a contract, the totals of a
// contract line, and the rule that keeps a contract's `amount` equal to the
// sum of its lines.
#include "kormant/masterdata/periodos_contrato.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// "Días laborables", "Días naturales", "Semanas", "Meses", "Años"; empty
// outside 0..4.
QString NombrePeriodo(int periodicidad);
// The five names in the order of their values (the line wizard's list).
QList<QString> NombresPeriodos();

// State of a contract as the card, the clients window and the reports show it.
struct TEstadoContrato {
    QString estado;      // "Presupuesto", "Caducado", "Pend. renov.", "Vencido", "Activo"
    QColor color;
    QString texto;       // the state, plus the renewal note when renewed
    QString botonCaducar;   // caption of the card's expire button: "Activar" or "Caducar"
    bool enlaceRenovacion = false;   // the card shows "Abrir el nuevo contrato"
};

// `dend` counts as a whole day (its date at 00:00); `renovado` 0 means not
// renewed (an empty column reads as 0).
TEstadoContrato EstadoContrato(bool activo, bool caducado, const QDate& dend, int deadline, int renovado,
                               const QDateTime& ahora);

// Totals of a contract line: visits, hours and price in the whole contract.
struct TTotalesLinea {
    int tottimes = 0;
    double totduration = 0;
    double totprice = 0;
};
// `porVisita`: `pricemode` = 1 (price per visit), else per hour.
TTotalesLinea TotalesLineaContrato(int periodicidad, int cada, const QDate& dini, const QDate& dend, int veces,
                                   double duracionHoras, double precio, bool porVisita);
TTotalesLinea TotalesLinea(int tottimes, double duracionHoras, double precio, bool porVisita);

// Sets `amount` of the contracts to the sum of their lines' `totprice`, on
// the caller's transaction. Database errors reach the caller.
void RecalcularImporteContratos(QSqlDatabase db, const QList<int>& contratos);
