/*
 * Turns the work tables pres_pun and hor_cli into schedule listings, printed or exported. For
 * printing, LeerInformeHorario chooses a query by op.tipo and loads a TTablaHorario, and
 * TInformeHorario passes it to the matching Tqr_ builder and hands the resulting description to
 * TMotorInforme. The builders only lay out bands: texts, pictures and totals are filled in by
 * antesImprimir callbacks as the bands are drawn, through the shared table and, where totals are
 * kept, a shared state object. Those totals depend on group headers, details and footers running
 * in that order, and the title of page 1 resets them. Exports take a separate path, from
 * SqlListadoHorario through LeerListadoHorario to EscribirListadoHorario.
 */
#include "kormant/presence/informes_horarios.h"

#include "kormant/presence/form_presencia_arbol.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/exportar_excel.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QDate>
#include <QIcon>
#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>

namespace {

// Explains the "* " that the detail callbacks put before a presence whose enviado flag is set; it
// is printed when op.avisoManual is on.
const QString kInfhorAvisoManual = QStringLiteral("* Estas presencias se han insertado manualmente.");
// Line pitch of the closing summaries, in the unit of the band rectangles. infhor_Lineas uses it
// both to place the lines and to work out where they end, so the two agree.
constexpr qreal kInfhorLinea = 4.5;

// These three readers absorb SQL nulls, so callbacks can use a field without testing it: null
// becomes an empty text or 0.
QString infhor_Texto(const QVariant& v) { return v.isNull() ? QString() : v.toString().trimmed(); }
double infhor_Real(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }
// Goes through double because an aggregated or loosely typed column may arrive as a real; rounding
// instead of truncating keeps 97.9999 at 98, which matters for the comparisons of alarma with 98
// and 99.
int infhor_Entero(const QVariant& v) { return v.isNull() ? 0 : int(std::lround(v.toDouble())); }

// Hour and minute of a moment. A null or unreadable value prints as blank, so a presence without
// its end leaves the exit column empty.
QString infhor_Hora(const QVariant& v)
{
    const QDateTime fh = v.toDateTime();
    return fh.isValid() ? fh.toString(QStringLiteral("HH:mm")) : QString();
}

// "dd/mm/yy, <day>" with the short or the long day name.
QString infhor_Dia(const QVariant& v, bool largo)
{
    const QDate d = v.toDate();
    // Guards the day name lookup below, since an invalid date has no weekday (Qt returns 0 for
    // it).
    if (!d.isValid())
        return {};
    return d.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ")
           + (largo ? NombreDiaSemana(d.dayOfWeek()) : NombreDiaCorto(d.dayOfWeek()));
}

QString infhor_Momento(const QDateTime& fh) { return fh.isValid() ? fh.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString(); }

// Presences are kept as fractions of a day, and a day has 1440 minutes: 0.25 gives 360. Comparing
// whole minutes keeps floating point residue from deciding whether a minimum was reached.
qint64 infhor_Minutos(double dias) { return std::llround(dias * 1440.0); }

QImage infhor_Imagen(const char* nombre) { return IconoPresencia(QString::fromLatin1(nombre)).pixmap(16, 16).toImage(); }

// The pictures of the schedule window by their positions.
QImage infhor_ImagenPosicion(int posicion)
{
    // The callbacks name pictures by these numbers. A number without a case gives a null image,
    // which the band overload of infhor_Imagen takes as "hide the slot".
    switch (posicion) {
    case 1: return infhor_Imagen("alarma");
    case 2: return infhor_Imagen("sobre_maximo");
    case 3: return infhor_Imagen("bajo_minimo");
    case 4: return infhor_Imagen("abierta");
    case 8: return infhor_Imagen("sin_presencia");
    case 9: return infhor_Imagen("festivo");
    default: return {};
    }
}

// Common start of the bands built here. `grupo` is the field whose change opens or closes a group
// band; detail, page footer and summary bands leave it empty.
TBandaInforme infhor_Banda(TipoBanda tipo, const QString& nombre, qreal alto, const QString& grupo = {})
{
    TBandaInforme b;
    b.tipo = tipo;
    b.nombre = nombre;
    b.alto = alto;
    b.campoGrupo = grupo;
    return b;
}

// Sets the text of a named element and does nothing when the band has no such element. The
// callbacks rely on that: the day footer of the guard report fills "dia" and "nombreturno" in both
// layouts, though its detailed layout does not contain them.
void infhor_Poner(TBandaInforme& b, const QString& nombre, const QString& texto)
{
    if (TElementoInforme* e = b.elemento(nombre))
        e->texto = texto;
}

// Shows or hides a named element; like infhor_Poner it ignores a name the band lacks.
void infhor_Mostrar(TBandaInforme& b, const QString& nombre, bool visible)
{
    if (TElementoInforme* e = b.elemento(nombre))
        e->visible = visible;
}

// Fills a slot made by infhor_Hueco. Visibility follows the image, so a position without a picture
// hides the slot instead of leaving an empty frame.
void infhor_Imagen(TBandaInforme& b, const QString& nombre, int posicion)
{
    if (TElementoInforme* e = b.elemento(nombre)) {
        e->imagen = infhor_ImagenPosicion(posicion);
        e->visible = !e->imagen.isNull();
    }
}

// Reserves a place for a picture, hidden until infhor_Imagen gives it one. The reference returned
// points into the band's element list, so a later append may invalidate it.
TElementoInforme& infhor_Hueco(TBandaInforme& b, const QString& nombre, const QRectF& r)
{
    TElementoInforme e;
    e.tipo = TipoElemento::Imagen;
    e.nombre = nombre;
    e.rect = r;
    e.visible = false;
    e.estirar = true;
    b.elementos.append(e);
    return b.elementos.last();
}

// Column lines appended under a model element, one per text.
qreal infhor_Lineas(TBandaInforme& b, const QString& nombre, const QStringList& lineas)
{
    // Grows a one-line element into a column: the first text goes into the element itself and the
    // others into copies placed below it. Returns the bottom of the column, which the summaries
    // use to set the band height, or 0 if the element does not exist.
    TElementoInforme* e = b.elemento(nombre);
    if (!e)
        return 0;
    // An empty list yields an empty text here, so the model line stays in the band but prints
    // blank.
    e->texto = lineas.value(0);
    // The copy is needed because the appends below may reallocate the list and leave `e` dangling.
    // From here on the code works with `modelo`.
    const TElementoInforme modelo = *e;
    for (int i = 1; i < lineas.size(); ++i) {
        TElementoInforme x = modelo;
        // Copies get a suffixed name (rv_0_1, rv_0_2) so that a lookup of the plain name still
        // finds the first line.
        x.nombre = nombre + QLatin1Char('_') + QString::number(i);
        x.texto = lineas.at(i);
        x.rect.translate(0, i * kInfhorLinea);
        b.elementos.append(x);
    }
    // With the model at 14.5 and three texts the bottom is 14.5 + 3 * 4.5 = 28. An empty list
    // counts as one line, giving 19, because the model element still takes its place.
    return modelo.rect.y() + qMax<qsizetype>(1, lineas.size()) * kInfhorLinea;
}

// Page heading: the common title band with "Inicio:" and "Fin:" of the period.
TBandaInforme infhor_Titulo(const QString& titulo, const OpcionesInformeHorario& op, qreal ancho)
{
    // Starts from the shared title band and adapts it to the width of this report before adding
    // the period in the middle.
    TBandaInforme b = BandaTituloInforme(titulo, op.logo, QStringLiteral("dd/mm/yyyy hh:nn"));
    b.alto = 22;
    // The shift is zero when the print width is 190; wider paper moves the system data right by
    // the excess, so a width of 277 moves it by 87. The title is stretched to the width less 80,
    // leaving room beside it.
    for (TElementoInforme& e : b.elementos) {
        if (e.nombre.startsWith(QLatin1String("QRSysData")))
            e.rect.translate(ancho - 190, 0);
        else if (e.nombre == QLatin1String("titulo"))
            e.rect.setWidth(ancho - 80);
    }
    // The period block spans 94 from x: with a width of 190 it runs from 45 to 139. A start or end
    // that is not valid prints as blank after its caption.
    const qreal x = ancho / 2 - 50;
    b.etiqueta(QStringLiteral("QRLabel_inicio"), QRectF(x, 14, 12, 5), QStringLiteral("Inicio:"));
    b.etiqueta(QStringLiteral("label_fechai"), QRectF(x + 12, 14, 32, 5), infhor_Momento(op.desde));
    b.etiqueta(QStringLiteral("QRLabel_fin"), QRectF(x + 52, 14, 10, 5), QStringLiteral("Fin:"));
    b.etiqueta(QStringLiteral("label_fechaf"), QRectF(x + 62, 14, 32, 5), infhor_Momento(op.hasta));
    return b;
}

// Clears the totals when the title of page 1 is drawn. Without it, drawing the same report again
// would add to the sums and summary lists of the previous pass. Call it before appending the title
// to d.bandas, because the append copies the band and a callback set later would not reach the
// copy.
template <class T>
void infhor_ReiniciarEnPagina1(TBandaInforme& titulo, std::shared_ptr<T> estado)
{
    titulo.antesImprimir = [estado](TBandaInforme&, const ContextoBanda& c) {
        if (c.pagina == 1)
            *estado = T{};
        return true;
    };
}

// Adapts the table to the engine's data interface. Both functions hold the shared pointer by
// value, so the rows live as long as the description or the engine that received it.
TDatosInforme infhor_Datos(std::shared_ptr<const TTablaHorario> t)
{
    TDatosInforme d;
    d.filas = [t] { return t->filas(); };
    d.valor = [t](int fila, const QString& campo) { return t->valor(fila, campo); };
    return d;
}

// Translates a work table column type into the Qt type announced to readers of the table. A kind
// without a case, such as text, is announced as QString.
QMetaType infhor_TipoColumna(TipoColumnaTrabajo t)
{
    switch (t) {
    case TipoColumnaTrabajo::Entero:
    case TipoColumnaTrabajo::AutoIncremento: return QMetaType::fromType<int>();
    case TipoColumnaTrabajo::Real: return QMetaType::fromType<double>();
    case TipoColumnaTrabajo::Fecha: return QMetaType::fromType<QDate>();
    case TipoColumnaTrabajo::FechaHora: return QMetaType::fromType<QDateTime>();
    case TipoColumnaTrabajo::Booleano: return QMetaType::fromType<bool>();
    default: return QMetaType::fromType<QString>();
    }
}

// One row per guard and day with the day's presence summed; max() merely picks a name and a code
// for the group. The order by guard and then day is a requirement of TablaSemanalHorario, which
// opens a new row whenever guard or week changes. Export and printing share this query.
QString infhor_SqlSemanal()
{
    return QStringLiteral("select operario, dia, sum(presencia) as presencia,"
                          " max(nombreoperario) as nombre, max(codigooperario) as codigo"
                          " from pres_pun"
                          " group by operario, dia"
                          " order by operario, dia");
}

}  // namespace

