/*
 * Holds the state of one capture and stores its readings and its reader in the database. A walk
 * fills lectura and calls GuardarLectura, which builds the row, writes it through a writer created
 * on first use and commits in groups. Confirmar must be called at the end to commit the last
 * group, while Descartar drops it. Readings that could not be stored are counted along the way,
 * and that count decides the final result.
 */
#include "kormant/readers/contexto_captura.h"

#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>

#include <limits>

namespace {
// Lists the values of a row for the error message; comments appear only when the row has them.
QString contexto_TextoFila(const FilaLectura& f)
{
    const QString formato = QStringLiteral("d.M.yyyy HH:mm:ss.zzz");
    QStringList partes{QString::number(f.id),          f.series,
                       QString::number(f.reader),      f.datetime.toString(formato),
                       QString::number(f.rorder),      QString::number(f.utc),
                       f.localdatetime.toString(formato), QString::number(f.button),
                       QString::number(f.rcs)};
    if (!f.comments.isNull())
        partes << f.comments;
    return partes.join(QStringLiteral(", "));
}
}  // namespace

QString TextoVersionLector(qint32 version)
{
    // The version is kept in tenths and shown with two decimals and a comma: 12 becomes 1,20 and
    // 123 becomes 12,30.
    return QString::asprintf("%5.2f", version / 10.0).trimmed().replace(QLatin1Char('.'), QLatin1Char(','));
}

ContextoCaptura::ContextoCaptura(QSqlDatabase db) : db_(db) {}

// What was never confirmed is an interrupted capture: nothing of it stays.
ContextoCaptura::~ContextoCaptura() = default;

// Without a valid connection of its own, the context works on the main one.
QSqlDatabase ContextoCaptura::db() const { return db_.isValid() ? db_ : ConexionPrincipal(); }

// Keeps one entry per reader number and letter and counts repeats in it, so a memory full of bad
// records does not fill the list. The name stays the one given first.
void ContextoCaptura::AnotarErrorLector(qint32 numero, const QString& nombre, QChar letra)
{
    for (ErrorLector& e : errores) {
        if (e.lector == numero && e.tipo == letra) {
            ++e.cuenta;
            return;
        }
    }
    errores.append(ErrorLector{letra, numero, nombre, 1});
}

int ContextoCaptura::cuentaErrores(QChar letra) const
{
    int n = 0;
    for (const ErrorLector& e : errores)
        if (e.tipo == letra)
            n += e.cuenta;
    return n;
}

// Stores the current reading under the current order number and advances the order, whether or not
// the row was stored. False means that this row failed or that the commit it triggered did; the
// walk may continue in both cases.
bool ContextoCaptura::GuardarLectura()
{
    bool ok = true;
    lectura.tipopunto.clear();
    const QDateTime gmt = lectura.fechahoragmt;
    if (gmt.isValid()) {
        // The offset written with the row includes summer time: an installation with utc 1 stores
        // 2 in summer, and the local time is shifted by the same two hours.
        const int utc = instalacion.utc + (veranoGMT(gmt) ? 1 : 0);
        FilaLectura f;
        f.id = capid;
        f.series = lector.nserie;
        f.reader = lector.numero;
        f.datetime = gmt;
        f.rorder = lector.orden;
        f.utc = static_cast<qint16>(utc);
        // GMT + utc hours, as SumarSegundos adds them, but kept as a UTC
        // value: only its date and time are written, and a wall-clock value
        // would ask the system's time zone (a stat of /etc/localtime) for
        // every reading.
        f.localdatetime = QDateTime(gmt.date(), gmt.time(), Qt::UTC).addSecs(utc * 3600LL);
        f.button = lectura.punto;
        // Computed from the same series, reader number, point and GMT time that go into the row;
        // the status is not part of it.
        f.rcs = CalcularRCS(lector.nserie, lector.numero, static_cast<qint32>(lectura.punto), gmt);
        if (lectura.status != 0)
            f.comments = QString::number(lectura.status);
        // Created with the first valid reading, so a capture without any never opens a writer.
        if (!escritor_)
            escritor_ = std::make_unique<EscritorLecturas>(DestinoDeConexion(db()));
        QString error;
        bool rechazada = false;
        if (!escritor_->Escribir(f, error, &rechazada)) {
            // Only this row is undone; the capture's others stay in its transaction.
            ok = false;
            anotarNoGuardada(QStringLiteral("Record not inserted or updated")
                                 + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QStringLiteral(")")),
                             contexto_TextoFila(f), rechazada);
        }
    } else {
        ok = false;
        anotarNoGuardada(QStringLiteral("Fecha de lectura no válida"), QString(), true);
    }
    // The order of a reading given at the top of its range must not wrap.
    if (lector.orden < std::numeric_limits<qint32>::max())
        ++lector.orden;
    // The commit stands before ok in the expression so that it is made even when this row failed;
    // the other way round, a bad row would skip it.
    if (escritor_ && escritor_->Pendientes() >= lecturasPorTransaccion)
        ok = confirmarTransaccion() && ok;
    if (lector.orden % 20 == 0 && refrescarLecturas)
        refrescarLecturas();
    return ok;
}

void ContextoCaptura::alerta(const QString& texto)
{
    if (alertar)
        alertar(texto);
    else
        AlertaProgramacion(texto);
}

