// Every picture a window of the three programs names is in the image
// library. The names are read from the sources: the literal given to a
// picture call, and the picture-like names of the files that load pictures
// (their buttons pass the name through a helper or a table).
#include "shared/estilo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Words of those files that look like picture names but are not: column
// names, colours, object names and texts.
const QSet<QString> kNoSonImagenes{
    QStringLiteral("black"),   QStringLiteral("bractive"), QStringLiteral("button"),   QStringLiteral("ibutton"),
    QStringLiteral("logo"),    QStringLiteral("infotype"), QStringLiteral("informacion"), QStringLiteral("alerta"),
    QStringLiteral("alertas"), QStringLiteral("alerted"),
};

struct NombreUsado {
    QString nombre;
    QString donde;
};

QList<NombreUsado> NombresDeImagenUsados(const QString& raiz)
{
    static const QRegularExpression llamada(QStringLiteral("\\b(CargarImagen|ImagenLibreria|CargarImagenJPG)\\("));
    static const QRegularExpression directo(
        QStringLiteral("\\b(?:CargarImagen|ImagenLibreria|CargarImagenJPG)\\(\\s*(?:\\w+\\s*,\\s*)?"
                       "(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)?\\(?\\s*\"([\\w%]+)\""));
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]*)\""));
    static const QRegularExpression pareceImagen(
        QStringLiteral("^(b[a-z0-9]{2,}|logo[a-z0-9]+|alert[a-z]*|info[a-z]*|ibutton[a-z]*|interfa[a-z]*|arrow[a-z]*|access|"
                       "modem%1|JTESTORVA_[A-Z]+)$"));
    QList<NombreUsado> usados;
    for (const char* carpeta : {"apps", "shared", "platform", "kormant", "korcentral", "korgestor"}) {
        QDirIterator it(raiz + QLatin1Char('/') + QLatin1String(carpeta), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString ruta = it.next();
            if (ruta.contains(QStringLiteral("/tests/")))
                continue;
            QFile f(ruta);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString texto = QString::fromUtf8(f.readAll());
            if (!llamada.match(texto).hasMatch())
                continue;
            const QString fichero = QDir(raiz).relativeFilePath(ruta);
            const QStringList lineas = texto.split(QLatin1Char('\n'));
            for (int n = 0; n < lineas.size(); ++n) {
                const QString& l = lineas[n];
                if (l.trimmed().startsWith(QStringLiteral("//")))
                    continue;
                const QString donde = fichero + QLatin1Char(':') + QString::number(n + 1);
                for (auto m = directo.globalMatch(l); m.hasNext();)
                    usados.append({m.next().captured(1), donde});
                for (auto m = literal.globalMatch(l); m.hasNext();) {
                    const QString s = m.next().captured(1);
                    if (pareceImagen.match(s).hasMatch() && !kNoSonImagenes.contains(s))
                        usados.append({s, donde});
                }
            }
        }
    }
    return usados;
}

}  // namespace

TEST(ImagenesUsadas, CadaImagenQueNombraUnaVentanaExiste)
{
    QDir raiz(QStringLiteral(QT_TESTCASE_SOURCEDIR));
    raiz.cdUp();
    const QList<NombreUsado> usados = NombresDeImagenUsados(raiz.path());
    QSet<QString> nombres;
    for (const NombreUsado& u : usados) {
        // A numbered series ("modem%1"): the pictures of the terminal's seven states.
        const QStringList serie = u.nombre.contains(QStringLiteral("%1"))
                                      ? QStringList{u.nombre.arg(0), u.nombre.arg(1), u.nombre.arg(2), u.nombre.arg(3),
                                                    u.nombre.arg(4), u.nombre.arg(5), u.nombre.arg(6)}
                                      : QStringList{u.nombre};
        for (const QString& n : serie) {
            nombres.insert(n);
            EXPECT_FALSE(ImagenLibreria(n).isNull())
                << "no picture \"" << n.toStdString() << "\" (" << u.donde.toStdString()
                << "); draw it in tools/dibujar_imagenes.py, or add the word to kNoSonImagenes if it names no picture";
        }
    }
    // The scan itself still finds the buttons of each program.
    for (const char* n : {"bok", "bedit", "bsecurity", "bgsmfile", "bdbinsert", "barrowleft", "logobrcontrol", "bplanner",
                          "bmodem", "modem6", "access", "12", "JTESTORVA_GSM", "ibuttonbig"})
        EXPECT_TRUE(nombres.contains(QString::fromLatin1(n))) << n;
}
