// The customer services export: file names as a table, a run over readings
// written by hand into a real Firebird database, the workbook read back with
// unzip, and the window driven offscreen (cancel, refusals).
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/exportar_presencias.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/hoja_xlsx_prueba.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

DialogosGuionados& expserv_guion() { return DialogosGuionados::instancia(); }

const QDate kExpservLunes(2026, 3, 2);
const QDate kExpservMartes(2026, 3, 3);

}  // namespace

TEST(ExportacionServicios, NombresDeFichero)
{
    struct Caso {
        bool semanal;
        QString plantilla;
        QDate ini, fin;
        int delegacion;
        QString esperado;
    } casos[] = {
        {true, kPlantillaSemanaExportacion, {2017, 3, 6}, {2017, 3, 12}, 12, "Horasdel12mes032017semana06al12.xls"},
        {false, kPlantillaFechasExportacion, {2017, 3, 6}, {2017, 3, 12}, 12, "Horasdel12dia06032017al12032017.xls"},
        // Each mark is replaced once; a week across months takes the start month.
        {true, kPlantillaSemanaExportacion, {2017, 2, 27}, {2017, 3, 5}, 3, "Horasdel3mes022017semana27al05.xls"},
        {false, "XX_DDMMAAAA_DDMMAAAA_DDMMAAAA_XX", {2017, 1, 2}, {2017, 1, 9}, 7, "7_02012017_09012017_DDMMAAAA_XX"},
        {true, "semanaDD", {2017, 1, 2}, {2017, 1, 8}, 1, "semana02"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(NombreFicheroExportacion(c.semanal, c.plantilla, c.ini, c.fin, c.delegacion), c.esperado) << c.plantilla.toStdString();
    }
    EXPECT_EQ(NombreLibroExportacion(QStringLiteral("Horas.xls")), QStringLiteral("Horas.xlsx"));
    EXPECT_EQ(NombreLibroExportacion(QStringLiteral("Horas.xlsx")), QStringLiteral("Horas.xlsx"));
    // Names from the prompts never leave the chosen folder.
    for (const char* malo : {"../Horas", "a/b", "a\\b", "..", "", "  ", "C:Horas"})
        EXPECT_FALSE(NombreFicheroExportacionValido(QString::fromUtf8(malo))) << malo;
    for (const char* bueno : {"Horas", "Horas.del.mes", "HorasdelXX"})
        EXPECT_TRUE(NombreFicheroExportacionValido(QString::fromUtf8(bueno))) << bueno;
}

// Two guards and two clients:
//  guard 1 (H01, reader 700, no shift, night cut), Monday: A 08:00-12:00, B 12:30-14:00 with service point
//           52015 at 13:00, A again 15:00-16:00, and A 17:00 opening a third stay at A (control 0);
//           Tuesday: A 09:00 never closed when he reaches B 10:00, B closed 11:00.
//  guard 2 (H02, reader 701, default service 1234), Monday: A 09:00-10:00, and A 11:00 opening a stay
//           that the end of the readings drops.
//  reader 799 belongs to nobody.
class ExportacionServiciosDatos : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        expserv_guion().limpiar();
        dirExportAnterior_ = dir_export;
        dir_export = tmp_.path() + QStringLiteral("/Export/");
        QDir().mkpath(dir_export);
        ASSERT_TRUE(AbrirBaseTemporal());
        sql("insert into services (code, name) values (1234, 'Ronda larga')");
        sql("insert into clients (code, name, altcode, disabled) values (1, 'Hotel Sol', 'P-A', 'F')");
        sql("insert into clients (code, name, altcode, disabled) values (2, 'Taller Norte', 'P-B', 'F')");
        sql("insert into workers (code, name, altcode, disabled, turns, nightcut) values (10, 'Ana', 'H01', 'F', 'F', 'T')");
        sql("insert into workers (code, name, altcode, disabled, turns, nightcut, defservice) values (11, 'Luis', 'H02', 'F', 'F', 'F', 1234)");
        const QDate desde(2026, 1, 1);
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, 10, desde, 700, 0));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, 11, desde, 701, 0));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 1, 0, desde, 0, 10001));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 2, 0, desde, 0, 10002));
        int orden = 1;
        const auto lectura = [&](int lector, qint64 punto, const QDate& d, int h, int m) {
            ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), QStringLiteral("T0001"), lector, punto, QDateTime(d, QTime(h, m)), orden++));
        };
        lectura(700, 10001, kExpservLunes, 8, 0);
        lectura(700, 10001, kExpservLunes, 12, 0);
        lectura(700, 10002, kExpservLunes, 12, 30);
        lectura(700, 52015, kExpservLunes, 13, 0);
        lectura(700, 10002, kExpservLunes, 14, 0);
        lectura(700, 10001, kExpservLunes, 15, 0);
        lectura(700, 10001, kExpservLunes, 16, 0);
        lectura(700, 10001, kExpservLunes, 17, 0);
        lectura(700, 10001, kExpservMartes, 9, 0);
        lectura(700, 10002, kExpservMartes, 10, 0);
        lectura(700, 10002, kExpservMartes, 11, 0);
        lectura(701, 10001, kExpservLunes, 9, 0);
        lectura(701, 10001, kExpservLunes, 10, 0);
        lectura(701, 10001, kExpservLunes, 11, 0);
        lectura(799, 10001, kExpservLunes, 9, 30);
    }
    void TearDown() override
    {
        CerrarBaseTemporal();
        dir_export = dirExportAnterior_;
        Configuracion() = TAjustesConfig();
        prueba::ConBaseDatos::TearDown();
    }
    void sql(const char* s) { Ejecutar(db(), QString::fromUtf8(s)); }

    OpcionesExportacionServicios opciones() const
    {
        OpcionesExportacionServicios o;
        o.desde = kExpservLunes;
        o.hasta = kExpservLunes.addDays(6);
        o.serviciosDefecto = true;
        o.operarioMarcado = [](int w) { return w == 10 || w == 11; };
        return o;
    }
    // Sheet rows as "Id HR|date serial|project|task|normal|activity".
    static QStringList filas(const QString& xlsx)
    {
        const auto h = prueba::LeerHojaXlsx(xlsx);
        QStringList r;
        for (auto it = h.cbegin(); it != h.cend(); ++it) {
            const auto& f = it.value();
            r << QStringList{f.value("A"), f.value("B"), f.value("C"), f.value("D"), f.value("E"),
                             QString::number(f.value("F").toDouble(), 'f', 2), f.value("G"),
                             QString::number(f.value("H").toDouble(), 'f', 2)}
                     .join('|');
        }
        return r;
    }
    QString serial(const QDate& d) const { return QString::number(QDate(1899, 12, 30).daysTo(d)); }

    QString dirExportAnterior_;
};

