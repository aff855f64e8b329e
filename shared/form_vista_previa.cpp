/*
 * Shows a laid-out report one page at a time and sends it to a printer, a file or an e-mail. The
 * window drives a scroll area whose canvas asks the report engine to paint the current page at the
 * current zoom. If the report is not complete when the window is shown, layout starts from the
 * event loop and a callback refreshes the view page by page; printing and exporting stay disabled
 * until it ends well. The report is only pointed to, so it must outlive the window. The ini path
 * and the mail function are static, shared by every preview.
 */
#include "shared/form_vista_previa.h"

#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/conjuntos_datos.h"
#include "shared/cuenta_correo.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_pequenos.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/exportar_excel.h"
#include "shared/informe.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const QString kSeccionPrevia = QStringLiteral("TPrevForm");
// Zoom limits in percent. setZoom and both fit calculations clamp to them, so a tiny window cannot
// yield a zero or negative page size.
constexpr int kZoomMaximoVista = 300;
constexpr int kZoomMinimoVista = 10;

// The page on screen: 100 % is the paper at 96 pixels per inch.
qreal vistaprevia_Dpi(int zoom)
{
    // Zoom 150 gives 144 dots per inch. The canvas size and the painting both use this figure,
    // which keeps the drawn page and its sheet the same size.
    return 96.0 * zoom / 100.0;
}

// Page widget painting the current page of its view.
class vistaprevia_Lienzo : public QWidget {
public:
    // The view is both the parent and the source of what is painted: the canvas keeps no page or
    // zoom of its own, so a change in the view only needs an update() here.
    explicit vistaprevia_Lienzo(TVistaPaginas* vista) : QWidget(vista), vista_(vista) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        TMotorInforme* m = vista_->informe();
        // The view stands on page 1 even before the engine has produced it; until then only the
        // blank sheet and its border are drawn.
        if (m && vista_->pagina() <= m->paginas())
            m->pintarPagina(p, vista_->pagina(), vistaprevia_Dpi(vista_->zoom()));
        p.setPen(Qt::darkGray);
        // A one-pixel outline reaches one pixel beyond its rectangle on the right and at the
        // bottom, so the rectangle is shrunk to keep those two edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    TVistaPaginas* vista_;
};

// One entry of the export list; its position in the table is what identifies the format.
struct vistaprevia_Formato {
    QString extension;
};
// The order is shared with the items of combo_export and the cases of vistaprevia_ExportarFichero.
// A new format has to be inserted at the same position in all three.
const vistaprevia_Formato kFormatosVistaPrevia[] = {
    {QStringLiteral(".pdf")},
    // Workbooks are written as .xlsx, the format the spreadsheet writer makes.
    {QStringLiteral(".xlsx")},
    {QStringLiteral(".txt")},
    {QStringLiteral(".html")},
    // Rich text under the extension word processors open as a document.
    {QStringLiteral(".doc")},
};

// The texts of the report as rows of cells, one row per band, for the workbook.
bool vistaprevia_ExportarExcel(const TMotorInforme& m, const QString& fichero)
{
    QList<QStringList> filas;
    int columnas = 0;
    for (int n = 1; n <= m.paginas(); ++n)
        for (const auto& bc : m.pagina(n).bandas) {
            // Page headers, page footers and child bands give no rows. Column headings are taken
            // from page 1 only, so a report of three pages has them once at the top instead of in
            // the middle of the data.
            if (bc.banda.tipo == TipoBanda::CabeceraPagina || bc.banda.tipo == TipoBanda::PiePagina ||
                bc.banda.tipo == TipoBanda::Hija || (n > 1 && bc.banda.tipo == TipoBanda::CabeceraColumnas))
                continue;
            // Pointers into the band's own elements, used only within this turn of the loop. Lines
            // and images are left out as they have no text for a cell.
            QList<const TElementoInforme*> es;
            for (const auto& e : bc.banda.elementos)
                if (e.visible && e.tipo != TipoElemento::Linea && e.tipo != TipoElemento::Imagen)
                    es.append(&e);
            // Cells follow the position on paper, not the order in the band: elements at x 120, 10
            // and 60 come out as 10, 60, 120. The stable sort keeps the band's order for equal
            // positions.
            std::stable_sort(es.begin(), es.end(), [](auto* a, auto* b) { return a->rect.x() < b->rect.x(); });
            QStringList fila;
            for (auto* e : es)
                fila << e->texto;
            // A band without visible text adds no row, so the sheet has no blank lines for it.
            if (!fila.isEmpty()) {
                // The widest row decides how many fields the data set gets.
                columnas = qMax(columnas, int(fila.size()));
                filas << fila;
            }
        }
    // The rows go through an in-memory data set because that is what EnviarAExcel takes. Its
    // fields are text named c1, c2 and so on, since a report band has no field names.
    TConjuntoMemoria c;
    for (int i = 0; i < columnas; ++i)
        c.campos.append({QStringLiteral("c%1").arg(i + 1), QMetaType(QMetaType::QString), 255});
    c.crear();
    for (const auto& f : filas) {
        QVariantList v;
        // Short rows are padded so that each has one value per field: with four columns, a band of
        // two texts gets two empty strings at the end.
        for (int i = 0; i < columnas; ++i)
            v << (i < f.size() ? f.at(i) : QString());
        c.filas.append(v);
    }
    const bool apaisado = m.descripcion().orientacion == QPageLayout::Landscape;
    // An empty result from EnviarAExcel counts as failure.
    return !EnviarAExcel(c, m.descripcion().titulo, apaisado, false, {}, fichero).isEmpty();
}

