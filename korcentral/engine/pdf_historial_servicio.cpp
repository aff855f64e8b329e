/*
 * Turns service-history rows into a PDF in three stages: Abrir loads the query's rows into memory,
 * AgruparHistorialPDF turns them into lines of text per service day, and ExportarPDF draws those
 * lines, retrying while the file is missing. The stages share `filas_`, so Abrir has to run before
 * the export for there to be groups to print. Grouping compares neighbouring rows and so depends
 * on the order the query gives. The drawing class keeps the current height in `y_`, which the page
 * header sets and each printed line moves down.
 */
#include "korcentral/engine/pdf_historial_servicio.h"

#include "korcentral/core/globales.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/logo_perfil.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QThread>

namespace central {

namespace {

constexpr int kHistResolucion = 150;   // dots per inch
constexpr int kHistMargen = 59;        // 10 mm at 150 dpi
constexpr int kHistPausaMs = 500;      // between two tries of the export

// An invalid date gives an empty text, so a null column prints as nothing.
QString histFecha(const QDate& d) { return d.isValid() ? d.toString(formato_fecha) : QString(); }
QString histFechaHora(const QDateTime& t)
{
    return t.isValid() ? t.toString(formato_fecha + QLatin1Char(' ') + formato_hora) : QString();
}

// Draws the report band by band.
class histPintor {
public:
    histPintor(QPdfWriter& w, QPainter& p, const QString& titulo, const QImage& logo)
        : w_(w), p_(p), titulo_(titulo), logo_(logo)
    {
        // The width leaves a margin on both sides, while `alto_` is the height at which the footer
        // text begins. The line step is taken from the base font, so smaller and larger texts do
        // not change the spacing of the body.
        ancho_ = w.width() - 2 * kHistMargen;
        alto_ = w.height() - kHistMargen;
        base_ = QFont(QStringLiteral("DejaVu Sans"));
        base_.setPointSizeF(9);
        // No shaping: no ligatures, so the PDF's text reads letter by letter.
        base_.setStyleStrategy(QFont::PreferNoShaping);
        p_.setFont(base_);
        linea_ = p_.fontMetrics().height() + 4;
    }

