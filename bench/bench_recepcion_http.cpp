// KorCentral's HTTP reception storing a reply of 10,000 records, in one run
// on one database file per edition (KORSEC and KORMANT layouts):
//   - the project's path: RecepcionM2M::ProcesarRespuestaHTTP on the reply
//     file, timed whole (reading and checking every line, the reader and
//     point look-ups, the session row, the readings, the position, the
//     commit); contacts off, as they are work of their own;
//   - the floor: the same rows (computed beforehand) stored by one insert
//     prepared once, executed per row in one transaction through the
//     Firebird client library.
// Readings of 20 readers over 300 points. Goal: at most 2 times the floor.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "bench/respuesta_m2m_bench.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/recepcion_http.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/m2m.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>


namespace {

constexpr int kPuntos = 300;
constexpr int kLectores = 20;

// One reading, before it takes the shape either path needs: lineaDe writes it as a line of the
// reply and filasDe turns it into bound values. utc is in hours, as filasDe adds 3600 seconds for
// each one to get the local time.
struct Registro {
    QString serie;
    int lector = 0;
    qint64 punto = 0;
    QDateTime gmt;
    int orden = 0;
    int utc = 1;
};

// The records of one round: readers <serie> 1..20, one reading a minute.
std::vector<Registro> registros(int n, const QString& serie)
{
    std::vector<Registro> v;
    v.reserve(n);
    const QDateTime inicio(QDate(2024, 10, 20), QTime(0, 0));
    // The factor 7 shares no divisor with 300, so every 300 records in a row touch each point from
    // 1000 to 1299 once: i = 1 gives 1007 and i = 43 gives 1001. Readers repeat every 20 records,
    // and the order number starts at 1.
    for (int i = 0; i < n; ++i)
        v.push_back({serie, 1 + i % kLectores, 1000 + (i * 7) % kPuntos, inicio.addSecs(60LL * i), i + 1, 1});
    return v;
}

QString lineaDe(int id, const Registro& r)
{
    return LineaRegistroM2MBench(id, r.serie, r.lector, r.punto, r.gmt, r.orden, r.utc);
}

bool escribirRespuesta(const QString& fichero, const std::vector<Registro>& v, int primerId)
{
    QFile f(fichero);
    // Truncate matters because medir writes every round's reply to the same path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The header carries the serial number and the record count, "V123;10000" for the default run,
    // and ";FIN" closes the reply. V123 is also the series given to the reception in Entorno and
    // in the installation's settings.
    QByteArray b = QByteArrayLiteral("V123;") + QByteArray::number(qint64(v.size())) + "\r\n";
    // Ids run on from round to round through primerId: with 10,000 records the second reply starts
    // at 10001, so no id comes back in a later file.
    for (std::size_t i = 0; i < v.size(); ++i)
        b += lineaDe(primerId + int(i), v[i]).toLatin1() + "\r\n";
    b += ";FIN\r\n";
    return f.write(b) == b.size();
}

double porLaRecepcion(const QString& fichero, const QString& tipodatos, int esperados)
{
    central::RecepcionM2M::Entorno e;
    e.serie = QStringLiteral("V123");
    e.tipodatos = tipodatos;
    e.nombrePC = QStringLiteral("BENCH");
    e.onlinecpos = false;
    central::OpcionesRecepcionHTTP op;
    op.alerta = [](const QString& t) { std::fprintf(stderr, "alerta: %s\n", qPrintable(t.left(300))); };
    QElapsedTimer t;
    // The clock starts before the RecepcionM2M object is built, so its construction counts as part
    // of the reception.
    t.start();
    central::RecepcionM2M r(ConexionPrincipal(), e, op);
    const central::ResultadoRespuestaHTTP res = r.ProcesarRespuestaHTTP(fichero, false);
    const double ms = t.nsecsElapsed() / 1e6;
    // A shortfall or failure is printed but the time is still returned; medir counts the stored
    // rows on its own afterwards.
    if (res.guardados != esperados || res.fallo)
        std::printf("  ¡la recepción guardó %d de %d (%s)!\n", res.guardados, esperados, qPrintable(res.mensaje.left(200)));
    return ms;
}

// ---- the floor ----

struct Valor {
    // tipo says which of the other fields holds the value, and insercionCruda reads that one
    // alone. A default Valor{} is a null, which is how the inspparam column is filled.
    enum Tipo { Nulo, Entero, Texto, Marca } tipo = Nulo;
    qint64 entero = 0;
    QByteArray texto;
    QDateTime marca;
};

Valor entero(qint64 v) { Valor x; x.tipo = Valor::Entero; x.entero = v; return x; }
// The conversion to UTF-8 happens here, while the rows are prepared, and so stays out of the
// floor's time.
Valor texto(const QString& v) { Valor x; x.tipo = Valor::Texto; x.texto = v.toUtf8(); return x; }
Valor marca(const QDateTime& v) { Valor x; x.tipo = Valor::Marca; x.marca = v; return x; }

// What a KORSEC row repeats from the point and its client. medir keeps these in a hash by point
// code, so the floor needs no look-up in the database.
struct Punto {
    QString nombre, cliente;
    int codigoCliente = 0;
};

// The columns and values the reception stores for each record.
std::vector<std::vector<Valor>> filasDe(const std::vector<Registro>& v, bool korsec, const QHash<qint64, Punto>& puntos,
                                        QByteArray& sql)
{
    std::vector<std::vector<Valor>> filas;
    filas.reserve(v.size());
    // The statement and the rows built below go together: value i of a row fills the i-th question
    // mark, 16 for KORSEC and 8 for KORMANT. The point's code comes after the local time in the
    // first and right after the GMT time in the second, so a column moved here must move in its
    // push_back too.
    sql = korsec ? QByteArrayLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, "
                                     "readername, buttontype, buttonmain, buttonordered, buttonname, client, clientname, "
                                     "inspparam, rcs) values (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                 : QByteArrayLiteral("insert into hcaps (id, series, reader, datetime, button, rorder, utc, localdatetime, "
                                     "man, rcs) values (0, ?, ?, ?, ?, ?, ?, ?, 'F', ?)");
    for (const Registro& r : v) {
        // With utc at 1, a reading of 00:00 GMT gets 01:00 as its local time. The rcs below is
        // worked out from the GMT time, not from this one.
        const QDateTime local = SumarSegundos(r.gmt, 3600LL * r.utc);
        const int rcs = int(central::CalcularRCS(r.serie, r.lector, r.punto, r.gmt));
        if (korsec) {
            // A code absent from the hash would give an empty Punto, but registros only makes
            // codes from 1000 to 1299, all of which medir has entered.
            const Punto p = puntos.value(r.punto);
            filas.push_back({texto(r.serie), entero(r.lector), marca(r.gmt), entero(r.orden), entero(r.utc), marca(local),
                             entero(r.punto), texto(QStringLiteral("Lector %1").arg(r.lector)), texto(QStringLiteral("R")),
                             texto(QStringLiteral("T")), texto(QStringLiteral("F")), texto(p.nombre), entero(p.codigoCliente),
                             texto(p.cliente), Valor{}, entero(rcs)});
        } else {
            filas.push_back({texto(r.serie), entero(r.lector), marca(r.gmt), entero(r.punto), entero(r.orden), entero(r.utc),
                             marca(local), entero(rcs)});
        }
    }
    return filas;
}

double insercionCruda(const std::vector<std::vector<Valor>>& filas, const QByteArray& sql, const QString& ruta)
{
    QElapsedTimer t;
    // The clock covers the setting up of SueloFbclient and the preparation of the statement as
    // well as the rows and the commit. Building the rows is left out, since they arrive ready
    // made.
    t.start();
    SueloFbclient suelo(ruta);
    SueloFbclient::Sentencia& s = suelo.preparar(sql.constData());
    for (const auto& fila : filas) {
        // Parameters are numbered from 0, like the values of the row.
        for (int i = 0; i < int(fila.size()); ++i) {
            const Valor& v = fila[i];
            switch (v.tipo) {
            case Valor::Nulo: s.nulo(i); break;
            case Valor::Entero: s.entero(i, v.entero); break;
            case Valor::Texto: s.texto(i, v.texto); break;
            case Valor::Marca: s.fechaHora(i, v.marca); break;
            }
        }
        if (!s.ejecutar())
            return -1;
    }
    if (!suelo.confirmar())
        return -1;
    return t.nsecsElapsed() / 1e6;
}

// Checks what really lies in the table after either path. The count can be compared with n because
// each series is used by one path in one round.
int filasDeSerie(const QString& serie)
{
    return ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from hcaps where series = ?"), {serie}).toInt();
}

// Measures one edition on a database of its own: it enters clients and points, runs three rounds
// of reception and floor, and prints the best time of each with their ratio.
void medir(const char* edicion, quorvex::Clase clase, const QString& tipodatos, int n)
{
    QTemporaryDir tmp;
    const QString ruta = AbrirBaseBench(tmp.path(), clase);
    if (ruta.isEmpty())
        return;
    // Static, so that the second edition does not print the configuration's path again.
    static bool dicho = false;
    if (!dicho) {
        dicho = true;
        std::printf("firebird.conf: %s/firebird.conf\n", qPrintable(qEnvironmentVariable("FIREBIRD")));
    }
    const bool korsec = clase == quorvex::S;
    central::instalacion.tipodatos = tipodatos;
    central::instalacion.nserie = QStringLiteral("V123");
    central::enlace_datos = true;
    // Larger than any real time, so the first round's result replaces it in std::min.
    double recepcion = 1e18, crudo = 1e18;
    {   // the connection handle is dropped before the connection closes
        QSqlDatabase db = ConexionPrincipal();
        QHash<qint64, Punto> puntos;
        {
            Transaccion t(db);
            for (int c = 1; c <= 10; ++c)
                Ejecutar(db, QStringLiteral("insert into clients (code, name) values (?, ?)"), {c, QStringLiteral("Cliente %1").arg(c)});
            for (int i = 0; i < kPuntos; ++i) {
                // Points go round the ten clients just entered: 1000 belongs to client 1, 1009 to
                // client 10 and 1010 to client 1 again.
                const int cliente = 1 + i % 10;
                Ejecutar(db, QStringLiteral("insert into buttons (code, client, name, type, main, ordered) values (?, ?, ?, 'R', 'T', 'F')"),
                         {1000 + i, cliente, QStringLiteral("Punto %1").arg(i)});
                // The hash must repeat the names and client just inserted, as filasDe takes the
                // floor's texts from it and not from the tables.
                puntos.insert(1000 + i, {QStringLiteral("Punto %1").arg(i), QStringLiteral("Cliente %1").arg(cliente), cliente});
            }
            t.confirmar();
        }
        const QString fichero = tmp.path() + QStringLiteral("/respuesta.m2m");
        for (int vuelta = 0; vuelta < 3; ++vuelta) {
            // New readers every time: every row is a new one, for both ways.
            const QString serieR = QStringLiteral("V%1").arg(10 + vuelta * 2, 3, 10, QLatin1Char('0'));
            // Each round takes two consecutive numbers padded to three digits: V010 and V011, then
            // V012 and V013, then V014 and V015.
            const QString serieC = QStringLiteral("V%1").arg(11 + vuelta * 2, 3, 10, QLatin1Char('0'));
            {
                // Both series get their readers before either path is timed. The names follow the
                // "Lector n" pattern that filasDe writes as the reader's name in KORSEC rows.
                Transaccion t(db);
                for (const QString& s : {serieR, serieC})
                    for (int l = 1; l <= kLectores; ++l)
                        Ejecutar(db, QStringLiteral("insert into readers (series, code, name) values (?, ?, ?)"),
                                 {s, l, QStringLiteral("Lector %1").arg(l)});
                t.confirmar();
            }
            const std::vector<Registro> v = registros(n, serieR);
            if (!escribirRespuesta(fichero, v, 1 + vuelta * n))
                return;
            recepcion = std::min(recepcion, porLaRecepcion(fichero, tipodatos, n));
            if (filasDeSerie(serieR) != n)
                std::printf("  ¡la recepción dejó %d filas de %d!\n", filasDeSerie(serieR), n);
            QByteArray sql;
            // Rows are built here, ahead of the call that starts the floor's clock.
            const auto filas = filasDe(registros(n, serieC), korsec, puntos, sql);
            crudo = std::min(crudo, insercionCruda(filas, sql, ruta));
            if (filasDeSerie(serieC) != n)
                std::printf("  ¡la inserción cruda guardó %d filas de %d!\n", filasDeSerie(serieC), n);
        }
    }
    prueba::CerrarConexiones({kConexionPrincipal});
    std::printf("%s, %d registros de una respuesta (%d lectores, %d puntos):\n", edicion, n, kLectores, kPuntos);
    std::printf("  recepción del proyecto (fichero de respuesta a commit): %8.0f ms  %6.1f us/registro\n", recepcion,
                1000 * recepcion / n);
    std::printf("  inserción cruda por fbclient (una transacción):        %8.0f ms  %6.1f us/registro\n", crudo,
                1000 * crudo / n);
    std::printf("  razón recepción / inserción cruda: %6.2f  (objetivo <= 2)  %s\n", recepcion / crudo,
                recepcion / crudo <= 2 ? "cumple" : "NO cumple");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is created, which is when Qt chooses its platform plugin; the bench
    // then needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FijarZonaHoraria();
    QApplication app(argc, argv);
    // The first argument, when given, replaces the 10,000 records for both editions.
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    medir("KORSEC (Brenvia)", quorvex::S, central::kKorsec, n);
    medir("KORMANT (Oltamar)", quorvex::M, central::kKormant, n);
    // The goal does not affect the exit code; medir prints whether it was met.
    return 0;
}