QString TituloTipoListadoHorario(int tipo)
{
    // The position in the array is the kind number, so a new kind needs its title at the same
    // index. A number outside the range gives an empty title instead of reading past the array.
    static const char* const titulos[kTiposListadoHorario] = {
        "Horarios x operario", "Horarios x cliente", "Incidencias x operario", "Días sin fichadas x operario",
        "Resumen semanal x operario",
    };
    return tipo >= 0 && tipo < kTiposListadoHorario ? QString::fromUtf8(titulos[tipo]) : QString();
}

// The extension includes its dot; a destination without a case gives an empty text.
QString ExtensionDestinoHorario(int destino)
{
    switch (destino) {
    case kDestinoExcel: return QStringLiteral(".xlsx");
    case kDestinoTexto: return QStringLiteral(".txt");
    case kDestinoHTML: return QStringLiteral(".html");
    default: return {};
    }
}

// ---------------------------------------------------------------- rows

void TTablaHorario::indexar()
{
    // Rebuilds the map from column name to position, with names in lower case so that a lookup
    // need not depend on the case the database returns. It must run after each change of nombres_,
    // as definir and cargar do.
    indices_.clear();
    for (int i = 0; i < nombres_.size(); ++i)
        indices_.insert(nombres_.at(i).toLower(), i);
}

// Prepares a table whose rows are computed in code. Old rows and captions are dropped because they
// belong to the previous column positions. Whoever appends to filas_ afterwards must give each row
// its values in the order of `nombres`, since no check is made.
void TTablaHorario::definir(const QStringList& nombres, const QList<QMetaType>& tipos)
{
    nombres_ = nombres;
    tipos_ = tipos;
    etiquetas_.clear();
    filas_.clear();
    indexar();
}

// Replaces the contents with the result of a query. It first decides each column's type from the
// work table definitions, then converts the rows by it, and finally infers the type of the columns
// no definition knows.
void TTablaHorario::cargar(QSqlDatabase db, const QString& sql)
{
    nombres_.clear();
    tipos_.clear();
    etiquetas_.clear();
    filas_.clear();
    QSqlQuery q = Ejecutar(db, sql);
    const QSqlRecord r = q.record();
    QList<int> conocidas;   // the work-table type of each column, -1 when computed
    for (int i = 0; i < r.count(); ++i) {
        nombres_ << r.fieldName(i);
        int tipo = -1;
        // Matching is by name alone, and pres_pun is tried before hor_cli. An aggregate that keeps
        // a column's name, such as "sum(presencia) as presencia", therefore takes the type defined
        // for that column, while an alias like t_presencia with no definition stays at -1.
        for (const char* tabla : {"pres_pun", "hor_cli"}) {
            if (tipo >= 0)
                break;
            if (const DefinicionTablaTrabajo* def = BuscarDefinicionTrabajo(QString::fromLatin1(tabla)))
                for (const ColumnaTrabajo& c : def->columnas)
                    if (c.nombre.compare(r.fieldName(i), Qt::CaseInsensitive) == 0)
                        tipo = int(c.tipo);
        }
        conocidas << tipo;
        // The invalid QMetaType is a marker: the loop after the rows looks for it to know which
        // columns still need a type.
        tipos_ << (tipo >= 0 ? infhor_TipoColumna(TipoColumnaTrabajo(tipo)) : QMetaType());
    }
    indexar();
    while (Siguiente(q)) {
        QVariantList fila;
        fila.reserve(r.count());
        for (int i = 0; i < r.count(); ++i) {
            const QVariant v = q.value(i);
            // Work tables may deliver dates and booleans in their stored form, so these are
            // converted by the defined type and not by what the driver returned. Null dates stay
            // null, which later prints as blank.
            switch (conocidas.at(i)) {
            case int(TipoColumnaTrabajo::Fecha):
                fila << (v.isNull() ? QVariant() : QVariant(FechaTrabajo(v)));
                break;
            case int(TipoColumnaTrabajo::FechaHora):
                fila << (v.isNull() ? QVariant() : QVariant(FechaHoraTrabajo(v)));
                break;
            case int(TipoColumnaTrabajo::Booleano):
                // Null counts as false, so a boolean column of a loaded table holds a real true or
                // false and no nulls.
                fila << QVariant(!v.isNull() && v.toLongLong() != 0);
                break;
            default:
                // Numbers, texts and computed columns pass through unchanged; a null in them is
                // handled when it is read.
                fila << v;
            }
        }
        filas_ << fila;
    }
    // A computed column takes the type of its first value; sums of nothing are numbers.
    for (int i = 0; i < tipos_.size(); ++i) {
        if (tipos_.at(i).isValid())
            continue;
        // The type kept when the column has no value at all, either because there are no rows or
        // because each one is null.
        QMetaType t = QMetaType::fromType<double>();
        for (const QVariantList& f : std::as_const(filas_))
            if (!f.at(i).isNull()) {
                t = f.at(i).metaType();
                // A sum can come back as an integer in one row and as a fraction in another: 0 and
                // then 0.35. Typing the column by the first would present it as whole numbers, so
                // integers are widened to double.
                if (t == QMetaType::fromType<qlonglong>() || t == QMetaType::fromType<int>())
                    t = QMetaType::fromType<double>();
                break;
            }
        tipos_[i] = t;
    }
}

// A row outside the table or an unknown column gives an invalid QVariant, which the infhor_
// readers turn into blank or 0. The value() call covers a column number beyond the end of the row.
QVariant TTablaHorario::valor(int fila, int campo) const
{
    if (fila < 0 || fila >= filas_.size() || campo < 0)
        return {};
    return filas_.at(fila).value(campo);
}

QVariant TTablaHorario::valor(int fila, const QString& campo) const { return valor(fila, indice(campo)); }

// Overwrites one cell. An unknown column or a row out of range is ignored without notice, and the
// value is stored as given, without converting it to the column's type.
void TTablaHorario::poner(int fila, const QString& campo, const QVariant& v)
{
    const int i = indice(campo);
    if (fila >= 0 && fila < filas_.size() && i >= 0)
        filas_[fila][i] = v;
}

// Caption of an exported column. Tables loaded by cargar have no captions and show the query's
// column names; the weekly table brings its own.
QString LectorTablaHorario::etiqueta(int campo) const
{
    const QString e = t_.etiquetas_.value(campo);
    return e.isEmpty() ? nombre(campo) : e;
}

// ---------------------------------------------------------------- export

QString SqlListadoHorario(const OpcionesInformeHorario& op)
{
    // The statement behind an export, separate from the queries of the printed reports because
    // here each selected column becomes a column of the output file. The aliases with t_ are the
    // names that TotalesListadoHorario refers to.
    switch (op.tipo) {
    case kHorarioOperario:
        // The summary has one row per guard and day. Shift and client are outside the grouping, so
        // max() chooses one of them: a day spent at clients "A" and "B" shows "B", with the
        // presence of both.
        if (op.resumido)
            return QStringLiteral("select operario, nombreoperario, dia, codigooperario, max(nombreturno) as nombreturno,"
                                  " max(cliente) as cliente, max(nombrecliente) as nombrecliente, sum(presencia) as t_presencia"
                                  " from pres_pun"
                                  " group by operario, nombreoperario, dia, codigooperario"
                                  " order by nombreoperario, dia");
        return QStringLiteral("select operario, nombreoperario, dia, codigooperario, turno, nombreturno,"
                              " cliente, nombrecliente, codigocliente, inicio, fin,"
                              " presencia as t_presencia"
                              " from pres_pun"
                              " order by nombreoperario, dia");
    case kHorarioCliente:
        // Same idea with the roles exchanged: a row per client and day, its presence summed over
        // the guards, with max() naming one of them.
        if (op.resumido)
            return QStringLiteral("select cliente, nombrecliente, dia, codigocliente,"
                                  " max(operario) as operario, max(nombreoperario) as nombreoperario, sum(presencia) as t_presencia"
                                  " from pres_pun"
                                  " group by cliente, nombrecliente, dia, codigocliente"
                                  " order by nombrecliente, dia");
        return QStringLiteral("select cliente, nombrecliente, dia, codigocliente, zonacli, nombrezonacli,"
                              " operario, nombreoperario, codigooperario, turno, nombreturno, inicio, fin,"
                              " presencia as t_presencia"
                              " from pres_pun"
                              " order by cliente, dia");
    case kHorarioIncidencias:
        // min_horas is in hours and presencia in days, hence the division by 24. A minimum of 8
        // against a presence of 0.25 (6 hours) gives 1/3 - 1/4 = 1/12 of a day, a shortfall of 2
        // hours. A day is listed when that difference is positive or when any of its rows adds to
        // the alarm sum.
        return QStringLiteral("select operario, nombreoperario, codigooperario, dia, max(min_horas/24) as t_min_horas,"
                              " sum(presencia) as t_presencia, max(min_horas/24) - sum(presencia) as t_diferencia"
                              " from pres_pun"
                              " group by operario, nombreoperario, codigooperario, dia"
                              " having (max(min_horas/24) - sum(presencia)) > 0"
                              " or sum(alarma) > 0"
                              " order by nombreoperario, codigooperario, dia");
    case kHorarioSinFichadas:
        return QStringLiteral("select operario, dia, nombreoperario, codigooperario, turno, nombreturno"
                              " from pres_pun"
                              " where alarma > 98"
                              " order by operario, dia");
    case kHorarioResSemana:
        // These are still daily rows; LeerListadoHorario folds them into weeks after loading.
        return infhor_SqlSemanal();
    default:
        return {};
    }
}

