/*
 * Asks for the PIN or PUK of a GSM terminal's SIM, or for the PIN in order to switch its use off,
 * in one dialog whose mode decides which widgets are shown and which codes are required. Accepting
 * checks the lengths and hands the terminal a job through Encargar; the job returns its result as
 * a QVariant, and a second function updates the dialog from it. While a job is pending another one
 * cannot be started from the button. An accepted code closes the dialog, and a refused one leaves
 * it open with the attempts that remain. The registration functions at the end install and remove
 * the routine that opens this dialog.
 */
#include "korcentral/shell/form_solic_pin.h"

#include "korcentral/gsm/modem.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace central {

namespace {

// Makes a hidden-text field with a maximum length. The validator accepts an empty text too, so a
// code that is too short is stopped in BOkClick and not here.
QLineEdit* solicCampo(QWidget* padre, const char* nombre, int longitud)
{
    auto* e = new QLineEdit(padre);
    e->setObjectName(QString::fromLatin1(nombre));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(longitud);
    // Digits only: any other key is ignored.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QLabel* solicEtiqueta(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QString::fromLatin1(nombre));
    return l;
}

}  // namespace

// Creates the widgets for every mode; showEvent then picks the ones that apply. A null terminal is
// accepted: the title goes without a port, no attempts are read and BOkClick does nothing. The
// translation comes last because it needs the widgets to exist.
TFormSolicPin::TFormSolicPin(TModem* modem, int m, QWidget* parent) : QDialog(parent), modo(m), modem_(modem)
{
    setObjectName(QStringLiteral("FormSolicPin"));
    setWindowTitle(QStringLiteral("Introduzca el PIN"));
    if (modem)
        indice = modem->indice();

    Label_pin = solicEtiqueta(this, "Label_pin",
                              QStringLiteral("Es necesario introducir el Número de Identificación Personal (PIN)\r\npara acceder a "
                                             "la red GSM.\r\n\r\nSe recomienda desactivar el uso del código PIN."));
    Label_puk = solicEtiqueta(this, "Label_puk",
                              QStringLiteral("La tarjeta SIM está bloqueada.\r\nEs necesario introducir el código de desbloqueo "
                                             "del terminal (PUK) \r\npara poder desbloquear la tarjeta SIM. A continuación debe "
                                             "escribir \r\nobligatoriamente un nuevo código PIN."));
    Label_pin_off = solicEtiqueta(this, "Label_pin_off",
                                  QStringLiteral("Para la desactivación del código PIN, es necesario introducirlo."));
    Label3 = solicEtiqueta(this, "Label3", QStringLiteral("PIN"));
    // In PUK mode this same field takes the new PIN, which Pin1r repeats.
    Pin1 = solicCampo(this, "Pin1", 4);
    Label_digitos = solicEtiqueta(this, "Label_digitos", QStringLiteral("(4 dígitos)"));
    Label2 = solicEtiqueta(this, "Label2", QStringLiteral("PUK"));
    Puk1 = solicCampo(this, "Puk1", 8);
    Puk1->setStyleSheet(QStringLiteral("background-color: yellow;"));
    Label1 = solicEtiqueta(this, "Label1", QStringLiteral("(8 dígitos)"));
    Label5 = solicEtiqueta(this, "Label5", QStringLiteral("Repetir PIN"));
    Pin1r = solicCampo(this, "Pin1r", 4);
    Label4 = solicEtiqueta(this, "Label4", QStringLiteral("(igual que el anterior)"));
    Check_pin_off = new QCheckBox(QStringLiteral("Desactivar el uso del código PIN en futuras conexiones"), this);
    Check_pin_off->setObjectName(QStringLiteral("Check_pin_off"));
    // Ticked from the start, so an accepted code is followed by switching the PIN off unless the
    // operator unticks it.
    Check_pin_off->setChecked(true);
    text_quedan = solicEtiqueta(this, "text_quedan", QStringLiteral("3 intentos restantes"));
    text_resultado = solicEtiqueta(this, "text_resultado", QString());
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));

    auto* rejilla = new QGridLayout;
    rejilla->addWidget(Label2, 0, 0);
    rejilla->addWidget(Puk1, 0, 1);
    rejilla->addWidget(Label1, 0, 2);
    rejilla->addWidget(Label3, 1, 0);
    rejilla->addWidget(Pin1, 1, 1);
    rejilla->addWidget(Label_digitos, 1, 2);
    rejilla->addWidget(Label5, 2, 0);
    rejilla->addWidget(Pin1r, 2, 1);
    rejilla->addWidget(Label4, 2, 2);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(BOk);
    botones->addWidget(BCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Label_pin);
    v->addWidget(Label_puk);
    v->addWidget(Label_pin_off);
    v->addLayout(rejilla);
    v->addWidget(Check_pin_off);
    v->addWidget(text_quedan);
    v->addWidget(text_resultado);
    v->addLayout(botones);

    connect(BOk, &QPushButton::clicked, this, &TFormSolicPin::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::close);
    // The dialog belongs to its terminal: it goes when the terminal goes.
    if (modem)
        connect(modem, &QObject::destroyed, this, &QDialog::close);
    ::TraducirFormulario(this);
}

