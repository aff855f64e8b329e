/*
 * Creates, edits, shows and deletes a client's services, kept as rows of br_services with phones,
 * points, calendar days and workers in side tables. A service held on several weekdays is one row
 * per weekday, tied together by daysgroup, with the mask of its weekdays repeated in each row's
 * days. The window operations fill the wizard from a stored row, turn its controls back into a
 * DefinicionServicio and pass that to EscritorDefinicion, which writes every weekday in one
 * transaction. An edit that carries what was read at its start is merged with the rows as they are
 * now, and conflicts are put to the operator between transactions. Notices about single entries
 * are collected during the write and shown once it is committed.
 */
#include "korgestor/shell/servicios_gestor.h"

#include "korgestor/services/form_servicio_br.h"
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <exception>

namespace gestor {

namespace {

QString TrServicios(const char* texto)
{
    return TextoTraducido(QString::fromUtf8(texto));
}

// A database failure carries its own text. The what() of any other exception is a byte string,
// read here in the system's local encoding.
QString MotivoServicios(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

QString FlagServicios(bool b)
{
    return b ? QStringLiteral("T") : QStringLiteral("F");
}

// An invalid time becomes a NULL that still has the type QTime, so it can be bound to a time
// column and IgualServicios counts it as empty.
QVariant HoraServicios(const QTime& t)
{
    return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QTime));
}

QString FechaVisibleServicios(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The first "%s" of the text gets `a`, the next one after it `b`; a "%s"
// inside `a` stays as it is.
QString Reemplazar2Servicios(QString plantilla, const QString& a, const QString& b)
{
    const int i = plantilla.indexOf(QStringLiteral("%s"));
    if (i >= 0)
        plantilla.replace(i, 2, a);
    // The second search starts after the inserted text, so a "%s" inside `a` is not taken for the
    // second mark. With the untranslated "Error al grabar dia %s\rMotivo: %s" and a = "3", the
    // first mark is at 20 and the search goes on from 21. Without a first mark there is no second
    // one either, and `b` is left out.
    const int j = plantilla.indexOf(QStringLiteral("%s"), i >= 0 ? i + a.size() : 0);
    if (j >= 0)
        plantilla.replace(j, 2, b);
    return plantilla;
}

// "Error al grabar dia %s\rMotivo: %s" with the weekday and the database's reason.
QString ErrorGrabarDiaServicios(int dia, const QString& motivo)
{
    return Reemplazar2Servicios(TrServicios("Error al grabar dia %s\rMotivo: %s"), QString::number(dia), motivo);
}

// A failure before a weekday's row is posted: the whole definition is undone.
struct FalloPrevioServicios {
    // Neither this type nor FalloDiaServicios derives from std::exception, so a handler for
    // std::exception lets them pass. They travel out of the transaction's block to their own
    // handlers in escribir and escribirFusion.
    QString motivo;
};

// A weekday's row that could not be written: the whole definition is undone
// with it (every day is saved or none), and the day is told.
struct FalloDiaServicios {
    int dia = 0;
    QString motivo;
};

// A row another desk holds, or the link lost, fails the whole save at
// whatever step meets it: its transaction goes back whole, and the operator
// is told once, after it has ended, so that the same save can simply be done
// again. To be called from a handler: the failure goes on as it came.
void RelanzarSiGeneralServicios(const std::exception& e)
{
    // The bare throw sends on the exception being handled with its real type. Outside a handler it
    // would end the program, so each catch block that wants to turn a failure into a notice calls
    // this first.
    if (EsConflictoBloqueo(e) || EsConexionPerdida(e))
        throw;
}

// A failure of one entry (a phone, a point, a calendar day, a worker) that
// leaves the entry out: told once the save's transaction has ended, never
// with a box open while it holds its rows.
struct AvisoServicio {
    QString texto;
    bool alerta = false;         // through AlertaProgramacion, else an error box
    std::exception_ptr error;    // the database's failure the alert tells
};

using ColumnasServicio = QList<QPair<QString, QVariant>>;

// Whether two values of one column are the same, whether they were read from
// the database or are about to be written: NULL and empty text are the same,
// numbers compare as numbers, text without the padding of CHAR columns.
bool IgualServicios(const QVariant& a, const QVariant& b)
{
    // Invalid, NULL and blank text are one thing here. A number 0 is not empty, so 0 against NULL
    // counts as a difference.
    const auto vacio = [](const QVariant& v) {
        return !v.isValid() || v.isNull()
               || ((v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) && v.toString().trimmed().isEmpty());
    };
    if (vacio(a) || vacio(b))
        return vacio(a) && vacio(b);
    // One side being a time is enough: the other is converted, so a value that the driver returns
    // with another type is still compared as a time. Dates below follow the same rule.
    if (a.typeId() == QMetaType::QTime || b.typeId() == QMetaType::QTime)
        return a.toTime() == b.toTime();
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    const auto numero = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    // Numbers of different types compare as doubles with a tolerance, so an integer 8 equals 8.0
    // and rounding noise is no change. 8.3333 against 8.33333 differs by about 0.00003, which is
    // above 0.000001 and does count.
    if (numero(a) && numero(b))
        return std::abs(a.toDouble() - b.toDouble()) < 1e-6;
    // What is left compares as trimmed text. This also covers a number against its text, such as 5
    // against "5", because the numeric test above needs both sides to be numbers.
    return a.toString().trimmed() == b.toString().trimmed();
}

// The values of two list entries; a calendar day compares without its type
// (the last value): the service calendars use one type only.
bool IgualesEntradas(const QString& tabla, const QVariantList& a, const QVariantList& b)
{
    // The calendar day's type is the sixth and last value, so with two full entries the loop runs
    // over positions 0 to 4. The other lists compare whole, and a different length already makes
    // them different.
    const qsizetype n = tabla == QLatin1String("dias") ? std::min(a.size(), b.size()) - 1 : std::max(a.size(), b.size());
    if (tabla != QLatin1String("dias") && a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (!IgualServicios(a.value(i), b.value(i)))
            return false;
    return true;
}

// The key of a phone is one letter for its role, a bar and the number, as in "C|123". Contact goes
// before advice and advice before info when several flags are set. Code that takes keys apart
// relies on this shape: left(1) is the role and mid(2) the number.
QString ClaveTelServicios(bool contact, bool advice, bool info, const QString& tel)
{
    const QString rol = contact ? QStringLiteral("C") : advice ? QStringLiteral("A") : info ? QStringLiteral("I") : QStringLiteral("-");
    return rol + QLatin1Char('|') + tel;
}

// A list of the definition as the saver writes it.
ListasFilaServicio ListasDeDefinicion(const DefinicionServicio& d, bool mant)
{
    // Gives the entries the same keys, value order, cut lengths and defaults as
    // LeerFilaCompletaServicio reads them with, so that the merge can compare a wizard's list with
    // a stored one position by position. A change to the order of the values here must be made
    // there too, and in ListasEnDefinicion and escribirEntradas.
    ListasFilaServicio l;
    // Two flags in one number: 1 for starts and 2 for contacts, so both together give 3.
    // ListasEnDefinicion takes them apart again.
    const int infotype = (d.notificarInicios ? 1 : 0) + (d.notificarContactos ? 2 : 0);
    for (const TelefonoDefinicion& t : d.telefonos) {
        const QString k = ClaveTelServicios(t.contact, t.advice, t.info, t.tel);
        // The first phone of a role and number stays and later duplicates are ignored, the same
        // choice the reading of the stored row makes.
        if (!l.tels.contains(k))
            l.tels.insert(k, {t.telname.left(20), FlagServicios(t.initial), t.commtype, t.ncorder, !mant && t.info ? infotype : 0});
    }
    if (!mant)
        for (const PuntoDefinicion& p : d.puntos)
            l.botones.insert(QString::number(p.button), {p.buttonname.left(60)});
    for (const DiaDefinicion& x : d.diasCalendario) {
        // Only mode 1 has hours of its own. For the other modes both hours are NULL whatever the
        // entry holds, so leftover hours do not show up as a change.
        const bool alt = x.mode == 1;
        l.dias.insert(x.cdate.toString(Qt::ISODate), {x.cyear, x.comment.left(20), x.mode, alt ? HoraServicios(x.althini) : HoraServicios(QTime()),
                                                      alt ? HoraServicios(x.althend) : HoraServicios(QTime()), x.type});
    }
    if (mant && d.identoper > 0) {
        // Counts how often each worker has appeared, because one worker may have several rows.
        // Worker 7 listed twice gets the keys "7#0" and "7#1", and the part before the mark is the
        // worker again.
        QMap<int, int> vistos;
        for (const OperarioDefinicion& o : d.operarios) {
            // An entry without a worker code is not stored, neither here nor in the direct write.
            if (o.op <= 0)
                continue;
            l.ops.insert(QStringLiteral("%1#%2").arg(o.op).arg(vistos[o.op]++),
                         {o.tel.isEmpty() ? QStringLiteral("0") : o.tel, o.term.isEmpty() ? QStringLiteral("0") : o.term,
                          HoraServicios(o.lh.isValid() ? o.lh : QTime(0, 0)), std::round(o.elap * 10000.0) / 10000.0});
        }
    }
    return l;
}

// One stored row with its lists, keyed as ListasDeDefinicion keys them.
FilaLeidaServicio LeerFilaCompletaServicio(QSqlDatabase db, int id, bool conOps)
{
    // Reads the row with all its columns and its lists as one picture of what is stored. When the
    // row does not exist the result goes back as it was created, and LeerBaseServicio keeps only
    // results whose id is above 0.
    FilaLeidaServicio f;
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select *\nfrom br_services\nwhere service = ?"), {id});
        if (!Siguiente(q))
            return f;
        // The columns are taken from the record and not from a fixed list, since some of them,
        // such as inheritcal, do not exist in every database. Their names go to lower case because
        // the merge looks them up in lower case.
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            f.columnas.insert(rec.fieldName(i).toLower(), q.value(i));
    }
    f.id = id;
    {
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select tel, telname, contact, advice, info, initial, commtype, ncorder, infotype\n"
                                              "from br_tels\nwhere service = ?"),
                               {id});
        while (Siguiente(q)) {
            const QString k = ClaveTelServicios(BooleanoBD(q.value(2)), BooleanoBD(q.value(3)), BooleanoBD(q.value(4)), TextoBD(q.value(0)));
            if (!f.listas.tels.contains(k))
                f.listas.tels.insert(k, {TextoBD(q.value(1)), FlagServicios(BooleanoBD(q.value(5))), q.value(6).toInt(), q.value(7).toInt(),
                                         q.value(8).toInt()});
        }
    }
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select button, buttonname\nfrom br_buttons\nwhere service = ?"), {id});
        while (Siguiente(q))
            f.listas.botones.insert(QString::number(q.value(0).toLongLong()), {TextoBD(q.value(1))});
    }
    {
        // The date goes into the key, and the values follow the order of ListasDeDefinicion: year,
        // comment, mode, both hours and the type at the end, where IgualesEntradas expects to
        // leave it out.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select cyear, cdate, comment, mode, althini, althend, type\nfrom days_br\nwhere code = ?"), {id});
        while (Siguiente(q))
            f.listas.dias.insert(q.value(1).toDate().toString(Qt::ISODate),
                                 {q.value(0).toInt(), TextoBD(q.value(2)), q.value(3).toInt(), q.value(4), q.value(5), q.value(6).toInt()});
    }
    // The caller sets conOps only for a maintenance service in a database that has br_ops. Without
    // that test the query would fail where the table does not exist.
    if (conOps) {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select tel, term, op, lh, elap\nfrom br_ops\nwhere service = ?\norder by op"), {id});
        QMap<int, int> vistos;
        while (Siguiente(q)) {
            const int op = q.value(2).toInt();
            f.listas.ops.insert(QStringLiteral("%1#%2").arg(op).arg(vistos[op]++),
                                {TextoBD(q.value(0)), TextoBD(q.value(1)), q.value(3), q.value(4).toDouble()});
        }
    }
    return f;
}

