/*
 * Turns a SIM's role byte into one radio choice with three check boxes, and back into a number.
 * The constructor builds the window, then splits the byte and sets the starting choice through
 * env_todoClick, the handler that also runs on each operator click and keeps radios, boxes and the
 * custom group consistent. Roles reads the result straight from the widgets, so no separate copy
 * of the value has to be kept in step. BOkClick closes the dialog as accepted only after the
 * database and administrator checks; the dialog itself stores nothing.
 */
#include "korcentral/gsm/form_rol_term.h"

#include "korcentral/core/conexion_ventana.h"
#include "shared/conexion.h"
#include "shared/consultas_bd.h"
#include "shared/localizador.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace central {

namespace {
// The first three are bits that add up: calls plus SMS is 1 + 4 = 5. The 8 is only understood on
// input, as another way to say everything; Roles answers 255 for that choice.
constexpr int kRolVoz = 1;
constexpr int kRolDescargas = 2;
constexpr int kRolSMS = 4;
constexpr int kRolTodo = 8;
constexpr int kRolesTodos = 255;
}  // namespace

TFormRolTerm::TFormRolTerm(int roles, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormRolTerm"));
    setWindowTitle(QStringLiteral("Definir roles de la línea"));

    Label_info = new QLabel(QStringLiteral("Puede definir las operaciones que podrá realizar esta línea,\r\nhabilitando el envío "
                                           "de llamadas o mensajes SMS.\r\nLos roles prevalecen aunque la SIM se cambie a otro "
                                           "terminal."),
                            this);
    Label_info->setObjectName(QStringLiteral("Label_info"));
    auto* envio = new QGroupBox(QStringLiteral("ENVÍO"), this);
    envio->setObjectName(QStringLiteral("grupo_envio"));
    env_todo = new QRadioButton(QStringLiteral("Todo"), envio);
    env_todo->setObjectName(QStringLiteral("env_todo"));
    env_nada = new QRadioButton(QStringLiteral("Nada"), envio);
    env_nada->setObjectName(QStringLiteral("env_nada"));
    env_pers = new QRadioButton(QStringLiteral("Personalizar"), envio);
    env_pers->setObjectName(QStringLiteral("env_pers"));
    grupo_env_pers = new QGroupBox(QStringLiteral("Personalizar"), envio);
    grupo_env_pers->setObjectName(QStringLiteral("grupo_env_pers"));
    env_voz = new QCheckBox(QStringLiteral("Llamadas"), grupo_env_pers);
    env_voz->setObjectName(QStringLiteral("env_voz"));
    env_datos = new QCheckBox(QStringLiteral("Descargas"), grupo_env_pers);
    env_datos->setObjectName(QStringLiteral("env_datos"));
    env_sms = new QCheckBox(QStringLiteral("SMS"), grupo_env_pers);
    env_sms->setObjectName(QStringLiteral("env_sms"));
    Label_importante = new QLabel(QStringLiteral("Importante: Debe tener cuidado de no dejar al sistema sin la\r\nposibilidad "
                                                 "de realizar determinadas comunicaciones."),
                                  this);
    Label_importante->setObjectName(QStringLiteral("Label_importante"));
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));

    // The three radio buttons are one choice, driven by one handler (the
    // group box's own exclusivity would not run it on a programmatic check).
    for (QRadioButton* r : {env_todo, env_nada, env_pers}) {
        // Without exclusivity a click on the radio already checked would uncheck it, and Qt would
        // not clear the other two. The handler therefore sets all three again after each click.
        r->setAutoExclusive(false);
        connect(r, &QRadioButton::clicked, this, [this, r] { env_todoClick(r); });
    }

    auto* capaPers = new QVBoxLayout(grupo_env_pers);
    capaPers->addWidget(env_voz);
    capaPers->addWidget(env_datos);
    capaPers->addWidget(env_sms);
    auto* capaEnvio = new QVBoxLayout(envio);
    capaEnvio->addWidget(env_todo);
    capaEnvio->addWidget(env_nada);
    capaEnvio->addWidget(env_pers);
    capaEnvio->addWidget(grupo_env_pers);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(BOk);
    botones->addWidget(BCancel);
    auto* capa = new QVBoxLayout(this);
    capa->addWidget(Label_info);
    capa->addWidget(envio);
    capa->addWidget(Label_importante);
    capa->addLayout(botones);

    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);

    // The initial choice.
    const int r = roles & 0xFF;
    if (r == kRolesTodos || (r & kRolTodo)) {
        env_todoClick(env_todo);
    } else if (r & (kRolVoz | kRolDescargas | kRolSMS)) {
        // The handler goes first to enable the group; for this choice it leaves the boxes alone,
        // so they are then set from the bits. With 5, calls and SMS are ticked and downloads is
        // not.
        env_todoClick(env_pers);
        env_voz->setChecked(r & kRolVoz);
        env_datos->setChecked(r & kRolDescargas);
        env_sms->setChecked(r & kRolSMS);
    } else {
        env_todoClick(env_nada);
    }
}

void TFormRolTerm::env_todoClick(QRadioButton* pulsado)
{
    for (QRadioButton* r : {env_todo, env_nada, env_pers})
        r->setChecked(r == pulsado);
    if (pulsado == env_todo || pulsado == env_nada) {
        const bool todo = pulsado == env_todo;
        env_voz->setChecked(todo);
        env_datos->setChecked(todo);
        env_sms->setChecked(todo);
    }
    grupo_env_pers->setEnabled(pulsado == env_pers);
}

int TFormRolTerm::Roles() const
{
    if (env_todo->isChecked())
        return kRolesTodos;
    return (env_voz->isChecked() ? kRolVoz : 0) + (env_datos->isChecked() ? kRolDescargas : 0) +
           (env_sms->isChecked() ? kRolSMS : 0);
}

void TFormRolTerm::BOkClick()
{
    // With access control on, only the administrator changes the roles;
    // without the database now (a reconnection holds it) that is not known,
    // and the roles stay as they were.
    // It asks as every window does, so it loses and gets the connection back
    // at the same moment they do.
    const QSqlDatabase db = ConexionVentanaParaAccion();
    // Both refusals return without closing the dialog: the choice stays on screen, and the
    // operator can press again or cancel.
    if (!db.isValid())
        return;
    if (!ComprobarAccesoAdministrador(db))
        return;
    accept();
}

}  // namespace central
