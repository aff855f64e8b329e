/*
 * Prepares the printed list of service types. The constructor reads every service with its points
 * into filas_, describes the title, header and detail bands, and gives the description to a report
 * engine. The engine gets its rows through callbacks that read filas_ by way of this, so the
 * object must stay at the same address for as long as the engine is used.
 */
#include "kormant/masterdata/form_servicios_informe.h"

#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QSqlQuery>
#include <QStringList>

Tqr_tiposServicios::Tqr_tiposServicios(QSqlDatabase db, const LogoConfiguracion& logo, const QDateTime& fechaImpresion)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name, price, description\nfrom services\norder by name"));
    // Runs one further query per service for its points; a service without points keeps an empty
    // text.
    while (Siguiente(q)) {
        Fila f;
        f.nombre = TextoBD(q.value(1));
        // Kept as a QVariant, so a null price stays null instead of becoming 0.
        f.precio = q.value(2);
        // Line breaks and runs of blanks become single spaces, since the detail row is one line
        // high.
        f.descripcion = TextoBD(q.value(3)).simplified();
        QStringList puntos;
        QSqlQuery p = Ejecutar(db, QStringLiteral("select button\nfrom servicebuttons\nwhere service = ?\norder by button"),
                               {q.value(0)});
        while (Siguiente(p))
            puntos << QString::number(p.value(0).toLongLong());
        // Points 15 and 6000012 become "15, 6000012".
        f.puntos = puntos.join(QStringLiteral(", "));
        filas_.append(f);
    }

    TDescripcionInforme d;
    d.titulo = QStringLiteral("Tipos de servicios");
    d.fechaImpresion = fechaImpresion;
    d.bandas.append(BandaTituloInforme(d.titulo, logo, QStringLiteral("dd/mm/yyyy hh:nn")));
    const QFont negrita = FuenteInforme(9, true);
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraColumnas;
    cab.nombre = QStringLiteral("cabecera");
    cab.alto = 7;
    // Rectangles are x, y, width, height. The columns span 0-50, 52-77, 80-140 and 142-190, and
    // the detail fields repeat these x positions and widths, so a column has to be changed in both
    // bands.
    cab.etiqueta(QStringLiteral("QRLabel_servicio"), QRectF(0, 1, 50, 5), QStringLiteral("Servicio"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_precio"), QRectF(52, 1, 25, 5), QStringLiteral("Precio"), negrita).alineacion =
        Qt::AlignRight | Qt::AlignVCenter;
    cab.etiqueta(QStringLiteral("QRLabel_descripcion"), QRectF(80, 1, 60, 5), QStringLiteral("Descripción"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_puntos"), QRectF(142, 1, 48, 5), QStringLiteral("Puntos asignados"), negrita);
    cab.linea(QRectF(0, 6.5, 190, 0));
    d.bandas.append(cab);
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 6;
    // The last argument is the key the valor callback compares; a name it doesn't know prints no
    // value.
    det.campo(QStringLiteral("QRDBText_nombre"), QRectF(0, 0, 50, 5), QStringLiteral("name"));
    det.campo(QStringLiteral("QRDBText_precio"), QRectF(52, 0, 25, 5), QStringLiteral("price"),
              QStringLiteral("#,##0.00 €"))
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    det.campo(QStringLiteral("QRDBText_descripcion"), QRectF(80, 0, 60, 5), QStringLiteral("description"));
    det.campo(QStringLiteral("puntos"), QRectF(142, 0, 48, 5), QStringLiteral("puntos"));
    // raya refers to the element inside det, so its name is set before det is appended.
    TElementoInforme& raya = det.linea(QRectF(0, 5.5, 190, 0), 0.1);
    raya.nombre = QStringLiteral("QRShape_raya");
    d.bandas.append(det);
    d.datos.filas = [this] { return int(filas_.size()); };
    // A row out of range or an unknown field yields an invalid QVariant.
    d.datos.valor = [this](int fila, const QString& campo) -> QVariant {
        if (fila < 0 || fila >= filas_.size())
            return {};
        const Fila& f = filas_.at(fila);
        if (campo == QLatin1String("name"))
            return f.nombre;
        if (campo == QLatin1String("price"))
            return f.precio;
        if (campo == QLatin1String("description"))
            return f.descripcion;
        if (campo == QLatin1String("puntos"))
            return f.puntos;
        return {};
    };
    // d is given away here and must not be used afterwards; the callbacks capture this, not d.
    motor_ = std::make_unique<TMotorInforme>(std::move(d));
}

// Defined where TMotorInforme is a complete type, which std::unique_ptr needs to delete it.
Tqr_tiposServicios::~Tqr_tiposServicios() = default;
