// The readers maintenance window offscreen, against simulated readers on a
// pty and on UDP: the tree and model names of the table, which readers each
// button accepts, the link it chooses by row, the clock, the continuous mode,
// and that every button leaves the link closed.
#include "kormant/readers/form_lectores.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/tests/captura_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

// Checks the functions that turn a reader's type and flags into names and image numbers, without a
// window, a database or a link.
TEST(ModelosLector, NombresYDibujosPorTipo)
{
    const QString cero(16, QLatin1Char('0'));
    const QString rom = QStringLiteral("0C00000012345678");
    // One reader and what is expected of it: ventana is the name in the maintenance window, lista
    // the name in lists and estado the state image. Only the window's name takes the gsm and bt
    // flags into account, so the two names can differ for one reader.
    struct Caso {
        const char* tipo;
        bool gsm, bt;
        QString ds1996;
        const char *ventana, *lista;
        int estado;
    };
    // Order matters among the flags: a V5 with both gsm and bt is "M2M", and "BT" appears only
    // without gsm. An N5N is told apart by ds1996: a real ROM code gives Kor.Nova, while sixteen
    // zeros or an empty text give Kor.Mini. An unknown type has no name and image 7, but an empty
    // type has image 5.
    const Caso casos[] = {
        {"U5", false, false, {}, "Kor.Depot", "Kor.Depot", 7},
        {"V5", true, true, {}, "Kor.Orva M2M", "Kor.Orva", 3},
        {"V5", false, true, {}, "Kor.Orva BT", "Kor.Orva", 3},
        {"V5", false, false, {}, "Kor.Orva", "Kor.Orva", 3},
        {"NP", true, false, {}, "Kor.Fichador M2M", "Kor.Fichador M2M", 0},
        {"NP", false, false, {}, "Kor.Fichador BIO", "Kor.Fichador M2M", 0},
        {"NG", false, false, {}, "Kor.Fichador GSM", "Kor.Fichador GSM", 0},
        {"R5N", false, false, {}, "Kor.Pico", "Kor.Pico", 7},
        {"C5N", false, false, {}, "Kor.D-Max", "Kor.D-Max", 7},
        {"NF", false, false, {}, "Kor.Fichador Nova", "Kor.Fichador Nova", 0},
        {"S5", false, false, {}, "Kor.Mini+", "Kor.Mini+", 7},
        {"N5N", false, false, rom, "Kor.Nova", "Kor.Nova", 2},
        {"N5N", false, false, cero, "Kor.Mini", "Kor.Mini", 1},
        {"N5N", false, false, {}, "Kor.Mini", "Kor.Mini", 1},
        {"ANVI", false, false, {}, "Anviz", "", 7},
        {"LIAH", false, false, {}, "Liahren", "", 7},
        {"XX", false, false, {}, "", "", 7},
        {"", false, false, {}, "", "", 5},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + c.ds1996.toStdString());
        EXPECT_EQ(ModeloLectorVentana(QString::fromUtf8(c.tipo), c.gsm, c.bt, c.ds1996), QString::fromUtf8(c.ventana));
        EXPECT_EQ(ModeloLectorLista(QString::fromUtf8(c.tipo), c.ds1996), QString::fromUtf8(c.lista));
        EXPECT_EQ(ImagenEstadoLector(QString::fromUtf8(c.tipo), c.ds1996), c.estado);
    }
    // The warning image 4 is for a reader whose serial is not the installation's. There is none
    // (-1) when both are equal, when the reader has no serial yet, or when the installation's
    // serial is "*", which matches any reader.
    EXPECT_EQ(ImagenAvisoLector(QStringLiteral("B1"), QStringLiteral("A7B2")), 4);
    EXPECT_EQ(ImagenAvisoLector(QStringLiteral("A7B2"), QStringLiteral("A7B2")), -1);
    EXPECT_EQ(ImagenAvisoLector(QString(), QStringLiteral("A7B2")), -1);
    EXPECT_EQ(ImagenAvisoLector(QStringLiteral("B1"), QStringLiteral("*")), -1);
    FilaLector f;
    f.name = QStringLiteral("Garita");
    // Codes above 1000000 are marked as virtual, so 1000001 is the first one and 1000000, tried
    // last, is still an ordinary reader. An ANVI reader is not marked even with such a code.
    f.code = 1000001;
    f.type = QStringLiteral("V5");
    EXPECT_EQ(TextoNodoLector(f), "Garita (1000001) (virtual)");
    f.type = QStringLiteral("ANVI");
    EXPECT_EQ(TextoNodoLector(f), "Garita (1000001)");
    f.code = 1000000;
    f.type = QStringLiteral("V5");
    EXPECT_EQ(TextoNodoLector(f), "Garita (1000000)");
}

