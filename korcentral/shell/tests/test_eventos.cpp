/*
 * Writes events into br_events, reads the rows back and compares them, first through
 * EscribirEvento and then through the main window. The window does its writes and purges off its
 * own thread, so EsperarTrabajoTick has to come before the table or act_eventos is looked at. The
 * settings and the supervisor flag are globals shared by the tests, which is why the fixture
 * resets them before each one.
 */
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace central {

class Eventos : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        modo_supervisor = false;
        ajustes_central = {};
    }
    // The phone and terminal stay as QVariant so that a null column can be told from one holding
    // empty text.
    struct Fila {
        int tipo;
        QString evento;
        QVariant tel, terminal;
    };
    // Ordering by id returns the rows as they were inserted, so f[0] is the first event written.
    QList<Fila> filas()
    {
        QList<Fila> r;
        QSqlQuery q = Ejecutar(db(), "select type, event, tel, terminal from br_events order by id");
        while (Siguiente(q))
            r.append({q.value(0).toInt(), TextoBD(q.value(1)), q.value(2), q.value(3)});
        return r;
    }
};

TEST_F(Eventos, TextoLimpiadoCortadoYOrigen)
{
    const QString largo = QString(299, 'a') + QStringLiteral(" b");   // 301: the cut leaves a trailing blank
    ASSERT_TRUE(EscribirEvento(db(), 7, 9, 2, "Cliente O'Donnell\r\nsegunda\rlinea", "600111222"));
    ASSERT_TRUE(EscribirEvento(db(), 0, 0, -3, largo, QString(130, '6')));
    ASSERT_TRUE(EscribirEvento(db(), 0, 0, -99, "Precio 5 €", {}));
    CopiaEscritor captura;
    captura.telSiempre = true;
    captura.terminal = "699000111";
    ASSERT_TRUE(EscribirEvento(db(), 0, 0, 58, "Completada", {}, captura));

    const auto f = filas();
    ASSERT_EQ(f.size(), 4);
    // The apostrophe becomes a double quote and the CR LF pair one blank, while a lone CR stays.
    EXPECT_EQ(f[0].evento, QStringLiteral("Cliente O\"Donnell segunda\rlinea"));
    EXPECT_EQ(f[0].tel.toString(), QStringLiteral("600111222"));
    // Cut to 300, the text is 299 letters and a blank; the blank is trimmed too.
    EXPECT_EQ(f[1].evento, QString(299, 'a'));
    EXPECT_EQ(f[1].tel.toString(), QString(120, '6'));
    EXPECT_EQ(f[2].evento, QStringLiteral("Precio 5 ?"));
    EXPECT_TRUE(f[2].tel.isNull());
    // With telSiempre an empty phone is stored as empty text, where the plain write above left a
    // null.
    EXPECT_FALSE(f[3].tel.isNull());
    EXPECT_EQ(f[3].tel.toString(), QString());
    EXPECT_EQ(f[3].terminal.toString(), QStringLiteral("699000111"));
}

// The window's writer: nothing without a connection; a supervisor writes only
// operator messages.
TEST_F(Eventos, EscritorDeLaVentana)
{
    TFormMain w;
    w.NuevoEventoMain(0, 0, -3, "sin conexion");
    w.conectado = true;
    w.NuevoEventoMain(0, 0, -3, "controlando");
    // Written off the window thread; the flag comes with its result.
    ASSERT_TRUE(w.EsperarTrabajoTick());
    EXPECT_TRUE(w.act_eventos);
    modo_supervisor = true;
    // Cleared first, or the true left by the previous write would hide that this message was
    // dropped.
    w.act_eventos = false;
    w.NuevoEventoMain(0, 0, -3, "supervisor");
    EXPECT_FALSE(w.act_eventos);
    w.NuevoEventoMain(0, 0, 80, "Enviado SMS: hola al 600");
    ASSERT_TRUE(w.EsperarTrabajoTick());
    w.conectado = false;   // the fixture owns the connection
    modo_supervisor = false;
    const auto f = filas();
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].evento, QStringLiteral("controlando"));
    EXPECT_EQ(f[1].tipo, 80);
}

TEST_F(Eventos, PurgaDeEventosAntiguos)
{
    const QDateTime ahora = Ahora();
    {
        Transaccion t(db());
        // Five seconds past the 365-day limit; the next row is a day inside it.
        Ejecutar(db(), "insert into br_events (datetime, type, event) values (?, -3, 'viejo')", {SumarSegundos(ahora, -365LL * 86400 - 5)});
        Ejecutar(db(), "insert into br_events (datetime, type, event) values (?, -3, 'reciente')", {SumarSegundos(ahora, -364LL * 86400)});
        t.confirmar();
    }
    TFormMain w;
    w.conectado = true;
    ajustes_central.dias_borrar_eventos = 365;
    ajustes_central.nivel_registro_eventos = 0;
    PublicarAjustes();
    w.EliminaEventosAntiguos();
    ASSERT_TRUE(w.EsperarTrabajoTick());
    auto f = filas();
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].evento, QStringLiteral("reciente"));

    // With the exhaustive level the purge leaves its own notice.
    {
        Transaccion t(db());
        Ejecutar(db(), "insert into br_events (datetime, type, event) values (?, -3, 'viejo')", {SumarSegundos(ahora, -400LL * 86400)});
        t.confirmar();
    }
    ajustes_central.nivel_registro_eventos = 1;
    PublicarAjustes();
    w.EliminaEventosAntiguos();
    ASSERT_TRUE(w.EsperarTrabajoTick());
    w.conectado = false;
    // The old row is gone, so the notice comes second, after the row kept by the first purge.
    f = filas();
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[1].evento, QStringLiteral("Eliminados 1 eventos antiguos."));
}

}  // namespace central
