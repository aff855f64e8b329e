// Throughput of the capture exchange file (`.ked`), in one run on one
// database file, for 100,000 readings (or the counts given as arguments):
//   - export: the program's export (count, query, file written under a
//     temporary name) against the plainest correct way: one select written
//     to a plain text stream, each value as Qt's text of it;
//   - import: the program's read of the file into the preview table (values
//     checked by column type) and its storing as an import capture, against
//     the plainest correct way: the file's lines split on TAB and inserted by
//     one insert prepared once through the Firebird client library, executed
//     per row in one transaction (SueloFbclient).
// Goal: each within 3 times its plain way. Run by hand or with `ctest -L bench`.
#include "kormant/readers/exportar_capturas.h"
#include "kormant/readers/importar_capturas.h"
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
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

void benchked_Rellenar(qint64 id, int n)
{
    QSqlDatabase db = ConexionPrincipal();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, readername) "
                             "values (?, ?, ?, ?, ?, 1, ?, ?, 'F', ?, ?)"));
    const QDateTime base = FechaHora(QDate(2024, 10, 20), QTime(6, 0));
    for (int i = 0; i < n; ++i) {
        const int lector = 1 + i % 25;
        const QDateTime local = SumarSegundos(base, qint64(i / 25) * 97);
        const QDateTime gmt = SumarSegundos(local, -3600);
        const QString serie = QStringLiteral("S%1").arg(lector % 7);
        q.bindValue(0, id);
        q.bindValue(1, serie);
        q.bindValue(2, lector);
        q.bindValue(3, gmt);
        q.bindValue(4, i / 25 + 1);
        q.bindValue(5, local);
        q.bindValue(6, qint64(0x100000 + i % 300));
        q.bindValue(7, int(CalcularRCS(serie, lector, 0x100000 + i % 300, gmt)));
        q.bindValue(8, QStringLiteral("Lector Almacén %1").arg(lector));
        q.exec();
    }
    db.commit();
}

// The plain export: one select, every value's text to a stream.
double benchked_ExportarSimple(qint64 id, const QString& ruta)
{
    QElapsedTimer t;
    t.start();
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    QTextStream s(&f);
    QSqlQuery q = Ejecutar(ConexionPrincipal(),
                           QStringLiteral("select * from hcaps where id = ? order by series, reader, localdatetime, rorder"), {id});
    const int columnas = q.record().count();
    while (Siguiente(q)) {
        for (int i = 0; i < columnas; ++i) {
            if (i > 0)
                s << '\t';
            s << '"' << q.value(i).toString() << '"';
        }
        s << "\r\n";
    }
    s.flush();
    f.close();
    return double(t.elapsed());
}

// Digits of `t` from `i`, `n` of them.
int benchked_Cifras(const QByteArray& t, int i, int n)
{
    int v = 0;
    for (int k = i; k < i + n && k < t.size(); ++k)
        v = v * 10 + (t[k] - '0');
    return v;
}

// "dd/MM/yyyy HH:mm:ss", read by position.
QDateTime benchked_Fecha(const QByteArray& t)
{
    return QDateTime(QDate(benchked_Cifras(t, 6, 4), benchked_Cifras(t, 3, 2), benchked_Cifras(t, 0, 2)),
                     QTime(benchked_Cifras(t, 11, 2), benchked_Cifras(t, 14, 2), benchked_Cifras(t, 17, 2)));
}

// The plain import: lines split on TAB, one insert prepared once through the
// Firebird client library and executed per row, in one transaction.
double benchked_ImportarSimple(qint64 id, const QString& ruta, const QString& base)
{
    QElapsedTimer t;
    t.start();
    QFile f(ruta);
    f.open(QIODevice::ReadOnly);
    SueloFbclient suelo(base);
    SueloFbclient::Sentencia& q = suelo.preparar("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, readername, man, rcs) "
                                                 "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 'F', ?)");
    QList<QByteArray> cabecera = f.readLine().trimmed().split('\t');
    auto indice = [&cabecera](const char* n) { return int(cabecera.indexOf(QByteArray("\"") + n + "\"")); };
    const int cS = indice("SERIES"), cR = indice("READER"), cD = indice("DATETIME"), cO = indice("RORDER"), cU = indice("UTC"),
              cL = indice("LOCALDATETIME"), cB = indice("BUTTON"), cN = indice("READERNAME");
    while (!f.atEnd()) {
        const QList<QByteArray> v = f.readLine().trimmed().split('\t');
        auto campo = [&v](int i) { return v[i].mid(1, v[i].size() - 2); };
        const QString serie = QString::fromUtf8(campo(cS));
        const int lector = campo(cR).toInt();
        const QDateTime gmt = benchked_Fecha(campo(cD));
        const qint64 boton = campo(cB).toLongLong();
        q.entero(0, id);
        q.texto(1, campo(cS));
        q.entero(2, lector);
        q.fechaHora(3, gmt);
        q.entero(4, campo(cO).toInt());
        q.entero(5, campo(cU).toInt());
        q.fechaHora(6, benchked_Fecha(campo(cL)));
        q.entero(7, boton);
        q.texto(8, campo(cN));
        q.entero(9, int(CalcularRCS(serie, lector, boton, gmt)));
        if (!q.ejecutar())
            break;
    }
    suelo.confirmar();
    return double(t.elapsed());
}

