// Throughput of storing a capture's readings, in one run on one database
// file, for 10,000 and 100,000 readings:
//   - the project's storage path (ContextoCaptura::GuardarLectura and
//     Confirmar: the writer of shared/escritor_lecturas.h, one statement
//     prepared once, one commit per capture), timed whole: computing each
//     row (summer time, local time, check value) included;
//   - one statement and one commit per reading through Qt SQL (the plainest
//     correct way), and the former way of the capture (Qt SQL, a transaction
//     and new queries per block of 20 readings), both measured on a sample
//     and scaled per reading, as the output says;
//   - a raw prepared insert of the same rows (computed beforehand) in one
//     transaction through the Firebird client library: the floor.
// The readings are a guard's rounds over 300 points, a few with a status
// byte, with dates across summer-time changes. Goals: at least 20 times the
// one-commit way, and at most 1.5 times the raw insert.
// Run by hand or with `ctest -L bench`.
#include "kormant/readers/contexto_captura.h"
#include "platform/motor_firebird.h"
#include "bench/base_bench.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/conexion.h"
#include "shared/escritor_lecturas.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <ibase.h>

namespace {

constexpr int kMuestraUnaPorUna = 2000;

struct Lectura {
    QDateTime gmt;
    qint64 punto = 0;
    quint8 status = 0;
};

// A guard's rounds: routes of 40 to 80 of the site's 300 points, one point
// every 20 to 120 s, a round every 2.5 hours day and night, from 20 October
// 2024 (summer time ends on the 27th; 100,000 readings reach April 2025, past
// its start on 30 March). One reading in 40 carries a status byte.
std::vector<Lectura> rondas(int n)
{
    QRandomGenerator r(20241020);
    std::vector<qint64> puntos;
    for (int i = 0; i < 300; ++i)
        puntos.push_back(0x100000 + r.bounded(0xEFFFFF));
    std::vector<Lectura> v;
    v.reserve(n);
    QDateTime inicioRonda = FechaHora(QDate(2024, 10, 20), QTime(6, 0));
    while (static_cast<int>(v.size()) < n) {
        const int largo = 40 + r.bounded(41);
        const int primero = r.bounded(300);
        QDateTime t = inicioRonda;
        for (int k = 0; k < largo && static_cast<int>(v.size()) < n; ++k) {
            t = SumarSegundos(t, 20 + r.bounded(101));
            Lectura l;
            l.gmt = t;
            l.punto = puntos[static_cast<std::size_t>((primero + k * 7) % 300)];
            if (r.bounded(40) == 0)
                l.status = static_cast<quint8>(1 + r.bounded(3));
            v.push_back(l);
        }
        inicioRonda = SumarSegundos(inicioRonda, 9000);
    }
    return v;
}

// The row the capture writes for a reading.
FilaLectura filaDe(qint64 sesion, const QString& serie, int orden, const Lectura& l)
{
    const int utc = instalacion.utc + (EsVeranoHG(l.gmt) ? 1 : 0);
    FilaLectura f;
    f.id = sesion;
    f.series = serie;
    f.reader = 7;
    f.datetime = l.gmt;
    f.rorder = orden;
    f.utc = static_cast<qint16>(utc);
    f.localdatetime = SumarSegundos(l.gmt, utc * 3600LL);
    f.button = l.punto;
    f.rcs = CalcularRCS(serie, 7, static_cast<qint32>(l.punto), l.gmt);
    if (l.status != 0)
        f.comments = QString::number(l.status);
    return f;
}

qint64 sesionNueva()
{
    qint64 id = 0;
    if (!IniciaTransCaptura(id, 'S'))
        std::fprintf(stderr, "no session\n");
    return id;
}

int filasDe(qint64 sesion)
{
    return ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from hcaps where id = ?"), {sesion}).toInt();
}

// The project's path, as a capture walk calls it.
double porLaCaptura(const std::vector<Lectura>& v, const QString& serie, qint64 sesion, int& noGuardadas)
{
    QElapsedTimer t;
    t.start();
    ContextoCaptura ctx(ConexionPrincipal());
    ctx.capid = sesion;
    ctx.lector.nserie = serie;
    ctx.lector.numero = 7;
    ctx.lector.orden = 1;
    for (const Lectura& l : v) {
        ctx.lectura.fechahoragmt = l.gmt;
        ctx.lectura.punto = l.punto;
        ctx.lectura.status = l.status;
        ctx.GuardarLectura();
    }
    ctx.Confirmar();
    noGuardadas = ctx.lecturasNoGuardadas();
    return t.nsecsElapsed() / 1e6;
}

// One statement and one commit per reading through Qt SQL.
double unaPorUna(const std::vector<Lectura>& v, int n, const QString& serie, qint64 sesion)
{
    QSqlDatabase db = ConexionPrincipal();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const FilaLectura f = filaDe(sesion, serie, i + 1, v[static_cast<std::size_t>(i)]);
        Transaccion tr(db);
        Ejecutar(db,
                 QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments) "
                                "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?, ?) matching (series, reader, localdatetime, rorder)"),
                 {f.id, f.series, f.reader, f.datetime, f.rorder, f.utc, f.localdatetime, f.button, f.rcs,
                  f.comments.isNull() ? QVariant() : QVariant(f.comments)});
        tr.confirmar();
    }
    return t.nsecsElapsed() / 1e6;
}

