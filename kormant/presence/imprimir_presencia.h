#pragma once
// The presence print dialog ("Informes del control de presencia y servicios"):
// the report kind and its options over the result of a presence analysis in
// the work tables pres_pun and pres_servicios, which it only reads. "Ok"
// leaves the choice to ImprimirPresencia, which previews the chosen report;
// "Exportar" writes the presences of an activity kind to a workbook instead
// and closes the dialog as cancelled, so nothing is printed.
#include "kormant/presence/informes_presencia.h"

#include <QDateTime>
#include <QDialog>
#include <QList>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class TFormImprimirPresencia : public QDialog {
    Q_OBJECT
public:
    explicit TFormImprimirPresencia(QWidget* parent = nullptr);

    // " Tipo de listado": one radio button per kind (tipo_listado_0 … _6).
    QGroupBox* tipo_listado = nullptr;
    QList<QRadioButton*> tipos;
    int TipoListado() const;
    void setTipoListado(int tipo);

    QCheckBox* check_resumido = nullptr;
    QCheckBox* check_salto_pagina = nullptr;
    QCheckBox* check_observaciones = nullptr;
    QCheckBox* check_observaciones_cliente = nullptr;
    QCheckBox* check_aviso_manual = nullptr;
    QCheckBox* check_ver_servicios = nullptr;
    QCheckBox* Check_horaentrada = nullptr;
    QCheckBox* Check_presencia = nullptr;
    QCheckBox* Check_desv_pres = nullptr;
    QCheckBox* Check_operarios = nullptr;
    QCheckBox* Check_coste_operario = nullptr;
    QCheckBox* Check_Ver_Traslado = nullptr;
    QCheckBox* check_coste_traslado = nullptr;
    QCheckBox* check_margen = nullptr;
    QCheckBox* Check_margen_presup = nullptr;
    QCheckBox* Check_margen_real = nullptr;
    QCheckBox* Check_direcc_cli = nullptr;
    QCheckBox* Check_cortes = nullptr;
    QPushButton* boton_exportar = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancelar = nullptr;

    // A box counts only when it is enabled and ticked.
    static bool Cuenta(const QCheckBox* c);
    // The kind and every box as the reports and the export read them.
    OpcionesInformePresencia Opciones() const;
    // Applies the enabling rules to the current kind and ticks.
    void Habilitar();
    // "Exportar": the workbook of the current kind, then closes as Cancel.
    void Exportar();

    // Closing keeps the kind, the ticks and the position for the next time.
    void done(int r) override;

private:
    void cargarValores();
    void guardarValores();
    QList<QCheckBox*> casillas() const;
};

// The presence window's "Imprimir": the dialog, then the chosen report
// previewed modally (kinds 0 to 2 tell "No hay datos para listar." on an
// empty result). `desde` and `hasta` are the analysed period for the heading.
void ImprimirPresencia(QWidget* propietario, const QDateTime& desde, const QDateTime& hasta);
