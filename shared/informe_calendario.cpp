/*
 * Builds a report out of screen captures of the calendar editor and shows it in the preview. The
 * month planners and the legend are each grabbed as one picture; if either comes back null, no
 * report is built and no preview opens. The page header is composed before the pictures are sized,
 * because its height decides how much room they have. The installed hook starts this path and asks
 * for the logo at each printing.
 */
#include "shared/informe_calendario.h"

#include "shared/calendario.h"
#include "shared/form_calendario.h"
#include "shared/form_vista_previa.h"

#include <QLabel>
#include <QPixmap>

namespace informe_calendario_aux {
// Pixels of the pictures count at 96 per inch.
qreal MmDePixeles(int px) { return px * 25.4 / 96.0; }

// The rectangle covering the widgets, in the editor's coordinates, with a 2-pixel margin.
QRect RectanguloDe(QWidget& editor, const QList<QWidget*>& widgets)
{
    // Starts null, so the first widget sets the area by itself. It stays empty when the list holds
    // no widget, and is then returned without the margin so that Captura can tell.
    QRect r;
    for (QWidget* w : widgets)
        if (w)
            r = r.united(QRect(w->mapTo(&editor, QPoint(0, 0)), w->size()));
    return r.isEmpty() ? r : r.adjusted(-2, -2, 2, 2);
}

QImage Captura(QWidget& editor, const QRect& r)
{
    // The null image is what Tqrcalendario tests to give up the report.
    if (r.isEmpty())
        return {};
    return editor.grab(r).toImage();
}
}   // namespace informe_calendario_aux

// Only the first ": " breaks the line: "Fiestas: Norte: Sur" with 2024 gives "Fiestas:", "Norte:
// Sur" and "Año 2024". Tqrcalendario splits the result at the same "\r\n", so both must change
// together.
QString TituloCalendario(const QString& titulo, int anho)
{
    QString t = titulo;
    const int i = t.indexOf(QStringLiteral(": "));
    if (i >= 0)
        t.replace(i, 2, QStringLiteral(":\r\n"));
    return t + QStringLiteral("\r\n") + QStringLiteral("Año") + QLatin1Char(' ') + QString::number(anho);
}

