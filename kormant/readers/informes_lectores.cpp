/*
 * Builds two printed lists: the installation's readers, and the readers found in one capture with
 * their days. Both take the same path: a Leer function runs the queries and returns plain structs,
 * a Descripcion function flattens them into a small table of named fields plus bands, and an
 * Imprimir function gives the result to the report engine and previews it. The table is held by
 * shared pointer inside the data callbacks, so it outlives the function that filled it. Field
 * names link the table to the detail elements and must be spelled the same in both.
 */
#include "kormant/readers/informes_lectores.h"

#include "kormant/readers/form_lectores.h"
#include "kormant/core/ajustes_config.h"
#include "shared/bd.h"
#include "shared/form_vista_previa.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>

#include <memory>

namespace {
// Rows of a report as value lists, by field name.
struct infolectores_Tabla {
    // Each row holds its values in the order of these names; a value's position is its only link
    // to its field.
    QStringList campos;
    QList<QVariantList> filas;
};

// Wraps the table in the two callbacks the engine asks for data. Both hold a reference to the
// table, so it lives as long as they do.
TDatosInforme infolectores_Datos(std::shared_ptr<const infolectores_Tabla> t)
{
    TDatosInforme d;
    d.filas = [t] { return int(t->filas.size()); };
    d.valor = [t](int fila, const QString& campo) -> QVariant {
        // The search is case-sensitive and gives -1 for an unknown name, which the test below
        // turns into an empty value. A row shorter than `campos` also yields an empty value,
        // because QList::value does not fail past the end.
        const int i = int(t->campos.indexOf(campo));
        if (fila < 0 || fila >= t->filas.size() || i < 0)
            return {};
        return t->filas.at(fila).value(i);
    };
    return d;
}

// Makes the heading band from pairs of text and rectangle. The labels are numbered from 1 in list
// order (QRLabel1, QRLabel2 and so on), and a rule is drawn just under them.
TBandaInforme infolectores_Columnas(const QList<QPair<QString, QRectF>>& columnas)
{
    TBandaInforme b;
    b.tipo = TipoBanda::CabeceraColumnas;
    b.nombre = QStringLiteral("columnas");
    b.alto = 7;
    int n = 0;
    for (const auto& c : columnas)
        b.etiqueta(QStringLiteral("QRLabel%1").arg(++n), c.second, c.first, FuenteInforme(9, true));
    b.linea(QRectF(0, 6.5, 190, 0));
    return b;
}
}  // namespace

// ---------------------------------------------------------------- readers list

QList<FilaListaLectores> LeerListaLectores(QSqlDatabase db, bool porNumero)
{
    QList<FilaListaLectores> r;
    // The sort column is picked from two literals, so nothing supplied from outside enters the SQL
    // text.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select series, code, name, type, version, lastcap, ds1996\nfrom readers\norder by ")
                                   + (porNumero ? QStringLiteral("code") : QStringLiteral("name")));
    while (Siguiente(q)) {
        FilaListaLectores f;
        f.series = TextoBD(q.value(0));
        f.code = q.value(1).toInt();
        f.name = TextoBD(q.value(2));
        // The printed model is worked out from two columns, `type` and `ds1996`; neither is kept
        // on its own in the row.
        f.readertype = ModeloLectorLista(TextoBD(q.value(3)), TextoBD(q.value(6)));
        f.version = TextoBD(q.value(4));
        f.lastcap = FechaHoraBD(q.value(5));
        r.append(f);
    }
    return r;
}

