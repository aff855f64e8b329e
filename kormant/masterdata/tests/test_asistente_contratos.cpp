// The contract-line wizard offscreen on a real database: totals and their
// text, the period checks (a period length below 1 refused), prices, the
// duplicate line, services without points and the guard filter.
#include "kormant/masterdata/form_asistente_contratos.h"
#include "kormant/masterdata/periodos_contrato.h"
#include "kormant/masterdata/tests/fixture_maestros.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Steps the contract-line wizard through its pages as a user would: each BSiguienteClick() checks
// the current page, and PaginaActual() either goes up by one, from 0 to 5, or stays with a
// message. The numbers build on one another, from visits to total hours to the amount, so a change
// on an early page shows in later ones. The last click compares the chosen service and guard with
// the lines in ctx and closes the dialog as accepted. The fixture pairs a service with a point and
// one without, and a guard who matches the filters and one who does not.
class PruebaAsistente : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        sql(QStringLiteral("insert into zones (code, name) values (4, 'Sur')"));
        // The duration is a fraction of a day: 1.5 / 24 = 0.0625, which the wizard shows as 1:30.
        sql(QStringLiteral("insert into services (code, name, description, price, duration) "
                           "values (11, 'Limpieza', 'Limpieza de oficinas', 30, ?)"),
            {1.5 / 24});
        sql(QStringLiteral("insert into servicebuttons (service, button) values (11, 6000011)"));
        sql(QStringLiteral("insert into services (code, name, price) values (12, 'Sin puntos', 10)"));
        operario(21, QStringLiteral("Ana"));
        operario(22, QStringLiteral("Luis"));
        // Ana gets both the zone and the default service, Luis neither, so either guard filter
        // leaves just her.
        sql(QStringLiteral("update workers set zone = 4, defservice = 11 where code = 21"));
        ctx.inicio = QDate(2022, 1, 1);
        ctx.fin = QDate(2022, 12, 31);
    }
    TContextoAsistenteContratos ctx;
};

