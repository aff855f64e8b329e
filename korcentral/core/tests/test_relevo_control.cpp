// The watch of the controlling desk's beat, fed readings at times of the
// reader's own clock, and the conditional take-back on a real database.
#include "korcentral/core/relevo_control.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace central {

namespace {

// One reading at `ms` of the reader's clock: holder ("" nobody) and beat
// (the stamp's text; its value as a time is never used).
struct PasoRelevo {
    qint64 ms;
    const char* equipo;
    const char* latido;
    EstadoControlVigilado esperado;
    bool novedad;
};

LecturaRelevo Lectura(const char* equipo, const char* latido)
{
    LecturaRelevo l;
    l.fila = true;
    l.equipo = QString::fromLatin1(equipo);
    l.usuario = l.equipo.isEmpty() ? QString() : QStringLiteral("EVA");
    l.latido = QString::fromLatin1(latido);
    return l;
}

constexpr auto A = EstadoControlVigilado::Activo;
constexpr auto V = EstadoControlVigilado::Vacio;
constexpr auto D = EstadoControlVigilado::Detenido;

}  // namespace

TEST(VigiaControl, UmbralDeVariosCiclosYDosMinutosComoMinimo)
{
    EXPECT_EQ(UmbralControlDetenidoMs(10), 120000);
    EXPECT_EQ(UmbralControlDetenidoMs(60), 180000);
    EXPECT_EQ(UmbralControlDetenidoMs(300), 900000);
}

