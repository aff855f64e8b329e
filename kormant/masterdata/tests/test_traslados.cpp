// Journeys between clients: expected times, observed journeys and their
// history, derived references, and the journeys window driven offscreen.
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "kormant/masterdata/traslados.h"
#include "kormant/masterdata/turnos_modelo.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

double M(double minutos) { return minutos / 1440; }

}  // namespace

class Traslados : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        cliente(1, QStringLiteral("A"));
        cliente(2, QStringLiteral("B"));
        cliente(3, QStringLiteral("C"));
        cliente(4, QStringLiteral("D"));
        operario(10, QStringLiteral("Ana"));
        operario(11, QStringLiteral("Luis"));
    }
    void referencia(int o, int d, double dur, double mg)
    {
        sql(QStringLiteral("update or insert into journeys (orig, dest, duration, margin) values (?, ?, ?, ?)"), {o, d, dur, mg});
    }
    double columna(const char* c, int o, int d)
    {
        return ValorUnico(db(), QStringLiteral("select %1 from journeys where orig = ? and dest = ?").arg(QString::fromLatin1(c)), {o, d})
            .toDouble();
    }
    bool existe(int o, int d) { return contar(QStringLiteral("select count(*) from journeys where orig = ? and dest = ?"), {o, d}) > 0; }
};

// The expected time of a pair: its own reference plus margin, else the
// reverse pair's when the configuration says so; a reference of 0 is none.
TEST_F(Traslados, TrasladoEsperado)
{
    referencia(1, 2, M(20), M(5));
    referencia(2, 3, M(15), M(3));
    referencia(1, 4, 0, M(5));
    referencia(4, 1, M(10), M(2));
    struct Caso {
        int o, d;
        bool inversos;
        double esperado;
    };
    const QList<Caso> casos = {
        {1, 2, true, M(25)}, {2, 1, true, M(25)}, {2, 1, false, 0}, {3, 2, true, M(18)},
        {3, 2, false, 0},    {1, 4, true, M(12)}, {1, 4, false, 0}, {1, 3, true, 0},
    };
    for (const Caso& c : casos) {
        Configuracion().check_traslados_inversos = c.inversos;
        EXPECT_NEAR(TrasladoEsperado(c.o, c.d), c.esperado, 1e-9) << c.o << "->" << c.d << " inversos " << c.inversos;
    }
    // 0:25 expected: 0:25 raises no alarm, 0:26 does; seconds are rounded first.
    EXPECT_FALSE(TrasladoExcedido(M(25), M(25)));
    EXPECT_FALSE(TrasladoExcedido(M(25) + 20.0 / 86400, M(25)));
    EXPECT_TRUE(TrasladoExcedido(M(26), M(25)));
    EXPECT_TRUE(TrasladoExcedido(M(25) + 31.0 / 86400, M(25)));
    EXPECT_FALSE(TrasladoExcedido(M(90), 0)) << "no expectation, no alarm";
}

// Observed journeys: rounded to whole minutes, never from a client to itself,
// one row per guard and arrival; the pair's history follows, and with the
// automatic option an undefined pair is created from it.
TEST_F(Traslados, TrasladosObservadosEHistoria)
{
    const QDateTime llegada(QDate(2024, 3, 5), QTime(9, 30));
    InsertarTrasladoHis(1, 1, 10, llegada, M(10), true);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from journeyhis")), 0);

    InsertarTrasladoHis(1, 2, 10, llegada, M(12) + 40.0 / 86400, false);
    EXPECT_NEAR(ValorUnico(db(), QStringLiteral("select duration from journeyhis")).toDouble(), M(13), 1e-9);
    InsertarTrasladoHis(1, 2, 10, llegada, M(20), false);   // the same arrival analysed again
    EXPECT_EQ(contar(QStringLiteral("select count(*) from journeyhis")), 1);
    EXPECT_NEAR(ValorUnico(db(), QStringLiteral("select duration from journeyhis")).toDouble(), M(20), 1e-9);
    EXPECT_FALSE(existe(1, 2)) << "recording alone defines nothing";

    referencia(1, 2, M(15), M(2));
    InsertarTrasladoHis(1, 2, 11, llegada, M(31), true);
    EXPECT_NEAR(columna("hismin", 1, 2), M(20), 1e-9);
    EXPECT_NEAR(columna("hismax", 1, 2), M(31), 1e-9);
    EXPECT_NEAR(columna("hisavg", 1, 2), M(26), 1e-9) << "25.5 minutes round up";
    EXPECT_EQ(columna("hiscount", 1, 2), 2);
    EXPECT_NEAR(columna("duration", 1, 2), M(15), 1e-9) << "the reference stays";

    InsertarTrasladoHis(1, 3, 10, llegada, M(20), true);
    EXPECT_FALSE(existe(1, 3)) << "without the automatic option";
    Configuracion().Check_traslados_crearauto = true;
    InsertarTrasladoHis(1, 3, 11, llegada, M(40), true);
    ASSERT_TRUE(existe(1, 3));
    EXPECT_NEAR(columna("duration", 1, 3), M(30), 1e-9);
    EXPECT_NEAR(columna("margin", 1, 3), M(3), 1e-9);
    EXPECT_EQ(columna("hiscount", 1, 3), 2);
}

