/*
 * Builds the printed list of services and runs the window that asks for it. BListarClick opens
 * TFormListar, turns its controls into OpcionesListado and adds the client and service chosen in
 * the main window. TFormListado then reads the whole result into memory, the service rows with the
 * phones of each one, and describes the report. The rows live in a shared list held by the
 * report's callbacks, which therefore need no database while printing. The positions of the
 * window's lists and buttons are the very codes SqlListadoServicios tests, so both must change
 * together.
 */
#include "korgestor/shell/listado_gestor.h"
#include "korgestor/services/definicion_servicio.h"

#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "korgestor/shell/vista_previa_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

#include <memory>

namespace gestor {

// The filters are added one by one, each value going into c.valores at the moment its question
// mark goes into the text, because the values are bound by position. Office index 2 with "AB",
// servicios 1 with client 7 and day 3 give the values "AB-", 7, 3 in that order.
ConsultaSQL SqlListadoServicios(const OpcionesListado& o)
{
    ConsultaSQL c;
    // The column service must stay first: TFormListado takes it by position, as value(0), to look
    // up the phones.
    QStringList l{QStringLiteral("select service, bractive, servname, clientname, brcode, days, hini, hend,"),
                  QStringLiteral("inimargin, endmargin, mode, interval, reqsep, reqmax, ncorder, ncsep, wday"), QStringLiteral("from br_services"),
                  QStringLiteral("where (disabled = 'F')")};
    // The index chooses the case: 0 adds no condition, 1 takes the rows without a code, and from 2
    // on the office's text is the prefix. The dash added to it keeps "AB" from also matching
    // "ABC-1".
    if (o.indiceDelegacion == 1) {
        l << QStringLiteral("and (brcode is null)");
    } else if (o.indiceDelegacion >= 2) {
        l << QStringLiteral("and (brcode starting with ?)");
        c.valores << o.delegacion + QStringLiteral("-");
    }
    if (o.servicios == 1) {
        l << QStringLiteral("and (client = ?)");
        c.valores << o.cliente;
    } else if (o.servicios == 2) {
        l << QStringLiteral("and (service = ?)");
        c.valores << o.servicio;
    }
    // Any other value, such as 2 for both kinds, adds no condition.
    if (o.activos == 0)
        l << QStringLiteral("and (bractive = 'T')");
    else if (o.activos == 1)
        l << QStringLiteral("and (bractive = 'F')");
    // Zero, or a day outside 1 to 7, lists the whole week.
    if (o.dia >= 1 && o.dia <= 7) {
        l << QStringLiteral("and (wday = ?)");
        c.valores << o.dia;
    }
    // The sort texts are fixed and follow the order of the entries in Combo_orden_serv. The index
    // is clamped to 0..3, so the -1 of a list with nothing chosen sorts by day and start time.
    static const char* const ordenes[4] = {"order by wday, hini, servname", "order by clientname, wday, hini", "order by servname, wday, hini",
                                           "order by brcode, clientname, wday, hini"};
    l << QString::fromLatin1(ordenes[qBound(0, o.orden, 3)]);
    c.sql = l.join(QLatin1Char('\n'));
    return c;
}

// The number goes between two phrases translated apart: mode 0 with 15 reads "No deben pasar más
// de 15 minutos sin recibir un contacto". A mode other than 0 and 1 ignores the interval.
QString TextoModoControl(int mode, int interval)
{
    if (mode == 0)
        return TextoTraducido(QStringLiteral("No deben pasar más de")) + QLatin1Char(' ') + QString::number(interval) + QLatin1Char(' ') +
               TextoTraducido(QStringLiteral("minutos sin recibir un contacto"));
    if (mode == 1)
        return TextoTraducido(QStringLiteral("Se debe recibir un contacto cada")) + QLatin1Char(' ') + QString::number(interval) +
               QLatin1Char(' ') + TextoTraducido(QStringLiteral("minutos desde el inicio del servicio"));
    return TextoTraducido(QStringLiteral("No controlado"));
}

// Tests the bit of each weekday from 1 to 7, so the names come in week order; a mask with none of
// those bits gives an empty text.
QString TextoDiasListado(int days)
{
    QStringList l;
    for (int d = 1; d <= 7; ++d)
        if (days & BitDia(d))
            l << AbrevDiaSemana(d);
    return l.join(QLatin1Char(','));
}

// With reqmax 3 and reqsep 10 the text ends "contacto: 3. Las peticiones de contacto se realizan
// cada 10 minutos."; with reqsep 0 or less it stops at "contacto: 3.".
QString PieContactoListado(int reqmax, int reqsep)
{
    QString t = TextoTraducido(QStringLiteral("Límite de peticiones de contacto")) + QStringLiteral(": ") + QString::number(reqmax);
    if (reqsep > 0) {
        // The number replaces the %d mark by plain text substitution, so a translation may put the
        // mark wherever its sentence needs it, but must keep it for the number to appear.
        QString s = TextoTraducido(QStringLiteral("Las peticiones de contacto se realizan cada %d minutos."));
        t += QStringLiteral(". ") + s.replace(QStringLiteral("%d"), QString::number(reqsep));
    } else {
        t += QLatin1Char('.');
    }
    return t;
}

QString PieAlertasListado(bool ncorder, int ncsep)
{
    if (!ncorder)
        return TextoTraducido(QStringLiteral("Las alertas se envían a todos los destinatarios a la vez."));
    QString s = TextoTraducido(QStringLiteral("Las alertas se envían por orden con un intervalo de %d minutos."));
    // An interval of zero or less is printed as 5 minutes.
    return s.replace(QStringLiteral("%d"), QString::number(ncsep <= 0 ? 5 : ncsep));
}

// Without informative phones there is no text at all. Otherwise infotype 1 gives the line on the
// start, 2 the line on the contacts and 3 both, on two lines, which antesImprimir counts to set
// the height of the label.
QString PieInfoListado(bool hayInfo, int infotype)
{
    if (!hayInfo)
        return QString();
    if (infotype == 0)
        return TextoTraducido(QStringLiteral("No se notifica ningún contacto al cliente."));
    QStringList l;
    if (infotype == 1 || infotype == 3)
        l << TextoTraducido(QStringLiteral("Notificar el inicio del servicio a:"));
    if (infotype > 1)
        l << TextoTraducido(QStringLiteral("Notificar los contactos dentro del servicio a:"));
    return l.join(QLatin1Char('\n'));
}

namespace {

// One service ready to print: its columns by lower-case name, the three phone lists already joined
// into text, and their footers. lineas is the length of the longest phone list and sets the common
// height of the three.
struct FilaListado {
    QVariantMap campos;
    QString contacto, alerta, info;
    QString pieContacto, pieAlertas, pieInfo;
    int lineas = 1;
};

QString TelefonoListado(const QSqlQuery& q)
{
    return TextoBD(q.value(QStringLiteral("tel"))) + QStringLiteral(" (") + TextoBD(q.value(QStringLiteral("telname"))) + QStringLiteral(")");
}

// Adds a label at the top left of its box, the place a text that wraps onto more lines needs. The
// reference returned lets the caller set further properties at once.
TElementoInforme& EtiquetaListado(TBandaInforme& b, const QString& n, qreal x, qreal y, qreal w, const QString& t, bool negrita = false,
                                  qreal alto = 5)
{
    auto& e = b.etiqueta(n, QRectF(x, y, w, alto), t, FuenteInforme(8, negrita));
    e.alineacion = Qt::AlignLeft | Qt::AlignTop;
    return e;
}

}  // namespace

// Works in two steps: first it reads the rows and their phones into filas, then it describes the
// page header and one detail band whose labels antesImprimir fills for each row. Only the second
// step touches d, so with no rows the caller's description stays as it was.
bool TFormListado(QSqlDatabase db, const OpcionesListado& o, const QString& titulo2, TDescripcionInforme& d)
{
    const ConsultaSQL c = SqlListadoServicios(o);
    QSqlQuery q = Ejecutar(db, c.sql, c.valores);
    auto filas = std::make_shared<QList<FilaListado>>();
    // Each service's telephones: three statements prepared once for all.
    SentenciasPreparadas detalle(db);
    const QString sqlContacto = QStringLiteral("select *\nfrom br_tels\nwhere service = ?\nand contact = 'T'\norder by initial, telname");
    const QString sqlAlerta = QStringLiteral("select *\nfrom br_tels\nwhere service = ?\nand advice = 'T'\norder by ncorder, telname");
    const QString sqlInfo = QStringLiteral("select *\nfrom br_tels\nwhere service = ?\nand info = 'T'\norder by telname");
    // With one day chosen, or with grouped days separated, a row shows the name of its own
    // weekday; otherwise it shows the days of its mask.
    const bool porDia = o.dia > 0 || o.separarGrupo;
    while (Siguiente(q)) {
        FilaListado f;
        const QSqlRecord r = q.record();
        // The names are stored in lower case whatever case the driver reports, since antesImprimir
        // and datos.valor look them up in lower case.
        for (int k = 0; k < r.count(); ++k)
            f.campos.insert(r.fieldName(k).toLower(), q.value(k));
        const QVariant servicio = q.value(0);
        const QString noDef = TextoTraducido(QStringLiteral("No definidos"));
        QStringList lc, la, li;
        int infotype = 0;
        // Each phone query is read to its end before the same prepared statement runs again for
        // the next service.
        for (QSqlQuery& qc = detalle.Ejecutar(sqlContacto, {servicio}); Siguiente(qc);) {
            QString t = TelefonoListado(qc);
            if (BooleanoBD(qc.value(QStringLiteral("initial"))))
                t += QStringLiteral(" [") + TextoTraducido(QStringLiteral("Inicial")) + QStringLiteral("]");
            lc << t;
        }
        for (QSqlQuery& qa = detalle.Ejecutar(sqlAlerta, {servicio}); Siguiente(qa);) {
            const int orden = qa.value(QStringLiteral("ncorder")).toInt();
            // Only a positive order is written before the phone, as in "2º: 600 (Oficina)".
            la << (orden > 0 ? QString::number(orden) + QStringLiteral("º: ") + TelefonoListado(qa) : TelefonoListado(qa));
        }
        for (QSqlQuery& qi = detalle.Ejecutar(sqlInfo, {servicio}); Siguiente(qi);) {
            li << TelefonoListado(qi);
            // The footer describes the service as a whole, so a single value is kept: that of the
            // phone read last, in telname order.
            infotype = qi.value(QStringLiteral("infotype")).toInt();
        }
        f.contacto = lc.isEmpty() ? noDef : lc.join(QLatin1Char('\n'));
        f.alerta = la.isEmpty() ? noDef : la.join(QLatin1Char('\n'));
        f.info = li.isEmpty() ? noDef : li.join(QLatin1Char('\n'));
        // Three contact phones, one alert phone and no informative ones give 3. The minimum of 1
        // leaves room for "No definidos" when the three lists are empty.
        f.lineas = qMax(1, int(qMax(lc.size(), qMax(la.size(), li.size()))));
        f.pieContacto = PieContactoListado(q.value(QStringLiteral("reqmax")).toInt(), q.value(QStringLiteral("reqsep")).toInt());
        f.pieAlertas = PieAlertasListado(BooleanoBD(q.value(QStringLiteral("ncorder"))), q.value(QStringLiteral("ncsep")).toInt());
        f.pieInfo = PieInfoListado(!li.isEmpty(), infotype);
        const int wday = q.value(QStringLiteral("wday")).toInt();
        // "_dias" is not a column of the query; it travels with the columns so that the band can
        // read it like the rest.
        f.campos.insert(QStringLiteral("_dias"), porDia ? NombreDiaSemanaGestor(wday) : TextoDiasListado(q.value(QStringLiteral("days")).toInt()));
        filas->append(f);
    }
    if (filas->isEmpty())
        return false;

    // Starts from an empty description, so that nothing the caller had in it, bands included, gets
    // into this report.
    d = {};
    d.titulo = TextoTraducido(QStringLiteral("Listado de servicios de "));
    d.orientacion = QPageLayout::Landscape;
    // Read after the orientation is set, so that it is the width of the landscape page. The
    // header's right-hand elements and the full-width labels are measured from it.
    const qreal ancho = d.areaImpresion().width();
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    cab.alto = 28;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 32, 26);
    logo.tamanoDiseno = QSizeF(32, 26);
    cab.elementos << logo;
    cab.etiqueta(QStringLiteral("titulo"), QRectF(36, 0, ancho - 80, 7), d.titulo + titulo_aplicacion, FuenteInforme(12, true));
    // Titulo2 separates its lines with a carriage return and a line feed; the label gets plain
    // line feeds.
    auto& t2 = cab.etiqueta(QStringLiteral("titulo2"), QRectF(36, 8, ancho - 80, 16), QString(titulo2).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                            FuenteInforme(10, true));
    t2.alineacion = Qt::AlignLeft | Qt::AlignTop;
    t2.variasLineas = true;   // its three lines
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn");
    fecha.rect = QRectF(ancho - 40, 0, 40, 5);
    cab.elementos << fecha;
    TElementoInforme pag;
    pag.tipo = TipoElemento::NumeroPagina;
    pag.formato = TextoTraducido(QStringLiteral("Página")) + QStringLiteral(" %1");
    pag.rect = QRectF(ancho - 40, 6, 40, 5);
    cab.elementos << pag;
    d.bandas << cab;

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("servicios");
    // The heading of the days column depends on porDia, so its entry in cols has a null text and
    // takes this one instead.
    const QString cabDias = porDia ? TextoTraducido(QStringLiteral("día")).toUpper() : TextoTraducido(QStringLiteral("Para los días"));
    // Columns of A4 landscape (277 mm): each header whole in its bold font,
    // the days of a whole week ("lu,ma,mi,ju,vi,sa,do") on one line; service,
    // client and control-mode texts wrap onto more lines, the row growing.
    const struct { const char* n; const char* t; qreal x, w; } cols[] = {
        {"servname", "Servicio", 0, 40},    {"clientname", "Cliente", 41, 46}, {"deleg", "Delegación", 88, 19},  {"dias", nullptr, 108, 31},
        {"hini", "Inicio", 140, 11},        {"hend", "Fin", 152, 10},          {"inimargin", "Margen i.", 163, 15}, {"modo", "Modo control", 179, 70},
        {"endmargin", "Margen f.", 250, 16}, {"bractive", "Activo", 267, 10}};
    // Each column makes two labels: the heading, named with "cab_" before it, and below it the
    // empty value. antesImprimir finds the values by these names, so a name changed here must
    // change there too.
    for (const auto& c : cols) {
        EtiquetaListado(det, QStringLiteral("cab_") + QString::fromLatin1(c.n), c.x, 0, c.w, c.t ? TextoTraducido(QString::fromUtf8(c.t)) : cabDias,
                        true);
        EtiquetaListado(det, QString::fromLatin1(c.n), c.x, 6, c.w, QString(), false, 10).variasLineas = true;
    }
    det.linea(QRectF(0, 5.5, ancho, 0)).color = QColor(160, 160, 160);
    // The line has just been added, so it is the last element; it gets a name here to be hidden
    // with the detail. Nothing may be added between these two statements.
    det.elementos.last().nombre = QStringLiteral("linea_gris");
    // The three phone blocks start at 0, 90 and 180 and are 88 wide, which leaves a gap of 2
    // between them; the lists below use the same columns.
    for (const auto& [n, t, x] : {std::make_tuple("cap_contacto", "Teléfonos de contacto", 0.0), std::make_tuple("cap_alerta", "Teléfonos de alerta", 90.0),
                                  std::make_tuple("cap_info", "Teléfonos informativos", 180.0)})
        EtiquetaListado(det, QString::fromLatin1(n), x, 17, 88, TextoTraducido(QString::fromUtf8(t)), true);
    for (const auto& [n, x] : {std::make_pair("memo_contacto", 0.0), std::make_pair("memo_alerta", 90.0), std::make_pair("memo_info", 180.0)})
        EtiquetaListado(det, QString::fromLatin1(n), x, 22, 88, QString()).variasLineas = true;
    // Their place and height depend on the row's phones, so antesImprimir sets them.
    for (const char* n : {"label_contacto", "label_alertas", "label_info"})
        EtiquetaListado(det, QString::fromLatin1(n), 0, 0, ancho, QString()).variasLineas = true;
    // Copied because the callback runs after this function has returned, when the options that o
    // refers to may be gone. The rows are held through the shared pointer for the same reason.
    const bool detallado = o.detallado;
    // Fills the band for row cx.fila and lays it out from top to bottom. Heights and positions are
    // worked out from fixed bases (10, 17, 22, 23) and not from what the elements hold, so a tall
    // row leaves no trace in the next one.
    det.antesImprimir = [filas, detallado](TBandaInforme& b, const ContextoBanda& cx) {
        const FilaListado& f = filas->at(cx.fila);
        const QVariantMap& m = f.campos;
        b.elemento(QStringLiteral("servname"))->texto = TextoBD(m.value(QStringLiteral("servname")));
        b.elemento(QStringLiteral("clientname"))->texto = TextoBD(m.value(QStringLiteral("clientname")));
        // Only the part before the first dash is the office: "AB-12" prints "AB", and a row
        // without a code prints nothing.
        b.elemento(QStringLiteral("deleg"))->texto = TextoBD(m.value(QStringLiteral("brcode"))).section(QLatin1Char('-'), 0, 0);
        b.elemento(QStringLiteral("dias"))->texto = m.value(QStringLiteral("_dias")).toString();
        b.elemento(QStringLiteral("hini"))->texto = m.value(QStringLiteral("hini")).toTime().toString(QStringLiteral("HH:mm"));
        b.elemento(QStringLiteral("hend"))->texto = m.value(QStringLiteral("hend")).toTime().toString(QStringLiteral("HH:mm"));
        b.elemento(QStringLiteral("inimargin"))->texto = m.value(QStringLiteral("inimargin")).toString() + QStringLiteral(" min.");
        b.elemento(QStringLiteral("endmargin"))->texto = m.value(QStringLiteral("endmargin")).toString() + QStringLiteral(" min.");
        b.elemento(QStringLiteral("modo"))->texto = TextoModoControl(m.value(QStringLiteral("mode")).toInt(), m.value(QStringLiteral("interval")).toInt());
        b.elemento(QStringLiteral("bractive"))->texto = FormatearCampoSiNo(m.value(QStringLiteral("bractive")));
        // The service line as tall as its longest wrapped value.
        int lineasFila = 1;
        // Only the columns whose text may wrap are measured, each with its own font and width,
        // after their texts have been set above.
        for (const char* n : {"servname", "clientname", "deleg", "dias", "modo"}) {
            const TElementoInforme* e = b.elemento(QString::fromLatin1(n));
            lineasFila = qMax(lineasFila, LineasTextoInforme(e->texto, e->fuente, e->rect.width()));
        }
        const qreal linea = 3.6;
        // Up to two lines fit in the minimum of 10, as 2 * 3.6 + 1 is 8.2. Three lines need 11.8,
        // and the 1.8 over 10 becomes extra, which pushes down everything under the service line.
        const qreal altoFila = qMax(10.0, lineasFila * linea + 1);
        for (const auto& c : {"servname", "clientname", "deleg", "dias", "hini", "hend", "inimargin", "modo", "endmargin", "bractive"})
            b.elemento(QString::fromLatin1(c))->rect.setHeight(altoFila);
        const qreal extra = altoFila - 10;
        const qreal altoTel = 5 * f.lineas;
        const QStringList detalle{QStringLiteral("linea_gris"), QStringLiteral("cap_contacto"), QStringLiteral("cap_alerta"),
                                  QStringLiteral("cap_info"), QStringLiteral("memo_contacto"), QStringLiteral("memo_alerta"),
                                  QStringLiteral("memo_info"), QStringLiteral("label_contacto"), QStringLiteral("label_alertas"),
                                  QStringLiteral("label_info")};
        // Set in both directions on each row, so that visibility never depends on what the band
        // had before.
        for (const QString& n : detalle)
            b.elemento(n)->visible = detallado;
        // The short listing ends here: the band closes at 17, where the phone captions would
        // start, plus the growth of the service line.
        if (!detallado) {
            b.alto = 17 + extra;
            return true;
        }
        for (const char* n : {"cap_contacto", "cap_alerta", "cap_info"})
            b.elemento(QString::fromLatin1(n))->rect.moveTop(17 + extra);
        const std::pair<const char*, QString> memos[] = {{"memo_contacto", f.contacto}, {"memo_alerta", f.alerta}, {"memo_info", f.info}};
        for (const auto& [n, t] : memos) {
            TElementoInforme* e = b.elemento(QString::fromLatin1(n));
            e->texto = t;
            e->rect.moveTop(22 + extra);
            e->rect.setHeight(altoTel);
        }
        // The footers start 1 below the lists. With 3 phone lines and extra 1.8 the lists go from
        // 23.8 to 38.8 and y starts at 39.8.
        qreal y = 23 + extra + altoTel;
        const std::pair<const char*, QString> pies[] = {{"label_contacto", f.pieContacto}, {"label_alertas", f.pieAlertas}, {"label_info", f.pieInfo}};
        for (const auto& [n, t] : pies) {
            TElementoInforme* e = b.elemento(QString::fromLatin1(n));
            e->texto = t;
            // Counts the line feeds in the text, not the wrapping. An empty footer still takes one
            // line of 5, and the two-line one of infotype 3 takes 10.
            const int lineas = int(t.count(QLatin1Char('\n'))) + 1;
            e->rect.moveTop(y);
            e->rect.setHeight(5 * lineas);
            y += 5 * lineas;
        }
        // Following the same figures, footers of 1, 1 and 2 lines take y from 39.8 to 59.8, and
        // the band is 62.8 high.
        b.alto = y + 3;
        return true;
    };
    d.bandas << det;
    // Both callbacks share the list with antesImprimir, which keeps the rows alive as long as the
    // report does. A row or column that does not exist yields an empty value.
    d.datos.filas = [filas] { return int(filas->size()); };
    d.datos.valor = [filas](int f, const QString& c) { return filas->value(f).campos.value(c.toLower()); };
    return true;
}

