/*
 * Finds a service that already uses a phone or a point during a given weekly window, and tells the
 * user about it. The three Compatible functions differ only in the class they hand to ssInformar,
 * which runs BuscarSolape and turns its result into a message and a yes or no. ssConsulta builds
 * the one query behind it, taking its time conditions from the day or the night clauses. Text and
 * bound values grow side by side in ConsultaSolape, so each piece must add its values in the order
 * of its question marks.
 */
#include "korgestor/services/solapes_servicio.h"

#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace gestor {

namespace {

// One query under construction: its lines and its bound values in order.
struct ConsultaSolape {
    QStringList lineas;
    QVariantList valores;
};

// The window clauses of a day window. `inclusivo` is the point's variant: a
// service starting exactly at this start, or a night service starting
// exactly at this end, is a conflict for a point.
void ssClausulasDia(ConsultaSolape& c, int dia, const VentanaSolape& v, bool inclusivo, bool nochePorHoras)
{
    const QString menorIni = inclusivo ? QStringLiteral("<=") : QStringLiteral("<");
    // A row that crosses midnight by its hours counts as a night row where
    // its flag was never set (the Oltamar wizard does not compute it).
    const QString esNoche = nochePorHoras ? QStringLiteral("(s.night = 'T' or s.hend < s.hini)")
                                          : QStringLiteral("s.night = 'T'");
    const QString esDia = nochePorHoras ? QStringLiteral("(s.night = 'F' and s.hend >= s.hini)")
                                        : QStringLiteral("s.night = 'F'");
    // Four cases, joined by "or": the same hours; a day row of that weekday that partly overlaps,
    // encloses or lies within the window; a night row that starts that day before the window ends;
    // and a night row of the day before that is still running at the start. The comparisons are
    // strict so that 08:00-16:00 and 16:00-20:00 do not clash, which is why identical hours need a
    // case of their own.
    c.lineas << QStringLiteral(
                    "and (((s.wday = ?) and (s.hini = ?) and (s.hend = ?)) or "
                    "((s.wday = ?) and %1 and ((? %2 s.hini and s.hini < ?) or (? < s.hend and s.hend < ?) or "
                    "(s.hini < ? and ? < s.hend) or (s.hini < ? and ? < s.hend))) or "
                    "((s.wday = ?) and %3 and (s.hini %2 ?)) or "
                    "((s.wday = ?) and %3 and (s.hend > ?)))")
                    .arg(esDia, menorIni, esNoche);
    // A night row is stored under the weekday it starts on. For a Monday window 05:00-13:00, a
    // Sunday row 22:00-06:00 is a conflict because 06:00 is later than 05:00.
    const int p = DiaAnteriorSolape(dia);
    c.valores << dia << v.inicio << v.fin
              << dia << v.inicio << v.fin << v.inicio << v.fin << v.inicio << v.inicio << v.fin << v.fin
              << dia << v.fin
              << p << v.inicio;
}

// The clauses of a window that crosses midnight; "23:59:59" stands for the
// end of the start day.
void ssClausulasNoche(ConsultaSolape& c, int dia, const VentanaSolape& v, bool inclusivo, bool nochePorHoras)
{
    const QString menorIni = inclusivo ? QStringLiteral("<=") : QStringLiteral("<");
    const QString esNoche = nochePorHoras ? QStringLiteral("(s.night = 'T' or s.hend < s.hini)")
                                          : QStringLiteral("s.night = 'T'");
    const QString esDia = nochePorHoras ? QStringLiteral("(s.night = 'F' and s.hend >= s.hini)")
                                        : QStringLiteral("s.night = 'F'");
    const QTime finDia(23, 59, 59);
    // Two night windows that start on the same weekday both contain midnight, so that case
    // compares no hours. The last case takes day and night rows alike: for a Monday window
    // 22:00-06:00, a Tuesday row starting at 05:00 is a conflict.
    c.lineas << QStringLiteral(
                    "and (((s.wday = ?) and (s.hini = ?) and (s.hend = ?)) or "
                    "((s.wday = ?) and %1 and ((? %2 s.hini and s.hini < ?) or (? < s.hend and s.hend < ?))) or "
                    "((s.wday = ?) and %3) or "
                    "((s.wday = ?) and %3 and (s.hend > ?)) or "
                    "((s.wday = ?) and (s.hini %2 ?)))")
                    .arg(esDia, menorIni, esNoche);
    // One line of values for each case of the text above, in the same order; a case that is moved
    // or changed needs its values moved with it.
    c.valores << dia << v.inicio << v.fin
              << dia << v.inicio << finDia << v.inicio << finDia
              << dia
              << DiaAnteriorSolape(dia) << v.inicio
              << DiaSiguienteSolape(dia) << v.fin;
}

// The column order of the select is the one BuscarSolape reads by position. The filters added
// after the window clauses narrow all of its cases, since those sit inside one pair of brackets.
ConsultaSolape ssConsulta(ClaseSolape clase, const QString& clave, int dia, const VentanaSolape& v)
{
    ConsultaSolape c;
    const bool punto = clase == ClaseSolape::Punto;
    c.lineas << QStringLiteral("select s.service, s.clientname, s.servname, s.wday, s.hini, s.hend");
    if (punto) {
        c.lineas << QStringLiteral("from br_services s join br_buttons b on s.service = b.service");
        // A disabled service never blocks a point, as for phones.
        c.lineas << QStringLiteral("where (s.disabled = 'F')") << QStringLiteral("and (b.button = ?)");
        // The code is bound as a number; text that is not a number becomes 0 here and raises no
        // error.
        c.valores << clave.trimmed().toLongLong();
    } else {
        c.lineas << QStringLiteral("from br_services s join br_tels t on s.service = t.service");
        c.lineas << QStringLiteral("where (s.disabled = 'F')") << QStringLiteral("and (t.tel = ?)");
        c.valores << clave;
    }
    const bool porHoras = clase == ClaseSolape::TelefonoOltamar;
    if (v.noche)
        ssClausulasNoche(c, dia, v, punto, porHoras);
    else
        ssClausulasDia(c, dia, v, punto, porHoras);
    if (clase == ClaseSolape::TelefonoBrenvia)
        c.lineas << QStringLiteral("and (s.service > 0)");
    // Without this, saving an edited service again would find its own row as the conflict.
    if (v.servicio > 0) {
        c.lineas << QStringLiteral("and (s.service <> ?)");
        c.valores << v.servicio;
    }
    // Leaves out the other rows of the same definition too, such as those of its other weekdays,
    // which share the daysgroup.
    if (v.grupo > 0) {
        c.lineas << QStringLiteral("and (s.daysgroup <> ?)");
        c.valores << v.grupo;
    }
    // Phones kept only for alerts or information may be shared between services; just the contact
    // role takes part in the check.
    if (!punto)
        c.lineas << QStringLiteral("and (t.contact = 'T')");
    return c;
}

// A query that fails also gives false, so a phone or point is not accepted when the check could
// not be made.
bool ssInformar(QSqlDatabase db, ClaseSolape clase, const QString& clave, int dia, const VentanaSolape& v)
{
    const ResultadoSolape r = BuscarSolape(db, clase, clave, dia, v);
    if (r.estado == ResultadoSolape::Conflicto)
        MostrarMensaje(MensajeSolape(clase, clave, r), 3, 0);
    else if (r.estado == ResultadoSolape::Fallo)
        AlertaProgramacion(r.error + QStringLiteral("\r\r") + r.consulta);
    return r.libre();
}

}  // namespace

