#pragma once
// Real Firebird databases for tests. A database with the whole schema is built
// once through the data-check engine and kept in the build folder (keyed by a
// hash of the schema), and each test gets its own copy (a few milliseconds).
#include "quorvex/esquema.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace prueba {

QString CarpetaBuild();   // KOR_BUILD_DIR, else the folder above the test binary
// Copies a finished database of the kind into `ruta`; fails the test when it cannot.
void CopiarBaseDatos(const QString& ruta, quorvex::Clase clase = quorvex::M);
// Copies a finished database of the kind into `ruta` and opens it through the
// embedded engine as the connection `nombre` (CerrarConexiones forgets it);
// fails the test when it cannot.
QSqlDatabase AbrirCopiaBaseDatos(const QString& ruta, quorvex::Clase clase, const QString& nombre);
// Writes a system data source into the store pointed at by ODBCSYSINI.
void EscribirDSN(const QString& nombre, const QString& dbname);

// Puts the program `nombre` of the build into `carpeta`/bin (a hard link, or
// a copy; an edition's name as a link to its program beside it) and returns
// its path: its ini file, its Temp/ and its maker folder `carpeta`/Korvanel
// (which holds the build's data-check library; KORVANEL_PROGRAMAS, set for
// the processes the test starts) are then the test's own. Fails the test
// when it cannot.
QString CopiarPrograma(const QString& carpeta, const QString& nombre);

// Code that makes its folders beside the executable (a program's start-up)
// runs in a copy of the test program: RepetirEnCopia puts this test program
// into `carpeta`/bin (its maker folder `carpeta`/Korvanel), runs the current
// test there and gives its output; true when it passed. EnCopiaDeLaPrueba
// tells the copy that it is one.
bool RepetirEnCopia(const QString& carpeta, QString& salida);
bool EnCopiaDeLaPrueba();

// The folder a test saves its screenshots to: $KOR_CAPTURAS_PANTALLA when a
// developer names one to look at them, else `tmp`/capturas of the test.
QString CarpetaCapturasPantalla(const QString& tmp);

// Closes and forgets the named connections that are open (a test's own and
// the program's main one).
void CerrarConexiones(const QStringList& nombres);

// A test with its own temporary folder (data-source store, Temp/) and a
// database copy named by the system data source KORMANT, opened as the main
// connection.
class ConBaseDatos : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QSqlDatabase db() const;
    QTemporaryDir tmp_;
    QString ruta_;
};

}  // namespace prueba
