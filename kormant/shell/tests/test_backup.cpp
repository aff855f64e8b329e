// Backup with the Firebird backup tool and restore over the database: the
// real gbak behind a wrapper script that records how it was called, against
// the embedded engine and the Firebird server on 127.0.0.1.
#include "kormant/shell/form_backup.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/conexion.h"
#include "tests/support/esperar.h"
#include "tests/support/puerto_sin_respuesta.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSqlError>
#include <QSysInfo>
#include <QTcpServer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <csignal>

namespace {

const QStringList kTablasContadas = {QStringLiteral("clients"), QStringLiteral("workers"), QStringLiteral("readers"),
                                     QStringLiteral("configqx"), QStringLiteral("cities")};

class CopiaSeguridad : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        instalacion.rutadatos = ruta_;
        equipo = QStringLiteral("EQUIPO1");
        registro_ = tmp_.path() + QStringLiteral("/gbak.log");
        // The tool as the program runs it: arguments one a line, then what
        // its environment holds, then the real gbak.
        gbak_ = escribirGuion(QStringLiteral("gbak"), QStringLiteral("#!/bin/sh\n"
                                                                     "for a in \"$@\"; do echo \"arg=$a\" >> '%1'; done\n"
                                                                     "echo \"ISC_USER=$ISC_USER\" >> '%1'\n"
                                                                     "echo \"ISC_PASSWORD=$ISC_PASSWORD\" >> '%1'\n"
                                                                     "echo \"FIREBIRD_LOCK=$FIREBIRD_LOCK\" >> '%1'\n"
                                                                     "exec /usr/bin/gbak \"$@\"\n")
                                                          .arg(registro_));
        EstablecerRutaGbak(gbak_);
        sql(QStringLiteral("insert into clients (code, name, disabled) values (701, 'Copia', 'F')"));
        sql(QStringLiteral("insert into workers (name) values ('Operario copia')"));
    }
    void TearDown() override
    {
        EstablecerRutaGbak({});
        instalacion.rutadatos.clear();
        PruebaShell::TearDown();
    }
    QString escribirGuion(const QString& nombre, const QString& texto)
    {
        const QString ruta = tmp_.path() + QLatin1Char('/') + nombre;
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return ruta;
    }
    QString leer(const QString& ruta)
    {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QMap<QString, int> cuentas(QSqlDatabase base)
    {
        QMap<QString, int> r;
        for (const QString& t : kTablasContadas)
            r[t] = ValorUnico(base, QStringLiteral("select count(*) from ") + t).toInt();
        return r;
    }
    QMap<QString, int> cuentasDe(const QString& ruta)
    {
        QMap<QString, int> r;
        ConConexionTemporal(ruta, [&](QSqlDatabase& base) { r = cuentas(base); });
        return r;
    }
    // The backup window run to `destino`; returns the texts shown.
    QStringList copiar(const QString& destino)
    {
        TFormBackup f;
        f.fichero->setText(destino);
        dialogos().limpiar();
        f.BIniciarBackup->click();
        EXPECT_TRUE(f.BIniciarBackup->isEnabled());
        memo_ = f.Memo->toPlainText();
        return textosMensajes();
    }
    // The tool run unattended as cron or ssh runs it: no display, and no
    // platform named for Qt. Its exit code (-1 when it did not end by
    // itself), standard output and standard error.
    int restaurarSinPantalla(const QString& herramienta, const QString& copia, QString& salida, QString& errores)
    {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "KOR_PRUEBA_QPA"})
            entorno.remove(QString::fromLatin1(v));
        QProcess p;
        p.setProcessEnvironment(entorno);
        p.start(herramienta, {QStringLiteral("/d=KORMANT"), QStringLiteral("/f=") + copia, QStringLiteral("/s")});
        EXPECT_TRUE(p.waitForFinished(180000));
        salida = QString::fromLocal8Bit(p.readAllStandardOutput());
        errores = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // What the tool says once the database is replaced: where the replaced
    // one went and, when an earlier restore had left one, where that went.
    static QString completada(const QString& anterior, const QString& apartada = {}, const QString& linea = QStringLiteral("\r"))
    {
        QString t = QStringLiteral("Restauración completada.") + linea + linea
                    + QStringLiteral("La base de datos sustituida se ha guardado como:") + linea + anterior;
        if (!apartada.isEmpty())
            t += linea + linea + QStringLiteral("La base de datos que guardó la restauración anterior se conserva como:") + linea
                 + apartada;
        return t;
    }
    QString registro_, gbak_, memo_;
};

// The embedded database and the same database through the server: the
// password travels only in the environment, the record is written, and the
// backup restored with gbak -c has the same rows.
TEST_F(CopiaSeguridad, CopiaSinLaClaveEnLaLineaDeOrdenesYRestaurable)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString enServidor = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    QDir().mkpath(servidor.carpetaDatos());
    prueba::CopiarBaseDatos(enServidor);
    ConConexionTemporal(servidor.cadena(enServidor), [](QSqlDatabase& base) {
        Transaccion t(base);
        Ejecutar(base, QStringLiteral("insert into clients (code, name, disabled) values (702, 'Servidor', 'F')"));
        t.confirmar();
    });

    const struct {
        const char* caso;
        QString origen;
    } casos[] = {{"embebida", ruta_}, {"servidor", servidor.cadena(enServidor)}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        instalacion.rutadatos = c.origen;
        QFile::remove(registro_);
        const QString destino = tmp_.path() + QStringLiteral("/copias/") + QLatin1String(c.caso) + QStringLiteral(".fbk");
        QDir().mkpath(QFileInfo(destino).absolutePath());
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
        const QStringList textos = copiar(destino);
        EXPECT_EQ(textos.value(textos.size() - 1), QStringLiteral("Copia de seguridad completada.")) << memo_.toStdString();
        ASSERT_TRUE(QFile::exists(destino));
        EXPECT_TRUE(memo_.contains(QStringLiteral("Copia de seguridad completada."))) << memo_.toStdString();

        const QString llamada = leer(registro_);
        const QStringList args = llamada.split(QLatin1Char('\n')).filter(QStringLiteral("arg="));
        EXPECT_EQ(args, (QStringList{QStringLiteral("arg=-b"), QStringLiteral("arg=-v"), QStringLiteral("arg=") + c.origen,
                                     QStringLiteral("arg=") + destino}));
        EXPECT_FALSE(args.join(QLatin1Char(' ')).contains(Credenciales().clave));
        EXPECT_TRUE(llamada.contains(QStringLiteral("ISC_PASSWORD=") + Credenciales().clave + QLatin1Char('\n')));
        EXPECT_TRUE(llamada.contains(QStringLiteral("ISC_USER=") + Credenciales().usuario + QLatin1Char('\n')));
        EXPECT_TRUE(llamada.contains(QStringLiteral("FIREBIRD_LOCK=") + qEnvironmentVariable("FIREBIRD_LOCK") + QLatin1Char('\n')));
        // The program's own environment is as it was.
        EXPECT_EQ(qEnvironmentVariable("ISC_PASSWORD"), QString());

        QSqlQuery q = Ejecutar(db(), QStringLiteral("select fbackup, hbackup, ubackup from configqx"));
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), destino);
        EXPECT_GE(FechaHoraBD(q.value(1)), antes);
        EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("EQUIPO1"));
        q.finish();
        EXPECT_EQ(Configuracion().label_f_ultbackup, destino);

        const QString restaurada = tmp_.path() + QStringLiteral("/restaurada_") + QLatin1String(c.caso) + QStringLiteral(".fdb");
        QStringList lineas;
        QString error;
        ASSERT_TRUE(EjecutarGbak({QStringLiteral("-c"), destino, restaurada}, lineas, error)) << lineas.join(QLatin1Char('\n')).toStdString();
        if (QLatin1String(c.caso) == QLatin1String("embebida"))
            EXPECT_EQ(cuentasDe(restaurada), cuentas(db()));
        else
            EXPECT_EQ(cuentasDe(restaurada), cuentasDe(servidor.cadena(enServidor)));
    }
    servidor.parar();
}