// Columns to be totalled in the spreadsheet, as a comma-separated list of the aliases used in
// SqlListadoHorario; renaming an alias there means renaming it here. Kinds without durations to
// add up give an empty list.
QString TotalesListadoHorario(int tipo)
{
    switch (tipo) {
    case kHorarioOperario:
    case kHorarioCliente: return QStringLiteral("t_presencia");
    case kHorarioIncidencias: return QStringLiteral("t_min_horas, t_presencia, t_diferencia");
    default: return {};
    }
}

// Pivots daily rows into one row per guard and week, with a column per weekday and the week's sum.
// For a guard with 0.5 on Monday and 0.25 on Wednesday the row holds t_1 = 0.5, t_3 = 0.25, the
// other days 0 and t_acum = 0.75. The input must be ordered by guard and day, or a week would be
// split over several rows.
TTablaHorario TablaSemanalHorario(const TTablaHorario& q, const QString& etiquetaCodigo)
{
    TTablaHorario t;
    QStringList nombres{QStringLiteral("semana"), QStringLiteral("codigo"), QStringLiteral("operario"), QStringLiteral("nombre")};
    QList<QMetaType> tipos{QMetaType::fromType<int>(), QMetaType::fromType<QString>(), QMetaType::fromType<int>(),
                           QMetaType::fromType<QString>()};
    // t_1 is Monday and t_7 Sunday, the numbering of QDate::dayOfWeek, so a date leads straight to
    // its column.
    for (int d = 1; d <= 7; ++d) {
        nombres << QStringLiteral("t_%1").arg(d);
        tipos << QMetaType::fromType<double>();
    }
    nombres << QStringLiteral("t_acum");
    tipos << QMetaType::fromType<double>();
    t.definir(nombres, tipos);
    // Captions go by position and must follow the order of `nombres`; the code column takes the
    // configured caption, and the weekday captions come from the program's default locale.
    t.etiquetas_ = QStringList{QStringLiteral("semana"), etiquetaCodigo, QStringLiteral("operario"), QStringLiteral("nombre")};
    const QLocale local;
    for (int d = 1; d <= 7; ++d)
        t.etiquetas_ << local.dayName(d, QLocale::ShortFormat);
    t.etiquetas_ << QStringLiteral("Acumulado");

    int semanaAnterior = -1;
    qint64 operarioAnterior = -1;
    double acumulado = 0;
    for (int i = 0; i < q.filas(); ++i) {
        const QDate dia = q.valor(i, QStringLiteral("dia")).toDate();
        // A row without a date belongs to no week, so it is left out of the days and of the
        // accumulated sum.
        if (!dia.isValid())
            continue;
        // SemanaDeFecha takes these two as output arguments; the pivot needs just the week number
        // it returns.
        QDateTime lunes, domingo;
        const int semana = SemanaDeFecha(lunes, domingo, QDateTime(dia, QTime(0, 0)));
        const qint64 operario = q.valor(i, QStringLiteral("operario")).toLongLong();
        // The test for an empty table guarantees that the first dated row opens a line even if its
        // guard and week happened to equal the initial -1 values. It also protects the write to
        // the last row below, which needs one to exist.
        if (semana != semanaAnterior || operario != operarioAnterior || t.filas() == 0) {
            acumulado = 0;
            QVariantList fila{semana, infhor_Texto(q.valor(i, QStringLiteral("codigo"))), int(operario),
                              infhor_Texto(q.valor(i, QStringLiteral("nombre")))};
            // Eight zeros: seven weekdays and t_acum. Days without a row in the query thus show
            // zero instead of null, and the line has as many values as `nombres`.
            for (int d = 0; d < 8; ++d)
                fila << 0.0;
            t.filas_ << fila;
            semanaAnterior = semana;
            operarioAnterior = operario;
        }
        const double presencia = infhor_Real(q.valor(i, QStringLiteral("presencia")));
        const int ultima = t.filas() - 1;
        // Assigns instead of adding, which is enough because the query has already merged each
        // guard's day into one row.
        t.poner(ultima, QStringLiteral("t_%1").arg(dia.dayOfWeek()), presencia);
        acumulado += presencia;
        // Written after each day, so the value left when the week ends is its full sum.
        t.poner(ultima, QStringLiteral("t_acum"), acumulado);
    }
    return t;
}

// Reads the rows to be exported without writing anything, which lets a caller load them first and
// pass them to EscribirListadoHorario later.
std::shared_ptr<TTablaHorario> LeerListadoHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo)
{
    auto t = std::make_shared<TTablaHorario>();
    t->cargar(trabajo, SqlListadoHorario(op));
    // The daily rows are read completely while the new table is built, and only then replaced by
    // it.
    if (op.tipo == kHorarioResSemana)
        *t = TablaSemanalHorario(*t, op.etiquetaCodigo);
    return t;
}

// Reads and writes in one call; false also covers a listing that has no rows.
bool ExportarListadoHorario(const OpcionesInformeHorario& op, int destino, const QString& fichero, QSqlDatabase trabajo)
{
    return EscribirListadoHorario(op, destino, fichero, *LeerListadoHorario(op, trabajo));
}

bool EscribirListadoHorario(const OpcionesInformeHorario& op, int destino, const QString& fichero, const TTablaHorario& t)
{
    const QString titulo = TituloTipoListadoHorario(op.tipo);
    const bool porSemana = op.tipo == kHorarioResSemana;
    // With nothing to list it leaves before any writer is called, so no output is started for an
    // empty listing.
    if (t.filas() == 0)
        return false;
    LectorTablaHorario lector(t);
    switch (destino) {
    case kDestinoExcel:
        // An empty result from EnviarAExcel counts as failure. The weekly listing names t_acum in
        // an argument of its own and passes no totals list; the other kinds do the opposite.
        return !EnviarAExcel(lector, titulo, false, false, {}, fichero, porSemana ? QStringLiteral("t_acum") : QString(),
                             porSemana ? QString() : TotalesListadoHorario(op.tipo))
                    .isEmpty();
    case kDestinoTexto:
        GrabarFicheroTexto(lector, fichero, QLatin1Char('\t'));
        return true;
    case kDestinoHTML:
        return ExportarHTML(lector, fichero);
    default:
        return false;
    }
}

// ---------------------------------------------------------------- Tqr_horario_operario

