// Throughput of the fingerprint-clock USB import, in one run on one database
// file, for 100,000 punches of one clock (or the counts given as arguments):
// the program's preview of the file (format checks, the guard of each
// fingerprint) and its storing as an import capture, against the plainest
// correct way of the same storing: the file's lines split on ",", each row
// stored by one "update or insert" prepared once through the Firebird client
// library (importing a file twice stores each reading once), executed per row
// in one transaction (SueloFbclient).
// The process runs in the time zone the programs fix at start-up.
// Goal: within 3 times the plain way; the benchmark fails past it.
// Run by hand or with `ctest -L bench`.
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/importar_usb_huellas.h"
#include "platform/dialogos.h"
#include "platform/motor_firebird.h"
#include "bench/base_bench.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kOperariosBench = 40;
constexpr double kObjetivo = 3.0;

void benchhuellas_Fichero(const QString& ruta, int n)
{
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    QByteArray t = "7,kqdatatotal," + QByteArray::number(n) + "\r\n";
    const QDateTime base(QDate(2024, 10, 21), QTime(6, 0));
    for (int i = 0; i < n; ++i) {
        // Fingerprints 1 … 50: the first 40 belong to guards.
        t += "7,kq," + QByteArray::number(1 + i % 50) + "," + base.addSecs(qint64(i) * 37).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1()
             + "," + QByteArray::number(i % 4) + "\r\n";
        if (t.size() > (1 << 20)) {
            f.write(t);
            t.clear();
        }
    }
    t += "7,kqdataend\r\n";
    f.write(t);
}

void benchhuellas_Operarios()
{
    QSqlDatabase db = ConexionPrincipal();
    Transaccion tr(db);
    for (int i = 1; i <= kOperariosBench; ++i) {
        QSqlQuery q = Ejecutar(db, QStringLiteral("insert into workers (name) values (?) returning code"), {QStringLiteral("Operario %1").arg(i)});
        Siguiente(q);
        const int codigo = q.value(0).toInt();
        q.finish();
        Ejecutar(db, QStringLiteral("insert into workersfps (worker, provider, code, provname) values (?, 2, ?, 'Anviz')"), {codigo, i});
    }
    tr.confirmar();
}

// Digits of `t` from `i`, `n` of them.
int benchhuellas_Cifras(const QByteArray& t, int i, int n)
{
    int v = 0;
    for (int k = i; k < i + n && k < t.size(); ++k)
        v = v * 10 + (t[k] - '0');
    return v;
}

// The plain import: lines split on ",", the date read by position, one
// "update or insert" prepared once through the Firebird client library and
// executed per row, in one transaction.
double benchhuellas_Simple(qint64 id, const QString& ruta, const QString& base)
{
    QElapsedTimer t;
    t.start();
    QFile f(ruta);
    f.open(QIODevice::ReadOnly);
    SueloFbclient suelo(base);
    SueloFbclient::Sentencia& q = suelo.preparar("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, "
                                                 "man, rcs) values (?, ?, ?, ?, ?, 0, ?, ?, 'F', ?)");
    const QString serie = instalacion.nserie;
    const QByteArray serieUtf8 = serie.toUtf8();
    f.readLine();
    int filas = 0;
    while (!f.atEnd()) {
        const QList<QByteArray> v = f.readLine().trimmed().split(',');
        if (v.size() < 4)
            continue;
        const int lector = v[0].toInt();
        const QByteArray& d = v[3];   // yyyy-MM-dd HH:mm:ss
        const QDateTime local(QDate(benchhuellas_Cifras(d, 0, 4), benchhuellas_Cifras(d, 5, 2), benchhuellas_Cifras(d, 8, 2)),
                              QTime(benchhuellas_Cifras(d, 11, 2), benchhuellas_Cifras(d, 14, 2), benchhuellas_Cifras(d, 17, 2)));
        const qint64 boton = 200000 + v[2].toInt();
        q.entero(0, id);
        q.texto(1, serieUtf8);
        q.entero(2, lector);
        q.fechaHora(3, local);
        q.entero(4, ++filas);
        q.fechaHora(5, local);
        q.entero(6, boton);
        q.entero(7, int(CalcularRCS(serie, lector, boton, local)));
        if (!q.ejecutar())
            break;
    }
    suelo.confirmar();
    return double(t.elapsed());
}

int benchhuellas_Cuenta(qint64 id)
{
    return ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from hcaps where id = ?"), {id}).toInt();
}

bool benchhuellas_Medir(int n, const QString& carpeta, const QString& base)
{
    const QString fichero = carpeta + QStringLiteral("/kq7.txt");
    benchhuellas_Fichero(fichero, n);
    std::printf("\n%d fichajes USB\n", n);

    qint64 importada = 0;
    IniciaTransCaptura(importada, QLatin1Char('I'));
    QElapsedTimer t;
    t.start();
    const FicheroUSBLeido leido =
        LeerFicheroUSBHuellas(fichero, QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:mm:ss"), LeerHuellasConocidas(ProveedorAnviz));
    const double previa = double(t.elapsed());
    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    AnadirLecturasHuellas(tabla, leido.filas, ProveedorAnviz, 1);
    QList<int> operarios;
    for (const FichajeHuella& f : leido.filas)
        if (f.operario > 0)
            operarios << f.operario;
    AsignarPuntosVirtuales(operarios, ProveedorAnviz);
    RegistrarLectoresHuellas({7}, ProveedorAnviz);
    QString alta;
    const bool guardado = ImportarRegistros(tabla, importada, PaginaAnviz, alta);
    const double programa = double(t.elapsed());
    const int guardadas = benchhuellas_Cuenta(importada);
    Ejecutar(ConexionPrincipal(), QStringLiteral("delete from hcaps where id = ?"), {importada});

    qint64 plana = 0;
    IniciaTransCaptura(plana, QLatin1Char('I'));
    const double simple = benchhuellas_Simple(plana, fichero, base);
    std::printf("  previsualización:           %8.0f ms  (%lld filas, %d sin operario%s)\n", previa, qlonglong(leido.filas.size()),
                leido.sinOperario, leido.correcto ? "" : ", FICHERO CON FALLOS");
    std::printf("  previsualización + guardar: %8.0f ms  (%d filas%s)\n", programa, guardadas, guardado ? "" : ", CON ERRORES");
    std::printf("  suelo fbclient:             %8.0f ms  (%d filas)\n", simple, benchhuellas_Cuenta(plana));
    Ejecutar(ConexionPrincipal(), QStringLiteral("delete from hcaps where id = ?"), {plana});
    const double r = programa / qMax(1.0, simple);
    std::printf("  razón importación / simple: %6.2f  (objetivo <= %.0f)  %s\n", r, kObjetivo, r <= kObjetivo ? "cumple" : "NO cumple");
    std::fflush(stdout);
    return guardado && r <= kObjetivo;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FijarZonaHoraria();   // as the programs do at start-up
    QApplication app(argc, argv);
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
    QTemporaryDir tmp;
    dir_temp = tmp.path() + QLatin1Char('/');
    instalacion.nserie = QStringLiteral("B0001");
    const QString base = AbrirBaseBench(tmp.path());
    if (base.isEmpty())
        return 1;
    benchhuellas_Operarios();
    const QList<int> tamanos = TamanosBench<int>(argc, argv, {100000});
    bool cumple = true;
    for (int n : tamanos)
        cumple = benchhuellas_Medir(n, tmp.path(), base) && cumple;
    return cumple ? 0 : 1;
}