// The lists of a stored row put back into a definition (the base of an edit
// whose wizard has not shown its own view).
void ListasEnDefinicion(const ListasFilaServicio& l, DefinicionServicio& d)
{
    // The inverse of ListasDeDefinicion. It appends to the definition's lists without emptying
    // them, so it is meant for one that comes from LeerFilaServicio, which reads no lists.
    for (auto it = l.tels.cbegin(); it != l.tels.cend(); ++it) {
        TelefonoDefinicion t;
        const QString rol = it.key().left(1);
        t.tel = it.key().mid(2);
        t.contact = rol == QLatin1String("C");
        t.advice = rol == QLatin1String("A");
        t.info = rol == QLatin1String("I");
        t.telname = it.value().value(0).toString();
        t.initial = it.value().value(1).toString() == QLatin1String("T");
        t.commtype = it.value().value(2).toInt();
        t.ncorder = it.value().value(3).toInt();
        t.infotype = it.value().value(4).toInt();
        // The two notification flags belong to the definition but are stored in its information
        // phones. An infotype of 3 sets both and 2 sets only the contacts one. With several
        // information phones the last one decides.
        if (t.info) {
            d.notificarInicios = (t.infotype & 1) != 0;
            d.notificarContactos = (t.infotype & 2) != 0;
        }
        d.telefonos << t;
    }
    for (auto it = l.botones.cbegin(); it != l.botones.cend(); ++it)
        d.puntos << PuntoDefinicion{it.key().toLongLong(), it.value().value(0).toString()};
    for (auto it = l.dias.cbegin(); it != l.dias.cend(); ++it) {
        DiaDefinicion x;
        x.cdate = QDate::fromString(it.key(), Qt::ISODate);
        x.cyear = it.value().value(0).toInt();
        x.comment = it.value().value(1).toString();
        x.mode = it.value().value(2).toInt();
        x.althini = it.value().value(3).toTime();
        x.althend = it.value().value(4).toTime();
        x.type = it.value().value(5).toInt();
        d.diasCalendario << x;
    }
    for (auto it = l.ops.cbegin(); it != l.ops.cend(); ++it) {
        OperarioDefinicion o;
        // The key "7#1" gives worker 7. The counter after the mark only keeps the rows of one
        // worker apart and is not stored.
        o.op = it.key().section(QLatin1Char('#'), 0, 0).toInt();
        o.tel = it.value().value(0).toString();
        o.term = it.value().value(1).toString();
        o.lh = it.value().value(2).toTime();
        o.elap = it.value().value(3).toDouble();
        d.operarios << o;
    }
}

// ---- What the operator is told when both changed the same thing -----------------------

QString EtiquetaColumnaServicios(const QString& c)
{
    // The map is built once and holds the untranslated labels; the translation is done at each
    // call. A column that is not in it is shown under its own name, so a new column still gives a
    // readable conflict line.
    static const QMap<QString, const char*> nombres{
        {QStringLiteral("servname"), "Nombre"},
        {QStringLiteral("clientname"), "Nombre del cliente"},
        {QStringLiteral("zone"), "Zona"},
        {QStringLiteral("hini"), "Hora inicial"},
        {QStringLiteral("hend"), "Hora final"},
        {QStringLiteral("night"), "Termina al día siguiente"},
        {QStringLiteral("elap"), "Duración"},
        {QStringLiteral("mode"), "Tipo de control"},
        {QStringLiteral("interval"), "Intervalo"},
        {QStringLiteral("inimargin"), "Margen inicial"},
        {QStringLiteral("reqmax"), "Máximo de peticiones"},
        {QStringLiteral("reqsep"), "Separación entre peticiones"},
        {QStringLiteral("endmargin"), "Margen del control final"},
        {QStringLiteral("endall"), "Petición final a todos"},
        {QStringLiteral("endalert"), "Alerta sin contacto final"},
        {QStringLiteral("ncorder"), "Avisos ordenados"},
        {QStringLiteral("ncsep"), "Separación entre avisos ordenados"},
        {QStringLiteral("bractive"), "Control activado"},
        {QStringLiteral("cpos"), "Puntos de contacto"},
        {QStringLiteral("endreport"), "Informe final"},
        {QStringLiteral("endrecipients"), "Destinatarios del informe"},
        {QStringLiteral("inheritcal"), "Calendarios general y del cliente"},
        {QStringLiteral("wdate"), "Fecha"},
        {QStringLiteral("lh"), "Hora límite"},
        {QStringLiteral("identoper"), "Identificación de operarios"},
        {QStringLiteral("allops"), "Todos los operarios"}};
    const auto it = nombres.constFind(c);
    return it == nombres.cend() ? c : TrServicios(it.value());
}

QString ValorVisibleServicios(const QVariant& v)
{
    // The test for empty goes first because a NULL time or date still has its type and would
    // otherwise be shown as an empty string.
    if (!v.isValid() || v.isNull() || v.toString().trimmed().isEmpty())
        return TrServicios("(vacío)");
    if (v.typeId() == QMetaType::QTime)
        return v.toTime().toString(QStringLiteral("HH:mm"));
    if (v.typeId() == QMetaType::QDate)
        return FechaVisibleServicios(v.toDate());
    const QString t = v.toString().trimmed();
    // Flags are stored as the letters T and F, and the operator sees them as a yes or a no.
    if (t == QLatin1String("T"))
        return TrServicios("sí");
    if (t == QLatin1String("F"))
        return TrServicios("no");
    return t;
}

// A null pointer means the entry is not in that list, which is how a removal is shown on either
// side of a conflict. An entry that exists but has no name is told as present, so that the two
// cases read differently.
QString EntradaVisibleServicios(const QString& tabla, const QVariantList* v)
{
    if (!v)
        return TrServicios("no está");
    if (tabla == QLatin1String("dias")) {
        const QString motivo = v->value(1).toString().trimmed();
        // A day with its own hours reads like "horario 08:00-14:00" and any other day as excluded,
        // with the comment in brackets when there is one.
        QString t = v->value(2).toInt() == 1 ? TrServicios("horario %s").replace(QStringLiteral("%s"), ValorVisibleServicios(v->value(3))
                                                                                                  + QStringLiteral("-") + ValorVisibleServicios(v->value(4)))
                                              : TrServicios("excluido");
        return motivo.isEmpty() ? t : t + QStringLiteral(" (") + motivo + QStringLiteral(")");
    }
    if (tabla == QLatin1String("ops"))
        return v->value(0).toString() + QStringLiteral(" / ") + v->value(1).toString();
    return v->value(0).toString().trimmed().isEmpty() ? TrServicios("está") : v->value(0).toString();
}

// Turns a list key back into words: the ISO date into a visible one, "7#1" into worker 7, and
// "C|123" into the number with its role behind it.
QString QueEntradaServicios(const QString& tabla, const QString& clave)
{
    if (tabla == QLatin1String("dias"))
        return TrServicios("Día %s del calendario").replace(QStringLiteral("%s"), FechaVisibleServicios(QDate::fromString(clave, Qt::ISODate)));
    if (tabla == QLatin1String("botones"))
        return TrServicios("Punto %s").replace(QStringLiteral("%s"), clave);
    if (tabla == QLatin1String("ops"))
        return TrServicios("Operario %s").replace(QStringLiteral("%s"), clave.section(QLatin1Char('#'), 0, 0));
    const QString rol = clave.left(1);
    const QString que = rol == QLatin1String("C")   ? TrServicios("contacto")
                        : rol == QLatin1String("A") ? TrServicios("alerta")
                                                    : TrServicios("información");
    return TrServicios("Teléfono %s").replace(QStringLiteral("%s"), clave.mid(2)) + QStringLiteral(" (") + que + QStringLiteral(")");
}

QString LineaConflictoServicios(const QString& que, const QString& suyo, const QString& mio)
{
    return QStringLiteral("- ") + que + QStringLiteral(": ") + TrServicios("otro usuario") + QStringLiteral(" «") + suyo + QStringLiteral("», ")
           + TrServicios("usted") + QStringLiteral(" «") + mio + QStringLiteral("»");
}

// The columns a merge treats as the operator's content; the others place the
// row in its definition and follow from it.
bool EstructuralServicios(const QString& c)
{
    // These columns are left out when the merge looks for what the operator changed. The client,
    // the weekday, the mask and the group follow from where the row stands; disabled and lhc are
    // written with fixed values and not taken from the wizard. A row added by a merge does not
    // copy them from its model row either.
    return c == QLatin1String("client") || c == QLatin1String("wday") || c == QLatin1String("days") || c == QLatin1String("daysgroup")
           || c == QLatin1String("disabled") || c == QLatin1String("lhc");
}

// One row of a merged save: the columns to set and the list entries to put
// (each replaces the entry of its key) or take away.
struct PasoFusion {
    // The weekday from 1 to 7. A service for a single date has one step, with 1 here, although its
    // row is stored with wday 0.
    int dia = 0;
    int id = 0;                 // 0: a new row
    ColumnasServicio columnas;  // update: the changed ones; insert: all
    // In quitar only the keys matter and the values are empty. An entry that changes appears in
    // poner alone, because escribirEntradas deletes the old entry of each key in both lists before
    // inserting.
    ListasFilaServicio poner, quitar;
};

struct PlanFusion {
    // The merged save as worked out by planificar, before anything is written. When it has
    // conflicts it may only be carried out once the operator has seen them all, which
    // escribirFusion sees to.
    QList<PasoFusion> pasos;
    // Service ids of the weekday rows that go away.
    QList<int> borrar;
    int mascara = 0;            // the days of every row written
    QStringList conflictos;
    bool nada = false;          // the definition is gone and stays gone
};

// Carries out one save. The object is made for a single call of escribir and keeps the state its
// steps share: the group id, which optional columns and tables the database has, and the notices
// waiting to be shown. It refers to the caller's definition without copying it, so that definition
// must live as long as the object.
class EscritorDefinicion {
public:
    EscritorDefinicion(QSqlDatabase db, const DefinicionServicio& d, const DestinoGuardado& destino)
        : db_(db), d_(d), destino_(destino)
    {
        op_ = destino.operacion;
        mant_ = op_ == OperacionServicio::CrearMant || op_ == OperacionServicio::EditarMant;
        edicion_ = op_ == OperacionServicio::EditarSeg || op_ == OperacionServicio::EditarMant;
    }