TEST_F(CopiaSeguridad, HerramientaQueFallaOQueFalta)
{
    sql(QStringLiteral("update configqx set fbackup = 'anterior.fbk', ubackup = 'OTRO'"));
    const QString destino = tmp_.path() + QStringLiteral("/f.fbk");
    EstablecerRutaGbak(escribirGuion(QStringLiteral("gbak_mal"), QStringLiteral("#!/bin/sh\necho 'gbak: ERROR: base no accesible'\nexit 1\n")));
    EXPECT_TRUE(copiar(destino).isEmpty());
    EXPECT_TRUE(memo_.contains(QStringLiteral("gbak: ERROR: base no accesible")));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select fbackup from configqx"))), QStringLiteral("anterior.fbk"));

    EstablecerRutaGbak(tmp_.path() + QStringLiteral("/no_hay/gbak"));
    EXPECT_EQ(copiar(destino), QStringList{QStringLiteral("File\r\"") + tmp_.path() + QStringLiteral("/no_hay/gbak\"\rnot found.\r\rAborted.")});
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select ubackup from configqx"))), QStringLiteral("OTRO"));
    EXPECT_FALSE(QFile::exists(tmp_.path() + QStringLiteral("/gbak")) && QFile::exists(dir_aplicacion + QStringLiteral("gbak.exe")));
}

TEST_F(CopiaSeguridad, NombrePropuesto)
{
    {
        TFormBackup f;
        const QFileInfo i(f.fichero->text());
        EXPECT_EQ(i.absolutePath(), QDir(dir_aplicacion + QStringLiteral("Backups")).absolutePath());
        EXPECT_TRUE(QFileInfo(dir_aplicacion + QStringLiteral("Backups")).isDir());
        EXPECT_TRUE(i.fileName().startsWith(QStringLiteral("KORMANT_backup_")));
        EXPECT_TRUE(i.fileName().endsWith(QStringLiteral(".fbk")));
    }
    Configuracion().label_f_ultbackup = tmp_.path() + QStringLiteral("/otra/KORMANT_backup_2020-01-01_10.00.fbk");
    TFormBackup f;
    EXPECT_EQ(QFileInfo(f.fichero->text()).absolutePath(), tmp_.path() + QStringLiteral("/otra"));
    EXPECT_EQ(NombreBackupPorDefecto(QDateTime(QDate(2024, 3, 9), QTime(7, 5))), QStringLiteral("KORMANT_backup_2024-03-09_07.05.fbk"));
}

