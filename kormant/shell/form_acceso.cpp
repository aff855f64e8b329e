/*
 * Asks for a profile and its password before letting the user in. SolicitarAcceso drives it: it
 * prepares the dialog from the last profile used, runs it through ServicioDialogos and, only if it
 * is accepted, hands the result on through the shared perfil_acceso and the caller's ultimoPerfil.
 * The combo's index serves as the profile number all the way through. BAceptarClick is what
 * accepts the dialog; the link for a forgotten password only fills the field in.
 */
#include "kormant/shell/form_acceso.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/shell/arranque.h"
#include "kormant/core/control_acceso.h"
#include "platform/dialogos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// The settings are held by reference, not copied: they must outlive the dialog, and a password
// changed meanwhile is the one compared.
TFormAcceso::TFormAcceso(const TAjustesConfig& ajustes, QWidget* parent) : QDialog(parent), ajustes_(ajustes)
{
    setObjectName(QStringLiteral("FormAcceso"));
    setWindowTitle(QStringLiteral("Acceso Korvanel"));
    setModal(true);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(18, 14, 18, 14);
    Label_hola = new QLabel(this);
    Label_hola->setObjectName(QStringLiteral("Label_hola"));
    QFont grande = Label_hola->font();
    grande.setBold(true);
    grande.setPointSizeF(grande.pointSizeF() * 1.2);
    Label_hola->setFont(grande);
    raiz->addWidget(Label_hola);
    Label25 = new QLabel(QStringLiteral("Seleccione su perfil, e introduzca la contraseña:"), this);
    Label25->setObjectName(QStringLiteral("Label25"));
    raiz->addWidget(Label25);

    auto* g = new QGridLayout;
    Label2 = new QLabel(QStringLiteral("Perfil"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    combo_perfil = new QComboBox(this);
    combo_perfil->setObjectName(QStringLiteral("combo_perfil"));
    // The order matters: each entry's index is passed as the profile to ContrasenaPerfil and ends
    // in perfil_acceso, so moving an entry would check it against another profile's password.
    combo_perfil->addItems({QStringLiteral("ADMINISTRADOR"), QStringLiteral("OPERADOR"), QStringLiteral("CAPTURADOR")});
    Label1 = new QLabel(QStringLiteral("Contraseña"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    password->setMaxLength(20);
    g->addWidget(Label2, 0, 0);
    g->addWidget(combo_perfil, 0, 1);
    g->addWidget(Label1, 1, 0);
    g->addWidget(password, 1, 1);
    g->setColumnStretch(1, 1);
    raiz->addLayout(g);

    auto* aviso = new QHBoxLayout;
    Imagen_alerta = new QLabel(this);
    Imagen_alerta->setObjectName(QStringLiteral("Imagen_alerta"));
    QPixmap alerta;
    if (!CargarImagen(alerta, QStringLiteral("alert")))
        alerta = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20);
    Imagen_alerta->setPixmap(alerta);
    Label_imays = new QLabel(QStringLiteral("El bloqueo de mayúsculas está activado !"), this);
    Label_imays->setObjectName(QStringLiteral("Label_imays"));
    Label_imays->setStyleSheet(QStringLiteral("color: #b00000;"));
    aviso->addWidget(Imagen_alerta);
    aviso->addWidget(Label_imays, 1);
    raiz->addLayout(aviso);

    Label_olvidopass = new QLabel(QStringLiteral("<a href=\"#\">No recuerdo la contraseña</a>"), this);
    Label_olvidopass->setObjectName(QStringLiteral("Label_olvidopass"));
    Label_olvidopass->setTextFormat(Qt::RichText);
    connect(Label_olvidopass, &QLabel::linkActivated, this, [this] { Label_olvidopassClick(); });
    raiz->addWidget(Label_olvidopass);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    BAceptar = new QPushButton(QStringLiteral("Acceder"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BAceptar->setIcon(ImagenLibreria(QStringLiteral("bok")));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->setIcon(ImagenLibreria(QStringLiteral("bcancel")));
    connect(BAceptar, &QPushButton::clicked, this, &TFormAcceso::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);

    AjustarEstiloFormulario(this);
    // Done after every control has been created, since the form is all it is given; a failed
    // translation is reported but the dialog still opens.
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));
    combo_perfil->setCurrentIndex(0);
    MostrarAvisoMayusculas(false);
    // Both controls are watched, so the warning can already change while a letter is typed in the
    // profile list, before the password is begun.
    password->installEventFilter(this);
    combo_perfil->installEventFilter(this);
    setMinimumWidth(380);
}

void TFormAcceso::MostrarAvisoMayusculas(bool activo)
{
    Imagen_alerta->setVisible(activo);
    Label_imays->setVisible(activo);
}

// The greeting is set at each showing, after the constructor's translation, with the user name
// known at that moment.
void TFormAcceso::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Label_hola->setText(QStringLiteral("Hola, ") + usuario_windows);
}

// Only looks at the keys: the event goes on to the base class, so the control still receives the
// letter.
bool TFormAcceso::eventFilter(QObject* o, QEvent* e)
{
    // The platform gives no Caps Lock state: it shows in the letters typed.
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Only a single letter that has two cases says something about Caps Lock; digits, signs
        // and control keys leave the warning as it was.
        if (t.size() == 1 && t[0].isLetter() && t[0].toUpper() != t[0].toLower()) {
            const bool mayuscula = t[0].isUpper();
            const bool shift = k->modifiers() & Qt::ShiftModifier;
            // Caps Lock is on when case and Shift disagree: "A" without Shift gives true != false,
            // shown; "A" with Shift gives true != true, hidden; "a" with Shift gives false !=
            // true, shown.
            MostrarAvisoMayusculas(mayuscula != shift);
        }
    }
    return QDialog::eventFilter(o, e);
}

// The range is tested first, so the -1 of an empty selection never reaches ContrasenaPerfil. The
// comparison is exact, case included, and on a mismatch the dialog stays open for another try.
void TFormAcceso::BAceptarClick()
{
    const int perfil = combo_perfil->currentIndex();
    if (perfil >= ADMINISTRADOR && perfil <= CAPTURADOR && password->text() == ContrasenaPerfil(ajustes_, perfil)) {
        accept();
        return;
    }
    password->setFocus();
    password->selectAll();
    MostrarMensaje(QStringLiteral("Contraseña incorrecta.\r\nCompruebe las mayúsculas."), 3, 0);
}

// Nothing is shown unless ClaveOlvidada returns true. A password found is also put in the field,
// but the user still has to press the accept button.
void TFormAcceso::Label_olvidopassClick()
{
    const int perfil = combo_perfil->currentIndex();
    if (perfil < ADMINISTRADOR || perfil > CAPTURADOR) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún %1").arg(Label2->text().toLower()), 1, 0);
        return;
    }
    if (!ClaveOlvidada())
        return;
    const QString clave = ContrasenaPerfil(ajustes_, perfil);
    if (!clave.isEmpty()) {
        password->setText(clave);
        MostrarMensaje(QStringLiteral("Su contraseña es: \"%1\".").arg(clave), 0, 0);
        return;
    }
    QString texto = QStringLiteral("Su contraseña está en blanco.\r\n\r\nNo se recomienda dejar contraseñas en blanco.");
    if (perfil != ADMINISTRADOR)
        texto += QStringLiteral("\r\n") + QStringLiteral("Avise a un administrador.");
    MostrarMensaje(texto, 0, 0);
}

// Cancelling returns false and leaves both ultimoPerfil and perfil_acceso as they were.
bool SolicitarAcceso(bool conRemitente, QString& ultimoPerfil, QWidget* parent)
{
    TAjustesConfig& c = Configuracion();
    if (!c.check_acceso)
        return true;
    TFormAcceso dlg(c, parent);
    bool ok = false;
    const int anterior = ultimoPerfil.trimmed().toInt(&ok);
    // A failed toInt gives 0, which could pass for a profile: ok tells an empty or odd text from a
    // real "0". Without a usable value the combo starts at -1, with nothing chosen.
    const bool preseleccionado = ok && anterior >= ADMINISTRADOR && anterior <= CAPTURADOR;
    dlg.combo_perfil->setCurrentIndex(preseleccionado ? anterior : -1);
    // The password comes first only at start-up with a remembered profile; in the other cases the
    // user has yet to choose one or may want to change it.
    if (!conRemitente && preseleccionado)
        dlg.password->setFocus();
    else
        dlg.combo_perfil->setFocus();
    if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted)
        return false;
    perfil_acceso = dlg.combo_perfil->currentIndex();
    ultimoPerfil = QString::number(perfil_acceso);
    return true;
}
