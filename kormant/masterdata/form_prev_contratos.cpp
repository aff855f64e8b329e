/*
 * Forecasts the contracted visits of the coming days and prints them grouped on two levels. The
 * window's combos become two SQL filters, one for contracts and one for their lines, and each
 * change recounts the contracts selected. Calculating runs TSeguimientoContratos into the work
 * table tmp_seguim_contratos, passes it through the holiday adjustment, reads the pending rows
 * back in group order and hands them to Tqr_prev_contratos, which builds the report. The row order
 * must follow the same two levels as the report, because group totals are taken over consecutive
 * rows. While a run is active the flags ejecutando and cancelando decide what the buttons and the
 * closing of the window do.
 */
#include "kormant/core/duraciones.h"
#include "kormant/masterdata/form_prev_contratos.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/ajuste_festivos.h"
#include "kormant/masterdata/contratos.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <memory>

namespace {

// The section of the program's ini file shared by restaurar and guardar; a different name would
// lose the stored settings.
const QString kSeccionPrev = QStringLiteral("FormPrevContratos");
const QString kNoAsignadoPrev = QStringLiteral("no asignado");

QVariant ValorComboPrev(const QComboBox* c) { return c->currentIndex() > 0 ? c->currentData() : QVariant(); }

// Converts a column of the work table by its name: three hold dates and one a date with time, kept
// in the table's own format. The names are compared in lower case, so FilasPrevision lowers them
// first. Nulls become an invalid variant.
QVariant LeidoPrev(const QString& c, const QVariant& v)
{
    if (v.isNull())
        return QVariant();
    if (c == QLatin1String("iniper") || c == QLatin1String("finper") || c == QLatin1String("diaprev"))
        return FechaTrabajo(v);
    if (c == QLatin1String("fechahora"))
        return FechaHoraTrabajo(v);
    return v;
}

// A chosen filter paints its combo yellow, an empty one in the window's colours.
void PintarComboPrev(QComboBox* c)
{
    QPalette p = c->palette();
    // The normal colours are taken from the parent, since the combo's own palette may still be
    // yellow from an earlier choice.
    const QPalette base = c->parentWidget() ? c->parentWidget()->palette() : QPalette();
    p.setColor(QPalette::Button, c->currentIndex() > 0 ? QColor(Qt::yellow) : base.color(QPalette::Window));
    p.setColor(QPalette::Base, c->currentIndex() > 0 ? QColor(Qt::yellow) : base.color(QPalette::Base));
    c->setPalette(p);
}

QString DiaSemanaCortoPrev(const QDate& d)
{
    static const char* const dias[] = {"lun", "mar", "mié", "jue", "vie", "sáb", "dom"};
    // Qt numbers the days from Monday 1 to Sunday 7, so Wednesday, 3, takes entry 2, "mié". An
    // invalid date has day 0 and must not reach the array.
    return d.isValid() ? QString::fromUtf8(dias[d.dayOfWeek() - 1]) : QString();
}

QString FechaConDiaPrev(const QVariant& v)
{
    const QDate d = v.toDate();
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(", ") + DiaSemanaCortoPrev(d) : QString();
}

// The value label of a level: `interno` for the inner level (codes shown).
QString EtiquetaNivelPrev(int nivel, const TFilaSeguimiento& f, bool interno)
{
    // Code and name together, as in "12, Ana"; a missing name gives "12, (no asignado)".
    const auto codigoNombre = [&](const char* codigo, const char* nombre) {
        const QString n = f.value(QString::fromLatin1(nombre)).toString();
        return f.value(QString::fromLatin1(codigo)).toString() + QStringLiteral(", ") + (n.isEmpty() ? QStringLiteral("(") + kNoAsignadoPrev + QLatin1Char(')') : n);
    };
    QString t;
    switch (nivel) {
    case 0:
        t = interno ? codigoNombre("operario", "nombreoperario") : f.value(QStringLiteral("nombreoperario")).toString();
        break;
    case 1: t = f.value(QStringLiteral("nombreservicio")).toString(); break;
    case 2: t = FechaConDiaPrev(f.value(QStringLiteral("diaprev"))); break;
    case 3: t = interno ? codigoNombre("zona", "nombrezona") : f.value(QStringLiteral("nombrezona")).toString(); break;
    case 4: t = interno ? codigoNombre("cliente", "nombrecliente") : f.value(QStringLiteral("nombrecliente")).toString(); break;
    case 5: t = f.value(QStringLiteral("contrato")).toString(); break;
    default: break;
    }
    // Reached with empty text when the outer label has no name, when a date is missing or when the
    // level is unknown; a group heading is therefore not left blank.
    return t.isEmpty() ? kNoAsignadoPrev : t;
}

// The weekdays of a line as letters, Monday first.
QString LetrasDiasPrev(int dias)
{
    // Bit 0 is Monday and bit 6 Sunday. A value of 21 has bits 0, 2 and 4 set and gives "L,X,V".
    static const char letras[] = {'L', 'M', 'X', 'J', 'V', 'S', 'D'};
    QStringList r;
    for (int i = 0; i < 7; ++i)
        if (dias & (1 << i))
            r << QString(QLatin1Char(letras[i]));
    return r.join(QLatin1Char(','));
}

// One printed visit with everything its bands show.
struct LineaPrev {
    QString g1, g2;                 // group keys
    QString cab1, cab2;             // value labels of the two levels
    QString dia, servicio, cliente, zona, direccion, operario, horas;
    QString comentario, periodicidad;
    bool festivo = false;
    QString pie1, pie2;
};

}  // namespace

// The position in this list is the level number used throughout: ColumnaNivelPrevision and
// EtiquetaNivelPrev rely on the same order, and the window's two combos show it after one blank
// entry.
const QStringList& NivelesPrevision()
{
    static const QStringList n{QStringLiteral("Operario"), QStringLiteral("Servicio"), QStringLiteral("Fecha"),
                               QStringLiteral("Zona"),     QStringLiteral("Cliente"),  QStringLiteral("Contrato")};
    return n;
}

