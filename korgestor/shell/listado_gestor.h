#pragma once
// The printed listing of the enabled live-control services, as a paper check
// of what KorCentral will control: hours, margins, control mode, phones and
// alert settings of every service row chosen in the options window.
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "shared/informe.h"

#include <QDialog>
#include <QSqlDatabase>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace gestor {

class TFormMain;

struct OpcionesListado {
    int indiceDelegacion = 0;   // 0 all, 1 local, 2.. an office
    QString delegacion;
    int servicios = 0;          // 0 all, 1 the client's, 2 the service
    int cliente = 0, servicio = 0;
    int activos = 2;            // 0 active, 1 inactive, 2 both
    int orden = 0;
    int dia = 0;                // 1..7, 0 every day
    bool separarGrupo = false;  // enabled and checked
    bool detallado = true;
};

ConsultaSQL SqlListadoServicios(const OpcionesListado& o);
// Texts of one service block.
QString TextoModoControl(int mode, int interval);
QString TextoDiasListado(int days);   // "lu,ma,mi" from the weekday mask
QString PieContactoListado(int reqmax, int reqsep);
QString PieAlertasListado(bool ncorder, int ncsep);
QString PieInfoListado(bool hayInfo, int infotype);

// The listing's report over the chosen rows, with the phones of each; throws ErrorBaseDatos.
// Returns false (and no description) when there are no rows.
bool TFormListado(QSqlDatabase db, const OpcionesListado& o, const QString& titulo2, TDescripcionInforme& d);

class TFormListar : public QDialog {
    Q_OBJECT
public:
    explicit TFormListar(QWidget* propietario = nullptr);
    QComboBox* combo_deleg;
    QComboBox* cbTurnos;
    QButtonGroup* rg_activos;
    QComboBox* Combo_orden_serv;
    QComboBox* combo_dias;
    QCheckBox* Check_sep_grupo;
    QCheckBox* Check_detallado;
    QPushButton* BAceptar;
    QPushButton* BCancelar;
    void combo_diasSelect();
    OpcionesListado Opciones() const;
    // The three lines under the title.
    QString Titulo2() const;
};

void BListarClick(TFormMain& w);

}  // namespace gestor
