// Identification of points and readers on a simulated touch interface and
// reader, the assignment histories printed to PDF and read back, and the
// filter of the assignment listings.
#include "kormant/readers/filtro_asignaciones.h"
#include "kormant/readers/form_nuevo_punto.h"
#include "kormant/readers/identificacion.h"
#include "kormant/readers/informes_asignaciones.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/codec_lectores.h"
#include "tests/support/base_datos_prueba.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>

using prueba::CabeceraSerie;
using prueba::Dispositivo1W;
using prueba::LectorSimulado;

namespace {
// Generates the report, exports it and has pdftotext write the text to standard output; -layout
// keeps the columns of a row on one line, which the line checks depend on. An empty string means
// that the report, the export or the tool failed, or that the tool took over 30 seconds.
QString oidt_TextoPdf(TMotorInforme& motor, const QString& carpeta)
{
    const QString pdf = carpeta + QStringLiteral("/asignaciones.pdf");
    if (!motor.generar() || !motor.exportarPDF(pdf))
        return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of the report's body that name an owner, blanks collapsed.
QStringList oidt_Lineas(const QString& texto)
{
    // The labels are matched with their colon and space, so titles and column headings are left
    // out. Lines are collapsed first, which makes the result independent of the column widths in
    // the PDF.
    QStringList r;
    for (QString l : texto.split(QLatin1Char('\n'))) {
        l = l.simplified();
        if (l.contains(QStringLiteral("Cliente: ")) || l.contains(QStringLiteral("Operario: ")) || l.contains(QStringLiteral("Servicio: ")))
            r << l;
    }
    return r;
}

// A point written by the system: 'G', its serial, its number (24 bits) and check, scrambled.
QByteArray oidt_PuntoSistema(const std::array<quint8, 8>& rom, const char* serie, quint32 numero)
{
    // For number 564 = 0x234 the bytes are 0x34, 0x02 and 0x00, and the check is 255 - 54 = 201.
    // Three characters are taken from serie, so it must hold at least that many; with the leading
    // G, "X12" is later shown as GX12.
    QByteArray w("G");
    w.append(serie, 3);
    const quint8 a = numero & 0xFF, b = (numero >> 8) & 0xFF, c = (numero >> 16) & 0xFF;
    w.append(char(a)).append(char(b)).append(char(c)).append(char(255 - (a + b + c)));
    // The scrambling works in place on the eight bytes and depends on the device's ROM, so the
    // result has to be written to the same device whose ROM was passed in.
    AplicarClaveMemoria(reinterpret_cast<quint8*>(w.data()), 8, rom.data());
    return w;
}
}  // namespace

// The tests plug simulated devices into adaptador_, call the click handlers of the forms directly,
// and then read the labels and the messages recorded by DialogosGuionados.
class ObtenerID : public prueba::ConBaseDatos {
protected:
    // The database must be up before the rows are inserted. Worker 5 is the one disabled owner
    // here, which the history report later shows in a different colour and with "Si".
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        prueba::EstadoLimpio();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 4));
        sql("insert into clients (code, name, disabled) values (1, 'Banco Norte', 'F')");
        sql("insert into clients (code, name, disabled) values (2, 'Hotel Sur', 'F')");
        sql("insert into workers (code, name, disabled) values (5, 'Ana Gil', 'T')");
        sql("insert into services (code, name) values (9, 'RONDA NOCHE')");
        // The forms that read headless get a short countdown too.
        preparar_obtener_id = [](TFormObtenerID& o) { rapido(o); };
    }
    // The hook is global and would outlive the test, so it is cleared first; the touch session
    // ends before the state is reset and the database is released.
    void TearDown() override
    {
        preparar_obtener_id = nullptr;
        TerminarSesionTM();
        prueba::EstadoLimpio();
        ConBaseDatos::TearDown();
    }
    // ASSERT_TRUE leaves just this helper: a failed statement marks the test as failed, but the
    // test goes on with its next line.
    void sql(const char* s)
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QString::fromUtf8(s))) << s;
    }
    // Two countdown steps of 60 ms make a read without a device end in about 120 ms. The date is
    // fixed at 2024-07-01 so that the assignment in force does not change with the day the test is
    // run.
    static void rapido(TFormObtenerID& f)
    {
        f.segundosInterfaz = 2;
        f.msPorSegundo = 60;
        f.hoy = [] { return QDate(2024, 7, 1); };
    }
    prueba::Adaptador1WSimulado adaptador_;
};

