#pragma once
// The printed assignment histories of readers and of points: every
// assignment of each number to a client or a guard (and, for points, the
// services they identify), newest first, so that the user sees to whom a
// point or reader belonged in each period.
#include "shared/informe.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class QWidget;

// Which numbers a listing covers. The numbers are kept as numbers and reach
// the query as bound values.
struct FiltroAsignaciones {
    enum class Tipo { Todos, Uno, Rango };
    Tipo tipo = Tipo::Todos;
    qint64 desde = 0, hasta = 0;
    static FiltroAsignaciones Uno(qint64 n) { return {Tipo::Uno, n, n}; }
    static FiltroAsignaciones Rango(qint64 a, qint64 b) { return {Tipo::Rango, a, b}; }
};

// One assignment as listed.
struct FilaAsignacion {
    qint64 numero = 0;
    QChar tipo;        // 'C' client, 'O' guard, 'S' service
    QDate dtini;
    QString nombre;
    bool baja = false; // the owner is disabled
};

// The assignments of readers (`lectores`) or points under the filter,
// ordered by number and newest first. Service points are dated `ahora`.
// Throws ErrorBaseDatos.
QList<FilaAsignacion> LeerAsignaciones(QSqlDatabase db, bool lectores, const FiltroAsignaciones& filtro,
                                       const QDateTime& ahora);

// The report "Asignaciones de los lectores" / "Asignaciones de los puntos".
class Tqr_asignaciones {
public:
    Tqr_asignaciones(QSqlDatabase db, bool lectores, const FiltroAsignaciones& filtro, const QDateTime& fechaImpresion = {});
    virtual ~Tqr_asignaciones();
    int filas() const { return int(filas_->size()); }
    const QList<FilaAsignacion>& datos() const { return *filas_; }
    TMotorInforme& motor() { return *motor_; }

private:
    std::shared_ptr<QList<FilaAsignacion>> filas_;
    std::unique_ptr<TMotorInforme> motor_;
};

class Tqr_lectores : public Tqr_asignaciones {
public:
    Tqr_lectores(QSqlDatabase db, const FiltroAsignaciones& f, const QDateTime& fechaImpresion = {})
        : Tqr_asignaciones(db, true, f, fechaImpresion) {}
};
class Tqr_puntos : public Tqr_asignaciones {
public:
    Tqr_puntos(QSqlDatabase db, const FiltroAsignaciones& f, const QDateTime& fechaImpresion = {})
        : Tqr_asignaciones(db, false, f, fechaImpresion) {}
};

// The report description on the rows given.
TDescripcionInforme DescripcionAsignaciones(std::shared_ptr<const QList<FilaAsignacion>> filas, bool lectores,
                                            const LogoConfiguracion& logo, const QDateTime& fechaImpresion);

// Previews the report modally when it has rows; false (nothing shown) when
// it has none or cannot be read (the error then goes to the error alert).
bool PrevisualizarAsignaciones(bool lectores, const FiltroAsignaciones& filtro, QWidget* propietario);
