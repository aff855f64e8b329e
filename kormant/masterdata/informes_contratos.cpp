/*
 * Builds two printed reports about contracts, the summary of a single contract and the follow-up
 * of visits, costs and margin over several. Both constructors flatten their data into a list of
 * typed rows, then describe one band per row type; a band's antesImprimir compares the row's
 * "tipo" with its own, so a row comes out through the band made for it. The engine pulls texts
 * through the datos.filas and datos.valor callbacks, which read members of the report object, so
 * that object has to stay alive and in place while its engine is in use. The summary needs its
 * header read first by LeerCabeceraResumen, as ImprimirResumenContrato does; the follow-up gets
 * its results already computed.
 */
#include "kormant/masterdata/informes_contratos.h"
#include "kormant/core/duraciones.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/seguimiento_contratos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

// Report positions are millimetres; the layout rules speak of pixels at 96 per inch.
constexpr qreal kMmPorPixelContratos = 25.4 / 96.0;

// Hours as "%dh %.2dm", with a sign for a negative difference.
QString HorasInformeContratos(double horas) { return TextoHorasRedondeadas(horas); }

// Money in both reports goes through this one format. The margin lines also use it for a
// percentage and then remove the " €" ending, so a change to the suffix here has to be carried
// over to those remove() calls.
QString DineroInformeContratos(double v) { return FormatearValorInforme(v, QStringLiteral("#,##0.00 €")); }

// Share of parte in total with two decimals: the ratio is scaled by 10000, rounded and divided by
// 100, so 1 of 3 gives 3333.33, then 3333, then "33.33%". The decimal mark is a point whatever the
// locale, because QString::number ignores it.
QString PorcentajeInformeContratos(double parte, double total)
{
    // With nothing planned the share is shown as 0.00% instead of an infinite or undefined number.
    // A ratio that isn't finite for another reason, such as a NaN operand, ends the same way.
    if (total == 0 || !std::isfinite(parte / total))
        return QStringLiteral("0.00%");
    return QString::number(std::round(parte / total * 10000.0) / 100.0, 'f', 2) + QLatin1Char('%');
}

// Keeps just the date part of a database value. The period rows compare two of these texts to tell
// a one-day period from a longer one, so the format also decides that wording.
QString FechaCortaContratos(const QVariant& v) { return FormatearValorInforme(v.toDate(), QStringLiteral("dd/mm/yy")); }

// A text that reads as a date gets ", " and its short weekday.
QString ConDiaSemanaContratos(const QString& texto)
{
    // The formats are tried in turn and the first valid reading wins. Text with two-digit day and
    // month and a four-digit year fits the first; single digits such as 5/3/2024 need the second;
    // a two-digit year is left to the third.
    for (const QString& f : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("d/M/yyyy"), QStringLiteral("dd/MM/yy")}) {
        // Spaces around the date don't stop it from being recognised, but the text is returned
        // with them, since trimming applies to the parsed copy alone.
        QDate d = QDate::fromString(texto.trimmed(), f);
        // A two-digit year is read as 19xx, so a century is added before the weekday is worked
        // out: 05/03/24 is read as 1924 and becomes 5 March 2024, a Tuesday. The second test is
        // needed because "yyyy" also ends in "yy", and without it four-digit years would move a
        // century too.
        if (d.isValid() && f.endsWith(QLatin1String("yy")) && !f.endsWith(QLatin1String("yyyy")))
            d = d.addYears(100);
        if (d.isValid())
            return texto + QStringLiteral(", ") + NombreDiaCorto(d.dayOfWeek());
    }
    // Free comments reach this function as well as dates, so text that doesn't read wholly as a
    // date comes back untouched.
    return texto;
}

// The report's pictures: contract, line, period, visit made, missed, forecast.
QImage IconoInformeContratos(const QColor& color)
{
    QImage im(12, 12, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before drawing. The transparent
    // ground, which needs the alpha channel of ARGB32, lets the paper show around the dot.
    im.fill(Qt::transparent);
    QPainter p(&im);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // The circle leaves one pixel free on the sides of the 12 by 12 image, so its smoothed edge
    // isn't cut off.
    p.drawEllipse(1, 1, 10, 10);
    return im;
}

// Adds a coloured dot to the band and hands back the element just stored, so the caller can go on
// setting it, as the visit band does to start its two icons hidden. The reference points into the
// band's element list: use it at once, before another element is added.
TElementoInforme& IconoBandaContratos(TBandaInforme& b, const QString& nombre, const QColor& color, qreal x = 0, qreal y = 0.5)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Imagen;
    e.nombre = nombre;
    // The place is in millimetres while the picture is 12 pixels wide, so estirar is set to fit it
    // to the 4 mm square.
    e.rect = QRectF(x, y, 4, 4);
    e.imagen = IconoInformeContratos(color);
    e.estirar = true;
    b.elementos.append(e);
    return b.elementos.last();
}

}  // namespace

// ----------------------------------------------------------------- summary

bool LeerCabeceraResumen(QSqlDatabase db, int contrato, TCabeceraResumenContrato& c, const QDateTime& ahora)
{
    // The values below are taken by position, from 0 for code to 9 for amount. A column added or
    // moved in this select shifts those numbers, and nothing would complain at compile time.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, active, expired, renewed, dini, dend, deadline, clientname, extcode, amount\n"
                                              "from contracts\nwhere code = ?"),
                           {contrato});
    // An unknown contract answers false and leaves c as the caller passed it.
    if (!Siguiente(q))
        return false;
    c.contrato = q.value(0).toInt();
    // The state isn't stored as text: it is worked out from the flags, the end date, the deadline
    // and the renewal mark as of ahora, so the same contract can print a different state on
    // another day. The arguments don't follow the select's order, since renewed (3) goes after
    // dend (5) and deadline (6).
    c.estado = EstadoContrato(BooleanoBD(q.value(1)), BooleanoBD(q.value(2)), q.value(5).toDate(), q.value(6).toInt(),
                              q.value(3).toInt(), ahora)
                   .texto;
    c.inicio = q.value(4).toDate();
    c.fin = q.value(5).toDate();
    c.cliente = TextoBD(q.value(7));
    c.codigoExterno = TextoBD(q.value(8));
    c.importe = q.value(9).toDouble();
    return true;
}

// One service line of the contract, with the joined columns keyed by lower-case name plus the
// "nombreperiodo" added after reading.
struct Tqr_resumen_contrato::Linea {
    QHash<QString, QVariant> v;
};

// Height in millimetres of the rule above the total, measured from the top of the footer: 15
// pixels for each service and 10 more of air. Two services give 40 pixels, about 10.6 mm. The 15
// has to match the row pitch used when the footer lists the services, or the rule would run
// through them.
qreal Tqr_resumen_contrato::posicionRayaTotal() const { return (15.0 * lineas_.size() + 10.0) * kMmPorPixelContratos; }

