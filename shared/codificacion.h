#pragma once
// Reversible scrambling of the passwords kept in the database, so that they
// cannot be read at sight. It is not meant as cryptographic protection.
//
// The three programs share one fixed key: a password stored by one of them is
// read back by the others, and changing the key makes every stored password
// unreadable. Only the key's high byte takes part.
//
// The stored form goes into CHARACTER SET OCTETS columns, read and written
// only through shared/columnas_cifradas.h.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

inline constexpr quint16 kClaveCodificacion = 0xB54E;

// Each byte XOR the key's high byte; the result has the same length.
QByteArray CodificarTexto(const QByteArray& texto, quint16 clave);
// The same operation: gives back the bytes that were scrambled.
QByteArray DecodificarTexto(const QByteArray& texto, quint16 clave);

// A password as stored: its ANSI bytes scrambled with the shared key.
QByteArray CodificarContrasena(const QString& texto);
QString DecodificarContrasena(const QByteArray& bytes);
// Whether the password survives the ANSI conversion and scrambling unchanged
// (false when it holds a character outside the ANSI code page).
bool ContrasenaCodificable(const QString& texto);
