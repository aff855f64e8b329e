/*
 * Opens the file, save, folder and picture pickers, which differ in their options and end in
 * dfEjecutar. That function forces Qt's own dialog, gives it the translated type and date columns,
 * runs it through the dialog service and returns the first chosen name, or an empty one on cancel.
 * Filters arrive as description and pattern pairs and become Qt name filters in FiltrosNombre.
 * SeleccionarImagen builds on the open dialog and remembers the folder through two replaceable
 * functions.
 */
#include "shared/dialogos_ficheros.h"

#include "platform/dialogos.h"
#include "shared/estado.h"
#include "shared/localizador.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

// Both functions may be unset, so SeleccionarImagen tests each one first: calling an empty
// std::function throws.
std::function<QString()> LeerCarpetaImagenes;
std::function<void(const QString&)> GuardarCarpetaImagenes;

QStringList FiltrosNombre(const FiltroFicheros& filtro)
{
    QStringList r;
    for (const auto& [descripcion, patrones] : filtro) {
        // The entry ("Texto", "*.txt; *.csv") comes out as "Texto (*.txt *.csv)", because Qt
        // separates patterns with blanks.
        QStringList p = patrones.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& x : p) {
            x = x.trimmed();
            if (x == QLatin1String("*.*"))   // every file, with or without a dot
                x = QStringLiteral("*");
        }
        r << descripcion + QStringLiteral(" (") + p.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    if (r.isEmpty())
        r << QStringLiteral("Todos los ficheros (*)");
    return r;
}

namespace {

// The type column in Qt's catalog of the program's language: this Qt asks a
// context its catalogs lack for "Folder" and "Drive", the file dialog's own
// has them.
class DfTiposFichero : public QFileIconProvider {
public:
    QString type(const QFileInfo& i) const override
    {
        // Tested before isDir because a root is a directory too and would otherwise show as a
        // folder.
        if (i.isRoot())
            return QCoreApplication::translate("QFileDialog", "Drive");
        if (i.isDir())
            return QCoreApplication::translate("QFileDialog", "Folder");
        return QFileIconProvider::type(i);
    }
};

// The modification dates in the program's language (the file model writes
// them in the computer's).
class DfFechasPrograma : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& i, int rol) const override
    {
        // Column 3 of QFileSystemModel is the modification date; the other columns and roles pass
        // through unchanged.
        if (i.column() == 3 && rol == Qt::DisplayRole)
            if (const auto* m = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                // The index belongs to this proxy, so it must be mapped before the file model can
                // use it.
                const QDateTime t = m->lastModified(mapToSource(i));
                return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
            }
        return QIdentityProxyModel::data(i, rol);
    }
};

QString dfEjecutar(QFileDialog& d)
{
    // Qt's own dialog, not the desktop's: it speaks the program's language
    // (Qt's catalogs and the program's QLocale for its dates) whatever the
    // desktop's.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog does not take ownership of the icon provider, so it is static and outlives each
    // dialog that uses it.
    static DfTiposFichero tipos;
    d.setIconProvider(&tipos);
    // The dialog is the proxy's parent and deletes it, so each run makes a new one.
    d.setProxyModel(new DfFechasPrograma(&d));
    if (ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted && !d.selectedFiles().isEmpty())
        return d.selectedFiles().constFirst();
    return {};
}
}  // namespace

void DialogoAbrirFichero(QWidget* propietario, const QString& titulo, const QString& carpetaInicial, QString& fichero,
                         const FiltroFicheros& filtro)
{
    // Emptied before the folder is read: a caller must not pass one string as both the initial
    // folder and the result.
    fichero.clear();
    QFileDialog d(propietario, titulo, carpetaInicial);
    d.setObjectName(QStringLiteral("DialogoAbrirFichero"));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setSizeGripEnabled(true);
    d.setNameFilters(FiltrosNombre(filtro));
    fichero = dfEjecutar(d);
}

