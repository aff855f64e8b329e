// Phone ranges and the phone dialog's rules, offscreen.
#include "korgestor/services/form_tel.h"
#include "korgestor/services/rango_telefonos.h"
#include "korgestor/services/solapes_servicio.h"
#include "korgestor/services/tests/base_servicios_prueba.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace gestor {
namespace {

// Exercises the phone range parser, the entry rules of the phone dialog and the small range
// dialog, without a wizard behind them. OrigenPrueba plays the wizard: it supplies the phones
// already entered and the ticked weekdays, answers the overlap question and records each call, so
// a test can see which checks ran and in what order. The dialog tests open a database for the
// pickers and share the DialogosGuionados instance, whose scripts and answers must be queued
// before the step that uses them.
TEST(RangoTelefonos, TablaDeEjemplos)
{
    // A short second half replaces the last digits of the first: 1000-9 ends at 1009, which is
    // 1009 - 1000 + 1 = 10 phones. Full ends are shortened to the digits that differ, but 1000-009
    // stays as written. The end must be above the start and have no more digits, so 1000-0 and
    // 1000-10000 fail. 1000-1999 holds 1000 phones and passes, while 1000-2000, one more, is
    // refused.
    const struct {
        const char* texto;
        int n;
        const char* normal;
    } casos[] = {
        {"1000-1009", 10, "1000-9"},
        {"1000-9", 10, "1000-9"},
        {"600100200300-600100200349", 50, "600100200300-49"},
        {"600100200300-49", 50, "600100200300-49"},
        {"+34600100200-+34600100210", 11, "+34600100200-10"},
        {"+34600100200-10", 11, "+34600100200-10"},
        {"1000-009", 10, "1000-009"},
        {"1000-1999", 1000, "1000-999"},
        {"1000-10000", 0, ""},
        {"1000-0", 0, ""},
        {"1000-1000", 0, ""},
        {"1005-1001", 0, ""},
        {"1-2-3", 0, ""},
        {"+1000-9+", 0, ""},
        {"1000-+9", 0, ""},
        {"1000-2000", 0, ""},
        {"1000", 0, ""},
        {"-9", 0, ""},
        {"10a0-9", 0, ""},
        {"+34600100200-+34600100210+", 0, ""},
    };
    for (const auto& c : casos) {
        // The marker text shows that a refused range leaves the output argument untouched, so
        // callers can keep the old value when the count is 0.
        QString normal = QStringLiteral("sin tocar");
        EXPECT_EQ(AnalizarRangoTelefonos(QString::fromLatin1(c.texto), normal), c.n) << c.texto;
        EXPECT_EQ(normal, c.n ? QString::fromLatin1(c.normal) : QStringLiteral("sin tocar")) << c.texto;
    }
}

// A wizard as the dialog sees it: a list, ticked weekdays and an overlap
// check that records its calls.
class OrigenPrueba : public OrigenTelefonos {
public:
    QList<EntradaTelefono> lista;
    QList<int> marcados;
    // Weekdays for which the overlap check will answer no; an empty list accepts any phone.
    QList<int> refusados;
    QList<QPair<QString, int>> llamadas;
    bool brenvia = true;
    int cliente = 0;

    QList<EntradaTelefono> EntradasTelefonos() const override { return lista; }
    bool DiaMarcado(int dia) const override { return marcados.contains(dia); }
    bool TelefonoCompatible(const QString& telefono, int dia) override
    {
        // The call is recorded before the answer is worked out, so the refused call also shows in
        // the list.
        llamadas.append({telefono, dia});
        return !refusados.contains(dia);
    }
    int ClienteTelefonos() const override { return cliente; }
    bool EdicionBrenvia() const override { return brenvia; }
    QSqlDatabase ConexionTelefonos() const override { return ConexionPrincipal(); }
};

class FormTel : public BaseServicios, public ::testing::Test {
protected:
    // The database opened here has inspectors but no workers, and SelectoresConYSinFilas relies on
    // that for its last case.
    void SetUp() override { AbrirBase(quorvex::S); }
    void TearDown() override { CerrarBase(); }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }

    // Types the entry and accepts; true when the dialog closed with OK.
    bool aceptar(TFormTel& f, const QString& entrada)
    {
        // The same dialog object is used for many entries. Without this reset, an earlier OK would
        // make a later refusal look accepted.
        f.setResult(0);
        f.numero->setText(entrada);
        f.BAceptarClick();
        return f.result() == QDialog::Accepted;
    }
    // The dialogs keep a pointer to this object. They are locals of the test body, so they are
    // gone before the fixture destroys it.
    OrigenPrueba origen;
};