TEST_F(ExportacionServiciosDatos, EstanciasTrasladosActividadYTareasLargas)
{
    const QString fichero = dir_export + QStringLiteral("horas.xlsx");
    expserv_guion().respuestas = {RespuestaMensaje::No};   // no list of unassigned readings
    const ResultadoExportacion r = EjecutarExportacionServicios(db(), opciones(), fichero);
    ASSERT_EQ(r.fin, FinExportacion::Hecha) << expserv_guion().ultimoTexto().toStdString();
    EXPECT_EQ(r.lecturas, 15);
    EXPECT_EQ(r.sinAsignar, 1);
    EXPECT_TRUE(expserv_guion().mensajes.value(0).texto.contains(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?")));

    // The stays as the walk built them.
    QSqlQuery q(BaseTemporal());
    ASSERT_TRUE(q.exec(QStringLiteral("select operario, control, cliente, servicio, presencia, traslado, total from temp_export_serv "
                                      "order by operario, inicio")));
    QStringList estancias;
    while (Siguiente(q))
        estancias << QStringLiteral("%1 c%2 %3/%4 %5+%6=%7")
                         .arg(q.value(0).toInt())
                         .arg(q.value(1).toInt())
                         .arg(q.value(2).toInt())
                         .arg(q.value(3).toInt())
                         .arg(q.value(4).toDouble(), 0, 'f', 2)
                         .arg(q.value(5).toDouble(), 0, 'f', 2)
                         .arg(q.value(6).toDouble(), 0, 'f', 2);
    EXPECT_EQ(estancias.join('\n').toStdString(), QStringList({
                             "10 c1 1/0 4.00+0.00=4.00",    // A 08:00-12:00
                             "10 c2 2/15 1.50+0.50=2.00",   // B with its activity point
                             "10 c1 1/0 1.00+1.00=2.00",    // back at A
                             "10 c0 1/0 0.00+0.00=0.00",    // the third reading at A: not exported
                             "10 c1 1/0 0.00+0.00=0.00",    // Tuesday at A, never closed: kept without end
                             "10 c1 2/0 1.00+1.00=2.00",    // B on Tuesday
                             "11 c1 1/1234 1.00+0.00=1.00", // default service above 999
                         }).join('\n').toStdString());   // guard 2's stay opened at 11:00 is dropped at the end

    const auto cabecera = prueba::LeerHojaXlsx(fichero).value(1).values();
    // The headings letter for letter as the customer's import reads them.
    EXPECT_EQ(cabecera.join('|').toStdString(), "Id HR|Or. Periodo|Fecha Asignación|Id. Proyecto|Id. Tarea|Horas Normales|"
                                                "Horas Extras|Horas Actividad");
    const QStringList hoja = filas(fichero);
    EXPECT_EQ(hoja.mid(1).join('\n').toStdString(), QStringList({
                               "H01||" + serial(kExpservLunes) + "|P-A|000|6.00||0.00",
                               "H01||" + serial(kExpservLunes) + "|P-B|015|0.00||2.00",
                               "H01||" + serial(kExpservMartes) + "|P-A|000|0.00||0.00",
                               "H01||" + serial(kExpservMartes) + "|P-B|000|2.00||0.00",
                               "H02||" + serial(kExpservLunes) + "|P-A|234|1.00||0.00",
                           }).join('\n').toStdString());
    EXPECT_EQ(r.filasHoja, 5);
    EXPECT_EQ(r.unidas, 0);
}

TEST_F(ExportacionServiciosDatos, CorreccionAlMinimoDelTurnoYFilasUnidas)
{
    // With no shift, the configuration's minimum (8 h) is the day's expected hours.
    OpcionesExportacionServicios o = opciones();
    o.corregirHoras = true;
    // Both clients carry the same project code: their rows meet in one sheet key.
    sql("update clients set altcode = 'P-A' where code = 2");
    const QString fichero = dir_export + QStringLiteral("corr.xlsx");
    expserv_guion().respuestas = {RespuestaMensaje::No};
    const ResultadoExportacion r = EjecutarExportacionServicios(db(), o, fichero);
    ASSERT_EQ(r.fin, FinExportacion::Hecha);
    QSqlQuery q(BaseTemporal());
    ASSERT_TRUE(q.exec(QStringLiteral("select operario, sum(totalcorr) from temp_export_serv where control = 1 and presencia > 0 "
                                      "group by operario, dia order by operario, dia")));
    QStringList dias;
    while (Siguiente(q))
        dias << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toDouble(), 0, 'f', 2);
    EXPECT_EQ(dias, (QStringList{"10:8.00", "10:8.00", "11:8.00"}));
    // Tuesday's empty stay at A and the stay at B share "H01|Tuesday|P-A|000": added together, counted, told.
    const QStringList hoja = filas(fichero);
    EXPECT_TRUE(hoja.contains("H01||" + serial(kExpservMartes) + "|P-A|000|8.00||0.00")) << hoja.join('\n').toStdString();
    EXPECT_EQ(r.unidas, 1);
    EXPECT_TRUE(expserv_guion().ultimoTexto().contains(QStringLiteral("Se han sumado 1 filas")));
}

TEST_F(ExportacionServiciosDatos, SinLecturasYGuardiasSinMarcar)
{
    OpcionesExportacionServicios o = opciones();
    o.desde = o.hasta = QDate(2026, 4, 1);
    EXPECT_EQ(EjecutarExportacionServicios(db(), o, dir_export + QStringLiteral("x.xlsx")).fin, FinExportacion::SinLecturas);
    EXPECT_TRUE(expserv_guion().ultimoTexto().startsWith(QStringLiteral("No hay registros que cumplan el filtro especificado.")));

    expserv_guion().limpiar();
    o = opciones();
    o.operarioMarcado = [](int) { return false; };
    expserv_guion().respuestas = {RespuestaMensaje::No};
    EXPECT_EQ(EjecutarExportacionServicios(db(), o, dir_export + QStringLiteral("x.xlsx")).fin, FinExportacion::SinFilas);
    EXPECT_EQ(expserv_guion().ultimoTexto(), QStringLiteral("No hay registros que mostrar"));
    EXPECT_FALSE(QFile::exists(dir_export + QStringLiteral("x.xlsx")));
}

TEST_F(ExportacionServiciosDatos, VentanaExportaDetieneYRechazaDatos)
{
    TFormExportarPresencias f(db());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Exportación de servicios"));
    EXPECT_EQ(f.lista->rowCount(), 2);
    EXPECT_EQ(f.Label_delegacion->text(), QStringLiteral("12"));
    f.rg_fechas->setChecked(true);
    f.fechaIni->setDate(kExpservLunes);
    f.fechaFin->setDate(kExpservMartes);
    const QString nombre = QStringLiteral("Horasdel12dia02032026al03032026.xlsx");

    // "Detener" during the run cancels it: no workbook.
    f.alAvanzar = [&f](int hechas) {
        if (hechas == 3)
            f.BSalir->click();
    };
    expserv_guion().respuestas = {RespuestaMensaje::Si};
    f.Exportar();
    EXPECT_EQ(expserv_guion().mensajes.value(0).texto, QStringLiteral("Exportacion del fichero:\r") + nombre + QStringLiteral("\r\r¿Es correcto?"));
    EXPECT_EQ(expserv_guion().ultimoTexto(), QStringLiteral("Cancelado por el usuario"));
    EXPECT_FALSE(QFile::exists(dir_export + nombre));
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    EXPECT_TRUE(f.BExportar->isEnabled());

    // A full run; then a second one asks before overwriting.
    f.alAvanzar = nullptr;
    expserv_guion().limpiar();
    expserv_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::No};
    f.Exportar();
    EXPECT_TRUE(QFile::exists(dir_export + nombre)) << expserv_guion().ultimoTexto().toStdString();
    expserv_guion().limpiar();
    expserv_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::No};
    f.Exportar();
    EXPECT_EQ(expserv_guion().ultimoTexto(), QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?"));

    // A template or a branch from the prompts that would leave the folder is refused.
    expserv_guion().limpiar();
    expserv_guion().textos = {QStringLiteral("../../fuera")};
    f.BCambiarFechas->click();
    EXPECT_EQ(f.Label_plfechas->text(), QString::fromLatin1(kPlantillaFechasExportacion));
    expserv_guion().textos = {QStringLiteral("Horas_DDMMAAAA")};
    f.BCambiarFechas->click();
    EXPECT_EQ(f.Label_plfechas->text(), QStringLiteral("Horas_DDMMAAAA.xls"));
    expserv_guion().textos = {QStringLiteral("../3")};
    f.BCambiarDelegacion->click();
    expserv_guion().textos = {QStringLiteral("0")};
    f.BCambiarDelegacion->click();
    EXPECT_EQ(f.Label_delegacion->text(), QStringLiteral("12"));

    // The guard filter: guards with points only (none here: they carry readers), "(Todos)" first.
    EXPECT_EQ(f.combo_oper->count(), 1);
    EXPECT_EQ(f.combo_oper->itemText(0), QStringLiteral("(Todos)"));

    // A folder that does not exist and no guard ticked are refused before the run.
    expserv_guion().limpiar();
    f.carpeta->setText(tmp_.path() + QStringLiteral("/no_existe"));
    f.Exportar();
    EXPECT_EQ(expserv_guion().ultimoTexto(), QStringLiteral("Dato incorrecto:\rCarpeta de destino"));
    f.carpeta->setText(dir_export);
    for (int i = 0; i < f.lista->rowCount(); ++i)
        f.lista->item(i, 0)->setCheckState(Qt::Unchecked);
    f.Exportar();
    EXPECT_TRUE(expserv_guion().ultimoTexto().startsWith(QStringLiteral("No hay ningún operario seleccionado.")));
}

