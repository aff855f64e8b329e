// The clients' list, the sheet of one client and the address labels, built
// from the options dialog over a real database copy and read back from PDF.
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/conexion.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Returns the report as the text of its PDF. A failed export comes back as a text starting with
// "ERROR", so the reason shows up in the message of whichever check fails.
QString TextoPdfImpCli(TMotorInforme& m)
{
    // The caller may pass a report that has already been generated, which is then used as it is.
    if (!m.completo())
        m.generar();
    // The folder and the PDF vanish on return, so the text is read before leaving.
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/clientes.pdf");
    QString error;
    if (!m.exportarPDF(pdf, &error))
        return QStringLiteral("ERROR ") + error;
    QProcess p;
    // Runs of spaces and tabs are then folded into one, while line breaks stay, so checks such as
    // "41001 - Sevilla" do not depend on the width of the columns.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    // The PDF writer joins "fi" into one glyph.
    return QString::fromUtf8(p.readAllStandardOutput())
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "))
        .replace(QChar(0xFB01), QStringLiteral("fi"));
}

// Contract dates are placed around this day, so the printed states do not change with the
// calendar.
const QDate kHoyImpCli(2026, 3, 18);

}  // namespace

// Fixture with four clients that differ in one respect or another: the first has all the details,
// the second an empty town, the third no zone, and the fourth is marked as disabled.
class InformesClientes : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        sql(QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
        sql(QStringLiteral("insert into zones (code, name) values (2, 'Sur')"));
        sql(QStringLiteral("insert into clients (code, name, disabled, zone, address, zip, city, state, comments) "
                           "values (1, 'Almacenes Sur', 'F', 2, 'Calle Mayor 3', '41001', 'Sevilla', 'Sevilla', 'Llave en conserjería')"));
        sql(QStringLiteral("insert into clients (code, name, disabled, zone, address, city) values (2, 'Bodegas Norte', 'F', 1, 'Plaza 1', '')"));
        // No zone is given, which puts this client under "Zona: No especificado" when the list is
        // grouped.
        sql(QStringLiteral("insert into clients (code, name, disabled, address, city) values (3, 'Cines Centro', 'F', 'Gran Vía 5', 'Madrid')"));
        sql(QStringLiteral("insert into clients (code, name, disabled, zone, address, city) values (4, 'Dados de baja', 'T', 1, 'Calle 2', 'Bilbao')"));
        sql(QStringLiteral("insert into clientcontacts (client, name, role, tel, mobile, email) "
                           "values (1, 'Ana Ruiz', 'Gerente', '955000111', '600000111', 'ana@example.com')"));
        // A quote past its warning date.
        sql(QStringLiteral("insert into contracts (code, client, clientname, extcode, dini, dend, deadline, active, expired, renewed) "
                           "values (7, 1, 'Almacenes Sur', 'PRE-7', ?, ?, 30, 'F', 'F', 0)"),
            {kHoyImpCli.addDays(-100), kHoyImpCli.addDays(10)});
        // Worker and reader are 0, so the assignment is printed by its point alone: "Punto 4711".
        sql(QStringLiteral("insert into assigns (client, worker, reader, button, dtini) values (1, 0, 0, 4711, ?)"), {QDate(2026, 1, 5)});
    }
    // Takes the same path as the user: the caller sets the dialog, the rules are applied, the
    // options are read and the report is built from them. A client of 0 asks for the list; another
    // number is the client of the sheet.
    QString listado(const std::function<void(Tformimprimir_clientes&)>& elegir, int cliente = 0)
    {
        Tformimprimir_clientes f;
        elegir(f);
        // Brings the enabled boxes, the order and the grouping into line with the choices before
        // they are read.
        f.Reglas();
        OpcionesListadoClientes o = OpcionesDesdeDialogo(f, cliente);
        // Replaces the day in the options, on which the state of each contract depends.
        o.hoy = kHoyImpCli;
        // Type 2 is the address labels; the list and the sheet of one client share the other
        // report.
        TMotorInforme m(o.tipo == 2 ? Tqr_clientes_etiq(db(), o) : Tqr_clientes(db(), o, LogoConfiguracion()));
        return TextoPdfImpCli(m);
    }
};

