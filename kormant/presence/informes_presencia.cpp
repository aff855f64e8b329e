/*
 * Builds the printed presence listings and the workbook export from the work tables pres_pun and
 * pres_servicios. For a printout, LeerInformePresencia first reads everything into memory, client
 * lookups included; TInformePresencia then picks the Tqr_ description for the kind and hands it to
 * a report engine. A description is a list of bands whose hooks fill in the texts before printing
 * and share one struct of totals: headers clear it, details add to it, footers show it or carry it
 * upwards. The export goes its own way: it copies pres_pun to pres_export, divides presences among
 * their services and sends a joined query to the workbook.
 */
#include "kormant/presence/informes_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conjuntos_datos.h"
#include "shared/exportar_excel.h"
#include "shared/mensajes.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <tuple>

namespace {

// Client code that marks a cut row instead of a real client. Kind 0 tests it in its detail hook
// and LeerInformePresencia skips it when it collects addresses. SqlExportarPresencia writes the
// same number out inside its SQL text, so a change here has to be made there too.
constexpr int kInfpresClienteCorte = 999999999;
const QColor kInfpresColorCorte(128, 0, 0);   // maroon
// Height of one text line in mm. infpres_Lineas uses it both to place the extra lines and to work
// out the bottom it returns, and the detail labels are drawn 4 mm high to match; with another
// value stacked lines would overlap or drift apart.
constexpr qreal kInfpresAltoLinea = 4;

const QString kInfpresLeyendaManual = QStringLiteral("* Estas presencias o servicios se han insertado de forma manual.");

// Null and blank values both come out as an empty string, so a caller can use isEmpty() alone to
// decide whether an optional part such as the zone is printed.
QString infpres_Texto(const QVariant& v) { return v.isNull() ? QString() : v.toString().trimmed(); }
// Null counts as zero, which lets the detail hooks add a missing presence or journey to their sums
// without testing it first.
double infpres_Real(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// 5 March 2024 gives "05/03/24, " followed by the short name of weekday 2, since Qt counts Monday
// as 1. A null or invalid date gives an empty text, and the test also keeps weekday 0 from
// reaching NombreDiaCorto.
QString infpres_Dia(const QVariant& v)
{
    const QDate d = v.toDate();
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + NombreDiaCorto(d.dayOfWeek()) : QString();
}

QString infpres_Hora(const QVariant& v)
{
    const QDateTime fh = v.toDateTime();
    return fh.isValid() ? fh.toString(QStringLiteral("HH:mm")) : QString();
}

// An end of the period that is not set prints as nothing after its "Desde:" or "Hasta:" caption.
QString infpres_Periodo(const QDateTime& fh)
{
    return fh.isValid() ? fh.toString(QStringLiteral("dd/MM/yy")) + QLatin1Char(' ') + fh.toString(QStringLiteral("HH:mm")) : QString();
}

// The picture of a cut row: a maroon mark with a white bar.
QImage infpres_ImagenCorte()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill is what makes the corners around the
    // disc transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kInfpresColorCorte);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 14, 16, 4));
    return img;
}

// Puts the lines one under the other from the element down; the bottom of
// the last line in the band (0 when the element is missing).
qreal infpres_Lineas(TBandaInforme& b, const QString& nombre, const QStringList& lineas)
{
    // The first line goes into the named element itself and the others into copies called
    // nombre_1, nombre_2 and so on, each 4 mm lower. An empty list leaves a blank first line. The
    // added copies are not removed afterwards, so the band has to arrive with its original
    // elements every time a row is printed.
    TElementoInforme* e = b.elemento(nombre);
    if (!e)
        return 0;
    e->texto = lineas.value(0);
    // A copy, not a reference: appending to b.elementos below can move the list in memory and
    // leave `e` dangling. The copies also inherit font, alignment and visibility from it.
    const TElementoInforme modelo = *e;
    for (int i = 1; i < lineas.size(); ++i) {
        TElementoInforme x = modelo;
        x.nombre = nombre + QLatin1Char('_') + QString::number(i);
        x.texto = lineas.at(i);
        x.rect.translate(0, i * kInfpresAltoLinea);
        b.elementos.append(x);
    }
    // At least one line is counted, so an empty list still takes up a row. With the element at y =
    // 0.5, one line gives 4.5 and three lines give 0.5 + 3 * 4 = 12.5; the callers add 0.5 of
    // margin, which makes bands of 5 and 13 mm.
    return modelo.rect.y() + qMax<qsizetype>(1, lineas.size()) * kInfpresAltoLinea;
}

void infpres_Mostrar(TBandaInforme& b, const QString& nombre, bool visible)
{
    // A name the band does not have is ignored, so a misspelled one raises no error and shows up
    // only on paper. Just the named element changes: extra lines added by infpres_Lineas keep
    // their own visibility, which is why the hooks either hide a column or fill it, not both.
    if (TElementoInforme* e = b.elemento(nombre))
        e->visible = visible;
}

void infpres_Poner(TBandaInforme& b, const QString& nombre, const QString& texto)
{
    if (TElementoInforme* e = b.elemento(nombre))
        e->texto = texto;
}

// The page heading of the family: the common title band with the analysed
// period under the title, its right-hand column moved to the page's edge.
TBandaInforme infpres_Titulo(const QString& titulo, const OpcionesInformePresencia& op, qreal ancho)
{
    // `ancho` is the printable width of the description, so the orientation must be set before
    // areaImpresion() is asked for it. Callers may still change the height or add labels to the
    // returned band, as kind 5 does for its summary.
    TBandaInforme b = BandaTituloInforme(titulo, op.logo, QStringLiteral("dd/mm/yyyy hh:nn"));
    b.alto = 22;
    for (TElementoInforme& e : b.elementos) {
        // The column is placed for a width of 190 mm: at that width the shift is 0, and on a wider
        // landscape page it moves right by the difference.
        if (e.nombre.startsWith(QLatin1String("QRSysData")))
            e.rect.translate(ancho - 190, 0);
        else if (e.nombre == QLatin1String("titulo")) {
            e.rect.setWidth(ancho - 80);
            // A long title gets smaller rather than cut.
            QFont medida = e.fuente;
            // Measured at 100 pixels so that rounding of glyph widths hardly matters. The advance
            // divided by 100 is the width in points at 1 point of size, and 25.4 / 72 turns points
            // into mm. An advance of 2000 gives 20 * 25.4 / 72 = 7.06 mm for each point of size.
            medida.setFamily(FamiliaFuenteInforme());
            medida.setPixelSize(100);
            const qreal anchoPorPunto = QFontMetricsF(medida).horizontalAdvance(titulo) / 100.0 * 25.4 / 72.0;   // mm
            qreal puntos = e.fuente.pointSizeF();
            // Goes down one point at a time and stops once the size is 8 or less, even if the
            // title still does not fit. With 7.06 mm per point and 110 mm of room, a 16 point
            // title needs 113 mm and drops to 15, which needs 106.
            while (puntos > 8 && anchoPorPunto * puntos > e.rect.width())
                puntos -= 1;
            e.fuente.setPointSizeF(puntos);
        }
    }
    b.etiqueta(QStringLiteral("periodo"), QRectF(40, 14, ancho - 80, 5),
               QStringLiteral("Desde: ") + infpres_Periodo(op.desde) + QStringLiteral("   Hasta: ") + infpres_Periodo(op.hasta))
        .alineacion = Qt::AlignCenter;
    return b;
}

// Each generation of a report counts from nothing: its sums are cleared when
// its first page starts.
template <class T>
void infpres_ReiniciarEnPagina1(TBandaInforme& titulo, std::shared_ptr<T> sumas)
{
    // The struct is overwritten in place, not replaced, because the other hooks hold the same
    // shared pointer. Without this a second generation of the same description would go on from
    // the first one's sums and print a grand total twice as large. It takes over the band's
    // antesImprimir, so a title cannot have another hook as well.
    titulo.antesImprimir = [sumas](TBandaInforme&, const ContextoBanda& c) {
        if (c.pagina == 1)
            *sumas = T{};
        return true;
    };
}

TBandaInforme infpres_Banda(TipoBanda tipo, const QString& nombre, qreal alto, const QString& grupo = {})
{
    TBandaInforme b;
    b.tipo = tipo;
    b.nombre = nombre;
    b.alto = alto;
    // Stays empty for title, detail and summary bands. The header and the footer of one group must
    // be given the same field name, since that is what ties them together.
    b.campoGrupo = grupo;
    return b;
}

// The services of the presences: by guard, client and start of the presence.
class infpres_Servicios {
public:
    // Indexes the service rows once, so each printed presence finds its services by hash instead
    // of walking the whole table. Several services can share a key, hence the multi-hash; its
    // values are row numbers into s_. With a null table the index stays empty and de() answers
    // with no rows.
    explicit infpres_Servicios(std::shared_ptr<const TFilasTrabajo> s) : s_(std::move(s))
    {
        if (!s_)
            return;
        for (int i = 0; i < s_->filas(); ++i)
            porPresencia_.insert(clave(s_->valor(i, QStringLiteral("operario")), s_->valor(i, QStringLiteral("cliente")),
                                       s_->valor(i, QStringLiteral("fechahora"))),
                                 i);
    }
    // Rows of the presence in `fila` of `p`. With `completa` the whole
    // presence key (reader, point and order too) must match, otherwise the
    // guard, day, client and start.
    QList<int> de(const TFilasTrabajo& p, int fila, bool completa, bool porNombre) const
    {
        // The key built from the presence is compared with the service's fechahora. In the full
        // match it is made from the presence's own fechahora, otherwise from its inicio, so the
        // two modes can find different services when those two times differ.
        QList<int> r;
        if (!s_)
            return r;
        const QVariant op = p.valor(fila, QStringLiteral("operario")), cli = p.valor(fila, QStringLiteral("cliente"));
        const QVariant ini = completa ? p.valor(fila, QStringLiteral("fechahora")) : p.valor(fila, QStringLiteral("inicio"));
        const QDate dia = p.valor(fila, QStringLiteral("dia")).toDate();
        // The hash only narrows by guard, client and time; the rest of the match is checked here
        // row by row, reader, point and order in the full mode or the day in the other.
        for (int i : porPresencia_.values(clave(op, cli, ini))) {
            if (completa) {
                bool igual = true;
                for (const char* c : {"lector", "punto", "orden"})
                    igual = igual && s_->valor(i, QString::fromLatin1(c)).toLongLong() == p.valor(fila, QString::fromLatin1(c)).toLongLong();
                if (!igual)
                    continue;
            } else if (s_->valor(i, QStringLiteral("dia")).toDate() != dia) {
                continue;
            }
            r.append(i);
        }
        // The order in which a hash returns its values is not one to print, so it is settled here:
        // by name without regard to case if asked, then by service time, then by row number. The
        // last step makes the order complete, so equal services come out the same way in every
        // run.
        std::sort(r.begin(), r.end(), [this, porNombre](int a, int b) {
            if (porNombre) {
                const int c = QString::compare(infpres_Texto(s_->valor(a, QStringLiteral("nombreservicio"))),
                                               infpres_Texto(s_->valor(b, QStringLiteral("nombreservicio"))), Qt::CaseInsensitive);
                if (c != 0)
                    return c < 0;
            }
            const QDateTime fa = s_->valor(a, QStringLiteral("fechahoraservicio")).toDateTime();
            const QDateTime fb = s_->valor(b, QStringLiteral("fechahoraservicio")).toDateTime();
            return fa != fb ? fa < fb : a < b;
        });
        return r;
    }
    // Does not test for a missing table, so `i` must be an index returned by de(), which gives
    // none when there is no table.
    QVariant valor(int i, const QString& campo) const { return s_->valor(i, campo); }

private:
    // Joins the three numbers with a bar so that they cannot run into each other: guard 1 with
    // client 23 gives "1|23|…" and guard 12 with client 3 gives "12|3|…". The time goes in as
    // milliseconds, so a difference in seconds that the HH:mm on paper hides still makes another
    // key.
    static QString clave(const QVariant& op, const QVariant& cli, const QVariant& fh)
    {
        return QString::number(op.toLongLong()) + QLatin1Char('|') + QString::number(cli.toLongLong()) + QLatin1Char('|')
               + QString::number(fh.toDateTime().toMSecsSinceEpoch());
    }
    std::shared_ptr<const TFilasTrabajo> s_;
    QMultiHash<QString, int> porPresencia_;
};

// The rows of a report, kept alive as long as the report is.
TDatosInforme infpres_Datos(std::shared_ptr<const TFilasTrabajo> p)
{
    // Both functions capture the shared pointer by value. A reference would dangle, since the
    // description outlives the call that builds it.
    TDatosInforme d;
    d.filas = [p] { return p->filas(); };
    d.valor = [p](int fila, const QString& campo) { return p->valor(fila, campo); };
    return d;
}

// The legend of manual rows at the end of a listing.
void infpres_Leyenda(TBandaInforme& resumen, qreal y, qreal ancho)
{
    // Put in without regard to the options; the summary hook of each report shows or hides it
    // according to aviso_manual.
    resumen.etiqueta(QStringLiteral("leyenda_manual"), QRectF(0, y, ancho, 5), kInfpresLeyendaManual, FuenteInforme(8, false, true));
}

}  // namespace