// The restore replaces the database only after a good restore with nobody
// else connected; otherwise the database stays as it was.
TEST_F(CopiaSeguridad, RestauracionSoloTrasUnaCopiaBuenaYSinConexiones)
{
    // Queue rows claimed by programs running when the copy was made: the
    // restored file keeps the claims that name their run (a desk may still
    // be sending them; the watch of the beats frees them once that run is
    // known gone) with the runs' rows, and frees the one of an older program
    // that names none.
    sql(QStringLiteral("insert into br_runs (id, computer, pid, alive) values (77, 'EQUIPO1', 1, current_timestamp)"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, holder) "
                       "values (0, '600000004', 'Aviso', 0, 'T', 2, 5)"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, holder, run) "
                       "values (0, '600000001', 'Aviso', 0, 'T', 0, 5, 77)"));
    sql(QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, holder, run, sent) "
                       "values (0, '600000002', 'Aviso', 0, 'T', 1, 5, 77, 'T')"));
    sql(QStringLiteral("insert into br_queue (service, tel, type) values (0, '600000003', 2)"));
    const auto reclamos = [](const QString& ruta) {
        QStringList r;
        ConConexionTemporal(ruta, [&](QSqlDatabase& base) {
            QSqlQuery q = Ejecutar(base, QStringLiteral("select tel, busy, coalesce(terminal, -1), coalesce(holder, -1), "
                                                        "coalesce(run, -1), sent from br_queue order by tel"));
            while (Siguiente(q))
                r << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(TextoBD(q.value(0)), TextoBD(q.value(1)))
                         .arg(q.value(2).toInt())
                         .arg(q.value(3).toLongLong())
                         .arg(q.value(4).toLongLong())
                         .arg(TextoBD(q.value(5)));
            r << QStringLiteral("runs %1").arg(ValorUnico(base, QStringLiteral("select count(*) from br_runs")).toInt());
        });
        return r;
    };
    const QString copia = tmp_.path() + QStringLiteral("/r.fbk");
    copiar(copia);
    ASSERT_TRUE(QFile::exists(copia));
    const QMap<QString, int> enLaCopia = cuentas(db());
    sql(QStringLiteral("insert into clients (code, name, disabled) values (703, 'Despues', 'F')"));

    QStringList lineas;
    QString error;
    // The test's own connection is another program here.
    EXPECT_FALSE(RestaurarBaseDatos(copia, ruta_, lineas, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Hay otros programas conectados"))) << error.toStdString();
    prueba::CerrarConexiones({kConexionPrincipal});

    EstablecerRutaGbak(escribirGuion(QStringLiteral("gbak_mal"), QStringLiteral("#!/bin/sh\necho a medias > \"$4\"\nexit 1\n")));
    EXPECT_FALSE(RestaurarBaseDatos(copia, ruta_, lineas, error));
    EXPECT_FALSE(QFile::exists(ruta_ + QStringLiteral(".restaurando")));
    EXPECT_EQ(cuentasDe(ruta_)[QStringLiteral("clients")], enLaCopia[QStringLiteral("clients")] + 1);

    EXPECT_FALSE(RestaurarBaseDatos(tmp_.path() + QStringLiteral("/no.fbk"), ruta_, lineas, error));
    EXPECT_EQ(error, QStringLiteral("No se encuentra el fichero:\r") + tmp_.path() + QStringLiteral("/no.fbk"));
    // A folder given as the backup is called one.
    EXPECT_FALSE(RestaurarBaseDatos(tmp_.path(), ruta_, lineas, error));
    EXPECT_EQ(error, QStringLiteral("La copia de seguridad indicada es una carpeta, no un fichero:\r") + tmp_.path()
                         + QStringLiteral("\r\rIndique el fichero de la copia (.fbk) que hay dentro de ella."));
    // A database of another computer, or one named by its alias.
    EXPECT_FALSE(RestaurarBaseDatos(copia, QStringLiteral("central.example/3051:") + ruta_, lineas, error));
    EXPECT_EQ(error, QStringLiteral("Sólo puede restaurarse una base de datos de este equipo:\rcentral.example/3051:") + ruta_
                         + QStringLiteral("\r\rEstá en el equipo central.example: restáurela en ese equipo."));
    EXPECT_FALSE(RestaurarBaseDatos(copia, QStringLiteral("localhost:KORMANT"), lineas, error));
    EXPECT_EQ(error, QStringLiteral("Sólo puede restaurarse una base de datos de este equipo:\rlocalhost:KORMANT"));

    // The tool itself, unattended with no display: a file that is no
    // backup is refused with its reason, and nothing is touched.
    EstablecerRutaGbak({});
    const QString herramienta = prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/programa"), QStringLiteral("korrestore"));
    const QString mala = escribirGuion(QStringLiteral("mala.fbk"), QStringLiteral("esto no es una copia de seguridad\n"));
    const QMap<QString, int> antes = cuentasDe(ruta_);
    QString salida, errores;
    EXPECT_EQ(restaurarSinPantalla(herramienta, mala, salida, errores), 1) << errores.toStdString();
    EXPECT_TRUE(errores.contains(QStringLiteral("La restauración no ha terminado correctamente: la base de datos no se ha modificado.")))
        << errores.toStdString();
    EXPECT_EQ(salida, QString());
    EXPECT_EQ(cuentasDe(ruta_), antes);
    EXPECT_FALSE(QFile::exists(ruta_ + QStringLiteral(".anterior")));
    EXPECT_EQ(restaurarSinPantalla(herramienta, tmp_.path(), salida, errores), 1);
    EXPECT_TRUE(errores.startsWith(QStringLiteral("La copia de seguridad indicada es una carpeta, no un fichero:\n") + tmp_.path()))
        << errores.toStdString();

    // Two restores in a row: each database replaced stays on disk, where
    // the tool says.
    const QString anterior = ruta_ + QStringLiteral(".anterior");
    EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 0) << errores.toStdString();
    EXPECT_EQ(salida, completada(anterior, {}, QStringLiteral("\n")) + QLatin1Char('\n'));
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia);
    // The replaced file keeps its claims as they were; a start there deletes
    // the sent row as from a program gone.
    EXPECT_EQ(reclamos(ruta_), (QStringList{"600000001|T|0|-1|77|F", "600000002|T|1|-1|77|T", "600000003|F|-1|-1|-1|F",
                                            "600000004|F|-1|-1|-1|F", "runs 1"}));
    EXPECT_EQ(reclamos(anterior), (QStringList{"600000001|T|0|5|77|F", "600000002|T|1|5|77|T", "600000003|F|-1|-1|-1|F",
                                               "600000004|T|2|5|-1|F", "runs 1"}));
    EXPECT_EQ(cuentasDe(anterior), antes);
    ConConexionTemporal(ruta_, [](QSqlDatabase& base) {
        Transaccion t(base);
        Ejecutar(base, QStringLiteral("insert into clients (code, name, disabled) values (707, 'Segunda', 'F')"));
        t.confirmar();
    });
    const QMap<QString, int> segunda = cuentasDe(ruta_);
    // The earlier one is named after when it was last written; a file of
    // the operator's that already has that name is not written over.
    {
        QFile f(anterior);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(9, 30, 12)), QFileDevice::FileModificationTime));
    }
    const QString ocupado = escribirGuion(QStringLiteral("kormant.fdb.anterior-20261215-093012"), QStringLiteral("del operario"));
    const QString apartada = ruta_ + QStringLiteral(".anterior-20261215-093012-2");
    EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 0) << errores.toStdString();
    EXPECT_EQ(salida, completada(anterior, apartada, QStringLiteral("\n")) + QLatin1Char('\n'));
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia);
    EXPECT_EQ(cuentasDe(anterior), segunda);
    EXPECT_EQ(cuentasDe(apartada), antes);
    EXPECT_EQ(leer(ocupado), QStringLiteral("del operario"));

    // Without /f there is nothing to ask for: it says what is missing.
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("DISPLAY"));
    entorno.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(herramienta, {QStringLiteral("/S")});
    ASSERT_TRUE(p.waitForFinished(180000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()),
              QStringLiteral("No se ha indicado el fichero de backup: indíquelo con /f=<fichero>.\n"));
}

