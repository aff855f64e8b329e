#pragma once
// The printed list of service types ("Tipos de servicios"): one row per
// service with its price, description and assigned points.
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

class TMotorInforme;
struct LogoConfiguracion;

class Tqr_tiposServicios {
public:
    // Reads the services and their points now; database errors reach the caller.
    Tqr_tiposServicios(QSqlDatabase db, const LogoConfiguracion& logo, const QDateTime& fechaImpresion = {});
    ~Tqr_tiposServicios();
    TMotorInforme& motor() { return *motor_; }
    int filas() const { return int(filas_.size()); }

private:
    struct Fila {
        QString nombre;
        QVariant precio;
        QString descripcion;
        QString puntos;
    };
    QList<Fila> filas_;
    std::unique_ptr<TMotorInforme> motor_;
};
