// The client card's tabs and links on a real database: the location boxes
// filling each other, the control options that exclude each other and are
// stored with "Confirmar", the contacts, the client calendar's warnings, and
// every link (map, web, e-mail, documents) captured by the recording
// desktop opener instead of being opened.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/pestanas_cliente.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Links leave the card through a single process-wide recorder, so this fixture empties it around
// each test and reads back what was sent. The tests drive the real window: they choose in boxes or
// click, then compare the widgets, the stored row, the messages shown and the recorded addresses.
class PestanasCliente : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        perfil_acceso = 0;
        // The recorder outlives the tests, so a link left by an earlier one would be counted in
        // the sizes checked here.
        AbridorGrabador::instancia().limpiar();
    }
    // Undoes SetUp in reverse: the recorder first, the base fixture last.
    void TearDown() override
    {
        AbridorGrabador::instancia().limpiar();
        PruebaMaestros::TearDown();
    }
    // Returns a copy of the list. Call it again after each click; a list kept from before does not
    // grow.
    static QStringList Abiertos() { return AbridorGrabador::instancia().abiertos; }
    // Imitates a choice made by the user. Qt emits activated only for user interaction, so setting
    // the index from code would change the text without running what hangs on that signal; it is
    // emitted by hand. The index must be set first, because the receiver may read the box.
    static void Elegir(QComboBox* c, int indice)
    {
        c->setCurrentIndex(indice);
        emit c->activated(indice);
    }
};

// The search text of a map address as the map service receives it.
QString BusquedaMapa(const QString& direccion)
{
    const QUrl url(direccion);
    // FullyDecoded turns percent escapes back into characters but leaves "+" as it is, because
    // QUrlQuery does not read a plus as a space. The pluses between street, postcode and town
    // therefore remain visible in the result.
    return QUrlQuery(url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

// The three boxes form a chain in which the lower one decides the upper ones: a municipality sets
// its province and region, and a province sets its region.
TEST_F(PestanasCliente, ElMunicipioRellenaProvinciaYComunidadYVaciarloLasVacia)
{
    // Two separate branches are needed, so that a change from one to the other is visible. Rows go
    // in from the top down, each naming its parent by code; the table called countries holds the
    // regions and states the provinces.
    sql(QStringLiteral("insert into nations (code, name) values ('ZZ', 'Nación de prueba')"));
    sql(QStringLiteral("insert into countries (code, nation, name) values (990, 'ZZ', 'Comunidad Prueba')"));
    sql(QStringLiteral("insert into countries (code, nation, name) values (991, 'ZZ', 'Otra Comunidad')"));
    sql(QStringLiteral("insert into states (code, country, name) values (9901, 990, 'Provincia Prueba')"));
    sql(QStringLiteral("insert into states (code, country, name) values (9902, 991, 'Otra Provincia')"));
    sql(QStringLiteral("insert into cities (code, state, name) values (990001, 9901, 'Villaprueba')"));
    cliente(1, QStringLiteral("Banco"));
    TFormClientes f(db());
    f.AbrirClientes();
    // The lists are filled after the window opens, while events are processed. Searching a box
    // before that would give index -1 and choose nothing.
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !f.ListasPendientes(); }));
    // A province and region chosen by hand first.
    Elegir(f.c_state, f.c_state->findText(QStringLiteral("Otra Provincia")));
    EXPECT_EQ(f.c_country->currentText(), QStringLiteral("Otra Comunidad")) << "a province brings its region";
    // Searched by the code kept with the item, not by its name. The municipality belongs to the
    // first branch, so it has to replace both values set by hand above.
    Elegir(f.c_citycode, f.c_citycode->findData(990001));
    EXPECT_EQ(f.c_state->currentText(), QStringLiteral("Provincia Prueba"));
    EXPECT_EQ(f.c_country->currentText(), QStringLiteral("Comunidad Prueba"));
    // Fatal on failure, since the query below would otherwise read the row as it was before the
    // edit.
    ASSERT_TRUE(f.Grabar());
    // The row keeps the municipality's code together with the three names as plain text, so both
    // forms have to be written.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select citycode, city, state, country from clients where code = 1"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 990001);
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("Villaprueba"));
    EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("Provincia Prueba"));
    EXPECT_EQ(TextoBD(q.value(3)), QStringLiteral("Comunidad Prueba"));
    // Emptying the municipality empties the three.
    Elegir(f.c_citycode, 0);
    // Index 0 of the municipality box is its blank entry; choosing it clears the province and the
    // region as well.
    EXPECT_TRUE(f.c_state->currentText().isEmpty());
    EXPECT_TRUE(f.c_country->currentText().isEmpty());
}

