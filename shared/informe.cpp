/*
 * Lays a banded report out into pages held in memory, then paints, prints or exports them. generar
 * walks the data rows and passes each band to colocar, which fills in its texts, opens a new page
 * when needed and stores a copy with its position in millimetres. The output methods read those
 * stored pages, so generar has to run first. Page numbers are the exception: they are resolved on
 * output, when the total is known. Sizes stay in millimetres until painting multiplies them by the
 * resolution.
 */
#include "shared/informe.h"

#include "platform/ansi.h"

#include "shared/conjuntos_datos.h"
#include "shared/estilo.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSqlRecord>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- fonts

QString FamiliaFuenteInforme()
{
    // Installed with every package of the suite; the same metrics on every
    // computer keep page breaks and exported layouts identical.
    return QStringLiteral("DejaVu Sans");
}

QFont FuenteInforme(qreal puntos, bool negrita, bool cursiva)
{
    QFont f(FamiliaFuenteInforme());
    f.setPointSizeF(puntos);
    f.setBold(negrita);
    f.setItalic(cursiva);
    return f;
}

// ---------------------------------------------------------------- bands

TElementoInforme* TBandaInforme::elemento(const QString& n)
{
    // The first match wins. The pointer goes into the list, so adding another element can leave it
    // dangling.
    for (auto& e : elementos)
        if (e.nombre == n)
            return &e;
    return nullptr;
}

// Returns the stored element so the caller can set the rest in the same statement, as
// BandaTituloInforme does with the alignment. Use the reference before adding another element.
TElementoInforme& TBandaInforme::etiqueta(const QString& n, const QRectF& r, const QString& t, const QFont& f)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Etiqueta;
    e.nombre = n;
    e.rect = r;
    e.texto = t;
    e.fuente = f;
    elementos.append(e);
    return elementos.last();
}

// Keeps the column name and format; the text stays empty until colocar reads the value of the row
// being placed.
TElementoInforme& TBandaInforme::campo(const QString& n, const QRectF& r, const QString& c, const QString& formato,
                                       const QFont& f)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Campo;
    e.nombre = n;
    e.rect = r;
    e.campo = c;
    e.formato = formato;
    e.fuente = f;
    elementos.append(e);
    return elementos.last();
}

// pintarPagina chooses the shape from the rectangle: no height gives a horizontal line, no width a
// vertical one, and otherwise a frame is drawn.
TElementoInforme& TBandaInforme::linea(const QRectF& r, qreal grosor)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Linea;
    e.rect = r;
    e.grosor = grosor;
    elementos.append(e);
    return elementos.last();
}

// ---------------------------------------------------------------- data

TDatosInforme DatosInforme(const TConjuntoMemoria& c)
{
    TDatosInforme d;
    // The functions keep a pointer, so the data set must outlive the report's use of it, and later
    // changes to its rows show through.
    const TConjuntoMemoria* p = &c;
    d.filas = [p] { return int(p->filas.size()); };
    d.valor = [p](int fila, const QString& campo) -> QVariant {
        // An unknown column, a row out of range or a row with too few values gives an invalid
        // value, which prints as empty text.
        const int i = p->indiceCampo(campo);
        if (fila < 0 || fila >= p->filas.size() || i < 0 || i >= p->filas.at(fila).size())
            return {};
        return p->filas.at(fila).at(i);
    };
    return d;
}

TDatosInforme DatosInforme(TConjuntoDatos& c)
{
    TDatosInforme d;
    TConjuntoDatos* p = &c;
    // The count is taken after LeerFilasModelo, whereas the value function just checks against
    // rowCount as it stands. generar therefore asks for the count before any value.
    d.filas = [p] {
        LeerFilasModelo(*p);
        return p->rowCount();
    };
    d.valor = [p](int fila, const QString& campo) -> QVariant {
        if (fila < 0 || fila >= p->rowCount())
            return {};
        const QSqlRecord r = p->record(fila);
        const int i = r.indexOf(campo);
        return i < 0 ? QVariant() : r.value(i);
    };
    return d;
}

