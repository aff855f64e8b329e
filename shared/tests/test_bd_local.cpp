#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Gives each test its own temporary folder and work database. dir_temp is global to the process,
// so it has to be restored, or the tests that follow would work in a deleted folder.
class BaseTrabajo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the first assertion: googletest runs TearDown even when SetUp fails, and it
        // would otherwise put back an empty path.
        antes_ = dir_temp;
        ASSERT_TRUE(tmp_.isValid());
        // The final slash is needed, since the tests join file names straight onto dir_temp.
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        // QFile does not create folders, so the folder must exist before a test writes its first
        // file there.
        QDir().mkpath(dir_temp);
        DialogosGuionados::instancia().limpiar();
    }
    void TearDown() override
    {
        // Closes the connection before tmp_ is destroyed and removes the folder with the database
        // file in it.
        CerrarBaseTemporal();
        dir_temp = antes_;
    }
    // Replaces the whole content of the file, which is closed on return, so other code can read it
    // at once. A failed assertion leaves only this helper: the test is marked as failed but goes
    // on.
    static void Escribir(const QString& ruta, const QByteArray& datos)
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(datos);
    }
    // A missing file and an empty one both read as an empty array, so the tests ask QFile::exists
    // when they need to know that a file is gone.
    static QByteArray Leer(const QString& ruta)
    {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The table name is joined into the text because SQL cannot bind a table name as a parameter.
    static int Filas(const QString& tabla)
    {
        return ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from ") + tabla).toInt();
    }
    QString RegistroErrores() const { return QString::fromUtf8(Leer(RutaRegistroErrores())); }

    QTemporaryDir tmp_;
    QString antes_;
};

// The tables as they must read back: columns in order with their declared
// types, then the indexes ("pk" for the key; * marks a case-insensitive column).
struct TablaEsperada {
    const char* nombre;
    const char* columnas;
};
// Compared as whole strings, so the order of the columns, the capitals of their names, the sizes
// and the ", " between them all count. A changed definition needs its line here changed too.
const TablaEsperada kTablasEsperadas[] = {
        {"pres_pun", "operario INTEGER, dia REAL, fechahora REAL, cliente INTEGER, lector INTEGER, punto INTEGER, orden INTEGER, inicio REAL, fin REAL, presencia REAL, cliente_ant INTEGER, traslado REAL, zonacli INTEGER, codigooperario VARCHAR(20), serviciodefecto INTEGER, zonaop INTEGER, diferencia REAL, desviacion REAL, nombreoperario VARCHAR(60), nombrecliente VARCHAR(60), nombrezonacli VARCHAR(60), nombrezonaop VARCHAR(60), nombreservdef VARCHAR(60), max_horas REAL, min_horas REAL, alarma INTEGER, fechahorafin REAL, ordenfin INTEGER, enviado INTEGER, considerartraslado INTEGER, turno INTEGER, nombreturno VARCHAR(60), presenciaasig REAL, alarmatraslado REAL, trasladoesperado REAL, costeoperario REAL, costetraslado REAL, codigocliente VARCHAR(20), observaciones TEXT, cont_servicios INTEGER, corte INTEGER, clibaja INTEGER, operbaja INTEGER, festivo INTEGER, textofestivo VARCHAR(30), obs INTEGER"},
        {"pres_servicios", "operario INTEGER, fechahora REAL, cliente INTEGER, lector INTEGER, punto INTEGER, orden INTEGER, servicio INTEGER, duracion REAL, dia REAL, zona INTEGER, nombreoperario VARCHAR(60), nombrecliente VARCHAR(60), nombrezona VARCHAR(60), codigocliente VARCHAR(20), nombreservicio VARCHAR(60), detalleservicio TEXT, fechahoraservicio REAL, ordenservicio INTEGER, enviado INTEGER, puntoservicio INTEGER, defecto INTEGER, contrato INTEGER, precio REAL, ppv INTEGER"},
        {"tmp_seguim_contratos", "contrato INTEGER, servicio INTEGER, operario INTEGER, periodo INTEGER, indice INTEGER, iniper REAL, finper REAL, codigo VARCHAR(20), cliente INTEGER, codigocliente VARCHAR(20), zona INTEGER, periodicidad INTEGER, diaprev REAL, horas REAL, veces INTEGER, cada INTEGER, precio REAL, ppv INTEGER, contador INTEGER, dif INTEGER, fechahora REAL, operarioreal INTEGER, cpo REAL, cto REAL, nombreoperario VARCHAR(60), nombrecliente VARCHAR(60), nombrezona VARCHAR(60), provincia VARCHAR(60), nombreservicio VARCHAR(60), presencia REAL, diferencia REAL, traslado REAL, costepres REAL, costetras REAL, importe REAL, acum_visitas REAL, acum_horas REAL, acum_presencias REAL, acum_presencia REAL, acum_traslado REAL, acum_coste_presencia REAL, acum_coste_traslado REAL, acum_coste_total REAL, acum_importe REAL, acum_importe_teo REAL, comentarioprev VARCHAR(120), observaciones VARCHAR(120), nperiodo VARCHAR(20), dias INTEGER"},
        {"hor_cli", "cliente INTEGER, dia REAL, nombrecliente VARCHAR(60), codigocliente VARCHAR(20), zona INTEGER, nombrezona VARCHAR(60), esperado REAL, presencia REAL, desviacion REAL, alarma REAL, clibaja INTEGER, festivo REAL, textofestivo VARCHAR(30)"},
        {"seguim_semana", "semana INTEGER, operario INTEGER, considerarTraslado INTEGER, descsemana VARCHAR(60), nombre VARCHAR(60), t_horas REAL, t_presencia REAL, t_traslado REAL, t_total REAL, p_sin_tdo REAL, p_con_tdo REAL, resultado VARCHAR(20), t_desv_sin_tdo REAL, t_desv_con_tdo REAL, p_desv_sin_tdo REAL, p_desv_con_tdo REAL"},
        {"pres_dia", "dia REAL, Operario INTEGER, NombreOperario VARCHAR(40), ServicioDefecto INTEGER, CodigoOperario VARCHAR(15), Lector INTEGER, NombreLector VARCHAR(50), presencia REAL, traslado REAL, presenciaasig REAL, diferencia REAL, desviacion REAL, min_horas REAL, alarma REAL, considerarTraslado INTEGER, alarmaTraslado REAL, total_dia REAL, max_horas REAL, Turno INTEGER, nombreTurno VARCHAR(25), alarmaobserv REAL"},
};