// Four readers in the table and one simulated reader on the interface's port. The forms read the
// table when they are built, so a test that needs other rows has to change them before it creates
// its TFormLectores.
class FormLectores : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        // With this serial three of the rows belong to the installation and "Almacén", with B1,
        // does not.
        instalacion.nserie = QStringLiteral("A7B2");
        auto fila = [this](const char* serie, int codigo, const char* nombre, const char* tipo, const QVariant& ip, const QVariant& puerto,
                           const char* ds1996, const char* gsm) {
            Ejecutar(db(),
                     QStringLiteral("insert into readers (series, code, name, type, ip, port, ds1996, gsm) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                     {QString::fromUtf8(serie), codigo, QString::fromUtf8(nombre), QString::fromUtf8(tipo), ip, puerto,
                      QString::fromUtf8(ds1996), QString::fromUtf8(gsm)});
        };
        // The rows cover the cases the tests tell apart: a reader with gsm, one of another
        // installation, an N5N without a chip code and a code in the virtual range. None has an
        // address or a port, so all of them use the serial link.
        fila("A7B2", 12, "Portería", "V5", QString(), QVariant(), "", "T");
        fila("B1", 7, "Almacén", "NP", QString(), QVariant(), "", "F");
        fila("A7B2", 30, "Cocina", "N5N", QString(), QVariant(), "0000000000000000", "F");
        fila("A7B2", 1000001, "Virtual", "V5", QString(), QVariant(), "", "F");
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        instalacion.PortNum = 7;
        // Connecting opens the link; it is closed here so that a later check that it is closed
        // speaks of what the button did.
        CerrarSerie();
    }
    // The serial is shared with the other tests of the program, so it goes back to "*", under
    // which no reader counts as foreign.
    void TearDown() override
    {
        instalacion.nserie = QStringLiteral("*");
        PruebaCaptura::TearDown();
    }
    // Gives the simulated reader a new header and the given number of 8 byte readings, then
    // empties its log of requests, so that letras shows only what the next button sends.
    void ponerLector(const char* tipo, quint8 version, quint8 flag, quint8 modo = 0, int lecturas = 0)
    {
        CabeceraSerie c;
        c.tipo = QString::fromUtf8(tipo);
        c.version = version;
        c.flag = flag;
        c.modo = modo;
        lector_.ponerMemoria(prueba::ImagenLectorSerie(c, QByteArray(lecturas * 8, 0x11), 8));
        lector_.limpiarRegistro();
    }
    // Looks for the whole caption, code and "(virtual)" included, among the top level nodes, and
    // gives null when there is none. It therefore checks the caption's format as well.
    QTreeWidgetItem* nodo(TFormLectores& f, const QString& texto)
    {
        for (int i = 0; i < f.fcDBTreeView1->topLevelItemCount(); ++i)
            if (f.fcDBTreeView1->topLevelItem(i)->text(0) == texto)
                return f.fcDBTreeView1->topLevelItem(i);
        return nullptr;
    }
    // The first byte of each request is its command letter, so the list shows the order of the
    // commands whatever their arguments are.
    QList<char> letras() const
    {
        QList<char> r;
        for (const QByteArray& p : lector_.peticiones())
            if (!p.isEmpty())
                r << p.at(0);
        return r;
    }
    LectorSimulado lector_;
};

