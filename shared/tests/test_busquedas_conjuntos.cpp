/*
 * Checks the look-ups on master data and the data set helpers against a test database: the turn in
 * force and its cuts, the holder of a reader or point, the questions asked before an assignment,
 * the data sets of a form and images kept in a field. Each test inserts and commits the rows it
 * needs, calls the functions and compares the results. Scripted dialogs take the place of the
 * operator: answers are loaded before a call, and the messages shown are read after it.
 */
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/conjuntos_datos.h"
#include "shared/imagenes_campo.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {
// Adds two shorthands to the database fixture: one to run a statement and one to name a time of
// day.
class Maestros : public prueba::ConBaseDatos {
protected:
    // Commits every statement on its own, so the rows are in place for the functions under test
    // whether or not they share this transaction.
    void ejecutar(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
    // The day is fixed at 10 January 2024. A range such as h(22, 0) to h(6, 0) therefore ends
    // before it starts, and that is how a window across midnight is written.
    QDateTime h(int hh, int mm) { return FechaHora(QDate(2024, 1, 10), QTime(hh, mm)); }
};

// The turn in force is the one with the latest start not after the date: 1 from 1 January, 2 from
// 1 February, and 0 before the first.
TEST_F(Maestros, TurnoEnVigorYHorasDeCorte)
{
    ejecutar("insert into turns (code, name) values (1, 'Noche')");
    ejecutar("insert into turns (code, name) values (2, 'Dia')");
    // A cut is a single hour, with no end and cut = 'T'. The 12:00 to 14:00 row further down has
    // an end and 'F', which makes it a segment.
    ejecutar("insert into turndet (turn, hini, hend, cut) values (1, '23:30:00', null, 'T')");
    ejecutar("insert into turndet (turn, hini, hend, cut) values (1, '02:00:00', null, 'T')");
    ejecutar("insert into turndet (turn, hini, hend, cut) values (2, '12:00:00', null, 'T')");
    ejecutar("insert into turndet (turn, hini, hend, cut) values (1, '12:00:00', '14:00:00', 'F')");
    ejecutar("insert into workerturns (worker, dini, turn) values (7, '2024-01-01', 1)");
    ejecutar("insert into workerturns (worker, dini, turn) values (7, '2024-02-01', 2)");

    EXPECT_EQ(TurnoOperarioFecha(7, QDate(2023, 12, 31)), 0);
    EXPECT_EQ(TurnoOperarioFecha(7, QDate(2024, 1, 1)), 1);
    EXPECT_EQ(TurnoOperarioFecha(7, QDate(2024, 2, 15)), 2);

    EXPECT_TRUE(BuscarCorteTurno(1, h(22, 0), h(6, 0)));    // across midnight: 23:30 and 02:00
    EXPECT_TRUE(BuscarCorteTurno(1, h(23, 0), h(23, 45)));
    EXPECT_TRUE(BuscarCorteTurno(1, h(1, 0), h(3, 0)));
    EXPECT_FALSE(BuscarCorteTurno(1, h(11, 0), h(13, 0)));  // a segment row is not a cut
    EXPECT_FALSE(BuscarCorteTurno(2, h(22, 0), h(6, 0)));   // 12:00 is outside the night window
    // The end of the window counts: the cut at 12:00 is found in a range that finishes at 12:00.
    EXPECT_TRUE(BuscarCorteTurno(2, h(0, 0), h(12, 0)));
}

// Reader 40 passes from client 3 to worker 5 on 1 March, and each look-up must name the holder on
// its date, the day of the change included.
TEST_F(Maestros, TitularDeLectoresYPuntos)
{
    ejecutar("insert into clients (code, name) values (3, 'Panadería Núñez')");
    ejecutar("insert into workers (code, name) values (5, 'José Pérez')");
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (3, 0, '2024-01-01', 40, 0)");
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2024-03-01', 40, 0)");
    // This point number does not fit in 32 bits, so it also checks that points are handled as
    // 64-bit values.
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2024-03-01', 0, 9000000001)");
    // Start at -1 to show that a look-up without result sets both to 0; left untouched, they would
    // add up to -2.
    int c = -1, g = -1;
    EXPECT_FALSE(AsignacionLectorFecha(40, QDate(2023, 6, 1), c, g));
    EXPECT_EQ(c + g, 0);
    EXPECT_TRUE(AsignacionLectorFecha(40, QDate(2024, 2, 1), c, g));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(g, 0);
    EXPECT_TRUE(AsignacionLectorFecha(40, QDate(2024, 3, 1), c, g));
    EXPECT_EQ(g, 5);
    EXPECT_TRUE(AsignacionPuntoFecha(9000000001LL, QDate(2024, 4, 1), c, g));
    EXPECT_EQ(g, 5);
}

// The result says whether the assignment must stop: true refuses it, false lets it go on.
TEST_F(Maestros, ComprobarAsignacion)
{
    auto& dlg = DialogosGuionados::instancia();
    ejecutar("insert into services (code, name) values (2, 'Limpieza')");
    ejecutar("insert into servicebuttons (service, button) values (2, 100)");
    ejecutar("insert into breaks (code, name) values (4, 'Comida')");
    ejecutar("insert into breakbuttons (break, button) values (4, 101)");
    ejecutar("insert into workers (code, name) values (5, 'José Pérez')");
    ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2024-03-01', 0, 102)");

    // A point of a service or of a cut is refused without asking.
    EXPECT_TRUE(ComprobarAsignacionPunto(100, QDate(2024, 5, 1)));
    EXPECT_EQ(dlg.ultimoTexto(), QStringLiteral("El punto 100 ya está asignado al servicio \"Limpieza\", por lo que no puede\rasignarlo de nuevo."));
    EXPECT_TRUE(ComprobarAsignacionPunto(101, QDate(2024, 5, 1)));
    EXPECT_TRUE(dlg.ultimoTexto().contains("al corte \"Comida\""));

    // An owned point asks; No refuses, Yes lets it go on.
    dlg.mensajes.clear();
    // The answer has to be loaded before the call that asks. 7 answers No and 6, further down,
    // answers Yes.
    dlg.respuestas = {7};
    EXPECT_TRUE(ComprobarAsignacionPunto(102, QDate(2024, 5, 1)));
    ASSERT_EQ(dlg.mensajes.size(), 1);
    EXPECT_EQ(dlg.mensajes[0].texto, QStringLiteral("El Punto nº 102 está asignado actualmente al Operario José Pérez, desde el día "
                                                     "01/03/2024.\r¿Desea seguir con la nueva asignación?"));
    EXPECT_EQ(dlg.mensajes[0].botones, BotonesMensaje::SiNo);
    dlg.respuestas = {6};
    EXPECT_FALSE(ComprobarAsignacionPunto(102, QDate(2024, 5, 1)));
    // Before it was assigned, and for a free reader, nothing is asked.
    dlg.mensajes.clear();
    // The point belongs to the worker from 1 March, so on 1 February it is still free.
    EXPECT_FALSE(ComprobarAsignacionPunto(102, QDate(2024, 2, 1)));
    EXPECT_FALSE(ComprobarAsignacionLector(12, QDate(2024, 2, 1)));
    EXPECT_TRUE(dlg.mensajes.isEmpty());
    // Wrong calls are told and refused nothing.
    EXPECT_FALSE(ComprobarAsignacionLectorPunto(1, 1, QDate(2024, 2, 1)));
    EXPECT_TRUE(dlg.ultimoTexto().endsWith("Ambos elementos tienen valor mayor que 0."));
    EXPECT_FALSE(ComprobarAsignacionLectorPunto(0, 0, QDate(2024, 2, 1)));
    EXPECT_TRUE(dlg.ultimoTexto().endsWith("Ambos elementos son 0."));
}

// Opens, reopens and closes the data sets of a form in one call each. They are children of the
// form object, which also deletes them.
TEST_F(Maestros, ConjuntosDeUnFormulario)
{
    ejecutar("insert into clients (code, name) values (1, 'A')");
    ejecutar("insert into clients (code, name) values (2, 'B')");
    QObject formulario;
    formulario.setObjectName("FormPrueba");
    auto* clientes = new TConjuntoDatos(&formulario, "select code, name from clients order by code");
    clientes->setObjectName("tClientes");
    // Reads from a table that does not exist, to show that one failing data set does not keep the
    // others from opening.
    auto* malo = new TConjuntoDatos(&formulario, "select nada from ningunsitio");
    malo->setObjectName("qMalo");
    AbrirDataSets(&formulario);
    EXPECT_TRUE(clientes->activo());
    EXPECT_FALSE(malo->activo());
    // The dataset that could not be read is told to the operator, once.
    ASSERT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("la operación no se ha completado")));
    DialogosGuionados::instancia().limpiar();
    // Lets any pending event run, so a message that was still queued would appear and fail the
    // check for no messages at the end.
    QCoreApplication::processEvents();
    // Rows count from 0, so this is the record with code 2. The client with code 0 inserted next
    // sorts first and moves it to row 2; the position must follow the record and not the row
    // number.
    ASSERT_TRUE(clientes->irA(1));
    ejecutar("insert into clients (code, name) values (0, 'Primero')");
    ReabrirDataSets(&formulario);
    EXPECT_EQ(clientes->rowCount(), 3);
    EXPECT_EQ(clientes->campo("code").toInt(), 2);   // back on the record it was on
    CerrarDataSets(&formulario);
    EXPECT_FALSE(clientes->activo());
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());

    TConjuntoMemoria lecturas;
    PrepararDataSetLecturas(lecturas);
    EXPECT_TRUE(lecturas.activo());
    EXPECT_EQ(lecturas.campos.value(0).nombre, "id");
    // The field is asked for in capitals here and in small letters below, as the look-up ignores
    // case.
    EXPECT_GE(lecturas.indiceCampo("LOCALDATETIME"), 0);
    EXPECT_TRUE(lecturas.campos.value(lecturas.indiceCampo("localdatetime")).requerido);
}

