// The small reader screens: the not-answering help on a serial silence, the
// continuous-mode notice after a capture, the Ethernet capture's address
// dialog and capture over UDP, and the two printed lists read back from PDF.
#include "kormant/readers/form_captura.h"
#include "kormant/readers/form_lector_no_responde.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/form_selec_captura.h"
#include "kormant/readers/informes_lectores.h"
#include "kormant/readers/ventanas_lectores.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/tests/captura_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
// Builds the report from its description and returns the text of the exported PDF, or an empty
// string if the export or pdftotext fails or takes over 30 seconds. Successive calls with one
// folder reuse the same file name, so the text must be taken before the next call.
QString pantallas_TextoPdf(const TDescripcionInforme& d, const QString& carpeta)
{
    TMotorInforme m(d);
    m.generar();
    const QString pdf = carpeta + QStringLiteral("/informe.pdf");
    if (!m.exportarPDF(pdf))
        return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of a PDF text that hold `texto`, trimmed.
QStringList pantallas_Lineas(const QString& pdf, const QString& texto)
{
    // The text is looked for in the raw line and blanks are collapsed afterwards, so `texto`
    // should be free of runs of spaces: a single word is the surest key.
    QStringList r;
    for (const QString& l : pdf.split(QLatin1Char('\n')))
        if (l.contains(texto))
            r << l.simplified();
    return r;
}
}  // namespace

// The reader is a member, so each test starts with a new one that has no memory, clock or mode
// set; the database, the temporary folder and the session queries come from the base class.
class PantallasLectores : public prueba::PruebaCaptura {
protected:
    LectorSimulado lector_;
};

TEST_F(PantallasLectores, SilencioSerieAbreLaAyudaConElPuerto)
{
    ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
    instalacion.PortNum = 7;
    // Connects the reader windows to the link's notices through globals. Without it the silence
    // would not open the help form.
    RegistrarVentanasLectores();
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    QString titulo;
    // The title is copied inside the script because the dialog is gone by the time LeerReloj
    // returns.
    DialogosGuionados::instancia().guiones = {[&titulo](QDialog& d) {
        titulo = d.windowTitle();
        return int(QDialog::Accepted);
    }};
    QDateTime reloj;
    EXPECT_FALSE(LeerReloj(reloj));
    // Exactly one dialog, although a link may try more than once, and no plain message beside it.
    EXPECT_EQ(DialogosGuionados::instancia().dialogosEjecutados, QStringList{"FormLectorNoResponde"});
    EXPECT_EQ(titulo, "Sin respuesta en COM7");
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    // The hooks are put back to empty so that later tests do not open windows on a silent link.
    // The checks above are EXPECT, so a failure there still reaches these lines.
    avisos_enlace = AvisosEnlace{};
    Ventanas() = VentanasKorMant{};
}

TEST_F(PantallasLectores, AvisoDeModoContinuoTrasCapturar)
{
    ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
    // The form has to open the port by itself, so the capture starts with it closed.
    CerrarSerie();
    instalacion.PortNum = 7;
    lector_.ponerRom(prueba::RomValida(0x04, 0xBEEF));
    // The reader's clock is set to the present, and its one record is an hour old, so the
    // reading's time is plausible for a capture made now.
    lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    // Mode 1 must bring up the notice and mode 0 must not; the rest of the reader's memory is the
    // same in both turns.
    for (const quint8 modo : {quint8(0x00), quint8(0x01)}) {
        SCOPED_TRACE(modo);
        CabeceraSerie c;
        c.modo = modo;
        lector_.ponerMemoria(prueba::ImagenLectorSerie(c, prueba::RegistroOrva(prueba::SegundosReloj(Ahora()) - 3600, 101), 8));
        DialogosGuionados::instancia().limpiar();
        DialogosGuionados::instancia().respuestas = {RespuestaMensaje::No};
        // Both start as true, so the checks pass only if the script ran and found the widgets
        // hidden. isHidden is used because a widget can be not visible just because its window is
        // not shown.
        bool casillaVisible = true, preguntaVisible = true;
        DialogosGuionados::instancia().guiones = {[&](QDialog& d) {
            auto& m = static_cast<TFormModoContinuo&>(d);
            casillaVisible = !m.Check_activar->isHidden();
            preguntaVisible = !m.Label2->isHidden();
            return int(QDialog::Accepted);
        }};
        TFormCaptura f;
        f.BCapturarClick();
        EXPECT_EQ(DialogosGuionados::instancia().dialogosEjecutados.contains(QStringLiteral("FormModoContinuo")), modo == 1);
        // In mode 0 the script never meets this form and the flags keep their starting values, so
        // they say nothing there.
        if (modo == 1) {
            EXPECT_FALSE(casillaVisible);
            EXPECT_FALSE(preguntaVisible);
        }
    }
}