TEST_F(InformesClientes, ListadoAgrupadoPorZonaConObservaciones)
{
    const QString t = listado([](Tformimprimir_clientes& f) {
        f.tipo_listado_0->setChecked(true);
        // Index 3 sorts by zone name and then by client name, as the dialog's own test shows.
        f.ordenar->setCurrentIndex(3);
        f.check_agrupar->setChecked(true);
        f.Check_observaciones->setChecked(true);
        f.check_bajas->setChecked(false);
    });
    // The positions in the text stand for the order on paper: the zone headings run by name, and
    // each client must come after the heading of its zone.
    const int norte = t.indexOf(QStringLiteral("Zona: Norte"));
    const int sur = t.indexOf(QStringLiteral("Zona: Sur"));
    EXPECT_GE(norte, 0) << t.toStdString();
    EXPECT_GT(sur, norte) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Zona: No especificado"))) << t.toStdString();
    EXPECT_GT(t.indexOf(QStringLiteral("Almacenes Sur")), sur);
    EXPECT_GT(t.indexOf(QStringLiteral("Bodegas Norte")), norte);
    EXPECT_TRUE(t.contains(QStringLiteral("41001 - Sevilla")));
    // Only the client with a remark prints the band.
    EXPECT_EQ(t.count(QStringLiteral("Observaciones:")), 1);
    EXPECT_TRUE(t.contains(QStringLiteral("Llave en conserjería")));
    EXPECT_FALSE(t.contains(QStringLiteral("Dados de baja")));
    EXPECT_FALSE(t.contains(QStringLiteral("Contratos:")));
}

TEST_F(InformesClientes, LaFichaImprimeSusDetallesSeaCualSeaLaOpcion)
{
    const QString t = listado(
        [](Tformimprimir_clientes& f) {
            f.tipo_listado_1->setChecked(true);
            // The boxes belong to the list. They are cleared here to show that the sheet prints
            // contacts, contracts and assignments all the same.
            for (QCheckBox* c : {f.check_contactos, f.check_contratos, f.check_asignaciones, f.Check_observaciones})
                c->setChecked(false);
        },
        1);
    // "PEND. REV." follows from the dates: the quote ends in 10 days, fewer than the 30 of its
    // deadline.
    for (const QString& e : {QStringLiteral("Almacenes Sur"), QStringLiteral("Contactos:"), QStringLiteral("Ana Ruiz"), QStringLiteral("Gerente"),
                             QStringLiteral("600000111"), QStringLiteral("Contratos:"), QStringLiteral("PRE-7"), QStringLiteral("PEND. REV."),
                             QStringLiteral("Asignaciones:"), QStringLiteral("Desde el día 05/01/26: Punto 4711")})
        EXPECT_TRUE(t.contains(e)) << e.toStdString() << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Bodegas Norte")));
}

