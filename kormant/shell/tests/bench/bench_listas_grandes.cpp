// KorMant's big lists through a server, with 200,000 clients (or the sizes
// given on the command line) in a database of a private Firebird server:
// "Clientes" opened with each saved order, its order changed, a name typed in
// its search, End pressed, a far client gone to and a long walk down the
// list; the "Buscar cliente" dialog with a name typed; the record viewer over
// a statement with an order, opened and taken to its last record; and the
// maintenance page "Ficheros" on the table CLIENTS. For each it prints the
// longest pause of the window's event loop from the operator's action until
// the window has settled (and, for the openings, the time to the first rows),
// beside the floor: a plain
// QSqlQueryModel on a QTableView over the same query, opened in the same run.
// Goal: every pause under 0.5 s and within twice the floor's. Each is measured
// KOR_BENCH_RONDAS times (default 3), the median printed. The bench prints; it
// fails only when a run cannot be made, never on the figures. Run by hand or
// with `ctest -L bench`.
#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/shell/config_mantenimiento.h"
#include "platform/archivo_ini.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_pequenos.h"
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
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
    qint64 primeras = -1;   // ms from the action to its result shown
    qint64 pausa = -1;      // longest pause of the loop, ms
    long memoria = 0;       // KB added
};

// Runs an action from inside the event loop (as a click or a key does) and
// waits until its result shows; then lets the window settle for a while.
bool Medir(const std::function<void()>& accion, const std::function<bool()>& hecho, Medida& m)
{
    const long antes = MemoriaResidente();
    prueba::PulsoBucle pulso(5);
    QElapsedTimer reloj;
    reloj.start();
    QTimer::singleShot(0, accion);
    if (!prueba::EsperarConEventos(hecho, 600000, 1)) {
        std::fprintf(stderr, "the action showed no result\n");
        return false;
    }
    m.primeras = reloj.elapsed();
    // What the view does once shown (layout, the next screenful) counts too.
    prueba::EsperarConEventos([] { return false; }, 500, 10);
    m.pausa = pulso.mayorPausa();
    m.memoria = MemoriaResidente() - antes;
    return true;
}

// Opening a window: `abrir` makes it, `conFilas` says it shows rows.
bool MedirApertura(const std::function<QWidget*()>& abrir, const std::function<bool(QWidget*)>& conFilas, Medida& m)
{
    std::unique_ptr<QWidget> ventana;
    return Medir([&] { ventana.reset(abrir()); }, [&] { return ventana && ventana->isVisible() && conFilas(ventana.get()); }, m);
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

// The floor: a plain model on a plain view over the query, opened from the loop.
bool MedirSuelo(const QString& sql, Medida& m)
{
    return MedirApertura(
        [sql] {
            auto* vista = new QTableView;
            auto* modelo = new QSqlQueryModel(vista);
            modelo->setQuery(sql, ConexionPrincipal());
            vista->setModel(modelo);
            vista->resize(900, 600);
            vista->show();
            return vista;
        },
        [](QWidget* w) { return static_cast<QTableView*>(w)->model()->rowCount() > 0; }, m);
}

void Imprimir(const char* que, const Medida& m, const Medida& suelo)
{
    const qint64 tope = 500;
    const bool dentro = m.pausa < tope && m.pausa <= 2 * std::max<qint64>(suelo.pausa, 1);
    std::printf("  %-34s result %6lld ms (floor %5lld ms)  longest pause %6lld ms (floor %5lld ms, ratio %5.2f)"
                "  memory +%6ld KB (floor +%6ld KB)  %s\n",
                que, static_cast<long long>(m.primeras), static_cast<long long>(suelo.primeras), static_cast<long long>(m.pausa),
                static_cast<long long>(suelo.pausa), double(m.pausa) / double(std::max<qint64>(1, suelo.pausa)), m.memoria, suelo.memoria,
                dentro ? "within the goal" : (m.pausa < tope ? "under 0.5 s, over twice the floor" : "OVER THE 0.5 s GOAL"));
    std::fflush(stdout);
}

// A key pressed on a widget, as the operator does.
void Tecla(QWidget* w, int tecla, Qt::KeyboardModifiers mod = Qt::NoModifier)
{
    QKeyEvent p(QEvent::KeyPress, tecla, mod);
    QCoreApplication::sendEvent(w, &p);
    QKeyEvent s(QEvent::KeyRelease, tecla, mod);
    QCoreApplication::sendEvent(w, &s);
}

// Text typed a letter at a time, `ms` apart, from the loop. Keys are timed
// precisely: a coarse timer may fire late by a twentieth of its interval,
// which far into a walk bunches dozens of keys into one turn of the loop.
void Escribir(QLineEdit* e, const QString& texto, int ms)
{
    for (int i = 1; i <= texto.size(); ++i)
        QTimer::singleShot(ms * (i - 1), Qt::PreciseTimer, e, [e, t = texto.left(i)] { e->setText(t); });
}

const char* const kOrdenes[] = {"Código", "Nombre", "Fecha", "Zona", "Código alt."};
const char* const kOrdenSql[] = {"code", "name, code", "created, name, code", "zone, name, code", "altcode, name, code"};

void GuardarOrden(int orden)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribirEntero(QStringLiteral("FormClientes"), QStringLiteral("ComboIndices"), orden);
    ini.guardar();
}

