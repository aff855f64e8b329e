// A big list read in parts (TModeloPorPartes: its statement in a reader's
// transaction, read-only and read committed) against the floor measured in
// the same run: the plain read as a list read before, the same statement run
// through Ejecutar in the transaction the driver starts by itself (write,
// snapshot) and fetched by Qt's own model. Through a private server, over
// 20,000 rows of three columns:
//   - the opening: the statement run and its first screenful read, what the
//     operator waits for when the window opens (median of 60);
//   - the whole list: every row read screenful by screenful (median of 12).
// Each time includes the model's end (its query, and with it its
// transaction, let go). Measured and floor alternate, so that a busy
// machine weighs on both alike. Goal: ratio to the floor at most 1.25 in
// each; the run fails past it, or when a list did not read every row.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kFilas = 20000;
constexpr double kObjetivo = 1.25;
const QString kSql = QStringLiteral("select id, nombre, n from filas_bench order by id");

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Reads a model to its end through its fetches; how many rows it holds.
int LeerTodo(QSqlQueryModel& m)
{
    while (m.canFetchMore())
        m.fetchMore();
    return m.rowCount();
}

struct Medida {
    double lista = 0;
    double suelo = 0;
    bool bien = true;
};

// `leer` opens a model (the list's way, or the floor's), reads what it
// reads and answers the rows it holds, which must be at least `filas`.
Medida Medir(int veces, int filas, const std::function<int(bool lista)>& leer)
{
    Medida m;
    std::vector<double> lista, suelo;
    for (int i = 0; i < veces; ++i) {
        for (bool esLista : {i % 2 == 0, i % 2 != 0}) {
            QElapsedTimer t;
            t.start();
            const int leidas = leer(esLista);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            (esLista ? lista : suelo).push_back(ms);
            if (leidas < filas) {
                std::fprintf(stderr, "%s read %d rows of %d\n", esLista ? "list" : "floor", leidas, filas);
                m.bien = false;
            }
        }
    }
    m.lista = Mediana(lista);
    m.suelo = Mediana(suelo);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "private server: %s\n", qPrintable(servidor.error()));
        return 1;
    }
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/bench.fdb");
    prueba::CopiarBaseDatos(ruta);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, servidor.cadena(ruta), error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    bool bien = true;
    {
        QSqlDatabase db = ConexionPrincipal();
        Ejecutar(db, QStringLiteral("create table filas_bench (id integer not null primary key, nombre varchar(60), n integer)"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                    "insert into filas_bench values (:i, 'Cliente ' || :i, mod(:i, 97)); i = i + 1; end end")
                         .arg(kFilas));

        const auto abrir = [&](bool lista, bool entera) {
            if (lista) {
                TModeloPorPartes m;
                m.abrir(db, kSql);
                return entera ? LeerTodo(m) : m.rowCount();
            }
            QSqlQueryModel m;
            m.setQuery(Ejecutar(db, kSql, {}, false));
            return entera ? LeerTodo(m) : m.rowCount();
        };
        std::printf("Big list read in parts through a private server, %d rows; floor: the same statement in the driver's "
                    "own write snapshot transaction, read by Qt's model (as lists read before).\n",
                    kFilas);
        const struct {
            const char* nombre;
            int veces;
            bool entera;
        } partes[] = {
            {"opening (first screenful)", 60, false},
            {"whole list", 12, true},
        };
        for (const auto& p : partes) {
            const Medida m = Medir(p.veces, p.entera ? kFilas : 1, [&](bool lista) { return abrir(lista, p.entera); });
            const double ratio = m.suelo > 0 ? m.lista / m.suelo : 0.0;
            const bool dentro = ratio <= kObjetivo;
            std::printf("  %-26s list %8.3f ms   floor %8.3f ms   ratio %.2f (goal <= %.2f)%s\n", p.nombre, m.lista, m.suelo,
                        ratio, kObjetivo, dentro ? "" : "  OVER");
            bien = bien && m.bien && dentro;
        }
    }
    QuitarConexion(kConexionPrincipal);
    return bien ? 0 : 1;
}