// Prepares the dialog for its mode each time it is shown: empties the codes, chooses the visible
// widgets and the title, and asks for the remaining attempts. A mode that is none of the three
// gets the PIN layout, but no attempts are read and BOkClick refuses it.
void TFormSolicPin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    text_resultado->hide();
    Pin1->clear();
    Pin1r->clear();
    Puk1->clear();
    const QList<QWidget*> pin = {Label_pin, Check_pin_off, Label3, text_quedan};
    const QList<QWidget*> puk = {Label_puk, Check_pin_off, Label1, Label2, Label3, Label4, Label5, Puk1, Pin1r, text_quedan};
    // A widget named in one of the mode lists must be here too, as the loop below shows or hides
    // only what this list contains.
    const QList<QWidget*> todos = {Label_pin, Label_puk, Label_pin_off, Label1, Label2, Label3, Label4, Label5,
                                   Puk1,      Pin1r,     Check_pin_off, text_quedan};
    QList<QWidget*> visibles;
    QString titulo;
    if (modo == ModoSolicPin::DesactivarPin) {
        titulo = QStringLiteral("Desactivación del código PIN");
        visibles = {Label_pin_off, Label3};
    } else if (modo == ModoSolicPin::Puk) {
        titulo = QStringLiteral("Introducción de códigos de desbloqueo (PUK)");
        visibles = puk;
    } else {
        titulo = QStringLiteral("Introducción de código de desbloqueo (PIN)");
        visibles = pin;
    }
    for (QWidget* w : todos)
        w->setVisible(visibles.contains(w));
    // The PIN field and its length hint are used in each mode, so they stay out of the lists.
    Pin1->setVisible(true);
    Label_digitos->setVisible(true);
    setWindowTitle(titulo + QStringLiteral(" ") + QStringLiteral("Terminal") + QStringLiteral(" ")
                   + (modem_ ? modem_->puerto() : QString()));
    // Switching the PIN off does not show the counter, so there is nothing to read for it.
    if (modo == ModoSolicPin::Pin || modo == ModoSolicPin::Puk) {
        leerIntentos(modo == ModoSolicPin::Puk);
        (modo == ModoSolicPin::Pin ? Pin1 : Puk1)->setFocus();
    }
}

void TFormSolicPin::mostrarResultado(const QString& texto, const QString& color)
{
    text_resultado->setText(texto);
    text_resultado->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    text_resultado->setVisible(true);
}

void TFormSolicPin::mostrarQuedan(int quedan)
{
    if (quedan < 0) {
        text_quedan->setText(QStringLiteral("???"));
        text_quedan->setStyleSheet(QString());
        return;
    }
    text_quedan->setText(QStringLiteral("Quedan %1 intentos").arg(quedan));
    text_quedan->setStyleSheet(quedan <= 1 ? QStringLiteral("color: red;") : QStringLiteral("color: green;"));
}

// Asks the terminal for the PIN or PUK counter. The text keeps its former value until the answer
// arrives and mostrarQuedan replaces it.
void TFormSolicPin::leerIntentos(bool puk)
{
    if (!modem_)
        return;
    modem_->Encargar(
        this, [puk](TModem& m) { return QVariant(puk ? m.DameIntentosPukQuedan() : m.DameIntentosPinQuedan()); },
        [this](const QVariant& v) { mostrarQuedan(v.toInt()); });
}