// Each case is a run of readings with a threshold of 120 s.
TEST(VigiaControl, LatidosParadasYFilaVacia)
{
    const struct Caso {
        const char* nombre;
        std::vector<PasoRelevo> pasos;
    } casos[] = {
        {"latidos cada ciclo: nunca detenido",
         {{0, "B", "10:00:00", A, false},
          {60000, "B", "10:01:00", A, false},
          {170000, "B", "10:02:50", A, false},
          {290000, "B", "10:04:50", A, false}}},
        {"un ciclo tarde no es una parada",
         {{0, "B", "10:00:00", A, false}, {90000, "B", "10:00:00", A, false}, {100000, "B", "10:01:40", A, false},
          {219999, "B", "10:01:40", A, false}}},
        {"sin latido el umbral entero: detenido, una novedad",
         {{0, "B", "10:00:00", A, false},
          {119999, "B", "10:00:00", A, false},
          {120000, "B", "10:00:00", D, true},
          {130000, "B", "10:00:00", D, false},
          {500000, "B", "10:00:00", D, false}}},
        {"el latido que vuelve lo activa; otra parada es otra novedad",
         {{0, "B", "1", A, false}, {130000, "B", "1", D, true}, {140000, "B", "2", A, false}, {259999, "B", "2", A, false},
          {260000, "B", "2", D, true}}},
        {"la primera lectura nunca juzga",
         {{1000000, "B", "10:00:00", A, false}, {1119000, "B", "10:00:00", A, false}}},
        // An empty row waits as long as a stopped holder: the desk that let
        // it go on a false loss stamps it again meanwhile.
        {"fila vacía: tras el umbral, una novedad",
         {{0, "B", "1", A, false},
          {1000, "", "", A, false},
          {120999, "", "", A, false},
          {121000, "", "", V, true},
          {122000, "", "", V, false},
          {123000, "C", "", A, false}}},
        {"fila vacía que su titular vuelve a sellar",
         {{0, "B", "1", A, false},
          {100000, "", "", A, false},
          {130000, "B", "2", A, false},
          {140000, "", "", A, false},
          {259999, "", "", A, false},
          {260000, "", "", V, true}}},
        {"otro titular con el mismo latido empieza de nuevo",
         {{0, "B", "1", A, false}, {110000, "C", "1", A, false}, {229999, "C", "1", A, false}, {230000, "C", "1", D, true}}},
        // The server's wall clock stepped back and forward an hour: the
        // stamps jump, and each one that changed is a beat all the same.
        {"la hora del servidor salta una hora atrás y adelante",
         {{0, "B", "2026-03-29 02:59:00", A, false},
          {60000, "B", "2026-03-29 04:00:00", A, false},
          {120000, "B", "2026-03-29 03:01:00", A, false},
          {180000, "B", "2026-03-29 03:02:00", A, false}}},
        // A stamp an hour ahead of everything that then stands still is
        // judged by how long it stood, not by how far ahead it is.
        {"un sello adelantado que se para",
         {{0, "B", "2026-10-25 03:30:00", A, false},
          {60000, "B", "2026-10-25 03:30:00", A, false},
          {119999, "B", "2026-10-25 03:30:00", A, false},
          {120000, "B", "2026-10-25 03:30:00", D, true}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        VigiaControl v(120000);
        for (const PasoRelevo& p : c.pasos) {
            SCOPED_TRACE(p.ms);
            EXPECT_EQ(v.Observar(Lectura(p.equipo, p.latido), p.ms), p.esperado);
            EXPECT_EQ(v.Novedad(), p.novedad);
        }
    }
}

TEST(VigiaControl, RecuerdaAlUltimoTitularYOlvidaAlTomar)
{
    VigiaControl v(1000);
    LecturaRelevo l = Lectura("B", "1");
    l.ultimoCiclo = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    v.Observar(l, 0);
    EXPECT_EQ(v.Observar(Lectura("", ""), 10), EstadoControlVigilado::Activo);
    EXPECT_EQ(v.Observar(Lectura("", ""), 1010), EstadoControlVigilado::Vacio);
    EXPECT_EQ(v.UltimoEquipo(), QStringLiteral("B"));
    EXPECT_EQ(v.UltimoCiclo(), l.ultimoCiclo);
    v.Olvidar();
    EXPECT_EQ(v.Estado(), EstadoControlVigilado::Activo);
    // After the take a holder is watched from its first reading again.
    EXPECT_EQ(v.Observar(Lectura("B", "1"), 5000), EstadoControlVigilado::Activo);
    EXPECT_EQ(v.Observar(Lectura("B", "1"), 5999), EstadoControlVigilado::Activo);
    EXPECT_EQ(v.Observar(Lectura("B", "1"), 6000), EstadoControlVigilado::Detenido);
}

// The take-over's text tells the time by the desk's own clock.
TEST(VigiaControl, LaTomaDelControlLlevaLaHoraDelPuesto)
{
    const QDateTime puesto(QDate(2026, 3, 29), QTime(3, 1, 2));
    EXPECT_EQ(TextoControlRetomado(QStringLiteral("PUESTO7"), QStringLiteral("PUESTO9"),
                                   QDateTime(QDate(2026, 3, 29), QTime(2, 59, 0)), false, puesto),
              QStringLiteral("El PC PUESTO7 toma el control de los servicios: el PC PUESTO9 dejó de realizarlo (último ciclo el "
                             "29/03/2026 02:59:00). Hora del PC PUESTO7: 29/03/2026 03:01:02."));
    EXPECT_TRUE(TextoControlRetomado(QStringLiteral("PUESTO7"), QString(), QDateTime(), false)
                    .contains(QStringLiteral("Hora del PC PUESTO7: ")));
}

class RetomaControl : public prueba::ConBaseDatos {
protected:
    void poner(const QVariant& comp, const QVariant& usr, const QVariant& ultimo)
    {
        Transaccion t(db());
        Ejecutar(db(), "update br_status set ctrlcomp = ?, ctrlusr = ?, lastctrl = ?", {comp, usr, ultimo});
        t.confirmar();
    }
    QString titular() { return TextoBD(ValorUnico(db(), "select coalesce(ctrlcomp, '') || '/' || coalesce(ctrlusr, '') from br_status")); }
};

// The take-back replaces only the row as it was read: empty, or the same
// holder with the same beat; a beat or another holder since keeps the row.
TEST_F(RetomaControl, SoloLaFilaVaciaOLaMismaParada)
{
    const QDateTime t0(QDate(2026, 3, 29), QTime(2, 59, 58, 123));
    struct Caso {
        const char* nombre;
        std::function<void()> despues;   // what happens between the reading and the take
        bool toma;
    } casos[] = {
        {"la misma fila parada", [] {}, true},
        {"latió entre tanto", [&] { poner("PUESTO9", "EVA", t0.addSecs(60)); }, false},
        {"latió con la hora una hora atrás", [&] { poner("PUESTO9", "EVA", t0.addSecs(-3600)); }, false},
        {"otro puesto la tomó", [&] { poner("PUESTO3", "LUIS", t0); }, false},
        {"quedó vacía", [&] { poner(QVariant(), QVariant(), t0); }, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        poner("puesto9", "eva", t0);
        const LecturaRelevo l = LeerLecturaRelevo(db());
        ASSERT_TRUE(l.fila);
        EXPECT_EQ(l.equipo, QStringLiteral("PUESTO9"));
        EXPECT_EQ(l.ultimoCiclo, t0);
        c.despues();
        const QString antes = titular();
        EXPECT_EQ(RetomarControlPC(db(), "puesto7", "vigilante", l), c.toma);
        EXPECT_EQ(titular(), c.toma ? QStringLiteral("PUESTO7/VIGILANTE") : antes);
    }
    // Read empty, taken while still empty; a row that never had a stamp too.
    poner(QVariant(), QVariant(), QVariant());
    LecturaRelevo vacia = LeerLecturaRelevo(db());
    EXPECT_TRUE(vacia.latido.isEmpty());
    EXPECT_TRUE(RetomarControlPC(db(), "PUESTO7", "VIGILANTE", vacia));
    poner("PUESTO9", "EVA", QVariant());
    EXPECT_TRUE(RetomarControlPC(db(), "PUESTO7", "VIGILANTE", LeerLecturaRelevo(db())));
    EXPECT_EQ(titular(), QStringLiteral("PUESTO7/VIGILANTE"));
}

// The turn's one look at the status row: another desk's hold is told and its
// refresh requests are left alone; with this desk or nobody holding, the
// requests come with it. The supervisor's look gives the panel and the watch
// the same row.
TEST_F(RetomaControl, UnaLecturaDelTurnoDiceQuienControlaYQuePedir)
{
    struct Caso {
        const char* nombre;
        QVariant comp, usr;
        const char* refconf;
        const char* reffiles;
        bool otro, config, ficheros;
    } casos[] = {
        {"este puesto, sin peticiones", "puesto7", "vigilante", "F", "F", false, false, false},
        {"este puesto, recargar ajustes", "PUESTO7", "VIGILANTE", "T", "F", false, true, false},
        {"nadie, recargar ficheros", QVariant(), QVariant(), "F", "T", false, false, true},
        {"otro puesto", "PUESTO9", "EVA", "T", "T", true, false, false},
        {"el mismo equipo con otro usuario", "PUESTO7", "EVA", "F", "F", true, false, false},
    };
    const QDateTime t0(QDate(2026, 3, 29), QTime(2, 59, 58, 123));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        poner(c.comp, c.usr, t0);
        Transaccion t(db());
        Ejecutar(db(), "update br_status set refconf = ?, reffiles = ?", {c.refconf, c.reffiles});
        t.confirmar();
        const LecturaControl r = LeerControlTurno(db(), "puesto7", "vigilante");
        EXPECT_EQ(r.otroControla, c.otro);
        EXPECT_EQ(r.refresco.config, c.config);
        EXPECT_EQ(r.refresco.ficheros, c.ficheros);
        if (c.otro) {
            EXPECT_EQ(r.equipoControl + QLatin1Char('/') + r.usuarioControl, c.comp.toString() + QLatin1Char('/') + c.usr.toString());
        }

        DatosSupervisor d;
        LecturaRelevo l;
        LeerEstadoYRelevo(db(), d, l);
        const LecturaRelevo sola = LeerLecturaRelevo(db());
        ASSERT_TRUE(d.fila);
        ASSERT_TRUE(l.fila);
        EXPECT_EQ(d.equipoControl, c.comp.toString().toUpper());
        EXPECT_EQ(d.ultimoProceso, t0);
        EXPECT_EQ(l.equipo, sola.equipo);
        EXPECT_EQ(l.usuario, sola.usuario);
        EXPECT_EQ(l.latido, sola.latido);
        EXPECT_EQ(l.ultimoCiclo, sola.ultimoCiclo);
    }
}

}  // namespace central