std::optional<TDescripcionInforme> Tqrcalendario(TFormCalendario& editor, const LogoConfiguracion& logo)
{
    using namespace informe_calendario_aux;
    QList<QWidget*> meses;
    for (int m = 1; m <= 12; ++m)
        meses << editor.Mes(m);
    const QImage planificadores = Captura(editor, RectanguloDe(editor, meses));
    QList<QWidget*> leyenda;
    // The legend is found by object name, at any depth in the editor: a label renamed without one
    // of these prefixes drops out of the picture.
    for (QLabel* l : editor.findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("color_")) || l->objectName().startsWith(QLatin1String("nombre_")))
            leyenda << l;
    const QImage imagenLeyenda = Captura(editor, RectanguloDe(editor, leyenda));
    if (planificadores.isNull() || imagenLeyenda.isNull())
        return std::nullopt;

    TDescripcionInforme d;
    d.titulo = editor.windowTitle();
    const qreal ancho = d.areaImpresion().width();

    TBandaInforme cabecera;
    cabecera.tipo = TipoBanda::CabeceraPagina;
    cabecera.nombre = QStringLiteral("cabecera");
    qreal xTitulo = 0;
    if (!logo.sinLogo && !logo.imagen.isNull()) {
        ImagenInforme img;
        CargarLogoInforme(img, logo);
        TElementoInforme e = ElementoImagenInforme(img, QPointF(0, 0), QStringLiteral("QRImage1"));
        e.estirar = true;
        // The 25 mm cap matches the least header height reserved below, so the logo stays inside
        // the band.
        e.rect.setSize(e.rect.size().boundedTo(QSizeF(50, 25)));
        xTitulo = e.rect.right() + 3;
        cabecera.elementos << e;
    }
    const QStringList lineas = TituloCalendario(editor.windowTitle(), editor.AnhoMostrado())
                                   .split(QStringLiteral("\r\n"));
    const QFont fuenteTitulo = FuenteInforme(16, true, true);
    const qreal altoLinea = 8;
    // The last 45 mm are left to the date and page number: on 190 mm, a 50 mm logo puts the title
    // at 53 and leaves it 92.
    for (int i = 0; i < lineas.size(); ++i)
        cabecera.etiqueta(QStringLiteral("titulo%1").arg(i), QRectF(xTitulo, i * altoLinea, ancho - xTitulo - 45, altoLinea),
                          lineas[i], fuenteTitulo);
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.nombre = QStringLiteral("fecha");
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn:ss");
    fecha.rect = QRectF(ancho - 45, 0, 45, 5);
    fecha.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cabecera.elementos << fecha;
    TElementoInforme pagina;
    pagina.tipo = TipoElemento::NumeroPagina;
    pagina.nombre = QStringLiteral("pagina");
    pagina.formato = QStringLiteral("Página : %1");
    pagina.rect = QRectF(ancho - 45, 6, 45, 5);
    pagina.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cabecera.elementos << pagina;
    // Three title lines take 24 mm, so the 25 mm minimum applies and the band is 29 mm high.
    cabecera.alto = qMax<qreal>(lineas.size() * altoLinea, 25) + 4;
    d.bandas << cabecera;

    // The pictures keep their size unless the page is narrower; then both shrink alike.
    QSizeF tamPlan(MmDePixeles(planificadores.width()), MmDePixeles(planificadores.height()));
    QSizeF tamLey(MmDePixeles(imagenLeyenda.width()), MmDePixeles(imagenLeyenda.height()));
    const qreal altoDisponible = d.areaImpresion().height() - cabecera.alto - 2;
    // The legend and the 40-pixel gap are subtracted at full size although they shrink too, so the
    // result errs towards fitting. A planner picture 1000 pixels wide is 264.6 mm, which on 190 mm
    // gives at most 0.72.
    const qreal escala = qMin<qreal>(1.0, qMin(ancho / tamPlan.width(),
                                               (altoDisponible - 40 * 25.4 / 96 - tamLey.height()) / tamPlan.height()));
    tamPlan *= escala;
    tamLey *= escala;
    TBandaInforme detalle;
    // The report has no data rows, so a Detalle band would not print; Resumen prints once
    // regardless.
    detalle.tipo = TipoBanda::Resumen;
    detalle.nombre = QStringLiteral("detalle");
    TElementoInforme planes;
    planes.tipo = TipoElemento::Imagen;
    planes.nombre = QStringLiteral("QRImage2");
    planes.imagen = planificadores;
    planes.estirar = true;
    planes.rect = QRectF(QPointF(0, 0), tamPlan);
    detalle.elementos << planes;
    TElementoInforme ley;
    ley.tipo = TipoElemento::Imagen;
    ley.nombre = QStringLiteral("QRImage3");
    ley.imagen = imagenLeyenda;
    ley.estirar = true;
    ley.rect = QRectF(QPointF(planes.rect.right() - tamLey.width(), planes.rect.bottom() + MmDePixeles(40) * escala), tamLey);
    detalle.elementos << ley;
    detalle.alto = ley.rect.bottom();
    d.bandas << detalle;
    return d;
}

void ImprimirCalendario(TFormCalendario& editor, const LogoConfiguracion& logo)
{
    std::optional<TDescripcionInforme> d = Tqrcalendario(editor, logo);
    if (!d)
        return;
    TMotorInforme motor(*d);
    motor.generar();
    // The preview works on the engine by pointer: motor must be generated first and outlive the
    // modal exec().
    TPrevForm vista(&motor, &editor);
    vista.exec();
}

void InstalarImpresionCalendario(std::function<LogoConfiguracion()> logo)
{
    TFormCalendario::Impresion() = [logo](TFormCalendario& editor) {
        ImprimirCalendario(editor, logo ? logo() : LogoConfiguracion{});
    };
}