    ResultadoGuardado escribir();

private:
    int localizar(int dia);
    ColumnasServicio columnas(const DefinicionServicio& d, int dia) const;
    int escribirFila(int dia, int id);
    int escribirColumnas(const ColumnasServicio& lista, int id);
    ResultadoGuardado escribirFusion();
    PlanFusion planificar(bool mios);
    void aplicar(const PlanFusion& plan, ResultadoGuardado& r);
    void escribirEntradas(int dia, int id, const ListasFilaServicio& poner, const ListasFilaServicio& quitar);
    void escribirDependientes(int dia, int id);
    void mensajeTelefono(const QString& tel, const QString& motivo);
    void mensajeDia(int dia, const DiaDefinicion& x, const QString& motivo);
    void mensajePosteo(int dia, const QString& motivo);
    void avisar(const QString& texto, bool alerta = false);
    void mostrarAvisos();
    void avisarFallo(const std::exception& e);

    // Filled while the transaction is open and shown after the commit. Every path that undoes the
    // save empties it, because its entries speak of rows that no longer exist.
    QList<AvisoServicio> avisos_;
    QSqlDatabase db_;
    const DefinicionServicio& d_;
    DestinoGuardado destino_;
    OperacionServicio op_;
    bool mant_ = false;
    bool edicion_ = false;
    // Whether br_services has the inheritcal column. Both ways of saving set it before the first
    // call of columnas, which would otherwise leave the column out.
    bool conInheritcal_ = false;
    // Set and used by the merge alone; the direct write goes by the kind of operation.
    bool conOps_ = false;
    // The daysgroup shared by the weekday rows. It is 0 for a new definition until the first
    // insert gives it a value, and from then on the following rows are written with it.
    int grupo_ = 0;
};

// Finds the row of this definition for one weekday, or 0 when there is none, which callers take as
// a row to insert. LeerBaseServicio uses the same condition; if the two differed, the merge would
// compare rows that were never read.
int EscritorDefinicion::localizar(int dia)
{
    // A lone row whose daysgroup is below 1 is its own group.
    const QVariant v = ValorUnico(db_,
                                  QStringLiteral("select service\nfrom br_services\nwhere client = ?\nand wday = ?\n"
                                                 "and (daysgroup = ? or (service = ? and coalesce(daysgroup, 0) < 1))"),
                                  {d_.cliente, dia, grupo_, grupo_});
    return v.isValid() && !v.isNull() ? v.toInt() : 0;
}

// The complete set of columns for one row. It depends on the operation and the optional columns
// and also on grupo_ as it is at the moment, so it has to be called afresh for each row and not
// once for the whole week.
ColumnasServicio EscritorDefinicion::columnas(const DefinicionServicio& d, int dia) const
{
    // A maintenance service for a single date has no weekday: wday and days are 0 and wdate holds
    // the date. LeerFilaServicio recognises it by days being 0 with a valid date.
    const bool unaFecha = mant_ && d.unaFecha;
    ColumnasServicio r;
    const auto col = [&](const char* c, const QVariant& v) { r.append({QString::fromLatin1(c), v}); };
    col("client", d.cliente);
    col("wday", unaFecha ? 0 : dia);
    if (mant_)
        col("wdate", unaFecha ? QVariant(d.fecha) : QVariant(QMetaType(QMetaType::QDate)));
    col("clientname", d.clientname.left(60));
    col("servname", d.servname.left(60));
    col("days", unaFecha ? 0 : d.dias);
    // A new definition's first row gets its own id as group just below.
    col("daysgroup", unaFecha && edicion_ ? 0 : grupo_);
    col("hini", d.hini);
    col("hend", d.hend);
    col("night", FlagServicios(d.night));
    col("elap", d.elap);
    // A maintenance service has no contact control, so mode is -1 and the control columns below
    // get zeros and F, whatever the definition holds.
    col("mode", mant_ ? -1 : d.mode);
    col("interval", mant_ ? 0 : d.interval);
    // An unset margin leaves the column out of the statement, so an update keeps the stored value
    // and an insert takes the column's default.
    if (!mant_ && d.inimargin)
        col("inimargin", *d.inimargin);
    col("reqmax", mant_ ? 0 : d.reqmax);
    col("reqsep", mant_ ? 0 : d.reqsep);
    // The two final options mean something only with a margin for the final control. With
    // endmargin 0 and endall ticked, both columns are written as F.
    const bool fin = !mant_ && d.endmargin > 0;
    col("endmargin", fin ? d.endmargin : 0);
    col("endall", FlagServicios(fin && d.endall));
    col("endalert", FlagServicios(fin && d.endalert));
    col("ncorder", FlagServicios(!mant_ && d.ncorder));
    col("ncsep", !mant_ && d.ncorder ? d.ncsep : 0);
    col("bractive", FlagServicios(d.bractive));
    col("cpos", FlagServicios(!mant_ && d.cpos));
    col("endreport", FlagServicios(!mant_ && d.endreport));
    col("endrecipients", mant_ ? QString() : d.endrecipients.left(500));
    col("zone", d.zone.isNull() || !d.zone.isValid() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(d.zone.toString()));
    if (conInheritcal_)
        col("inheritcal", FlagServicios(d.inheritcal));
    if (mant_) {
        // Only a new row sets this column. An edit leaves it alone, so saving does not switch a
        // disabled service back on.
        if (!edicion_)
            col("disabled", QStringLiteral("F"));
        // Without a limit hour of its own the service takes its end hour, so a service ending at
        // 14:00 gets lh 14:00.
        col("lh", HoraServicios(d.lh.isValid() ? d.lh : d.hend));
        col("lhc", QVariant(QMetaType(QMetaType::QTime)));
        col("identoper", d.identoper);
        col("allops", FlagServicios(d.allops));
    }
    return r;
}

int EscritorDefinicion::escribirFila(int dia, int id)
{
    return escribirColumnas(columnas(d_, dia), id);
}

// Updates the given columns when id is above 0 and inserts a new row otherwise, returning the
// row's id in both cases. The update may get a partial list, as the merge does, but the list must
// not be empty because a SET without columns is not valid SQL.
int EscritorDefinicion::escribirColumnas(const ColumnasServicio& lista, int id)
{
    const bool unaFecha = mant_ && d_.unaFecha;
    QStringList cols;
    QVariantList vals;
    for (const auto& c : lista) {
        cols << c.first;
        vals << c.second;
    }
    if (id > 0) {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral(" = ?");
        // The id goes in after the column values, since the placeholder of the WHERE is the last
        // one.
        vals << id;
        Ejecutar(db_, QStringLiteral("update br_services set\n") + sets.join(QStringLiteral(",\n")) + QStringLiteral("\nwhere service = ?"), vals);
        return id;
    }
    QStringList marcas;
    for (int k = 0; k < cols.size(); ++k)
        marcas << QStringLiteral("?");
    QSqlQuery q = Ejecutar(db_,
                           QStringLiteral("insert into br_services (") + cols.join(QStringLiteral(", ")) + QStringLiteral(")\nvalues (")
                               + marcas.join(QStringLiteral(", ")) + QStringLiteral(")\nreturning service"),
                           vals);
    // Without an id the side tables could not be written for this row, so this counts as a
    // database failure and the whole save is undone.
    if (!Siguiente(q) || q.value(0).toInt() <= 0)
        throw ErrorBaseDatos(QStringLiteral("insert into br_services: no service returned"));
    const int nuevo = q.value(0).toInt();
    // The first row inserted for a new definition names its group with its own id. If the first
    // weekday gets service 40, its daysgroup becomes 40 and the next weekdays are inserted with 40
    // directly. A single-date service under edition keeps 0 and skips this.
    if (grupo_ == 0 && !(unaFecha && edicion_)) {
        grupo_ = nuevo;
        Ejecutar(db_, QStringLiteral("update br_services set daysgroup = service where service = ?"), {nuevo});
    }
    return nuevo;
}

void EscritorDefinicion::mensajeTelefono(const QString& tel, const QString& motivo)
{
    const QString t = Reemplazar2Servicios(TrServicios("Error al clonar teléfono %s.\rMotivo: %s"), tel, motivo);
    avisar(t, op_ == OperacionServicio::CrearMant);
}

void EscritorDefinicion::avisar(const QString& texto, bool alerta)
{
    // The current exception is kept so that the alert can tell it after the handler has ended. It
    // exists only inside a handler, so a call with alerta set has to come from one.
    avisos_.append({texto, alerta, alerta ? std::current_exception() : std::exception_ptr()});
}

void EscritorDefinicion::mostrarAvisos()
{
    // The list is emptied before the first box is shown, so no notice is told twice.
    const QList<AvisoServicio> avisos = std::exchange(avisos_, {});
    for (const AvisoServicio& a : avisos) {
        if (!a.alerta) {
            MostrarMensaje(a.texto, 3, 0);
            continue;
        }
        AlertaProgramacion(a.texto, a.error);
    }
}

void EscritorDefinicion::avisarFallo(const std::exception& e)
{
    // What the entries of the undone save said no longer stands.
    avisos_.clear();
    // A held row or a lost link is told as an alert, other failures in an error box. Both handlers
    // that call this run when the transaction object is already gone, so no rows are held while
    // the operator reads.
    if (EsConflictoBloqueo(e) || EsConexionPerdida(e))
        AlertaProgramacion(MotivoServicios(e));
    else
        MostrarMensaje(MotivoServicios(e), 3, 0);
}

// Notes a calendar day that could not be inserted, worded for the operation under way. Of the day
// itself only the date is used, which is why escribirEntradas can pass an entry with nothing else
// filled in. Two of the four texts carry the database's reason.
void EscritorDefinicion::mensajeDia(int dia, const DiaDefinicion& x, const QString& motivo)
{
    const QString fecha = FechaVisibleServicios(x.cdate);
    const QString insertar = TrServicios("Error al insertar día %s");
    switch (op_) {
    case OperacionServicio::CrearSeg:
        avisar(QStringLiteral("CrearServicioSeg->tDias: ") + ErrorGrabarDiaServicios(dia, motivo));
        break;
    case OperacionServicio::EditarSeg:
        avisar(QStringLiteral("EditarServicioSeg: ") + QString(insertar).replace(QStringLiteral("%s"), fecha));
        break;
    case OperacionServicio::CrearMant:
        avisar(QString(insertar).replace(QStringLiteral("%s"), fecha));
        break;
    case OperacionServicio::EditarMant:
        avisar(QStringLiteral("EditarServicioMant.tDias: ") + TrServicios("Error al insertar día ") + fecha + QStringLiteral(".\r") + motivo);
        break;
    }
}

// Shows its box directly and does not go through avisar. That is right only because it is called
// after the save has been undone and its transaction has ended.
void EscritorDefinicion::mensajePosteo(int dia, const QString& motivo)
{
    const QString base = ErrorGrabarDiaServicios(dia, motivo);
    switch (op_) {
    case OperacionServicio::CrearSeg:
        MostrarMensaje(QStringLiteral("CrearServicioSeg: ") + base, 3, 0);
        break;
    case OperacionServicio::EditarSeg:
        MostrarMensaje(QStringLiteral("EditarServicioSeg: ") + base, 3, 0);
        break;
    case OperacionServicio::CrearMant:
        MostrarMensaje(base, 3, 0);
        break;
    case OperacionServicio::EditarMant:
        MostrarMensaje(QStringLiteral("EditarServicioMant (3): ") + base, 3, 0);
        break;
    }
}

