#pragma once
// KorCentral's general helpers: texts, formats, files and folders, ports.
// Free functions without state; any thread may call them except those that
// touch a control (window thread only).
#include "shared/emails.h"   // EmailsValidos, shared with the other programs
#include "korcentral/core/cobertura_central.h"
#include "korcentral/core/nombres_fichero.h"

#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QWidget;

namespace central {

QString DerechaCadena(const QString& texto, int n);
// Placeholders of an alert message template: "{c}", "{f}", "{p}", "{s}", "{t}" (any case).
bool PlantillaValida(const QString& texto);
// A reader serial: 4 characters, 'V' or 'W' then digits or capital letters.
bool NumeroSerieValido(const QString& texto);
// A text usable in a file name: LimpiarNombreFichero of
// korcentral/core/nombres_fichero.h, shared with the worker threads.
// The name with another extension (an extension is at most four characters
// after the last "."); an empty extension removes the old one.
QString CambiarExtension(const QString& nombre, const QString& extension);

// Size in KB of a file (the size itself is the shared TamanoFichero).
qint64 TamanoFicheroKB(const QString& fichero);
bool CopiarFichero(const QString& origen, const QString& destino, bool reemplazar);
// Lower-case names of the entries of `carpeta` that match each of the
// ";"-separated masks, mask after mask.
QStringList ListarFicheros(const QString& carpeta, const QString& mascaras);

// Write test of a folder: 0 passed, -2 no folder, -3 no write access,
// -4 no rename, -5 no delete; `mensaje` gets the reason.
int ProbarAccesoCarpeta(const QString& carpeta, QString& mensaje);

// Signal quality of a GSM terminal: CoberturaPorcentaje lives in the core
// (korcentral/core/cobertura_central.h), where the terminals use it too.

// The ports of `puertos` less those named in `puertosNo` (split at commas
// and blanks, compared without regard to case).
QStringList ListarPuertosDisponibles(const QStringList& puertos, const QString& puertosNo);
// The serial ports of the computer less the setting `puertos_no`.
QStringList ListarPuertosDisponibles();
// These two live in the settings store (korcentral/core/ajustes_central),
// which merges the forced port into `puertos_no`.
// Path of the edition's installation ini ("kormant.ini" or "korsec.ini"
// beside the program, else in the maker's folder).
QString RutaIniInstalacion();
// KorMant's forced touch-interface port, which the modems must not open;
// empty when none.
QString LeerPuertoComForzado();

bool HayImpresoras();

// Control helpers (window thread only). Only the direct children of the
// container change, unlike the shared routine that walks the whole tree.
void HabilitarControles(QWidget* contenedor, bool habilitado, const QString& excepciones);
void MargenMemo(QPlainTextEdit* memo);

}  // namespace central
