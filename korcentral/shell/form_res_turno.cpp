/*
 * Builds text summaries of a service from the br_ tables and shows them in one reused, non-modal
 * window. LineasResumenSeg gives a single list for the window without tabs; LineasResumenMant
 * gives a definition and a current state for the one with tabs. rtVentana holds the window and its
 * servicio says what it shows, which delayed and refreshing code compares before painting. Without
 * an open connection the window shows a waiting text and the summary is read later. A refresh runs
 * ResumenAbierto, LeerResumen and PintarResumen in that order.
 */
#include "korcentral/shell/form_res_turno.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/lanzadores_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "korcentral/shell/vista_previa_central.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlRecord>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace central {

namespace {

const QString rtI5 = QString(5, QLatin1Char(' '));
const QString rtI8 = QString(8, QLatin1Char(' '));
// Used inside a list entry that spans several lines; rtTextoMemo turns it into a plain line feed
// for the memos.
const QString rtBR = QStringLiteral("\r\n");

// Becomes null by itself when the window is destroyed, for instance together with its parent, so
// test it before use.
QPointer<TForm_ResTurno> rtVentana;

// A column absent from the record counts as null, so the readers below give 0, an empty text or an
// invalid value for it.
bool rtNulo(const QSqlRecord& r, const char* campo)
{
    const int i = r.indexOf(QLatin1String(campo));
    return i < 0 || r.isNull(i) || !r.value(i).isValid();
}
QVariant rtValor(const QSqlRecord& r, const char* campo) { return rtNulo(r, campo) ? QVariant() : r.value(QLatin1String(campo)); }
int rtEntero(const QSqlRecord& r, const char* campo) { return rtNulo(r, campo) ? 0 : r.value(QLatin1String(campo)).toInt(); }
double rtReal(const QSqlRecord& r, const char* campo) { return rtNulo(r, campo) ? 0.0 : r.value(QLatin1String(campo)).toDouble(); }
QString rtTexto(const QSqlRecord& r, const char* campo) { return TextoBD(rtValor(r, campo)); }
bool rtBool(const QSqlRecord& r, const char* campo) { return BooleanoBD(rtValor(r, campo)); }

// Accepts a time column as well as a date-time or text value: the date-time reading is tried
// first, then the value's own conversion. Invalid for null.
QTime rtHora(const QSqlRecord& r, const char* campo)
{
    const QVariant v = rtValor(r, campo);
    if (!v.isValid())
        return {};
    if (v.metaType().id() == QMetaType::QTime)
        return v.toTime();
    const QDateTime fh = FechaHoraBD(v);
    return fh.isValid() ? fh.time() : v.toTime();
}
QDateTime rtFechaHora(const QSqlRecord& r, const char* campo) { return FechaHoraBD(rtValor(r, campo)); }

// A time as the display formats show it: label, ": " and hh:mm; empty for null.
QString rtHoraEtiqueta(const QSqlRecord& r, const char* campo, const QString& etiqueta)
{
    if (rtNulo(r, campo))
        return {};
    return etiqueta + QStringLiteral(": ") + rtHora(r, campo).toString(QStringLiteral("HH:mm"));
}
// A minute count: label, ": ", the number and " min."; empty for null.
QString rtMinutos(const QSqlRecord& r, const char* campo, const QString& etiqueta)
{
    if (rtNulo(r, campo))
        return {};
    return etiqueta + QStringLiteral(": ") + QString::number(rtEntero(r, campo)) + QStringLiteral(" min.");
}

// Duration text of a number of hours.
QString rtDuracion(double horas) { return formato_hhmm(horas / 24.0); }

// The days a definition is valid on: the weekdays of `days`, Monday first,
// or the one date.
QString rtDias(const QSqlRecord& r, const QString& rutina)
{
    // A date takes precedence: the weekday mask is not looked at when wdate is set.
    if (!rtNulo(r, "wdate"))
        return rtValor(r, "wdate").toDate().toString(QStringLiteral("dd/M/yy"));
    const int dias = rtEntero(r, "days");
    QStringList nombres;
    // Bit d - 1 stands for weekday d. With days = 5 the bits 0 and 2 are set, which gives days 1
    // and 3, Monday and Wednesday.
    for (int d = 1; d <= 7; ++d) {
        if (!(dias & (1 << (d - 1))))
            continue;
        // A day whose name cannot be obtained is reported and left out; the others are still
        // listed.
        try {
            nombres << NombreDiaCorto(d);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en ") + rutina + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
        }
    }
    return nombres.join(QStringLiteral(", "));
}

QString rtHerencia(QSqlDatabase db, const QSqlRecord& r)
{
    // The flag has no effect without the calendar table, so "No" is shown then.
    const bool si = rtBool(r, "inheritcal") && ExisteTabla(db, QStringLiteral("calendar"));
    return QStringLiteral("Herencia de calendarios generales y del cliente") + QStringLiteral(": ")
        + (si ? QStringLiteral("Si") : QStringLiteral("No"));
}

// A phone or an address that is a range or a pattern is never sent to.
bool rtNoRecibe(const QString& tel, int tipo) { return tel.contains(QLatin1Char('*')) || tel.contains(QLatin1Char('-')) || tipo == -1; }

QString rtAvisoPor(int tipo)
{
    // Every type other than 2 gives the SMS text.
    return tipo == 2 ? QStringLiteral("Se le avisa mediante email.") : QStringLiteral("Se le avisa con mensajes SMS.");
}

// Divides by previsto, so the callers test that it is above 0. 6 hours of 8 give "75.00 %".
QString rtPorcentaje(double duracion, double previsto)
{
    return QString::asprintf("%2.2f %%", duracion / previsto * 100.0);
}

// hay tells whether there was a row. Test it rather than the record, whose fields would all read
// as null when there was none.
QSqlRecord rtPrimeraFila(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool* hay)
{
    QSqlQuery q = Ejecutar(db, sql, valores);
    *hay = Siguiente(q);
    return *hay ? q.record() : QSqlRecord();
}

// The lines of one worker's or of the general state (after "HH:mm:ss"
// first and last contact, the hours done).
QString rtContactos(const QSqlRecord& h)
{
    // The text begins with a line break so that it can follow a name; the general state cuts that
    // break off.
    const QDateTime primero = rtFechaHora(h, "firstcontact");
    QString t = rtBR + rtI8 + QStringLiteral("Primer contacto a las ") + primero.toString(QStringLiteral("HH:mm:ss"));
    const QDateTime ultimo = rtFechaHora(h, "lastcontact");
    // With a single contact both times are equal and the second line is left out.
    if (ultimo.isValid() && ultimo > primero)
        t += rtBR + rtI8 + QStringLiteral("Último contacto a las ") + ultimo.toString(QStringLiteral("HH:mm:ss"));
    return t;
}

}  // namespace