// Inserts the whole lists of the definition for one row in the direct write. It deletes nothing,
// so escribir empties the lists of an existing row beforehand. Each insert has its own handler: an
// entry that fails is left out and noted, while a held row or a lost link goes on and undoes
// everything.
void EscritorDefinicion::escribirDependientes(int dia, int id)
{
    const int infotype = (d_.notificarInicios ? 1 : 0) + (d_.notificarContactos ? 2 : 0);
    for (const TelefonoDefinicion& t : d_.telefonos) {
        try {
            Ejecutar(db_,
                     QStringLiteral("insert into br_tels (service, tel, telname, contact, initial, advice, info, commtype, ncorder, infotype)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, t.tel, t.telname.left(20), FlagServicios(t.contact), FlagServicios(t.initial), FlagServicios(t.advice),
                      FlagServicios(t.info), t.commtype, t.ncorder, !mant_ && t.info ? infotype : 0});
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            mensajeTelefono(t.tel, MotivoServicios(e));
        }
    }
    if (!mant_)
        for (const PuntoDefinicion& p : d_.puntos) {
            try {
                Ejecutar(db_, QStringLiteral("insert into br_buttons (service, button, buttonname)\nvalues (?, ?, ?)"),
                         {id, p.button, p.buttonname.left(60)});
            } catch (const std::exception& e) {
                RelanzarSiGeneralServicios(e);
                avisar(TrServicios("Error al insertar punto %s").replace(QStringLiteral("%s"), p.buttonname));
            }
        }
    for (const DiaDefinicion& x : d_.diasCalendario) {
        try {
            const bool alt = x.mode == 1;
            Ejecutar(db_,
                     QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, x.cyear, x.cdate, x.type, x.comment.left(20), x.mode, alt ? HoraServicios(x.althini) : HoraServicios(QTime()),
                      alt ? HoraServicios(x.althend) : HoraServicios(QTime())});
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            mensajeDia(dia, x, MotivoServicios(e));
        }
    }
    // Workers are stored only when the service identifies them. With identoper at 0 the rows
    // deleted by an edit are not written again.
    if (mant_ && d_.identoper > 0 && !d_.operarios.isEmpty()) {
        const QString sql = QStringLiteral("insert into br_ops (service, tel, term, op, lh, elap)\nvalues (?, ?, ?, ?, ?, ?)");
        for (const OperarioDefinicion& o : d_.operarios) {
            if (o.op <= 0)
                continue;
            // A worker without phone or terminal is stored with '0' in its place.
            const QVariantList vals{id,
                                    o.tel.isEmpty() ? QStringLiteral("0") : o.tel,
                                    o.term.isEmpty() ? QStringLiteral("0") : o.term,
                                    o.op,
                                    HoraServicios(o.lh.isValid() ? o.lh : QTime(0, 0)),
                                    std::round(o.elap * 10000.0) / 10000.0};
            try {
                Ejecutar(db_, sql, vals);
            } catch (const std::exception& e) {
                RelanzarSiGeneralServicios(e);
                if (op_ == OperacionServicio::EditarMant) {
                    // An edit tells the statement and its values along with the reason, joined
                    // into one text.
                    QStringList v;
                    for (const QVariant& x : vals)
                        v << x.toString();
                    avisar(QStringLiteral("EditarServicioMant: ") + MotivoServicios(e) + QStringLiteral("\r\r") + sql + QStringLiteral("\r")
                               + v.join(QStringLiteral(", ")),
                           true);
                } else {
                    avisar(QStringLiteral("CrearServicioMant->tDias: ") + ErrorGrabarDiaServicios(dia, MotivoServicios(e)));
                }
            }
        }
    }
}

// ---- Editing over what others wrote since the wizard read the service -------------------

PlanFusion EscritorDefinicion::planificar(bool mios)
{
    // The caller must have set leido, as escribir checks before taking this way. The method
    // compares four states: the wizard at opening (a0), the wizard now (d_), the rows as read at
    // opening (leido.filas) and the rows as stored now. It writes nothing to the database.
    // Conflicts are listed in any case; `mios` decides only whose value the plan uses for them.
    const LecturaServicio& leido = *destino_.leido;
    const DefinicionServicio& a0 = leido.asistente;
    const bool unaFecha = mant_ && d_.unaFecha;
    PlanFusion p;
    // The same conflict usually turns up in the row of each weekday, and one line is enough for
    // the operator.
    const auto conflicto = [&p](const QString& linea) {
        if (!p.conflictos.contains(linea))
            p.conflictos << linea;
    };

    // What the operator changed: the columns whose written value differs from
    // the one the wizard showed when it opened, and the list entries likewise.
    QMap<QString, QVariant> m0, m1;
    // Both definitions go through columnas with the same day, so cut texts, defaults and forced
    // values are equal on both sides and only real changes remain. Comparing with the wizard's
    // first view and not with the stored row keeps a value that the controls show differently from
    // counting as a change.
    for (const auto& c : columnas(a0, 1))
        m0.insert(c.first, c.second);
    for (const auto& c : columnas(d_, 1))
        m1.insert(c.first, c.second);
    QStringList cambiadas;
    for (auto it = m1.cbegin(); it != m1.cend(); ++it)
        if (!EstructuralServicios(it.key()) && (!m0.contains(it.key()) || !IgualServicios(m0.value(it.key()), it.value())))
            cambiadas << it.key();
    const ListasFilaServicio l0 = ListasDeDefinicion(a0, mant_);
    const ListasFilaServicio l1 = ListasDeDefinicion(d_, mant_);
    // True when the four lists hold the same keys and equal values. The keys of a QMap come in
    // order, so comparing the key lists is enough before going through the values.
    const auto mismasListas = [](const ListasFilaServicio& a, const ListasFilaServicio& b) {
        const auto igual = [](const QString& tabla, const QMap<QString, QVariantList>& x, const QMap<QString, QVariantList>& y) {
            if (x.keys() != y.keys())
                return false;
            for (auto it = x.cbegin(); it != x.cend(); ++it)
                if (!IgualesEntradas(tabla, it.value(), y.value(it.key())))
                    return false;
            return true;
        };
        return igual(QStringLiteral("tels"), a.tels, b.tels) && igual(QStringLiteral("botones"), a.botones, b.botones)
               && igual(QStringLiteral("dias"), a.dias, b.dias) && igual(QStringLiteral("ops"), a.ops, b.ops);
    };
    // Whether the operator changed anything at all. It decides whether a service deleted by
    // somebody else is worth a question or can simply stay deleted.
    const bool tocado = !cambiadas.isEmpty() || !mismasListas(l0, l1) || (!unaFecha && a0.dias != d_.dias) || a0.unaFecha != d_.unaFecha;

    // The rows of the definition as they are now, in this transaction.
    QMap<int, int> ahora;
    // A service for one date has a single row, found by its id and filed under day 1, so that the
    // code below can treat it like a week with one day.
    if (unaFecha) {
        if (ValorUnico(db_, QStringLiteral("select count(*)\nfrom br_services\nwhere service = ?"), {destino_.servicioEditado}).toInt() > 0)
            ahora.insert(1, destino_.servicioEditado);
    } else {
        for (int dia = 1; dia <= 7; ++dia)
            if (const int id = localizar(dia); id > 0)
                ahora.insert(dia, id);
    }
    // Read in the transaction of the save, so the comparison and the writing that follows see the
    // same rows. The map is keyed by weekday, while the rows read at opening are keyed by service
    // id.
    QMap<int, FilaLeidaServicio> filas;
    for (auto it = ahora.cbegin(); it != ahora.cend(); ++it)
        filas.insert(it.key(), LeerFilaCompletaServicio(db_, it.value(), conOps_));
    // The row as it was when the wizard opened, or null for a row that somebody has added since.
    const auto base = [&leido](int id) -> const FilaLeidaServicio* {
        const auto it = leido.filas.constFind(id);
        return it == leido.filas.cend() ? nullptr : &it.value();
    };

    if (ahora.isEmpty() && !leido.filas.isEmpty()) {
        // Another operator deleted the whole service while it was being edited.
        if (!tocado) {
            // Nothing was changed here and the service is gone, so the save succeeds without
            // writing.
            p.nada = true;
            return p;
        }
        conflicto(QStringLiteral("- ") + TrServicios("El servicio: otro usuario lo ha eliminado, y usted lo ha cambiado"));
        // By default the deletion stands. On the first pass the conflict still makes
        // escribirFusion ask; if the operator keeps the other user's version, the next pass ends
        // here again and commits nothing.
        if (!mios) {
            p.nada = true;
            return p;
        }
        // Written again as the operator left it, as a new definition.
        grupo_ = unaFecha ? grupo_ : 0;
        for (int dia = 1; dia <= 7; ++dia)
            if (unaFecha ? dia == 1 : (d_.dias & BitDia(dia)) != 0) {
                PasoFusion paso;
                paso.dia = dia;
                paso.poner = l1;
                p.pasos << paso;
            }
        p.mascara = unaFecha ? 0 : d_.dias;
        return p;
    }

    // The weekdays: one the operator ticked or cleared follows the operator;
    // the others stay as they are stored now (a weekday another operator
    // removed is not brought back).
    const auto cambiadaPorOtros = [&](const FilaLeidaServicio& t) {
        const FilaLeidaServicio* b = base(t.id);
        // A row that was not there at opening counts as changed by others.
        if (!b)
            return true;
        // The mask is left out of the comparison: it changes in every row when somebody adds or
        // removes another weekday, which says nothing about this row's content.
        for (auto it = t.columnas.cbegin(); it != t.columnas.cend(); ++it)
            if (it.key() != QLatin1String("days") && !IgualServicios(it.value(), b->columnas.value(it.key())))
                return true;
        return !mismasListas(t.listas, b->listas);
    };
    QList<int> quedan;
    if (unaFecha) {
        quedan << 1;
    } else {
        for (int dia = 1; dia <= 7; ++dia) {
            const bool antes = (a0.dias & BitDia(dia)) != 0;
            const bool yo = (d_.dias & BitDia(dia)) != 0;
            // Suppose the wizard opened with Monday and Tuesday, the operator adds Wednesday and
            // meanwhile somebody removed Tuesday. Monday stays because its row exists, Tuesday
            // stays out because the operator did not touch its box, and Wednesday comes in because
            // the box changed.
            bool queda = antes != yo ? yo : ahora.contains(dia);
            // Removing a weekday would also throw away what another user has just changed in it,
            // so this is asked. Until the operator decides otherwise, the row stays and its
            // weekday stays in the mask.
            if (!queda && ahora.contains(dia) && cambiadaPorOtros(filas.value(dia))) {
                conflicto(QStringLiteral("- ") + TrServicios("El servicio del %s: usted lo quita, y otro usuario lo ha cambiado")
                                                     .replace(QStringLiteral("%s"), NombreDiaSemana(dia).toLower()));
                if (!mios)
                    queda = true;
            }
            if (queda) {
                quedan << dia;
                // The mask is built from the weekdays that really remain and not from the boxes of
                // the wizard, so days always agrees with the rows of the group.
                p.mascara |= BitDia(dia);
            } else if (ahora.contains(dia)) {
                p.borrar << ahora.value(dia);
            }
        }
    }

    // The rows kept: each column and each list entry the operator changed is
    // written over what is stored now, unless someone else changed it to
    // something else since it was read.
    using Entradas = QMap<QString, QVariantList>;
    // Merges one list, entry by entry. e0 and e1 are the wizard at opening and now, et the list
    // stored now and eb the list read at opening. The changes go to poner and quitar, and fin,
    // which comes in as a copy of the stored list, ends as the list will be after the save.
    const auto fundir = [&](const QString& tabla, const Entradas& e0, const Entradas& e1, const Entradas& et, const Entradas* eb, Entradas& poner,
                            Entradas& quitar, Entradas& fin) {
        // Only keys the wizard had or has are looked at. An entry that somebody else added is in
        // neither list, so it is left as it is.
        QStringList claves = e0.keys() + e1.keys();
        claves.removeDuplicates();
        const auto buscar = [](const Entradas& e, const QString& k) -> const QVariantList* {
            const auto it = e.constFind(k);
            return it == e.cend() ? nullptr : &it.value();
        };
        // Two missing entries are equal, and a missing one differs from any that exists. Additions
        // and removals therefore need no cases of their own.
        const auto igual = [&tabla](const QVariantList* x, const QVariantList* y) {
            return (!x && !y) || (x && y && IgualesEntradas(tabla, *x, *y));
        };
        for (const QString& k : claves) {
            const QVariantList* v0 = buscar(e0, k);
            const QVariantList* v1 = buscar(e1, k);
            const QVariantList* vt = buscar(et, k);
            // Without a row read at opening, the wizard's first view takes its place as the
            // reference.
            const QVariantList* vb = eb ? buscar(*eb, k) : v0;
            // Nothing to do when the operator left the entry alone or when it is already stored as
            // the operator wants it, even if somebody else wrote it.
            if (igual(v0, v1) || igual(vt, v1))
                continue;
            // A point read as "A" and renamed "B" by the operator is simply written if "A" is
            // still stored. If "C" is stored now, two people changed it: the line is noted, and
            // "C" stays unless the operator's version was chosen.
            if (!igual(vt, vb)) {
                conflicto(LineaConflictoServicios(QueEntradaServicios(tabla, k), EntradaVisibleServicios(tabla, vt), EntradaVisibleServicios(tabla, v1)));
                if (!mios)
                    continue;
            }
            if (v1) {
                poner.insert(k, *v1);
                fin.insert(k, *v1);
            } else {
                quitar.insert(k, {});
                fin.remove(k);
            }
        }
    };
    QMap<int, PasoFusion> existentes;
    // The first row kept, or better the one the operator opened, serves as the model for weekdays
    // that are added. Its columns and lists are taken as they will be after the merge, so a new
    // weekday also gets what others changed.
    bool hayReferencia = false;
    QVariantMap refColumnas;
    ListasFilaServicio refListas;
    for (int dia : quedan) {
        if (!ahora.contains(dia))
            continue;
        const FilaLeidaServicio& t = filas[dia];
        const FilaLeidaServicio* b = base(t.id);
        PasoFusion paso;
        paso.dia = dia;
        paso.id = t.id;
        QVariantMap final = t.columnas;
        for (const QString& c : cambiadas) {
            const QVariant mio = m1.value(c);
            const QVariant suyo = t.columnas.value(c);
            // The value to compare the stored one with: from the row read at opening, or from the
            // wizard's first view when the row is newer than that.
            const QVariant leidoAntes = b ? b->columnas.value(c) : m0.value(c);
            if (IgualServicios(suyo, mio))
                continue;
            // If elap was read as 8, is stored now as 10 and the operator wants 9, this is a
            // conflict. With 8 still stored, the 9 is written without asking; with 9 already
            // stored, the test above has skipped it.
            if (!IgualServicios(suyo, leidoAntes)) {
                conflicto(LineaConflictoServicios(EtiquetaColumnaServicios(c), ValorVisibleServicios(suyo), ValorVisibleServicios(mio)));
                if (!mios)
                    continue;
            }
            paso.columnas.append({c, mio});
            final.insert(c, mio);
        }
        // Its place in the definition follows from the save.
        for (const auto& c : columnas(d_, dia)) {
            if (c.first != QLatin1String("wday") && c.first != QLatin1String("daysgroup") && c.first != QLatin1String("days"))
                continue;
            // The mask of the weekdays that stay takes the place of the wizard's own, since others
            // may have added or removed some. A single date keeps the 0 that columnas gives.
            const QVariant quiero = c.first == QLatin1String("days") && !unaFecha ? QVariant(p.mascara) : c.second;
            if (!IgualServicios(t.columnas.value(c.first), quiero) || t.columnas.value(c.first).isNull())
                paso.columnas.append({c.first, quiero});
        }
        ListasFilaServicio fin = t.listas;
        fundir(QStringLiteral("tels"), l0.tels, l1.tels, t.listas.tels, b ? &b->listas.tels : nullptr, paso.poner.tels, paso.quitar.tels, fin.tels);
        fundir(QStringLiteral("botones"), l0.botones, l1.botones, t.listas.botones, b ? &b->listas.botones : nullptr, paso.poner.botones,
               paso.quitar.botones, fin.botones);
        fundir(QStringLiteral("dias"), l0.dias, l1.dias, t.listas.dias, b ? &b->listas.dias : nullptr, paso.poner.dias, paso.quitar.dias, fin.dias);
        fundir(QStringLiteral("ops"), l0.ops, l1.ops, t.listas.ops, b ? &b->listas.ops : nullptr, paso.poner.ops, paso.quitar.ops, fin.ops);
        // A worker's rows are rewritten together: one that stays is put back.
        QSet<QString> tocados;
        for (const QString& k : paso.poner.ops.keys() + paso.quitar.ops.keys())
            tocados.insert(k.section(QLatin1Char('#'), 0, 0));
        for (auto it = fin.ops.cbegin(); it != fin.ops.cend(); ++it)
            if (tocados.contains(it.key().section(QLatin1Char('#'), 0, 0)))
                paso.poner.ops.insert(it.key(), it.value());
        if (!hayReferencia || t.id == destino_.servicioEditado) {
            hayReferencia = true;
            refColumnas = final;
            refListas = fin;
        }
        existentes.insert(dia, paso);
    }
    // A weekday added gets a copy of the definition as the save leaves it.
    for (int dia : quedan) {
        if (existentes.contains(dia)) {
            p.pasos << existentes.value(dia);
            continue;
        }
        PasoFusion paso;
        paso.dia = dia;
        // Only the content columns are copied. The client, weekday and group come from columnas
        // when aplicar builds the row.
        if (hayReferencia) {
            for (const auto& c : columnas(d_, dia))
                if (!EstructuralServicios(c.first) && refColumnas.contains(c.first))
                    paso.columnas.append({c.first, refColumnas.value(c.first)});
            paso.poner = refListas;
        } else {
            // None of the weekdays that stay has a row yet, so the new rows are made from the
            // operator's definition alone.
            paso.poner = l1;
        }
        p.pasos << paso;
    }
    return p;
}

