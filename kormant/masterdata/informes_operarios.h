#pragma once
// The guards' printed list or the card of one guard ("Listado de operarios"),
// chosen and tuned in the options dialog "Informes de los operarios".
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

class Tformimprimir_operarios : public QDialog {
    Q_OBJECT
public:
    explicit Tformimprimir_operarios(QWidget* parent = nullptr);
    ~Tformimprimir_operarios() override;

    QRadioButton* tipo_listado_0 = nullptr;   // "Listado de operarios"
    QRadioButton* tipo_listado_1 = nullptr;   // "Ficha del operario seleccionado"
    QCheckBox* Check_salto = nullptr;
    QCheckBox* check_bajas = nullptr;
    QCheckBox* Check_observaciones = nullptr;
    QCheckBox* check_asignaciones = nullptr;
    QCheckBox* check_turnos = nullptr;
    QLabel* etiquetaOrden = nullptr;
    QComboBox* ordenar = nullptr;
    QCheckBox* check_agrupar = nullptr;

    QString orden;   // sort clause, empty for none
    QString agrup;   // grouping column, empty for none

    int TipoListado() const;
    // An option counts only when enabled and ticked.
    static bool Marcada(const QCheckBox* c);

protected:
    void done(int r) override;

private:
    void reglaTipo();
    void reglaOrden();
    void reglaGrupo();
};

// What the list or card prints.
struct OpcionesListadoOperarios {
    bool ficha = false;          // the card of `operario`
    int operario = 0;
    bool salto = false, bajas = false, observaciones = false, asignaciones = false, turnos = false;
    QString orden, agrup, tituloGrupo;
    LogoConfiguracion logo;
    QDateTime fechaImpresion;
};
OpcionesListadoOperarios OpcionesDesdeDialogo(const Tformimprimir_operarios& f, int operarioActual);
// The dataset statement of the list (its where and order clauses added).
QString SqlListadoOperarios(const OpcionesListadoOperarios& o);
// The report; throws ErrorBaseDatos.
TDescripcionInforme Tqr_operarios(QSqlDatabase db, const OpcionesListadoOperarios& o);

// The guards window's "Informes": the dialog, then the preview.
void ImprimirOperarios(QWidget* propietario, QSqlDatabase db, int operarioActual);

// The contract lines that name a guard, of any contract state ("Servicios
// asignados al operario"); throws ErrorBaseDatos.
TDescripcionInforme Tqr_asignaciones_servicios_operario(QSqlDatabase db, int operario, const QString& nombreOperario,
                                                        const LogoConfiguracion& logo, const QDateTime& fechaImpresion = {});
// The guard card's "Imprimir" of its contracted services: the preview.
void ImprimirServiciosAsignadosOperario(QWidget* propietario, QSqlDatabase db, int operario);
