// The list of captured readings: its pages rendered to PDF and read back as
// text, and its printing from the capture window with scripted dialogs.
#include "kormant/readers/form_captura.h"
#include "kormant/readers/informe_capturas.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/core/control_acceso.h"
#include "shared/form_vista_previa.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

namespace {

// The text of a PDF as `pdftotext -layout` lays it out.
QString infcap_TextoPdf(const QString& pdf)
{
    // The trailing "-" sends the text to standard output, which is read once the process has
    // ended. If pdftotext can't start or takes over 30 seconds the result is empty, so the order
    // check fails on its first text.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Checks that the texts appear in `texto` in this order; the position after the last.
::testing::AssertionResult infcap_EnOrden(const QString& texto, const QStringList& partes)
{
    // The search goes on from the end of the previous match, so a text listed twice must occur
    // twice. Other text may lie between two matches, which lets a caller list just the columns it
    // cares about.
    qsizetype desde = 0;
    for (const QString& parte : partes) {
        const qsizetype i = texto.indexOf(parte, desde);
        if (i < 0)
            return ::testing::AssertionFailure() << "\"" << parte.toStdString() << "\" missing after position " << desde << " in:\n"
                                                 << texto.toStdString();
        desde = i + parte.size();
    }
    return ::testing::AssertionSuccess();
}

// The texts of the elements of every laid-out page, in order.
QStringList infcap_TextosPaginas(const TMotorInforme& m)
{
    // Pages are numbered from 1. The engine must have laid them out beforehand; hidden and empty
    // elements are passed over, so what remains is what a reader of the page would see.
    QStringList r;
    for (int n = 1; n <= m.paginas(); ++n)
        for (const TBandaColocada& b : m.pagina(n).bandas)
            for (const TElementoInforme& e : b.banda.elementos)
                if (e.visible && !e.texto.isEmpty())
                    r << e.texto;
    return r;
}

}  // namespace

class InformeCapturas : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the inserts below need its database. The access
        // profile is a global that a test here overwrites, so its value is kept for TearDown.
        PruebaCaptura::SetUp();
        perfilAnterior_ = perfil_acceso;
        // The statements hold accented names, so the literals are converted explicitly from UTF-8.
        auto ejecutar = [this](const char* sql) { Ejecutar(db(), QString::fromUtf8(sql)); };
        ejecutar("insert into breaks (code, name) values (4, 'Comida de mediodía')");
        ejecutar("insert into breakbuttons (break, button) values (4, 101)");
        ejecutar("insert into services (code, name) values (2, 'Limpieza Núñez')");
        ejecutar("insert into services (code, name) values (3, 'Ronda exterior')");
        // Point 100 ends up in services 2 and 3. The reports expect the name of service 2,
        // "Limpieza Núñez", so these two rows also fix which service is shown.
        ejecutar("insert into servicebuttons (service, button) values (2, 100)");
        ejecutar("insert into servicebuttons (service, button) values (3, 100)");
        ejecutar("insert into servicebuttons (service, button) values (3, 101)");   // also a cut's point
        ejecutar("insert into clients (code, name) values (3, 'Panadería Núñez')");
        ejecutar("insert into workers (code, name) values (5, 'José Pérez')");
        // An assignment with worker 0 ties the point to a client; the next one, with client 0,
        // ties its point to a worker.
        ejecutar("insert into assigns (client, worker, dtini, reader, button) values (3, 0, '2024-01-01', 0, 102)");
        ejecutar("insert into assigns (client, worker, dtini, reader, button) values (0, 5, '2024-01-01', 0, 103)");
    }
    void TearDown() override
    {
        // Put back before the base tears down, so that a restricted profile does not carry over to
        // the next test.
        perfil_acceso = perfilAnterior_;
        PruebaCaptura::TearDown();
    }

    // Reader 12 "Almacén Peñón" reads points 100…104 and a generated point;
    // the unnamed virtual reader 100007 reads two points later on.
    qint64 sesion()
    {
        // Opens a capture session and stores eight readings under its id, which the tests then use
        // as filter or as the window's current session.
        qint64 id = 0;
        EXPECT_TRUE(IniciaTransCaptura(id, QLatin1Char('S')));
        // The minute equals the position in the list, so time order mixes the two readers: minutes
        // 2 and 6 belong to 100007, the other six to reader 12. Grouped and ungrouped reports
        // therefore come out in different orders.
        struct L {
            int lector;
            const char* nombre;
            qint64 punto;
            int minuto;
        } lecturas[] = {
            {12, "Almacén Peñón", 100, 0}, {12, "Almacén Peñón", 101, 1}, {100007, "", 102, 2}, {12, "Almacén Peñón", 102, 3},
            {12, "Almacén Peñón", 103, 4}, {12, "Almacén Peñón", 104, 5}, {100007, "", 200005, 6}, {12, "Almacén Peñón", 200005, 7},
        };
        // All eight rows go in under one transaction, confirmed after the loop.
        Transaccion t(db());
        int orden = 0;
        for (const L& l : lecturas) {
            const QDateTime local = FechaHora(QDate(2024, 3, 5), QTime(8, l.minuto, 9));
            // Both date columns get the same value, for example 08:03:09 for minute 3, and rorder
            // runs from 1 to 8. The reader's name is stored in the row itself, empty for the
            // virtual reader.
            Ejecutar(db(),
                     QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments, "
                                    "readername) values (?, 'T1N2', ?, ?, ?, 1, ?, ?, 'F', 1, '', ?)"),
                     {id, l.lector, local, ++orden, local, l.punto, QString::fromUtf8(l.nombre)});
        }
        t.confirmar();
        return id;
    }

    // Renders the report of one session with the given options and returns its text. The count of
    // 8 is checked before the layout is generated, so it holds whatever the options are.
    QString textoPdf(qint64 capid, const OpcionesInformeCapturas& op)
    {
        FiltroExportacion f;
        f.capid = capid;
        TInformeCapturas informe(db(), f, op);
        EXPECT_EQ(informe.lecturas(), 8);
        EXPECT_TRUE(informe.motor().generar());
        const QString ruta = tmp_.path() + QStringLiteral("/capturas.pdf");
        {
            // The writer lives in its own block because the PDF is finished when it is destroyed;
            // pdftotext must not read the file before that.
            QPdfWriter pdf(ruta);
            // The page layout has to be in place before painting starts, so that the PDF pages
            // have the size and margins the engine laid the report out for.
            pdf.setPageLayout(informe.motor().descripcion().diseno());
            EXPECT_TRUE(informe.motor().imprimir(pdf));
        }
        return infcap_TextoPdf(ruta);
    }

    int perfilAnterior_ = 0;
};