TEST_F(PruebaAsistente, TotalesDeVisitasHorasEImporteConSuTexto)
{
    TFormasistenteContratos a(db(), ctx);
    EXPECT_EQ(a.periodo->currentText(), QStringLiteral("Meses"));
    EXPECT_FALSE(a.BAtras->isEnabled());
    a.BSiguienteClick();   // no service yet
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Falta dato.\rDebe especificar Servicio a realizar"));
    EXPECT_EQ(a.PaginaActual(), 0);

    ASSERT_TRUE(a.ElegirServicio(11));
    EXPECT_EQ(a.descripcion->toPlainText(), QStringLiteral("Limpieza de oficinas"));
    EXPECT_EQ(a.precio->text(), QStringLiteral("30,00"));
    EXPECT_EQ(a.horas->time(), QTime(1, 30));
    a.BSiguienteClick();
    ASSERT_EQ(a.PaginaActual(), 1);
    // The contract covers twelve months and the period is one month, so two visits each give 12 x
    // 2 = 24.
    a.veces->setText(QStringLiteral("2"));
    EXPECT_EQ(a.total_visitas->text(), QStringLiteral("24"));   // twice a month over a year
    // isVisibleTo() asks whether the box would show if the wizard did; the wizard is not shown
    // here, so isVisible() would be false for both periods.
    a.periodo->setCurrentIndex(perDiasNaturales);
    EXPECT_FALSE(a.dias[0]->isVisibleTo(&a));
    a.periodo->setCurrentIndex(perMeses);
    EXPECT_TRUE(a.dias[0]->isVisibleTo(&a));
    a.BSiguienteClick();
    ASSERT_EQ(a.PaginaActual(), 2);
    EXPECT_EQ(a.multiplicarHoras->text(), QStringLiteral("x 24 Visitas"));
    EXPECT_EQ(a.total_horas->text(), QStringLiteral("36,00"));
    a.BSiguienteClick();
    ASSERT_EQ(a.PaginaActual(), 3);
    // Per hour: 36 hours at 20.
    a.precio->setText(QStringLiteral("20"));
    EXPECT_EQ(a.total->text(), QStringLiteral("  720,00"));
    // Per visit: 24 visits at 30, eight characters with two leading blanks.
    a.precio->setText(QStringLiteral("30"));
    // At 30 per hour the total would be 36 x 30 = 1080, so 720 proves that the click changed the
    // basis to the 24 visits.
    a.porVisita->click();
    EXPECT_EQ(a.etiquetaPrecio->text(), QStringLiteral("Precio / Visita"));
    EXPECT_EQ(a.multiplicarPrecio->text(), QStringLiteral("x 24 Visitas"));
    EXPECT_EQ(a.total->text(), QStringLiteral("  720,00"));
    EXPECT_EQ(a.total->text().size(), 8);

    a.precio->setText(QStringLiteral("abc"));
    a.BSiguienteClick();
    ASSERT_FALSE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(dialogos().mensajes.last().texto, QStringLiteral("Dato incorrecto:\rPrecio / Visita"));
    EXPECT_EQ(dialogos().mensajes.last().icono, IconoMensaje::Error);
    EXPECT_EQ(a.PaginaActual(), 3);
    a.precio->clear();
    a.BSiguienteClick();
    EXPECT_EQ(a.precio->text(), QStringLiteral("0,00"));
    ASSERT_EQ(a.PaginaActual(), 4);
    a.BSiguienteClick();
    ASSERT_EQ(a.PaginaActual(), 5);
    EXPECT_EQ(a.BSiguiente->text(), QStringLiteral("Finalizar"));
    EXPECT_EQ(a.resPeriodo->text(), QStringLiteral("2 veces cada 1 Meses"));
    EXPECT_EQ(a.resHoras->text(), QStringLiteral("1h 30m"));
    a.BSiguienteClick();
    EXPECT_EQ(a.result(), QDialog::Accepted);
}

