#pragma once
// KorCentral's small modal dialogs. Every one runs through the dialog
// service (platform/dialogos.h), so tests script them.
#include "shared/dialogos_ficheros.h"   // the file and folder pickers

#include <QString>

class QWidget;

namespace central {

// The question dialog of KorGestor: caption, text, an answer preset with
// `respuesta`; masked with "*" when `clave`, forced to upper case when
// `mayusculas`. True with the edited answer on OK; false with an empty
// answer otherwise.
bool Preguntar(const QString& titulo, const QString& mensaje, QString& respuesta, bool mayusculas, bool clave);

// The question asked when another computer controls the installation:
// "Tomar el Control" (RespuestaMensaje::Si) or "Iniciar Supervisor"
// (RespuestaMensaje::No, the default). Any other close counts as No. With
// `segundos` > 0 the dialog counts them down in view and answers No by
// itself when they are over.
int DialogoTomarControl(const QString& texto, int segundos = 0);
// The countdown line of that dialog.
QString TextoCuentaAtrasControl(int segundos);

}  // namespace central