// Grouping gathers each reader's rows under a "Lector:" heading with its own total: 6 for reader
// 12 and 2 for the virtual one, then 8 for the whole report.
TEST_F(InformeCapturas, AgrupadoConTotalesEnPdf)
{
    OpcionesInformeCapturas op;
    op.origen = QStringLiteral("Captura actual");
    op.agrupar = true;
    op.total = true;
    // A fixed print date makes the "06/03/2024" in the page heading predictable.
    op.fechaImpresion = QDateTime(QDate(2024, 3, 6), QTime(10, 0));
    const QString t = textoPdf(sesion(), op);
    // The 08:02:09 reading comes after the one of 08:07:09 because it belongs to the second group.
    // That reader has no name, so its heading is made of series and number, "T1N2#100007". An
    // asterisk marks the generated point 200005, and the closing note explains it.
    EXPECT_TRUE(infcap_EnOrden(t, {
                                      "06/03/2024", "Listado de captura actual", "Página : 1",
                                      "Lector:", "Almacén Peñón", "Fecha Hora", "Punto", "Nombre punto", "Tipo",
                                      "05/03/24 08:00:09", "100", "Limpieza Núñez", "Servicio",
                                      "05/03/24 08:01:09", "101", "Comida de mediodía", "Corte",
                                      "05/03/24 08:03:09", "102", "Panadería Núñez", "Cliente",
                                      "05/03/24 08:04:09", "103", "José Pérez", "Operario",
                                      "05/03/24 08:05:09", "104", "???", "???",
                                      "05/03/24 08:07:09", "*200005", "???",
                                      "Total: 6 lecturas",
                                      "Lector:", "T1N2#100007",
                                      "05/03/24 08:02:09", "102", "Panadería Núñez", "Cliente",
                                      "05/03/24 08:06:09", "*200005",
                                      "Total: 2 lecturas",
                                      "Total: 8 lecturas",
                                      "son virtuales, y corresponden a lecturas generadas por el sistema",
                                  }));
    // Grouped, the columns' heading line and the reader column are left out.
    EXPECT_FALSE(t.contains(QStringLiteral("Fecha hora")));
    // The starred reader number belongs to the reader column, which only the ungrouped list has.
    EXPECT_FALSE(t.contains(QStringLiteral("*100007")));
}

// Without grouping the rows follow the clock, so the virtual reader's 08:02:09 and 08:06:09 fall
// among those of reader 12, and each row names its reader by number.
TEST_F(InformeCapturas, SinAgruparPorFechaYTotalesSegunOpciones)
{
    // One session serves both cases, since rendering it does not change its readings.
    const qint64 id = sesion();
    struct Caso {
        bool total;
        int totales;
    } casos[] = {{true, 1}, {false, 0}};
    for (const Caso& c : casos) {
        OpcionesInformeCapturas op;
        // The capitals here are deliberate input: the title is expected in lower case, "histórico
        // de capturas".
        op.origen = QStringLiteral("Histórico de Capturas ");
        op.total = c.total;
        const QString t = textoPdf(id, op);
        EXPECT_TRUE(infcap_EnOrden(t, {"Listado de histórico de capturas", "Lector", "Fecha hora", "Punto", "Nombre punto", "Tipo",
                                       "12", "05/03/24 08:00:09", "100", "Limpieza Núñez",
                                       "*100007", "05/03/24 08:02:09", "102", "Panadería Núñez",
                                       "*100007", "05/03/24 08:06:09", "*200005",
                                       "12", "05/03/24 08:07:09", "*200005"}))
            << c.total;
        EXPECT_FALSE(t.contains(QStringLiteral("Lector:"))) << c.total;
        // With no groups there are no partial totals, so the label occurs once when totals are
        // asked for and not at all otherwise.
        EXPECT_EQ(t.count(QStringLiteral("Total:")), c.totales) << c.total;
        if (c.total) {
            EXPECT_TRUE(t.contains(QStringLiteral("Total: 8 lecturas")));
        }
    }
}