// Brings the side tables of one row to what the plan asks. The deletes come first because an entry
// in poner may replace one that exists. A failed delete undoes the whole save, since the old entry
// would stay beside the new one, while a failed insert leaves that entry out and is noted.
void EscritorDefinicion::escribirEntradas(int dia, int id, const ListasFilaServicio& poner, const ListasFilaServicio& quitar)
{
    // Only the entries that change are deleted: an entry another program adds
    // meanwhile is not taken with them.
    try {
        for (const auto* e : {&poner.tels, &quitar.tels})
            for (auto it = e->cbegin(); it != e->cend(); ++it) {
                const QString rol = it.key().left(1);
                // The role is part of what identifies a phone, so the same number stored with
                // another role stays. A NULL flag counts as F, otherwise rows with empty flags
                // would not match.
                Ejecutar(db_,
                         QStringLiteral("delete from br_tels\nwhere service = ? and tel = ?\nand coalesce(contact, 'F') = ? "
                                        "and coalesce(advice, 'F') = ? and coalesce(info, 'F') = ?"),
                         {id, it.key().mid(2), FlagServicios(rol == QLatin1String("C")), FlagServicios(rol == QLatin1String("A")),
                          FlagServicios(rol == QLatin1String("I"))});
            }
        for (const auto* e : {&poner.botones, &quitar.botones})
            for (auto it = e->cbegin(); it != e->cend(); ++it)
                Ejecutar(db_, QStringLiteral("delete from br_buttons\nwhere service = ? and button = ?"), {id, it.key().toLongLong()});
        for (const auto* e : {&poner.dias, &quitar.dias})
            for (auto it = e->cbegin(); it != e->cend(); ++it)
                Ejecutar(db_, QStringLiteral("delete from days_br\nwhere code = ? and cdate = ?"), {id, QDate::fromString(it.key(), Qt::ISODate)});
        // The set makes one delete per worker, however many rows the worker has in the two lists.
        QSet<int> ops;
        for (const auto* e : {&poner.ops, &quitar.ops})
            for (auto it = e->cbegin(); it != e->cend(); ++it)
                ops.insert(it.key().section(QLatin1Char('#'), 0, 0).toInt());
        for (int op : ops)
            Ejecutar(db_, QStringLiteral("delete from br_ops\nwhere service = ? and op = ?"), {id, op});
    } catch (const std::exception& e) {
        RelanzarSiGeneralServicios(e);
        throw FalloPrevioServicios{MotivoServicios(e)};
    }
    for (auto it = poner.tels.cbegin(); it != poner.tels.cend(); ++it) {
        const QString rol = it.key().left(1);
        const QVariantList& v = it.value();
        try {
            // The values come in the order of ListasDeDefinicion: name, initial, communication
            // type, order and infotype. The number and the three role flags come from the key.
            Ejecutar(db_,
                     QStringLiteral("insert into br_tels (service, tel, telname, contact, initial, advice, info, commtype, ncorder, infotype)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, it.key().mid(2), v.value(0), FlagServicios(rol == QLatin1String("C")), v.value(1), FlagServicios(rol == QLatin1String("A")),
                      FlagServicios(rol == QLatin1String("I")), v.value(2), v.value(3), v.value(4)});
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            mensajeTelefono(it.key().mid(2), MotivoServicios(e));
        }
    }
    for (auto it = poner.botones.cbegin(); it != poner.botones.cend(); ++it) {
        try {
            Ejecutar(db_, QStringLiteral("insert into br_buttons (service, button, buttonname)\nvalues (?, ?, ?)"),
                     {id, it.key().toLongLong(), it.value().value(0)});
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            avisar(TrServicios("Error al insertar punto %s").replace(QStringLiteral("%s"), it.value().value(0).toString()));
        }
    }
    for (auto it = poner.dias.cbegin(); it != poner.dias.cend(); ++it) {
        const QVariantList& v = it.value();
        const QDate fecha = QDate::fromString(it.key(), Qt::ISODate);
        try {
            // The order of the columns differs from the order of the values: the type is stored
            // fourth but is the last value of the entry, and the date comes from the key.
            Ejecutar(db_,
                     QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {id, v.value(0), fecha, v.value(5), v.value(1), v.value(2), v.value(3), v.value(4)});
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            DiaDefinicion x;
            x.cdate = fecha;
            mensajeDia(dia, x, MotivoServicios(e));
        }
    }
    const QString sqlOps = QStringLiteral("insert into br_ops (service, tel, term, op, lh, elap)\nvalues (?, ?, ?, ?, ?, ?)");
    for (auto it = poner.ops.cbegin(); it != poner.ops.cend(); ++it) {
        const QVariantList& v = it.value();
        const QVariantList vals{id, v.value(0), v.value(1), it.key().section(QLatin1Char('#'), 0, 0).toInt(), v.value(2), v.value(3)};
        try {
            Ejecutar(db_, sqlOps, vals);
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            QStringList t;
            for (const QVariant& x : vals)
                t << x.toString();
            avisar(QStringLiteral("EditarServicioMant: ") + MotivoServicios(e) + QStringLiteral("\r\r") + sqlOps + QStringLiteral("\r")
                       + t.join(QStringLiteral(", ")),
                   true);
        }
    }
}

