// Throughput of storing a capture's readings: the capture's own way (one
// prepared statement, a transaction per block of readings) against the
// plainest correct way (one statement and one commit per reading).
// Run by hand or with `ctest -L bench`; prints both times and their ratio.
#include "kormant/readers/contexto_captura.h"
#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr int kLecturas = 3000;

QDateTime momento(int i) { return SumarSegundos(FechaHora(QDate(2025, 1, 1), QTime(8, 0)), i * 37); }

double almacenDeCaptura(qint64 sesion)
{
    QElapsedTimer t;
    t.start();
    ContextoCaptura ctx(ConexionPrincipal());
    ctx.capid = sesion;
    ctx.lector.nserie = QStringLiteral("B1");
    ctx.lector.numero = 7;
    ctx.lector.orden = 1;
    for (int i = 0; i < kLecturas; ++i) {
        ctx.lectura.fechahoragmt = momento(i);
        ctx.lectura.punto = 1000 + i % 50;
        ctx.GuardarLectura();
    }
    ctx.Confirmar();
    return t.elapsed();
}

double unaPorUna(qint64 sesion)
{
    QElapsedTimer t;
    t.start();
    QSqlDatabase db = ConexionPrincipal();
    for (int i = 0; i < kLecturas; ++i) {
        Transaccion tr(db);
        Ejecutar(db,
                 QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, rcs) "
                                "values (?, 'B2', 7, ?, ?, 0, ?, ?, ?) matching (series, reader, localdatetime, rorder)"),
                 {sesion, momento(i), i + 1, momento(i), 1000 + i % 50, CalcularRCS(QStringLiteral("B2"), 7, 1000 + i % 50, momento(i))});
        tr.confirmar();
    }
    return t.elapsed();
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + QStringLiteral("/bench.fdb");
    prueba::CopiarBaseDatos(ruta);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qint64 a = 0, b = 0;
    IniciaTransCaptura(a, 'S');
    IniciaTransCaptura(b, 'S');
    const double captura = almacenDeCaptura(a);
    const double simple = unaPorUna(b);
    std::printf("%d lecturas: captura %.0f ms, una por una %.0f ms, razón %.1f\n", kLecturas, captura, simple,
                captura > 0 ? simple / captura : 0.0);
    return 0;
}