TEST_F(ObtenerID, PuntosLeidosEnElInterfaz)
{
    // Both rows are for point 564. With today at 2024-07-01 the January one is in force and the
    // September one has not begun.
    sql("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '2024-01-01', 0, 564)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (2, 0, '2024-09-01', 0, 564)");
    auto ds1992 = Dispositivo1W::DS1992(0x992);
    adaptador_.escribirMemoria(*ds1992, 0, oidt_PuntoSistema(ds1992->rom, "X12", 564));
    adaptador_.conectar(ds1992);

    TFormObtenerID f;
    rapido(f);
    f.BLeerClick(true);
    EXPECT_EQ(f.Label_id->text(), "564");
    EXPECT_EQ(f.Label_nserie->text(), "GX12");
    // The assignment as of today, not the later one.
    EXPECT_EQ(f.Label_asignacion->text(), "Cliente: Banco Norte");
    EXPECT_TRUE(f.BAsignaciones->isEnabled());
    EXPECT_TRUE(f.BLeer->isEnabled());
    EXPECT_TRUE(f.Label_info_gen->isHidden());
    // Its history: the report of that one point, previewed.
    int filasVistas = -1;
    // The script takes the place of the user in the preview that BAsignacionesClick opens. The
    // variable stays at -1 if no dialog runs, becomes -2 for one without an object name and 1
    // otherwise; returning Rejected closes the preview.
    DialogosGuionados::instancia().guiones << [&](QDialog& d) {
        filasVistas = d.objectName().isEmpty() ? -2 : 1;
        return int(QDialog::Rejected);
    };
    f.BAsignacionesClick();
    EXPECT_EQ(filasVistas, 1);
    EXPECT_TRUE(f.BAsignaciones->isEnabled());
    adaptador_.desconectar(ds1992);

    // A generic point: its number and factory code with the button, plain headless.
    auto ds1990 = Dispositivo1W::DS1990A(0x0000123456789Aull);
    // The number is the low 32 bits of the factory serial: 0x123456789A gives 0x3456789A, which is
    // 878082202. The code shown is that same value padded to twelve hexadecimal digits.
    adaptador_.conectar(ds1990);
    f.BLeerClick(true);
    EXPECT_EQ(f.Label_id->text(), QStringLiteral("878082202   (ID: 00003456789A)"));
    EXPECT_EQ(f.Label_nserie->text(), "(genérico)");
    EXPECT_FALSE(f.Label_info_gen->isHidden());
    EXPECT_EQ(f.Label_asignacion->text(), "No asignado");
    // With false the same device gives the bare number and no information label, the form a caller
    // needs when it copies the number elsewhere.
    f.BLeerClick(false);
    EXPECT_EQ(f.Label_id->text(), "878082202");
    EXPECT_TRUE(f.Label_info_gen->isHidden());
    EXPECT_EQ(f.NumeroLeido(), 0x3456789A);
    // Earlier messages and dialogs are dropped so that the checks below see just this click. A
    // point without assignments gives a message and no preview is opened.
    DialogosGuionados::instancia().limpiar();
    f.BAsignacionesClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"No se encuentra el punto."});
    EXPECT_TRUE(DialogosGuionados::instancia().dialogosEjecutados.isEmpty());
    adaptador_.desconectar(ds1990);

    // A special point: only its information, no number.
    auto especial = Dispositivo1W::DS1992(0x993);
    // Plain text in the memory, with no G record, makes this a special point. The word is shown in
    // capitals, the number left by the previous read is cleared and the history button is
    // disabled.
    adaptador_.escribirMemoria(*especial, 0, QByteArray("modo"));
    adaptador_.conectar(especial);
    DialogosGuionados::instancia().limpiar();
    f.BLeerClick(true);
    EXPECT_TRUE(f.Label_id->text().isEmpty());
    EXPECT_FALSE(f.BAsignaciones->isEnabled());
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("PUNTO ESPECIAL: MODO\rLos puntos especiales no contienen"));
}

