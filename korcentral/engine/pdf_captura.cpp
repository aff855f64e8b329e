/*
 * Lays out the readings of a capture as an A4 PDF and tells the caller whether the file is there.
 * ExportarPDF retries the writing, and the writing function walks the readings once, opening and
 * closing groups, while the painter class turns each call into text at a running height `y_`. A
 * page header has to come first, since it sets `y_`. After that, each printed line checks the room
 * left and changes page by itself, and the last footer is drawn by hand before the painter is
 * closed.
 */
#include "korcentral/engine/pdf_captura.h"

#include "shared/tiempo.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

namespace central {

namespace {
constexpr int kPdfResolucion = 150;   // dots per inch of the page
constexpr int kPdfMargen = 90;        // about 15 mm

// An empty client name prints as "<DESCONOCIDO>", so the heading keeps a visible name.
QString pdfcap_TextoCliente(const QString& nombre)
{
    const QString n = nombre.isEmpty() ? QStringLiteral("<") + QStringLiteral("desconocido").toUpper() + QStringLiteral(">")
                                       : nombre;
    return PrimeraMayuscula(QStringLiteral("cliente")) + QStringLiteral(": ") + n;
}

QString pdfcap_TextoLecturas(int n) { return QStringLiteral("%1 ").arg(n) + QStringLiteral("Lecturas") + QStringLiteral("."); }

// Draws the report page by page.
class pdfcap_Pintor {
public:
    pdfcap_Pintor(QPdfWriter& w, QPainter& p, const TFormPDFCAP& inf) : w_(w), p_(p), inf_(inf)
    {
        ancho_ = w.width() - 2 * kPdfMargen;
        // `alto_` is the height at which the footer starts, not the height of the body. `linea_`
        // has to be measured after the font is set, because the line step comes from that font's
        // metrics.
        alto_ = w.height() - kPdfMargen;
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(9);
        // Without shaping there are no ligatures, so that the names in the
        // PDF's text read and search letter by letter.
        f.setStyleStrategy(QFont::PreferNoShaping);
        p_.setFont(f);
        linea_ = p_.fontMetrics().height() + 4;
    }