// A restore cut short in the middle of its swap (the tool killed, the
// computer off). Swapped in one step, the database's path holds the
// restored database at once; swapped in two renames (where the file system
// cannot do it in one), the path is empty in between. Either way the next
// start of the tool finishes the swap from the note it left: the restored
// database in place, the replaced one as "<name>.anterior", no note and no
// restore's file left, and nothing deleted.
TEST_F(CopiaSeguridad, RestauracionCortadaLaTerminaElSiguienteArranque)
{
    const QString copia = tmp_.path() + QStringLiteral("/r.fbk");
    copiar(copia);
    const QMap<QString, int> enLaCopia = cuentas(db());
    prueba::CerrarConexiones({kConexionPrincipal});
    const QString anterior = ruta_ + QStringLiteral(".anterior");
    const QString nota = ruta_ + QStringLiteral(".sustitucion");
    const QString nueva = ruta_ + QStringLiteral(".restaurando");
    struct Corte {};
    struct Restaurar {
        ~Restaurar() { EstablecerPruebaSustitucion(false, {}); }
    } restaurar;
    const auto sinRestos = [&] {
        EXPECT_FALSE(QFileInfo::exists(nota));
        EXPECT_FALSE(QFileInfo::exists(nueva));
    };
    const auto otraFila = [&](int codigo) {
        ConConexionTemporal(ruta_, [codigo](QSqlDatabase& base) {
            Transaccion t(base);
            Ejecutar(base, QStringLiteral("insert into clients (code, name, disabled) values (?, 'Cortada', 'F')"), {codigo});
            t.confirmar();
        });
        return cuentasDe(ruta_);
    };
    QStringList lineas;
    QString error;

    // In one step, finished in this process as the tool's start does it.
    const QMap<QString, int> antes = otraFila(711);
    EstablecerPruebaSustitucion(false, [] { throw Corte{}; });
    EXPECT_THROW(RestaurarBaseDatos(copia, ruta_, lineas, error), Corte);
    EstablecerPruebaSustitucion(false, {});
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia) << "the path holds the restored database";
    EXPECT_TRUE(QFileInfo::exists(nota));
    bool ok = false;
    EXPECT_EQ(TerminarSustitucionPendiente(ruta_, ok),
              QStringLiteral("Una restauración anterior de la base de datos\r%1\rse interrumpió mientras la sustituía. "
                             "La restauración se completó.\r\rLa base de datos sustituida se ha guardado como:\r%2")
                  .arg(ruta_, anterior));
    EXPECT_TRUE(ok);
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia);
    EXPECT_EQ(cuentasDe(anterior), antes);
    sinRestos();
    EXPECT_EQ(TerminarSustitucionPendiente(ruta_, ok), QString()) << "nothing left to finish";
    EXPECT_TRUE(ok);

    // In two renames, cut between them, finished by the tool itself.
    const QMap<QString, int> segunda = otraFila(712);
    EstablecerPruebaSustitucion(true, [] { throw Corte{}; });
    EXPECT_THROW(RestaurarBaseDatos(copia, ruta_, lineas, error), Corte);
    EstablecerPruebaSustitucion(false, {});
    EXPECT_FALSE(QFileInfo::exists(ruta_));
    EXPECT_EQ(cuentasDe(anterior), segunda);
    const QStringList apartadas = QDir(tmp_.path()).entryList({QFileInfo(anterior).fileName() + QStringLiteral("-*")});
    ASSERT_EQ(apartadas.size(), 1) << apartadas.join(',').toStdString();
    const QString apartada = tmp_.path() + QLatin1Char('/') + apartadas.first();
    const QString herramienta = prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/programa"), QStringLiteral("korrestore"));
    QString salida, errores;
    // Its start finishes the swap before anything looks at the database;
    // then it restores as asked (the database just finished set aside too).
    EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 0) << errores.toStdString();
    EXPECT_TRUE(errores.contains(QStringLiteral("Una restauración anterior de la base de datos\n%1\nse interrumpió mientras la sustituía. "
                                                  "La restauración se completó.")
                                       .arg(ruta_)))
        << errores.toStdString();
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia);
    EXPECT_EQ(cuentasDe(anterior), enLaCopia);
    EXPECT_EQ(cuentasDe(apartada), antes);
    bool segundaGuardada = false;
    for (const QString& n : QDir(tmp_.path()).entryList({QFileInfo(anterior).fileName() + QStringLiteral("-*")}))
        segundaGuardada = segundaGuardada || cuentasDe(tmp_.path() + QLatin1Char('/') + n) == segunda;
    EXPECT_TRUE(segundaGuardada) << "the database the cut restore replaced is kept";
    sinRestos();
}

// Through the server, each program is named as its computer announced it,
// once however many attachments it holds (its link watch keeps one more).
TEST_F(CopiaSeguridad, ProgramasConectadosPorElServidor)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString enServidor = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    QDir().mkpath(servidor.carpetaDatos());
    prueba::CopiarBaseDatos(enServidor);
    QList<ProgramaConectado> programas;
    QString error;
    ASSERT_TRUE(ProgramasConectados(servidor.cadena(enServidor), programas, error)) << error.toStdString();
    EXPECT_TRUE(programas.isEmpty());
    {
        QSqlDatabase otra = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("otra"));
        otra.setDatabaseName(servidor.cadena(enServidor));
        otra.setUserName(QStringLiteral("SYSDBA"));
        otra.setPassword(QStringLiteral("plumtrove"));
        ASSERT_TRUE(otra.open()) << otra.lastError().text().toStdString();
        QSqlDatabase segunda = QSqlDatabase::cloneDatabase(otra, QStringLiteral("segunda"));
        ASSERT_TRUE(segunda.open()) << segunda.lastError().text().toStdString();
        ASSERT_TRUE(ProgramasConectados(servidor.cadena(enServidor), programas, error)) << error.toStdString();
        ASSERT_EQ(programas.size(), 1);
        EXPECT_EQ(programas[0].programa, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        EXPECT_EQ(programas[0].equipo, QSysInfo::machineHostName());
    }
    prueba::CerrarConexiones({QStringLiteral("otra"), QStringLiteral("segunda")});
    servidor.parar();
}