TEST_F(ObtenerID, SinPuntoLaCuentaAtrasTermina)
{
    TFormObtenerID f;
    rapido(f);
    QElapsedTimer t;
    t.start();
    f.BLeerClick(true);
    // Two steps of 60 ms, less 10 ms of tolerance for the timers. It shows that the form waited
    // for the whole countdown; running out of time gives no message and leaves no interface window
    // behind.
    EXPECT_GE(t.elapsed(), 2 * 60 - 10);
    EXPECT_TRUE(f.Label_id->text().isEmpty());
    EXPECT_TRUE(f.Label_asignacion->text().isEmpty());
    EXPECT_FALSE(f.BAsignaciones->isEnabled());
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    EXPECT_EQ(f.findChild<TFormInterface*>(), nullptr);

    // Without an interface: the warning, nothing read.
    instalacion.PortNum = 0;
    f.BLeerClick(true);
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("No hay comunicación con el interfaz"));
}

TEST_F(ObtenerID, LectorDeMemoriaTactil)
{
    // An assignment to a reader has its number in reader and 0 in button. The owner is the
    // disabled worker, who is still named in the form.
    sql("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2023-05-01', 1234, 0)");
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "N5", 0, 1234, 3, 17, 40, 0, "N0V4"));
    adaptador_.conectar(ds1994);
    TFormObtenerID f;
    rapido(f);
    // The argument 1 switches the form from points to readers; without it the device would be
    // treated as a point.
    f.ponerPuntoOlector(1);
    f.BLeerClick(true);
    EXPECT_EQ(f.Label_id->text(), "1234");
    EXPECT_EQ(f.Label_nserie->text(), "N0V4");
    EXPECT_EQ(f.Label_asignacion->text(), "Operario: Ana Gil");
    EXPECT_TRUE(f.BAsignaciones->isEnabled());
}

// A serial reader on the interface's cable, with number 0: unformatted.
TEST_F(ObtenerID, LectorSerieSinNumero)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    CabeceraSerie c;
    c.tipo = "V5";
    c.numero = 0;
    c.serie = "ZZ01";
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    // The simulated interface is replaced by a serial port number, so that the reader is looked
    // for on the cable.
    instalacion.PortNum = 7;
    TFormObtenerID f;
    rapido(f);
    f.ponerPuntoOlector(1);
    f.BLeerClick(true);
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"El lector no tiene número asignado,\ro está desformateado."});
    EXPECT_EQ(f.Label_id->text(), "0");
    EXPECT_EQ(f.Label_nserie->text(), "ZZ01");
    EXPECT_EQ(f.Label_asignacion->text(), "No asignado");
    // The form closes the port once it has read, also when it has shown the warning.
    EXPECT_FALSE(SerieAbierta());

    // Numbered: no warning.
    c.numero = 77;
    // The memory image is built from c when the function is called, so a change of number takes
    // effect after the image is written again.
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    DialogosGuionados::instancia().limpiar();
    f.BLeerClick(true);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    EXPECT_EQ(f.Label_id->text(), "77");
}

TEST_F(ObtenerID, NuevoPuntoLeeOEscribe)
{
    auto ds1992 = Dispositivo1W::DS1992(0x992);
    adaptador_.escribirMemoria(*ds1992, 0, oidt_PuntoSistema(ds1992->rom, "X12", 4321));
    adaptador_.conectar(ds1992);
    TFormNuevoPunto f;
    // This form gets its number through a read without a window; the hook set in SetUp shortens
    // the countdown of that read.
    f.BLeerClick();
    EXPECT_EQ(f.numero->text(), "4321");
    f.numero->setText("12a");
    // "12a" is not a number, so the form gives its message and stays open, with the result still
    // at 0.
    f.BOkClick();
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(prueba::TextosMostrados().last(), "No se ha podido realizar la asignación, número de punto / lector incorrecto.");

    // A special point changes nothing.
    adaptador_.escribirMemoria(*ds1992, 0, QByteArray("test") + QByteArray(6, char(0xFF)));
    // The ten bytes just written cover the whole eight-byte point record. The 9 typed here would
    // be replaced if the read gave a number.
    f.numero->setText("9");
    f.BLeerClick();
    EXPECT_EQ(f.numero->text(), "9");
}