// Single point where a list index becomes a format, used by the window and by
// ExportarInformeFichero. An index outside 0 to 4 writes nothing and returns false.
bool vistaprevia_ExportarFichero(const TMotorInforme& m, int indice, const QString& fichero)
{
    switch (indice) {
    case 0: return m.exportarPDF(fichero);
    case 1: return vistaprevia_ExportarExcel(m, fichero);
    case 2: return m.exportarTexto(fichero, TMotorInforme::FormatoTexto::Texto);
    case 3: return m.exportarTexto(fichero, TMotorInforme::FormatoTexto::HTML);
    case 4: return m.exportarTexto(fichero, TMotorInforme::FormatoTexto::RTF);
    default: return false;
    }
}

QPushButton* vistaprevia_Boton(QWidget* padre, const QString& nombre, const QString& texto, const QString& ayuda = {})
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(nombre);
    b->setToolTip(ayuda);
    // Buttons never take the focus and never become the default one, so the arrow, page and zoom
    // keys keep reaching the window's keyPressEvent after a click, and Enter presses none of them.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    // The style asks 80 px for every captioned button, and the bar of the
    // preview would ask more than a 1366 px screen: below its usual width a
    // button may narrow down to its caption.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(texto) + 16);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- page view

TVistaPaginas::TVistaPaginas(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
    lienzo_ = new vistaprevia_Lienzo(this);
    // The canvas's mouse events are handled in the view's eventFilter, which owns the scroll bars
    // that a drag has to move.
    lienzo_->installEventFilter(this);
    setWidget(lienzo_);
    // The canvas keeps the size refrescar gives it; a resizable widget would be stretched to the
    // view and lose the zoom.
    setWidgetResizable(false);
}

int TVistaPaginas::paginas() const
{
    return informe_ ? informe_->paginas() : 0;
}

void TVistaPaginas::setPagina(int n)
{
    // The inner qMax keeps the upper limit at 1 when there are no pages yet. Callers can therefore
    // pass the current page plus or minus one unchecked: 0 becomes 1, and 8 in a report of 7
    // becomes 7.
    pagina_ = qBound(1, n, qMax(1, paginas()));
    lienzo_->update();
}

QSize TVistaPaginas::tamanoPagina() const
{
    // Without a report the sheet is taken as 210 x 297 mm. At 100 % that is 794 x 1123 pixels: 210
    // / 25.4 * 96 = 793.7, rounded.
    const QSizeF mm = informe_ ? informe_->descripcion().tamanoPagina() : QSizeF(210, 297);
    const qreal k = vistaprevia_Dpi(zoom_) / 25.4;
    return {qRound(mm.width() * k), qRound(mm.height() * k)};
}

void TVistaPaginas::setZoom(int z)
{
    // The clamp makes any request valid, so the zoom buttons and the fits need no check of their
    // own.
    zoom_ = qBound(kZoomMinimoVista, z, kZoomMaximoVista);
    refrescar();
}

int TVistaPaginas::zoomAncho() const
{
    const QSizeF mm = informe_ ? informe_->descripcion().tamanoPagina() : QSizeF(210, 297);
    const qreal ancho = mm.width() / 25.4 * 96.0;
    // Leaves 20 pixels of margin in the width. For paper 210 mm wide and a viewport of 800 pixels:
    // 780 * 100 / 793.7 = 98.3, cut to 98. Cutting instead of rounding keeps the page within the
    // space.
    return qBound(kZoomMinimoVista, int((viewport()->width() - 20) * 100 / ancho), kZoomMaximoVista);
}