TEST_F(FormLectores, ArbolYModelos)
{
    TFormLectores f;
    ASSERT_EQ(f.fcDBTreeView1->topLevelItemCount(), 4);
    // Sorted by name.
    EXPECT_EQ(f.fcDBTreeView1->topLevelItem(0)->text(0), "Almacén (7)");
    QTreeWidgetItem* almacen = nodo(f, QStringLiteral("Almacén (7)"));
    ASSERT_TRUE(almacen);
    EXPECT_EQ(almacen->data(0, kRolImagenLector).toInt(), 4);   // another installation's serial
    // The foreign serial changes only the warning image; the state image still goes by the type, 0
    // for NP.
    EXPECT_EQ(almacen->data(0, kRolEstadoLector).toInt(), 0);
    QTreeWidgetItem* cocina = nodo(f, QStringLiteral("Cocina (30)"));
    ASSERT_TRUE(cocina);
    EXPECT_EQ(cocina->data(0, kRolEstadoLector).toInt(), 1);
    EXPECT_EQ(cocina->data(0, kRolImagenLector).toInt(), -1);
    EXPECT_TRUE(nodo(f, QStringLiteral("Virtual (1000001) (virtual)")));

    struct Caso {
        int codigo;
        const char* modelo;
    };
    // The names come from the stored row, not from a connected reader: gsm "T" makes reader 12
    // "M2M", while "F" makes reader 7 "BIO".
    for (const Caso& c : {Caso{12, "Kor.Orva M2M"}, Caso{7, "Kor.Fichador BIO"}, Caso{30, "Kor.Mini"}}) {
        ASSERT_TRUE(f.IrALector(c.codigo));
        EXPECT_EQ(f.DBEdit2->text(), QString::fromUtf8(c.modelo));
    }
    // The second order is by code: 7, then 12. Almacén comes first by name too, so the second row
    // is the one that shows the change.
    f.combo_orden->setCurrentIndex(1);
    EXPECT_EQ(f.fcDBTreeView1->topLevelItem(0)->text(0), "Almacén (7)");
    EXPECT_EQ(f.fcDBTreeView1->topLevelItem(1)->text(0), "Portería (12)");
    EXPECT_EQ(f.actual()->code, 30);   // the current reader is kept
}

TEST_F(FormLectores, NuevoEliminarYAceptar)
{
    TFormLectores f;
    // A new row takes the installation's serial from the start, and the button that reads the
    // connected reader is enabled only while a row is being inserted.
    f.BNuevoClick();
    EXPECT_EQ(f.estado(), TFormLectores::Estado::Insercion);
    EXPECT_TRUE(f.BCapturaLector->isEnabled());
    EXPECT_EQ(f.actual()->series, "A7B2");
    // "Eliminar" on a row being inserted cancels it without asking.
    f.BEliminarClick();
    EXPECT_EQ(f.estado(), TFormLectores::Estado::Consulta);
    EXPECT_FALSE(f.BCapturaLector->isEnabled());
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());

    f.BNuevoClick();
    f.e_Lector->setText(QStringLiteral("44"));
    f.Nombre->setText(QStringLiteral("Muelle"));
    f.DBEdit1->setText(QStringLiteral("10.0.0.9"));
    // Accepting saves the row and leaves it as the current one, which the deletion below relies
    // on.
    ASSERT_TRUE(f.BAceptarClick());
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select name from readers where series = 'A7B2' and code = 44")).toString(), "Muelle");
    EXPECT_EQ(f.actual()->code, 44);

    // The answer has to be queued before the click that asks. Comparing the whole list of texts
    // afterwards also proves that saving the row showed no message.
    DialogosGuionados::instancia().respuestas = {RespuestaMensaje::Si};
    f.BEliminarClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"¿Desea borrar Lector?"});
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from readers where code = 44")).toInt(), 0);
}