// The order is the one IndicesLeidos produces: the key first, then the other indexes by name
// without the table prefix, as xNombre before xOperario in pres_dia.
const struct {
    const char* tabla;
    const char* indices;
} kIndicesEsperados[] = {
    {"pres_pun", "pk:operario,dia,fechahora,cliente | x_diaop:dia,operario,fechahora,cliente | "
                 "x_nomop:nombreoperario*,dia,fechahora,cliente"},
    {"pres_servicios", "pk:operario,fechahora,cliente,lector,punto,orden,servicio | xcliserv:nombrecliente*,nombreservicio* | "
                       "xdiahora:dia,fechahoraservicio"},
    {"tmp_seguim_contratos", "pk:contrato,servicio,operario,periodo,indice | xfh:contrato,servicio,operario,periodo,fechahora"},
    {"hor_cli", "pk:cliente,dia"},
    {"seguim_semana", "pk:semana,operario | xOperario:operario"},
    {"pres_dia", "pk:dia,Operario | xNombre:dia,NombreOperario* | xOperario:Operario"},
};

// Lists the columns as "name TYPE" in the order of the table, in the format of kTablasEsperadas.
// It also expects every column to accept nulls, those of the key included: an insert that leaves
// out indice would be refused if that column were NOT NULL.
QString ColumnasLeidas(QSqlDatabase db, const QString& tabla)
{
    QStringList l;
    QSqlQuery q = Ejecutar(db, QStringLiteral("pragma table_info(%1)").arg(tabla));
    while (Siguiente(q)) {
        EXPECT_EQ(q.value(QStringLiteral("notnull")).toInt(), 0) << qPrintable(q.value(1).toString());
        l << q.value(QStringLiteral("name")).toString() + QLatin1Char(' ') + q.value(QStringLiteral("type")).toString();
    }
    return l.join(QStringLiteral(", "));
}

