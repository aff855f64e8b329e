// Cut types and their points, and the cut insertion dialog, driven offscreen
// on a real database.
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "kormant/masterdata/tipos_corte.h"
#include "shared/dialogos_pequenos.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The answer typed into the question dialog (nullopt: cancelled); records its caption and message.
std::function<int(QDialog&)> Responder(std::optional<QString> texto, QString* titulo = nullptr, QString* mensaje = nullptr)
{
    // The answer is copied into the script, but the caption and message go out through the
    // caller's pointers. Those strings must still exist when the dialog runs, which is later than
    // this call.
    return [texto, titulo, mensaje](QDialog& d) {
        // A cast to a reference throws if another kind of dialog opens, so a script meant for the
        // question dialog cannot silently answer a different one.
        auto& p = dynamic_cast<TFormPregunta&>(d);
        if (titulo)
            *titulo = p.windowTitle();
        if (mensaje)
            *mensaje = p.mensaje->text();
        // No value rejects the dialog, while an empty string goes on and accepts it with an empty
        // answer; the tests tell the two cases apart.
        if (!texto)
            return int(QDialog::Rejected);
        p.respuesta->setText(*texto);
        return int(QDialog::Accepted);
    };
}

}  // namespace

// Starts with no cut types, so the counts in the tests are exact. Scripts are put in place before
// each click, because the click itself opens the dialog and waits for its answer.
class TiposCorte : public PruebaMaestros {
protected:
    int tipo(const QString& nombre)
    {
        // The name is bound as a value, so one with a quote can be looked up too. A null result
        // converts to 0, which the tests take as not found.
        return ValorUnico(db(), QStringLiteral("select code from breaks where name = ?"), {nombre}).toInt();
    }
};

// Creating and renaming: names are unique without regard to case.
TEST_F(TiposCorte, NombresUnicosSinDistinguirMayusculas)
{
    TFormTiposCorte f(db());
    QString titulo, mensaje;
    dialogos().guiones << Responder(QStringLiteral("COMIDA"), &titulo, &mensaje);
    f.BNuevoClick();
    EXPECT_EQ(titulo, QStringLiteral("Tipos de corte / inicio / fin"));
    EXPECT_EQ(mensaje, QStringLiteral("Debe introducir un nombre identificativo:"));
    const int comida = tipo(QStringLiteral("COMIDA"));
    ASSERT_GT(comida, 0);
    EXPECT_EQ(f.TipoActual(), comida);

    // Differs from the stored "COMIDA" in case alone, and must be refused with no second row.
    dialogos().guiones << Responder(QStringLiteral("Comida"));
    f.BNuevoClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El tipo ya existe."));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breaks")), 1);

    // Two scripts for the two clicks below: the first cancels, the second accepts an empty text.
    dialogos().guiones << Responder(std::nullopt);
    dialogos().guiones << Responder(QString());
    f.BNuevoClick();
    f.BNuevoClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breaks")), 1) << "cancel or an empty answer create nothing";

    // A name with a quote is stored as typed.
    dialogos().guiones << Responder(QStringLiteral("Jornada d'O"));
    f.BNuevoClick();
    EXPECT_GT(tipo(QStringLiteral("Jornada d'O")), 0);

    // Renaming to its own name answers that the type exists; another name is stored.
    ASSERT_TRUE(f.MoverATipo(comida));
    QString propuesto;
    // The same message was already given above; without clearing it, the check could pass on the
    // old one.
    dialogos().mensajes.clear();
    // Accepts the proposed text untouched, which shows both that the current name is offered and
    // what happens when it is kept.
    dialogos().guiones << [&propuesto](QDialog& d) {
        auto& p = dynamic_cast<TFormPregunta&>(d);
        propuesto = p.respuesta->text();
        return int(QDialog::Accepted);
    };
    f.BRenombrarClick();
    EXPECT_EQ(propuesto, QStringLiteral("COMIDA"));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El tipo ya existe."));
    dialogos().guiones << Responder(QStringLiteral("Descanso"));
    f.BRenombrarClick();
    // Looked up by code: the row keeps its key and just the name changes.
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from breaks where code = ?"), {comida})), QStringLiteral("Descanso"));
    EXPECT_EQ(f.TipoActual(), comida);
}

