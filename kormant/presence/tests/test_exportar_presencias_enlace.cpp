// The services export's window over a private Firebird server behind a relay
// that can slow every packet or refuse new connections: the window's loop
// keeps turning while the run reads, writes its work tables and its
// workbook; the workbook is the one a direct link gives; "Cancelar" leaves
// nothing half made; a connection of its own that does not open is told.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/exportar_presencias.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/hoja_xlsx_prueba.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QDate kExpenlLunes(2026, 3, 2);
const QDate kExpenlMartes(2026, 3, 3);
const QString kExpenlDirecta = QStringLiteral("exportacion-directa");
// The workbook of a run "Por fechas" from Monday to Tuesday, branch 12.
const QString kExpenlLibro = QStringLiteral("Horasdel12dia02032026al03032026.xlsx");

TFormLecturaInforme* expenl_Progreso()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormLecturaInforme*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

DialogosGuionados& expenl_guion() { return DialogosGuionados::instancia(); }

// Looks at the progress window every 20 ms: the first text it shows once
// `listo` accepts it goes into `avance`, and "Cancelar" is then clicked when
// `cancelar` asks for it. It looks while `sonda` runs.
void expenl_VigilarProgreso(QTimer& sonda, QString& avance, bool cancelar,
                            std::function<bool(TFormLecturaInforme&)> listo = {})
{
    QObject::connect(&sonda, &QTimer::timeout, [&avance, cancelar, listo = std::move(listo)] {
        TFormLecturaInforme* p = expenl_Progreso();
        if (!p || !avance.isEmpty() || (listo && !listo(*p)))
            return;
        avance = p->Label_progreso->text();
        if (cancelar)
            p->BCancelar->click();
    });
    sonda.start(20);
}

// Both trees of the unassigned readings as they read, a line per row.
QStringList expenl_Arboles(const TForm_puntos_mal& f)
{
    QStringList r;
    for (const QTreeWidget* a : {f.arbolPuntos, f.arbolLectores}) {
        r << QStringLiteral("--");
        for (int i = 0; i < a->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* alto = a->topLevelItem(i);
            r << alto->text(0);
            for (int j = 0; j < alto->childCount(); ++j)
                r << QStringLiteral("  ") + alto->child(j)->text(0);
        }
    }
    return r;
}

}  // namespace

// Two guards and two clients on the server (guard 1 with a stay at B and its
// activity point, guard 2 with a default service), fifteen readings over
// Monday and Tuesday and one of a reader nobody holds. The program's main
// connection goes through the relay; a second one goes to the server direct.
class ExportacionServiciosEnlace : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        dirExportAnterior_ = dir_export;
        dir_export = tmp_.path() + QStringLiteral("/Export/");
        QDir().mkpath(dir_export);
        ASSERT_TRUE(AbrirBaseTemporal());
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        const QString ruta = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        QString error;
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta);
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, 120000, 500))
            << error.toStdString();
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kExpenlDirecta, servidor_.cadena(ruta), error); }, 120000, 500))
            << error.toStdString();

        QSqlDatabase db = ConexionPrincipal();
        {
            Transaccion t(db);
            for (const char* s : {"insert into services (code, name) values (1234, 'Ronda larga')",
                                  "insert into clients (code, name, altcode, disabled) values (1, 'Hotel Sol', 'P-A', 'F')",
                                  "insert into clients (code, name, altcode, disabled) values (2, 'Taller Norte', 'P-B', 'F')",
                                  "insert into workers (code, name, altcode, disabled, turns, nightcut) values (10, 'Ana', 'H01', 'F', 'F', 'T')",
                                  "insert into workers (code, name, altcode, disabled, turns, nightcut, defservice) "
                                  "values (11, 'Luis', 'H02', 'F', 'F', 'F', 1234)"})
                Ejecutar(db, QString::fromUtf8(s));
            t.confirmar();
        }
        const QDate desde(2026, 1, 1);
        ASSERT_TRUE(prueba::InsertarAsignacion(db, 0, 10, desde, 700, 0));
        ASSERT_TRUE(prueba::InsertarAsignacion(db, 0, 11, desde, 701, 0));
        ASSERT_TRUE(prueba::InsertarAsignacion(db, 1, 0, desde, 0, 10001));
        ASSERT_TRUE(prueba::InsertarAsignacion(db, 2, 0, desde, 0, 10002));
        const struct {
            int lector;
            qint64 punto;
            QDate dia;
            int h, m;
        } lecturas[] = {
            {700, 10001, kExpenlLunes, 8, 0},   {700, 10001, kExpenlLunes, 12, 0},  {700, 10002, kExpenlLunes, 12, 30},
            {700, 52015, kExpenlLunes, 13, 0},  {700, 10002, kExpenlLunes, 14, 0},  {700, 10001, kExpenlLunes, 15, 0},
            {700, 10001, kExpenlLunes, 16, 0},  {700, 10001, kExpenlLunes, 17, 0},  {700, 10001, kExpenlMartes, 9, 0},
            {700, 10002, kExpenlMartes, 10, 0}, {700, 10002, kExpenlMartes, 11, 0}, {701, 10001, kExpenlLunes, 9, 0},
            {701, 10001, kExpenlLunes, 10, 0},  {701, 10001, kExpenlLunes, 11, 0},  {799, 10001, kExpenlLunes, 9, 30},
        };
        int orden = 1;
        for (const auto& l : lecturas)
            ASSERT_TRUE(prueba::InsertarLecturaPrueba(db, QStringLiteral("T0001"), l.lector, l.punto, QDateTime(l.dia, QTime(l.h, l.m)),
                                                      orden++));
        expenl_guion().limpiar();
    }
    void TearDown() override
    {
        if (relevo_) {
            relevo_->retrasar(0, 0);
            relevo_->puerta(RelevoContado::Puerta::Abierta);
        }
        prueba::CerrarConexiones({kExpenlDirecta});
        CerrarBaseTemporal();
        dir_export = dirExportAnterior_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }

    // The window on a connection, set for Monday to Tuesday.
    static std::unique_ptr<TFormExportarPresencias> ventana(QSqlDatabase db)
    {
        auto f = std::make_unique<TFormExportarPresencias>(db);
        f->rg_fechas->setChecked(true);
        f->fechaIni->setDate(kExpenlLunes);
        f->fechaFin->setDate(kExpenlMartes);
        return f;
    }
    static int filasTrabajo(const char* tabla)
    {
        return ValorUnico(BaseTemporal(), QStringLiteral("select count(*) from ") + QString::fromLatin1(tabla)).toInt();
    }

    ServidorFirebirdPrueba servidor_;
    std::unique_ptr<RelevoContado> relevo_;
    QString dirExportAnterior_;
};