int TVistaPaginas::zoomPagina() const
{
    const QSizeF mm = informe_ ? informe_->descripcion().tamanoPagina() : QSizeF(210, 297);
    const qreal alto = mm.height() / 25.4 * 96.0;
    // The smaller of the two fits wins, so neither side overflows. With paper 297 mm high and a
    // viewport 500 pixels high, 480 * 100 / 1122.5 gives 42, which is used if the width allows at
    // least that.
    return qBound(kZoomMinimoVista, qMin(zoomAncho(), int((viewport()->height() - 20) * 100 / alto)), kZoomMaximoVista);
}

void TVistaPaginas::refrescar()
{
    // All pages have the size in the report's description, so this is needed after a change of
    // zoom or report but not of page. The explicit update() covers the case where the size stays
    // the same and the resize alone would repaint nothing.
    lienzo_->resize(tamanoPagina());
    lienzo_->update();
}

bool TVistaPaginas::eventFilter(QObject* o, QEvent* e)
{
    if (o == lienzo_) {
        const QSize vista = viewport()->size();
        // Dragging starts only if some part of the page is out of view; otherwise the press goes
        // on to the base class.
        const bool mayor = lienzo_->width() > vista.width() || lienzo_->height() > vista.height();
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton && mayor) {
                mover_ = true;
                // Screen coordinates are used because the canvas itself moves while scrolling;
                // positions relative to it would shift with every step of the drag.
                ref_ = m->globalPosition().toPoint();
                lienzo_->setCursor(Qt::SizeAllCursor);
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (mover_) {
                // The grabbed point stays under the pointer.
                const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                const QPoint d = p - ref_;
                // The reference moves along with the pointer, so each event scrolls only by the
                // distance since the previous one. The scroll bars clamp the result at the page's
                // edges.
                ref_ = p;
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
                verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (mover_) {
                mover_ = false;
                lienzo_->unsetCursor();
                return true;
            }
            break;
        default:
            break;
        }
    }
    // The base class must see the remaining events: QScrollArea watches its widget's resizes here
    // to adjust the scroll bars, which a change of zoom depends on.
    return QScrollArea::eventFilter(o, e);
}

// ---------------------------------------------------------------- preview

std::function<bool(const QString&, const QString&, const QStringList&, QString&)> TPrevForm::EnviarCorreo =
    EnviarFicheroPorEmail;
// Empty until RegistrarPrevisualizacion sets it; while empty, the window neither restores nor
// saves its place.
QString TPrevForm::RutaIni;

