// KorMant's big lists through a server: "Clientes" and the maintenance page
// "Ficheros" on the table CLIENTS, with 200,000 clients (or the sizes given on
// the command line) in a database of a private Firebird server. For each it
// prints the time from the operator's click to the first rows shown, the
// longest pause of the window's event loop from the click until the window has
// settled, and the resident memory the opening added, beside the floor: a
// plain QSqlQueryModel on a QTableView over the same query (the list's own
// statement for "Clientes", every column of the table for "Ficheros"), which
// shows its first screenful and reads on as the view scrolls. Goal: first rows
// and longest pause under 0.5 s. Each is measured KOR_BENCH_RONDAS times
// (default 3), the median printed. The bench prints; it fails only when a run
// cannot be made, never on the figures. Run by hand or with `ctest -L bench`.
#include "kormant/masterdata/form_clientes.h"
#include "kormant/shell/config_mantenimiento.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Resident memory of the process, in KB.
long MemoriaResidente()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Medida {
    qint64 primeras = -1;   // ms from the click to the first rows shown
    qint64 pausa = -1;      // longest pause of the loop, ms
    long memoria = 0;       // KB added
};

// Opens a window from inside the event loop (as a click does) and waits
// until it shows rows; then lets it settle for a while.
bool Medir(const std::function<QWidget*()>& abrir, const std::function<bool(QWidget*)>& conFilas, Medida& m)
{
    const long antes = MemoriaResidente();
    std::unique_ptr<QWidget> ventana;
    prueba::PulsoBucle pulso(5);
    QElapsedTimer reloj;
    reloj.start();
    QTimer::singleShot(0, [&] { ventana.reset(abrir()); });
    if (!prueba::EsperarConEventos([&] { return ventana && ventana->isVisible() && conFilas(ventana.get()); }, 600000, 1)) {
        std::fprintf(stderr, "the window showed no rows\n");
        return false;
    }
    m.primeras = reloj.elapsed();
    // What the view does once shown (layout, the next screenful) counts too.
    prueba::EsperarConEventos([] { return false; }, 500, 10);
    m.pausa = pulso.mayorPausa();
    m.memoria = MemoriaResidente() - antes;
    return true;
}

Medida Mediana(std::vector<Medida> v)
{
    const auto mediana = [&v](auto campo) {
        std::sort(v.begin(), v.end(), [campo](const Medida& a, const Medida& b) { return a.*campo < b.*campo; });
        return v[v.size() / 2].*campo;
    };
    Medida r;
    r.primeras = mediana(&Medida::primeras);
    r.pausa = mediana(&Medida::pausa);
    r.memoria = mediana(&Medida::memoria);
    return r;
}

QWidget* Suelo(const QString& sql)
{
    auto* vista = new QTableView;
    auto* modelo = new QSqlQueryModel(vista);
    modelo->setQuery(sql, ConexionPrincipal());
    vista->setModel(modelo);
    vista->resize(900, 600);
    vista->show();
    return vista;
}

bool FilasSuelo(QWidget* w)
{
    auto* v = static_cast<QTableView*>(w);
    return v->model()->rowCount() > 0;
}

