/*
 * Loads the rows of the service console, from a query or from services worked out in memory, and
 * turns each row into a status text, an icon number and an alert mark. Both loads compare new rows
 * with the kept ones by position, recompute only the changed ones, and reset the model only when
 * columns, row count or the service at a position differ. TerminarCarga then tells the views.
 * After that the reload functions use the mask of changed columns to decide whether the proxy must
 * order and filter again. Status texts are not kept: they are made from the row's values on
 * request.
 */
#include "korcentral/core/modelo_servicios.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QTime>

#include <algorithm>
#include <array>

namespace central {

namespace {

// The columns the status texts, the alert rule and the detail strip read.
enum Campo {
    kRservname,
    kRclientname,
    kRbrcode,
    kRcalmode,
    kRdayadvised,
    kRcalcomment,
    kRncorder,
    kRncadvno,
    kRncadvmax,
    kRstatus,
    kRncadvised,
    kRreqno,
    kRreqmax,
    kRlastadvice,
    kRlh,
    kRfirstcontact,
    kCampos
};

// One name per value of Campo, in the same order, because the enum value is the index here and in
// PosicionesServicio. A column added to one list has to be added at the same place in the other.
const char* const kNombresCampos[kCampos] = {"rservname", "rclientname", "rbrcode", "rcalmode", "rdayadvised", "rcalcomment",
                                              "rncorder",  "rncadvno",    "rncadvmax", "rstatus", "rncadvised", "rreqno",
                                              "rreqmax",   "rlastadvice", "rlh",       "rfirstcontact"};

// The positions of those columns in a set of columns (-1 for a missing one),
// found once for all the rows that share the set.
struct PosicionesServicio {
    std::array<int, kCampos> p{};
    explicit PosicionesServicio(const QSqlRecord& r)
    {
        // QSqlRecord::indexOf ignores case, so "rcalmode" also finds the RCALMODE of the records
        // built from kColumnasPant.
        for (int c = 0; c < kCampos; ++c)
            p[c] = r.indexOf(QLatin1String(kNombresCampos[c]));
    }
};

// What VistaFila::valor refers to for a column that the set lacks; it returns a reference, so it
// needs a value that outlives the call.
const QVariant kNulo;

// The text of a value without the blanks that pad it, as a view of it.
QStringView SinBlancos(const QString& s)
{
    // Only blanks at the end go: "T   " becomes "T", while " T" stays. The view points into `s`,
    // so it must not be used once that text is gone or changed.
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return QStringView(s).first(n);
}

// Null or invalid (a value without a type is null too).
bool EsNulo(const QVariant& v) { return v.isNull(); }

// A row of the query by column position: its values and the positions.
struct VistaFila {
    // Both members are borrowed: the values and the positions must outlive the view. `v` points at
    // the first column of one row, so several rows stored one after another can be viewed without
    // copying them.
    const QVariant* v;
    const PosicionesServicio& pos;

