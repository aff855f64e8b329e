// The service types window driven offscreen on a real database: storing with
// the virtual point, prices, points, deleting with the contracts' amounts,
// the pop-up menu, the help and the printed list.
#include "kormant/masterdata/form_servicios.h"
#include "kormant/masterdata/form_servicios_info.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "kormant/readers/form_nuevo_punto.h"
#include "platform/archivo_ini.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The point typed into the point-number dialog, as the user would.
std::function<int(QDialog&)> TeclearPunto(const QString& texto)
{
    // `texto` is captured by value because the script runs later, when the caller's temporary
    // string no longer exists. A dialog of another type makes the reference cast throw, so the
    // script cannot pass on the wrong window.
    return [texto](QDialog& d) {
        auto& f = dynamic_cast<TFormNuevoPunto&>(d);
        f.numero->setText(texto);
        return int(QDialog::Accepted);
    };
}

// Reads a PDF that has already been exported. -layout keeps the columns of a row on one text line,
// which the list test needs to cut out a single service, and UTF-8 keeps the euro sign. The text
// is empty if pdftotext does not run.
QString TextoPdfServicios(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                           QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Drives the window through its own handlers and checks the outcome in the database. The helpers
// cover the two steps the tests repeat: storing a service as a user would, and reading its points
// back.
class Servicios : public PruebaMaestros {
protected:
    // A new service typed in and confirmed; its code, 0 when not stored.
    int nuevo(TFormServicios& f, const QString& nombre, const QString& precio = {}, const QTime& duracion = QTime(0, 0))
    {
        f.BNuevoClick();
        f.nombre->setText(nombre);
        // QLineEdit emits textEdited only for typing, not for setText(), so the signal is emitted
        // by hand to make the window see a user's edit. The price below needs the same.
        f.nombre->textEdited(nombre);
        f.precio->setText(precio);
        f.precio->textEdited(precio);
        f.duracion->setTime(duracion);
        // Confirmar() returns false when the data is refused, and nothing is stored then.
        if (!f.Confirmar())
            return 0;
        // The code is looked up by name, so each test must give its services different names.
        return ValorUnico(db(), QStringLiteral("select code from services where name = ?"), {nombre}).toInt();
    }
    // Sorted by number, so the expected lists do not depend on the order of assignment: 4711 comes
    // before a virtual point such as 6000001.
    QList<qint64> puntos(int servicio)
    {
        QList<qint64> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select button from servicebuttons where service = ? order by button"), {servicio});
        while (Siguiente(q))
            r << q.value(0).toLongLong();
        return r;
    }
};

// A service stored without points gets one made from its own code: code + 6000000, so code 1 gives
// 6000001. Storing it again must not add another.
TEST_F(Servicios, AlGuardarSinPuntosRecibeSuPuntoVirtual)
{
    TFormServicios f(db());
    const int limpieza = nuevo(f, QStringLiteral("Limpieza"), QStringLiteral("12,50 €"), QTime(1, 30));
    ASSERT_GT(limpieza, 0);
    EXPECT_TRUE(textos().isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(puntos(limpieza), QList<qint64>{limpieza + 6000000});
    EXPECT_EQ(f.ServicioActual(), limpieza);
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select price, duration from services where code = ?"), {limpieza});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 12.5);
    // The duration is kept as a fraction of a day: 1:30 is 90 of 1440 minutes, 0.0625.
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 0.0625);
    // The virtual point is shown as such.
    QTreeWidgetItem* nodo = f.arbol->topLevelItem(0);
    ASSERT_EQ(nodo->childCount(), 1);
    EXPECT_EQ(nodo->child(0)->text(0), QString::number(limpieza + 6000000) + QStringLiteral(" (punto virtual)"));

    // Stored again with a point of its own: nothing more is added.
    dialogos().guiones << TeclearPunto(QStringLiteral("4711"));
    f.BAsignarClick();
    f.nombre->setText(QStringLiteral("Limpieza general"));
    f.nombre->textEdited(f.nombre->text());
    ASSERT_TRUE(f.Confirmar());
    EXPECT_EQ(puntos(limpieza), (QList<qint64>{4711, limpieza + 6000000}));

    // A service stored with a point already there gets no virtual one, and a
    // picker left at 00:00 stores no duration.
    f.BNuevoClick();
    f.nombre->setText(QStringLiteral("Mantenimiento"));
    f.nombre->textEdited(f.nombre->text());
    ASSERT_TRUE(f.Confirmar());
    const int mant = f.ServicioActual();
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select duration from services where code = ?"), {mant}).isNull());
    // A price left empty is stored as null, not as 0.
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select price from services where code = ?"), {mant}).isNull());
}

// A service needs a name, and a price must be a number with an optional euro sign. Either fault
// makes Confirmar() refuse and leaves the table as it was.
TEST_F(Servicios, NombreVacioYPreciosEscritos)
{
    TFormServicios f(db());
    f.BNuevoClick();
    f.precio->setText(QStringLiteral("3"));
    f.precio->textEdited(QStringLiteral("3"));
    EXPECT_FALSE(f.Confirmar());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe introducir un nombre identificativo"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from services")), 0);

    // `valor` counts only in the valid rows. Blanks are dropped and comma or point is the decimal
    // mark, so " 1 234,5€ " is 1234.5. Empty text is valid and gives 0, while another currency
    // sign is refused.
    const struct {
        const char* texto;
        bool valido;
        double valor;
    } precios[] = {{"12,50 €", true, 12.5}, {" 1 234,5€ ", true, 1234.5}, {"7.25", true, 7.25}, {"", true, 0},
                   {"doce", false, 0},      {"12,50 $", false, 0}};
    for (const auto& p : precios) {
        double v = -1;
        bool vacio = false;
        EXPECT_EQ(TFormServicios::LeerPrecio(QString::fromUtf8(p.texto), v, vacio), p.valido) << p.texto;
        if (p.valido) {
            EXPECT_DOUBLE_EQ(v, p.valor) << p.texto;
        }
    }
    // The comma is read the same whatever the locale of the computer.
    const QLocale antes;
    // In this locale the comma groups thousands, so a reader that followed the default locale
    // could not get 12.5 from "12,50".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int c = nuevo(f, QStringLiteral("Vigilancia"), QStringLiteral("12,50 €"));
    // Put back before the assertion: a fatal failure leaves the test at once and would pass the
    // changed locale on to the tests after it.
    QLocale::setDefault(antes);
    ASSERT_GT(c, 0);
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select price from services where code = ?"), {c}).toDouble(), 12.5);
    // A price that is no number is refused and nothing changes.
    f.precio->setText(QStringLiteral("doce"));
    f.precio->textEdited(QStringLiteral("doce"));
    EXPECT_FALSE(f.Confirmar());
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select price from services where code = ?"), {c}).toDouble(), 12.5);
}