// Which readers each button accepts: the child window it opens, the
// not-available warning, or silence; the link is closed afterwards in every case.
TEST_F(FormLectores, TiposAceptadosPorBoton)
{
    const QString noDisponible = QStringLiteral("Esta opción no está disponible para el lector conectado.");
    // Ventana: a child window is run and nothing is said. Aviso: the not-available text and no
    // window. Desconecta: neither, but the disconnect command reaches the reader.
    enum Esperado { Ventana, Aviso, Desconecta };
    struct Caso {
        const char* boton;
        const char* tipo;
        quint8 version, flag;
        Esperado esperado;
        const char* ventana;
    };
    // Most rows sit on a limit. For "BTelefonos", a V5 with flag 0x08 is refused at version 59 and
    // accepted at 60, an NP with it at 39 and 40; a V5 with flag 0x04 is accepted already at 50,
    // and one with no flag is refused even at 70. U5 and NG are accepted with no flag at all.
    // "BAdminHuellas" needs 0x40, so an NP with 0x08 of the same version is refused.
    const Caso casos[] = {
        {"BTest", "V5", 70, 0, Ventana, "FormTestGSM"},
        {"BTest", "NP", 40, 0, Ventana, "FormTestGSM"},
        {"BTest", "NG", 40, 0, Aviso, ""},
        {"BTelefonos", "V5", 70, 0x00, Aviso, ""},
        {"BTelefonos", "V5", 50, 0x04, Ventana, "FormTelefonosDatos"},
        {"BTelefonos", "V5", 59, 0x08, Aviso, ""},
        {"BTelefonos", "V5", 60, 0x08, Ventana, "FormTelefonosDatos"},
        {"BTelefonos", "U5", 30, 0x00, Ventana, "FormTelefonosDatos"},
        {"BTelefonos", "NG", 30, 0x00, Ventana, "FormTelefonosDatos"},
        {"BTelefonos", "NP", 39, 0x08, Aviso, ""},
        {"BTelefonos", "NP", 40, 0x08, Ventana, "FormTelefonosDatos"},
        {"BAdminHuellas", "NP", 52, 0x40, Ventana, "FormAdminHuellas"},
        {"BAdminHuellas", "NP", 52, 0x08, Aviso, ""},
        {"BModoCont", "U5", 30, 0, Aviso, ""},
        {"BProgramarFichador", "V5", 70, 0, Aviso, ""},
        {"BDesconectar", "U5", 30, 0, Desconecta, ""},
        {"BDesconectar", "R5N", 30, 0, Aviso, ""},
        {"BPuntosGen", "V5", 70, 0, Aviso, ""},
    };
    // One window serves all the cases, so a button that left the link open or the options disabled
    // would also spoil the cases after it.
    TFormLectores f;
    ASSERT_TRUE(f.IrALector(12));
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.boton) + " " + c.tipo + " v" + std::to_string(c.version));
        ponerLector(c.tipo, c.version, c.flag);
        // Texts and dialogs pile up from click to click; clearing them lets each case compare the
        // whole list.
        DialogosGuionados::instancia().limpiar();
        f.findChild<QPushButton*>(QString::fromUtf8(c.boton))->click();
        const QStringList textos = prueba::TextosMostrados();
        const QStringList ventanas = DialogosGuionados::instancia().dialogosEjecutados;
        switch (c.esperado) {
        case Ventana:
            EXPECT_EQ(ventanas, QStringList{QString::fromUtf8(c.ventana)});
            EXPECT_TRUE(textos.isEmpty()) << textos.join('|').toStdString();
            break;
        case Aviso:
            EXPECT_TRUE(ventanas.isEmpty());
            EXPECT_EQ(textos, QStringList{noDisponible});
            // A refusal may query the reader to learn its type, but must not send it the
            // disconnect command.
            EXPECT_FALSE(letras().contains('D'));
            break;
        case Desconecta:
            // The log is filled on the simulated reader's side, so the test waits for two requests
            // before it compares them. The exact list proves that nothing else is sent between the
            // query and the disconnection.
            ASSERT_TRUE(lector_.esperarPeticiones(2));
            EXPECT_EQ(letras(), (QList<char>{'L', 'D'}));
            break;
        }
        // Checked after each outcome, refusals included: the serial link is closed, no UDP link
        // remains and the options are enabled again.
        EXPECT_FALSE(SerieAbierta());
        EXPECT_EQ(ControlUDP, nullptr);
        EXPECT_TRUE(f.grupo_opciones->isEnabled());
    }
}

// A reader that does not answer the type query: the buttons that act on the
// exchange state end without a warning of their own; the link still closes.
TEST_F(FormLectores, LectorQueNoRespondeNoDaAvisoPropio)
{
    TFormLectores f;
    // The reader stays connected but answers nothing, so the type is never known. That must not be
    // taken for a reader of the wrong type, which is what the not-available text would say.
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    for (QPushButton* b : {f.BModoCont, f.BTest, f.BDesconectar, f.BTelefonos}) {
        SCOPED_TRACE(b->objectName().toStdString());
        DialogosGuionados::instancia().limpiar();
        b->click();
        EXPECT_FALSE(prueba::TextosMostrados().contains(QStringLiteral("Esta opción no está disponible para el lector conectado.")));
        EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
        EXPECT_FALSE(SerieAbierta());
    }
}

