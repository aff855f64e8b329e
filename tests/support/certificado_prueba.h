#pragma once
// What the local test servers share: a self-signed certificate for
// 127.0.0.1 made with the openssl tool, and the wait until a server that
// was just started accepts connections.
#include <QProcess>
#include <QString>

namespace prueba {

// Writes a self-signed certificate for 127.0.0.1 and its key (PEM, two
// days); false when the tool failed.
bool CrearCertificadoAutofirmado(const QString& certificado, const QString& clave);

// Waits up to `milisegundos` until something accepts on 127.0.0.1:`puerto`
// while `proceso` runs; false when the time ran out or the process ended.
bool EsperarPuertoLocal(const QProcess& proceso, int puerto, int milisegundos = 10000);

}  // namespace prueba
