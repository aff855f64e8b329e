// Filling the presence work table with 200,000 rows through the work-database
// helpers (the table's creator, TInsercionTrabajo, the day-serial values)
// against the floor: one insert prepared once through SQLite's own interface
// and executed per row in one transaction. Prints both times and their ratio
// (goal: within 1.5×).
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sqlite3.h>

namespace {

constexpr int kFilas = 200000;
// Each round runs the floor and then the helpers, and main keeps the best time of each, so that
// one slow round does not decide the ratio.
constexpr int kVueltas = 3;

// The order must match the value list given to insertar in PorLosAuxiliares. The floor spells the
// same eight columns in the same order in its SQL and binds them as 1 to 8.
const QStringList kColumnas = {QStringLiteral("operario"),   QStringLiteral("dia"),       QStringLiteral("fechahora"),
                               QStringLiteral("cliente"),    QStringLiteral("presencia"), QStringLiteral("nombreoperario"),
                               QStringLiteral("enviado"),    QStringLiteral("inicio")};

// Row i falls 61 seconds after row i - 1, so the 200,000 rows spread over about 141 days. Rows 0
// to 944 fall on the first day, and row 945 is the first of the next.
const QDateTime kBase(QDate(2024, 1, 1), QTime(8, 0));

// The name follows the same i % 313 as the operario column, so a number keeps one name: rows 5 and
// 318 both give 5 and "Vigilante 5".
QString NombreOperario(int i) { return QStringLiteral("Vigilante %1").arg(i % 313); }

qint64 PorLosAuxiliares()
{
    CrearTablaPresPun();
    QElapsedTimer t;
    t.start();
    QSqlDatabase db = BaseTemporal();
    Transaccion tr(db);
    TInsercionTrabajo ins(QStringLiteral("pres_pun"), kColumnas);
    for (int i = 0; i < kFilas; ++i) {
        const QDateTime fh = kBase.addSecs(qint64(i) * 61);
        // The divisor is a double because an integer division would turn every presencia into 0;
        // the values go from 0 to 479/1440, as row 720 gives 240/1440, about 0.167.
        ins.insertar({i % 313, ValorFechaTrabajo(fh.date()), ValorFechaHoraTrabajo(fh), i, (i % 480) / 1440.0, NombreOperario(i),
                      ValorBooleanoTrabajo(i % 2), ValorFechaHoraTrabajo(fh)});
    }
    // The commit comes before the clock is read, as in the floor, so both times include it.
    tr.confirmar();
    return t.elapsed();
}

// The floor: SQLite's own interface, the way one writes it by hand: the
// table created as the work database creates it (not timed), the same
// journal settings, one statement prepared once, values bound in place,
// one transaction.
qint64 Suelo(const QString& ruta)
{
    {
        // The inner block ends the life of db and q before removeDatabase, which needs every
        // handle and query of the connection gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("suelo"));
        db.setDatabaseName(ruta);
        db.open();
        QSqlQuery q(db);
        // The same file serves every round, so the rows of the round before must go first.
        q.exec(QStringLiteral("drop table if exists pres_pun"));
        CrearTablaTrabajo(db, *BuscarDefinicionTrabajo(QStringLiteral("pres_pun")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("suelo"));

    sqlite3* base = nullptr;
    // Without the create flag the open relies on the file made just above. SQLite normally hands
    // back a handle even when opening fails, which is why the error text is read from it and it is
    // closed.
    if (sqlite3_open_v2(QFile::encodeName(ruta).constData(), &base, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::printf("suelo: %s\n", sqlite3_errmsg(base));
        sqlite3_close(base);
        return -1;
    }
    sqlite3_exec(base, "pragma journal_mode = wal", nullptr, nullptr, nullptr);
    sqlite3_exec(base, "pragma synchronous = off", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_exec(base, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(base,
                       "insert into pres_pun (operario, dia, fechahora, cliente, presencia, nombreoperario, enviado, inicio) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    const QDate base0 = FechaBase();
    bool bien = st != nullptr;
    for (int i = 0; i < kFilas && bien; ++i) {
        const QDateTime fh = kBase.addSecs(qint64(i) * 61);
        const double serial = DiasDesde1899(fh);
        const QString nombre = NombreOperario(i);
        sqlite3_bind_int(st, 1, i % 313);
        sqlite3_bind_double(st, 2, double(base0.daysTo(fh.date())));
        sqlite3_bind_double(st, 3, serial);
        sqlite3_bind_int(st, 4, i);
        sqlite3_bind_double(st, 5, (i % 480) / 1440.0);
        // The length is in bytes, two per QChar: "Vigilante 7" takes 22. SQLITE_TRANSIENT makes
        // SQLite copy the text, since nombre dies with each pass.
        sqlite3_bind_text16(st, 6, nombre.utf16(), int(nombre.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 7, i % 2);
        sqlite3_bind_double(st, 8, serial);
        bien = sqlite3_step(st) == SQLITE_DONE;
        // The reset lets the statement run again. It keeps the old bindings, but each pass binds
        // all eight anew.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The commit stands first in the condition so that the transaction is ended even after a
    // failed row; the function still answers -1 then.
    bien = sqlite3_exec(base, "commit", nullptr, nullptr, nullptr) == SQLITE_OK && bien;
    const qint64 ms = t.elapsed();
    if (!bien)
        std::printf("suelo: %s\n", sqlite3_errmsg(base));
    sqlite3_close(base);
    return bien ? ms : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    dir_temp = tmp.path() + QStringLiteral("/Temp/");
    if (!AbrirBaseTemporal()) {
        std::printf("no se pudo abrir la base de trabajo\n");
        return 1;
    }
    qint64 mejorAux = -1, mejorSuelo = -1;
    for (int v = 0; v < kVueltas; ++v) {
        const qint64 s = Suelo(tmp.path() + QStringLiteral("/suelo.db"));
        if (s < 0)
            return 1;
        const qint64 a = PorLosAuxiliares();
        mejorSuelo = mejorSuelo < 0 ? s : std::min(mejorSuelo, s);
        mejorAux = mejorAux < 0 ? a : std::min(mejorAux, a);
    }
    const int filas = ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from pres_pun")).toInt();
    CerrarBaseTemporal();
    std::printf("pres_pun %d filas: auxiliares %lld ms, suelo %lld ms, razón %.2f (objetivo <= 1.5)\n", filas,
                static_cast<long long>(mejorAux), static_cast<long long>(mejorSuelo),
                mejorSuelo > 0 ? double(mejorAux) / double(mejorSuelo) : 0.0);
    // The exit code depends on the last round's row count; the ratio is only printed.
    return filas == kFilas ? 0 : 1;
}
