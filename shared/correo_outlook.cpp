/*
 * Answers each send as a failed connection and reduces a message body to trimmed text whose CR LF
 * pairs become single CRs.
 */
#include "shared/correo_outlook.h"

QString ObtenerClaseOutlook()
{
    return {};
}

bool EnviarEmailOutlook(const QString&, const QString&, const QString&, const QString&, const QString&, bool, QString& error)
{
    error = QStringLiteral("Error while connecting to Outlook");
    return false;
}

QString TextoPlanoEmail(const QString& texto)
{
    QString t = texto.trimmed();
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t;
}
