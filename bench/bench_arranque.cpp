// KorMant's start, from launching the process to a usable main window (shown,
// its main connection open, its first activation's own work done, its event
// loop idle), against a floor measured in the same run: this program in its
// floor mode, a bare Qt program that opens the same database through QIBASE
// and shows a window. Also told: the time until what the first activation
// reads on a thread of its own (the last backup, the contracts due) is shown
// too. KorMant runs as it does
// for a user: data source KORMANT in its own ODBCSYSINI, its own window-class
// space. It reports back through KORMANT_AVISAR_LISTO. Two computers are
// timed: one without serial ports (each port the machine has named after a
// device that is not there), and one with a serial port with nothing on it
// (a silent pseudo-terminal) beside whatever ports the machine has. On the
// second the interface search before the main window shows waits for the
// adapter's answer as long as it waits for any port (80 ms from the probe).
// A third start goes through a Firebird server of this computer, as a control
// room runs it: KorMant's data source and the floor name the database there,
// and no engine loads in either process. The figures of each are printed.
//
// Also timed: the first start on an empty database file, and the data-check
// library's creation of the schema committing step by step (its way) against
// one commit per statement (the way before).
//
// With KOR_BENCH_ANTERIOR set to the folder of another build (its
// bin/kormant and Korvanel/QUORVEX, say of the code before a change), that
// KorMant runs too, in turn with this one and the floor, on the same
// database and ports, and its figures are printed beside.
// KOR_BENCH_VUELTAS sets the number of turns (7 by default).
//
// Run by hand or with `ctest -L bench`; prints the medians and the ratios.
#include "platform/motor_firebird.h"
#include "platform/procesos.h"
#include "platform/puerto_serie.h"
#include "quorvex/comprobar_datos.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/pty_cruda.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {
constexpr int kVueltas = 7;
constexpr int kVueltasEsquema = 3;

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The floor: open the database, show a window, end once the loop is idle.
// Through a server, with the password given.
int suelo(int& argc, char** argv, const QString& ruta, const QString& clave)
{
    QApplication app(argc, argv);
    PrepararMotorFirebird(prueba::CarpetaBuild() + QStringLiteral("/Korvanel/"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    db.setDatabaseName(ruta);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(clave);
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QMainWindow ventana;
    ventana.setWindowTitle(QStringLiteral("suelo"));
    ventana.resize(800, 600);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app, [&ventana] {
        static bool avisado = false;
        if (avisado || !ventana.isVisible())
            return;
        avisado = true;
        std::fputs("suelo listo\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    ventana.show();
    return QApplication::exec();
}

// Milliseconds from starting the program to its line "... listo"; -1 when it
// never came. `completo` gets the same to its line "... completo" (-1 when
// none came).
double hastaListo(const QString& programa, const QStringList& argumentos, const QProcessEnvironment& entorno,
                  QByteArray* linea = nullptr, double* completo = nullptr)
{
    QProcess p;
    PrepararProcesoHijo(p);
    p.setProcessEnvironment(entorno);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardOutput);
    QElapsedTimer reloj;
    reloj.start();
    p.start(programa, argumentos);
    double ms = -1;
    QByteArray salida;
    while (reloj.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        salida += p.readAllStandardOutput();
        const qsizetype listo = salida.indexOf(" listo");
        if (ms < 0 && listo >= 0 && salida.indexOf('\n', listo) > 0) {
            ms = static_cast<double>(reloj.nsecsElapsed()) / 1e6;
            if (linea)
                *linea = salida.mid(0, salida.indexOf('\n', listo)).split('\n').last();
            if (!completo)
                break;
        }
        if (completo && ms >= 0 && salida.contains(" completo\n")) {
            *completo = static_cast<double>(reloj.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    if (ms < 0)
        std::fprintf(stderr, "%s did not get ready:\n%s\n%s\n", qPrintable(programa), salida.constData(),
                     p.readAllStandardError().constData());
    return ms;
}

double crearEsquema(const QString& ruta, quorvex::Confirmacion c, int& confirmaciones)
{
    QFile::remove(ruta);
    QElapsedTimer t;
    t.start();
    const quorvex::Resultado r = quorvex::ComprobarBase(ruta, quorvex::M, QStringLiteral("SYSDBA"), QStringLiteral("x"), 0, c);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    confirmaciones = r.confirmaciones;
    if (!r.ok)
        std::fprintf(stderr, "%s\n", qPrintable(r.informe));
    return ms;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--suelo") == 0)
        return suelo(argc, argv, QString::fromLocal8Bit(argv[2]), argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QApplication app(argc, argv);
    const QString build = prueba::CarpetaBuild();
    dir_fabricante = build + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    QTemporaryDir tmp;
    // The program runs from a folder of this run's own (a hard link): its
    // ini file, Temp/ and Export/ stay out of the build.
    const QString kormant = prueba::CopiarPrograma(tmp.path() + QStringLiteral("/programa"), QStringLiteral("kormant"));
    if (!QFileInfo::exists(kormant)) {
        std::fprintf(stderr, "no %s\n", qPrintable(build + QStringLiteral("/bin/kormant")));
        return 1;
    }
    const QString ruta = tmp.path() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    {
        // An installation in use has its serial number: KorMant asks for it
        // only on a new database.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("preparar"));
        db.setDatabaseName(ruta);
        db.setUserName(QStringLiteral("SYSDBA"));
        if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("update configqx set nserie = 'A123'"))) {
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("preparar"));
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN(QStringLiteral("KORMANT"), ruta);

    // A serial port with nothing on it: a pseudo-terminal whose master
    // nobody reads.
    prueba::PtyCruda mudo;
    if (!prueba::AbrirPtyCruda(mudo)) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }

    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("KORVANEL_ESPACIO_VENTANAS"), QStringLiteral("bench-%1").arg(::getpid()));
    entorno.insert(QStringLiteral("KOR_BUILD_DIR"), build);
    entorno.insert(QStringLiteral("KORMANT_AVISAR_LISTO"), QStringLiteral("1"));
    QProcessEnvironment conPuertoMudo = entorno;
    conPuertoMudo.insert(QStringLiteral("KOR_PUERTOS_COM"), QStringLiteral("COM2=") + mudo.ruta);
    QStringList ausentes;
    for (const auto& [nombre, ruta] : PuertosCOM())
        ausentes << nombre + QStringLiteral("=/nonexistent/") + nombre;
    entorno.insert(QStringLiteral("KOR_PUERTOS_COM"), ausentes.isEmpty() ? QStringLiteral("COM1=/nonexistent/COM1") : ausentes.join(QLatin1Char(';')));

    // The other build's KorMant, from a folder of its own with that build's
    // data-check library.
    const QString anterior = qEnvironmentVariable("KOR_BENCH_ANTERIOR");
    QString kormantAnterior;
    QProcessEnvironment entornoAnterior = entorno;
    if (!anterior.isEmpty()) {
        const QString carpeta = tmp.path() + QStringLiteral("/anterior");
        QDir().mkpath(carpeta + QStringLiteral("/bin"));
        QDir().mkpath(carpeta + QStringLiteral("/Korvanel"));
        kormantAnterior = carpeta + QStringLiteral("/bin/kormant");
        if (!QFile::copy(anterior + QStringLiteral("/bin/kormant"), kormantAnterior)
            || !QFile::link(anterior + QStringLiteral("/Korvanel/QUORVEX"), carpeta + QStringLiteral("/Korvanel/QUORVEX"))) {
            std::fprintf(stderr, "no %s/bin/kormant or Korvanel/QUORVEX\n", qPrintable(anterior));
            return 1;
        }
        QFile::setPermissions(kormantAnterior, QFile::permissions(kormantAnterior) | QFileDevice::ExeOwner);
        entornoAnterior.insert(QStringLiteral("KORVANEL_PROGRAMAS"), carpeta + QLatin1Char('/'));
    }

    // The computer's own server, as a control room runs it: KorMant's data
    // source names the database on it, and the floor opens it there too.
    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "%s\n", qPrintable(servidor.error()));
        return 1;
    }
    QDir().mkpath(servidor.carpetaDatos());
    const QString rutaServidor = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    const QString fuentesServidor = tmp.path() + QStringLiteral("/servidor");
    QDir().mkpath(fuentesServidor);
    if (!QFile::copy(ruta, rutaServidor)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(ruta));
        return 1;
    }
    qputenv("ODBCSYSINI", QFile::encodeName(fuentesServidor));
    prueba::EscribirDSN(QStringLiteral("KORMANT"), servidor.cadena(rutaServidor));
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    QProcessEnvironment conServidor = entorno;
    conServidor.insert(QStringLiteral("ODBCSYSINI"), fuentesServidor);

    const struct Equipo {
        const char* descripcion;
        const QProcessEnvironment& entorno;
        QStringList suelo;
    } equipos[] = {
        {"arranque sobre una base existente, sin puertos serie", entorno, {QStringLiteral("--suelo"), ruta}},
        {"arranque con un puerto serie mudo (la búsqueda del interfaz espera 80 ms su respuesta)", conPuertoMudo,
         {QStringLiteral("--suelo"), ruta}},
        {"arranque a través del servidor de este equipo, sin puertos serie", conServidor,
         {QStringLiteral("--suelo"), servidor.cadena(rutaServidor), CredencialesBD{}.clave}},
    };
    const int vueltas = qEnvironmentVariableIntValue("KOR_BENCH_VUELTAS") > 0 ? qEnvironmentVariableIntValue("KOR_BENCH_VUELTAS") : kVueltas;
    double s = 0;   // the floor of the computer without serial ports
    for (const Equipo& equipo : equipos) {
        const QProcessEnvironment& e = equipo.entorno;
        QProcessEnvironment eAnterior = e;
        if (!kormantAnterior.isEmpty())
            eAnterior.insert(QStringLiteral("KORVANEL_PROGRAMAS"), entornoAnterior.value(QStringLiteral("KORVANEL_PROGRAMAS")));
        // Warm them up once (page cache, fonts, the server's), then alternate.
        hastaListo(QCoreApplication::applicationFilePath(), equipo.suelo, e);
        hastaListo(kormant, {}, e);
        if (!kormantAnterior.isEmpty())
            hastaListo(kormantAnterior, {}, eAnterior);
        std::vector<double> suelos, arranques, completos, anteriores, completosAnteriores;
        for (int i = 0; i < vueltas; ++i) {
            suelos.push_back(hastaListo(QCoreApplication::applicationFilePath(), equipo.suelo, e));
            double completo = -1;
            arranques.push_back(hastaListo(kormant, {}, e, nullptr, &completo));
            completos.push_back(completo);
            if (!kormantAnterior.isEmpty()) {
                anteriores.push_back(hastaListo(kormantAnterior, {}, eAnterior, nullptr, &completo));
                completosAnteriores.push_back(completo);
            }
        }
        const double sv = mediana(suelos), k = mediana(arranques), c = mediana(completos);
        if (&equipo == equipos)
            s = sv;
        std::printf("%s: kormant %.0f ms, suelo %.0f ms, razón %.2f (meta <= 1.2)\n", equipo.descripcion, k, sv, sv > 0 ? k / sv : 0.0);
        std::printf("  con lo leído en la primera activación ya mostrado: %.0f ms, razón %.2f\n", c, sv > 0 ? c / sv : 0.0);
        if (!anteriores.empty()) {
            const double a = mediana(anteriores), ca = mediana(completosAnteriores);
            std::printf("  la otra versión (%s): %.0f ms, razón %.2f; con lo leído en la primera activación %.0f ms, razón %.2f\n",
                        qPrintable(anterior), a, sv > 0 ? a / sv : 0.0, ca, sv > 0 ? ca / sv : 0.0);
        }
    }

    // First start: KorMant on a data source whose file does not exist yet.
    std::vector<double> primeros;
    QByteArray linea;
    for (int i = 0; i < kVueltasEsquema; ++i) {
        QFile::remove(ruta);
        primeros.push_back(hastaListo(kormant, {}, entorno, &linea));
    }
    const double p = mediana(primeros);
    std::printf("primer arranque sobre un fichero vacío: kormant %.0f ms, razón al suelo %.2f (%s)\n", p, s > 0 ? p / s : 0.0,
                linea.constData());

    // The schema's creation alone, in both ways of committing.
    std::vector<double> porPaso, porSentencia;
    int cPaso = 0, cSentencia = 0;
    const QString nueva = tmp.path() + QStringLiteral("/nueva.fdb");
    for (int i = 0; i < kVueltasEsquema; ++i) {
        porSentencia.push_back(crearEsquema(nueva, quorvex::Confirmacion::PorSentencia, cSentencia));
        porPaso.push_back(crearEsquema(nueva, quorvex::Confirmacion::PorPaso, cPaso));
    }
    const double a = mediana(porSentencia), b = mediana(porPaso);
    std::printf("creación del esquema: por paso %.0f ms (%d commits), por sentencia %.0f ms (%d commits), razón %.1f\n", b,
                cPaso, a, cSentencia, b > 0 ? a / b : 0.0);
    return 0;
}