// The whole run with every packet held back 0.25 to 0.4 s each way: the
// window's loop never stops 2 s, and the sheet is the one the direct link
// wrote, cell for cell.
TEST_F(ExportacionServiciosEnlace, UnEnlaceLentoNoDetieneLaVentanaYElLibroEsElDelEnlaceDirecto)
{
    const QString libro = dir_export + kExpenlLibro;
    QMap<int, QMap<QString, QString>> directa;
    {
        const auto f = ventana(QSqlDatabase::database(kExpenlDirecta, false));
        expenl_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::No};   // the name; no list of unassigned readings
        f->Exportar();
        ASSERT_TRUE(QFile::exists(libro)) << expenl_guion().ultimoTexto().toStdString();
        directa = prueba::LeerHojaXlsx(libro);
        ASSERT_TRUE(QFile::remove(libro));
    }
    ASSERT_EQ(directa.size(), 6);   // the headings and five rows

    const auto f = ventana(ConexionPrincipal());
    expenl_guion().limpiar();
    expenl_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::No};
    relevo_->retrasar(250, 400);
    const long long idasAntes = relevo_->idasYVueltas();
    prueba::PulsoBucle pulso;
    f->Exportar();
    const qint64 pausa = pulso.mayorPausa();
    relevo_->retrasar(0, 0);

    EXPECT_GT(relevo_->idasYVueltas() - idasAntes, 20) << "the run did not go through the relay";
    EXPECT_LT(pausa, 2000) << "the window waited " << pausa << " ms";
    ASSERT_TRUE(QFile::exists(libro)) << expenl_guion().ultimoTexto().toStdString();
    const auto lenta = prueba::LeerHojaXlsx(libro);
    EXPECT_TRUE(lenta == directa) << lenta.size() << " rows against " << directa.size();
    EXPECT_TRUE(expenl_guion().ultimoTexto().contains(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?")))
        << expenl_guion().ultimoTexto().toStdString();
    EXPECT_EQ(filasTrabajo("temp_export_zumea"), 5);
    EXPECT_EQ(expenl_Progreso(), nullptr);
    EXPECT_EQ(f->BSalir->text(), QStringLiteral("Salir"));
    EXPECT_TRUE(f->BExportar->isEnabled());
}

// "Cancelar" in the progress window once two readings are done over the slow
// link, with an earlier workbook of the same name the operator agreed to
// overwrite: the run ends without a box but its own, the earlier workbook
// stays as it was, no partial file is left, and the work tables hold no
// stay of the walk that was stopped.
TEST_F(ExportacionServiciosEnlace, CancelarNoDejaNadaAMedias)
{
    const QString libro = dir_export + kExpenlLibro;
    {
        QFile anterior(libro);
        ASSERT_TRUE(anterior.open(QIODevice::WriteOnly));
        anterior.write("anterior");
    }
    const auto f = ventana(ConexionPrincipal());
    expenl_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::Si};   // the name; overwrite
    relevo_->retrasar(250, 400);
    QString avance;
    QTimer sonda;
    expenl_VigilarProgreso(sonda, avance, true, [](TFormLecturaInforme& p) { return p.progreso->value() >= 2; });
    prueba::PulsoBucle pulso;
    f->Exportar();
    const qint64 pausa = pulso.mayorPausa();
    sonda.stop();
    relevo_->retrasar(0, 0);

    ASSERT_FALSE(avance.isEmpty()) << "the run ended before it could be cancelled";
    EXPECT_TRUE(avance.startsWith(QStringLiteral("Exportando servicios: "))) << avance.toStdString();
    EXPECT_LT(pausa, 2000) << "the window waited " << pausa << " ms";
    EXPECT_EQ(expenl_guion().ultimoTexto(), QStringLiteral("Cancelado por el usuario"));
    EXPECT_EQ(expenl_guion().mensajes.size(), 3) << expenl_guion().ultimoTexto().toStdString();
    QFile anterior(libro);
    ASSERT_TRUE(anterior.open(QIODevice::ReadOnly));
    EXPECT_EQ(anterior.readAll(), QByteArray("anterior"));
    EXPECT_EQ(QDir(dir_export).entryList(QDir::Files), QStringList{kExpenlLibro});
    EXPECT_EQ(filasTrabajo("temp_export_serv"), 0);
    EXPECT_EQ(filasTrabajo("tmp_Sin_asignar"), 0);
    EXPECT_EQ(filasTrabajo("temp_export_zumea"), 0);
    EXPECT_EQ(expenl_Progreso(), nullptr);
    EXPECT_EQ(f->BSalir->text(), QStringLiteral("Salir"));
    EXPECT_TRUE(f->BExportar->isEnabled());
}