TDescripcionInforme DescripcionListaLectores(const QList<FilaListaLectores>& filas, const LogoConfiguracion& logo,
                                             const QDateTime& fechaImpresion)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Lectores");
    d.fechaImpresion = fechaImpresion;
    auto tabla = std::make_shared<infolectores_Tabla>();
    // The appended rows below must follow this order. The spelling matters too: `readertype` is
    // lower case while the other names are upper case, and the detail fields ask for them exactly
    // so.
    tabla->campos = {QStringLiteral("CODE"),    QStringLiteral("NAME"),   QStringLiteral("readertype"),
                     QStringLiteral("VERSION"), QStringLiteral("SERIES"), QStringLiteral("LASTCAP")};
    // A reader with no valid capture time gets an empty value instead of an invalid date.
    for (const FilaListaLectores& f : filas)
        tabla->filas.append({f.code, f.name, f.readertype, f.version, f.series, f.lastcap.isValid() ? QVariant(f.lastcap) : QVariant()});
    d.datos = infolectores_Datos(tabla);
    d.bandas.append(BandaTituloInforme(d.titulo, logo, QStringLiteral("dd/mm/yyyy hh:nn")));
    // The left edges and widths are repeated in the detail band below; move a column in both
    // places or the headings no longer stand over their data.
    d.bandas.append(infolectores_Columnas({{QStringLiteral("Número"), QRectF(0, 1, 20, 5)},
                                           {QStringLiteral("Nombre del lector"), QRectF(22, 1, 60, 5)},
                                           {QStringLiteral("Tipo"), QRectF(84, 1, 32, 5)},
                                           {QStringLiteral("Versión"), QRectF(118, 1, 15, 5)},
                                           {QStringLiteral("Nº Serie"), QRectF(135, 1, 17, 5)},
                                           {QStringLiteral("U. captura"), QRectF(154, 1, 36, 5)}}));
    TBandaInforme detalle;
    detalle.tipo = TipoBanda::Detalle;
    detalle.nombre = QStringLiteral("detalle");
    detalle.alto = 5;
    detalle.campo(QStringLiteral("QRDBText_code"), QRectF(0, 0, 20, 5), QStringLiteral("CODE"));
    detalle.campo(QStringLiteral("QRDBText_name"), QRectF(22, 0, 60, 5), QStringLiteral("NAME"));
    detalle.campo(QStringLiteral("QRDBText_type"), QRectF(84, 0, 32, 5), QStringLiteral("readertype"));
    detalle.campo(QStringLiteral("QRDBText_version"), QRectF(118, 0, 15, 5), QStringLiteral("VERSION"));
    detalle.campo(QStringLiteral("QRDBText_series"), QRectF(135, 0, 17, 5), QStringLiteral("SERIES"));
    // The mask writes months as mm and minutes as nn, which is not the notation of QDate::toString
    // used elsewhere here for the day text.
    detalle.campo(QStringLiteral("QRDBText_lastcap"), QRectF(154, 0, 36, 5), QStringLiteral("LASTCAP"), QStringLiteral("dd/mm/yy hh:nn:ss"));
    d.bandas.append(detalle);
    return d;
}

void ImprimirListaLectores(bool porNumero, QWidget* propietario)
{
    // The rows are read before the engine exists, so a failed query leads to the alert and no
    // preview opens. Only ErrorBaseDatos is handled here; other exceptions pass to the caller. An
    // empty list is still previewed.
    try {
        TMotorInforme informe(DescripcionListaLectores(LeerListaLectores(ConexionPrincipal(), porNumero), LogoInformes()));
        MostrarVistaPreviaModal(informe, propietario);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en Tqr_listalectores:\r\n") + e.texto());
    }
}

// ---------------------------------------------------------------- readers of a capture

QList<LectorCapturado> LeerLectoresCaptura(QSqlDatabase db, qint64 capid)
{
    QList<LectorCapturado> r;
    // Runs parallel to `r`: entry i is the series of reader i. It is kept apart because
    // LectorCapturado has no such field, yet the day query needs it.
    QList<QString> series;
    // One row comes back per combination of series, number and name, with its count of readings
    // and its first and last times. A reader stored under two names in the same capture therefore
    // gives two entries.
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select id, series, reader, readername,\ncount(*) as contador, min(localdatetime) as fechai, "
                                          "max(localdatetime) as fechaf\nfrom hcaps\nwhere id = ?\n"
                                          "group by id, series, reader, readername"),
                           {capid});
    while (Siguiente(q)) {
        LectorCapturado l;
        series.append(TextoBD(q.value(1)));
        l.numero = q.value(2).toInt();
        l.nombre = TextoBD(q.value(3));
        l.lecturas = q.value(4).toInt();
        l.desde = FechaHoraBD(q.value(5));
        l.hasta = FechaHoraBD(q.value(6));
        r.append(l);
    }
    for (int i = 0; i < r.size(); ++i) {
        // One further query per entry, matched on series and number but not on name. The year,
        // month and day columns serve only the ordering; just the first column is read.
        QSqlQuery dias = Ejecutar(db,
                                  QStringLiteral("select distinct cast(localdatetime as date) as dia,\nextract(year from localdatetime) as a,\n"
                                                 "extract(month from localdatetime) as m,\nextract(day from localdatetime) as d\nfrom hcaps\n"
                                                 "where id = ?\nand series = ?\nand reader = ?\norder by a, m, d"),
                                  {capid, series[i], r[i].numero});
        while (Siguiente(dias))
            r[i].dias.append(dias.value(0).toDate());
    }
    return r;
}