TEST_F(InformesClientes, EtiquetasSoloConDireccion)
{
    const QString con = listado([](Tformimprimir_clientes& f) {
        f.tipo_listado_2->setChecked(true);
        // With the town on the label, a client without one is left out. "Bodegas Norte" has an
        // empty town, so it is missing here and returns below, where the box is cleared.
        f.check_etiq_poblacion->setChecked(true);
        f.check_bajas->setChecked(true);
    });
    EXPECT_TRUE(con.contains(QStringLiteral("Almacenes Sur")));
    EXPECT_TRUE(con.contains(QStringLiteral("Cines Centro")));
    EXPECT_TRUE(con.contains(QStringLiteral("Dados de baja")));
    EXPECT_FALSE(con.contains(QStringLiteral("Bodegas Norte")));
    const QString sin = listado([](Tformimprimir_clientes& f) {
        f.tipo_listado_2->setChecked(true);
        f.check_etiq_poblacion->setChecked(false);
        f.check_bajas->setChecked(false);
    });
    EXPECT_TRUE(sin.contains(QStringLiteral("Bodegas Norte")));
    EXPECT_FALSE(sin.contains(QStringLiteral("Dados de baja")));

    // A4, no margins, three labels a row, eight rows a page.
    OpcionesListadoClientes o;
    o.bajas = true;
    // Thirty more clients on top of the four of the fixture. At three labels a row, 34 need 12
    // rows: 8 fill the first page and 4 go to the second.
    for (int i = 10; i < 40; ++i)
        cliente(i, QStringLiteral("Cliente %1").arg(i));
    TMotorInforme m(Tqr_clientes_etiq(db(), o));
    m.generar();
    EXPECT_EQ(m.descripcion().margenes, QMarginsF(0, 0, 0, 0));
    // One band is one row of labels, and pages are numbered from 1.
    EXPECT_EQ(m.pagina(1).bandas.size(), 8);
    EXPECT_EQ(m.paginas(), 2);   // 34 clients: 12 rows
}

