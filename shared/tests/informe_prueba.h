/*
 * Builds one small report wholly in code, with values fixed so that its output can be worked out
 * by hand. The memory data set holds 60 rows already sorted by client, and the description lays
 * bands over it, from page header to page footer. While the report prints, the detail hook adds
 * the hours to two shared sums, the group footer hook writes and clears the client's sum, and the
 * summary hook writes the grand total. The grand total is not cleared, so it starts from 0 only in
 * a newly built description.
 */
#pragma once
// The fixture report of the report tests: the configured logo, one group per
// client, enough rows for two pages, accented names, counters kept by
// before-print hooks.
#include "shared/conjuntos_datos.h"
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QDate>
#include <memory>

namespace informe_prueba {

// Gives each of the three clients 20 rows, dated 1 to 20 March 2026. The sums to expect are
// 22,327.50, 27,227.50 and 32,127.50 hours by client, and 81,682.50 in total.
inline std::unique_ptr<TConjuntoMemoria> DatosFixture()
{
    auto c = std::make_unique<TConjuntoMemoria>();
    // The values appended below follow the order of these columns, and the bands refer to the
    // columns by these names.
    c->campos = {{QStringLiteral("cliente"), QMetaType(QMetaType::QString)},
                 {QStringLiteral("vigilante"), QMetaType(QMetaType::QString)},
                 {QStringLiteral("fecha"), QMetaType(QMetaType::QDate)},
                 {QStringLiteral("horas"), QMetaType(QMetaType::Double)}};
    c->crear();
    const QStringList clientes = {QStringLiteral("Panadería Núñez y Cía"), QStringLiteral("Cerámicas Ávila"),
                                  QStringLiteral("Óptica Muñoz")};
    const QStringList vigilantes = {QStringLiteral("José Peña"), QStringLiteral("Inés Gómez"),
                                    QStringLiteral("Ramón Iñiguez"), QStringLiteral("Begoña Sáez")};
    // k runs on across the clients while i restarts, so the hours climb from 1000 to 1000 + 59 *
    // 12.25 = 1722.75 over the whole set, and each guard comes up five times per client.
    int k = 0;
    for (int cl = 0; cl < clientes.size(); ++cl)
        for (int i = 0; i < 20; ++i, ++k)
            c->filas.append({clientes.at(cl), vigilantes.at(k % vigilantes.size()), QDate(2026, 3, 1).addDays(i),
                             1000.0 + k * 12.25});
    return c;
}

// Needs the rows of one client to be together, as DatosFixture leaves them. Each band is completed
// before it is appended, because later changes to the local variable would not reach the
// description.
inline TDescripcionInforme DescripcionFixture(const TConjuntoMemoria& datos)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Control de presencia");
    d.fechaImpresion = QDateTime(QDate(2026, 3, 31), QTime(9, 5));
    d.datos = DatosInforme(datos);

    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    cab.alto = 22;
    ImagenInforme logo;
    LogoConfiguracion conf;
    conf.imagen = ImagenLibreria(QStringLiteral("logokor"));
    conf.tamano = QSize(120, 60);
    conf.proporcional = true;
    CargarLogoInforme(logo, conf);
    cab.elementos.append(ElementoImagenInforme(logo, QPointF(0, 0), QStringLiteral("QRImage_logo")));
    cab.etiqueta(QStringLiteral("QRLabel_titulo"), QRectF(40, 2, 110, 8), QStringLiteral("Control de presencia — Señales"),
                 FuenteInforme(14, true))
        .alineacion = Qt::AlignCenter;
    TElementoInforme fecha;
    fecha.tipo = TipoElemento::FechaImpresion;
    fecha.nombre = QStringLiteral("QRSysData_fecha");
    fecha.rect = QRectF(150, 2, 40, 6);
    // mm is the month here, so the minutes are written nn.
    fecha.formato = QStringLiteral("dd/mm/yyyy hh:nn");
    fecha.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cab.elementos.append(fecha);
    cab.linea(QRectF(0, 21, 190, 0), 0.4);
    d.bandas.append(cab);

    TBandaInforme cols;
    cols.tipo = TipoBanda::CabeceraColumnas;
    cols.alto = 7;
    cols.fondo = QColor(220, 225, 235);
    cols.etiqueta(QStringLiteral("t1"), QRectF(4, 0.5, 60, 6), QStringLiteral("Vigilante"), FuenteInforme(9, true));
    cols.etiqueta(QStringLiteral("t2"), QRectF(80, 0.5, 40, 6), QStringLiteral("Fecha"), FuenteInforme(9, true));
    cols.etiqueta(QStringLiteral("t3"), QRectF(140, 0.5, 46, 6), QStringLiteral("Horas"), FuenteInforme(9, true))
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    d.bandas.append(cols);