// Sunday (7) comes before Monday (1), so a night that began on Sunday is still found from a Monday
// window.
int DiaAnteriorSolape(int dia)
{
    return dia < 2 ? 7 : dia - 1;
}

int DiaSiguienteSolape(int dia)
{
    return dia > 6 ? 1 : dia + 1;
}

// Only the first row returned is kept, and the query sets no order, so with several conflicts the
// one reported is up to the database. A database error is caught and handed back as Fallo with its
// text and the query.
ResultadoSolape BuscarSolape(QSqlDatabase db, ClaseSolape clase, const QString& clave, int dia,
                             const VentanaSolape& ventana)
{
    ResultadoSolape r;
    const ConsultaSolape c = ssConsulta(clase, clave, dia, ventana);
    try {
        QSqlQuery q = Ejecutar(db, c.lineas.join(QLatin1Char('\n')), c.valores);
        if (Siguiente(q)) {
            r.estado = ResultadoSolape::Conflicto;
            r.servicio = q.value(0).toInt();
            r.clientname = TextoBD(q.value(1));
            r.servname = TextoBD(q.value(2));
            r.wday = q.value(3).toInt();
            r.hini = q.value(4).toTime();
            r.hend = q.value(5).toTime();
        }
    } catch (const ErrorBaseDatos& e) {
        r.estado = ResultadoSolape::Fallo;
        r.error = e.texto();
        r.consulta = c.lineas.join(QStringLiteral("\r\n"));
    }
    return r;
}

QString MensajeSolape(ClaseSolape clase, const QString& clave, const ResultadoSolape& r)
{
    const QString plantilla = clase == ClaseSolape::Punto
        ? TextoTraducido(QStringLiteral("El punto %s ya está siendo utilizado en ese momento\ren el servicio: %s\rdel cliente: \"%s\"."))
        : TextoTraducido(QStringLiteral("El teléfono %s ya está siendo utilizado en ese momento\ren el servicio: %s\rdel cliente: \"%s\"."));
    const QString servicio = r.servname + QStringLiteral(": ") + PrimeraMayuscula(NombreDiaSemana(r.wday)) + QLatin1Char(' ')
        + TextoTraducido(QStringLiteral("de")) + QLatin1Char(' ') + r.hini.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ')
        + TextoTraducido(QStringLiteral("a")) + QLatin1Char(' ') + r.hend.toString(QStringLiteral("HH:mm"));
    // Replaced one after another so that a %s inside a value stays as typed.
    QString texto;
    // The order must match the %s marks of both templates and of their translations: phone or
    // point, service, client. A mark beyond the third stays in the text as it is.
    const QStringList args{clave, servicio, r.clientname};
    int arg = 0;
    for (int i = 0; i < plantilla.size(); ++i) {
        if (plantilla[i] == QLatin1Char('%') && i + 1 < plantilla.size() && plantilla[i + 1] == QLatin1Char('s')
            && arg < args.size()) {
            texto += args[arg++];
            ++i;
        } else {
            texto += plantilla[i];
        }
    }
    return texto;
}

bool TelefonoCompatibleBR(QSqlDatabase db, const QString& telefono, int dia, const VentanaSolape& ventana)
{
    return ssInformar(db, ClaseSolape::TelefonoBrenvia, telefono, dia, ventana);
}

bool PuntoCompatibleBR(QSqlDatabase db, const QString& punto, int dia, const VentanaSolape& ventana)
{
    return ssInformar(db, ClaseSolape::Punto, punto, dia, ventana);
}

bool TelefonoCompatibleOL(QSqlDatabase db, const QString& telefono, int dia, const VentanaSolape& ventana)
{
    return ssInformar(db, ClaseSolape::TelefonoOltamar, telefono, dia, ventana);
}

}  // namespace gestor
