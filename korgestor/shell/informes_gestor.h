#pragma once
// The activity reports of the live-control services: the statistical
// history of `br_hist` and the event reports over `br_eventsbydates`, each
// previewed with the edition's logo or exported to Excel, HTML or a
// separated text file. The options window picks the report, the period, the
// services and the output.
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "shared/exportar_texto.h"
#include "shared/informe.h"

#include <QDateTime>
#include <QDialog>
#include <QMetaType>
#include <QSqlDatabase>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace gestor {

class TFormMain;

enum SalidaInforme { kSalidaInforme = 0, kSalidaExcel = 1, kSalidaHTML = 2, kSalidaTexto = 3 };

// The report type texts (also the subtitles).
QString TextoTipoInforme(int tipo);
// A date as the reports print it: "14/12/26", the separator and the short
// weekday name of the program's language.
QString FechaCortaDiaInforme(const QDate& d, const QString& separador);
// The icon index of an event type in the events report, -1 for none.
int IconoEventoInforme(int tipo);

struct OpcionesInforme {
    bool brenvia = true;
    int tipo = 0;               // 0 history, 1..6 events
    QDateTime desde, hasta;
    int ambito = 3;             // 0 service, 1 client, 2 active, 3 all
    bool ambitoHabilitado = true;
    int servicio = 0, cliente = 0, daysgroup = 0;
    bool otrosGrupo = false;    // enabled and checked
    int indiceDelegacion = 0;   // 0 all, 1 local, 2.. an office
    QString delegacion;         // the chosen entry
    QVariant zona;              // zone code, null for none
    QString provincia;
    QString codalt;
    QString terminal;           // empty: every terminal
    QString telefono;
    bool agrupar = true;        // enabled and checked
    bool numtel = true;
    bool hisOps = false;        // enabled and checked
    bool salto = true;
    int salida = kSalidaInforme;
    bool porServicio = false;   // the selected service's events
};

ConsultaSQL SqlHistoricoInforme(const OpcionesInforme& o, bool zonas);
ConsultaSQL SqlEventosInforme(const OpcionesInforme& o);

// The rows of a report query with their display labels.
class TablaInforme : public LectorConjunto {
public:
    QStringList nombres, etiquetas;
    QList<QMetaType> tipos;
    QList<QVariantList> registros;
    // Values as the text and HTML files show them (formats of the columns).
    bool textoVisible = false;

    int campos() const override { return int(nombres.size()); }
    QString nombre(int c) const override { return nombres.value(c); }
    QString etiqueta(int c) const override { return etiquetas.value(c); }
    QMetaType tipo(int c) const override;
    int filas() const override { return int(registros.size()); }
    QVariant valor(int f, int c) const override;
    int indice(const QString& nombre) const { return int(nombres.indexOf(nombre.toLower())); }
    QVariant valor(int f, const QString& nombre) const;
    // A column's display text.
    QString Mostrar(int f, int c) const;
};

// Runs the statement into a table with the labels of its columns; throws ErrorBaseDatos.
void CargarTablaInforme(QSqlDatabase db, const ConsultaSQL& c, TablaInforme& t);

// The printed reports over a loaded table: the history report and the
// events reports.
TDescripcionInforme Tqr_br_hco(const TablaInforme& t, QSqlDatabase db, const QString& filtro, const QString& servicios, bool hisOps,
                               bool salto);
TDescripcionInforme Tqr_br_eventos(const TablaInforme& t, const QString& titulo, const QString& filtro, const QString& servicios,
                                   bool numtel, bool desconocidos);

// Builds the report and produces its output: the preview, the workbook
// (returns its file), or the HTML or text file `fichero` with `separador`.
// False with nothing produced when the query fails or has no rows (the
// warning is shown).
bool EjecutarInforme(const OpcionesInforme& o, const QString& textoAmbito, const QString& textoZona, const QString& fichero,
                     QChar separador, QWidget* propietario = nullptr);

class TFormInformes : public QDialog {
    Q_OBJECT
public:
    explicit TFormInformes(bool brenvia, QWidget* propietario = nullptr);

    QButtonGroup* rg_informe;
    QButtonGroup* rg_exportar;
    QDateEdit* dia_ini;
    QTimeEdit* hora_ini;
    QDateEdit* dia_fin;
    QTimeEdit* hora_fin;
    QCheckBox* Check_Todoeldia;
    QComboBox* cbTurnos;
    QLabel* lSeleccionado;
    QCheckBox* Check_otrosgrupo;
    QComboBox* combo_deleg;
    QComboBox* combo_zona;
    QComboBox* combo_provincia;
    QComboBox* combo_codalt;
    QLabel* label_codalt;
    QComboBox* filtro_terminal;
    QLineEdit* filtro_tel;
    QCheckBox* Check_agrupar;
    QCheckBox* Check_numtel;
    QCheckBox* Check_his_ops;
    QCheckBox* check_salto;
    QComboBox* ComboSeparador;
    QPushButton* BOk;
    QPushButton* BCancel;
    QChar Separador = QLatin1Char('\t');

    // Filled by the caller: what "seleccionado" means.
    int servicio = 0, cliente = 0, daysgroup = 0;
    QString nombreServicio, nombreCliente;
    // Whether Excel can be used (the caller's check).
    bool excel = true;

    void CargarTerminales();
    void FormShow();
    void rg_informeClick();
    void rg_exportarClick();
    void cbTurnosChange();
    void Check_TodoeldiaClick();
    void ComboSeparadorChange();
    void BOkClick();
    // The stored options under "informes\" of the program's ini file.
    void RestaurarOpciones(const QString& ini);
    void GuardarOpciones(const QString& ini) const;
    OpcionesInforme Opciones() const;

private:
    bool brenvia_;
};

void BInformesBRClick(TFormMain& w);
void BEventosServClick(TFormMain& w);

}  // namespace gestor
