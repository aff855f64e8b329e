/*
 * Prints the services of the analysed period grouped by client and service, with times, amounts,
 * journeys, costs and an optional margin. Leer does the database work and flattens the result into
 * a list of Linea; the constructor that takes a Lectura only describes how those lines are drawn,
 * with one detail band per entry. ImprimirServiciosCliente runs Leer on a thread, builds the
 * report from its result and previews it. The lines are held by a shared pointer, so the engine's
 * callbacks and the report use the same list. Durations of work and journeys are in days, contract
 * durations in hours, and the two are formatted by different functions.
 */
#include "kormant/presence/informe_servicios.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/mensajes.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

// One printed line of the report: its cells by column, its kind.
struct Tqr_servicios1::Linea {
    QString n;             // names and captions (left, wide)
    QString w;             // a wide text right of the name
    // Indexed by ColumnaServ1. A cell left empty prints nothing, which is how switched-off columns
    // disappear.
    QString c[11];         // the columns
    bool negrita = false;
    bool salto = false;    // starts a new page
    // Height in the units of the band rectangles; 4.5 is the height of a normal cell.
    qreal alto = 4.5;
    // Lines printed together on one page (a heading with the heads under
    // it, a client footer): when set, this line stands for them.
    QList<Linea> bloque;
};

namespace {

// The values index Linea::c and both tables below, and form the field names "c0" to "c10". The
// order matters: columns from kS1Tiempo on are right aligned.
enum ColumnaServ1 { kS1Fecha, kS1Contrato, kS1Operario, kS1Tiempo, kS1Precio, kS1Duracion, kS1Importe, kS1Desviacion,
                    kS1Traslado, kS1CostePres, kS1CosteTras };
// Left edges and widths. The columns touch: the operator column starts at 38, is 46 wide, and the
// next one starts at 84. Changing a width means moving the edges that follow.
const qreal kS1X[11] = {0, 22, 38, 84, 102, 128, 146, 170, 190, 210, 236};
const qreal kS1Ancho[11] = {22, 16, 46, 18, 26, 18, 24, 20, 20, 26, 41};

// Money rounded to the cent, ties to the even cent.
double serv1_Centimos(double v)
{
    // Works in cents. For 12.345 the value is about 1234.5, so the tie branch rebuilds exactly
    // 1234.5 and rounds to the even 1234, giving 12.34; 12.355 becomes 1235.5 and then 12.36.
    // Negative amounts mirror this through the sign of the added half.
    const double c = v * 100.0;
    const double r = std::nearbyint(c);   // the default rounding mode rounds ties to even
    // Products such as 12.345 arrive as 1234.4999…: take them as the tie they stand for.
    if (std::abs(std::abs(c - std::trunc(c)) - 0.5) < 1e-7) {
        const double t = std::trunc(c) + (c > 0 ? 0.5 : -0.5);
        return std::nearbyint(t) / 100.0;
    }
    return r / 100.0;
}

// Sums of one level (service, client, listing).
struct serv1_Sumas {
    // horasContrato is in hours; tiempo, desviacion and traslado are in days; the other fields are
    // money. Mixing the units would give totals off by a factor of 24.
    double horasContrato = 0, presupuestado = 0, tiempo = 0, desviacion = 0, importe = 0, traslado = 0, costePres = 0, costeTras = 0;
};

QString serv1_Porcentaje(double margen, double costes)
{
    // The margin is given relative to the costs, not to the amount: a margin of 50 over costs of
    // 100 prints " (50,00 %)". Without costs there is nothing to divide by, and a fixed 100 % is
    // printed.
    if (costes > 0)
        return QStringLiteral(" (%1 %)").arg(QLocale(QLocale::Spanish, QLocale::Spain).toString(margen / costes * 100.0, 'f', 2));
    return QStringLiteral(" (100 %)");
}

}  // namespace

QString DineroServicios(double importe)
{
    QString t = QLocale(QLocale::Spanish, QLocale::Spain).toCurrencyString(importe, QStringLiteral("€"), 2);
    // The locale may separate the figure and the sign with a no-break space, wide or narrow. Both
    // become plain spaces, so the text has one predictable form.
    t.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return t;
}