// Describes the indexes as "name:column,column" joined with " | ", in the format of
// kIndicesEsperados. Along the way it checks that only the primary key is unique and that the
// other names start with the table's name, which keeps them apart within one SQLite file.
QString IndicesLeidos(QSqlDatabase db, const QString& tabla)
{
    QStringList l;
    QSqlQuery q = Ejecutar(db, QStringLiteral("pragma index_list(%1)").arg(tabla));
    // Both names are kept: the shown one for sorting and output, the real one for asking SQLite
    // about the columns.
    QList<QPair<QString, QString>> indices;   // shown name, real name
    while (Siguiente(q)) {
        const QString nombre = q.value(QStringLiteral("name")).toString();
        // SQLite makes up the name of the index behind a primary key, so the key is recognised by
        // its origin and shown as "pk".
        const bool pk = q.value(QStringLiteral("origin")).toString() == QLatin1String("pk");
        EXPECT_EQ(q.value(QStringLiteral("unique")).toInt(), pk ? 1 : 0) << qPrintable(nombre);
        QString mostrado = nombre;
        if (pk)
            mostrado = QStringLiteral("pk");
        else {
            EXPECT_TRUE(nombre.startsWith(tabla + QLatin1Char('_'))) << qPrintable(nombre);
            // Drops the table name and the underscore: pres_pun_x_diaop loses 9 characters and
            // becomes x_diaop.
            mostrado = nombre.mid(tabla.size() + 1);
        }
        indices.append({mostrado, nombre});
    }
    // Sorted so that the result does not depend on the order in which SQLite lists the indexes.
    // When just one of the two is the key it goes first; otherwise the names decide.
    std::sort(indices.begin(), indices.end(), [](const auto& a, const auto& b) {
        return (a.first == QLatin1String("pk")) != (b.first == QLatin1String("pk")) ? a.first == QLatin1String("pk") : a.first < b.first;
    });
    for (const auto& [mostrado, nombre] : indices) {
        QStringList campos;
        // index_xinfo is used because it reports the collation of each column, which index_info
        // does not. It also lists the rowid that SQLite adds to the index, with key = 0, and the
        // test on key leaves that row out.
        QSqlQuery c = Ejecutar(db, QStringLiteral("pragma index_xinfo(\"%1\")").arg(nombre));
        while (Siguiente(c))
            if (c.value(QStringLiteral("key")).toInt() == 1)
                campos << c.value(QStringLiteral("name")).toString()
                              + (c.value(QStringLiteral("coll")).toString().compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("*") : QString());
        l << mostrado + QLatin1Char(':') + campos.join(QLatin1Char(','));
    }
    return l.join(QStringLiteral(" | "));
}

// Fixes the exact text of the literals. Zero keeps its decimals ("0.00", or "0." with none), while
// 2.5 with six decimals gets no trailing zeros. 2.5 with no decimals gives "2", and -1.255 gives
// "-1.25" because the stored double lies slightly closer to zero than the written number.
TEST(LiteralesBaseTrabajo, TextosMesPrimero)
{
    const struct {
        int decimales;
        double valor;
        const char* esperado;
    } numeros[] = {{2, 0, "0.00"}, {0, 0, "0."}, {6, 2.5, "2.5"}, {0, 3.7, "4"}, {6, 1.5, "1.5"}, {0, 2.5, "2"}, {2, -1.255, "-1.25"}};
    for (const auto& n : numeros)
        EXPECT_EQ(NumeroSQLBDE(n.decimales, n.valor), n.esperado) << n.decimales << " " << n.valor;
    EXPECT_EQ(FechaSQLBDE(QDate(2017, 3, 5)), "03/05/2017");
    EXPECT_EQ(FechaSQLBDE(QDate()), "");
    // The 120 milliseconds are cut off when the flag is false and written as .120 when it is true.
    // Invalid dates give an empty text, and only the boolean literals bring their own quotes.
    const QDateTime fh = FechaHora(QDate(2017, 3, 5), QTime(8, 4, 9, 120));
    EXPECT_EQ(FechaHoraSQLBDE(false, fh), "03/05/2017 08:04:09");
    EXPECT_EQ(FechaHoraSQLBDE(true, fh), "03/05/2017 08:04:09.120");
    EXPECT_EQ(FechaHoraSQLBDE(false, QDateTime()), "");
    EXPECT_EQ(BooleanoSQLBDE(true), "'T'");
    EXPECT_EQ(BooleanoSQLBDE(false), "'F'");
}