// Follows one edit from the ticks and the remarks to the stored row, and then a second edit that
// is cancelled.
TEST_F(PestanasCliente, OpcionesDeControlYObservacionesSeGuardanConConfirmar)
{
    cliente(1, QStringLiteral("Banco"));
    TFormClientes f(db());
    f.AbrirClientes();
    TPestanasCliente& p = *f.pestanasCliente;
    // click() toggles the box and runs its handler as the mouse would, whereas setting the tick
    // directly would not go through the click handler.
    p.c_nopres->click();
    EXPECT_TRUE(p.c_nopres->isChecked());
    // The second option is refused while the first is ticked; it does not replace it. The user has
    // to untick the first one, as the next two clicks do.
    p.c_journeypres->click();
    EXPECT_FALSE(p.c_journeypres->isChecked()) << "the other option is ticked";
    p.c_nopres->click();
    p.c_journeypres->click();
    EXPECT_TRUE(p.c_journeypres->isChecked());
    // The same refusal in the other direction, now with the second option ticked.
    p.c_nopres->click();
    EXPECT_FALSE(p.c_nopres->isChecked());
    // The remarks editor replaces the memo's text.
    dialogos().guiones << [](QDialog& d) {
        // The editor is found by its object name, so renaming that widget makes this pointer null.
        auto* m = d.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Observaciones de Banco"));
        m->setPlainText(QStringLiteral("Llaves en conserjería"));
        return int(QDialog::Accepted);
    };
    // The script has to be queued before this call, because the dialog is run and answered inside
    // it.
    p.Memo1DobleClick();
    EXPECT_EQ(p.DBMemo1->toPlainText(), QStringLiteral("Llaves en conserjería"));
    // Accepting the remarks counts as a change of the record, so the form is in edit state and the
    // text waits for the save below.
    EXPECT_EQ(f.Estado(), TFormClientes::EstadoRegistro::Edicion);
    ASSERT_TRUE(f.Grabar());
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select nopres, journeypres, comments from clients where code = 1"));
    ASSERT_TRUE(Siguiente(q));
    // Ticks are stored as the letters T and F.
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("F"));
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("T"));
    EXPECT_EQ(TextoBD(q.value(2)), QStringLiteral("Llaves en conserjería"));
    // Cancelling an edit shows the stored values again.
    p.c_journeypres->click();
    // The tick has gone on screen only; the stored value is still T, and cancelling brings it
    // back.
    EXPECT_FALSE(p.c_journeypres->isChecked());
    f.CancelarEdicion();
    EXPECT_TRUE(p.c_journeypres->isChecked());
}

