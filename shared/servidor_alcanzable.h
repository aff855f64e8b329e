#pragma once
// Whether the database server a path names can be reached, and the words
// that tell the operator it cannot. A server that does not answer (off, cut
// off, its port dropping every packet, a name that does not resolve) or
// refuses (stopped) is told by its host and port, never as a database that
// does not exist: the file may be there all the same.
#include <QString>

// The host and port the client library reaches for `ruta` (the configured
// default port when the path names none); false for a path without a server.
bool ServidorDeRuta(const QString& ruta, QString& host, QString& puerto);
// "No se puede conectar con el servidor de la base de datos <host> (puerto
// <port>)…"; empty for a path without a server (the embedded engine).
QString TextoServidorInalcanzable(const QString& ruta);
// Asks the server of `ruta` the watch's bounded question (shared/guardia_bd.h):
// empty when the path names no server or its server answers within
// `plazoMs`, otherwise TextoServidorInalcanzable. Blocks the calling thread
// for at most `plazoMs`; a negative deadline takes the watch's own.
QString ServidorInalcanzable(const QString& ruta, int plazoMs = -1);
// The same, asked by a thread that may wait (never a window's) before its
// first attachment: the server is given as long as the watch gives it
// (ServidorAtiendeSegunEnlace), so that a link slower than the fixed
// deadline is slow, not a server that does not answer, and the answer's
// round trip is known to the watch when the attachments follow.
QString ServidorInalcanzableSegunEnlace(const QString& ruta);
