#pragma once
// Literals for the Firebird database, independent of the locale. These and
// TextoSQL are the only ways values become SQL text; everything else is bound.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

QString FechaSQL(const QDate& fecha);                            // "d.m.yyyy"; empty for no date
QString FechaSQL(const QDateTime& fecha);
QString HoraSQL(const QTime& hora);                              // "HH:nn:ss"; empty for no time
QString FechaHoraSQL(bool milisegundos, const QDateTime& fh);    // "d.m.yyyy HH:nn:ss[.zzz]"
QString NumeroSQL(int decimales, double valor);                  // "." decimals, half to even
QString BooleanoSQL(bool valor);                                 // "'T'" or "'F'"
// The one quoting helper: the text between single quotes, quotes doubled.
QString TextoSQL(const QString& texto);