TEST_F(PantallasLectores, DireccionDeCapturaEthernet)
{
    // One reader with address and port, one without a port and one with an empty address. The last
    // is left out of the list, hence the count of 2.
    Ejecutar(db(), QStringLiteral("insert into readers (series, code, name, ip, port) values ('A7B2', 3, 'Barrera', '10.0.0.7', 6602)"));
    Ejecutar(db(), QStringLiteral("insert into readers (series, code, name, ip, port) values ('A7B2', 4, 'Almacén', '10.0.0.8', null)"));
    Ejecutar(db(), QStringLiteral("insert into readers (series, code, name, ip) values ('A7B2', 5, 'Sin red', '')"));
    const QString incompletos =
        QStringLiteral("Los parámetros para la captura Ethernet del controlador están\r\nincompletos o son incorrectos.");
    TFormSelecCaptura f;
    ASSERT_EQ(f.combo_ips->count(), 2);
    EXPECT_EQ(f.eIP->text(), "10.0.0.8");   // the first by name, without a port
    EXPECT_EQ(f.ePort->text(), "");
    // Choosing another entry replaces both boxes, so the port left empty by the first reader is
    // filled in here.
    f.combo_ips->setCurrentIndex(1);
    EXPECT_EQ(f.eIP->text(), "10.0.0.7");
    EXPECT_EQ(f.ePort->text(), "6602");
    struct Caso {
        const char *ip, *puerto;
        QString mensaje;   // empty: the dialog closes
    };
    // The port must be a number from 1 to 65535, and a missing address gives the same message as a
    // bad port. An address that is present but malformed, with three parts or a part above 255,
    // has a message of its own that quotes it.
    const Caso casos[] = {
        {"10.0.0.8", "", incompletos},
        {"10.0.0.8", "0", incompletos},
        {"10.0.0.8", "abc", incompletos},
        {"10.0.0.8", "65536", incompletos},   // would reach the link as another port
        {"", "6601", incompletos},
        {"10.0.0", "6601",
         QStringLiteral("La direccion IP del lector (10.0.0) para la captura Ethernet no es correcto.\r\nUse la herramienta \"UDP "
                        "Search\" para asignar los parámetros a los controladores.")},
        {"10.0.0.256", "6601",
         QStringLiteral("La direccion IP del lector (10.0.0.256) para la captura Ethernet no es correcto.\r\nUse la herramienta \"UDP "
                        "Search\" para asignar los parámetros a los controladores.")},
        {"10.0.0.8", "65535", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.ip) + ":" + c.puerto);
        DialogosGuionados::instancia().limpiar();
        // A value that no button gives, so a dialog that stays open can be told from one that was
        // closed with a result.
        f.setResult(-1);
        f.eIP->setText(QString::fromUtf8(c.ip));
        f.ePort->setText(QString::fromUtf8(c.puerto));
        // The result to close with is passed by the caller, and it is set just when the address
        // and port are accepted.
        f.BCapturarClick(TFormSelecCaptura::kResultadoVaciar);
        if (c.mensaje.isEmpty()) {
            EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
            EXPECT_EQ(f.result(), TFormSelecCaptura::kResultadoVaciar);
            // The last row is the one accepted case, so its port can be written here directly; it
            // is also the highest valid one.
            EXPECT_EQ(f.Puerto(), 65535);
        } else {
            EXPECT_EQ(prueba::TextosMostrados(), QStringList{c.mensaje});
            EXPECT_EQ(f.result(), -1);
        }
    }

    // Without readers that have an address the information comes at each activation.
    Ejecutar(db(), QStringLiteral("update readers set ip = ''"));
    // The form is created after the update because its list is filled from the database on
    // construction.
    TFormSelecCaptura vacia;
    DialogosGuionados::instancia().limpiar();
    vacia.eIP->setText(QStringLiteral("192.168.0.9"));
    // The activation and the search button each give the message, which makes two. The address
    // typed by hand stays, so a capture is still possible without a listed reader.
    vacia.FormActivate();
    vacia.BBuscarEthernetClick();
    EXPECT_EQ(prueba::TextosMostrados().size(), 2);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith(QStringLiteral("No se han encontrado lectores con dirección IP.")));
    EXPECT_EQ(vacia.eIP->text(), "192.168.0.9");
}