// References derived from the history: with the maximum, 10 % and a minimum
// margin of 0:05, a maximum of 0:30 gets 0:05 and one of 1:20 gets 0:08;
// hand-made references are replaced too.
TEST_F(Traslados, ReferenciasDesdeLosTiemposReales)
{
    const QDateTime t0(QDate(2024, 3, 5), QTime(9, 0));
    InsertarTrasladoHis(1, 2, 10, t0, M(20), false);
    InsertarTrasladoHis(1, 2, 10, t0.addSecs(3600), M(30), false);
    InsertarTrasladoHis(2, 1, 10, t0.addSecs(7200), M(80), false);
    InsertarTrasladoHis(2, 1, 11, t0, M(40), false);
    referencia(1, 2, M(5), M(1));
    CalcularTrasladoMinMaxMedTodos(QStringLiteral("hismax"), M(5), 10);
    EXPECT_NEAR(columna("duration", 1, 2), M(30), 1e-9);
    EXPECT_NEAR(columna("margin", 1, 2), M(5), 1e-9);
    EXPECT_NEAR(columna("duration", 2, 1), M(80), 1e-9);
    EXPECT_NEAR(columna("margin", 2, 1), M(8), 1e-9);
    EXPECT_NEAR(columna("hisavg", 2, 1), M(60), 1e-9);
    EXPECT_EQ(columna("hiscount", 2, 1), 2);
    CalcularTrasladoMinMaxMedTodos(QStringLiteral("hismin"), M(5), 10);
    EXPECT_NEAR(columna("duration", 2, 1), M(40), 1e-9);
}

// The references page: defining, editing, refusing and deleting a pair.
TEST_F(Traslados, VentanaDeReferencias)
{
    referencia(1, 2, M(20), M(5));
    sql(QStringLiteral("update journeys set hismin = ?, hismax = ?, hisavg = ?, hiscount = 3"), {M(12), M(50), M(30)});
    TFormTraslados f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Traslados entre clientes"));
    ASSERT_EQ(f.arbol_traslados->topLevelItemCount(), 1);
    ASSERT_TRUE(f.MoverA(1, 2));
    EXPECT_EQ(f.combo_origen->currentText(), QStringLiteral("A"));
    EXPECT_EQ(f.combo_destino->currentText(), QStringLiteral("B"));
    EXPECT_EQ(f.traslado->time(), QTime(0, 20));
    EXPECT_EQ(f.Label_num->text(), QStringLiteral("3"));
    EXPECT_EQ(f.Label_max->text(), QStringLiteral("0h 50m"));
    EXPECT_FALSE(f.traslado->isEnabled());
    EXPECT_FALSE(f.BUsarMax->isEnabled());

    // The only window: the pair routines refuse while it is open.
    EditarTraslado(1, 2);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("La pantalla de traslados ya está activa."));

    // Editing keeps the history columns.
    f.BEditarClick();
    EXPECT_TRUE(f.traslado->isEnabled());
    f.BUsarClick(1);
    EXPECT_EQ(f.traslado->time(), QTime(0, 50));
    EXPECT_EQ(f.margen->time(), QTime(0, 5));
    f.BAceptarClick();
    EXPECT_NEAR(columna("duration", 1, 2), M(50), 1e-9);
    EXPECT_NEAR(columna("margin", 1, 2), M(5), 1e-9);
    EXPECT_EQ(columna("hiscount", 1, 2), 3);
    EXPECT_NEAR(columna("hismin", 1, 2), M(12), 1e-9);

    // A new pair: both clients are needed and times that are not null.
    f.BNuevoClick();
    EXPECT_EQ(f.traslado->time(), QTime(0, 30));
    EXPECT_EQ(f.margen->time(), QTime(0, 5));
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No puede dejar ningún campo de cliente vacio"));
    f.PonerPar(1, 3);
    f.traslado->setTime(QTime(0, 0));
    EXPECT_EQ(f.traslado->time(), QTime(0, 0, 1)) << "the picker never keeps 00:00";
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Los tiempos son nulos o son incorrectos."));
    EXPECT_FALSE(existe(1, 3));
    f.traslado->setTime(QTime(0, 45, 40));
    f.BAceptarClick();
    ASSERT_TRUE(existe(1, 3));
    EXPECT_NEAR(columna("duration", 1, 3), M(46), 1e-9);
    EXPECT_EQ(f.OrigenActual(), 1);
    EXPECT_EQ(f.DestinoActual(), 3);

    // "Eliminar" while editing only discards the edit; otherwise it asks.
    f.BEditarClick();
    f.traslado->setTime(QTime(1, 0));
    f.BEliminarClick();
    EXPECT_TRUE(existe(1, 3));
    EXPECT_EQ(f.traslado->time(), QTime(0, 46));
    dialogos().respuestas << 7;
    f.BEliminarClick();
    EXPECT_TRUE(existe(1, 3));
    dialogos().respuestas << 6;
    f.BEliminarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Está seguro?"));
    EXPECT_FALSE(existe(1, 3));
}