    bool tiene(Campo c) const { return pos.p[c] >= 0; }
    // A missing column reads as null, which lets both editions share the code below. Where the
    // difference between missing and null matters, `tiene` tells them apart.
    const QVariant& valor(Campo c) const { return pos.p[c] < 0 ? kNulo : v[pos.p[c]]; }
    bool nulo(Campo c) const { return EsNulo(valor(c)); }
    // A null number reads as 0, as the dataset's integer reading of the field did.
    int entero(Campo c) const { return nulo(c) ? 0 : valor(c).toInt(); }
    bool booleano(Campo c) const
    {
        const QVariant& x = valor(c);
        // A flag that comes as text is judged in place, without a converted copy: "T   " is true,
        // and "F   ", an empty text or a null one is false. Other types go to BooleanoBD.
        if (x.metaType().id() == QMetaType::QString)
            return SinBlancos(*static_cast<const QString*>(x.constData())) == QLatin1String("T");
        return BooleanoBD(x);
    }
    QString texto(Campo c) const { return TextoBD(valor(c)); }
};

// The time of day of a time or date-time value ("HH:mm"); empty when null.
QString csHoraValor(const QVariant& v)
{
    const QString formato = QStringLiteral("HH:mm");
    if (EsNulo(v))
        return {};
    if (v.metaType().id() == QMetaType::QTime)
        return v.toTime().toString(formato);
    // A date-time gives only its time part. The plain conversion at the end is reached for values
    // that FechaHoraBD does not turn into a valid date-time.
    const QDateTime fh = FechaHoraBD(v);
    if (fh.isValid())
        return fh.time().toString(formato);
    return v.toTime().toString(formato);
}

struct EtiquetaCampo {
    const char* campo;
    const char* etiqueta;
    int edicion;   // 0 both, 1 Brenvia, 2 Oltamar
    bool minutos;
};

// A column can appear twice, once per edition: "rlastcontact" is "Ultimo contacto" in Brenvia and
// "Salida" in Oltamar. The edition number must keep such entries apart, since the search takes the
// first one that fits.
const EtiquetaCampo kEtiquetasCampos[] = {
    {"rhini", "Inicio", 0, false},
    {"rhend", "Fin", 0, false},
    {"rnextcontact", "Próx. contacto antes de", 0, false},
    {"rinterval", "Intervalo", 0, true},
    {"rinimargin", "Margen inicial", 0, true},
    {"rendmargin", "Control de finalización en los últimos", 0, true},
    {"rfirstcontact", "Entrada", 0, false},
    {"rlastcontact", "Ultimo contacto", 1, false},
    {"rlastadvice", "Ultimo aviso", 1, false},
    {"rlh", "Límite", 2, false},
    {"rlastcontact", "Salida", 2, false},
    {"rlastadvice", "Avisado", 2, false},
    {"rminpres", "Pres. mín.", 2, true},
};

// The label of a column in the edition, or none.
const EtiquetaCampo* Etiqueta(const QString& campo, bool brenvia)
{
    for (const EtiquetaCampo& e : kEtiquetasCampos) {
        if (campo.compare(QLatin1String(e.campo), Qt::CaseInsensitive) != 0)
            continue;
        // An entry of the other edition is passed over instead of ending the search, because the
        // right one may follow: for Oltamar, "rlastadvice" skips "Ultimo aviso" and finds
        // "Avisado".
        if ((e.edicion == 1 && !brenvia) || (e.edicion == 2 && brenvia))
            continue;
        return &e;
    }
    return nullptr;
}

QString TextoEtiqueta(const EtiquetaCampo* e, const QVariant& v)
{
    if (!e || EsNulo(v))
        return {};
    const QString etiqueta = QString::fromUtf8(e->etiqueta) + QStringLiteral(": ");
    // A column in minutes shows its number, so "rinterval" with 30 gives "Intervalo: 30 min."; the
    // others show a time of day, such as "Inicio: 08:00".
    if (e->minutos)
        return etiqueta + QString::number(v.toInt()) + QStringLiteral(" min.");
    return etiqueta + csHoraValor(v);
}

// Alert count of a request: " (n de m avisos)".
QString csCuentaAvisos(int n, int m)
{
    return QStringLiteral(" (") + QString::number(n) + QLatin1Char(' ') + QStringLiteral("de") + QLatin1Char(' ')
        + QString::number(m) + QLatin1Char(' ') + QStringLiteral("avisos") + QLatin1Char(')');
}

// Both texts go in with one `arg` call, which replaces the two marks in a single pass. With two
// chained calls, a service name that contains "%2" would itself be filled in.
QString csSustituir(const QString& plantilla, const QString& s, const QString& c) { return plantilla.arg(s, c); }

// A service of a day the calendar excludes (both editions), with the day's
// comment.
EstadoServicio EstadoExcluido(const VistaFila& fila, const QString& s, const QString& c)
{
    EstadoServicio r;
    r.texto = csSustituir(QStringLiteral("\"%1\" en cliente \"%2\" excluido en calendario"), s, c);
    const QString comentario = fila.texto(kRcalcomment);
    if (!comentario.isEmpty())
        r.texto += QStringLiteral(": ") + comentario;
    r.icono = 14;
    return r;
}

// After the service's name on a day of alternative hours.
const QLatin1String kHorarioAlternativo(" [en horario alternativo]");

EstadoServicio CamposSeg(const VistaFila& fila)
{
    // States that set nothing, such as an unknown number, return this default result. The same
    // object is returned after an exception, with whatever had been set by then.
    EstadoServicio r;
    try {
        QString s = fila.texto(kRservname);
        QString c = fila.texto(kRclientname);
        if (!fila.nulo(kRbrcode))
            c += QStringLiteral(" [") + fila.texto(kRbrcode) + QLatin1Char(']');
        const bool hayModo = fila.tiene(kRcalmode);
        const int modo = fila.entero(kRcalmode);
        // An advised day is an excluded day when the row has no "rcalmode" column, or when that
        // column is 0 or null (`entero` reads null as 0). With mode 1 the service goes on to its
        // normal status, with the alternative-hours note after its name.
        if (fila.booleano(kRdayadvised) && (!hayModo || modo == 0))
            return EstadoExcluido(fila, s, c);
        if (hayModo && !fila.nulo(kRcalmode) && modo == 1)
            s += kHorarioAlternativo;
        const bool ordenado = fila.booleano(kRncorder);
        // Only services with "rncorder" set carry the alert count, and only the texts of states 0
        // (already advised) and 3 append it: 2 of 5 gives " (2 de 5 avisos)".
        const QString cuentaOrden = ordenado ? csCuentaAvisos(fila.entero(kRncadvno), fila.entero(kRncadvmax)) : QString();
        switch (fila.entero(kRstatus)) {
        case 0:
            // State 0 covers two cases: once advised the service counts as not started, and
            // AlertaFila reports it too; before that it is still within its margin.
            if (fila.booleano(kRncadvised)) {
                r.texto = csSustituir(QStringLiteral("\"%1\" no iniciado en cliente \"%2\""), s, c) + cuentaOrden;
                r.icono = 4;
            } else {
                r.texto = csSustituir(QStringLiteral("\"%1\" no iniciado (en margen) en cliente \"%2\""), s, c);
                r.icono = 1;
            }
            break;
        case 1:
            r.texto = csSustituir(QStringLiteral("\"%1\" Iniciado y Ok en cliente \"%2\""), s, c);
            r.icono = 0;
            break;
        case 2: {
            const int n = fila.entero(kRreqno);
            const int m = fila.entero(kRreqmax);
            r.texto = csSustituir(QStringLiteral("\"%1\" Esperando contacto en cliente \"%2\""), s, c) + csCuentaAvisos(n, m);
            // The icon changes once the requests are used up: 1 of 3 shows icon 2, 3 of 3 shows
            // icon 5. With a maximum of 0 it is icon 5 from the start.
            r.icono = n < m ? 2 : 5;
            break;
        }
        case 3:
            r.texto = csSustituir(QStringLiteral("\"%1\" Sin contacto en cliente \"%2\""), s, c) + cuentaOrden;
            r.icono = 3;
            break;
        case 4:
            // Without a last advice the result keeps its default text and icon.
            if (!fila.nulo(kRlastadvice)) {
                r.texto = csSustituir(QStringLiteral("\"%1\" Esperando contacto final en cliente \"%2\""), s, c);
                r.icono = 11;
            }
            break;
        case 5:
            r.texto = csSustituir(QStringLiteral("\"%1\" Finalizado en cliente \"%2\""), s, c);
            r.icono = 12;
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        // An exception in one row is reported and ends here, so it does not break off the load or
        // the painting that asked for the status.
        AlertaProgramacion(QStringLiteral("Error en CalcularCamposSeg: ") + QString::fromUtf8(e.what()));
    }
    return r;
}

EstadoServicio CamposMant(const VistaFila& fila)
{
    EstadoServicio r;
    try {
        QString s = fila.texto(kRservname);
        const QString c = fila.texto(kRclientname);
        const int modo = fila.entero(kRcalmode);
        // The column's presence is not asked for, unlike in CamposSeg: a missing "rcalmode" reads
        // as 0, which gives the same outcome as there.
        if (fila.booleano(kRdayadvised) && modo == 0)
            return EstadoExcluido(fila, s, c);
        if (modo == 1)
            s += kHorarioAlternativo;
        // Made once for the two waiting states. With a limit of 08:30 it is ". Límite: 08:30", and
        // without one it is empty, so that the text simply ends after the client.
        const QString limite = fila.nulo(kRlh)
            ? QString()
            : QStringLiteral(". ") + QStringLiteral("Límite") + QStringLiteral(": ") + csHoraValor(fila.valor(kRlh));
        // Joins the parts as service, state word, client and ending, for example "S: ESPERANDO en
        // C. Límite: 08:30". It refers to `s`, so the alternative-hours note must already have
        // been added.
        auto texto = [&](const QString& palabra, const QString& final) {
            return s + QStringLiteral(": ") + palabra + QLatin1Char(' ') + QStringLiteral("en") + QLatin1Char(' ') + c + final;
        };
        // Looked up as Oltamar's label (`false`), since this function serves that edition only;
        // states 3 and 4 share it for the entry time.
        const EtiquetaCampo* entrada = Etiqueta(QStringLiteral("rfirstcontact"), false);
        switch (fila.entero(kRstatus)) {
        case 0:
            r.texto = texto(QStringLiteral("ESPERANDO"), limite);
            r.icono = 1;
            break;
        case 1:
            r.texto = texto(QStringLiteral("ESPERANDO"), QStringLiteral(" (") + QStringLiteral("AVISADO") + QStringLiteral(" a las ")
                                                              + csHoraValor(fila.valor(kRlastadvice)) + QLatin1Char(')') + limite);
            r.icono = 5;
            break;
        case 2:
            r.texto = texto(QStringLiteral("SUPERA HORA LIMITE"), QString());
            r.icono = 3;
            break;
        case 3:
            r.texto = texto(QStringLiteral("INICIADO"), QStringLiteral(". ") + TextoEtiqueta(entrada, fila.valor(kRfirstcontact)));
            r.icono = 0;
            break;
        case 4:
            r.texto = texto(QStringLiteral("INICIADO (CON ALERTA)"),
                            QStringLiteral(". ") + TextoEtiqueta(entrada, fila.valor(kRfirstcontact)));
            r.icono = 15;
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en CalcularCamposMant: ") + QString::fromUtf8(e.what()));
    }
    return r;
}

bool AlertaFila(const VistaFila& fila, bool brenvia)
{
    // This test looks at "rdayadvised" alone and not at "rcalmode" as the texts do, so an advised
    // day raises no alert in either mode.
    if (fila.booleano(kRdayadvised))
        return false;
    const int estado = fila.entero(kRstatus);
    // For Brenvia the alerts are state 3, state 0 once advised, and a state outside 0 to 5, for
    // which CamposSeg has no text. A null state reads as 0 and alerts only if "rncadvised" is set.
    if (brenvia)
        return estado == 3 || (estado == 0 && fila.booleano(kRncadvised)) || estado < 0 || estado > 5;
    // For Oltamar only the waiting states that were advised or went past the limit hour count;
    // state 4, started with an alert, does not.
    return estado == 1 || estado == 2;
}

// The values of a record in their order, for a view of it.
QVector<QVariant> ValoresDe(const QSqlRecord& r)
{
    QVector<QVariant> v(r.count());
    for (int c = 0; c < r.count(); ++c)
        v[c] = r.value(c);
    return v;
}

template <class F>
auto ConVista(const QSqlRecord& r, F f)
{
    // Both locals end with this call, so `f` must return a finished result and not keep the view
    // or a pointer into it.
    const PosicionesServicio pos(r);
    const QVector<QVariant> v = ValoresDe(r);
    return f(VistaFila{v.constData(), pos});
}

// Whether a value read again is the one kept: the same type, both null or
// both equal (a null number and a 0 compare equal as values, not here).
bool MismoValor(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    const bool na = a.isNull(), nb = b.isNull();
    // Nulls are settled before the values are compared, so that a null never equals the default
    // value its type holds inside.
    return na == nb && (na || a == b);
}

// Two equal texts, one kept and one read again, each with its own copy.
bool MismoTextoAparte(const QVariant& guardado, const QVariant& leido)
{
    // `guardado` is read as a text without a check of its own. That holds only after MismoValor
    // has said yes, because then both values have the same type.
    if (leido.metaType().id() != QMetaType::QString || leido.isNull())
        return false;
    return !static_cast<const QString*>(guardado.constData())->isSharedWith(*static_cast<const QString*>(leido.constData()));
}

// Column 3 gives 8. Columns from 63 on share the last bit, so for them a change can only be
// reported too widely, not missed. The console's sets, of at most 35 columns, have a bit for each.
quint64 BitColumna(int c) { return quint64(1) << qMin(c, 63); }

template <class T>
int Signo(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool EdicionBrenvia() { return instalacion.tipodatos == kKorsec; }

QString ConsultaServiciosPant(bool brenvia)
{
    QString primera = QStringLiteral("select rservice, rservname, rclient, rzone, rclientname, rhini, rhend, relap, rfirstcontact,");
    // These are the columns that kColumnasPant marks `soloMant`. Names and order must agree
    // between this query and that table, so that both kinds of load show the same columns at the
    // same positions.
    if (!brenvia)
        primera += QStringLiteral(" rlh, rminpres,");
    return QStringList{primera,
                       QStringLiteral("rinimargin, rinterval, rdays, rnight, rmode, rreqmax, rendmargin, "),
                       QStringLiteral("rendall, rstatus, rncadvised, rlastcontact, rnextcontact, "),
                       QStringLiteral("rlastadvice, rreqno, rbrcode, rncorder, rncadvno, rncadvmax, rncsep, "),
                       QStringLiteral("rreqsep, rdayadvised, rcdate, rcalmode, rcalcomment"),
                       QStringLiteral("from br_servpant(?, ?)")}
        .join(QLatin1Char('\n'));
}

// ---- The console's rows from the services of now ---------------------------

namespace {

// What a column of br_servpant holds.
enum CampoPant {
    kPService, kPServname, kPClient, kPZone, kPClientname, kPHini, kPHend, kPElap, kPFirstcontact, kPLh, kPMinpres,
    kPInimargin, kPInterval, kPDays, kPNight, kPMode, kPReqmax, kPEndmargin, kPEndall, kPStatus, kPNcadvised,
    kPLastcontact, kPNextcontact, kPLastadvice, kPReqno, kPBrcode, kPNcorder, kPNcadvno, kPNcadvmax, kPNcsep, kPReqsep,
    kPDayadvised, kPCdate, kPCalmode, kPCalcomment
};

// The procedure's output columns in their order, as the driver names and
// types them (names in capitals, as the engine gives unquoted names).
struct ColumnaPant {
    CampoPant campo;
    const char* nombre;
    QMetaType::Type tipo;
    bool soloMant;
};
// A column's number is its place among the rows its edition keeps: RINIMARGIN is column 11 in
// Oltamar and 9 in Brenvia, where the two `soloMant` rows before it drop out. Code that has a
// column number must therefore translate it through ColumnasPant::campos.
const ColumnaPant kColumnasPant[] = {
    {kPService, "RSERVICE", QMetaType::Int, false},
    {kPServname, "RSERVNAME", QMetaType::QString, false},
    {kPClient, "RCLIENT", QMetaType::Int, false},
    {kPZone, "RZONE", QMetaType::QString, false},
    {kPClientname, "RCLIENTNAME", QMetaType::QString, false},
    {kPHini, "RHINI", QMetaType::QTime, false},
    {kPHend, "RHEND", QMetaType::QTime, false},
    {kPElap, "RELAP", QMetaType::Double, false},
    {kPFirstcontact, "RFIRSTCONTACT", QMetaType::QDateTime, false},
    {kPLh, "RLH", QMetaType::QTime, true},
    {kPMinpres, "RMINPRES", QMetaType::Int, true},
    {kPInimargin, "RINIMARGIN", QMetaType::Int, false},
    {kPInterval, "RINTERVAL", QMetaType::Int, false},
    {kPDays, "RDAYS", QMetaType::Int, false},
    {kPNight, "RNIGHT", QMetaType::QString, false},
    {kPMode, "RMODE", QMetaType::Int, false},
    {kPReqmax, "RREQMAX", QMetaType::Int, false},
    {kPEndmargin, "RENDMARGIN", QMetaType::Int, false},
    {kPEndall, "RENDALL", QMetaType::QString, false},
    {kPStatus, "RSTATUS", QMetaType::Int, false},
    {kPNcadvised, "RNCADVISED", QMetaType::QString, false},
    {kPLastcontact, "RLASTCONTACT", QMetaType::QDateTime, false},
    {kPNextcontact, "RNEXTCONTACT", QMetaType::QDateTime, false},
    {kPLastadvice, "RLASTADVICE", QMetaType::QDateTime, false},
    {kPReqno, "RREQNO", QMetaType::Int, false},
    {kPBrcode, "RBRCODE", QMetaType::QString, false},
    {kPNcorder, "RNCORDER", QMetaType::QString, false},
    {kPNcadvno, "RNCADVNO", QMetaType::Int, false},
    {kPNcadvmax, "RNCADVMAX", QMetaType::Int, false},
    {kPNcsep, "RNCSEP", QMetaType::Int, false},
    {kPReqsep, "RREQSEP", QMetaType::Int, false},
    {kPDayadvised, "RDAYADVISED", QMetaType::QString, false},
    {kPCdate, "RCDATE", QMetaType::QDate, false},
    {kPCalmode, "RCALMODE", QMetaType::Int, false},
    {kPCalcomment, "RCALCOMMENT", QMetaType::QString, false},
};

// The columns of an edition: what each holds, and the record of their names
// and types. Made once.
struct ColumnasPant {
    // Runs parallel to `registro`: campos[c] says what the record's field c holds. Both are filled
    // in the same loop, which keeps them in step.
    std::vector<int> campos;
    QSqlRecord registro;
    explicit ColumnasPant(bool brenvia)
    {
        for (const ColumnaPant& c : kColumnasPant) {
            if (c.soloMant && brenvia)
                continue;
            campos.push_back(c.campo);
            registro.append(QSqlField(QString::fromLatin1(c.nombre), QMetaType(c.tipo)));
        }
    }
};
const ColumnasPant& ColumnasDe(bool brenvia)
{
    // Both sets are built at the first call, an initialization that C++ makes thread-safe, and
    // they last until the program ends, so references to them can be kept.
    static const ColumnasPant brenviaCols(true), mantCols(false);
    return brenvia ? brenviaCols : mantCols;
}

// Null values of each type, as the driver gives a null.
const QVariant kNuloEntero{QMetaType::fromType<int>()};
const QVariant kNuloDoble{QMetaType::fromType<double>()};
const QVariant kNuloTexto{QMetaType::fromType<QString>()};
const QVariant kNuloHora{QMetaType::fromType<QTime>()};
const QVariant kNuloFecha{QMetaType::fromType<QDate>()};
const QVariant kNuloFechaHora{QMetaType::fromType<QDateTime>()};

QVariant Entero(int v, bool nulo) { return nulo ? kNuloEntero : QVariant(v); }
// Only a null QString becomes a null value. An empty text that is not null stays a text, and the
// comparisons treat the two as different.
QVariant Texto(const QString& s) { return s.isNull() ? kNuloTexto : QVariant(s); }
QVariant Hora(const QTime& t) { return t.isNull() ? kNuloHora : QVariant(t); }
// Callers pass a null pointer when the service has no control row for its day, and the column then
// reads as null.
QVariant FechaHora(const QDateTime* f) { return f && !f->isNull() ? QVariant(*f) : kNuloFechaHora; }

// A CHAR(1) flag as the driver reads it on this connection (UTF-8: room for
// four bytes, padded with blanks). The two stored values share static texts.
QVariant Bandera(char c)
{
    static const QVariant t(QStringLiteral("T   ")), f(QStringLiteral("F   "));
    // Code 0 stands for a null flag. A letter other than T and F gets the same padding, so 'X'
    // gives "X   " and keeps the width of the two usual values.
    switch (c) {
    case 0: return kNuloTexto;
    case 'T': return t;
    case 'F': return f;
    default: return QString(QLatin1Char(c)) + QStringLiteral("   ");
    }
}
QVariant Bandera(const FilaControl* k, bool valor, quint32 bit)
{
    // `valor` counts only when there is a control row and the column's bit in `nulos` is clear.
    // EnteroControl follows the same rule for numbers.
    return !k || (k->nulos & bit) ? kNuloTexto : Bandera(valor ? 'T' : 'F');
}
QVariant EnteroControl(const FilaControl* k, int valor, quint32 bit) { return !k || (k->nulos & bit) ? kNuloEntero : QVariant(valor); }

}  // namespace

FilasServicios::Comparacion FilasServicios::Comparar(int columna, const QVariant& guardado)
{
    const QVariant v = Valor(columna);
    if (!MismoValor(guardado, v))
        return kOtro;
    // Equal texts held in separate copies get an answer of their own. Cargar then takes the new
    // value without counting the row as changed, so the kept row ends up sharing the source's text
    // instead of holding a second one.
    return Compartidos() && MismoTextoAparte(guardado, v) ? kMismoAparte : kMismo;
}

namespace {

// The typed comparisons of FilasServiciosAhora: a kept value (as the driver
// gives it) against the row's own, as MismoValor and MismoTextoAparte judge.
FilasServicios::Comparacion CompararEntero(const QVariant& g, int valor, bool nulo)
{
    if (g.metaType().id() != QMetaType::Int || g.isNull() != nulo)
        return FilasServicios::kOtro;
    // With both null there is no number to compare, and `valor` is ignored; callers may pass
    // anything for it, such as the 0 used when there is no control row.
    return nulo || *static_cast<const int*>(g.constData()) == valor ? FilasServicios::kMismo : FilasServicios::kOtro;
}
FilasServicios::Comparacion CompararTexto(const QVariant& g, const QString& valor)
{
    if (g.metaType().id() != QMetaType::QString || g.isNull() != valor.isNull())
        return FilasServicios::kOtro;
    if (valor.isNull())
        return FilasServicios::kMismo;
    const QString& kept = *static_cast<const QString*>(g.constData());
    // Two QString objects that share their data are equal without a look at the characters. This
    // quick way out applies to most rows once the kept values share their texts with the source.
    if (kept.isSharedWith(valor))
        return FilasServicios::kMismo;
    return kept == valor ? FilasServicios::kMismoAparte : FilasServicios::kOtro;
}
template <class T>
FilasServicios::Comparacion CompararValor(const QVariant& g, const T& valor)
{
    // Serves the types with both `isNull` and `==`, here QTime and QDate. The exact type is
    // required because the kept value is then read through a cast pointer.
    if (g.metaType() != QMetaType::fromType<T>() || g.isNull() != valor.isNull())
        return FilasServicios::kOtro;
    return valor.isNull() || *static_cast<const T*>(g.constData()) == valor ? FilasServicios::kMismo : FilasServicios::kOtro;
}
// A wall-clock date-time from the database: its date and time (an equality
// of two local date-times would convert both through the time zone).
FilasServicios::Comparacion CompararFechaHora(const QVariant& g, const QDateTime* valor)
{
    // A missing control row and a null column count alike, as they do in FechaHora. Both must
    // agree, or a null would be reported as changed at every load.
    const bool nulo = !valor || valor->isNull();
    if (g.metaType().id() != QMetaType::QDateTime || g.isNull() != nulo)
        return FilasServicios::kOtro;
    if (nulo)
        return FilasServicios::kMismo;
    const QDateTime& kept = *static_cast<const QDateTime*>(g.constData());
    return kept.timeSpec() == valor->timeSpec() && kept.date() == valor->date() && kept.time() == valor->time()
               ? FilasServicios::kMismo
               : FilasServicios::kOtro;
}

}  // namespace

FilasServiciosAhora::FilasServiciosAhora(const ServiciosAhora& ahora, bool brenvia, QHash<int, QString>* zonas)
    : ahora_(ahora), brenvia_(brenvia), zonas_(zonas), campos_(ColumnasDe(brenvia).campos)
{
}

QSqlRecord FilasServiciosAhora::Columnas() { return ColumnasDe(brenvia_).registro; }

bool FilasServiciosAhora::Siguiente()
{
    const std::vector<ServicioAhora>& servicios = ahora_.Servicios();
    // Leaving the position at the end makes further calls return false again. The row pointers go
    // to null there, so Valor and Comparar may be called only after a call that returned true.
    if (actual_ + 1 >= qsizetype(servicios.size())) {
        actual_ = qsizetype(servicios.size());
        servicio_ = nullptr;
        control_ = nullptr;
        return false;
    }
    servicio_ = &servicios[++actual_];
    // The control row shows only when it is of the service day (the
    // procedure joins on it); a row left from another day shows nothing.
    control_ = ahora_.Control(servicio_->def->servicio);
    if (control_ && (control_->cdate.isNull() || control_->cdate != servicio_->cdate))
        control_ = nullptr;
    return true;
}

namespace {

// A column's value for a service of now and the control row of its service
// day (none: null control columns), as the driver gives the procedure's.
QVariant ValorPant(int campo, const ServicioAhora& s, const FilaControl* k, bool brenvia, QHash<int, QString>* zonas)
{
    const DefinicionServicio& d = *s.def;
    // Goes by CampoPant and not by column number; callers translate first through the edition's
    // `campos`.
    switch (campo) {
    case kPService: return d.servicio;
    case kPServname: return Texto(d.servname);
    case kPClient: return Entero(d.cliente, d.nulos & kDefCliente);
    case kPZone:
        if (d.zona.isNull())
            return kNuloTexto;
        if (d.zona.metaType().id() == QMetaType::QString)
            return d.zona;
        if (brenvia || !zonas)
            return d.zona.toString();
        {
            // The engine's cast of an integer to text: its decimal digits.
            const int zona = d.zona.toInt();
            // The text of each zone number is made once and kept: the first row of zone 12 stores
            // "12", and later rows share that copy instead of allocating their own.
            auto it = zonas->constFind(zona);
            if (it == zonas->cend())
                it = zonas->insert(zona, QString::number(zona));
            return it.value();
        }
    case kPClientname: return Texto(d.clientname);
    case kPHini: return Hora(s.hini);
    case kPHend: return Hora(s.hend);
    case kPElap: return d.nulos & kDefElap ? kNuloDoble : QVariant(d.elap);
    case kPFirstcontact: return FechaHora(k ? &k->firstcontact : nullptr);
    case kPLh: return Hora(d.lh);
    case kPMinpres: return Entero(d.minpres, d.nulos & kDefMinpres);
    case kPInimargin: return Entero(d.inimargin, d.nulos & kDefInimargin);
    case kPInterval: return Entero(d.interval, d.nulos & kDefInterval);
    case kPDays: return Entero(d.days, d.nulos & kDefDays);
    case kPNight: return Bandera(d.cnight);
    case kPMode: return Entero(d.mode, d.nulos & kDefMode);
    case kPReqmax: return Entero(d.reqmax, d.nulos & kDefReqmax);
    case kPEndmargin: return Entero(d.endmargin, d.nulos & kDefEndmargin);
    case kPEndall: return Bandera(d.endall);
    // Without a control row the status is null and so is "rncadvised". The status functions read
    // this as state 0 not yet advised, so a service that has no control row for its day shows as
    // waiting.
    case kPStatus: return EnteroControl(k, k ? k->status : 0, kCtlStatus);
    case kPNcadvised: return Bandera(k, k && k->ncadvised, kCtlNcadvised);
    case kPLastcontact: return FechaHora(k ? &k->lastcontact : nullptr);
    case kPNextcontact: return FechaHora(k ? &k->nextcontact : nullptr);
    case kPLastadvice: return FechaHora(k ? &k->lastadvice : nullptr);
    case kPReqno: return EnteroControl(k, k ? k->reqno : 0, kCtlReqno);
    case kPBrcode: return Texto(d.brcode);
    case kPNcorder: return Bandera(d.ncorder);
    case kPNcadvno: return EnteroControl(k, k ? k->ncadvno : 0, kCtlNcadvno);
    case kPNcadvmax: return EnteroControl(k, k ? k->ncadvmax : 0, kCtlNcadvmax);
    case kPNcsep: return Entero(d.ncsep, d.nulos & kDefNcsep);
    case kPReqsep: return Entero(d.reqsep, d.nulos & kDefReqsep);
    case kPDayadvised: return Bandera(k, k && k->dayadvised, kCtlDayadvised);
    case kPCdate: return s.cdate.isNull() ? kNuloFecha : QVariant(s.cdate);
    // An empty optional means that the calendar has no entry for the day, shown as null and not as
    // mode 0. The status functions still read that null as 0, so `rdayadvised` decides whether the
    // day is excluded.
    case kPCalmode: return s.calmode ? QVariant(*s.calmode) : kNuloEntero;
    // Without a calendar entry of the day there is no comment either.
    case kPCalcomment: return s.calmode ? Texto(s.calcomment) : kNuloTexto;
    default: return {};
    }
}

// The control row a service of now shows: only one of its service day (the
// procedure joins on it); a row left from another day shows nothing.
const FilaControl* ControlDelDia(const ServiciosAhora& a, const ServicioAhora& s)
{
    // A control row without a date is refused as well. The pointer leads to a row this function
    // does not own, so CargarAhora copies the row before keeping it.
    const FilaControl* k = a.Control(s.def->servicio);
    return k && !k->cdate.isNull() && k->cdate == s.cdate ? k : nullptr;
}

// A wall-clock date-time compared by its date and time (an equality of two
// local date-times would convert both through the time zone).
bool MismaFechaHora(const QDateTime& a, const QDateTime& b)
{
    return a.isNull() == b.isNull() && (a.isNull() || (a.timeSpec() == b.timeSpec() && a.date() == b.date() && a.time() == b.time()));
}

// Shared data settles most cases without reading the texts. Otherwise null and empty count as
// different, the same distinction that Texto makes for the shown value.
bool MismoTexto(const QString& a, const QString& b) { return a.isSharedWith(b) || (a.isNull() == b.isNull() && a == b); }

// Two control rows the same in every column.
bool MismoControl(const FilaControl& a, const FilaControl& b)
{
    // Every column kept in FilaControl belongs in this comparison. One left out could change
    // alone, and CargarAhora would pass the row over and go on showing the old value.
    return a.servicio == b.servicio && a.cdate == b.cdate && a.status == b.status && a.reqno == b.reqno
           && a.ncadvno == b.ncadvno && a.ncadvmax == b.ncadvmax && a.ncadvised == b.ncadvised
           && a.dayadvised == b.dayadvised && a.endreportsent == b.endreportsent && a.nulos == b.nulos
           && MismoTexto(a.dayname, b.dayname) && MismaFechaHora(a.firstcontact, b.firstcontact)
           && MismaFechaHora(a.lastcontact, b.lastcontact) && MismaFechaHora(a.nextcontact, b.nextcontact)
           && MismaFechaHora(a.lastadvice, b.lastadvice);
}

// A row of now that comes back as it was: the same definition (the same
// kept row), day, hours and calendar entry, and the same control row.
bool MismaFilaAhora(const FilaServicioAhora& a, const ServicioAhora& s, const FilaControl* k)
{
    const ServicioAhora& v = a.servicio;
    // Definitions are compared by address. One that was read again at another address counts as
    // different even with equal contents; this costs only the comparison by columns in
    // CargarAhora, which then finds nothing to report.
    if (v.def != s.def || v.cdate != s.cdate || v.hini != s.hini || v.hend != s.hend || v.calmode != s.calmode
        || !MismoTexto(v.calcomment, s.calcomment))
        return false;
    if (a.control.has_value() != (k != nullptr))
        return false;
    return !k || MismoControl(*a.control, *k);
}

}  // namespace

QVariant FilasServiciosAhora::Valor(int columna) { return ValorPant(campos_[columna], *servicio_, control_, brenvia_, zonas_); }

FilasServicios::Comparacion FilasServiciosAhora::Comparar(int columna, const QVariant& g)
{
    const ServicioAhora& s = *servicio_;
    const DefinicionServicio& d = *s.def;
    const FilaControl* k = control_;
    const auto control = [&](int valor, quint32 bit) { return CompararEntero(g, valor, !k || (k->nulos & bit)); };
    // Each case must judge null and value exactly as ValorPant produces them. A mismatch would
    // either mark the row at every load or leave an old value on screen. The typed cases only
    // avoid making a QVariant; the columns left to the default take that longer way through the
    // base class.
    switch (campos_[columna]) {
    case kPService: return CompararEntero(g, d.servicio, false);
    case kPServname: return CompararTexto(g, d.servname);
    case kPClient: return CompararEntero(g, d.cliente, d.nulos & kDefCliente);
    case kPClientname: return CompararTexto(g, d.clientname);
    case kPHini: return CompararValor(g, s.hini);
    case kPHend: return CompararValor(g, s.hend);
    case kPFirstcontact: return CompararFechaHora(g, k ? &k->firstcontact : nullptr);
    case kPLh: return CompararValor(g, d.lh);
    case kPMinpres: return CompararEntero(g, d.minpres, d.nulos & kDefMinpres);
    case kPInimargin: return CompararEntero(g, d.inimargin, d.nulos & kDefInimargin);
    case kPInterval: return CompararEntero(g, d.interval, d.nulos & kDefInterval);
    case kPDays: return CompararEntero(g, d.days, d.nulos & kDefDays);
    case kPMode: return CompararEntero(g, d.mode, d.nulos & kDefMode);
    case kPReqmax: return CompararEntero(g, d.reqmax, d.nulos & kDefReqmax);
    case kPEndmargin: return CompararEntero(g, d.endmargin, d.nulos & kDefEndmargin);
    case kPStatus: return control(k ? k->status : 0, kCtlStatus);
    case kPLastcontact: return CompararFechaHora(g, k ? &k->lastcontact : nullptr);
    case kPNextcontact: return CompararFechaHora(g, k ? &k->nextcontact : nullptr);
    case kPLastadvice: return CompararFechaHora(g, k ? &k->lastadvice : nullptr);
    case kPReqno: return control(k ? k->reqno : 0, kCtlReqno);
    case kPBrcode: return CompararTexto(g, d.brcode);
    case kPNcadvno: return control(k ? k->ncadvno : 0, kCtlNcadvno);
    case kPNcadvmax: return control(k ? k->ncadvmax : 0, kCtlNcadvmax);
    case kPNcsep: return CompararEntero(g, d.ncsep, d.nulos & kDefNcsep);
    case kPReqsep: return CompararEntero(g, d.reqsep, d.nulos & kDefReqsep);
    case kPCdate: return CompararValor(g, s.cdate);
    case kPCalmode: return CompararEntero(g, s.calmode.value_or(0), !s.calmode);
    default: return FilasServicios::Comparar(columna, g);   // flags, zone, elap, comment
    }
}

QVariant csValor(const QSqlRecord& r, const QString& campo)
{
    // A missing column gives an invalid value instead of an error. csNulo counts that as null, so
    // csEntero returns 0 for it.
    const int i = r.indexOf(campo);
    return i < 0 ? QVariant() : r.value(i);
}

bool csNulo(const QSqlRecord& r, const QString& campo)
{
    const int i = r.indexOf(campo);
    return i < 0 || r.isNull(i) || !r.value(i).isValid();
}

int csEntero(const QSqlRecord& r, const QString& campo) { return csNulo(r, campo) ? 0 : csValor(r, campo).toInt(); }

bool csBool(const QSqlRecord& r, const QString& campo) { return BooleanoBD(csValor(r, campo)); }

QString csTexto(const QSqlRecord& r, const QString& campo) { return TextoBD(csValor(r, campo)); }

QString TextoCampoServicio(const QSqlRecord& fila, const QString& campo, bool brenvia)
{
    const EtiquetaCampo* e = Etiqueta(campo, brenvia);
    // The result is empty when the edition has no label for the column, when the row lacks it and
    // when its value is null, so a caller can simply leave out empty parts.
    if (!e || csNulo(fila, campo))
        return {};
    return TextoEtiqueta(e, csValor(fila, campo));
}

EstadoServicio CalcularCamposSeg(const QSqlRecord& fila)
{
    return ConVista(fila, [](const VistaFila& v) { return CamposSeg(v); });
}

EstadoServicio CalcularCamposMant(const QSqlRecord& fila)
{
    return ConVista(fila, [](const VistaFila& v) { return CamposMant(v); });
}

bool FilaEnAlerta(const QSqlRecord& fila, bool brenvia)
{
    return ConVista(fila, [brenvia](const VistaFila& v) { return AlertaFila(v, brenvia); });
}

RecuentoServicios TextoRecuentoServicios(int servicios, int alertas)
{
    if (servicios == 0)
        return {QStringLiteral("No hay servicios activos"), QColor(Qt::black)};
    QString t = QString::number(servicios) + QLatin1Char(' ') + QStringLiteral("servicios");
    if (alertas > 0)
        return {t + QStringLiteral(". ") + QString::number(alertas) + QLatin1Char(' ') + QStringLiteral("en alerta"), QColor(255, 0, 0)};
    return {t + QStringLiteral(". ") + QStringLiteral("Todos Ok"), QColor(0, 128, 0)};
}

QStringList CamposOrdenServicios(int indice)
{
    // The first column of each list decides and the next ones only break ties. TProxyServicios
    // skips a column that the edition lacks, so list 1 orders by "rhini" where there is no "rlh".
    static const QStringList ordenes[] = {
        {QStringLiteral("rhini"), QStringLiteral("rservname")},
        {QStringLiteral("rlh"), QStringLiteral("rhini")},
        {QStringLiteral("rdayadvised"), QStringLiteral("rcalmode"), QStringLiteral("rstatus"), QStringLiteral("rhini")},
        {QStringLiteral("rservname"), QStringLiteral("rhini")},
        {QStringLiteral("rclientname"), QStringLiteral("rhini")},
        {QStringLiteral("rzone"), QStringLiteral("rhini")},
        {QStringLiteral("rbrcode"), QStringLiteral("rclientname"), QStringLiteral("rhini")},
    };
    // The table holds the lists 0 to 6; any other index, negative ones included, gets list 0.
    return indice >= 1 && indice <= 6 ? ordenes[indice] : ordenes[0];
}

QString TextoOrdenServicios(int indice) { return CamposOrdenServicios(indice).join(QStringLiteral(", ")); }

int csComparar(const QVariant& a, const QVariant& b)
{
    const bool na = EsNulo(a);
    const bool nb = EsNulo(b);
    // Nulls come before all values and are equal to each other, so the proxy puts rows without a
    // value first in its ascending order.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    const int tipo = a.metaType().id();
    // The casts below depend on both values having this same type. A type that the switch does not
    // list leaves it and is compared by conversion further down.
    if (tipo == b.metaType().id()) {
        // Values of one column: compared in place, without a copy.
        const void* pa = a.constData();
        const void* pb = b.constData();
        switch (tipo) {
        case QMetaType::QString: {
            // Padding blanks do not count, so "A  " and "A" are equal. The result is brought to
            // -1, 0 or 1, like that of Signo.
            const int c = SinBlancos(*static_cast<const QString*>(pa)).compare(SinBlancos(*static_cast<const QString*>(pb)));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case QMetaType::Int: return Signo(*static_cast<const int*>(pa), *static_cast<const int*>(pb));
        case QMetaType::LongLong: return Signo(*static_cast<const qlonglong*>(pa), *static_cast<const qlonglong*>(pb));
        case QMetaType::Double: return Signo(*static_cast<const double*>(pa), *static_cast<const double*>(pb));
        case QMetaType::QTime: return Signo(*static_cast<const QTime*>(pa), *static_cast<const QTime*>(pb));
        case QMetaType::QDate: return Signo(*static_cast<const QDate*>(pa), *static_cast<const QDate*>(pb));
        case QMetaType::QDateTime: return Signo(*static_cast<const QDateTime*>(pa), *static_cast<const QDateTime*>(pb));
        default: break;
        }
    }
    // Reached with two different types or with one not listed above; `b` is then converted to the
    // type of `a`, if that is a text, a date or a time.
    switch (tipo) {
    case QMetaType::QString: {
        const int c = TextoBD(a).compare(TextoBD(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case QMetaType::QTime: return Signo(a.toTime(), b.toTime());
    case QMetaType::QDate: return Signo(a.toDate(), b.toDate());
    case QMetaType::QDateTime: return Signo(a.toDateTime(), b.toDateTime());
    default: break;
    }
    bool oka = false, okb = false;
    const double da = a.toDouble(&oka);
    const double db = b.toDouble(&okb);
    // Numbers of different types meet here: an integer 5 and a double 5.0 compare equal. If either
    // value is no number, their texts decide.
    if (oka && okb)
        return Signo(da, db);
    const int c = a.toString().compare(b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool csIguales(const QVariant& a, const QVariant& b)
{
    // One text is enough to compare both as texts, so a filter value does not need the exact type
    // of the column. Without texts csComparar decides, for which two nulls are equal.
    if (a.metaType().id() == QMetaType::QString || b.metaType().id() == QMetaType::QString)
        return TextoBD(a) == TextoBD(b);
    return csComparar(a, b) == 0;
}

// ---- Model -----------------------------------------------------------------

TModeloServicios::TModeloServicios(QObject* padre) : QAbstractTableModel(padre) {}
TModeloServicios::~TModeloServicios() = default;

// A valid parent asks for the children of a cell, and a flat table has none. The same holds for
// the columns, of which 0 shows the icon and 1 the text.
int TModeloServicios::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : Filas(); }
int TModeloServicios::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : 2; }

QVariant TModeloServicios::data(const QModelIndex& i, int rol) const
{
    if (!i.isValid() || i.row() >= Filas())
        return {};
    // The icon was stored at load time, while the status text is worked out at each request. Only
    // the rows on screen therefore pay for their text.
    const int icono = iconos_[i.row()];
    switch (rol) {
    case Qt::DisplayRole: return i.column() == 1 ? QVariant(Estado(i.row()).texto) : QVariant();
    case Qt::ToolTipRole: return Estado(i.row()).texto;   // the whole text where the column cuts it
    // The picture comes from the `imagen_` function; without one, or with a negative icon number,
    // the cell stays without a picture.
    case Qt::DecorationRole: return i.column() == 0 && icono >= 0 && imagen_ ? QVariant(imagen_(icono)) : QVariant();
    case RolIcono: return icono;
    default: return {};
    }
}

bool TModeloServicios::Cargar(QSqlQuery& consulta, bool brenvia)
{
    FilasConsulta filas(consulta);
    return Cargar(filas, brenvia);
}

bool TModeloServicios::Recargar(QSqlDatabase db, int imin, int emin, bool brenvia)
{
    // The model's own services live on from one reload to the next and are made again only when
    // the edition changes or CargarLeidos or Vaciar dropped them. The zone texts start again with
    // them.
    if (!ahora_ || ahoraBrenvia_ != brenvia) {
        ahora_.emplace(!brenvia);
        ahoraBrenvia_ = brenvia;
        zonas_.clear();
    }
    ahora_->Leer(db, imin, emin);
    return CargarAhora(*ahora_, brenvia);
}

bool TModeloServicios::CargarLeidos(const ServiciosAhora& leidos, bool brenvia)
{
    // What a load of the model's own kept services left is of no use now.
    if (ahora_ || ahoraBrenvia_ != brenvia)
        zonas_.clear();
    // The rows on screen do not depend on this object: they are copies, and the definitions they
    // point to are held through `definiciones_`. CargarAhora can therefore still compare them with
    // the new ones.
    ahora_.reset();
    ahoraBrenvia_ = brenvia;
    return CargarAhora(leidos, brenvia);
}

bool TModeloServicios::Cargar(FilasServicios& fuente, bool brenvia)
{
    const QSqlRecord columnas = fuente.Columnas();
    const int n = columnas.count();
    // Rows kept by CargarAhora are not in `valores_`, so after such a load nothing here can be
    // compared and the columns count as different. Otherwise the number of columns and each name
    // in its place must agree.
    bool mismasColumnas = !deAhora_ && n == columnas_.count();
    for (int c = 0; mismasColumnas && c < n; ++c)
        mismasColumnas = columnas.fieldName(c) == columnas_.fieldName(c);
    // With other columns nothing kept can be compared with the new rows.
    const int antes = mismasColumnas ? Filas() : 0;
    if (!mismasColumnas)
        valores_.clear();
    if (antes == 0) {
        // About as many rows as the last load: the array grows in one step.
        const qsizetype previstas = filasPrevistas_ + filasPrevistas_ / 8 + 16;
        // After a load of 100 rows, room for 100 + 12 + 16 = 128 is reserved. The margin lets a
        // few more services come in without moving the array.
        if (valores_.capacity() < previstas * n)
            valores_.reserve(previstas * n);
    }
    // Each value is read into the place the same row's value had: a row that
    // comes back as it was (most of them, at rest) keeps its status, and the
    // memory is reused instead of taken and freed at every reload.
    quint64 cambiadas = 0;
    filasCambiadas_.clear();
    qsizetype k = 0;
    int filas = 0;
    // The kept values are walked through one pointer (the array is not
    // shared, so it is not copied).
    QVariant* guardados = antes > 0 ? valores_.data() : nullptr;
    while (fuente.Siguiente()) {
        bool cambiada = false;
        // Rows are matched by position and not by service. One inserted in the middle shifts the
        // rest, which shows as a change in "rservice" and leads to a reset below. `k` stands at
        // filas * n whenever a row begins.
        if (filas < antes) {
            for (int c = 0; c < n; ++c, ++k) {
                switch (fuente.Comparar(c, guardados[k])) {
                case FilasServicios::kMismo: break;
                case FilasServicios::kOtro:
                    // Marks the column for the proxy and the row for a new status, then falls
                    // through, since a changed value has to be stored as well.
                    cambiadas |= BitColumna(c);
                    cambiada = true;
                    [[fallthrough]];
                case FilasServicios::kMismoAparte: guardados[k] = fuente.Valor(c); break;
                }
            }
        } else {
            // Growing may move the array, which would leave `guardados` pointing at the old place.
            // That pointer is not used any more here, because all the rows below `antes` have been
            // passed.
            valores_.resize(k + n);
            QVariant* nuevos = valores_.data() + k;
            for (int c = 0; c < n; ++c)
                nuevos[c] = fuente.Valor(c);
            k += n;
            cambiada = true;
        }
        if (cambiada)
            filasCambiadas_.append(filas);
        ++filas;
    }
    // A change inside the same rows is reported with dataChanged. A different number of rows,
    // other columns or another service at a position needs a reset, since views refer to rows by
    // position. With 40 rows before and after and only "rstatus" changed, there is none.
    const bool reinicio = !mismasColumnas || filas != antes || (colServicio_ >= 0 && (cambiadas & BitColumna(colServicio_)));
    if (reinicio)
        beginResetModel();
    if (!mismasColumnas) {
        columnas_ = columnas;
        colServicio_ = columnas_.indexOf(QStringLiteral("rservice"));
        // The new number makes TProxyServicios::Posiciones look its columns up again; without it
        // the proxy would go on using positions of the old set.
        ++estructura_;
        iconos_.clear();
        alertas_.clear();
        // The rows of now are kept no more.
        deAhora_ = false;
        filasAhora_ = {};
        definiciones_.reset();
    }
    brenvia_ = brenvia;
    // Room left over from a larger load is given back (room the array grew
    // into and never wrote takes no memory).
    if (k < valores_.size()) {
        valores_.resize(k);
        // Memory goes back only when the spare room is large: with 100 rows left, when the array
        // has room for more than 100 + 25 + 64 = 189 rows. A count that varies a little thus does
        // not cause an allocation at each load.
        if (valores_.capacity() > valores_.size() + valores_.size() / 4 + 64 * n)
            valores_.squeeze();
    }
    filasPrevistas_ = filas;
    iconos_.resize(filas);
    alertas_.resize(filas);
    const PosicionesServicio pos(columnas_);
    // Rows that did not change keep their icon and alert mark, since both follow from the row's
    // values alone. After a change of columns every row is in the list, because `antes` was 0, so
    // the cleared arrays are filled completely.
    for (int f : std::as_const(filasCambiadas_)) {
        const VistaFila fila{valores_.constData() + qsizetype(f) * n, pos};
        iconos_[f] = qint8((brenvia ? CamposSeg(fila) : CamposMant(fila)).icono);
        alertas_[f] = AlertaFila(fila, brenvia);
    }
    return TerminarCarga(reinicio, cambiadas);
}

// The end of either load: the alert count, and the views told what changed.
bool TModeloServicios::TerminarCarga(bool reinicio, quint64 cambiadas)
{
    // Both loads must have filled `alertas_` before they call this. The count also has to be ready
    // before the signals go out, as whoever receives them may ask for it at once.
    totalAlertas_ = int(std::count(alertas_.cbegin(), alertas_.cend(), true));
    if (reinicio) {
        // After a reset every column counts as changed.
        cambiadas_ = ~quint64(0);
        endResetModel();
    } else {
        cambiadas_ = cambiadas;
        // The list is ascending, as rows are appended in load order, so its ends give the range.
        // With rows 3 and 17 changed, one signal covers 3 to 17 and repaints the unchanged ones
        // between them too.
        if (!filasCambiadas_.isEmpty())
            emit dataChanged(index(filasCambiadas_.first(), 0), index(filasCambiadas_.last(), 1));
    }
    if (filasCambiadas_.capacity() > 4 * filasCambiadas_.size() + 1024)
        filasCambiadas_.squeeze();
    return reinicio;
}

bool TModeloServicios::CargarAhora(const ServiciosAhora& a, bool brenvia)
{
    const ColumnasPant& cols = ColumnasDe(brenvia);
    const int n = int(cols.campos.size());
    // The edition is compared directly, because it decides which columns ValorPant is asked for
    // and whether CamposSeg or CamposMant judges the row.
    const bool mismasColumnas = deAhora_ && brenvia == brenvia_ && n == columnas_.count();
    const int antes = mismasColumnas ? Filas() : 0;
    if (!mismasColumnas)
        filasAhora_.clear();
    const std::vector<ServicioAhora>& lista = a.Servicios();
    if (filasAhora_.capacity() < lista.size())
        filasAhora_.reserve(lista.size() + lista.size() / 8 + 16);
    // A row that comes back as it was (at rest, all of them: the same kept
    // definition and the same control row) is passed over without making a
    // value; another one is compared column by column with what the row
    // showed, while the definitions it pointed into still live.
    quint64 cambiadas = 0;
    filasCambiadas_.clear();
    int filas = 0;
    for (const ServicioAhora& s : lista) {
        const FilaControl* k = ControlDelDia(a, s);
        if (filas < antes) {
            FilaServicioAhora& vieja = filasAhora_[size_t(filas)];
            if (!MismaFilaAhora(vieja, s, k)) {
                const FilaControl* kv = vieja.control ? &*vieja.control : nullptr;
                quint64 bits = 0;
                // Old and new row are both turned into shown values and compared column by column.
                // The old one still needs its definition here, so `definiciones_` must not be
                // replaced before this loop is over.
                for (int c = 0; c < n; ++c)
                    if (!MismoValor(ValorPant(cols.campos[c], vieja.servicio, kv, brenvia, &zonas_),
                                    ValorPant(cols.campos[c], s, k, brenvia, &zonas_)))
                        bits |= BitColumna(c);
                // Stored even when no shown column differs: the definition may be a new object
                // with equal contents, and the old one may go when `definiciones_` is replaced. A
                // control column that is not shown, such as `dayname`, can differ too.
                vieja.servicio = s;
                vieja.control = k ? std::optional<FilaControl>(*k) : std::nullopt;
                // Without a visible difference the row stays out of the list, so it keeps its icon
                // and the views are not told about it.
                if (bits) {
                    cambiadas |= bits;
                    filasCambiadas_.append(filas);
                }
            }
        } else {
            filasAhora_.push_back({s, k ? std::optional<FilaControl>(*k) : std::nullopt});
            filasCambiadas_.append(filas);
        }
        ++filas;
    }
    // The same rule as in Cargar: any change that could make a position mean another service or
    // another column resets the model.
    const bool reinicio = !mismasColumnas || filas != antes || (colServicio_ >= 0 && (cambiadas & BitColumna(colServicio_)));
    if (reinicio)
        beginResetModel();
    if (!mismasColumnas) {
        columnas_ = cols.registro;
        colServicio_ = columnas_.indexOf(QStringLiteral("rservice"));
        ++estructura_;
        iconos_.clear();
        alertas_.clear();
        // A query's values are kept no more.
        valores_ = {};
        // From here on Valor, Estado and Servicio read `filasAhora_` instead of `valores_`; Cargar
        // sets it back when it takes over.
        deAhora_ = true;
    }
    brenvia_ = brenvia;
    // Drops the rows beyond the new count. The loop above only overwrites and appends, so a
    // shorter list would leave old services at the end.
    filasAhora_.resize(size_t(filas));
    if (filasAhora_.capacity() > filasAhora_.size() + filasAhora_.size() / 4 + 64)
        filasAhora_.shrink_to_fit();
    // The rows point into these definitions from now on.
    definiciones_ = a.Definiciones();
    filasPrevistas_ = filas;
    iconos_.resize(filas);
    alertas_.resize(filas);
    const PosicionesServicio pos(columnas_);
    // One buffer for a single row, filled again for each changed one. The values serve only to
    // work out icon and alert mark and are not kept, unlike in Cargar.
    std::vector<QVariant> valores(static_cast<size_t>(n));
    for (int f : std::as_const(filasCambiadas_)) {
        const FilaServicioAhora& fila = filasAhora_[size_t(f)];
        const FilaControl* k = fila.control ? &*fila.control : nullptr;
        for (int c = 0; c < n; ++c)
            valores[size_t(c)] = ValorPant(cols.campos[c], fila.servicio, k, brenvia, &zonas_);
        const VistaFila vista{valores.data(), pos};
        iconos_[f] = qint8((brenvia ? CamposSeg(vista) : CamposMant(vista)).icono);
        alertas_[f] = AlertaFila(vista, brenvia);
    }
    return TerminarCarga(reinicio, cambiadas);
}

void TModeloServicios::Vaciar()
{
    beginResetModel();
    columnas_ = {};
    // The memory goes too (the next load reserves what it needs at once).
    valores_ = {};
    filasAhora_ = {};
    definiciones_.reset();
    deAhora_ = false;
    iconos_ = {};
    alertas_ = {};
    filasCambiadas_ = {};
    ahora_.reset();
    zonas_ = {};
    colServicio_ = -1;
    totalAlertas_ = 0;
    cambiadas_ = ~quint64(0);
    // Counts as a new structure, so the proxy drops the positions it found for the old columns.
    // `filasPrevistas_` is left as it is, and Cargar uses it to reserve room at the next load.
    ++estructura_;
    endResetModel();
}

QVariant TModeloServicios::Valor(int fila, int columna) const
{
    // No bounds are checked here, so callers must pass an existing row and column. Values lie row
    // after row: with 35 columns, row 2 and column 5 is element 2 * 35 + 5 = 75. For rows of now
    // the value is made anew at each call.
    if (!deAhora_)
        return valores_[qsizetype(fila) * columnas_.count() + columna];
    const FilaServicioAhora& f = filasAhora_[size_t(fila)];
    return ValorPant(ColumnasDe(brenvia_).campos[size_t(columna)], f.servicio, f.control ? &*f.control : nullptr, brenvia_,
                     &zonas_);
}

EstadoServicio TModeloServicios::Estado(int i) const
{
    if (i < 0 || i >= Filas())
        return {};
    const PosicionesServicio pos(columnas_);
    const int n = columnas_.count();
    if (!deAhora_) {
        const VistaFila fila{valores_.constData() + qsizetype(i) * n, pos};
        // The same functions as at load time run on the same values, so the text agrees with the
        // icon kept in `iconos_`.
        return brenvia_ ? CamposSeg(fila) : CamposMant(fila);
    }
    std::vector<QVariant> valores(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
        valores[size_t(c)] = Valor(i, c);
    const VistaFila fila{valores.data(), pos};
    return brenvia_ ? CamposSeg(fila) : CamposMant(fila);
}

QSqlRecord TModeloServicios::Fila(int i) const
{
    QSqlRecord r = columnas_;
    // A row that does not exist gives the columns without values, so a caller can still look
    // fields up by name and finds them null.
    if (i < 0 || i >= Filas())
        return r;
    for (int c = 0; c < columnas_.count(); ++c)
        r.setValue(c, Valor(i, c));
    return r;
}

int TModeloServicios::Servicio(int fila) const
{
    // 0 means no service: no "rservice" column, a row out of range or, further down, a null value.
    if (colServicio_ < 0 || fila < 0 || fila >= Filas())
        return 0;
    if (deAhora_)
        return filasAhora_[size_t(fila)].servicio.def->servicio;
    const QVariant v = Valor(fila, colServicio_);
    return v.isNull() ? 0 : v.toInt();
}

bool TModeloServicios::TieneCampo(const QString& campo) const { return columnas_.indexOf(campo) >= 0; }

// ---- Proxy -----------------------------------------------------------------

void TProxyServicios::EstablecerFiltro(const FiltroServicios& f)
{
    filtro_ = f;
    // No structure has this number as far as the proxy is concerned: it forces Posiciones to
    // search again. It must be set before the filter is invalidated, since that already calls
    // filterAcceptsRow.
    estructura_ = -1;
    invalidateFilter();
}

void TProxyServicios::EstablecerOrden(const QStringList& campos)
{
    orden_ = campos;
    estructura_ = -1;
    invalidate();
    // Column 0 only switches sorting on: lessThan ignores the column asked for and goes by the
    // list in `orden_`.
    sort(0, Qt::AscendingOrder);
}

void TProxyServicios::Posiciones() const
{
    const auto* m = static_cast<const TModeloServicios*>(sourceModel());
    // Called for every comparison and every filtered row, so the usual case ends here. The source
    // must be a TModeloServicios, as the cast does not check it.
    if (m == modelo_ && m->Estructura() == estructura_)
        return;
    posOrden_.clear();
    for (const QString& campo : orden_)
        posOrden_ << m->Columna(campo);
    // Becomes -1 both without a filter and when the model lacks the filter's column;
    // filterAcceptsRow tells the two apart by asking `activo` first.
    posFiltro_ = filtro_.activo() ? m->Columna(filtro_.campo) : -1;
    modelo_ = m;
    estructura_ = m->Estructura();
}

bool TProxyServicios::Afectado(quint64 cambiadas) const
{
    // With another kind of source nothing is known about its columns, so the answer is the
    // cautious one: order and filter again.
    if (!qobject_cast<const TModeloServicios*>(sourceModel()))
        return true;
    Posiciones();
    quint64 mascara = 0;
    for (int c : std::as_const(posOrden_))
        if (c >= 0)
            mascara |= BitColumna(c);
    if (filtro_.activo() && posFiltro_ >= 0)
        mascara |= BitColumna(posFiltro_);
    // Ordered by "rhini" and "rservname" in Brenvia, columns 5 and 1, the mask is 32 + 2 = 34. A
    // load that changed only "rstatus", column 17, has no bit in common, and the order can stay.
    return (cambiadas & mascara) != 0;
}

bool TProxyServicios::filterAcceptsRow(int fila, const QModelIndex&) const
{
    if (!filtro_.activo())
        return true;
    const auto* m = static_cast<const TModeloServicios*>(sourceModel());
    Posiciones();
    // An active filter on a column that the model lacks lets no row through, instead of being
    // ignored.
    if (posFiltro_ < 0)
        return false;
    const QVariant v = m->Valor(fila, posFiltro_);
    const bool nulo = EsNulo(v);
    // A null filter value selects the rows where the column is null. With any other value those
    // rows are left out before the comparison.
    if (EsNulo(filtro_.valor))
        return nulo;
    return !nulo && csIguales(v, filtro_.valor);
}

bool TProxyServicios::lessThan(const QModelIndex& a, const QModelIndex& b) const
{
    const auto* m = static_cast<const TModeloServicios*>(sourceModel());
    Posiciones();
    for (int col : std::as_const(posOrden_)) {
        if (col < 0)
            continue;
        const int c = csComparar(m->Valor(a.row(), col), m->Valor(b.row(), col));
        if (c != 0)
            return c < 0;
    }
    // Rows equal in all the columns keep the model's order. They thus have a fixed place and do
    // not swap when the proxy sorts again.
    return a.row() < b.row();
}

// ---- Reload ----------------------------------------------------------------

namespace {
RecargaServicios msTerminarRecarga(bool reinicio, TModeloServicios& modelo, TProxyServicios& proxy);
}

RecargaServicios RecargarServiciosPant(QSqlDatabase db, TModeloServicios& modelo, TProxyServicios& proxy, bool brenvia)
{
    // The two contact margins are taken from the settings at each reload, so a changed setting
    // takes effect at the next one.
    const bool reinicio = modelo.Recargar(db, ajustes_central.margen_contacto_ini, ajustes_central.margen_contacto_fin, brenvia);
    return msTerminarRecarga(reinicio, modelo, proxy);
}

RecargaServicios RecargarServiciosPant(const ServiciosAhora& leidos, TModeloServicios& modelo, TProxyServicios& proxy,
                                       bool brenvia)
{
    return msTerminarRecarga(modelo.CargarLeidos(leidos, brenvia), modelo, proxy);
}

namespace {
RecargaServicios msTerminarRecarga(bool reinicio, TModeloServicios& modelo, TProxyServicios& proxy)
{
    RecargaServicios r;
    {
        // A reset drops the proxy's order; it sorts again when next asked.
        if (reinicio)
            r.movidas = true;
        else if (proxy.Afectado(modelo.ColumnasCambiadas())) {
            // Needed only when a column used for order or filter changed. For other changes the
            // dataChanged signal is enough to repaint, and `movidas` tells the caller that the
            // rows kept their places.
            proxy.invalidate();
            r.movidas = true;
        } else
            r.movidas = false;
    }
    // Only for a proxy that is not sorted by column 0 yet; afterwards it keeps the order by
    // itself. This comes before the rows are counted and mapped below.
    if (proxy.sortColumn() != 0)
        proxy.sort(0, Qt::AscendingOrder);
    // The count runs on the rows as shown, so a filter narrows it.
    r.filas = proxy.rowCount();
    // Without a filter the model's total holds for the shown rows as well. With one, each visible
    // row is mapped back to its row in the model, because the alert marks are kept by model
    // position.
    if (!proxy.Filtro().activo())
        r.alertas = modelo.Alertas();
    else
        for (int i = 0; i < r.filas; ++i)
            if (modelo.EnAlerta(proxy.mapToSource(proxy.index(i, 0)).row()))
                ++r.alertas;
    return r;
}
}  // namespace

}  // namespace central