TEST_F(Maestros, ImagenEnUnCampo)
{
    // The longer side sets the scale: 400 x 100 in a box of 200 x 200 is halved to 200 x 50.
    EXPECT_EQ(AjustarProporcional({400, 100}, 200, 200), QSize(200, 50));
    EXPECT_EQ(AjustarProporcional({100, 400}, 200, 200), QSize(50, 200));

    QImage grande(800, 400, QImage::Format_RGB32);
    grande.fill(Qt::red);
    // The image is reduced to fit the box before it is stored: 800 x 400 becomes 200 x 100, the
    // size read back below.
    ASSERT_TRUE(GrabarImagenTabla("configqx", "logo", grande, true, 200, 200));
    TConjuntoDatos ds(nullptr, "select logo from configqx");
    ds.abrir();
    QImage leida;
    CargarImagenCampo(ds, "logo", leida);
    EXPECT_EQ(leida.size(), QSize(200, 100));
    // leida still holds the logo at this point, so the check shows that an unknown field clears
    // the image instead of leaving the old one.
    CargarImagenCampo(ds, "no_existe", leida);
    EXPECT_TRUE(leida.isNull());

    QTemporaryDir tmp;
    QFile roto(tmp.path() + "/roto.jpg");
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("esto no es una imagen");
    // Closed so that the text is on disk before the file is read as an image.
    roto.close();
    EXPECT_FALSE(GrabarFicheroImagenCampo("configqx", "logo", roto.fileName(), false, 0, 0));
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith("No se ha podido cargar la imagen.\rMotivo: "));
    // A table name with anything more than a name in it is refused with false.
    EXPECT_FALSE(GrabarImagenTabla("configqx; drop table caps", "logo", grande, false, 0, 0));
}
}  // namespace