// Returns the whole summary as lines, or an empty list when the service has no definition row;
// MostrarResumenSeg and PintarResumen take the empty list as nothing to show. Database errors go
// to the caller.
QStringList LineasResumenSeg(QSqlDatabase db, int servicio)
{
    bool hay = false;
    const QSqlRecord s = rtPrimeraFila(db, QStringLiteral("select * from br_services where service = ?"), {servicio}, &hay);
    if (!hay)
        return {};
    QStringList l;
    l << QStringLiteral("Servicio") + QStringLiteral(": ") + QString::number(rtEntero(s, "service"))
      << QStringLiteral("Nombre") + QStringLiteral(": ") + rtTexto(s, "servname")
      << PrimeraMayuscula(QStringLiteral("en cliente")) + QStringLiteral(": ") + rtTexto(s, "clientname") << QString();

    const QString dias = rtDias(s, QStringLiteral("MostrarResumenSeg"));
    if (!dias.isEmpty())
        l << QStringLiteral("Válido para los días") + QStringLiteral(": ") + dias;
    l << QString();
    l << rtHerencia(db, s) << QString();

    // The expected duration covers the service when it is at least the
    // window from start to end (across midnight when the end is not later).
    l << rtHoraEtiqueta(s, "hini", QStringLiteral("Inicio")) << rtHoraEtiqueta(s, "hend", QStringLiteral("Fin"));
    // Seconds since midnight; a missing time counts as 0. From 22:00 to 06:00 the values are 79200
    // and 21600, and the window is 86400 - 79200 + 21600 = 28800 seconds, 8 hours. Equal times
    // give a window of 24 hours.
    const int ini = rtHora(s, "hini").isValid() ? rtHora(s, "hini").msecsSinceStartOfDay() / 1000 : 0;
    const int fin = rtHora(s, "hend").isValid() ? rtHora(s, "hend").msecsSinceStartOfDay() / 1000 : 0;
    const int ventana = fin > ini ? fin - ini : 86400 - ini + fin;
    const double elap = rtReal(s, "elap");
    // elap is in hours; the half second absorbs rounding in the stored fraction. 7.9999 hours are
    // 28799.64 seconds and still cover a window of 28800.
    const bool cubre = elap * 3600.0 + 0.5 >= ventana;
    l << rtI8 + (cubre ? QStringLiteral("Duración") : QStringLiteral("Duración esperada")) + QStringLiteral(": ") + rtDuracion(elap);
    l << QString();

    // Without a stored margin this adds an empty line.
    l << rtMinutos(s, "inimargin", QStringLiteral("Margen inicial"));
    // Negative means no control, 0 a greatest gap between contacts, and another value a contact at
    // fixed intervals from the start. A null mode reads as 0.
    const int modo = rtEntero(s, "mode");
    if (modo < 0) {
        l << QStringLiteral("Método de control") + QStringLiteral(": ") + QStringLiteral("No controlado") + QLatin1Char('.');
    } else {
        const int intervalo = rtEntero(s, "interval");
        const QString m = modo != 0 ? QStringLiteral("Se debe recibir un contacto cada %1 min. desde el inicio del servicio").arg(intervalo)
                                    : QStringLiteral("No deben pasar más de %1 min. sin recibir un contacto").arg(intervalo);
        l << QStringLiteral("Método de control") + QStringLiteral(": ") + m + QLatin1Char('.');
        if (rtEntero(s, "reqsep") > 0)
            l << QStringLiteral("Las peticiones de contacto se realizan cada %1 minutos").arg(rtEntero(s, "reqsep")) + QLatin1Char('.');
        l << QStringLiteral("Límite de peticiones de contacto") + QStringLiteral(": ") + QString::number(rtEntero(s, "reqmax"));
    }

    // The row comes from "select *", so the column is tested first; without it the end control
    // line is left out altogether.
    if (s.indexOf(QStringLiteral("endmargin")) >= 0) {
        // A margin of 0 is no end control, as a null one.
        const QString fin = rtEntero(s, "endmargin") == 0
            ? QStringLiteral("Sin control de finalización")
            : rtMinutos(s, "endmargin", QStringLiteral("Control de finalización en los últimos"));
        l << fin + QStringLiteral(" (")
                + (rtBool(s, "endall") ? QStringLiteral("Se solicita a todos los tels. de contacto")
                                       : QStringLiteral("Se solicita sólo a los tels. iniciales"))
                + QStringLiteral(").");
    }
    if (rtBool(s, "endreport"))
        l << QStringLiteral("Informe de fin de servicio") + QStringLiteral(": ") + rtTexto(s, "endrecipients");
    l << QString();

    l << QStringLiteral("Teléfonos de contacto") + QLatin1Char(':');
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select tel, telname, initial, commtype from br_tels where service = ? and contact = 'T'"),
                               {servicio});
        bool alguno = false;
        while (Siguiente(q)) {
            alguno = true;
            const QSqlRecord t = q.record();
            const QString tel = rtTexto(t, "tel");
            QString linea = rtI5 + tel + QStringLiteral(" (") + rtTexto(t, "telname") + QLatin1Char(')');
            if (rtBool(t, "initial"))
                linea += QStringLiteral(" [") + QStringLiteral("inicial") + QLatin1Char(']');
            const int tipo = rtNulo(t, "commtype") ? 0 : rtEntero(t, "commtype");
            // The phone test comes before the type: a range or pattern receives nothing whatever
            // its type says.
            linea += QStringLiteral(". ")
                + (rtNoRecibe(tel, tipo) ? QStringLiteral("No recibe avisos")
                                         : (tipo == 1 ? QStringLiteral("Se le avisa con llamadas perdidas.") : QStringLiteral("Se le avisa con mensajes SMS.")));
            l << linea;
        }
        if (!alguno)
            l << rtI5 + QStringLiteral("(no definidos)");
    }
    l << QString();

    l << QStringLiteral("Puntos del control de posición") + QLatin1Char(':');
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select button, buttonname from br_buttons where service = ? order by buttonname"), {servicio});
        bool alguno = false;
        while (Siguiente(q)) {
            alguno = true;
            l << rtI5 + TextoBD(q.value(1)) + QStringLiteral(" (") + q.value(0).toString() + QLatin1Char(')');
        }
        if (!alguno)
            l << rtI5 + QStringLiteral("(no definidos)");
    }
    l << QString();

    l << QStringLiteral("Teléfonos / emails de alertas") + QLatin1Char(':');
    if (rtBool(s, "ncorder")) {
        // A separation below 1, or null, is shown as 5 minutes.
        const int sep = rtEntero(s, "ncsep") < 1 ? 5 : rtEntero(s, "ncsep");
        l << QStringLiteral("Las alertas se envían por orden con un intervalo de %1 minutos").arg(sep);
    } else {
        l << QStringLiteral("Las alertas se envían a todos los destinatarios a la vez");
    }
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select tel, telname, ncorder, commtype from br_tels where service = ? and advice = 'T'"),
                               {servicio});
        bool alguno = false;
        while (Siguiente(q)) {
            alguno = true;
            const QSqlRecord t = q.record();
            QString linea = rtI5;
            // Rows without a position, 0 or null, get no prefix; position 2 is shown as "(2º) ".
            if (rtEntero(t, "ncorder") > 0)
                linea += QLatin1Char('(') + QString::number(rtEntero(t, "ncorder")) + QStringLiteral("º) ");
            linea += rtTexto(t, "tel") + QStringLiteral(" (") + rtTexto(t, "telname") + QLatin1Char(')') + QStringLiteral(". ")
                + rtAvisoPor(rtEntero(t, "commtype"));
            l << linea;
        }
        if (!alguno)
            l << rtI5 + QStringLiteral("(no definidos)");
    }
    l << QString();

    l << QStringLiteral("Teléfonos / emails informativos") + QLatin1Char(':');
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select tel, telname, infotype, commtype from br_tels where service = ? and info = 'T'"),
                               {servicio});
        // Also tells after the loop whether there were rows: it is still true when none was read.
        bool primera = true;
        while (Siguiente(q)) {
            const QSqlRecord t = q.record();
            if (primera) {
                // The first row's kind of information heads the whole list.
                const int tipo = rtEntero(t, "infotype");
                // Type 1 gives the start heading, 2 the one for contacts and 3 both, because 3
                // passes both tests. With 0 there is no heading.
                if (tipo == 1 || tipo == 3)
                    l << rtI5 + QStringLiteral("Notificar el inicio del servicio a:");
                if (tipo > 1)
                    l << rtI5 + QStringLiteral("Notificar los contactos dentro del servicio a:");
                primera = false;
            }
            l << rtI5 + rtTexto(t, "tel") + QStringLiteral(" (") + rtTexto(t, "telname") + QLatin1Char(')') + QStringLiteral(". ")
                    + rtAvisoPor(rtEntero(t, "commtype"));
        }
        if (primera)
            l << rtI5 + QStringLiteral("(no definidos)");
    }
    return l;
}