// ---------------------------------------------------------------- formats

namespace {

QString informe_FormatoNumero(double v, const QString& formato)
{
    // The pattern is the run of 0 # , . characters; text around it stays.
    const QString caracteres = QStringLiteral("0#,.");
    int ini = -1, fin = -1;
    // Takes the first unbroken run and stops at the next other character, so a later digit or
    // comma counts as plain text. A format without a run is returned as it is, without the number.
    for (int i = 0; i < formato.size(); ++i) {
        if (caracteres.contains(formato.at(i))) {
            if (ini < 0)
                ini = i;
            fin = i + 1;
        } else if (ini >= 0) {
            break;
        }
    }
    if (ini < 0)
        return formato;
    const QString patron = formato.mid(ini, fin - ini);
    const int punto = patron.indexOf(QLatin1Char('.'));
    // Each character after the point is one decimal, 0 and # alike: "#,##0.00" gives 8 - 5 - 1 =
    // 2.
    const int decimales = punto < 0 ? 0 : int(patron.size() - punto - 1);
    const bool miles = patron.contains(QLatin1Char(','));
    // A value that rounds to zero loses its sign: -0.004 with two decimals is written 0,00 and not
    // -0,00.
    const bool negativo = v < 0 && std::round(std::fabs(v) * std::pow(10.0, decimales)) != 0;
    QString cuerpo = QString::number(std::fabs(v), 'f', decimales);
    QString entera = cuerpo.section(QLatin1Char('.'), 0, 0);
    const QString frac = cuerpo.section(QLatin1Char('.'), 1);
    // Works from the right so that earlier insertions do not move later positions. 1234567.89 has
    // seven integer digits: points go in at 4 and then at 1, giving 1.234.567,89.
    if (miles)
        for (int i = int(entera.size()) - 3; i > 0; i -= 3)
            entera.insert(i, QLatin1Char('.'));
    QString r = entera;
    if (decimales > 0)
        r += QLatin1Char(',') + frac;
    if (negativo)
        r.prepend(QLatin1Char('-'));
    return formato.left(ini) + r + formato.mid(fin);
}

QString informe_FormatoFecha(const QString& formato)
{
    // "nn" is the minutes of the programs' formats; Qt writes them "mm", and
    // "mm" of a date is Qt's "MM".
    QString f = formato;
    // The order matters: done the other way round, the minutes just written as "mm" would turn
    // into months. "dd/mm/yyyy hh:nn" becomes "dd/MM/yyyy hh:mm". Minutes must be written "nn",
    // also in a format for a time alone.
    f.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    f.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    return f;
}

}  // namespace

QString FormatearValorInforme(const QVariant& valor, const QString& formato)
{
    if (valor.isNull() || !valor.isValid())
        return {};
    const int tipo = valor.metaType().id();
    if (formato.isEmpty()) {
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0,3.
        if (tipo == QMetaType::Double || tipo == QMetaType::Float)
            return QString::number(valor.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
        if (tipo == QMetaType::QDate)
            return valor.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        if (tipo == QMetaType::QDateTime)
            return valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (tipo == QMetaType::QTime)
            return valor.toTime().toString(QStringLiteral("HH:mm:ss"));
        return valor.toString();
    }
    switch (tipo) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::Long:
        return informe_FormatoNumero(valor.toDouble(), formato);
    case QMetaType::QDate:
        return valor.toDate().toString(informe_FormatoFecha(formato));
    case QMetaType::QDateTime:
        return valor.toDateTime().toString(informe_FormatoFecha(formato));
    case QMetaType::QTime:
        return valor.toTime().toString(informe_FormatoFecha(formato));
    // The format is ignored for text, even when the text holds a number.
    default:
        return valor.toString();
    }
}

// ---------------------------------------------------------------- description

