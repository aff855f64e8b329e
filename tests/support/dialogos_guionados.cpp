/*
 * Answers boxes, dialogs and text questions from three separate queues, each consumed from the
 * front. A test fills them before running its code and reads the logs afterwards. As instancia
 * returns one shared object, leftovers reach the next test unless limpiar runs between them.
 */
#include "tests/support/dialogos_guionados.h"

#include <QDialog>

int DialogosGuionados::mensaje(QWidget* propietario, const QString& titulo, const QString& texto, IconoMensaje icono,
                               BotonesMensaje botones, int porDefecto)
{
    mensajes.append({titulo, texto, icono, botones, propietario, BotonPorDefecto(botones, porDefecto)});
    if (!respuestas.isEmpty())
        return respuestas.takeFirst();
    return botones == BotonesMensaje::Aceptar ? RespuestaMensaje::Aceptar : RespuestaMensaje::Si;
}

int DialogosGuionados::ejecutar(QDialog& dialogo)
{
    dialogosEjecutados << dialogo.objectName();
    if (guiones.isEmpty())
        return QDialog::Rejected;
    return guiones.takeFirst()(dialogo);
}

bool DialogosGuionados::pedirTexto(QWidget*, const QString&, const QString&, QString& valor, bool)
{
    if (textos.isEmpty())
        return false;
    const auto r = textos.takeFirst();
    // A queued nullopt is used up too, and valor keeps its old text.
    if (!r)
        return false;
    valor = *r;
    return true;
}

void DialogosGuionados::limpiar()
{
    respuestas.clear();
    guiones.clear();
    textos.clear();
    mensajes.clear();
    dialogosEjecutados.clear();
}

DialogosGuionados& DialogosGuionados::instancia()
{
    static DialogosGuionados d;
    return d;
}
