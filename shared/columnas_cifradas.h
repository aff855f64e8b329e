#pragma once
// Reading and writing the columns that hold scrambled passwords (`cacc.padm`,
// `pop`, `pcap`, the mail passwords of `br_config`). Every program goes
// through these, so that a password stored by one is read back by the others.
//
// The columns are CHARACTER SET OCTETS and hold the scrambled ANSI bytes,
// nearly all above 127 (the key's high byte has its top bit set). Qt's
// Firebird driver talks UTF-8 text in both directions, which would turn each
// of those bytes into a replacement character: the bytes are written as a
// binary literal (x'<hex digits>') and read cast to a binary blob.
#include <QString>
#include <QVariant>

// The SQL literal that stores `texto` scrambled: x'…' with hex digits only,
// so it is safe to put into a statement as it stands.
QString LiteralColumnaCifrada(const QString& texto);

// The select expression that reads a scrambled column as bytes:
// "cast(<columna> as blob sub_type 0)". `columna` is a column name of the
// program (letters, digits, "_", "$" and "."); anything else throws
// std::invalid_argument.
QString LecturaColumnaCifrada(const QString& columna);

// The clear text of a value read through LecturaColumnaCifrada; a null
// value gives an empty text (callers that keep a default test isNull first).
QString TextoColumnaCifrada(const QVariant& valor);
