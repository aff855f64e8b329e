/*
 * Turns durations and day numbers into text, tests folders for writing, exports and prints lists,
 * and sets the language, mostly by calling the shared functions with KorGestor's own choices.
 * Several functions carry the name of the global one they call, so the leading :: is what reaches
 * the shared version; without it they would call themselves. The HTML overloads wrap their dataset
 * in a reader and meet in one function. CargarIdioma finds the language number and hands it to
 * EstablecerIdioma, which sets both the shared language and the text code in idioma.
 */
#include "korgestor/shell/utilidades_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "platform/archivo_ini.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/exportar_texto.h"
#include "shared/imprimir_texto.h"
#include "shared/localizador.h"
#include "shared/logo_perfil.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QWidget>

#include <cmath>

namespace gestor {

QString formato_hhmm(double dias)
{
    // Infinite and NaN values are caught here because converting them to an integer below would be
    // undefined.
    if (dias == 0 || !std::isfinite(dias))
        return QStringLiteral("0h 00m");
    const double horasExactas = dias * 24;
    // trunc cuts towards zero, so hours and remainder share a sign: -1.5 hours gives -1 and -0.5,
    // printed "-1h -30m".
    long long horas = static_cast<long long>(std::trunc(horasExactas));
    // Halves go to the even minute, as the original rounding did.
    long long minutos = static_cast<long long>(std::nearbyint((horasExactas - double(horas)) * 60));
    // Rounding can reach a full hour: 1.9999 hours leaves 59.994 minutes, which rounds to 60 and
    // must become "2h 00m".
    if (minutos == 60) {
        ++horas;
        minutos = 0;
    } else if (minutos == -60) {
        --horas;
        minutos = 0;
    }
    // The minus is written apart from the number because it would count towards the two-character
    // width: -5 would come out as "-5" instead of "-05".
    const QString m = minutos < 0 ? QStringLiteral("-%1").arg(-minutos, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral("%1").arg(minutos, 2, 10, QLatin1Char('0'));
    return QString::number(horas) + QStringLiteral("h ") + m + QLatin1Char('m');
}

namespace {

QString ugPrimeraMayusculaNombre(const QString& n)
{
    if (n.isEmpty())
        return n;
    return n.left(1).toUpper() + n.mid(1);
}

}  // namespace

QString NombreDiaSemanaGestor(int dia)
{
    if (dia < 1 || dia > 7)
        return {};
    // The lists start with Sunday, so 7 % 7 = 0 picks Sunday while 1 to 6 stay as they are.
    return ugPrimeraMayusculaNombre(NombresFechaActuales().diasLargos.value(dia % 7));
}

QString NombreDiaCorto(int dia)
{
    if (dia < 1 || dia > 7)
        return {};
    return ugPrimeraMayusculaNombre(NombresFechaActuales().diasCortos.value(dia % 7));
}

QString AbrevDiaSemana(int dia)
{
    QString r = NombreDiaCorto(dia).left(2).toLower();
    // The size test covers the empty name of a day outside 1..7. Lower case comes first, so one
    // comparison is enough: "Sáb" gives "sá", then "sa".
    if (r.size() == 2 && r.at(1) == QChar(0xE1))
        r[1] = QLatin1Char('a');
    return r;
}

void NombresFechaPortugues()
{
    ::NombresFechaPortugues();
    // KorGestor's own names differ from the shared ones only in Monday's short name.
    auto& n = const_cast<NombresFecha&>(NombresFechaActuales());
    // This writes into the shared names themselves, so NombreDiaCorto(1) gives "2ªf" from here on.
    n.diasCortos[1] = QStringLiteral("2ªf");
}

QString PrimeraMayusculaGestor(const QString& texto)
{
    return ugPrimeraMayusculaNombre(texto);
}

int ContarCaracter(QChar caracter, const QString& texto)
{
    return int(texto.count(caracter));
}

void HabilitarControlesGestor(QWidget* contenedor, bool habilitado, const QString& excepciones)
{
    ::HabilitarControles(contenedor, habilitado, excepciones, false);
}

void CentrarControl(QWidget* control)
{
    try {
        if (control && control->parentWidget())
            control->move((control->parentWidget()->width() - control->width()) / 2, control->y());
    } catch (...) {
    }
}

bool HayImpresoras()
{
    // HayImpresorasInstaladas is a callable that may be unset; then the answer is no printers.
    return HayImpresorasInstaladas && HayImpresorasInstaladas();
}

int ProbarAccesoCarpeta(const QString& carpeta, QString& mensaje)
{
    mensaje.clear();
    if (carpeta.trimmed().isEmpty() || !QFileInfo(carpeta).isDir()) {
        mensaje = QStringLiteral("No existe la ruta.");
        return -1;
    }
    const QDir d(carpeta);
    int r = 0;
    QString escrito, renombrado;
    {
        // A name nobody else uses, so the probe can never meet a file of the user's.
        QTemporaryFile f(d.filePath(QStringLiteral("prueba_XXXXXX.txt")));
        // The file must outlive this block, which closes it, so that the rename below works on a
        // closed file.
        f.setAutoRemove(false);
        // The flush pushes the buffered bytes out, so a refused write shows up here and not
        // unnoticed at closing.
        if (!f.open() || f.write("prueba\r\n") < 0 || !f.flush())
            r = -3;
        escrito = f.fileName();
    }
    if (r == 0 && !QFileInfo::exists(escrito))
        r = -3;
    if (r == 0) {
        const QFileInfo fi(escrito);
        renombrado = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".kor");
        // QFile::rename does not overwrite, so a free name is sought first: prueba_ab.kor, then
        // prueba_ab1.kor, prueba_ab2.kor and so on.
        for (int n = 1; QFileInfo::exists(renombrado); ++n)
            renombrado = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QString::number(n) + QStringLiteral(".kor");
        if (!QFile::rename(escrito, renombrado)) {
            // Cleared so that the clean-up below cannot delete a file of that name which the probe
            // did not make.
            renombrado.clear();
            r = -4;
        }
    }
    // Only the probe's own files go; one that cannot be deleted is left.
    for (const QString& f : {escrito, renombrado})
        if (!f.isEmpty() && QFileInfo::exists(f))
            QFile::remove(f);
    if (r == -3)
        mensaje = QStringLiteral("No hay acceso de escritura.");
    else if (r == -4)
        mensaje = QStringLiteral("No hay permiso para renombrar ficheros.");
    return r;
}

bool ExportarHTMLGestor(LectorConjunto& conjunto, const QString& fichero)
{
    return ::ExportarHTML(conjunto, fichero, false);
}

bool ExportarHTMLGestor(TConjuntoDatos& conjunto, const QString& fichero)
{
    LectorConjuntoDatos l(conjunto);
    return ExportarHTMLGestor(static_cast<LectorConjunto&>(l), fichero);
}

bool ExportarHTMLGestor(TConjuntoMemoria& conjunto, const QString& fichero)
{
    LectorConjuntoMemoria l(conjunto);
    return ExportarHTMLGestor(static_cast<LectorConjunto&>(l), fichero);
}

void ImprimirTexto(const QString& titulo, const QStringList& lineas)
{
    DisenoImpresionTexto d;
    d.avisoSinImpresoras = QStringLiteral("There are no printers installed.");
    d.cajaLogo = QSize(110, 90);
    d.pie = kLineaMarcaGestor;
    // The function captures nothing: edition, connection and current logo are read when the logo
    // is asked for, not when the layout is set up.
    d.leerLogo = [] {
        const bool korsec = instalacion.tipodatos == kKorsecGestor;
        return LeerLogoPerfil(DATA(), korsec, -1, korsec ? LeerLogoActual() : 0);
    };
    ::ImprimirTexto(titulo, lineas, d);
}

void EstablecerIdioma(unsigned lcid)
{
    ::EstablecerIdioma(lcid);
    idioma = lcid == LCID_PORTUGUES ? QStringLiteral("por") : lcid == LCID_ESPANOL ? QStringLiteral("esp") : QStringLiteral("ing");
}

void CargarIdioma()
{
    int valor = 0;
    const QString fichero = RutaIniEdicion(instalacion.tipodatos.isEmpty() ? kKormantGestor : instalacion.tipodatos);
    if (QFileInfo::exists(fichero)) {
        ArchivoIni ini(fichero);
        ini.cargar();
        bool ok = false;
        valor = ini.leer(QStringLiteral("config"), QStringLiteral("label_idioma_caption"), QStringLiteral("0")).trimmed().toInt(&ok);
        if (!ok)
            valor = 0;
    }
    // Zero, a negative number, unreadable text and a missing file all end in the user's locale.
    EstablecerIdioma(valor > 0 ? unsigned(valor) : IdiomaWindows());
}

}  // namespace gestor
