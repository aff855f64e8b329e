// The file dialogs are Qt's own, in the program's language: Qt's Spanish
// catalog for their texts, the program's QLocale for their dates, and the
// filters as the callers word them.
#include "shared/dialogos_ficheros.h"
#include "shared/localizador.h"
#include "shared/traducciones_qt.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Opens the program's file dialog with the Spanish catalog loaded and checks the texts a user
// would see in it. A script queued in DialogosGuionados runs against the open dialog, copies its
// filters, label, folder type and date into locals, and rejects it; the checks follow once the
// call has returned. The catalog must be loaded before the dialog is built, and the English one is
// loaded at the end because the setting outlives the test.
TEST(DialogosIdioma, DialogoDeQtEnEspanol)
{
    ASSERT_TRUE(CargarTraduccionesQt(LCID_ESPANOL));
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("Exportados")));
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    bool propio = false;
    QStringList filtros;
    QString buscarEn, tipoCarpeta, fecha;
    d.guiones << [&](QDialog& dlg) {
        auto& fd = static_cast<QFileDialog&>(dlg);
        propio = fd.testOption(QFileDialog::DontUseNativeDialog);
        filtros = fd.nameFilters();
        if (auto* l = fd.findChild<QLabel*>(QStringLiteral("lookInLabel")))
            buscarEn = l->text();
        if (auto* m = fd.findChild<QFileSystemModel*>()) {
            const QModelIndex carpeta = m->index(tmp.filePath(QStringLiteral("Exportados")));
            tipoCarpeta = m->type(carpeta);
            // What the list shows, through the dialog's model.
            const QAbstractItemModel* visto = fd.proxyModel() ? static_cast<QAbstractItemModel*>(fd.proxyModel()) : m;
            // An index belongs to one model, so when the dialog sorts through a proxy the source
            // index must be mapped before the proxy is asked for data. Column 3 is the
            // modification date and column 2 the type.
            const QModelIndex v = fd.proxyModel() ? fd.proxyModel()->mapFromSource(carpeta.siblingAtColumn(3)) : carpeta.siblingAtColumn(3);
            fecha = visto->data(v).toString();
            tipoCarpeta = visto->data(v.siblingAtColumn(2)).toString();
        }
        return int(QDialog::Rejected);
    };
    QString fichero;
    DialogoAbrirFichero(nullptr, QStringLiteral("Abrir fichero"), tmp.path(), fichero,
                        {{QStringLiteral("Zip files"), QStringLiteral("*.zip")}});
    EXPECT_TRUE(fichero.isEmpty());
    EXPECT_TRUE(propio) << "Qt's dialog, not the desktop's";
    EXPECT_EQ(filtros, QStringList{QStringLiteral("Zip files (*.zip)")});
    EXPECT_FALSE(buscarEn.isEmpty());
    // Compared with Qt's English text instead of a fixed translation, so the wording of the
    // catalog may change.
    EXPECT_NE(buscarEn, QStringLiteral("Look in:"));
    EXPECT_EQ(tipoCarpeta, QStringLiteral("Carpeta"));
    // The expected date comes from the folder itself, so the test holds on whatever day it runs.
    const QDateTime hoy = QFileInfo(tmp.filePath(QStringLiteral("Exportados"))).lastModified();
    EXPECT_EQ(fecha, QLocale(QLocale::Spanish, QLocale::Spain).toString(hoy, QLocale::ShortFormat));
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    d.limpiar();
    CargarTraduccionesQt(LCID_INGLES);   // back to Qt's own texts for the other tests
}