// Restoring from KorMant: the tool names the programs still connected (the
// KorMant that started it among them) and waits; silent, it refuses naming
// them. Cancelling leaves the database as it was; once the operator closes
// KorMant, as the steps shown there ask, the restore goes ahead by itself.
TEST_F(CopiaSeguridad, RestauracionEsperaAQueSeCierreKorMantYSigue)
{
    const QString copia = tmp_.path() + QStringLiteral("/r.fbk");
    copiar(copia);
    ASSERT_TRUE(QFile::exists(copia));
    sql(QStringLiteral("update configqx set nserie = 'A123'"));   // no question for the serial at start-up
    const QMap<QString, int> enLaCopia = cuentas(db());
    sql(QStringLiteral("insert into clients (code, name, disabled) values (704, 'Despues', 'F')"));
    QMap<QString, int> antes = cuentas(db());
    prueba::CerrarConexiones({kConexionPrincipal});
    EstablecerRutaGbak({});

    QProcess kormant;
    kormant.setProcessChannelMode(QProcess::ForwardedChannels);
    kormant.start(prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/kormant"), QStringLiteral("kormant")), {});
    ASSERT_TRUE(kormant.waitForStarted(60000));
    struct Parar {
        QProcess& p;
        ~Parar()
        {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(60000);
            }
        }
    } parar{kormant};
    QList<ProgramaConectado> conectados;
    QString error;
    const auto hayKorMant = [&](const QList<ProgramaConectado>& l) {
        return l.size() == 1 && l.first().programa == QStringLiteral("kormant")
               && l.first().equipo.endsWith(QStringLiteral(" (este equipo)"));
    };
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return ProgramasConectados(ruta_, conectados, error) && hayKorMant(conectados); },
                                         120000, 100))
        << error.toStdString() << " " << (conectados.isEmpty() ? QString() : conectados.first().programa + "|" + conectados.first().equipo).toStdString();

    // Silent: refused at once, naming it.
    QProcess silencioso;
    silencioso.start(prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/herramienta"), QStringLiteral("korrestore")),
                     {QStringLiteral("/d=KORMANT"), QStringLiteral("/f=") + copia, QStringLiteral("/s")});
    ASSERT_TRUE(silencioso.waitForFinished(120000));
    EXPECT_EQ(silencioso.exitCode(), 1);
    const QString salida = QString::fromLocal8Bit(silencioso.readAllStandardError());
    EXPECT_TRUE(salida.contains(QStringLiteral("Hay otros programas conectados a la base de datos.")));
    EXPECT_TRUE(salida.contains(QStringLiteral("\nkormant en ") + QSysInfo::machineHostName() + QStringLiteral(" (este equipo)")))
        << salida.toStdString();

    // The waiting window lists it; "Cancelar" ends without touching anything.
    QStringList informados;
    const auto informar = [&informados](const QString& t, int) { informados << t; };
    QStringList listados;
    const auto listaConKorMant = [&](QDialog& d) {
        auto& f = static_cast<TFormEsperaConexiones&>(d);
        f.EstablecerIntervalo(50);
        f.open();
        const bool listado = prueba::EsperarConEventos([&] { return f.Lista->topLevelItemCount() == 1; }, 120000);
        if (listado) {
            listados << f.Lista->topLevelItem(0)->text(0) + QLatin1Char('|') + f.Lista->topLevelItem(0)->text(1);
            EXPECT_TRUE(f.LabelEstado->text().startsWith(QStringLiteral("Esperando a que se cierre 1 programa")));
            f.grab().save(prueba::CarpetaCapturasPantalla(tmp_.path()) + QStringLiteral("/espera_restauracion.png"));
        }
        return listado;
    };
    dialogos().limpiar();
    dialogos().respuestas = {6};
    dialogos().guiones << [&](QDialog& d) {
        if (listaConKorMant(d))
            static_cast<TFormEsperaConexiones&>(d).BCancelar->click();
        return d.result();
    };
    EXPECT_FALSE(RestaurarConLaHerramienta(ruta_, copia, false, informar));
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormEsperaConexiones")});
    EXPECT_EQ(informados, QStringList{QStringLiteral("Restauración cancelada: la base de datos no se ha modificado.")});
    EXPECT_EQ(cuentasDe(ruta_), antes);
    EXPECT_FALSE(QFile::exists(ruta_ + QStringLiteral(".anterior")));
    EXPECT_EQ(kormant.state(), QProcess::Running);

    // The operator closes KorMant (the signal closes it as "Salir" does):
    // the window sees it go and the restore goes ahead.
    informados.clear();
    dialogos().limpiar();
    dialogos().respuestas = {6};
    bool aceptada = false;
    dialogos().guiones << [&](QDialog& d) {
        if (listaConKorMant(d)) {
            ::kill(static_cast<pid_t>(kormant.processId()), SIGTERM);
            aceptada = prueba::EsperarConEventos([&] { return d.result() == QDialog::Accepted; }, 120000);
        }
        return d.result();
    };
    EXPECT_TRUE(RestaurarConLaHerramienta(ruta_, copia, false, informar));
    EXPECT_TRUE(aceptada);
    EXPECT_EQ(listados, QStringList(2, QStringLiteral("kormant|") + QSysInfo::machineHostName() + QStringLiteral(" (este equipo)")));
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Se va a sustituir la base de datos\r") + ruta_));
    EXPECT_EQ(informados, QStringList{completada(ruta_ + QStringLiteral(".anterior"))});
    ASSERT_TRUE(kormant.state() == QProcess::NotRunning || kormant.waitForFinished(120000));
    EXPECT_EQ(kormant.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kormant.exitCode(), 0);
    EXPECT_EQ(cuentasDe(ruta_), enLaCopia);
    EXPECT_EQ(cuentasDe(ruta_ + QStringLiteral(".anterior")), antes);
}

// Through this computer's server ("host/port:path"): the server writes the
// new file and the restore waits for a program attached through it, goes
// ahead once it detaches, and keeps the old database beside the new one.
// Silent, the tool answers 1 naming the program while it is attached, and 0
// once nobody is.
TEST_F(CopiaSeguridad, RestauracionPorElServidorDeEsteEquipo)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    const QString enServidor = servidor.cadena(fichero);
    ASSERT_TRUE(enServidor.startsWith(QStringLiteral("127.0.0.1/")));
    prueba::EscribirDSN(QStringLiteral("KORMANT"), enServidor);
    instalacion.rutadatos = enServidor;
    const QString copia = tmp_.path() + QStringLiteral("/servidor.fbk");
    copiar(copia);
    ASSERT_TRUE(QFile::exists(copia)) << memo_.toStdString();
    const QMap<QString, int> enLaCopia = cuentasDe(enServidor);
    const auto escribir = [&](int codigo) {
        ConConexionTemporal(enServidor, [codigo](QSqlDatabase& base) {
            Transaccion t(base);
            Ejecutar(base, QStringLiteral("insert into clients (code, name, disabled) values (?, 'Despues', 'F')"), {codigo});
            t.confirmar();
        });
    };
    escribir(705);
    const QMap<QString, int> antes = cuentasDe(enServidor);
    prueba::CerrarConexiones({kConexionPrincipal});
    EstablecerRutaGbak({});
    const QString herramienta = prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/herramienta"), QStringLiteral("korrestore"));

    // Another program attached through the server.
    {
        QSqlDatabase otra = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("otra"));
        otra.setDatabaseName(enServidor);
        otra.setUserName(Credenciales().usuario);
        otra.setPassword(Credenciales().clave);
        ASSERT_TRUE(otra.open()) << otra.lastError().text().toStdString();
    }
    const QString nombrado = QStringLiteral("\n") + QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                             + QStringLiteral(" en ") + QSysInfo::machineHostName();
    QString salida, errores;
    EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 1);
    EXPECT_TRUE(errores.startsWith(QStringLiteral("Hay otros programas conectados a la base de datos.")) && errores.contains(nombrado))
        << errores.toStdString();
    EXPECT_EQ(salida, QString());
    EXPECT_EQ(cuentasDe(enServidor), antes);

    QStringList informados;
    bool listado = false, aceptada = false;
    dialogos().limpiar();
    dialogos().respuestas = {6};
    dialogos().guiones << [&](QDialog& d) {
        auto& f = static_cast<TFormEsperaConexiones&>(d);
        f.EstablecerIntervalo(50);
        f.open();
        listado = prueba::EsperarConEventos([&] { return f.Lista->topLevelItemCount() == 1; }, 120000);
        if (listado) {
            EXPECT_EQ(f.Lista->topLevelItem(0)->text(1), QSysInfo::machineHostName());
            prueba::CerrarConexiones({QStringLiteral("otra")});
            aceptada = prueba::EsperarConEventos([&] { return d.result() == QDialog::Accepted; }, 120000);
        }
        return d.result();
    };
    EXPECT_TRUE(RestaurarConLaHerramienta(enServidor, copia, false, [&informados](const QString& t, int) { informados << t; }));
    EXPECT_TRUE(listado);
    EXPECT_TRUE(aceptada);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormEsperaConexiones")});
    const QString anterior = fichero + QStringLiteral(".anterior");
    EXPECT_EQ(informados, QStringList{completada(anterior)});
    EXPECT_EQ(cuentasDe(enServidor), enLaCopia);
    EXPECT_EQ(cuentasDe(servidor.cadena(anterior)), antes);
    EXPECT_FALSE(QFile::exists(fichero + QStringLiteral(".restaurando")));

    // Nobody attached: silent, with no display, it restores and answers 0;
    // the database it replaced becomes ".anterior" and the one the window's
    // restore kept is still there, under the name the tool gives.
    escribir(706);
    const QMap<QString, int> segunda = cuentasDe(enServidor);
    EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 0) << errores.toStdString();
    const QStringList apartadas =
        QDir(servidor.carpetaDatos()).entryList({QStringLiteral("kormant.fdb.anterior-*")}, QDir::Files | QDir::System);
    ASSERT_EQ(apartadas.size(), 1) << apartadas.join(QLatin1Char(' ')).toStdString();
    const QString apartada = servidor.carpetaDatos() + QLatin1Char('/') + apartadas.first();
    EXPECT_EQ(salida, completada(anterior, apartada, QStringLiteral("\n")) + QLatin1Char('\n'));
    EXPECT_EQ(cuentasDe(enServidor), enLaCopia);
    EXPECT_EQ(cuentasDe(servidor.cadena(anterior)), segunda);
    EXPECT_EQ(cuentasDe(servidor.cadena(apartada)), antes);
    servidor.parar();
}