// Runs the whole path from the print button through the options dialog to the preview, where the
// laid-out pages are inspected.
TEST_F(InformeCapturas, ImprimirDesdeLaVentanaMuestraLaSesionActual)
{
    const qint64 id = sesion();
    TFormCaptura ventana;
    // The window has made no capture of its own, so the session id is put into its engine and the
    // window is then told about the readings, as if they had just arrived.
    ventana.motor().ctx().capid = id;
    ventana.lecturasActualizadas(id);
    // A click on a disabled button does nothing in Qt, so the test stops here rather than fail
    // later for lack of dialogs.
    ASSERT_TRUE(ventana.BImprimir->isEnabled());
    QStringList textos;
    // Each script plays one dialog, in the order they open, and its return value stands for the
    // dialog's result.
    dialogos().guiones = {[&](QDialog& d) {
                              // The cast to a reference throws if another kind of dialog opens, so
                              // the order of the dialogs is checked too.
                              auto& f = dynamic_cast<TFormImprimirCaptura&>(d);
                              EXPECT_EQ(f.windowTitle(), QStringLiteral("Imprimir capturas"));
                              EXPECT_TRUE(f.captura->isEnabled());
                              EXPECT_TRUE(f.captura->isChecked());
                              EXPECT_FALSE(f.filtro->isEnabled());
                              // Going to the history and back shows that the filter box is enabled
                              // with the history option alone.
                              f.hco->click();
                              EXPECT_FALSE(f.captura->isChecked());
                              EXPECT_TRUE(f.filtro->isEnabled());
                              f.captura->click();
                              EXPECT_FALSE(f.filtro->isEnabled());
                              f.Check_salto->setChecked(true);
                              f.Check_total->setChecked(true);
                              f.BOk->click();
                              return f.result();
                          },
                          [&](QDialog& d) {
                              auto& p = dynamic_cast<TPrevForm&>(d);
                              EXPECT_TRUE(p.Generar());
                              // The texts are copied while the preview exists; its report is not
                              // used after the dialog ends.
                              textos = infcap_TextosPaginas(*p.informe());
                              return int(QDialog::Rejected);
                          }};
    ventana.BImprimir->click();
    // An empty list means both scripts ran, so the preview did open.
    EXPECT_TRUE(dialogos().guiones.isEmpty());
    EXPECT_TRUE(textos.contains(QStringLiteral("Listado de captura actual")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Almacén Peñón")));
    EXPECT_TRUE(textos.contains(QStringLiteral("Total: 8 lecturas")));

    // The options chosen are kept for the next time.
    TFormImprimirCaptura otra(false);
    EXPECT_TRUE(otra.Check_salto->isChecked());
    EXPECT_TRUE(otra.Check_total->isChecked());
    // Without readings in the window only the history can be chosen.
    EXPECT_FALSE(otra.captura->isEnabled());
    EXPECT_TRUE(otra.hco->isChecked());
}

// The stored readings are from 2024 and the filter covers two days of 2001, so the query finds
// nothing although the history isn't empty.
TEST_F(InformeCapturas, HistoricoSinLecturasAvisaSinVistaPrevia)
{
    sesion();
    TFormCaptura ventana;
    dialogos().guiones = {[](QDialog& d) {
        auto& f = dynamic_cast<TFormImprimirCaptura&>(d);
        // This window has no current session, so the history is already selected when the dialog
        // opens.
        EXPECT_TRUE(f.hco->isChecked());
        f.fechai->setDate(QDate(2001, 1, 1));
        f.fechaf->setDate(QDate(2001, 1, 2));
        f.BOk->click();
        return f.result();
    }};
    ventana.BImprimir->click();
    // The single dialog is the one with the options; the notice comes in place of the preview.
    EXPECT_EQ(dialogos().dialogosEjecutados.size(), 1);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay lecturas que imprimir con los criterios elegidos."));
}

// The window has a session to print, so the refusal can come only from the access check.
TEST_F(InformeCapturas, CapturadorSinDerechoNoImprime)
{
    const qint64 id = sesion();
    // The restriction needs three settings together: access control on, the printing right set to
    // false, and the restricted profile active.
    Configuracion().check_acceso = true;
    Configuracion().derechos.insert(QStringLiteral("check_cap_impr_hco"), false);
    perfil_acceso = CAPTURADOR;
    TFormCaptura ventana;
    ventana.motor().ctx().capid = id;
    ventana.lecturasActualizadas(id);
    ventana.BImprimir->click();
    // The right is checked before the options dialog opens, so the user gets the refusal and
    // nothing else.
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(dialogos().ultimoTexto(), kTextoAccesoDenegado);
}