// Reads the service lines, lists the rows to print and describes the four bands. Header and footer
// texts are fixed now as labels, while the texts of service rows are composed later, when the
// engine asks for them. The footer's positions depend on how many lines there are, so the query
// has to be finished before the bands are built.
Tqr_resumen_contrato::Tqr_resumen_contrato(QSqlDatabase db, const TCabeceraResumenContrato& cabecera,
                                           const LogoConfiguracion& logo, const QDateTime& fechaImpresion)
    : cab_(cabecera)
{
    // The query starts from the contract and left joins the lines, so a contract without lines
    // still returns one row and its comments and materials get printed. The contract's comments
    // are renamed cont_comm because d.* brings a comments column of the line itself, and both are
    // needed.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select d.*,\nc.active, c.expired, c.renewed, c.dini, c.dend, c.deadline,\n"
                                              "c.comments as cont_comm, c.description,\nc.clientname, c.extcode, c.amount,\n"
                                              "w.name as workername\nfrom contracts c\nleft join contrdet d on c.code = d.contract\n"
                                              "left join workers w on d.worker = w.code\nwhere c.code = ?\norder by d.servicename"),
                           {cabecera.contrato});
    while (Siguiente(q)) {
        const QSqlRecord r = q.record();
        auto l = std::make_shared<Linea>();
        // Names are stored in lower case so the lookups don't depend on how the database driver
        // spells them. Should two selected columns share a name, the later one replaces the
        // earlier.
        for (int i = 0; i < r.count(); ++i)
            l->v.insert(r.fieldName(i).toLower(), q.value(i));
        // These two belong to the contract and repeat in each joined row, so overwriting them does
        // no harm. They are taken before the check for an empty line; after it, a contract without
        // lines would lose its observations and materials.
        comentarios_ = TextoBD(l->v.value(QStringLiteral("cont_comm")));
        material_ = TextoBD(l->v.value(QStringLiteral("description")));
        if (l->v.value(QStringLiteral("contract")).isNull())
            continue;   // a contract without lines
        // The name of the period is looked up once here, so the sentence about the work finds it
        // beside the columns read from the database.
        l->v.insert(QStringLiteral("nombreperiodo"), NombrePeriodo(l->v.value(QStringLiteral("period")).toInt()));
        lineas_.append(l);
    }

    // Rows: the header, each line (and its description), the footer.
    struct FilaR {
        QString tipo;
        // Index into lineas_, or -1 for the header and the footer, which belong to no line.
        int linea = -1;
    };
    // Held by a shared pointer because the data callbacks copy it and go on using it after the
    // constructor has returned.
    auto filas = std::make_shared<QList<FilaR>>();
    filas->append({QStringLiteral("cabecera")});
    // A line gets a second row only when its comment has something besides spaces. Two services,
    // the second one with a comment, give cabecera, linea 0, linea 1, descripcion 1 and pie: five
    // rows.
    for (int i = 0; i < lineas_.size(); ++i) {
        filas->append({QStringLiteral("linea"), i});
        if (!TextoBD(lineas_.at(i)->v.value(QStringLiteral("comments"))).trimmed().isEmpty())
            filas->append({QStringLiteral("descripcion"), i});
    }
    filas->append({QStringLiteral("pie")});

    TDescripcionInforme d;
    d.titulo = QStringLiteral("Resumen de contrato");
    d.fechaImpresion = fechaImpresion;
    const QFont normal = FuenteInforme(9);
    const QFont negrita = FuenteInforme(9, true);
    // Makes the filter that ties a band to one row type. The type is copied into the inner
    // function, since the parameter is gone by the time the engine runs it.
    auto soloTipo = [](const QString& tipo) {
        return [tipo](TBandaInforme&, const ContextoBanda& c) { return c.valor(QStringLiteral("tipo")).toString() == tipo; };
    };

    TBandaInforme cab;
    cab.nombre = QStringLiteral("cabecera");
    cab.alto = 52;
    {
        // The standard title band is built just to borrow its pictures and its title; its other
        // elements are left out. They are placed inside this report's own header, which adds the
        // contract's data beneath them.
        const TBandaInforme titulo = BandaTituloInforme(d.titulo, logo);
        for (const TElementoInforme& e : titulo.elementos)
            if (e.tipo == TipoElemento::Imagen || e.nombre == QLatin1String("titulo"))
                cab.elementos.append(e);
    }
    cab.etiqueta(QStringLiteral("QRLabel_servicios"), QRectF(0, 20, 190, 6), QStringLiteral("Servicios contratados"), FuenteInforme(11, true));
    const struct {
        const char* nombre;
        const char* texto;
        QString valor;
        qreal x, y;
    } cabs[] = {
        {"nc", "Nº contrato:", QString::number(cabecera.contrato), 0, 28},
        {"ini", "F. Inicio:", FechaCortaContratos(cabecera.inicio), 60, 28},
        {"fin", "F. fin:", FechaCortaContratos(cabecera.fin), 120, 28},
        {"cli", "Cliente:", cabecera.cliente, 0, 34},
        {"est", "Estado:", cabecera.estado, 0, 40},
        {"ext", "Código ext:", cabecera.codigoExterno, 120, 40},
        {"tot", "Total presupuestado:", DineroInformeContratos(cabecera.importe), 0, 46},
    };
    // A caption and its value share the short name, as "QRLabel_nc" and "valor_nc". The value
    // starts 33 mm to the right of its caption and is wider in the left column, where the client's
    // name goes.
    for (const auto& c : cabs) {
        cab.etiqueta(QStringLiteral("QRLabel_") + QLatin1String(c.nombre), QRectF(c.x, c.y, 32, 5), QString::fromUtf8(c.texto), negrita);
        cab.etiqueta(QStringLiteral("valor_") + QLatin1String(c.nombre), QRectF(c.x + 33, c.y, c.x == 0 ? 85 : 40, 5), c.valor, normal);
    }
    cab.antesImprimir = soloTipo(QStringLiteral("cabecera"));
    d.bandas.append(cab);

    TBandaInforme lin;
    lin.nombre = QStringLiteral("linea");
    lin.alto = 62;
    // These names serve both as element names and as the field names asked of datos.valor, so a
    // new entry needs its own branch there or it prints empty. The rows are 6.5 mm apart: the
    // ninth starts at 54 and ends at 59, just above the rule at 61, so a tenth would need a taller
    // band.
    const QStringList campos{QStringLiteral("servicio"),  QStringLiteral("trabajo"), QStringLiteral("visitas"),
                             QStringLiteral("duracion"),  QStringLiteral("precio"),  QStringLiteral("operario"),
                             QStringLiteral("facturar"),  QStringLiteral("horas"),   QStringLiteral("dias")};
    for (int i = 0; i < campos.size(); ++i)
        lin.campo(campos.at(i), QRectF(0, 2 + i * 6.5, 190, 5), campos.at(i), {}, i == 0 ? negrita : normal);
    lin.linea(QRectF(0, 61, 190, 0), 0.1);
    lin.antesImprimir = soloTipo(QStringLiteral("linea"));
    d.bandas.append(lin);

    TBandaInforme des;
    des.nombre = QStringLiteral("descripcion");
    des.alto = 12;
    des.etiqueta(QStringLiteral("QRLabel_desc"), QRectF(0, 0, 190, 5), QStringLiteral("Descripción del servicio:"), negrita);
    des.campo(QStringLiteral("comments"), QRectF(0, 6, 190, 5), QStringLiteral("comments"));
    des.antesImprimir = soloTipo(QStringLiteral("descripcion"));
    d.bandas.append(des);

    TBandaInforme pie;
    pie.nombre = QStringLiteral("pie");
    const qreal px = kMmPorPixelContratos;
    const qreal raya = posicionRayaTotal();
    pie.etiqueta(QStringLiteral("QRLabel_resumen"), QRectF(0, 0, 60, 5), QStringLiteral("Resumen de los servicios:"), negrita);
    // The service and its price are placed line by line at a pitch of 15 pixels, the same one
    // posicionRayaTotal counts with.
    for (int i = 0; i < lineas_.size(); ++i) {
        const auto& v = lineas_.at(i)->v;
        pie.etiqueta(QStringLiteral("servicio_%1").arg(i), QRectF(62, i * 15 * px, 80, 15 * px),
                     TextoBD(v.value(QStringLiteral("servicename"))), normal);
        pie.etiqueta(QStringLiteral("precio_%1").arg(i), QRectF(145, i * 15 * px, 45, 15 * px),
                     DineroInformeContratos(v.value(QStringLiteral("totprice")).toDouble()), normal)
            .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    }
    TElementoInforme& r = pie.linea(QRectF(62, raya, 128, 0), 0.3);
    r.nombre = QStringLiteral("QRShape_total");
    pie.etiqueta(QStringLiteral("QRLabel_total"), QRectF(62, raya + 8 * px, 40, 5), QStringLiteral("TOTAL:"), negrita);
    // The total is the amount stored in the contract, as read into the header, and not a sum of
    // the prices listed above it.
    pie.etiqueta(QStringLiteral("total"), QRectF(145, raya + 8 * px, 45, 5), DineroInformeContratos(cabecera.importe), negrita)
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    // Observations and materials start 48 pixels below the rule, side by side in two columns of 90
    // mm.
    const qreal obs = raya + 8 * px + 40 * px;
    pie.etiqueta(QStringLiteral("QRLabel_observaciones"), QRectF(0, obs, 90, 5), QStringLiteral("Observaciones"), negrita);
    pie.etiqueta(QStringLiteral("QRLabel_materiales"), QRectF(100, obs, 90, 5), QStringLiteral("Materiales"), negrita);
    // The pair "\r\n" comes first in the pattern so that it counts as one break; otherwise it
    // would leave an empty line between two lines. Blank lines inside the text are kept, and an
    // empty text gives one empty label.
    const QStringList obsLineas = comentarios_.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    const QStringList matLineas = material_.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (int i = 0; i < obsLineas.size(); ++i)
        pie.etiqueta(QStringLiteral("cont_comm_%1").arg(i), QRectF(0, obs + 20 * px + i * 4.5, 90, 4.5), obsLineas.at(i), normal);
    for (int i = 0; i < matLineas.size(); ++i)
        pie.etiqueta(QStringLiteral("description_%1").arg(i), QRectF(100, obs + 20 * px + i * 4.5, 90, 4.5), matLineas.at(i), normal);
    // The footer keeps at least 208 pixels under the rule and grows for long texts. The first text
    // line is 68 pixels below the rule, which leaves about 37 mm: seven lines need 7 x 4.5 + 2 =
    // 33.5 mm and fit, while eight need 38 mm and make the band taller.
    pie.alto = std::max(raya + 8 * px + 200 * px, obs + 20 * px + std::max(obsLineas.size(), matLineas.size()) * 4.5 + 2);
    pie.antesImprimir = soloTipo(QStringLiteral("pie"));
    d.bandas.append(pie);

    d.datos.filas = [filas] { return int(filas->size()); };
    // Answers the engine's question for one field of one row. "tipo" is known for any row and is
    // what the band filters ask; the other fields exist just for rows tied to a service line. A
    // row out of range or a field not listed gives an empty value. It reads lineas_ through this,
    // hence the need to keep the report object in place.
    d.datos.valor = [this, filas](int fila, const QString& campo) -> QVariant {
        if (fila < 0 || fila >= filas->size())
            return {};
        const FilaR& f = filas->at(fila);
        if (campo == QLatin1String("tipo"))
            return f.tipo;
        if (f.linea < 0)
            return {};
        const auto& v = lineas_.at(f.linea)->v;
        const int veces = v.value(QStringLiteral("times")).toInt();
        if (campo == QLatin1String("servicio"))
            return QStringLiteral("Servicio: ") + TextoBD(v.value(QStringLiteral("servicename")));
        // Composes for instance "3 veces cada 2" followed by the period's name, with the singular
        // "vez cada" when times is exactly 1.
        if (campo == QLatin1String("trabajo"))
            return QStringLiteral("El trabajo se realizará: %1 %2 %3 %4")
                .arg(veces)
                .arg(veces == 1 ? QStringLiteral("vez cada") : QStringLiteral("veces cada"))
                .arg(v.value(QStringLiteral("pernum")).toInt())
                .arg(v.value(QStringLiteral("nombreperiodo")).toString());
        if (campo == QLatin1String("visitas"))
            return QStringLiteral("Total de visitas a realizar de este servicio: ") + QString::number(v.value(QStringLiteral("tottimes")).toInt());
        if (campo == QLatin1String("duracion"))
            return QStringLiteral("Cada visita tiene un tiempo estimado de realizacion de: ")
                   + HorasInformeContratos(v.value(QStringLiteral("duration")).toDouble());
        if (campo == QLatin1String("precio"))
            return (v.value(QStringLiteral("pricemode")).toInt() == 1 ? QStringLiteral("El precio por visita en este servicio es:")
                                                                       : QStringLiteral("El precio por hora en este servicio es:"))
                   + QStringLiteral("   ") + DineroInformeContratos(v.value(QStringLiteral("price")).toDouble());
        // The workers table is left joined, so a line without a worker is kept; a null code
        // converts to 0 and takes the unassigned text.
        if (campo == QLatin1String("operario"))
            return QStringLiteral("El operario que normalmente realizara este servicio es: ")
                   + (v.value(QStringLiteral("worker")).toInt() <= 0 ? QStringLiteral("(No asignado a ningún operario)")
                                                                     : TextoBD(v.value(QStringLiteral("workername"))));
        if (campo == QLatin1String("facturar"))
            return QStringLiteral("Total a facturar por el servicio: ") + DineroInformeContratos(v.value(QStringLiteral("totprice")).toDouble());
        if (campo == QLatin1String("horas"))
            return QStringLiteral("Total de horas del servicio: ") + HorasInformeContratos(v.value(QStringLiteral("totduration")).toDouble());
        if (campo == QLatin1String("dias")) {
            // The weekdays are bits of one number, with bit 0 for Monday, because NombreDiaCorto
            // counts from 1 as QDate does. A value of 5 has bits 0 and 2 set and lists Monday and
            // Wednesday; 0 leaves nothing after the colon.
            const int dias = v.value(QStringLiteral("days")).toInt();
            QStringList n;
            for (int b = 0; b < 7; ++b)
                if (dias & (1 << b))
                    n << NombreDiaCorto(b + 1);
            return QStringLiteral("Días de la semana para la realización del servicio: ") + n.join(QStringLiteral(", "));
        }
        if (campo == QLatin1String("comments"))
            return TextoBD(v.value(QStringLiteral("comments")));
        return {};
    };
    motor_ = std::make_unique<TMotorInforme>(std::move(d));
}

