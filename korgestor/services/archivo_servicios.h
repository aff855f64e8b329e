#pragma once
// The services archive a branch office hands to its control centre: a zip
// named after the office's delegation code and the time of the export,
// holding one exchange file per table at its root.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QTemporaryDir;

namespace gestor {

inline const QString kMiembroServicios = QStringLiteral("qexpServices.txt");
inline const QString kMiembroTelefonos = QStringLiteral("qexpTels.txt");
inline const QString kMiembroPuntos = QStringLiteral("qexpButtons.txt");
inline const QString kMiembroTiposDias = QStringLiteral("qexpDayTypes.txt");
inline const QString kMiembroDias = QStringLiteral("qexpDays.txt");
inline const QString kMiembroPuntosCliente = QStringLiteral("qexpCliButtons.txt");
inline const QString kMiembroRondasCliente = QStringLiteral("qexpCliRounds.txt");

// The members in the order they are written; the last two only in the
// Brenvia edition.
QStringList MiembrosArchivoServicios(bool brenvia);
// The five members every archive must hold.
QStringList MiembrosObligatoriosArchivo();

// What one member may hold: about ten times what a large office exports
// (hundreds of services), so that a wrong or forged archive is refused
// before it fills the disk, the memory or the import's transaction.
struct LimiteMiembroArchivo {
    QString miembro;
    qint64 bytes = 0;   // uncompressed
    int filas = 0;      // rows after the header line
    QString filasQue;   // what the rows are, in the refusal ("teléfonos")
};
QList<LimiteMiembroArchivo> LimitesMiembrosArchivo();
LimiteMiembroArchivo LimiteDeMiembroArchivo(const QString& miembro);

// A delegation code: 3 to 10 letters and digits.
bool CodigoDelegacionValido(const QString& codigo);

// Folder + "BrenviaQX" or "OltamarQX" + "[" + code + "]" + "yyyy-MM-dd_HHmm" + ".zip".
QString NombreArchivoServicios(const QString& carpeta, bool brenvia, const QString& codigo, const QDateTime& momento);

// The delegation code of an archive: the upper-cased text between the first
// "[" and the first "]" of its file name; empty when there is none or it is
// not a valid code, so that an archive renamed by hand is refused.
QString CodigoDeArchivoServicios(const QString& ruta);

// Extracts the members of the archive into the private folder `carpeta`.
// False, with the message already shown, when the archive cannot be read, a
// member is over its bounds or one of the five required members is missing.
// The sizes the archive declares are checked before anything is read, and
// the bytes and lines actually inflated while each member is written (a
// forged header may declare less than it holds).
bool ExtraerArchivoServicios(const QString& zip, const QString& carpeta);

}  // namespace gestor