// Returns two texts: definicion with the settings and estado with the history of one day. hay
// stays false when the service has no definition row. The first queries may throw to the caller;
// once inside the big try a std::exception ends the reading and keeps the lines already made.
ResumenOltamar LineasResumenMant(QSqlDatabase db, int servicio, const QDate& hoy)
{
    ResumenOltamar r;
    QStringList l;
    // In development mode the service number and its control status head the definition. They are
    // dropped with the rest when no service row is found.
    if (EsModoDesarrollo()) {
        bool hayControl = false;
        const QSqlRecord c = rtPrimeraFila(db, QStringLiteral("select status from br_control where service = ?"), {servicio}, &hayControl);
        l << QStringLiteral("SERVICIO: ") + QString::number(servicio)
          << QStringLiteral("ESTADO: ") + (hayControl ? TextoBD(c.value(0)) : QString()) << QString();
    }
    bool hay = false;
    const QSqlRecord s = rtPrimeraFila(db, QStringLiteral("select * from br_services where service = ?"), {servicio}, &hay);
    if (!hay)
        return r;
    r.hay = true;
    // The day whose history rows are read: the date of the definition's
    // weekday nearest to today (a one-date row's own date).
    const QDate dia = FechaServicio(rtEntero(s, "wday"), rtValor(s, "wdate").toDate(), QTime(0, 0),
                                    hoy.isValid() ? hoy : QDate::currentDate())
                          .date();
    // The order inside matters: definicion is filled before the history is read, so the handler
    // can tell by its being empty which of the two texts was being built.
    try {
        l << QStringLiteral("Servicio") + QStringLiteral(": ") + QString::number(rtEntero(s, "service"))
          << QStringLiteral("Nombre") + QStringLiteral(": ") + rtTexto(s, "servname")
          << PrimeraMayuscula(QStringLiteral("cliente")) + QStringLiteral(": ") + rtTexto(s, "clientname") << QString();
        l << QStringLiteral("Válido para los días") + QStringLiteral(": ") + rtDias(s, QStringLiteral("MostrarResumenMant"));
        l << rtHerencia(db, s) << QString();
        l << QStringLiteral("Horario general del servicio") + QLatin1Char(':') << rtI8 + rtHoraEtiqueta(s, "hini", QStringLiteral("Inicio"))
          << rtI8 + rtHoraEtiqueta(s, "hend", QStringLiteral("Fin"));
        // Hours become days and whole days are dropped: 30 hours are 1.25 days, which leaves 0.25,
        // that is 6 hours.
        const double fraccion = rtReal(s, "elap") / 24.0;
        l << rtI8 + QStringLiteral("Duración esperada") + QStringLiteral(": ") + formato_hhmm(fraccion - std::floor(fraccion)) << QString();

        // rol is a column name, which cannot be a bound value and is joined into the statement.
        // Pass only literals of the code, as the two calls below do.
        auto telefonos = [&](const QString& titulo, const QString& rol) {
            l << titulo + QLatin1Char(':');
            QSqlQuery q = Ejecutar(db, QStringLiteral("select tel, telname, initial, commtype from br_tels where service = ? and ")
                                           + rol + QStringLiteral(" = 'T'"),
                                   {servicio});
            bool alguno = false;
            while (Siguiente(q)) {
                alguno = true;
                l << rtI8 + TextoBD(q.value(0)) + QStringLiteral(" (") + TextoBD(q.value(1)) + QLatin1Char(')');
            }
            if (!alguno)
                l << rtI8 + QStringLiteral("(no definidos)");
            l << QString();
        };
        telefonos(QStringLiteral("Teléfonos / emails de alertas"), QStringLiteral("advice"));
        telefonos(QStringLiteral("Teléfonos de contacto"), QStringLiteral("contact"));

        // A failure while listing the workers is reported here and does not stop the summary: the
        // lines made so far stay and the history is still read.
        try {
            const int ident = rtEntero(s, "identoper");
            static const char* const formas[] = {"por número que contacta", "por terminal que recibe el contacto",
                                                 "por balizas M2M (punto / tarjeta)"};
            // Also protects the index into formas, which has three entries. A null identoper reads
            // as 0 and falls here.
            if (ident < 1 || ident > 3) {
                l << QStringLiteral("Asignacion de los operarios") + QLatin1Char(' ') + QStringLiteral("No definida").toLower();
            } else {
                l << QStringLiteral("Asignacion de los operarios") + QLatin1Char(' ') + QString::fromUtf8(formas[ident - 1]) + QLatin1Char(':');
                // The statement is put together from pieces joined by line feeds. Mode 1 adds the
                // phone and mode 2 the terminal, both as a column and as a filter against '0'.
                // Mode 3 adds neither, so distinct then works on worker, limit hour and duration
                // alone.
                QStringList sql{QStringLiteral("select distinct")};
                if (ident == 1)
                    sql << QStringLiteral("tel") + QStringLiteral(", ");
                else if (ident == 2)
                    sql << QStringLiteral("term") + QStringLiteral(", ");
                sql << QStringLiteral("s.op, s.lh, s.elap") << QStringLiteral(", w.name as opname") << QStringLiteral("from br_ops s")
                    << QStringLiteral("left join workers w on s.op = w.code") << QStringLiteral("where s.service = ?");
                if (ident == 1)
                    sql << QStringLiteral("and s.") + QStringLiteral("tel") + QStringLiteral(" <> '0'");
                else if (ident == 2)
                    sql << QStringLiteral("and s.") + QStringLiteral("term") + QStringLiteral(" <> '0'");
                // Leaves out the rows of worker 0; in the history below that number marks the
                // service as a whole.
                sql << QStringLiteral("and s.op > 0");
                QSqlQuery q = Ejecutar(db, sql.join(QLatin1Char('\n')), {servicio});
                while (Siguiente(q)) {
                    const QSqlRecord o = q.record();
                    QString linea;
                    try {
                        linea = rtI8 + rtTexto(o, "opname") + QLatin1Char(':');
                        if (ident == 1)
                            linea += rtBR + rtI8 + rtI8 + QStringLiteral("Debe llamar desde el teléfono ") + rtTexto(o, "tel");
                        else if (ident == 2)
                            linea += rtBR + rtI8 + rtI8 + QStringLiteral("Debe llamar al terminal ") + rtTexto(o, "term");
                    } catch (...) {
                        // A row whose text cannot be built shows this word and still gets its hour
                        // and duration.
                        linea = QStringLiteral("error");
                    }
                    const QTime lh = rtHora(o, "lh");
                    // Without a limit hour the line shows 0:00.
                    linea += rtBR + rtI8 + rtI8 + PrimeraMayuscula(QStringLiteral("Hora límite de comienzo")) + QStringLiteral(": ")
                        + (lh.isValid() ? lh : QTime(0, 0)).toString(QStringLiteral("H:mm"));
                    linea += rtBR + rtI8 + rtI8 + QStringLiteral("Duración esperada") + QStringLiteral(": ") + rtDuracion(rtReal(o, "elap"));
                    l << linea;
                }
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en MostrarResumenMant:\r") + QString::fromUtf8(e.what()));
        }
        // The leading empty line sets the text off from the top of the memo and also makes
        // definicion non-empty, which the handler below relies on. l is then emptied and reused
        // for the state.
        r.definicion = QStringList{QString()} + l;
        l.clear();

        // The rows with op above 0 are one per worker entry of that day; the row with op 0, read
        // further down, is the service as a whole.
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select op, opname, lh, alerted, firstcontact, lastcontact, elap, duration, excal, excomment "
                                              "from br_hist where service = ? and cdate = ? and op > 0 order by opname"),
                               {servicio, dia});
        bool cabecera = false;
        while (Siguiente(q)) {
            // The heading is written with the first row, so a day without history shows no empty
            // section.
            if (!cabecera) {
                l << QStringLiteral("ESTADO ACTUAL POR OPERARIO:") << QString(40, QLatin1Char('-'));
                cabecera = true;
            }
            const QSqlRecord h = q.record();
            QString linea = rtTexto(h, "opname").toUpper() + QLatin1Char(':');
            if (rtBool(h, "excal"))
                linea += rtBR + rtI8 + QStringLiteral("Excluido en calendario por ") + QLatin1Char('"') + rtTexto(h, "excomment") + QLatin1Char('"');
            // A null first contact means that the worker has not started; in that case the alert
            // line takes its time from lh.
            if (rtNulo(h, "firstcontact")) {
                linea += rtBR + rtI8 + QStringLiteral("No ha iniciado su servicio");
                if (rtBool(h, "alerted"))
                    linea += rtBR + rtI8 + QStringLiteral("Alertado a las ") + rtHora(h, "lh").toString(QStringLiteral("HH:mm"));
            } else {
                const double duracion = rtReal(h, "duration");
                const double previsto = rtReal(h, "elap");
                linea += rtContactos(h);
                linea += rtBR + rtI8 + QStringLiteral("Realizadas ") + rtDuracion(duracion) + QStringLiteral(" de ") + rtDuracion(previsto)
                    + QStringLiteral(" previstas");
                // Leaves out the percentage when no duration was expected, which would otherwise
                // divide by 0.
                if (previsto > 0)
                    linea += QStringLiteral(" (") + rtPorcentaje(duracion, previsto) + QLatin1Char(')');
            }
            l << linea << QString();
        }

        bool general = false;
        const QSqlRecord g = rtPrimeraFila(db,
                                           QStringLiteral("select op, opname, lh, alerted, firstcontact, lastcontact, elap, duration "
                                                          "from br_hist where service = ? and cdate = ? and op = 0"),
                                           {servicio, dia}, &general);
        if (general) {
            l << QString() << QStringLiteral("ESTADO GENERAL DEL SERVICIO:") << QString(40, QLatin1Char('-'));
            if (rtNulo(g, "firstcontact")) {
                l << QLatin1Char(' ') + QStringLiteral("No iniciado");
            } else {
                const double duracion = rtReal(g, "duration");
                const double previsto = rtReal(g, "elap");
                // No name line comes before this text, so the line break that rtContactos starts
                // with is removed.
                QString linea = rtContactos(g).mid(rtBR.size());
                linea += rtBR + rtI8 + QStringLiteral("Realizadas ") + rtDuracion(duracion);
                // Without an expected duration the hours done stand alone.
                if (previsto > 0)
                    linea += QStringLiteral(" de ") + rtDuracion(previsto) + QStringLiteral(" previstas") + QStringLiteral(" (")
                        + rtPorcentaje(duracion, previsto) + QLatin1Char(')');
                l << linea;
            }
        }
        r.estado = QStringList{QString()} + l;
    } catch (const std::exception&) {
        // What was written so far is shown.
        if (r.definicion.isEmpty())
            r.definicion = QStringList{QString()} + l;
        else
            r.estado = QStringList{QString()} + l;
    }
    return r;
}