// Contacts have their own save button and their own table, apart from the client's record.
TEST_F(PestanasCliente, ContactosDelCliente)
{
    cliente(1, QStringLiteral("Banco"));
    TFormClientes f(db());
    f.AbrirClientes();
    TPestanasCliente& p = *f.pestanasCliente;
    p.BContNuevo->click();
    // Fatal, because the cells of row 0 are used next and would be null without the row.
    ASSERT_EQ(p.grid_contactos->rowCount(), 1);
    p.grid_contactos->item(0, 0)->setText(QStringLiteral("Ana"));
    // Column 0 holds the name and column 4 the e-mail. The "&" is there on purpose for the
    // encoding check below.
    p.grid_contactos->item(0, 4)->setText(QStringLiteral("ana&jefa@banco.es"));
    p.BContGrabar->click();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from clientcontacts where client = 1 and name = 'Ana'")), 1);
    // The address travels encoded: its "&" cannot add fields to the message.
    p.grid_contactos->setCurrentCell(0, 0);
    p.BEnviarEmailContacto->click();
    ASSERT_EQ(Abiertos().size(), 1);
    // The "&" travels as %26 while the "@" stays readable. Left bare, the "&" could be read as the
    // start of another field of the mail link.
    EXPECT_TRUE(Abiertos().first().startsWith(QStringLiteral("mailto:ana%26jefa@banco.es"))) << Abiertos().first().toStdString();
    // With no desktop opener the answer comes at once, after one attempt.
    AbridorGrabador::instancia().limpiar();
    // Makes the recorder refuse, as on a machine without the opening command. The address is still
    // recorded, so the number of attempts can be counted.
    AbridorGrabador::instancia().aceptar = false;
    dialogos().mensajes.clear();
    p.BEnviarEmailContacto->click();
    // Exactly one entry: a refusal is reported and not tried again.
    EXPECT_EQ(Abiertos().size(), 1);
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("No se ha podido abrir el programa de correo para escribir a "
                                                                   "ana&jefa@banco.es.\r\rFalta en este equipo la orden xdg-open")))
        << dialogos().ultimoTexto().toStdString();
    AbridorGrabador::instancia().limpiar();

    // A client being created cannot have contacts yet.
    f.BNuevoClick();
    // Drops earlier messages so that the last text can only come from the button pressed next.
    dialogos().mensajes.clear();
    p.BContNuevo->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\"."));
    // The refusal comes before a row is added; a contact needs the code of a stored client.
    EXPECT_EQ(p.grid_contactos->rowCount(), 0);
}

// Both conditions only warn: the calendar opens for a client that is disabled and has no
// municipality.
TEST_F(PestanasCliente, ElCalendarioDeUnClienteSinMunicipioAvisaYSeAbre)
{
    cliente(1, QStringLiteral("Banco"));
    sql(QStringLiteral("update clients set disabled = 'T' where code = 1"));
    TFormClientes f(db());
    f.AbrirClientes();
    // Loads the record again through the normal path, and stops the test if client 1 cannot be
    // reached.
    ASSERT_TRUE(f.MoverACliente(1));
    dialogos().mensajes.clear();
    f.pestanasCliente->BFestivos->click();
    // The whole list is compared, so the order counts as well: first the disabled client, then the
    // municipality, and nothing else.
    EXPECT_EQ(textos(), (QStringList{QStringLiteral("El cliente ha sido dado de baja"),
                                     QStringLiteral("No ha expecificado un municipio conocido.\r\nEl calendario del cliente no se "
                                                    "completará con los calendarios generales.")}));
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormCalendario")});
}

// The address is built from street, postcode and town joined by "+", and then encoded. The first
// part calls the function directly, the second goes through the card's button.
TEST_F(PestanasCliente, LaDireccionDelMapaSeLimpiaYViajaCodificada)
{
    const struct {
        // Street, postcode and town as typed, then the search text expected. "C/Mayor.5" loses its
        // street prefix and its dot becomes a space, " 41001 " is trimmed, and the result is
        // "Mayor 5+41001+Sevilla". An empty postcode leaves its place empty, so two pluses meet.
        QString direccion, cp, poblacion, busqueda;
    } casos[] = {
        {QStringLiteral("Avda. de la Paz, nº 3"), QStringLiteral("28001"), QStringLiteral("Madrid"),
         QStringLiteral("la Paz, , 3+28001+Madrid")},
        {QStringLiteral("C/Mayor.5"), QStringLiteral(" 41001 "), QStringLiteral("Sevilla"), QStringLiteral("Mayor 5+41001+Sevilla")},
        {QStringLiteral("Calle Sol & Luna #2"), QString(), QStringLiteral("Vigo"), QStringLiteral("Calle Sol & Luna #2++Vigo")},
    };
    for (const auto& c : casos) {
        const QString url = DireccionMapaCliente(c.direccion, c.cp, c.poblacion);
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();
        EXPECT_EQ(QUrl(url).path(), QStringLiteral("/maps"));
        EXPECT_EQ(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("hl")), QStringLiteral("es"));
        // The replacements accept "&" and "#" either decoded or still escaped, so the comparison
        // does not depend on how far the query was decoded.
        EXPECT_EQ(BusquedaMapa(url).replace(QStringLiteral("%26"), QStringLiteral("&")).replace(QStringLiteral("%23"), QStringLiteral("#")),
                  c.busqueda)
            << c.direccion.toStdString();
    }
    // From the card: captured, not opened.
    cliente(1, QStringLiteral("Banco"));
    sql(QStringLiteral("update clients set address = 'Avda. de la Paz, nº 3', zip = '28001' where code = 1"));
    TFormClientes f(db());
    f.AbrirClientes();
    f.pestanasCliente->BMapa->click();
    // Fatal, because the next line takes the first entry of the list.
    ASSERT_EQ(Abiertos().size(), 1);
    // The client has no town, so the text ends in the "+" that would precede it.
    EXPECT_EQ(BusquedaMapa(Abiertos().first()), QStringLiteral("la Paz, , 3+28001+"));
}