// Creates the six tables and reads their structure back from SQLite. Only
// CrearTablaSeguimContratos reports a result; a failure in the other creators shows up as a
// difference in the comparison.
TEST_F(BaseTrabajo, LasSeisTablasSeLeenComoSeDefinieron)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    CrearTablaPresPun();
    CrearTablaPresServicios();
    ASSERT_TRUE(CrearTablaSeguimContratos());
    CrearTablaHorCli();
    CrearTablaSeguimSemana();
    CrearTablaPresDia();
    QSqlDatabase db = BaseTemporal();
    // The table name is added to each message, and EXPECT lets the loop go on, so one run shows
    // every table that differs.
    for (const TablaEsperada& t : kTablasEsperadas)
        EXPECT_EQ(ColumnasLeidas(db, QString::fromLatin1(t.nombre)).toStdString(), t.columnas) << t.nombre;
    for (const auto& i : kIndicesEsperados)
        EXPECT_EQ(IndicesLeidos(db, QString::fromLatin1(i.tabla)).toStdString(), i.indices) << i.tabla;
    // Case-insensitive keys: a name differing only in capitals is found through the index.
    ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente, nombreoperario) "
                                                   "values (?, ?, ?, ?, ?)"),
                                    {1, ValorFechaTrabajo(QDate(2024, 1, 2)), ValorFechaHoraTrabajo(FechaHora(QDate(2024, 1, 2))), 7,
                                     QStringLiteral("PÉREZ gil")}));
    // NOCASE folds only the ASCII letters. "PÉREZ gil" is found because its É is a capital in both
    // texts and the difference lies in "gil"; a small é would not match.
    EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from pres_pun where nombreoperario = ? collate nocase"),
                         {QStringLiteral("PÉREZ GIL")}).toInt(),
              1);
}

// Runs each creator twice, with a row and an added column in between, to show that the second call
// leaves neither behind.
TEST_F(BaseTrabajo, RecrearVaciaCadaTabla)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    // The creators share one pointer type. The one for tmp_seguim_contratos is overloaded and
    // returns bool, so a lambda without captures picks the overload and drops the result.
    const struct {
        const char* tabla;
        void (*crear)();
        const char* fila;
    } casos[] = {
        {"pres_pun", &CrearTablaPresPun, "insert into pres_pun (operario, dia) values (1, 2)"},
        {"pres_servicios", &CrearTablaPresServicios, "insert into pres_servicios (operario, servicio) values (1, 2)"},
        {"tmp_seguim_contratos", [] { CrearTablaSeguimContratos(); }, "insert into tmp_seguim_contratos (contrato) values (1)"},
        {"hor_cli", &CrearTablaHorCli, "insert into hor_cli (cliente, dia) values (1, 2)"},
        {"seguim_semana", &CrearTablaSeguimSemana, "insert into seguim_semana (semana, operario) values (1, 2)"},
        {"pres_dia", &CrearTablaPresDia, "insert into pres_dia (dia, Operario) values (1, 2)"},
    };
    for (const auto& c : casos) {
        c.crear();
        ASSERT_TRUE(EjecutarSqlTemporal(QString::fromLatin1(c.fila))) << c.tabla;
        // A column the weekly report adds later goes away with the table.
        EjecutarSqlTemporal(QStringLiteral("alter table %1 add semana_extra integer").arg(c.tabla));
        // Proves that there was a row to lose; otherwise the count of 0 after the second creation
        // would say nothing.
        EXPECT_EQ(Filas(c.tabla), 1) << c.tabla;
        c.crear();
        EXPECT_EQ(Filas(c.tabla), 0) << c.tabla;
        EXPECT_EQ(ColumnasLeidas(BaseTemporal(), c.tabla).contains(QStringLiteral("semana_extra")), false) << c.tabla;
    }
}