TEST_F(FormLectores, SinInterfazNoHablaConElLector)
{
    // Port 0 stands for no interface. The button has to stop at that notice, shown once, and the
    // reader must receive no request.
    instalacion.PortNum = 0;
    TFormLectores f;
    f.BDesconectar->click();
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith(
        QStringLiteral("No hay comunicación con el interfaz, por lo que no podrá realizar capturas.")));
    EXPECT_TRUE(lector_.peticiones().isEmpty());
}

// UDP or serial by row: a row with an address and a port goes over UDP to
// that port; with port 0 the touch interface's serial link is used.
TEST_F(FormLectores, EnlacePorFila)
{
    // A second reader, on UDP, beside the serial one of the fixture. Each has its own log, which
    // is how the test knows which link a row chose.
    LectorSimulado ethernet;
    const quint16 puerto = ethernet.abrirUdp();
    ASSERT_GT(puerto, 0);
    Configuracion().puerto_udp = QStringLiteral("0");
    CabeceraSerie c;
    c.tipo = QStringLiteral("NG");
    ethernet.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    ponerLector("V5", 70, 0);
    // Done before the window is created, because it loads the rows then. Reader 12 gets the real
    // UDP port, and reader 7 gets an address with port 0, which is not enough to choose UDP.
    Ejecutar(db(), QStringLiteral("update readers set ip = '127.0.0.1', port = ? where code = 12"), {int(puerto)});
    Ejecutar(db(), QStringLiteral("update readers set ip = '127.0.0.1', port = 0 where code = 7"));
    TFormLectores f;
    struct Caso {
        int codigo;
        bool udp;
    };
    for (const Caso& caso : {Caso{12, true}, Caso{7, false}, Caso{30, false}}) {
        SCOPED_TRACE(caso.codigo);
        // Both logs are emptied on each round: readers 7 and 30 go over the same serial link, and
        // old requests would satisfy the wait below.
        ethernet.limpiarRegistro();
        lector_.limpiarRegistro();
        ASSERT_TRUE(f.IrALector(caso.codigo));
        f.BDesconectar->click();
        LectorSimulado& usado = caso.udp ? ethernet : lector_;
        LectorSimulado& otro = caso.udp ? lector_ : ethernet;
        ASSERT_TRUE(usado.esperarPeticiones(2));
        // The other reader must have received nothing at all, so the window neither tries both
        // links nor falls back from one to the other.
        EXPECT_TRUE(otro.peticiones().isEmpty());
        EXPECT_EQ(usado.peticiones().last(), QByteArray("D"));
        EXPECT_EQ(ControlUDP, nullptr);
        EXPECT_FALSE(SerieAbierta());
    }
}

TEST_F(FormLectores, RelojLeidoYSincronizado)
{
    ponerLector("V5", 70, 0);
    const quint32 pc = prueba::SegundosReloj(Ahora());
    // Sets the reader two hours behind. The window shows reader time minus computer time, so the
    // text is negative.
    lector_.ponerReloj(pc - 7200);
    lector_.ponerRitmoReloj(1);
    TFormLectores f;
    f.BLeerRelojClick();
    // Time passes between setting the clock and reading it, so only the start of the text is
    // compared: from "-2h 00m 00s" up to 9 seconds more, or up to 10 seconds less as "-1h 59m 5".
    EXPECT_TRUE(f.edif->text().startsWith(QStringLiteral("-2h 00m 0")) || f.edif->text().startsWith(QStringLiteral("-1h 59m 5")))
        << f.edif->text().toStdString();
    EXPECT_EQ(f.efechahora->text().size(), 19);
    EXPECT_FALSE(SerieAbierta());

    // The reader takes the computer's time as the writing began, in whole
    // seconds: behind by less than the click took, plus the second cut off.
    QElapsedTimer clic;
    clic.start();
    f.BSincronizarClick();
    // Both values are made signed before subtracting, since unsigned seconds would wrap to a huge
    // number if the reader were ahead.
    const qint64 retraso = qint64(prueba::SegundosReloj(Ahora())) - qint64(lector_.reloj());
    // The two clocks are read one after the other, and a second that ticks in between can leave
    // the reader one ahead.
    EXPECT_GE(retraso, -1);
    // The margin grows with the slowness of the machine: a click that took 2500 ms allows 2 + 2 =
    // 4 seconds.
    EXPECT_LE(retraso, clic.elapsed() / 1000 + 2);
    EXPECT_TRUE(prueba::TextosMostrados().contains(
        QStringLiteral("El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en hora.")));
    EXPECT_TRUE(f.edif->text().startsWith(QStringLiteral("0h 00m 0")) || f.edif->text().startsWith(QStringLiteral("-0h 00m 0")))
        << f.edif->text().toStdString();
    EXPECT_FALSE(SerieAbierta());

    // A reader that does not answer leaves the fields as they were marked.
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    // Both fields are marked with " ..." before the query, so they must not go on showing the
    // values of the earlier, successful reading.
    f.BLeerRelojClick();
    EXPECT_EQ(f.efechahora->text(), " ...");
    EXPECT_EQ(f.edif->text(), " ...");
}