TFormClientes* AbrirClientes(QSqlDatabase db)
{
    auto* f = new TFormClientes(db);
    f->resize(900, 600);
    f->show();
    return f;
}

bool ConFilas(QWidget* w) { return static_cast<TFormClientes*>(w)->lista->model()->rowCount() > 0; }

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
    EstablecerRutaIniPrograma(dir.path() + QStringLiteral("/kormant.ini"));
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
            // Clients as a control room has them: a name, a city, a zone, an
            // alternative code for most, the day they were created, a few
            // disabled, some with a contract.
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("insert into zones (code, name) values (1, 'Centro')"));
            Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                        "insert into clients (code, name, city, zone, address, tel1, altcode, created, disabled, hascontr) "
                                        "values (:i, 'Cliente ' || :i, 'Ciudad ' || mod(:i, 97), mod(:i, 2) + 1, 'Calle Mayor ' || :i, "
                                        "'600' || :i, iif(mod(:i, 3) = 0, null, 'A' || mod(:i, 500)), "
                                        "dateadd(-mod(:i, 3650) day to timestamp '2026-01-01 10:00'), "
                                        "iif(mod(:i, 50) = 0, 'T', 'F'), 'F'); i = i + 1; end end")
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
            t.start();
            ActualizarClientesConContrato(db);
            std::printf("  contract flags kept in step, at rest: %lld ms\n", static_cast<long long>(t.elapsed()));
        }
        if (qEnvironmentVariableIsSet("KOR_BENCH_DETALLE")) {
            // Where an opening's time goes, a step at a time.
            QElapsedTimer t;
            const auto paso = [&t](const char* que, const std::function<void()>& f) {
                t.restart();
                f();
                std::printf("  %6lld ms  %s\n", static_cast<long long>(t.elapsed()), que);
                std::fflush(stdout);
            };
            for (const char* orden : kOrdenSql)
                paso(orden, [&] {
                    QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name, city, disabled from clients order by %1 rows 100")
                                                   .arg(QString::fromLatin1(orden)));
                    while (Siguiente(q)) {
                    }
                });
            paso("contract flags", [&] { ActualizarClientesConContrato(db); });
            for (int orden = 0; orden < 5; ++orden) {
                GuardarOrden(orden);
                std::unique_ptr<TFormClientes> f;
                paso("window made", [&] { f.reset(new TFormClientes(db)); });
                paso(kOrdenes[orden], [&] { f->AbrirClientes(); });
                paso("window shown", [&] {
                    f->show();
                    QCoreApplication::processEvents();
                });
                paso("window closed", [&] { f.reset(); });
            }
            GuardarOrden(0);
            if (qEnvironmentVariable("KOR_BENCH_DETALLE") == QLatin1String("solo"))
                return 0;
        }
        // The first window of the process pays for what Qt sets up once (fonts,
        // styles): made and closed once before anything is measured.
        {
            TFormClientes calentar(db);
            calentar.show();
            QCoreApplication::processEvents();
        }
        const QString sqlLista = QStringLiteral("select code, name, city, disabled\nfrom clients\norder by ");
        const int lejano = n * 145 / 200;   // where the operator was, far down the list

        std::printf("%d clients through a server, median of %d:\n", n, rondas);
        std::fflush(stdout);
        // KOR_BENCH_CASO: only the cases whose name holds that text.
        const QString soloCaso = qEnvironmentVariable("KOR_BENCH_CASO");
        const auto caso = [&](const char* que, const std::function<bool(Medida&)>& medir, const std::function<bool(Medida&)>& suelo) {
            if (!soloCaso.isEmpty() && !QString::fromUtf8(que).contains(soloCaso))
                return true;
            std::vector<Medida> v, s;
            for (int r = 0; r < rondas; ++r) {
                Medida m;
                if (!medir(m))
                    return false;
                v.push_back(m);
                if (!suelo(m))
                    return false;
                s.push_back(m);
            }
            Imprimir(que, Mediana(v), Mediana(s));
            return true;
        };

        // Opening with each saved order.
        for (int orden = 0; orden < 5; ++orden) {
            const QByteArray que = QByteArray("Clientes, open by ") + kOrdenes[orden];
            if (!caso(
                    que.constData(),
                    [&](Medida& m) {
                        GuardarOrden(orden);
                        return MedirApertura([db] { return AbrirClientes(db); }, ConFilas, m);
                    },
                    [&](Medida& m) { return MedirSuelo(sqlLista + QString::fromLatin1(kOrdenSql[orden]), m); }))
                return 1;
        }
        GuardarOrden(0);

        // The window's own actions, on a window opened by code on a far client.
        const auto enVentana = [&](const std::function<void(TFormClientes&)>& preparar, const std::function<void(TFormClientes&)>& accion,
                                   const std::function<bool(TFormClientes&)>& hecho, Medida& m) {
            std::unique_ptr<TFormClientes> f(AbrirClientes(db));
            if (!prueba::EsperarConEventos([&] { return ConFilas(f.get()); }, 600000, 1))
                return false;
            preparar(*f);
            prueba::EsperarConEventos([] { return false; }, 300, 10);
            return Medir([&] { accion(*f); }, [&] { return hecho(*f); }, m);
        };
        const auto enLejano = [&](TFormClientes& f) { f.MoverACliente(lejano); };
        if (!caso(
                "Clientes, order changed to Nombre",
                [&](Medida& m) {
                    return enVentana(
                        enLejano, [](TFormClientes& f) { f.ComboIndices->setCurrentIndex(1); },
                        [&](TFormClientes& f) { return f.ComboIndices->currentIndex() == 1 && f.ClienteActual() == lejano; }, m);
                },
                [&](Medida& m) { return MedirSuelo(sqlLista + QStringLiteral("name, code"), m); }))
            return 1;
        // "Cliente 1999": the first in code order whose name begins so.
        const QString nombre = QStringLiteral("Cliente %1").arg(n / 100 - 1);
        if (!caso(
                "Clientes, name typed in the search",
                [&](Medida& m) {
                    return enVentana(
                        enLejano, [&](TFormClientes& f) { Escribir(f.Edit_buscar, nombre, 120); },
                        [&](TFormClientes& f) {
                            return f.Edit_buscar->text() == nombre && !f.BusquedaPendiente() && f.ClienteActual() == n / 100 - 1;
                        },
                        m);
                },
                [&](Medida& m) {
                    return MedirSuelo(QStringLiteral("select code from clients where upper(name) starting with upper('%1') order by code")
                                          .arg(nombre),
                                      m);
                }))
            return 1;
        if (!caso(
                "Clientes, End",
                [&](Medida& m) {
                    return enVentana([](TFormClientes&) {}, [](TFormClientes& f) { Tecla(f.lista, Qt::Key_End, Qt::ControlModifier); },
                                     [&](TFormClientes& f) { return f.ClienteActual() == n; }, m);
                },
                [&](Medida& m) { return MedirSuelo(sqlLista + QStringLiteral("code"), m); }))
            return 1;
        if (!caso(
                "Clientes, going to a far client",
                [&](Medida& m) {
                    return enVentana([](TFormClientes&) {}, [&](TFormClientes& f) { f.MoverACliente(lejano); },
                                     [&](TFormClientes& f) { return f.ClienteActual() == lejano; }, m);
                },
                [&](Medida& m) { return MedirSuelo(sqlLista + QStringLiteral("code"), m); }))
            return 1;
        // 500 screens down, one Page Down at a time at the keyboard's repeat
        // rate: memory follows what is shown.
        if (!caso(
                "Clientes, 500 x Page Down",
                [&](Medida& m) {
                    return enVentana(
                        [](TFormClientes& f) { f.lista->setFocus(); },
                        [](TFormClientes& f) {
                            for (int i = 0; i < 500; ++i)
                                QTimer::singleShot(i * 33, Qt::PreciseTimer, f.lista, [&f] { Tecla(f.lista, Qt::Key_PageDown); });
                            QTimer::singleShot(500 * 33 + 10, Qt::PreciseTimer, f.lista, [&f] { f.setProperty("andado", true); });
                        },
                        [](TFormClientes& f) { return f.property("andado").toBool(); }, m);
                },
                [&](Medida& m) {
                    std::unique_ptr<QTableView> vista;
                    return Medir(
                        [&] {
                            vista = std::make_unique<QTableView>();
                            auto* modelo = new QSqlQueryModel(vista.get());
                            modelo->setQuery(sqlLista + QStringLiteral("code"), ConexionPrincipal());
                            vista->setModel(modelo);
                            vista->resize(900, 600);
                            vista->show();
                            vista->setCurrentIndex(modelo->index(0, 0));
                            for (int i = 0; i < 500; ++i)
                                QTimer::singleShot(i * 33, Qt::PreciseTimer, vista.get(), [&vista] { Tecla(vista.get(), Qt::Key_PageDown); });
                            QTimer::singleShot(500 * 33 + 10, Qt::PreciseTimer, vista.get(), [&vista] { vista->setProperty("andado", true); });
                        },
                        [&] { return vista && vista->property("andado").toBool(); }, m);
                }))
            return 1;

        // The search dialog, a name typed.
        if (!caso(
                "Buscar cliente, name typed",
                [&](Medida& m) {
                    std::unique_ptr<TFormBuscar> b;
                    return Medir(
                        [&] {
                            b = std::make_unique<TFormBuscar>(db);
                            b->tipo = 1;
                            b->show();
                            Escribir(b->nombre, nombre, 120);
                        },
                        [&] { return b && b->nombre->text() == nombre && !b->BusquedaPendiente() && b->grid->rowCount() > 0; }, m);
                },
                [&](Medida& m) {
                    return MedirSuelo(QStringLiteral("select code, name, altcode, disabled from clients where code > 0 and "
                                                     "coalesce(disabled, 'F') <> 'T' and lower(name) like '%%1%' order by name")
                                          .arg(nombre.toLower()),
                                      m);
                }))
            return 1;

        // The record viewer over a statement with an order.
        const QString sqlVisor = QStringLiteral("select * from clients order by name");
        if (!caso(
                "Record viewer, order by name",
                [&](Medida& m) {
                    std::unique_ptr<TModeloPorPartes> modelo;
                    return MedirApertura(
                        [&] {
                            modelo = std::make_unique<TModeloPorPartes>();
                            modelo->abrir(db, sqlVisor);
                            auto* f = new TFormVerRegistros;
                            f->setDs(modelo.get());
                            f->show();
                            return f;
                        },
                        [](QWidget* w) { return static_cast<TFormVerRegistros*>(w)->grid->model()->rowCount() > 0; }, m);
                },
                [&](Medida& m) { return MedirSuelo(sqlVisor, m); }))
            return 1;

        // Its last record, from the first screenful.
        if (!caso(
                "Record viewer, last record",
                [&](Medida& m) {
                    TModeloPorPartes modelo;
                    modelo.abrir(db, sqlVisor);
                    TFormVerRegistros f;
                    f.setDs(&modelo);
                    f.show();
                    prueba::EsperarConEventos([] { return false; }, 300, 10);
                    auto* ultimo = f.findChild<QToolButton*>(QStringLiteral("nbLast"));
                    return Medir([ultimo] { ultimo->click(); },
                                 [&] {
                                     return modelo.enFinal() && f.grid->currentIndex().row() == modelo.rowCount() - 1
                                            && f.grid->currentIndex().row() >= 0;
                                 },
                                 m);
                },
                [&](Medida& m) { return MedirSuelo(sqlVisor, m); }))
            return 1;

        if (!caso(
                "Ficheros, table CLIENTS",
                [&](Medida& m) {
                    return MedirApertura(
                        [] {
                            QWidget* p = CrearPaginaFicheros();
                            p->resize(900, 600);
                            p->show();
                            auto* combo = p->findChild<QComboBox*>(QStringLiteral("combo_tabla"));
                            combo->setCurrentIndex(combo->findText(QStringLiteral("CLIENTS")));
                            return p;
                        },
                        [](QWidget* w) { return w->findChild<QTableView*>(QStringLiteral("grid_tabla"))->model()->rowCount() > 0; }, m);
                },
                [&](Medida& m) { return MedirSuelo(QStringLiteral("select * from clients"), m); }))
            return 1;
        // This loop's copy of the connection goes before the connection does.
        db = QSqlDatabase();
        prueba::CerrarConexiones({kConexionPrincipal});
    }
    return 0;
}