TPrevForm::TPrevForm(TMotorInforme* informe, QWidget* parent) : QDialog(parent), informe_(informe)
{
    setObjectName(QStringLiteral("PrevForm"));
    setWindowTitle(QStringLiteral("Vista previa de informe"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(800, 555);

    auto* capa = new QVBoxLayout(this);
    capa->setContentsMargins(0, 0, 0, 0);
    capa->setSpacing(0);
    Panel_menu = new QWidget(this);
    Panel_menu->setObjectName(QStringLiteral("Panel_menu"));
    Panel_menu->setAutoFillBackground(true);
    QPalette pal = Panel_menu->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel_menu->setPalette(pal);
    auto* barra = new QHBoxLayout(Panel_menu);
    barra->setContentsMargins(2, 2, 2, 2);
    barra->setSpacing(2);

    BImprimir = vistaprevia_Boton(Panel_menu, QStringLiteral("BImprimir"), QStringLiteral("Imprimir ..."));
    BReal = vistaprevia_Boton(Panel_menu, QStringLiteral("BReal"), QStringLiteral("Ancho"), QStringLiteral("Ajustar al ancho"));
    BAjustar = vistaprevia_Boton(Panel_menu, QStringLiteral("BAjustar"), QStringLiteral("Página"),
                                 QStringLiteral("Ver la página entera"));
    B100 = vistaprevia_Boton(Panel_menu, QStringLiteral("B100"), QStringLiteral("100%"));
    BAmpliar = vistaprevia_Boton(Panel_menu, QStringLiteral("BAmpliar"), QStringLiteral("+"), QStringLiteral("Ampliar"));
    BReducir = vistaprevia_Boton(Panel_menu, QStringLiteral("BReducir"), QStringLiteral("-"), QStringLiteral("Reducir"));
    Label_zoom = new QLabel(Panel_menu);
    Label_zoom->setObjectName(QStringLiteral("Label_zoom"));
    Label_zoom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label_zoom->setMinimumWidth(40);
    BFirst = vistaprevia_Boton(Panel_menu, QStringLiteral("BFirst"), QStringLiteral("|<"), QStringLiteral("Primera página"));
    BAnterior = vistaprevia_Boton(Panel_menu, QStringLiteral("BAnterior"), QStringLiteral("<"), QStringLiteral("Página anterior"));
    ePaginas = new QLabel(Panel_menu);
    ePaginas->setObjectName(QStringLiteral("ePaginas"));
    // Wide enough for the longest reports (tens of thousands of pages) from
    // the start: the count grows while the report is generated, and a bar
    // that grew with it would push its end past the window's edge.
    ePaginas->setFixedWidth(ePaginas->fontMetrics().horizontalAdvance(QStringLiteral(" Pag. 00000 / 00000 ")));
    BSiguiente = vistaprevia_Boton(Panel_menu, QStringLiteral("BSiguiente"), QStringLiteral(">"), QStringLiteral("Página siguiente"));
    BLast = vistaprevia_Boton(Panel_menu, QStringLiteral("BLast"), QStringLiteral(">|"), QStringLiteral("Última página"));

    Panel_export = new QWidget(Panel_menu);
    Panel_export->setObjectName(QStringLiteral("Panel_export"));
    (new QHBoxLayout(Panel_export))->setContentsMargins(0, 0, 0, 0);
    BExpPDF = vistaprevia_Boton(Panel_export, QStringLiteral("BExpPDF"), QStringLiteral("Exportar ..."));
    Panel_export->layout()->addWidget(BExpPDF);
    Panel_email = new QWidget(Panel_menu);
    Panel_email->setObjectName(QStringLiteral("Panel_email"));
    (new QHBoxLayout(Panel_email))->setContentsMargins(0, 0, 0, 0);
    BEmail = vistaprevia_Boton(Panel_email, QStringLiteral("BEmail"), QStringLiteral("Email ..."));
    Panel_email->layout()->addWidget(BEmail);
    // A child of the window and in no layout, because abrirListaExportar places it under whichever
    // button was pressed. Its item positions are the format indices.
    combo_export = new QComboBox(this);
    combo_export->setObjectName(QStringLiteral("combo_export"));
    combo_export->addItems({QStringLiteral("a PDF"), QStringLiteral("a Excel"), QStringLiteral("a Texto"),
                            QStringLiteral("a HTML"), QStringLiteral("a Word")});
    combo_export->hide();

    Panel_logo = new QWidget(Panel_menu);
    Panel_logo->setObjectName(QStringLiteral("Panel_logo"));
    auto* capaLogo = new QHBoxLayout(Panel_logo);
    capaLogo->setContentsMargins(0, 0, 0, 0);
    combo_perfil = new QComboBox(Panel_logo);
    combo_perfil->setObjectName(QStringLiteral("combo_perfil"));
    BPerfil = vistaprevia_Boton(Panel_logo, QStringLiteral("BPerfil"), QStringLiteral("Perfil ..."));
    capaLogo->addWidget(combo_perfil);
    capaLogo->addWidget(BPerfil);
    Panel_logo->hide();

    Panel_bsalir = new QWidget(Panel_menu);
    Panel_bsalir->setObjectName(QStringLiteral("Panel_bsalir"));
    (new QHBoxLayout(Panel_bsalir))->setContentsMargins(0, 0, 0, 0);
    BSalir = vistaprevia_Boton(Panel_bsalir, QStringLiteral("BSalir"), QStringLiteral("Salir"));
    Panel_bsalir->layout()->addWidget(BSalir);

    for (QWidget* w : std::initializer_list<QWidget*>{BImprimir, BReal, BAjustar, B100, BAmpliar, BReducir, Label_zoom,
                                                      BFirst, BAnterior, ePaginas, BSiguiente, BLast, Panel_export,
                                                      Panel_email, Panel_logo})
        barra->addWidget(w);
    barra->addStretch(1);
    barra->addWidget(Panel_bsalir);
    capa->addWidget(Panel_menu);

    QRPreview1 = new TVistaPaginas(this);
    QRPreview1->setObjectName(QStringLiteral("QRPreview1"));
    QRPreview1->setInforme(informe_);
    // Wheel events over the page also end up at the viewport, since the canvas does not handle
    // them. The filter takes them before the scroll area can scroll by itself.
    QRPreview1->viewport()->installEventFilter(this);
    // The window takes the keys itself: the view would scroll with them.
    QRPreview1->setFocusPolicy(Qt::NoFocus);
    capa->addWidget(QRPreview1, 1);

    // The four navigation buttons need no limits of their own, as setPagina clamps the page
    // number.
    connect(BFirst, &QPushButton::clicked, this, [this] { irA(1); });
    connect(BLast, &QPushButton::clicked, this, [this] { irA(QRPreview1->paginas()); });
    connect(BSiguiente, &QPushButton::clicked, this, [this] { irA(QRPreview1->pagina() + 1); });
    connect(BAnterior, &QPushButton::clicked, this, [this] { irA(QRPreview1->pagina() - 1); });
    // The fit buttons record their mode as well as setting the zoom, so that resizeEvent can work
    // the fit out again for the new size. 100% and the + and - steps clear the mode to keep the
    // chosen percentage.
    connect(BAjustar, &QPushButton::clicked, this, [this] {
        ajuste_ = Ajuste::Pagina;
        QRPreview1->setZoom(QRPreview1->zoomPagina());
        refrescarZoom();
    });
    connect(BReal, &QPushButton::clicked, this, [this] {
        ajuste_ = Ajuste::Ancho;
        QRPreview1->setZoom(QRPreview1->zoomAncho());
        refrescarZoom();
    });
    connect(B100, &QPushButton::clicked, this, [this] {
        ajuste_ = Ajuste::Ninguno;
        QRPreview1->setZoom(100);
        refrescarZoom();
    });
    connect(BAmpliar, &QPushButton::clicked, this, &TPrevForm::AmpliarZoom);
    connect(BReducir, &QPushButton::clicked, this, &TPrevForm::ReducirZoom);
    connect(BImprimir, &QPushButton::clicked, this, &TPrevForm::Imprimir);
    connect(BExpPDF, &QPushButton::clicked, this, [this] { abrirListaExportar(BExpPDF, false); });
    connect(BEmail, &QPushButton::clicked, this, [this] { abrirListaExportar(BEmail, true); });
    // activated is also emitted when the item already selected is chosen again, so exporting twice
    // to the same format works; a signal for index changes would stay silent the second time.
    connect(combo_export, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
        combo_export->hide();
        // The export runs once the list has closed.
        QTimer::singleShot(0, this, [this, i] { Exportar(i, modoEmail_); });
    });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::close);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    if (!RutaIni.isEmpty()) {
        ArchivoIni ini(RutaIni);
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionPrevia, QSize(800, 555));
    }
    ePaginas->clear();
    // A report that was laid out before the window opened can be printed and exported at once.
    generado_ = informe_ && informe_->completo();
    habilitarSalidas();
    refrescarZoom();
}