    void cabeceraPagina()
    {
        ++pagina_;
        y_ = kHistMargen;
        // Follows the resolution: 95 * 150 / 96 gives 148 dots. The multiplication comes first, as
        // 150 / 96 alone would be cut to 1.
        const int altoLogo = 95 * kHistResolucion / 96;
        if (!logo_.isNull()) {
            const QSize s = logo_.size().scaled(QSize(ancho_ / 3, altoLogo), Qt::KeepAspectRatio);
            p_.drawImage(QRect(kHistMargen + (ancho_ - s.width()) / 2, y_, s.width(), s.height()), logo_);
        }
        QFont pequena = base_;
        pequena.setPointSizeF(8);
        p_.setFont(pequena);
        p_.drawText(QRect(kHistMargen, y_, ancho_, linea_), Qt::AlignRight,
                    Ahora().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        p_.drawText(QRect(kHistMargen, y_ + linea_, ancho_, linea_), Qt::AlignRight,
                    QStringLiteral("Pag. ") + QString::number(pagina_));
        QFont negrita = base_;
        negrita.setBold(true);
        negrita.setItalic(true);
        p_.setFont(negrita);
        p_.drawText(QRect(kHistMargen, y_, ancho_, linea_), Qt::AlignLeft, QStringLiteral("CENTRO DE CONTROL"));
        y_ += altoLogo + 8;
        QFont t = negrita;
        t.setPointSizeF(12);
        p_.setFont(t);
        const QRect caja(kHistMargen, y_, ancho_, alto_ / 4);
        // Each line break becomes a single "\n", so that Qt breaks the line once when measuring
        // and drawing.
        const QString titulo = QString(titulo_).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The title may wrap over several lines, so its real height is measured and the body
        // starts one line below it. The box only limits it to a quarter of `alto_`; a short title
        // does not use up that space.
        const QRect usado = p_.boundingRect(caja, Qt::AlignHCenter | Qt::TextWordWrap, titulo);
        p_.drawText(caja, Qt::AlignHCenter | Qt::TextWordWrap, titulo);
        y_ += usado.height() + linea_;
        p_.setFont(base_);
    }

    void pie()
    {
        p_.setPen(QPen(Qt::black, 1));
        p_.drawLine(kHistMargen, alto_ - 4, kHistMargen + ancho_, alto_ - 4);
        QFont pequena = base_;
        pequena.setPointSizeF(7);
        p_.setFont(pequena);
        p_.drawText(QRect(kHistMargen, alto_, ancho_, linea_), Qt::AlignHCenter,
                    QStringLiteral("Informe generado automáticamente por el centro de control."));
        p_.setFont(base_);
    }

    void asegurar(int lineas)
    {
        // One line is kept free above the footer. With `linea_` 30 and `alto_` 1600, a request for
        // two lines passes while `y_` is at most 1510; beyond that the footer closes this page
        // before the next one starts.
        if (y_ + lineas * linea_ <= alto_ - linea_)
            return;
        pie();
        w_.newPage();
        cabeceraPagina();
    }

    void linea(const QString& texto, bool negrita = false, bool cursiva = false, int sangria = 0)
    {
        asegurar(1);
        // Starts from the base font and not from the painter's current one, so bold or italics
        // from one line cannot reach the next.
        QFont f = base_;
        f.setBold(negrita);
        f.setItalic(cursiva);
        p_.setFont(f);
        p_.drawText(QRect(kHistMargen + sangria, y_, ancho_ - sangria, linea_), Qt::AlignLeft, texto);
        p_.setFont(base_);
        y_ += linea_;
    }

    // Does not check the room left: the caller has to reserve it, together with the line that
    // follows the rule.
    void regla()
    {
        p_.drawLine(kHistMargen, y_ + 2, kHistMargen + ancho_, y_ + 2);
        y_ += 4;
    }

    void espacio() { y_ += linea_ / 2; }

private:
    QPdfWriter& w_;
    QPainter& p_;
    QString titulo_;
    QImage logo_;
    QFont base_;
    int ancho_ = 0, alto_ = 0, linea_ = 0, y_ = 0, pagina_ = 0;
};

bool histEscribir(const QString& fichero, const QString& titulo, const QImage& logo,
                  const std::vector<GrupoHistorialPDF>& grupos, QString& error)
{
    QPdfWriter w(fichero);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageOrientation(QPageLayout::Portrait);
    w.setResolution(kHistResolucion);
    // The document's title property is kept to one line, so the breaks that the printed title uses
    // become spaces here.
    w.setTitle(QString(titulo).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    w.setCreator(QStringLiteral("Korvanel"));
    QPainter p;
    if (!p.begin(&w)) {
        error = QStringLiteral("No se puede escribir el fichero ") + fichero;
        return false;
    }
    histPintor pin(w, p, titulo, logo);
    pin.cabeceraPagina();
    for (const GrupoHistorialPDF& g : grupos) {
        // Keeps the group's heading together with its first contact: four heading lines ask for
        // room for five. Longer lists may run on to the next page, as each line checks for itself.
        pin.asegurar(int(g.cabecera.size()) + 1);
        for (int i = 0; i < g.cabecera.size(); ++i)
            pin.linea(g.cabecera[i], i == 0 || (i == g.cabecera.size() - 1 && !g.recuento.isEmpty()));
        for (const QString& d : g.detalle)
            pin.linea(d, false, false, 30);
        if (!g.recuento.isEmpty()) {
            // Two lines cover the rule and the count. The rule takes 4 dots, less than a line, so
            // the count's own check cannot send it to another page away from its rule.
            pin.asegurar(2);
            pin.regla();
            pin.linea(g.recuento, true, true);
        }
        pin.espacio();
    }
    pin.pie();
    // The PDF is completed when the painter closes, so a failure here also counts as a failed try
    // and the caller removes the file.
    if (!p.end()) {
        error = QStringLiteral("No se puede escribir el fichero ") + fichero;
        return false;
    }
    return true;
}

}  // namespace

bool CarpetaExportInformes(const AjustesCentral& a, QString& carpeta)
{
    carpeta = CarpetaExportCapturas(a);
    if (carpeta.isEmpty())
        return false;
    if (!QDir(carpeta).exists())
        QDir().mkpath(carpeta);
    // The state of the disk decides, not the result of mkpath: a folder that something else
    // created meanwhile is accepted, and a plain file with that name is not.
    return QFileInfo(carpeta).isDir();
}

QString TextoSinCarpetaExport(const QString& carpeta)
{
    return QStringLiteral("No existe, y no se ha podido crear la carpeta para la exportación de ficheros en \"%1\"")
        .arg(carpeta);
}

// The condition is joined in as text, so its values belong in "?" marks. The factor 0.00069444 is
// one minute as a fraction of a day (1/1440), so an `icm` of 10 opens the window ten minutes
// early. The limits on `br_events` stand in the join, not in the where, so a day without events
// still gives one row. The order by `cambio` keeps a day's rows together for the grouping.
QString ConsultaHistorialServicio(const QString& condicion)
{
    return QStringLiteral(
               "select a.service, a.cdate, cast(a.service as varchar(8))||'-'||cast(a.cdate as varchar(15)) as cambio, "
               "a.controlstart, a.servname, a.brcode, a.firstcontact, a.lastcontact, a.contactcount, a.excal, "
               "a.excomment, b.datetime, b.tel from br_hist a left join br_events b on a.service = b.service and "
               "b.datetime between (a.firstcontact - a.icm * 0.00069444) and (a.lastcontact + a.fcm * 0.00069444) "
               "and b.type between 1 and 6 where ")
        + condicion + QStringLiteral(" order by cambio, b.datetime");
}

std::vector<GrupoHistorialPDF> AgruparHistorialPDF(const std::vector<FilaHistorialPDF>& filas)
{
    std::vector<GrupoHistorialPDF> grupos;
    QString cambio;
    const FilaHistorialPDF* cab = nullptr;
    for (const FilaHistorialPDF& f : filas) {
        // `cab` marks that a first row has been seen, so that row opens a group even if its key is
        // empty. The heading comes from the group's first row alone.
        if (!cab || f.cambio != cambio) {
            cab = &f;
            cambio = f.cambio;
            GrupoHistorialPDF g;
            g.cabecera << QStringLiteral("Servicio") + QStringLiteral(": ") + f.servname + QStringLiteral(" (")
                              + histFecha(f.cdate) + QLatin1Char(')');
            if (f.firstcontact.isValid())
                g.cabecera << PrimeraMayuscula(QStringLiteral("Control inicial")) + QStringLiteral(": ")
                                  + histFechaHora(f.firstcontact);
            else
                g.cabecera << QStringLiteral("No ha habido contactos durante el servicio.");
            if (f.lastcontact.isValid())
                g.cabecera << PrimeraMayuscula(QStringLiteral("Control final")) + QStringLiteral(": ")
                                  + histFechaHora(f.lastcontact);
            // The count is the stored `contactcount`, not the number of lines listed: a stored 3
            // prints "3 contactos" even if the time window matched four events.
            if (f.contactcount > 0) {
                g.cabecera << QStringLiteral("Relación de controles realizados durante el servicio:");
                g.recuento = QString::number(f.contactcount) + QLatin1Char(' ') + QStringLiteral("Contactos").toLower();
            }
            grupos.push_back(g);
        }
        // The date is invalid on the row of a day without events, which then adds no line. The
        // vector has an element here, since the first row pushes one.
        if (f.contactcount > 0 && f.datetime.isValid())
            grupos.back().detalle << QStringLiteral("Contacto a las ") + histFechaHora(f.datetime)
                                         + QStringLiteral(" desde el teléfono ") + f.tel;
    }
    return grupos;
}

// Reading the logo here and the rows in Abrir leaves ExportarPDF with no query to run. A negative
// profile is passed on as 0.
TFormPDF::TFormPDF(QSqlDatabase db, int perfil) : db_(db)
{
    // The logo of the profile chosen in the configuration, on this thread's
    // connection; the default picture when there is none.
    logo_ = LeerLogoPerfil(db_, true, perfil > 0 ? perfil : 0, 0).imagen;
}

void TFormPDF::Abrir(const QString& condicion, const QVariantList& valores)
{
    // Emptied before the query, so that if it throws, the rows of an earlier call are not left to
    // be exported.
    filas_.clear();
    QSqlQuery q = Ejecutar(db_, ConsultaHistorialServicio(condicion), valores);
    while (Siguiente(q)) {
        FilaHistorialPDF f;
        // Columns are read by position, so these indexes have to follow the select list of
        // ConsultaHistorialServicio, from 0 (`service`) to 12 (`tel`).
        f.service = q.value(0).toInt();
        f.cdate = q.value(1).toDate();
        f.cambio = TextoBD(q.value(2));
        f.controlstart = FechaHoraBD(q.value(3));
        f.servname = TextoBD(q.value(4));
        f.brcode = TextoBD(q.value(5));
        f.firstcontact = FechaHoraBD(q.value(6));
        f.lastcontact = FechaHoraBD(q.value(7));
        f.contactcount = q.value(8).toInt();
        f.excal = BooleanoBD(q.value(9));
        f.excomment = TextoBD(q.value(10));
        f.datetime = FechaHoraBD(q.value(11));
        f.tel = TextoBD(q.value(12));
        filas_.push_back(std::move(f));
    }
}

bool TFormPDF::ExportarPDF()
{
    // Grouped once, outside the loop, as the rows do not change between tries. With no rows the
    // PDF has just its page header and footer.
    const std::vector<GrupoHistorialPDF> grupos = AgruparHistorialPDF(filas_);
    for (int intento = 0; intento < 3 && !QFile::exists(NombreFicheroPdf); ++intento) {
        try {
            // A partial file is removed, because its mere existence would end the loop and be
            // taken as success.
            if (!histEscribir(NombreFicheroPdf, label_titulo, logo_, grupos, error_))
                QFile::remove(NombreFicheroPdf);
        } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
            QFile::remove(NombreFicheroPdf);
        }
        if (!QFile::exists(NombreFicheroPdf))
            QThread::msleep(kHistPausaMs);
    }
    // Also true when the file was there before the call, in which case nothing was drawn.
    if (QFile::exists(NombreFicheroPdf))
        return true;
    AlertaDesdeHilo(QStringLiteral("El método TFormPDF.ExportarPDF no ha sido capaz de generar el fichero pdf\rpara la captura: ")
                    + NombreFicheroPdf + QStringLiteral("\r\r") + QStringLiteral("Error: ") + error_);
    return false;
}

}  // namespace central