QString ColumnaNivelPrevision(int nivel)
{
    static const QStringList c{QStringLiteral("operario"), QStringLiteral("servicio"), QStringLiteral("diaprev"),
                               QStringLiteral("zona"),     QStringLiteral("cliente"),  QStringLiteral("contrato")};
    // An unknown level gives an empty name, which would leave a broken order clause;
    // BPrevisionClick makes sure both levels are chosen before it builds the order.
    return nivel >= 0 && nivel < c.size() ? c.at(nivel) : QString();
}

// The two levels come first so that the rows of a group stay together; contract and service follow
// unless already chosen. Levels 0 and 2 give "operario, diaprev, contrato, servicio, periodo,
// indice", and levels 1 and 5 give "servicio, contrato, periodo, indice".
QString OrdenPrevision(int nivel1, int nivel2)
{
    QString o = ColumnaNivelPrevision(nivel1) + QStringLiteral(", ") + ColumnaNivelPrevision(nivel2);
    if (!o.contains(QLatin1String("contrato")))
        o += QStringLiteral(", contrato");
    if (!o.contains(QLatin1String("servicio")))
        o += QStringLiteral(", servicio");
    return o + QStringLiteral(", periodo, indice");
}

QList<TFilaSeguimiento> FilasPrevision(QSqlDatabase trabajo, const QDate& hoy, int dias, const QString& orden)
{
    // `orden` is built from the fixed column names above, never from input.
    const QString sql = QStringLiteral("select * from tmp_seguim_contratos where (fechahora is null) and (operarioreal is null) "
                                       "and (finper >= ?) and (finper <= ?) order by ")
                        + orden;
    // Takes visits with neither a time nor a real guard recorded, whose period ends within the
    // horizon. Both ends count: from 1 May with 30 days, periods ending from 1 May to 31 May are
    // read.
    QSqlQuery q = EjecutarConSQL(trabajo, sql, {ValorFechaTrabajo(hoy), ValorFechaTrabajo(hoy.addDays(dias))});
    QList<TFilaSeguimiento> r;
    while (Siguiente(q)) {
        TFilaSeguimiento f;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            // Field names are lowered because the report looks its values up by lower case keys,
            // whatever case the driver returns.
            const QString c = rec.fieldName(i).toLower();
            f.insert(c, LeidoPrev(c, q.value(i)));
        }
        r.append(f);
    }
    return r;
}

