/*
 * Reads who held each reader or point over time and turns the rows into a printable report with a
 * modal preview. PrevisualizarAsignaciones builds a Tqr_asignaciones, whose constructor first
 * fetches the rows through LeerAsignaciones and then hands the same list, by shared pointer, to
 * DescripcionAsignaciones. The flag `lectores` selects the column queried and the wording, and for
 * points it also brings in the services. The bands' print callbacks run later, when the engine
 * prints, so whatever they need is captured by value or through shared pointers.
 */
#include "kormant/readers/informes_asignaciones.h"

#include "kormant/core/ajustes_config.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/mensajes.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {
// The union of the assignments of `col` ("reader" or "button") to clients
// and to guards; the filter goes in as bound numbers.
QString asig_Consulta(const QString& col, const FiltroAsignaciones& f)
{
    // Each %1 becomes `col`, which is spliced in as SQL text and so must stay one of the fixed
    // column names LeerAsignaciones passes. An assignment with both a client and a worker gives
    // two rows, one per half of the union. The `> 0` tests leave out null and zero numbers.
    QString sql = QStringLiteral(
                      "select %1, type, dtini, name, disabled\n"
                      "from (\n"
                      "select a.%1, 'C' as type, a.dtini,\n"
                      "c.name, c.disabled\n"
                      "from assigns a \n"
                      "join clients c on a.client = c.code\n"
                      "where a.%1 > 0 \n"
                      "and a.client > 0\n"
                      "union\n"
                      "select a.%1, 'O' as type, a.dtini,\n"
                      "w.name, w.disabled\n"
                      "from assigns a \n"
                      "join workers w on a.worker = w.code\n"
                      "where a.%1 > 0 \n"
                      "and a.worker > 0\n"
                      ")\n")
                      .arg(col);
    // These two placeholders must agree in number and order with the list asig_Valores returns for
    // the same filter.
    if (f.tipo != FiltroAsignaciones::Tipo::Todos)
        sql += QStringLiteral("where %1 >= ? and %1 <= ?\n").arg(col);
    sql += QStringLiteral("order by %1, dtini desc").arg(col);
    return sql;
}

QVariantList asig_Valores(const FiltroAsignaciones& f)
{
    if (f.tipo == FiltroAsignaciones::Tipo::Todos)
        return {};
    return {f.desde, f.tipo == FiltroAsignaciones::Tipo::Uno ? f.desde : f.hasta};
}

// An unknown or null type gives an empty prefix, so the name is then printed alone.
QString asig_Prefijo(QChar tipo)
{
    if (tipo == QLatin1Char('C'))
        return QStringLiteral("Cliente") + QStringLiteral(": ");
    if (tipo == QLatin1Char('O'))
        return QStringLiteral("Operario") + QStringLiteral(": ");
    if (tipo == QLatin1Char('S'))
        return QStringLiteral("Servicio") + QStringLiteral(": ");
    return {};
}
}   // namespace

// Database rows arrive already ordered by number and date. For points, the service rows come from
// a second query and are appended at the end, so the whole list has to be sorted again.
QList<FilaAsignacion> LeerAsignaciones(QSqlDatabase db, bool lectores, const FiltroAsignaciones& f, const QDateTime& ahora)
{
    const QString col = lectores ? QStringLiteral("reader") : QStringLiteral("button");
    QList<FilaAsignacion> r;
    QSqlQuery q = Ejecutar(db, asig_Consulta(col, f), asig_Valores(f));
    while (Siguiente(q)) {
        FilaAsignacion a;
        // The columns are read by position, so this block depends on the order of the outer select
        // in asig_Consulta.
        a.numero = q.value(0).toLongLong();
        { const QString t = TextoBD(q.value(1)); a.tipo = t.isEmpty() ? QChar() : t.at(0); }
        a.dtini = q.value(2).toDate();
        a.nombre = TextoBD(q.value(3));
        a.baja = TextoBD(q.value(4)) == QLatin1String("T");
        r << a;
    }
    if (!lectores) {
        // The points that identify a service: their "from" is the moment of printing.
        QString sql = QStringLiteral(
            "select p.button, s.name\n"
            "from servicebuttons p join services s on p.service = s.code\n"
            "where p.button > 0\n"
            "and p.service > 0");
        // The same filter values are bound again here, so the service query needs the same
        // two-placeholder range.
        if (f.tipo != FiltroAsignaciones::Tipo::Todos)
            sql += QStringLiteral("\nand p.button >= ? and p.button <= ?");
        QSqlQuery s = Ejecutar(db, sql, asig_Valores(f));
        while (Siguiente(s)) {
            FilaAsignacion a;
            a.numero = s.value(0).toLongLong();
            a.tipo = QLatin1Char('S');
            // With the print date as its start, a service sorts ahead of older assignments of the
            // same point. `baja` keeps its default, so a service is listed as not disabled.
            a.dtini = ahora.date();
            a.nombre = TextoBD(s.value(1));
            r << a;
        }
        // Repeats the SQL order, number ascending and then date descending, over both sources.
        // Being stable, it leaves a database row ahead of a service row when number and date are
        // equal.
        std::stable_sort(r.begin(), r.end(), [](const FilaAsignacion& x, const FilaAsignacion& y) {
            if (x.numero != y.numero)
                return x.numero < y.numero;
            return x.dtini > y.dtini;
        });
    }
    return r;
}