// Checks that the numbering belongs to the table: it starts again at 1 in the second round,
// although the first round had already used 1 to 3.
TEST_F(BaseTrabajo, IndiceNumeraDesdeUnoEnCadaTablaNueva)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    // Leaves out indice, so the number has to come from the table itself. The other four key
    // columns are the same in every row.
    const QString ins = QStringLiteral("insert into tmp_seguim_contratos (contrato, servicio, operario, periodo, fechahora) "
                                       "values (5, 6, 7, 1, ?)");
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        ASSERT_TRUE(CrearTablaSeguimContratos());
        // Two rows with the same contract, service, guard and period differ by their number.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(EjecutarSqlTemporal(ins, {ValorFechaHoraTrabajo(FechaHora(QDate(2024, 3, 1 + i)))}));
        // The rows are dated 1, 2 and 3 March, so ordering by fechahora gives the order of
        // insertion, and the numbers must come out as 1, 2, 3.
        QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select indice from tmp_seguim_contratos order by fechahora"));
        QList<int> numeros;
        while (Siguiente(q))
            numeros << q.value(0).toInt();
        EXPECT_EQ(numeros, (QList<int>{1, 2, 3})) << "vuelta " << vuelta;
    }
    // A number given by the caller is kept; the key still refuses a repeated one.
    EXPECT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into tmp_seguim_contratos (contrato, servicio, operario, periodo, indice) "
                                                   "values (5, 6, 7, 1, 40)")));
    // Repeats the key (5, 6, 7, 1, 2) of the second row of the last round. The refusal comes back
    // as false, not as an exception, and is also written to the error log.
    EXPECT_FALSE(EjecutarSqlTemporal(QStringLiteral("insert into tmp_seguim_contratos (contrato, servicio, operario, periodo, indice) "
                                                    "values (5, 6, 7, 1, 2)")));
    EXPECT_TRUE(RegistroErrores().contains(QStringLiteral("Error en Sql:")));
}

// Checks that a range of days works across a change of year, and that dates survive the way to the
// database and back.
TEST_F(BaseTrabajo, LasFechasSeComparanComoDiasNoComoTextos)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    CrearTablaHorCli();
    // As "mm/dd/yyyy" texts, 12/31/2016 sorts after 01/02/2017.
    const QList<QDate> dias = {QDate(2016, 12, 31), QDate(2017, 1, 2), QDate(2017, 3, 5), QDate(2017, 10, 1)};
    for (int i = 0; i < dias.size(); ++i)
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into hor_cli (cliente, dia, clibaja) values (?, ?, ?)"),
                                        {i + 1, ValorFechaTrabajo(dias[i]), ValorBooleanoTrabajo(i % 2)}));
    // Both ends of the range count: 5 March 2017 is the upper limit and is returned, while 1
    // October falls outside. As texts the lower limit "12/01/2016" would sort after the upper one
    // "03/05/2017" and the range would be empty.
    QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select dia from hor_cli where dia between ? and ? order by dia"),
                           {ValorFechaTrabajo(QDate(2016, 12, 1)), ValorFechaTrabajo(QDate(2017, 3, 5))});
    QList<QDate> leidos;
    while (Siguiente(q))
        leidos << FechaTrabajo(q.value(0));
    EXPECT_EQ(leidos, dias.mid(0, 3));
    // The serial counts days from 30 December 1899, which is day 0. An invalid date becomes a null
    // and not a day 0.
    EXPECT_EQ(ValorFechaTrabajo(QDate(2017, 3, 5)).toDouble(), 42799.0);
    EXPECT_TRUE(ValorFechaTrabajo(QDate()).isNull());
    // 18:00 is three quarters of a day, a fraction that a double holds exactly, so the value that
    // comes back can be compared for equality.
    const QDateTime fh = FechaHora(QDate(2017, 3, 5), QTime(18, 0));
    EXPECT_EQ(FechaHoraTrabajo(ValorFechaHoraTrabajo(fh)), fh);
    EXPECT_FALSE(FechaHoraTrabajo(QVariant()).isValid());
}

// Checks a copy in full: rows, columns, key and indexes. Copying a table that does not exist
// counts as success and creates nothing, whereas emptying one that does not exist fails.
TEST_F(BaseTrabajo, CopiaDeTablaConSusFilasYSuClave)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    EXPECT_TRUE(CopiarTablaTemporal(QStringLiteral("pres_pun"), QStringLiteral("pres_export")));   // no source: nothing
    EXPECT_FALSE(ExisteTablaTemporal(BaseTemporal(), QStringLiteral("pres_export")));
    CrearTablaPresPun();
    // Only operario changes (0, 1, 2), which is enough to keep the primary key from repeating.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente) values (?, 1, 1, 1)"), {i}));
    for (int vez = 0; vez < 2; ++vez) {   // the second copy replaces the first
        ASSERT_TRUE(CopiarTablaTemporal(QStringLiteral("pres_pun"), QStringLiteral("pres_export")));
        EXPECT_EQ(Filas(QStringLiteral("pres_export")), 3);
    }
    EXPECT_EQ(ColumnasLeidas(BaseTemporal(), QStringLiteral("pres_export")), ColumnasLeidas(BaseTemporal(), QStringLiteral("pres_pun")));
    // The index names are compared without their table prefix. IndicesLeidos expects the copy's
    // indexes to start with pres_export_, because one SQLite file cannot hold the names of
    // pres_pun twice.
    EXPECT_EQ(IndicesLeidos(BaseTemporal(), QStringLiteral("pres_export")), IndicesLeidos(BaseTemporal(), QStringLiteral("pres_pun")));
    EXPECT_TRUE(VaciarTablaTemporal(QStringLiteral("pres_export")));
    EXPECT_EQ(Filas(QStringLiteral("pres_export")), 0);
    EXPECT_FALSE(VaciarTablaTemporal(QStringLiteral("no_existe")));
}