QString TituloTipoListadoPresencia(int tipo)
{
    // The position in the list is the kind's number, so the texts must stay in the order of the
    // kind constants. A number outside the range gives an empty title instead of reading past the
    // array.
    static const char* const titulos[kTiposListadoPresencia] = {
        "Actividad x Dia y Operario",
        "Actividad x Cliente x Fecha",
        "Actividad x Cliente x Operario",
        "Servicios x Cliente",
        "Presencias con alarma",
        "Tiempos excedidos de traslados x Operario",
        "Actividad x Operario x Fecha (Trabajo Realizado)",
    };
    return tipo >= 0 && tipo < kTiposListadoPresencia ? QString::fromUtf8(titulos[tipo]) : QString();
}

// ---------------------------------------------------------------- rows

void TFilasTrabajo::cargar(QSqlDatabase db, const QString& tabla, const QString& sql, const QVariantList& valores)
{
    // Emptied before the statement runs, so if it throws, the object holds no rows instead of
    // those of an earlier load.
    columnas_.clear();
    filas_.clear();
    // The declared column types come from the work table's definition, not from the driver,
    // because the values have to be turned into dates, times and flags by their meaning. `tabla`
    // only serves this lookup; the rows come from whatever `sql` selects.
    const DefinicionTablaTrabajo* def = BuscarDefinicionTrabajo(tabla);
    QSqlQuery q = Ejecutar(db, sql, valores);
    const QSqlRecord r = q.record();
    QList<TipoColumnaTrabajo> tipos;
    for (int i = 0; i < r.count(); ++i) {
        // Stored in lower case so that a field can be found whatever the case in which the
        // statement or the table spells it.
        columnas_.insert(r.fieldName(i).toLower(), i);
        TipoColumnaTrabajo t = TipoColumnaTrabajo::Texto;
        bool conocida = false;
        if (def)
            for (const ColumnaTrabajo& c : def->columnas)
                if (c.nombre.compare(r.fieldName(i), Qt::CaseInsensitive) == 0) {
                    t = c.tipo;
                    conocida = true;
                }
        // A computed column, or any column when the table has no definition, counts as Memo and
        // keeps the raw value the driver gave.
        tipos.append(conocida ? t : TipoColumnaTrabajo::Memo);
    }
    while (Siguiente(q)) {
        QVariantList fila;
        fila.reserve(r.count());
        for (int i = 0; i < r.count(); ++i) {
            const QVariant v = q.value(i);
            // Dates and times that are null stay null, so the text helpers can print them blank.
            // Flags are different: null becomes false, and any number other than zero true, so the
            // hooks can call toBool() directly.
            switch (tipos.at(i)) {
            case TipoColumnaTrabajo::Fecha:
                fila.append(v.isNull() ? QVariant() : QVariant(FechaTrabajo(v)));
                break;
            case TipoColumnaTrabajo::FechaHora:
                fila.append(v.isNull() ? QVariant() : QVariant(FechaHoraTrabajo(v)));
                break;
            case TipoColumnaTrabajo::Booleano:
                fila.append(QVariant(!v.isNull() && v.toLongLong() != 0));
                break;
            default:
                fila.append(v);
            }
        }
        filas_.append(fila);
    }
}

QVariant TFilasTrabajo::valor(int fila, const QString& campo) const
{
    // An unknown field or a row out of range gives a null value and no error. A misspelled field
    // name therefore prints as blank and adds zero to the sums.
    const int i = indice(campo);
    if (fila < 0 || fila >= filas_.size() || i < 0)
        return {};
    return filas_.at(fila).value(i);
}

// ---------------------------------------------------------------- kind 0

