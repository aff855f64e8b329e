/*
 * Paints a heading and a list of text lines on a printer, page after page. ImprimirTexto checks
 * for a printer and for lines, runs the dialog and hands over to ImprimirTextoEn, which works out
 * scales, margins and line height into an itTrabajo. Its running y ties the pages together:
 * cabecera resets it and paints head and foot, then the loop moves it down line by line until the
 * next page is due.
 */
#include "shared/imprimir_texto.h"

#include "platform/dialogos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

std::function<bool()> HayImpresorasInstaladas = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };

namespace {

// Holds references to the painter, the design and the heading, so it must not outlive them. Those
// three come first because ImprimirTextoEn initialises them by position.
struct itTrabajo {
    QPainter& p;
    const DisenoImpresionTexto& diseno;
    const QString& encabezado;
    QImage logo{};
    QSize caja{};          // logo box, screen pixels
    bool centrar = true;
    bool estirar = false;
    // Printer pixels per screen pixel; the logo sizes are multiplied by them, while the fields
    // below are already in printer pixels.
    double sx = 1, sy = 1;
    int mx = 300, my = 300;
    int ancho = 0;         // page width
    int lh = 0;
    int fy = 0;            // last usable line
    int y = 0;
    int pagina = 0;
    QFont fuente{};

    int altoA(const QFont& f) const { return QFontMetrics(f, p.device()).height(); }

    void dibujarLogo()
    {
        const QRect r(mx, y, int(caja.width() * sx), int(caja.height() * sy));
        if (logo.isNull())
            return;
        if (estirar) {
            p.drawImage(r, logo);
            return;
        }
        // An unstretched logo keeps its own scaled size and is cut at the box: at a scale of 6.25,
        // a logo 200 wide takes 1250 pixels, and a box of 110 shows 687 of them.
        QSize t(int(logo.width() * sx), int(logo.height() * sy));
        QRect d(r.topLeft(), t);
        if (centrar)
            d.moveCenter(r.center());
        p.save();
        p.setClipRect(r);
        p.drawImage(d, logo);
        p.restore();
    }

    void cabecera()
    {
        ++pagina;
        y = my;
        dibujarLogo();
        QFont grande = fuente;
        grande.setPointSize(fuente.pointSize() + 2);
        grande.setBold(true);
        p.setFont(grande);
        const int lhg = altoA(grande);
        // The box's width is kept free even without a logo, so the title stays in the same place.
        const int x = mx + int(caja.width() * sx) + 100;
        const int yt = y + (int(caja.height() * sy) - lhg) / 2;
        p.drawText(QRect(x, yt, ancho - mx - x, lhg), Qt::AlignLeft | Qt::AlignTop, titulo_aplicacion);
        p.drawText(QRect(x, yt + lhg, ancho - mx - x, lhg), Qt::AlignLeft | Qt::AlignTop,
                   QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        QFont negrita = fuente;
        negrita.setBold(true);
        p.setFont(negrita);
        y += int(caja.height() * sy) + lh;
        p.drawText(QRect(mx, y, ancho - 2 * mx, lh), Qt::AlignLeft | Qt::AlignTop, encabezado);
        p.setFont(fuente);
        // y ends on the rule; the line loop adds a line height before it draws.
        y += lh + lh / 2;
        p.drawLine(mx, y, ancho - mx, y);
        // The foot.
        const int yp = fy + lh / 2;
        p.drawLine(mx, yp, ancho - mx, yp);
        p.drawText(QRect(mx, fy + lh, ancho - 2 * mx, lh), Qt::AlignLeft | Qt::AlignTop, diseno.pie);
        p.drawText(QRect(mx, fy + lh, ancho - 2 * mx, lh), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Pag. ") + QString::number(pagina));
    }
};

}  // namespace

void ImprimirTextoEn(QPrinter& impresora, const QString& encabezado, const QStringList& lineas,
                     const DisenoImpresionTexto& diseno)
{
    LogoPerfil logo = diseno.leerLogo ? diseno.leerLogo() : LogoPerfil{};
    impresora.setDocName(diseno.tituloTrabajo.isEmpty() ? encabezado : diseno.tituloTrabajo);
    impresora.setFullPage(true);
    QPainter p;
    if (!p.begin(&impresora))
        return;
    itTrabajo t{p, diseno, encabezado};
    t.logo = logo.imagen;
    t.centrar = logo.centrar;
    t.estirar = logo.estirar;
    t.caja = diseno.cajaLogo;
    if (logo.proporcional && !logo.imagen.isNull()) {
        bool cambiado = false;
        t.caja = CajaProporcionalLogo(logo.imagen.size(), diseno.cajaLogo, false, &cambiado);
        t.estirar = t.estirar || cambiado;
    }
    // On a 1200 dpi printer and a 96 dpi screen the scale is 12.5, so a box 110 wide takes 1375
    // printer pixels.
    const QScreen* pantalla = QGuiApplication::primaryScreen();
    const double dpiX = pantalla ? pantalla->logicalDotsPerInchX() : 96;
    const double dpiY = pantalla ? pantalla->logicalDotsPerInchY() : 96;
    t.sx = impresora.logicalDpiX() / dpiX;
    t.sy = impresora.logicalDpiY() / dpiY;
    const QRect util = impresora.pageLayout().paintRectPixels(impresora.resolution());
    t.mx = qMax(300, util.left());
    t.my = qMax(300, util.top());
    t.ancho = impresora.width();
    t.fuente = QFont(QStringLiteral("Arial"), 8);
    p.setFont(t.fuente);
    p.setPen(Qt::black);
    t.lh = t.altoA(t.fuente);
    // Two line heights stay free above the bottom margin: the foot's rule lies half a line below
    // fy and its text fills the second line.
    t.fy = impresora.height() - t.my - 2 * t.lh;
    t.cabecera();
    for (const QString& l : lineas) {
        // The next line would end at y + 2 * lh and must not pass fy. With lh 100 and fy 5000, y
        // 4800 still takes a line; 4801 starts a page.
        if (t.fy - t.lh < t.y + t.lh) {
            impresora.newPage();
            t.cabecera();
        }
        t.y += t.lh;
        p.drawText(QRect(t.mx, t.y, t.ancho - 2 * t.mx, t.lh), Qt::AlignLeft | Qt::AlignTop, l);
    }
    p.end();
}

void ImprimirTexto(const QString& encabezado, const QStringList& lineas, const DisenoImpresionTexto& diseno)
{
    // An unset function counts as no printer, since calling it would throw. This comes before the
    // test for lines, so an empty list still brings the warning.
    if (!HayImpresorasInstaladas || !HayImpresorasInstaladas()) {
        MostrarMensaje(diseno.avisoSinImpresoras, 1, 0);
        return;
    }
    if (lineas.isEmpty())
        return;
    QPrinter impresora(QPrinter::HighResolution);
    QPrintDialog d(&impresora);
    d.setObjectName(QStringLiteral("DialogoImprimir"));
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    ImprimirTextoEn(impresora, encabezado, lineas, diseno);
}