TEST_F(ObtenerID, HistoricosDeAsignaciones)
{
    sql("insert into workers (code, name, disabled) values (6, 'Luis Paz', 'F')");
    // Reader 7 has two owners in turn and reader 8 a disabled one. The rows with reader 0 and
    // without an owner are there to be left out. Point 44 belongs both to a worker and, through
    // servicebuttons, to a service.
    sql("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '2024-03-01', 7, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (2, 0, '2024-06-01', 7, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2024-02-01', 8, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (1, 0, '2024-02-01', 0, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (0, 0, '2024-02-01', 9, 0)");
    sql("insert into assigns (client, worker, dtini, reader, button) values (0, 6, '2024-04-01', 0, 44)");
    sql("insert into servicebuttons (service, button) values (9, 44)");
    QTemporaryDir dir;
    // A fixed printing time, since the service row takes its date from it.
    const QDateTime impresion(QDate(2025, 1, 15), QTime(10, 0));

    {   // A reader's assignments, newest first, its number once.
        Tqr_lectores r(db(), FiltroAsignaciones::Uno(7), impresion);
        ASSERT_EQ(r.filas(), 2);
        const QString texto = oidt_TextoPdf(r.motor(), dir.path());
        EXPECT_TRUE(texto.contains("Asignaciones de los lectores"));
        EXPECT_TRUE(texto.contains("Para cada lector, las asignaciones se ordenan de la mas reciente a la mas antigua."));
        // The second line starts with the owner because the number is not repeated within a
        // reader. The last column is the disabled mark, "No" for both clients.
        EXPECT_EQ(oidt_Lineas(texto), (QStringList{"7 Cliente: Hotel Sur 01/06/24 No", "Cliente: Banco Norte 01/03/24 No"}));
    }
    {   // All readers: reader 0 and rows without owner never appear; a disabled guard in maroon.
        Tqr_lectores r(db(), FiltroAsignaciones{}, impresion);
        // Two rows for reader 7 and one for reader 8.
        ASSERT_EQ(r.filas(), 3);
        const QString texto = oidt_TextoPdf(r.motor(), dir.path());
        EXPECT_EQ(oidt_Lineas(texto).last(), "8 Operario: Ana Gil 01/02/24 Si");
        bool granate = false;
        // The extracted text carries no colour, so it is looked up in the laid-out page, which
        // exists because oidt_TextoPdf has already generated the report. If the band is not found,
        // granate stays false and the check fails.
        for (const TBandaColocada& b : r.motor().pagina(1).bandas)
            if (b.banda.nombre == QLatin1String("detalle") && b.banda.elementos.at(1).texto.contains("Ana Gil"))
                granate = b.banda.elementos.at(1).color == QColor(128, 0, 0);
        EXPECT_TRUE(granate);
    }
    {   // A point that identifies a service: dated at printing, listed first.
        Tqr_puntos r(db(), FiltroAsignaciones::Rango(40, 50), impresion);
        const QString texto = oidt_TextoPdf(r.motor(), dir.path());
        EXPECT_TRUE(texto.contains("Asignaciones de los puntos"));
        // servicebuttons is filled without a date, so the service shows the printing date,
        // 15/01/25, and comes above the worker's assignment of 01/04/24.
        EXPECT_EQ(oidt_Lineas(texto), (QStringList{"44 Servicio: RONDA NOCHE 15/01/25 No", "Operario: Luis Paz 01/04/24 No"}));
    }
    EXPECT_EQ(Tqr_puntos(db(), FiltroAsignaciones::Uno(45), impresion).filas(), 0);
}