Tqr_resumen_contrato::~Tqr_resumen_contrato() = default;

// Shows the summary in a modal preview. A contract that isn't found ends quietly, with no message;
// a database error from the header or from the lines raises an alert, since both reads are inside
// the try.
void ImprimirResumenContrato(QWidget* propietario, QSqlDatabase db, int contrato)
{
    try {
        TCabeceraResumenContrato c;
        if (!LeerCabeceraResumen(db, contrato, c))
            return;
        // The report is a local object, which is enough because the preview is modal: it ends
        // before informe and the data its engine reads are destroyed.
        Tqr_resumen_contrato informe(db, c, LogoInformes());
        MostrarVistaPreviaModal(informe.motor(), propietario);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en ImprimirResumenContrato:\r") + e.texto());
    }
}

// ---------------------------------------------------------------- follow-up

struct Tqrseguimcontratos::Fila {
    // The texts and flags of one printed row, keyed by the field names the bands ask for, with
    // "tipo" choosing the band.
    QHash<QString, QVariant> v;
};

// Works in two passes. The first walks contracts, lines, periods and visits, and appends to filas_
// the finished texts in printing order, as the options allow. The second describes the bands,
// whose order doesn't set that of the rows. Today's date comes in as hoy, which decides the
// current period and the missed visits.
Tqrseguimcontratos::Tqrseguimcontratos(const TResultadoSeguimiento& res, const TOpcionesInformeSeguimiento& op,
                                       const LogoConfiguracion& logo, const QDate& hoy, const QDateTime& fechaImpresion)
{
    // Appends a row of the given type and returns its values to be filled in. The hash lives in a
    // separately allocated Fila, so the reference stays good even when later rows make filas_
    // grow.
    auto nueva = [this](const QString& tipo) -> QHash<QString, QVariant>& {
        auto f = std::make_shared<Fila>();
        f->v.insert(QStringLiteral("tipo"), tipo);
        filas_.append(f);
        return filas_.last()->v;
    };
    // An empty value counts as 0, so sums and shares need no separate check for it.
    auto num = [](const TFilaSeguimiento& f, const char* c) { return f.value(QLatin1String(c)).toDouble(); };

    for (const TResultadoSeguimiento::Contrato& c : res.contratos) {
        TotalesContrato tc;
        {
            auto& f = nueva(QStringLiteral("contrato"));
            f.insert(QStringLiteral("cliente"), TextoBD(c.datos.value(QStringLiteral("clientname"))));
            f.insert(QStringLiteral("contrato"), c.datos.value(QStringLiteral("code")).toString()
                                                     + QStringLiteral("  [de %1  a %2]")
                                                           .arg(FechaCortaContratos(c.datos.value(QStringLiteral("dini"))),
                                                                FechaCortaContratos(c.datos.value(QStringLiteral("dend")))));
            f.insert(QStringLiteral("codigo"), TextoBD(c.datos.value(QStringLiteral("extcode"))));
            f.insert(QStringLiteral("zona"), TextoBD(c.datos.value(QStringLiteral("zonename"))));
        }
        for (const TResultadoSeguimiento::Linea& l : c.lineas) {
            const auto& ld = l.datos;
            const int veces = ld.value(QStringLiteral("times")).toInt();
            double lPresencia = 0, lTraslado = 0, lDiferencia = 0, lHoras = 0;
            int lVisitas = 0, lRealizadas = 0;
            {
                auto& f = nueva(QStringLiteral("linea"));
                const QString periodo = QStringLiteral("%1, %2 veces cada %3 %4")
                                            .arg(HorasInformeContratos(ld.value(QStringLiteral("duration")).toDouble()))
                                            .arg(veces)
                                            .arg(ld.value(QStringLiteral("pernum")).toInt())
                                            .arg(ld.value(QStringLiteral("nombreperiodo")).toString());
                const QString precio = QStringLiteral("Precio / %1 = %2")
                                           .arg(ld.value(QStringLiteral("pricemode")).toInt() == 1 ? QStringLiteral("Visita") : QStringLiteral("Hora"),
                                                DineroInformeContratos(ld.value(QStringLiteral("price")).toDouble()));
                f.insert(QStringLiteral("servicio"), TextoBD(ld.value(QStringLiteral("servicename"))) + QStringLiteral("  [") + periodo
                                                         + QStringLiteral("  -  ") + precio + QLatin1Char(']'));
                // When the line's comment is itself a date, its weekday is added; any other
                // comment prints as written.
                f.insert(QStringLiteral("descripcion"), ConDiaSemanaContratos(TextoBD(ld.value(QStringLiteral("comments")))));
                const QString op = TextoBD(ld.value(QStringLiteral("workername")));
                f.insert(QStringLiteral("asignado"), QStringLiteral("Asignado a: ") + (op.isEmpty() ? QStringLiteral("no asignado") : op));
            }
            for (const TResultadoSeguimiento::Periodo& p : l.periodos) {
                const QDate ini = p.datos.value(QStringLiteral("iniper")).toDate();
                const QDate fin = p.datos.value(QStringLiteral("finper")).toDate();
                const int pv = p.datos.value(QStringLiteral("veces")).toInt();
                const int pc = p.datos.value(QStringLiteral("contador")).toInt();
                lVisitas += pv;
                lRealizadas += pc;
                // Period headings need both options, while the visits under them depend on pasado
                // alone. The period that contains today, first and last day included, is called
                // "Actual" in place of its number.
                if (op.pasado && op.periodos) {
                    auto& f = nueva(QStringLiteral("periodo"));
                    const QString numero = (hoy >= ini && hoy <= fin) ? QStringLiteral("Actual") : p.datos.value(QStringLiteral("periodo")).toString();
                    const QString a = FechaCortaContratos(ini), b = FechaCortaContratos(fin);
                    // The comparison is between printed dates, so a period that starts and ends on
                    // the same day reads "día" once instead of a range.
                    f.insert(QStringLiteral("texto"), a == b ? QStringLiteral("Periodo %1 (día %2): %3 de %4 visitas realizadas").arg(numero, a).arg(pc).arg(pv)
                                                             : QStringLiteral("Periodo %1 (de %2 a %3): %4 de %5 visitas realizadas")
                                                                   .arg(numero, a, b)
                                                                   .arg(pc)
                                                                   .arg(pv));
                }
                for (const TFilaSeguimiento& vi : p.visitas) {
                    const int cont = vi.value(QStringLiteral("contador")).toInt();
                    const int vv = vi.value(QStringLiteral("veces")).toInt();
                    // A visit whose counter goes past the number due in its period is an extra
                    // one. It has no planned hours: that column stays blank, nothing is added to
                    // lHoras, and its whole presence is the difference. With 2 visits due, a third
                    // one of 1.5 h shows a difference of 1.5; a second one of 1.5 h with 1 h
                    // planned shows 0.5.
                    const bool mas = cont > vv;
                    const double pres = num(vi, "presencia"), horas = num(vi, "horas");
                    const double dif = mas ? pres : pres - horas;
                    lPresencia += pres;
                    lDiferencia += num(vi, "diferencia");
                    lTraslado += num(vi, "traslado");
                    if (!mas)
                        lHoras += horas;
                    if (!op.pasado)
                        continue;
                    auto& f = nueva(QStringLiteral("visita"));
                    const QDateTime fh = vi.value(QStringLiteral("fechahora")).toDateTime();
                    // A valid date and time means the visit was made. Otherwise the row shows the
                    // last day of the period as its limit, and the missed icon appears only from
                    // the day after: with a limit of 10 March there is no icon on the 10th and
                    // there is one on the 11th.
                    if (fh.isValid()) {
                        f.insert(QStringLiteral("fecha"), FormatearValorInforme(fh, QStringLiteral("dd/mm/yy hh:nn")) + QStringLiteral(", ")
                                                              + NombreDiaCorto(fh.date().dayOfWeek()));
                        f.insert(QStringLiteral("icono_hecha"), true);
                    } else {
                        const QDate fp = vi.value(QStringLiteral("finper")).toDate();
                        f.insert(QStringLiteral("fecha"), QStringLiteral("Límite: ") + FechaCortaContratos(fp));
                        f.insert(QStringLiteral("icono_perdida"), hoy > fp);
                    }
                    f.insert(QStringLiteral("operario"), TextoBD(vi.value(QStringLiteral("nombreoperario"))));
                    f.insert(QStringLiteral("traslado"), HorasInformeContratos(num(vi, "traslado")));
                    f.insert(QStringLiteral("presencia"), HorasInformeContratos(pres));
                    f.insert(QStringLiteral("horas"), mas ? QString() : HorasInformeContratos(horas));
                    f.insert(QStringLiteral("diferencia"), HorasInformeContratos(dif));
                }
            }
            if (op.pasado) {
                auto& f = nueva(QStringLiteral("pielinea"));
                f.insert(QStringLiteral("titulo"), QStringLiteral("Total Servicio ") + TextoBD(ld.value(QStringLiteral("servicename"))) + QLatin1Char(':'));
                f.insert(QStringLiteral("presencia"), HorasInformeContratos(lPresencia));
                f.insert(QStringLiteral("traslado"), HorasInformeContratos(lTraslado));
                f.insert(QStringLiteral("diferencia"), HorasInformeContratos(lDiferencia));
                f.insert(QStringLiteral("horas"), HorasInformeContratos(lHoras));
            }
            if (op.futuro) {
                // Showing just the next visit makes sense only within the window filter, so
                // proximaVisita has no effect while ventanaFiltro is off. The flag picks the title
                // and also cuts the list below after its first forecast.
                const bool proxima = op.ventanaFiltro && op.proximaVisita;
                auto& f = nueva(QStringLiteral("cabprevision"));
                QString t;
                if (!l.prevision.isEmpty())
                    t = !op.ventanaFiltro ? QStringLiteral("Previsión de visitas")
                        : proxima        ? QStringLiteral("Próxima visita prevista")
                                         : QStringLiteral("Previsión de visitas para los próximos %1 días").arg(op.diasFuturo);
                else
                    t = (proxima || !op.ventanaFiltro) ? QStringLiteral("No hay visitas pendientes")
                                                       : QStringLiteral("No hay visitas previstas para los próximos %1 días").arg(op.diasFuturo);
                f.insert(QStringLiteral("titulo"), l.prevision.isEmpty() ? t + QLatin1Char('.') : t + QLatin1Char(':'));
                // Tells the band whether to show its column heads, which would stand over nothing
                // when there are no forecasts.
                f.insert(QStringLiteral("columnas"), !l.prevision.isEmpty());
                const QString guarda = TextoBD(ld.value(QStringLiteral("workername")));
                for (const TFilaSeguimiento& pr : l.prevision) {
                    auto& g = nueva(QStringLiteral("prevision"));
                    // The date is formatted first and then read back from that text to find its
                    // weekday, so this format has to remain one that ConDiaSemanaContratos
                    // recognises.
                    g.insert(QStringLiteral("dia"), ConDiaSemanaContratos(FormatearValorInforme(pr.value(QStringLiteral("diaprev")).toDate(),
                                                                                               QStringLiteral("dd/mm/yyyy"))));
                    g.insert(QStringLiteral("operario"), guarda.isEmpty() ? QStringLiteral("no asignado") : guarda);
                    g.insert(QStringLiteral("observaciones"), ConDiaSemanaContratos(TextoBD(pr.value(QStringLiteral("comentarioprev")))));
                    if (proxima)
                        break;
                }
            }
            // State of the line: the running totals of its last row shown.
            const TFilaSeguimiento* ultima = nullptr;
            // The acum_ values are running totals, so the last visit of the last period that has
            // visits already carries the sum for the line; adding up the rows would count the
            // earlier ones again. The pointer refers to the caller's results, which aren't changed
            // here. A line without visits leaves it null, prints no state and adds nothing to the
            // contract.
            for (const auto& p : l.periodos)
                if (!p.visitas.isEmpty())
                    ultima = &p.visitas.last();
            if (ultima) {
                const auto& u = *ultima;
                // Travel enters the total cost only when the options charge it. This same figure
                // feeds the margin and the contract's total, so the three agree.
                const double coste = num(u, "acum_coste_presencia") + (op.imputarTraslados ? num(u, "acum_coste_traslado") : 0);
                tc.visitas += int(num(u, "acum_visitas"));
                tc.realizadas += int(num(u, "acum_presencias"));
                // In these totals horas is the planned time and presencia the time really spent,
                // so the text "Realizadas X horas de Y" takes X from presencia and Y from horas.
                tc.horas += num(u, "acum_horas");
                tc.presencia += num(u, "acum_presencia");
                tc.diferencia += num(u, "acum_presencia") - num(u, "acum_horas");
                tc.traslado += num(u, "acum_traslado");
                tc.coste += coste;
                tc.importe += num(u, "acum_importe");
                if (op.presente) {
                    auto& f = nueva(QStringLiteral("estado"));
                    f.insert(QStringLiteral("visitas"), QStringLiteral("Realizadas %1 visitas de %2 previstas [%3]")
                                                            .arg(int(num(u, "acum_presencias")))
                                                            .arg(int(num(u, "acum_visitas")))
                                                            .arg(PorcentajeInformeContratos(num(u, "acum_presencias"), num(u, "acum_visitas"))));
                    f.insert(QStringLiteral("horas"), QStringLiteral("Realizadas %1 horas de %2 previstas [%3]")
                                                          .arg(HorasInformeContratos(num(u, "acum_presencia")),
                                                               HorasInformeContratos(num(u, "acum_horas")),
                                                               PorcentajeInformeContratos(num(u, "acum_presencia"), num(u, "acum_horas"))));
                    f.insert(QStringLiteral("coste1"), QStringLiteral("El coste de la presencia es de: ") + DineroInformeContratos(num(u, "acum_coste_presencia")));
                    f.insert(QStringLiteral("coste2"), QStringLiteral("El coste del traslado es de: ") + DineroInformeContratos(num(u, "acum_coste_traslado")));
                    f.insert(QStringLiteral("coste3"), QStringLiteral("El coste total es de: ") + DineroInformeContratos(coste) + QStringLiteral("  ")
                                                           + (op.imputarTraslados ? QStringLiteral("(incluye traslados)") : QStringLiteral("(sólo presencia)")));
                    const double imp = num(u, "acum_importe");
                    f.insert(QStringLiteral("margen1"), QStringLiteral("El importe previsto es de: ") + DineroInformeContratos(imp));
                    // The margin is measured against the cost, not against the amount: 120 planned
                    // with a cost of 80 leaves 40, which is 50%. Without cost there is nothing to
                    // divide by, so the margin is the whole amount, marked 100% when it is
                    // positive and without a percentage when it isn't.
                    if (coste != 0)
                        f.insert(QStringLiteral("margen2"), QStringLiteral("El margen actual es de: ") + DineroInformeContratos(imp - coste)
                                                                + QStringLiteral(" (%1%)").arg(DineroInformeContratos((imp - coste) / coste * 100).remove(QStringLiteral(" €"))));
                    else
                        f.insert(QStringLiteral("margen2"), QStringLiteral("El margen actual es de: ") + DineroInformeContratos(imp)
                                                                + (imp > 0 ? QStringLiteral(" (100%)") : QString()));
                    // The texts are stored whatever the options say; these two flags travel with
                    // the row so that the band can hide the cost and margin lines and close the
                    // gap.
                    f.insert(QStringLiteral("costes"), op.mostrarCostes);
                    f.insert(QStringLiteral("margen"), op.calcularMargen);
                }
            }
            Q_UNUSED(lVisitas);
            Q_UNUSED(lRealizadas);
        }
        // One entry per contract, in the order of the results, also when the contract's summary
        // isn't printed or it had no visits.
        totales_.append(tc);
        // The contract's summary uses the same field names as the state of a line, since
        // bandaEstado builds the band for both. Shares and margin are worked out again from the
        // added totals, because the percentages of the lines can't be added up.
        if (op.presente && op.resumenContrato) {
            auto& f = nueva(QStringLiteral("piecontrato"));
            f.insert(QStringLiteral("titulo"), QStringLiteral("Total contrato ") + c.datos.value(QStringLiteral("code")).toString() + QLatin1Char(':'));
            f.insert(QStringLiteral("cliente"), QStringLiteral("Cliente: ") + TextoBD(c.datos.value(QStringLiteral("clientname"))));
            f.insert(QStringLiteral("codigo"), QStringLiteral("Código: ") + TextoBD(c.datos.value(QStringLiteral("extcode"))));
            f.insert(QStringLiteral("zona"), QStringLiteral("Zona: ") + TextoBD(c.datos.value(QStringLiteral("zonename"))));
            f.insert(QStringLiteral("altcode"), op.nombreCodigoCliente + QStringLiteral(": ") + TextoBD(c.datos.value(QStringLiteral("altcode"))));
            f.insert(QStringLiteral("visitas"), QStringLiteral("Realizadas %1 visitas de %2 previstas [%3]")
                                                    .arg(tc.realizadas)
                                                    .arg(tc.visitas)
                                                    .arg(PorcentajeInformeContratos(tc.realizadas, tc.visitas)));
            f.insert(QStringLiteral("horas"), QStringLiteral("Realizadas %1 horas de %2 previstas [%3]")
                                                  .arg(HorasInformeContratos(tc.presencia), HorasInformeContratos(tc.horas),
                                                       PorcentajeInformeContratos(tc.presencia, tc.horas)));
            f.insert(QStringLiteral("coste3"), QStringLiteral("El coste total es de: ") + DineroInformeContratos(tc.coste) + QStringLiteral("  ")
                                                   + (op.imputarTraslados ? QStringLiteral("(incluye traslados)") : QStringLiteral("(sólo presencia)")));
            f.insert(QStringLiteral("margen1"), QStringLiteral("El importe previsto es de: ") + DineroInformeContratos(tc.importe));
            if (tc.coste != 0)
                f.insert(QStringLiteral("margen2"), QStringLiteral("El margen actual es de: ") + DineroInformeContratos(tc.importe - tc.coste)
                                                        + QStringLiteral(" (%1%)").arg(DineroInformeContratos((tc.importe - tc.coste) / tc.coste * 100).remove(QStringLiteral(" €"))));
            else
                f.insert(QStringLiteral("margen2"), QStringLiteral("El margen actual es de: ") + DineroInformeContratos(tc.importe)
                                                        + (tc.importe > 0 ? QStringLiteral(" (100%)") : QString()));
            f.insert(QStringLiteral("costes"), op.mostrarCostes);
            f.insert(QStringLiteral("margen"), op.calcularMargen);
        }
    }

    TDescripcionInforme d;
    d.titulo = op.titulo;
    d.fechaImpresion = fechaImpresion;
    d.bandas.append(BandaTituloInforme(op.titulo, logo, QStringLiteral("dd/mm/yyyy hh:nn")));
    // The filter texts go in a child band appended straight after the title, whose height follows
    // their number: three of them take 3 x 4.2 + 2 = 14.6 mm. Without texts the band is left out
    // altogether.
    if (!op.cabecera.isEmpty()) {
        TBandaInforme memo;
        memo.tipo = TipoBanda::Hija;
        memo.nombre = QStringLiteral("cabecera_filtro");
        memo.alto = 4.2 * op.cabecera.size() + 2;
        for (int i = 0; i < op.cabecera.size(); ++i)
            memo.etiqueta(QStringLiteral("filtro_%1").arg(i), QRectF(0, i * 4.2, 190, 4.2), op.cabecera.at(i), FuenteInforme(8));
        d.bandas.append(memo);
    }
    const QFont normal = FuenteInforme(8);
    const QFont negrita = FuenteInforme(8, true);
    // Adds a band that prints just for its row type and returns the stored one to be completed.
    // The reference points into d.bandas and may stop being valid when the next band is appended,
    // which is why each use below stays inside its own block.
    auto banda = [&](const QString& tipo, qreal alto) -> TBandaInforme& {
        TBandaInforme b;
        b.nombre = tipo;
        b.alto = alto;
        b.antesImprimir = [tipo](TBandaInforme&, const ContextoBanda& c) { return c.valor(QStringLiteral("tipo")).toString() == tipo; };
        d.bandas.append(b);
        return d.bandas.last();
    };
    {
        TBandaInforme& b = banda(QStringLiteral("contrato"), 12);
        // The page break belongs to this band because it is the one that opens a contract.
        b.saltoPagina = true;
        IconoBandaContratos(b, QStringLiteral("icono_contrato"), QColor(0, 70, 160));
        b.etiqueta(QStringLiteral("l_cliente"), QRectF(6, 0, 16, 5), QStringLiteral("Cliente:"), negrita);
        b.campo(QStringLiteral("cliente"), QRectF(22, 0, 90, 5), QStringLiteral("cliente"), {}, FuenteInforme(10, true));
        b.etiqueta(QStringLiteral("l_contrato"), QRectF(115, 0, 17, 5), QStringLiteral("Contrato:"), negrita);
        b.campo(QStringLiteral("contrato"), QRectF(132, 0, 58, 5), QStringLiteral("contrato"), {}, normal);
        b.etiqueta(QStringLiteral("l_codigo"), QRectF(6, 6, 26, 5), QStringLiteral("Código contrato: "), negrita);
        b.campo(QStringLiteral("codigo"), QRectF(32, 6, 80, 5), QStringLiteral("codigo"), {}, normal);
        b.etiqueta(QStringLiteral("l_zona"), QRectF(115, 6, 10, 5), QStringLiteral("Zona: "), negrita);
        b.campo(QStringLiteral("zona"), QRectF(125, 6, 65, 5), QStringLiteral("zona"), {}, normal);
    }
    {
        TBandaInforme& b = banda(QStringLiteral("linea"), 15);
        IconoBandaContratos(b, QStringLiteral("icono_linea"), QColor(0, 130, 130), 2);
        b.etiqueta(QStringLiteral("l_servicio"), QRectF(8, 0, 16, 5), QStringLiteral("Servicio:"), negrita);
        b.campo(QStringLiteral("servicio"), QRectF(24, 0, 166, 5), QStringLiteral("servicio"), {}, negrita);
        b.etiqueta(QStringLiteral("l_descripcion"), QRectF(8, 5, 20, 4.5), QStringLiteral("Descripción:"), normal);
        b.campo(QStringLiteral("descripcion"), QRectF(28, 5, 162, 4.5), QStringLiteral("descripcion"), {}, normal);
        b.campo(QStringLiteral("asignado"), QRectF(8, 10, 182, 4.5), QStringLiteral("asignado"), {}, normal);
    }
    {
        TBandaInforme& b = banda(QStringLiteral("periodo"), 10);
        IconoBandaContratos(b, QStringLiteral("icono_periodo"), QColor(120, 80, 0), 4);
        b.campo(QStringLiteral("texto"), QRectF(10, 0, 180, 5), QStringLiteral("texto"), {}, negrita);
        // Heads of the visit columns, placed here because visits follow their period. The
        // positions and widths repeat those of the fields in the "visita" band and have to be
        // changed together; "Previsto" stands over the field horas.
        const struct {
            const char* t;
            qreal x, w;
        } cols[] = {{"Fecha / Hora", 14, 36}, {"Operario", 50, 50}, {"Presencia", 100, 22}, {"Traslado", 122, 22}, {"Previsto", 144, 22}, {"Diferencia", 166, 24}};
        for (const auto& c : cols)
            b.etiqueta(QStringLiteral("col_") + QString::fromUtf8(c.t), QRectF(c.x, 5, c.w, 4.5), QString::fromUtf8(c.t), negrita);
    }
    {
        TBandaInforme& b = banda(QStringLiteral("visita"), 4.5);
        // The two icons share the same spot and start hidden; the row decides which of them is
        // seen. A made visit sets one flag and a pending or missed one sets the other, so they
        // don't overlap.
        IconoBandaContratos(b, QStringLiteral("icono_hecha"), QColor(0, 150, 0), 9, 0.25).visible = false;
        IconoBandaContratos(b, QStringLiteral("icono_perdida"), QColor(200, 0, 0), 9, 0.25).visible = false;
        b.campo(QStringLiteral("fecha"), QRectF(14, 0, 36, 4.5), QStringLiteral("fecha"), {}, normal);
        b.campo(QStringLiteral("operario"), QRectF(50, 0, 50, 4.5), QStringLiteral("operario"), {}, normal);
        b.campo(QStringLiteral("traslado"), QRectF(122, 0, 22, 4.5), QStringLiteral("traslado"), {}, normal);
        b.campo(QStringLiteral("presencia"), QRectF(100, 0, 22, 4.5), QStringLiteral("presencia"), {}, normal);
        b.campo(QStringLiteral("horas"), QRectF(144, 0, 22, 4.5), QStringLiteral("horas"), {}, normal);
        b.campo(QStringLiteral("diferencia"), QRectF(166, 0, 24, 4.5), QStringLiteral("diferencia"), {}, normal);
        // Replaces the filter set by banda(), so it has to test the row type itself before
        // touching the icons. They are found by name, which must match the names given above, and
        // a flag absent from the row reads as false.
        b.antesImprimir = [](TBandaInforme& banda, const ContextoBanda& c) {
            if (c.valor(QStringLiteral("tipo")).toString() != QLatin1String("visita"))
                return false;
            banda.elemento(QStringLiteral("icono_hecha"))->visible = c.valor(QStringLiteral("icono_hecha")).toBool();
            banda.elemento(QStringLiteral("icono_perdida"))->visible = c.valor(QStringLiteral("icono_perdida")).toBool();
            return true;
        };
    }
    {
        TBandaInforme& b = banda(QStringLiteral("pielinea"), 6);
        b.linea(QRectF(100, 0.3, 90, 0), 0.1);
        b.campo(QStringLiteral("titulo"), QRectF(14, 0.5, 86, 4.5), QStringLiteral("titulo"), {}, negrita);
        b.campo(QStringLiteral("presencia"), QRectF(100, 0.5, 22, 4.5), QStringLiteral("presencia"), {}, negrita);
        b.campo(QStringLiteral("traslado"), QRectF(122, 0.5, 22, 4.5), QStringLiteral("traslado"), {}, negrita);
        b.campo(QStringLiteral("horas"), QRectF(144, 0.5, 22, 4.5), QStringLiteral("horas"), {}, negrita);
        b.campo(QStringLiteral("diferencia"), QRectF(166, 0.5, 24, 4.5), QStringLiteral("diferencia"), {}, negrita);
    }
    {
        TBandaInforme& b = banda(QStringLiteral("cabprevision"), 10);
        b.campo(QStringLiteral("titulo"), QRectF(10, 0.5, 180, 4.5), QStringLiteral("titulo"), {}, negrita);
        b.etiqueta(QStringLiteral("col_dia"), QRectF(14, 5, 36, 4.5), QStringLiteral("Día"), negrita);
        b.etiqueta(QStringLiteral("col_operario"), QRectF(50, 5, 60, 4.5), QStringLiteral("Operario asignado"), negrita);
        b.etiqueta(QStringLiteral("col_observaciones"), QRectF(110, 5, 80, 4.5), QStringLiteral("Observaciones"), negrita);
        // This too takes the place of the common filter. The "col_" prefix marks the heads that go
        // when there are no forecasts; a head named otherwise would stay on screen. The title
        // alone ends at 5 mm, hence the reduced height of 5.5.
        b.antesImprimir = [](TBandaInforme& banda, const ContextoBanda& c) {
            if (c.valor(QStringLiteral("tipo")).toString() != QLatin1String("cabprevision"))
                return false;
            const bool columnas = c.valor(QStringLiteral("columnas")).toBool();
            for (auto& e : banda.elementos)
                if (e.nombre.startsWith(QLatin1String("col_")))
                    e.visible = columnas;
            if (!columnas)
                banda.alto = 5.5;
            return true;
        };
    }
    {
        TBandaInforme& b = banda(QStringLiteral("prevision"), 4.5);
        IconoBandaContratos(b, QStringLiteral("icono_prevista"), QColor(230, 160, 0), 9, 0.25);
        b.campo(QStringLiteral("dia"), QRectF(14, 0, 36, 4.5), QStringLiteral("dia"), {}, normal);
        b.campo(QStringLiteral("operario"), QRectF(50, 0, 60, 4.5), QStringLiteral("operario"), {}, normal);
        b.campo(QStringLiteral("observaciones"), QRectF(110, 0, 80, 4.5), QStringLiteral("observaciones"), {}, normal);
    }
    // Builds the state block for a service line or, with contrato set, for the whole contract,
    // which adds its identifying data and keeps just the total cost. The tops given here and the
    // height of 40 are provisional: antesImprimir places the elements again for each row.
    auto bandaEstado = [&](const QString& tipo, bool contrato) {
        TBandaInforme& b = banda(tipo, 40);
        qreal y = 0;
        if (contrato) {
            b.campo(QStringLiteral("titulo"), QRectF(10, y, 180, 5), QStringLiteral("titulo"), {}, FuenteInforme(9, true));
            y += 5;
            for (const char* c : {"cliente", "codigo", "zona", "altcode"}) {
                b.campo(QString::fromLatin1(c), QRectF(14, y, 176, 4.5), QString::fromLatin1(c), {}, normal);
                y += 4.5;
            }
        } else {
            b.etiqueta(QStringLiteral("l_estado"), QRectF(10, y, 180, 4.5), QStringLiteral("Estado actual del servicio:"), negrita);
            y += 4.5;
        }
        for (const char* c : {"visitas", "horas"}) {
            b.campo(QString::fromLatin1(c), QRectF(14, y, 176, 4.5), QString::fromLatin1(c), {}, normal);
            y += 4.5;
        }
        const QStringList costes = contrato ? QStringList{QStringLiteral("coste3")}
                                            : QStringList{QStringLiteral("coste1"), QStringLiteral("coste2"), QStringLiteral("coste3")};
        for (const QString& c : costes) {
            b.campo(c, QRectF(14, y, 176, 4.5), c, {}, normal);
            y += 4.5;
        }
        for (const char* c : {"margen1", "margen2"}) {
            b.campo(QString::fromLatin1(c), QRectF(14, y, 176, 4.5), QString::fromLatin1(c), {}, normal);
            y += 4.5;
        }
        // Recomputes visibility, tops and height from the row's flags. A line's block with
        // everything shown holds eight texts of 4.5 mm, 36 mm in all, plus 3 pixels (0.8 mm);
        // without costs and margin three remain and the block shrinks to about 14.3 mm.
        b.antesImprimir = [tipo](TBandaInforme& banda, const ContextoBanda& c) {
            if (c.valor(QStringLiteral("tipo")).toString() != tipo)
                return false;
            const bool costes = c.valor(QStringLiteral("costes")).toBool();
            const bool margen = c.valor(QStringLiteral("margen")).toBool();
            // The shown texts close up; the block ends 3 px under the last one.
            qreal y = 0;
            // Elements are stacked in the order they were added, so that order is the printed one.
            // Those whose name starts with "coste" or "margen" follow the options, which is why
            // new lines of either kind need the matching prefix.
            for (auto& e : banda.elementos) {
                if (e.nombre.startsWith(QLatin1String("coste")))
                    e.visible = costes;
                else if (e.nombre.startsWith(QLatin1String("margen")))
                    e.visible = margen;
                if (!e.visible)
                    continue;
                e.rect.moveTop(y);
                y += e.rect.height();
            }
            banda.alto = y + 3 * kMmPorPixelContratos;
            return true;
        };
    };
    // The names passed here are the row types written in the first pass; a different spelling
    // would leave those rows without a band.
    bandaEstado(QStringLiteral("estado"), false);
    bandaEstado(QStringLiteral("piecontrato"), true);

    d.datos.filas = [this] { return int(filas_.size()); };
    // The texts are already finished, so this is a plain lookup: a field the row doesn't have, or
    // a row out of range, gives an empty value. Both callbacks reach filas_ through this and keep
    // no copy.
    d.datos.valor = [this](int fila, const QString& campo) -> QVariant {
        if (fila < 0 || fila >= filas_.size())
            return {};
        return filas_.at(fila)->v.value(campo);
    };
    motor_ = std::make_unique<TMotorInforme>(std::move(d));
}

Tqrseguimcontratos::~Tqrseguimcontratos() = default;