TDescripcionInforme Tqr_horario_operario(std::shared_ptr<const TTablaHorario> p, const OpcionesInformeHorario& op)
{
    // One builder serves two kinds. The listing of days without clockings reuses the summary
    // layout and forces the day footer on, whatever the options say, because that footer is the
    // line that shows each day. The detail band then prints nothing but still feeds the totals.
    const bool sinFichadas = op.tipo == kHorarioSinFichadas;
    const bool resumenVer = op.resumido || sinFichadas;
    const bool pieDia = op.totalPorDia || sinFichadas;
    // The summary layout does not print presences one by one, so there is no line to carry their
    // remarks.
    const bool observ = op.observ && !resumenVer;
    // The missing-days form has no guard footer, hence no signature box and no summary.
    const bool conResumen = op.resumen && !sinFichadas;
    TDescripcionInforme d;
    d.titulo = sinFichadas ? TituloTipoListadoHorario(kHorarioSinFichadas) : QStringLiteral("Horarios x operario");
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infhor_Datos(p);
    const QFont negrita = FuenteInforme(9, true);

    // Running figures shared by the bands, with durations in days. totalDia starts again at each
    // day header and the other figures at each guard header. The r lists grow through the whole
    // report, one entry per guard, and entries with the same index form a row of the closing
    // summary.
    struct Estado {
        double totalOp = 0, totalDia = 0, esperado = 0;
        int diasEsperados = 0, diasConPresencia = 0;
        bool manual = false;
        QStringList rNombre, rTotal, rEsperado, rDias, rMedia;
    };
    // Shared ownership, because the callbacks run when the report is drawn, long after this
    // function has returned, and must all see the same object.
    auto e = std::make_shared<Estado>();

    TBandaInforme titulo = infhor_Titulo(d.titulo, op, ancho);
    infhor_ReiniciarEnPagina1(titulo, e);
    d.bandas.append(titulo);

    // Guard header, detailed or summary.
    TBandaInforme cab = infhor_Banda(TipoBanda::CabeceraGrupo, resumenVer ? QStringLiteral("cab_resumen") : QStringLiteral("cab"),
                                     12, QStringLiteral("operario"));
    cab.saltoPagina = op.salto;
    QFont fuenteNombre = FuenteInforme(10, true);
    fuenteNombre.setUnderline(sinFichadas);
    cab.etiqueta(QStringLiteral("nombreoperario"), QRectF(0, 1, ancho, 5), {}, fuenteNombre);
    if (resumenVer) {
        cab.etiqueta(QStringLiteral("c_dia"), QRectF(0, 6.5, 35, 5), QStringLiteral("Día"), negrita);
        cab.etiqueta(QStringLiteral("c_turno"), QRectF(36, 6.5, 45, 5), QStringLiteral("Turno"), negrita);
        cab.etiqueta(QStringLiteral("c_presencia"), QRectF(82, 6.5, 30, 5), QStringLiteral("Presencia"), negrita);
        cab.etiqueta(QStringLiteral("c_esperado"), QRectF(113, 6.5, 30, 5), QStringLiteral("Esperado"), negrita);
        cab.etiqueta(QStringLiteral("c_observ"), QRectF(150, 6.5, ancho - 150, 5), QStringLiteral("Observac."), negrita);
    } else {
        cab.etiqueta(QStringLiteral("c_dia"), QRectF(0, 6.5, 30, 5), QStringLiteral("Día"), negrita);
        cab.etiqueta(QStringLiteral("c_turno"), QRectF(31, 6.5, 30, 5), QStringLiteral("Turno"), negrita);
        cab.etiqueta(QStringLiteral("c_entrada"), QRectF(62, 6.5, 14, 5), QStringLiteral("Entrada"), negrita);
        cab.etiqueta(QStringLiteral("c_salida"), QRectF(77, 6.5, 14, 5), QStringLiteral("Salida"), negrita);
        cab.etiqueta(QStringLiteral("c_presencia"), QRectF(92, 6.5, 22, 5), QStringLiteral("Presencia"), negrita);
        cab.etiqueta(QStringLiteral("c_cliente"), QRectF(120, 6.5, 40, 5), QStringLiteral("Cliente"), negrita);
        cab.etiqueta(QStringLiteral("c_observ"), QRectF(161, 6.5, ancho - 161, 5), QStringLiteral("Observac."), negrita);
    }
    cab.linea(QRectF(0, 11.5, ancho, 0));
    // Starts a guard from zero. The r lists are deliberately left alone, since they collect the
    // guards already finished.
    cab.antesImprimir = [e](TBandaInforme& b, const ContextoBanda& c) {
        e->totalOp = e->totalDia = e->esperado = 0;
        e->diasEsperados = e->diasConPresencia = 0;
        e->manual = false;
        infhor_Poner(b, QStringLiteral("nombreoperario"), infhor_Texto(c.valor(QStringLiteral("nombreoperario"))));
        return true;
    };
    d.bandas.append(cab);

    // Day header: counts the day; printed only in the detailed version.
    TBandaInforme cabDia = infhor_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_dia"), 5.5, QStringLiteral("dia"));
    cabDia.etiqueta(QStringLiteral("dia"), QRectF(0, 0.5, 30, 5), {}, negrita);
    cabDia.etiqueta(QStringLiteral("nombreturno"), QRectF(31, 0.5, 30, 5), {});
    cabDia.etiqueta(QStringLiteral("textofestivo"), QRectF(62, 0.5, 60, 5), {});
    // Does the day's counting as well as its texts, reading the row that is current when the day
    // opens. Holidays add nothing to the expected days or hours; on a working day min_horas is
    // divided by 24 to match the presences, so 8 adds a third of a day.
    cabDia.antesImprimir = [e, resumenVer](TBandaInforme& b, const ContextoBanda& c) {
        e->totalDia = 0;
        if (infhor_Entero(c.valor(QStringLiteral("festivo"))) == 0) {
            e->diasEsperados += 1;
            e->esperado += infhor_Real(c.valor(QStringLiteral("min_horas"))) / 24.0;
        }
        // Values of 98 and above stand for a day without clockings, as the query of that listing
        // also assumes, so they do not count as a day worked.
        if (infhor_Entero(c.valor(QStringLiteral("alarma"))) < 98)
            e->diasConPresencia += 1;
        infhor_Poner(b, QStringLiteral("dia"), infhor_Dia(c.valor(QStringLiteral("dia")), false));
        infhor_Poner(b, QStringLiteral("nombreturno"), infhor_Texto(c.valor(QStringLiteral("nombreturno"))));
        infhor_Poner(b, QStringLiteral("textofestivo"), infhor_Texto(c.valor(QStringLiteral("textofestivo"))));
        // In the summary layout the band is suppressed here, after the counters have been updated;
        // returning earlier would leave the guard footer without expected days.
        return !resumenVer;
    };
    d.bandas.append(cabDia);

    TBandaInforme det = infhor_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("inicio"), QRectF(62, 0.5, 14, 4), {});
    det.etiqueta(QStringLiteral("fin"), QRectF(77, 0.5, 14, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(92, 0.5, 22, 4), {});
    infhor_Hueco(det, QStringLiteral("imagen"), QRectF(115, 0.5, 4, 4));
    det.etiqueta(QStringLiteral("nombrecliente"), QRectF(120, 0.5, 40, 4), {});
    det.etiqueta(QStringLiteral("observaciones"), QRectF(161, 0.5, ancho - 161, 4), {});
    det.antesImprimir = [e, op, resumenVer, observ](TBandaInforme& b, const ContextoBanda& c) {
        const double presencia = infhor_Real(c.valor(QStringLiteral("presencia")));
        const int alarma = infhor_Entero(c.valor(QStringLiteral("alarma")));
        // Accumulates before any return, because the summary layout hides these rows while its
        // footers still print the sums.
        if (presencia > 0) {
            e->totalOp += presencia;
            e->totalDia += presencia;
        }
        // alarma 1 shows the open-presence picture and 2 the over-maximum one; other values leave
        // the slot hidden.
        if (op.alertas) {
            if (alarma == 1)
                infhor_Imagen(b, QStringLiteral("imagen"), 4);
            else if (alarma == 2)
                infhor_Imagen(b, QStringLiteral("imagen"), 2);
        }
        // Zero presence with alarma 99 is a day's row without a clocking. It gets no detail line;
        // the day footer, if printed, says "Sin presencia" instead.
        if (resumenVer || (presencia == 0 && alarma == 99))
            return false;
        // On a holiday the duration stays blank although the time has been added to the totals
        // above. On other days a zero is written out, which tells a presence without duration from
        // a blank.
        QString texto;
        if (infhor_Entero(c.valor(QStringLiteral("festivo"))) >= 1)
            texto.clear();
        else if (presencia != 0)
            texto = formato_hhmm(presencia);
        else if (alarma != 99)
            texto = formato_hhmm(0);
        // The mark goes before the duration and is remembered for the guard, so that the guard's
        // total also carries it. The flag is cleared at the next guard header.
        if (presencia > 0 && op.avisoManual && c.valor(QStringLiteral("enviado")).toBool()) {
            texto.prepend(QStringLiteral("* "));
            e->manual = true;
        }
        infhor_Poner(b, QStringLiteral("presencia"), texto);
        infhor_Poner(b, QStringLiteral("inicio"), infhor_Hora(c.valor(QStringLiteral("inicio"))));
        infhor_Poner(b, QStringLiteral("fin"), infhor_Hora(c.valor(QStringLiteral("fin"))));
        infhor_Poner(b, QStringLiteral("nombrecliente"), infhor_Texto(c.valor(QStringLiteral("nombrecliente"))));
        infhor_Poner(b, QStringLiteral("observaciones"), observ ? infhor_Texto(c.valor(QStringLiteral("observaciones"))) : QString());
        return true;
    };
    d.bandas.append(det);

    // Day footer.
    TBandaInforme pie = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_dia"), resumenVer ? 5 : 6, QStringLiteral("dia"));
    // In the summary layout this footer is the day's only line, so it repeats the date and shift
    // under the columns of the guard header. In the detailed one it is a subtotal below the
    // presence column.
    if (resumenVer) {
        pie.etiqueta(QStringLiteral("dia"), QRectF(0, 0.5, 35, 4), {});
        pie.etiqueta(QStringLiteral("nombreturno"), QRectF(36, 0.5, 45, 4), {});
        pie.etiqueta(QStringLiteral("total_dia"), QRectF(82, 0.5, 30, 4), {});
        pie.etiqueta(QStringLiteral("esperado"), QRectF(113, 0.5, 30, 4), {});
        infhor_Hueco(pie, QStringLiteral("imagen"), QRectF(144, 0.5, 4, 4));
        pie.etiqueta(QStringLiteral("textofestivo"), QRectF(150, 0.5, ancho - 150, 4), {});
    } else {
        pie.linea(QRectF(62, 0.3, 60, 0));
        pie.etiqueta(QStringLiteral("total_dia"), QRectF(62, 0.8, 52, 4.5), {}, negrita);
        infhor_Hueco(pie, QStringLiteral("imagen"), QRectF(115, 0.8, 4, 4));
        pie.etiqueta(QStringLiteral("esperado"), QRectF(120, 0.8, 50, 4.5), {});
    }
    // Compares the day's accumulated presence with its minimum. Holiday, minimum and alarm are
    // read from the row current at the footer, while the total comes from the shared state.
    pie.antesImprimir = [e, op, resumenVer, pieDia](TBandaInforme& b, const ContextoBanda& c) {
        if (!pieDia)
            return false;
        const int festivo = infhor_Entero(c.valor(QStringLiteral("festivo")));
        const double minimo = infhor_Real(c.valor(QStringLiteral("min_horas")));
        const int alarma = infhor_Entero(c.valor(QStringLiteral("alarma")));
        if (op.alertas) {
            // Holidays take precedence over the other pictures. Otherwise a day with presence, or
            // with an alarm other than 99, is checked in hours: a minimum of 8 against 0.25 days
            // gives 8 > 6 and shows the below-minimum picture. What remains is a day without
            // presence.
            if (festivo > 0)
                infhor_Imagen(b, QStringLiteral("imagen"), 9);
            else if (e->totalDia > 0 || alarma != 99) {
                if (minimo > e->totalDia * 24)
                    infhor_Imagen(b, QStringLiteral("imagen"), 3);
            } else
                infhor_Imagen(b, QStringLiteral("imagen"), 8);
        }
        QString total = e->totalDia > 0 ? formato_hhmm(e->totalDia) : QStringLiteral("Sin presencia");
        QString esperado = festivo > 0 ? QStringLiteral("0h 00m") : formato_hhmm(minimo / 24.0);
        // The detailed layout has no column headings for these two values, so each carries its own
        // caption.
        if (!resumenVer) {
            total.prepend(QStringLiteral("Total") + QStringLiteral(" ") + QStringLiteral("día") + QStringLiteral(": "));
            esperado.prepend(QStringLiteral("Esperado") + QStringLiteral(": "));
        }
        infhor_Poner(b, QStringLiteral("total_dia"), total);
        infhor_Poner(b, QStringLiteral("esperado"), esperado);
        infhor_Poner(b, QStringLiteral("dia"), infhor_Dia(c.valor(QStringLiteral("dia")), true));
        infhor_Poner(b, QStringLiteral("nombreturno"), infhor_Texto(c.valor(QStringLiteral("nombreturno"))));
        infhor_Poner(b, QStringLiteral("textofestivo"), infhor_Texto(c.valor(QStringLiteral("textofestivo"))));
        return true;
    };
    d.bandas.append(pie);

    // Guard footer.
    TBandaInforme pieOp = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_operario"), 26, QStringLiteral("operario"));
    pieOp.linea(QRectF(0, 0.5, ancho, 0));
    pieOp.etiqueta(QStringLiteral("QRLabel_total_op"), QRectF(0, 1.5, 40, 5), QStringLiteral("Total operario:"), negrita);
    pieOp.etiqueta(QStringLiteral("nombre_pie"), QRectF(41, 1.5, 120, 5), {}, negrita);
    // Both arrays run in parallel: a caption and the name of the element beside it. The callback
    // fills the values by these names, so they must stay the same in both places.
    const char* const rotulos[] = {"Total presencia:", "Días trabajados:", "Media horas/día:", "Esperado:"};
    const char* const valores[] = {"total_presencia", "dias_trabajados", "media", "total_esperado"};
    for (int i = 0; i < 4; ++i) {
        pieOp.etiqueta(QStringLiteral("r_%1").arg(i), QRectF(10, 7 + i * 4.5, 40, 4.5), QString::fromUtf8(rotulos[i]));
        pieOp.etiqueta(QString::fromLatin1(valores[i]), QRectF(51, 7 + i * 4.5, 80, 4.5), {});
    }
    pieOp.antesImprimir = [e, conResumen, sinFichadas](TBandaInforme& b, const ContextoBanda& c) {
        QString total;
        // Closes a guard: it turns the accumulated figures into texts and, if a summary was asked
        // for, files them as its next row.
        if (e->totalOp == 0)
            total = QStringLiteral("Sin presencia");
        else {
            total = formato_hhmm(e->totalOp);
            // Avoids dividing by zero for a guard whose days were all holidays. With 2 days of
            // presence against 2.5 expected the text ends in "(80.00%)".
            if (e->esperado > 0)
                total += QString::asprintf(" (%.2f%%)", e->totalOp / e->esperado * 100.0);
        }
        if (e->manual)
            total.prepend(QStringLiteral("* "));
        const QString dias = QString::number(e->diasConPresencia) + QStringLiteral(" de ") + QString::number(e->diasEsperados);
        // The average is taken over the expected days, not over those worked: 1.5 days of presence
        // in 5 expected days gives 0.3 of a day, 7.2 hours. With no expected days it is zero.
        const QString media = formato_hhmm(e->diasEsperados > 0 ? e->totalOp / e->diasEsperados : 0.0);
        infhor_Poner(b, QStringLiteral("nombre_pie"), infhor_Texto(c.valor(QStringLiteral("nombreoperario"))));
        infhor_Poner(b, QStringLiteral("total_presencia"), total);
        infhor_Poner(b, QStringLiteral("dias_trabajados"), dias);
        infhor_Poner(b, QStringLiteral("media"), media);
        infhor_Poner(b, QStringLiteral("total_esperado"), formato_hhmm(e->esperado));
        if (conResumen) {
            // The five lists must receive an entry each for every guard; skipping one would shift
            // its column against the others in the summary.
            e->rNombre << infhor_Texto(c.valor(QStringLiteral("nombreoperario")));
            e->rTotal << (e->esperado > 0 ? formato_hhmm(e->totalOp) + QString::asprintf(" (%.2f%%)", e->totalOp / e->esperado * 100.0)
                                          : formato_hhmm(e->totalOp));
            e->rEsperado << formato_hhmm(e->esperado);
            e->rDias << dias;
            e->rMedia << media + QStringLiteral(" /") + QStringLiteral("día");
        }
        return !sinFichadas;
    };
    d.bandas.append(pieOp);

    // The signature box hangs from the guard footer.
    TBandaInforme firma = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("firma"), 22, QStringLiteral("operario"));
    firma.etiqueta(QStringLiteral("QRLabel_firma"), QRectF(ancho - 80, 1, 78, 5), QStringLiteral("Firmado, el trabajador:"));
    {
        // The frame is an empty label with a border, as there is nothing to write in it.
        TElementoInforme caja;
        caja.tipo = TipoElemento::Etiqueta;
        caja.nombre = QStringLiteral("caja_firma");
        caja.rect = QRectF(ancho - 80, 6, 78, 15);
        caja.marco = true;
        firma.elementos.append(caja);
    }
    firma.antesImprimir = [op, sinFichadas](TBandaInforme&, const ContextoBanda&) { return op.firma && !sinFichadas; };
    d.bandas.append(firma);

    TBandaInforme piePagina = infhor_Banda(TipoBanda::PiePagina, QStringLiteral("pie_pagina"), 6);
    piePagina.etiqueta(QStringLiteral("aviso_manual"), QRectF(0, 1, ancho, 4.5), kInfhorAvisoManual, FuenteInforme(8, false, true));
    // The notice depends on the option alone, not on whether the page contains a marked presence.
    // The band is kept in either case, so the page foot has the same height.
    piePagina.antesImprimir = [op](TBandaInforme& b, const ContextoBanda&) {
        infhor_Mostrar(b, QStringLiteral("aviso_manual"), op.avisoManual);
        return true;
    };
    d.bandas.append(piePagina);

    TBandaInforme resumen = infhor_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 20);
    resumen.saltoPagina = op.salto;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("titulo_resumen"), QRectF(0, 2, ancho, 6), QStringLiteral("RESUMEN POR OPERARIO"), FuenteInforme(11, true))
        .alineacion = Qt::AlignCenter;
    // Left edges of the summary columns. Each width is the distance to the next edge, and the last
    // column runs to the print width: the first measures 62 and the second 104 - 62 = 42.
    const qreal xs[] = {0, 62, 104, 134, 162};
    const char* const cabs[] = {"Operario", "T. presencia", "T. esperado", "Días trabajados", "Media diaria"};
    for (int i = 0; i < 5; ++i) {
        resumen.etiqueta(QStringLiteral("rc_%1").arg(i), QRectF(xs[i], 9, (i < 4 ? xs[i + 1] : ancho) - xs[i], 5), QString::fromUtf8(cabs[i]), negrita);
        resumen.etiqueta(QStringLiteral("rv_%1").arg(i), QRectF(xs[i], 14.5, (i < 4 ? xs[i + 1] : ancho) - xs[i], kInfhorLinea), {});
    }
    // Runs after the last guard footer, when the lists are complete. The order of `columnas` must
    // match the headings above. Ten guards end at 14.5 + 45 = 59.5 and make the band 60.5 high.
    resumen.antesImprimir = [e, conResumen](TBandaInforme& b, const ContextoBanda&) {
        if (!conResumen)
            return false;
        const QList<QStringList> columnas{e->rNombre, e->rTotal, e->rEsperado, e->rDias, e->rMedia};
        qreal fondo = 0;
        for (int i = 0; i < 5; ++i)
            fondo = qMax(fondo, infhor_Lineas(b, QStringLiteral("rv_%1").arg(i), columnas.at(i)));
        b.alto = fondo + 1;
        return true;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- Tqr_horario_cliente

TDescripcionInforme Tqr_horario_cliente(std::shared_ptr<const TTablaHorario> p, const OpcionesInformeHorario& op)
{
    // Works on the rows prepared by infhor_CargarClientes, which repeat the client's and the day's
    // totals on each presence. The footers therefore read their totals from the current row and
    // nothing has to be summed while drawing.
    const bool resumenVer = op.resumido;
    const bool observ = op.observ && !resumenVer;
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Horarios x cliente");
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infhor_Datos(p);
    const QFont negrita = FuenteInforme(9, true);
    // Names and totals for the closing summary, kept at equal length; entry i of both belongs to
    // the same client.
    struct Estado {
        QStringList nombres, totales;
    };
    auto e = std::make_shared<Estado>();

    TBandaInforme titulo = infhor_Titulo(d.titulo, op, ancho);
    infhor_ReiniciarEnPagina1(titulo, e);
    d.bandas.append(titulo);

    TBandaInforme cab = infhor_Banda(TipoBanda::CabeceraGrupo, resumenVer ? QStringLiteral("cab_cli_res") : QStringLiteral("cab_cli"), 13,
                                     QStringLiteral("cliente"));
    cab.saltoPagina = op.salto;
    cab.etiqueta(QStringLiteral("nombrecliente"), QRectF(0, 1, 110, 5), {}, FuenteInforme(10, true));
    cab.etiqueta(QStringLiteral("nombrezona"), QRectF(111, 1, ancho - 111, 5), {});
    if (resumenVer) {
        cab.etiqueta(QStringLiteral("c_dia"), QRectF(0, 7, 45, 5), QStringLiteral("Día"), negrita);
        cab.etiqueta(QStringLiteral("c_presencia"), QRectF(62, 7, 30, 5), QStringLiteral("Presencia"), negrita);
        cab.etiqueta(QStringLiteral("c_observ"), QRectF(120, 7, ancho - 120, 5), QStringLiteral("Observaciones"), negrita);
    } else {
        cab.etiqueta(QStringLiteral("c_dia"), QRectF(0, 7, 45, 5), QStringLiteral("Día"), negrita);
        cab.etiqueta(QStringLiteral("c_entrada"), QRectF(46, 7, 14, 5), QStringLiteral("Entrada"), negrita);
        cab.etiqueta(QStringLiteral("c_salida"), QRectF(61, 7, 14, 5), QStringLiteral("Salida"), negrita);
        cab.etiqueta(QStringLiteral("c_operario"), QRectF(76, 7, 50, 5), QStringLiteral("Operario"), negrita);
        cab.etiqueta(QStringLiteral("c_presencia"), QRectF(127, 7, 22, 5), QStringLiteral("Presencia"), negrita);
        cab.etiqueta(QStringLiteral("c_observ"), QRectF(155, 7, ancho - 155, 5), QStringLiteral("Observaciones"), negrita);
    }
    cab.linea(QRectF(0, 12.5, ancho, 0));
    cab.antesImprimir = [](TBandaInforme& b, const ContextoBanda& c) {
        infhor_Poner(b, QStringLiteral("nombrecliente"), infhor_Texto(c.valor(QStringLiteral("nombrecliente"))));
        infhor_Poner(b, QStringLiteral("nombrezona"), infhor_Texto(c.valor(QStringLiteral("nombrezona"))));
        return true;
    };
    d.bandas.append(cab);

    TBandaInforme cabDia = infhor_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_dia"), 5.5, QStringLiteral("dia"));
    cabDia.etiqueta(QStringLiteral("dia"), QRectF(0, 0.5, 45, 5), {}, negrita);
    cabDia.etiqueta(QStringLiteral("textofestivo"), QRectF(46, 0.5, 80, 5), {});
    // The date is set even when the band is then suppressed; in the summary layout the day footer
    // prints it.
    cabDia.antesImprimir = [resumenVer](TBandaInforme& b, const ContextoBanda& c) {
        infhor_Poner(b, QStringLiteral("dia"), infhor_Dia(c.valor(QStringLiteral("dia")), true));
        infhor_Poner(b, QStringLiteral("textofestivo"), infhor_Texto(c.valor(QStringLiteral("textofestivo"))));
        return !resumenVer;
    };
    d.bandas.append(cabDia);

    TBandaInforme det = infhor_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    det.etiqueta(QStringLiteral("inicio"), QRectF(46, 0.5, 14, 4), {});
    det.etiqueta(QStringLiteral("fin"), QRectF(61, 0.5, 14, 4), {});
    det.etiqueta(QStringLiteral("nombreoperario"), QRectF(76, 0.5, 50, 4), {});
    det.etiqueta(QStringLiteral("presencia"), QRectF(127, 0.5, 22, 4), {});
    infhor_Hueco(det, QStringLiteral("imagen"), QRectF(150, 0.5, 4, 4));
    det.etiqueta(QStringLiteral("observaciones"), QRectF(155, 0.5, ancho - 155, 4), {});
    det.antesImprimir = [op, resumenVer, observ](TBandaInforme& b, const ContextoBanda& c) {
        // conpres is false on the row that stands for a day without presences. It exists so that
        // the day gets its header and footer, and has no detail to show.
        if (resumenVer || !c.valor(QStringLiteral("conpres")).toBool())
            return false;
        const double presencia = infhor_Real(c.valor(QStringLiteral("presencia")));
        // A start with no time counted, on a day without holiday text, is shown as an open
        // presence.
        if (presencia == 0 && c.valor(QStringLiteral("inicio")).toDateTime().isValid()
            && infhor_Texto(c.valor(QStringLiteral("textofestivo"))).isEmpty())
            infhor_Imagen(b, QStringLiteral("imagen"), 4);
        QString texto = formato_hhmm(presencia);
        if (op.avisoManual && c.valor(QStringLiteral("enviado")).toBool())
            texto.prepend(QStringLiteral("* "));
        infhor_Poner(b, QStringLiteral("inicio"), infhor_Hora(c.valor(QStringLiteral("inicio"))));
        infhor_Poner(b, QStringLiteral("fin"), infhor_Hora(c.valor(QStringLiteral("fin"))));
        infhor_Poner(b, QStringLiteral("nombreoperario"), infhor_Texto(c.valor(QStringLiteral("nombreoperario"))));
        infhor_Poner(b, QStringLiteral("presencia"), texto);
        infhor_Poner(b, QStringLiteral("observaciones"), observ ? infhor_Texto(c.valor(QStringLiteral("observaciones"))) : QString());
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pieDia = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_dia"), 5, QStringLiteral("dia"));
    pieDia.etiqueta(QStringLiteral("dia"), QRectF(0, 0.5, 45, 4), {});
    // The day's total sits under the presence heading of the summary layout, or further right as a
    // bold subtotal in the detailed one; the picture slot moves with it.
    pieDia.etiqueta(QStringLiteral("tpresdia"), QRectF(resumenVer ? 62 : 100, 0.5, 48, 4), {}, resumenVer ? FuenteInforme() : negrita);
    infhor_Hueco(pieDia, QStringLiteral("imagen"), QRectF(resumenVer ? 111 : 150, 0.5, 4, 4));
    if (!resumenVer)
        pieDia.linea(QRectF(100, 0.2, 55, 0));
    pieDia.antesImprimir = [op, resumenVer](TBandaInforme& b, const ContextoBanda& c) {
        // In the summary layout the footer is the day's line and prints regardless of the option;
        // in the detailed one it is an optional subtotal.
        if (!op.totalPorDia && !resumenVer)
            return false;
        const double t = infhor_Real(c.valor(QStringLiteral("tpresdia")));
        QString texto = formato_hhmm(t);
        // A day without time gets a text instead of a zero, and the holiday picture if it carries
        // a holiday text or the no-presence one if not.
        if (!(t > 0)) {
            texto = QStringLiteral("Sin presencia");
            infhor_Imagen(b, QStringLiteral("imagen"), infhor_Texto(c.valor(QStringLiteral("textofestivo"))).isEmpty() ? 8 : 9);
        }
        if (!resumenVer)
            texto.prepend(QStringLiteral("Total") + QStringLiteral(" ") + QStringLiteral("Día") + QStringLiteral(": "));
        // The detailed layout already shows the date in the day header, so it is left blank here.
        infhor_Poner(b, QStringLiteral("dia"), resumenVer ? infhor_Dia(c.valor(QStringLiteral("dia")), true) : QString());
        infhor_Poner(b, QStringLiteral("tpresdia"), texto);
        return true;
    };
    d.bandas.append(pieDia);

    TBandaInforme pieCli = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_cliente"), 8, QStringLiteral("cliente"));
    pieCli.linea(QRectF(0, 0.5, ancho, 0));
    pieCli.etiqueta(QStringLiteral("QRLabel_total_cli"), QRectF(0, 1.5, 35, 5), QStringLiteral("Total cliente:"), negrita);
    pieCli.etiqueta(QStringLiteral("tprescli"), QRectF(36, 1.5, 40, 5), {}, negrita);
    // Stores the formatted total together with the client's name, so the summary shows exactly the
    // text printed in the footer.
    pieCli.antesImprimir = [e](TBandaInforme& b, const ContextoBanda& c) {
        const QString t = formato_hhmm(infhor_Real(c.valor(QStringLiteral("tprescli"))));
        infhor_Poner(b, QStringLiteral("tprescli"), t);
        e->nombres << infhor_Texto(c.valor(QStringLiteral("nombrecliente")));
        e->totales << t;
        return true;
    };
    d.bandas.append(pieCli);

    TBandaInforme resumen = infhor_Banda(TipoBanda::Resumen, QStringLiteral("resumen"), 20);
    resumen.saltoPagina = op.salto;
    resumen.linea(QRectF(0, 1, ancho, 0), 0.4);
    resumen.etiqueta(QStringLiteral("titulo_resumen"), QRectF(0, 2, ancho, 6), QStringLiteral("RESUMEN DE PRESENCIAS x CLIENTE"),
                     FuenteInforme(11, true))
        .alineacion = Qt::AlignCenter;
    resumen.etiqueta(QStringLiteral("rc_0"), QRectF(0, 9, 110, 5), QStringLiteral("Cliente"), negrita);
    resumen.etiqueta(QStringLiteral("rc_1"), QRectF(111, 9, 40, 5), QStringLiteral("Presencia"), negrita);
    resumen.etiqueta(QStringLiteral("rv_0"), QRectF(0, 14.5, 110, kInfhorLinea), {});
    resumen.etiqueta(QStringLiteral("rv_1"), QRectF(111, 14.5, 40, kInfhorLinea), {});
    // Created at the height of the first summary line and moved below the last one when the band
    // is drawn, since the number of clients is not known yet.
    resumen.etiqueta(QStringLiteral("aviso_manual"), QRectF(0, 14.5, ancho, 4.5), kInfhorAvisoManual, FuenteInforme(8, false, true));
    // The band serves two independent options, the summary and the manual notice, and its height
    // is built from whichever is on.
    resumen.antesImprimir = [e, op](TBandaInforme& b, const ContextoBanda&) {
        qreal fondo = 9;
        if (op.resumen) {
            fondo = qMax(infhor_Lineas(b, QStringLiteral("rv_0"), e->nombres), infhor_Lineas(b, QStringLiteral("rv_1"), e->totales));
        } else {
            // With the notice alone, the summary's headings and lines are hidden and the page
            // break is cancelled, so that a single line of text does not take a new page.
            for (const char* n : {"titulo_resumen", "rc_0", "rc_1", "rv_0", "rv_1"})
                infhor_Mostrar(b, QString::fromLatin1(n), false);
            b.saltoPagina = false;
            fondo = 2;
        }
        // Looked up after infhor_Lineas, whose appends may move the elements. With three clients
        // the column ends at 28, the notice goes to 29 and the band measures 28 + 6 + 1 = 35;
        // without the summary the notice goes to 3 and the band measures 9.
        if (TElementoInforme* aviso = b.elemento(QStringLiteral("aviso_manual"))) {
            aviso->visible = op.avisoManual;
            aviso->rect.moveTop(fondo + 1);
            if (op.avisoManual)
                fondo += 6;
        }
        b.alto = fondo + 1;
        // Nothing is printed when neither option is on.
        return op.resumen || op.avisoManual;
    };
    d.bandas.append(resumen);
    return d;
}

// ---------------------------------------------------------------- Tqr_horario_incidencias

TDescripcionInforme Tqr_horario_incidencias(std::shared_ptr<const TTablaHorario> p, const OpcionesInformeHorario& op)
{
    // Lists the days with an alarm or short of their minimum, one line per row of the grouped
    // query. There are no totals, hence no shared state and no footers.
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Incidencias de control horario x operario");
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infhor_Datos(p);
    const QFont negrita = FuenteInforme(9, true);

    TBandaInforme titulo = infhor_Titulo(d.titulo, op, ancho);
    // Makes room for the legend: its second line starts at 26 and ends at 30.5.
    titulo.alto = 32;
    TElementoInforme img1;
    img1.tipo = TipoElemento::Imagen;
    img1.nombre = QStringLiteral("leyenda_img1");
    img1.rect = QRectF(0, 21, 4, 4);
    img1.imagen = infhor_ImagenPosicion(1);
    img1.estirar = true;
    titulo.elementos.append(img1);
    titulo.etiqueta(QStringLiteral("leyenda1"), QRectF(5, 21, ancho - 5, 4.5), QStringLiteral("Hay alguna presencia cero o exceso de presencia ese día."));
    // The second legend picture is a copy of the first with its own name, height and image, which
    // keeps size and stretching equal.
    TElementoInforme img3 = img1;
    img3.nombre = QStringLiteral("leyenda_img3");
    img3.rect.moveTop(26);
    img3.imagen = infhor_ImagenPosicion(3);
    titulo.elementos.append(img3);
    titulo.etiqueta(QStringLiteral("leyenda3"), QRectF(5, 26, ancho - 5, 4.5), QStringLiteral("No llega al mínimo de horas de ese día."));
    d.bandas.append(titulo);

    TBandaInforme cab = infhor_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_operario"), 12, QStringLiteral("operario"));
    // The page break for this listing comes from saltoMarcado, not from the salto used by the
    // guard and client reports.
    cab.saltoPagina = op.saltoMarcado;
    cab.etiqueta(QStringLiteral("nombreoperario"), QRectF(0, 1, ancho, 5), {}, FuenteInforme(10, true));
    // Header and detail take their column edges from this array, so they stay aligned. It starts
    // at 5 to leave the first 4 for the picture.
    const qreal xs[] = {5, 45, 80, 110, 140, 170};
    const char* const cabs[] = {"Día", "Horas trabajadas", "Min. Horas", "Diferencia", "Max. Horas", "Turno"};
    for (int i = 0; i < 6; ++i)
        cab.etiqueta(QStringLiteral("c_%1").arg(i), QRectF(xs[i], 6.5, (i < 5 ? xs[i + 1] : ancho) - xs[i], 5), QString::fromUtf8(cabs[i]), negrita);
    cab.linea(QRectF(0, 11.5, ancho, 0));
    cab.antesImprimir = [](TBandaInforme& b, const ContextoBanda& c) {
        infhor_Poner(b, QStringLiteral("nombreoperario"), infhor_Texto(c.valor(QStringLiteral("nombreoperario"))));
        return true;
    };
    d.bandas.append(cab);

    TBandaInforme det = infhor_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    infhor_Hueco(det, QStringLiteral("imagen"), QRectF(0, 0.5, 4, 4));
    const char* const campos[] = {"dia", "presencia", "min_horas", "diferencia", "max_horas", "nombreturno"};
    for (int i = 0; i < 6; ++i)
        det.etiqueta(QString::fromLatin1(campos[i]), QRectF(xs[i], 0.5, (i < 5 ? xs[i + 1] : ancho) - xs[i], 4), {});
    // Chooses the picture and at the same time filters the row: an alarm wins over a shortfall,
    // and a row with neither is not printed.
    det.antesImprimir = [](TBandaInforme& b, const ContextoBanda& c) {
        const double presencia = infhor_Real(c.valor(QStringLiteral("presencia")));
        const double minimo = infhor_Real(c.valor(QStringLiteral("min_horas")));
        if (infhor_Real(c.valor(QStringLiteral("alarma"))) > 0)
            infhor_Imagen(b, QStringLiteral("imagen"), 1);
        else if (infhor_Minutos(minimo / 24.0) > infhor_Minutos(presencia))
            infhor_Imagen(b, QStringLiteral("imagen"), 3);
        else
            return false;
        const QString cero = QStringLiteral("0h 0m");
        const QDate dia = c.valor(QStringLiteral("dia")).toDate();
        infhor_Poner(b, QStringLiteral("dia"), dia.isValid() ? infhor_Dia(dia, false) : QString());
        infhor_Poner(b, QStringLiteral("presencia"), presencia > 0 ? formato_hhmm(presencia) : cero);
        infhor_Poner(b, QStringLiteral("min_horas"), minimo > 0 ? formato_hhmm(minimo / 24.0) : cero);
        // Presence minus minimum, so a shortfall is negative: 6 hours against 8 gives -2. Without
        // a minimum there is nothing to compare and a zero is shown.
        infhor_Poner(b, QStringLiteral("diferencia"), minimo > 0 ? formato_hhmm(presencia - minimo / 24.0) : cero);
        infhor_Poner(b, QStringLiteral("max_horas"), formato_hhmm(infhor_Real(c.valor(QStringLiteral("max_horas"))) / 24.0));
        infhor_Poner(b, QStringLiteral("nombreturno"), infhor_Texto(c.valor(QStringLiteral("nombreturno"))));
        return true;
    };
    d.bandas.append(det);
    return d;
}

// ---------------------------------------------------------------- Tqr_horario_res_semana

TDescripcionInforme Tqr_horario_res_semana(std::shared_ptr<const TTablaHorario> p, const OpcionesInformeHorario& op)
{
    TDescripcionInforme d;
    d.titulo = TituloTipoListadoHorario(kHorarioResSemana);
    // Must be set before areaImpresion() is asked for the width, which the column edges below are
    // computed from.
    d.orientacion = QPageLayout::Landscape;
    d.fechaImpresion = op.fechaImpresion;
    const qreal ancho = d.areaImpresion().width();
    d.datos = infhor_Datos(p);
    const QFont negrita = FuenteInforme(9, true);
    // Sum of t_acum over the guards of the current week; the header, detail and footer callbacks
    // share it.
    auto suma = std::make_shared<double>(0);

    TBandaInforme titulo = infhor_Titulo(d.titulo, op, ancho);
    infhor_ReiniciarEnPagina1(titulo, suma);
    d.bandas.append(titulo);

    // Left edges of the ten columns: code at 0, name at 25, Monday at 95, then one day width
    // apart. The last edge falls at the width less 30, where the accumulated column begins. With a
    // width of 277 a day measures 152 / 7, about 21.7.
    QList<qreal> xs{0, 25};
    const qreal anchoDia = (ancho - 25 - 70 - 30) / 7.0;
    xs << 95;
    for (int i = 0; i < 7; ++i)
        xs << 95 + (i + 1) * anchoDia;
    const QStringList cabs{op.etiquetaCodigo, QStringLiteral("Nombre"), QStringLiteral("Lunes"), QStringLiteral("Martes"),
                           QStringLiteral("Miércoles"), QStringLiteral("Jueves"), QStringLiteral("Viernes"), QStringLiteral("Sábado"),
                           QStringLiteral("Domingo"), QStringLiteral("Acumulado semanal")};
    // Holds xs by reference, so it may be used while the bands are being built but must not be
    // stored in a callback.
    auto anchoCol = [&xs, ancho](int i) { return (i + 1 < xs.size() ? xs.at(i + 1) : ancho) - xs.at(i); };

    TBandaInforme cab = infhor_Banda(TipoBanda::CabeceraGrupo, QStringLiteral("cab_semana"), 13, QStringLiteral("semana"));
    // Each week opens a page. The group follows "semana", so the rows must arrive sorted by week,
    // which LeerInformeHorario takes care of.
    cab.saltoPagina = true;
    cab.etiqueta(QStringLiteral("semana"), QRectF(0, 1, 80, 5), {}, FuenteInforme(10, true));
    for (int i = 0; i < cabs.size(); ++i)
        cab.etiqueta(QStringLiteral("c_%1").arg(i), QRectF(xs.at(i), 7, anchoCol(i), 5), QLatin1Char(' ') + cabs.at(i), negrita);
    cab.linea(QRectF(0, 12.5, ancho, 0));
    // Sets the week's sum to zero before its first guard is added.
    cab.antesImprimir = [suma](TBandaInforme& b, const ContextoBanda& c) {
        *suma = 0;
        infhor_Poner(b, QStringLiteral("semana"), QStringLiteral("  ") + QStringLiteral("Semana") + QStringLiteral(" ")
                                                      + QString::number(c.valor(QStringLiteral("semana")).toInt()) + QStringLiteral(" "));
        return true;
    };
    d.bandas.append(cab);

    TBandaInforme det = infhor_Banda(TipoBanda::Detalle, QStringLiteral("detalle"), 5);
    // The names serve both as fields of the table and as elements of the band, in the order of the
    // headings.
    const QStringList campos{QStringLiteral("codigo"), QStringLiteral("nombre"), QStringLiteral("t_1"), QStringLiteral("t_2"),
                             QStringLiteral("t_3"),    QStringLiteral("t_4"),    QStringLiteral("t_5"), QStringLiteral("t_6"),
                             QStringLiteral("t_7"),    QStringLiteral("t_acum")};
    for (int i = 0; i < campos.size(); ++i)
        det.etiqueta(campos.at(i), QRectF(xs.at(i), 0.5, anchoCol(i), 4), {});
    det.antesImprimir = [suma, campos](TBandaInforme& b, const ContextoBanda& c) {
        for (const QString& campo : campos) {
            const QVariant v = c.valor(campo);
            // The t_ prefix tells durations from texts: those columns are formatted as hours and
            // minutes, and code and name are printed as they are.
            infhor_Poner(b, campo, QLatin1Char(' ') + (campo.startsWith(QLatin1String("t_")) ? formato_hhmm(infhor_Real(v)) : infhor_Texto(v)));
        }
        *suma += infhor_Real(c.valor(QStringLiteral("t_acum")));
        return true;
    };
    d.bandas.append(det);

    TBandaInforme pie = infhor_Banda(TipoBanda::PieGrupo, QStringLiteral("pie_semana"), 8, QStringLiteral("semana"));
    pie.linea(QRectF(0, 0.5, ancho, 0));
    // Starts 40 to the left of the accumulated column and reaches the right margin, 70 in all, so
    // that the caption and the sum fit on one right-aligned line.
    pie.etiqueta(QStringLiteral("total"), QRectF(xs.at(9) - 40, 1.5, ancho - xs.at(9) + 40, 5), {}, negrita).alineacion =
        Qt::AlignRight | Qt::AlignVCenter;
    pie.antesImprimir = [suma](TBandaInforme& b, const ContextoBanda&) {
        infhor_Poner(b, QStringLiteral("total"), QStringLiteral(" ") + QStringLiteral("Total:") + QStringLiteral(" ") + formato_hhmm(*suma));
        *suma = 0;
        return true;
    };
    d.bandas.append(pie);
    return d;
}

// ---------------------------------------------------------------- the report of a kind

namespace {

// Kind 1's rows: every client of hor_cli, its days and, under each day, its
// presences (a day without presences keeps one row of its own).
void infhor_CargarClientes(QSqlDatabase db, TTablaHorario& t)
{
    // Joins three queries in memory: clients with their total, the days of each client, and the
    // presences of each day. The result is flat, one row per presence, because the engine forms
    // its groups from a single list of rows.
    TTablaHorario clientes, dias, pres;
    clientes.cargar(db, QStringLiteral("select cliente, nombrecliente, nombrezona, sum(presencia) as tprescli from hor_cli"
                                       " group by cliente, nombrecliente, nombrezona order by nombrecliente"));
    dias.cargar(db, QStringLiteral("select cliente, dia, presencia as tpresdia, alarma as talarmdia, festivo, textofestivo from hor_cli"
                                   " order by cliente, dia"));
    // Presences without a client are left out. The order by fechahora matters, because the row
    // number is used below as the chronological order within a day.
    pres.cargar(db, QStringLiteral("select cliente, dia, inicio, fin, nombreoperario, presencia, observaciones, enviado from pres_pun"
                                   " where cliente > 0 order by cliente, dia, fechahora"));
    // The order of these names is the order in which the rows are put together below: eight values
    // from client and day, then seven from the presence. A column added here needs its type in
    // `tipos` and its value in both appends.
    const QStringList nombres{QStringLiteral("cliente"),   QStringLiteral("nombrecliente"), QStringLiteral("nombrezona"),
                              QStringLiteral("tprescli"),  QStringLiteral("dia"),           QStringLiteral("tpresdia"),
                              QStringLiteral("festivo"),   QStringLiteral("textofestivo"),  QStringLiteral("conpres"),
                              QStringLiteral("inicio"),    QStringLiteral("fin"),           QStringLiteral("nombreoperario"),
                              QStringLiteral("presencia"), QStringLiteral("observaciones"), QStringLiteral("enviado")};
    QList<QMetaType> tipos{QMetaType::fromType<int>(),    QMetaType::fromType<QString>(),   QMetaType::fromType<QString>(),
                           QMetaType::fromType<double>(), QMetaType::fromType<QDate>(),     QMetaType::fromType<double>(),
                           QMetaType::fromType<double>(), QMetaType::fromType<QString>(),   QMetaType::fromType<bool>(),
                           QMetaType::fromType<QDateTime>(), QMetaType::fromType<QDateTime>(), QMetaType::fromType<QString>(),
                           QMetaType::fromType<double>(), QMetaType::fromType<QString>(),   QMetaType::fromType<bool>()};
    t.definir(nombres, tipos);
    // Indexes the presences by client and ISO date, in keys like "12|yyyy-MM-dd", so that each day
    // finds its own without going through the whole list again.
    QMultiHash<QString, int> presPorDia;
    for (int i = 0; i < pres.filas(); ++i)
        presPorDia.insert(QString::number(pres.valor(i, QStringLiteral("cliente")).toLongLong()) + QLatin1Char('|')
                              + pres.valor(i, QStringLiteral("dia")).toDate().toString(Qt::ISODate),
                          i);
    for (int c = 0; c < clientes.filas(); ++c) {
        const qint64 cliente = clientes.valor(c, QStringLiteral("cliente")).toLongLong();
        // Days are read by client and date, so those picked for a client come out in date order. A
        // client's rows end up together, as the group bands need.
        for (int di = 0; di < dias.filas(); ++di) {
            if (dias.valor(di, QStringLiteral("cliente")).toLongLong() != cliente)
                continue;
            const QDate dia = dias.valor(di, QStringLiteral("dia")).toDate();
            // The client and day part, repeated on each presence; this lets the footers find the
            // totals whichever row is current.
            const QVariantList base{int(cliente), clientes.valor(c, QStringLiteral("nombrecliente")), clientes.valor(c, QStringLiteral("nombrezona")),
                                    clientes.valor(c, QStringLiteral("tprescli")), dia, dias.valor(di, QStringLiteral("tpresdia")),
                                    dias.valor(di, QStringLiteral("festivo")), dias.valor(di, QStringLiteral("textofestivo"))};
            QList<int> filas = presPorDia.values(QString::number(cliente) + QLatin1Char('|') + dia.toString(Qt::ISODate));
            // QMultiHash returns the values of a key in no useful order for printing, newest
            // insertion first; sorting the row numbers restores the order by time.
            std::sort(filas.begin(), filas.end());
            // Keeps a day without presences in the report. conpres is false and the presence
            // fields are null, so the detail band skips it while the day's header and footer can
            // still print.
            if (filas.isEmpty())
                t.filas_ << (QVariantList(base) << false << QVariant() << QVariant() << QVariant() << QVariant() << QVariant() << false);
            for (int i : filas)
                t.filas_ << (QVariantList(base) << true << pres.valor(i, QStringLiteral("inicio")) << pres.valor(i, QStringLiteral("fin"))
                                                << pres.valor(i, QStringLiteral("nombreoperario")) << pres.valor(i, QStringLiteral("presencia"))
                                                << pres.valor(i, QStringLiteral("observaciones")) << pres.valor(i, QStringLiteral("enviado")));
        }
    }
}

}  // namespace

// Loads the rows a printed report needs, in the order its groups require. It builds no report
// objects, so reading can be done ahead and the result given to the second constructor of
// TInformeHorario.
std::shared_ptr<TTablaHorario> LeerInformeHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo, const AvanceHilo& avance)
{
    auto datos = std::make_shared<TTablaHorario>();
    // Cancels by exception when the progress function answers false. Without a progress function
    // the reading goes on undisturbed.
    const auto paso = [&avance](int hechos, int total) {
        if (avance && !avance(hechos, total))
            throw LecturaCancelada();
    };
    // Progress has just two marks, before and after the read, so a cancellation asked for during a
    // query takes effect at the second one.
    paso(0, 1);
    switch (op.tipo) {
    case kHorarioOperario:
    case kHorarioSinFichadas:
        // Sorting by name, day and time keeps a guard's days together and in sequence, which the
        // guard and day groups depend on.
        datos->cargar(trabajo, op.tipo == kHorarioSinFichadas
                                   ? QStringLiteral("select * from pres_pun where alarma >= 98 order by nombreoperario, dia, fechahora")
                                   : QStringLiteral("select * from pres_pun order by nombreoperario, dia, fechahora"));
        break;
    case kHorarioCliente:
        infhor_CargarClientes(trabajo, *datos);
        break;
    case kHorarioIncidencias:
        // The aggregates keep the names alarma and presencia because the detail callback asks for
        // those fields. Grouping also by minimum, maximum and shift means a day worked in two
        // different shifts gives two rows, each judged on its own.
        datos->cargar(trabajo, QStringLiteral("select operario, nombreoperario, dia, min_horas, max_horas, nombreturno,"
                                              " sum(alarma) as alarma, sum(presencia) as presencia"
                                              " from pres_pun "
                                              " group by operario, nombreoperario, dia, min_horas, max_horas, nombreturno"
                                              " having (max(min_horas/24) - sum(presencia)) > 0 "
                                              " or sum(alarma) > 0"
                                              " order by nombreoperario, dia"));
        break;
    case kHorarioResSemana: {
        TTablaHorario q;
        q.cargar(trabajo, infhor_SqlSemanal());
        *datos = TablaSemanalHorario(q, op.etiquetaCodigo);
        const int iSemana = datos->indice(QStringLiteral("semana")), iNombre = datos->indice(QStringLiteral("nombre"));
        // The pivot delivers guard by guard, but the report groups by week. Rows A/10, A/11, B/10
        // become A/10, B/10, A/11: week first, then name regardless of case. Being stable, the
        // sort leaves guards of equal name in the pivot's order.
        std::stable_sort(datos->filas_.begin(), datos->filas_.end(), [iSemana, iNombre](const QVariantList& a, const QVariantList& b) {
            if (a.at(iSemana).toInt() != b.at(iSemana).toInt())
                return a.at(iSemana).toInt() < b.at(iSemana).toInt();
            return QString::compare(a.at(iNombre).toString(), b.at(iNombre).toString(), Qt::CaseInsensitive) < 0;
        });
        break;
    }
    // An unknown kind yields a table without columns or rows, not an error.
    default:
        break;
    }
    paso(1, 1);
    return datos;
}

// Reads and builds in one step, without progress or cancellation; a database error leaves the
// constructor as an exception if the read throws one.
TInformeHorario::TInformeHorario(const OpcionesInformeHorario& op, QSqlDatabase trabajo) : TInformeHorario(op, LeerInformeHorario(op, trabajo))
{
}

// Takes rows that have already been read, so nothing here touches the database. They must come
// from LeerInformeHorario with the same options, because the builder chosen by op.tipo expects the
// columns of that kind.
TInformeHorario::TInformeHorario(const OpcionesInformeHorario& op, std::shared_ptr<TTablaHorario> filas) : datos_(std::move(filas))
{
    TDescripcionInforme d;
    switch (op.tipo) {
    case kHorarioOperario:
    case kHorarioSinFichadas:
        d = Tqr_horario_operario(datos_, op);
        break;
    case kHorarioCliente:
        d = Tqr_horario_cliente(datos_, op);
        break;
    case kHorarioIncidencias:
        d = Tqr_horario_incidencias(datos_, op);
        break;
    case kHorarioResSemana:
        d = Tqr_horario_res_semana(datos_, op);
        break;
    // An unknown kind leaves the description as constructed, without bands of its own, and the
    // engine is still created so that motor_ is not null.
    default:
        break;
    }
    // The engine receives the description with its callbacks, which share ownership of the table
    // and the totals.
    motor_ = std::make_unique<TMotorInforme>(std::move(d));
}

TInformeHorario::~TInformeHorario() = default;
