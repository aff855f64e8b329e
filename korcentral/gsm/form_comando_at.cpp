/*
 * Sends one typed modem command to a GSM terminal and shows the reply. BEnviarClick reads the
 * widgets on the window's thread, decides whether the command is allowed and hands a job to the
 * terminal through Encargar. The job works on copied values and returns a QVariantMap; the reply
 * handler turns that map into text, a signal or a message. While a job is out, pendiente_ and the
 * disabled send button stop a second one. AsignarTerminal has to bind a terminal before a command
 * can be sent.
 */
#include "korcentral/gsm/form_comando_at.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/gsm/modem.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace central {

namespace {

// Shown both when no terminal is bound and when the terminal's thread reports that it cannot take
// the command now.
const char* const kAtNoDisponible = "El terminal debe estar activo y en reposo.\rInténtelo más tarde.";
const char* const kAtNoPermitido = "El comando es incorrecto o no está permitido.";

// What the terminal's thread answers (a QVariantMap).
const QString kAtDisponible = QStringLiteral("disponible");
// Present in the answer only when the command was really run; a refused or unavailable request
// returns the map without it.
const QString kAtLineas = QStringLiteral("lineas");
// Present only after an AT+CLCK command, so a missing key means "not read again", which differs
// from false.
const QString kAtUsaPin = QStringLiteral("usaPin");

}  // namespace

TFormComandoAT::TFormComandoAT(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormComandoAT"));
    setWindowTitle(QStringLiteral("Comandos AT para "));
    Label_info = new QLabel(QStringLiteral("Con esta opción puede enviar un comando de control directamente\r\nal terminal de "
                                           "comunicaciones. El comando debe corresponder al \r\nestándar Open AT, o ser "
                                           "específico de los terminales conectados."),
                            this);
    Label_info->setObjectName(QStringLiteral("Label_info"));
    Label_importante = new QLabel(QStringLiteral("Importante: Un uso incorrecto de esta pantalla puede ocasionar\r\ndaños en "
                                                 "el terminal."),
                                  this);
    Label_importante->setObjectName(QStringLiteral("Label_importante"));
    auto* etiquetaCom = new QLabel(QStringLiteral("Comando"), this);
    ecom = new QLineEdit(this);
    ecom->setObjectName(QStringLiteral("ecom"));
    // Shown as the modem reads it: upper case.
    connect(ecom, &QLineEdit::textChanged, this, [this](const QString& t) {
        // setText emits textChanged again, but the second pass finds the text already in upper
        // case and stops there. The cursor is put back because setText moves it to the end, which
        // would disturb typing in the middle of a command.
        const QString mayus = t.toUpper();
        if (mayus != t) {
            const int cursor = ecom->cursorPosition();
            ecom->setText(mayus);
            ecom->setCursorPosition(cursor);
        }
    });
    connect(ecom, &QLineEdit::returnPressed, this, [this] {
        // Enter goes through the button, so it is ignored while a command is running, just as a
        // click would be.
        if (!ecom->text().trimmed().isEmpty() && BEnviar->isEnabled())
            BEnviar->click();
    });
    auto* etiquetaPlazo = new QLabel(QStringLiteral("Plazo (seg)"), this);
    vplazo = new QSpinBox(this);
    vplazo->setObjectName(QStringLiteral("vplazo"));
    vplazo->setRange(1, 20);
    vplazo->setValue(3);
    // Changed by its arrows only.
    if (auto* edicion = vplazo->findChild<QLineEdit*>())
        edicion->setReadOnly(true);
    auto* etiquetaResp = new QLabel(QStringLiteral("Respuesta"), this);
    resp = new QPlainTextEdit(this);
    resp->setObjectName(QStringLiteral("resp"));
    resp->setReadOnly(true);
    BEnviar = new QPushButton(QStringLiteral("Enviar..."), this);
    BEnviar->setObjectName(QStringLiteral("BEnviar"));
    BCerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    BCerrar->setObjectName(QStringLiteral("BCerrar"));
    QPixmap imagen;
    // An image that cannot be loaded leaves the button with its text alone.
    if (CargarImagen(imagen, QStringLiteral("bsend")))
        BEnviar->setIcon(imagen);
    if (CargarImagen(imagen, QStringLiteral("bcancel")))
        BCerrar->setIcon(imagen);

    auto* rejilla = new QGridLayout;
    rejilla->addWidget(etiquetaCom, 0, 0);
    rejilla->addWidget(ecom, 0, 1);
    rejilla->addWidget(etiquetaPlazo, 0, 2);
    rejilla->addWidget(vplazo, 0, 3);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(BEnviar);
    botones->addWidget(BCerrar);
    botones->addStretch(1);
    auto* capa = new QVBoxLayout(this);
    capa->addWidget(Label_info);
    capa->addLayout(rejilla);
    capa->addWidget(etiquetaResp);
    capa->addWidget(resp, 1);
    capa->addWidget(Label_importante);
    capa->addLayout(botones);

    connect(BEnviar, &QPushButton::clicked, this, [this] { BEnviarClick(); });
    connect(BCerrar, &QPushButton::clicked, this, &QDialog::close);
    TraducirFormulario(this);
}

