/*
 * Shows modal message boxes, dialogs and text prompts through a replaceable service, and controls
 * which button Enter presses. Callers reach the service through ServicioDialogos::actual, which
 * picks the installed one or a built-in one on Qt widgets. The Enter rule works by event filters:
 * the application-wide one catches a dialog as it is polished and passes it to ProtegerIntro,
 * which attaches a FiltroIntro to the dialog and its buttons. A property on the dialog records
 * this, so a second request does no harm.
 */
#include "platform/dialogos.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {
// Borrowed, not owned: whoever installs a service keeps it alive until another, or null, is
// installed.
ServicioDialogos* g_instalado = nullptr;

// Enter on a button presses that button; a field's Enter reaches the dialog,
// which presses its chosen default only.
class FiltroIntro : public QObject {
public:
    explicit FiltroIntro(QDialog& dialogo) : QObject(&dialogo), dialogo_(dialogo) {}

    // A button that is not the dialog's chosen default stops being one by
    // itself when it or a field before it has the focus.
    void Repasar()
    {
        // The search is recursive, so buttons inside nested widgets count too. Running it again is
        // harmless: Qt moves a filter already installed instead of adding it twice.
        for (QPushButton* b : dialogo_.findChildren<QPushButton*>()) {
            if (!b->isDefault())
                b->setAutoDefault(false);
            b->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* objeto, QEvent* e) override
    {
        if (objeto == &dialogo_) {
            // Buttons added since, before the dialog picks its default.
            if (e->type() == QEvent::Show)
                Repasar();
            return false;
        }
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        // Enter on the numeric keypad arrives with KeypadModifier, which is masked out; Ctrl+Enter
        // or Shift+Enter keeps a bit set and is left to Qt.
        if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) || (k->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* b = qobject_cast<QPushButton*>(objeto);
        if (!b || !b->isVisible() || !b->isEnabled())
            return false;
        // Repasar took the automatic default from this button, so Qt alone would pass Enter up to
        // the dialog and press its default: with the focus on "select all", it would accept.
        // Returning true ends the event here, so just one button is pressed.
        b->click();
        return true;
    }

private:
    QDialog& dialogo_;
};
// Every dialog as it is polished before it is first shown: its buttons are
// sized without the automatic default's frame before the dialog is laid out
// and placed, and before it picks a default of its own.
class FiltroIntroAplicacion : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* objeto, QEvent* e) override
    {
        if (e->type() == QEvent::Polish && objeto->isWidgetType())
            if (auto* d = qobject_cast<QDialog*>(objeto))
                ProtegerIntro(*d);
        return false;
    }
};
}  // namespace

void ProtegerIntroEnTodos()
{
    // QPointer turns null when the application object deletes its child, so a later application
    // object gets a new filter. Before there is an application the call does nothing and may be
    // repeated.
    static QPointer<FiltroIntroAplicacion> filtro;
    if (filtro || !QCoreApplication::instance())
        return;
    filtro = new FiltroIntroAplicacion(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filtro);
}

void ProtegerIntro(QDialog& dialogo)
{
    if (dialogo.property("kor_intro_protegido").toBool())
        return;
    dialogo.setProperty("kor_intro_protegido", true);
    // Existing buttons are treated now, before the dialog is laid out; the filter on the dialog
    // repeats it at Show for buttons added in between.
    auto* filtro = new FiltroIntro(dialogo);
    filtro->Repasar();
    dialogo.installEventFilter(filtro);
}

ServicioDialogos& ServicioDialogos::actual()
{
    static DialogosQt porDefecto;
    return g_instalado ? *g_instalado : porDefecto;
}

void ServicioDialogos::instalar(ServicioDialogos* servicio) { g_instalado = servicio; }