// ---- The window -----------------------------------------------------------

TForm_ResTurno::TForm_ResTurno(QWidget* parent, bool conPestanas) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_ResTurno"));
    setWindowTitle(QStringLiteral("Resumen del servicio"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    // showEvent sets the same size again after restoring the stored placement, so change both
    // together.
    setFixedSize(467, 491);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel_sup = new QWidget(this);
    Panel_sup->setObjectName(QStringLiteral("Panel_sup"));
    Panel_sup->setFixedHeight(80);
    auto* hs = new QHBoxLayout(Panel_sup);
    imagen_sup = new QLabel(Panel_sup);
    imagen_sup->setObjectName(QStringLiteral("imagen_sup"));
    texto_sup = new QLabel(QStringLiteral("Puede contactar con los teléfonos y emails del servicio, o con los responsables \r\n"
                                          "del sistema. El tipo de contacto dependerá de si se trata de un teléfono o una \r\n"
                                          "dirección de email."),
                           Panel_sup);
    texto_sup->setObjectName(QStringLiteral("texto_sup"));
    hs->addWidget(imagen_sup);
    hs->addWidget(texto_sup, 1);
    Panel_sup->hide();
    v->addWidget(Panel_sup);

    resumen = new QPlainTextEdit(this);
    resumen->setObjectName(QStringLiteral("resumen"));
    resumen->setReadOnly(true);
    resumen->setFrameShape(QFrame::NoFrame);
    resumen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resumen->setStyleSheet(QStringLiteral("color: navy;"));
    MargenMemo(resumen);
    v->addWidget(resumen, 1);

    // Whether tabs is null is how the code below tells the two kinds of window apart. resumen
    // exists in both, and is hidden once the tabs are in place.
    if (conPestanas) {
        try {
            tabs = new QTabWidget(this);
            tabs->setObjectName(QStringLiteral("tabs"));
            auto memo = [this](const char* nombre) {
                auto* m = new QPlainTextEdit(tabs);
                m->setObjectName(QLatin1String(nombre));
                m->setReadOnly(true);
                m->setFrameShape(QFrame::NoFrame);
                m->setStyleSheet(QStringLiteral("color: navy;"));
                MargenMemo(m);
                return m;
            };
            m_resume = memo("m_resume");
            m_status = memo("m_status");
            tabs->addTab(m_resume, QStringLiteral("Definición"));
            tabs->addTab(m_status, QStringLiteral("Estado actual"));
            v->addWidget(tabs, 1);
            resumen->hide();
        } catch (...) {
        }
    }

    Panel_botones = new QWidget(this);
    Panel_botones->setObjectName(QStringLiteral("Panel_botones"));
    Panel_botones->setFixedHeight(44);
    // The buttons are in no layout; their size is fixed here and ColocarBotones places them.
    // Auto-default is off so that a focused button does not take the Enter key from BOk.
    auto boton = [this](const char* nombre, const char* texto, const char* imagen) {
        auto* b = new QPushButton(QString::fromUtf8(texto), Panel_botones);
        b->setObjectName(QLatin1String(nombre));
        b->setAutoDefault(false);
        // The image library has the pictures of OK and Cancel; the print
        // and edit buttons go without one.
        if (imagen) {
            QPixmap pm;
            CargarImagen(pm, QLatin1String(imagen));
            if (!pm.isNull())
                b->setIcon(pm);
        }
        b->resize(120, 28);
        return b;
    };
    BImprimir = boton("BImprimir", "Imprimir", nullptr);
    BEditarServ = boton("BEditarServ", "Editar servicio", nullptr);
    BCerrar = boton("BCerrar", "Cerrar", "bcancel");
    // Enter acts on OK, which sits outside the visible panel.
    BOk = boton("BOk", "OK", "bok");
    BOk->setDefault(true);
    v->addWidget(Panel_botones);
    QPixmap pm;
    CargarImagen(pm, QStringLiteral("infobig"));
    imagen_sup->setPixmap(pm);

    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BCerrar, &QPushButton::clicked, this, &TForm_ResTurno::BCerrarClick);
    connect(BImprimir, &QPushButton::clicked, this, &TForm_ResTurno::BImprimirClick);
    connect(BEditarServ, &QPushButton::clicked, this, &TForm_ResTurno::BEditarServClick);
    ::TraducirFormulario(this);
    // Needs the four buttons to exist, so it comes last.
    ColocarBotones();
}