Tqr_servicios1::~Tqr_servicios1() = default;

// Reads and lays out in one step on the calling thread, taking the code label from the
// configuration and passing no progress callback.
Tqr_servicios1::Tqr_servicios1(const OpcionesInformePresencia& op, QSqlDatabase trabajo, QSqlDatabase principal)
    : Tqr_servicios1(op, Leer(op, trabajo, principal, Configuracion().Edit_codigo_cli))
{
}

// Lists the distinct client and service pairs, then reads the rows of each pair, looking up the
// contract line and the presence behind every row. Sums climb from service to client to listing,
// and a client's footer is written when the next client begins. It throws ErrorBaseDatos when a
// main query fails and LecturaCancelada when avance returns false, so a partial list is never
// returned.
Tqr_servicios1::Lectura Tqr_servicios1::Leer(const OpcionesInformePresencia& op, QSqlDatabase trabajo, QSqlDatabase principal,
                                             const QString& etiquetaCodigo, const AvanceHilo& avance)
{
    Lectura lectura;
    lectura.lineas = std::make_shared<QList<Linea>>();
    int& numServicios = lectura.servicios;
    // Which amount the margin starts from: 0 for no margin, 1 for the budgeted amount, 2 for the
    // work done. If both bases are set, the budget wins; if neither is, no margin is printed.
    const int margenes = op.margen ? (op.margen_presup ? 1 : op.margen_real ? 2 : 0) : 0;
    QList<Linea>& L = *lectura.lineas;
    // Takes days, unlike horas_2_hhmm, which takes hours.
    const auto hhmm = [](double dias) { return formato_hhmm(dias).trimmed(); };
    // Blanks the text of a column that is switched off, so the cell stays empty.
    const auto ver = [](bool si, const QString& t) { return si ? t : QString(); };

    struct Par {
        int cliente;
        QString nombre, codigo;
        int servicio;
        QString nombreServicio, zona;
    };
    // Read completely before the main loop, so this query is finished when the queries per service
    // start on the same connection, and the total for the progress is known.
    QList<Par> pares;
    {
        QSqlQuery q(trabajo);
        // A change of client number between neighbouring pairs opens a new group, so this order
        // decides how the listing is grouped.
        if (!q.exec(QStringLiteral("select distinct cliente, nombrecliente, codigocliente, servicio, nombreservicio, nombrezona\n"
                                   "from pres_servicios\norder by nombrecliente, nombreservicio")))
            throw ErrorBaseDatos(q.lastError().text());
        while (Siguiente(q))
            pares << Par{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(), q.value(4).toString(),
                         q.value(5).toString()};
    }
    // Counts client and service pairs, not rows of work. It is the total for the progress and the
    // test for an empty report.
    numServicios = int(pares.size());

    serv1_Sumas total;
    serv1_Sumas cli;
    // A negative number means that no client is open yet.
    int clienteActual = -1;
    QString nombreCliente;
    // One summary line per service of the open client, kept back until the footer prints them as a
    // table.
    QList<Linea> lineasPieCliente;
    QList<Linea> cabeceraCliente;   // printed together with the first service heading
    bool saltoPendiente = false;    // summary format: the next footer starts a page
    bool hayCompartidas = false;

    // Closes the open client. It reads nombreCliente, cli and lineasPieCliente, so it has to run
    // before they are overwritten for the next client; it does nothing while no client is open.
    const auto pieCliente = [&] {
        if (clienteActual < 0)
            return;
        // The footer moves to a new page as a whole when the room left cannot hold it.
        QList<Linea> B;
        Linea t;
        t.n = QStringLiteral("Total ") + nombreCliente;
        t.negrita = true;
        B << t;
        Linea cab;
        cab.n = QStringLiteral("Servicio");
        cab.c[kS1Tiempo] = QStringLiteral("Tiempo prev.");
        cab.c[kS1Duracion] = QStringLiteral("Presencia");
        cab.c[kS1Importe] = QStringLiteral("Importe");
        cab.c[kS1Desviacion] = ver(op.desv_pres, QStringLiteral("Desviación"));
        cab.c[kS1Traslado] = ver(op.ver_traslado, QStringLiteral("Traslado"));
        cab.c[kS1CostePres] = ver(op.coste_operario, QStringLiteral("Coste pres."));
        cab.c[kS1CosteTras] = ver(op.coste_traslado, QStringLiteral("Coste traslado"));
        cab.negrita = true;
        B << cab;
        B << lineasPieCliente;
        // The same basis serves the total and the margin below it, so the two figures agree.
        const double importe = margenes == 1 ? cli.presupuestado : cli.importe;
        Linea tot;
        tot.n = QStringLiteral("Total:");
        tot.negrita = true;
        // Contract time is held in hours and needs the other formatter; the remaining times on
        // this line are in days.
        tot.c[kS1Tiempo] = horas_2_hhmm(cli.horasContrato).trimmed();
        tot.c[kS1Duracion] = hhmm(cli.tiempo);
        tot.c[kS1Importe] = DineroServicios(importe);
        tot.c[kS1Desviacion] = ver(op.desv_pres, hhmm(cli.desviacion));
        tot.c[kS1Traslado] = ver(op.ver_traslado, hhmm(cli.traslado));
        tot.c[kS1CostePres] = ver(op.coste_operario, DineroServicios(cli.costePres));
        tot.c[kS1CosteTras] = ver(op.coste_traslado, DineroServicios(cli.costeTras));
        B << tot;
        if (margenes != 0) {
            // Costs are presence plus journeys, whether or not those columns are shown. With an
            // amount of 300 and costs of 200 the lines read 300 - 200 and a margin of 100 (50,00
            // %).
            const double costes = cli.costePres + cli.costeTras;
            Linea a;
            a.n = QStringLiteral("Importe - Costes:");
            a.w = DineroServicios(importe) + QStringLiteral("  -  ") + DineroServicios(costes);
            B << a;
            Linea m;
            m.n = QStringLiteral("=>  Margen:");
            m.w = DineroServicios(importe - costes) + serv1_Porcentaje(importe - costes, costes);
            m.negrita = true;
            B << m;
        }
        // Wrapping the lines in one entry gives the engine a single band that it places as a
        // whole. The break asked for in summary format is used up here, so it applies to one
        // footer.
        Linea pie;
        pie.bloque = B;
        pie.salto = saltoPendiente;
        saltoPendiente = false;
        L << pie;
        // The gap separates clients on the same page; it is not needed when clients start their
        // own.
        if (!op.salto_pagina) {
            Linea esp;
            esp.alto = 5;
            L << esp;
        }
        lineasPieCliente.clear();
    };

    int hechos = 0;
    for (const Par& par : pares) {
        // Asked before each service with the number already done, so a cancelled read stops
        // between services.
        if (avance && !avance(hechos++, numServicios))
            throw LecturaCancelada();
        if (par.cliente != clienteActual) {
            // Has to come first: the footer still needs the name and the sums of the client being
            // left.
            pieCliente();
            clienteActual = par.cliente;
            nombreCliente = par.nombre;
            cli = {};
            if (!op.resumido) {
                Linea c;
                c.n = par.nombre;
                c.w = QStringLiteral("Zona: ") + par.zona;
                if (!par.codigo.isEmpty())
                    c.w += QStringLiteral("      ") + etiquetaCodigo + QStringLiteral(": ") + par.codigo;
                c.negrita = true;
                c.salto = op.salto_pagina;
                c.alto = 6;
                // Not added to the report yet. The first service heading takes it along, so the
                // client's name cannot be parted from it by a page break.
                cabeceraCliente << c;
                if (op.observaciones_cliente) {
                    // The client's own remarks: the contract lines carry none.
                    Linea o;
                    o.n = QStringLiteral("Observaciones:");
                    // A failure other than a database error leaves the remark blank and the
                    // listing goes on.
                    try {
                        o.w = ValorUnico(principal, QStringLiteral("select comments from clients where code = ?"), {par.cliente}).toString();
                    } catch (const ErrorBaseDatos&) {
                        throw;   // a read the database did not answer fails the report
                    } catch (const std::exception&) {
                    }
                    cabeceraCliente << o;
                }
            } else if (op.salto_pagina && !L.isEmpty()) {
                // Set after pieCliente has used up the earlier request, so it applies to the
                // client now opening. The first client gets none, as the list is still empty then.
                saltoPendiente = true;   // summary format: the client's footer starts the page
            }
        }
        serv1_Sumas srv;
        bool ultimaConContrato = false;
        if (!op.resumido) {
            // The service heading (after the client heading when it opens the
            // client) never stays alone at the foot of a page.
            QList<Linea> B = cabeceraCliente;
            // Emptied at once, so later services of the same client print without repeating the
            // client heading.
            cabeceraCliente.clear();
            Linea s;
            s.n = par.nombreServicio;
            s.negrita = true;
            B << s;
            // A row above the captions that groups them: "Presupuestado" over the contract's time
            // and price, "Realizado" over the duration and the amount.
            Linea h;
            h.c[kS1Tiempo] = QStringLiteral("Presupuestado");
            h.c[kS1Duracion] = QStringLiteral("Realizado");
            B << h;
            Linea h2;
            h2.c[kS1Fecha] = QStringLiteral("Fecha hora");
            h2.c[kS1Contrato] = QStringLiteral("Contrato");
            h2.c[kS1Operario] = QStringLiteral("Operario");
            h2.c[kS1Tiempo] = QStringLiteral("Tiempo");
            h2.c[kS1Precio] = QStringLiteral("Precio");
            h2.c[kS1Duracion] = QStringLiteral("Duración");
            h2.c[kS1Importe] = QStringLiteral("Importe");
            h2.c[kS1Desviacion] = ver(op.desv_pres, QStringLiteral("Desviación"));
            h2.c[kS1Traslado] = ver(op.ver_traslado, QStringLiteral("Traslado"));
            h2.c[kS1CostePres] = ver(op.coste_operario, QStringLiteral("Coste pres."));
            h2.c[kS1CosteTras] = ver(op.coste_traslado, QStringLiteral("Coste traslado"));
            h2.negrita = true;
            B << h2;
            Linea cab;
            // The band looks for a page break on the outer entry alone, so the flag of the first
            // inner line is lifted to it.
            cab.salto = B.first().salto;
            cab.bloque = B;
            L << cab;
        }
        // Run in summary format too: the rows are then not printed, but the sums come from them.
        QSqlQuery d(trabajo);
        d.prepare(QStringLiteral("select * from pres_servicios where cliente = ? and servicio = ? order by dia, fechahoraservicio"));
        d.addBindValue(par.cliente);
        d.addBindValue(par.servicio);
        if (!d.exec())
            throw ErrorBaseDatos(d.lastError().text());
        while (Siguiente(d)) {
            Linea f;
            QString observaciones;
            try {
                const double dur = d.value(QStringLiteral("duracion")).toDouble();
                const int contrato = d.value(QStringLiteral("contrato")).toInt();
                const int operario = d.value(QStringLiteral("operario")).toInt();
                double precio = 0, horas = 0;
                // 0 means a price per hour; 1 or more means a fixed price per visit. The printed
                // price shows it as "/h" or "/v".
                int modo = 0;
                bool hayLinea = false;
                // Without a contract, or without a matching contract line, the hours and the price
                // stay 0 and so does the amount.
                if (contrato > 0) {
                    QSqlQuery c = Ejecutar(principal, QStringLiteral("select duration, price, pricemode\nfrom contrdet\nwhere contract = ?\nand service = ?"),
                                           {contrato, par.servicio});
                    if (Siguiente(c)) {
                        hayLinea = true;
                        horas = c.value(0).toDouble();
                        precio = c.value(1).toDouble();
                        modo = c.value(2).toInt();
                    }
                }
                // The presence the service belongs to.
                double traslado = 0, costeOp = 0, costeTr = 0;
                int compartida = 0;
                {
                    // Finds the presence by operator, day, client and time. When no row comes
                    // back, the journey, costs and remarks keep their empty defaults and the
                    // service is still listed.
                    QSqlQuery p(trabajo);
                    p.prepare(QStringLiteral("select traslado, costeoperario, costetraslado, observaciones, cont_servicios from pres_pun "
                                             "where operario = ? and dia = ? and cliente = ? and fechahora = ?"));
                    p.addBindValue(operario);
                    p.addBindValue(d.value(QStringLiteral("dia")));
                    p.addBindValue(par.cliente);
                    p.addBindValue(d.value(QStringLiteral("fechahora")));
                    if (p.exec() && Siguiente(p)) {
                        traslado = p.value(0).toDouble();
                        costeOp = p.value(1).toDouble();
                        costeTr = p.value(2).toDouble();
                        observaciones = p.value(3).toString();
                        compartida = p.value(4).toInt();
                    }
                }
                srv.tiempo += dur;
                // The duration is in days, hence the 24: at 12 per hour, 1 h 30 min is 0.0625 days
                // and gives 18.00. A price per visit is taken as it stands, whatever the duration.
                const double importe = modo >= 1 ? precio : serv1_Centimos(precio * dur * 24.0);
                srv.importe += importe;
                // A presence that is not found (or counts no service) has no journey to share.
                const double parte = compartida > 0 ? traslado / compartida : 0.0;
                // The journey is divided among the services sharing the presence and costed per
                // hour: 30 minutes over two services is 15 minutes each, which at 10 per hour
                // costs 2.50.
                const double costeTraslado = costeTr * parte * 24.0;
                srv.traslado += parte;
                srv.costeTras += costeTraslado;
                // An hourly cost applied to the service's own duration, so services sharing a
                // presence are not charged for each other's time.
                const double costePres = dur > 0 && costeOp > 0 ? serv1_Centimos(costeOp * dur * 24.0) : 0.0;
                srv.costePres += costePres;
                ultimaConContrato = contrato >= 1;
                QString desviacion;
                if (contrato >= 1) {
                    srv.horasContrato += horas;
                    // Rounded to the cent before it is summed, so the total is a sum of whole
                    // cents and not of hidden fractions.
                    srv.presupuestado += modo >= 1 ? precio : serv1_Centimos(precio * horas);
                    // Signed, in hours: 1 h 30 min worked against 2 h contracted gives -0.5. The
                    // sum is held in days like the other times, so it adds -0.5 / 24.
                    const double desv = dur * 24.0 - horas;
                    srv.desviacion += desv / 24.0;
                    desviacion = horas_2_hhmm(desv).trimmed();
                }
                hayCompartidas = hayCompartidas || compartida > 1;
                // A nonzero value adds an asterisk to the date, the mark for entries inserted by
                // hand.
                const bool manual = d.value(QStringLiteral("enviado")).toInt() != 0;
                f.c[kS1Fecha] = FechaHoraTrabajo(d.value(QStringLiteral("fechahoraservicio"))).toString(QStringLiteral("dd/MM/yy HH:mm"))
                                + (manual ? QStringLiteral("*") : QString());
                f.c[kS1Contrato] = contrato > 0 ? QString::number(contrato) : QString();
                // With names switched off the column shows a row of asterisks instead of staying
                // blank.
                f.c[kS1Operario] = op.operarios ? d.value(QStringLiteral("nombreoperario")).toString() : QStringLiteral("***************");
                f.c[kS1Tiempo] = horas_2_hhmm(hayLinea ? horas : 0).trimmed();
                f.c[kS1Precio] = precio != 0 ? DineroServicios(precio) + (modo >= 1 ? QStringLiteral("/v") : QStringLiteral("/h"))
                                             : DineroServicios(0);
                // The "ª" marks a service whose presence covers more than one.
                f.c[kS1Duracion] = hhmm(dur) + (compartida > 1 ? QStringLiteral(" ª") : QString());
                f.c[kS1Importe] = DineroServicios(importe);
                f.c[kS1Desviacion] = ver(op.desv_pres, desviacion);
                f.c[kS1Traslado] = ver(op.ver_traslado, hhmm(parte));
                f.c[kS1CostePres] = ver(op.coste_operario, DineroServicios(costePres));
                f.c[kS1CosteTras] = ver(op.coste_traslado, DineroServicios(costeTraslado));
            } catch (const ErrorBaseDatos&) {
                throw;   // a line the database did not answer fails the whole report
            } catch (const std::exception& e) {
                AlertaProgramacion(QString::fromUtf8(e.what()));
            }
            // In summary format the row has already done its work in srv and is not printed.
            if (!op.resumido) {
                L << f;
                if (op.observaciones && !observaciones.isEmpty()) {
                    Linea o;
                    o.n = QStringLiteral("Observaciones de la presencia: ") + observaciones;
                    L << o;
                }
            }
        }
        if (!op.resumido) {
            Linea t;
            t.n = QStringLiteral("Total servicio:");
            t.negrita = true;
            t.c[kS1Tiempo] = horas_2_hhmm(srv.horasContrato).trimmed();
            t.c[kS1Precio] = DineroServicios(srv.presupuestado);
            t.c[kS1Duracion] = hhmm(srv.tiempo);
            t.c[kS1Importe] = DineroServicios(srv.importe);
            t.c[kS1Desviacion] = ver(op.desv_pres && ultimaConContrato, hhmm(srv.desviacion));
            t.c[kS1Traslado] = ver(op.ver_traslado, hhmm(srv.traslado));
            t.c[kS1CostePres] = ver(op.coste_operario, DineroServicios(srv.costePres));
            t.c[kS1CosteTras] = ver(op.coste_traslado, DineroServicios(srv.costeTras));
            L << t;
        }
        // Built in both formats: it is the service's row in the client's footer table, and in
        // summary format the only trace of the service.
        Linea pie;
        pie.n = par.nombreServicio;
        pie.c[kS1Tiempo] = horas_2_hhmm(srv.horasContrato).trimmed();
        pie.c[kS1Duracion] = hhmm(srv.tiempo);
        pie.c[kS1Importe] = DineroServicios(margenes == 1 && ultimaConContrato ? srv.presupuestado : srv.importe);
        pie.c[kS1Desviacion] = ver(op.desv_pres, hhmm(srv.desviacion));
        pie.c[kS1Traslado] = ver(op.ver_traslado, hhmm(srv.traslado));
        pie.c[kS1CostePres] = ver(op.coste_operario, DineroServicios(srv.costePres));
        pie.c[kS1CosteTras] = ver(op.coste_traslado, DineroServicios(srv.costeTras));
        lineasPieCliente << pie;
        // Adds the service to the client and to the listing in one pass, so a new field in
        // serv1_Sumas needs its line here to reach either total.
        for (serv1_Sumas* s : {&cli, &total}) {
            s->horasContrato += srv.horasContrato;
            s->presupuestado += srv.presupuestado;
            s->tiempo += srv.tiempo;
            s->desviacion += srv.desviacion;
            s->importe += srv.importe;
            s->traslado += srv.traslado;
            s->costePres += srv.costePres;
            s->costeTras += srv.costeTras;
        }
    }
    // No further client follows to close the last one. With no pairs at all, clienteActual is
    // still negative and nothing is added.
    pieCliente();
    if (margenes != 0 && numServicios > 0) {
        // Uses the same choice of basis as the client footers, now over the sums of the whole
        // listing.
        const double importe = margenes == 1 ? total.presupuestado : total.importe;
        const double costes = total.costePres + total.costeTras;
        Linea t;
        t.n = QStringLiteral("Total Listado:");
        t.negrita = true;
        t.alto = 6;
        L << t;
        // Caption and value pairs printed one per line. The percentage is left out here when there
        // are no costs, whereas the client footer then prints 100 %.
        const QList<QPair<QString, QString>> resumen{{QStringLiteral("Presencia total"), hhmm(total.tiempo)},
                                                     {QStringLiteral("Importe total"), DineroServicios(importe)},
                                                     {QStringLiteral("Traslado total"), hhmm(total.traslado)},
                                                     {QStringLiteral("Coste total"), DineroServicios(costes)},
                                                     {QStringLiteral("Margen total"),
                                                      DineroServicios(importe - costes) + (costes > 0 ? serv1_Porcentaje(importe - costes, costes) : QString())}};
        for (const auto& [n, v] : resumen) {
            Linea l;
            l.n = n;
            l.w = v;
            L << l;
        }
        Linea leyenda;
        leyenda.n = QStringLiteral("ª  Estos servicios comparten presencia.");
        L << leyenda;
        if (op.aviso_manual) {
            Linea m;
            m.n = QStringLiteral("* Estas presencias o servicios se han insertado de forma manual.");
            L << m;
        }
    }
    Q_UNUSED(hayCompartidas);
    // Reports the work as complete and gives a last chance to cancel; a refusal here discards the
    // finished list.
    if (avance && !avance(numServicios, numServicios))
        throw LecturaCancelada();
    return lectura;
}