TEST_F(FormLectores, ModoContinuoEscritoConG)
{
    // Continuous mode is bit 0 of the header byte at offset 2. The window shows that bit, changes
    // it alone and writes the byte back only if it differs.
    TFormLectores f;
    struct Caso {
        const char* tipo;
        quint8 modo;
        bool marcar;
        bool escribe;
        quint8 modoFinal;
    };
    // The other bits have to survive: 0x04 with the mode turned on becomes 0x05, and 0x21 with it
    // turned off becomes 0x20.
    const Caso casos[] = {
        {"V5", 0x04, true, true, 0x05},
        {"NP", 0x21, false, true, 0x20},
        {"NG", 0x01, true, false, 0x01},   // confirmed without a change: nothing written
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        ponerLector(c.tipo, 70, 0, c.modo);
        DialogosGuionados::instancia().limpiar();
        bool estabaMarcado = false;
        QString estado;
        // The script notes what the dialog shows before it touches the box, then sets the wanted
        // state and accepts. It runs during the click below, while the locals it captures by
        // reference still exist.
        DialogosGuionados::instancia().guiones = {[&](QDialog& d) {
            auto& m = static_cast<TFormModoContinuo&>(d);
            estabaMarcado = m.Check_activar->isChecked();
            estado = m.Label_estado->text();
            m.Check_activar->setChecked(c.marcar);
            return int(QDialog::Accepted);
        }};
        f.BModoContClick();
        EXPECT_EQ(estabaMarcado, bool(c.modo & 1));
        EXPECT_EQ(estado, (c.modo & 1) ? "El Modo Continuo está activado" : "El Modo Continuo no está activado");
        EXPECT_EQ(quint8(lector_.memoria().at(2)), c.modoFinal);
        const bool g = letras().contains('G');
        EXPECT_EQ(g, c.escribe);
        if (c.escribe) {
            // The request is "G", the offset as 02 00 and the new byte, so the first case ends in
            // 05. The length 3 is given because the text holds a zero byte, at which a plain C
            // string would stop.
            EXPECT_EQ(lector_.peticiones().last(), QByteArray("G\x02\x00", 3) + char(c.modoFinal));
            EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Modo Continuo actualizado."});
        } else {
            // Accepting without a change sends no "G" and says nothing, so the user is not told of
            // an update that did not happen.
            EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
        }
        EXPECT_FALSE(SerieAbierta());
    }
}

TEST_F(FormLectores, PuntosGenericosSoloConLectorVacio)
{
    TFormLectores f;
    // Three readings are enough for the reader not to be empty; version 71 is not refused as
    // unavailable, so the notice that comes is the one about the readings.
    ponerLector("V5", 71, 0, 0, 3);
    f.BPuntosGenClick();
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith(QStringLiteral("Este parámetro sólo puede ser cambiado cuando el lector está vacío.")));
    EXPECT_FALSE(letras().contains('G'));
    EXPECT_FALSE(SerieAbierta());
}