// Centres two buttons in the halves of the panel, or three in its thirds. With a width of 467 and
// buttons of 120 by 28, two buttons lie at x = 56 and 289 and three at 17, 172 and 327, at y = 8.
void TForm_ResTurno::ColocarBotones()
{
    // Falls back to the window's width when the panel has none yet.
    const int w = Panel_botones->width() > 0 ? Panel_botones->width() : width();
    const int desplazamiento = (w / 2 - BImprimir->width()) / 2;
    const int y = (44 - BImprimir->height()) / 2;
    BImprimir->move(desplazamiento, y);
    BCerrar->move(w / 2 + desplazamiento, y);
    BEditarServ->move((w - BEditarServ->width()) / 2, y);
    // isHidden tells whether the button itself was hidden; isVisible would also be false while the
    // window has not been shown.
    if (!BEditarServ->isHidden()) {
        // Three buttons: a third of the panel each.
        const int tercio = w / 3;
        BImprimir->move((tercio - BImprimir->width()) / 2, y);
        BEditarServ->move(tercio + (tercio - BEditarServ->width()) / 2, y);
        BCerrar->move(2 * tercio + (tercio - BCerrar->width()) / 2, y);
    }
    BOk->move((w - BOk->width()) / 2, 44 + 10);   // centred, below the visible panel
}

