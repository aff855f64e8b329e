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

QString infop_Texto(TDescripcionInforme d, const QString& pdf)
{
    TMotorInforme m(std::move(d));
    EXPECT_TRUE(m.generar());
    EXPECT_TRUE(m.exportarPDF(pdf));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class InformesOperarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        Configuracion().Edit_codigo_op = QStringLiteral("Nº empleado");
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

}  // namespace

TEST_F(InformesOperarios, ReglasDelDialogo)
{
    Tformimprimir_operarios f;
    EXPECT_EQ(f.ordenar->itemText(4), QStringLiteral("Nº empleado"));
    EXPECT_EQ(f.ordenar->currentIndex(), 1);
    EXPECT_EQ(f.orden, QStringLiteral("name"));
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
    const OpcionesListadoOperarios o = OpcionesDesdeDialogo(f, 10);
    EXPECT_TRUE(o.ficha && o.asignaciones && o.turnos && o.observaciones);
    EXPECT_TRUE(SqlListadoOperarios(o).endsWith(QStringLiteral("\nwhere w.code = 10")));
}

TEST_F(InformesOperarios, ListadoAgrupadoPorZonaYFicha)
{
    OpcionesListadoOperarios o;
    o.orden = QStringLiteral("zonename, name");
    o.agrup = QStringLiteral("zonename");
    o.tituloGrupo = QStringLiteral("Zona");
    o.asignaciones = true;
    o.fechaImpresion = QDateTime(QDate(2026, 3, 4), QTime(9, 0));
    QString t = infop_Texto(Tqr_operarios(db(), o), tmp_.path() + QStringLiteral("/l.pdf"));
    const auto pos = [&t](const char* s) { return t.indexOf(QString::fromUtf8(s)); };
    EXPECT_GE(pos("Listado de operarios"), 0) << t.toStdString();
    EXPECT_GE(pos("Nº empleado"), 0);
    EXPECT_LT(pos("Zona: Norte"), pos("Luis"));
    EXPECT_LT(pos("Luis"), pos("Zona: Sur"));
    EXPECT_LT(pos("Zona: Sur"), pos("Ana"));
    EXPECT_LT(pos("Ana"), pos("Lector: 700"));
    EXPECT_LT(pos("Asignaciones:"), pos("01/02/26"));
    EXPECT_EQ(pos("Berta"), -1);   // disabled guards only when asked
    EXPECT_EQ(pos("Llaves"), -1);

    o.bajas = true;
    t = infop_Texto(Tqr_operarios(db(), o), tmp_.path() + QStringLiteral("/b.pdf"));
    EXPECT_GE(pos("Berta"), 0);
    EXPECT_GE(pos("Baja"), 0);

    OpcionesListadoOperarios ficha;
    ficha.ficha = true;
    ficha.operario = 10;
    ficha.observaciones = ficha.asignaciones = ficha.turnos = true;
    t = infop_Texto(Tqr_operarios(db(), ficha), tmp_.path() + QStringLiteral("/f.pdf"));
    EXPECT_GE(pos("Ana"), 0);
    EXPECT_EQ(pos("Luis"), -1);
    EXPECT_GE(pos("Observaciones: Llaves"), 0) << t.toStdString();
    EXPECT_GE(pos("Turnos:"), 0);
}
