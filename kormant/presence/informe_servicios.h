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
    struct Linea;   // one printed line

    // The lines computed from the databases, before any page is drawn.
    struct Lectura {
        int servicios = 0;
        std::shared_ptr<QList<Linea>> lineas;
    };
    // Reads the rows and computes the lines; `etiquetaCodigo` is the
    // configuration's caption of the client code. `avance` is told the
    // client and service pairs done; its false stops the read, which ends
    // throwing LecturaCancelada. Throws ErrorBaseDatos.
    static Lectura Leer(const OpcionesInformePresencia& opciones, QSqlDatabase trabajo, QSqlDatabase principal,
                        const QString& etiquetaCodigo, const AvanceHilo& avance = {});

    // Reads the rows and computes the lines. Throws ErrorBaseDatos.
    Tqr_servicios1(const OpcionesInformePresencia& opciones, QSqlDatabase trabajo, QSqlDatabase principal);
    Tqr_servicios1(const OpcionesInformePresencia& opciones, const Lectura& lectura);
    ~Tqr_servicios1();
    // Client and service pairs of the analysis; 0 = nothing to list.
    int servicios() const { return servicios_; }
    TMotorInforme& motor() { return *motor_; }

private:
    int servicios_ = 0;
    std::shared_ptr<QList<Linea>> lineas_;
    std::unique_ptr<TMotorInforme> motor_;
};

// Kind 3 of the presence print dialog: the report previewed modally, or
// "No hay datos para listar." when the analysis left no service.
void ImprimirServiciosCliente(QWidget* propietario, const OpcionesInformePresencia& opciones);