int BotonPorDefecto(BotonesMensaje botones, int porDefecto)
{
    using namespace RespuestaMensaje;
    switch (botones) {
    case BotonesMensaje::Aceptar:
        return Aceptar;
    case BotonesMensaje::SiNo:
    case BotonesMensaje::SiNoConNo:
        if (porDefecto == Si || porDefecto == No)
            return porDefecto;
        break;
    case BotonesMensaje::SiNoCancelar:
    case BotonesMensaje::SiNoCancelarConNo:
        if (porDefecto == Si || porDefecto == No || porDefecto == Cancelar)
            return porDefecto;
        break;
    }
    // Reached when the request is not on offer: SiNo asked for Cancelar gives Si, SiNoConNo asked
    // for 0 gives No.
    return botones == BotonesMensaje::SiNoConNo || botones == BotonesMensaje::SiNoCancelarConNo ? No : Si;
}

int DialogosQt::mensaje(QWidget* propietario, const QString& titulo, const QString& texto,
                        IconoMensaje icono, BotonesMensaje botones, int porDefecto)
{
    QMessageBox box(propietario);
    box.setWindowTitle(titulo);
    box.setText(texto);
    switch (icono) {
    case IconoMensaje::Informacion: box.setIcon(QMessageBox::Information); break;
    case IconoMensaje::Aviso: box.setIcon(QMessageBox::Warning); break;
    case IconoMensaje::Pregunta: box.setIcon(QMessageBox::Question); break;
    case IconoMensaje::Error: box.setIcon(QMessageBox::Critical); break;
    case IconoMensaje::Ninguno: box.setIcon(QMessageBox::NoIcon); break;
    }
    const bool conCancelar = botones == BotonesMensaje::SiNoCancelar || botones == BotonesMensaje::SiNoCancelarConNo;
    QHash<int, QPushButton*> porRespuesta;
    if (botones == BotonesMensaje::Aceptar) {
        porRespuesta[RespuestaMensaje::Aceptar] = box.addButton(QMessageBox::Ok);
        box.setEscapeButton(porRespuesta[RespuestaMensaje::Aceptar]);
    } else {
        // Without Cancelar no escape button is named; Qt then picks the lone button with the No
        // role, so Escape answers No.
        porRespuesta[RespuestaMensaje::Si] = box.addButton(QMessageBox::Yes);
        porRespuesta[RespuestaMensaje::No] = box.addButton(QMessageBox::No);
        if (conCancelar) {
            porRespuesta[RespuestaMensaje::Cancelar] = box.addButton(QMessageBox::Cancel);
            box.setEscapeButton(porRespuesta[RespuestaMensaje::Cancelar]);
        }
    }
    // BotonPorDefecto returns an answer this box offers, so the lookup finds a button.
    box.setDefaultButton(porRespuesta.value(BotonPorDefecto(botones, porDefecto)));
    box.exec();
    const auto pulsado = box.standardButton(box.clickedButton());
    switch (pulsado) {
    case QMessageBox::Ok: return RespuestaMensaje::Aceptar;
    case QMessageBox::Yes: return RespuestaMensaje::Si;
    case QMessageBox::No: return RespuestaMensaje::No;
    case QMessageBox::Cancel: return RespuestaMensaje::Cancelar;
    default:
        // Closed without a button: Cancel where there is one, otherwise the only answer.
        if (conCancelar)
            return RespuestaMensaje::Cancelar;
        return botones == BotonesMensaje::Aceptar ? RespuestaMensaje::Aceptar : RespuestaMensaje::No;
    }
}

int DialogosQt::ejecutar(QDialog& dialogo)
{
    ProtegerIntro(dialogo);
    return dialogo.exec();
}

bool DialogosQt::pedirTexto(QWidget* propietario, const QString& titulo, const QString& etiqueta,
                            QString& valor, bool oculto)
{
    bool ok = false;
    const QString r = QInputDialog::getText(propietario, titulo, etiqueta,
                                            oculto ? QLineEdit::Password : QLineEdit::Normal, valor, &ok);
    // `valor` is also the starting text; cancelling leaves it as it was, while accepting may make
    // it empty.
    if (ok)
        valor = r;
    return ok;
}
