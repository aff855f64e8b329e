#pragma once
// The one way the programs show modal boxes and dialogs. Tests install a
// scripted service that records the texts and gives the answers, so that no
// test blocks on a modal window.
#include <QString>

class QDialog;
class QWidget;

enum class IconoMensaje { Informacion, Aviso, Pregunta, Error, Ninguno };
// SiNoConNo and SiNoCancelarConNo: a question whose "Sí" overwrites or
// deletes data, with "No" as the button Enter presses unless the caller
// names another.
enum class BotonesMensaje { Aceptar, SiNo, SiNoCancelar, SiNoConNo, SiNoCancelarConNo };

// Answers of a message box, the values the callers compare with.
namespace RespuestaMensaje {
constexpr int Aceptar = 1;
constexpr int Cancelar = 2;
constexpr int Si = 6;
constexpr int No = 7;
}  // namespace RespuestaMensaje

class ServicioDialogos {
public:
    virtual ~ServicioDialogos() = default;

    // Shows a message box and returns the button pressed (RespuestaMensaje),
    // 0 when it could not be shown. `porDefecto` is the answer of the button
    // Enter presses; 0, or an answer the box does not offer, leaves it to the
    // buttons (BotonPorDefecto).
    virtual int mensaje(QWidget* propietario, const QString& titulo, const QString& texto,
                        IconoMensaje icono, BotonesMensaje botones, int porDefecto) = 0;
    // Runs a modal dialog and returns its result (QDialog::Accepted …).
    virtual int ejecutar(QDialog& dialogo) = 0;
    // Asks for one line of text; false when cancelled.
    virtual bool pedirTexto(QWidget* propietario, const QString& titulo, const QString& etiqueta,
                            QString& valor, bool oculto) = 0;

    static ServicioDialogos& actual();
    // Installs a service (not owned); nullptr puts back the one on Qt widgets.
    static void instalar(ServicioDialogos* servicio);
};

// The answer of the button Enter presses in a box of `botones` when the caller
// asked for `porDefecto` (0: none): the one asked for when the box offers it,
// else "No" in a question that deletes, else the first button.
int BotonPorDefecto(BotonesMensaje botones, int porDefecto);

// Enter in a dialog presses only what the operator can see it will press: the
// focused button, or the button the dialog made its default on purpose
// (setDefault, or a button box's accept button). Left to itself Qt makes the
// first button after the focused field the default, whatever it does (a
// "select all" beside a name field). Every dialog run through the service
// gets it, and with ProtegerIntroEnTodos every dialog the program shows; a
// dialog may call it itself. Calling it again does nothing.
void ProtegerIntro(QDialog& dialogo);
// ProtegerIntro for every dialog of the application as it is first shown.
void ProtegerIntroEnTodos();

// The service on Qt widgets.
class DialogosQt : public ServicioDialogos {
public:
    int mensaje(QWidget* propietario, const QString& titulo, const QString& texto,
                IconoMensaje icono, BotonesMensaje botones, int porDefecto) override;
    int ejecutar(QDialog& dialogo) override;
    bool pedirTexto(QWidget* propietario, const QString& titulo, const QString& etiqueta,
                    QString& valor, bool oculto) override;
};