// The role decides what an entry may be: a contact takes phones and ranges but no addresses, an
// alert takes phones and addresses but no ranges.
TEST_F(FormTel, CaracteresCorreosYRangosSegunElRol)
{
    TFormTel f(&origen);
    f.PrepararRol(RolContacto);
    EXPECT_EQ(f.label1->text(), QStringLiteral("Teléfono"));
    // An empty entry is ignored silently.
    EXPECT_FALSE(aceptar(f, QStringLiteral("   ")));
    EXPECT_TRUE(d().mensajes.isEmpty());
    EXPECT_FALSE(aceptar(f, QStringLiteral("600 12a")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El Teléfono contiene algún caracter no permitido."));
    EXPECT_FALSE(aceptar(f, QStringLiteral("guarda@correo.es")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El Teléfono contiene algún caracter no permitido."));
    // Ranges: No keeps the dialog, Yes stores the short form.
    d().respuestas = {RespuestaMensaje::No, RespuestaMensaje::Si};
    // From 1000 to 1009 there are 10 phones, the number shown in the question. The first try uses
    // up the No; the second, with spaces around it, uses the Yes and is stored trimmed and
    // shortened.
    EXPECT_FALSE(aceptar(f, QStringLiteral("1000-1009")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El rango abarca abarca 10 teléfonos\r\r¿Está seguro?"));
    EXPECT_TRUE(aceptar(f, QStringLiteral(" 1000-1009 ")));
    EXPECT_EQ(f.numero->text(), QStringLiteral("1000-9"));
    // An invalid range is refused before the question is asked, so no answer has to be queued
    // here.
    EXPECT_FALSE(aceptar(f, QStringLiteral("1000-0")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El rango introducido no es válido."));

    TFormTel a(&origen);
    a.PrepararRol(RolAlerta);
    EXPECT_EQ(a.label1->text(), QStringLiteral("Móvil / email"));
    EXPECT_TRUE(a.BRango->isHidden());
    // Several addresses may be given, separated by a semicolon.
    EXPECT_TRUE(aceptar(a, QStringLiteral("jefe@correo.es;turno@correo.es")));
    EXPECT_FALSE(aceptar(a, QStringLiteral("jefe@@correo")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("La dirección de email introducida no es correcta."));
    EXPECT_FALSE(aceptar(a, QStringLiteral("1000-9")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("No puede insertar un rango en este tipo de teléfono"));
    // The button is hidden for alerts, so its handler is called directly to show that it refuses
    // ranges by itself.
    a.BRangoClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("No puede insertar un rango en este tipo de teléfono"));
    // Typing an at sign switches to text messages.
    QTest::keyClicks(a.numero, QStringLiteral("x@"));
    EXPECT_TRUE(a.Check_mensaje->isChecked());
    EXPECT_FALSE(a.Check_llamada->isChecked());
}

TEST_F(FormTel, DuplicadosEntreRolesYSolapes)
{
    // The three flags are contact, alert and information, in that order. Each phone has just one
    // role, so each refusal below can be tied to that role.
    origen.lista = {{QStringLiteral("600111222"), true, false, false},
                    {QStringLiteral("600333444"), false, true, false},
                    {QStringLiteral("600555666"), false, false, true}};
    origen.marcados = {2, 5};
    TFormTel f(&origen);
    f.PrepararRol(RolContacto);
    EXPECT_FALSE(aceptar(f, QStringLiteral("600111222")));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El Teléfono ya está en la lista."));
    // Editing an entry without changing it is accepted.
    f.numero_edit = QStringLiteral("600111222");
    EXPECT_TRUE(aceptar(f, QStringLiteral("600111222")));
    // With the field cleared, the next entries count as new ones again. The recorded calls are
    // dropped too, so that the check for an empty list covers only the refused duplicates.
    f.numero_edit.clear();
    origen.llamadas.clear();
    const struct {
        const char* tel;
        const char* rol;
    } otros[] = {{"600333444", "alerta"}, {"600555666", "informacion"}};
    for (const auto& o : otros) {
        EXPECT_FALSE(aceptar(f, QString::fromLatin1(o.tel)));
        EXPECT_EQ(d().ultimoTexto(),
                  QStringLiteral("El teléfono introducido ya está siendo utilizado en este\rservicio como teléfono de %1.").arg(QString::fromLatin1(o.rol)));
    }
    // The same rule seen from the other side: a contact phone is refused as an alert recipient,
    // with the contact role named in the message.
    TFormTel a(&origen);
    a.PrepararRol(RolAlerta);
    EXPECT_FALSE(aceptar(a, QStringLiteral("600111222")));
    EXPECT_TRUE(d().ultimoTexto().endsWith(QStringLiteral("como teléfono de contacto.")));
    EXPECT_TRUE(origen.llamadas.isEmpty());   // a refused duplicate never reaches the other services

    // The overlap check runs for each ticked weekday in order and stops at the first refusal.
    origen.refusados = {5};
    EXPECT_FALSE(aceptar(f, QStringLiteral("600999000")));
    // Weekday 2 passes and 5 refuses, so both calls are recorded. With 2 refusing instead, weekday
    // 5 is never asked and one call remains.
    EXPECT_EQ(origen.llamadas, (QList<QPair<QString, int>>{{QStringLiteral("600999000"), 2}, {QStringLiteral("600999000"), 5}}));
    origen.refusados = {2};
    origen.llamadas.clear();
    EXPECT_FALSE(aceptar(f, QStringLiteral("600999000")));
    EXPECT_EQ(origen.llamadas.size(), 1);
    origen.refusados.clear();
    EXPECT_TRUE(aceptar(f, QStringLiteral("600999000")));
    // Alert recipients are never checked against other services.
    origen.llamadas.clear();
    EXPECT_TRUE(aceptar(a, QStringLiteral("600999000")));
    EXPECT_TRUE(origen.llamadas.isEmpty());
}

// Follows the pickers from an empty table to a chosen row, an unusable row and a missing table.
// The number 600700900 taken in the second step must survive the failed email step.
TEST_F(FormTel, SelectoresConYSinFilas)
{
    origen.cliente = Cliente(QStringLiteral("Almacenes Norte"), QStringLiteral("910000001"));
    TFormTel f(&origen);
    f.PrepararRol(RolAlerta);
    EXPECT_TRUE(f.BAsignaMovil->text().contains(QStringLiteral("inspector")));
    f.BAsignaMovilClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("No hay inspectores con teléfonos móviles."));
    EXPECT_TRUE(d().dialogosEjecutados.isEmpty());
    // The spaces around the mobile and the double at sign are deliberate input: the first shows in
    // the list text, and the second makes the email picker fail.
    sql(QStringLiteral("insert into inspectors (code, name, mobile, email) values (1, 'Ana Ruiz', ' 600700800 ', 'ana@@mal')"));
    sql(QStringLiteral("insert into inspectors (code, name, mobile, email) values (2, 'Luis Gil', '600700900', 'luis@correo.es')"));
    // The list shows "nom: tel"; the second row is chosen.
    d().guiones << [](QDialog& dlg) {
        auto* arbol = dlg.findChild<QTreeWidget*>(QStringLiteral("arbol"));
        EXPECT_EQ(arbol->topLevelItemCount(), 2);
        // One space comes from the separator and one from the stored value, because the list shows
        // the phone untrimmed.
        EXPECT_EQ(arbol->topLevelItem(0)->text(0), QStringLiteral("Ana Ruiz:  600700800"));
        dlg.findChild<QPushButton*>(QStringLiteral("BSiguiente"))->click();
        dlg.findChild<QPushButton*>(QStringLiteral("BAceptar"))->click();
        return dlg.result();
    };
    f.BAsignaMovilClick();
    EXPECT_EQ(f.numero->text(), QStringLiteral("600700900"));
    EXPECT_EQ(f.nombre->text(), QStringLiteral("Luis Gil"));
    // An address that is not valid fills nothing.
    d().guiones << [](QDialog& dlg) {
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("label_tel"))->text(), QStringLiteral("Email:"));
        // Accepting without moving leaves the first row chosen, Ana with "ana@@mal", so the
        // refusal happens after the picker has closed.
        dlg.accept();
        return int(QDialog::Accepted);
    };
    f.BAsignaEmailClick();
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("La dirección de email introducida no es correcta."));
    EXPECT_EQ(d().mensajes.last().icono, IconoMensaje::Error);
    EXPECT_EQ(f.numero->text(), QStringLiteral("600700900"));

    // The client's fixed line marks the entry fixed, initial and called;
    // switching it to text messages asks on accept.
    TFormTel c(&origen);
    c.PrepararRol(RolContacto);
    d().guiones << [](QDialog& dlg) {
        auto* arbol = dlg.findChild<QTreeWidget*>(QStringLiteral("arbol"));
        // The client was created with a single phone, so the list has one row and accepting takes
        // it.
        EXPECT_EQ(arbol->topLevelItemCount(), 1);
        dlg.accept();
        return int(QDialog::Accepted);
    };
    c.BAsignaFijoCliClick();
    EXPECT_EQ(c.numero->text(), QStringLiteral("910000001"));
    EXPECT_EQ(c.nombre->text(), QStringLiteral("FIJO 1"));
    EXPECT_TRUE(c.Check_fijo->isChecked());
    EXPECT_TRUE(c.Check_inicial->isChecked());
    EXPECT_TRUE(c.Check_llamada->isChecked());
    // Calls and text messages exclude each other, so ticking one unticks the other. A fixed line
    // with text messages is the combination that makes the dialog ask.
    c.Check_mensaje->click();
    EXPECT_FALSE(c.Check_llamada->isChecked());
    d().respuestas = {RespuestaMensaje::No};
    c.BAceptarClick();
    EXPECT_NE(c.result(), int(QDialog::Accepted));
    EXPECT_TRUE(d().ultimoTexto().startsWith(QStringLiteral("¿Está seguro de que quiere avisar a un teléfono fijo")));
    d().respuestas = {RespuestaMensaje::Si};
    c.BAceptarClick();
    EXPECT_EQ(c.result(), int(QDialog::Accepted));
    // A picker over a table this database lacks tells only the developer log.
    TFormTel o(&origen);
    // The second argument switches the mobile picker from inspectors to workers, a table that this
    // database does not have.
    o.PrepararRol(RolAlerta, true);
    d().limpiar();
    o.BAsignaMovilClick();   // workers: not in this database
    EXPECT_TRUE(d().dialogosEjecutados.isEmpty());
}

TEST_F(FormTel, EdicionOltamarSinOpciones)
{
    // Must be set before PrepararRol, which decides what to hide and enable for the role.
    origen.brenvia = false;
    TFormTel f(&origen);
    f.PrepararRol(RolAlerta, true);
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.BAsignaMovil->text().contains(QStringLiteral("operario")));
    EXPECT_FALSE(f.BAsignaFijoCli->isEnabled());
    EXPECT_TRUE(f.BAsignaEmail->isEnabled());
    // Notices stay on missed calls in this edition.
    EXPECT_TRUE(f.Check_llamada->isChecked());
    TFormTel c(&origen);
    // The contact role is the reverse of the alert role above: the worker's mobile is disabled,
    // while the client's fixed line and the ranges are offered.
    c.PrepararRol(RolContacto, true);
    EXPECT_FALSE(c.BAsignaMovil->isEnabled());
    EXPECT_TRUE(c.BAsignaFijoCli->isEnabled());
    EXPECT_FALSE(c.BRango->isHidden());
}

TEST_F(FormTel, DialogoDeRango)
{
    TFormRangoTel r;
    // Typed characters are filtered one by one: digits, plus and minus stay, while letters and
    // spaces are dropped, leaving "12+-3".
    QTest::keyClicks(r.rango, QStringLiteral("12a+-b3 x"));
    EXPECT_EQ(r.rango->text(), QStringLiteral("12+-3"));
    // setText does not pass through the typing filter, so the spaces get in and have to be trimmed
    // on accept. 300 to 349 makes 50 phones, stored as "600100200300-49".
    r.rango->setText(QStringLiteral(" 600100200300-600100200349 "));
    DialogosGuionados::instancia().respuestas = {RespuestaMensaje::Si};
    r.BAceptarClick();
    EXPECT_EQ(r.result(), int(QDialog::Accepted));
    EXPECT_EQ(r.resultado, QStringLiteral("600100200300-49"));
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El rango abarca abarca 50 teléfonos\r\r¿Está seguro?"));
    TFormRangoTel m;
    m.rango->setText(QStringLiteral("1005-1001"));
    m.BAceptarClick();
    EXPECT_NE(m.result(), int(QDialog::Accepted));
    // The result stays empty on a refusal, so the caller has nothing to copy.
    EXPECT_TRUE(m.resultado.isEmpty());
    EXPECT_EQ(d().ultimoTexto(), QStringLiteral("El rango introducido no es válido"));
    // The phone dialog takes the range dialog's result.
    TFormTel f(&origen);
    f.PrepararRol(RolContacto);
    // One Yes is enough: the range dialog asks the question, and the phone dialog then takes over
    // the already shortened text.
    d().respuestas = {RespuestaMensaje::Si};
    d().guiones << [](QDialog& dlg) {
        auto& rd = static_cast<TFormRangoTel&>(dlg);
        rd.rango->setText(QStringLiteral("1000-1009"));
        rd.BAceptarClick();
        return rd.result();
    };
    f.BRangoClick();
    EXPECT_EQ(f.numero->text(), QStringLiteral("1000-9"));
}

}  // namespace
}  // namespace gestor