// The card's own e-mail and web buttons: the address travels encoded, the
// web address only as https; empty fields open nothing.
TEST_F(PestanasCliente, ElCorreoYLaWebDeLaFicha)
{
    cliente(1, QStringLiteral("Banco"));
    cliente(2, QStringLiteral("Museo"));
    // The address carries "?cc=" to see whether text in the field could become a field of the
    // message.
    sql(QStringLiteral("update clients set email = 'caja?cc=otro@banco.es', www = 'www.banco.es/oficinas' where code = 1"));
    TFormClientes f(db());
    f.AbrirClientes();
    ASSERT_TRUE(f.MoverACliente(1));
    f.pestanasCliente->BEnviarEmail->click();
    f.pestanasCliente->BAbrirWeb->click();
    ASSERT_EQ(Abiertos().size(), 2);
    // "?" and "=" inside the address become %3F and %3D. The plain "?" after the domain is the one
    // that opens the link's own fields.
    EXPECT_TRUE(Abiertos().at(0).startsWith(QStringLiteral("mailto:caja%3Fcc%3Dotro@banco.es?"))) << Abiertos().at(0).toStdString();
    // The stored address has no scheme, and https is put in front.
    EXPECT_EQ(Abiertos().at(1), QStringLiteral("https://www.banco.es/oficinas"));
    AbridorGrabador::instancia().limpiar();
    ASSERT_TRUE(f.MoverACliente(2));
    // Client 2 has neither address. The list was emptied above, so a single recorded link would
    // show here.
    f.pestanasCliente->BEnviarEmail->click();
    f.pestanasCliente->BAbrirWeb->click();
    EXPECT_TRUE(Abiertos().isEmpty());
}