// Assigning points: the number is checked as an integer above 0 and that very
// integer is stored; a point belongs to one type only.
TEST_F(TiposCorte, AsignarPuntos)
{
    // Without any type the window asks for one first.
    {
        TFormTiposCorte g(db());
        g.BAsignarClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe definir antes el tipo, para luego asignarle los puntos."));
    }
    sql(QStringLiteral("insert into breaks (name) values ('A')"));
    sql(QStringLiteral("insert into breaks (name) values ('B')"));
    const int a = tipo(QStringLiteral("A")), b = tipo(QStringLiteral("B"));
    // Built after the rows were inserted directly, since nothing here would tell an open window to
    // read them again.
    TFormTiposCorte f(db());

    ASSERT_TRUE(f.MoverATipo(a));
    // Zero and a negative number fail the range, the others the format. A text that begins with a
    // number must be refused as a whole, not cut to 12 or 5, and "1e3" is not taken as 1000.
    for (const char* malo : {"0", "-3", "abc", "", "12 or 1=1", "5); delete from breaks; --", "1e3"}) {
        // All the turns expect the same message, so the earlier one is removed to be sure this
        // answer produced its own.
        dialogos().mensajes.clear();
        dialogos().guiones << Responder(QString::fromLatin1(malo));
        f.BAsignarClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Dato incorrecto:\rNúmero")) << malo;
    }
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breakbuttons")), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breaks")), 2);

    QString titulo, mensaje;
    // Spaces around the number are accepted and dropped: " 77 " is stored as 77.
    dialogos().guiones << Responder(QStringLiteral(" 77 "), &titulo, &mensaje);
    f.BAsignarClick();
    EXPECT_EQ(titulo, QStringLiteral("Asignar punto al tipo seleccionado"));
    EXPECT_EQ(mensaje, QStringLiteral("Debe introducir el número de Punto:"));
    // contar returns the single value of the query as a number, here the code of the type that
    // owns the point rather than a count.
    EXPECT_EQ(contar(QStringLiteral("select break from breakbuttons where button = 77")), a);
    EXPECT_EQ(f.PuntoActual(), 77);
    EXPECT_EQ(f.arbol->currentItem()->text(0), QStringLiteral("77"));

    // The same point again on A, then on B.
    dialogos().guiones << Responder(QStringLiteral("77"));
    f.BAsignarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El punto ya está asignado a este tipo"));
    ASSERT_TRUE(f.MoverATipo(b));
    dialogos().guiones << Responder(QStringLiteral("77"));
    f.BAsignarClick();
    // The refusal names the owner. Point 77 stays with A, and its one row is neither moved nor
    // doubled.
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El punto ya está asignado al tipo A"));
    EXPECT_EQ(contar(QStringLiteral("select break from breakbuttons where button = 77")), a);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breakbuttons")), 1);

    // Unassigning asks with the button's caption.
    ASSERT_TRUE(f.MoverATipo(a, 77));
    // 6 is the answer that lets the window go ahead; the row is gone afterwards.
    dialogos().respuestas << 6;
    f.BDesasignarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Desasignar punto seleccionado?"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breakbuttons")), 0);

    // Deleting a type takes its points with it.
    dialogos().guiones << Responder(QStringLiteral("78"));
    ASSERT_TRUE(f.MoverATipo(b));
    f.BAsignarClick();
    // Assigning leaves the selection on the new point, as seen with 77, so it is moved back to the
    // type before deleting.
    ASSERT_TRUE(f.MoverATipo(b));
    dialogos().respuestas << 6;
    f.BEliminarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Eliminar el tipo seleccionado y sus asignaciones de puntos?"));
    // Type A, which was not selected, is the one left; point 78 went with B.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breaks")), 1);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from breakbuttons")), 0);
    EXPECT_EQ(f.arbol->topLevelItemCount(), 1);
}

// The cut insertion dialog: no types, one type chosen by itself, a type
// without points refused, a cut row's type locked, and its result.
TEST_F(TiposCorte, DialogoDeInsercionDeCorte)
{
    {
        // Each block builds a new dialog, so that it meets the types as they stand at that moment.
        TFormInsertarCorte f(db());
        f.show();
        EXPECT_EQ(dialogos().ultimoTexto(),
                  QStringLiteral("No hay tipos de corte definidos en el sistema.\rUse el botón \"Mantenimiento de tipos y puntos de corte\" "
                                 "para definirlos."));
        f.BAceptarClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe seleccionar un tipo."));
        EXPECT_TRUE(f.isVisible());
    }
    sql(QStringLiteral("insert into breaks (name) values ('Sin puntos')"));
    {
        TFormInsertarCorte f(db());
        f.show();
        EXPECT_EQ(f.combotipo->currentText(), QStringLiteral("Sin puntos")) << "the only type is chosen";
        // The type's name happens to equal the text for a count of zero: the line above checks the
        // name, this one the count.
        EXPECT_EQ(f.Label_puntos->text(), QStringLiteral("Sin puntos"));
        f.BAceptarClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El tipo seleccionado no tiene ningún punto asociado."));
        EXPECT_TRUE(f.isVisible());
    }
    sql(QStringLiteral("insert into breaks (name) values ('Jornada')"));
    const int jornada = tipo(QStringLiteral("Jornada"));
    // 501 goes in before 500, and the dialog is later fixed on 501. Getting 500 from Punto() thus
    // shows that the result is the type's lower number, not the first inserted nor the one given.
    sql(QStringLiteral("insert into breakbuttons (break, button) values (?, 501)"), {jornada});
    sql(QStringLiteral("insert into breakbuttons (break, button) values (?, 500)"), {jornada});
    {
        TFormInsertarCorte f(db());
        f.operario->setText(QStringLiteral("Ana"));
        f.hora->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(13, 47, 20)));
        // Finds the type through one of its points, selects it and locks the combo box, as for a
        // row that already has its cut.
        f.FijarTipoDePunto(501);
        f.show();
        EXPECT_EQ(f.combotipo->currentData().toInt(), jornada);
        EXPECT_FALSE(f.combotipo->isEnabled());
        EXPECT_EQ(f.Label_puntos->text(), QStringLiteral("2 Puntos"));
        f.BAceptarClick();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.Punto(), 500);
        // The seconds are dropped: 13:47:20 is returned as 13:47.
        EXPECT_EQ(f.FechaHora(), QDateTime(QDate(2024, 3, 5), QTime(13, 47)));
    }
    // Maintenance from the dialog: the type chosen stays chosen after it.
    {
        TFormInsertarCorte f(db());
        f.combotipo->setCurrentIndex(f.combotipo->findData(jornada));
        int movido = 0;
        // Stands in for the user in the maintenance window: it notes the type the window opened on
        // and closes it without changes.
        dialogos().guiones << [&movido](QDialog& d) {
            auto& t = dynamic_cast<TFormTiposCorte&>(d);
            movido = t.TipoActual();
            return int(QDialog::Rejected);
        };
        f.BMantenimientoClick();
        EXPECT_EQ(movido, jornada);
        EXPECT_EQ(f.combotipo->currentData().toInt(), jornada);
    }
}
