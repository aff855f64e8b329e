/*
 * Edits the schedule of the mass download and can force a new run. The constructor loads the
 * stored schedule into the controls, the two check box handlers keep the dependent controls
 * enabled or disabled, and Programa turns the controls back into a schedule that BOkClick saves.
 * Forcing is separate from saving: it acts on the database at once and leaves the dialog open.
 * Both database actions first ask for the connection again by its stored name.
 */
#include "korcentral/shell/form_descarga_masiva.h"

#include "korcentral/core/bd_central.h"
#include "korcentral/shell/barra_aceptar.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <exception>

namespace central {

// The order matters: controls are created, then translated, then filled, then connected, and the
// size is fixed last. Only the connection's name is kept from `db`, not the handle.
TFormDescargaMasiva::TFormDescargaMasiva(QSqlDatabase db, QWidget* parent)
    : QDialog(parent), conexion_(db.isValid() ? db.connectionName() : kConexionPrincipal)
{
    setObjectName(QStringLiteral("FormDescargaMasiva"));
    auto* raiz = new QVBoxLayout(this);
    Check_petic_masiva = new QCheckBox(QStringLiteral("Activar la petición programada de datos a todos los fichadores GSM"), this);
    Check_petic_masiva->setObjectName(QStringLiteral("Check_petic_masiva"));
    raiz->addWidget(Check_petic_masiva);
    auto* rejilla = new QGridLayout;
    Label_hora_petic = new QLabel(QStringLiteral("Realizar la petición de datos a partir de las "), this);
    Label_hora_petic->setObjectName(QStringLiteral("Label_hora_petic"));
    hora = new QTimeEdit(this);
    hora->setObjectName(QStringLiteral("hora"));
    hora->setDisplayFormat(QStringLiteral("HH:mm"));
    rejilla->addWidget(Label_hora_petic, 0, 0);
    rejilla->addWidget(hora, 0, 1);
    check_dias_petic = new QCheckBox(QStringLiteral("Excluir los que hayan sido descargados en los últimos"), this);
    check_dias_petic->setObjectName(QStringLiteral("check_dias_petic"));
    dias = new QSpinBox(this);
    dias->setObjectName(QStringLiteral("dias"));
    dias->setRange(0, 60);
    Label_dias = new QLabel(QStringLiteral("días"), this);
    rejilla->addWidget(check_dias_petic, 1, 0);
    rejilla->addWidget(dias, 1, 1);
    rejilla->addWidget(Label_dias, 1, 2);
    rejilla->addWidget(new QLabel(QStringLiteral("La última petición masiva fue realizada:"), this), 2, 0);
    ult_petic_masiva = new QLabel(this);
    ult_petic_masiva->setObjectName(QStringLiteral("ult_petic_masiva"));
    rejilla->addWidget(ult_petic_masiva, 2, 1);
    raiz->addLayout(rejilla);
    BPeticMasiva = new QPushButton(QStringLiteral("Forzar una nueva petición ahora"), this);
    BPeticMasiva->setObjectName(QStringLiteral("BPeticMasiva"));
    raiz->addWidget(BPeticMasiva);
    raiz->addWidget(new QLabel(QStringLiteral("Las peticiones de datos serán añadidas a la cola de descargas, y serán iniciadas en la\r\n"
                                              "medida en que queden terminales disponibles."),
                               this));
    raiz->addWidget(new QLabel(QStringLiteral("Sólo se solicitarán datos a aquellos lectores cuyo número de teléfono sea conocido por\r\n"
                                              "el sistema."),
                               this));
    raiz->addLayout(BarraAceptarCancelar(this, BOk, BCancel));
    TraducirFormulario(this);

    // Needs the controls to exist already, since the values read here go straight into them. An
    // exception leaves the constructor, so no dialog is created.
    const ProgramaDescargaMasiva p = LeerProgramaDescargaMasiva(Conexion(), true);
    Check_petic_masiva->setChecked(p.activa);
    hora->setTime(p.hora);
    // The box shows whether readers are left out at all.
    dias->setValue(p.dias > 0 ? p.dias : 1);
    // A stored 7 shows as 7 with the box ticked. A stored 0 shows as 1 with the box unticked, and
    // Programa still gives back 0, so accepting without changes does not turn the 1 into a
    // setting.
    check_dias_petic->setChecked(p.dias > 0);
    connect(Check_petic_masiva, &QCheckBox::clicked, this, &TFormDescargaMasiva::Check_petic_masivaClick);
    connect(check_dias_petic, &QCheckBox::clicked, this, &TFormDescargaMasiva::check_dias_peticClick);
    connect(BPeticMasiva, &QPushButton::clicked, this, &TFormDescargaMasiva::BPeticMasivaClick);
    connect(BOk, &QPushButton::clicked, this, &TFormDescargaMasiva::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // setChecked does not emit clicked, so the enabled states have to be worked out once by hand
    // after loading.
    Check_petic_masivaClick();
    // Measured after translation and with all rows in place, so that the fixed size fits the texts
    // actually shown.
    setFixedSize(sizeHint());
}

ProgramaDescargaMasiva TFormDescargaMasiva::Programa() const
{
    ProgramaDescargaMasiva p;
    p.activa = Check_petic_masiva->isChecked();
    p.hora = hora->time();
    // The spin box keeps its number while the exclusion is unticked, so the tick must be consulted
    // here. A ticked box with 0 days also yields 0 and will load as unticked next time.
    p.dias = check_dias_petic->isChecked() ? dias->value() : 0;
    return p;
}

// Disabling does not clear anything: with the switch off, Programa still returns the time and
// days, so they are saved along with the inactive state. The days controls are left out of the
// loop because they depend on two boxes, and the call at the end settles them.
void TFormDescargaMasiva::Check_petic_masivaClick()
{
    const bool on = Check_petic_masiva->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label_hora_petic), static_cast<QWidget*>(hora),
                       static_cast<QWidget*>(check_dias_petic), static_cast<QWidget*>(BPeticMasiva)})
        w->setEnabled(on);
    check_dias_peticClick();
}

void TFormDescargaMasiva::check_dias_peticClick()
{
    const bool on = Check_petic_masiva->isChecked() && check_dias_petic->isChecked();
    dias->setEnabled(on);
    Label_dias->setEnabled(on);
}

QSqlDatabase TFormDescargaMasiva::Conexion() const { return ConexionVentana(conexion_); }

// The stored last run is forgotten first; if that throws ErrorBaseDatos, the label keeps its text
// and alForzar is not called. The schedule on screen is not saved here, so changes to it still
// need "Aceptar".
void TFormDescargaMasiva::BPeticMasivaClick()
{
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        MostrarMensaje(TextoSinConexion(), 1, 0);
        return;
    }
    try {
        OlvidarUltimaDescargaMasiva(db);
        ult_petic_masiva->setText(QStringLiteral("Nunca"));
        // The hook is optional; without it the last run is still forgotten in the database.
        if (alForzar)
            alForzar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BPeticMasivaClick:\r") + e.texto());
    }
}

void TFormDescargaMasiva::BOkClick()
{
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        MostrarMensaje(TextoSinConexion(), 1, 0);
        return;
    }
    try {
        GuardarProgramaDescargaMasiva(db, Programa());
        // Reached only when the save did not throw, so an accepted result means that the schedule
        // was stored.
        accept();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BOkClick:\r") + e.texto());
        MostrarMensaje(QStringLiteral("No se ha podido guardar la programación."), 3, 0);
    }
}

}  // namespace central