// Works in three passes: one printed line for each row, then the footer text of the groups, then
// the bands that show them. The rows must arrive sorted by the two levels in `o`, and both levels
// must be valid.
TDescripcionInforme Tqr_prev_contratos(QSqlDatabase db, const QList<TFilaSeguimiento>& filas, const TOpcionesPrevision& o,
                                       const LogoConfiguracion& logo)
{
    const QStringList& niveles = NivelesPrevision();
    const QString nombre1 = niveles.value(o.nivel1), nombre2 = niveles.value(o.nivel2);
    // Shared because the band and data functions below keep using the lines after this function
    // has returned; each holds its own reference to the list.
    auto L = std::make_shared<QList<LineaPrev>>();
    struct DatosCliente {
        QString ciudad, direccion;
    };
    QHash<int, DatosCliente> clientes;
    for (const TFilaSeguimiento& f : filas) {
        LineaPrev l;
        const QString c1 = ColumnaNivelPrevision(o.nivel1), c2 = ColumnaNivelPrevision(o.nivel2);
        l.g1 = f.value(c1).toString();
        // The inner key includes the outer one, so client 12 under guard 3 gives "3|12" and is not
        // joined to client 12 under guard 5 when the two groups touch.
        l.g2 = l.g1 + QLatin1Char('|') + f.value(c2).toString();
        l.cab1 = EtiquetaNivelPrev(o.nivel1, f, false);
        l.cab2 = EtiquetaNivelPrev(o.nivel2, f, true);
        l.dia = f.value(QStringLiteral("diaprev")).toDate().toString(QStringLiteral("dd/MM/yy"));
        l.servicio = f.value(QStringLiteral("nombreservicio")).toString();
        const int cliente = f.value(QStringLiteral("cliente")).toInt();
        // Each client is looked up once per report, however many visits it has. A failed or empty
        // lookup is remembered too, so its alert is not repeated for every visit.
        if (!clientes.contains(cliente)) {
            DatosCliente d;
            try {
                QSqlQuery q = Ejecutar(db, QStringLiteral("select name, city, address, addrcont, tel1, tel2\nfrom clients\nwhere code = ?"),
                                       {cliente});
                if (Siguiente(q)) {
                    d.ciudad = TextoBD(q.value(1));
                    QStringList partes;
                    for (int i : {2, 3, 4})
                        if (const QString t = TextoBD(q.value(i)).trimmed(); !t.isEmpty())
                            partes << t;
                    d.direccion = partes.join(QStringLiteral(" - "));
                }
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en QRBand1BeforePrint:\r\r") + e.texto());
            }
            clientes.insert(cliente, d);
        }
        // The reference points into the hash, so it is used within this turn of the loop, before
        // another client can be inserted.
        const DatosCliente& dc = clientes[cliente];
        l.cliente = f.value(QStringLiteral("nombrecliente")).toString()
                    + (dc.ciudad.isEmpty() ? QString() : QStringLiteral(" (") + dc.ciudad + QLatin1Char(')'));
        l.zona = f.value(QStringLiteral("nombrezona")).toString();
        l.direccion = dc.direccion;
        l.operario = f.value(QStringLiteral("nombreoperario")).toString();
        l.horas = TextoHorasRedondeadas(f.value(QStringLiteral("horas")).toDouble());
        l.comentario = f.value(QStringLiteral("comentarioprev")).toString();
        // Whatever text stands in comentarioprev marks the visit: it adds a comment line below it
        // and prints its date in red.
        l.festivo = !l.comentario.isEmpty();
        if (o.periodicidad) {
            const int per = f.value(QStringLiteral("periodicidad")).toInt();
            // Built as "2 veces cada 1" followed by the period's name. The weekday letters are
            // added from perSemanas upwards, where the row's day bits are shown.
            l.periodicidad = QStringLiteral("%1 veces cada %2 %3")
                                 .arg(f.value(QStringLiteral("veces")).toInt())
                                 .arg(f.value(QStringLiteral("cada")).toInt())
                                 .arg(NombrePeriodo(per).toLower());
            if (per >= perSemanas)
                l.periodicidad += QStringLiteral(" (") + LetrasDiasPrev(f.value(QStringLiteral("dias")).toInt()) + QLatin1Char(')');
        }
        L->append(l);
    }
    // Group totals: every row of a group carries the footer text of its group.
    const auto pies = [&](bool exterior) {
        int i = 0;
        while (i < L->size()) {
            int j = i;
            double horas = 0;
            while (j < L->size() && (exterior ? L->at(j).g1 == L->at(i).g1 : L->at(j).g2 == L->at(i).g2)) {
                // Position j refers to the same visit in both lists because each row adds exactly
                // one line. The unrounded hours are added, and the rounding is applied once to the
                // sum.
                horas += filas.at(j).value(QStringLiteral("horas")).toDouble();
                ++j;
            }
            const QString t = QStringLiteral("%1 en %2 visitas").arg(TextoHorasRedondeadas(horas)).arg(j - i) + QStringLiteral(" para ")
                              + (exterior ? nombre1 : nombre2).toLower() + QLatin1Char(' ')
                              + (exterior ? L->at(i).cab1 : L->at(i).cab2);
            // Written on the whole run, so the footer shows the same text whichever row of the
            // group it is read from.
            for (int k = i; k < j; ++k)
                (exterior ? (*L)[k].pie1 : (*L)[k].pie2) = t;
            i = j;
        }
    };
    pies(true);
    pies(false);

    TDescripcionInforme d;
    d.titulo = o.titulo;
    d.fechaImpresion = o.fechaImpresion;
    // The columns further down need 240 units of width before the guard's name gets any, hence the
    // landscape page.
    d.orientacion = QPageLayout::Landscape;
    d.bandas << BandaTituloInforme(d.titulo, logo);
    const qreal ancho = d.areaImpresion().width();
    TBandaInforme sub;
    sub.tipo = TipoBanda::Hija;
    const QString t2 = o.titulo2.isEmpty() ? QStringLiteral("Horizonte: %1 Días").arg(o.dias) : o.titulo2;
    // With neither title given, the grouping is described here. When the caller gives titulo2
    // alone, this line stays empty, so a custom heading is not mixed with the default one.
    const QString t4 = o.titulo4.isEmpty() && !o.titulo2.isEmpty() ? QString()
                       : (o.titulo4.isEmpty() ? QStringLiteral("Agrupando por: ") + nombre1 + QStringLiteral(" y ") + nombre2 : o.titulo4);
    // Filters are printed two to a row, 4 high, and an odd one takes a row of its own. Six filters
    // need 3 rows, so the band is 12 + 12 = 24 high.
    sub.alto = 12 + 4 * qreal(o.filtros.size() / 2 + o.filtros.size() % 2);
    sub.etiqueta(QStringLiteral("titulo2"), QRectF(0, 0, ancho, 5), t2, FuenteInforme(10, true)).alineacion = Qt::AlignCenter;
    sub.etiqueta(QStringLiteral("titulo4"), QRectF(0, 5, ancho, 5), t4, FuenteInforme(9)).alineacion = Qt::AlignCenter;
    // Even positions go to the left half and odd ones to the right: filter 3 lands on the right of
    // the second row, at height 15.
    for (int i = 0; i < o.filtros.size(); ++i)
        sub.etiqueta(QStringLiteral("filtro%1").arg(i), QRectF((i % 2) * ancho / 2, 11 + 4 * (i / 2), ancho / 2, 4), o.filtros.at(i),
                     FuenteInforme(7));
    d.bandas << sub;

    // Columns: day, service, client, zone, address, guard, hours.
    const qreal xs[7] = {0, 16, 70, 125, 160, 225, ancho - 15};
    // Each column starts where the previous one ends. The guard's column takes what the page
    // leaves: 225 + (ancho - 240) is ancho - 15, where the hours begin. Changing one width means
    // moving the starts after it, in both arrays.
    const qreal ws[7] = {16, 54, 55, 35, 65, ancho - 240, 15};
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    cab.alto = 6;
    const QString titulos[7] = {QStringLiteral("Fecha"), QStringLiteral("Servicio"), QStringLiteral("Cliente"), QStringLiteral("Zona"),
                                QStringLiteral("Dirección / teléfono"), QStringLiteral("Operario"), QStringLiteral("Horas")};
    for (int i = 0; i < 7; ++i)
        cab.etiqueta(QStringLiteral("t%1").arg(i), QRectF(xs[i], 0.5, ws[i], 5), titulos[i], FuenteInforme(8, true));
    cab.linea(QRectF(0, 5.7, ancho, 0));
    const bool zonas = o.zonas;
    cab.antesImprimir = [zonas, xs, ws](TBandaInforme& b, const ContextoBanda&) {
        // Without zones the client's column takes over their space, 55 + 35 = 90, so it still ends
        // at 160 where the address starts. The detail band makes the same change; the two must
        // agree or headings and values drift apart.
        if (!zonas) {
            b.elemento(QStringLiteral("t3"))->visible = false;
            b.elemento(QStringLiteral("t2"))->rect.setWidth(ws[2] + ws[3]);
        }
        Q_UNUSED(xs)
        return true;
    };
    d.bandas << cab;

    // The two group headers go in from outer to inner, and the footers at the end from inner to
    // outer, each tied by campoGrupo to the key its rows carry.
    TBandaInforme g1;
    g1.tipo = TipoBanda::CabeceraGrupo;
    g1.nombre = QStringLiteral("grupo1");
    g1.campoGrupo = QStringLiteral("g1");
    g1.alto = 7;
    // The page break belongs to the outer level; the inner one has none.
    g1.saltoPagina = o.salto1;
    g1.etiqueta(QStringLiteral("nombre"), QRectF(0, 1, 30, 5), nombre1 + QLatin1Char(':'), FuenteInforme(10, true));
    g1.campo(QStringLiteral("valor"), QRectF(30, 1, ancho - 30, 5), QStringLiteral("cab1"), {}, FuenteInforme(10, true));
    d.bandas << g1;
    TBandaInforme g2;
    g2.tipo = TipoBanda::CabeceraGrupo;
    g2.nombre = QStringLiteral("grupo2");
    g2.campoGrupo = QStringLiteral("g2");
    g2.alto = 6;
    g2.etiqueta(QStringLiteral("nombre"), QRectF(5, 0.5, 30, 5), nombre2 + QLatin1Char(':'), FuenteInforme(9, true));
    g2.campo(QStringLiteral("valor"), QRectF(35, 0.5, ancho - 35, 5), QStringLiteral("cab2"), {}, FuenteInforme(9, true));
    d.bandas << g2;

    // The fields take their names from the same list as their data columns, which lets the
    // function below find them by name to hide or widen them.
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    const QString campos[7] = {QStringLiteral("dia"),       QStringLiteral("servicio"), QStringLiteral("cliente"), QStringLiteral("zona"),
                               QStringLiteral("direccion"), QStringLiteral("operario"), QStringLiteral("horas")};
    for (int i = 0; i < 7; ++i)
        det.campo(campos[i], QRectF(xs[i], 0, ws[i], 4.5), campos[i], {}, FuenteInforme(7.5));
    det.campo(QStringLiteral("comentario"), QRectF(16, 4.5, ancho - 16, 4), QStringLiteral("comentario"), {}, FuenteInforme(7, false, true));
    det.campo(QStringLiteral("periodicidad"), QRectF(16, 4.5, ancho - 16, 4), QStringLiteral("periodicidad"), {}, FuenteInforme(7));
    // Lays out each visit just before it is printed, because its height depends on whether it has
    // a comment and a periodicity.
    det.antesImprimir = [L, zonas, ws](TBandaInforme& b, const ContextoBanda& c) {
        const LineaPrev& l = L->at(c.fila);
        // y is the top of the next optional line. With neither the band is 5 high, with one of
        // them 9, and with both 13: the comment at 4.5 and the periodicity at 8.5.
        qreal y = 4.5;
        TElementoInforme* com = b.elemento(QStringLiteral("comentario"));
        com->visible = l.festivo;
        if (l.festivo) {
            com->texto = QStringLiteral("Obervaciones: ") + l.comentario;
            // Turned into a label so that the text just composed, with its heading, is what the
            // element carries instead of a field to look up.
            com->tipo = TipoElemento::Etiqueta;
            com->rect.moveTop(y);
            y += 4;
        }
        TElementoInforme* per = b.elemento(QStringLiteral("periodicidad"));
        per->visible = !l.periodicidad.isEmpty();
        if (per->visible) {
            per->texto = QStringLiteral("Periodicidad: ") + l.periodicidad;
            per->tipo = TipoElemento::Etiqueta;
            // The periodicity moves up to 4.5 when there is no comment, so no gap is left between
            // the lines.
            per->rect.moveTop(y);
            y += 4;
        }
        b.alto = y + 0.5;
        if (l.festivo)
            b.elemento(QStringLiteral("dia"))->color = Qt::red;
        if (!zonas) {
            b.elemento(QStringLiteral("zona"))->visible = false;
            b.elemento(QStringLiteral("cliente"))->rect.setWidth(ws[2] + ws[3]);
        }
        return true;
    };
    d.bandas << det;

    // The inner total covers the right two thirds of the page under a half-width line; the outer
    // one below has the full width and a thicker line, so the two can be told apart.
    TBandaInforme p2;
    p2.tipo = TipoBanda::PieGrupo;
    p2.campoGrupo = QStringLiteral("g2");
    p2.alto = 6;
    p2.linea(QRectF(ancho / 2, 0.5, ancho / 2, 0));
    p2.campo(QStringLiteral("pie2"), QRectF(ancho / 3, 1, ancho * 2 / 3, 4.5), QStringLiteral("pie2"), {}, FuenteInforme(8, true))
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    d.bandas << p2;
    TBandaInforme p1;
    p1.tipo = TipoBanda::PieGrupo;
    p1.campoGrupo = QStringLiteral("g1");
    p1.alto = 8;
    p1.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    p1.campo(QStringLiteral("pie1"), QRectF(0, 1.5, ancho, 5), QStringLiteral("pie1"), {}, FuenteInforme(9, true)).alineacion =
        Qt::AlignRight | Qt::AlignVCenter;
    d.bandas << p1;

    d.datos.filas = [L] { return int(L->size()); };
    d.datos.valor = [L](int i, const QString& campo) -> QVariant {
        const LineaPrev& l = L->at(i);
        // The numbers are positions in the array v below. The two must be kept in the same order,
        // and a new field goes into both; a number beyond the array would read past its end.
        static const QHash<QString, int> idx{{QStringLiteral("g1"), 0},        {QStringLiteral("g2"), 1},
                                             {QStringLiteral("cab1"), 2},      {QStringLiteral("cab2"), 3},
                                             {QStringLiteral("dia"), 4},       {QStringLiteral("servicio"), 5},
                                             {QStringLiteral("cliente"), 6},   {QStringLiteral("zona"), 7},
                                             {QStringLiteral("direccion"), 8}, {QStringLiteral("operario"), 9},
                                             {QStringLiteral("horas"), 10},    {QStringLiteral("comentario"), 11},
                                             {QStringLiteral("periodicidad"), 12}, {QStringLiteral("pie1"), 13},
                                             {QStringLiteral("pie2"), 14}};
        const QString* v[] = {&l.g1,        &l.g2,       &l.cab1,     &l.cab2,    &l.dia,        &l.servicio, &l.cliente, &l.zona,
                              &l.direccion, &l.operario, &l.horas,    &l.comentario, &l.periodicidad, &l.pie1, &l.pie2};
        // A name that is not in the table gives an invalid variant instead of the text of some
        // other field.
        const int k = idx.value(campo, -1);
        return k >= 0 ? QVariant(*v[k]) : QVariant();
    };
    return d;
}