TEST_F(ObtenerID, FiltroDeLosListados)
{
    struct Caso {
        // A pointer to member lets the table name a radio button before any form exists; it is
        // applied to a new form in each turn of the loop.
        QRadioButton* TFormFiltraPuntoLector::*opcion;
        QString texto;
        bool acepta;
        QString mensaje;
        FiltroAsignaciones::Tipo tipo;
        qint64 desde, hasta;
    } casos[] = {
        {&TFormFiltraPuntoLector::r_rango, "11-34", true, {}, FiltroAsignaciones::Tipo::Rango, 11, 34},
        {&TFormFiltraPuntoLector::r_rango, " 11 ", true, {}, FiltroAsignaciones::Tipo::Rango, 0, 0},
        {&TFormFiltraPuntoLector::r_rango, "a-34", false, "Valor/es incorrecto/s.", {}, 0, 0},
        {&TFormFiltraPuntoLector::r_rango, "", false, {}, {}, 0, 0},
        {&TFormFiltraPuntoLector::r_uno, " 7 ", true, {}, FiltroAsignaciones::Tipo::Uno, 7, 7},
        {&TFormFiltraPuntoLector::r_uno, "7 or 1=1", false, "Valor/es incorrecto/s.", {}, 0, 0},
        {&TFormFiltraPuntoLector::r_uno, "", false, {}, {}, 0, 0},
        {&TFormFiltraPuntoLector::r_todos, "", true, {}, FiltroAsignaciones::Tipo::Todos, 0, 0},
    };
    for (const Caso& c : casos) {
        DialogosGuionados::instancia().limpiar();
        TFormFiltraPuntoLector f;
        QRadioButton* r = f.*(c.opcion);
        r->click();
        (r == f.r_rango ? f.Edit_rango : f.Edit_uno)->setText(c.texto);
        f.BitBtn1Click();
        const QString caso = r->objectName() + " \"" + c.texto + "\"";
        // An empty box and a wrong value both keep the dialog from being accepted, but just the
        // wrong value gives a message. "7 or 1=1" is refused as a whole, so no part of it reaches
        // the filter.
        EXPECT_EQ(f.result() == QDialog::Accepted, c.acepta) << caso.toStdString();
        EXPECT_EQ(prueba::TextosMostrados().join(""), c.mensaje) << caso.toStdString();
        // The filter is read after acceptance alone; a single number comes out with the same start
        // and end, 7 and 7.
        if (c.acepta) {
            EXPECT_EQ(f.Filtro().tipo, c.tipo);
            EXPECT_EQ(f.Filtro().desde, c.desde);
            EXPECT_EQ(f.Filtro().hasta, c.hasta);
        }
    }

    // "Leer número" of a readers listing reads a reader; a special point leaves the box.
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "N5", 0, 515, 3, 17, 40, 0, "N0V4"));
    adaptador_.conectar(ds1994);
    TFormFiltraPuntoLector f;
    // Besides the title, this makes the read button look for a reader, so the device must hold a
    // reader's header and not a point record.
    f.ComoLectores();
    EXPECT_EQ(f.windowTitle(), "Filtrado de los lectores a listar");
    f.boton_obtener_puntoLectorClick();
    EXPECT_EQ(f.Edit_uno->text(), "515");
    adaptador_.desconectar(ds1994);

    auto especial = Dispositivo1W::DS1992(0x993);
    adaptador_.escribirMemoria(*especial, 0, QByteArray("test"));
    adaptador_.conectar(especial);
    TFormFiltraPuntoLector p;
    p.Edit_uno->setText("3");
    DialogosGuionados::instancia().limpiar();
    p.boton_obtener_puntoLectorClick();
    EXPECT_EQ(p.Edit_uno->text(), "3");
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("PUNTO ESPECIAL: TEST"));
}

TEST_F(ObtenerID, ListadoSinFilasAvisa)
{
    // The script is queued before the call because ListarAsignaciones runs the dialog itself and
    // returns once it is closed. The cast to a reference throws if some other dialog comes up.
    // Number 99 has no assignments, so the message takes the place of a report.
    DialogosGuionados::instancia().guiones.append([](QDialog& d) {
        auto& f = dynamic_cast<TFormFiltraPuntoLector&>(d);
        f.r_uno->click();
        f.Edit_uno->setText("99");
        f.BitBtn1Click();
        return f.result();
    });
    ListarAsignaciones(true, nullptr);
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"No se han encontrado asignaciones para los Lectores."});
}
