/*
 * Computes the captions, image indices and client query that the main window shows, without
 * touching any widget. The node functions hold no state and do not depend on each other; times go
 * through HoraHHMM and codes are appended in square brackets. SqlFiltrarClientes builds the
 * statement and its list of values side by side, so a condition with a ? and its value must be
 * added together and in the same order. AnadirDelegaciones extends a list that belongs to the
 * caller.
 */
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/utilidades_gestor.h"

#include "shared/idioma_programa.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

namespace gestor {

namespace {

// The word is translated before it is upper-cased, so the lookup gets it as the caller wrote it.
// The leading space lets tags be chained onto a caption.
QString EtiquetaNodoGestor(const QString& palabra)
{
    return QStringLiteral(" [") + TextoTraducido(palabra).toUpper() + QStringLiteral("]");
}

}  // namespace

QString HoraHHMM(const QTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

NodoArbol NodoCliente(const QString& nombre, const QString& brcode, bool bractive, int filtroActivos)
{
    NodoArbol n;
    n.texto = nombre;
    if (!brcode.isEmpty())
        n.texto += QStringLiteral(" [") + brcode.toUpper() + QStringLiteral("]");
    // The client's own control decides first. An inactive client under kFiltroActivos gets its own
    // image because that filter also lists clients that merely have an active service.
    n.imagen = bractive ? kImgClienteActivo : (filtroActivos == kFiltroActivos ? kImgClienteFiltroActivos : kImgClienteInactivo);
    return n;
}

NodoArbol NodoServicio(const QString& servname, int wday, const QDate& wdate, const QTime& hini, const QTime& hend,
                       bool bractive)
{
    QString dia;
    // A positive wday names a weekday and wdate is ignored. With wday 0 or less and an invalid
    // date, the day part stays empty.
    if (wday <= 0) {
        if (wdate.isValid())
            dia = TextoFecha(wdate, QStringLiteral("dd/MM/yy, ddd"));
    } else {
        dia = NombreDiaSemanaGestor(wday);
    }
    NodoArbol n;
    n.texto = servname + QStringLiteral(": ") + dia + QStringLiteral(" de ") + HoraHHMM(hini) + QStringLiteral(" a ")
              + HoraHHMM(hend);
    n.imagen = bractive ? kImgServicioActivo : kImgClienteInactivo;
    return n;
}

NodoArbol NodoTelefono(const QString& tel, const QString& telname, bool contact, bool advice, bool info, bool initial,
                       bool brenvia)
{
    NodoArbol n;
    n.texto = tel + QStringLiteral(" (") + telname + QStringLiteral(")");
    // This image remains when the phone has no role. Each role below overwrites the image but
    // appends its tag, so a contact that is also an alert phone ends with both tags and
    // kImgTelAlerta.
    n.imagen = kImgClienteInactivo;
    if (contact) {
        // Without brenvia, an initial contact is shown as an ordinary contact.
        if (brenvia && initial) {
            n.imagen = kImgTelInicial;
            n.texto += EtiquetaNodoGestor(QStringLiteral("Inicial"));
        } else {
            n.imagen = kImgTelContacto;
            n.texto += EtiquetaNodoGestor(QStringLiteral("contacto"));
        }
    }
    if (advice) {
        n.imagen = kImgTelAlerta;
        n.texto += EtiquetaNodoGestor(QStringLiteral("alerta"));
    }
    if (info) {
        n.imagen = kImgTelInformacion;
        n.texto += EtiquetaNodoGestor(QStringLiteral("informacion"));
    }
    return n;
}

NodoArbol NodoDiaSemana(const QString& nombreDia)
{
    return {nombreDia, kImgDiaSemana};
}

NodoArbol NodoServicioDia(const QString& servname, const QTime& hini, const QTime& hend, bool bractive)
{
    return {servname + QStringLiteral(": ") + HoraHHMM(hini) + QStringLiteral(" -> ") + HoraHHMM(hend),
            bractive ? kImgServicioActivo : kImgClienteInactivo};
}

NodoArbol NodoServicioAhora(const QString& servname, const QString& clientname, const QString& brcode)
{
    NodoArbol n{servname + QStringLiteral(" en cliente ") + clientname, kImgServicioActivo};
    // The code keeps its case here, whereas NodoCliente upper-cases it.
    if (!brcode.isEmpty())
        n.texto += QStringLiteral(" [") + brcode + QStringLiteral("]");
    return n;
}

QString FormatearCampoHHMM(const QVariant& horas)
{
    bool ok = false;
    const double h = horas.toDouble(&ok);
    return ok ? formato_hhmm(h / 24.0) : horas.toString();
}

QString FormatearCampoHHMMSS(const QVariant& horas)
{
    bool ok = false;
    const double h = horas.toDouble(&ok);
    return ok ? ::formato_hhmmss(h / 24.0) : horas.toString();
}

QString FormatearCampoSiNo(const QVariant& valor)
{
    // A boolean value turns into "true" or "false" as text, so real booleans and 'T'/'F' columns
    // both work.
    const QString t = valor.toString().trimmed().toLower();
    return TextoTraducido(t == QLatin1String("t") || t == QLatin1String("true") ? QStringLiteral("Si") : QStringLiteral("No"));
}

ConsultaSQL SqlFiltrarClientes(const FiltroClientes& f)
{
    QStringList l{QStringLiteral("select code, name, zone, brcode, bractive"), QStringLiteral("from clients"),
                  QStringLiteral("where disabled = 'F'")};
    ConsultaSQL c;
    if (f.brenvia)
        l << QStringLiteral("and isgroup = 'F'");
    // Active means that the client or at least one of its services is under control; inactive
    // requires neither. kFiltroTodos adds no condition.
    if (f.activos == kFiltroActivos)
        l << QStringLiteral("and (") << QStringLiteral("(bractive = 'T')")
          << QStringLiteral("or (code in (select distinct client from br_services where bractive = 'T'))") << QStringLiteral(")");
    else if (f.activos == kFiltroInactivos)
        l << QStringLiteral("and (") << QStringLiteral("(bractive = 'F')")
          << QStringLiteral("and (code not in (select distinct client from br_services where bractive = 'T'))")
          << QStringLiteral(")");
    if (f.indiceDelegacion == 1) {
        l << QStringLiteral("and (brcode is null)");
    } else if (f.indiceDelegacion > 1) {
        // The branch office and its "-" are one bound prefix.
        l << QStringLiteral("and (brcode starting with ?)");
        // The "-" ends the prefix: "12" is bound as "12-", which finds "12-0045" but not
        // "123-0045".
        c.valores << QVariant(f.delegacion + QStringLiteral("-"));
    }
    // A null and an empty value both mean no restriction, so no condition and no value are added.
    if (!f.zona.isNull() && !f.zona.toString().isEmpty()) {
        l << QStringLiteral("and (zone = ?)");
        c.valores << f.zona;
    }
    if (!f.brenvia && !f.codalt.isNull() && !f.codalt.toString().isEmpty()) {
        l << QStringLiteral("and (altcode = ?)");
        c.valores << f.codalt;
    }
    l << QStringLiteral("order by name");
    // Joining with line breaks separates the pieces, so none of them needs a space at its end.
    c.sql = l.join(QLatin1Char('\n'));
    return c;
}

void AnadirDelegaciones(QStringList& lista, const QStringList& brcodes)
{
    for (const QString& b : brcodes) {
        // "12-0045" gives "12", and a code without "-" gives the whole code. A code that starts
        // with "-" gives an empty text and is skipped. The duplicate check also covers entries the
        // caller already had in the list.
        const QString d = b.section(QLatin1Char('-'), 0, 0);
        if (!d.isEmpty() && !lista.contains(d))
            lista << d;
    }
}

}  // namespace gestor
