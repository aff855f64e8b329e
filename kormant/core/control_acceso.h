#pragma once
// Access control: three fixed profiles with one password each, and the rights
// that the administrator grants to the operator and to the capturer. The
// settings live in the one row of `cacc`; while the program runs they are held
// by the settings store (TAjustesConfig).
#include <QSqlDatabase>
#include <QString>

#include <vector>

struct TAjustesConfig;

enum PerfilAcceso { ADMINISTRADOR = 0, OPERADOR = 1, CAPTURADOR = 2 };

// Name of a profile as the page shows it ("ADMINISTRADOR" …) and as messages
// write it ("Administrador" …).
QString NombrePerfil(int perfil);
QString NombrePerfilMensaje(int perfil);

struct DerechoAcceso {
    const char* nombre;      // the check box and the column of `cacc`
    const char* titulo;      // caption of the check box
    bool porDefecto;
    bool deCapturador;       // group "opciones_cap"; otherwise "opciones_op"
};
// The rights in the order of the page: operator group first, then capturer.
const std::vector<DerechoAcceso>& DerechosAcceso();
const DerechoAcceso* BuscarDerecho(const QString& nombre);   // case ignored

// How an option admits the profiles.
enum class ReglaAcceso {
    Abierta,            // every profile
    NoCapturador,       // refused to the capturer
    Derecho,            // governed by a right (operator or capturer group)
    SoloAdministrador,  // the administrator only
};

// The refusal every guarded option shows.
inline const QString kTextoAccesoDenegado = QStringLiteral("Su nivel de acceso no le permite utilizar esta opción.");

// Whether the profile may use an option. With access control off every
// option is open.
bool AccesoPermitido(const TAjustesConfig& c, int perfil, ReglaAcceso regla, const QString& derecho = {});
// The same for the logged-in profile (perfil_acceso) on the settings store;
// a refusal shows kTextoAccesoDenegado as a warning.
bool ComprobarAcceso(ReglaAcceso regla, const QString& derecho = {});
// Shortcut for an option guarded by one right.
inline bool ComprobarDerecho(const QString& derecho) { return ComprobarAcceso(ReglaAcceso::Derecho, derecho); }

// Whether a table or a column exists (names compared in upper case).

// Reads the row of `cacc` into the settings. A missing table keeps the
// defaults. The stored passwords and rights are read whether access control
// is on or off, so that saving the configuration never replaces them by the
// defaults. An error on one column is ignored and the next is read.
// False when the access settings could not be read: the caller must not go on
// as if access control were off.
bool LeerDatosCAcceso(TAjustesConfig& c, QSqlDatabase db);
// The same, telling nothing: the reason of a false is left in `error` (a
// read ahead on a thread of its own, whose failure the caller tells, or
// reads again where it is told).
bool LeerDatosCAcceso(TAjustesConfig& c, QSqlDatabase db, QString& error);
// Writes the settings into `cacc`. A right whose column is missing is added
// first ("ALTER TABLE CACC ADD <right> DBOOL"); a right whose column cannot be
// added is left out of the update. Errors go to the developer alert, never
// with a password in them. False when something was not written.
bool GrabarDatosCAcceso(const TAjustesConfig& c, QSqlDatabase db);

// Checks of the passwords before the configuration closes: the error message
// to show, or an empty text when they can be stored.
QString ErroresContrasenas(const TAjustesConfig& c);
// A password as the SQL literal of its stored form: the scrambled bytes as a
// binary string (x'…', hex digits only).
QString LiteralContrasena(const QString& clave);
// The password of a profile held by the settings.
QString ContrasenaPerfil(const TAjustesConfig& c, int perfil);
