#pragma once
// The presence listings: one family of reports over the presences a
// presence analysis left in the work table pres_pun, each with the services
// of pres_servicios: activity by day and guard, by client and date, by
// client and guard, presences with alarms, exceeded journey times and work
// done by guard and date. Same page heading and display formats, different
// groups and columns. Also the workbook export of the three activity kinds.
#include "shared/estilo.h"
#include "shared/informe.h"
#include "shared/lectura_en_hilo.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// Report kinds of the print dialog.
enum TipoListadoPresencia {
    kListadoDiaOperario = 0,         // Tqr_presencia
    kListadoClienteFecha = 1,        // Tqr_presencia_punto
    kListadoClienteOperario = 2,     // Tqr_presencia_punto by guard
    kListadoServiciosCliente = 3,    // services by client, not in this family
    kListadoAlarmas = 4,             // Tqr_presencia_alarma
    kListadoTraslados = 5,           // Tqr_alarma_traslado_operario
    kListadoTrabajoRealizado = 6,    // Tqr_informe_operarios_pre
};
inline constexpr int kTiposListadoPresencia = 7;

// The dialog's caption of a kind.
QString TituloTipoListadoPresencia(int tipo);

// What the reports and the export read: the kind and the options that count
// (enabled and ticked in the dialog), the analysed period and the heading.
struct OpcionesInformePresencia {
    int tipo = kListadoDiaOperario;
    bool resumido = false;
    bool salto_pagina = false;
    bool observaciones = false;
    bool observaciones_cliente = false;
    bool aviso_manual = false;
    bool ver_servicios = false;
    bool horaentrada = false;
    bool presencia = false;
    bool desv_pres = false;
    bool operarios = false;
    bool coste_operario = false;
    bool ver_traslado = false;
    bool coste_traslado = false;
    bool margen = false;
    bool margen_presup = false;
    bool margen_real = false;
    bool direcc_cli = false;
    bool cortes = false;

    QDateTime desde, hasta;          // the analysed period
    LogoConfiguracion logo;          // none when empty
    QDateTime fechaImpresion;        // invalid = when printed
};

// Rows of a work table held in memory, dates and flags already typed.
class TFilasTrabajo {
public:
    // Runs the statement on the work database (values bound); the columns
    // of `tabla` are typed after its definition. Throws ErrorBaseDatos.
    void cargar(QSqlDatabase db, const QString& tabla, const QString& sql, const QVariantList& valores = {});
    int filas() const { return int(filas_.size()); }
    QVariant valor(int fila, const QString& campo) const;
    void anadir(const QVariantList& fila) { filas_.append(fila); }
    const QList<QVariantList>& lista() const { return filas_; }
    int indice(const QString& campo) const { return columnas_.value(campo.toLower(), -1); }

private:
    QHash<QString, int> columnas_;
    QList<QVariantList> filas_;
};

// The address of a client as the activity report prints it under the name;
// the service of the report reads it from the clients table.
using DireccionClientePresencia = std::function<QString(int cliente)>;
// The name and zone name of a client, for the origin of a journey.
using OrigenTrasladoPresencia = std::function<void(int cliente, QString& nombre, QString& zona)>;

// Everything a report of the family reads of the databases, gathered before
// its pages are drawn, so that the read can run on a thread of its own and
// drawing asks no database anything.
struct LecturaInformePresencia {
    std::shared_ptr<TFilasTrabajo> presencias = std::make_shared<TFilasTrabajo>();
    std::shared_ptr<TFilasTrabajo> servicios = std::make_shared<TFilasTrabajo>();
    // The clients table's answers: the address of each client kind 0 prints
    // under its name, the name and zone of each journey's origin of kind 5
    // that the analysis does not name.
    std::shared_ptr<QHash<int, QString>> direcciones = std::make_shared<QHash<int, QString>>();
    std::shared_ptr<QHash<int, std::pair<QString, QString>>> origenes = std::make_shared<QHash<int, std::pair<QString, QString>>>();
    // Lookups the database did not answer, for the developer alert.
    QStringList avisos;
};

// Reads the rows of a kind (0, 1, 2, 4, 5 or 6) and the clients it looks
// up on `principal`. `avance` is told the steps done; its false stops the
// read, which ends throwing LecturaCancelada. Throws ErrorBaseDatos.
LecturaInformePresencia LeerInformePresencia(const OpcionesInformePresencia& opciones, QSqlDatabase trabajo, QSqlDatabase principal,
                                             const AvanceHilo& avance = {});

// A report of the family over the current work tables, owning its rows.
class TInformePresencia {
public:
    // Kinds 0, 1, 2, 4, 5 and 6. `principal` is read for the clients'
    // addresses (kind 0 with "Dirección del cliente"). Throws ErrorBaseDatos.
    TInformePresencia(const OpcionesInformePresencia& opciones, QSqlDatabase trabajo, QSqlDatabase principal);
    // Over what LeerInformePresencia read; the lookups it could not do go to
    // the developer alert here.
    TInformePresencia(const OpcionesInformePresencia& opciones, const LecturaInformePresencia& lectura);
    ~TInformePresencia();
    int presencias() const { return presencias_->filas(); }
    TMotorInforme& motor() { return *motor_; }

private:
    std::shared_ptr<TFilasTrabajo> presencias_;
    std::shared_ptr<TFilasTrabajo> servicios_;
    std::unique_ptr<TMotorInforme> motor_;
};

// The report descriptions, on rows of pres_pun in the report's order and the
// rows of pres_servicios.
TDescripcionInforme Tqr_presencia(std::shared_ptr<const TFilasTrabajo> presencias, std::shared_ptr<const TFilasTrabajo> servicios,
                                  const OpcionesInformePresencia& op, DireccionClientePresencia direccion = {});
TDescripcionInforme Tqr_presencia_punto(std::shared_ptr<const TFilasTrabajo> presencias,
                                        std::shared_ptr<const TFilasTrabajo> servicios, const OpcionesInformePresencia& op);
TDescripcionInforme Tqr_presencia_alarma(std::shared_ptr<const TFilasTrabajo> presencias, const OpcionesInformePresencia& op);
TDescripcionInforme Tqr_alarma_traslado_operario(std::shared_ptr<const TFilasTrabajo> presencias,
                                                 const OpcionesInformePresencia& op, OrigenTrasladoPresencia origen = {});
TDescripcionInforme Tqr_informe_operarios_pre(std::shared_ptr<const TFilasTrabajo> presencias,
                                              std::shared_ptr<const TFilasTrabajo> servicios, const OpcionesInformePresencia& op);

// ---- Export of the activity kinds (0, 1 and 2)

// A configuration text made a column name: only 0-9, A-Z, a-z and "_"
// kept; `defecto` when nothing is left.
QString NombreColumnaCodigo(const QString& texto, const QString& defecto);
// The export statement on pres_export and pres_servicios; the two code
// column names are quoted as identifiers.
QString SqlExportarPresencia(const OpcionesInformePresencia& op, const QString& columnaCliente, const QString& columnaOperario);
// Copies pres_pun onto pres_export, shares each presence among its services
// and sends the rows to a workbook in Temp/ opened with the desktop's
// program. The file written, empty when nothing was written.
QString ExportarPresencia(const OpcionesInformePresencia& op);