QPageLayout TDescripcionInforme::diseno() const
{
    // Page margins are zero here because pintarPagina adds `margenes` itself; setting them in both
    // places would shift the content twice.
    return QPageLayout(QPageSize(tamano), orientacion, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QSizeF TDescripcionInforme::tamanoPagina() const
{
    return diseno().fullRect(QPageLayout::Millimeter).size();
}

QSizeF TDescripcionInforme::areaImpresion() const
{
    const QSizeF t = tamanoPagina();
    // Upright A4 with margins of 10 mm leaves 190 by 277 mm. Bands are placed inside this area,
    // with its top at 0.
    return {t.width() - margenes.left() - margenes.right(), t.height() - margenes.top() - margenes.bottom()};
}

TElementoInforme ElementoImagenInforme(const ImagenInforme& img, const QPointF& pos, const QString& nombre)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Imagen;
    e.nombre = nombre;
    e.imagen = img.imagen.toImage();
    // A disabled or empty picture stays in the band as an invisible element, so elemento still
    // finds it by name.
    e.visible = img.habilitado && !e.imagen.isNull();
    const QSize px = (img.autoTamano || !img.tamano.isValid()) ? img.imagen.size() : img.tamano;
    // Pixel sizes and offsets count as 96 to the inch: a picture of 192 by 96 pixels takes 50.8 by
    // 25.4 mm.
    const qreal mm = 25.4 / 96.0;
    e.rect = QRectF(pos.x() + img.posicion.x() * mm, pos.y() + img.posicion.y() * mm, px.width() * mm, px.height() * mm);
    e.estirar = img.estirar;
    e.centrar = img.centrar;
    e.marco = img.marco;
    return e;
}

TBandaInforme BandaTituloInforme(const QString& texto, const LogoConfiguracion& logo, const QString& formatoFecha)
{
    TBandaInforme titulo;
    titulo.tipo = TipoBanda::CabeceraPagina;
    titulo.nombre = QStringLiteral("titulo_banda");
    titulo.alto = 20;
    if (!logo.sinLogo && !logo.imagen.isNull()) {
        ImagenInforme imagen;
        CargarLogoInforme(imagen, logo);
        titulo.elementos.append(ElementoImagenInforme(imagen, QPointF(0, 0), QStringLiteral("logo")));
    }
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.nombre = QStringLiteral("QRSysData_fecha");
    // Date and page number end at 190 mm, the print width of upright A4 with 10 mm margins. The
    // title takes 40 to 150, between them and the logo.
    fecha.rect = QRectF(150, 0, 40, 5);
    fecha.formato = formatoFecha;
    fecha.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    titulo.elementos.append(fecha);
    titulo.etiqueta(QStringLiteral("titulo"), QRectF(40, 5, 110, 8), texto, FuenteInforme(14, true)).alineacion = Qt::AlignCenter;
    TElementoInforme pagina;
    pagina.tipo = TipoElemento::NumeroPagina;
    pagina.nombre = QStringLiteral("QRSysData_pagina");
    pagina.rect = QRectF(150, 6, 40, 5);
    pagina.formato = QStringLiteral("Página : %1");
    pagina.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    titulo.elementos.append(pagina);
    return titulo;
}

// ---------------------------------------------------------------- layout

TMotorInforme::TMotorInforme(TDescripcionInforme d) : desc_(std::move(d)) {}

namespace {
// Carries no data: it is thrown to leave the nested placing calls at once, and generar catches it
// and answers false.
struct informe_Cancelacion {};
}  // namespace

bool TMotorInforme::cabe(qreal alto) const
{
    // The tolerance lets a band that fits exactly stay on the page although the sum of heights
    // carries a tiny rounding error.
    return y_ + alto <= limite_ + 1e-6;
}

void TMotorInforme::abrirPagina()
{
    paginas_.append(TPaginaInforme{});
    y_ = 0;
}

void TMotorInforme::colocar(const TBandaInforme& b, int fila)
{
    // Works on a copy, so the texts of one row do not reach the description or the next row. The
    // copy is what the page stores.
    TBandaInforme c = b;
    const TDatosInforme& datos = desc_.datos;
    for (auto& e : c.elementos) {
        // Row -1 means there is no data, and the fields stay blank. Dates use the moment fixed by
        // generar, the same on every page.
        if (e.tipo == TipoElemento::Campo)
            e.texto = fila >= 0 ? FormatearValorInforme(datos.valor(fila, e.campo), e.formato) : QString();
        else if (e.tipo == TipoElemento::FechaImpresion)
            e.texto = fecha_.toString(informe_FormatoFecha(e.formato.isEmpty() ? QStringLiteral("dd/mm/yyyy") : e.formato));
    }
    // Runs once the texts are filled in and before height and page break are looked at. Answering
    // false drops the band without taking any space. The page number it receives is that of the
    // page open now, even if the band then moves to the next.
    if (c.antesImprimir) {
        ContextoBanda ctx;
        ctx.fila = fila;
        ctx.pagina = int(paginas_.size());
        ctx.valor = [&datos, fila](const QString& campo) { return fila >= 0 ? datos.valor(fila, campo) : QVariant(); };
        if (!c.antesImprimir(c, ctx))
            return;
    }
    // Heads never start a page, since opening one places the heads again and would recurse. Other
    // bands do so only when something already stands below the heads; otherwise an oversized band
    // would produce empty pages without end. With a limit of 277, a band of 10 at 270 moves to a
    // new page.
    const bool cabecera = c.tipo == TipoBanda::CabeceraPagina || c.tipo == TipoBanda::Hija ||
                          c.tipo == TipoBanda::CabeceraColumnas;
    // A band taller than a whole page goes on a page of its own, cut at its foot.
    if ((c.saltoPagina || !cabe(c.alto)) && !cabecera && y_ > alturaCabeceras_ + 1e-6) {
        cerrarPagina();
        abrirPagina();
        colocarCabeceras(fila);
    }
    paginas_.last().bandas.append(TBandaColocada{c, y_});
    y_ += c.alto;
}

void TMotorInforme::colocarCabeceras(int fila)
{
    // The type sets the order, whatever the order in the description; bands of one type keep
    // theirs.
    for (TipoBanda t : {TipoBanda::CabeceraPagina, TipoBanda::Hija, TipoBanda::CabeceraColumnas})
        for (const auto& b : desc_.bandas)
            if (b.tipo == t)
                colocar(b, fila);
    // colocar compares y_ with this height to tell a page with content from a fresh one.
    alturaCabeceras_ = y_;
}

void TMotorInforme::cerrarPagina()
{
    // Feet are stacked from the limit downwards, in the strip generar kept free for them.
    qreal y = limite_;
    for (const auto& b : desc_.bandas) {
        if (b.tipo != TipoBanda::PiePagina)
            continue;
        // colocar works with y_ and limite_, so both are lent to the foot and restored afterwards.
        // With the raised limit the foot's height cannot start another page from inside this one.
        const qreal guardada = y_;
        y_ = y;
        const qreal limite = limite_;
        limite_ = y + b.alto + 1e6;   // the foot always fits below its limit
        colocar(b, filaActual_);
        limite_ = limite;
        y = y_;
        y_ = guardada;
    }
    // A finished page is the point where the caller can stop: its function gets the count of pages
    // so far, and false ends the layout. Pages already made stay in paginas_.
    if (cancelado_ || (alPagina_ && !alPagina_(int(paginas_.size()))))
        throw informe_Cancelacion{};
}

bool TMotorInforme::generar(const std::function<bool(int)>& alPagina)
{
    paginas_.clear();
    cancelado_ = false;
    completo_ = false;
    generando_ = true;
    alPagina_ = alPagina;
    // Read once, so a long report does not change its time between pages.
    fecha_ = desc_.fechaImpresion.isValid() ? desc_.fechaImpresion : QDateTime::currentDateTime();
    qreal pie = 0;
    for (const auto& b : desc_.bandas)
        if (b.tipo == TipoBanda::PiePagina)
            pie += b.alto;
    // Feet totalling 10 mm on a print area of 277 leave 267 for the other bands.
    limite_ = desc_.areaImpresion().height() - pie;
    alturaCabeceras_ = 0;
    filaActual_ = -1;

    // These point into desc_.bandas, which must not change while the report is generated. The
    // order of the group heads there is their nesting, outermost first.
    QList<const TBandaInforme*> cabecerasGrupo, piesGrupo;
    for (const auto& b : desc_.bandas) {
        if (b.tipo == TipoBanda::CabeceraGrupo)
            cabecerasGrupo.append(&b);
        else if (b.tipo == TipoBanda::PieGrupo)
            piesGrupo.append(&b);
    }
    // A footer closes the group of the header with the same key field.
    auto piesDe = [&](const QString& campo) {
        QList<const TBandaInforme*> r;
        for (auto* p : piesGrupo)
            if (p->campoGrupo == campo)
                r.append(p);
        return r;
    };
    auto colocarTipo = [&](TipoBanda t, int fila) {
        for (const auto& b : desc_.bandas)
            if (b.tipo == t)
                colocar(b, fila);
    };

    bool terminado = true;
    try {
        // Without rows, or without a row function, the report still gives a page with its heads,
        // summary and foot.
        const int n = desc_.datos.filas ? desc_.datos.filas() : 0;
        filaActual_ = n > 0 ? 0 : -1;
        abrirPagina();
        colocarCabeceras(filaActual_);
        for (int i = 0; i < n; ++i) {
            // Also checked for each row, because many rows may pass before a page closes.
            if (cancelado_)
                throw informe_Cancelacion{};
            // The outermost group whose key changes: its footers and those
            // inside it close (inner first), then the headers open again.
            int cambio = int(cabecerasGrupo.size());
            // With groups by client and month, a new month gives 1 and reopens the month alone; a
            // new client gives 0 and reopens both, even if the month is equal. No change leaves
            // the count of groups, and neither loop below runs.
            for (int g = 0; g < cabecerasGrupo.size(); ++g) {
                const QString& campo = cabecerasGrupo.at(g)->campoGrupo;
                // Compares with the row before, so rows must arrive sorted by the group keys; a
                // key that comes back later opens a new group.
                if (i == 0 || desc_.datos.valor(i, campo) != desc_.datos.valor(i - 1, campo)) {
                    cambio = g;
                    break;
                }
            }
            // Footers take the previous row, the last of the group they close.
            if (i > 0)
                for (int g = int(cabecerasGrupo.size()) - 1; g >= cambio; --g)
                    for (auto* p : piesDe(cabecerasGrupo.at(g)->campoGrupo))
                        colocar(*p, i - 1);
            // Moved on only after those footers: if one of them ends a page, that page's foot
            // still shows the old group's row.
            filaActual_ = i;
            for (int g = cambio; g < cabecerasGrupo.size(); ++g)
                colocar(*cabecerasGrupo.at(g), i);
            colocarTipo(TipoBanda::Detalle, i);
        }
        // No later row closes the last groups, so they are closed here, innermost first.
        if (n > 0)
            for (int g = int(cabecerasGrupo.size()) - 1; g >= 0; --g)
                for (auto* p : piesDe(cabecerasGrupo.at(g)->campoGrupo))
                    colocar(*p, n - 1);
        // Footers of keys no header names close only at the end.
        for (auto* p : piesGrupo) {
            bool conCabecera = false;
            for (auto* c : cabecerasGrupo)
                conCabecera = conCabecera || c->campoGrupo == p->campoGrupo;
            if (!conCabecera && n > 0)
                colocar(*p, n - 1);
        }
        // With no rows this passes -1 and the summary's fields stay blank.
        colocarTipo(TipoBanda::Resumen, n - 1);
        // colocar closes a page when another must follow, so the last one is closed here. The
        // caller's function hears of it too, and can still turn the result into false.
        cerrarPagina();
    } catch (const informe_Cancelacion&) {
        terminado = false;
    }
    // Dropped because it may refer to variables of the caller that end with this call.
    alPagina_ = nullptr;
    generando_ = false;
    completo_ = terminado;
    return terminado;
}

// ---------------------------------------------------------------- painting

QString TMotorInforme::textoElemento(const TElementoInforme& e, int pagina) const
{
    if (e.tipo == TipoElemento::NumeroPagina) {
        const QString f = e.formato.isEmpty() ? QStringLiteral("%1") : e.formato;
        QString r = f;
        r.replace(QStringLiteral("%1"), QString::number(pagina));
        // "%1 / %2" on page 3 of 12 gives "3 / 12".
        r.replace(QStringLiteral("%2"), QString::number(paginas()));
        return r;
    }
    return e.texto;
}

void TMotorInforme::pintarPagina(QPainter& p, int n, qreal dpi, const QPointF& origen) const
{
    if (n < 1 || n > paginas())
        return;
    // Device pixels per millimetre, about 11.81 at 300 dpi. With a left margin of 10, an element
    // at 40 starts at 50 mm, or 590.55 pixels.
    const qreal k = dpi / 25.4;
    const QMarginsF& m = desc_.margenes;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    auto aDispositivo = [&](const QRectF& r, qreal yBanda) {
        return QRectF(origen.x() + (m.left() + r.x()) * k, origen.y() + (m.top() + yBanda + r.y()) * k, r.width() * k,
                      r.height() * k);
    };
    for (const TBandaColocada& bc : pagina(n).bandas) {
        const TBandaInforme& b = bc.banda;
        // Spans the print area's whole width and goes first, otherwise it would cover the band's
        // own elements.
        if (b.fondo.isValid())
            p.fillRect(aDispositivo(QRectF(0, 0, desc_.areaImpresion().width(), b.alto), bc.y), b.fondo);
        for (const TElementoInforme& e : b.elementos) {
            if (!e.visible)
                continue;
            const QRectF r = aDispositivo(e.rect, bc.y);
            QPen pluma(e.color);
            // At least one pixel, so thin lines stay visible on a screen: 0.1 mm at 96 dpi would
            // be 0.38.
            pluma.setWidthF(qMax<qreal>(e.grosor * k, 1.0));
            switch (e.tipo) {
            case TipoElemento::Linea:
                p.setPen(pluma);
                if (e.rect.height() <= 0)
                    p.drawLine(r.topLeft(), r.topRight());
                else if (e.rect.width() <= 0)
                    p.drawLine(r.topLeft(), r.bottomLeft());
                else
                    p.drawRect(r);
                break;
            case TipoElemento::Imagen: {
                if (e.imagen.isNull())
                    break;
                QRectF destino = r;
                // Scaled up or down to fit without distortion: 200 by 100 pixels in a square of 30
                // mm takes 30 by 15, and centring moves it down 7.5.
                if (!e.estirar) {
                    QSizeF t = QSizeF(e.imagen.size()).scaled(r.size(), Qt::KeepAspectRatio);
                    destino = QRectF(r.topLeft(), t);
                    if (e.centrar)
                        destino.moveCenter(r.center());
                }
                p.drawImage(destino, e.imagen);
                if (e.marco) {
                    p.setPen(pluma);
                    p.drawRect(r);
                }
                break;
            }
            default: {
                QFont f = e.fuente;
                f.setFamily(FamiliaFuenteInforme());
                const qreal puntos = e.fuente.pointSizeF() > 0 ? e.fuente.pointSizeF() : 9;
                // Sized in pixels from the dpi passed in, so the text follows the same scale as
                // the rectangles and not the device's own idea of a point: 10 points at 300 dpi
                // are 42 pixels. A font without a point size counts as 9.
                f.setPixelSize(qMax(1, qRound(puntos * dpi / 72.0)));
                f.setHintingPreference(QFont::PreferNoHinting);
                p.setFont(f);
                p.setPen(e.color);
                p.drawText(r, int(e.alineacion) | (e.variasLineas ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine)), textoElemento(e, n));
                if (e.marco) {
                    p.setPen(pluma);
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(r);
                }
                break;
            }
            }
        }
    }
    p.restore();
}

