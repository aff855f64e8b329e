// Whether another program run still holds its claims is judged by its beat
// counter as this reader sees it change on its own monotonic clock: the
// server's wall clock stepped by an hour either way frees no live claim and
// keeps no dead one past the rule; a restore that empties the runs' table
// frees nothing a live run holds; two computers with one name leave each
// other's runs alone.
#include "korcentral/core/cola_avisos.h"
#include "shared/bd.h"
#include "shared/red.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace central {

namespace {

class VidaEjecuciones : public prueba::ConBaseDatos {
protected:
    // A queue row claimed by `run` (as that program's claim writes it).
    qint64 Reclamada(qint64 run)
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(), QStringLiteral("insert into br_queue (service, tel, message, type, busy, terminal, attempts, run) "
                                                    "values (0, '600000001', 'Aviso', 0, 'T', 0, 1, ?) returning id"),
                               {run});
        Siguiente(q);
        const qint64 id = q.value(0).toLongLong();
        q.finish();
        t.confirmar();
        return id;
    }
    // Another run's row, as its own beat writes it; `alive` on the server's
    // clock shifted by `desfase` seconds.
    void Latir(qint64 run, qint64 latido, int desfase = 0, const QString& equipo = QStringLiteral("OTRO"))
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update or insert into br_runs (id, computer, pid, alive, beat) "
                                      "values (?, ?, 1, dateadd(? second to current_timestamp), ?) matching (id)"),
                 {run, equipo, desfase, latido})
            .finish();
        t.confirmar();
    }
    bool Reclamo(qint64 fila)
    {
        return TextoBD(ValorUnico(db(), QStringLiteral("select busy from br_queue where id = ?"), {fila})) == QLatin1String("T");
    }
    bool Fila(qint64 run)
    {
        return ValorUnico(db(), QStringLiteral("select count(*) from br_runs where id = ?"), {run}).toInt() == 1;
    }
    // Each test's watch starts far from the last one's: a gap that long
    // starts every watch again.
    static qint64 Origen()
    {
        static qint64 origen = 0;
        origen += 100LL * 3600 * 1000;
        return origen;
    }
};

// The server's clock steps an hour forward, or back, between two readings:
// a run that goes on beating keeps its claim whatever its `alive` says; one
// that stopped beating loses its claim, and its row, at the first look
// after the rule's time of this reader's clock, not before.
TEST_F(VidaEjecuciones, UnSaltoDelRelojDelServidorNiLiberaNiRetiene)
{
    ASSERT_TRUE(RegistrarEjecucion(db()));
    const struct {
        const char* nombre;
        int salto;   // seconds the server's clock steps
    } casos[] = {{"adelante una hora", 3600}, {"atrás una hora", -3600}};
    qint64 base = EjecucionActual() ^ 0x70000;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_runs where id <> ?"), {EjecucionActual()});
        const qint64 viva = ++base, muerta = ++base;
        Latir(viva, 1);
        Latir(muerta, 1);
        const qint64 deViva = Reclamada(viva), deMuerta = Reclamada(muerta);
        const qint64 t0 = Origen();
        EXPECT_TRUE(VigilarEjecuciones(db(), t0).isEmpty());
        // The step between the first reading and the second; the live run
        // beats every 30 s on the stepped clock.
        for (int s = 30; s <= 660; s += 30) {
            Latir(viva, 1 + s / 30, c.salto);
            Ejecutar(db(), QStringLiteral("update br_runs set alive = dateadd(? second to current_timestamp) where id = ?"),
                     {c.salto, muerta});
            const QList<qint64> terminadas = VigilarEjecuciones(db(), t0 + s * 1000LL);
            EXPECT_TRUE(Reclamo(deViva)) << s;
            EXPECT_TRUE(Fila(viva)) << s;
            if (s < kSegundosEjecucionViva) {
                EXPECT_TRUE(terminadas.isEmpty()) << s;
                EXPECT_TRUE(Reclamo(deMuerta)) << s;
            } else if (s == kSegundosEjecucionViva) {
                EXPECT_EQ(terminadas, QList<qint64>{muerta});
                EXPECT_FALSE(Reclamo(deMuerta));
                EXPECT_FALSE(Fila(muerta));
            }
        }
    }
}