// Carries out a plan inside the transaction that made it. The rows to remove go first, then each
// weekday gets its columns and afterwards its entries, because a new row has no id for the side
// tables until it has been inserted. Any failure that leaves here undoes everything.
void EscritorDefinicion::aplicar(const PlanFusion& plan, ResultadoGuardado& r)
{
    const bool unaFecha = mant_ && d_.unaFecha;
    try {
        for (int id : plan.borrar)
            Ejecutar(db_, QStringLiteral("delete from br_services where service = ?"), {id});
    } catch (const std::exception& e) {
        RelanzarSiGeneralServicios(e);
        throw FalloPrevioServicios{MotivoServicios(e)};
    }
    for (const PasoFusion& paso : plan.pasos) {
        int id = paso.id;
        try {
            if (id > 0) {
                // A row may have changes in its lists alone. An update without columns would be an
                // invalid statement, so it is skipped.
                if (!paso.columnas.isEmpty())
                    escribirColumnas(paso.columnas, id);
            } else {
                // A new row starts from the complete columns of the operator's definition, takes
                // the mask of the plan and then the values copied from the model row. columnas is
                // called here and not in advance because the first insert may have just set
                // grupo_.
                ColumnasServicio cols = columnas(d_, paso.dia);
                for (auto& c : cols) {
                    if (c.first == QLatin1String("days") && !unaFecha)
                        c.second = plan.mascara;
                    for (const auto& o : paso.columnas)
                        if (o.first == c.first)
                            c.second = o.second;
                }
                id = escribirColumnas(cols, 0);
            }
        } catch (const std::exception& e) {
            RelanzarSiGeneralServicios(e);
            throw FalloDiaServicios{paso.dia, MotivoServicios(e)};
        }
        // Outside the try on purpose: what fails in the entries is already told apart in there,
        // and must not be reported as a failure of the weekday's row.
        escribirEntradas(paso.dia, id, paso.poner, paso.quitar);
        r.ids << id;
        r.ultimoId = id;
    }
}

// The question when the operator and someone else changed the same things.
QString PreguntaConflictosServicios(const QStringList& conflictos)
{
    // Keeps the box to a readable size. With 15 conflicts it shows 12 lines and one more saying
    // that there are 3 others.
    constexpr int kMaximo = 12;
    QStringList lineas = conflictos.mid(0, kMaximo);
    if (conflictos.size() > kMaximo)
        lineas << TrServicios("… y %s cambios más.").replace(QStringLiteral("%s"), QString::number(conflictos.size() - kMaximo));
    return TrServicios("Mientras editaba el servicio, otro usuario o programa ha cambiado lo mismo que usted:") + QStringLiteral("\r\r")
           + lineas.join(QStringLiteral("\r")) + QStringLiteral("\r\r")
           + TrServicios("¿Desea conservar lo que ha grabado el otro usuario? El resto de sus cambios se graba igualmente.") + QStringLiteral("\r\r")
           + TrServicios("Sí: conservar lo del otro usuario.\rNo: sobrescribirlo con lo suyo.\rCancelar: no grabar ninguno de sus cambios.");
}

ResultadoGuardado EscritorDefinicion::escribirFusion()
{
    // Kept apart because planificar and the first insert may change grupo_, and each pass has to
    // look for the rows with the group the edit started from.
    const int grupoLeido = grupo_;
    bool mios = false;
    bool decidido = false;
    QStringList mostrados;
    // Each pass plans again in a new transaction, because the rows can change while the question
    // is on screen. A plan without conflicts, or with conflicts already answered, is written and
    // committed in that same pass. Otherwise the transaction ends, the operator is asked and the
    // loop starts again.
    for (;;) {
        ResultadoGuardado r;
        PlanFusion plan;
        grupo_ = grupoLeido;
        try {
            conInheritcal_ = ExisteCampo(db_, QStringLiteral("br_services"), QStringLiteral("inheritcal"));
            conOps_ = mant_ && ExisteTabla(db_, QStringLiteral("br_ops"));
            Transaccion t(db_);
            plan = planificar(mios);
            bool nuevos = false;
            // An answer covers only the conflicts it was given for. If somebody writes during the
            // question and a line appears that was not shown, the operator is asked again.
            for (const QString& c : plan.conflictos)
                nuevos = nuevos || !mostrados.contains(c);
            // Both answers come through here: `mios` has already made the plan use one side or the
            // other, so an answered conflict needs no further care.
            if (plan.conflictos.isEmpty() || (decidido && !nuevos)) {
                if (!plan.nada)
                    aplicar(plan, r);
                // Also reached when the service is gone and stays gone. The commit then has
                // nothing to store, and the save still counts as done.
                t.confirmar();
                r.confirmado = true;
                mostrarAvisos();
                return r;
            }
            // Nothing is written yet; the transaction ends before the question.
        } catch (const FalloPrevioServicios& f) {
            avisos_.clear();
            if (op_ == OperacionServicio::CrearMant)
                AlertaProgramacion(QStringLiteral("Error en bucle qServiciosCli:\r") + f.motivo);
            else
                MostrarMensaje(f.motivo, 3, 0);
            return {};
        } catch (const FalloDiaServicios& f) {
            avisos_.clear();
            mensajePosteo(f.dia, f.motivo);
            return {};
        } catch (const std::exception& e) {
            avisarFallo(e);
            return {};
        }
        const int resp = MostrarMensaje(PreguntaConflictosServicios(plan.conflictos), 2, 2);
        if (resp == RespuestaMensaje::Si) {
            mios = false;
        } else if (resp == RespuestaMensaje::No) {
            mios = true;
        } else {
            // Told apart from a failure so that the caller can close the wizard; a failed save
            // leaves it open.
            ResultadoGuardado cancelado;
            cancelado.cancelado = true;
            return cancelado;
        }
        decidido = true;
        // The lines themselves are remembered, with both users' values in them. If the other
        // user's value changes once more, the line differs and the question comes back.
        mostrados = plan.conflictos;
    }
}

ResultadoGuardado EscritorDefinicion::escribir()
{
    ResultadoGuardado r;
    const bool unaFecha = mant_ && d_.unaFecha;
    // An edit finds its rows through the group it was opened with. A new definition starts at 0
    // and gets its group at the first insert.
    grupo_ = edicion_ ? destino_.grupo : 0;
    // With the picture of what was read, the edit is merged. Without it, the code below replaces
    // the stored rows and lists by the definition as it is.
    if (edicion_ && destino_.leido)
        return escribirFusion();
    try {
        conInheritcal_ = ExisteCampo(db_, QStringLiteral("br_services"), QStringLiteral("inheritcal"));
        Transaccion t(db_);
        for (int dia = 1; dia <= 7; ++dia) {
            // A service for one date uses only the first turn of the loop. For the rest, the day's
            // bit in the mask says whether the weekday has a row.
            const bool marcado = unaFecha ? dia == 1 : (d_.dias & BitDia(dia)) != 0;
            if (unaFecha && dia > 1)
                break;
            int id = 0;
            try {
                // A weekday that is no longer ticked loses its row in an edit. In a new definition
                // there is nothing to remove.
                if (!marcado) {
                    if (edicion_) {
                        const int viejo = localizar(dia);
                        if (viejo > 0)
                            Ejecutar(db_, QStringLiteral("delete from br_services where service = ?"), {viejo});
                    }
                    continue;
                }
                if (edicion_) {
                    id = unaFecha ? destino_.servicioEditado : localizar(dia);
                    if (id > 0) {
                        // The lists are deleted whole because escribirDependientes inserts them
                        // all again. The row itself is kept and updated, so its service id does
                        // not change.
                        Ejecutar(db_, QStringLiteral("delete from br_tels where service = ?"), {id});
                        Ejecutar(db_, QStringLiteral("delete from br_buttons where service = ?"), {id});
                        // br_ops is touched only for maintenance services, as in the rest of the
                        // code, so a database without that table can still save the others.
                        if (mant_)
                            Ejecutar(db_, QStringLiteral("delete from br_ops where service = ?"), {id});
                        Ejecutar(db_, QStringLiteral("delete from days_br where code = ?"), {id});
                    }
                }
            } catch (const std::exception& e) {
                RelanzarSiGeneralServicios(e);
                throw FalloPrevioServicios{MotivoServicios(e)};
            }
            try {
                // With id 0, in a new definition or for a weekday just added, this inserts the row
                // and gives back its new id, which the lists below need.
                id = escribirFila(dia, id);
            } catch (const std::exception& e) {
                RelanzarSiGeneralServicios(e);
                throw FalloDiaServicios{dia, MotivoServicios(e)};
            }
            escribirDependientes(dia, id);
            r.ids << id;
            r.ultimoId = id;
        }
        // From here on the rows stand. Whatever leaves the block before this line undoes all the
        // weekdays together.
        t.confirmar();
        r.confirmado = true;
    } catch (const FalloPrevioServicios& f) {
        // The transaction has gone back whole before any of this is told.
        r = {};
        avisos_.clear();
        if (op_ == OperacionServicio::CrearMant)
            AlertaProgramacion(QStringLiteral("Error en bucle qServiciosCli:\r") + f.motivo);
        else
            MostrarMensaje(f.motivo, 3, 0);
        return r;
    } catch (const FalloDiaServicios& f) {
        r = {};
        avisos_.clear();
        mensajePosteo(f.dia, f.motivo);
        return r;
    } catch (const std::exception& e) {
        r = {};
        avisarFallo(e);
        return r;
    }
    // Reached only after a commit, with the transaction object already destroyed, so entries left
    // out are told without holding any rows.
    mostrarAvisos();
    return r;
}

// The weekday selected in the days tree, either directly or through a row under it, for which the
// parent is asked. With nothing selected or a code outside 1 to 7 it answers 1.
int DiaSemanaSeleccionadoServicios(const TFormMain& main)
{
    const QModelIndex i = main.arbol_dias->currentIndex();
    if (!i.isValid())
        return 1;
    const QModelIndex dia = i.parent().isValid() ? i.parent() : i;
    const int d = dia.data(TFormMain::RolCodigo).toInt();
    return d >= 1 && d <= 7 ? d : 1;
}

void PrepararAsistenteBRServicios(TFormServicioBR& f)
{
    f.Imprimir = [](const QString& titulo, const QStringList& lineas) { ImprimirTexto(titulo, lineas); };
    f.RestaurarValores(TFormMain::RutaIniPrograma());
}

}  // namespace

// One writer per save, so the group and the notices of one save do not reach the next. Database
// failures are told to the operator in there and come back as a result without confirmado.
ResultadoGuardado GuardarDefinicionServicio(QSqlDatabase db, const DefinicionServicio& d, const DestinoGuardado& destino)
{
    EscritorDefinicion e(db, d, destino);
    return e.escribir();
}