// The former capture path: Qt SQL, new queries and a commit per block of 20.
double bloquesDe20(const std::vector<Lectura>& v, int n, const QString& serie, qint64 sesion)
{
    QSqlDatabase db = ConexionPrincipal();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n;) {
        Transaccion tr(db);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments) "
                                 "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?, ?) returning rorder"));
        for (int k = 0; k < 20 && i < n; ++k, ++i) {
            const FilaLectura f = filaDe(sesion, serie, i + 1, v[static_cast<std::size_t>(i)]);
            const QVariantList valores{f.id, f.series, f.reader, f.datetime, f.rorder, f.utc, f.localdatetime, f.button, f.rcs,
                                       f.comments.isNull() ? QVariant() : QVariant(f.comments)};
            for (int j = 0; j < valores.size(); ++j)
                q.bindValue(j, valores.at(j));
            q.exec();
            while (Siguiente(q)) {
            }
        }
        tr.confirmar();
    }
    return t.nsecsElapsed() / 1e6;
}

// The floor: a plain insert prepared once, one transaction, the client
// library alone, the rows computed beforehand.
struct Crudo {
    ISC_STATUS_ARRAY st{};
    bool mal(const char* donde)
    {
        if (st[0] == 1 && st[1] != 0) {
            char b[512];
            const ISC_STATUS* p = st;
            fb_interpret(b, sizeof b, &p);
            std::fprintf(stderr, "%s: %s\n", donde, b);
            return true;
        }
        return false;
    }
};

ISC_TIMESTAMP marca(const QDateTime& t)
{
    std::tm tm{};
    tm.tm_year = t.date().year() - 1900;
    tm.tm_mon = t.date().month() - 1;
    tm.tm_mday = t.date().day();
    tm.tm_hour = t.time().hour();
    tm.tm_min = t.time().minute();
    tm.tm_sec = t.time().second();
    ISC_TIMESTAMP m{};
    isc_encode_timestamp(&tm, &m);
    return m;
}

double insercionCruda(const std::vector<FilaLectura>& filas, const QString& ruta)
{
    struct Valores {
        ISC_INT64 id, button;
        ISC_LONG reader, rorder, rcs;
        short utc;
        ISC_TIMESTAMP dt, ldt;
        QByteArray series, comments;
        short nuloComentario;
    };
    std::vector<Valores> vals;
    vals.reserve(filas.size());
    for (const FilaLectura& f : filas)
        vals.push_back({f.id, f.button, f.reader, f.rorder, f.rcs, f.utc, marca(f.datetime), marca(f.localdatetime), f.series.toUtf8(),
                        f.comments.toUtf8(), static_cast<short>(f.comments.isNull() ? -1 : 0)});
    Crudo c;
    QElapsedTimer t;
    t.start();
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle st = 0;
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    for (const auto& [k, v] : {std::pair<char, QByteArray>{isc_dpb_user_name, Credenciales().usuario.toUtf8()},
                               {isc_dpb_password, Credenciales().clave.toUtf8()},
                               {isc_dpb_lc_ctype, QByteArrayLiteral("UTF8")}}) {
        dpb.append(k);
        dpb.append(char(v.size()));
        dpb.append(v);
    }
    const QByteArray r = QFile::encodeName(ruta);
    isc_attach_database(c.st, 0, r.constData(), &db, short(dpb.size()), dpb.constData());
    if (c.mal("attach"))
        return -1;
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    isc_start_transaction(c.st, &tr, 1, &db, sizeof tpb, tpb);
    isc_dsql_allocate_statement(c.st, &db, &st);
    const char* sql = "insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments) "
                      "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?, ?)";
    isc_dsql_prepare(c.st, &tr, &st, 0, sql, SQL_DIALECT_V6, nullptr);
    if (c.mal("prepare"))
        return -1;
    XSQLDA* in = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(10)));
    in->version = SQLDA_VERSION1;
    in->sqln = 10;
    isc_dsql_describe_bind(c.st, &st, SQL_DIALECT_V6, in);
    Valores cur{};
    auto poner = [&](int i, short tipo, short largo, void* d, short* ind = nullptr) {
        XSQLVAR& v = in->sqlvar[i];
        v.sqltype = static_cast<short>(tipo | (ind ? 1 : 0));
        v.sqlscale = 0;
        v.sqllen = largo;
        v.sqldata = static_cast<ISC_SCHAR*>(d);
        v.sqlind = ind;
    };
    for (const Valores& v : vals) {
        cur = v;
        poner(0, SQL_INT64, 8, &cur.id);
        poner(1, SQL_TEXT, short(cur.series.size()), cur.series.data());
        poner(2, SQL_LONG, 4, &cur.reader);
        poner(3, SQL_TIMESTAMP, 8, &cur.dt);
        poner(4, SQL_LONG, 4, &cur.rorder);
        poner(5, SQL_SHORT, 2, &cur.utc);
        poner(6, SQL_TIMESTAMP, 8, &cur.ldt);
        poner(7, SQL_INT64, 8, &cur.button);
        poner(8, SQL_LONG, 4, &cur.rcs);
        poner(9, SQL_TEXT, short(cur.comments.size()), cur.comments.data(), &cur.nuloComentario);
        if (isc_dsql_execute(c.st, &tr, &st, SQL_DIALECT_V6, in)) {
            c.mal("execute");
            break;
        }
    }
    isc_commit_transaction(c.st, &tr);
    c.mal("commit");
    const double ms = t.nsecsElapsed() / 1e6;
    isc_dsql_free_statement(c.st, &st, DSQL_drop);
    isc_detach_database(c.st, &db);
    std::free(in);
    return ms;
}