TEST_F(PantallasLectores, CapturaEthernetPorUDP)
{
    // The reader answers over UDP; the interface's port is still opened.
    ASSERT_FALSE(lector_.abrirPty().isEmpty());
    // COM7 is mapped to the simulated terminal, so opening the interface's port succeeds even
    // though the readings travel over UDP.
    EstablecerMapaPuertosCOM(QStringLiteral("COM7=%1").arg(lector_.abrirPty()));
    instalacion.puerto = QStringLiteral("COM7");
    instalacion.PortNum = 7;
    // The simulated reader returns the port it listens on; the script below copies it by value
    // into the address form.
    const quint16 puerto = lector_.abrirUdp();
    ASSERT_GT(puerto, 0);
    // Binding a UDP socket to port 0 lets the system choose a free one, which avoids a clash with
    // a port already in use on the machine.
    Configuracion().puerto_udp = QStringLiteral("0");
    lector_.ponerRom(prueba::RomValida(0x04, 0xBEEF));
    lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    CabeceraSerie c;
    c.numero = 21;
    // Two readings, at two hours before now and one minute later, both in the past of the reader's
    // clock.
    const quint32 base = prueba::SegundosReloj(Ahora()) - 7200;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, prueba::RegistroOrva(base, 101) + prueba::RegistroOrva(base + 60, 102), 8));
    DialogosGuionados::instancia().respuestas = {RespuestaMensaje::No};
    // The script fills in the address form as a user would and returns the result that
    // BCapturarClick left, so a refused address would end the capture.
    DialogosGuionados::instancia().guiones = {[puerto](QDialog& d) {
        auto& s = static_cast<TFormSelecCaptura&>(d);
        s.eIP->setText(QStringLiteral("127.0.0.1"));
        s.ePort->setText(QString::number(puerto));
        s.BCapturarClick(QDialog::Accepted);
        return s.result();
    }};
    TFormCaptura f;
    f.BUDP->click();
    // The click returns when the capture is over, so the session number can be read at once. A
    // value of 0 would mean that no session was begun.
    const qint64 capid = f.motor().capid();
    ASSERT_GT(capid, 0);
    EXPECT_EQ(sesion(capid).ctype, "E");
    EXPECT_EQ(lecturas(capid), 2);
    // A sender's port was seen by the reader, which shows that the requests arrived over UDP and
    // not through the terminal that was also open.
    EXPECT_GT(lector_.puertoRemitente(), 0);
    // The UDP link has to be released after the capture and the button enabled again, or a second
    // capture from the same window could not start cleanly.
    EXPECT_EQ(ControlUDP, nullptr);
    EXPECT_TRUE(f.BUDP->isEnabled());
}