// Assigning and removing points act on the database at once, apart from the pending edit of the
// service, which waits for Confirmar().
TEST_F(Servicios, AsignarYDesasignarPuntos)
{
    TFormServicios f(db());
    const int s = nuevo(f, QStringLiteral("Limpieza"));
    ASSERT_GT(s, 0);
    // A number that is not above 0 is refused.
    dialogos().guiones << TeclearPunto(QStringLiteral("0"));
    f.BAsignarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto"));
    EXPECT_EQ(dialogos().mensajes.last().icono, IconoMensaje::Error);
    // An edit in progress survives the assignment, still pending.
    f.descripcion->setPlainText(QStringLiteral("Cocinas"));
    dialogos().guiones << TeclearPunto(QStringLiteral("4711"));
    f.BAsignarClick();
    // The point is already stored while the description is still only in the window.
    EXPECT_EQ(puntos(s), (QList<qint64>{4711, s + 6000000}));
    EXPECT_EQ(f.PuntoActual(), 4711);
    EXPECT_EQ(f.descripcion->toPlainText(), QStringLiteral("Cocinas"));
    EXPECT_TRUE(f.Pendiente());
    ASSERT_TRUE(f.Confirmar());
    // The same point twice is discarded silently.
    dialogos().mensajes.clear();
    // Called directly, without the number dialog, so that any message would come from the
    // duplicate itself.
    f.AsignarPunto(4711);
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(puntos(s).size(), 2);

    // Another point: one question.
    ASSERT_TRUE(f.MoverAServicio(s, 4711));
    dialogos().mensajes.clear();
    // Assigning the list, rather than adding to it, drops answers left over from earlier steps.
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.BDesasignarClick();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Borrar la asignación del punto 4711?")});
    EXPECT_EQ(puntos(s), QList<qint64>{s + 6000000});
    // The service's own virtual point: asked twice; No at the second keeps it.
    ASSERT_TRUE(f.MoverAServicio(s, s + 6000000));
    dialogos().mensajes.clear();
    dialogos().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::No};
    f.BDesasignarClick();
    EXPECT_EQ(textos().size(), 2);
    EXPECT_EQ(textos().value(1), QStringLiteral("No se recomienda eliminar los puntos virtuales asignados a los servicios\r\r¿Está seguro?"));
    EXPECT_EQ(puntos(s), QList<qint64>{s + 6000000});
    // The virtual point is still selected after the refusal. With two Yes it goes, and removing it
    // does not create a new one.
    dialogos().respuestas = {RespuestaMensaje::Si, RespuestaMensaje::Si};
    f.BDesasignarClick();
    EXPECT_TRUE(puntos(s).isEmpty());
}