TEST(EstadoContratoListado, Casos)
{
    const QDate hoy(2026, 3, 18);
    struct Caso {
        bool activo, caducado;
        int renovado;
        QDate fin;
        QString esperado;
    };
    // The cases run from the strongest reason to the weakest. Expired wins over renewed, and
    // renewed over the deadline. After those, fewer than 30 days left means pending review, so 29
    // days count and 30 do not, whether active or not. The active flag decides just what remains.
    const Caso casos[] = {
        {true, true, 5, hoy.addDays(90), QStringLiteral("CADUCADO")},
        {true, false, 5, hoy.addDays(90), QStringLiteral("RENOVADO POR nº 5")},
        {true, false, 0, hoy.addDays(30), QStringLiteral("ACTIVO")},
        {false, false, 0, hoy.addDays(30), QStringLiteral("PRESUP.")},
        {false, false, 0, hoy.addDays(29), QStringLiteral("PEND. REV.")},
        {true, false, 0, hoy.addDays(29), QStringLiteral("PEND. REV.")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(EstadoContratoListado(c.activo, c.caducado, c.renovado, c.fin, 30, hoy), c.esperado);
}

TEST_F(InformesClientes, LasVentanasDeAyuda)
{
    TFormInfoTEP tep;
    TFormInfoCodigo codigo;
    EXPECT_EQ(tep.windowTitle(), QStringLiteral("Considerar traslado como presencia"));
    EXPECT_EQ(codigo.windowTitle(), QStringLiteral("Información sobre los campos \"Codigo\""));
    // The label is found by its object name, which therefore has to stay "texto".
    EXPECT_TRUE(tep.findChild<QLabel*>(QStringLiteral("texto"))->text().contains(QStringLiteral("45 minutos")));
    // Opened through the dialog service, which records the object name instead of waiting for a
    // user.
    MostrarInfoCodigo(nullptr);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormInfoCodigo")});
}

TEST_F(InformesClientes, ElDialogoGuardaSusOpcionesYLasCasillasInhabilitadasNoCuentan)
{
    {
        // The first dialog lives in its own block and is gone before the second is made, so what
        // the second shows can only come from the stored options.
        Tformimprimir_clientes f;
        f.tipo_listado_0->setChecked(true);
        f.ordenar->setCurrentIndex(4);   // the alternative code
        f.check_agrupar->setChecked(true);
        f.check_etiq_poblacion->setChecked(true);
        f.check_contratos->setChecked(true);
        f.Reglas();
        EXPECT_EQ(f.orden, QStringLiteral("altcode, name"));
        EXPECT_EQ(f.agrup, QStringLiteral("altcode"));
        // Labels only: ticked but disabled for the list.
        EXPECT_FALSE(f.check_etiq_poblacion->isEnabled());
        // A box counts when it is both ticked and enabled. This one stays ticked on screen but
        // yields false for the list.
        EXPECT_FALSE(OpcionesDesdeDialogo(f, 0).conDireccion);
        // Sorting by name groups nothing, whatever the box says.
        f.ordenar->setCurrentIndex(1);
        EXPECT_FALSE(f.check_agrupar->isEnabled());
        EXPECT_TRUE(f.agrup.isEmpty());
        // The grouping box was never cleared, merely disabled, so grouping returns as soon as the
        // order allows it.
        f.ordenar->setCurrentIndex(3);
        EXPECT_EQ(f.agrup, QStringLiteral("zonename"));
        // Accepting is what stores the choices for the next dialog.
        f.accept();
    }
    Tformimprimir_clientes g;
    EXPECT_TRUE(g.tipo_listado_0->isChecked());
    EXPECT_EQ(g.ordenar->currentIndex(), 3);
    EXPECT_TRUE(g.check_agrupar->isChecked());
    EXPECT_TRUE(g.check_contratos->isChecked());
    EXPECT_EQ(g.orden, QStringLiteral("zonename, name"));
    EXPECT_EQ(g.agrup, QStringLiteral("zonename"));
    // The sheet: its details whatever the list's boxes say, no grouping.
    g.tipo_listado_1->setChecked(true);
    // Client 5 does not exist in the fixture; nothing is read from the database, as just the
    // options are built.
    const OpcionesListadoClientes o = OpcionesDesdeDialogo(g, 5);
    EXPECT_TRUE(o.observaciones && o.asignaciones && o.contactos && o.contratos);
    EXPECT_TRUE(o.agrup.isEmpty());
    EXPECT_EQ(o.cliente, 5);
}

// The clients list with every detail over a few thousand clients through a
// private Firebird server: while it reads, the options dialog stays up with
// how many clients of how many have been read, the window's loop keeps
// turning, and "Cancelar" ends the read soon with no report shown; left
// alone, the read reaches the preview with every client.
class InformeClientesServidor : public PruebaMaestros {
protected:
    // Large enough for a read to be caught part-way. The progress check further down has this
    // number written out in its text, so the two must change together.
    static constexpr int kClientes = 3000;
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        // This member hides the inherited one of the same name: here it is the copy inside the
        // private server's data folder.
        ruta_ = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        const QString& ruta = ruta_;
        prueba::CopiarBaseDatos(ruta, quorvex::M);
        QString error;
        // Tried again until it succeeds or the limit passes, as a server just started may not take
        // connections at once.
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexion, servidor_.cadena(ruta), error); }, 120000, 500))
            << error.toStdString();
        QSqlDatabase db = QSqlDatabase::database(kConexion);
        Transaccion t(db);
        // One block run inside the server inserts the four rows of each client, which spares
        // thousands of separate statements. lpad gives names such as "Cliente 00001", so the order
        // by name is also the order by number.
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                    "insert into clients (code, name, disabled) values (:i, 'Cliente ' || lpad(:i, 5, '0'), 'F'); "
                                    "insert into clientcontacts (client, name, tel) values (:i, 'Contacto ' || :i, '600'); "
                                    "insert into contracts (code, client, clientname, extcode, dini, dend, deadline, active, expired, renewed) "
                                    "values (:i, :i, 'x', 'C-' || :i, '2026-01-01', '2026-12-31', 30, 'T', 'F', 0); "
                                    "insert into assigns (client, worker, reader, button, dtini) values (:i, 0, 0, :i, '2026-01-05'); "
                                    "i = i + 1; end end")
                         .arg(kClientes));
        // The report reads in its own thread and so over another connection, which sees these rows
        // only once they are committed.
        t.confirmar();
    }
    void TearDown() override
    {
        // The connections are closed while the server still runs: servidor_ is a member and is
        // destroyed after TearDown.
        prueba::CerrarConexiones({kConexion, kConexionLenta});
        PruebaMaestros::TearDown();
    }
    // The dialog is created inside ImprimirClientes, so the tests have no pointer to it and search
    // the visible top-level windows. A null result also serves to check that it has closed.
    static Tformimprimir_clientes* DialogoEnCurso()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Tformimprimir_clientes*>(w); f && f->isVisible())
                return f;
        return nullptr;
    }

    // The options of a clients list with every detail.
    static int ElegirListadoCompleto(QDialog& d)
    {
        auto* o = qobject_cast<Tformimprimir_clientes*>(&d);
        EXPECT_TRUE(o);
        // The expectation above does not stop the function, so a wrong dialog is turned away here
        // before the null pointer is used.
        if (!o)
            return int(QDialog::Rejected);
        o->tipo_listado_0->setChecked(true);
        for (QCheckBox* k : {o->check_contactos, o->check_contratos, o->check_asignaciones, o->check_bajas})
            k->setChecked(true);
        o->Reglas();
        return int(QDialog::Accepted);
    }

    // Names under which the direct connection and the one through the relay are registered;
    // TearDown closes both by these names.
    inline static const QString kConexion = QStringLiteral("INFORME_SERVIDOR");
    inline static const QString kConexionLenta = QStringLiteral("INFORME_LENTO");
    ServidorFirebirdPrueba servidor_;
    QString ruta_;
};