// Builds the controls by hand and leaves combo_deleg empty for the caller to fill. The order of
// the entries matters more than their texts, as Opciones returns positions.
TFormListar::TFormListar(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("TFormListar"));
    setWindowTitle(TextoTraducido(QStringLiteral("Listado de servicios")));
    auto* vl = new QVBoxLayout(this);
    auto* fl = new QFormLayout;
    combo_deleg = new QComboBox(this);
    combo_deleg->setObjectName(QStringLiteral("combo_deleg"));
    fl->addRow(TextoTraducido(QStringLiteral("Delegación")), combo_deleg);
    cbTurnos = new QComboBox(this);
    cbTurnos->setObjectName(QStringLiteral("cbTurnos"));
    cbTurnos->addItems({TextoTraducido(QStringLiteral("Todos los servicios")), TextoTraducido(QStringLiteral("Servicios del cliente seleccionado")),
                        TextoTraducido(QStringLiteral("Sólo el servicio seleccionado"))});
    fl->addRow(TextoTraducido(QStringLiteral("Servicios")), cbTurnos);
    auto* g = new QGroupBox(TextoTraducido(QStringLiteral("Filtrado")), this);
    g->setObjectName(QStringLiteral("rg_activos"));
    auto* gl = new QHBoxLayout(g);
    rg_activos = new QButtonGroup(g);
    int i = 0;
    for (const char* t : {"Activos", "Inactivos", "Activos e inactivos"}) {
        auto* r = new QRadioButton(TextoTraducido(QString::fromUtf8(t)), g);
        // The ids 0, 1 and 2 are the values of OpcionesListado::activos.
        rg_activos->addButton(r, i++);
        gl->addWidget(r);
    }
    rg_activos->button(2)->setChecked(true);
    fl->addRow(g);
    Combo_orden_serv = new QComboBox(this);
    Combo_orden_serv->setObjectName(QStringLiteral("Combo_orden_serv"));
    Combo_orden_serv->addItems({TextoTraducido(QStringLiteral("Ordenar por hora de inicio")), TextoTraducido(QStringLiteral("Ordenar por cliente")),
                                TextoTraducido(QStringLiteral("Ordenar por servicio")), TextoTraducido(QStringLiteral("Ordenar por delegación"))});
    fl->addRow(TextoTraducido(QStringLiteral("Orden")), Combo_orden_serv);
    combo_dias = new QComboBox(this);
    combo_dias->setObjectName(QStringLiteral("combo_dias"));
    combo_dias->addItem(TextoTraducido(QStringLiteral("Todos")));
    for (int d = 1; d <= 7; ++d)
        combo_dias->addItem(NombreDiaSemanaGestor(d));
    fl->addRow(TextoTraducido(QStringLiteral("Días")), combo_dias);
    vl->addLayout(fl);
    Check_sep_grupo = new QCheckBox(TextoTraducido(QStringLiteral("Separar días en servicos agrupados")), this);
    Check_sep_grupo->setObjectName(QStringLiteral("Check_sep_grupo"));
    Check_detallado = new QCheckBox(TextoTraducido(QStringLiteral("Informe detallado (mostrar teléfonos  ...)")), this);
    Check_detallado->setObjectName(QStringLiteral("Check_detallado"));
    Check_detallado->setChecked(true);
    vl->addWidget(Check_sep_grupo);
    vl->addWidget(Check_detallado);
    auto* bl = new QHBoxLayout;
    bl->addStretch();
    BAceptar = new QPushButton(TextoTraducido(QStringLiteral("Aceptar")), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BCancelar = new QPushButton(TextoTraducido(QStringLiteral("Cancelar")), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    bl->addWidget(BAceptar);
    bl->addWidget(BCancelar);
    vl->addLayout(bl);
    // Connected once the list is filled and Check_sep_grupo exists, since the slot uses that box
    // and adding entries already changes the current one.
    connect(combo_dias, &QComboBox::currentIndexChanged, this, &TFormListar::combo_diasSelect);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// Separating the days has a meaning only when the whole week is listed. Disabling the box keeps
// its mark, which is why Opciones also asks whether it is enabled.
void TFormListar::combo_diasSelect()
{
    Check_sep_grupo->setEnabled(combo_dias->currentIndex() <= 0);
}

// The client and the service stay at 0, as this window does not know them; the caller must set
// them before making the query.
OpcionesListado TFormListar::Opciones() const
{
    OpcionesListado o;
    // An empty list reports -1, which becomes 0: all the offices, or all the days further down.
    o.indiceDelegacion = qMax(0, combo_deleg->currentIndex());
    o.delegacion = combo_deleg->currentText();
    o.servicios = cbTurnos->currentIndex();
    o.activos = rg_activos->checkedId();
    o.orden = Combo_orden_serv->currentIndex();
    o.dia = qMax(0, combo_dias->currentIndex());
    o.separarGrupo = Check_sep_grupo->isEnabled() && Check_sep_grupo->isChecked();
    o.detallado = Check_detallado->isChecked();
    return o;
}

// The middle line needs a checked button; the constructor checks one, and an exclusive group
// always keeps one checked from then on.
QString TFormListar::Titulo2() const
{
    return TextoTraducido(QStringLiteral("Servicios")) + QStringLiteral(": ") + cbTurnos->currentText() + QStringLiteral("\r\n") +
           TextoTraducido(QStringLiteral("Filtrado")) + QStringLiteral(": ") + rg_activos->checkedButton()->text() + QStringLiteral("\r\n") +
           Combo_orden_serv->currentText();
}

void BListarClick(TFormMain& w)
{
    TFormListar f(&w);
    // The offices are copied in the main window's order, so that positions 0 and 1 keep their
    // special meaning in the query and the same office starts chosen.
    for (int i = 0; i < w.Combo_deleg->count(); ++i)
        f.combo_deleg->addItem(w.Combo_deleg->itemText(i));
    f.combo_deleg->setCurrentIndex(qMax(0, w.Combo_deleg->currentIndex()));
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    // The button stays off until the end, so that a second listing cannot be started from it while
    // this one is being read or previewed.
    w.BListar->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OpcionesListado o = f.Opciones();
    o.cliente = w.ClienteActual();
    o.servicio = w.ServicioActual();
    try {
        TDescripcionInforme d;
        if (TFormListado(ConexionPrincipal(), o, f.Titulo2(), d)) {
            TMotorInforme m(d);
            // Qt stacks override cursors, so the wait cursor is taken off for the preview and put
            // back after it; the restore at the end then has one to remove on this path too.
            QApplication::restoreOverrideCursor();
            PreviewModal(m, &w);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay información entre los límites seleccionados.")), 0, 0);
        }
    } catch (const ErrorBaseDatos& e) {
        // A failed read is shown to the user and the function goes on to the lines below, which
        // give back the button and the cursor.
        MostrarMensaje(e.texto(), 3, 0);
    }
    w.BListar->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

}  // namespace gestor
