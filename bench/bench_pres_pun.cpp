// Filling the presence work table with 200,000 rows through the work-database
// helpers (the table's creator, TInsercionTrabajo, the day-serial values)
// against the floor: one prepared QSQLITE insert per row in one transaction
// on a plain connection. Prints both times and their ratio (goal: within 1.5×).
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFilas = 200000;
constexpr int kVueltas = 3;

const QStringList kColumnas = {QStringLiteral("operario"),   QStringLiteral("dia"),       QStringLiteral("fechahora"),
                               QStringLiteral("cliente"),    QStringLiteral("presencia"), QStringLiteral("nombreoperario"),
                               QStringLiteral("enviado"),    QStringLiteral("inicio")};

const QDateTime kBase(QDate(2024, 1, 1), QTime(8, 0));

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
        ins.insertar({i % 313, ValorFechaTrabajo(fh.date()), ValorFechaHoraTrabajo(fh), i, (i % 480) / 1440.0, NombreOperario(i),
                      ValorBooleanoTrabajo(i % 2), ValorFechaHoraTrabajo(fh)});
    }
    tr.confirmar();
    return t.elapsed();
}

qint64 Suelo(const QString& ruta)
{
    QElapsedTimer t;
    t.start();
    qint64 ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("suelo"));
        db.setDatabaseName(ruta);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("drop table if exists pres_pun"));
        CrearTablaTrabajo(db, *BuscarDefinicionTrabajo(QStringLiteral("pres_pun")));
        t.restart();
        db.transaction();
        q.prepare(QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente, presencia, nombreoperario, enviado, inicio) "
                                 "values (?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDate base = FechaBase();
        for (int i = 0; i < kFilas; ++i) {
            const QDateTime fh = kBase.addSecs(qint64(i) * 61);
            const double serial = DiasDesde1899(fh);
            q.bindValue(0, i % 313);
            q.bindValue(1, double(base.daysTo(fh.date())));
            q.bindValue(2, serial);
            q.bindValue(3, i);
            q.bindValue(4, (i % 480) / 1440.0);
            q.bindValue(5, NombreOperario(i));
            q.bindValue(6, i % 2);
            q.bindValue(7, serial);
            q.exec();
        }
        db.commit();
        ms = t.elapsed();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("suelo"));
    return ms;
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
        const qint64 a = PorLosAuxiliares();
        mejorSuelo = mejorSuelo < 0 ? s : std::min(mejorSuelo, s);
        mejorAux = mejorAux < 0 ? a : std::min(mejorAux, a);
    }
    const int filas = ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from pres_pun")).toInt();
    CerrarBaseTemporal();
    std::printf("pres_pun %d filas: auxiliares %lld ms, suelo %lld ms, razón %.2f (objetivo <= 1.5)\n", filas,
                static_cast<long long>(mejorAux), static_cast<long long>(mejorSuelo),
                mejorSuelo > 0 ? double(mejorAux) / double(mejorSuelo) : 0.0);
    return filas == kFilas ? 0 : 1;
}