// Checks the codes for the mode, blocks further clicks and gives the terminal its job. A wrong
// length, or two PINs that differ, returns without a message and without spending an attempt on
// the SIM.
void TFormSolicPin::BOkClick()
{
    // pendiente_ is set before the job is handed over and cleared by the function that receives
    // its result, so two codes are not sent at once.
    if (pendiente_ || !modem_)
        return;
    // The values are copied now and captured by the job, which therefore does not touch the
    // widgets and uses what was there at the click even if the fields change later.
    const QString pin = Pin1->text();
    const QString puk = Puk1->text();
    const bool desactivar = Check_pin_off->isChecked();
    if (modo == ModoSolicPin::Pin) {
        if (pin.size() != 4)
            return;
    } else if (modo == ModoSolicPin::Puk) {
        // For example, PUK 12345678 with PIN 1234 typed twice goes on; a PUK of 7 digits, or 1234
        // against 1235, stops here.
        if (puk.size() != 8 || pin.size() != 4 || pin != Pin1r->text())
            return;
    } else if (modo == ModoSolicPin::DesactivarPin) {
        if (pin.size() != 4)
            return;
    } else {
        return;   // a blocked SIM: nothing can be entered here
    }
    text_resultado->clear();
    text_resultado->setStyleSheet(QStringLiteral("color: black;"));
    text_resultado->setVisible(true);
    pendiente_ = true;
    BOk->setEnabled(false);

    if (modo == ModoSolicPin::DesactivarPin) {
        mostrarResultado(QStringLiteral("Desactivando PIN ..."), QStringLiteral("black"));
        // The result is a map with two keys, so that a busy terminal ("disponible" false) can be
        // told apart from a terminal that tried and failed ("ok" false).
        modem_->Encargar(
            this,
            [pin](TModem& m) -> QVariant {
                // From idle the terminal must be free; with a SIM problem it is not idle anyway.
                if (m.EstadoModem() == EstadoTerminal::Reposo && !m.ModemDisponible())
                    return QVariantMap{{QStringLiteral("disponible"), false}};
                const bool ok = m.DesactivarPin(pin);
                return QVariantMap{{QStringLiteral("disponible"), true}, {QStringLiteral("ok"), ok}};
            },
            [this](const QVariant& v) {
                pendiente_ = false;
                BOk->setEnabled(true);
                const QVariantMap r = v.toMap();
                // The busy case leaves the dialog open with the PIN still typed, so that the
                // operator can try again.
                if (!r.value(QStringLiteral("disponible")).toBool()) {
                    MostrarMensaje(QStringLiteral("El terminal debe estar activo y en reposo.\rInténtelo más tarde."), 1, 0);
                    return;
                }
                // Only success closes the dialog; a failure warns and leaves it open for another
                // try.
                if (r.value(QStringLiteral("ok")).toBool())
                    close();
                else
                    AlertaProgramacion(QStringLiteral("Ha fallado la desactivación del PIN."));
            });
        return;
    }

    // PIN and PUK share the rest: the mode changes just the call made to the terminal, the counter
    // read, the texts and the field that is cleared.
    const bool esPuk = modo == ModoSolicPin::Puk;
    const QString codigo = esPuk ? QStringLiteral("PUK") : QStringLiteral("PIN");
    mostrarResultado(QStringLiteral("Negociando %1 ...").arg(codigo), QStringLiteral("black"));
    modem_->Encargar(
        this,
        [esPuk, pin, puk, desactivar](TModem& m) -> QVariant {
            QVariantMap r;
            // With a PUK, `pin` is the new PIN that goes along with it, so in both modes it is
            // also the right one for DesactivarPin below.
            const bool aceptado = esPuk ? m.IntroPuk(puk, pin) : m.IntroPin(pin);
            r[QStringLiteral("aceptado")] = aceptado;
            // The PIN is switched off after the code was accepted, never before, and in the same
            // job. The attempts are read just for a refused code, as an accepted one closes the
            // dialog.
            if (aceptado && desactivar) {
                r[QStringLiteral("desactivado")] = m.DesactivarPin(pin);
            } else if (!aceptado) {
                r[QStringLiteral("quedan")] = esPuk ? m.DameIntentosPukQuedan() : m.DameIntentosPinQuedan();
            }
            return r;
        },
        [this, esPuk, codigo, desactivar](const QVariant& v) {
            pendiente_ = false;
            BOk->setEnabled(true);
            const QVariantMap r = v.toMap();
            // A missing key reads as false, so a result without "aceptado" is handled as a refused
            // code.
            if (r.value(QStringLiteral("aceptado")).toBool()) {
                mostrarResultado(QStringLiteral("Código %1 aceptado").arg(codigo), QStringLiteral("green"));
                // The code itself was accepted, so a failure to switch the PIN off gives a warning
                // and the dialog closes all the same. The key is missing when it was not
                // requested, hence the check of `desactivar` first.
                if (desactivar && !r.value(QStringLiteral("desactivado")).toBool())
                    AlertaProgramacion(QStringLiteral("Ha fallado la desactivación del PIN."));
                close();
                return;
            }
            // Only the refused code is cleared. In PUK mode the new PIN and its repetition stay,
            // and the operator types just the PUK again.
            QLineEdit* campo = esPuk ? Puk1 : Pin1;
            campo->clear();
            campo->setFocus();
            mostrarResultado(QStringLiteral("Código %1 incorrecto").arg(codigo), QStringLiteral("red"));
            mostrarQuedan(r.value(QStringLiteral("quedan"), -1).toInt());
        });
}

void RegistrarDialogoPinCentral()
{
    // The routine opens one dialog per call and does not wait for its answer: show() returns at
    // once and the codes are handled later in BOkClick.
    RegistrarDialogoPin([](TModem* modem, int modo) {
        try {
            auto* f = new TFormSolicPin(modem, modo, nullptr);
            // The dialog has no parent and nobody keeps the pointer, so closing it must also
            // destroy it. The ways out (cancel, success, the end of the terminal) go through
            // close().
            f->setAttribute(Qt::WA_DeleteOnClose);
            f->show();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en SolicitarPinPuk:\r") + QString::fromUtf8(e.what()));
        }
    });
}

// Registers an empty function in place of the one above, so that no new dialogs are opened through
// it; those already open are not touched.
void RetirarDialogoPinCentral() { RegistrarDialogoPin({}); }

}  // namespace central