ClienteServicio LeerClienteServicio(QSqlDatabase db, int cliente)
{
    // A client that does not exist gives the default record and no error. A failed query does
    // throw, and callers catch it.
    ClienteServicio c;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name, brcode, zone, bractive\nfrom clients\nwhere code = ?"), {cliente});
    if (Siguiente(q)) {
        c.code = q.value(0).toInt();
        c.name = TextoBD(q.value(1));
        c.brcode = TextoBD(q.value(2));
        c.zone = q.value(3);
        c.bractive = BooleanoBD(q.value(4));
    }
    return c;
}

QString EtiquetaClienteServicio(const QString& nombre, const QString& brcode)
{
    return brcode.trimmed().isEmpty() ? nombre : nombre + QStringLiteral(" [") + brcode + QStringLiteral("]");
}

// Reads the columns of one row into a definition and throws when the row is not there. The lists
// stay empty: LeerBaseServicio adds them for an edit.
DefinicionServicio LeerFilaServicio(QSqlDatabase db, int servicio)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select *\nfrom br_services\nwhere service = ?"), {servicio});
    if (!Siguiente(q))
        throw ErrorBaseDatos(TrServicios("No se encuentra el servicio %s.").replace(QStringLiteral("%s"), QString::number(servicio)));
    const QSqlRecord rec = q.record();
    // Looks a column up by name and gives an invalid value when the table does not have it.
    // Converted, that becomes 0, false or an empty date, so databases without the newer columns
    // can be read by the same code.
    const auto v = [&](const char* c) {
        const int i = rec.indexOf(QString::fromLatin1(c));
        return i >= 0 ? q.value(i) : QVariant();
    };
    const auto hay = [&](const char* c) { return rec.indexOf(QString::fromLatin1(c)) >= 0; };
    DefinicionServicio d;
    d.servicio = v("service").toInt();
    d.wday = v("wday").toInt();
    d.daysgroup = v("daysgroup").toInt();
    d.bractive = BooleanoBD(v("bractive"));
    d.cliente = v("client").toInt();
    d.clientname = TextoBD(v("clientname"));
    d.zone = v("zone");
    d.servname = TextoBD(v("servname"));
    d.dias = v("days").toInt();
    d.fecha = v("wdate").isNull() ? QDate() : v("wdate").toDate();
    // Both conditions are needed. A row with weekdays in its mask is a weekly service even if it
    // has a date, and a 0 mask without a date is not a single-date service.
    d.unaFecha = d.dias == 0 && d.fecha.isValid();
    d.hini = v("hini").toTime();
    d.hend = v("hend").toTime();
    d.night = BooleanoBD(v("night"));
    d.elap = v("elap").toDouble();
    // NULL reads as -1, no control. A plain toInt would give 0, which is the interval mode.
    d.mode = v("mode").isNull() ? -1 : v("mode").toInt();
    d.interval = v("interval").toInt();
    d.inimargin = v("inimargin").toInt();
    d.reqmax = v("reqmax").toInt();
    d.reqsep = v("reqsep").toInt();
    d.endmargin = v("endmargin").toInt();
    d.endall = BooleanoBD(v("endall"));
    d.endalert = BooleanoBD(v("endalert"));
    d.ncorder = BooleanoBD(v("ncorder"));
    d.ncsep = v("ncsep").toInt();
    d.cpos = BooleanoBD(v("cpos"));
    d.endreport = BooleanoBD(v("endreport"));
    d.endrecipients = TextoBD(v("endrecipients"));
    d.tieneInheritcal = hay("inheritcal");
    d.inheritcal = BooleanoBD(v("inheritcal"));
    // The presence of the identoper column is what tells this kind of database apart.
    d.oltamar = hay("identoper");
    d.lh = v("lh").isNull() ? QTime() : v("lh").toTime();
    d.identoper = v("identoper").toInt();
    // Without the column every worker is allowed; with it, the stored flag counts.
    d.allops = hay("allops") ? BooleanoBD(v("allops")) : true;
    return d;
}

// Takes the picture an edit is merged against: each row of the definition with its lists, by
// service id, and a first idea of what the wizard shows. It must be read before the operator
// starts to edit, since changes made by others are measured from here.
LecturaServicio LeerBaseServicio(QSqlDatabase db, const DefinicionServicio& fila, bool mant)
{
    LecturaServicio l;
    const bool conOps = mant && ExisteTabla(db, QStringLiteral("br_ops"));
    const int grupo = GrupoCargaServicio(fila, true);
    // The opened row goes first and is read even if the weekday search does not find it. The test
    // for repeated ids keeps it from being read twice.
    QList<int> ids{fila.servicio};
    if (!(mant && fila.unaFecha))
        for (int dia = 1; dia <= 7; ++dia) {
            // The rows the save finds for each weekday.
            const QVariant v = ValorUnico(db,
                                          QStringLiteral("select service\nfrom br_services\nwhere client = ?\nand wday = ?\n"
                                                         "and (daysgroup = ? or (service = ? and coalesce(daysgroup, 0) < 1))"),
                                          {fila.cliente, dia, grupo, grupo});
            if (v.isValid() && !v.isNull() && v.toInt() > 0 && !ids.contains(v.toInt()))
                ids << v.toInt();
        }
    for (int id : ids) {
        FilaLeidaServicio f = LeerFilaCompletaServicio(db, id, conOps);
        // A row deleted between the search and this read is left out.
        if (f.id > 0)
            l.filas.insert(id, f);
    }
    // The stored row stands in for the wizard's view until the wizard is loaded. EditarServicioSeg
    // then puts the real first view in its place.
    l.asistente = fila;
    if (l.filas.contains(fila.servicio))
        ListasEnDefinicion(l.filas.value(fila.servicio).listas, l.asistente);
    return l;
}

int GrupoCargaServicio(const DefinicionServicio& fila, bool edicion)
{
    // An edit needs a group that can be searched. A lone row 52 with daysgroup 0 gives 52, and
    // localizar accepts that as the row's own id. Outside an edit the stored value is returned as
    // it is.
    if (edicion)
        return fila.daysgroup >= 1 ? fila.daysgroup : fila.servicio;
    return fila.daysgroup;
}

// Puts a stored row into the wizard's controls. For an edit the client's number and name come from
// the row; otherwise they come from the given client. DefinicionDesdeAsistenteBR reads the same
// controls back, so a field added here needs its counterpart there.
void CargarAsistenteBR(TFormServicioBR& f, const DefinicionServicio& fila, const ClienteServicio& cliente, bool edicion)
{
    f.servicio = fila.servicio;
    f.cliente = edicion ? fila.cliente : cliente.code;
    f.label_cliente->setText(EtiquetaClienteServicio(edicion ? fila.clientname : cliente.name, cliente.brcode));
    f.grupo = GrupoCargaServicio(fila, edicion);
    f.nombre->setText(fila.servname);
    f.dias = qint16(fila.dias);
    f.hora_ini->setTime(fila.hini);
    f.hora_fin->setTime(fila.hend);
    f.noche = fila.night;
    // The duration is stored in hours and the control holds a time of day. 8.5 hours become
    // 30600000 milliseconds, shown as 08:30. A full 24 hours wraps round to 00:00, since a time of
    // day cannot hold it.
    f.duracion->setTime(QTime(0, 0).addMSecs(int(std::lround(fila.elap / 24.0 * 86400000.0)) % 86400000));
    {
        // The three boxes exclude each other. With their signals blocked, the handler of one does
        // not run while the others are still to be set.
        const QSignalBlocker b1(f.Check_nocontrol);
        const QSignalBlocker b2(f.Check_interv);
        const QSignalBlocker b3(f.Check_fijo);
        f.Check_nocontrol->setChecked(fila.mode == -1);
        f.Check_interv->setChecked(fila.mode == 0);
        f.Check_fijo->setChecked(fila.mode == 1);
    }
    // Both interval controls get the stored value, whichever mode is active. The reading back
    // takes the one that belongs to the ticked mode.
    f.interv_pasados->setValue(fila.interval);
    f.interv_fijo->setValue(fila.interval);
    f.margen->setValue(fila.inimargin.value_or(0));
    f.margenfin->setValue(fila.endmargin);
    f.Check_margenfin->setChecked(fila.endmargin > 0);
    {
        // The boxes are set as stored, without their handlers.
        const QSignalBlocker b1(f.Check_fin_todos);
        const QSignalBlocker b2(f.Check_fin_iniciales);
        const QSignalBlocker b3(f.Check_orden_nc);
        f.Check_fin_todos->setChecked(fila.endall);
        // These two boxes are one stored flag seen from both sides, so they are set as opposites.
        f.Check_fin_iniciales->setChecked(!fila.endall);
        f.check_fin_alerta->setChecked(fila.endalert);
        f.Check_orden_nc->setChecked(fila.ncorder);
    }
    f.max_avisos->setValue(fila.reqmax);
    f.sep_pet->setEnabled(true);
    f.grupo_peticiones->setEnabled(fila.mode != -1);
    f.sep_pet->setValue(fila.reqsep);
    f.sep_orden_nc->setValue(fila.ncsep);
    f.Check_informe->setChecked(fila.endreport);
    f.emails_informe->setText(fila.endrecipients);
    if (edicion)
        f.check_calend_cliente->setChecked(fila.tieneInheritcal && fila.inheritcal);
}

// Builds a definition from what the wizard shows now. It leaves bractive and the maintenance
// fields at their defaults, so the caller has to set bractive before saving. The client's name and
// zone come from the client's record and not from the controls.
DefinicionServicio DefinicionDesdeAsistenteBR(const TFormServicioBR& f, const ClienteServicio& cliente)
{
    DefinicionServicio d;
    d.servicio = f.servicio;
    d.cliente = f.cliente > 0 ? f.cliente : cliente.code;
    d.clientname = cliente.name;
    d.zone = cliente.zone;
    d.servname = f.nombre->text();
    d.dias = f.dias;
    d.hini = f.hora_ini->time();
    d.hend = f.hora_fin->time();
    d.night = f.noche;
    // The inverse of the loading: 08:30 is 30600000 milliseconds, which divided by 3600000 gives
    // 8.5 hours.
    d.elap = f.duracion->time().msecsSinceStartOfDay() / 3600000.0;
    // The fixed mode is looked at first, then the interval one. With neither ticked there is no
    // control, and the interval is 0 whatever its controls show.
    if (f.Check_fijo->isChecked()) {
        d.mode = 1;
        d.interval = f.interv_fijo->value();
    } else if (f.Check_interv->isChecked()) {
        d.mode = 0;
        d.interval = f.interv_pasados->value();
    } else {
        d.mode = -1;
        d.interval = 0;
    }
    d.inimargin = f.margen->value();
    d.reqmax = f.max_avisos->value();
    d.reqsep = f.sep_pet->value();
    // When the box is not ticked, the margin and its two options stay at the definition's
    // defaults, even if their controls still hold values.
    if (f.Check_margenfin->isChecked()) {
        d.endmargin = f.margenfin->value();
        d.endall = f.Check_fin_todos->isChecked();
        d.endalert = f.check_fin_alerta->isChecked();
    }
    d.ncorder = f.Check_orden_nc->isChecked();
    d.ncsep = d.ncorder ? f.sep_orden_nc->value() : 0;
    d.cpos = !f.tPuntos.isEmpty();
    d.endrecipients = f.emails_informe->text();
    // A report without anybody to send it to is saved as switched off.
    d.endreport = f.Check_informe->isChecked() && !d.endrecipients.isEmpty();
    // A ticked box that is disabled counts as not ticked.
    d.inheritcal = f.check_calend_cliente->isEnabled() && f.check_calend_cliente->isChecked();
    d.notificarInicios = f.Check_inicio->isChecked();
    d.notificarContactos = f.Check_contactos->isChecked();
    d.telefonos = f.tTelefonos;
    d.puntos = f.tPuntos;
    d.diasCalendario = f.tDias;
    return d;
}

