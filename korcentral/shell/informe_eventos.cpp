/*
 * Builds a printable list of events: a page layout described in code, filled from a database query
 * and shown in a modal preview. The constructor links the report engine to the row list through
 * two callbacks, so Abrir only refills that list and the engine reads it when it needs the rows.
 * The two Imprimir functions check the connection, set the title, read the rows and open the
 * preview, or a message when there are none. Standard exceptions on the way end in the developer
 * alert.
 */
#include "korcentral/shell/informe_eventos.h"

#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/vista_previa_central.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QSqlQuery>

#include <algorithm>

namespace central {

namespace {

// A4 portrait, 10 mm margins: 190 mm of width.
TDescripcionInforme ieDescripcion()
{
    // Rectangles are in millimetres from the top left corner of their band. The columns must line
    // up between the page header and the detail band: the date takes 0 to 35 and the event 37 to
    // 190 (37 + 153), so a change of width in one band needs the same change in the other.
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Listado de eventos");
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    cab.nombre = QStringLiteral("PageHeaderBand1");
    cab.alto = 32;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 40, 22);
    logo.tamanoDiseno = logo.rect.size();
    cab.elementos.append(logo);
    // Left empty here; setTitulo finds the label by this name, so the name must stay the same in
    // both places.
    cab.etiqueta(QStringLiteral("label_titulo"), QRectF(45, 2, 105, 8), QString(), FuenteInforme(12, true));
    cab.etiqueta(QStringLiteral("label_centro"), QRectF(45, 11, 105, 6), QStringLiteral("CENTRO DE CONTROL"),
                 FuenteInforme(10, true));
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.nombre = QStringLiteral("QRSysData1");
    fecha.rect = QRectF(150, 2, 40, 5);
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn");
    fecha.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cab.elementos.append(fecha);
    TElementoInforme pagina;
    pagina.tipo = TipoElemento::NumeroPagina;
    pagina.nombre = QStringLiteral("QRSysData2");
    pagina.rect = QRectF(150, 8, 40, 5);
    pagina.formato = QStringLiteral("Pag. %1");
    pagina.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cab.elementos.append(pagina);
    cab.etiqueta(QStringLiteral("QRLabel_fecha"), QRectF(0, 25, 35, 5), QStringLiteral("Fecha hora"), FuenteInforme(9, true));
    cab.etiqueta(QStringLiteral("QRLabel_evento"), QRectF(37, 25, 153, 5), QStringLiteral("Evento"), FuenteInforme(9, true));
    cab.linea(QRectF(0, 31, 190, 0));
    d.bandas.append(cab);

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("DetailBand1");
    det.alto = 5;
    // The last name of each field is the key that the value callback in the constructor compares;
    // a key it does not know gives an empty value.
    det.campo(QStringLiteral("RDATETIME"), QRectF(0, 0, 35, 5), QStringLiteral("rdatetime"), QStringLiteral("dd/mm/yy hh:nn:ss"),
              FuenteInforme(8));
    det.campo(QStringLiteral("REVENT"), QRectF(37, 0, 153, 5), QStringLiteral("revent"), {}, FuenteInforme(8));
    d.bandas.append(det);

    TBandaInforme resumen;
    resumen.tipo = TipoBanda::Resumen;
    resumen.nombre = QStringLiteral("SummaryBand1");
    resumen.alto = 8;
    resumen.linea(QRectF(0, 1, 190, 0));
    // Abrir finds this label by its name and writes the row count in it, for example "12
    // registros".
    resumen.etiqueta(QStringLiteral("label_registros"), QRectF(0, 2, 100, 5), QString(), FuenteInforme(9, true));
    d.bandas.append(resumen);

    TBandaInforme pie;
    pie.tipo = TipoBanda::PiePagina;
    pie.nombre = QStringLiteral("PageFooterBand1");
    pie.alto = 6;
    pie.linea(QRectF(0, 0.5, 190, 0));
    pie.etiqueta(QStringLiteral("label_pie"), QRectF(0, 1, 190, 5),
                 QStringLiteral("Korvanel - Listado de eventos del centro de control"), FuenteInforme(7))
        .alineacion = Qt::AlignCenter;
    d.bandas.append(pie);
    return d;
}

void ieVistaPrevia(QWidget* propietario, TForm_qreventos& f)
{
    if (f.filas() == 0) {
        MostrarMensaje(QStringLiteral("No hay registros"), 1, 0);
        return;
    }
    TLogoQR::PreviewModal(f.informe(), propietario);
}

}  // namespace