TPrevForm::~TPrevForm()
{
    // Covers a window destroyed without a close event while its report is still being laid out.
    if (informe_ && informe_->generando())
        informe_->cancelar();
}

void TPrevForm::habilitarSalidas()
{
    BImprimir->setEnabled(generado_);
    BExpPDF->setEnabled(generado_);
    BEmail->setEnabled(generado_);
}

void TPrevForm::refrescarPaginas()
{
    // Shows 0 / 0 while there are no pages, although the view itself already stands on page 1.
    ePaginas->setText(QStringLiteral(" Pag. ") + QString::number(QRPreview1->paginas() ? QRPreview1->pagina() : 0) +
                      QStringLiteral(" / ") + QString::number(QRPreview1->paginas()));
}

void TPrevForm::refrescarZoom()
{
    Label_zoom->setText(QString::number(QRPreview1->zoom()) + QStringLiteral("%"));
}

void TPrevForm::irA(int n)
{
    QRPreview1->setPagina(n);
    refrescarPaginas();
}

void TPrevForm::AmpliarZoom()
{
    const int z = QRPreview1->zoom();
    // Steps go to the next multiple of ten: 87 becomes 97 / 10 * 10 = 90, and 290 becomes 300.
    // Above 290 the zoom and the fit mode are left alone.
    if (z <= 290) {
        ajuste_ = Ajuste::Ninguno;
        QRPreview1->setZoom(qMin(kZoomMaximoVista, (z + 10) / 10 * 10));
    }
    refrescarZoom();
}

