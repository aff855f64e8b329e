#pragma once
// The two printed reports of contracts: the summary of one contract with its
// service lines (printed from the contract card and the clients window), and
// the contract follow-up over the rows the follow-up engine leaves in the
// work table (printed by the follow-up window). Both are laid out by the
// report engine and shown in the report preview.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QWidget;
class TMotorInforme;
struct LogoConfiguracion;
struct TResultadoSeguimiento;

// Header values of the contract summary, as the card or the clients window
// shows them; LeerCabeceraResumen fills them from the database.
struct TCabeceraResumenContrato {
    int contrato = 0;
    QString estado;          // state text (EstadoContrato(...).texto)
    QDate inicio, fin;
    QString codigoExterno;
    QString cliente;
    double importe = 0;      // total amount
};
// Reads the header of one contract; false when it does not exist. Database
// errors reach the caller.
bool LeerCabeceraResumen(QSqlDatabase db, int contrato, TCabeceraResumenContrato& cabecera,
                         const QDateTime& ahora = QDateTime::currentDateTime());

class Tqr_resumen_contrato {
public:
    // Reads the lines of the contract now (bound code); database errors
    // reach the caller.
    Tqr_resumen_contrato(QSqlDatabase db, const TCabeceraResumenContrato& cabecera, const LogoConfiguracion& logo,
                         const QDateTime& fechaImpresion = {});
    ~Tqr_resumen_contrato();
    TMotorInforme& motor() { return *motor_; }
    int lineas() const { return int(lineas_.size()); }
    // Distance (mm) from the top of the footer to the total rule: 15 px per
    // line + 10 px, at 96 px per inch.
    qreal posicionRayaTotal() const;

private:
    struct Linea;
    QList<std::shared_ptr<Linea>> lineas_;
    TCabeceraResumenContrato cab_;
    QString comentarios_, material_;
    std::unique_ptr<TMotorInforme> motor_;
};

// What the contract card and the clients window call: reads the contract,
// builds the summary and previews it modally. Errors go to the developer
// alert; a contract that does not exist shows nothing.
void ImprimirResumenContrato(QWidget* propietario, QSqlDatabase db, int contrato);

// Options of the follow-up report: the report flags and the filter window's
// boxes, each already "enabled and ticked".
struct TOpcionesInformeSeguimiento {
    bool pasado = true;            // "Pasado de los servicios (trabajo hasta ahora)"
    bool presente = true;          // "Estado actual de los servicios"
    bool futuro = true;            // "Previsión de trabajo (visitas previstas)"
    bool periodos = true;
    bool empezados = false;        // kept, not read
    bool ventanaFiltro = true;     // printed from the follow-up window
    bool mostrarCostes = true;
    bool imputarTraslados = true;
    bool calcularMargen = true;
    bool resumenContrato = false;  // "Mostrar resumen general de cada contrato"
    bool proximaVisita = true;     // "Próxima visita de cada servicio"
    int diasFuturo = 30;
    QString titulo = QStringLiteral("Seguimiento de contratos");
    QStringList cabecera;          // the filter lines of the heading memo
    QString nombreCodigoCliente = QStringLiteral("Código alt.");
};

class Tqrseguimcontratos {
public:
    // `resultado`: the engine's result views, already filtered. `hoy`
    // decides the current period and the missed-visit pictures.
    Tqrseguimcontratos(const TResultadoSeguimiento& resultado, const TOpcionesInformeSeguimiento& opciones,
                       const LogoConfiguracion& logo, const QDate& hoy = QDate::currentDate(),
                       const QDateTime& fechaImpresion = {});
    ~Tqrseguimcontratos();
    TMotorInforme& motor() { return *motor_; }

    // Totals of a contract as its footer shows them, fed from the lines'
    // state totals only.
    struct TotalesContrato {
        int visitas = 0, realizadas = 0;
        double horas = 0, presencia = 0, traslado = 0, diferencia = 0, coste = 0, importe = 0;
    };
    const QList<TotalesContrato>& totalesContratos() const { return totales_; }

private:
    struct Fila;
    QList<std::shared_ptr<Fila>> filas_;
    QList<TotalesContrato> totales_;
    std::unique_ptr<TMotorInforme> motor_;
};