int benchked_Cuenta(qint64 id) { return ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from hcaps where id = ?"), {id}).toInt(); }

void benchked_Medir(int n, const QString& carpeta, const QString& base)
{
    qint64 origen = 0;
    IniciaTransCaptura(origen, QLatin1Char('S'));
    benchked_Rellenar(origen, n);
    std::printf("\n%d lecturas\n", n);

    // Export.
    const QString ked = carpeta + QStringLiteral("/bench.ked");
    const QString simple = carpeta + QStringLiteral("/simple.txt");
    QElapsedTimer t;
    t.start();
    FiltroExportacion filtro;
    filtro.capid = origen;
    QString error;
    ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*)\nfrom hcaps\n") + CondicionExportacion(filtro));
    QSqlQuery q = Ejecutar(ConexionPrincipal(), SqlExportacion(ExportarKed, filtro));
    const int escritas = EscribirFicheroExportado(q, ked, QLatin1Char('\t'), true, {}, error);
    q.finish();
    const double exportar = double(t.elapsed());
    const double exportarSimple = benchked_ExportarSimple(origen, simple);
    std::printf("  exportación .ked:           %8.0f ms  (%d filas)\n", exportar, escritas);
    std::printf("  un select a un flujo:       %8.0f ms\n", exportarSimple);

    // Import, each into an empty table of these readings.
    Ejecutar(ConexionPrincipal(), QStringLiteral("delete from hcaps where id = ?"), {origen});
    qint64 importada = 0;
    IniciaTransCaptura(importada, QLatin1Char('I'));
    t.restart();
    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    const bool leido = CargarFicheroCapturas(ked, tabla, {});
    QString alta;
    const bool guardado = ImportarRegistros(tabla, importada, PaginaKorvanel, alta);
    const double importar = double(t.elapsed());
    const int guardadas = benchked_Cuenta(importada);
    Ejecutar(ConexionPrincipal(), QStringLiteral("delete from hcaps where id = ?"), {importada});
    qint64 plana = 0;
    IniciaTransCaptura(plana, QLatin1Char('I'));
    const double importarSimple = benchked_ImportarSimple(plana, ked, base);
    std::printf("  importación .ked:           %8.0f ms  (%d filas%s)\n", importar, guardadas, leido && guardado ? "" : ", CON ERRORES");
    std::printf("  insert crudo por fbclient:  %8.0f ms  (%d filas)\n", importarSimple, benchked_Cuenta(plana));
    Ejecutar(ConexionPrincipal(), QStringLiteral("delete from hcaps where id = ?"), {plana});

    const double rExp = exportar / qMax(1.0, exportarSimple);
    const double rImp = importar / qMax(1.0, importarSimple);
    std::printf("  razón exportación / simple: %6.2f  (objetivo <= 3)  %s\n", rExp, rExp <= 3 ? "cumple" : "NO cumple");
    std::printf("  razón importación / simple: %6.2f  (objetivo <= 3)  %s\n", rImp, rImp <= 3 ? "cumple" : "NO cumple");
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
    QTemporaryDir tmp;
    dir_temp = tmp.path() + QLatin1Char('/');
    const QString base = AbrirBaseBench(tmp.path());
    if (base.isEmpty())
        return 1;
    const QList<int> tamanos = TamanosBench<int>(argc, argv, {100000});
    for (int n : tamanos)
        benchked_Medir(n, tmp.path(), base);
    return 0;
}