TEST_F(PantallasLectores, ListaDeLectoresImpresa)
{
    // The values are bound and not joined into the statement, so accents and quotes need no
    // escaping. Series and version are the same for all the rows.
    auto fila = [this](int codigo, const char* nombre, const char* tipo, const char* ds1996, const char* gsm) {
        Ejecutar(db(), QStringLiteral("insert into readers (series, code, name, type, version, ds1996, gsm) values ('A7B2', ?, ?, ?, '7,00', ?, ?)"),
                 {codigo, QString::fromUtf8(nombre), QString::fromUtf8(tipo), QString::fromUtf8(ds1996), QString::fromUtf8(gsm)});
    };
    // The rows go in out of order, by number and by name, so any order found in the PDF comes from
    // the query. Readers 7 and 8 have the same type and differ in ds1996, on which the printed
    // model depends.
    fila(40, "Anviz recepción", "ANVI", "", "F");
    fila(3, "Zaguán", "NP", "", "F");
    fila(12, "Portería", "V5", "", "T");
    fila(7, "Cocina", "N5N", "0C00000012345678", "F");
    fila(8, "Despensa", "N5N", "0000000000000000", "F");
    struct Caso {
        int codigo;
        const char* modelo;
    };
    // With true the list is read sorted by number; with false, further down, by name.
    const QString pdf = pantallas_TextoPdf(DescripcionListaLectores(LeerListaLectores(db(), true), LogoConfiguracion{}), tmp_.path());
    ASSERT_FALSE(pdf.isEmpty());
    for (const char* t : {"Lectores", "Número", "Nombre del lector", "Tipo", "Versión", "Nº Serie", "U. captura"})
        EXPECT_TRUE(pdf.contains(QString::fromUtf8(t))) << t;
    for (const Caso& c : {Caso{3, "Zaguán Kor.Fichador M2M"}, Caso{12, "Portería Kor.Orva"}, Caso{7, "Cocina Kor.Nova"},
                          Caso{8, "Despensa Kor.Mini"}, Caso{40, "Anviz recepción 7,00"}}) {
        // The first word of the expected text finds the row: "Zaguán Kor.Fichador M2M" gives
        // "Zaguán". It must occur in a single line, so names cannot share their first word. Reader
        // 40 has no model name and its version follows directly.
        const QStringList l = pantallas_Lineas(pdf, QString::fromUtf8(c.modelo).section(' ', 0, 0));
        ASSERT_EQ(l.size(), 1) << c.modelo;
        EXPECT_TRUE(l.first().startsWith(QString::number(c.codigo) + QStringLiteral(" ") + QString::fromUtf8(c.modelo))) << l.first().toStdString();
    }
    // Sorted by number as the window asked.
    EXPECT_LT(pdf.indexOf(QStringLiteral("Zaguán")), pdf.indexOf(QStringLiteral("Cocina")));
    // The numbers are sorted as numbers: 8 comes before 12, while as text "12" would come first.
    EXPECT_LT(pdf.indexOf(QStringLiteral("Despensa")), pdf.indexOf(QStringLiteral("Portería")));
    const QString porNombre = pantallas_TextoPdf(DescripcionListaLectores(LeerListaLectores(db(), false), LogoConfiguracion{}), tmp_.path());
    // By name the order of these two is reversed: Cocina, number 7, comes before Zaguán, number 3.
    EXPECT_LT(porNombre.indexOf(QStringLiteral("Cocina")), porNombre.indexOf(QStringLiteral("Zaguán")));
}

TEST_F(PantallasLectores, LectoresDeLaCapturaImpresos)
{
    LectorCapturado a;
    a.numero = 12;
    a.nombre = QStringLiteral("Portería");
    a.lecturas = 60;
    a.desde = QDateTime(QDate(2024, 3, 4), QTime(8, 0));
    a.hasta = QDateTime(QDate(2024, 3, 5), QTime(17, 30));
    a.dias = {QDate(2024, 3, 4), QDate(2024, 3, 5)};
    LectorCapturado b;
    b.numero = 3;
    b.nombre = QStringLiteral("Zaguán");
    b.lecturas = 1;
    // With one reading the first and last time are the same, and the row prints it twice.
    b.desde = b.hasta = QDateTime(QDate(2024, 3, 6), QTime(9, 15));
    b.dias = {QDate(2024, 3, 6)};
    const QString pdf = pantallas_TextoPdf(DescripcionLectoresCaptura({a, b}, LogoConfiguracion{}), tmp_.path());
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(pdf.contains(QStringLiteral("Informe de lectores capturados")));
    EXPECT_TRUE(pdf.contains(QStringLiteral("Días capturados del lector")));
    // The fragments are in the order in which the readers were passed, 12 before 3, so the report
    // must not sort them. The comma after a day sets the list of days apart from the dates of the
    // row, which are followed by a time.
    const QStringList orden = {QStringLiteral("12 Portería 60 04/03/24 08:00 05/03/24 17:30"), QStringLiteral("04/03/24,"),
                               QStringLiteral("05/03/24,"), QStringLiteral("3 Zaguán 1 06/03/24 09:15 06/03/24 09:15"),
                               QStringLiteral("06/03/24,")};
    const QString plano = pdf.simplified();
    qsizetype desde = 0;
    for (const QString& parte : orden) {
        // The search starts after the previous fragment, so the test checks the order and not just
        // the presence. Collapsing the whole text to one line lets it work whatever the line
        // breaks of the PDF.
        const qsizetype i = plano.indexOf(parte, desde);
        ASSERT_GE(i, 0) << parte.toStdString() << "\n" << plano.toStdString();
        desde = i + parte.size();
    }
}
