#pragma once
// The store of data sources: unixODBC's ini files. The system file is
// odbc.ini in $ODBCSYSINI (default /etc), the user file is ~/.odbc.ini.
// A section is a data source; its keys are the source's values (Dbname …).
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

using ValoresFuenteDatos = QList<QPair<QString, QString>>;

QString RutaOdbcSistema();
QString RutaOdbcUsuario();
QString RutaOdbcinstSistema();

// Names of the data sources of the system or user file, as written.
// An unreadable or missing file gives an empty list.
QStringList ListarFuentesDatos(bool sistema);
// Values of one data source (name without regard to case); false when the
// source is missing or has no values.
bool LeerFuenteDatos(bool sistema, const QString& nombre, ValoresFuenteDatos& valores);
// Creates or replaces the values given, keeps the others; false on a write error.
bool EscribirFuenteDatos(bool sistema, const QString& nombre, const ValoresFuenteDatos& valores);
// Value of one key of a list of values, found without regard to case.
QString ValorFuenteDatos(const ValoresFuenteDatos& valores, const QString& clave, const QString& defecto = {});
