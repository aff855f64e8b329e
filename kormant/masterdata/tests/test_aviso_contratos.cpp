// The renewal alert list over a real database copy: which contracts it lists,
// the card and the renewal assistant behind the contracts right, and the
// list queried again after a renewal.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/asistentes_contratos.h"
#include "kormant/masterdata/aviso_contratos.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/tests/fixture_maestros.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Seeds eight contracts, two due for renewal and six that miss the list for one reason each, then
// runs the alert form over them. abrir() hands the form its query and values, and Consultar()
// fills the tree. The card and the renewal assistant open as scripted dialogs, where a test can
// read the window or change the database before it returns a result. Rows and query share hoy_,
// and the access profile is a global that is reset before and after each test.
class AvisoContratos : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // A fatal failure in the base SetUp() ends only that function, so it has to be asked for
        // here before the database is used.
        if (HasFatalFailure())
            return;
        perfil_acceso = 0;
        cliente(1, QStringLiteral("Almacenes Sur"));
        cliente(2, QStringLiteral("Bodegas Norte"));
        sql(QStringLiteral("insert into clients (code, name, disabled) values (3, 'De baja', 'T')"));
        hoy_ = QDate::currentDate();
        // Each ends 20 days from today with 30 days of warning, unless said otherwise.
        contrato(1, 1, hoy_.addDays(20), "T", "F", 0);    // listed
        contrato(2, 2, hoy_.addDays(25), "T", "F", 0);    // listed
        // The end date must lie after today, so the last day itself no longer counts.
        contrato(3, 1, hoy_, "T", "F", 0);                // ends today
        contrato(4, 3, hoy_.addDays(20), "T", "F", 0);    // disabled client
        contrato(5, 1, hoy_.addDays(20), "F", "F", 0);    // a quote
        contrato(6, 1, hoy_.addDays(20), "T", "T", 0);    // expired
        contrato(7, 1, hoy_.addDays(20), "T", "F", 9);    // renewed
        // The warning starts 60 - 30 = 30 days from today, whereas for contract 2 it started five
        // days ago (25 - 30 = -5).
        contrato(8, 1, hoy_.addDays(60), "T", "F", 0);    // warning not begun
    }
    void TearDown() override
    {
        perfil_acceso = 0;
        PruebaMaestros::TearDown();
    }
    void contrato(int code, int cli, const QDate& dend, const char* activo, const char* caducado, int renovado)
    {
        // The subquery copies the client's name, so the client has to be inserted first. Just
        // contract 1 gets an extcode, which gives the list one row that shows a code and one that
        // does not.
        sql(QStringLiteral("insert into contracts (code, client, clientname, extcode, dini, dend, deadline, active, expired, renewed) "
                           "values (?, ?, (select name from clients where code = ?), ?, ?, ?, 30, ?, ?, ?)"),
            {code, cli, cli, code == 1 ? QVariant(QStringLiteral("EXT-1")) : QVariant(), hoy_.addYears(-1), dend,
             QString::fromLatin1(activo), QString::fromLatin1(caducado), renovado});
    }
    void abrir(TForm_aviso_contratos& f)
    {
        f.cons = ConsultaContratosPendientes();
        f.valores = {hoy_, hoy_};
        f.Consultar();
    }
    QDate hoy_;
};

TEST_F(AvisoContratos, ListaSoloLosPendientesDeRenovacion)
{
    TForm_aviso_contratos f(db());
    abrir(f);
    EXPECT_EQ(f.Contratos(), (QList<int>{1, 2}));
    EXPECT_EQ(f.Arbol->topLevelItem(0)->text(0), QStringLiteral("nº 1 en Almacenes Sur: de %1 hasta %2 (código: EXT-1)")
                                                     .arg(hoy_.addYears(-1).toString(QStringLiteral("dd/MM/yyyy")),
                                                          hoy_.addDays(20).toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_FALSE(f.Arbol->topLevelItem(1)->text(0).contains(QStringLiteral("código")));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Alertas de la gestión de contratos"));
}

TEST_F(AvisoContratos, SinDerechoDeContratosSeRechaza)
{
    TForm_aviso_contratos f(db());
    abrir(f);
    Configuracion().check_acceso = true;
    Configuracion().derechos[QStringLiteral("check_op_contratos")] = false;
    // SetUp() leaves the profile at 0; the refusal is tested with checking on, the right denied
    // and profile 1 together.
    perfil_acceso = 1;
    f.AbrirContrato();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    dialogos().limpiar();
    f.AbrirAsistenteRenovacion();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());

    // With the right the card opens; a renewal made there takes the contract off the list.
    Configuracion().derechos[QStringLiteral("check_op_contratos")] = true;
    dialogos().limpiar();
    f.Arbol->setCurrentItem(f.Arbol->topLevelItem(1));
    // sql() commits its own transaction, so the query run again after the card closes no longer
    // finds contract 2.
    dialogos().guiones << [this](QDialog&) {
        // Renewed in the card by contract 20.
        sql(QStringLiteral("update contracts set renewed = 20 where code = 2"));
        return int(QDialog::Accepted);
    };
    f.AbrirContrato();
    ASSERT_EQ(dialogos().dialogosEjecutados.size(), 1);
    EXPECT_EQ(f.Contratos(), QList<int>{1});
    // Still listed: the cursor stays on it.
    dialogos().guiones << [](QDialog&) { return int(QDialog::Accepted); };
    f.AbrirContrato();
    EXPECT_EQ(f.ContratoActual(), 1);
}

TEST_F(AvisoContratos, ElAsistenteAbreConLosPendientesDeRenovacion)
{
    TForm_aviso_contratos f(db());
    abrir(f);
    // The -1 stays if the script never runs or meets another window, so neither case can pass as
    // page 1 or filter 0.
    int pagina = -1, filtro = -1;
    QList<int> listados;
    dialogos().guiones << [&](QDialog& d) {
        auto* c = dynamic_cast<TFormClientes*>(&d);
        if (!c)
            return int(QDialog::Rejected);
        // Read while the dialog runs, since the window may no longer exist once
        // AbrirAsistenteRenovacion() returns.
        pagina = c->paginas->currentIndex();
        filtro = c->asistenteRenovacion->rg_filtro_renov->checkedId();
        listados = c->asistenteRenovacion->ContratosListados();
        return int(QDialog::Accepted);
    };
    f.AbrirAsistenteRenovacion();
    EXPECT_EQ(pagina, 1);
    EXPECT_EQ(filtro, 0);
    EXPECT_TRUE(listados.contains(1) && listados.contains(2)) << listados.size();
    EXPECT_FALSE(listados.contains(8));
    EXPECT_EQ(f.Contratos(), (QList<int>{1, 2}));
}