// Needs no database: it turns the lines already read into a report description and hands that to
// the engine. It shares the list with the Lectura instead of copying it.
Tqr_servicios1::Tqr_servicios1(const OpcionesInformePresencia& op, const Lectura& lectura)
    : servicios_(lectura.servicios), lineas_(lectura.lineas)
{

    // The description: the page heading and one band per line.
    TDescripcionInforme desc;
    desc.titulo = QStringLiteral("Servicios por cliente");
    desc.orientacion = QPageLayout::Landscape;
    desc.fechaImpresion = op.fechaImpresion;
    const qreal ancho = desc.areaImpresion().width();
    TBandaInforme titulo = BandaTituloInforme(desc.titulo, op.logo, QStringLiteral("dd/mm/yyyy hh:nn"));
    titulo.alto = 22;
    // Shifts the system data fields by the width beyond 190, which keeps them as far from the
    // right edge as they would be on an area 190 wide. On a width of 277 they move by 87.
    for (TElementoInforme& e : titulo.elementos)
        if (e.nombre.startsWith(QLatin1String("QRSysData")))
            e.rect.translate(ancho - 190, 0);
    // An invalid start or end date leaves its place blank after the caption.
    titulo.etiqueta(QStringLiteral("periodo"), QRectF(40, 14, ancho - 80, 5),
                    QStringLiteral("Desde: ") + (op.desde.isValid() ? op.desde.toString(QStringLiteral("dd/MM/yy HH:mm")) : QString())
                        + QStringLiteral("   Hasta: ") + (op.hasta.isValid() ? op.hasta.toString(QStringLiteral("dd/MM/yy HH:mm")) : QString()))
        .alineacion = Qt::AlignCenter;
    desc.bandas << titulo;

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("linea");
    // "n" covers the first three columns and "w" the remaining ones, in the same band. Lines must
    // therefore fill either the wide text or the columns beneath it, as the reader does, or the
    // texts would overlap.
    det.campo(QStringLiteral("n"), QRectF(0, 0, 84, 4.5), QStringLiteral("n"));
    det.campo(QStringLiteral("w"), QRectF(84, 0, ancho - 84, 4.5), QStringLiteral("w"));
    for (int i = 0; i < 11; ++i) {
        // The names "c0" to "c10" are parsed back into column numbers by both callbacks below, so
        // they have to keep this form.
        TElementoInforme& e = det.campo(QStringLiteral("c%1").arg(i), QRectF(kS1X[i], 0, kS1Ancho[i], 4.5), QStringLiteral("c%1").arg(i));
        e.fuente = FuenteInforme(7);
        if (i >= kS1Tiempo)
            e.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    }
    // The callbacks capture this copy of the shared pointer rather than the report object, so the
    // lines live as long as the description that uses them.
    auto lineas = lineas_;
    // Fits the band to its entry just before printing. A simple line changes height and weight,
    // and its text comes through the data callback; a block rebuilds the elements itself. It
    // expects b to arrive with the fields defined above, since a block replaces them.
    det.antesImprimir = [lineas](TBandaInforme& b, const ContextoBanda& c) {
        const Linea& l = lineas->at(c.fila);
        b.saltoPagina = l.salto;
        if (l.bloque.isEmpty()) {
            b.alto = l.alto;
            for (TElementoInforme& e : b.elementos) {
                e.fuente.setBold(l.negrita);
                e.rect.setHeight(l.alto);
            }
            return true;
        }
        // A block: the line's own cells give way to one row of cells per line.
        const QList<TElementoInforme> modelo = b.elementos;
        b.elementos.clear();
        qreal y = 0;
        for (const Linea& s : l.bloque) {
            for (TElementoInforme e : modelo) {
                // A field would fetch the outer entry's text, which is empty for a block; as a
                // label it prints the text set here.
                e.tipo = TipoElemento::Etiqueta;
                e.rect.moveTop(y);
                e.rect.setHeight(s.alto);
                e.fuente.setBold(s.negrita);
                const QString& n = e.nombre;
                // The column number follows the letter, so "c7" reads cell 7.
                e.texto = n == QLatin1String("n") ? s.n : n == QLatin1String("w") ? s.w : s.c[n.mid(1).toInt()];
                if (!e.texto.isEmpty())
                    b.elementos << e;
            }
            y += s.alto;
        }
        // The sum of the inner heights. A client heading of 6 followed by the service name and two
        // caption rows of 4.5 makes 19.5, and the engine needs that full height to judge whether
        // the block fits.
        b.alto = y;
        return true;
    };
    desc.bandas << det;
    desc.datos.filas = [lineas] { return int(lineas->size()); };
    // Answers for one field of one line by name. A column number outside the table gives an empty
    // text rather than reading past the array.
    desc.datos.valor = [lineas](int fila, const QString& campo) -> QVariant {
        const Linea& l = lineas->at(fila);
        if (campo == QLatin1String("n"))
            return l.n;
        if (campo == QLatin1String("w"))
            return l.w;
        const int i = campo.mid(1).toInt();
        return i >= 0 && i < 11 ? l.c[i] : QString();
    };
    // Comes last, once the bands and the callbacks are in place in the description.
    motor_ = std::make_unique<TMotorInforme>(desc);
}