void Imprimir(const char* que, const Medida& m, const Medida& suelo)
{
    std::printf("  %-28s first rows %6lld ms (floor %5lld ms, ratio %5.2f)  longest pause %6lld ms (floor %5lld ms, ratio %5.2f)"
                "  memory +%6ld KB (floor +%6ld KB)  %s\n",
                que, static_cast<long long>(m.primeras), static_cast<long long>(suelo.primeras),
                double(m.primeras) / double(std::max<qint64>(1, suelo.primeras)), static_cast<long long>(m.pausa),
                static_cast<long long>(suelo.pausa), double(m.pausa) / double(std::max<qint64>(1, suelo.pausa)), m.memoria,
                suelo.memoria, m.primeras < 500 && m.pausa < 500 ? "within the goal" : "OVER THE 0.5 s GOAL");
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rondas = qEnvironmentVariableIsSet("KOR_BENCH_RONDAS") ? std::max(1, qEnvironmentVariableIntValue("KOR_BENCH_RONDAS")) : 3;
    QList<int> tamanos;
    for (int i = 1; i < argc; ++i)
        tamanos << QString::fromLocal8Bit(argv[i]).toInt();
    if (tamanos.isEmpty())
        tamanos << 200000;

    QTemporaryDir dir;
    dir_aplicacion = dir.path() + QStringLiteral("/");
    dir_temp = dir_aplicacion;
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "private server: %s\n", qPrintable(servidor.error()));
        return 1;
    }
    QDir().mkpath(servidor.carpetaDatos());

    for (const int n : tamanos) {
        const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant%1.fdb").arg(n);
        prueba::CopiarBaseDatos(ruta);
        QString error;
        if (!AbrirConexionFB(kConexionPrincipal, servidor.cadena(ruta), error)) {
            std::fprintf(stderr, "through the server: %s\n", qPrintable(error));
            return 1;
        }
        QSqlDatabase db = ConexionPrincipal();
        {
            // Clients as a control room has them: a name, a city, a zone, a
            // few disabled, some with a contract.
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("insert into zones (code, name) values (1, 'Centro')"));
            Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                        "insert into clients (code, name, city, zone, address, tel1, disabled, hascontr) values "
                                        "(:i, 'Cliente ' || :i, 'Ciudad ' || mod(:i, 97), mod(:i, 2) + 1, 'Calle Mayor ' || :i, "
                                        "'600' || :i, iif(mod(:i, 50) = 0, 'T', 'F'), 'F'); i = i + 1; end end")
                             .arg(n));
            Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                        "insert into contracts (code, client, dini, dend, active, expired, amount) values "
                                        "(:i, :i * 40, '1.1.2024', '1.1.2030', 'T', 'F', 0); i = i + 1; end end")
                             .arg(n / 40));
            Ejecutar(db, QStringLiteral("set generator gen_clients_id to %1").arg(n));
            t.confirmar();
        }
        // The flags as the window keeps them, so that every run finds them at rest.
        ActualizarClientesConContrato(db);
        {
            QElapsedTimer t;
            for (int i = 0; i < 3; ++i) {
                t.start();
                ActualizarClientesConContrato(db);
                std::printf("  contract flags kept in step, at rest: %lld ms\n", static_cast<long long>(t.elapsed()));
            }
            if (qEnvironmentVariableIsSet("KOR_BENCH_DETALLE")) {
                for (const char* s : {"select count(*) from clients where hascontr is distinct from 'F' and code not in (select client from contracts)",
                                      "select count(*) from clients where hascontr is distinct from 'T' and code in (select client from contracts)",
                                      "select count(*) from clients"}) {
                    t.restart();
                    ValorUnico(db, QString::fromLatin1(s));
                    std::printf("  %lld ms: %s\n", static_cast<long long>(t.elapsed()), s);
                }
            }
            t.restart();
            ValorUnico(db, QStringLiteral("select count(*) from (select distinct altcode\nfrom clients\nwhere altcode is not null)"));
            std::printf("  alternative codes: %lld ms\n", static_cast<long long>(t.elapsed()));
        }

        std::vector<Medida> clientes, sueloClientes, ficheros, sueloFicheros;
        for (int r = 0; r < rondas; ++r) {
            Medida m;
            if (!Medir([db] {
                    auto* f = new TFormClientes(db);
                    f->show();
                    return f;
                },
                       [](QWidget* w) { return static_cast<TFormClientes*>(w)->lista->model()->rowCount() > 0; }, m))
                return 1;
            clientes.push_back(m);
            if (!Medir([] { return Suelo(QStringLiteral("select code, name, city, disabled\nfrom clients\norder by code")); }, FilasSuelo,
                       m))
                return 1;
            sueloClientes.push_back(m);
            if (!Medir([] {
                    QWidget* p = CrearPaginaFicheros();
                    p->resize(900, 600);
                    p->show();
                    auto* combo = p->findChild<QComboBox*>(QStringLiteral("combo_tabla"));
                    combo->setCurrentIndex(combo->findText(QStringLiteral("CLIENTS")));
                    return p;
                },
                       [](QWidget* w) { return w->findChild<QTableView*>(QStringLiteral("grid_tabla"))->model()->rowCount() > 0; }, m))
                return 1;
            ficheros.push_back(m);
            if (!Medir([] { return Suelo(QStringLiteral("select * from clients")); }, FilasSuelo, m))
                return 1;
            sueloFicheros.push_back(m);
        }
        std::printf("%d clients through a server, median of %d:\n", n, rondas);
        Imprimir("Clientes", Mediana(clientes), Mediana(sueloClientes));
        Imprimir("Ficheros, table CLIENTS", Mediana(ficheros), Mediana(sueloFicheros));
        std::fflush(stdout);
        prueba::CerrarConexiones({kConexionPrincipal});
    }
    return 0;
}