// The history page: observed journeys under their pair with the reference,
// the warning for a pair without history, and deriving the references.
TEST_F(Traslados, VentanaDeTiemposReales)
{
    referencia(1, 2, M(20), M(5));
    referencia(1, 3, M(10), M(5));
    const QDateTime t0(QDate(2024, 3, 5), QTime(9, 0));
    InsertarTrasladoHis(1, 2, 10, t0, M(24), false);
    InsertarTrasladoHis(1, 2, 11, t0, M(30), false);
    InsertarTrasladoHis(2, 4, 10, t0.addSecs(3600), M(15), false);
    TFormTraslados f;
    ASSERT_EQ(f.arbol_historico->topLevelItemCount(), 2);
    QTreeWidgetItem* a = f.arbol_historico->topLevelItem(0);
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_EQ(a->child(0)->text(0), QStringLiteral("B  [Actual: 0h 20m + 0h 05m]"));
    ASSERT_EQ(a->child(0)->childCount(), 2);
    EXPECT_EQ(a->child(0)->child(0)->text(0), QStringLiteral("05/03/24 09:00  0h 24m  Ana"));

    // A pair without history: switching pages warns.
    ASSERT_TRUE(f.MoverA(1, 3));
    f.paginas->setCurrentIndex(1);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay traslados reales entre estos dos clientes."));
    f.paginas->setCurrentIndex(0);
    dialogos().mensajes.clear();
    ASSERT_TRUE(f.MoverA(1, 2));
    f.paginas->setCurrentIndex(1);
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(f.arbol_historico->currentItem(), a->child(0)) << "the pages follow each other";

    // Deriving from the maximum; "No" changes nothing.
    f.tipoValor->button(2)->click();
    f.margen_min->setTime(QTime(0, 5));
    f.margen_porcen->setValue(10);
    dialogos().respuestas << 7;
    f.BCalcularClick();
    EXPECT_FALSE(existe(2, 4));
    dialogos().respuestas << 6;
    f.BCalcularClick();
    EXPECT_NEAR(columna("duration", 1, 2), M(30), 1e-9);
    EXPECT_NEAR(columna("margin", 1, 2), M(5), 1e-9);
    ASSERT_TRUE(existe(2, 4));
    EXPECT_NEAR(columna("duration", 2, 4), M(15), 1e-9);
    EXPECT_EQ(f.OrigenActual(), 1);
    EXPECT_EQ(f.DestinoActual(), 2);

    // The choices are kept for the next opening.
    f.reject();
    TFormTraslados g;
    EXPECT_EQ(g.tipoValor->checkedId(), 2);
    EXPECT_EQ(g.margen_porcen->value(), 10);
    EXPECT_EQ(g.paginas->currentIndex(), 1);
}

// Opening on one pair: an expectation taken from the reverse pair leaves the
// edit window empty; defining a pair with history creates it by the automatic rule.
TEST_F(Traslados, AbrirSobreUnPar)
{
    referencia(2, 1, M(20), M(5));
    int origenes = -1;
    QString titulo;
    dialogos().guiones << [&](QDialog& d) {
        auto& f = dynamic_cast<TFormTraslados&>(d);
        titulo = f.windowTitle();
        origenes = f.arbol_traslados->topLevelItemCount();
        return int(QDialog::Rejected);
    };
    EditarTraslado(1, 2);
    EXPECT_EQ(titulo, QStringLiteral("Editar traslado"));
    EXPECT_EQ(origenes, 0);
    EXPECT_EQ(TFormTraslados::Instancia(), nullptr);

    Configuracion().Check_traslados_crearauto = true;
    InsertarTrasladoHis(1, 3, 10, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), M(40), false);
    bool historicoActivo = true;
    int o = 0, dd = 0;
    dialogos().guiones << [&](QDialog& d) {
        auto& f = dynamic_cast<TFormTraslados&>(d);
        titulo = f.windowTitle();
        historicoActivo = f.panel_historico->isEnabled();
        o = f.combo_origen->currentData().toInt();
        dd = f.combo_destino->currentData().toInt();
        EXPECT_EQ(f.combo_origen->count(), 1);
        EXPECT_EQ(f.traslado->time(), QTime(0, 30));
        return int(QDialog::Rejected);
    };
    DefinirTraslado(1, 3);
    EXPECT_EQ(titulo, QStringLiteral("Definir traslado"));
    EXPECT_FALSE(historicoActivo);
    EXPECT_EQ(o, 1);
    EXPECT_EQ(dd, 3);
    ASSERT_TRUE(existe(1, 3));
    EXPECT_NEAR(columna("duration", 1, 3), M(40), 1e-9);
    EXPECT_NEAR(columna("margin", 1, 3), M(4), 1e-9);
}