void TPrevForm::ReducirZoom()
{
    ajuste_ = Ajuste::Ninguno;
    // Subtracts ten and then cuts to a multiple of ten: 100 becomes 90, and 87 becomes 70. At 10
    // the result is 0, which setZoom raises back to 10.
    QRPreview1->setZoom((QRPreview1->zoom() - 10) / 10 * 10);
    refrescarZoom();
}

bool TPrevForm::Generar()
{
    if (!informe_)
        return false;
    // Nothing to lay out again: a complete report only needs its buttons and page count brought up
    // to date.
    if (informe_->completo()) {
        generado_ = true;
        habilitarSalidas();
        refrescarPaginas();
        return true;
    }
    // The page callback processes events, so this method can be reached again during a layout; a
    // second one must not start on the same report.
    if (informe_->generando())
        return false;
    generado_ = false;
    habilitarSalidas();
    // A window opened with MostrarVistaPrevia deletes itself on close, which can happen inside
    // processEvents. The guarded pointer turns null then, so it is tested before any member is
    // used.
    QPointer<TPrevForm> yo(this);
    const bool ok = informe_->generar([yo](int n) {
        if (!yo || yo->cerrando_)
            return false;
        yo->refrescarPaginas();
        // The width fit is applied once, with the first page. Later pages leave the zoom alone, so
        // whatever the user has chosen meanwhile stays.
        if (n == 1) {
            yo->ajuste_ = Ajuste::Ancho;
            yo->QRPreview1->setZoom(yo->QRPreview1->zoomAncho());
            yo->refrescarZoom();
        }
        yo->QRPreview1->refrescar();
        // Keeps the window responsive during a long layout: the user can turn pages, zoom or close
        // it. Closing is the reason for testing the pointer and cerrando_ again right after.
        QApplication::processEvents();
        return yo && !yo->cerrando_;
    });
    // The window is gone, so not even generado_ may be written.
    if (!yo)
        return false;
    generado_ = ok;
    habilitarSalidas();
    refrescarPaginas();
    QRPreview1->refrescar();
    return ok;
}

void TPrevForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    QRPreview1->setPagina(1);
    refrescarPaginas();
    // The zero timer lets this event finish before a layout that may take long begins. A complete
    // report skips that and is fitted to the width here, as the callback that would do it will not
    // run.
    if (informe_ && !informe_->completo() && !informe_->generando())
        QTimer::singleShot(0, this, [this] { Generar(); });
    else if (informe_ && informe_->completo()) {
        ajuste_ = Ajuste::Ancho;
        QRPreview1->setZoom(QRPreview1->zoomAncho());
    }
    refrescarZoom();
    setFocus();
}

void TPrevForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // A fit mode follows the window's size. With Ninguno the percentage stays and only the visible
    // area changes.
    if (ajuste_ == Ajuste::Ancho)
        QRPreview1->setZoom(QRPreview1->zoomAncho());
    else if (ajuste_ == Ajuste::Pagina)
        QRPreview1->setZoom(QRPreview1->zoomPagina());
    refrescarZoom();
}

void TPrevForm::closeEvent(QCloseEvent* e)
{
    // Set before anything else, so that a page callback that runs from here on returns false and
    // stops the layout.
    cerrando_ = true;
    if (informe_ && informe_->generando())
        informe_->cancelar();
    // Two pauses of 50 ms, each followed by pending events, before the position is saved and the
    // close goes on.
    for (int i = 0; i < 2; ++i) {
        QThread::msleep(50);
        QApplication::processEvents();
    }
    if (!RutaIni.isEmpty()) {
        ArchivoIni ini(RutaIni);
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionPrevia);
        ini.guardar();
    }
    QDialog::closeEvent(e);
}

void TPrevForm::moverArriba()
{
    QScrollBar* v = QRPreview1->verticalScrollBar();
    // Scrolls 30 pixels until the top is reached and only then goes to the foot of the previous
    // page. From 20, one step stops at 0 and the next one changes page. A page that fits the view
    // has no scroll range, so each step turns a page; at the top of page 1 nothing happens.
    if (v->value() > v->minimum())
        v->setValue(v->value() - 30);
    else if (QRPreview1->pagina() > 1) {
        irA(QRPreview1->pagina() - 1);
        v->setValue(v->maximum());
    }
}