// ---- window ----

TFormPrevContratos::TFormPrevContratos(QSqlDatabase db, QWidget* parent, QSqlDatabase trabajo)
    : QDialog(parent), hoy(QDate::currentDate()), db_(db), trabajo_(trabajo)
{
    setObjectName(QStringLiteral("FormPrevContratos"));
    setWindowTitle(QStringLiteral("Previsión de los servicios contratados"));
    // The order of the steps matters: the controls must exist before restaurar sets them, the
    // stored days must be in place before the contracts are counted, and the lists are filled
    // before the last count.
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // The preview and the holiday adjustment are kept as replaceable functions. BPrevisionClick
    // tests both before calling them, so either can be empty.
    mostrarInforme = [this](TMotorInforme& m) { MostrarVistaPreviaModal(m, this); };
    ajustarFestivos = [this](QSqlDatabase t) { AjustarFestivosPrevision(this, db_, t, hoy, dias_futuro->value()); };
    restaurar();
    try {
        // A work connection handed in by the caller is used as it is; otherwise the shared
        // temporary base is taken. The window still opens if the table cannot be created, after an
        // alert.
        if (!trabajo_.isValid())
            trabajo_ = BaseTemporal();
        if (!CrearTablaSeguimContratos(trabajo_))
            AlertaProgramacion(QStringLiteral("Error en TFormPrevContratos: no se pudo crear tmp_seguim_contratos"));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormPrevContratos:\r") + e.texto());
    }
    cargarListas();
    ConstruirFiltroContratos();
}