TDescripcionInforme DescripcionLectoresCaptura(const QList<LectorCapturado>& lectores, const LogoConfiguracion& logo,
                                               const QDateTime& fechaImpresion)
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Informe de lectores capturados");
    d.fechaImpresion = fechaImpresion;
    // One row per reader, followed by one row per day of it.
    auto tabla = std::make_shared<infolectores_Tabla>();
    // The field `clase` tells the two kinds of row apart: 0 for a reader, 1 for one of its days.
    tabla->campos = {QStringLiteral("clase"), QStringLiteral("reader"),  QStringLiteral("readername"),
                     QStringLiteral("contador"), QStringLiteral("fechai"), QStringLiteral("fechaf"), QStringLiteral("dia")};
    for (const LectorCapturado& l : lectores) {
        // A reader with three days takes four rows: this one, with an empty day, and three below
        // that fill only `clase` and `dia`.
        tabla->filas.append({0, l.numero, l.nombre, l.lecturas, l.desde, l.hasta, QVariant()});
        for (const QDate& dia : l.dias)
            tabla->filas.append({1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                 dia.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + NombreDiaCorto(dia.dayOfWeek())});
    }
    d.datos = infolectores_Datos(tabla);
    d.bandas.append(BandaTituloInforme(d.titulo, logo, QStringLiteral("dd/mm/yyyy hh:nn")));
    d.bandas.append(infolectores_Columnas({{QStringLiteral("Lector"), QRectF(0, 1, 18, 5)},
                                           {QStringLiteral("Nombre lector"), QRectF(20, 1, 60, 5)},
                                           {QStringLiteral("Lecturas"), QRectF(82, 1, 18, 5)},
                                           {QStringLiteral("Desde"), QRectF(102, 1, 30, 5)},
                                           {QStringLiteral("Hasta"), QRectF(134, 1, 30, 5)},
                                           {QStringLiteral("Días capturados del lector"), QRectF(150, 1, 40, 5)}}));
    TBandaInforme detalle;
    detalle.tipo = TipoBanda::Detalle;
    detalle.nombre = QStringLiteral("detalle");
    detalle.alto = 5;
    detalle.campo(QStringLiteral("QRDBText_reader"), QRectF(0, 0, 18, 5), QStringLiteral("reader"));
    detalle.campo(QStringLiteral("QRDBText_name"), QRectF(20, 0, 60, 5), QStringLiteral("readername"));
    detalle.campo(QStringLiteral("QRDBText_count"), QRectF(82, 0, 18, 5), QStringLiteral("contador"));
    detalle.campo(QStringLiteral("QRDBText_desde"), QRectF(102, 0, 30, 5), QStringLiteral("fechai"), QStringLiteral("dd/mm/yy hh:nn"));
    detalle.campo(QStringLiteral("QRDBText_hasta"), QRectF(134, 0, 30, 5), QStringLiteral("fechaf"), QStringLiteral("dd/mm/yy hh:nn"));
    detalle.campo(QStringLiteral("QRDBText_dia"), QRectF(150, 0, 40, 5), QStringLiteral("dia"));
    // One detail band serves both kinds of row. On a reader row the day element is hidden and the
    // others shown, and on a day row the reverse, because each element is visible exactly when "is
    // the day element" equals "is a day row".
    detalle.antesImprimir = [](TBandaInforme& b, const ContextoBanda& c) {
        const bool dia = c.valor(QStringLiteral("clase")).toInt() == 1;
        for (TElementoInforme& e : b.elementos)
            e.visible = (e.nombre == QLatin1String("QRDBText_dia")) == dia;
        // The height is set on each call, since the two kinds of row alternate: 4.5 for a day and
        // 6 for a reader.
        b.alto = dia ? 4.5 : 6;
        return true;
    };
    d.bandas.append(detalle);
    return d;
}

void ImprimirLectoresCaptura(qint64 capid, QWidget* propietario)
{
    // Works like the readers list: the queries run first, so a database error raises the alert in
    // place of a preview.
    try {
        TMotorInforme informe(DescripcionLectoresCaptura(LeerLectoresCaptura(ConexionPrincipal(), capid), LogoInformes()));
        MostrarVistaPreviaModal(informe, propietario);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en Tqr_lectores_captura:\r\n") + e.texto());
    }
}
