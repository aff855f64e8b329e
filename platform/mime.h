#pragma once
// A small reader of Internet messages (RFC 5322 with MIME): the sender and
// subject of a header, and the attachments of a whole message, as a mailbox
// check needs them. Not a general MIME library: multipart nesting, base64,
// quoted-printable and encoded words (RFC 2047) are read; anything it does
// not understand is skipped, never guessed at.
#include <QByteArray>
#include <QList>
#include <QString>

struct CabeceraCorreo {
    QString remitente;   // the address of "From", without its display name
    QString asunto;      // "Subject", encoded words decoded, unfolded
};
// Reads the header block (a header alone, as TOP n 0 gives it, or a whole message).
CabeceraCorreo LeerCabeceraCorreo(const QByteArray& mensaje);

struct AdjuntoCorreo {
    QString nombre;      // the file name as the message gives it (not yet safe as a path)
    QByteArray datos;    // decoded content
};
// Every part with a file name (Content-Disposition filename, else the
// Content-Type name), in the message's order.
QList<AdjuntoCorreo> LeerAdjuntosCorreo(const QByteArray& mensaje);

// The name of an attachment reduced to a bare file name, safe to put after a
// folder: any folder part ("/" or "\") is dropped; an empty name, "." or "..",
// and a name with control characters are refused (empty result).
QString NombreAdjuntoSeguro(const QString& nombre);
