// KorGestor's clients tree over a long list through a Firebird server: a
// private instance of the computer's server holds a database of N clients
// (default 200,000; numbers on the command line measure those sizes instead),
// and the real main window, shown offscreen, reads its tree again as a change
// of the filter does. It prints
//   - the time until the tree shows its first rows (the filter's statement
//     run and the first stretch of rows in the model, painted);
//   - the window's longest pause while the rest of the list comes (a timer
//     of the bench beats every 5 ms on the window's thread; the longest gap
//     between two beats is the longest time the window did not answer);
//     goal for both: under 0.5 s;
//   - how long the whole list took to come, the resident memory the window
//     took with its first whole tree, and what of it the tree holds (the
//     same window again with a filter that leaves the tree empty), beside
//     the memory floor: a plain tree view over a model that holds the same
//     rows as a vector of small records (code and name), read whole on a
//     connection of its own ("x mem" is the tree's to the floor's);
//   - beside them, the floor: what a competent engineer writes for a list
//     that shows at once, a plain QSqlQueryModel on a QTableView over the
//     same statement on a connection of its own (Qt fetches its first rows
//     and the rest as the view scrolls), timed the same way up to its first
//     rows painted; and the ratios of the window's figures to the floor's.
// The bench prints; it fails only when a run cannot be made, never on the
// figures. Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "platform/dialogos.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QButtonGroup>

#include <cstdio>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

long RssKB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.size() > 1 ? f[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Gives back to the system what the heap holds free, so that the resident
// memory measured next counts only what is in use.
void Devolver()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
}

// The memory floor's model: the rows as a vector of small records.
class ModeloPlano : public QAbstractListModel {
public:
    struct Fila {
        int codigo;
        QString nombre;
    };
    std::vector<Fila> filas;
    int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : int(filas.size()); }
    QVariant data(const QModelIndex& i, int rol) const override
    {
        return rol == Qt::DisplayRole ? QVariant(filas.at(size_t(i.row())).nombre) : QVariant();
    }
};

// The resident memory a plain tree view over the whole list takes.
long MemoriaSuelo(const QString& cadena, const gestor::ConsultaSQL& c)
{
    Devolver();
    const long antes = RssKB();
    long lleno = -1;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(ConexionPrincipal(), QStringLiteral("suelo_memoria"));
        db.setDatabaseName(cadena);
        if (!db.open()) {
            std::fprintf(stderr, "suelo: %s\n", qPrintable(db.lastError().text()));
            return -1;
        }
        {
            QTreeView vista;
            vista.setUniformRowHeights(true);
            vista.resize(800, 600);
            ModeloPlano modelo;
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(c.sql);
            for (int i = 0; i < c.valores.size(); ++i)
                q.bindValue(i, c.valores.at(i));
            q.exec();
            while (q.next())
                modelo.filas.push_back({q.value(0).toInt(), q.value(1).toString()});
            q.finish();
            vista.setModel(&modelo);
            vista.show();
            vista.repaint();
            QCoreApplication::processEvents();
            lleno = RssKB();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("suelo_memoria"));
    return lleno - antes;
}

struct Medida {
    double primerasMs = -1;   // until the first rows are painted
    double pausaMs = -1;      // the longest gap of the window's loop
    double totalMs = -1;      // until the whole list is in
    long memoriaKB = -1;   // the window with its whole tree
    long arbolKB = -1;     // what of it the tree holds
    int filas = 0;
};

// The floor: a plain query model on a table view, up to its first rows painted.
Medida Suelo(const QString& cadena, const gestor::ConsultaSQL& c)
{
    Medida m;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(ConexionPrincipal(), QStringLiteral("suelo"));
        db.setDatabaseName(cadena);
        if (!db.open()) {
            std::fprintf(stderr, "suelo: %s\n", qPrintable(db.lastError().text()));
            return m;
        }
        QTableView vista;
        vista.resize(800, 600);
        vista.show();
        QCoreApplication::processEvents();
        QSqlQueryModel modelo;
        QElapsedTimer reloj;
        reloj.start();
        QSqlQuery q(db);
        q.prepare(c.sql);
        for (int i = 0; i < c.valores.size(); ++i)
            q.bindValue(i, c.valores.at(i));
        q.exec();
        modelo.setQuery(std::move(q));
        vista.setModel(&modelo);
        vista.repaint();
        m.primerasMs = reloj.nsecsElapsed() / 1e6;
        m.pausaMs = m.primerasMs;
        m.filas = modelo.rowCount();
        vista.setModel(nullptr);
        modelo.clear();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("suelo"));
    return m;
}