// The list of unassigned readings asked for over the slow link: it is read
// behind the progress window, the window's loop never stopping 2 s, and it
// holds what a direct link reads. "Cancelar" while it is read shows no list
// and the run goes on to its workbook.
TEST_F(ExportacionServiciosEnlace, LaListaDeLecturasSinAsignarSeLeeSinDetenerLaVentana)
{
    QStringList directa;
    {
        TForm_puntos_mal d(QSqlDatabase::database(kExpenlDirecta, false));
        d.fhini = QDateTime(kExpenlLunes, QTime(0, 0, 0));
        d.fhfin = QDateTime(kExpenlMartes, QTime(23, 59, 59));
        d.TipoConsulta = tcPres;
        ASSERT_TRUE(d.Abrir());
        directa = expenl_Arboles(d);
        ASSERT_GE(d.Lectores(), 1);
    }
    ASSERT_TRUE(directa.contains(QStringLiteral("799"))) << directa.join('|').toStdString();

    const QString libro = dir_export + kExpenlLibro;
    for (const bool cancelar : {false, true}) {
        SCOPED_TRACE(cancelar ? "cancelled" : "read");
        QFile::remove(libro);
        const auto f = ventana(ConexionPrincipal());
        expenl_guion().limpiar();
        expenl_guion().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::Si};   // the name; the list
        QStringList leida;
        QString estado;
        expenl_guion().guiones = {[&](QDialog& d) {
            auto& l = dynamic_cast<TForm_puntos_mal&>(d);
            leida = expenl_Arboles(l);
            estado = l.barra_estado->text();
            return int(QDialog::Rejected);
        }};
        QString avance;
        QTimer sonda;
        expenl_VigilarProgreso(sonda, avance, cancelar, [](TFormLecturaInforme& p) {
            return p.Label_progreso->text().startsWith(QStringLiteral("Leyendo lecturas sin asignar"));
        });
        relevo_->retrasar(250, 400);
        prueba::PulsoBucle pulso;
        f->Exportar();
        const qint64 pausa = pulso.mayorPausa();
        sonda.stop();
        relevo_->retrasar(0, 0);

        EXPECT_LT(pausa, 2000) << "the window waited " << pausa << " ms";
        EXPECT_FALSE(avance.isEmpty()) << "no progress window while the list was read";
        if (cancelar) {
            EXPECT_FALSE(expenl_guion().dialogosEjecutados.contains(QStringLiteral("Form_puntos_mal")));
            EXPECT_EQ(expenl_guion().guiones.size(), 1);
        } else {
            EXPECT_EQ(leida, directa);
            EXPECT_TRUE(estado.startsWith(QStringLiteral("Hay "))) << estado.toStdString();
        }
        EXPECT_TRUE(QFile::exists(libro)) << expenl_guion().ultimoTexto().toStdString();
        EXPECT_EQ(expenl_Progreso(), nullptr);
    }
}