// Lays out the folder as a broken run would leave it and checks what opening the database removes
// and what it keeps.
TEST_F(BaseTrabajo, TempDeUnaEjecucionCaidaPierdeSoloLosFicherosDeKorMant)
{
    // A crashed run leaves its work files (not even a valid database), a lock
    // whose process is gone, and beside them files KorMant does not own.
    QProcess muerto;
    // Starts a program that ends at once, to get the number of a process that is no longer
    // running.
    muerto.start(QStringLiteral("true"), {});
    ASSERT_TRUE(muerto.waitForFinished());
    // QProcess reports 0 when its process is not running, and 999999 is written then. The lock
    // counts as abandoned only while no process has the number in it.
    const qint64 pidMuerto = muerto.processId() ? muerto.processId() : 999999;
    Escribir(dir_temp + QStringLiteral("kormant_trabajo.db"), "restos de una ejecución anterior");
    Escribir(dir_temp + QStringLiteral("kormant_trabajo.db-journal"), "diario");
    Escribir(dir_temp + QStringLiteral("kormant_trabajo.db-wal"), "wal");
    Escribir(dir_temp + QStringLiteral("kormant_control_servicios.db"), "otra");
    // Process number, application and host, one per line, as QLockFile writes them. The host has
    // to be this machine, because a process on another one could not be looked up here.
    Escribir(dir_temp + QStringLiteral("kormant_trabajo.lck"),
             QByteArray::number(pidMuerto) + "\nkormant\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    // Some of these resemble the work files: one starts with kormant_ and another ends in .lck.
    // Neither the prefix nor the extension alone may therefore decide what is deleted.
    const QStringList ajenos = {QStringLiteral("korcentral_errores.log"), QStringLiteral("kormant_errores.log"),
                                QStringLiteral("Clientes.xlsx"), QStringLiteral("temp_http20240101_101010.m2m"),
                                QStringLiteral("Paradox.lck")};
    // Each file holds its own name, so the later comparison detects a rewritten file as well as a
    // deleted one.
    for (const QString& a : ajenos)
        Escribir(dir_temp + a, a.toUtf8());
    QDir().mkpath(dir_temp + QStringLiteral("sub"));
    // Same name as the work database but one folder down: the clean-up must stay in dir_temp
    // itself.
    Escribir(dir_temp + QStringLiteral("sub/kormant_trabajo.db"), "no es de esta carpeta");

    ASSERT_TRUE(AbrirBaseTemporal());
    EXPECT_TRUE(BaseTemporalAbierta());
    for (const QString& a : ajenos)
        EXPECT_EQ(Leer(dir_temp + a), a.toUtf8()) << qPrintable(a);
    EXPECT_EQ(Leer(dir_temp + QStringLiteral("sub/kormant_trabajo.db")), "no es de esta carpeta");
    // A journal left beside a new database of the same name could be taken by SQLite for its own
    // and played back into it.
    EXPECT_FALSE(QFile::exists(dir_temp + QStringLiteral("kormant_trabajo.db-journal")));
    EXPECT_FALSE(QFile::exists(dir_temp + QStringLiteral("kormant_control_servicios.db")));
    // A fresh, empty work database.
    EXPECT_EQ(ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from sqlite_master")).toInt(), 0);
    CrearTablaPresPun();
    EXPECT_TRUE(ExisteTablaTemporal(BaseTemporal(), QStringLiteral("pres_pun")));

    // The next start finds the tables gone.
    ASSERT_TRUE(AbrirBaseTemporal());
    EXPECT_FALSE(ExisteTablaTemporal(BaseTemporal(), QStringLiteral("pres_pun")));
}

// While another holder has the lock, opening must fail, tell the operator and leave the files
// alone.
TEST_F(BaseTrabajo, OtroKorMantEnMarchaConservaSusFicheros)
{
    Escribir(dir_temp + QStringLiteral("kormant_trabajo.db"), "de otro KorMant");
    // The lock is taken through a second QLockFile in this same process, which is enough for the
    // next attempt to find it in use. It has to be held before AbrirBaseTemporal is called.
    QLockFile ajeno(dir_temp + QStringLiteral("kormant_trabajo.lck"));
    ASSERT_TRUE(ajeno.tryLock(0));
    EXPECT_FALSE(AbrirBaseTemporal());
    EXPECT_EQ(Leer(dir_temp + QStringLiteral("kormant_trabajo.db")), "de otro KorMant");
    // Stops here when no message was shown, since the next check reads the last one.
    ASSERT_FALSE(DialogosGuionados::instancia().mensajes.isEmpty());
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(QStringLiteral("No se puede desconectar la base de datos temporales.")));
    // Once the lock is released the same call succeeds, so the earlier refusal leaves nothing
    // behind that blocks a retry.
    ajeno.unlock();
    EXPECT_TRUE(AbrirBaseTemporal());
}

// Two threads write to pres_pun at the same time, 500 rows each, while the second one also fills a
// table in another file. No row may be lost and no write may fail.
TEST_F(BaseTrabajo, UnHiloEscribeConSuPropiaConexionJuntoAlDeLaVentana)
{
    ASSERT_TRUE(AbrirBaseTemporal());
    CrearTablaPresPun();
    // Atomic because they are shared between threads. conexionHilo is a plain QString: the thread
    // writes it, and it is read only after wait() has returned.
    std::atomic<int> escritasHilo{0};
    std::atomic<bool> fallo{false};
    QString conexionHilo;
    QThread* hilo = QThread::create([&] {
        // An exception that left the thread function would end the whole program, so a database
        // error is turned into a test failure here.
        try {
            // Both connections are asked for inside the thread, because Qt allows a QSqlDatabase
            // to be used only in the thread that created it.
            QSqlDatabase db = BaseTemporal(ArchivoTrabajo::ControlServicios);
            QSqlDatabase principal = BaseTemporal();
            conexionHilo = principal.connectionName();
            if (!CrearTablaSeguimContratos(db))
                fallo = true;
            for (int i = 0; i < 500; ++i) {
                // One short transaction per row, as in the loop of the main thread, so that the
                // two connections take turns at SQLite's single write lock. The rows carry
                // operario 2 here and 1 there, which keeps their keys apart.
                Transaccion t(principal);
                Ejecutar(principal, QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente) values (2, ?, 0, 0)"), {i});
                t.confirmar();
                Ejecutar(db, QStringLiteral("insert into tmp_seguim_contratos (contrato) values (?)"), {i});
                ++escritasHilo;
            }
        } catch (const ErrorBaseDatos& e) {
            ADD_FAILURE() << e.texto().toStdString();
            fallo = true;
        }
    });
    hilo->start();
    for (int i = 0; i < 500; ++i) {
        Transaccion t(BaseTemporal());
        Ejecutar(BaseTemporal(), QStringLiteral("insert into pres_pun (operario, dia, fechahora, cliente) values (1, ?, 0, 0)"), {i});
        t.confirmar();
    }
    // Must come before the delete: destroying a QThread that is still running aborts the program.
    // After a timeout the assertion leaves the test without reaching it.
    ASSERT_TRUE(hilo->wait(60000));
    delete hilo;
    EXPECT_FALSE(fallo);
    EXPECT_EQ(escritasHilo, 500);
    // A different name proves that BaseTemporal gave the thread a connection of its own and not
    // the main thread's.
    EXPECT_NE(conexionHilo, kConexionTrabajo);
    // The thread's connections went with it.
    EXPECT_FALSE(QSqlDatabase::contains(conexionHilo));
    EXPECT_EQ(ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from pres_pun where operario = 1")).toInt(), 500);
    EXPECT_EQ(ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from pres_pun where operario = 2")).toInt(), 500);
    // The background check's table lives in its own file.
    EXPECT_FALSE(ExisteTablaTemporal(BaseTemporal(), QStringLiteral("tmp_seguim_contratos")));
    // Read through the main thread's own connection to the second file. The highest number is 500
    // because the new table numbered its 500 rows from 1.
    EXPECT_EQ(ValorUnico(BaseTemporal(ArchivoTrabajo::ControlServicios), QStringLiteral("select max(indice) from tmp_seguim_contratos")).toInt(), 500);
}
}  // namespace