// Deletes one row or its whole group and returns how many rows the delete took. The caller passes
// group 0 for a lone row. Deleting and correcting the mask share a transaction, so the group is
// not left with a mask that names a missing weekday.
int EliminarServicioBD(QSqlDatabase db, int servicio, int grupo, bool todoElGrupo)
{
    Transaccion t(db);
    int n = 0;
    if (todoElGrupo && grupo >= 1) {
        n = Ejecutar(db, QStringLiteral("delete from br_services where daysgroup = ?"), {grupo}).numRowsAffected();
    } else {
        n = Ejecutar(db, QStringLiteral("delete from br_services where service = ?"), {servicio}).numRowsAffected();
        if (grupo >= 1) {
            int suma = 0;
            // The mask is worked out again from the rows that are left and not by taking a bit
            // from the old one. Rows with wday 0 have no bit and are skipped.
            QSqlQuery q = Ejecutar(db, QStringLiteral("select wday\nfrom br_services\nwhere daysgroup = ?\norder by wday"), {grupo});
            while (Siguiente(q))
                if (q.value(0).toInt() >= 1)
                    suma += BitDia(q.value(0).toInt());
            // Every row repeats the mask of its group, so all that remain are updated. If the
            // deleted row was the last one, this touches nothing.
            Ejecutar(db, QStringLiteral("update br_services\nset days = ?\nwhere daysgroup = ?"), {suma, grupo});
        }
    }
    t.confirmar();
    return n;
}

// ---- The main window's operations ------------------------------------------------------

void CrearServicioSeg(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int cli = main.ClienteActual();
    if (cli <= 0)
        return;
    ClienteServicio c;
    try {
        c = LeerClienteServicio(db, cli);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    // Lives outside the wizard's block because the save handler fills it by reference, and it is
    // read after the wizard has been destroyed.
    ResultadoGuardado r;
    {
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        f.cliente = c.code;
        f.label_cliente->setText(EtiquetaClienteServicio(c.name, c.brcode));
        f.nombre->setText(TrServicios("Servicio sin nombre"));
        // A new service starts with just the weekday selected in the main window.
        f.dias = qint16(BitDia(DiaSemanaSeleccionadoServicios(main)));
        // Saved while the wizard is still open: a save that does not go
        // through leaves it there with what the operator entered.
        f.AlGuardar = [&] {
            DefinicionServicio d = DefinicionDesdeAsistenteBR(f, c);
            // The wizard's definition does not carry this flag; for a new service it comes from
            // the main window's client switch.
            d.bractive = main.interr_cliente->isChecked();
            r = GuardarYAvisarServicio(main, db, d, {OperacionServicio::CrearSeg, 0, 0});
            return r.confirmado;
        };
        ServicioDialogos::actual().ejecutar(f);
    }
    // Runs after the wizard has gone, whether or not anything was saved. After a save the last row
    // written is passed along; otherwise the id is the default one.
    main.RefrescarArbol(cli, r.ultimoId, QString());
}

// Saves and, only after a commit, tells the control process to read again. The result goes back
// unchanged, so that the wizard's handler can decide whether to close.
ResultadoGuardado GuardarYAvisarServicio(TFormMain& main, QSqlDatabase db, const DefinicionServicio& d,
                                         const DestinoGuardado& destino)
{
    // The wait cursor covers the whole save and is restored before the notices to the control
    // process.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ResultadoGuardado r = GuardarDefinicionServicio(db, d, destino);
    QApplication::restoreOverrideCursor();
    // KorCentral reads the new rows only once they are committed.
    if (r.confirmado) {
        main.AvisarRefrescoControl();
        main.ForzarProcesoControl();
    }
    return r;
}

DefinicionServicio BaseAsistente(DefinicionServicio vista, const DefinicionServicio& fila)
{
    // The values the save takes from elsewhere than the wizard, as stored.
    vista.cliente = fila.cliente;
    // The save takes the name and zone from the client's record, while this base has those of the
    // row. If the client was renamed since the row was written, the merge sees a change and brings
    // the row up to date.
    vista.clientname = fila.clientname;
    vista.zone = fila.zone;
    vista.bractive = fila.bractive;
    return vista;
}

// Reads the row and the current client, and tells a failure itself. On false the two outputs may
// be half filled and must not be used.
bool LeerServicioParaEditar(TFormMain& main, QSqlDatabase db, int servicio, DefinicionServicio& fila, ClienteServicio& c)
{
    try {
        fila = LeerFilaServicio(db, servicio);
        c = LeerClienteServicio(db, main.ClienteActual());
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    return true;
}

void EditarServicioSeg(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    DefinicionServicio fila;
    ClienteServicio c;
    if (!LeerServicioParaEditar(main, db, servicio, fila, c))
        return;
    // What the wizard reads now is the base its save merges with what others
    // write meanwhile.
    LecturaServicio leido;
    try {
        leido = LeerBaseServicio(db, fila, false);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    ResultadoGuardado r;
    {
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        CargarAsistenteBR(f, fila, c, true);
        f.Label21->setText(TrServicios("Edición de servicio en el cliente"));
        f.BFinalizar->setText(TrServicios("Guardar"));
        // Takes the wizard's first view as the base of the merge. Only the first call counts: a
        // later one would take the operator's own changes into the base, and the save would no
        // longer see them as changes. The flag lives in the lambda, which has to be mutable for
        // that.
        f.AlCargar = [&f, &leido, &fila, &c, cargado = false]() mutable {
            if (cargado)
                return;
            cargado = true;
            leido.asistente = BaseAsistente(DefinicionDesdeAsistenteBR(f, c), fila);
        };
        f.AlGuardar = [&] {
            DefinicionServicio d = DefinicionDesdeAsistenteBR(f, c);
            // The row keeps the client it was stored with, whichever one the wizard holds.
            d.cliente = fila.cliente;
            // An edit can switch the control on through the main window's box but does not switch
            // it off.
            d.bractive = fila.bractive || main.interr_cliente->isChecked();
            DestinoGuardado destino{OperacionServicio::EditarSeg, GrupoCargaServicio(fila, true), servicio};
            // Only a pointer is handed over. The picture is a local of this function and outlives
            // the wizard, so it is still there at each attempt to save.
            destino.leido = &leido;
            r = GuardarYAvisarServicio(main, db, d, destino);
            // Choosing to save nothing over the others' changes ends the edit.
            return r.confirmado || r.cancelado;
        };
        ServicioDialogos::actual().ejecutar(f);
    }
    // When nothing was written, the service that was being edited is selected again.
    main.RefrescarArbol(fila.cliente, r.ultimoId > 0 ? r.ultimoId : servicio, QString());
}

void ResumenServicioSeg(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int servicio = main.ServicioActual();
    if (servicio <= 0)
        return;
    try {
        const DefinicionServicio fila = LeerFilaServicio(db, servicio);
        const ClienteServicio c = LeerClienteServicio(db, main.ClienteActual());
        TFormServicioBR f(&main);
        PrepararAsistenteBRServicios(f);
        // A viewer: the summary page only, closed with "Salir".
        f.setWindowTitle(f.label_resumen->text());
        f.BAnterior->hide();
        f.BSiguiente->hide();
        f.BFinalizar->hide();
        f.BCancelar->setText(main.BSalir->text());
        CentrarControl(f.BCancelar);
        // Loaded as not being an edit, so the client shown is the one selected in the main window.
        CargarAsistenteBR(f, fila, c, false);
        f.FormShow();
        // The wizard is put on the page before the summary and moved on by its own step, so the
        // summary is reached through the same handler as when the operator presses the button.
        // FormShow has to come earlier, with the controls already loaded.
        f.paginas->setCurrentIndex(TFormServicioBR::PagResumen - 1);
        f.BSiguienteClick();
        ServicioDialogos::actual().ejecutar(f);
    } catch (const std::exception& e) {
        MostrarMensaje(MotivoServicios(e), 3, 0);
    }
}

// Deletes the selected service, or its whole group, after checking the operator's rights and
// asking. Nothing is deleted before the last question has been answered.
void BEliminaServClick(TFormMain& main)
{
    QSqlDatabase db = ConexionPrincipal();
    const int cli = main.ClienteActual();
    const int servicio = main.ServicioActual();
    if (cli <= 0 || servicio <= 0)
        return;
    try {
        const ClienteServicio c = LeerClienteServicio(db, cli);
        // A branch code means the client comes from another branch office. Its services are meant
        // to be deleted there, so an administrator may go on after a warning, and anybody else is
        // told why not.
        if (!c.brcode.isEmpty()) {
            if (!ComprobarAccesoAdministradorGestor(true)) {
                MostrarMensaje(TrServicios("No se permite eliminar un servicio de otra delegación.\r\nDebe ser eliminado en el origen, y "
                                           "posteriormente sus datos re-importados."),
                               1, 0);
                return;
            }
            MostrarMensaje(TrServicios("Aviso importante:\rLas modificaciones que haga en los clientes y servicios de otra\rdelegación "
                                       "serán sobrescritos en cuanto haga una nueva importación\rde servicios de dicha delegación."),
                           0, 0);
        } else if (!ComprobarAccesoAdministradorGestor(false)) {
            return;
        }
        // Read again here because the group decides which question is asked, and the tree may be
        // older than the row.
        const DefinicionServicio fila = LeerFilaServicio(db, servicio);
        int borrados = 0;
        if (fila.daysgroup >= 1) {
            // "Sí" deletes the whole group and "No" the selected row: only
            // "Cancelar" deletes nothing, and Enter presses it.
            const int resp = MostrarMensaje(TrServicios("Este servicio fue creado en conjunto para varios días de la semana.\r\rPuede "
                                                        "eliminar todos los servicios que formen parte del conjunto, o puede eliminar "
                                                        "sólamente el seleccionado.\r\r¿Desea eliminar todos los servicios del conjunto?"),
                                            1, 2, RespuestaMensaje::Cancelar);
            // The answer 6 takes the whole group and 7 the selected row. Any other answer, closing
            // the box included, leaves without deleting.
            if (resp == 6)
                borrados = EliminarServicioBD(db, fila.servicio, fila.daysgroup, true);
            else if (resp == 7)
                borrados = EliminarServicioBD(db, fila.servicio, fila.daysgroup, false);
            else
                return;
        } else {
            const QString que = NombreDiaSemana(fila.wday) + QStringLiteral(": ") + fila.servname;
            if (MostrarMensaje(Reemplazar2Servicios(TrServicios("¿Desea eliminar el servicio \"%s\" del cliente \"%s\"?"), que, fila.clientname), 1, 3)
                != 6)
                return;
            // Group 0 makes the delete go by the service id alone, with no mask to correct.
            borrados = EliminarServicioBD(db, fila.servicio, 0, false);
        }
        // The tree is read again only if rows really went away; a service that was already gone
        // leaves it as it is.
        if (borrados > 0)
            main.RefrescarArbol(cli, servicio, QString());
    } catch (const std::exception& e) {
        MostrarMensaje(MotivoServicios(e), 3, 0);
    }
}

}  // namespace gestor
