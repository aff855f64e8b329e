#pragma once
// The log of AT commands of one GSM terminal ("Comandos de inicialización
// en <port>"): the summary window's frame with the memo holding the
// terminal's command list. The terminal changes its list on its own
// thread; the window is only ever touched on the window thread, so a call
// from elsewhere is handed over to it.
#include "korcentral/shell/form_res_turno.h"

#include <QPointer>
#include <QStringList>

namespace central {

class TModem;

class TForm_Comandos : public TForm_ResTurno {
    Q_OBJECT
public:
    explicit TForm_Comandos(QWidget* parent = nullptr);

    // The terminal whose list is shown (the detail window's `indice`); its
    // list changes reload the memo on the window thread.
    void Seguir(TModem* terminal);
    int indice() const { return indice_; }

    // The memo becomes the terminal's command list, scrolled to its last
    // line (disabled during the copy); an empty list empties it.
    void CargarComandos();
    void LimpiarComandos();

    // Times the memo was written, and from which thread last (tests).
    int escrituras = 0;
    Qt::HANDLE hiloUltimaEscritura = nullptr;

private:
    void ComandosCambiados(int indice);
    void EscribirLista(const QStringList& lineas);

    QPointer<TModem> terminal_;
    int indice_ = -1;
};

// What the terminal detail window's "Comandos inic." does: the one commands
// window (created when needed) follows `terminal`, takes the caption with
// its port, black text, and is shown with the current list.
TForm_Comandos* MostrarComandosTerminal(TModem* terminal, QWidget* padre = nullptr);
// The one commands window; null before the first use.
TForm_Comandos* FormComandos();

}  // namespace central