TEST_F(ExportacionServiciosDatos, CambioDeOperarioElMismoDiaTomaSuTurno)
{
    // Guard 3 (reader 702) with a shift whose Monday minimum is 5 h; his first
    // reading falls on the same day as guard 2's last one.
    int turno = 0;
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), QStringLiteral("insert into turns (name, dayalarms, almax, almin, almax1, almin1) "
                                                               "values ('Mañanas', 'T', 9, 8, 6, 5) returning code"),
                                          &turno));
    sql("insert into workers (code, name, altcode, disabled, turns, nightcut) values (12, 'Eva', 'H03', 'F', 'T', 'F')");
    Ejecutar(db(), QStringLiteral("insert into workerturns (worker, dini, turn) values (12, ?, ?)"), {QDate(2026, 1, 1), turno});
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, 12, QDate(2026, 1, 1), 702, 0));
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), QStringLiteral("T0001"), 702, 10002, QDateTime(kExpservLunes, QTime(12, 0)), 90));
    ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), QStringLiteral("T0001"), 702, 10002, QDateTime(kExpservLunes, QTime(13, 0)), 91));

    OpcionesExportacionServicios o = opciones();
    o.corregirHoras = true;
    o.operarioMarcado = [](int w) { return w >= 10; };
    expserv_guion().respuestas = {RespuestaMensaje::No};
    ASSERT_EQ(EjecutarExportacionServicios(db(), o, dir_export + QStringLiteral("t.xlsx")).fin, FinExportacion::Hecha);
    QSqlQuery q(BaseTemporal());
    ASSERT_TRUE(q.exec(QStringLiteral("select turno, nombreturno, maxhoras, minhoras, esperado, totalcorr from temp_export_serv "
                                      "where operario = 12")));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), turno);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Mañanas"));
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 6);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 5);
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 5);
    EXPECT_NEAR(q.value(5).toDouble(), 5, 1e-6);   // 1 h corrected up to the shift's minimum
}