TEST_F(PruebaAsistente, LaPaginaDePeriodicidadRechazaDatosIncorrectos)
{
    struct Caso {
        const char* nombre;
        const char* veces;
        const char* nper;
        const char* totalTecleado;   // nullptr: as computed
        bool pasa;
    };
    // The total may be computed or typed. A typed total makes up for 0 visits per period, as in
    // the row with 0, 1 and 5, but not for a period length of 0 or -2.
    const Caso casos[] = {
        {"veces 0: no se recalcula", "0", "1", nullptr, false},
        {"cada vacío", "1", "", nullptr, false},
        {"total a mano con cada 0", "1", "0", "10", false},
        {"total a mano con cada negativo", "1", "-2", "10", false},
        {"total a mano válido", "0", "1", "5", true},
        {"calculado", "1", "2", nullptr, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos().limpiar();
        TFormasistenteContratos a(db(), ctx);
        a.ElegirServicio(11);
        a.BSiguienteClick();
        // Emptied first so that a total left from the defaults cannot hide that the new values
        // were not recalculated.
        a.total_visitas->clear();
        a.veces->setText(QString::fromLatin1(c.veces));
        a.nper->setText(QString::fromLatin1(c.nper));
        // Typed last, since a change in the two fields above recalculates the total and would
        // replace it.
        if (c.totalTecleado)
            a.total_visitas->setText(QString::fromLatin1(c.totalTecleado));
        else if (!c.pasa) {
            EXPECT_TRUE(a.total_visitas->text().isEmpty());
        }
        a.BSiguienteClick();
        EXPECT_EQ(a.PaginaActual(), c.pasa ? 2 : 1);
        // A case that passes must also have left no message; service 11 has a point, so choosing
        // it raises no warning.
        EXPECT_EQ(dialogos().ultimoTexto(), c.pasa ? QString() : QStringLiteral("Los datos de periodicidad son incorrectos"));
    }
}

TEST_F(PruebaAsistente, UnServicioYaEnElContratoSeRechazaSalvoAlEditarlo)
{
    // Pairs of service and guard, with 0 for no guard: 11 without one is taken, and so is 12 with
    // Ana.
    ctx.lineas << qMakePair(11, 0) << qMakePair(12, 21);
    // Five clicks lead from page 0 to page 5; a page that refuses shows up as a lower number.
    const auto hastaResumen = [](TFormasistenteContratos& a) {
        for (int i = 0; i < 5; ++i)
            a.BSiguienteClick();
        return a.PaginaActual();
    };
    {
        TFormasistenteContratos a(db(), ctx);
        a.ElegirServicio(11);
        ASSERT_EQ(hastaResumen(a), 5);
        a.BSiguienteClick();
        EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El servicio ya está en el contrato."));
        EXPECT_NE(a.result(), QDialog::Accepted);
        // Another guard makes it another line.
        a.ElegirOperario(22);
        a.BSiguienteClick();
        EXPECT_EQ(a.result(), QDialog::Accepted);
    }
    {
        TFormasistenteContratos a(db(), ctx);
        // The line being edited is service 11 with guard 0, a pair already in ctx.lineas, and it
        // is accepted all the same: an edited line may match itself.
        a.PrepararEdicion(11, 2, 1, perMeses, 24, 1.5, 36, 30, true, 720, 0x1f, 0, QStringLiteral("Notas"));
        EXPECT_EQ(a.total->text(), QStringLiteral("  720,00"));
        EXPECT_EQ(a.descripcion->toPlainText(), QStringLiteral("Notas"));
        ASSERT_EQ(hastaResumen(a), 5);
        dialogos().limpiar();
        a.BSiguienteClick();
        EXPECT_TRUE(dialogos().mensajes.isEmpty());
        EXPECT_EQ(a.result(), QDialog::Accepted);
    }
}

TEST_F(PruebaAsistente, ServicioSinPuntosYFiltroDeZonaSinZona)
{
    TFormasistenteContratos a(db(), ctx);
    // Missing points give a warning only: the call still returns true and the service stays
    // chosen.
    ASSERT_TRUE(a.ElegirServicio(12));
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("El servicio \"Sin puntos\" no tiene ningún punto asignado")));
    EXPECT_EQ(a.ServicioElegido(), 12);
    a.BSiguienteClick();
    EXPECT_EQ(a.PaginaActual(), 1);

    // The client has no zone: warning, then every guard.
    a.filtroOperarios->setCurrentIndex(TFormasistenteContratos::filtroZonaCliente);
    a.AplicarFiltroOperarios();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El Cliente no tiene zona asignada"));
    EXPECT_EQ(a.filtroOperarios->currentIndex(), int(TFormasistenteContratos::filtroTodos));
    EXPECT_EQ(a.operario->count(), 3);   // none, Ana, Luis

    // With a zone, and by default service.
    ctx.zonaCliente = 4;
    TFormasistenteContratos b(db(), ctx);
    b.ElegirServicio(11);
    b.filtroOperarios->setCurrentIndex(TFormasistenteContratos::filtroZonaCliente);
    b.AplicarFiltroOperarios();
    // The entry for no guard stays at index 0 under the filter, so Ana is at 1.
    ASSERT_EQ(b.operario->count(), 2);
    EXPECT_EQ(b.operario->itemText(1), QStringLiteral("Ana"));
    b.ElegirOperario(21);
    EXPECT_EQ(b.servicioDefecto->text(), QStringLiteral("Servicio por defecto: Limpieza"));
    EXPECT_EQ(b.zonaOperario->text(), QStringLiteral("Zona: Sur"));
    b.filtroOperarios->setCurrentIndex(TFormasistenteContratos::filtroServicioDefecto);
    b.AplicarFiltroOperarios();
    EXPECT_EQ(b.OperarioElegido(), 21);   // still listed, still chosen
}

}  // namespace
