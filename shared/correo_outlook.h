#pragma once
// The desktop mail program's automation, which the programs reach for when an
// installation chose to send through it. There is no such automation on this
// platform: the sender answers as one that could not connect, so the callers'
// failure paths run as they are.
#include <QString>

// The automation class registered for the mail program; always empty here.
QString ObtenerClaseOutlook();

// Sends a message through the mail program's automation. Always false, with
// "Error while connecting to Outlook" in `error`; nothing is sent.
bool EnviarEmailOutlook(const QString& clase, const QString& destinatarios, const QString& asunto, const QString& cuerpo,
                        const QString& adjunto, bool cuerpoHTML, QString& error);

// The body as a plain-text message takes it: trimmed, every CR LF as CR;
// empty for a blank text.
QString TextoPlanoEmail(const QString& texto);