void ImprimirServiciosCliente(QWidget* propietario, const OpcionesInformePresencia& op)
{
    // Read on a thread and connections of its own, as the other presence
    // reports; "Cancelar" stops it and nothing is shown.
    std::unique_ptr<Tqr_servicios1> informe;
    try {
        // Read here, before the thread starts, and handed to Leer, so the reading function does
        // not consult the configuration itself.
        const QString etiquetaCodigo = Configuracion().Edit_codigo_cli;
        Tqr_servicios1::Lectura lectura;
        // The lambda writes to the local lectura, which has to outlive the call. A false result
        // returns before any report is built.
        if (!LeerInformeEnHilo(propietario, QStringLiteral("Leyendo servicios"), ConexionPrincipal(),
                               [&](QSqlDatabase trabajo, QSqlDatabase principal, const AvanceHilo& avance) {
                                   lectura = Tqr_servicios1::Leer(op, trabajo, principal, etiquetaCodigo, avance);
                               }))
            return;
        informe = std::make_unique<Tqr_servicios1>(op, lectura);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormPresencia.Imprimir:\r") + QString::fromUtf8(e.what()));
        return;
    }
    // No client and service pair was read, so a message takes the place of an empty preview.
    if (informe->servicios() == 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay datos para listar.")), 0, 0);
        return;
    }
    // The preview works on the engine owned by informe, so the report has to exist until this
    // modal call ends.
    MostrarVistaPreviaModal(informe->motor(), propietario);
}
