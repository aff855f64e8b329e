/*
 * Turns dates into text with day and month names taken from the program's own tables, and reports
 * which language is in use. The two formatting functions reject invalid values, then have the name
 * fields of the format replaced by quoted names, so QLocale's C locale fills in just the numeric
 * fields. Names are looked up through NombresFechaActuales at each call, so nothing is cached
 * here.
 */
#include "shared/idioma_programa.h"

#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"
#include "shared/traducciones_qt.h"

// Falls back to Spanish while no language is loaded, the same language IniciarIdiomaPrograma loads
// Qt's translations for.
unsigned IdiomaEnUso()
{
    const TdwsLocalizerInt& l = Localizer();
    return l.LanguageLoaded() ? l.LocaleID() : LCID_ESPANOL;
}

QString IdiomaNombresFecha()
{
    return Localizer().LanguageLoaded() ? idioma.toLower() : QStringLiteral("esp");
}

QLocale LocalePrograma()
{
    return QLocale();
}

void IniciarIdiomaPrograma()
{
    NombresFechaEspanol();
    CargarTraduccionesQt(LCID_ESPANOL);
}

namespace {

// Text between single quotes passes through QLocale's formatter literally.
QString ipLiteral(const QString& texto)
{
    QString r = texto;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

// The format with its name fields replaced by the names, quoted.
QString ipSustituirNombres(const QString& formato, const QDate& fecha)
{
    const NombresFecha& n = NombresFechaActuales();
    QString r;
    int i = 0;
    while (i < formato.size()) {
        const QChar c = formato.at(i);
        if (c == QLatin1Char('\'')) {   // a quoted part, '' included, is copied as it stands
            int j = i + 1;
            while (j < formato.size()) {
                if (formato.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < formato.size() && formato.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // With no closing quote j stops at the end, mid() clips the length, and the outer loop
            // ends.
            r += formato.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('d') || c == QLatin1Char('M')) {
            int j = i;
            while (j < formato.size() && formato.at(j) == c)
                ++j;
            const int largo = j - i;
            // One or two letters are numeric fields and stay for QLocale; three give the short
            // name, four or more the long one.
            if (largo >= 3) {
                QString nombre;
                if (fecha.isValid()) {
                    if (c == QLatin1Char('d'))
                        nombre = (largo == 3 ? n.diasCortos : n.diasLargos).value(fecha.dayOfWeek() % 7);
                    else
                        nombre = (largo == 3 ? n.mesesCortos : n.mesesLargos).value(fecha.month() - 1);
                }
                r += ipLiteral(nombre);
            } else {
                r += formato.mid(i, largo);
            }
            i = j;
            continue;
        }
        r += c;
        ++i;
    }
    return r;
}

}  // namespace

QString TextoFecha(const QDate& fecha, const QString& formato)
{
    if (!fecha.isValid())
        return {};
    return QLocale::c().toString(fecha, ipSustituirNombres(formato, fecha));
}

QString TextoFechaHora(const QDateTime& fh, const QString& formato)
{
    if (!fh.isValid())
        return {};
    return QLocale::c().toString(fh, ipSustituirNombres(formato, fh.date()));
}

QString NombreMesLargo(int mes)
{
    return mes >= 1 && mes <= 12 ? NombresFechaActuales().mesesLargos.value(mes - 1) : QString();
}

QString NombreMesCorto(int mes)
{
    return mes >= 1 && mes <= 12 ? NombresFechaActuales().mesesCortos.value(mes - 1) : QString();
}

QString NombreDiaLargo(int dia)
{
    // The range check matters because of the remainder: 0 or 14 would otherwise pass as Sunday.
    return dia >= 1 && dia <= 7 ? NombresFechaActuales().diasLargos.value(dia % 7) : QString();
}

QString NombreDiaAbreviado(int dia)
{
    return dia >= 1 && dia <= 7 ? NombresFechaActuales().diasCortos.value(dia % 7) : QString();
}
