// One service-control cycle (TCicloServicios::ProcesarServiciosSeg) over
// 10,000 security services of today on a KORSEC database:
//   - the day's first cycle, which creates each service's control row and
//     history row;
//   - a steady cycle, where every control row exists and no service needs
//     anything (running, no periodic control, no final control): the median
//     of five, printed as a share of the shortest cycle period (10 s); goal
//     under 5 %;
//   - the floor measured in the same run: the cycle's own statements (the
//     services' procedure with the same columns and the control rows) read
//     alone, without any per-service work.
// Run by hand or with `ctest -L bench`.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kServicios = 10000;
constexpr double kPeriodoMs = 10000.0;

// Services of the whole day whose start margin lasts the day: the first
// cycle only creates their rows, and no state asks for anything.
void AltaServicios(QSqlDatabase db)
{
    const int hoy = Ahora().date().dayOfWeek();
    Transaccion t(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, inimargin, "
        "interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, endalert, zone) "
        "values (?, ?, ?, ?, ?, ?, ?, 'F', 24, 1440, 0, 5, 3, -1, 0, 'F', 'F', 10, 127, 'T', 'F', 'Centro')"));
    for (int i = 1; i <= kServicios; ++i) {
        q.addBindValue(i);
        q.addBindValue(1 + i % 400);
        q.addBindValue(hoy);
        q.addBindValue(QStringLiteral("Cliente %1").arg(1 + i % 400));
        q.addBindValue(QStringLiteral("Servicio %1").arg(i));
        q.addBindValue(QTime(0, 0));
        q.addBindValue(QTime(23, 59, 59));
        if (!q.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(TextoErrorSQL(q.lastError())));
            return;
        }
    }
    t.confirmar();
}

qint64 UnCiclo(QSqlDatabase db, const std::shared_ptr<const central::AjustesCentral>& a, bool* nada = nullptr)
{
    central::EntornoCiclo e;
    e.db = db;
    e.ajustes = a;
    central::TCicloServicios ciclo(std::move(e));
    QElapsedTimer t;
    t.start();
    ciclo.ProcesarServiciosSeg();
    const qint64 ms = t.elapsed();
    if (nada)
        *nada = !ciclo.eventos && !ciclo.colas;
    return ms;
}

qint64 Suelo(QSqlDatabase db, const central::AjustesCentral& a)
{
    QElapsedTimer t;
    t.start();
    int n = 0;
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select service, client, zone, brcode, wday, hini, hend, night, elap, inimargin, "
                                          "endmargin, reqsep, reqmax, mode, interval, ncorder, ncsep, endall, endalert, "
                                          "clientname, servname, timestatus, endreport, endrecipients, inheritcal, calmode, "
                                          "calcomment from br_getservices(?, ?) order by timestatus"),
                           {a.margen_contacto_ini, central::MargenFinListado(a)});
    while (q.next())
        ++n;
    QSqlQuery c = Ejecutar(db, QStringLiteral("select * from br_control"));
    while (c.next())
        ++n;
    return n > 0 ? t.elapsed() : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ruta = dir.path() + QStringLiteral("/korsec.fdb");
    prueba::CopiarBaseDatos(ruta, quorvex::S);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = ConexionPrincipal();
    central::enlace_datos = true;
    auto a = std::make_shared<central::AjustesCentral>();
    AltaServicios(db);

    const qint64 primero = UnCiclo(db, a);
    const int controles = ValorUnico(db, QStringLiteral("select count(*) from br_control")).toInt();
    const int historicos = ValorUnico(db, QStringLiteral("select count(*) from br_hist")).toInt();
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update br_control set status = 1, lastcontact = current_timestamp"));
        t.confirmar();
    }
    std::vector<qint64> ciclos;
    bool nada = true;
    for (int i = 0; i < 5; ++i) {
        bool n = false;
        ciclos.push_back(UnCiclo(db, a, &n));
        nada = nada && n;
    }
    std::sort(ciclos.begin(), ciclos.end());
    const qint64 estable = ciclos[2];
    std::vector<qint64> suelos;
    for (int i = 0; i < 5; ++i)
        suelos.push_back(Suelo(db, *a));
    std::sort(suelos.begin(), suelos.end());
    const qint64 suelo = suelos[2];

    qint64 lectura = 0;
    {
        central::EntornoCiclo e;
        e.db = db;
        e.ajustes = a;
        central::TCicloServicios ciclo(std::move(e));
        QElapsedTimer t;
        t.start();
        const int n = int(ciclo.LeerServicios().size());
        lectura = n == kServicios ? t.elapsed() : -1;
    }
    std::printf("services: %d, control rows: %d, history rows: %d\n", kServicios, controles, historicos);
    std::printf("first cycle of the day (creating the rows): %lld ms = %.1f %% of the 10 s period\n",
                static_cast<long long>(primero), 100.0 * double(primero) / kPeriodoMs);
    std::printf("steady cycle (median of 5, nothing to do%s): %lld ms = %.2f %% of the 10 s period (goal < 5 %%)\n",
                nada ? "" : ", BUT SOMETHING WAS WRITTEN", static_cast<long long>(estable),
                100.0 * double(estable) / kPeriodoMs);
    std::printf("floor (procedure and control rows read alone): %lld ms; steady cycle / floor = %.2f\n",
                static_cast<long long>(suelo), suelo > 0 ? double(estable) / double(suelo) : 0.0);
    std::printf("steady cycles: %lld .. %lld ms; floors: %lld .. %lld ms\n", static_cast<long long>(ciclos.front()),
                static_cast<long long>(ciclos.back()), static_cast<long long>(suelos.front()),
                static_cast<long long>(suelos.back()));
    std::printf("of which the services read into their rows (LeerServicios): %lld ms\n", static_cast<long long>(lectura));
    prueba::CerrarConexiones({kConexionPrincipal});
    return controles == kServicios && nada ? 0 : 1;
}