TEST_F(InformeClientesServidor, MuestraElAvanceYCancelarLoTermina)
{
    const struct {
        const char* nombre;
        bool cancelar;
    } casos[] = {{"cancelado", true}, {"entero", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos().limpiar();
        // Stays empty unless the preview opens, which tells "no report shown" apart from a report
        // with no rows.
        std::optional<int> filas;
        // Two scripts in order: the first fills in the options, the second takes the row count
        // from the preview and closes it.
        dialogos().guiones = {
            ElegirListadoCompleto,
            [&](QDialog& d) {
                if (auto* p = qobject_cast<TPrevForm*>(&d))
                    filas = p->informe()->descripcion().datos.filas();
                return int(QDialog::Rejected);
            },
        };
        // What the dialog showed part-way, and when "Cancelar" was pressed.
        QString avance;
        int valor = 0, maximo = 0;
        // Not valid until started, so it also records whether "Cancelar" was pressed at all.
        QElapsedTimer desdeCancelar;
        QTimer sonda;
        // ImprimirClientes does not return until it has finished, so the dialog can be watched
        // only from a timer that its event loop keeps serving.
        QObject::connect(&sonda, &QTimer::timeout, [&] {
            Tformimprimir_clientes* f = DialogoEnCurso();
            // Waits for the first real progress and then acts once: after avance is filled, later
            // ticks do nothing.
            if (!f || f->progreso->value() <= 0 || !avance.isEmpty())
                return;
            // The texts and values are taken before the click, which may already change or close
            // the dialog.
            avance = f->Label_progreso->text();
            valor = f->progreso->value();
            maximo = f->progreso->maximum();
            if (c.cancelar) {
                desdeCancelar.start();
                f->BCancelar->click();
            }
        });
        sonda.start(20);
        // Measures the longest pause between two turns of the event loop during the read.
        const prueba::PulsoBucle pulso;
        QElapsedTimer total;
        total.start();
        ImprimirClientes(nullptr, QSqlDatabase::database(kConexion), 0);
        // Taken as soon as the call returns. The value -1 means that the cancel button was never
        // reached, which the check below reports separately.
        const qint64 tras = desdeCancelar.isValid() ? desdeCancelar.elapsed() : -1;
        sonda.stop();

        EXPECT_TRUE(avance.startsWith(QStringLiteral("Leyendo clientes: "))) << avance.toStdString();
        EXPECT_TRUE(avance.endsWith(QStringLiteral(" de 3000"))) << avance.toStdString();
        EXPECT_EQ(maximo, kClientes);
        EXPECT_GT(valor, 0);
        // The read runs on a thread of its own; what is caught is the
        // report that read everything in one stretch (a minute and more
        // here), with room for a loaded machine's own pauses.
        EXPECT_LT(pulso.mayorPausa(), 10000) << "in " << total.elapsed() << " ms";
        EXPECT_EQ(DialogoEnCurso(), nullptr);
        EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
        if (c.cancelar) {
            ASSERT_GE(tras, 0) << "the report ended before it could be cancelled";
            // Shows that the cancel arrived part-way and not after the last client.
            EXPECT_LT(valor, kClientes);
            // Far beyond the next client's three statements.
            EXPECT_LT(tras, 10000);
            EXPECT_FALSE(filas) << "a cancelled report was shown";
        } else {
            // Each client's line and its three details with their titles.
            ASSERT_TRUE(filas);
            // A client's own line and its three details make four rows, so 3000 clients give
            // 12000; the titles push the count above that.
            EXPECT_GT(*filas, kClientes * 4);
        }
    }
}

// The same list over a slow link (every packet held back 0.4 to 0.6 s each
// way, a client's details take a dozen round trips): once the read has
// started, the link slows down and "Cancelar" is pressed at once. The
// window's loop never waits on the link, neither while the read goes on nor
// while it finishes the client it was reading, and no report is shown.
TEST_F(InformeClientesServidor, UnEnlaceLentoNoDetieneLaVentana)
{
    // Sits between the client and the server, forwards the traffic, counts the round trips and can
    // hold the packets back on request.
    RelevoContado relevo(servidor_.puerto());
    ASSERT_TRUE(relevo.iniciar());
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionLenta, QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta_), error))
        << error.toStdString();
    bool mostrado = false;
    dialogos().guiones = {ElegirListadoCompleto, [&](QDialog&) {
                              mostrado = true;
                              return int(QDialog::Rejected);
                          }};
    // Created when the link slows down, so that the connection and the fast start of the read are
    // not part of the measured pauses.
    std::optional<prueba::PulsoBucle> pulso;
    long long idasAlFrenar = 0;
    QElapsedTimer desdeCancelar;
    QTimer sonda;
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        Tformimprimir_clientes* f = DialogoEnCurso();
        // Acts once, at the first progress seen; the running clock marks that the cancel has been
        // sent.
        if (!f || f->progreso->value() <= 0 || desdeCancelar.isValid())
            return;
        // The order matters: the link is slowed first, then the round trips are noted and the
        // pulse started, and the click comes last. All that follows the cancel is thus measured
        // over the slow link.
        relevo.retrasar(400, 600);
        idasAlFrenar = relevo.idasYVueltas();
        pulso.emplace();
        desdeCancelar.start();
        f->BCancelar->click();
    });
    sonda.start(20);
    ImprimirClientes(nullptr, QSqlDatabase::database(kConexionLenta), 0);
    sonda.stop();
    // Removes the delay so that closing the connection in TearDown does not crawl.
    relevo.retrasar(0, 0);

    // Fatal, because the checks below read the pulse, which exists only if the timer saw progress.
    ASSERT_TRUE(pulso) << "the read showed no progress";
    // The client being read when "Cancelar" came is finished over the slow
    // link: a few seconds the window does not wait for.
    EXPECT_GE(relevo.idasYVueltas() - idasAlFrenar, 3);
    EXPECT_LT(pulso->mayorPausa(), 2000) << "the window waited " << pulso->mayorPausa() << " ms of "
                                          << desdeCancelar.elapsed() << " ms on the link";
    EXPECT_FALSE(mostrado) << "a cancelled report was shown";
    EXPECT_EQ(DialogoEnCurso(), nullptr);
    EXPECT_TRUE(textos().isEmpty()) << textos().join('|').toStdString();
}
