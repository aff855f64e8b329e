// The guards' list and card: the options dialog's rules, the statement it
// leads to, and the report over a real Firebird database read with pdftotext.
#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/informes_operarios.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Checks the guards' dialog and reports by what they produce: dialog choices are compared with the
// order, grouping and SQL they yield, and reports with the text of the PDF they print. The fixture
// seeds the zones, guards and one assignment the dialog and list tests share, and the services
// test adds its own contracts on top. Each report description goes through infop_Texto, which
// renders it into the fixture's temporary directory and returns its text, so layout order can be
// tested by comparing positions. The configuration is global, so it is reset before and after each
// test.
QString infop_Texto(TDescripcionInforme d, const QString& pdf)
{
    TMotorInforme m(std::move(d));
    EXPECT_TRUE(m.generar());
    EXPECT_TRUE(m.exportarPDF(pdf));
    QProcess p;
    // The final "-" sends the text to standard output, and -layout keeps cells of one printed row
    // on one line, as phrases such as "Zona: Norte" need.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class InformesOperarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the inserts below would run without a usable database.
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        // This label must be set before a dialog or report is built: it names entry 4 of the order
        // combo and appears in the printed list.
        Configuracion().Edit_codigo_op = QStringLiteral("Nº empleado");
        // Zone order is the reverse of name order: Luis is in Norte and Ana in Sur, so a list
        // sorted by name alone would fail the grouping test. Berta is the one disabled guard, and
        // Ana alone has comments and an assignment.
        for (const char* s : {"insert into zones (code, name) values (1, 'Norte')", "insert into zones (code, name) values (2, 'Sur')",
                              "insert into workers (code, name, altcode, zone, disabled, comments) values (10, 'Ana', 'E1', 2, 'F', 'Llaves')",
                              "insert into workers (code, name, altcode, zone, disabled) values (11, 'Luis', 'E2', 1, 'F')",
                              "insert into workers (code, name, altcode, zone, disabled) values (12, 'Berta', 'E3', 1, 'T')",
                              "insert into assigns (dtini, worker, client, reader, button) values ('1.2.2026', 10, 0, 700, 0)"})
            Ejecutar(db(), QString::fromUtf8(s));
    }
    void TearDown() override
    {
        Configuracion() = TAjustesConfig();
        prueba::ConBaseDatos::TearDown();
    }
};

TEST_F(InformesOperarios, ReglasDelDialogo)
{
    Tformimprimir_operarios f;
    EXPECT_EQ(f.ordenar->itemText(4), QStringLiteral("Nº empleado"));
    EXPECT_EQ(f.ordenar->currentIndex(), 1);
    EXPECT_EQ(f.orden, QStringLiteral("name"));
    // Grouping is allowed for orders 3 and 4. Order 0 with the box ticked still expects an empty
    // group, while order 3 gives "zonename" ticked and nothing unticked.
    struct Caso {
        int orden;
        bool agrupar;
        QString sql, grupo;
        bool agruparHabilitado;
    } casos[] = {
        {0, true, "code", "", false},
        {2, false, "created, name", "", false},
        {3, true, "zonename, name", "zonename", true},
        {3, false, "zonename, name", "", true},
        {4, true, "altcode, name", "altcode", true},
    };
    for (const Caso& c : casos) {
        f.check_agrupar->setChecked(c.agrupar);
        f.ordenar->setCurrentIndex(c.orden);
        // setChecked emits no clicked signal, so real clicks are needed to run the rule. Two of
        // them restore the tick the case asked for: true goes to false and back to true. On a
        // disabled box click() does nothing.
        f.check_agrupar->click();
        f.check_agrupar->click();   // the grouping rule runs on every click
        EXPECT_EQ(f.orden, c.sql) << c.orden;
        EXPECT_EQ(f.agrup, c.grupo) << c.orden;
        EXPECT_EQ(f.check_agrupar->isEnabled(), c.agruparHabilitado) << c.orden;
    }
    // The card disables every option; a disabled option counts as not ticked.
    f.check_bajas->setChecked(true);
    f.tipo_listado_1->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{f.Check_salto, f.check_bajas, f.Check_observaciones, f.check_asignaciones,
                                                      f.check_turnos, f.ordenar, f.check_agrupar})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The four sections come out true although their boxes are now disabled, because the card
    // includes them by itself.
    const OpcionesListadoOperarios o = OpcionesDesdeDialogo(f, 10);
    EXPECT_TRUE(o.ficha && o.asignaciones && o.turnos && o.observaciones);
    // Ending at the code condition shows that neither a filter on disabled guards nor an order
    // clause follows it, even though check_bajas was ticked.
    EXPECT_TRUE(SqlListadoOperarios(o).endsWith(QStringLiteral("\nwhere w.code = 10")));
}

