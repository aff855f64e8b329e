/*
 * Runs the service history and event reports from one set of options to a preview, Excel, HTML or
 * a text file. EjecutarInforme builds the statement, loads the whole result into a TablaInforme
 * and passes that table to the chosen output. Lower-case column names tie the parts together: they
 * select the export label, the display format and the element of the printed band. Durations
 * travel as fractions of a day. The printed reports describe their bands first and fill them row
 * by row through callbacks, which share ownership of the rows they read.
 */
#include "korgestor/shell/informes_gestor.h"

#include "korgestor/shell/excel_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "korgestor/shell/vista_previa_gestor.h"
#include "shared/bd.h"
#include "shared/exportar_excel.h"
#include "shared/idioma_programa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QFileInfo>
#include "shared/lanzador.h"
#include <QPainter>
#include <QSqlField>
#include <QSqlRecord>

#include <cmath>

namespace gestor {

namespace {

// Indexed by the report type, 0 to 6, in step with kCondicionTipoInforme. EjecutarInforme also
// relies on the positions: 0 is the history and 5 the unknown phones. The texts are UTF-8 and
// serve as translation keys.
const char* const kTiposInformeGestor[7] = {"Histórico estadístico de servicios",
                                           "Toda la actividad de los servicios",
                                           "Eventos de contacto de los servicios",
                                           "Alertas y recuperaciones de contacto de los servicios",
                                           "Actividad de descarga de datos",
                                           "Llamadas de teléfonos desconocidos",
                                           "Tráfico de mensajes SMS y emails"};

// Each condition starts with "and", so it can follow the where clause of SqlEventosInforme, and
// uses that statement's alias e. Entry 0 is empty because the history reads br_hist instead of
// events.
const char* const kCondicionTipoInforme[7] = {"",
                                             "and ((e.rservice > 0) or (e.rtype = 70) or (e.rtype = 100))",
                                             "and ((e.rtype between 1 and 6) or (e.rtype = 70) or (e.rtype = 100))",
                                             "and (e.rservice > 0) and (e.rtype in (3,10,20))",
                                             "and (e.rtype between 50 and 59)",
                                             "and (e.rtype = 70)",
                                             "and ((e.rtype between 80 and 84) or (e.rtype in (-7,-8)))"};

// The capital is applied to the translation, so the lookup gets the Spanish word as it is written
// in the code.
QString PalabraInforme(const QString& espanol)
{
    return PrimeraMayusculaGestor(TextoTraducido(espanol));
}

// The export labels of the report columns.
QString EtiquetaColumnaInforme(const QString& c)
{
    // The table is built once and holds Spanish words only; translation happens on each call. The
    // keys are lower case, like the names CargarTablaInforme stores.
    static const QHash<QString, QString> fijas{
        {QStringLiteral("cdate"), QStringLiteral("fecha")},      {QStringLiteral("servname"), QStringLiteral("servicio")},
        {QStringLiteral("clientname"), QStringLiteral("cliente")}, {QStringLiteral("opname"), QStringLiteral("operario")},
        {QStringLiteral("zone"), QStringLiteral("zona")},        {QStringLiteral("hini"), QStringLiteral("inicio")},
        {QStringLiteral("hend"), QStringLiteral("fin")},         {QStringLiteral("icm"), QStringLiteral("Horq. I.")},
        {QStringLiteral("fcm"), QStringLiteral("Horq. F.")},     {QStringLiteral("t_elap"), QStringLiteral("esperado")},
        {QStringLiteral("t_dur"), QStringLiteral("realizado")},  {QStringLiteral("contactcount"), QStringLiteral("contactos")},
        {QStringLiteral("alertcount"), QStringLiteral("alertas")}, {QStringLiteral("rdate"), QStringLiteral("fecha")},
        {QStringLiteral("rtime"), QStringLiteral("hora")},       {QStringLiteral("rservice"), QStringLiteral("Serv.")},
        {QStringLiteral("rclientname"), QStringLiteral("cliente")}, {QStringLiteral("rservname"), QStringLiteral("servicio")},
        {QStringLiteral("rtype"), QStringLiteral("tipo")},       {QStringLiteral("revent"), QStringLiteral("evento")},
        {QStringLiteral("rbrcode"), QStringLiteral("delegación")}, {QStringLiteral("horario"), QStringLiteral("Horario")},
        {QStringLiteral("state"), QStringLiteral("provincia")},  {QStringLiteral("rdatetime"), QStringLiteral("fecha hora")}};
    // These labels are composed of several words or signs, so they cannot come from the one-word
    // table.
    if (c == QLatin1String("firstcontact"))
        return PalabraInforme(QStringLiteral("primer")) + QStringLiteral("_") + TextoTraducido(QStringLiteral("contacto"));
    if (c == QLatin1String("lastcontact"))
        return PalabraInforme(QStringLiteral("ultimo")) + QStringLiteral("_") + TextoTraducido(QStringLiteral("contacto"));
    // Only the first four letters are used: an unchanged "Realizado" gives "%_Real".
    if (c == QLatin1String("p_done"))
        return QStringLiteral("%_") + TextoTraducido(QStringLiteral("Realizado")).left(4);
    if (c == QLatin1String("rtel"))
        return PalabraInforme(QStringLiteral("teléfono")) + QStringLiteral("/email");
    const auto it = fijas.constFind(c);
    // A column without an entry keeps its own name; tels_contacto is one of these.
    return it == fijas.constEnd() ? c : PalabraInforme(it.value());
}

// A database error carries its own text. For other exceptions what() is read in the local 8-bit
// encoding.
QString MotivoInformes(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

// Expects a value already multiplied by 100: 87.5 gives "87.50 %". A null counts as 0.
QString PorcentajeInforme(const QVariant& v)
{
    return QString::asprintf("%2.2f %%", v.toDouble());
}


// The small pictures of the event types.
QImage ImagenEventoInforme(int indice)
{
    QImage im(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before the disc is painted on it.
    im.fill(Qt::transparent);
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    // The index picks the hue: 10 gives 470 % 360 = 110. Since 47 and 360 share no factor, the
    // indices IconoEventoInforme returns all get different hues.
    p.setBrush(QColor::fromHsv((indice * 47) % 360, 200, 210));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return im;
}

}  // namespace

// An invalid date gives an empty text without a stray separator. Callers choose between "," and ",
// " to suit the width they have.
QString FechaCortaDiaInforme(const QDate& d, const QString& separador)
{
    return d.isValid() ? TextoFecha(d, QStringLiteral("dd/MM/yy")) + separador + TextoFecha(d, QStringLiteral("ddd")) : QString();
}

// A type outside the table gives an empty text instead of reading past its end.
QString TextoTipoInforme(int tipo)
{
    return tipo >= 0 && tipo < 7 ? TextoTraducido(QString::fromUtf8(kTiposInformeGestor[tipo])) : QString();
}

// Turns an event type into the picture index that ImagenEventoInforme draws. Several types share a
// picture, and -1 means that the event has none.
int IconoEventoInforme(int t)
{
    switch (t) {
    case 1: case 2: case 3: return 0;
    case 4: case 5: return 6;
    case 6: return 23;
    case 10: case 11: case -7: return 20;
    case 12: return 2;
    case 13: return 21;
    case 50: return 10;
    case 51: return 11;
    case 52: return 16;
    case 53: return 17;
    case 54: return 12;
    case 55: case -99: return 14;
    case 56: return 24;
    case 57: return 25;
    case 58: return 26;
    case 70: return 7;
    case 80: case 83: return 9;
    case 81: return 8;
    case 84: case -20: case -10: return 3;
    case 100: return 19;
    case 101: return 27;
    case -8: return 22;
    case -6: case -5: return 15;
    case -4: return 4;
    case -3: return 13;
    case -2: return 1;
    case -1: return 5;
    // Negative types below -10 without a case of their own get picture 14, so -15 gives 14, while
    // -9 or 90 gives no picture.
    default: return t < -10 ? 14 : -1;
    }
}

// ---- Statements --------------------------------------------------------------

ConsultaSQL SqlHistoricoInforme(const OpcionesInforme& o, bool zonas)
{
    ConsultaSQL c;
    // Excel, HTML and text output count as exports. They differ from the printed report in their
    // columns and in whether worker rows may come from this statement.
    const bool exportar = o.salida != kSalidaInforme;
    QStringList l;
    // Only the printed report selects the service number, because Tqr_br_hco needs it to look up
    // the workers. Exports leave it out.
    l << (exportar ? QStringLiteral("select") : QStringLiteral("select a.service,")) << QStringLiteral("a.cdate, a.servname, a.clientname,");
    if (zonas)
        l << QStringLiteral("b.name as zone,");
    // Hours are divided by 24 to get fractions of a day: 7.5 hours become 0.3125. In the
    // percentage that follows, a missing duration or an elap that is not positive gives 0, which
    // also avoids a division by zero.
    l << QStringLiteral("a.opname,") << QStringLiteral("a.hini, a.hend, a.elap/24 as t_elap, a.icm, a.fcm,")
      << QStringLiteral("a.firstcontact, a.lastcontact,") << QStringLiteral("a.duration/24 as t_dur,");
    // Excel shows the fraction as a percentage itself.
    l << (o.salida == kSalidaExcel
              ? QStringLiteral("case when (a.duration is not null and a.elap > 0) then a.duration/a.elap else 0 end as p_done,")
              : QStringLiteral("case when (a.duration is not null and a.elap > 0) then a.duration/a.elap*100 else 0 end as p_done,"));
    l << QStringLiteral("a.contactcount, a.alertcount") << QStringLiteral("from br_hist a");
    // The join exists only when the zones table does; this flag must match the one that added
    // b.name above, or the statement would name an unknown alias.
    if (zonas)
        l << QStringLiteral("left join zones b on a.zone = b.code");
    l << QStringLiteral("where a.service > 0");
    l << QStringLiteral("and a.cdate between ? and ?");
    // Only the dates count here, and both end days are included. These are the first two values
    // because their ? come first in the text.
    c.valores << o.desde.date() << o.hasta.date();
    if (o.ambito == 0) {
        QString s = QStringLiteral("and (a.service = ?");
        c.valores << o.servicio;
        // A daysgroup of 0 or less does not widen the search, so the report stays with the one
        // service.
        if (o.otrosGrupo && o.daysgroup > 0) {
            s += QStringLiteral(" or a.service in (select service from br_services where daysgroup = ?)");
            c.valores << o.daysgroup;
        }
        // The parenthesis closes after the optional "or", so both alternatives form a single
        // condition. Without it the "or" would bypass the date limits.
        l << s + QStringLiteral(")");
    } else if (o.ambito == 1) {
        l << QStringLiteral("and (a.client = ?)");
        c.valores << o.cliente;
    }
    // Index 0 adds nothing, 1 keeps rows without a branch code, and from 2 on the code must start
    // with the branch and its "-".
    if (o.indiceDelegacion == 1) {
        l << QStringLiteral("and (a.brcode is null)");
    } else if (o.indiceDelegacion >= 2) {
        l << QStringLiteral("and (a.brcode starting with ?)");
        c.valores << o.delegacion + QStringLiteral("-");
    }
    // The filter uses the zone now stored for the client, while the zone column shows the one
    // recorded in br_hist.
    if (zonas && !o.zona.isNull() && !o.zona.toString().isEmpty()) {
        l << QStringLiteral("and (a.client in (select code from clients where zone = ?))");
        c.valores << o.zona;
    }
    // Rows with op 0 are the services and those above 0 their workers. Worker rows are let through
    // only for an export that asks for them; the printed report reads them separately in
    // Tqr_br_hco and would otherwise show them twice.
    if (!(o.hisOps && exportar))
        l << QStringLiteral("and a.op = 0");
    // The province and the alternative code are ignored when brenvia is set.
    if (!o.brenvia && !o.provincia.isEmpty()) {
        l << QStringLiteral("and (a.client in (select code from clients where state = ?))");
        c.valores << o.provincia;
    }
    if (!o.brenvia && !o.codalt.isEmpty()) {
        l << QStringLiteral("and (a.client in (select code from clients where altcode = ?))");
        c.valores << o.codalt;
    }
    // Ending with a.op puts the service row, with op 0, before the rows of its workers.
    l << QStringLiteral("order by a.cdate, upper(a.clientname), upper(a.servname), a.op");
    c.sql = l.join(QLatin1Char('\n'));
    return c;
}

ConsultaSQL SqlEventosInforme(const OpcionesInforme& o)
{
    ConsultaSQL c;
    QStringList l;
    // Grouping puts the service first, so its events stay together in time order. Otherwise events
    // of different services are mixed by time.
    const QString orden = o.agrupar ? QStringLiteral("order by e.rservice, rdate, rtime") : QStringLiteral("order by rdate, rtime");
    // A request for one service has a statement of its own and returns early. The report type,
    // scope, branch, zone and phone filters do not apply to it; only the group, the terminal and
    // the order do.
    if (o.porServicio) {
        l << QStringLiteral("select e.rservice, cast(e.rdatetime as ddate) as rdate, cast(e.rdatetime as dtime) as rtime, e.rclientname, "
                            "e.rbrcode, e.rservname, e.rtype, e.revent, e.rtel")
          << QStringLiteral("from br_eventsbydates(?, ?) e");
        // Unlike the history, the event reports use the full date and time of both limits. They
        // are arguments of the procedure in the from clause, so they are bound before any value of
        // the where clause.
        c.valores << o.desde << o.hasta;
        QString w = QStringLiteral("where (e.rservice = ?");
        c.valores << o.servicio;
        if (o.otrosGrupo && o.daysgroup > 0) {
            w += QStringLiteral(" or e.rservice in (select service from br_services where daysgroup = ?)");
            c.valores << o.daysgroup;
        }
        l << w + QStringLiteral(")");
        // An empty terminal means that events from every terminal are accepted.
        if (!o.terminal.isEmpty()) {
            l << QStringLiteral("and (e.rterm = ?)");
            c.valores << o.terminal;
        }
        l << orden;
        c.sql = l.join(QLatin1Char('\n'));
        return c;
    }
    l << QStringLiteral("select cast(e.rdatetime as ddate) as rdate, cast(e.rdatetime as dtime) as rtime");
    if (o.numtel)
        l << QStringLiteral(", e.rtel");
    // Turns the two times into a short text: "08:00:00.0000 - 14:30:00.0000" becomes "08:00 -
    // 14:30". If either time is null, the whole text is null.
    l << QStringLiteral(", e.rservname") << QStringLiteral(", replace(s.hini||' - '||s.hend,':00.0000','') as horario")
      << QStringLiteral(", e.rclientname") << (o.brenvia ? QStringLiteral(", s.zone") : QStringLiteral(", z.name as zone"))
      << QStringLiteral(", c.state") << QStringLiteral(", e.rtype, e.revent, e.rbrcode, e.rservice");
    // The alias t exists only if the join below is added, so both places must test the same two
    // options.
    if (!o.brenvia && o.numtel)
        l << QStringLiteral(", t.lista as tels_contacto");
    l << QStringLiteral("from br_eventsbydates(?, ?) e");
    c.valores << o.desde << o.hasta;
    // Left joins keep events whose service or client is not found; their columns are then null.
    // The client is reached through the service, not through the event's own rclient.
    l << QStringLiteral("left join br_services s on e.rservice = s.service") << QStringLiteral("left join clients c on s.client = c.code");
    if (!o.brenvia) {
        l << QStringLiteral("left join zones z on c.zone = z.code");
        // The phones are gathered into one list per service before joining. A direct join with
        // br_tels would repeat an event for each contact phone.
        if (o.numtel)
            l << QStringLiteral("left join (") << QStringLiteral("select service, list(tel) as lista") << QStringLiteral("from br_tels")
              << QStringLiteral("where contact = 'T'") << QStringLiteral("group by service") << QStringLiteral(") t on e.rservice = t.service");
    }
    // The first condition gives the later "and" pieces something to follow. A type outside 1 to 6
    // is moved to the nearest end, so 0 uses the condition of type 1.
    l << QStringLiteral("where (e.rservice is not null)") << QString::fromLatin1(kCondicionTipoInforme[qBound(1, o.tipo, 6)]);
    // Only types 1 to 3 obey the scope, branch, zone, province and alternative code. Downloads,
    // unknown phones and message traffic ignore them.
    const bool filtros = o.tipo >= 1 && o.tipo <= 3;
    // Scope 0 is the service, optionally with its group, 1 the client and 2 whatever was under
    // control according to the event itself. Other values, or a disabled scope, add nothing.
    if (filtros && o.ambitoHabilitado) {
        if (o.ambito == 0) {
            QString s = QStringLiteral("and (e.rservice = ?");
            c.valores << o.servicio;
            if (o.otrosGrupo && o.daysgroup > 0) {
                s += QStringLiteral(" or e.rservice in (select service from br_services where daysgroup = ?)");
                c.valores << o.daysgroup;
            }
            l << s + QStringLiteral(")");
        } else if (o.ambito == 1) {
            l << QStringLiteral("and (e.rclient = ?)");
            c.valores << o.cliente;
        } else if (o.ambito == 2) {
            l << QStringLiteral("and (e.rbractive = 'T')");
        }
    }
    if (filtros) {
        // The branch is matched against the code stored in the event, with the same index meaning
        // as in SqlHistoricoInforme.
        if (o.indiceDelegacion == 1) {
            l << QStringLiteral("and (e.rbrcode is null)");
        } else if (o.indiceDelegacion >= 2) {
            l << QStringLiteral("and (e.rbrcode starting with ?)");
            c.valores << o.delegacion + QStringLiteral("-");
        }
        if (!o.brenvia) {
            if (!o.zona.isNull() && !o.zona.toString().isEmpty()) {
                l << QStringLiteral("and (e.rclient in (select code from clients where zone = ?))");
                c.valores << o.zona;
            }
            if (!o.provincia.isEmpty()) {
                l << QStringLiteral("and (e.rclient in (select code from clients where state = ?))");
                c.valores << o.provincia;
            }
            if (!o.codalt.isEmpty()) {
                l << QStringLiteral("and (e.rclient in (select code from clients where altcode = ?))");
                c.valores << o.codalt;
            }
        }
    }
    // The terminal and the phone apply to every event type, so they stand outside the block above.
    if (!o.terminal.isEmpty()) {
        l << QStringLiteral("and (e.rterm = ?)");
        c.valores << o.terminal;
    }
    // "containing" matches any part of the column, so a few digits or a piece of an e-mail address
    // are enough.
    if (!o.telefono.isEmpty()) {
        l << QStringLiteral("and (e.rtel containing ?)");
        c.valores << o.telefono;
    }
    // Grouping is honoured only for types 1 to 3; the others are listed by time even if it was
    // requested.
    l << (filtros && o.agrupar ? orden : QStringLiteral("order by rdate, rtime"));
    c.sql = l.join(QLatin1Char('\n'));
    return c;
}

// ---- The table of a report -------------------------------------------------------

QMetaType TablaInforme::tipo(int c) const
{
    // Must agree with valor(f, c): once that returns display text, each column has to be declared
    // as text too. Otherwise the type is the one the database reported.
    if (textoVisible)
        return QMetaType::fromType<QString>();
    return tipos.value(c);
}

// Returns the stored value even when textoVisible is set, because the printed reports do their own
// formatting. An unknown column or a row out of range gives an invalid QVariant.
QVariant TablaInforme::valor(int f, const QString& nombre) const
{
    const int c = indice(nombre);
    return c < 0 ? QVariant() : registros.value(f).value(c);
}

// Chooses the format by column name, not by type, since the same type is shown in several ways. A
// null is an empty text whatever the column.
QString TablaInforme::Mostrar(int f, int c) const
{
    const QVariant v = registros.value(f).value(c);
    if (v.isNull())
        return QString();
    const QString n = nombres.value(c);
    if (n == QLatin1String("cdate"))
        return FechaCortaDiaInforme(v.toDate(), QStringLiteral(", "));
    if (n == QLatin1String("rdate"))
        return v.toDate().toString(QStringLiteral("dd/MM/yy"));
    if (n == QLatin1String("rtime"))
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    if (n == QLatin1String("rdatetime"))
        return FechaCortaDiaInforme(v.toDateTime().date(), QStringLiteral(",")) + QLatin1Char(' ') +
               v.toDateTime().time().toString(QStringLiteral("HH:mm:ss"));
    if (n == QLatin1String("hini") || n == QLatin1String("hend"))
        return v.toTime().toString(QStringLiteral("HH:mm"));
    // Only the time is shown; the date part of the contact is dropped.
    if (n == QLatin1String("firstcontact") || n == QLatin1String("lastcontact"))
        return v.toDateTime().time().toString(QStringLiteral("HH:mm"));
    // The value is already a fraction of a day, so it is passed on without dividing: 0.3125 stands
    // for 7.5 hours.
    if (n == QLatin1String("t_elap") || n == QLatin1String("t_dur") || n == QLatin1String("elap"))
        return formato_hhmm(v.toDouble());
    // Expects the percentage itself, as SqlHistoricoInforme selects it for outputs other than
    // Excel, and not the fraction selected for Excel.
    if (n == QLatin1String("p_done"))
        return FormatearValorInforme(v.toDouble(), QStringLiteral("0.00")) + QStringLiteral("%");
    return TextoVisible(v);
}

// This switch lets one table serve both kinds of export: typed values for Excel, display text for
// HTML and text files.
QVariant TablaInforme::valor(int f, int c) const
{
    if (textoVisible)
        return Mostrar(f, c);
    return registros.value(f).value(c);
}

void CargarTablaInforme(QSqlDatabase db, const ConsultaSQL& c, TablaInforme& t)
{
    // The query runs before the table is cleared, so an exception thrown here leaves the previous
    // contents in place.
    QSqlQuery q = Ejecutar(db, c.sql, c.valores);
    const QSqlRecord r = q.record();
    t.nombres.clear();
    t.etiquetas.clear();
    t.tipos.clear();
    t.registros.clear();
    for (int k = 0; k < r.count(); ++k) {
        // Column names are compared in lower case everywhere else, whatever case the database
        // returns.
        const QString n = r.fieldName(k).toLower();
        t.nombres << n;
        t.etiquetas << EtiquetaColumnaInforme(n);
        // The type comes from the field description and not from the rows, so a column full of
        // nulls still has one.
        t.tipos << r.field(k).metaType();
    }
    // Rows are copied completely, so the table no longer depends on the query once this function
    // returns.
    while (Siguiente(q)) {
        QVariantList fila;
        for (int k = 0; k < r.count(); ++k) {
            QVariant v = q.value(k);
            // Only text needs the conversion; numbers, dates and times keep their own types for
            // formatting and for Excel.
            if (v.metaType().id() == QMetaType::QString)
                v = TextoBD(v);
            fila << v;
        }
        t.registros << fila;
    }
}

// ---- Printed reports ---------------------------------------------------------------

namespace {

// Lays out the page header both printed reports share. The logo takes the left 32 units and the
// date and page number the right 40; the texts start at 36 and are ancho - 80 wide. On an area 277
// wide they end at 233, and the right block starts at 237.
TBandaInforme CabeceraInformeGestor(const QString& titulo, const QString& filtro, const QString& servicios, qreal ancho)
{
    TBandaInforme b;
    b.tipo = TipoBanda::CabeceraPagina;
    b.nombre = QStringLiteral("cabecera");
    b.alto = 30;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 32, 26);
    logo.tamanoDiseno = QSizeF(32, 26);
    b.elementos << logo;
    b.etiqueta(QStringLiteral("titulo"), QRectF(36, 0, ancho - 80, 7), titulo, FuenteInforme(12, true));
    b.etiqueta(QStringLiteral("titulo_filtro"), QRectF(36, 8, ancho - 80, 6), filtro, FuenteInforme(10, true));
    auto& s = b.etiqueta(QStringLiteral("titulo_servicios"), QRectF(36, 14, ancho - 80, 12), servicios, FuenteInforme(10, true));
    // This text can hold two lines, because EjecutarInforme adds the zones after a line break, so
    // it starts at the top of its box.
    s.alineacion = Qt::AlignLeft | Qt::AlignTop;
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.nombre = QStringLiteral("fecha");
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn");
    fecha.rect = QRectF(ancho - 40, 0, 40, 5);
    fecha.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    b.elementos << fecha;
    TElementoInforme pag;
    pag.tipo = TipoElemento::NumeroPagina;
    pag.nombre = QStringLiteral("pagina");
    pag.formato = QStringLiteral("Pag: %1");
    pag.rect = QRectF(ancho - 40, 6, 40, 5);
    pag.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    b.elementos << pag;
    return b;
}

}  // namespace

// Flattens the history into one list in which a service row may be followed by a heading and its
// workers, then describes a single detail band that draws all three kinds. The table must contain
// the service column, which SqlHistoricoInforme selects only for the printed report. Errors of the
// worker query pass to the caller.
TDescripcionInforme Tqr_br_hco(const TablaInforme& t, QSqlDatabase db, const QString& filtro, const QString& servicios, bool hisOps,
                               bool salto)
{
    // The workers of each service day follow its row, as rows of their own
    // (kind 1 the heading, 2 a worker).
    auto filas = std::make_shared<QList<QVariantMap>>();
    // The worker statement runs once for each service row, so it is kept prepared and only its two
    // values change.
    SentenciasPreparadas preparadas(db);
    const QString sqlOps = QStringLiteral("select op, opname, firstcontact, lastcontact, elap/24 as elap,\ncast(duration/24 as dreal) as t_dur,\n"
                                          "case when (duration is not null and elap > 0) then duration/elap*100 else 0 end as p_done,\n"
                                          "contactcount\nfrom br_hist\nwhere service = ?\nand cdate = ?\nand op > 0\norder by opname");
    for (int f = 0; f < t.registros.size(); ++f) {
        QVariantMap m;
        for (int c = 0; c < t.nombres.size(); ++c)
            m.insert(t.nombres[c], t.registros[f][c]);
        // Kind 0 marks the service row itself; its other entries are the columns under their own
        // names.
        m.insert(QStringLiteral("_tipo"), 0);
        filas->append(m);
        if (!hisOps)
            continue;
        // The workers are collected before being added, because the heading goes in front of them
        // and needs their number.
        QList<QVariantMap> ops;
        for (QSqlQuery& qOps = preparadas.Ejecutar(sqlOps, {m.value(QStringLiteral("service")), m.value(QStringLiteral("cdate"))});
             Siguiente(qOps);) {
            QVariantMap w;
            const QSqlRecord r = qOps.record();
            // The prefix marks these values as the worker's: the detail band reads op_t_dur for a
            // worker and t_dur for a service.
            for (int k = 0; k < r.count(); ++k)
                w.insert(QStringLiteral("op_") + r.fieldName(k).toLower(), qOps.value(k));
            // Worker and heading rows repeat the date because the group band breaks on cdate.
            // Without it they would not belong to their service's day.
            w.insert(QStringLiteral("cdate"), m.value(QStringLiteral("cdate")));
            w.insert(QStringLiteral("_tipo"), 2);
            ops << w;
        }
        // The heading is added even when there are no workers, so that the report can say so.
        QVariantMap cab{{QStringLiteral("_tipo"), 1}, {QStringLiteral("cdate"), m.value(QStringLiteral("cdate"))},
                        {QStringLiteral("_ops"), ops.size()}};
        filas->append(cab);
        filas->append(ops);
    }

    TDescripcionInforme d;
    d.titulo = TextoTipoInforme(0);
    d.orientacion = QPageLayout::Landscape;
    const qreal ancho = d.areaImpresion().width();
    d.bandas << CabeceraInformeGestor(TextoTraducido(QStringLiteral("Histórico estadístico de servicios")), filtro, servicios, ancho);

    TBandaInforme g;
    g.tipo = TipoBanda::CabeceraGrupo;
    g.nombre = QStringLiteral("grupo_dia");
    g.campoGrupo = QStringLiteral("cdate");
    g.saltoPagina = salto;
    g.alto = 16;
    g.campo(QStringLiteral("dia"), QRectF(0, 0, 80, 5), QStringLiteral("cdate"), QStringLiteral("dd/mm/yyyy"), FuenteInforme(10, true));
    // The text is left empty here and filled in by antesImprimir for each group.
    g.elementos.last().texto = QString();
    // Positions and widths must match the campos table below. The first Inicio, Fin and Durac. are
    // the expected ones, under a heading from 120 to 164; the second set and the percentage are
    // the actual ones, from 166 to 228.
    const struct { const char* t; qreal x, w; } cols[] = {{"Servicio", 0, 50},  {"Cliente", 50, 45}, {"Zona", 95, 25},  {"Inicio", 120, 14},
                                                         {"Fin", 134, 14},      {"Durac.", 148, 16}, {"Inicio", 166, 14}, {"Fin", 180, 14},
                                                         {"Durac.", 194, 16},   {"%", 210, 18},      {"Contactos", 230, 18}, {"Alertas", 250, 18}};
    g.etiqueta(QStringLiteral("esperado"), QRectF(120, 6, 44, 4), TextoTraducido(QStringLiteral("Esperado")), FuenteInforme(8, true));
    g.etiqueta(QStringLiteral("realizado"), QRectF(166, 6, 62, 4), TextoTraducido(QStringLiteral("Realizado")), FuenteInforme(8, true));
    // Numbers the headings col0 to col11, because several share the same text and need distinct
    // names.
    int k = 0;
    for (const auto& c : cols)
        g.etiqueta(QStringLiteral("col%1").arg(k++), QRectF(c.x, 11, c.w, 4), TextoTraducido(QString::fromUtf8(c.t)), FuenteInforme(8, true));
    g.antesImprimir = [](TBandaInforme& b, const ContextoBanda& cx) {
        // The element becomes a plain label so that the composed text is printed instead of the
        // raw cdate field. It shows the translated "Día:", the short date and the weekday.
        b.elemento(QStringLiteral("dia"))->tipo = TipoElemento::Etiqueta;
        b.elemento(QStringLiteral("dia"))->texto =
            TextoTraducido(QStringLiteral("Día:")) + QLatin1Char(' ') + FechaCortaDiaInforme(cx.valor(QStringLiteral("cdate")).toDate(), QStringLiteral(", "));
        return true;
    };
    d.bandas << g;

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 5;
    // The elements take the names of the columns, which is how the callback below finds the one
    // for each value.
    const struct { const char* n; qreal x, w; } campos[] = {{"servname", 0, 50},   {"clientname", 50, 45}, {"zone", 95, 25},
                                                           {"hini", 120, 14},     {"hend", 134, 14},      {"t_elap", 148, 16},
                                                           {"firstcontact", 166, 14}, {"lastcontact", 180, 14}, {"t_dur", 194, 16},
                                                           {"p_done", 210, 18},   {"contactcount", 230, 18}, {"alertcount", 250, 18}};
    for (const auto& c : campos)
        det.etiqueta(QString::fromLatin1(c.n), QRectF(c.x, 0, c.w, 5), QString(), FuenteInforme(8));
    // Spans the four columns of actual figures, 166 to 228, because it takes their place when the
    // service was not carried out.
    auto& barra = det.etiqueta(QStringLiteral("no_realizado"), QRectF(166, 0, 62, 5), QString(), FuenteInforme(8));
    barra.visible = false;
    // Used only by the heading above the workers, which runs across the columns.
    det.etiqueta(QStringLiteral("operarios"), QRectF(10, 0, 200, 5), QString(), FuenteInforme(8, false, true)).visible = false;
    // The callback shares ownership of the rows, so they outlive this function and last as long as
    // the report description.
    det.antesImprimir = [filas](TBandaInforme& b, const ContextoBanda& cx) {
        const QVariantMap& m = filas->at(cx.fila);
        const int tipo = m.value(QStringLiteral("_tipo")).toInt();
        // Everything starts hidden, and each kind of row then shows just the elements it fills.
        for (TElementoInforme& e : b.elementos)
            e.visible = false;
        // A table of one cell is enough to reuse Mostrar, which needs only the column name and the
        // value.
        TablaInforme uno;   // display formats of the columns
        const auto mostrar = [&](const QString& campo, const QVariant& v) {
            uno.nombres = {campo};
            uno.registros = {{v}};
            return uno.Mostrar(0, 0);
        };
        // The heading row shows one sentence, chosen by the number of workers stored with it.
        if (tipo == 1) {
            TElementoInforme* e = b.elemento(QStringLiteral("operarios"));
            e->visible = true;
            e->texto = TextoTraducido(m.value(QStringLiteral("_ops")).toInt() > 0 ? QStringLiteral("Detalle de los trabajadores asignados:")
                                                                                 : QStringLiteral("No hay trabajadores asignados a este servicio"));
            return true;
        }
        if (tipo == 2) {
            const QColor gris(110, 110, 110);
            // A worker without a name is identified by number, for example "Operario nº 7".
            QString nombre = TextoBD(m.value(QStringLiteral("op_opname")));
            if (nombre.isEmpty())
                nombre = TextoTraducido(QStringLiteral("Operario")) + QStringLiteral(" nº ") + m.value(QStringLiteral("op_op")).toString();
            // Worker figures reuse the service columns, with the name indented under servname. The
            // elap value goes to the t_elap element but is formatted under its own name, which
            // Mostrar also knows. Client, zone, planned times and alerts stay hidden.
            const std::pair<const char*, QString> vals[] = {
                {"servname", QStringLiteral("   ") + nombre},
                {"t_elap", mostrar(QStringLiteral("elap"), m.value(QStringLiteral("op_elap")))},
                {"firstcontact", mostrar(QStringLiteral("firstcontact"), m.value(QStringLiteral("op_firstcontact")))},
                {"lastcontact", mostrar(QStringLiteral("lastcontact"), m.value(QStringLiteral("op_lastcontact")))},
                {"t_dur", mostrar(QStringLiteral("t_dur"), m.value(QStringLiteral("op_t_dur")))},
                {"p_done", PorcentajeInforme(m.value(QStringLiteral("op_p_done")))},
                {"contactcount", m.value(QStringLiteral("op_contactcount")).toString()}};
            for (const auto& [n, v] : vals) {
                TElementoInforme* e = b.elemento(QString::fromLatin1(n));
                e->visible = true;
                e->texto = v;
                e->color = gris;
            }
            return true;
        }
        // These columns are shown whether or not the service was carried out; the actual figures
        // are decided below.
        for (const QString& n : {QStringLiteral("servname"), QStringLiteral("clientname"), QStringLiteral("zone"), QStringLiteral("hini"),
                                 QStringLiteral("hend"), QStringLiteral("t_elap"), QStringLiteral("contactcount"), QStringLiteral("alertcount")}) {
            TElementoInforme* e = b.elemento(n);
            e->visible = true;
            e->texto = mostrar(n, m.value(n));
        }
        // No first contact means that the service was not carried out. The bar then replaces the
        // actual times, duration and percentage, and the row gets a grey background.
        if (m.value(QStringLiteral("firstcontact")).isNull()) {
            TElementoInforme* e = b.elemento(QStringLiteral("no_realizado"));
            e->visible = true;
            e->texto = QStringLiteral(" ") + TextoTraducido(QStringLiteral("Servicio no realizado"));
            b.fondo = QColor(192, 192, 192);
        } else {
            for (const QString& n : {QStringLiteral("firstcontact"), QStringLiteral("lastcontact"), QStringLiteral("t_dur")}) {
                TElementoInforme* e = b.elemento(n);
                e->visible = true;
                e->texto = mostrar(n, m.value(n));
            }
            TElementoInforme* e = b.elemento(QStringLiteral("p_done"));
            e->visible = true;
            // The printed percentage has a space before the sign, unlike the one Mostrar writes
            // for exports.
            e->texto = PorcentajeInforme(m.value(QStringLiteral("p_done")));
        }
        return true;
    };
    d.bandas << det;
    // Counts every kind of row: with hisOps, a service with three workers takes five, namely
    // itself, the heading and the workers.
    d.datos.filas = [filas] { return int(filas->size()); };
    // The group band asks for cdate here. Keys are stored in lower case, so the requested name is
    // lowered first, and a missing row or key gives an invalid value.
    d.datos.valor = [filas](int f, const QString& c) { return filas->value(f).value(c.toLower()); };
    return d;
}

// Describes the event report. Client and service are left out for unknown phones, and the phone
// column is optional, so the callback tests whether those elements exist before filling them.
TDescripcionInforme Tqr_br_eventos(const TablaInforme& t, const QString& titulo, const QString& filtro, const QString& servicios,
                                   bool numtel, bool desconocidos)
{
    // The callbacks run after this function has returned, so they share a copy of the table
    // instead of referring to the caller's.
    auto tabla = std::make_shared<TablaInforme>(t);
    TDescripcionInforme d;
    d.titulo = titulo;
    d.orientacion = QPageLayout::Landscape;
    const qreal ancho = d.areaImpresion().width();
    TBandaInforme cab = CabeceraInformeGestor(titulo, filtro, servicios, ancho);
    // The common header is 30 high; the extra 6 make room for the column titles at 31.
    cab.alto = 36;
    // Without client and service the event moves left into their place. On an area 277 wide with
    // both the phone and the client columns, the icon is at 120 and the text runs from 126 to 246,
    // just before the phone at 247.
    const qreal xEvento = desconocidos ? 30 : 120;
    // The event's text up to the phone column (or the page's edge).
    const qreal wEvento = (numtel ? ancho - 31 : ancho) - (xEvento + 6);
    cab.etiqueta(QStringLiteral("cab_fecha"), QRectF(0, 31, 30, 4), TextoTraducido(QStringLiteral("Fecha Hora")), FuenteInforme(8, true));
    if (!desconocidos) {
        cab.etiqueta(QStringLiteral("cab_cliente"), QRectF(30, 31, 45, 4), TextoTraducido(QStringLiteral("Cliente")), FuenteInforme(8, true));
        cab.etiqueta(QStringLiteral("cab_servicio"), QRectF(75, 31, 40, 4), TextoTraducido(QStringLiteral("Servicio")), FuenteInforme(8, true));
    }
    cab.etiqueta(QStringLiteral("cab_evento"), QRectF(xEvento + 6, 31, wEvento, 4), TextoTraducido(QStringLiteral("Evento")), FuenteInforme(8, true));
    if (numtel)
        cab.etiqueta(QStringLiteral("cab_telefono"), QRectF(ancho - 30, 31, 30, 4), TextoTraducido(QStringLiteral("Teléfono")),
                     FuenteInforme(8, true));
    d.bandas << cab;

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 5;
    det.etiqueta(QStringLiteral("fecha"), QRectF(0, 0, 30, 5), QString(), FuenteInforme(7));
    if (!desconocidos) {
        det.etiqueta(QStringLiteral("cliente"), QRectF(30, 0, 45, 5), QString(), FuenteInforme(7));
        det.etiqueta(QStringLiteral("servicio"), QRectF(75, 0, 40, 5), QString(), FuenteInforme(7));
    }
    TElementoInforme icono;
    icono.tipo = TipoElemento::Imagen;
    icono.nombre = QStringLiteral("icono");
    icono.rect = QRectF(xEvento, 0.5, 4, 4);
    // The picture has 16 by 16 pixels and is fitted to the 4 by 4 box.
    icono.estirar = true;
    det.elementos << icono;
    det.etiqueta(QStringLiteral("evento"), QRectF(xEvento + 6, 0, wEvento, 5), QString(), FuenteInforme(7));
    if (numtel)
        det.etiqueta(QStringLiteral("telefono"), QRectF(ancho - 30, 0, 30, 5), QString(), FuenteInforme(7));
    // An event's text keeps its line breaks, and long client, service and
    // event texts wrap: the row grows to hold them.
    for (const char* n : {"cliente", "servicio", "evento"})
        if (TElementoInforme* e = det.elemento(QString::fromLatin1(n)))
            e->variasLineas = true;
    det.antesImprimir = [tabla](TBandaInforme& b, const ContextoBanda& cx) {
        const int f = cx.fila;
        const QDate dia = tabla->valor(f, QStringLiteral("rdate")).toDate();
        const QTime hora = tabla->valor(f, QStringLiteral("rtime")).toTime();
        b.elemento(QStringLiteral("fecha"))->texto =
            FechaCortaDiaInforme(dia, QStringLiteral(",")) + QLatin1Char(' ') + hora.toString(QStringLiteral("H:mm:ss"));
        // The element is missing in the report of unknown phones. Otherwise it shows the client's
        // name followed by the branch code in brackets, if there is one.
        if (TElementoInforme* e = b.elemento(QStringLiteral("cliente"))) {
            QString c = TextoBD(tabla->valor(f, QStringLiteral("rclientname")));
            const QString br = TextoBD(tabla->valor(f, QStringLiteral("rbrcode")));
            if (!br.isEmpty())
                c += QStringLiteral(" [") + br + QStringLiteral("]");
            e->texto = c;
        }
        if (TElementoInforme* e = b.elemento(QStringLiteral("servicio")))
            e->texto = TextoBD(tabla->valor(f, QStringLiteral("rservname")));
        const int img = IconoEventoInforme(tabla->valor(f, QStringLiteral("rtype")).toInt());
        TElementoInforme* ic = b.elemento(QStringLiteral("icono"));
        // Types without a picture hide the icon, so ImagenEventoInforme is never called with -1.
        ic->visible = img >= 0;
        if (img >= 0)
            ic->imagen = ImagenEventoInforme(img);
        b.elemento(QStringLiteral("evento"))->texto = TextoBD(tabla->valor(f, QStringLiteral("revent")));
        if (TElementoInforme* e = b.elemento(QStringLiteral("telefono"))) {
            // An e-mail address is left out of the printed column only.
            const QString tel = TextoBD(tabla->valor(f, QStringLiteral("rtel")));
            e->texto = tel.contains(QLatin1Char('@')) ? QString() : tel;
        }
        // Line breaks are made uniform before the lines are counted. The pair has to be replaced
        // first, or each one would turn into two breaks.
        b.elemento(QStringLiteral("evento"))->texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // The row needs as many lines as its longest wrapped text. The fixed starting value covers
        // rows in which all the texts are empty.
        int lineas = 1;
        for (const char* n : {"cliente", "servicio", "evento"})
            if (const TElementoInforme* e = b.elemento(QString::fromLatin1(n)))
                lineas = qMax(lineas, LineasTextoInforme(e->texto, e->fuente, e->rect.width()));
        // One unit of margin is added, and a row is never lower than 5. If a line were 3 high,
        // three lines would give 10.
        const qreal alto = qMax(5.0, lineas * AltoLineaInforme(FuenteInforme(7)) + 1);
        // All texts take the full row height so that wrapped lines fit in their boxes. The icon is
        // skipped because it would be stretched along with the row.
        for (TElementoInforme& e : b.elementos)
            if (e.tipo != TipoElemento::Imagen)
                e.rect.setHeight(alto);
        b.alto = alto;
        return true;
    };
    d.bandas << det;
    d.datos.filas = [tabla] { return tabla->filas(); };
    d.datos.valor = [tabla](int f, const QString& c) { return tabla->valor(f, c); };
    return d;
}

// ---- Running a report ------------------------------------------------------------

bool EjecutarInforme(const OpcionesInforme& o, const QString& textoAmbito, const QString& textoZona, const QString& fichero,
                     QChar separador, QWidget* propietario)
{
    // Returns true when the report was previewed or exported. Failures and empty results return
    // false, in most cases after a message.
    QSqlDatabase db = ConexionPrincipal();
    // A request for one service is always an event report, even if the type is still 0.
    const bool historico = o.tipo == 0 && !o.porServicio;
    bool zonas = false;
    // Declared outside the try block so that the error message can include the statement. It is
    // empty if the failure came before the statement was built.
    ConsultaSQL c;
    TablaInforme t;
    try {
        zonas = ExisteTabla(db, QStringLiteral("zones"));
        c = historico ? SqlHistoricoInforme(o, zonas) : SqlEventosInforme(o);
        CargarTablaInforme(db, c, t);
    } catch (const std::exception& e) {
        const QString donde = historico ? QStringLiteral("Error en SQL:\r")
                                        : (o.porServicio ? QStringLiteral("Error en BEventosServClick:\r") : QStringLiteral("Error en BInformesBRClick:\r"));
        AlertaProgramacion(donde + MotivoInformes(e) + QStringLiteral("\r\r") + c.sql);
        return false;
    }
    // An empty result ends here, so no preview is opened and no file is written.
    if (t.registros.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay información entre los límites seleccionados.")), 1, 0);
        return false;
    }
    // The statement for one service ignores the type, so its report carries the name of type 1,
    // all the activity.
    const QString tipoTexto = TextoTipoInforme(o.porServicio ? 1 : o.tipo);
    const QString filtro = TextoTraducido(QStringLiteral("Filtrando")) + QStringLiteral(": ") + tipoTexto;
    QString servicios = TextoTraducido(QStringLiteral("Para los servicios")) + QStringLiteral(": ") + textoAmbito;
    // The zones line is added to the history even without a zones table, but to event reports only
    // when the table exists.
    if (historico || (!o.porServicio && zonas))
        servicios += QStringLiteral("\r") + TextoTraducido(QStringLiteral("Zonas")) + QStringLiteral(": ") + textoZona;
    switch (o.salida) {
    case kSalidaInforme: {
        TDescripcionInforme d;
        if (historico) {
            // The workers of each day are read here, row by row.
            try {
                d = Tqr_br_hco(t, db, filtro, servicios, o.hisOps, o.salto);
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en SQL:\r") + MotivoInformes(e));
                return false;
            }
        } else {
            QString periodo = TextoTraducido(QStringLiteral("de %s a %s"));
            // Each pass replaces the first "%s" still present, so the start fills the first and
            // the end the second. A translation with fewer placeholders simply shows fewer limits.
            for (const QDateTime& m : {o.desde, o.hasta}) {
                const int i = periodo.indexOf(QStringLiteral("%s"));
                if (i >= 0)
                    periodo.replace(i, 2, m.toString(QStringLiteral("dd/MM/yy HH:mm")));
            }
            const QString titulo = TextoTraducido(QStringLiteral("Informe de eventos")) + QLatin1Char(' ') + periodo;
            // The report of one service always has the phone column, since its statement always
            // selects rtel. The narrow layout for unknown phones needs type 5 and no single
            // service.
            d = Tqr_br_eventos(t, titulo, filtro, servicios, o.numtel || o.porServicio, o.tipo == 5 && !o.porServicio);
        }
        TMotorInforme m(d);
        PreviewModal(m, propietario);
        return true;
    }
    case kSalidaExcel:
        // Only the history passes a title. An empty result from the Excel export is reported as
        // failure.
        return !EnviarAExcelGestor(t, historico ? tipoTexto : QString()).isEmpty();
    default: {
        // Without a file name there is nowhere to write, so the export ends without a message.
        if (fichero.isEmpty())
            return false;
        // Must be set before either writer runs: from here on the table hands out the texts
        // Mostrar composes instead of raw values.
        t.textoVisible = true;
        try {
            if (o.salida == kSalidaHTML)
                ExportarHTMLGestor(t, fichero);
            else
                GrabarFicheroTexto(t, fichero, separador);
        } catch (const std::exception& e) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido guardar el fichero:")) + QStringLiteral("\r") + fichero
                               + QStringLiteral("\r\r") + MotivoInformes(e),
                           3, 0);
            return false;
        }
        // The writers may return without an exception and still leave no file, so success is
        // confirmed on disk.
        if (!QFileInfo::exists(fichero))
            return false;
        // The file opens with its program; either way the operator is told
        // where it was written.
        const QString donde = TextoTraducido(QStringLiteral("Informe exportado al fichero:")) + QStringLiteral("\r") + fichero;
        // Opening the file is an extra. If no program can open it the message changes, but the
        // export still counts as done.
        if (AbrirDocumento(fichero, false))
            MostrarMensaje(donde, 0, 0);
        else
            MostrarMensaje(donde + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("No hay en este equipo ningún programa que lo abra.")),
                           1, 0);
        return true;
    }
    }
}

}  // namespace gestor
