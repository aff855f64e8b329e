#pragma once
// The schedule listings over the result of the last schedule analysis (the
// work tables pres_pun and hor_cli): schedules by guard and by client,
// incidences by guard, days without readings and the weekly summary by
// guard, as printed reports and as workbooks, tab-separated text and HTML
// tables.
#include "shared/estilo.h"
#include "shared/exportar_texto.h"
#include "shared/informe.h"
#include "shared/lectura_en_hilo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// Report kinds of the schedule print dialog.
enum TipoListadoHorario {
    kHorarioOperario = 0,      // Tqr_horario_operario
    kHorarioCliente = 1,       // Tqr_horario_cliente
    kHorarioIncidencias = 2,   // Tqr_horario_incidencias
    kHorarioSinFichadas = 3,   // Tqr_horario_operario, missing days
    kHorarioResSemana = 4,     // Tqr_horario_res_semana
};
inline constexpr int kTiposListadoHorario = 5;
QString TituloTipoListadoHorario(int tipo);

// Where a listing goes (the dialog's "Destino").
enum DestinoHorario { kDestinoInforme = 0, kDestinoExcel = 1, kDestinoTexto = 2, kDestinoHTML = 3 };
// The extension of a file destination (".xlsx", ".txt", ".html"), empty for the report.
QString ExtensionDestinoHorario(int destino);

// What the reports read of the dialog: each option as it counts (enabled and
// ticked), and the raw tick of "Salto de página", which the incidence
// report follows whether or not the dialog enables it.
struct OpcionesInformeHorario {
    int tipo = kHorarioOperario;
    bool resumido = false;
    bool salto = false;
    bool saltoMarcado = false;
    bool avisoManual = false;
    bool totalPorDia = false;
    bool resumen = false;
    bool firma = false;
    bool observ = false;
    bool alertas = false;

    QDateTime desde, hasta;            // the schedule filter's period
    QString etiquetaCodigo = QStringLiteral("Código alt.");   // the configuration's guard-code caption
    LogoConfiguracion logo;
    QDateTime fechaImpresion;          // invalid = when printed
};

// Rows of a listing held in memory, typed: columns of the work tables after
// their definitions, computed columns after their first value.
class TTablaHorario {
public:
    // Runs the statement on the work database. Throws ErrorBaseDatos.
    void cargar(QSqlDatabase db, const QString& sql);
    void definir(const QStringList& nombres, const QList<QMetaType>& tipos);

    int filas() const { return int(filas_.size()); }
    int campos() const { return int(nombres_.size()); }
    int indice(const QString& campo) const { return indices_.value(campo.toLower(), -1); }
    QVariant valor(int fila, const QString& campo) const;
    QVariant valor(int fila, int campo) const;
    void poner(int fila, const QString& campo, const QVariant& v);

    QStringList nombres_;
    QStringList etiquetas_;   // display labels (the names when empty)
    QList<QMetaType> tipos_;
    QList<QVariantList> filas_;

private:
    QHash<QString, int> indices_;
    void indexar();
};

// An export reader over a table.
class LectorTablaHorario : public LectorConjunto {
public:
    explicit LectorTablaHorario(const TTablaHorario& t) : t_(t) {}
    int campos() const override { return t_.campos(); }
    QString nombre(int campo) const override { return t_.nombres_.value(campo); }
    QString etiqueta(int campo) const override;
    QMetaType tipo(int campo) const override { return t_.tipos_.value(campo); }
    int filas() const override { return t_.filas(); }
    QVariant valor(int fila, int campo) const override { return t_.valor(fila, campo); }

private:
    const TTablaHorario& t_;
};

// The export statement of a kind (step "build a query" of the print path)
// and the columns its workbook totals.
QString SqlListadoHorario(const OpcionesInformeHorario& op);
QString TotalesListadoHorario(int tipo);

// tOperariosSemana from the weekly statement's rows (operario, dia,
// presencia, nombre, codigo): one row per guard and week number, the
// presence of each weekday in t_1 (Monday) … t_7 and the running total in
// t_acum. Week numbers as the calendars count them.
TTablaHorario TablaSemanalHorario(const TTablaHorario& consulta, const QString& etiquetaCodigo);

// Writes the kind's rows to `fichero` for a file destination; true when
// written. Errors are thrown (ErrorBaseDatos, ErrorExportacion) or, for the
// workbook, reported to the developer alert and answered false. The file is
// written under a temporary name and renamed over the old one when complete,
// so a failed export leaves any earlier file whole. Nothing is written when
// the kind has no rows (false).
bool ExportarListadoHorario(const OpcionesInformeHorario& op, int destino, const QString& fichero, QSqlDatabase trabajo);
// The two halves of it: the rows a file destination writes (weekly kind
// already summed by week; throws ErrorBaseDatos), and the writing of them.
std::shared_ptr<TTablaHorario> LeerListadoHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo);
bool EscribirListadoHorario(const OpcionesInformeHorario& op, int destino, const QString& fichero, const TTablaHorario& filas);

// A report of the family over the current work tables, owning its rows.
class TInformeHorario {
public:
    // Throws ErrorBaseDatos.
    TInformeHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo);
    // Over the rows LeerInformeHorario read.
    TInformeHorario(const OpcionesInformeHorario& op, std::shared_ptr<TTablaHorario> filas);
    ~TInformeHorario();
    int filas() const { return datos_ ? datos_->filas() : 0; }
    TMotorInforme& motor() { return *motor_; }

private:
    std::shared_ptr<TTablaHorario> datos_;
    std::unique_ptr<TMotorInforme> motor_;
};

// The rows of a kind's report, read before any page is drawn. `avance` is
// told the statements done; its false stops the read, which ends throwing
// LecturaCancelada. Throws ErrorBaseDatos.
std::shared_ptr<TTablaHorario> LeerInformeHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo, const AvanceHilo& avance = {});

// The report descriptions over their rows.
TDescripcionInforme Tqr_horario_operario(std::shared_ptr<const TTablaHorario> filas, const OpcionesInformeHorario& op);
TDescripcionInforme Tqr_horario_cliente(std::shared_ptr<const TTablaHorario> filas, const OpcionesInformeHorario& op);
TDescripcionInforme Tqr_horario_incidencias(std::shared_ptr<const TTablaHorario> filas, const OpcionesInformeHorario& op);
TDescripcionInforme Tqr_horario_res_semana(std::shared_ptr<const TTablaHorario> filas, const OpcionesInformeHorario& op);