// A restore empties the runs' table under running desks: a claim of a run
// without a row stays held while its run writes its row again at its next
// beat; one whose run never comes back is freed once the rule's time passed.
// A reader that could not look for a while (its link was down) starts its
// watch again instead of ending everybody at once.
TEST_F(VidaEjecuciones, TrasUnaRestauracionNadieLiberaLoDeUnaEjecucionViva)
{
    ASSERT_TRUE(RegistrarEjecucion(db()));
    const qint64 viva = EjecucionActual() ^ 0x71001, ida = EjecucionActual() ^ 0x71002;
    Latir(viva, 7);
    Latir(ida, 3);
    const qint64 deViva = Reclamada(viva), deIda = Reclamada(ida);
    const qint64 t0 = Origen();
    VigilarEjecuciones(db(), t0);
    Ejecutar(db(), QStringLiteral("delete from br_runs where id <> ?"), {EjecucionActual()});   // the restore
    for (int s = 30; s <= 630; s += 30) {
        // The live run's next beat writes its row again.
        if (s >= 60)
            Latir(viva, 7 + s / 30);
        VigilarEjecuciones(db(), t0 + s * 1000LL);
        EXPECT_TRUE(Reclamo(deViva)) << s;
        EXPECT_EQ(Reclamo(deIda), s < kSegundosEjecucionViva) << s;
    }
    EXPECT_TRUE(Fila(viva));

    // Ten minutes without a look, then one: nothing ends at once.
    const qint64 deViva2 = Reclamada(viva);
    Latir(viva, 100000);
    const qint64 t1 = t0 + 4000000;
    EXPECT_TRUE(VigilarEjecuciones(db(), t1).isEmpty());
    EXPECT_TRUE(Reclamo(deViva2));
}

// Every desk starts again more often than the rule's time (each lives 270 s,
// mostly two at a time): what they
// saw of a stopped run is kept in its row, so it is ended all the same, at
// the first look after the rule's time of beats has been counted and not
// before (two desks looking at once never count one beat twice). A run that
// beats keeps its claim; the stopped run's row its modem had accepted goes
// instead of being sent again.
TEST_F(VidaEjecuciones, UnaEjecucionParadaSeJuzgaAunqueLosPuestosReinicien)
{
    const qint64 base = EjecucionActual() ^ 0x73000;
    const qint64 parada = base + 1, viva = base + 2;
    Latir(parada, 5);
    Latir(viva, 1);
    const qint64 deParada = Reclamada(parada), deViva = Reclamada(viva);
    const qint64 aceptada = Reclamada(parada);
    Ejecutar(db(), QStringLiteral("update br_queue set sent = 'T' where id = ?"), {aceptada});
    struct Puesto {
        qint64 id = 0;
        qint64 latido = 0;
        int nacido = 0;   // second it started
    };
    QList<Puesto> puestos;
    qint64 siguiente = base + 100;
    const qint64 t0 = Origen();
    int terminadaEn = -1;
    for (int s = 0; s <= 1200 && terminadaEn < 0; s += 30) {
        SCOPED_TRACE(s);
        // A desk ends cleanly after 270 s; a new one starts every 150 s.
        for (int i = int(puestos.size()) - 1; i >= 0; --i)
            if (s - puestos[i].nacido >= 270) {
                Ejecutar(db(), QStringLiteral("delete from br_runs where id = ?"), {puestos[i].id});
                puestos.removeAt(i);
            }
        if (puestos.isEmpty() || s - puestos.last().nacido >= 150)
            puestos.append(Puesto{++siguiente, 0, s});
        Latir(viva, 2 + s / 30);
        for (Puesto& p : puestos) {
            Latir(p.id, ++p.latido);
            const QList<qint64> terminadas = VigilarEjecucionesComo(db(), p.id, t0 + s * 1000LL, p.latido == 1);
            EXPECT_FALSE(terminadas.contains(viva));
            if (terminadas.contains(parada))
                terminadaEn = s;
        }
        EXPECT_TRUE(Reclamo(deViva));
        EXPECT_EQ(Reclamo(deParada), terminadaEn < 0);
    }
    EXPECT_GE(terminadaEn, kSegundosEjecucionViva);
    EXPECT_LE(terminadaEn, kSegundosEjecucionViva + 300);
    EXPECT_FALSE(Fila(parada));
    EXPECT_TRUE(Fila(viva));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_queue where id = ?"), {aceptada}).toInt(), 0);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select coalesce(run, 0) from br_queue where id = ?"), {deParada})),
              QStringLiteral("0"));
}