TEST_F(InformesOperarios, ListadoAgrupadoPorZonaYFicha)
{
    OpcionesListadoOperarios o;
    o.orden = QStringLiteral("zonename, name");
    o.agrup = QStringLiteral("zonename");
    o.tituloGrupo = QStringLiteral("Zona");
    o.asignaciones = true;
    // A fixed print time keeps the output independent of the clock.
    o.fechaImpresion = QDateTime(QDate(2026, 3, 4), QTime(9, 0));
    QString t = infop_Texto(Tqr_operarios(db(), o), tmp_.path() + QStringLiteral("/l.pdf"));
    // Captures t by reference, so the same lambda searches each later report once t is reassigned.
    // A text that is not found gives -1.
    const auto pos = [&t](const char* s) { return t.indexOf(QString::fromUtf8(s)); };
    EXPECT_GE(pos("Listado de operarios"), 0) << t.toStdString();
    EXPECT_GE(pos("Nº empleado"), 0);
    EXPECT_LT(pos("Zona: Norte"), pos("Luis"));
    EXPECT_LT(pos("Luis"), pos("Zona: Sur"));
    EXPECT_LT(pos("Zona: Sur"), pos("Ana"));
    EXPECT_LT(pos("Ana"), pos("Lector: 700"));
    // Firebird reads the dotted '1.2.2026' as day.month.year, hence 1 February.
    EXPECT_LT(pos("Asignaciones:"), pos("01/02/26"));
    EXPECT_EQ(pos("Berta"), -1);   // disabled guards only when asked
    EXPECT_EQ(pos("Llaves"), -1);

    o.bajas = true;
    t = infop_Texto(Tqr_operarios(db(), o), tmp_.path() + QStringLiteral("/b.pdf"));
    EXPECT_GE(pos("Berta"), 0);
    EXPECT_GE(pos("Baja"), 0);

    // Starts from fresh options so that the list's grouping and order do not carry over to the
    // card.
    OpcionesListadoOperarios ficha;
    ficha.ficha = true;
    ficha.operario = 10;
    ficha.observaciones = ficha.asignaciones = ficha.turnos = true;
    t = infop_Texto(Tqr_operarios(db(), ficha), tmp_.path() + QStringLiteral("/f.pdf"));
    EXPECT_GE(pos("Ana"), 0);
    EXPECT_EQ(pos("Luis"), -1);
    EXPECT_GE(pos("Observaciones: Llaves"), 0) << t.toStdString();
    // The heading is expected even though the fixture inserts no shifts.
    EXPECT_GE(pos("Turnos:"), 0);
}

// The guard's contracted services: every line that names the guard, of any
// contract state, newest contract first, with validity, hours and periodicity,
// and the count; another guard's line is not printed.
TEST_F(InformesOperarios, ServiciosAsignadosAlOperario)
{
    const auto contrato = [&](const char* cliente, const QDate& dini, const QDate& dend, const char* caducado) {
        QSqlQuery q = Ejecutar(db(),
                               QStringLiteral("insert into contracts (client, clientname, dini, dend, deadline, active, expired, renewed, "
                                              "amount) values (0, ?, ?, ?, 30, 'T', ?, 0, 0) returning code"),
                               {QString::fromUtf8(cliente), dini, dend, QString::fromLatin1(caducado)});
        return Siguiente(q) ? q.value(0).toInt() : 0;
    };
    // The older contract and its line are inserted first, so insertion order cannot pass for
    // newest first.
    const int viejo = contrato("Almacenes Sur", QDate(2025, 1, 1), QDate(2025, 12, 31), "T");
    const int nuevo = contrato("Oficinas Norte", QDate(2026, 1, 1), QDate(2026, 12, 31), "F");
    ASSERT_GT(viejo, 0);
    ASSERT_GT(nuevo, 0);
    // The hours go to totduration as a decimal, so 36.5 prints as "36h 30m". Period 2 prints as
    // "Semanas" and 3 as "Meses".
    const auto linea = [&](int c, int servicio, const char* nombre, int worker, int veces, int cada, int periodo, double horas) {
        Ejecutar(db(),
                 QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, days, "
                                "duration, price, pricemode, tottimes, totduration, totprice) "
                                "values (?, ?, ?, ?, ?, ?, ?, 31, 1.5, 20, 0, 24, ?, 0)"),
                 {c, servicio, QString::fromUtf8(nombre), worker, veces, cada, periodo, horas});
    };
    for (int s = 1; s <= 3; ++s)
        Ejecutar(db(), QStringLiteral("insert into services (code, name) values (?, ?)"), {s, QStringLiteral("Servicio %1").arg(s)});
    linea(viejo, 1, "Ronda nocturna", 10, 3, 1, 2, 36.5);
    linea(nuevo, 2, "Apertura", 10, 2, 1, 3, 12);
    // Belongs to guard 11 but shares a contract with guard 10's "Apertura", so the report has to
    // filter by line, not by contract.
    linea(nuevo, 3, "Cierre", 11, 1, 1, 2, 4);

    const QString t = infop_Texto(Tqr_asignaciones_servicios_operario(db(), 10, QStringLiteral("Ana"), LogoConfiguracion{},
                                                                      QDateTime(QDate(2026, 3, 4), QTime(9, 0))),
                                  tmp_.path() + QStringLiteral("/s.pdf"));
    EXPECT_TRUE(t.contains(QStringLiteral("Servicios asignados al operario"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Ana")));
    for (const char* titulo : {"Servicio", "Cliente", "Contrato", "Validez", "Tiempo", "Periodicidad"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(titulo))) << titulo;
    const qsizetype apertura = t.indexOf(QStringLiteral("Apertura")), ronda = t.indexOf(QStringLiteral("Ronda nocturna"));
    // Both positions must be real before they are compared, since a missing "Apertura" would be -1
    // and still count as first.
    ASSERT_GE(apertura, 0);
    ASSERT_GE(ronda, 0);
    EXPECT_LT(apertura, ronda);   // the newest contract first
    EXPECT_TRUE(t.contains(QStringLiteral("01/01/26 > 31/12/26")));
    EXPECT_TRUE(t.contains(QStringLiteral("01/01/25 > 31/12/25")));
    EXPECT_TRUE(t.contains(QStringLiteral("36h 30m")));
    EXPECT_TRUE(t.contains(QStringLiteral("2 veces cada 1 Meses")));
    EXPECT_TRUE(t.contains(QStringLiteral("3 veces cada 1 Semanas")));
    EXPECT_TRUE(t.contains(QStringLiteral("Total: 2 servicios asignados")));
    EXPECT_FALSE(t.contains(QStringLiteral("Cierre")));
}
}  // namespace