TForm_qreventos::TForm_qreventos()
    : filas_(std::make_shared<QList<Fila>>()), motor_(std::make_unique<TMotorInforme>(ieDescripcion()))
{
    // The callbacks hold their own share of the list instead of `this`, so the list lives as long
    // as the engine can ask for it. Abrir must go on changing this same list: a new one put in
    // filas_ would not be seen by the engine.
    auto filas = filas_;
    TDescripcionInforme& d = motor_->descripcion();
    d.datos.filas = [filas] { return int(filas->size()); };
    d.datos.valor = [filas](int fila, const QString& campo) -> QVariant {
        if (fila < 0 || fila >= filas->size())
            return {};
        const Fila& f = filas->at(fila);
        if (campo == QLatin1String("rdatetime"))
            return f.fecha;
        if (campo == QLatin1String("revent"))
            return f.evento;
        return {};
    };
}

void TForm_qreventos::setTitulo(const QString& titulo)
{
    // The title is kept twice, as the document's title and as the text of the printed label, and
    // both have to change together.
    motor_->descripcion().titulo = titulo;
    for (TBandaInforme& b : motor_->descripcion().bandas)
        if (TElementoInforme* e = b.elemento(QStringLiteral("label_titulo")))
            e->texto = titulo;
}

// Reads all rows before it returns, so the preview needs no connection. Rows with the same date
// and time keep the order in which the query gave them. It can be called again, as the list is
// emptied before it is filled.
void TForm_qreventos::Abrir(QSqlDatabase db, int horas, int servicio, const QDateTime& desde)
{
    QString sql = QStringLiteral("select rdatetime, revent from br_lastevents(?)");
    // The hours are held between 1 and 48: 0 asks for 1 and 72 asks for 48. The values are bound
    // by position, so hours come first, then service and start date in the order of their marks in
    // the text.
    QVariantList valores{qBound(1, horas, 48)};
    if (servicio > 0) {
        sql += QStringLiteral(" where rservice = ? and rdatetime >= ?");
        valores << servicio << desde;
    }
    // Run before the list is cleared, so a query that throws leaves the earlier rows in place.
    QSqlQuery q = Ejecutar(db, sql, valores);
    filas_->clear();
    while (Siguiente(q))
        filas_->append({q.value(0).toDateTime(), TextoBD(q.value(1))});
    // Oldest first: the list reads as a log.
    std::stable_sort(filas_->begin(), filas_->end(), [](const Fila& a, const Fila& b) { return a.fecha < b.fecha; });
    // The label holds plain text that does not follow the list, so the count is written again
    // after each read.
    for (TBandaInforme& b : motor_->descripcion().bandas)
        if (TElementoInforme* e = b.elemento(QStringLiteral("label_registros")))
            e->texto = QString::number(filas_->size()) + QStringLiteral(" ") + QStringLiteral("registros");
}

void ImprimirListaEventos(QWidget* propietario, const QString& tituloPanel, int horas)
{
    if (!ConexionVentanaParaAccion().isValid())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TForm_qreventos f;
        f.setTitulo(tituloPanel.trimmed() + QStringLiteral(" - ") + QString::number(horas) + QStringLiteral(" ")
                    + QStringLiteral("horas"));
        f.Abrir(ConexionVentana(), horas);
        // Taken off before the modal preview opens, so the wait cursor covers only the reading.
        // The restore at the end of the function serves the path through the catch block, which
        // the return below skips.
        QApplication::restoreOverrideCursor();
        ieVistaPrevia(propietario, f);
        return;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirEventosClick:\r") + QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
}

void ImprimirEventosServicio(QWidget* propietario, int servicio, int horas)
{
    if (!ConexionVentanaParaAccion().isValid())
        return;
    try {
        TForm_qreventos f;
        {
            // Nothing of the connection is held while the preview is shown:
            // a reconnection may make it anew meanwhile.
            const QSqlDatabase db = ConexionVentana();
            QSqlQuery q = Ejecutar(db, QStringLiteral("select servname, clientname, wday, night, hini, hend, wdate from br_services "
                                                      "where service = ?"),
                                   {servicio});
            // A service code with no row ends the action here, without preview or message.
            if (!Siguiente(q))
                return;
            // Column numbers follow the select: 2 is wday, 6 is wdate and 4 is hini. The resulting
            // start is a lower limit that applies together with the limit in hours, so an event
            // must meet both to be listed.
            const QDateTime inicio = FechaServicio(q.value(2).toInt(), q.value(6).toDate(), q.value(4).toTime());
            f.setTitulo(QStringLiteral("Eventos del servicio %1 del cliente %2").arg(TextoBD(q.value(0)), TextoBD(q.value(1))));
            f.Abrir(db, horas, servicio, inicio);
        }
        ieVistaPrevia(propietario, f);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_imp_eventosClick:\r") + QString::fromUtf8(e.what()));
    }
}

}  // namespace central