void TForm_ResTurno::BOkClick() { close(); }

// Goes through BOk, so the Enter key and the close button end in the same BOkClick.
void TForm_ResTurno::BCerrarClick() { BOk->click(); }

// With tabs it joins both memos, separated by two empty lines and a row of 90 dashes, whichever
// tab is in front.
QStringList TForm_ResTurno::LineasImpresion() const
{
    QStringList l;
    if (m_resume)
        l << m_resume->toPlainText().split(QLatin1Char('\n'));
    if (m_status)
        l << QString() << QString() << QString(90, QLatin1Char('-')) << m_status->toPlainText().split(QLatin1Char('\n'));
    if (!m_resume && !m_status) {
        // The Brenvia window has no tabs: it prints its summary.
        const QString t = resumen->toPlainText();
        if (!t.isEmpty())
            l << t.split(QLatin1Char('\n'));
    }
    return l;
}

void TForm_ResTurno::BImprimirClick()
{
    try {
        ImprimirTexto(windowTitle(), LineasImpresion(), windowTitle());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + QString::fromUtf8(e.what()));
    }
}

// Uses the service the window shows at the moment of the click, as set by rtPrepararVentana.
void TForm_ResTurno::BEditarServClick() { EditarServicio(servicio); }

void TForm_ResTurno::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Placement is done at the first show only. The window is reused, so a later show must not
    // move it away from where the user left it.
    if (colocada_)
        return;
    colocada_ = true;
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        // Without a stored placement the window is centred on its parent's window, and without a
        // parent it stays where the system puts it.
        if (!RestaurarPosicionVentana(this, ini, seccionPosicion) && parentWidget()) {
            const QRect p = parentWidget()->window()->frameGeometry();
            move(p.center() - rect().center());
        }
        setFixedSize(467, 491);
    } catch (...) {
    }
}

