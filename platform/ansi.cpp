/*
 * Converts text to and from Windows-1252 bytes with Qt's converters, falling back to Latin-1,
 * which differs only in bytes 0x80 to 0x9F, when Qt has no such codec.
 */
#include "platform/ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray TextoAnsi(const QString& texto)
{
    QStringEncoder enc("windows-1252", QStringConverter::Flag::Default);
    if (!enc.isValid())
        return texto.toLatin1();
    QByteArray r = enc.encode(texto);
    return r;
}

QString DesdeAnsi(const QByteArray& bytes)
{
    QStringDecoder dec("windows-1252", QStringConverter::Flag::Default);
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}