// A restore puts the runs' table back as the backup had it, under a desk
// that goes on sending what it claimed: its row comes back with an older
// beat, which it writes over at its next one, and its claim stays held
// whoever looks; the run that was already gone at the backup's time is
// ended after the rule's time, by desks that start again meanwhile.
TEST_F(VidaEjecuciones, UnaRestauracionNoLiberaElReclamoDeUnPuestoQueEnvia)
{
    const qint64 base = EjecucionActual() ^ 0x74000;
    const qint64 enviando = base + 1, ida = base + 2;
    Latir(enviando, 3);
    Latir(ida, 2);
    const qint64 deEnviando = Reclamada(enviando), deIda = Reclamada(ida);
    // The restore: the sending desk's row as the backup had it, its
    // counter far behind the one it beats with now.
    Latir(enviando, 1);
    const qint64 t0 = Origen();
    int terminadaEn = -1;
    for (int s = 0; s <= 1200 && terminadaEn < 0; s += 30) {
        SCOPED_TRACE(s);
        Latir(enviando, 40 + s / 30);
        // A desk that starts again every 200 s.
        const qint64 puesto = base + 100 + s / 200;
        Latir(puesto, 1 + (s % 200) / 30);
        if (VigilarEjecucionesComo(db(), puesto, t0 + s * 1000LL, s % 200 < 30).contains(ida))
            terminadaEn = s;
        if (s % 200 >= 170)
            Ejecutar(db(), QStringLiteral("delete from br_runs where id = ?"), {puesto});
        EXPECT_TRUE(Reclamo(deEnviando));
    }
    EXPECT_GE(terminadaEn, kSegundosEjecucionViva);
    EXPECT_FALSE(Reclamo(deIda));
    EXPECT_TRUE(Fila(enviando));
}

// Another computer with this computer's name runs KorCentral on the same
// database: this program's start and its watch leave its run and its claims
// alone while it beats (a run is known by its id, not by its computer).
TEST_F(VidaEjecuciones, DosEquiposConUnNombreNoSeBorranLasEjecuciones)
{
    const qint64 gemela = EjecucionActual() ^ 0x72001;
    Latir(gemela, 1, 0, NombreEquipoRed().left(60));
    const qint64 suya = Reclamada(gemela);
    EXPECT_EQ(ReHabitilaAvisosCola(db()), 0);
    const qint64 t0 = Origen();
    for (int s = 0; s <= 900; s += 30) {
        Latir(gemela, 2 + s, 0, NombreEquipoRed().left(60));
        VigilarEjecuciones(db(), t0 + s * 1000LL);
    }
    EXPECT_EQ(ReHabitilaAvisosCola(db()), 0);
    EXPECT_TRUE(Fila(gemela));
    EXPECT_TRUE(Reclamo(suya));
}

}  // namespace

}  // namespace central