void TPrevForm::moverAbajo()
{
    QScrollBar* v = QRPreview1->verticalScrollBar();
    // The mirror of moverArriba: past the foot it continues at the top of the next page, and on
    // the last page it stops.
    if (v->value() < v->maximum())
        v->setValue(v->value() + 30);
    else if (QRPreview1->pagina() < QRPreview1->paginas()) {
        irA(QRPreview1->pagina() + 1);
        v->setValue(v->minimum());
    }
}

void TPrevForm::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageUp: irA(ctrl ? 1 : QRPreview1->pagina() - 1); return;
    case Qt::Key_PageDown: irA(ctrl ? QRPreview1->paginas() : QRPreview1->pagina() + 1); return;
    case Qt::Key_Home: irA(1); return;
    case Qt::Key_End: irA(QRPreview1->paginas()); return;
    case Qt::Key_Plus:
    // Key_Equal is accepted too, because on many keyboards + is the shifted = key.
    case Qt::Key_Equal: AmpliarZoom(); return;
    case Qt::Key_Minus: ReducirZoom(); return;
    case Qt::Key_Up: moverArriba(); return;
    case Qt::Key_Down: moverAbajo(); return;
    // Other keys go to the base class, which closes the dialog on Escape.
    default: QDialog::keyPressEvent(e);
    }
}