    void cabeceraPagina()
    {
        ++pagina_;
        y_ = kPdfMargen;
        const int altoLogo = 110;
        if (!inf_.logo.isNull()) {
            // The logo is fitted into a box without distortion. With `ancho_` 1000 the box is 250
            // x 110, so a 400 x 200 image becomes 220 x 110 and starts at 90 + 390 = 480.
            const QSize s = inf_.logo.size().scaled(QSize(ancho_ / 4, altoLogo), Qt::KeepAspectRatio);
            p_.drawImage(QRect(kPdfMargen + (ancho_ - s.width()) / 2, y_, s.width(), s.height()), inf_.logo);
        }
        p_.drawText(QRect(kPdfMargen, y_, ancho_, linea_), Qt::AlignRight,
                    Ahora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        p_.drawText(QRect(kPdfMargen, y_ + linea_, ancho_, linea_), Qt::AlignRight,
                    QStringLiteral("Pag. ") + QString::number(pagina_));
        p_.drawText(QRect(kPdfMargen, y_, ancho_, linea_), Qt::AlignLeft, QStringLiteral("CENTRO DE CONTROL"));
        // Moves by the height of the box, with or without a logo, so the title sits at the same
        // height on every page.
        y_ += altoLogo + 10;
        QFont f = p_.font();
        QFont g = f;
        g.setBold(true);
        g.setPointSizeF(12);
        p_.setFont(g);
        p_.drawText(QRect(kPdfMargen, y_, ancho_, linea_ * 2), Qt::AlignHCenter, inf_.titulo);
        p_.setFont(f);
        y_ += linea_ * 2;
        p_.drawText(QRect(kPdfMargen, y_, ancho_, linea_), Qt::AlignLeft, inf_.subtitulo);
        y_ += linea_ + 6;
    }

    void pie()
    {
        p_.drawText(QRect(kPdfMargen, alto_, ancho_, linea_), Qt::AlignHCenter,
                    QStringLiteral("Documento generado automáticamente por la central de control."));
    }

    void asegurar(int lineas)
    {
        // One line stays free above the footer. With `linea_` 30 and `alto_` 1500, one line fits
        // while `y_` is at most 1440, and three lines while it is at most 1380.
        if (y_ + lineas * linea_ <= alto_ - linea_)
            return;
        // The footer belongs to the page being left, so it goes before newPage. The new page gets
        // the page header but not the group's column headings.
        pie();
        w_.newPage();
        cabeceraPagina();
    }

    void linea(const QString& a, const QString& b = {}, const QString& c = {}, bool negrita = false)
    {
        // Comes before the font changes: a page break drawn in bold would carry the bold into the
        // footer and the next header.
        asegurar(1);
        QFont f = p_.font();
        if (negrita) {
            QFont g = f;
            g.setBold(true);
            p_.setFont(g);
        }
        const int c1 = ancho_ * 30 / 100;
        const int c2 = ancho_ * 18 / 100;
        p_.drawText(QRect(kPdfMargen, y_, c1, linea_), Qt::AlignLeft, a);
        p_.drawText(QRect(kPdfMargen + c1, y_, c2, linea_), Qt::AlignLeft, b);
        p_.drawText(QRect(kPdfMargen + c1 + c2, y_, ancho_ - c1 - c2, linea_), Qt::AlignLeft, c);
        p_.setFont(f);
        y_ += linea_;
    }

    void espacio() { y_ += linea_ / 2; }

private:
    QPdfWriter& w_;
    QPainter& p_;
    const TFormPDFCAP& inf_;
    int ancho_ = 0, alto_ = 0, linea_ = 0, y_ = 0, pagina_ = 0;
};

bool pdfcap_Escribir(const QString& fichero, const TFormPDFCAP& inf, const std::vector<RegistroCaptura>& lecturas,
                     QString& error)
{
    QPdfWriter w(fichero);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageOrientation(QPageLayout::Portrait);
    w.setResolution(kPdfResolucion);
    w.setTitle(inf.titulo);
    w.setCreator(QStringLiteral("Korvanel"));
    QPainter p;
    if (!p.begin(&w)) {
        error = QStringLiteral("No se puede escribir el fichero ") + fichero;
        return false;
    }
    pdfcap_Pintor pin(w, p, inf);
    pin.cabeceraPagina();
    int ncli = 0;
    int ntot = 0;
    QString grupo;
    bool abierto = false;
    auto cabeceraGrupo = [&](const QString& nombre) {
        // Room for the heading, one reading and the count, so a heading is not left alone at the
        // foot of a page.
        pin.asegurar(3);
        pin.linea(QStringLiteral("Fecha - hora"), QStringLiteral("Punto"),
                  QStringLiteral("Nombre punto") + QStringLiteral("    ") + pdfcap_TextoCliente(nombre), true);
        ncli = 0;
        abierto = true;
    };
    auto pieGrupo = [&]() {
        pin.linea(pdfcap_TextoLecturas(ncli));
        pin.espacio();
    };
    for (const RegistroCaptura& r : lecturas) {
        // A group ends when the name differs from the previous reading's, so the order of
        // `lecturas` matters: clients A, A, B, A give three groups of 2, 1 and 1. Without grouping
        // only the first reading opens one.
        if (!abierto || (inf.agruparPorCliente && r.nombrecliente != grupo)) {
            if (abierto)
                pieGrupo();
            grupo = r.nombrecliente;
            cabeceraGrupo(r.nombrecliente);
        }
        pin.linea(r.fechahora.toString(QStringLiteral("dd/MM/yy - HH:mm:ss")), QString::number(r.punto), r.nombrepunto);
        ++ncli;
        ++ntot;
    }
    // With no readings the report still gets a heading, "0 Lecturas." and a total of zero.
    if (!abierto)
        cabeceraGrupo(QString());
    pieGrupo();
    pin.linea(QStringLiteral("Total: ") + pdfcap_TextoLecturas(ntot), {}, {}, true);
    pin.pie();
    if (!p.end()) {
        error = QStringLiteral("No se puede escribir el fichero ") + fichero;
        return false;
    }
    return true;
}
}  // namespace

QString SubtituloInformeCaptura(const TLector& lector, const QDate& hoy)
{
    return QStringLiteral("Lector") + QStringLiteral(": ") + QString::number(lector.numero) + QStringLiteral(" (")
        + lector.nombre + QStringLiteral(") ") + hoy.toString(QStringLiteral("dd/MM/yyyy"));
}

bool TFormPDFCAP::ExportarPDF(const QString& fichero, const std::vector<RegistroCaptura>& lecturas, QString& error) const
{
    const TFormPDFCAP& informe = *this;
    error.clear();
    for (int intento = 0; intento < 3 && !QFile::exists(fichero); ++intento) {
        try {
            // Success is judged by the file's existence, so a half-written one has to go, or it
            // would end the loop and count as done.
            if (!pdfcap_Escribir(fichero, informe, lecturas, error))
                QFile::remove(fichero);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            QFile::remove(fichero);
        }
        if (!QFile::exists(fichero))
            QThread::msleep(500);
    }
    // `error` may still hold the text of a failed try when a later one succeeded, so the result
    // decides, not the text.
    return QFile::exists(fichero);
}

}  // namespace central