TDescripcionInforme DescripcionAsignaciones(std::shared_ptr<const QList<FilaAsignacion>> filas, bool lectores,
                                            const LogoConfiguracion& logo, const QDateTime& fechaImpresion)
{
    TDescripcionInforme d;
    d.titulo = lectores ? QStringLiteral("Asignaciones de los lectores") : QStringLiteral("Asignaciones de los puntos");
    d.fechaImpresion = fechaImpresion;
    // The callbacks hold their own reference to the rows, which keeps the list alive for as long
    // as the description is used.
    d.datos.filas = [filas] { return int(filas->size()); };
    d.datos.valor = [filas](int fila, const QString& campo) -> QVariant {
        const FilaAsignacion& a = filas->at(fila);
        if (campo == QLatin1String("numero"))
            return a.numero;
        return {};
    };
    const QFont negrita = FuenteInforme(9, true);
    // Last number printed, shared by the title and detail callbacks. Zero can serve as "none yet"
    // because both queries return only numbers above zero.
    auto anterior = std::make_shared<qint64>(0);

    TBandaInforme titulo = BandaTituloInforme(d.titulo, logo);
    titulo.antesImprimir = [anterior](TBandaInforme&, const ContextoBanda& c) {
        if (c.pagina == 1)
            *anterior = 0;   // each generation prints the first number again
        return true;
    };
    // The band is appended by value, so its callback has to be set before this point.
    d.bandas.append(titulo);

    TBandaInforme cab;
    cab.tipo = TipoBanda::Hija;
    cab.nombre = QStringLiteral("cabecera");
    cab.alto = 18;
    cab.etiqueta(QStringLiteral("QRLabel_orden"), QRectF(0, 0, 190, 5),
                 lectores ? QStringLiteral("Para cada lector, las asignaciones se ordenan de la mas reciente a la mas antigua.")
                          : QStringLiteral("Para cada punto, las asignaciones se ordenan de la mas reciente a la mas antigua."));
    cab.etiqueta(QStringLiteral("QRLabel_periodo"), QRectF(0, 5, 190, 5),
                 QStringLiteral("El sistema atribuirá en cada periodo la actividad según la asignación correspondiente."));
    cab.etiqueta(QStringLiteral("QRLabel_numero"), QRectF(0, 12, 25, 5), lectores ? QStringLiteral("Lector") : QStringLiteral("Punto"),
                 negrita)
        .alineacion = Qt::AlignRight | Qt::AlignVCenter;
    cab.etiqueta(QStringLiteral("QRLabel_asignado"), QRectF(32, 12, 110, 5), QStringLiteral("Asignado a"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_desde"), QRectF(145, 12, 22, 5), QStringLiteral("Desde"), negrita);
    cab.etiqueta(QStringLiteral("QRLabel_baja"), QRectF(170, 12, 20, 5), QStringLiteral("Baja"), negrita);
    cab.linea(QRectF(0, 17.5, 190, 0));
    d.bandas.append(cab);

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 5;
    // The element names given here are the keys the callback below uses to find them; the texts
    // stay empty until each row is printed.
    det.etiqueta(QStringLiteral("numero"), QRectF(0, 0, 25, 5), {}).alineacion = Qt::AlignRight | Qt::AlignVCenter;
    det.etiqueta(QStringLiteral("asignado"), QRectF(32, 0, 110, 5), {});
    det.etiqueta(QStringLiteral("desde"), QRectF(145, 0, 22, 5), {});
    det.etiqueta(QStringLiteral("baja"), QRectF(170, 0, 20, 5), {});
    det.antesImprimir = [filas, anterior](TBandaInforme& b, const ContextoBanda& c) {
        const FilaAsignacion& a = filas->at(c.fila);
        // The number heads the newest assignment of each reader or point only.
        TElementoInforme* n = b.elemento(QStringLiteral("numero"));
        // For rows numbered 12, 12, 15 the column shows 12, a blank and 15. A page break does not
        // bring the number back, since `anterior` is cleared only on page 1.
        n->texto = QString::number(a.numero);
        n->visible = a.numero != *anterior;
        *anterior = a.numero;
        b.elemento(QStringLiteral("asignado"))->texto = asig_Prefijo(a.tipo) + a.nombre;
        b.elemento(QStringLiteral("desde"))->texto = a.dtini.toString(QStringLiteral("dd/MM/yy"));
        b.elemento(QStringLiteral("baja"))->texto = a.baja ? QStringLiteral("Si") : QStringLiteral("No");
        // Rows of a disabled owner are printed in dark red. Black is set explicitly for the
        // others, so no row depends on the colour left by the one before.
        const QColor color = a.baja ? QColor(128, 0, 0) : QColor(Qt::black);
        for (TElementoInforme& e : b.elementos)
            e.color = color;
        return true;
    };
    d.bandas.append(det);
    return d;
}

Tqr_asignaciones::Tqr_asignaciones(QSqlDatabase db, bool lectores, const FiltroAsignaciones& filtro, const QDateTime& fechaImpresion)
{
    // One instant serves both as the date of the service rows and as the print date of the report,
    // so the two cannot disagree around midnight.
    const QDateTime ahora = fechaImpresion.isValid() ? fechaImpresion : QDateTime::currentDateTime();
    // The rows must be loaded before the next line, which passes the pointer on. The engine then
    // shares this very list with `datos()` instead of having a copy.
    filas_ = std::make_shared<QList<FilaAsignacion>>(LeerAsignaciones(db, lectores, filtro, ahora));
    motor_ = std::make_unique<TMotorInforme>(DescripcionAsignaciones(filas_, lectores, LogoInformes(), ahora));
}

Tqr_asignaciones::~Tqr_asignaciones() = default;

bool PrevisualizarAsignaciones(bool lectores, const FiltroAsignaciones& filtro, QWidget* propietario)
{
    try {
        Tqr_asignaciones informe(ConexionPrincipal(), lectores, filtro);
        if (informe.filas() == 0)
            return false;
        // The preview works on the engine owned by the local `informe`, which is destroyed only
        // after this modal call returns.
        MostrarVistaPreviaModal(informe.motor(), propietario);
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
        return false;
    }
}