Medida Ventana(gestor::TFormMain& w)
{
    Medida m;
    QElapsedTimer reloj;
    const prueba::PulsoBucle pulso(5);
    reloj.start();
    w.FiltrarClientes();
    w.arbol_clientes->repaint();
    m.primerasMs = reloj.nsecsElapsed() / 1e6;
    prueba::EsperarConEventos([&] { return w.EstadoListaClientes() != gestor::TFormMain::EstadoClientes::Leyendo; }, 600000, 1);
    m.totalMs = reloj.nsecsElapsed() / 1e6;
    m.pausaMs = pulso.mayorPausa();
    m.filas = w.modelo_clientes->rowCount();
    if (w.EstadoListaClientes() != gestor::TFormMain::EstadoClientes::Completa)
        std::fprintf(stderr, "la lista no se leyó entera\n");
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
    QTemporaryDir dir;
    dir_temp = dir.path() + QStringLiteral("/Temp/");
    QDir().mkpath(dir_temp);
    dir_aplicacion = dir.path() + QLatin1Char('/');
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    gestor::TFormMain::RutaIni = dir.path() + QStringLiteral("/korgestor.ini");

    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "%s\n", qPrintable(servidor.error()));
        return 1;
    }
    QDir().mkpath(servidor.carpetaDatos());

    std::printf("KorGestor's clients tree through a Firebird server (times in ms; goal: first rows and longest pause under 500)\n");
    std::printf("%9s %10s %10s %10s %10s %10s %10s %10s %10s %9s %9s %9s\n", "clientes", "primeras", "pausa", "total", "mem KB", "árbol KB",
                "suelo", "suelo p.", "suelo mem", "x prim.", "x pausa", "x mem");
    for (const qint64 n : TamanosBench<qint64>(argc, argv, {200000})) {
        const QString ruta = servidor.carpetaDatos() + QStringLiteral("/arbol_%1.fdb").arg(n);
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        const QString cadena = servidor.cadena(ruta);
        QString error;
        if (!AbrirConexionFB(kConexionPrincipal, cadena, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        try {
            QSqlDatabase db = ConexionPrincipal();
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                        "insert into clients (code, name, disabled, brcode, bractive) "
                                        "values (:i, 'Cliente ' || lpad(:i, 7, '0'), 'F', null, 'F'); i = i + 1; end end")
                             .arg(n));
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.texto()));
            return 1;
        }
        gestor::instalacion.tipodatos = gestor::kKormantGestor;
        gestor::instalacion.rutadatos = cadena;

        gestor::FiltroClientes f;
        const gestor::ConsultaSQL c = gestor::SqlFiltrarClientes(f);
        // Once for the server's caches, then measured.
        Suelo(cadena, c);
        const Medida suelo = Suelo(cadena, c);
        const long sueloMemoriaKB = MemoriaSuelo(cadena, c);
        Devolver();

        Medida m;
        {
            Devolver();
            const long antes = RssKB();
            gestor::TFormMain w;
            w.resize(1200, 680);
            w.show();
            w.FormActivate();
            w.Timer1->stop();
            prueba::EsperarConEventos([&] { return w.EstadoListaClientes() != gestor::TFormMain::EstadoClientes::Leyendo; }, 600000);
            Devolver();
            const long lleno = RssKB();
            m = Ventana(w);
            m.memoriaKB = lleno - antes;
            // No client of the bench has its control on: the tree empties.
            w.rg_activos->button(gestor::kFiltroActivos)->setChecked(true);
            w.FiltrarClientes();
            prueba::EsperarConEventos([&] { return w.EstadoListaClientes() != gestor::TFormMain::EstadoClientes::Leyendo; }, 600000);
            Devolver();
            m.arbolKB = lleno - RssKB();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prueba::CerrarConexiones({kConexionPrincipal});
        if (m.filas != n)
            std::fprintf(stderr, "el árbol tiene %d clientes de %lld\n", m.filas, n);
        std::printf("%9lld %10.1f %10.1f %10.1f %10ld %10ld %10.1f %10.1f %10ld %9.2f %9.2f %9.2f\n", n, m.primerasMs, m.pausaMs, m.totalMs,
                    m.memoriaKB, m.arbolKB, suelo.primerasMs, suelo.pausaMs, sueloMemoriaKB, m.primerasMs / suelo.primerasMs,
                    m.pausaMs / suelo.pausaMs, sueloMemoriaKB > 0 ? double(m.arbolKB) / double(sueloMemoriaKB) : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