// After an analysis, the unassigned readings of the period are counted over
// a link that holds every packet 1 to 2 s each way: the count runs behind the
// progress window, the window's loop never stopping 2 s, and the question
// still comes (the reading of reader 799 is nobody's), its answer being what
// is returned. "Cancelar" while it counts asks nothing and shows no list.
TEST_F(ExportacionServiciosEnlace, ContarLecturasSinAsignarNoDetieneLaVentana)
{
    const QDateTime desde(kExpenlLunes, QTime(0, 0, 0)), hasta(kExpenlMartes, QTime(23, 59, 59));
    for (const bool cancelar : {false, true}) {
        SCOPED_TRACE(cancelar ? "cancelled" : "counted");
        expenl_guion().limpiar();
        expenl_guion().respuestas = {RespuestaMensaje::No};
        QString avance;
        QTimer sonda;
        expenl_VigilarProgreso(sonda, avance, cancelar);
        relevo_->retrasar(1000, 2000);
        const long long idasAntes = relevo_->idasYVueltas();
        prueba::PulsoBucle pulso;
        const bool recalcular = ComprobarLecturasSinAsignar(tcPres, desde, hasta);
        const qint64 pausa = pulso.mayorPausa();
        sonda.stop();
        relevo_->retrasar(0, 0);

        EXPECT_FALSE(recalcular);
        EXPECT_LT(pausa, 2000) << "the window waited " << pausa << " ms";
        EXPECT_FALSE(avance.isEmpty()) << "no progress window while the readings were counted";
        EXPECT_EQ(expenl_Progreso(), nullptr);
        EXPECT_TRUE(expenl_guion().dialogosEjecutados.isEmpty());
        if (cancelar) {
            EXPECT_TRUE(expenl_guion().mensajes.isEmpty()) << expenl_guion().ultimoTexto().toStdString();
        } else {
            EXPECT_GT(relevo_->idasYVueltas(), idasAntes) << "the count did not go through the relay";
            ASSERT_EQ(expenl_guion().mensajes.size(), 1);
            EXPECT_TRUE(expenl_guion().ultimoTexto().contains(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?")))
                << expenl_guion().ultimoTexto().toStdString();
            EXPECT_TRUE(expenl_guion().respuestas.isEmpty());
        }
    }
}

// A server that takes no new connection: the count is not made on the
// window's connection, the reason is told and no list is offered.
TEST_F(ExportacionServiciosEnlace, SinConexionPropiaNoSeCuentanLasLecturasEnLaVentana)
{
    relevo_->puerta(RelevoContado::Puerta::Cerrada);
    const long long idasAntes = relevo_->idasYVueltas();
    const bool recalcular =
        ComprobarLecturasSinAsignar(tcHor, QDateTime(kExpenlLunes, QTime(0, 0, 0)), QDateTime(kExpenlMartes, QTime(23, 59, 59)));
    relevo_->puerta(RelevoContado::Puerta::Abierta);

    EXPECT_FALSE(recalcular);
    EXPECT_EQ(relevo_->idasYVueltas(), idasAntes) << "the count was made on the window's connection";
    EXPECT_TRUE(expenl_guion().ultimoTexto().contains(QStringLiteral("No se puede abrir una conexión para la lectura: ")))
        << expenl_guion().ultimoTexto().toStdString();
    EXPECT_FALSE(expenl_guion().ultimoTexto().contains(QStringLiteral("¿Desea ver un listado")));
    EXPECT_TRUE(expenl_guion().dialogosEjecutados.isEmpty());
}

// A server that takes no new connection once the window is open: the run
// reads nothing on the window's connection, and says why it did not run.
TEST_F(ExportacionServiciosEnlace, SinConexionPropiaSeDiceYNoSeLeeEnLaVentana)
{
    const auto f = ventana(ConexionPrincipal());
    relevo_->puerta(RelevoContado::Puerta::Cerrada);
    const long long idasAntes = relevo_->idasYVueltas();
    expenl_guion().respuestas = {RespuestaMensaje::Si};
    f->Exportar();
    relevo_->puerta(RelevoContado::Puerta::Abierta);

    EXPECT_EQ(relevo_->idasYVueltas(), idasAntes) << "the run read on the window's connection";
    EXPECT_TRUE(expenl_guion().ultimoTexto().contains(QStringLiteral("No se puede abrir una conexión para la lectura: ")))
        << expenl_guion().ultimoTexto().toStdString();
    EXPECT_FALSE(QFile::exists(dir_export + kExpenlLibro));
    EXPECT_EQ(f->BSalir->text(), QStringLiteral("Salir"));
}