void medir(int n, const QString& ruta, int ronda)
{
    const std::vector<Lectura> v = rondas(n);
    const QString sufijo = QString::number(ronda);
    // The project's path and the raw insert three times each, alternating;
    // the best of each counts (other work on the machine only adds time).
    double captura = 1e18, crudo = 1e18;
    int noGuardadas = 0;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        const qint64 sc = sesionNueva();
        const QString serieC = QStringLiteral("C%1%2").arg(sufijo).arg(vuelta);
        captura = std::min(captura, porLaCaptura(v, serieC, sc, noGuardadas));
        if (filasDe(sc) != n || noGuardadas != 0)
            std::printf("  ¡la captura guardó %d filas de %d (%d no guardadas)!\n", filasDe(sc), n, noGuardadas);
        const qint64 sr = sesionNueva();
        std::vector<FilaLectura> filas;
        filas.reserve(v.size());
        const QString serieR = QStringLiteral("R%1%2").arg(sufijo).arg(vuelta);
        for (std::size_t i = 0; i < v.size(); ++i)
            filas.push_back(filaDe(sr, serieR, int(i) + 1, v[i]));
        crudo = std::min(crudo, insercionCruda(filas, ruta));
        if (filasDe(sr) != n)
            std::printf("  ¡la inserción cruda guardó %d filas de %d!\n", filasDe(sr), n);
    }
    const int muestra = std::min(n, kMuestraUnaPorUna);
    const double simpleMuestra = unaPorUna(v, muestra, QStringLiteral("U") + sufijo, sesionNueva());
    const double simple = simpleMuestra / muestra * n;
    const double anteriorMuestra = bloquesDe20(v, muestra, QStringLiteral("B") + sufijo, sesionNueva());
    const double anterior = anteriorMuestra / muestra * n;

    std::printf("%d lecturas (rondas de un vigilante sobre 300 puntos, cambios de hora incluidos):\n", n);
    std::printf("  captura del proyecto (un commit por captura):  %9.0f ms  %6.1f us/lectura\n", captura, 1000 * captura / n);
    std::printf("  inserción cruda por fbclient (una transacción): %9.0f ms  %6.1f us/lectura\n", crudo, 1000 * crudo / n);
    std::printf("  un commit por lectura (Qt SQL):               %9.0f ms  %6.1f us/lectura  [medido en %d lecturas: %.0f ms, escalado]\n",
                simple, 1000 * simple / n, muestra, simpleMuestra);
    std::printf("  forma anterior, bloques de 20 (Qt SQL):       %9.0f ms  %6.1f us/lectura  [medido en %d lecturas: %.0f ms, escalado]\n",
                anterior, 1000 * anterior / n, muestra, anteriorMuestra);
    std::printf("  razón un-commit-por-lectura / captura: %6.1f  (objetivo >= 20)  %s\n", simple / captura,
                simple / captura >= 20 ? "cumple" : "NO cumple");
    std::printf("  razón captura / inserción cruda:       %6.2f  (objetivo <= 1.5)  %s\n", captura / crudo,
                captura / crudo <= 1.5 ? "cumple" : "NO cumple");
    std::printf("  razón forma anterior / captura:        %6.1f\n", anterior / captura);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString ruta = AbrirBaseBench(tmp.path());
    if (ruta.isEmpty())
        return 1;
    std::printf("firebird.conf: %s/firebird.conf\n", qPrintable(qEnvironmentVariable("FIREBIRD")));
    instalacion.utc = 1;   // a zone with summer time: the local time moves by an hour twice a year
    const QList<int> tamanos = TamanosBench<int>(argc, argv, {10000, 100000});
    int ronda = 0;
    for (int n : tamanos)
        medir(n, ruta, ronda++);
    return 0;
}