bool TPrevForm::eventFilter(QObject* o, QEvent* e)
{
    if (o == QRPreview1->viewport() && e->type() == QEvent::Wheel) {
        // The wheel walks through the pages as the arrow keys do.
        const int d = static_cast<QWheelEvent*>(e)->angleDelta().y();
        // Only the sign counts: an event moves one step whatever its size. A purely horizontal one
        // has d = 0 and moves nothing, but is still consumed so the view does not scroll.
        if (d > 0)
            moverArriba();
        else if (d < 0)
            moverAbajo();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TPrevForm::Imprimir()
{
    if (!informe_ || !informe_->completo())
        return;
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setFullPage(true);
    impresora.setPageLayout(informe_->descripcion().diseno());
    QPrintDialog d(&impresora, this);
    d.setObjectName(QStringLiteral("DialogoImprimir"));
    d.setMinMax(1, informe_->paginas());
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    // Checked after the dialog, since that is where the user may have picked another printer.
    if (!impresora.isValid()) {
        MostrarMensaje(QStringLiteral("Selected printer is invalid."), 3, 0);
        return;
    }
    // The pair 1, 0 is passed on unless the user chose a page range; choosing pages 3 to 5 passes
    // 3, 5.
    int desde = 1, hasta = 0;
    if (impresora.printRange() == QPrinter::PageRange) {
        desde = impresora.fromPage();
        hasta = impresora.toPage();
    }
    if (!informe_->imprimir(impresora, desde, hasta))
        MostrarMensaje(QStringLiteral("Printing error:\r") + QStringLiteral("No se ha podido imprimir el informe."), 3, 0);
}

void TPrevForm::abrirListaExportar(QPushButton* boton, bool email)
{
    // The list is shared by both buttons and its signal carries only the index, so the mode is
    // remembered here until Exportar runs.
    modoEmail_ = email;
    // The button lies inside nested panels; mapTo gives its lower left corner in the coordinates
    // of the window, the list's parent.
    combo_export->move(boton->mapTo(this, QPoint(0, boton->height())));
    combo_export->resize(qMax(boton->width(), 100), combo_export->sizeHint().height());
    combo_export->show();
    combo_export->raise();
    combo_export->showPopup();
}

bool TPrevForm::PedirDestinatario(QString& direccion, const QString& incorrecta)
{
    // Cancelling returns false without a message; only an empty or invalid address shows
    // `incorrecta`.
    if (!Preguntar(QStringLiteral("Enviar informe por email"), QStringLiteral("Escriba la dirección del destinatario:"),
                   direccion, false, false))
        return false;
    if (direccion.trimmed().isEmpty() || !EmailsValidos(direccion)) {
        MostrarMensaje(incorrecta, 3, 0);
        return false;
    }
    return true;
}

void TPrevForm::Exportar(int indice, bool email)
{
    if (!informe_ || !informe_->completo() || indice < 0 || indice >= int(std::size(kFormatosVistaPrevia)))
        return;
    const QString ext = kFormatosVistaPrevia[indice].extension;
    // The filter's name uses up to three letters of the extension while its pattern uses all of
    // it: .xlsx gives "xls File" with *.xlsx.
    const FiltroFicheros filtro = {{ext.mid(1, 3) + QStringLiteral(" File"), QStringLiteral("*") + ext}};
    QString fichero;
    // Repeats until there is a usable name. A wrong extension or a No to overwriting asks again;
    // an empty name from the dialog ends the export.
    for (;;) {
        DialogoGuardarFichero(this, BExpPDF->text(), dir_export, fichero, QStringLiteral("informe"), filtro);
        if (fichero.isEmpty())
            return;
        const QString sufijo = QFileInfo(fichero).suffix();
        // The suffix is what follows the last dot, compared case by case: for PDF, "ventas"
        // becomes "ventas.pdf", while "ventas.v2" is refused because its suffix is "v2".
        if (!sufijo.isEmpty() && QStringLiteral(".") + sufijo != ext) {
            MostrarMensaje(QStringLiteral("Extensión de fichero incorrecta."), 3, 0);
            continue;
        }
        if (sufijo.isEmpty())
            fichero += ext;
        // Tested after the extension is added, so the question is about the file that will really
        // be written.
        if (QFileInfo::exists(fichero)) {
            const int r = MostrarMensaje(QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?"), 1, 4);
            if (r == RespuestaMensaje::No)
                continue;
            if (r != RespuestaMensaje::Si)
                return;
        }
        break;
    }
    vistaprevia_ExportarFichero(*informe_, indice, fichero);
    if (!QFileInfo::exists(fichero)) {
        MostrarMensaje(QStringLiteral("No se ha podido exportar el informe."), 3, 0);
        return;
    }
    if (!email) {
        AbrirDocumento(fichero);
        return;
    }
    QString direccion;
    // The recipient is asked for once the file exists; cancelling here sends nothing and leaves
    // the file on disk.
    if (!PedirDestinatario(direccion, QStringLiteral("La dirección no es correcta.")))
        return;
    TFormAviso dlg_exportar(this);
    dlg_exportar.setObjectName(QStringLiteral("dlg_exportar"));
    dlg_exportar.setWindowTitle(windowTitle());
    dlg_exportar.Setmens(QString());
    QString motivo;
    const QStringList cuerpo = {QStringLiteral("Estimado/a señor/a."),
                                QStringLiteral("Adjunto a este email le hago llegar el fichero...")};
    bool enviado = false;
    // The function is replaceable and may be empty; calling an empty std::function would throw, so
    // that case becomes an ordinary reason for failure.
    if (EnviarCorreo)
        enviado = EnviarCorreo(direccion.trimmed(), fichero, cuerpo, motivo);
    else
        motivo = QStringLiteral("No hay una cuenta de correo configurada.");
    if (enviado)
        MostrarMensaje(QStringLiteral("Email enviado."), 0, 0);
    else
        MostrarMensaje(QStringLiteral("Error en envío de email\rMotivo: ") + motivo, 3, 0);
    // Asked whether or not the mail went out, as the file is on disk in both cases.
    if (MostrarMensaje(QStringLiteral("¿Borrar el fichero generado?"), 2, 3) == RespuestaMensaje::Si)
        QFile::remove(fichero);
    dlg_exportar.close();
}

QString ExtensionExportacionInforme(int indice)
{
    if (indice < 0 || indice >= int(std::size(kFormatosVistaPrevia)))
        return {};
    return kFormatosVistaPrevia[indice].extension;
}

bool ExportarInformeFichero(const TMotorInforme& informe, int indice, const QString& fichero)
{
    return vistaprevia_ExportarFichero(informe, indice, fichero);
}

// ---------------------------------------------------------------- registration

void RegistrarPrevisualizacion(const QString& rutaIni)
{
    // Must run before a preview is opened, because the constructor already reads the path to
    // restore the window's place.
    TPrevForm::RutaIni = rutaIni;
}

TPrevForm* MostrarVistaPrevia(TMotorInforme& informe, QWidget* propietario)
{
    auto* f = new TPrevForm(&informe, propietario);
    // The window frees itself on close, so the returned pointer must not be used after that, and
    // the report has to live until then.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
    return f;
}

void MostrarVistaPreviaModal(TMotorInforme& informe, QWidget* propietario)
{
    // This window lives on the stack and is destroyed on return, so it must not get
    // WA_DeleteOnClose as the one above does.
    TPrevForm f(&informe, propietario);
    ServicioDialogos::actual().ejecutar(f);
}
