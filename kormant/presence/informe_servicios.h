#pragma once
// The services-by-client report of the presence print dialog: for every
// client and every service performed there in the analysed period, each
// performed service with its contracted time and price, the time spent, the
// amount earned, the deviation from the contract, the journey share and the
// costs; totals per service and per client and, on request, the margins.
// It reads pres_servicios and pres_pun of the work database and the
// contract lines (contrdet) of the main database.
#include "kormant/presence/informes_presencia.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

// The money format of the report: the es_ES currency format ("1.234,50 €").
QString DineroServicios(double importe);

// The report of kind 3, "Servicios x Cliente", over the current work tables.
class Tqr_servicios1 {
public:
    // Reads the rows and computes the lines. Throws ErrorBaseDatos.
    Tqr_servicios1(const OpcionesInformePresencia& opciones, QSqlDatabase trabajo, QSqlDatabase principal);
    ~Tqr_servicios1();
    // Client and service pairs of the analysis; 0 = nothing to list.
    int servicios() const { return servicios_; }
    TMotorInforme& motor() { return *motor_; }

    struct Linea;   // one printed line

private:
    int servicios_ = 0;
    std::shared_ptr<QList<Linea>> lineas_;
    std::unique_ptr<TMotorInforme> motor_;
};

// Kind 3 of the presence print dialog: the report previewed modally, or
// "No hay datos para listar." when the analysis left no service.
void ImprimirServiciosCliente(QWidget* propietario, const OpcionesInformePresencia& opciones);