// While the tool works its lines show in the window, and the window refuses
// to close; afterwards it closes.
TEST_F(CopiaSeguridad, MientrasCopiaMuestraLaSalidaYNoSeCierra)
{
    EstablecerRutaGbak(escribirGuion(QStringLiteral("gbak_lento"), QStringLiteral("#!/bin/sh\necho 'gbak: primera fase'\nsleep 2\n"
                                                                                  "echo 'gbak: fin'\nexit 0\n")));
    TFormBackup f;
    f.fichero->setText(tmp_.path() + QStringLiteral("/lenta.fbk"));
    f.show();
    QString durante;
    bool visibleTrasCerrar = false;
    // Polled from the window's own loop while the tool runs.
    QTimer sondeo;
    QObject::connect(&sondeo, &QTimer::timeout, &f, [&] {
        if (!durante.contains(QStringLiteral("primera fase"))) {
            durante = f.Memo->toPlainText();
            return;
        }
        sondeo.stop();
        f.close();
        static_cast<QDialog&>(f).reject();   // Esc
        visibleTrasCerrar = f.isVisible();
    });
    sondeo.start(100);
    f.BIniciarBackup->click();
    EXPECT_TRUE(durante.contains(QStringLiteral("gbak: primera fase"))) << durante.toStdString();
    EXPECT_FALSE(durante.contains(QStringLiteral("gbak: fin")));
    EXPECT_TRUE(visibleTrasCerrar);
    EXPECT_TRUE(f.Memo->toPlainText().contains(QStringLiteral("gbak: fin")));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
}

// A name chosen without extension gets ".fbk".
TEST_F(CopiaSeguridad, NombreElegidoSinExtension)
{
    TFormBackup f;
    const QString elegido = tmp_.path() + QStringLiteral("/mi_copia");
    dialogos().guiones = {[&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        EXPECT_EQ(fd->windowTitle(), QStringLiteral("Fichero de backup"));
        fd->setOption(QFileDialog::DontUseNativeDialog, true);
        fd->selectFile(elegido);
        return int(QDialog::Accepted);
    }};
    f.BFichero->click();
    EXPECT_EQ(f.fichero->text(), elegido + QStringLiteral(".fbk"));
}

// From the configuration's "Datos" page: after a good copy the page shows
// its record.
TEST_F(CopiaSeguridad, LaConfiguracionMuestraLaCopiaHecha)
{
    CrearFormularioConfig(nullptr);
    const QString destino = tmp_.path() + QStringLiteral("/desde_config.fbk");
    dialogos().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TFormBackup&>(d);
        f.fichero->setText(destino);
        f.BIniciarBackup->click();
        return int(QDialog::Accepted);
    }};
    Formconfig->findChild<QPushButton*>(QStringLiteral("BBackup"))->click();
    ASSERT_TRUE(QFile::exists(destino)) << dialogos().ultimoTexto().toStdString();
    EXPECT_EQ(Formconfig->findChild<QLabel*>(QStringLiteral("label_f_ultbackup"))->text(), destino);
    EXPECT_FALSE(Formconfig->findChild<QLabel*>(QStringLiteral("label_h_ultbackup"))->text().isEmpty());
}
// gbak restoring through a link that goes silent half-way, as behind a dead
// switch or a server without power: while gbak is quiet the server is
// asked, gbak is ended well within 30 s, the window's loop keeps turning,
// and the database in use is left as it was, whole and openable, with no
// file of the restore left beside it.
TEST_F(CopiaSeguridad, RestauracionConElEnlaceMudoSeCortaSinTocarLaBase)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    const QString directa = servidor.cadena(fichero);
    instalacion.rutadatos = directa;
    const QString copia = tmp_.path() + QStringLiteral("/mudo.fbk");
    copiar(copia);
    ASSERT_TRUE(QFile::exists(copia)) << memo_.toStdString();
    const QMap<QString, int> antes = cuentasDe(directa);

    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    const QString porElEnlace = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(fichero);
    EstablecerSilencioGbak(3000);
    struct Restaurar {
        ~Restaurar() { EstablecerSilencioGbak(0); }
    } restaurar;
    // Silent once gbak is well into the restore: the look for other
    // programs before it costs a handful of round trips, gbak hundreds.
    std::atomic<qint64> calladoEn{0};
    const auto ahoraMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    relevo.alLlegarA(relevo.idasYVueltas() + 120, [&] {
        relevo.silenciar(true);
        calladoEn = ahoraMs();
    });

    prueba::PulsoBucle pulso;
    QStringList lineas;
    QString error;
    EXPECT_FALSE(RestaurarBaseDatos(copia, porElEnlace, lineas, error));
    const qint64 fin = ahoraMs();
    ASSERT_NE(calladoEn.load(), 0) << "the link went silent before gbak was done: " << lineas.join('\n').toStdString();
    EXPECT_LT(fin - calladoEn.load(), 30000);
    EXPECT_TRUE(error.startsWith(QStringLiteral("El servidor de la base de datos 127.0.0.1 (puerto %1) ha dejado de responder")
                                     .arg(relevo.puerto())))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("la base de datos no se ha modificado."))) << error.toStdString();
    EXPECT_FALSE(lineas.isEmpty()) << "what gbak wrote before it stopped is kept";
    EXPECT_LT(pulso.mayorPausa(), 3000) << "the question is asked off the window's thread";

    // gbak is gone: no process names the restore's file any more.
    const QByteArray nueva = QFile::encodeName(fichero + QStringLiteral(".restaurando"));
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        QFile linea(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (linea.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(linea.readAll().contains(nueva)) << "process " << pid.toStdString();
        }
    }
    relevo.silenciar(false);
    EXPECT_EQ(cuentasDe(directa), antes);
    for (const char* resto : {".restaurando", ".anterior", ".sustitucion"})
        EXPECT_FALSE(QFile::exists(fichero + QLatin1String(resto))) << resto;
    servidor.parar();
}

