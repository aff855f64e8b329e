/*
 * Small helpers for the control centre that keep no state between calls. One group shapes or
 * checks texts, another works on files and folders, another filters serial port names, and the
 * last adjusts widgets. Failures come back as results rather than exceptions: false, an empty
 * list, or a negative code with its message. The folder test reuses CambiarExtension for its
 * second file name, and the port list without arguments feeds the computer's ports and the setting
 * into the one with arguments.
 */
#include "korcentral/shell/utilidades_central.h"

#include "shared/m2m.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "platform/archivo_ini.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QWidget>

namespace central {

QString DerechaCadena(const QString& texto, int n) { return texto.size() <= n ? texto : texto.right(n); }

namespace {
bool ucLetraPlantilla(QChar c)
{
    const QChar m = c.toLower();
    return m == QLatin1Char('c') || m == QLatin1Char('f') || m == QLatin1Char('p') || m == QLatin1Char('s') || m == QLatin1Char('t');
}
}  // namespace

// Each brace is checked from its own side: an opening one looks two characters ahead, a closing
// one two characters back. So "Aviso {c}" passes, while "{x}", "{c" and "c}" fail. A text without
// braces, even an empty one, is valid.
bool PlantillaValida(const QString& t)
{
    const int n = t.size();
    for (int i = 0; i < n; ++i) {
        if (t.at(i) == QLatin1Char('{')) {
            if (i + 2 >= n || !ucLetraPlantilla(t.at(i + 1)) || t.at(i + 2) != QLatin1Char('}'))
                return false;
        } else if (t.at(i) == QLatin1Char('}')) {
            if (i < 2 || !ucLetraPlantilla(t.at(i - 1)) || t.at(i - 2) != QLatin1Char('{'))
                return false;
        }
    }
    return true;
}

bool NumeroSerieValido(const QString& t) { return SerieM2MValida(t); }

QString CambiarExtension(const QString& nombre, const QString& extension)
{
    QString base = nombre;
    const int p = nombre.lastIndexOf(QLatin1Char('.'));
    // The last dot starts an extension only with at most four characters after it and no slash
    // among them. "informe.pdf" loses ".pdf", "datos.backup" keeps its ending, and the dot of
    // "a.b/c" belongs to a folder.
    if (p >= 0 && nombre.size() - p - 1 <= 4 && !nombre.mid(p + 1).contains(QLatin1Char('/')))
        base = nombre.left(p);
    if (extension.isEmpty())
        return base;
    return base + (extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension);
}

// The division drops the remainder: 1535 gives 1 and 1023 gives 0.
qint64 TamanoFicheroKB(const QString& fichero) { return ::TamanoFichero(fichero) / 1024; }

bool CopiarFichero(const QString& origen, const QString& destino, bool reemplazar)
{
    if (reemplazar && QFileInfo::exists(destino))
        QFile::remove(destino);
    // QFile::copy does not overwrite, so a destination that is still there, because replacing was
    // not asked for or the removal failed, ends the call with false.
    if (QFileInfo::exists(destino) || !QFileInfo::exists(origen))
        return false;
    QFile::copy(origen, destino);
    return QFileInfo::exists(destino);
}

QStringList ListarFicheros(const QString& carpeta, const QString& mascaras)
{
    QStringList lista;
    const QDir d(carpeta);
    if (carpeta.isEmpty() || !d.exists())
        return lista;
    for (const QString& m : mascaras.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        try {
            // AllEntries brings folders as well as files. Sorting is per mask, and an entry that
            // matches two masks is listed twice: "a*;*.txt" gives "a1.txt" once for each.
            for (const QString& n : d.entryList({m.trimmed()}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name))
                lista << n.toLower();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en ListarFicheros:\r") + QString::fromUtf8(e.what()));
        }
    }
    return lista;
}

int ProbarAccesoCarpeta(const QString& carpeta, QString& mensaje)
{
    mensaje.clear();
    if (carpeta.trimmed().isEmpty() || !QFileInfo(carpeta).isDir()) {
        mensaje = QStringLiteral("No existe ruta");
        return -2;
    }
    const QDir d(carpeta);
    QString nombre;
    for (int n = 1; n <= 10; ++n) {
        // With prueba1.txt and prueba2.txt present, the loop stops at prueba3.txt.
        nombre = d.filePath(QStringLiteral("prueba%1.txt").arg(n));
        if (!QFileInfo::exists(nombre))
            break;
    }
    const QString renombrado = CambiarExtension(nombre, QStringLiteral(".kor"));
    int r = 0;
    {
        // The inner block closes the file before the rename below, because Windows does not rename
        // a file that is still open in this way.
        QFile f(nombre);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)
            || f.write(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss\n")).toLatin1()) < 0)
            r = -3;
    }
    if (r == 0 && !QFileInfo::exists(nombre))
        r = -3;
    if (r == 0 && (!QFile::rename(nombre, renombrado) || !QFileInfo::exists(renombrado)))
        r = -4;
    // Both names are tried whatever happened before, so a failed rename still has its test file
    // removed. The removal comes before the check of r in the condition for that reason, and that
    // check keeps an earlier code from being replaced by -5.
    for (const QString& f : {nombre, renombrado})
        if (QFileInfo::exists(f) && !QFile::remove(f) && r == 0)
            r = -5;
    if (r == -3)
        mensaje = QStringLiteral("No hay acceso de escritura");
    else if (r == -4)
        mensaje = QStringLiteral("No hay permiso para renombrar ficheros");
    else if (r == -5)
        mensaje = QStringLiteral("No hay permiso para eliminar ficheros");
    return r;
}

QStringList ListarPuertosDisponibles(const QStringList& puertos, const QString& puertosNo)
{
    const QStringList fuera = puertosNo.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    QStringList r;
    for (const QString& p : puertos) {
        bool excluido = false;
        // Whole names are compared, so excluding "COM1" leaves "COM10" in the list. The order of
        // the incoming ports is kept.
        for (const QString& f : fuera)
            excluido = excluido || p.compare(f, Qt::CaseInsensitive) == 0;
        if (!excluido)
            r << p;
    }
    return r;
}

QStringList ListarPuertosDisponibles()
{
    QStringList puertos;
    ::ListarPuertosCOM(puertos);
    return ListarPuertosDisponibles(puertos, ajustes_central.puertos_no);
}

bool HayImpresoras() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

void HabilitarControles(QWidget* contenedor, bool habilitado, const QString& excepciones)
{
    if (!contenedor)
        return;
    const QStringList ex = excepciones.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // An exception may be a class name or an object name: "QLabel;BSalir" skips the labels and
    // that one button. Skipped widgets keep the state they had. Qt disables the descendants of a
    // disabled child along with it.
    for (QWidget* w : contenedor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        bool exceptuado = false;
        for (const QString& e : ex)
            exceptuado = exceptuado || e.trimmed().compare(QLatin1String(w->metaObject()->className()), Qt::CaseInsensitive) == 0
                || e.trimmed().compare(w->objectName(), Qt::CaseInsensitive) == 0;
        if (!exceptuado)
            w->setEnabled(habilitado);
    }
}

void MargenMemo(QPlainTextEdit* memo)
{
    if (memo)
        memo->document()->setDocumentMargin(5);
}

}  // namespace central
