#pragma once
// Printed reports: a report is a description (page, bands, elements) that one
// engine lays out into pages and paints with QPainter on any paint device
// (QPdfWriter, QPrinter, QImage), with no widget involved, so worker threads
// can write PDFs as well as the preview can show them.
//
// Positions and sizes are millimetres from the top-left corner of the band;
// font sizes are points. Every text of a report is drawn in one font family
// (FamiliaFuenteInforme) so that a report looks the same on every computer.
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class QPainter;
class QPagedPaintDevice;
class TConjuntoDatos;
class TConjuntoMemoria;
struct ImagenInforme;
struct LogoConfiguracion;

// The one font family of the reports, and a font of it.
QString FamiliaFuenteInforme();
QFont FuenteInforme(qreal puntos = 9, bool negrita = false, bool cursiva = false);
// Width in millimetres of one line of text in a report font, and the lines a
// text takes in a width (its breaks, and words wrapped as a multi-line
// element prints them).
qreal AnchoTextoInforme(const QString& linea, const QFont& fuente);
int LineasTextoInforme(const QString& texto, const QFont& fuente, qreal anchoMm);
// Height in millimetres of one line of a report font.
qreal AltoLineaInforme(const QFont& fuente);

enum class TipoBanda {
    CabeceraPagina,   // top of every page
    Hija,             // follows the page header on every page
    CabeceraColumnas, // below the page header(s) on every page
    CabeceraGrupo,    // before the first row of each group (campoGrupo)
    Detalle,          // once per row
    PieGrupo,         // after the last row of each group
    Resumen,          // once after the last row
    PiePagina,        // bottom of every page
};

enum class TipoElemento {
    Etiqueta,        // fixed text
    Campo,           // value of a data field, shown with `formato`
    FechaImpresion,  // date of printing, `formato` (default "dd/mm/yyyy")
    NumeroPagina,    // `formato` with %1 = page and %2 = page count (default "%1")
    Imagen,
    Linea,           // a line along the rectangle (horizontal when its height is 0)
};

struct TElementoInforme {
    TipoElemento tipo = TipoElemento::Etiqueta;
    QString nombre;
    QRectF rect;                 // mm, in the band
    QString texto;               // Etiqueta; the resolved text of the others
    QString campo;               // Campo
    QString formato;
    QFont fuente = FuenteInforme();
    QColor color = Qt::black;
    Qt::Alignment alineacion = Qt::AlignLeft | Qt::AlignVCenter;
    bool visible = true;
    bool marco = false;          // frame around the rectangle
    // Text: its line breaks start new lines and long lines wrap at word
    // boundaries (otherwise one line, a break printed as a blank).
    bool variasLineas = false;
    qreal grosor = 0.2;          // line and frame width, mm
    QImage imagen;               // Imagen
    bool estirar = false;        // Imagen: fill the rectangle
    bool centrar = true;         // Imagen: centred in the rectangle (else top-left)
    // What a program keeps with the element (a logo: the company profile
    // shown, -1 for the current one), and the size the report was designed
    // with, which a logo that keeps its proportions shrinks from.
    int etiqueta = -1;
    QSizeF tamanoDiseno;
};

class TBandaInforme;

// What a before-print hook sees.
struct ContextoBanda {
    int fila = -1;               // data row of the band, -1 when none
    int pagina = 1;              // page being laid out (1-based), before any break the band causes
    std::function<QVariant(const QString&)> valor;   // field of `fila`
};

class TBandaInforme {
public:
    TipoBanda tipo = TipoBanda::Detalle;
    QString nombre;
    qreal alto = 5;              // mm
    QColor fondo;                // invalid = transparent
    bool saltoPagina = false;    // starts a new page unless it is already at the top of one
    QString campoGrupo;          // CabeceraGrupo / PieGrupo: the key field
    QList<TElementoInforme> elementos;
    // Runs for each printing of the band on a copy of it: it may change
    // texts, colours and visibility of elements, the height or background,
    // keep counters of its own, and return false to leave the band out.
    std::function<bool(TBandaInforme&, const ContextoBanda&)> antesImprimir;

    TElementoInforme* elemento(const QString& nombre);
    TElementoInforme& etiqueta(const QString& nombre, const QRectF& rect, const QString& texto,
                               const QFont& fuente = FuenteInforme());
    TElementoInforme& campo(const QString& nombre, const QRectF& rect, const QString& campo,
                            const QString& formato = {}, const QFont& fuente = FuenteInforme());
    TElementoInforme& linea(const QRectF& rect, qreal grosor = 0.2);
};