// A server that cannot be reached (stopped, or its port dropping every
// packet) is named by its host and port within seconds, with and without
// windows, before any question and with nothing touched: never as a
// database that does not exist, though the file is there.
TEST_F(CopiaSeguridad, ServidorInalcanzableSeNombraAlMomento)
{
    PuertoSinRespuesta sinRespuesta;
    ASSERT_TRUE(sinRespuesta.iniciar());
    int parado = 0;
    {
        QTcpServer libre;
        ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
        parado = libre.serverPort();
    }
    const QString copia = escribirGuion(QStringLiteral("cualquiera.fbk"), QStringLiteral("no se llega a leer\n"));
    prueba::CerrarConexiones({kConexionPrincipal});
    const QMap<QString, int> antes = cuentasDe(ruta_);
    const QString herramienta = prueba::CopiarPrograma(tmp_.path() + QStringLiteral("/programa"), QStringLiteral("korrestore"));
    const struct {
        const char* caso;
        int puerto;
    } casos[] = {{"parado", parado}, {"sin respuesta", sinRespuesta.puerto()}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString ruta = QStringLiteral("127.0.0.1/%1:%2").arg(c.puerto).arg(ruta_);
        const QString dicho = QStringLiteral("No se puede conectar con el servidor de la base de datos 127.0.0.1 (puerto %1): no responde.")
                                  .arg(c.puerto);
        prueba::EscribirDSN(QStringLiteral("KORMANT"), ruta);
        QString salida, errores;
        QElapsedTimer reloj;
        reloj.start();
        EXPECT_EQ(restaurarSinPantalla(herramienta, copia, salida, errores), 1);
        // Bounded at 15 s; the rest is room for a loaded machine's start.
        EXPECT_LT(reloj.elapsed(), 30000);
        EXPECT_TRUE(errores.startsWith(dicho)) << errores.toStdString();
        EXPECT_FALSE(errores.contains(QStringLiteral("NO existe"))) << errores.toStdString();
        EXPECT_TRUE(salida.isEmpty());

        QStringList informados;
        dialogos().limpiar();
        reloj.restart();
        EXPECT_FALSE(RestaurarConLaHerramienta(ruta, copia, false, [&informados](const QString& t, int) { informados << t; }));
        EXPECT_LT(reloj.elapsed(), 30000);
        ASSERT_EQ(informados.size(), 1);
        EXPECT_TRUE(informados.first().startsWith(dicho)) << informados.first().toStdString();
        EXPECT_TRUE(informados.first().endsWith(QStringLiteral("La base de datos no se ha modificado.")));
        EXPECT_TRUE(dialogos().mensajes.isEmpty()) << "nothing is asked of a server that cannot be reached";
    }
    EXPECT_EQ(cuentasDe(ruta_), antes);
    EXPECT_FALSE(QFile::exists(ruta_ + QStringLiteral(".anterior")));
}

// A database restored says the backup it came from was its last one (the
// copy's own record is of the backup before it, here none at all).
TEST_F(CopiaSeguridad, LaBaseRestauradaDiceSuUltimaCopia)
{
    const QString copia = tmp_.path() + QStringLiteral("/ultima.fbk");
    sql(QStringLiteral("update configqx set fbackup = null, hbackup = null, ubackup = null"));
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-2);
    copiar(copia);
    ASSERT_TRUE(QFile::exists(copia)) << memo_.toStdString();
    const QDateTime despues = QDateTime::currentDateTime().addSecs(2);
    const QDateTime fecha = FechaCopiaGbak(copia);
    EXPECT_GE(fecha, antes);
    EXPECT_LE(fecha, despues);

    prueba::CerrarConexiones({kConexionPrincipal});
    QStringList lineas;
    QString error;
    ASSERT_TRUE(RestaurarBaseDatos(copia, ruta_, lineas, error)) << error.toStdString();
    ConConexionTemporal(ruta_, [&](QSqlDatabase& base) {
        QSqlQuery q = Ejecutar(base, QStringLiteral("select fbackup, hbackup, ubackup from configqx"));
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(TextoBD(q.value(0)), copia);
        EXPECT_EQ(FechaHoraBD(q.value(1)), fecha);
        EXPECT_FALSE(TextoBD(q.value(2)).isEmpty());
        q.finish();
        TAjustesConfig c;
        LeerDatosGen(c, base);
        EXPECT_NE(c.label_h_ultbackup, QStringLiteral("Nunca"));
        EXPECT_EQ(c.label_h_ultbackup, fecha.toString(QStringLiteral("dd/MM/yy HH:mm")));
    });
    // A file whose header says nothing is dated by its last write.
    const QString otra = escribirGuion(QStringLiteral("sin_cabecera.fbk"), QStringLiteral("nada\n"));
    EXPECT_EQ(FechaCopiaGbak(otra), QFileInfo(otra).lastModified());
    EXPECT_FALSE(FechaCopiaGbak(tmp_.path() + QStringLiteral("/no_hay.fbk")).isValid());
}
}  // namespace

