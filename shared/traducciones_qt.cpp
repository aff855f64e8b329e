#include "shared/traducciones_qt.h"

#include "shared/localizador.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

// The catalogs installed now; replaced on each change of language.
std::vector<std::unique_ptr<QTranslator>>& tqInstalados()
{
    static std::vector<std::unique_ptr<QTranslator>> t;
    return t;
}

}  // namespace

QString CarpetaTraduccionesQt() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool CargarTraduccionesQt(unsigned lcid)
{
    if (!QCoreApplication::instance())
        return false;
    std::vector<std::unique_ptr<QTranslator>>& instalados = tqInstalados();
    for (const auto& t : instalados)
        QCoreApplication::removeTranslator(t.get());
    instalados.clear();
    const QString nombre = NombreLocaleQt(lcid);
    if (nombre.isEmpty())
        return false;
    const QLocale locale(nombre);
    if (locale.language() == QLocale::English)
        return false;
    const QString carpeta = CarpetaTraduccionesQt();
    const auto instalar = [&instalados, &carpeta](const QLocale& l, const QString& catalogo) {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(l, catalogo, QStringLiteral("_"), carpeta) || !QCoreApplication::installTranslator(t.get()))
            return false;
        instalados.push_back(std::move(t));
        return true;
    };
    // The older single catalog first, qtbase (the widgets' texts of this Qt)
    // over it: the last installed is asked first. A country without its own
    // qtbase (Portuguese of Portugal) takes its language's.
    instalar(locale, QStringLiteral("qt"));
    if (!instalar(locale, QStringLiteral("qtbase")))
        instalar(QLocale(locale.language()), QStringLiteral("qtbase"));
    return !instalados.empty();
}