TEST_F(FormLectores, LeerDatosLectorRellenaLaFilaNueva)
{
    // Every value differs from the fixture's rows, so what the form shows can only have come from
    // the reader. Version 64 must be stored as "6.40", and flag 0x0C sets the bits 0x04 and 0x08,
    // from which both gsm and bt are expected.
    CabeceraSerie c;
    c.tipo = QStringLiteral("V5");
    c.numero = 515;
    c.serie = QStringLiteral("ZZ01");
    c.version = 64;
    c.flag = 0x0C;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    TFormLectores f;
    // Without a row being inserted the button sends no request at all, which protects the current
    // reader's data from being overwritten.
    f.BCapturaLectorClick();   // only while inserting
    EXPECT_TRUE(lector_.peticiones().isEmpty());
    f.BNuevoClick();
    f.BCapturaLectorClick();
    const FilaLector* a = f.actual();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 515);
    EXPECT_EQ(a->series, "ZZ01");
    // The header holds no name, so one is made from the number.
    EXPECT_EQ(a->name, "Lector 515");
    EXPECT_EQ(a->version, "6.40");
    EXPECT_TRUE(a->gsm);
    EXPECT_TRUE(a->bt);
    EXPECT_EQ(f.DBEdit2->text(), "Kor.Orva M2M");
    // The values only fill the form: the row stays in insertion, to be accepted or cancelled by
    // the user.
    EXPECT_EQ(f.estado(), TFormLectores::Estado::Insercion);
    EXPECT_FALSE(SerieAbierta());
}

// A touch-memory reader on the interface: the clock buttons work through
// its memory chip; the buttons that act on the exchange state are not for
// it (the previous exchange having ended well), the others end silently.
class FormLectoresTM : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        // The interface here is a simulated 1-Wire adapter, in place of the reader that answers
        // commands in the other fixture.
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 3));
        ds1994_ = prueba::Dispositivo1W::DS1994(0x1994);
        {
            // The device is shared with the simulated adapter, so its state is touched only under
            // the adapter's lock; segundos takes the same lock to read the clock.
            std::lock_guard<std::mutex> l(adaptador_.cerrojo());
            // One hour behind, and running. The form must then show "-1h 00m 0", or "-0h 59m 5" if
            // a second is cut off the difference.
            ds1994_->segundos = prueba::SegundosReloj(Ahora()) - 3600;
            ds1994_->ponerRelojEnMarcha(true);
        }
        adaptador_.conectar(ds1994_);
    }
    quint32 segundos()
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        return ds1994_->reloj();
    }
    prueba::Adaptador1WSimulado adaptador_;
    std::shared_ptr<prueba::Dispositivo1W> ds1994_;
};

TEST_F(FormLectoresTM, RelojDelChipYBotonesQueNoSonParaEl)
{
    TFormLectores f;
    f.BLeerRelojClick();
    EXPECT_TRUE(f.edif->text().startsWith(QStringLiteral("-1h 00m 0")) || f.edif->text().startsWith(QStringLiteral("-0h 59m 5")))
        << f.edif->text().toStdString();
    // The chip takes the computer's time as the writing began, in whole
    // seconds: behind by less than the click took, plus the second cut off.
    QElapsedTimer clic;
    clic.start();
    f.BSincronizarClick();
    // Signed for the same reason as with the serial reader: the chip may be one second ahead when
    // the clocks are read.
    const qint64 retraso = qint64(prueba::SegundosReloj(Ahora())) - qint64(segundos());
    EXPECT_GE(retraso, -1);
    EXPECT_LE(retraso, clic.elapsed() / 1000 + 2);
    // Read back at once: no difference beyond that second either way.
    EXPECT_TRUE(f.edif->text().startsWith(QStringLiteral("0h 00m 0")) || f.edif->text().startsWith(QStringLiteral("-0h 00m 0")))
        << f.edif->text().toStdString();

    struct Caso {
        QPushButton* boton;
        bool aviso;
    };
    // The four buttons marked true answer with the notice and the other three say nothing; the
    // bool keeps both groups in one loop, as the closed link and the absence of dialogs are
    // required of them all.
    for (const Caso& c : {Caso{f.BTest, true}, Caso{f.BModoCont, true}, Caso{f.BProgramarFichador, true}, Caso{f.BDesconectar, true},
                          Caso{f.BTelefonos, false}, Caso{f.BAdminHuellas, false}, Caso{f.BPuntosGen, false}}) {
        SCOPED_TRACE(c.boton->objectName().toStdString());
        DialogosGuionados::instancia().limpiar();
        // The state of the last exchange is global and a click can change it. It is set to 0 each
        // time so that every button starts as after a good exchange and the order of the cases
        // does not matter.
        serie_out.estado = 0;
        c.boton->click();
        // The whole list is compared, so the notice must come exactly once and with no other
        // message beside it.
        EXPECT_EQ(prueba::TextosMostrados(),
                  c.aviso ? QStringList{"Esta opción no está disponible para el lector conectado."} : QStringList{});
        EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
        EXPECT_FALSE(SerieAbierta());
    }
}