// Closing only hides this window, so its placement is stored here and not on destruction. A
// failure to store it is ignored.
void TForm_ResTurno::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, seccionPosicion);
        ini.guardar();
    } catch (...) {
    }
}

// The panel's buttons have no layout to follow the width, so they are placed again.
void TForm_ResTurno::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    ColocarBotones();
}

// May be null: the window is created by the first summary shown.
TForm_ResTurno* FormResTurno() { return rtVentana.data(); }

namespace {
// The memo's text of a list of lines (a line may hold line breaks).
QString rtTextoMemo(const QStringList& l) { return l.join(QLatin1Char('\n')).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Returns the single window, ready for a service. The two kinds have different widgets, so a
// change of kind destroys the window and builds another; pointers to the former one must not be
// kept across this call.
TForm_ResTurno* rtPrepararVentana(QWidget* padre, int servicio, bool oltamar)
{
    // The delete sets rtVentana to null, which makes the next test create the new window.
    if (rtVentana && (rtVentana->tabs != nullptr) != oltamar)
        delete rtVentana.data();
    if (!rtVentana) {
        if (!padre)
            padre = QApplication::activeWindow();
        rtVentana = new TForm_ResTurno(padre, oltamar);
        // Closing must hide and not destroy, so that the window can be used again.
        rtVentana->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Set before a text is painted: the delayed reading and PintarResumen compare it to know
    // whether their result still belongs here.
    rtVentana->servicio = servicio;
    rtVentana->resumen->clear();
    return rtVentana;
}

// The memo that carries the waiting text: the definition tab, or the plain summary when there are
// no tabs.
QPlainTextEdit* rtMemoPrincipal(TForm_ResTurno* f) { return f->m_resume ? f->m_resume : f->resumen; }

// Without an open connection (a connection sequence is making "DATA" anew,
// or the link is lost) the window says it waits, and the summary is read
// once "DATA" is back, unless the window shows another service by then; a
// service without definition rows then takes the window away, as it would
// not have opened it. True when it waits.
bool rtEsperarConexion(QSqlDatabase db, int servicio, QWidget* padre, bool oltamar)
{
    if (db.isValid() && db.isOpen())
        return false;
    TForm_ResTurno* f = rtPrepararVentana(padre, servicio, oltamar);
    rtMemoPrincipal(f)->setPlainText(TextoEsperaConexion());
    if (f->m_status)
        f->m_status->clear();
    f->show();
    f->raise();
    // The parent may be gone when the connection returns; the QPointer is then null.
    const QPointer<QWidget> p(padre);
    // Runs later, so it captures the service by value and looks the window up again: by then it
    // may have been closed, replaced or given another service.
    CuandoHayaConexion(f, [servicio, p, oltamar] {
        const QPointer<TForm_ResTurno> v = rtVentana;
        if (!v || v->servicio != servicio || !v->isVisible())
            return;
        // Goes through the normal entry with a connection asked for anew, which checks it again
        // before reading.
        if (oltamar)
            MostrarResumenMant(ConexionVentana(), servicio, p);
        else
            MostrarResumenSeg(ConexionVentana(), servicio, p);
        // A waiting text still in place means that no summary was painted. v is tested again
        // because the call above may have replaced the window.
        if (v && rtVentana == v && rtMemoPrincipal(v)->toPlainText() == TextoEsperaConexion())
            v->hide();
    });
    return true;
}
}  // namespace

// Reads before touching the window, so a service without rows or a failed query leaves the window
// on screen as it was.
void MostrarResumenSeg(QSqlDatabase db, int servicio, QWidget* padre)
{
    if (rtEsperarConexion(db, servicio, padre, false))
        return;
    try {
        const QStringList l = LineasResumenSeg(db, servicio);
        if (l.isEmpty())
            return;
        TForm_ResTurno* f = rtPrepararVentana(padre, servicio, false);
        f->resumen->setPlainText(rtTextoMemo(l));
        f->show();
        f->raise();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarResumenSeg:\r") + QString::fromUtf8(e.what()));
    }
}

// Like MostrarResumenSeg, it reads first and prepares the window afterwards. A service without
// definition row opens nothing.
void MostrarResumenMant(QSqlDatabase db, int servicio, QWidget* padre)
{
    if (rtEsperarConexion(db, servicio, padre, true))
        return;
    ResumenOltamar r;
    try {
        r = LineasResumenMant(db, servicio);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarResumenMant:\r") + QString::fromUtf8(e.what()));
        return;
    }
    if (!r.hay)
        return;
    TForm_ResTurno* f = rtPrepararVentana(padre, servicio, true);
    if (f->m_resume)
        f->m_resume->setPlainText(rtTextoMemo(r.definicion));
    if (f->m_status)
        f->m_status->setPlainText(rtTextoMemo(r.estado));
    // If the tabs could not be built, the definition and the state go together into the plain
    // memo.
    if (!f->m_resume)
        f->resumen->setPlainText(rtTextoMemo(r.definicion + r.estado));
    f->show();
    f->raise();
}

namespace {
// Puts a new text in a memo only when it differs, at the same line and
// column of the selection and the same first visible line as before.
void rtActualizarMemo(QPlainTextEdit* memo, const QString& texto)
{
    // toPlainText separates lines with "\n", as rtTextoMemo does, so unchanged data compares equal
    // and the memo is left alone.
    if (!memo || memo->toPlainText() == texto)
        return;
    const QTextCursor c = memo->textCursor();
    // A place is kept as line and column, because an offset from the start of the text would shift
    // when an earlier line changes its length.
    const auto lugar = [memo](int posicion) {
        const QTextBlock b = memo->document()->findBlock(posicion);
        return std::pair<int, int>(b.blockNumber(), posicion - b.position());
    };
    const auto ancla = lugar(c.anchor());
    const auto cursor = lugar(c.position());
    const int vertical = memo->verticalScrollBar()->value();
    const int horizontal = memo->horizontalScrollBar()->value();
    memo->setPlainText(texto);
    const auto posicion = [memo](const std::pair<int, int>& l) {
        // Places that no longer exist move to the nearest one. A block's length includes its end
        // mark, so for a line of 10 characters the length is 11 and column 12 becomes 10.
        const QTextBlock b = memo->document()->findBlockByNumber(qMin(l.first, memo->document()->blockCount() - 1));
        return b.position() + qMin(l.second, qMax(0, b.length() - 1));
    };
    QTextCursor n(memo->document());
    // Anchor first, then the position with KeepAnchor, so a selection made backwards keeps its
    // direction.
    n.setPosition(posicion(ancla));
    n.setPosition(posicion(cursor), QTextCursor::KeepAnchor);
    memo->setTextCursor(n);
    // The scroll bars come last because setTextCursor may scroll the memo to show the cursor.
    memo->verticalScrollBar()->setValue(vertical);
    memo->horizontalScrollBar()->setValue(horizontal);
}
}  // namespace

// First step of a refresh: notes which service is on screen and in which kind of window. When no
// window is visible the result goes back unfilled, and the next steps are meant to do nothing with
// it.
LecturaResumen ResumenAbierto()
{
    LecturaResumen l;
    TForm_ResTurno* f = rtVentana.data();
    if (!f || !f->isVisible() || f->servicio <= 0)
        return l;
    l.servicio = f->servicio;
    l.tabs = f->tabs != nullptr;
    return l;
}

// Second step: works on the connection and l alone and does not touch the window. Database errors
// go to the caller.
void LeerResumen(QSqlDatabase db, LecturaResumen& l)
{
    if (l.servicio <= 0)
        return;
    if (l.tabs)
        l.mant = LineasResumenMant(db, l.servicio);
    else
        l.seg = LineasResumenSeg(db, l.servicio);
}

// Last step: paints only if the window is still visible with the same service and kind as when
// ResumenAbierto noted them; otherwise the result is dropped.
void PintarResumen(const LecturaResumen& l)
{
    TForm_ResTurno* f = rtVentana.data();
    if (!f || !f->isVisible() || l.servicio <= 0 || f->servicio != l.servicio || (f->tabs != nullptr) != l.tabs)
        return;
    if (l.tabs) {
        // If the service has no definition row any more, the memos keep their last text.
        if (!l.mant.hay)
            return;
        rtActualizarMemo(f->m_resume, rtTextoMemo(l.mant.definicion));
        rtActualizarMemo(f->m_status, rtTextoMemo(l.mant.estado));
    } else {
        if (l.seg.isEmpty())
            return;
        rtActualizarMemo(f->resumen, rtTextoMemo(l.seg));
    }
}

// Runs the three steps in one go and shows no message on failure.
void RefrescarResumen(QSqlDatabase db)
{
    LecturaResumen l = ResumenAbierto();
    try {
        LeerResumen(db, l);
    } catch (const std::exception&) {
        // The console's own reload tells a lost link; the summary keeps
        // what it showed.
        return;
    }
    PintarResumen(l);
}

// Entry for callers that do not care about the kind: kKorsec installations get the single summary
// and the others the one with tabs.
void MostrarResumen(QSqlDatabase db, int servicio, QWidget* padre)
{
    if (instalacion.tipodatos == kKorsec)
        MostrarResumenSeg(db, servicio, padre);
    else
        MostrarResumenMant(db, servicio, padre);
}

}  // namespace central
