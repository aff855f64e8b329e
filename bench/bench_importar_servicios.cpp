// Importing a services archive of 1,000 services with ten phones and five
// days each (10,000 phones) into a centre that already holds them (the usual
// case: every import replaces the office's previous one), on KORSEC databases:
//   - the import itself (members extracted and read, the office's old
//     details deleted, clients and services updated in place, details
//     inserted), committed;
//   - the floor measured in the same run: the plain way, the same members'
//     rows read out of the archive and split simply, and one insert per table
//     prepared once through the Firebird client library and executed per row
//     (services, phones, days) with every column the import writes, in one
//     transaction, on a database of its own.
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
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdio>

#include <zip.h>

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

// One member of the archive read whole out of the zip: its lines, split
// the simple way (tab between values, each value in double quotes).
struct MiembroSuelo {
    QHash<QByteArray, int> columnas;
    QList<QList<QByteArray>> filas;
    int col(const char* nombre) const { return columnas.value(QByteArray(nombre), -1); }
};

QByteArray SinComillas(QByteArray v)
{
    if (v.endsWith('\r'))
        v.chop(1);
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool LeerMiembroSuelo(zip_t* z, const char* nombre, MiembroSuelo& m)
{
    zip_stat_t st;
    zip_file_t* f = zip_stat(z, nombre, 0, &st) == 0 ? zip_fopen(z, nombre, 0) : nullptr;
    if (!f)
        return false;
    QByteArray datos(qsizetype(st.size), Qt::Uninitialized);
    const bool ok = zip_fread(f, datos.data(), st.size) == zip_int64_t(st.size);
    zip_fclose(f);
    if (!ok)
        return false;
    const QList<QByteArray> lineas = datos.split('\n');
    const QList<QByteArray> cabecera = lineas.value(0).split('\t');
    for (int i = 0; i < cabecera.size(); ++i)
        m.columnas.insert(SinComillas(cabecera[i]).toLower(), i);
    for (int i = 1; i < lineas.size(); ++i) {
        if (lineas[i].trimmed().isEmpty())
            continue;
        QList<QByteArray> valores = lineas[i].split('\t');
        for (QByteArray& v : valores)
            v = SinComillas(v);
        m.filas << valores;
    }
    return true;
}

// The plain way a competent engineer writes the same work: the members'
// rows read out of the archive and split simply, every value converted from
// its text, and each row inserted with one statement per table prepared once
// through the client library, in one transaction, committed. It writes the
// columns the import writes (services, phones, days); what only the import
// does (replacing the office's previous rows, mapping clients and groups,
// the log) is the import's own cost.
qint64 Suelo(const QString& ruta, const QString& zip)
{
    // The import works on the program's open connection, so the floor's own
    // attachment is made before its clock starts (and dropped after it stops).
    SueloFbclient suelo(ruta);
    QElapsedTimer reloj;
    reloj.start();
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &err);
    MiembroSuelo serv, tels, dias;
    const bool leidos = z && LeerMiembroSuelo(z, "qexpServices.txt", serv) && LeerMiembroSuelo(z, "qexpTels.txt", tels)
                        && LeerMiembroSuelo(z, "qexpDays.txt", dias);
    if (z)
        zip_discard(z);
    if (!leidos || serv.filas.size() != kServicios || tels.filas.size() != kServicios * kTelefonos || dias.filas.size() != kServicios * kDias)
        return -1;

    QStringDecoder ansi("windows-1252");
    const auto texto = [&](SueloFbclient::Sentencia& s, int i, const QByteArray& v) {
        if (v.isEmpty())
            s.nulo(i);
        else
            s.texto(i, QString(ansi(v)).toUtf8());
    };
    const auto entero = [](SueloFbclient::Sentencia& s, int i, const QByteArray& v) {
        if (v.isEmpty())
            s.nulo(i);
        else
            s.entero(i, v.toLongLong());
    };
    const auto fecha = [](SueloFbclient::Sentencia& s, int i, const QByteArray& v) {
        const QDate d = QDate::fromString(QString::fromLatin1(v), QStringLiteral("dd/MM/yyyy"));
        if (d.isValid())
            s.fecha(i, d);
        else
            s.nulo(i);
    };
    const auto hora = [](SueloFbclient::Sentencia& s, int i, const QByteArray& v) {
        const QTime h = QTime::fromString(QString::fromLatin1(v), QStringLiteral("hh:mm:ss"));
        if (h.isValid())
            s.hora(i, h);
        else
            s.nulo(i);
    };

    // Services: the 26 columns the import writes, the new id returned.
    static const char* const kServ[] = {"client",  "wday",  "clientname", "servname", "hini",     "hend",  "night",  "elap",      "inimargin",
                                        "interval", "reqsep", "reqmax",     "mode",     "endmargin", "endall", "ncorder", "ncsep",    "days",
                                        "daysgroup", "disabled", "cpos",     "endreport", "endrecipients", "zone", "bractive"};
    SueloFbclient::Sentencia& s = suelo.preparar(
        "insert into br_services (client, wday, clientname, servname, hini, hend, night, elap, inimargin, interval, reqsep, reqmax, mode, "
        "endmargin, endall, ncorder, ncsep, days, daysgroup, disabled, cpos, endreport, endrecipients, zone, bractive, brcode) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning service");
    QList<int> iServ;
    for (const char* c : kServ)
        iServ << serv.col(c);
    const int iServicio = serv.col("service");
    QHash<int, qint64> ids;
    for (const QList<QByteArray>& f : std::as_const(serv.filas)) {
        for (int i = 0; i < iServ.size(); ++i) {
            const QByteArray& v = f.value(iServ[i]);
            switch (i) {
            case 2: case 3: case 6: case 14: case 15: case 19: case 20: case 21: case 22: case 23: case 24:
                texto(s, i, v);
                break;
            case 4: case 5:
                hora(s, i, v);
                break;
            case 7: {
                QByteArray d = v;
                s.doble(i, d.replace(',', '.').toDouble());
                break;
            }
            default:
                entero(s, i, v);
            }
        }
        s.texto(25, "BENCH1-" + f.value(iServicio));
        if (!s.ejecutar())
            return -1;
        ids.insert(f.value(iServicio).toInt(), s.devuelto());
    }

    // Phones and days under their new service, every column as the member has it.
    SueloFbclient::Sentencia& tel = suelo.preparar(
        "insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, infotype, ncorder) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    static const char* const kTel[] = {"tel", "telname", "contact", "advice", "info", "initial", "commtype", "infotype", "ncorder"};
    QList<int> iTel;
    for (const char* c : kTel)
        iTel << tels.col(c);
    for (const QList<QByteArray>& f : std::as_const(tels.filas)) {
        tel.entero(0, ids.value(f.value(tels.col("service")).toInt()));
        for (int i = 0; i < iTel.size(); ++i) {
            if (i < 6)
                texto(tel, i + 1, f.value(iTel[i]));
            else
                entero(tel, i + 1, f.value(iTel[i]));
        }
        if (!tel.ejecutar())
            return -1;
    }
    SueloFbclient::Sentencia& d =
        suelo.preparar("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) values (?, ?, ?, ?, ?, ?, ?, ?)");
    static const char* const kDia[] = {"cyear", "cdate", "type", "comment", "mode", "althini", "althend"};
    QList<int> iDia;
    for (const char* c : kDia)
        iDia << dias.col(c);
    for (const QList<QByteArray>& f : std::as_const(dias.filas)) {
        d.entero(0, ids.value(f.value(dias.col("code")).toInt()));
        entero(d, 1, f.value(iDia[0]));
        fecha(d, 2, f.value(iDia[1]));
        entero(d, 3, f.value(iDia[2]));
        texto(d, 4, f.value(iDia[3]));
        entero(d, 5, f.value(iDia[4]));
        hora(d, 6, f.value(iDia[5]));
        hora(d, 7, f.value(iDia[6]));
        if (!d.ejecutar())
            return -1;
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
    // The floor writes into a database of its own, so that neither side finds
    // the other's rows in its tables.
    const QString baseSuelo = tmp.filePath(QStringLiteral("suelo.fdb"));
    prueba::CopiarBaseDatos(centro, quorvex::S);
    prueba::CopiarBaseDatos(oficina, quorvex::S);
    prueba::CopiarBaseDatos(baseSuelo, quorvex::S);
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
    // Both once before measuring: the centre then holds the office's rows.
    if (importar().importados != kServicios || Suelo(baseSuelo, zip) <= 0) {
        std::fprintf(stderr, "first import incomplete\n");
        return 1;
    }
    // Five rounds, alternating; the best of each counts (other work on the
    // machine only adds time).
    qint64 msImportar = -1, msSuelo = -1;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        QElapsedTimer reloj;
        reloj.start();
        const gestor::ResultadoImportacionBR r = importar();
        const qint64 ms = reloj.elapsed();
        const qint64 suelo = Suelo(baseSuelo, zip);
        if (r.importados != kServicios || r.telefonos != kServicios * kTelefonos || suelo <= 0) {
            std::fprintf(stderr, "import incomplete (%d services, %d phones)\n", r.importados, r.telefonos);
            return 1;
        }
        msImportar = msImportar < 0 ? ms : std::min(msImportar, ms);
        msSuelo = msSuelo < 0 ? suelo : std::min(msSuelo, suelo);
    }
    const double ratio = double(msImportar) / double(msSuelo);
    std::printf("import of %d services (%d phones, %d days) over the previous one: %lld ms; floor (members read simply, fbclient prepared inserts): %lld ms; "
                "ratio %.2f (goal <= 2)\n",
                kServicios, kServicios * kTelefonos, kServicios * kDias, static_cast<long long>(msImportar), static_cast<long long>(msSuelo),
                ratio);
    prueba::CerrarConexiones({kConexionPrincipal, kOficina});
    return 0;
}