    TBandaInforme grupo;
    grupo.tipo = TipoBanda::CabeceraGrupo;
    grupo.campoGrupo = QStringLiteral("cliente");
    grupo.alto = 9;
    grupo.etiqueta(QStringLiteral("g0"), QRectF(0, 2, 20, 6), QStringLiteral("Cliente:"), FuenteInforme(10, true));
    grupo.campo(QStringLiteral("QRDBText_cliente"), QRectF(22, 2, 120, 6), QStringLiteral("cliente"), {},
                FuenteInforme(10, true));
    d.bandas.append(grupo);

    // The hooks hold copies of these shared pointers, which keeps both sums alive after this
    // function returns; references to local variables would dangle by the time the report prints.
    auto suma = std::make_shared<double>(0);
    auto total = std::make_shared<double>(0);
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.alto = 5.5;
    det.campo(QStringLiteral("QRDBText_vigilante"), QRectF(4, 0, 70, 5.5), QStringLiteral("vigilante"));
    det.campo(QStringLiteral("QRDBText_fecha"), QRectF(80, 0, 40, 5.5), QStringLiteral("fecha"), QStringLiteral("dd/mm/yyyy"));
    det.campo(QStringLiteral("QRDBText_horas"), QRectF(140, 0, 46, 5.5), QStringLiteral("horas"), QStringLiteral("#,##0.00"))
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    // The hours grow with k, so the first row over the limit is k = 41 (1502.25), the second row
    // of the last client; k = 40 gives 1490. The element is looked up by name, which must stay the
    // one given to campo above.
    det.antesImprimir = [suma, total](TBandaInforme& b, const ContextoBanda& c) {
        const double h = c.valor(QStringLiteral("horas")).toDouble();
        *suma += h;
        *total += h;
        // Long shifts stand out.
        if (h > 1500)
            b.elemento(QStringLiteral("QRDBText_horas"))->color = QColor(180, 0, 0);
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pie;
    pie.tipo = TipoBanda::PieGrupo;
    // Has to be the group header's field, or headings and totals would follow different breaks.
    pie.campoGrupo = QStringLiteral("cliente");
    pie.alto = 8;
    pie.linea(QRectF(120, 0.5, 66, 0));
    pie.etiqueta(QStringLiteral("QRLabel_suma"), QRectF(100, 1, 86, 6), {}, FuenteInforme(9, true)).alineacion =
        Qt::AlignRight | Qt::AlignVCenter;
    // Writes the sum first and clears it afterwards. Without the reset the second client would
    // show 49,555.00 instead of 27,227.50.
    pie.antesImprimir = [suma](TBandaInforme& b, const ContextoBanda&) {
        b.elemento(QStringLiteral("QRLabel_suma"))->texto =
            QStringLiteral("Total cliente: ") + FormatearValorInforme(*suma, QStringLiteral("#,##0.00"));
        *suma = 0;
        return true;
    };
    d.bandas.append(pie);

    TBandaInforme resumen;
    resumen.tipo = TipoBanda::Resumen;
    resumen.alto = 10;
    resumen.etiqueta(QStringLiteral("QRLabel_total"), QRectF(80, 2, 106, 7), {}, FuenteInforme(11, true)).alineacion =
        Qt::AlignRight | Qt::AlignVCenter;
    // Only reads the sum, which the detail rows have completed by the time the summary prints.
    resumen.antesImprimir = [total](TBandaInforme& b, const ContextoBanda&) {
        b.elemento(QStringLiteral("QRLabel_total"))->texto =
            QStringLiteral("Total general: ") + FormatearValorInforme(*total, QStringLiteral("#,##0.00 h"));
        return true;
    };
    d.bandas.append(resumen);

    TBandaInforme piePag;
    piePag.tipo = TipoBanda::PiePagina;
    piePag.alto = 8;
    piePag.linea(QRectF(0, 1, 190, 0));
    TElementoInforme num;
    num.tipo = TipoElemento::NumeroPagina;
    num.nombre = QStringLiteral("QRSysData_pagina");
    num.rect = QRectF(130, 2, 60, 6);
    num.formato = QStringLiteral("Página %1 de %2");
    num.alineacion = Qt::AlignRight | Qt::AlignVCenter;
    piePag.elementos.append(num);
    d.bandas.append(piePag);
    return d;
}

}  // namespace informe_prueba