// One function decides for web addresses, mail and files. Its result, the link sent and the
// message shown are checked together for each destination, so that a refusal is both silent to the
// desktop and visible to the user.
TEST_F(PestanasCliente, SoloSeAbrenEnlacesSegurosYDocumentosExistentes)
{
    // The space in the name checks that a file path is encoded when it becomes a link.
    const QString doc = tmp_.path() + QStringLiteral("/contrato firmado.pdf");
    const QString programa = tmp_.path() + QStringLiteral("/instalar.sh");
    // Both files really exist, so the refusal of the script cannot be due to a file that is not
    // there.
    for (const QString& r : {doc, programa}) {
        QFile fichero(r);
        ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
        fichero.write("x");
    }
    // Adds the execute bit to the permissions already present, so the script is runnable as well
    // as having its extension.
    QFile::setPermissions(programa, QFile::permissions(programa) | QFileDevice::ExeOwner);
    const QString rechazo = QStringLiteral("Solo se abren direcciones web seguras (https), direcciones de correo y documentos.");
    const struct {
        QString destino;
        // Whether files are accepted at all. The same existing document is opened with true and
        // refused with false.
        bool documentos;
        QString abierto;   // what reaches the desktop; empty: nothing
        QString aviso;     // part of the message shown
    } casos[] = {
        {QStringLiteral("https://www.banco.es/a b"), false, QStringLiteral("https://www.banco.es/a%20b"), {}},
        {QStringLiteral("www.banco.es"), false, QStringLiteral("https://www.banco.es"), {}},
        {QStringLiteral("banco.es"), false, QStringLiteral("https://banco.es"), {}},
        {QStringLiteral("http://www.banco.es"), false, {}, rechazo},
        {QStringLiteral("javascript:alert(1)"), false, {}, rechazo},
        {QStringLiteral("file:///etc/passwd"), true, {}, rechazo},
        {QStringLiteral("mailto:ana@banco.es"), true, QStringLiteral("mailto:ana@banco.es"), {}},
        {doc, true, QUrl::fromLocalFile(doc).toString(QUrl::FullyEncoded), {}},
        {programa, true, {}, rechazo},
        {tmp_.path() + QStringLiteral("/no_existe.pdf"), true, {}, QStringLiteral("No se encuentra el documento:")},
        {doc, false, {}, rechazo},
    };
    for (const auto& c : casos) {
        AbridorGrabador::instancia().limpiar();
        dialogos().mensajes.clear();
        // Called after both lists are emptied, so what is found afterwards belongs to this
        // destination alone.
        const bool abierto = AbrirEnlaceFicha(c.destino, c.documentos);
        // True is expected exactly where the row names a link.
        EXPECT_EQ(abierto, !c.abierto.isEmpty()) << c.destino.toStdString();
        // Comparing the full list also catches a link sent twice.
        EXPECT_EQ(Abiertos(), c.abierto.isEmpty() ? QStringList{} : QStringList{c.abierto}) << c.destino.toStdString();
        if (!c.aviso.isEmpty())
            EXPECT_TRUE(dialogos().ultimoTexto().contains(c.aviso)) << c.destino.toStdString();
        else
            EXPECT_TRUE(dialogos().mensajes.isEmpty()) << c.destino.toStdString();
    }
    // Nothing takes it (no browser, or no desktop opener): the user is told
    // what did not open and what to install.
    AbridorGrabador::instancia().resultado = ResultadoApertura::SinPrograma;
    dialogos().mensajes.clear();
    // True here means that the opener was started. That no program takes the link is known only
    // later, so the message has to be waited for with events running.
    EXPECT_TRUE(AbrirEnlaceFicha(QStringLiteral("https://www.banco.es"), false));
    ASSERT_TRUE(prueba::EsperarConEventos([] { return !dialogos().mensajes.isEmpty(); }));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se ha podido abrir \"https://www.banco.es\".\r\rNo hay en este equipo ningún "
                                                       "navegador que la abra.\rInstale un navegador web y vuelva a intentarlo."));
    dialogos().mensajes.clear();
    AbridorGrabador::instancia().aceptar = false;
    // With no opener the failure is known at once: the result is false and the message is already
    // there, without waiting.
    EXPECT_FALSE(AbrirEnlaceFicha(QStringLiteral("mailto:ana@banco.es"), false));
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith("No se ha podido abrir \"mailto:ana@banco.es\".\r\rFalta en este equipo la orden xdg-open"));
}

// The list is read again each time it drops down, not only when the window opens.
TEST_F(PestanasCliente, LosCodigosAlternativosSeLeenAlDesplegar)
{
    cliente(1, QStringLiteral("Banco"));
    sql(QStringLiteral("update clients set altcode = 'A1' where code = 1"));
    TFormClientes f(db());
    f.AbrirClientes();
    // Codes given meanwhile by another user appear when the list drops down.
    cliente(2, QStringLiteral("Museo"));
    cliente(3, QStringLiteral("Hotel"));
    // One code with spaces around it and, on the next line, one made only of spaces. The first
    // must appear trimmed and the second not at all.
    sql(QStringLiteral("update clients set altcode = ' Z9 ' where code = 2"));
    sql(QStringLiteral("update clients set altcode = '  ' where code = 3"));
    // Opening the list triggers the reading; it is closed again at once so that no popup stays
    // open during the checks.
    f.c_altcode->showPopup();
    f.c_altcode->hidePopup();
    QStringList lista;
    for (int i = 0; i < f.c_altcode->count(); ++i)
        lista << f.c_altcode->itemText(i);
    EXPECT_EQ(lista, (QStringList{QStringLiteral("A1"), QStringLiteral("Z9")}));
    // Refilling a box normally loses its selection, so the reading has to restore the current code
    // afterwards.
    EXPECT_EQ(f.c_altcode->currentText(), QStringLiteral("A1")) << "the chosen code stays selected";
    // The button beside the code opens its help window.
    auto* info = f.findChild<QToolButton*>(QStringLiteral("BInfoCodigo"));
    // Stops the test before the pointer is used if no button has that object name.
    ASSERT_NE(info, nullptr);
    dialogos().limpiar();
    info->click();
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormInfoCodigo")});
}
}  // namespace