bool ContextoCaptura::veranoGMT(const QDateTime& gmt)
{
    // Summer time starts and ends on whole GMT hours, and the readings of a
    // memory come in time order: one answer of EsVeranoHG per hour of the
    // capture (it costs more than the rest of the row together).
    const qint64 hora = gmt.date().toJulianDay() * 24 + gmt.time().hour();
    // The cached answer also depends on these two settings, packed as bits 0 and 1 (both on gives
    // 3), so changing either one forces a new calculation within the same hour.
    const int ajuste = (ajustes.formulario_config_existe ? 1 : 0) | (ajustes.cambiar_utc ? 2 : 0);
    if (hora != horaVerano_ || ajuste != ajusteVerano_) {
        horaVerano_ = hora;
        ajusteVerano_ = ajuste;
        verano_ = EsVeranoHG(gmt);
    }
    return verano_;
}

// Counts the reading as not stored and, if the caller says so, also as rejected; then shows the
// error with the SQL and the values, and adds the error to the log if there is one.
void ContextoCaptura::anotarNoGuardada(const QString& error, const QString& valores, bool rechazada)
{
    ++noGuardadas_;
    if (rechazada)
        ++rechazadas_;
    alerta(QStringLiteral("Error en GuardarLectura:\r") + error + QStringLiteral("\r\r")
           + QString::fromLatin1(EscritorLecturas::kSql) + (valores.isEmpty() ? QString() : QStringLiteral("\r") + valores));
    if (registro)
        registro->append(QStringLiteral("Error: ") + error);
}

bool ContextoCaptura::confirmarTransaccion()
{
    if (!escritor_)
        return true;
    // Taken before the commit, because the number is needed afterwards for whichever total
    // applies, stored or not stored.
    const int pendientes = escritor_->Pendientes();
    QString error;
    if (!escritor_->Confirmar(error)) {
        // The transaction was rolled back: none of its readings is stored.
        noGuardadas_ += pendientes;
        alerta(QStringLiteral("Error en GuardarLectura:\rRecord not inserted or updated (") + error
               + QStringLiteral(")\r\r") + QString::fromLatin1(EscritorLecturas::kSql));
        if (registro)
            registro->append(QStringLiteral("Error: ") + error);
        return false;
    }
    guardadas_ += pendientes;
    return true;
}

// The count of unsaved readings covers the whole capture, so a single earlier failure makes this
// false even when the last commit succeeds.
bool ContextoCaptura::Confirmar() { return confirmarTransaccion() && noGuardadas_ == 0; }

void ContextoCaptura::Descartar()
{
    if (!escritor_)
        return;
    // Only the open transaction is dropped, and its readings pass to the unsaved total; groups
    // already committed stay in the database.
    noGuardadas_ += escritor_->Pendientes();
    escritor_->Descartar();
}

// Makes sure the reader has a row, takes its name from there and updates its type, version, ROMs
// and time of last capture. Errors do not reach the caller.
void ContextoCaptura::ActualizarDatosLector()
{
    QSqlDatabase base = db();
    const QString sqlBuscar = QStringLiteral("select name\nfrom readers where series = ? and code = ?");
    try {
        bool existe = false;
        {
            // The inner block destroys the query before the insert transaction begins.
            QSqlQuery q = Ejecutar(base, sqlBuscar, {lector.nserie, lector.numero});
            existe = Siguiente(q);
        }
        if (!existe) {
            // A new reader gets a name from its type and number: type U5 with number 7 becomes
            // "Depot 7", other types "Lector 7".
            const QString nombre = (lector.tipo == QLatin1String("U5") ? QStringLiteral("Depot") : QStringLiteral("Lector"))
                + QStringLiteral(" ") + QString::number(lector.numero);
            try {
                Transaccion t(base);
                if (conexion_udp && ControlUDP)
                    Ejecutar(base,
                             QStringLiteral("insert into readers (series, code, type, name, ip, port) values (?, ?, ?, ?, ?, ?)"),
                             {lector.nserie, lector.numero, lector.tipo, nombre, ControlUDP->ip, ControlUDP->port});
                else
                    Ejecutar(base, QStringLiteral("insert into readers (series, code, type, name) values (?, ?, ?, ?)"),
                             {lector.nserie, lector.numero, lector.tipo, nombre});
                t.confirmar();
                // Added after the commit, so the list of new readers names only rows really
                // stored.
                AltaLectores += QStringLiteral("\r\n") + nombre;
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en ActualizarDatosLector:\r") + QString::fromUtf8(e.what()));
            }
        }
        {
            // Read again for old and new rows alike, so the name is the stored one. If the insert
            // failed there is still no row, and the update is skipped.
            QSqlQuery q = Ejecutar(base, sqlBuscar, {lector.nserie, lector.numero});
            if (!Siguiente(q))
                return;
            lector.nombre = TextoBD(q.value(0));
        }
        try {
            QString sql = QStringLiteral("update readers set type = ?, version = ?");
            QVariantList valores{lector.tipo, TextoVersionLector(lector.version)};
            // A ROM column is written only when that chip was read, so a missing chip does not
            // erase the value stored earlier. Each value must be appended in the order of its
            // placeholder.
            if (!RomVacia(tabla_roms.ds1994)) {
                sql += QStringLiteral(", ds1994 = ?");
                valores << RomAHex(tabla_roms.ds1994.data());
            }
            if (!RomVacia(tabla_roms.ds1996[0])) {
                sql += QStringLiteral(", ds1996 = ?");
                valores << RomAHex(tabla_roms.ds1996[0].data());
            }
            sql += QStringLiteral(", lastcap = ? where series = ? and code = ?");
            valores << Ahora() << lector.nserie << lector.numero;
            Transaccion t(base);
            Ejecutar(base, sql, valores);
            t.confirmar();
        } catch (...) {
            // A failed update leaves the row as it was.
        }
    } catch (...) {
    }
}