QImage TMotorInforme::imagenPagina(int n, qreal dpi) const
{
    const QSizeF mm = desc_.tamanoPagina();
    // Upright A4 at 96 dpi gives 794 by 1123 pixels.
    QImage img(qRound(mm.width() / 25.4 * dpi), qRound(mm.height() / 25.4 * dpi), QImage::Format_RGB32);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    // A new QImage holds undefined pixels. A page number out of range leaves the sheet white.
    img.fill(Qt::white);
    QPainter p(&img);
    pintarPagina(p, n, dpi);
    return img;
}

bool TMotorInforme::imprimir(QPagedPaintDevice& d, int desde, int hasta) const
{
    if (paginas() == 0)
        return false;
    // Zero, a negative number or one past the end means up to the last page.
    if (hasta <= 0 || hasta > paginas())
        hasta = paginas();
    desde = qMax(1, desde);
    // Set before the painter begins, because that already opens the first page.
    d.setPageLayout(desc_.diseno());
    QPainter p;
    if (!p.begin(&d))
        return false;
    const qreal dpi = d.logicalDpiX();
    for (int n = desde; n <= hasta; ++n) {
        // Asked for between pages only; a call before the first would leave a blank sheet in
        // front.
        if (n > desde && !d.newPage())
            return false;
        pintarPagina(p, n, dpi);
    }
    return p.end();
}

