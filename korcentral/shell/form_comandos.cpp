/*
 * Keeps one window that shows the command list of whichever terminal was asked for last.
 * MostrarComandosTerminal creates or reuses it, points it at the terminal through Seguir and loads
 * the list; from then on each change notice reloads it. Loading and clearing both end in
 * EscribirLista, and both first queue themselves to the window's thread when called from another
 * one.
 */
#include "korcentral/shell/form_comandos.h"

#include "korcentral/gsm/modem.h"
#include "korcentral/shell/utilidades_central.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

namespace central {

namespace {
// A QPointer turns null when the window is destroyed, so the next request builds a new one instead
// of touching a dead object.
QPointer<TForm_Comandos> fcoVentana;
}  // namespace

TForm_Comandos::TForm_Comandos(QWidget* parent) : TForm_ResTurno(parent, false)
{
    setObjectName(QStringLiteral("Form_Comandos"));
    seccionPosicion = QStringLiteral("comandos");
    BEditarServ->hide();
    ColocarBotones();
}

void TForm_Comandos::Seguir(TModem* terminal)
{
    if (terminal_ == terminal)
        return;
    if (terminal_)
        disconnect(terminal_, nullptr, this, nullptr);
    terminal_ = terminal;
    indice_ = terminal ? terminal->indice() : -1;
    // The terminal signals from its own thread: the call is queued to this
    // window's thread.
    if (terminal)
        connect(terminal, &TModem::ComandosCambiados, this, &TForm_Comandos::ComandosCambiados, Qt::QueuedConnection);
}

void TForm_Comandos::ComandosCambiados(int indice)
{
    // A notice queued before Seguir changed terminals can still arrive; its index no longer
    // matches and it is dropped.
    if (indice == indice_)
        CargarComandos();
}

void TForm_Comandos::CargarComandos()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &TForm_Comandos::CargarComandos, Qt::QueuedConnection);
        return;
    }
    // With no terminal followed, or one already destroyed, the list is empty and the memo is
    // cleared.
    const QStringList lista = terminal_ ? terminal_->ListaComandos() : QStringList();
    if (lista.isEmpty()) {
        LimpiarComandos();
        return;
    }
    EscribirLista(lista);
}

void TForm_Comandos::LimpiarComandos()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &TForm_Comandos::LimpiarComandos, Qt::QueuedConnection);
        return;
    }
    EscribirLista({});
}

void TForm_Comandos::EscribirLista(const QStringList& lineas)
{
    resumen->setEnabled(false);
    try {
        resumen->setPlainText(lineas.join(QLatin1Char('\n')));
        // Must come after the text is set, because the scroll bar's maximum depends on the new
        // content.
        resumen->verticalScrollBar()->setValue(resumen->verticalScrollBar()->maximum());
    } catch (...) {
    }
    resumen->setEnabled(true);
    ++escrituras;
    hiloUltimaEscritura = QThread::currentThreadId();
}

TForm_Comandos* MostrarComandosTerminal(TModem* terminal, QWidget* padre)
{
    try {
        if (!fcoVentana) {
            if (!padre)
                padre = QApplication::activeWindow();
            fcoVentana = new TForm_Comandos(padre);
        }
        TForm_Comandos* f = fcoVentana;
        // Seguir goes before CargarComandos, which reads the terminal stored here.
        f->Seguir(terminal);
        f->setWindowTitle(QStringLiteral("Comandos de inicialización en %1").arg(terminal ? terminal->puerto() : QString()));
        f->resumen->setStyleSheet(QStringLiteral("color: black;"));
        MargenMemo(f->resumen);
        f->CargarComandos();
        f->show();
        return f;
    } catch (...) {
        return fcoVentana;
    }
}

TForm_Comandos* FormComandos() { return fcoVentana.data(); }

}  // namespace central
