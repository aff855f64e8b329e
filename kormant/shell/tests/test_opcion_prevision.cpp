// The forecast, the renewal alert list and the background check of
// contracted services as KorMant's main window reaches them once the
// master-data windows are registered, as the program does at start-up.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/aviso_contratos.h"
#include "kormant/masterdata/control_servicios.h"
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/bd_local.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

class OpcionPrevision : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        if (HasFatalFailure())
            return;
        // The installation's database is this test's copy, whatever an
        // earlier start-up in this process left behind; no serial question.
        instalacion.rutadatos = ruta_;
        instalacion.nserie = QStringLiteral("A123");
    }
    void TearDown() override
    {
        // A check still running would outlive this test's database.
        EXPECT_TRUE(QTest::qWaitFor([this] { return hilo_.isNull(); }, 60000));
        instalacion.rutadatos.clear();
        instalacion.nserie = QStringLiteral("*");
        PruebaShell::TearDown();
    }
    TFormMain* abrir()
    {
        RegistrarVentanasMaestros();
        Ventanas().controlServicios = [this] { hilo_ = LanzarControlServicios(); };
        CrearFormularioConfig(nullptr);
        auto* v = new TFormMain;
        ConexionPrincipal().open();
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v));
        EXPECT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
        return v;
    }
    QPointer<TControlServicios> hilo_;
};

TEST_F(OpcionPrevision, PrevisionDeServiciosContratadosAbreSuVentana)
{
    TFormMain* v = abrir();
    const QString opcion = QStringLiteral("Previsión de servicios contratados");
    EXPECT_TRUE(v->OutlookBar->opcionDisponible(opcion));
    dialogos().dialogosEjecutados.clear();
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormPrevContratos")});
}

TEST_F(OpcionPrevision, AlIniciarMuestraLosContratosPendientesDeRenovacion)
{
    sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'CLIENTE', 'F')"));
    sql(QStringLiteral("insert into clients (code, name, disabled) values (2, 'BAJA', 'T')"));
    const QDate hoy = QDate::currentDate();
    const auto contrato = [&](int code, int cliente, const QDate& fin, const char* activo, int renovado) {
        sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, deadline, active, expired, renewed) "
                           "values (?, ?, 'CLIENTE', ?, ?, 30, ?, 'F', ?)"),
            {code, cliente, hoy.addYears(-1), fin, QString::fromLatin1(activo), renovado});
    };
    contrato(1, 1, hoy.addDays(10), "T", 0);   // due
    contrato(2, 1, hoy, "T", 0);               // ends today
    contrato(3, 2, hoy.addDays(10), "T", 0);   // disabled client
    contrato(4, 1, hoy.addDays(10), "F", 0);   // a quote
    contrato(5, 1, hoy.addDays(10), "T", 1);   // renewed
    Configuracion().check_aviso_contrato_caducado = true;
    QList<int> listados;
    QString refusal;
    // Other start-up questions are declined; the alert list is read.
    std::function<int(QDialog&)> guion;
    guion = [&](QDialog& d) {
        auto* a = dynamic_cast<TForm_aviso_contratos*>(&d);
        if (!a) {
            dialogos().guiones.prepend(guion);
            return int(QDialog::Rejected);
        }
        TForm_aviso_contratos& aviso = *a;
        listados = aviso.Contratos();
        // An operator without the contracts right is refused the card.
        Configuracion().check_acceso = true;
        Configuracion().derechos[QStringLiteral("check_op_contratos")] = false;
        perfil_acceso = 1;
        aviso.AbrirContrato();
        refusal = dialogos().ultimoTexto();
        perfil_acceso = 0;
        return int(QDialog::Accepted);
    };
    dialogos().guiones << guion;
    TFormMain* v = abrir();
    EXPECT_TRUE(dialogos().dialogosEjecutados.contains(QStringLiteral("Form_aviso_contratos")))
        << dialogos().dialogosEjecutados.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(listados, QList<int>{1});
    EXPECT_EQ(refusal, QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    EXPECT_EQ(v->Panel(6)->text(), QStringLiteral("No hay contratos vencidos, Contratos para renovar (1)"));
}

TEST_F(OpcionPrevision, LaComprobacionEnSegundoPlanInformaEnElPanel)
{
    Configuracion().check_alerta_servicios_contratados = true;
    TFormMain* v = abrir();
    EXPECT_TRUE(v->panel_control_servicios->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([v] { return v->BControlServicos->isEnabled(); }, 60000));
    EXPECT_EQ(v->Label_control_servicios->text(), QStringLiteral("No hay servicios contratados"));
    EXPECT_TRUE(v->Label_control_servicios->toolTip().isEmpty());
    EXPECT_FALSE(v->progreso_control->isVisible());
    // Without a workbook the label is not underlined under the mouse.
    QEvent entrar(QEvent::Enter);
    QCoreApplication::sendEvent(v->Label_control_servicios, &entrar);
    EXPECT_FALSE(v->Label_control_servicios->font().underline());
    // Once it names a workbook it is, until the mouse leaves.
    v->Label_control_servicios->setToolTip(dir_temp + QStringLiteral("control_servicios_20260318101500.xlsx"));
    QCoreApplication::sendEvent(v->Label_control_servicios, &entrar);
    EXPECT_TRUE(v->Label_control_servicios->font().underline());
    QEvent salir(QEvent::Leave);
    QCoreApplication::sendEvent(v->Label_control_servicios, &salir);
    EXPECT_FALSE(v->Label_control_servicios->font().underline());
}