// The actions follow the node clicked: a service can be deleted as a service, a point as a point,
// and a point can be assigned from either.
TEST_F(Servicios, MenuDelArbol)
{
    TFormServicios f(db());
    const int s = nuevo(f, QStringLiteral("Limpieza"));
    ASSERT_TRUE(f.MoverAServicio(s));
    QTreeWidgetItem* servicio = f.arbol->topLevelItem(0);
    f.PrepararMenu(servicio);
    EXPECT_TRUE(f.accionAsignar->isEnabled());
    EXPECT_TRUE(f.accionEliminarServicio->isEnabled());
    EXPECT_FALSE(f.accionEliminarPunto->isEnabled());
    f.PrepararMenu(servicio->child(0));
    EXPECT_TRUE(f.accionAsignar->isEnabled());
    EXPECT_FALSE(f.accionEliminarServicio->isEnabled());
    EXPECT_TRUE(f.accionEliminarPunto->isEnabled());
    EXPECT_TRUE(servicio->isExpanded());
}

// The contract lines of a deleted service go with it, and each contract keeps
// its amount equal to the sum of the lines it still has.
TEST_F(Servicios, BorrarUnServicioRecalculaLosContratos)
{
    cliente(1, QStringLiteral("Hotel Sol"));
    TFormServicios f(db());
    const int limpieza = nuevo(f, QStringLiteral("Limpieza"));
    const int cristales = nuevo(f, QStringLiteral("Cristales"));
    ASSERT_GT(limpieza, 0);
    ASSERT_GT(cristales, 0);
    // The amounts start equal to the sum of the lines inserted below: 900 + 300 = 1200 for
    // contract 1 and 300 for contract 2.
    sql(QStringLiteral("insert into contracts (code, client, dini, dend, active, expired, amount) values (1, 1, ?, ?, 'T', 'F', 1200)"),
        {QDate(2026, 1, 1), QDate(2026, 12, 31)});
    sql(QStringLiteral("insert into contracts (code, client, dini, dend, active, expired, amount) values (2, 1, ?, ?, 'T', 'F', 300)"),
        {QDate(2026, 1, 1), QDate(2026, 12, 31)});
    for (const auto& l : {std::tuple{1, limpieza, 900.0}, std::tuple{1, cristales, 300.0}, std::tuple{2, cristales, 300.0}})
        sql(QStringLiteral("insert into contrdet (contract, service, worker, times, pernum, period, totprice) values (?, ?, 0, 1, 1, 3, ?)"),
            {std::get<0>(l), std::get<1>(l), std::get<2>(l)});
    // Contract 3 has no lines but an amount of 55, so a recount of every contract would show up as
    // 0.
    sql(QStringLiteral("insert into contracts (code, client, dini, dend, active, expired, amount) values (3, 1, ?, ?, 'T', 'F', 55)"),
        {QDate(2026, 1, 1), QDate(2026, 12, 31)});

    ASSERT_TRUE(f.MoverAServicio(cristales));
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.BEliminarClick();
    EXPECT_EQ(dialogos().ultimoTexto(),
              QStringLiteral("¿Desea borrar el servicio \"Cristales\"?\rSerá eliminado de los contratos en los que figure.\r\r¿Está seguro?"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from services where code = ?"), {cristales}), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from servicebuttons where service = ?"), {cristales}), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from contrdet where service = ?"), {cristales}), 0);
    // Without the 300 of "Cristales", contract 1 goes from 1200 to 900, and contract 2, which had
    // no other line, to 0.
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select amount from contracts where code = 1")).toDouble(), 900);
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select amount from contracts where code = 2")).toDouble(), 0);
    // A contract without lines of that service is left alone.
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select amount from contracts where code = 3")).toDouble(), 55);

    // No keeps the service; a new, never stored one is only dropped.
    ASSERT_TRUE(f.MoverAServicio(limpieza));
    dialogos().respuestas = {RespuestaMensaje::No};
    f.BEliminarClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from services")), 1);
    // A service that was never stored has no row to lose, so it is dropped without a question and
    // the window leaves the new state.
    f.BNuevoClick();
    dialogos().mensajes.clear();
    f.BEliminarClick();
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_FALSE(f.EsNuevo());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from services")), 1);
}