bool TMotorInforme::exportarPDF(const QString& fichero, QString* error) const
{
    // Writes to a temporary file that replaces the target on commit, so a failed export leaves an
    // existing file as it was.
    QSaveFile f(fichero);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    {
        // The inner block destroys the writer before the file is flushed and committed.
        QPdfWriter w(&f);
        w.setResolution(300);
        w.setTitle(desc_.titulo);
        w.setCreator(QStringLiteral("Korvanel"));
        if (!imprimir(w)) {
            f.cancelWriting();
            if (error)
                *error = QStringLiteral("No hay páginas que escribir");
            return false;
        }
    }
    if (!f.flush() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- text exports

QStringList TMotorInforme::lineasPagina(int n) const
{
    // One line per band; each text starts at the column of its left edge
    // (2 mm a character), never overlapping the text before it.
    QStringList lineas;
    // The page number is not checked here; exportarTexto passes 1 to paginas().
    for (const TBandaColocada& bc : pagina(n).bandas) {
        QList<const TElementoInforme*> textos;
        for (const auto& e : bc.banda.elementos)
            if (e.visible && e.tipo != TipoElemento::Linea && e.tipo != TipoElemento::Imagen)
                textos.append(&e);
        // A band without text elements gives no line, while one whose texts are all empty gives a
        // blank line.
        if (textos.isEmpty())
            continue;
        // Elements are read left to right, whatever their height within the band; those with the
        // same left edge keep their order.
        std::stable_sort(textos.begin(), textos.end(),
                         [](auto* a, auto* b) { return a->rect.x() < b->rect.x(); });
        QString linea;
        for (auto* e : textos) {
            const QString t = textoElemento(*e, n);
            if (t.isEmpty())
                continue;
            const int col = qRound(e->rect.x() / 2.0);
            // Text at 20 mm belongs in column 10. If the line already holds 12 characters, one
            // space is added and the text starts after it.
            if (!linea.isEmpty() && linea.size() >= col)
                linea += QLatin1Char(' ');
            while (linea.size() < col)
                linea += QLatin1Char(' ');
            linea += t;
        }
        lineas.append(linea);
    }
    return lineas;
}

bool TMotorInforme::exportarTexto(const QString& fichero, FormatoTexto formato, QString* error) const
{
    QSaveFile f(fichero);
    // The page count is tested first, so a report without pages does not open the file.
    if (paginas() == 0 || !f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = paginas() == 0 ? QStringLiteral("No hay páginas que escribir") : f.errorString();
        return false;
    }
    QString s;
    auto html = [](const QString& t) { return t.toHtmlEscaped(); };
    auto rtf = [](const QString& t) {
        QString r;
        for (QChar c : t) {
            if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
                r += QLatin1Char('\\') + QString(c);
            else if (c.unicode() > 127) {
                // The code page's own escape where the character has one:
                // every reader of RTF knows it; \u only for the rest.
                const QByteArray ansi = TextoAnsi(QString(c));
                if (ansi.size() == 1 && ansi != "?")
                    r += QStringLiteral("\\'%1").arg(quint8(ansi.at(0)), 2, 16, QLatin1Char('0'));
                else
                    r += QStringLiteral("\\u%1?").arg(int(qint16(c.unicode())));
            }
            else
                r += c;
        }
        return r;
    };
    if (formato == FormatoTexto::HTML)
        s += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + html(desc_.titulo) +
             QStringLiteral("</title></head><body>\n");
    else if (formato == FormatoTexto::RTF)
        s += QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern DejaVu Sans Mono;}}\\f0\\fs18\n");
    for (int n = 1; n <= paginas(); ++n) {
        const QStringList lineas = lineasPagina(n);
        switch (formato) {
        case FormatoTexto::Texto:
            s += lineas.join(QLatin1Char('\n')) + QLatin1Char('\n');
            // Separators go between pages, so the file does not end with an empty one.
            if (n < paginas())
                s += QLatin1Char('\f');
            break;
        case FormatoTexto::HTML:
            s += QStringLiteral("<pre>");
            for (const auto& l : lineas)
                s += html(l) + QLatin1Char('\n');
            s += QStringLiteral("</pre>\n");
            if (n < paginas())
                s += QStringLiteral("<hr>\n");
            break;
        case FormatoTexto::RTF:
            for (const auto& l : lineas)
                s += rtf(l) + QStringLiteral("\\par\n");
            if (n < paginas())
                s += QStringLiteral("\\page\n");
            break;
        }
    }
    if (formato == FormatoTexto::HTML)
        s += QStringLiteral("</body></html>\n");
    else if (formato == FormatoTexto::RTF)
        s += QStringLiteral("}\n");
    // UTF-8 suits the RTF as well, since its escapes leave plain ASCII.
    f.write(s.toUtf8());
    if (!f.flush() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

namespace {
// Report fonts measured at a fine resolution, hinting off, as they print.
QFont ifMedida(const QFont& fuente, qreal& mmPorPixel)
{
    // At 1200 dpi a pixel is about 0.02 mm, so rounding hardly counts: 9 points are 150 pixels.
    // Family, default size and hinting must match pintarPagina, or measured widths would differ
    // from the painted ones.
    constexpr qreal dpi = 1200;
    QFont f = fuente;
    f.setFamily(FamiliaFuenteInforme());
    const qreal puntos = fuente.pointSizeF() > 0 ? fuente.pointSizeF() : 9;
    f.setPixelSize(qMax(1, qRound(puntos * dpi / 72.0)));
    f.setHintingPreference(QFont::PreferNoHinting);
    mmPorPixel = 25.4 / dpi;
    return f;
}
}  // namespace

qreal AnchoTextoInforme(const QString& linea, const QFont& fuente)
{
    qreal mm = 0;
    const QFont f = ifMedida(fuente, mm);
    return QFontMetricsF(f).horizontalAdvance(linea) * mm;
}

qreal AltoLineaInforme(const QFont& fuente)
{
    qreal mm = 0;
    const QFont f = ifMedida(fuente, mm);
    return QFontMetricsF(f).height() * mm;
}

int LineasTextoInforme(const QString& texto, const QFont& fuente, qreal anchoMm)
{
    int lineas = 0;
    // Each line break starts a paragraph, and an empty one still takes a line: "a", a blank and
    // "b" count as 3.
    for (const QString& parrafo : texto.split(QLatin1Char('\n'))) {
        QString actual;
        int n = 1;
        for (const QString& palabra : parrafo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString prueba = actual.isEmpty() ? palabra : actual + QLatin1Char(' ') + palabra;
            // Words are added while they fit the width. The first word of a line is accepted
            // untested, so one wider than the column counts as a single line.
            if (!actual.isEmpty() && AnchoTextoInforme(prueba, fuente) > anchoMm) {
                ++n;
                actual = palabra;
            } else {
                actual = prueba;
            }
        }
        lineas += n;
    }
    return qMax(1, lineas);
}