// Rows of a report: how many, and the value of a field in a row.
struct TDatosInforme {
    std::function<int()> filas = [] { return 0; };
    std::function<QVariant(int, const QString&)> valor = [](int, const QString&) { return QVariant(); };
};
TDatosInforme DatosInforme(const TConjuntoMemoria& conjunto);
TDatosInforme DatosInforme(TConjuntoDatos& conjunto);

// A value shown with a display format: numbers with a pattern such as
// "0", "0.00", "#,##0.00" (decimal ",", thousands "."; text around the
// pattern is kept: "0.00 €"); dates and times with "dd/mm/yyyy hh:nn:ss"
// ("nn" = minutes); anything else as text. An empty format gives the plain text.
QString FormatearValorInforme(const QVariant& valor, const QString& formato);

struct TDescripcionInforme {
    QString titulo;
    QPageSize::PageSizeId tamano = QPageSize::A4;
    QPageLayout::Orientation orientacion = QPageLayout::Portrait;
    QMarginsF margenes{10, 10, 10, 10};   // mm
    QDateTime fechaImpresion;              // invalid = when the report is generated
    QList<TBandaInforme> bandas;
    TDatosInforme datos;

    // The printed area in mm (page minus margins).
    QSizeF areaImpresion() const;
    QSizeF tamanoPagina() const;           // mm, with the orientation
    QPageLayout diseno() const;
};

// The bands of a page, laid out.
struct TBandaColocada {
    TBandaInforme banda;   // the copy after its hook
    qreal y = 0;           // mm from the top margin
};
struct TPaginaInforme {
    QList<TBandaColocada> bandas;
};

// Lays a description out into pages and paints them.
class TMotorInforme {
public:
    explicit TMotorInforme(TDescripcionInforme descripcion = {});

    TDescripcionInforme& descripcion() { return desc_; }
    const TDescripcionInforme& descripcion() const { return desc_; }

    // Lays the report out. `alPagina` runs after each page is complete (its
    // number, 1-based) and may return false to stop. Returns false when the
    // generation was cancelled (by cancelar() or the callback); the pages
    // made so far remain.
    bool generar(const std::function<bool(int)>& alPagina = {});
    // Asks a generation in progress (any thread) to stop.
    void cancelar() { cancelado_ = true; }
    bool generando() const { return generando_; }
    bool completo() const { return completo_; }

    int paginas() const { return int(paginas_.size()); }
    const TPaginaInforme& pagina(int n) const { return paginas_.at(n - 1); }

    // Paints page n (1-based) on a painter whose device has the given
    // resolution (dots per inch), the page's top-left corner at `origen`.
    void pintarPagina(QPainter& p, int n, qreal dpi, const QPointF& origen = {}) const;
    // Page n as a picture at `dpi`, white background.
    QImage imagenPagina(int n, qreal dpi) const;
    // Paints every page (or from..to) on a paged device (QPdfWriter, QPrinter).
    bool imprimir(QPagedPaintDevice& dispositivo, int desde = 1, int hasta = 0) const;
    // Writes the report as a PDF; the file appears only when complete.
    bool exportarPDF(const QString& fichero, QString* error = nullptr) const;
    // Writes the texts of the report, page after page and line after line
    // (as text, HTML or rich text); the file appears only when complete.
    enum class FormatoTexto { Texto, HTML, RTF };
    bool exportarTexto(const QString& fichero, FormatoTexto formato, QString* error = nullptr) const;

private:
    bool cabe(qreal alto) const;
    void colocar(const TBandaInforme& b, int fila);
    void colocarCabeceras(int fila);
    void abrirPagina();
    void cerrarPagina();
    QString textoElemento(const TElementoInforme& e, int pagina) const;
    QStringList lineasPagina(int n) const;

    TDescripcionInforme desc_;
    QList<TPaginaInforme> paginas_;
    std::atomic<bool> cancelado_{false};
    bool generando_ = false;
    bool completo_ = false;
    // Layout state.
    qreal y_ = 0;
    qreal limite_ = 0;
    qreal alturaCabeceras_ = 0;
    int filaActual_ = -1;
    std::function<bool(int)> alPagina_;
    QDateTime fecha_;
};

// An image element made from a report image (the configured logo, loaded
// by CargarLogoInforme), at `posicion` mm; pixels count at 96 per inch.
TElementoInforme ElementoImagenInforme(const ImagenInforme& imagen, const QPointF& posicion, const QString& nombre = {});

// The page heading of KorMant's listings: the configuration's logo (unless it
// prints none), the print date on the right ("dd/mm/yyyy hh:nn" unless
// `formatoFecha` gives another), the title centred in bold and the page
// number under the date.
TBandaInforme BandaTituloInforme(const QString& titulo, const LogoConfiguracion& logo,
                                 const QString& formatoFecha = {});