// Moving to another service stores the pending edit without asking, while leaving the window asks
// before throwing it away.
TEST_F(Servicios, MoverseGuardaYSalirPregunta)
{
    TFormServicios f(db());
    const int a = nuevo(f, QStringLiteral("A"));
    const int b = nuevo(f, QStringLiteral("B"));
    ASSERT_TRUE(f.MoverAServicio(a));
    f.descripcion->setPlainText(QStringLiteral("Planta baja"));
    ASSERT_TRUE(f.Pendiente());
    ASSERT_TRUE(f.MoverAServicio(b));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select description from services where code = ?"), {a}).toString(),
              QStringLiteral("Planta baja"));
    EXPECT_EQ(f.nombre->text(), QStringLiteral("B"));
    EXPECT_FALSE(f.Pendiente());
    // Searching by the exact name.
    f.buscar->setText(QStringLiteral("A"));
    EXPECT_EQ(f.ServicioActual(), a);
    // Leaving with changes asks; No stays.
    f.nombre->setText(QStringLiteral("Otro"));
    f.nombre->textEdited(QStringLiteral("Otro"));
    dialogos().respuestas = {RespuestaMensaje::No};
    f.BSalirClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Desea salir sin guardar los cambios realizados?"));
    EXPECT_EQ(f.result(), 0);
    EXPECT_TRUE(f.Pendiente());
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.BSalirClick();
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
    // The Yes discards the edit, so the new name never reaches the table.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from services where name = 'Otro'")), 0);
}

// The help opens by itself until its box is ticked. That choice is kept in the program's ini file
// and does not affect the "Info" button.
TEST_F(Servicios, AyudaAlAbrirSoloHastaQueSePideNoVolverAMostrarla)
{
    {
        TFormServicios f(db());
        dialogos().guiones << [](QDialog& d) {
            auto& i = dynamic_cast<TFormInfoServDef&>(d);
            // isHidden() tells whether the box itself was hidden, which isVisible() could not in a
            // dialog that is not on screen. EXPECT is used because ASSERT does not compile in a
            // lambda that returns a value.
            EXPECT_FALSE(i.noMostrar->isHidden());
            i.noMostrar->setChecked(true);
            return int(QDialog::Accepted);
        };
        f.MostrarAyudaInicial();
        f.BSalirClick();
    }
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // The default is true, so a key that was never written would fail here.
    EXPECT_FALSE(ini.leerBool(QStringLiteral("FormServicios"), QStringLiteral("CheckInfo"), true));
    // "Info" shows it with the box hidden.
    dialogos().dialogosEjecutados.clear();
    TFormServicios f(db());
    dialogos().guiones << [](QDialog& d) {
        EXPECT_TRUE(dynamic_cast<TFormInfoServDef&>(d).noMostrar->isHidden());
        return int(QDialog::Accepted);
    };
    // The help must open although CheckInfo is now false, because the user asked for it.
    f.BInfo->click();
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormInfoServDef")});
}

// Prints through the preview and reads the PDF back, to check the format of the price, the joined
// points and the order of the services.
TEST_F(Servicios, ListadoDeTiposDeServicios)
{
    TFormServicios f(db());
    const int limpieza = nuevo(f, QStringLiteral("Limpieza"), QStringLiteral("1234,5 €"));
    dialogos().guiones << TeclearPunto(QStringLiteral("4711"));
    f.BAsignarClick();
    ASSERT_GT(limpieza, 0);
    // Inserted straight into the table, past Confirmar(), so this service gets no virtual point
    // and its points column stays empty.
    sql(QStringLiteral("insert into services (name, description) values ('Alarmas', 'Revision de centrales')"));
    QString texto;
    dialogos().guiones << [&](QDialog& d) {
        auto& p = dynamic_cast<TPrevForm&>(d);
        // The script has to generate the report itself before exporting it.
        EXPECT_TRUE(p.Generar());
        const QString pdf = tmp_.path() + QStringLiteral("/servicios.pdf");
        EXPECT_TRUE(p.informe()->exportarPDF(pdf));
        texto = TextoPdfServicios(pdf);
        return int(QDialog::Rejected);
    };
    f.BImprimirClick();
    ASSERT_FALSE(texto.isEmpty());
    EXPECT_TRUE(texto.contains(QStringLiteral("Tipos de servicios")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Puntos asignados")));
    EXPECT_TRUE(texto.contains(QStringLiteral("1.234,50 €")));
    // The points of one service share a cell, in ascending order and separated by commas, for
    // example "4711, 6000001".
    EXPECT_TRUE(texto.contains(QStringLiteral("4711, %1").arg(limpieza + 6000000))) << texto.toStdString();
    // Alphabetical: the service without points first, its points column empty.
    const int alarmas = texto.indexOf(QStringLiteral("Alarmas"));
    ASSERT_GE(alarmas, 0);
    // "Alarmas" was inserted last, so coming first shows that the list is sorted by name and not
    // by code.
    EXPECT_LT(alarmas, texto.indexOf(QStringLiteral("Limpieza")));
    const QString lineaAlarmas = texto.mid(alarmas, texto.indexOf(QLatin1Char('\n'), alarmas) - alarmas);
    EXPECT_TRUE(lineaAlarmas.contains(QStringLiteral("Revision de centrales")));
    // A virtual point such as 6000001 contains "600", so this would catch one printed in the row
    // of "Alarmas".
    EXPECT_FALSE(lineaAlarmas.contains(QStringLiteral("600"))) << lineaAlarmas.toStdString();
}