void DialogoGuardarFichero(QWidget* propietario, const QString& titulo, const QString& carpetaInicial, QString& fichero,
                           const QString& nombrePorDefecto, const FiltroFicheros& filtro)
{
    fichero.clear();
    // A path that is not an existing folder counts as none, and the dialog opens in the program's
    // folder.
    const QString carpeta = !carpetaInicial.isEmpty() && QFileInfo(carpetaInicial).isDir() ? carpetaInicial : dir_aplicacion;
    QFileDialog d(propietario, titulo, carpeta);
    d.setObjectName(QStringLiteral("DialogoGuardarFichero"));
    d.setFileMode(QFileDialog::AnyFile);
    d.setAcceptMode(QFileDialog::AcceptSave);
    // Without this option Qt would ask about an existing file, and the user would answer twice
    // where the caller asks as well.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    d.setSizeGripEnabled(true);
    d.setNameFilters(FiltrosNombre(filtro));
    if (!nombrePorDefecto.isEmpty())
        d.selectFile(nombrePorDefecto);
    fichero = dfEjecutar(d);
}

FiltroFicheros FiltroImagenes(const QString& extensiones)
{
    // Turns ".JPEG, *.png, jpg" into the extensions jpg and png: marks are removed, case is
    // lowered, jpeg becomes jpg and the repeated one is dropped. The result then holds the joint
    // entry with "*.jpg;*.jpeg;*.png", followed by one entry for JPG and one for PNG.
    QString lista = extensiones.trimmed().isEmpty() ? QStringLiteral("jpg, bmp, gif") : extensiones;
    lista.remove(QLatin1Char('.'));
    lista.remove(QLatin1Char('*'));
    QStringList ext;
    for (const QString& e : lista.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString x = e.trimmed().toLower();
        if (x == QLatin1String("jpeg"))
            x = QStringLiteral("jpg");
        if (!x.isEmpty() && !ext.contains(x))
            ext << x;
    }
    FiltroFicheros por;
    QStringList todos;
    for (const QString& e : ext) {
        // Since jpeg was folded into jpg above, this entry has to match both spellings on disk.
        const QString patron = e == QLatin1String("jpg") ? QStringLiteral("*.jpg;*.jpeg") : QStringLiteral("*.") + e;
        todos << patron;
        por.append({TextoTraducido(QStringLiteral("Imágenes %s")).replace(QStringLiteral("%s"), e.toUpper()), patron});
    }
    // The joint entry needs the patterns gathered in the loop but must stand first, as the first
    // filter is the one selected.
    FiltroFicheros r;
    r.append({TextoTraducido(QStringLiteral("Todas las imágenes")), todos.join(QLatin1Char(';'))});
    r.append(por);
    return r;
}

void SeleccionarImagen(QWidget* propietario, const QString& carpetaInicial, const QString& extensiones, QString& fichero)
{
    QString carpeta = carpetaInicial;
    // The folder is chosen in order: the one given, the remembered one, the program's own.
    if (carpeta.isEmpty() && LeerCarpetaImagenes)
        carpeta = LeerCarpetaImagenes();
    if (carpeta.isEmpty())
        carpeta = dir_aplicacion;
    DialogoAbrirFichero(propietario, TextoTraducido(QStringLiteral("Buscar fichero de imagen")), carpeta, fichero,
                        FiltroImagenes(extensiones));
    // A cancelled dialog leaves the remembered folder as it was.
    if (!fichero.isEmpty() && GuardarCarpetaImagenes)
        GuardarCarpetaImagenes(QFileInfo(fichero).absolutePath());
}

void SeleccionarCarpeta(const QString& titulo, const QString& carpetaInicial, QString& carpeta)
{
    carpeta.clear();
    QFileDialog d(QApplication::activeWindow(), titulo, carpetaInicial);
    d.setObjectName(QStringLiteral("SeleccionarCarpeta"));
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly, true);
    // An empty or missing folder opens the browser at the root of the file system.
    if (!carpetaInicial.isEmpty() && QFileInfo(carpetaInicial).isDir())
        d.setDirectory(carpetaInicial);
    else
        d.setDirectory(QDir::rootPath());
    carpeta = dfEjecutar(d);
}
