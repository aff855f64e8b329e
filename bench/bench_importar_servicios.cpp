// Importing a services archive of 1,000 services with ten phones and five
// days each (10,000 phones) into a centre that already holds them (the usual
// case: every import replaces the office's previous one), on KORSEC databases:
//   - the import itself (members extracted and read, the office's old
//     details deleted, clients and services updated in place, details
//     inserted), committed;
//   - the floor measured in the same run: the plainest correct way, one
//     insert per table prepared once through the Firebird client library and
//     executed per row (services, phones, days), in one transaction.
// Prints the ratio; goal: within 2x of the floor.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "korgestor/services/archivo_servicios.h"
#include "korgestor/services/exportar_servicios.h"
#include "korgestor/services/importar_servicios.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kServicios = 1000;
constexpr int kTelefonos = 10;
constexpr int kDias = 5;
const QString kOficina = QStringLiteral("bench_oficina");

bool Exec(QSqlQuery& q)
{
    if (q.exec())
        return true;
    std::fprintf(stderr, "sql: %s\n", qPrintable(TextoErrorSQL(q.lastError())));
    return false;
}

void SembrarOficina(QSqlDatabase db)
{
    Transaccion t(db);
    QSqlQuery c(db), s(db), tel(db), d(db);
    c.prepare(QStringLiteral("insert into clients (code, name, disabled) values (?, ?, 'F')"));
    s.prepare(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, inimargin, "
                             "interval, reqsep, reqmax, mode, endmargin, disabled, bractive, daysgroup, days) "
                             "values (?, ?, ?, ?, ?, '08:00:00', '20:00:00', 'F', 12, 5, 30, 5, 3, 0, 0, 'F', 'T', ?, ?)"));
    tel.prepare(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
                               "values (?, ?, 'n', 'T', 'F', 'F', 'T', 1, 0, 0)"));
    d.prepare(QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) values (?, 2026, ?, 7, 'd', ?, ?, ?)"));
    for (int k = 1; k <= kServicios / 20; ++k) {
        c.addBindValue(k);
        c.addBindValue(QStringLiteral("Cliente %1").arg(k));
        Exec(c);
    }
    for (int i = 1; i <= kServicios; ++i) {
        const int wday = 1 + (i - 1) % 7;
        s.addBindValue(i);
        s.addBindValue(1 + (i - 1) / 20);
        s.addBindValue(wday);
        s.addBindValue(QStringLiteral("Cliente %1").arg(1 + (i - 1) / 20));
        s.addBindValue(QStringLiteral("Servicio %1").arg(i));
        s.addBindValue(i - (i - 1) % 7);
        s.addBindValue(1 << (wday - 1));
        Exec(s);
        for (int k = 0; k < kTelefonos; ++k) {
            tel.addBindValue(i);
            tel.addBindValue(QStringLiteral("6%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(k, 3, 10, QLatin1Char('0')));
            Exec(tel);
        }
        for (int k = 0; k < kDias; ++k) {
            d.addBindValue(i);
            d.addBindValue(QDate(2026, 1, 1).addDays(k * 7));
            d.addBindValue(k % 2);
            d.addBindValue(k % 2 ? QVariant(QTime(9, 0)) : QVariant(QMetaType(QMetaType::QTime)));
            d.addBindValue(k % 2 ? QVariant(QTime(13, 0)) : QVariant(QMetaType(QMetaType::QTime)));
            Exec(d);
        }
    }
    t.confirmar();
}

// The plainest correct way: every row inserted with one statement per table
// prepared once through the client library, in one transaction, committed.
qint64 Suelo(const QString& ruta)
{
    QElapsedTimer reloj;
    reloj.start();
    SueloFbclient suelo(ruta);
    SueloFbclient::Sentencia& s = suelo.preparar(
        "insert into br_services (client, wday, clientname, servname, hini, hend, night, elap, inimargin, interval, "
        "reqsep, reqmax, mode, endmargin, disabled, bractive, daysgroup, days, brcode) "
        "values (1, ?, ?, ?, '08:00:00', '20:00:00', 'F', 12, 5, 30, 5, 3, 0, 0, 'F', 'T', ?, ?, ?) returning service");
    SueloFbclient::Sentencia& tel = suelo.preparar(
        "insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
        "values (?, ?, 'n', 'T', 'F', 'F', 'T', 1, 0, 0)");
    SueloFbclient::Sentencia& d =
        suelo.preparar("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) values (?, 2026, ?, 7, 'd', ?, ?, ?)");
    for (int i = 1; i <= kServicios && suelo.bien(); ++i) {
        s.entero(0, 1 + (i - 1) % 7);
        s.texto(1, QByteArrayLiteral("Cliente"));
        s.texto(2, QStringLiteral("Servicio %1").arg(i));
        s.entero(3, i);
        s.entero(4, 1);
        s.texto(5, QStringLiteral("SUELO-%1").arg(i));
        if (!s.ejecutar())
            return -1;
        const qint64 id = s.devuelto();
        for (int k = 0; k < kTelefonos; ++k) {
            tel.entero(0, id);
            tel.texto(1, QStringLiteral("6%1").arg(k));
            tel.ejecutar();
        }
        for (int k = 0; k < kDias; ++k) {
            d.entero(0, id);
            d.fecha(1, QDate(2026, 1, 1).addDays(k * 7));
            d.entero(2, k % 2);
            if (k % 2) {
                d.hora(3, QTime(9, 0));
                d.hora(4, QTime(13, 0));
            } else {
                d.nulo(3);
                d.nulo(4);
            }
            d.ejecutar();
        }
    }
    if (!suelo.confirmar())
        return -1;
    return reloj.elapsed();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    EstablecerCredenciales({});
    const QString centro = tmp.filePath(QStringLiteral("centro.fdb")), oficina = tmp.filePath(QStringLiteral("oficina.fdb"));
    prueba::CopiarBaseDatos(centro, quorvex::S);
    prueba::CopiarBaseDatos(oficina, quorvex::S);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, centro, error) || !AbrirConexionFB(kOficina, oficina, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    SembrarOficina(QSqlDatabase::database(kOficina));
    const QString zip = gestor::ExportarServiciosBR(QSqlDatabase::database(kOficina), tmp.path(), QStringLiteral("BENCH1"), true);
    if (zip.isEmpty())
        return 1;
    const auto importar = [&] {
        QTemporaryDir privada;
        if (!gestor::ExtraerArchivoServicios(zip, privada.path()))
            return gestor::ResultadoImportacionBR{};
        return gestor::ImportarServiciosBR(ConexionPrincipal(), privada.path(), gestor::CodigoDeArchivoServicios(zip), true,
                                           gestor::ImportadosComoOrigen, [](const gestor::ResultadoImportacionBR&) { return true; });
    };
    if (importar().importados != kServicios) {   // the centre now holds them
        std::fprintf(stderr, "first import incomplete\n");
        return 1;
    }
    // Three rounds, alternating; the best of each counts (other work on the
    // machine only adds time).
    qint64 msImportar = -1, msSuelo = -1;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        QElapsedTimer reloj;
        reloj.start();
        const gestor::ResultadoImportacionBR r = importar();
        const qint64 ms = reloj.elapsed();
        const qint64 suelo = Suelo(centro);
        if (r.importados != kServicios || r.telefonos != kServicios * kTelefonos || suelo <= 0) {
            std::fprintf(stderr, "import incomplete (%d services, %d phones)\n", r.importados, r.telefonos);
            return 1;
        }
        msImportar = msImportar < 0 ? ms : std::min(msImportar, ms);
        msSuelo = msSuelo < 0 ? suelo : std::min(msSuelo, suelo);
    }
    const double ratio = double(msImportar) / double(msSuelo);
    std::printf("import of %d services (%d phones, %d days) over the previous one: %lld ms; floor (fbclient prepared inserts): %lld ms; "
                "ratio %.2f (goal <= 2)\n",
                kServicios, kServicios * kTelefonos, kServicios * kDias, static_cast<long long>(msImportar), static_cast<long long>(msSuelo),
                ratio);
    prueba::CerrarConexiones({kConexionPrincipal, kOficina});
    return 0;
}