TDescripcionInforme Tqr_presencia(std::shared_ptr<const TFilasTrabajo> p, std::shared_ptr<const TFilasTrabajo> s,
                                  const OpcionesInformePresencia& op, DireccionClientePresencia direccion)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Actividad x día");
    d.fechaImpresion = op.fechaImpresion;
    // Notes take the space from 122 to 206 mm and push the services to 207, which needs a
    // landscape page. Without notes the services move back to 122, into the place of the hidden
    // notes, and portrait is enough.
    d.orientacion = op.observaciones ? QPageLayout::Landscape : QPageLayout::Portrait;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infpres_Datos(p);
    auto serv = std::make_shared<infpres_Servicios>(s);
    const QFont negrita = FuenteInforme(9, true);

    // Column positions.
    const qreal xObs = 122, xServ = op.observaciones ? 207 : 122, xZona = ancho - 23;
    struct Totales {
        double presOp = 0, trasOp = 0, presDia = 0, trasDia = 0, presListado = 0, trasListado = 0;
    };
    // Shared by the hooks of this report, which are stored in the description and run after this
    // function has returned; a local struct would be gone by then.
    auto t = std::make_shared<Totales>();

    TBandaInforme titulo = infpres_Titulo(d.titulo, op, ancho);
    infpres_ReiniciarEnPagina1(titulo, t);
    d.bandas.append(titulo);

    // Day.
    TBandaInforme dia = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_dia"), 9, QStringLiteral("dia"));
    dia.saltoPagina = op.salto_pagina;
    dia.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    dia.etiqueta(QStringLiteral("QRLabel_dia"), QRectF(0, 2, 12, 6), QStringLiteral("Día:"), FuenteInforme(10, true));
    dia.etiqueta(QStringLiteral("dia"), QRectF(13, 2, 60, 6), {}, FuenteInforme(10, true));
    dia.etiqueta(QStringLiteral("cab_presencia_res"), QRectF(90, 2, 25, 6), QStringLiteral("Presencia"), negrita);
    dia.etiqueta(QStringLiteral("cab_traslado_res"), QRectF(120, 2, 25, 6), QStringLiteral("Traslado"), negrita);
    // Clears the day's sums, so it has to run before the first row of the day. In a summary the
    // guard headers are not printed, and this band carries the column heads instead, at 90 and 120
    // mm, right above the figures of the guard and day footers.
    dia.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        t->presDia = t->trasDia = 0;
        infpres_Poner(b, QStringLiteral("dia"), infpres_Dia(c.valor(QStringLiteral("dia"))));
        infpres_Mostrar(b, QStringLiteral("cab_presencia_res"), op.resumido && op.presencia);
        infpres_Mostrar(b, QStringLiteral("cab_traslado_res"), op.resumido && op.ver_traslado);
        return true;
    };
    d.bandas.append(dia);

    // Guard.
    TBandaInforme oper = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_operario"), 12, QStringLiteral("operario"));
    oper.etiqueta(QStringLiteral("nombreoperario"), QRectF(4, 1, 120, 5), {}, negrita);
    oper.etiqueta(QStringLiteral("cab_entrada"), QRectF(0, 6.5, 27, 5), QStringLiteral("Entrada-Salida"), negrita);
    oper.etiqueta(QStringLiteral("cab_presencia"), QRectF(28, 6.5, 17, 5), QStringLiteral("Presencia"), negrita);
    oper.etiqueta(QStringLiteral("cab_cliente"), QRectF(46, 6.5, 57, 5), QStringLiteral("Cliente"), negrita);
    oper.etiqueta(QStringLiteral("cab_traslado"), QRectF(103, 6.5, 17, 5), QStringLiteral("Traslados"), negrita);
    oper.etiqueta(QStringLiteral("cab_observaciones"), QRectF(xObs, 6.5, 80, 5), QStringLiteral("Observaciones"), negrita);
    oper.etiqueta(QStringLiteral("cab_servicios"), QRectF(xServ, 6.5, 45, 5), QStringLiteral("Servicios"), negrita);
    oper.etiqueta(QStringLiteral("cab_zona"), QRectF(xZona, 6.5, 24, 5), QStringLiteral("Zona"), negrita);
    oper.linea(QRectF(0, 11.5, ancho, 0));
    // The guard's sums are cleared before the early return: a summary hides this header, but the
    // guard's footer still prints the total, which would otherwise run on from the previous guard.
    oper.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        t->presOp = t->trasOp = 0;
        if (op.resumido)
            return false;
        infpres_Poner(b, QStringLiteral("nombreoperario"), infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        infpres_Mostrar(b, QStringLiteral("cab_entrada"), op.horaentrada);
        // Without presence times the detail prints only the start, so the head changes from
        // "Entrada-Salida" to "Hora".
        if (!op.presencia)
            infpres_Poner(b, QStringLiteral("cab_entrada"), QStringLiteral("Hora"));
        infpres_Mostrar(b, QStringLiteral("cab_presencia"), op.presencia);
        if (op.direcc_cli)
            infpres_Poner(b, QStringLiteral("cab_cliente"), QStringLiteral("Cliente (domicilio)"));
        infpres_Mostrar(b, QStringLiteral("cab_traslado"), op.ver_traslado);
        infpres_Mostrar(b, QStringLiteral("cab_observaciones"), op.observaciones);
        infpres_Mostrar(b, QStringLiteral("cab_servicios"), op.ver_servicios);
        return true;
    };
    d.bandas.append(oper);

    TBandaInforme det = infpres_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("inicio_fin"), QRectF(0, 0.5, 27, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(28, 0.5, 17, 4), {});
    det.etiqueta(QStringLiteral("cliente"), QRectF(46, 0.5, 57, 4), {});
    det.etiqueta(QStringLiteral("traslado"), QRectF(103, 0.5, 17, 4), {});
    det.etiqueta(QStringLiteral("observaciones"), QRectF(xObs, 0.5, 84, 4), {});
    det.etiqueta(QStringLiteral("servicios"), QRectF(xServ, 0.5, 45, 4), {});
    det.etiqueta(QStringLiteral("zona"), QRectF(xZona, 0.5, 18, 4), {});
    {
        TElementoInforme img;
        img.tipo = TipoElemento::Imagen;
        img.nombre = QStringLiteral("imagen_corte");
        img.rect = QRectF(ancho - 5, 0.5, 4, 4);
        img.imagen = infpres_ImagenCorte();
        // Starts hidden; the detail hook turns it on only for rows that are a cut or carry the
        // `corte` flag.
        img.visible = false;
        det.elementos.append(img);
    }
    // Captures `p` besides the context because the service search needs the whole row, found by
    // its number in c.fila. Sums come first, then the decision whether to print, then the texts,
    // and last the height, which depends on how many lines the texts took.
    det.antesImprimir = [t, op, p, serv, direccion](TBandaInforme& b, const ContextoBanda& c) {
        const double pres = infpres_Real(c.valor(QStringLiteral("presencia")));
        const double tras = infpres_Real(c.valor(QStringLiteral("traslado")));
        // Every row counts, printed or not.
        t->presOp += pres;
        t->presDia += pres;
        t->presListado += pres;
        t->trasOp += tras;
        t->trasDia += tras;
        const int cliente = c.valor(QStringLiteral("cliente")).toInt();
        const bool esCorte = cliente == kInfpresClienteCorte;
        // The row has already been added to the totals at this point, so hidden cuts still count.
        // A day total can therefore be higher than the sum of the rows visible on the page.
        if (op.resumido || (esCorte && !op.cortes))
            return false;
        const QList<int> ss = serv->de(*p, c.fila, false, false);
        // A service gets its own " *" when it is flagged `enviado` without being flagged
        // `defecto`, and only if the manual notice is on; the legend in the summary band explains
        // the mark.
        QStringList servicios;
        for (int i : ss)
            servicios << infpres_Texto(serv->valor(i, QStringLiteral("nombreservicio")))
                             + (op.aviso_manual && serv->valor(i, QStringLiteral("enviado")).toBool()
                                        && !serv->valor(i, QStringLiteral("defecto")).toBool()
                                    ? QStringLiteral(" *")
                                    : QString());
        // The services are sorted by time here, so the mark before the hour follows the latest
        // one. A presence without services gets no mark.
        const bool manual = op.aviso_manual && !ss.isEmpty() && serv->valor(ss.last(), QStringLiteral("enviado")).toBool();
        QString hora = (manual ? QStringLiteral("* ") : QString()) + infpres_Hora(c.valor(QStringLiteral("inicio")));
        if (op.presencia)
            hora += QStringLiteral(" - ") + infpres_Hora(c.valor(QStringLiteral("fin")));
        infpres_Poner(b, QStringLiteral("inicio_fin"), hora);
        infpres_Mostrar(b, QStringLiteral("inicio_fin"), op.horaentrada);
        // Used without a null test because the label was put into this same band above; renaming
        // it there and not here would crash.
        if (!op.presencia)
            b.elemento(QStringLiteral("inicio_fin"))->alineacion = Qt::AlignCenter;
        infpres_Poner(b, QStringLiteral("presencia"), formato_hhmm(pres));
        infpres_Mostrar(b, QStringLiteral("presencia"), op.presencia);
        infpres_Poner(b, QStringLiteral("traslado"), formato_hhmm(tras));
        infpres_Mostrar(b, QStringLiteral("traslado"), op.ver_traslado);
        infpres_Poner(b, QStringLiteral("zona"), infpres_Texto(c.valor(QStringLiteral("nombrezonacli"))));
        QStringList cliLineas{(esCorte ? QStringLiteral("Corte") + QStringLiteral(": ") : QString())
                              + infpres_Texto(c.valor(QStringLiteral("nombrecliente")))};
        // `direccion` is empty when addresses were not asked for, and calling an empty function
        // would throw. The address becomes a second line under the client's name, so a row with
        // one has 0.5 + 2 * 4 + 0.5 = 9 mm instead of 5.
        if (op.direcc_cli && !esCorte && direccion) {
            const QString dir = direccion(cliente);
            if (!dir.isEmpty())
                cliLineas << dir;
        }
        // The band must fit its tallest column, so the height is the largest bottom among client,
        // notes and services. Two client lines end at 8.5 and three services at 12.5, which makes
        // a band of 13 mm.
        qreal alto = infpres_Lineas(b, QStringLiteral("cliente"), cliLineas);
        if (op.observaciones)
            alto = qMax(alto, infpres_Lineas(b, QStringLiteral("observaciones"),
                                             infpres_Texto(c.valor(QStringLiteral("observaciones"))).split(QLatin1Char('\n'))));
        else
            infpres_Mostrar(b, QStringLiteral("observaciones"), false);
        if (op.ver_servicios)
            alto = qMax(alto, infpres_Lineas(b, QStringLiteral("servicios"), servicios));
        else
            infpres_Mostrar(b, QStringLiteral("servicios"), false);
        // A row can carry the mark without being a cut row itself: the `corte` flag of an ordinary
        // presence is enough.
        if (op.cortes && (esCorte || c.valor(QStringLiteral("corte")).toBool()))
            infpres_Mostrar(b, QStringLiteral("imagen_corte"), true);
        // Has to come after the infpres_Lineas calls, because the extra lines they add are
        // coloured here too.
        if (esCorte)
            for (TElementoInforme& e : b.elementos)
                e.color = kInfpresColorCorte;
        b.alto = qMax<qreal>(5, alto + 0.5);
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pieOp = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_operario"), 7, QStringLiteral("operario"));
    pieOp.linea(QRectF(0, 0.5, ancho, 0));
    pieOp.etiqueta(QStringLiteral("total_operario"), QRectF(0, 1.5, 85, 5), {}, negrita);
    pieOp.etiqueta(QStringLiteral("pres_operario"), QRectF(90, 1.5, 25, 5), {}, negrita);
    pieOp.etiqueta(QStringLiteral("tras_operario"), QRectF(120, 1.5, 25, 5), {}, negrita);
    // In a summary this footer is the guard's only line, so it shows the bare name; in the full
    // listing it reads "Total", the name and a colon. The figures were added up by the detail
    // hook, which also counts rows that are not printed.
    pieOp.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        const QString nombre = infpres_Texto(c.valor(QStringLiteral("nombreoperario")));
        infpres_Poner(b, QStringLiteral("total_operario"), op.resumido ? nombre : QStringLiteral("Total ") + nombre + QStringLiteral(":"));
        infpres_Poner(b, QStringLiteral("pres_operario"), formato_hhmm(t->presOp));
        infpres_Mostrar(b, QStringLiteral("pres_operario"), op.presencia);
        infpres_Poner(b, QStringLiteral("tras_operario"), formato_hhmm(t->trasOp));
        infpres_Mostrar(b, QStringLiteral("tras_operario"), op.ver_traslado);
        return true;
    };
    d.bandas.append(pieOp);

    TBandaInforme pieDia = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_dia"), 8, QStringLiteral("dia"));
    pieDia.etiqueta(QStringLiteral("total_dia"), QRectF(0, 1.5, 85, 5), {}, FuenteInforme(10, true));
    pieDia.etiqueta(QStringLiteral("pres_dia"), QRectF(90, 1.5, 25, 5), {}, FuenteInforme(10, true));
    pieDia.etiqueta(QStringLiteral("tras_dia"), QRectF(120, 1.5, 25, 5), {}, FuenteInforme(10, true));
    // Journeys reach the listing total here, one day at a time, while presences are added row by
    // row in the detail hook. The total journeys in the summary band are right only if this footer
    // has run once for every day.
    pieDia.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        t->trasListado += t->trasDia;
        const QString dia = infpres_Dia(c.valor(QStringLiteral("dia")));
        infpres_Poner(b, QStringLiteral("total_dia"), op.resumido ? dia : QStringLiteral("Total ") + dia + QStringLiteral(":"));
        infpres_Poner(b, QStringLiteral("pres_dia"), formato_hhmm(t->presDia));
        infpres_Mostrar(b, QStringLiteral("pres_dia"), op.presencia);
        infpres_Poner(b, QStringLiteral("tras_dia"), formato_hhmm(t->trasDia));
        infpres_Mostrar(b, QStringLiteral("tras_dia"), op.ver_traslado);
        return true;
    };
    d.bandas.append(pieDia);

    TBandaInforme resumen = infpres_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 20);
    resumen.saltoPagina = op.salto_pagina;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("totales_listado"), QRectF(0, 2, 40, 5), QStringLiteral("Totales listado:"), FuenteInforme(10, true));
    resumen.etiqueta(QStringLiteral("cab_pres_listado"), QRectF(45, 2, 25, 5), QStringLiteral("Presencia"), negrita);
    resumen.etiqueta(QStringLiteral("cab_tras_listado"), QRectF(75, 2, 25, 5), QStringLiteral("Traslados"), negrita);
    resumen.etiqueta(QStringLiteral("cab_total_listado"), QRectF(105, 2, 25, 5), QStringLiteral("Total"), negrita);
    resumen.etiqueta(QStringLiteral("pres_listado"), QRectF(45, 7, 25, 5), {}, negrita);
    resumen.etiqueta(QStringLiteral("tras_listado"), QRectF(75, 7, 25, 5), {}, negrita);
    resumen.etiqueta(QStringLiteral("total_listado"), QRectF(105, 7, 25, 5), {}, negrita);
    infpres_Leyenda(resumen, 13, ancho);
    // The grand total is presences plus journeys, so it is hidden together with the journeys;
    // without them it would just repeat the presence figure.
    resumen.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda&) {
        for (const char* n : {"cab_pres_listado", "pres_listado"})
            infpres_Mostrar(b, QString::fromLatin1(n), op.presencia);
        for (const char* n : {"cab_tras_listado", "tras_listado", "cab_total_listado", "total_listado"})
            infpres_Mostrar(b, QString::fromLatin1(n), op.ver_traslado);
        infpres_Poner(b, QStringLiteral("pres_listado"), formato_hhmm(t->presListado));
        infpres_Poner(b, QStringLiteral("tras_listado"), formato_hhmm(t->trasListado));
        infpres_Poner(b, QStringLiteral("total_listado"), formato_hhmm(t->presListado + t->trasListado));
        infpres_Mostrar(b, QStringLiteral("leyenda_manual"), op.aviso_manual);
        return true;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- kinds 1 and 2

TDescripcionInforme Tqr_presencia_punto(std::shared_ptr<const TFilasTrabajo> p, std::shared_ptr<const TFilasTrabajo> s,
                                        const OpcionesInformePresencia& op)
{
    // One description serves both kinds. The outer group is the client; the inner one is the guard
    // in the kind by guard and the day in the other, and the column at 4 mm shows whichever of the
    // two is not the inner group.
    const bool porOperario = op.tipo == kListadoClienteOperario;
    TDescripcionInforme d;
    d.titulo = TituloTipoListadoPresencia(op.tipo);
    d.fechaImpresion = op.fechaImpresion;
    d.orientacion = op.observaciones ? QPageLayout::Landscape : QPageLayout::Portrait;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infpres_Datos(p);
    auto serv = std::make_shared<infpres_Servicios>(s);
    const QFont negrita = FuenteInforme(9, true);
    // The inner header and footer both take this field, and infpres_SqlInforme must sort by the
    // matching column right after the client, or the inner group would be broken into pieces.
    const QString campoInterior = porOperario ? QStringLiteral("operario") : QStringLiteral("dia");
    const bool verOperario = porOperario || op.operarios;   // kind 2 prints the day in that column
    struct Totales {
        double interior = 0, cliente = 0, listado = 0;
    };
    auto t = std::make_shared<Totales>();
    // Text of the inner group, used by its header and its footer so that both name it alike.
    // Captures its flag by value because the hooks copy it and keep it.
    auto valorInterior = [porOperario](const ContextoBanda& c) {
        return porOperario ? infpres_Texto(c.valor(QStringLiteral("nombreoperario"))) : infpres_Dia(c.valor(QStringLiteral("dia")));
    };

    TBandaInforme titulo = infpres_Titulo(d.titulo, op, ancho);
    infpres_ReiniciarEnPagina1(titulo, t);
    d.bandas.append(titulo);

    TBandaInforme cli = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_cliente"), 9, QStringLiteral("cliente"));
    cli.saltoPagina = op.salto_pagina;
    cli.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    cli.etiqueta(QStringLiteral("QRLabel_cliente"), QRectF(0, 2, 18, 6), QStringLiteral("Cliente:"), FuenteInforme(10, true));
    cli.etiqueta(QStringLiteral("nombrecliente"), QRectF(19, 2, 100, 6), {}, FuenteInforme(10, true));
    cli.etiqueta(QStringLiteral("QRLabel_zona"), QRectF(125, 2, 12, 6), QStringLiteral("Zona:"), FuenteInforme(10, true));
    cli.etiqueta(QStringLiteral("nombrezonacli"), QRectF(138, 2, 52, 6), {}, FuenteInforme(10, true));
    cli.antesImprimir = [t](TBandaInforme& b, const ContextoBanda& c) {
        t->cliente = 0;
        infpres_Poner(b, QStringLiteral("nombrecliente"), infpres_Texto(c.valor(QStringLiteral("nombrecliente"))));
        const QString zona = infpres_Texto(c.valor(QStringLiteral("nombrezonacli")));
        infpres_Poner(b, QStringLiteral("nombrezonacli"), zona);
        // Only the "Zona:" caption needs hiding for a client without a zone; the value beside it
        // is already an empty text.
        infpres_Mostrar(b, QStringLiteral("QRLabel_zona"), !zona.isEmpty());
        return true;
    };
    d.bandas.append(cli);

    const qreal xObs = 150;
    TBandaInforme inter = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_interior"), 12, campoInterior);
    inter.etiqueta(QStringLiteral("QRLabel_interior"), QRectF(4, 1, 20, 5), porOperario ? QStringLiteral("Operario:") : QStringLiteral("Día:"), negrita);
    inter.etiqueta(QStringLiteral("valor_interior"), QRectF(25, 1, 100, 5), {}, negrita);
    inter.etiqueta(QStringLiteral("cab_operario"), QRectF(4, 6.5, 55, 5), porOperario ? QStringLiteral("Día") : QStringLiteral("Operario"), negrita);
    inter.etiqueta(QStringLiteral("cab_inicio"), QRectF(60, 6.5, 25, 5), QStringLiteral("Inicio - Fin"), negrita);
    inter.etiqueta(QStringLiteral("cab_presencia"), QRectF(86, 6.5, 18, 5), QStringLiteral("Presencia"), negrita);
    inter.etiqueta(QStringLiteral("cab_servicios"), QRectF(107, 6.5, 42, 5), QStringLiteral("Servicios"), negrita);
    inter.etiqueta(QStringLiteral("cab_observaciones"), QRectF(xObs, 6.5, ancho - xObs, 5), QStringLiteral("Observaciones"), negrita);
    inter.linea(QRectF(4, 11.5, ancho - 4, 0));
    // Clears the inner sum even when the header itself is not printed, since in a summary the
    // inner footer goes on showing it.
    inter.antesImprimir = [t, op, verOperario, valorInterior](TBandaInforme& b, const ContextoBanda& c) {
        t->interior = 0;
        if (op.resumido)
            return false;
        infpres_Poner(b, QStringLiteral("valor_interior"), valorInterior(c));
        infpres_Mostrar(b, QStringLiteral("cab_operario"), verOperario);
        infpres_Mostrar(b, QStringLiteral("cab_inicio"), op.horaentrada);
        if (!op.presencia)
            infpres_Poner(b, QStringLiteral("cab_inicio"), QStringLiteral("Hora"));
        infpres_Mostrar(b, QStringLiteral("cab_presencia"), op.presencia);
        infpres_Mostrar(b, QStringLiteral("cab_servicios"), op.ver_servicios);
        infpres_Mostrar(b, QStringLiteral("cab_observaciones"), op.observaciones);
        return true;
    };
    d.bandas.append(inter);

    TBandaInforme det = infpres_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("operario"), QRectF(4, 0.5, 55, 4), {});
    det.etiqueta(QStringLiteral("inicio_fin"), QRectF(60, 0.5, 25, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(86, 0.5, 18, 4), {});
    det.etiqueta(QStringLiteral("servicios"), QRectF(107, 0.5, 42, 4), {});
    det.etiqueta(QStringLiteral("observaciones"), QRectF(xObs, 0.5, ancho - xObs, 4), {});
    // Adds each row to the three levels at once, so no footer has to pass its sum to the next. A
    // summary stops after the sums, before the service search, whose result it would not print.
    det.antesImprimir = [t, op, p, serv, porOperario, verOperario](TBandaInforme& b, const ContextoBanda& c) {
        const double pres = infpres_Real(c.valor(QStringLiteral("presencia")));
        t->interior += pres;
        t->cliente += pres;
        t->listado += pres;
        if (op.resumido)
            return false;
        // Looked up by start and day, and sorted by name, not by time as in kind 0.
        const QList<int> ss = serv->de(*p, c.fila, false, true);
        QStringList servicios;
        for (int i : ss)
            servicios << infpres_Texto(serv->valor(i, QStringLiteral("nombreservicio")));
        const bool manual = op.aviso_manual && !ss.isEmpty() && serv->valor(ss.first(), QStringLiteral("enviado")).toBool();
        infpres_Poner(b, QStringLiteral("operario"),
                      porOperario ? infpres_Dia(c.valor(QStringLiteral("dia"))) : infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        infpres_Mostrar(b, QStringLiteral("operario"), verOperario);
        QString hora = (manual ? QStringLiteral("* ") : QString()) + infpres_Hora(c.valor(QStringLiteral("inicio")));
        if (op.presencia)
            hora += QStringLiteral(" - ") + infpres_Hora(c.valor(QStringLiteral("fin")));
        infpres_Poner(b, QStringLiteral("inicio_fin"), hora);
        infpres_Mostrar(b, QStringLiteral("inicio_fin"), op.horaentrada);
        infpres_Poner(b, QStringLiteral("presencia"), formato_hhmm(pres));
        infpres_Mostrar(b, QStringLiteral("presencia"), op.presencia);
        // Bottom of a row with a single line, 0.5 + 4. It stands in for the columns without
        // wrapped text, so the band keeps its 5 mm when services and notes are both hidden.
        qreal alto = 4.5;
        if (op.ver_servicios)
            alto = qMax(alto, infpres_Lineas(b, QStringLiteral("servicios"), servicios));
        else
            infpres_Mostrar(b, QStringLiteral("servicios"), false);
        if (op.observaciones)
            alto = qMax(alto, infpres_Lineas(b, QStringLiteral("observaciones"),
                                             infpres_Texto(c.valor(QStringLiteral("observaciones"))).split(QLatin1Char('\n'))));
        else
            infpres_Mostrar(b, QStringLiteral("observaciones"), false);
        b.alto = qMax<qreal>(5, alto + 0.5);
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pieInt = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_interior"), 7, campoInterior);
    pieInt.etiqueta(QStringLiteral("total_interior"), QRectF(4, 1, 80, 5), {}, negrita);
    pieInt.etiqueta(QStringLiteral("pres_interior"), QRectF(86, 1, 18, 5), {}, negrita);
    // In a summary this is the line printed for each day or guard, so it shows the plain value;
    // otherwise it closes the rows above with "Total" and a colon.
    pieInt.antesImprimir = [t, op, valorInterior](TBandaInforme& b, const ContextoBanda& c) {
        const QString v = valorInterior(c);
        infpres_Poner(b, QStringLiteral("total_interior"), op.resumido ? v : QStringLiteral("Total ") + v + QStringLiteral(":"));
        infpres_Poner(b, QStringLiteral("pres_interior"), formato_hhmm(t->interior));
        infpres_Mostrar(b, QStringLiteral("pres_interior"), op.presencia);
        return true;
    };
    d.bandas.append(pieInt);

    TBandaInforme pieCli = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_cliente"), 8, QStringLiteral("cliente"));
    pieCli.linea(QRectF(0, 0.5, ancho, 0));
    pieCli.etiqueta(QStringLiteral("total_cliente"), QRectF(0, 1.5, 84, 5), {}, FuenteInforme(10, true));
    pieCli.etiqueta(QStringLiteral("pres_cliente"), QRectF(86, 1.5, 18, 5), {}, FuenteInforme(10, true));
    pieCli.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        infpres_Poner(b, QStringLiteral("total_cliente"),
                      QStringLiteral("Total ") + infpres_Texto(c.valor(QStringLiteral("nombrecliente"))) + QStringLiteral(":"));
        infpres_Poner(b, QStringLiteral("pres_cliente"), formato_hhmm(t->cliente));
        infpres_Mostrar(b, QStringLiteral("pres_cliente"), op.presencia);
        return true;
    };
    d.bandas.append(pieCli);

    TBandaInforme resumen = infpres_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 14);
    resumen.saltoPagina = op.salto_pagina;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("QRLabel_total_listado"), QRectF(0, 2, 60, 5), QStringLiteral("Total presencia listado:"),
                     FuenteInforme(10, true));
    resumen.etiqueta(QStringLiteral("pres_listado"), QRectF(86, 2, 18, 5), {}, FuenteInforme(10, true));
    infpres_Leyenda(resumen, 8, ancho);
    // The presence total and its caption disappear together when presences are not wanted, which
    // can leave this band with just the line and the legend.
    resumen.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda&) {
        infpres_Mostrar(b, QStringLiteral("QRLabel_total_listado"), op.presencia);
        infpres_Mostrar(b, QStringLiteral("pres_listado"), op.presencia);
        infpres_Poner(b, QStringLiteral("pres_listado"), formato_hhmm(t->listado));
        infpres_Mostrar(b, QStringLiteral("leyenda_manual"), op.aviso_manual);
        return true;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- kind 4

TDescripcionInforme Tqr_presencia_alarma(std::shared_ptr<const TFilasTrabajo> p, const OpcionesInformePresencia& op)
{
    // Counts alarms instead of time, and does not look at the summary option: every row the query
    // selects is printed.
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Alarmas control de presencia x Dia y Operario");
    d.fechaImpresion = op.fechaImpresion;
    d.orientacion = QPageLayout::Landscape;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infpres_Datos(p);
    const QFont negrita = FuenteInforme(9, true);
    struct Cuentas {
        int operario = 0, dia = 0, listado = 0;
    };
    // Three levels that are fed one from the other: the detail adds to the guard, the guard's
    // footer to the day and the day's footer to the listing. Guards with 2 and 3 alarms give a day
    // of 5.
    auto n = std::make_shared<Cuentas>();
    auto alarmas = [](int k) { return QString::number(k) + QStringLiteral(" alarmas."); };

    TBandaInforme titulo = infpres_Titulo(d.titulo, op, ancho);
    infpres_ReiniciarEnPagina1(titulo, n);
    d.bandas.append(titulo);

    TBandaInforme dia = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_dia"), 9, QStringLiteral("dia"));
    dia.saltoPagina = op.salto_pagina;
    dia.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    dia.etiqueta(QStringLiteral("QRLabel_fecha"), QRectF(0, 2, 16, 6), QStringLiteral("Fecha:"), FuenteInforme(10, true));
    dia.etiqueta(QStringLiteral("dia"), QRectF(17, 2, 60, 6), {}, FuenteInforme(10, true));
    dia.antesImprimir = [n](TBandaInforme& b, const ContextoBanda& c) {
        n->dia = 0;
        infpres_Poner(b, QStringLiteral("dia"), infpres_Dia(c.valor(QStringLiteral("dia"))));
        return true;
    };
    d.bandas.append(dia);

    TBandaInforme oper = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_operario"), 12, QStringLiteral("operario"));
    oper.etiqueta(QStringLiteral("nombreoperario"), QRectF(4, 1, 120, 5), {}, negrita);
    oper.etiqueta(QStringLiteral("cab_entrada"), QRectF(0, 6.5, 28, 5), QStringLiteral("Entrada-Salida"), negrita);
    oper.etiqueta(QStringLiteral("cab_presencia"), QRectF(29, 6.5, 18, 5), QStringLiteral("Presencia"), negrita);
    oper.etiqueta(QStringLiteral("cab_cliente"), QRectF(48, 6.5, 70, 5), QStringLiteral("Cliente"), negrita);
    oper.etiqueta(QStringLiteral("cab_traslado"), QRectF(119, 6.5, 18, 5), QStringLiteral("Traslado"), negrita);
    oper.etiqueta(QStringLiteral("cab_alarmas"), QRectF(138, 6.5, 100, 5), QStringLiteral("Alarmas"), negrita);
    oper.etiqueta(QStringLiteral("cab_zona"), QRectF(240, 6.5, ancho - 240, 5), QStringLiteral("Zona"), negrita);
    oper.linea(QRectF(0, 11.5, ancho, 0));
    oper.antesImprimir = [n](TBandaInforme& b, const ContextoBanda& c) {
        n->operario = 0;
        infpres_Poner(b, QStringLiteral("nombreoperario"), infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        return true;
    };
    d.bandas.append(oper);

    TBandaInforme det = infpres_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("inicio_fin"), QRectF(0, 0.5, 28, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(29, 0.5, 18, 4), {});
    det.etiqueta(QStringLiteral("cliente"), QRectF(48, 0.5, 70, 4), {});
    det.etiqueta(QStringLiteral("traslado"), QRectF(119, 0.5, 18, 4), {});
    det.etiqueta(QStringLiteral("alarmas"), QRectF(138, 0.5, 100, 4), {});
    det.etiqueta(QStringLiteral("zona"), QRectF(240, 0.5, ancho - 240, 4), {});
    det.antesImprimir = [n, op](TBandaInforme& b, const ContextoBanda& c) {
        QStringList textos;
        // The code picks one text at most, and the journey alarm below is tested apart from it, so
        // a row can have none, one or two. Any other code adds no text.
        const int alarma = c.valor(QStringLiteral("alarma")).toInt();
        if (alarma == 1)
            textos << QStringLiteral("Sin presencia en el cliente");
        else if (alarma == 2)
            textos << QStringLiteral("Exceso del número de horas máximo");
        // Stored as a real number, so it is rounded before the comparison instead of being
        // compared exactly with 1.
        if (qRound(infpres_Real(c.valor(QStringLiteral("alarmatraslado")))) == 1)
            textos << QStringLiteral("Excede el tiempo de traslado establecido (%1)")
                          .arg(formato_hhmm(infpres_Real(c.valor(QStringLiteral("trasladoesperado")))));
        // Counts texts, not rows: a presence with too many hours and a late journey adds 2 to the
        // guard's total.
        n->operario += int(textos.size());
        const bool manual = op.aviso_manual && c.valor(QStringLiteral("enviado")).toBool();
        const QString marca = manual ? QStringLiteral("*") : QString();
        infpres_Poner(b, QStringLiteral("inicio_fin"), marca + infpres_Hora(c.valor(QStringLiteral("inicio"))) + QStringLiteral(" - ")
                                                           + infpres_Hora(c.valor(QStringLiteral("fin"))) + marca);
        infpres_Poner(b, QStringLiteral("presencia"), formato_hhmm(infpres_Real(c.valor(QStringLiteral("presencia")))));
        infpres_Poner(b, QStringLiteral("cliente"), infpres_Texto(c.valor(QStringLiteral("nombrecliente"))));
        const QVariant tras = c.valor(QStringLiteral("traslado"));
        // A presence without a journey value shows a literal zero here, so the column does not
        // stay blank.
        infpres_Poner(b, QStringLiteral("traslado"), tras.isNull() ? QStringLiteral("0h 0m") : formato_hhmm(tras.toDouble()));
        infpres_Poner(b, QStringLiteral("zona"), infpres_Texto(c.valor(QStringLiteral("nombrezonacli"))));
        // The alarms are the only column with more than one line, so they alone decide the height:
        // two alarms give 8.5 + 0.5 = 9 mm, and none keeps the 5 mm.
        b.alto = qMax<qreal>(5, infpres_Lineas(b, QStringLiteral("alarmas"), textos) + 0.5);
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pieOp = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_operario"), 7, QStringLiteral("operario"));
    pieOp.linea(QRectF(0, 0.5, ancho, 0));
    pieOp.etiqueta(QStringLiteral("QRLabel_total_op"), QRectF(0, 1.5, 35, 5), QStringLiteral("Total operario:"), negrita);
    pieOp.etiqueta(QStringLiteral("cuenta_operario"), QRectF(36, 1.5, 40, 5), {}, negrita);
    // Passes the guard's count up to the day. It must run once for each guard and before the day's
    // footer, or the day would be printed short; the guard's header then sets the count back to 0.
    pieOp.antesImprimir = [n, alarmas](TBandaInforme& b, const ContextoBanda&) {
        infpres_Poner(b, QStringLiteral("cuenta_operario"), alarmas(n->operario));
        n->dia += n->operario;
        return true;
    };
    d.bandas.append(pieOp);

    TBandaInforme pieDia = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_dia"), 8, QStringLiteral("dia"));
    pieDia.etiqueta(QStringLiteral("total_dia"), QRectF(0, 1.5, 60, 5), {}, FuenteInforme(10, true));
    pieDia.etiqueta(QStringLiteral("cuenta_dia"), QRectF(61, 1.5, 40, 5), {}, FuenteInforme(10, true));
    // Shows the day's count, already complete through the guard footers, and adds it to the
    // listing total that the summary band prints.
    pieDia.antesImprimir = [n, alarmas](TBandaInforme& b, const ContextoBanda& c) {
        infpres_Poner(b, QStringLiteral("total_dia"),
                      QStringLiteral("Total día") + QStringLiteral(" ") + infpres_Dia(c.valor(QStringLiteral("dia"))) + QStringLiteral(":"));
        infpres_Poner(b, QStringLiteral("cuenta_dia"), alarmas(n->dia));
        n->listado += n->dia;
        return true;
    };
    d.bandas.append(pieDia);

    TBandaInforme resumen = infpres_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 14);
    resumen.saltoPagina = op.salto_pagina;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("QRLabel_total_listado"), QRectF(0, 2, 35, 5), QStringLiteral("Total listado:"), FuenteInforme(10, true));
    resumen.etiqueta(QStringLiteral("cuenta_listado"), QRectF(36, 2, 40, 5), {}, FuenteInforme(10, true));
    infpres_Leyenda(resumen, 8, ancho);
    resumen.antesImprimir = [n, op, alarmas](TBandaInforme& b, const ContextoBanda&) {
        infpres_Poner(b, QStringLiteral("cuenta_listado"), alarmas(n->listado));
        infpres_Mostrar(b, QStringLiteral("leyenda_manual"), op.aviso_manual);
        return true;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- kind 5

TDescripcionInforme Tqr_alarma_traslado_operario(std::shared_ptr<const TFilasTrabajo> p, const OpcionesInformePresencia& op,
                                                 OrigenTrasladoPresencia origen)
{
    // Sets no orientation, so the description keeps its default one; the columns are laid out by
    // hand up to 190 mm.
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Traslados excedidos por operario");
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infpres_Datos(p);
    const QFont negrita = FuenteInforme(9, true);
    struct Sumas {
        double operario = 0, listado = 0;
    };
    auto t = std::make_shared<Sumas>();
    // Gives a place one or two lines: the name, and below it the zone in brackets if there is one.
    // Origin and destination both go through it, so they wrap in the same way.
    auto lugar = [](const QString& nombre, const QString& zona) {
        QStringList l{nombre};
        if (!zona.isEmpty())
            l << QStringLiteral("(") + QStringLiteral("Zona") + QStringLiteral(": ") + zona + QStringLiteral(")");
        return l;
    };

    TBandaInforme titulo = infpres_Titulo(d.titulo, op, ancho);
    // In a summary the guard headers are not printed, so the column heads move into the title
    // band, which needs 7 mm more to hold them at y = 23. The height must be set here because
    // infpres_Titulo fixes it at 22.
    titulo.alto = op.resumido ? 29 : 22;
    titulo.etiqueta(QStringLiteral("cab_operario_res"), QRectF(0, 23, 100, 5), QStringLiteral("Operario"), negrita).visible = op.resumido;
    titulo.etiqueta(QStringLiteral("cab_desviacion_res"), QRectF(120, 23, 40, 5), QStringLiteral("Total desviación"), negrita).visible =
        op.resumido;
    infpres_ReiniciarEnPagina1(titulo, t);
    d.bandas.append(titulo);

    TBandaInforme oper = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_operario"), 14, QStringLiteral("operario"));
    oper.saltoPagina = op.salto_pagina;
    oper.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    oper.etiqueta(QStringLiteral("QRLabel_operario"), QRectF(0, 2, 22, 5), QStringLiteral("Operario:"), FuenteInforme(10, true));
    oper.etiqueta(QStringLiteral("nombreoperario"), QRectF(23, 2, 120, 5), {}, FuenteInforme(10, true));
    oper.etiqueta(QStringLiteral("cab_dia"), QRectF(0, 8, 36, 5), QStringLiteral("Día"), negrita);
    oper.etiqueta(QStringLiteral("cab_origen"), QRectF(37, 8, 45, 5), QStringLiteral("Origen"), negrita);
    oper.etiqueta(QStringLiteral("cab_destino"), QRectF(83, 8, 45, 5), QStringLiteral("Destino"), negrita);
    oper.etiqueta(QStringLiteral("cab_traslado"), QRectF(129, 8, 19, 5), QStringLiteral("Traslado"), negrita);
    oper.etiqueta(QStringLiteral("cab_esperado"), QRectF(149, 8, 19, 5), QStringLiteral("Esperado"), negrita);
    oper.etiqueta(QStringLiteral("cab_desviacion"), QRectF(169, 8, 21, 5), QStringLiteral("Desviación"), negrita);
    oper.linea(QRectF(0, 13.5, ancho, 0));
    // Sets the guard's sum to zero before deciding whether to print, because the footer shows it
    // in both modes.
    oper.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        t->operario = 0;
        if (op.resumido)
            return false;
        infpres_Poner(b, QStringLiteral("nombreoperario"), infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        return true;
    };
    d.bandas.append(oper);

    TBandaInforme det = infpres_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("fechahora"), QRectF(0, 0.5, 36, 4), {});
    det.etiqueta(QStringLiteral("origen"), QRectF(37, 0.5, 45, 4), {});
    det.etiqueta(QStringLiteral("destino"), QRectF(83, 0.5, 45, 4), {});
    det.etiqueta(QStringLiteral("traslado"), QRectF(129, 0.5, 19, 4), {});
    det.etiqueta(QStringLiteral("esperado"), QRectF(149, 0.5, 19, 4), {});
    det.etiqueta(QStringLiteral("desviacion"), QRectF(169, 0.5, 21, 4), {});
    det.antesImprimir = [t, op, lugar, origen](TBandaInforme& b, const ContextoBanda& c) {
        const double tras = infpres_Real(c.valor(QStringLiteral("traslado")));
        const double esperado = infpres_Real(c.valor(QStringLiteral("trasladoesperado")));
        // The deviation is the real journey less the expected one, with null taken as zero: 45
        // against 30 adds 15 to the guard and to the listing. It is done before the summary check
        // so that both modes give the same totals.
        t->operario += tras - esperado;
        t->listado += tras - esperado;
        if (op.resumido)
            return false;
        const QDateTime fh = c.valor(QStringLiteral("fechahora")).toDateTime();
        infpres_Poner(b, QStringLiteral("fechahora"), fh.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ")
                                                          + NombreDiaCorto(fh.date().dayOfWeek()) + QLatin1Char(' ')
                                                          + fh.toString(QStringLiteral("HH:mm")));
        // The origin is the presence's own previous client, whatever row printed before.
        QString nombreOrigen, zonaOrigen;
        // Without a lookup function both texts stay empty and the origin column is blank. Since a
        // summary returns before this call, LeerInformePresencia does not look up clients for it.
        if (origen)
            origen(c.valor(QStringLiteral("cliente_ant")).toInt(), nombreOrigen, zonaOrigen);
        qreal alto = infpres_Lineas(b, QStringLiteral("origen"), lugar(nombreOrigen, zonaOrigen));
        alto = qMax(alto, infpres_Lineas(b, QStringLiteral("destino"), lugar(infpres_Texto(c.valor(QStringLiteral("nombrecliente"))),
                                                                             infpres_Texto(c.valor(QStringLiteral("nombrezonacli"))))));
        infpres_Poner(b, QStringLiteral("traslado"), formato_hhmm(tras));
        infpres_Poner(b, QStringLiteral("esperado"), formato_hhmm(esperado));
        infpres_Poner(b, QStringLiteral("desviacion"), formato_hhmm(tras - esperado));
        b.alto = qMax<qreal>(5, alto + 0.5);
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pieOp = infpres_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_operario"), 7, QStringLiteral("operario"));
    pieOp.etiqueta(QStringLiteral("nombre_pie"), QRectF(0, 1, 100, 5), {}, negrita);
    pieOp.etiqueta(QStringLiteral("QRLabel_total_op"), QRectF(100, 1, 70, 5), QStringLiteral("Total desviación del operario"), negrita);
    pieOp.etiqueta(QStringLiteral("suma_operario"), QRectF(170, 1, 20, 5), {}, negrita);
    pieOp.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        infpres_Poner(b, QStringLiteral("nombre_pie"), infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        infpres_Mostrar(b, QStringLiteral("QRLabel_total_op"), !op.resumido);
        // In a summary the sum moves to 120 mm, under the "Total desviación" head of the title
        // band; in the full listing it stays at 170, after its caption. The pointer is used
        // without a test because the label is created in this same band.
        TElementoInforme* suma = b.elemento(QStringLiteral("suma_operario"));
        suma->texto = formato_hhmm(t->operario);
        if (op.resumido)
            suma->rect.moveLeft(120);
        return true;
    };
    d.bandas.append(pieOp);

    TBandaInforme resumen = infpres_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 9);
    resumen.saltoPagina = op.salto_pagina;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("QRLabel_total_listado"), QRectF(100, 2, 70, 5), QStringLiteral("Total desviación listado:"),
                     FuenteInforme(10, true));
    resumen.etiqueta(QStringLiteral("suma_listado"), QRectF(170, 2, 20, 5), {}, FuenteInforme(10, true));
    resumen.antesImprimir = [t](TBandaInforme& b, const ContextoBanda&) {
        infpres_Poner(b, QStringLiteral("suma_listado"), formato_hhmm(t->listado));
        return true;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- kind 6

TDescripcionInforme Tqr_informe_operarios_pre(std::shared_ptr<const TFilasTrabajo> p, std::shared_ptr<const TFilasTrabajo> s,
                                              const OpcionesInformePresencia& op)
{
    // Work done by each guard, day by day. Unlike the other reports it has no summary band, so
    // nothing is added up beyond the guard.
    TDescripcionInforme d;
    d.titulo = TituloTipoListadoPresencia(kListadoTrabajoRealizado);
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infpres_Datos(p);
    auto serv = std::make_shared<infpres_Servicios>(s);
    const QFont negrita = FuenteInforme(9, true);
    struct Sumas {
        bool traslado = false;   // journeys count for the guard of the group
        double presDia = 0, trasDia = 0, presOp = 0, trasOp = 0;
    };
    // Besides the sums it holds the guard's own rule for journeys, set by the header and read by
    // the detail and both footers.
    auto t = std::make_shared<Sumas>();
    // Reads the flag through the shared pointer at the moment of printing, so one function follows
    // whichever guard is current. With 8 of presence and 1 of journey the total is 9 when journeys
    // count for the guard, and 8 otherwise.
    auto total = [t](double pres, double tras) { return t->traslado ? pres + tras : pres; };

    // No reset on page 1 is needed here: the guard header clears the whole struct before the first
    // row is added.
    d.bandas.append(infpres_Titulo(d.titulo, op, ancho));

    // The extra 6 mm in a summary make room for the column heads at y = 8, which the day headers
    // carry in the full listing.
    TBandaInforme oper = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_operario"), op.resumido ? 14 : 8,
                                       QStringLiteral("operario"));
    oper.saltoPagina = op.salto_pagina;
    oper.linea(QRectF(0, 0.5, ancho, 0), 0.4);
    oper.etiqueta(QStringLiteral("nombreoperario"), QRectF(0, 2, 150, 5), {}, FuenteInforme(10, true));
    // The positions 60, 85 and 110 are repeated in the footer hook, which moves the day figures
    // under these heads in a summary; both places have to change together.
    for (auto [nombre, x, texto] : {std::tuple{"cab_fecha_res", 4.0, "Fecha"}, std::tuple{"cab_presencia_res", 60.0, "Presencia"},
                                    std::tuple{"cab_traslado_res", 85.0, "Traslado"}, std::tuple{"cab_total_res", 110.0, "Total"}})
        oper.etiqueta(QString::fromLatin1(nombre), QRectF(x, 8, 24, 5), QString::fromLatin1(texto), negrita).visible = op.resumido;
    oper.antesImprimir = [t](TBandaInforme& b, const ContextoBanda& c) {
        *t = Sumas{};
        // Must follow the clearing of the struct, which would set it back to false. It is taken
        // from the row the header is printed with, so the rows of one guard are expected to agree
        // on it.
        t->traslado = c.valor(QStringLiteral("considerartraslado")).toBool();
        infpres_Poner(b, QStringLiteral("nombreoperario"), infpres_Texto(c.valor(QStringLiteral("nombreoperario"))));
        return true;
    };
    d.bandas.append(oper);

    TBandaInforme dia = infpres_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_dia"), 12, QStringLiteral("dia"));
    dia.etiqueta(QStringLiteral("dia"), QRectF(4, 1, 60, 5), {}, negrita);
    dia.etiqueta(QStringLiteral("cab_inicio"), QRectF(4, 6.5, 12, 5), QStringLiteral("Inicio"), negrita);
    dia.etiqueta(QStringLiteral("cab_fin"), QRectF(17, 6.5, 12, 5), QStringLiteral("Fin"), negrita);
    dia.etiqueta(QStringLiteral("cab_cliente"), QRectF(30, 6.5, 55, 5), QStringLiteral("Cliente"), negrita);
    dia.etiqueta(QStringLiteral("cab_presencia"), QRectF(86, 6.5, 18, 5), QStringLiteral("Presencia"), negrita);
    dia.etiqueta(QStringLiteral("cab_traslado"), QRectF(105, 6.5, 18, 5), QStringLiteral("Traslado"), negrita);
    dia.etiqueta(QStringLiteral("cab_servicios"), QRectF(124, 6.5, 46, 5), QStringLiteral("Servicios realizados"), negrita);
    dia.etiqueta(QStringLiteral("cab_total"), QRectF(171, 6.5, 19, 5), QStringLiteral("Total"), negrita);
    dia.linea(QRectF(4, 11.5, ancho - 4, 0));
    // Only the day's part is cleared; the guard's sums run on over the days until the next guard
    // header.
    dia.antesImprimir = [t, op](TBandaInforme& b, const ContextoBanda& c) {
        t->presDia = t->trasDia = 0;
        if (op.resumido)
            return false;
        infpres_Poner(b, QStringLiteral("dia"), infpres_Dia(c.valor(QStringLiteral("dia"))));
        return true;
    };
    d.bandas.append(dia);

    TBandaInforme det = infpres_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("inicio"), QRectF(4, 0.5, 12, 4), {});
    det.etiqueta(QStringLiteral("fin"), QRectF(17, 0.5, 12, 4), {});
    det.etiqueta(QStringLiteral("cliente"), QRectF(30, 0.5, 55, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(86, 0.5, 18, 4), {});
    det.etiqueta(QStringLiteral("traslado"), QRectF(105, 0.5, 18, 4), {});
    det.etiqueta(QStringLiteral("servicios"), QRectF(124, 0.5, 46, 4), {});
    det.etiqueta(QStringLiteral("total"), QRectF(171, 0.5, 19, 4), {});
    // The journey is always shown and always summed in its own column; the guard's flag only
    // decides whether it also enters the total at the right.
    det.antesImprimir = [t, op, p, serv, total](TBandaInforme& b, const ContextoBanda& c) {
        const double pres = infpres_Real(c.valor(QStringLiteral("presencia")));
        const double tras = infpres_Real(c.valor(QStringLiteral("traslado")));
        t->presDia += pres;
        t->trasDia += tras;
        t->presOp += pres;
        t->trasOp += tras;
        if (op.resumido)
            return false;
        QStringList servicios;
        // The full match, so a service is listed only when reader, point and order agree too. This
        // keeps apart two presences of one guard at one client with the same time.
        for (int i : serv->de(*p, c.fila, true, false))
            servicios << infpres_Texto(serv->valor(i, QStringLiteral("nombreservicio")));
        infpres_Poner(b, QStringLiteral("inicio"), infpres_Hora(c.valor(QStringLiteral("inicio"))));
        infpres_Poner(b, QStringLiteral("fin"), infpres_Hora(c.valor(QStringLiteral("fin"))));
        infpres_Poner(b, QStringLiteral("cliente"), infpres_Texto(c.valor(QStringLiteral("nombrecliente"))));
        infpres_Poner(b, QStringLiteral("presencia"), formato_hhmm(pres));
        infpres_Poner(b, QStringLiteral("traslado"), formato_hhmm(tras));
        infpres_Poner(b, QStringLiteral("total"), formato_hhmm(total(pres, tras)));
        b.alto = qMax<qreal>(5, infpres_Lineas(b, QStringLiteral("servicios"), servicios) + 0.5);
        return true;
    };
    d.bandas.append(det);

    // Builds the day's and the guard's footer, which differ in the line above, the sums they read
    // and the caption. The outer function may capture by reference since it is called right below,
    // but the hook inside must copy what it uses, because it runs long after this function has
    // returned.
    auto pie = [&](const QString& nombre, const QString& grupo, bool esDia) {
        TBandaInforme b = infpres_Banda(TipoBanda::PieGrupo, nombre, 7, grupo);
        if (!esDia)
            b.linea(QRectF(0, 0.5, ancho, 0));
        b.etiqueta(QStringLiteral("texto"), QRectF(4, 1.5, 80, 5), {}, negrita);
        b.etiqueta(QStringLiteral("presencia"), QRectF(86, 1.5, 18, 5), {}, negrita);
        b.etiqueta(QStringLiteral("traslado"), QRectF(105, 1.5, 18, 5), {}, negrita);
        b.etiqueta(QStringLiteral("total"), QRectF(171, 1.5, 19, 5), {}, negrita);
        // Its band parameter hides the outer variable of the same name, so the changes go to the
        // band being printed and not to the template.
        b.antesImprimir = [t, op, esDia, total](TBandaInforme& b, const ContextoBanda& c) {
            const double pres = esDia ? t->presDia : t->presOp;
            const double tras = esDia ? t->trasDia : t->trasOp;
            const QString valor =
                esDia ? infpres_Dia(c.valor(QStringLiteral("dia"))) : infpres_Texto(c.valor(QStringLiteral("nombreoperario")));
            infpres_Poner(b, QStringLiteral("texto"),
                          esDia && op.resumido ? valor : QStringLiteral("Total ") + valor + QStringLiteral(":"));
            infpres_Poner(b, QStringLiteral("presencia"), formato_hhmm(pres));
            infpres_Poner(b, QStringLiteral("traslado"), formato_hhmm(tras));
            infpres_Poner(b, QStringLiteral("total"), formato_hhmm(total(pres, tras)));
            if (esDia && op.resumido) {
                // One line per day under the guard's heads.
                b.elemento(QStringLiteral("presencia"))->rect.moveLeft(60);
                b.elemento(QStringLiteral("traslado"))->rect.moveLeft(85);
                b.elemento(QStringLiteral("total"))->rect.moveLeft(110);
            }
            return true;
        };
        return b;
    };
    d.bandas.append(pie(QStringLiteral("pie_dia"), QStringLiteral("dia"), true));
    d.bandas.append(pie(QStringLiteral("pie_operario"), QStringLiteral("operario"), false));
    return d;
}

// ---------------------------------------------------------------- the report object

namespace {

// Rows must come sorted in the order of the report's group bands, outer group first, or a group
// would open more than once and its totals be split. "collate nocase" keeps names that differ only
// in case of A to Z together. An empty text means the kind has no printed report; both the reader
// and the constructor test for it.
QString infpres_SqlInforme(int tipo)
{
    switch (tipo) {
    case kListadoDiaOperario:
        return QStringLiteral("select *\nfrom pres_pun\norder by dia, nombreoperario collate nocase, fechahora");
    case kListadoClienteFecha:
        return QStringLiteral("select *\nfrom pres_pun\norder by nombrecliente collate nocase, dia, fechahora, nombreoperario collate nocase");
    case kListadoClienteOperario:
        return QStringLiteral("select * from pres_pun order by nombrecliente collate nocase, nombreoperario collate nocase, dia, fechahora");
    case kListadoAlarmas:
        return QStringLiteral("select *\nfrom pres_pun\nwhere (alarma > 0) or (alarmatraslado > 0)\norder by dia, operario, fechahora");
    case kListadoTraslados:
        return QStringLiteral("select *\nfrom pres_pun\nwhere alarmatraslado > 0\norder by nombreoperario collate nocase, dia, fechahora");
    case kListadoTrabajoRealizado:
        return QStringLiteral("select *\nfrom pres_pun\norder by nombreoperario collate nocase, dia, fechahora, cliente");
    default:
        return {};
    }
}

}  // namespace

LecturaInformePresencia LeerInformePresencia(const OpcionesInformePresencia& op, QSqlDatabase trabajo, QSqlDatabase principal,
                                             const AvanceHilo& avance)
{
    // An unknown kind, or one that exists only as an export, stops here with an exception before
    // anything is read.
    const QString sql = infpres_SqlInforme(op.tipo);
    if (sql.isEmpty())
        throw ErrorBaseDatos(QStringLiteral("Tipo de listado sin informe: %1").arg(op.tipo));
    LecturaInformePresencia l;
    // Two steps for the work tables, one for each client looked up.
    int hechos = 0, total = 2;
    // Counts one step and reports it; an empty `avance` means nobody is listening. The larger of
    // the two numbers is sent as the total, so the progress cannot pass 100 %. It is called
    // outside the try blocks below, so a cancellation ends the read and is not turned into a
    // notice.
    const auto paso = [&] {
        ++hechos;
        if (avance && !avance(hechos, qMax(total, hechos)))
            throw LecturaCancelada();
    };
    l.presencias->cargar(trabajo, QStringLiteral("pres_pun"), sql);
    // The alarm and journey reports print no services, so for them the table is not read and
    // l.servicios keeps no rows.
    const bool conServicios = op.tipo != kListadoAlarmas && op.tipo != kListadoTraslados;
    QList<int> buscar;
    // Only what the report prints asks the clients table: a summary prints
    // no address and no origin.
    if (op.tipo == kListadoDiaOperario && op.direcc_cli && !op.resumido) {
        for (int i = 0; i < l.presencias->filas(); ++i) {
            const int cliente = l.presencias->valor(i, QStringLiteral("cliente")).toInt();
            if (cliente != kInfpresClienteCorte && !buscar.contains(cliente))
                buscar << cliente;
        }
    } else if (op.tipo == kListadoTraslados) {
        // Names of the previous clients: those of the analysis first, the
        // clients table for a client without presences in it.
        QSqlQuery q = Ejecutar(trabajo, QStringLiteral("select cliente, nombrecliente, nombrezonacli from pres_pun"));
        // Takes names from the whole of pres_pun, not just from the rows printed, so most previous
        // clients are likely to need no further query. When a client appears in several rows the
        // last one read wins.
        while (Siguiente(q))
            l.origenes->insert(q.value(0).toInt(), {infpres_Texto(q.value(1)), infpres_Texto(q.value(2))});
        if (!op.resumido)
            for (int i = 0; i < l.presencias->filas(); ++i) {
                // Zero or less stands for no previous client and is not looked up. Each remaining
                // code is listed once, whatever number of journeys start from it, so the clients
                // table gets one query per client.
                const int cliente = l.presencias->valor(i, QStringLiteral("cliente_ant")).toInt();
                if (cliente > 0 && !l.origenes->contains(cliente) && !buscar.contains(cliente))
                    buscar << cliente;
            }
    }
    // Added before the first step is reported, so the progress does not jump back. Three clients
    // to look up give a total of 5, told as 1 of 5 up to 5 of 5.
    total += int(buscar.size());
    paso();
    if (conServicios)
        l.servicios->cargar(trabajo, QStringLiteral("pres_servicios"), QStringLiteral("select * from pres_servicios"));
    // Reported even when the services were not read, because the total has counted this step.
    paso();
    // The main database is used only in this loop; a listing with no clients to look up runs
    // entirely on the work database.
    for (int cliente : buscar) {
        if (op.tipo == kListadoDiaOperario) {
            QString r;
            try {
                QSqlQuery q = Ejecutar(principal, QStringLiteral("select address, city\nfrom clients\nwhere code = ?"), {cliente});
                if (Siguiente(q)) {
                    const QString dir = TextoBD(q.value(0)), ciudad = TextoBD(q.value(1));
                    // "Calle Mayor 3" in "Madrid" gives "(Calle Mayor 3 - Madrid)", and without a
                    // city "(Calle Mayor 3)". With no street the result stays empty, even if there
                    // is a city, and the report then prints no second line.
                    if (!dir.isEmpty())
                        r = QStringLiteral("(") + dir + (ciudad.isEmpty() ? QString() : QStringLiteral(" - ") + ciudad) + QStringLiteral(")");
                }
            } catch (const ErrorBaseDatos& e) {
                // A failed lookup costs one address, not the listing: the message is kept and the
                // loop goes on. It is stored instead of shown, and the report object raises it
                // later.
                l.avisos << QStringLiteral("Error en Tqr_presencia:\r") + e.texto();
            }
            // Entered even when empty, after an error or for a client that was not found; the
            // report reads it as no address.
            l.direcciones->insert(cliente, r);
        } else {
            QString nombre, zona;
            try {
                // The left join keeps a client without a zone, whose zone name then comes back as
                // null.
                QSqlQuery c = Ejecutar(principal, QStringLiteral("select c.name, z.name\nfrom clients c\nleft join zones z on c.zone = z.code\n"
                                                                 "where c.code = ?"),
                                       {cliente});
                if (Siguiente(c)) {
                    nombre = TextoBD(c.value(0));
                    zona = TextoBD(c.value(1));
                }
            } catch (const ErrorBaseDatos& e) {
                l.avisos << QStringLiteral("Error en Tqr_alarma_traslado_operario:\r") + e.texto();
            }
            l.origenes->insert(cliente, {nombre, zona});
        }
        paso();
    }
    return l;
}

// Reads and builds in a single call, without progress and with no way to cancel. To read apart
// from the building, call LeerInformePresencia and pass its result to the other constructor.
TInformePresencia::TInformePresencia(const OpcionesInformePresencia& op, QSqlDatabase trabajo, QSqlDatabase principal)
    : TInformePresencia(op, LeerInformePresencia(op, trabajo, principal))
{
}

TInformePresencia::TInformePresencia(const OpcionesInformePresencia& op, const LecturaInformePresencia& l)
    : presencias_(l.presencias), servicios_(l.servicios)
{
    // Checked again because this constructor can be given a reading together with other options
    // than those it was made with.
    if (infpres_SqlInforme(op.tipo).isEmpty())
        throw ErrorBaseDatos(QStringLiteral("Tipo de listado sin informe: %1").arg(op.tipo));
    // The notices gathered during the read are raised here, so the reading itself shows nothing to
    // the user.
    for (const QString& aviso : l.avisos)
        AlertaProgramacion(aviso);
    TDescripcionInforme d;
    switch (op.tipo) {
    case kListadoDiaOperario: {
        // Left empty unless addresses were asked for, and the detail hook tests for that. The
        // captured shared pointer keeps the addresses alive for as long as the report, even after
        // `l` is gone; a client that is not in the map gives an empty text.
        DireccionClientePresencia direccion;
        if (op.direcc_cli) {
            const auto direcciones = l.direcciones;
            direccion = [direcciones](int cliente) { return direcciones->value(cliente); };
        }
        d = Tqr_presencia(presencias_, servicios_, op, direccion);
        break;
    }
    case kListadoClienteFecha:
    case kListadoClienteOperario:
        d = Tqr_presencia_punto(presencias_, servicios_, op);
        break;
    case kListadoAlarmas:
        d = Tqr_presencia_alarma(presencias_, op);
        break;
    case kListadoTraslados: {
        const auto origenes = l.origenes;
        // Both results are cleared first, so a row without a known previous client prints a blank
        // origin and not that of the row before.
        OrigenTrasladoPresencia origen = [origenes](int cliente, QString& nombre, QString& zona) {
            nombre.clear();
            zona.clear();
            if (cliente <= 0)
                return;
            if (auto i = origenes->constFind(cliente); i != origenes->cend()) {
                nombre = i->first;
                zona = i->second;
            }
        };
        d = Tqr_alarma_traslado_operario(presencias_, op, origen);
        break;
    }
    case kListadoTrabajoRealizado:
        d = Tqr_informe_operarios_pre(presencias_, servicios_, op);
        break;
    // Not reached at present: each kind with a statement in infpres_SqlInforme has its case above,
    // and the others have already thrown. A kind added there needs a case here as well, or it
    // would print an empty description.
    default:
        break;
    }
    motor_ = std::make_unique<TMotorInforme>(std::move(d));
}

TInformePresencia::~TInformePresencia() = default;

// ---------------------------------------------------------------- export

QString NombreColumnaCodigo(const QString& texto, const QString& defecto)
{
    // Keeps only ASCII letters, digits and underscores, so the caption can be used as a column
    // name. "Código alt." becomes "Cdigoalt": the accented letter, the space and the full stop are
    // dropped, not replaced. If nothing is left, the default is used.
    QString r;
    for (const QChar c : texto)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_'))
            r += c;
    return r.isEmpty() ? defecto : r;
}

namespace {

// A column of the export: its expression, the name it gets and its type.
struct infpres_ColumnaExportacion {
    // Written as table.column, with exactly one dot in front of the column name;
    // SqlExportarPresencia cuts at that dot to decide whether an alias is needed.
    QString expresion;
    QString nombre;
    QMetaType::Type tipo;
};

// Wraps the name in double quotes and doubles those inside it, as SQL asks of a quoted identifier.
// This also keeps the capitals of a name such as "Dia" and lets a caption that starts with a digit
// serve as an alias.
QString infpres_Identificador(const QString& n) { return QLatin1Char('"') + QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// The single source of the export's columns. SqlExportarPresencia builds the select list from it
// and ExportarPresencia the fields of the dataset, and the values are matched by position, so both
// must call it with the same arguments.
QList<infpres_ColumnaExportacion> infpres_ColumnasExportacion(const OpcionesInformePresencia& op, const QString& codCli,
                                                               const QString& codOp)
{
    using C = infpres_ColumnaExportacion;
    const QList<C> cliente{{QStringLiteral("pres_export.cliente"), QStringLiteral("cliente"), QMetaType::LongLong},
                           {QStringLiteral("pres_export.nombrecliente"), QStringLiteral("nombrecliente"), QMetaType::QString},
                           {QStringLiteral("pres_export.codigocliente"), codCli, QMetaType::QString},
                           {QStringLiteral("pres_export.nombrezonacli"), QStringLiteral("Zona"), QMetaType::QString}};
    const QList<C> operario{{QStringLiteral("pres_export.operario"), QStringLiteral("operario"), QMetaType::LongLong},
                            {QStringLiteral("pres_export.codigooperario"), codOp, QMetaType::QString}};
    const C dia{QStringLiteral("pres_export.dia"), QStringLiteral("Dia"), QMetaType::QDate};
    QList<C> r;
    // The leading columns follow the grouping of the kind: day and guard first, client and day, or
    // client and guard.
    switch (op.tipo) {
    case kListadoDiaOperario:
        r << dia << operario << cliente;
        break;
    case kListadoClienteFecha:
        r << cliente << dia << operario;
        if (op.operarios)
            r << C{QStringLiteral("pres_export.nombreoperario"), QStringLiteral("nombreoperario"), QMetaType::QString};
        break;
    default:
        r << cliente << operario << dia;
        break;
    }
    if (op.ver_servicios)
        r << C{QStringLiteral("pres_servicios.servicio"), QStringLiteral("servicio"), QMetaType::LongLong}
          << C{QStringLiteral("pres_servicios.nombreservicio"), QStringLiteral("nombreservicio"), QMetaType::QString}
          << C{QStringLiteral("pres_servicios.contrato"), QStringLiteral("contrato"), QMetaType::LongLong};
    // The end time goes out only when both the hour and the presence options are on, as in the
    // printed listings, where the end is added to the start only if presences are shown.
    if (op.horaentrada) {
        r << C{QStringLiteral("pres_export.inicio"), QStringLiteral("Inicio"), QMetaType::QDateTime};
        if (op.presencia)
            r << C{QStringLiteral("pres_export.fin"), QStringLiteral("Fin"), QMetaType::QDateTime};
    }
    if (op.presencia)
        r << C{QStringLiteral("pres_export.presencia"), QStringLiteral("t_Presencia"), QMetaType::Double};
    // Journeys belong to the listing by day and guard only; for the other kinds the option is
    // ignored here.
    if (op.ver_traslado && op.tipo == kListadoDiaOperario)
        r << C{QStringLiteral("pres_export.traslado"), QStringLiteral("t_Traslado"), QMetaType::Double};
    return r;
}

}  // namespace

QString SqlExportarPresencia(const OpcionesInformePresencia& op, const QString& codCli, const QString& codOp)
{
    QStringList lista;
    for (const infpres_ColumnaExportacion& c : infpres_ColumnasExportacion(op, codCli, codOp)) {
        // The alias is left out only if the name equals the column exactly, case included:
        // "pres_export.cliente" named "cliente" stays as it is, while "pres_export.dia" named
        // "Dia" becomes pres_export.dia as "Dia".
        const QString corto = c.expresion.mid(c.expresion.indexOf(QLatin1Char('.')) + 1);
        lista << (c.nombre == corto ? c.expresion : c.expresion + QStringLiteral(" as ") + infpres_Identificador(c.nombre));
    }
    // The join is made even when no service columns are asked for, so a presence with three
    // services gives three rows in both cases; ExportarPresencia divides the presence with that in
    // mind. Being a left join, it keeps presences without services, once each and with null
    // service columns.
    QString sql = QStringLiteral("select ") + lista.join(QStringLiteral(",\n"))
                  + QStringLiteral("\nFROM pres_export LEFT JOIN pres_servicios\n"
                                   "ON pres_export.Operario = pres_servicios.Operario AND pres_export.FechaHora = pres_servicios.FechaHora\n"
                                   "AND pres_export.Cliente = pres_servicios.Cliente AND pres_export.Lector = pres_servicios.Lector\n"
                                   "AND pres_export.Punto = pres_servicios.Punto AND pres_export.Orden = pres_servicios.Orden\n");
    // The two listings by client leave out the cut rows by their client code, the number held in
    // kInfpresClienteCorte; the one by day keeps them. All three drop rows whose reader or point
    // is not above zero.
    switch (op.tipo) {
    case kListadoDiaOperario:
        sql += QStringLiteral("WHERE pres_export.Lector > 0\nAND pres_export.Punto > 0\nORDER BY pres_export.dia, pres_export.Operario");
        break;
    case kListadoClienteFecha:
        sql += QStringLiteral("WHERE pres_export.cliente <> 999999999\nand pres_export.Lector > 0\nAND pres_export.Punto > 0\n"
                              "ORDER BY pres_export.Cliente, pres_export.dia");
        break;
    default:
        sql += QStringLiteral("WHERE pres_export.cliente <> 999999999\nand pres_export.Lector > 0\nAND pres_export.Punto > 0\n"
                              "ORDER BY pres_export.Cliente, pres_export.operario, pres_export.dia");
        break;
    }
    // Works because every branch above ends inside its ORDER BY list; a clause added after the
    // sort in any of them would break this line.
    if (op.horaentrada)
        sql += QStringLiteral(", pres_export.inicio");
    return sql;
}

QString ExportarPresencia(const OpcionesInformePresencia& op)
{
    // The other kinds have no export. An empty result also stands for a failed copy, update or
    // query further down.
    if (op.tipo != kListadoDiaOperario && op.tipo != kListadoClienteFecha && op.tipo != kListadoClienteOperario)
        return {};
    QString codCli = QStringLiteral("CodigoCli"), codOp = QStringLiteral("CodigoOper");
    // If the first name is read and the second one fails, the first keeps its configured form and
    // the second its default.
    try {
        codCli = NombreColumnaCodigo(Configuracion().Edit_codigo_cli, codCli);
        codOp = NombreColumnaCodigo(Configuracion().Edit_codigo_op, codOp);
    } catch (const std::exception&) {
        // The plain names serve.
    }
    // Works on a copy because the update below changes the presences; done on pres_pun itself, it
    // would spoil the printed reports and divide the values again at each export.
    if (!CopiarTablaTemporal(QStringLiteral("pres_pun"), QStringLiteral("pres_export")))
        return {};
    // A presence joined to several services is shared evenly among them.
    if (!EjecutarSqlTemporal(QStringLiteral("update pres_export\nset presencia = presencia / cont_servicios\n"
                                            "where presencia > 0\nand cont_servicios > 0")))
        return {};
    const QList<infpres_ColumnaExportacion> columnas = infpres_ColumnasExportacion(op, codCli, codOp);
    TConjuntoMemoria datos;
    for (const infpres_ColumnaExportacion& c : columnas)
        datos.campos.append(DefinicionCampo{c.nombre, QMetaType(c.tipo)});
    // Called once the fields are in place, since they describe the dataset it creates.
    datos.crear();
    try {
        QSqlQuery q = Ejecutar(BaseTemporal(), SqlExportarPresencia(op, codCli, codOp));
        while (Siguiente(q)) {
            QVariantList fila;
            // Column i of the query is column i of the list, as both come from
            // infpres_ColumnasExportacion with the same arguments.
            for (int i = 0; i < columnas.size(); ++i) {
                const QVariant v = q.value(i);
                // The values are given the types declared for the fields, so that dates and
                // numbers do not travel as text. Null stays null in each case, which keeps an
                // absent service apart from a service with code 0.
                switch (columnas.at(i).tipo) {
                case QMetaType::QDate:
                    fila.append(v.isNull() ? QVariant() : QVariant(FechaTrabajo(v)));
                    break;
                case QMetaType::QDateTime:
                    fila.append(v.isNull() ? QVariant() : QVariant(FechaHoraTrabajo(v)));
                    break;
                case QMetaType::Double:
                    fila.append(v.isNull() ? QVariant() : QVariant(v.toDouble()));
                    break;
                case QMetaType::LongLong:
                    fila.append(v.isNull() ? QVariant() : QVariant(v.toLongLong()));
                    break;
                default:
                    fila.append(v.isNull() ? QVariant() : QVariant(v.toString()));
                }
            }
            datos.filas.append(fila);
        }
    } catch (const ErrorBaseDatos& e) {
        // The rows already read are given up too: a query that fails halfway sends nothing to the
        // workbook.
        AlertaProgramacion(QStringLiteral("Error en boton_exportarClick:\r") + e.texto());
        return {};
    }
    return EnviarAExcel(datos, TituloTipoListadoPresencia(op.tipo), false, false, {}, {}, {},
                        QStringLiteral("t_presencia,t_traslado"));
}
