#pragma once
// The Windows ANSI code page (Windows-1252), used where checksums, files and
// exports are defined over ANSI bytes.
#include <QByteArray>
#include <QString>

QByteArray TextoAnsi(const QString& texto);
QString DesdeAnsi(const QByteArray& bytes);