// Null unbinds the console: indice becomes -1 and the caption loses its port. The index is kept
// apart from the pointer so that the signals can still carry it once modem_ has become null.
void TFormComandoAT::AsignarTerminal(TModem* modem)
{
    modem_ = modem;
    indice = modem ? modem->indice() : -1;
    setWindowTitle(QStringLiteral("Comandos AT para ") + (modem ? modem->puerto() : QString()));
}

void TFormComandoAT::showEvent(QShowEvent* e)
{
    // Each opening starts empty, so a reply from one terminal is not read as coming from the next
    // one bound.
    ecom->clear();
    resp->clear();
    QDialog::showEvent(e);
}

void TFormComandoAT::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
    // The detail window keeps its coverage box disabled until this signal arrives, so it is sent
    // only when the close really goes ahead.
    if (e->isAccepted())
        emit Cerrada(indice);
}

void TFormComandoAT::BEnviarClick()
{
    if (pendiente_)
        return;
    // Upper case here makes the prefix tests below independent of how the text was typed: "
    // at+ccfc=0,2 " is compared as "AT+CCFC=0,2".
    const QString comando = ecom->text().trimmed().toUpper();
    if (!modem_) {
        resp->setPlainText(QString::fromUtf8(kAtNoDisponible));
        return;
    }
    const auto a = Ajustes();
    // Each path of the reply handler that finds the window alive enables the button again,
    // directly or through terminar.
    BEnviar->setEnabled(false);
    resp->clear();
    const bool desvio = a->nodesvios && comando.startsWith(QLatin1String("AT+CCFC"));
    // Needs at least two characters, so "A" is refused and "AT" passes. "ATD600;" and "AT+CMGS=5"
    // are refused by their prefix, and "AT+CCFC..." only while nodesvios is set.
    const bool permitido = !desvio && comando.size() >= 2 && !comando.startsWith(QLatin1String("ATD")) &&
                           !comando.startsWith(QLatin1String("AT+CMGS"));
    const int plazo = vplazo->value();
    pendiente_ = true;
    // The reply may arrive after the window has been destroyed; this guarded pointer then reads
    // null and the handler leaves.
    QPointer<TFormComandoAT> yo(this);
    modem_->Encargar(
        this,
        [comando, permitido, plazo](TModem& m) {
            // This part belongs to the terminal's thread: it uses the copied values and the modem,
            // and must not touch the widgets.
            QVariantMap r;
            const int estado = m.EstadoModem();
            // Besides an available modem, a terminal that is searching, has low coverage or has a
            // SIM problem is accepted if its port is open, so it can be examined in those states.
            const bool disponible = m.ModemDisponible() ||
                                    ((estado == EstadoTerminal::Buscando || estado == EstadoTerminal::BajaCobertura ||
                                      estado == EstadoTerminal::ProblemaSIM) &&
                                     m.PuertoAbierto());
            r.insert(kAtDisponible, disponible);
            // Refused commands also come this far, so that an unavailable terminal is reported
            // before a forbidden command.
            if (!disponible || !permitido)
                return QVariant(r);
            QStringList lineas;
            // Marks the terminal as busy while the command runs; the state read above is put back
            // afterwards.
            m.FijarEstado(EstadoTerminal::Ocupado);
            try {
                m.EnviaComandoAT_Public(comando, lineas, plazo);
                // This command can change the SIM lock, so the PIN use is read again while the
                // terminal is still marked busy.
                if (comando.startsWith(QLatin1String("AT+CLCK"))) {
                    m.AveriguaUsaPin();
                    r.insert(kAtUsaPin, m.UsaPinLeido());
                }
            } catch (...) {
                // Without this a failed command would leave the terminal marked as busy. The
                // exception is then passed on.
                m.FijarEstado(estado);
                throw;
            }
            m.FijarEstado(estado);
            r.insert(kAtLineas, lineas);
            return QVariant(r);
        },
        [yo, comando, permitido, desvio](const QVariant& v) {
            if (!yo)
                return;
            const QVariantMap r = v.toMap();
            yo->pendiente_ = false;
            if (!r.value(kAtDisponible).toBool()) {
                yo->resp->setPlainText(QString::fromUtf8(kAtNoDisponible));
                yo->BEnviar->setEnabled(true);
                return;
            }
            // Tested before permitido because a blocked forwarding command also has permitido
            // false; here the operator is told, in addition, that the configuration is the cause.
            if (desvio) {
                yo->terminar({QString::fromUtf8(kAtNoPermitido)});
                MostrarMensaje(QStringLiteral("Los comandos de desvíos están deshabilitados en la configuración."), 1, 0);
                return;
            }
            if (!permitido) {
                yo->terminar({QString::fromUtf8(kAtNoPermitido)});
                return;
            }
            if (r.contains(kAtUsaPin))
                emit yo->UsoPinLeido(yo->indice, r.value(kAtUsaPin).toBool());
            // The command heads its own reply: "AT+CSQ" is shown as "AT+CSQ..." with the modem's
            // lines below it.
            yo->terminar(QStringList{comando + QStringLiteral("...")} + r.value(kAtLineas).toStringList());
        });
}

// Ends a request by replacing the whole reply text, one line per entry, and allowing the next
// command.
void TFormComandoAT::terminar(const QStringList& lineas)
{
    resp->setPlainText(lineas.join(QLatin1Char('\n')));
    BEnviar->setEnabled(true);
}

}  // namespace central