namespace {
// The restore tool's window on the screen, or none.
TFormRestauracion* ventanaRestauracion()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormRestauracion*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// Through this computer's server behind a slow link (every step but gbak's
// own work crosses it slowly), and with a backup gbak cannot read: the
// progress window is on the screen while gbak works, shows what gbak writes,
// the loop never stops 2 s, and the outcome is told as before, once, with
// the window gone afterwards.
TEST_F(CopiaSeguridad, RestauracionConSuVentanaSinDetenerElBucle)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    const QString directa = servidor.cadena(fichero);
    instalacion.rutadatos = directa;
    const QString buena = tmp_.path() + QStringLiteral("/ventana.fbk");
    copiar(buena);
    ASSERT_TRUE(QFile::exists(buena)) << memo_.toStdString();
    const QMap<QString, int> enLaCopia = cuentasDe(directa);
    ConConexionTemporal(directa, [](QSqlDatabase& base) {
        Transaccion t(base);
        Ejecutar(base, QStringLiteral("insert into clients (code, name, disabled) values (708, 'Despues', 'F')"));
        t.confirmar();
    });
    ASSERT_NE(cuentasDe(directa), enLaCopia);
    prueba::CerrarConexiones({kConexionPrincipal});
    const QString mala = escribirGuion(QStringLiteral("mala.fbk"), QStringLiteral("esto no es una copia\n"));

    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    const QString porElEnlace = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(fichero);
    // gbak says when it begins and ends (a second after its last line);
    // while it works the link is fast, or its hundreds of round trips would
    // take minutes.
    const QString marca = tmp_.path() + QStringLiteral("/gbak_restaura");
    EstablecerRutaGbak(escribirGuion(QStringLiteral("gbak_marcado"), QStringLiteral("#!/bin/sh\n"
                                                                                   "touch '%1.inicio'\n"
                                                                                   "/usr/bin/gbak \"$@\"\n"
                                                                                   "r=$?\n"
                                                                                   "sleep 1\n"
                                                                                   "touch '%1.fin'\n"
                                                                                   "exit $r\n")
                                                                         .arg(marca)));

    struct Caso {
        const char* nombre;
        QString copia;
        bool restaurada;
        QString dicho;
    };
    const Caso casos[] = {
        {"buena", buena, true, completada(fichero + QStringLiteral(".anterior"))},
        {"mala", mala, false, QStringLiteral("La restauración no ha terminado correctamente: la base de datos no se ha modificado.")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QFile::remove(marca + QStringLiteral(".inicio"));
        QFile::remove(marca + QStringLiteral(".fin"));
        relevo.retrasar(200, 350);
        bool vistaMientrasTrabaja = false, lineasMientrasTrabaja = false, rapido = false;
        QTimer mirar;
        QObject::connect(&mirar, &QTimer::timeout, [&] {
            const bool empezado = QFile::exists(marca + QStringLiteral(".inicio"));
            const bool acabado = QFile::exists(marca + QStringLiteral(".fin"));
            if (rapido != (empezado && !acabado)) {
                rapido = !rapido;
                relevo.retrasar(rapido ? 0 : 200, rapido ? 0 : 350);
            }
            TFormRestauracion* v = ventanaRestauracion();
            if (v && v->Trabajando() && !acabado) {
                vistaMientrasTrabaja = true;
                lineasMientrasTrabaja = lineasMientrasTrabaja || v->Memo->toPlainText().contains(QStringLiteral("gbak:"));
            }
        });
        mirar.start(20);
        QList<std::pair<QString, int>> informados;
        dialogos().limpiar();
        dialogos().respuestas = {6};
        prueba::PulsoBucle pulso;
        const bool restaurada = RestaurarConLaHerramienta(porElEnlace, c.copia, false,
                                                          [&informados](const QString& t, int tipo) { informados << std::pair{t, tipo}; });
        mirar.stop();
        relevo.retrasar(0, 0);
        EXPECT_EQ(restaurada, c.restaurada);
        EXPECT_LT(pulso.mayorPausa(), 2000);
        EXPECT_TRUE(QFile::exists(marca + QStringLiteral(".fin"))) << "gbak ran";
        EXPECT_TRUE(vistaMientrasTrabaja);
        if (c.restaurada) {
            EXPECT_TRUE(lineasMientrasTrabaja) << "gbak's lines show while the restore works";
        }
        EXPECT_EQ(informados, (QList<std::pair<QString, int>>{{c.dicho, c.restaurada ? 0 : 3}}));
        EXPECT_EQ(ventanaRestauracion(), nullptr);
        EXPECT_EQ(cuentasDe(directa), enLaCopia) << "only the good copy replaces it; the bad one leaves it as it was";
    }
    EXPECT_FALSE(QFile::exists(fichero + QStringLiteral(".restaurando")));
    servidor.parar();
}

// The waiting window over a slow link (every piece of data 1 to 2 s late each
// way): its looks crawl on a thread of their own and its loop never stops
// 2 s. It lists the program attached and goes on looking; it accepts itself
// once that program detaches, its own attachment already gone, and
// "Cancelar" during a look ends that look and leaves no attachment either.
TEST_F(CopiaSeguridad, EsperaDeConexionesSinDetenerElBucleConElEnlaceLento)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(fichero);
    const QString directa = servidor.cadena(fichero);
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    const QString porElEnlace = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(fichero);
    // Every attachment but the asker's, asked on the server directly (the
    // list of programs counts this process once, whatever it holds).
    const auto adjuntos = [&] {
        int n = -1;
        ConConexionTemporal(directa, [&n](QSqlDatabase& base) {
            n = ValorUnico(base, QStringLiteral("select count(*) from mon$attachments\n"
                                                "where mon$attachment_id <> current_connection and coalesce(mon$system_flag, 0) = 0"))
                    .toInt();
        });
        return n;
    };
    for (const bool cancelar : {false, true}) {
        SCOPED_TRACE(cancelar ? "cancelada" : "aceptada");
        {
            QSqlDatabase otra = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("otra"));
            otra.setDatabaseName(directa);
            otra.setUserName(Credenciales().usuario);
            otra.setPassword(Credenciales().clave);
            ASSERT_TRUE(otra.open()) << otra.lastError().text().toStdString();
        }
        ASSERT_EQ(adjuntos(), 1);
        relevo.retrasar(1000, 2000);
        prueba::PulsoBucle pulso;
        TFormEsperaConexiones f(porElEnlace);
        f.show();
        // Listed, and looked at again on the same attachment.
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return f.Lista->topLevelItemCount() == 1 && f.Respuestas() >= 2; }, 600000))
            << f.LabelEstado->text().toStdString();
        EXPECT_EQ(f.Lista->topLevelItem(0)->text(1), QSysInfo::machineHostName());
        if (cancelar) {
            // A look is under way: one crosses the link for seconds, a
            // second after the last.
            f.BCancelar->click();
            EXPECT_EQ(f.result(), QDialog::Rejected);
        } else {
            prueba::CerrarConexiones({QStringLiteral("otra")});
            EXPECT_TRUE(prueba::EsperarConEventos([&] { return f.result() == QDialog::Accepted; }, 600000))
                << f.LabelEstado->text().toStdString();
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_LT(pulso.mayorPausa(), 2000) << "the window stopped while a look crossed the slow link";
        relevo.retrasar(0, 0);
        EXPECT_EQ(adjuntos(), cancelar ? 1 : 0) << "the window's own attachment is gone once it closed";
        prueba::CerrarConexiones({QStringLiteral("otra")});
    }
    servidor.parar();
}
}  // namespace