TFormPrevContratos::~TFormPrevContratos() = default;

void TFormPrevContratos::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    int fila = 0;
    // Creates a filter combo with its label on the next grid row and connects it: a change
    // repaints it and recounts the contracts. The label is handed back for the two whose text
    // comes from the settings, since Opciones prints it.
    auto combo = [&](const char* nombre, const QString& etiqueta, QLabel** lab = nullptr) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(nombre));
        auto* l = new QLabel(etiqueta, this);
        if (lab)
            *lab = l;
        g->addWidget(l, fila, 0);
        g->addWidget(c, fila++, 1);
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] {
            PintarComboPrev(c);
            ConstruirFiltroContratos();
        });
        return c;
    };
    combo_zonas = combo("combo_zonas", QStringLiteral("Zona"));
    combo_clientes = combo("combo_clientes", QStringLiteral("Cliente"));
    combo_codcli = combo("combo_codcli", Configuracion().Edit_codigo_cli, &Label_codcli);
    combo_operarios = combo("combo_operarios", QStringLiteral("Operario"));
    combo_codoper = combo("combo_codoper", Configuracion().Edit_codigo_op, &Label_codoper);
    combo_servicios = combo("combo_servicios", QStringLiteral("Servicio"));
    raiz->addLayout(g);

    auto* h = new QHBoxLayout;
    dias_futuro = new QSpinBox(this);
    dias_futuro->setObjectName(QStringLiteral("dias_futuro"));
    // At least one day and less than a year; a stored value outside this range is pulled back into
    // it by the spin box.
    dias_futuro->setRange(1, 364);
    dias_futuro->setValue(30);
    h->addWidget(new QLabel(QStringLiteral("Calcular la previsión para los próximos"), this));
    h->addWidget(dias_futuro);
    h->addWidget(new QLabel(QStringLiteral("días"), this));
    h->addStretch(1);
    raiz->addLayout(h);
    connect(dias_futuro, &QSpinBox::valueChanged, this, [this] { ConstruirFiltroContratos(); });

    auto* n = new QGridLayout;
    RadioGroup1 = new QComboBox(this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup2 = new QComboBox(this);
    RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
    // The blank first entry stands for "not chosen", so a level is the combo's index minus one,
    // here and in Opciones, restaurar and guardar.
    for (QComboBox* c : {RadioGroup1, RadioGroup2}) {
        c->addItem(QString());
        c->addItems(NivelesPrevision());
    }
    RadioGroup1->setCurrentIndex(1);   // "Operario"
    RadioGroup2->setCurrentIndex(3);   // "Fecha"
    n->addWidget(new QLabel(QStringLiteral("Nivel 1 de agrupación"), this), 0, 0);
    n->addWidget(RadioGroup1, 0, 1);
    n->addWidget(new QLabel(QStringLiteral("Nivel 2 de agrupación"), this), 1, 0);
    n->addWidget(RadioGroup2, 1, 1);
    raiz->addLayout(n);
    // activated is sent for choices made by the user and not for changes from code, so restoring
    // the settings or clearing the other combo does not set these rules off. Repeating level 2 in
    // level 1 clears level 2 quietly; the opposite brings a message and clears the choice just
    // made.
    connect(RadioGroup1, &QComboBox::activated, this, [this] {
        if (RadioGroup1->currentIndex() > 0 && RadioGroup1->currentIndex() == RadioGroup2->currentIndex())
            RadioGroup2->setCurrentIndex(0);
    });
    connect(RadioGroup2, &QComboBox::activated, this, [this] {
        if (RadioGroup2->currentIndex() > 0 && RadioGroup1->currentIndex() == RadioGroup2->currentIndex()) {
            MostrarMensaje(QStringLiteral("Los niveles de agrupación deben ser distintos"), 1, 0);
            RadioGroup2->setCurrentIndex(0);
        }
    });

    Check_salto1 = new QCheckBox(QStringLiteral("Salto de página en nivel 1"), this);
    Check_periodicidad = new QCheckBox(QStringLiteral("Mostrar periodicidades"), this);
    Check_zonas = new QCheckBox(QStringLiteral("Mostrar zonas"), this);
    Check_zonas->setChecked(true);
    Check_descripcion = new QCheckBox(QStringLiteral("Mostrar descripción servicio"), this);
    Check_descripcion->setEnabled(false);
    for (QCheckBox* c : {Check_salto1, Check_periodicidad, Check_zonas, Check_descripcion})
        raiz->addWidget(c);

    Label_cuantos = new QLabel(this);
    Label_cuantos->setObjectName(QStringLiteral("Label_cuantos"));
    progreso = new QProgressBar(this);
    progreso->hide();
    Label_cancelado = new QLabel(QStringLiteral("CANCELADO"), this);
    Label_cancelado->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    Label_cancelado->hide();
    raiz->addWidget(Label_cuantos);
    raiz->addWidget(progreso);
    raiz->addWidget(Label_cancelado);
    auto* b = new QHBoxLayout;
    BPrevision = new QPushButton(QStringLiteral("Calcular previsión"), this);
    BPrevision->setObjectName(QStringLiteral("BPrevision"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    b->addStretch(1);
    b->addWidget(BPrevision);
    b->addWidget(BSalir);
    raiz->addLayout(b);
    connect(BPrevision, &QPushButton::clicked, this, [this] { BPrevisionClick(); });
    connect(BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
}

// Fills the six filter combos from one table of queries. With porCodigo an entry shows the name
// and carries the numeric code; without it the alternative code is both text and value. conBaja
// says that the third column tells whether the entry is disabled, so the query must supply it.
void TFormPrevContratos::cargarListas()
{
    // Disabled clients and guards stay out of the lists.
    const struct {
        QComboBox* combo;
        const char* vacio;
        const char* sql;
        bool porCodigo;
        bool conBaja;
    } listas[] = {
        {combo_zonas, "(Todas)", "select code, name\nfrom zones\norder by name", true, false},
        {combo_clientes, "(Todos)", "select code, name, disabled\nfrom clients \nwhere code in (select client from assigns where button > 0) \norder by name",
         true, true},
        {combo_codcli, "(Todos)", "select distinct altcode\nfrom clients\nwhere altcode is not null\norder by altcode", false, false},
        {combo_operarios, "(Todos)",
         "select code, name, disabled\nfrom workers\nwhere code in (select distinct worker from assigns where reader > 0) \norder by name", true,
         true},
        {combo_codoper, "(Todos)", "select distinct altcode\nfrom workers\nwhere altcode is not null\norder by altcode", false, false},
        {combo_servicios, "(Todos)", "select code, name\nfrom services\norder by name", true, false},
    };
    for (const auto& l : listas) {
        // Without blocking, filling each list would repaint the combo and recount the contracts;
        // the constructor counts once after they are filled.
        const QSignalBlocker b(l.combo);
        l.combo->clear();
        l.combo->addItem(QString::fromLatin1(l.vacio));
        try {
            // A query that fails is reported and leaves its combo with the entries read so far;
            // the other lists are still filled.
            QSqlQuery q = Ejecutar(db_, QString::fromLatin1(l.sql));
            while (Siguiente(q)) {
                if (l.conBaja && BooleanoBD(q.value(2)))
                    continue;
                if (l.porCodigo)
                    l.combo->addItem(TextoBD(q.value(1)), q.value(0).toInt());
                else
                    l.combo->addItem(TextoBD(q.value(0)), TextoBD(q.value(0)));
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormPrevContratos:\r") + e.texto());
        }
    }
}

namespace {

// Chooses a code in a combo; a code the list does not hold is added.
void ElegirEnComboPrev(QSqlDatabase db, QComboBox* c, int codigo, const char* tabla)
{
    // Zero or less means that the caller asks for no particular entry, so the filter stays as it
    // is.
    if (codigo <= 0)
        return;
    // Entry 0 is the one for everything, so a code must be found from position 1 on. A guard who
    // is disabled or has no reader assignment is not in the list, and is added here.
    int i = c->findData(codigo);
    if (i <= 0) {
        QString nombre;
        try {
            nombre = TextoBD(ValorUnico(db, QStringLiteral("select name from ") + QLatin1String(tabla) + QStringLiteral(" where code = ?"),
                                        {codigo}));
        } catch (const ErrorBaseDatos&) {
        }
        // If the name is empty or could not be read, the code itself is shown; the filter works
        // with the entry's value, not its text.
        c->addItem(nombre.isEmpty() ? QString::number(codigo) : nombre, codigo);
        i = c->count() - 1;
    }
    // Choosing the entry sends the combo's signal, which paints it yellow and recounts the
    // contracts as if the user had picked it.
    c->setCurrentIndex(i);
}

}  // namespace

void TFormPrevContratos::ElegirOperario(int operario) { ElegirEnComboPrev(db_, combo_operarios, operario, "workers"); }
void TFormPrevContratos::ElegirZona(int zona) { ElegirEnComboPrev(db_, combo_zonas, zona, "zones"); }

// Builds two conditions from the combos: `c` selects contracts and `s` selects their lines. Zone
// and client belong to the contract and go to `c`; guard and service go to both, so a contract is
// chosen if it has a matching line, and its other lines stay out of the forecast.
void TFormPrevContratos::FiltrosPrevision(TFiltroSQL& c, TFiltroSQL& s) const
{
    c = TFiltroSQL();
    s = TFiltroSQL();
    c.y(QStringLiteral("active = 'T'"));
    s.y(QStringLiteral("contract > 0"));
    if (QVariant z = ValorComboPrev(combo_zonas); z.isValid())
        c.y(QStringLiteral("zone = ?"), {z});
    if (QVariant v = ValorComboPrev(combo_clientes); v.isValid())
        c.y(QStringLiteral("client = ?"), {v});
    if (QVariant v = ValorComboPrev(combo_codcli); v.isValid())
        c.y(QStringLiteral("client in (select code from clients where altcode = ?)"), {v});
    if (QVariant v = ValorComboPrev(combo_operarios); v.isValid()) {
        // Asking for guard 7 selects contracts with at least one line of his; the condition on `s`
        // then keeps the lines of guard 7 alone.
        c.y(QStringLiteral("code in (select distinct contract from contrdet where worker = ?)"), {v});
        s.y(QStringLiteral("worker = ?"), {v});
    }
    if (QVariant v = ValorComboPrev(combo_codoper); v.isValid()) {
        c.y(QStringLiteral("code in (select distinct contract from contrdet join workers on contrdet.worker = workers.code "
                           "where workers.altcode = ?)"),
            {v});
        s.y(QStringLiteral("worker in (select code from workers where altcode = ?)"), {v});
    }
    if (QVariant v = ValorComboPrev(combo_servicios); v.isValid()) {
        c.y(QStringLiteral("code in (select distinct contract from contrdet where contrdet.service = ?)"), {v});
        s.y(QStringLiteral("service = ?"), {v});
    }
    // The text closes and reopens parentheses because y wraps each condition in a pair, so this
    // one call gives three conditions with its two values in order. From 1 May with 30 days, a
    // contract must start by 31 May and end after 1 May or have no end date.
    c.y(QStringLiteral("dini <= ?) and (dend > ? or dend is null) and (expired = 'F'"), {hoy.addDays(dias_futuro->value()), hoy});
}

// Counts the contracts that a run would take and shows the number. It runs after each change of a
// filter or of the days, and leaves at once if one of the three controls it tests does not exist
// yet.
void TFormPrevContratos::ConstruirFiltroContratos()
{
    if (!Label_cuantos || !dias_futuro || !BPrevision)
        return;
    TFiltroSQL c, s;
    FiltrosPrevision(c, s);
    // The run's clause over the alias c.
    QString texto = c.texto;
    // The join with clients makes names such as code ambiguous, so the column right after an
    // opening parenthesis gets the alias: "(zone = ?" becomes "(c.zone = ?". The names inside
    // "(select ..." do not follow the parenthesis directly and keep their own table.
    for (const char* col : {"active", "zone", "client", "code", "dini", "dend", "expired"})
        texto.replace(QRegularExpression(QStringLiteral("\\((%1) ").arg(QLatin1String(col))), QStringLiteral("(c.\\1 "));
    const QString sql = QStringLiteral("select count(*)\nfrom contracts c\njoin clients d on c.client = d.code\n"
                                       "where c.code > 0\nand d.disabled = 'F'\nand ")
                        + texto;
    try {
        Cuantos = ValorUnico(db_, sql, c.valores).toInt();
        // The first successful count is taken before any filter has been chosen, so it serves as
        // the total with which BPrevisionClick compares the selection.
        if (Todos < 0)
            Todos = Cuantos;
        Label_cuantos->setText(QStringLiteral("%1 contratos selecc.").arg(Cuantos));
    } catch (const ErrorBaseDatos& e) {
        if (EsModoDesarrollo())
            AlertaProgramacion(QStringLiteral("Error en el filtrado de los contratos.\rMotivo: %1").arg(e.texto()) + QStringLiteral("\r\r") + sql);
    }
}

TOpcionesPrevision TFormPrevContratos::Opciones() const
{
    TOpcionesPrevision o;
    // The blank entry gives -1, which is no valid level; the run checks for it before these
    // options are read.
    o.nivel1 = RadioGroup1->currentIndex() - 1;
    o.nivel2 = RadioGroup2->currentIndex() - 1;
    o.dias = dias_futuro->value();
    o.salto1 = Check_salto1->isEnabled() && Check_salto1->isChecked();
    o.periodicidad = Check_periodicidad->isEnabled() && Check_periodicidad->isChecked();
    o.zonas = Check_zonas->isChecked();
    const struct {
        QString etiqueta;
        const QComboBox* combo;
    } cab[] = {{QStringLiteral("Zona"), combo_zonas},         {QStringLiteral("Cliente"), combo_clientes},
               {Label_codcli->text(), combo_codcli},          {QStringLiteral("Servicio"), combo_servicios},
               {QStringLiteral("Operario"), combo_operarios}, {Label_codoper->text(), combo_codoper}};
    for (const auto& c : cab)
        o.filtros << c.etiqueta + QStringLiteral(": ") + c.combo->currentText();
    return o;
}

// Runs the whole forecast: checks, calculation, holiday adjustment, reading and preview. Events
// are processed during the calculation, so the window answers in the middle of it; ejecutando
// keeps a second run from starting and the window from closing until the end.
void TFormPrevContratos::BPrevisionClick()
{
    if (ejecutando)
        return;
    Label_cancelado->hide();
    if (RadioGroup1->currentIndex() < 1 || RadioGroup2->currentIndex() < 1) {
        MostrarMensaje(QStringLiteral("Especifique los niveles de agrupación."), 1, 0);
        return;
    }
    const QString orden = OrdenPrevision(RadioGroup1->currentIndex() - 1, RadioGroup2->currentIndex() - 1);
    if (Cuantos < 1) {
        MostrarMensaje(QStringLiteral("No hay ningún registro que cumpla el filtro establecido."), 1, 0);
        return;
    }
    // A selection as large as the initial total, and over 10 contracts, asks for confirmation.
    // With 11 of 11 the question appears; with 10 of 10, or 11 of 40, it does not.
    if (Cuantos == Todos && Cuantos > 10
        && MostrarMensaje(QStringLiteral("Ha seleccionado todos los contratos para el seguimiento.\rEsto puede requerir "
                                         "demasiado tiempo.\r\r¿Está seguro?"),
                          2, 1)
               != RespuestaMensaje::Si)
        return;
    // The filters are built afresh here with their own values. The text with the alias made for
    // the count belongs to that query and is not used in the run.
    TFiltroSQL fc, fs;
    FiltrosPrevision(fc, fs);
    cancelando = false;
    ejecutando = true;
    BSalir->setText(QStringLiteral("Cancelar"));
    BPrevision->setEnabled(false);
    progreso->setValue(0);
    progreso->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TSeguimientoContratos motor(db_, trabajo_);
        motor.hoy = hoy;
        // Asked by the engine as it works. Processing events here is what lets a click on
        // "Cancelar" reach BSalirClick, and its answer comes back through cancelando.
        motor.cancelar = [this] {
            QCoreApplication::processEvents();
            return cancelando;
        };
        motor.progreso = [this](int hechos, int total) {
            progreso->setMaximum(total);
            progreso->setValue(hechos);
            QCoreApplication::processEvents();
        };
        // The engine's notices are dropped, so they do not interrupt the run.
        motor.aviso = [](const QString&, int) {};
        const TSeguimientoContratos::Fin fin = motor.SeguimientoContratos(fc, fs, dias_futuro->value());
        if (cancelando || fin == TSeguimientoContratos::Fin::Cancelado) {
            Label_cancelado->show();
        } else {
            // The window stays up under the adjustment and the preview:
            // hiding a modal dialog would end it.
            QApplication::restoreOverrideCursor();
            // The adjustment works on the work table, so it has to come before the rows are read.
            if (ajustarFestivos)
                ajustarFestivos(trabajo_);
            QList<TFilaSeguimiento> filas;
            try {
                filas = FilasPrevision(trabajo_, hoy, dias_futuro->value(), orden);
            } catch (const ErrorBaseDatos& e) {
                // The user sees the error text up to its first blank line, while the alert
                // receives the full text.
                MostrarMensaje(e.texto().section(QStringLiteral("\r\r"), 0, 0), 3, 0);
                AlertaProgramacion(e.texto());
            }
            if (filas.isEmpty()) {
                MostrarMensaje(QStringLiteral("No hay datos para listar."), 0, 0);
            } else {
                TMotorInforme informe(Tqr_prev_contratos(db_, filas, Opciones(), LogoInformes()));
                if (mostrarInforme)
                    mostrarInforme(informe);
            }
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormPrevContratos.BPrevisionClick:\r") + e.texto());
    }
    // Reached after success, cancellation and database errors alike, since the latter are caught
    // above. The window would otherwise stay locked with ejecutando set.
    QApplication::restoreOverrideCursor();
    progreso->setValue(0);
    progreso->hide();
    BSalir->setText(QStringLiteral("Salir"));
    BPrevision->setEnabled(true);
    ejecutando = false;
}

// The same button cancels during a run and leaves the window otherwise. Cancelling just sets the
// flag: the engine sees it at its next question, and ejecutando is cleared by BPrevisionClick, not
// here.
void TFormPrevContratos::BSalirClick()
{
    if (ejecutando) {
        if (!cancelando && MostrarMensaje(QStringLiteral("¿Desea cancelar el proceso?"), 2, 1) == RespuestaMensaje::Si)
            cancelando = true;
        return;
    }
    accept();
}

// Escape arrives here; during a run it becomes the question about cancelling instead of closing
// the window.
void TFormPrevContratos::reject()
{
    if (ejecutando) {
        BSalirClick();
        return;
    }
    QDialog::reject();
}

void TFormPrevContratos::closeEvent(QCloseEvent* e)
{
    if (ejecutando) {
        // The event has to be refused explicitly, or the window would close under the running
        // calculation.
        e->ignore();
        BSalirClick();
        return;
    }
    QDialog::closeEvent(e);
}

// accept and reject both end here, so the settings are stored in one place whichever way the
// window is closed. During a run the request is dropped.
void TFormPrevContratos::done(int r)
{
    if (ejecutando)
        return;
    guardar();
    QDialog::done(r);
}

// Each setting is applied if its key exists; otherwise the default from crearControles stays. It
// runs before the lists are loaded because it touches none of the filter combos, whose choices are
// not stored.
void TFormPrevContratos::restaurar()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString& s = kSeccionPrev;
    if (ini.existeClave(s, QStringLiteral("RadioGroup1.ItemIndex")))
        RadioGroup1->setCurrentIndex(qBound(0, ini.leerEntero(s, QStringLiteral("RadioGroup1.ItemIndex"), 0) + 1, RadioGroup1->count() - 1));
    if (ini.existeClave(s, QStringLiteral("RadioGroup2.ItemIndex")))
        RadioGroup2->setCurrentIndex(qBound(0, ini.leerEntero(s, QStringLiteral("RadioGroup2.ItemIndex"), 2) + 1, RadioGroup2->count() - 1));
    const struct {
        QCheckBox* c;
        const char* clave;
    } checks[] = {{Check_salto1, "Check_salto1.Checked"},
                  {Check_descripcion, "Check_descripcion.Checked"},
                  {Check_periodicidad, "Check_periodicidad.Checked"},
                  {Check_zonas, "Check_zonas.Checked"}};
    for (const auto& c : checks)
        if (ini.existeClave(s, QString::fromLatin1(c.clave)))
            c.c->setChecked(ini.leerBool(s, QString::fromLatin1(c.clave), c.c->isChecked()));
    if (ini.existeClave(s, QStringLiteral("dias_futuro.Position")))
        dias_futuro->setValue(ini.leerEntero(s, QStringLiteral("dias_futuro.Position"), 30));
    // Centred with the size its contents take, not the few pixels of a
    // window not yet laid out (which left its lower half off the screen).
    adjustSize();
    RestaurarPosicionVentana(this, ini, s);
}

// Writes the keys that restaurar reads, with the same shift of one for the levels.
void TFormPrevContratos::guardar()
{
    ArchivoIni ini(RutaIniPrograma());
    // The file is loaded before writing so that the settings of other windows are still there when
    // it is saved.
    ini.cargar();
    const QString& s = kSeccionPrev;
    ini.escribirEntero(s, QStringLiteral("RadioGroup1.ItemIndex"), RadioGroup1->currentIndex() - 1);
    ini.escribirEntero(s, QStringLiteral("RadioGroup2.ItemIndex"), RadioGroup2->currentIndex() - 1);
    ini.escribirBool(s, QStringLiteral("Check_salto1.Checked"), Check_salto1->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_descripcion.Checked"), Check_descripcion->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_periodicidad.Checked"), Check_periodicidad->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_zonas.Checked"), Check_zonas->isChecked());
    ini.escribirEntero(s, QStringLiteral("dias_futuro.Position"), dias_futuro->value());
    GuardarPosicionVentana(this, ini, s);
    ini.guardar();
}

void AbrirPrevContratos(QWidget* padre, int operario)
{
    // The constructor has already counted the contracts without filters when the guard is chosen,
    // so the total stays that of the whole set. A guard of 0 opens the window with no filter.
    TFormPrevContratos f(ConexionPrincipal(), padre);
    f.ElegirOperario(operario);
    ServicioDialogos::actual().ejecutar(f);
}

// The same window opened from a zone: its contracts are preselected, and the user can still change
// the filter before calculating.
void AbrirPrevContratosZona(QWidget* padre, int zona)
{
    TFormPrevContratos f(ConexionPrincipal(), padre);
    f.ElegirZona(zona);
    ServicioDialogos::actual().ejecutar(f);
}
