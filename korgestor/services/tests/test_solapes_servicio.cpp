// The overlap checks over seeded services of both database kinds.
#include "korgestor/services/solapes_servicio.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "shared/tiempo.h"

#include <QMap>

namespace gestor {
namespace {

// Seeds one client with a fixed week of services, then asks the overlap search about candidate
// windows and compares the service it names with the expected one. The fixture opens a database of
// the kind given as test parameter, inserts the services and keeps their ids by name, so that
// cases can refer to rows without knowing ids. The table covers the search itself for phones and
// points; the second test covers the wrappers that turn a result into a yes or no and a message.
// Seed and table depend on each other: moving a seeded hour by a minute can change what a boundary
// case proves.
QTime HSol(int h, int m = 0, int s = 0) { return QTime(h, m, s); }

// The seed runs again for each test and each database kind, so a test may rely on its rows but not
// on anything another test left behind.
class SolapesServicio : public BaseServicios, public ::testing::TestWithParam<quorvex::Clase> {
protected:
    void SetUp() override
    {
        AbrirBase(GetParam());
        const int c = Cliente(QStringLiteral("Vecino"));
        // Phones.
        auto serv = [&](const QString& n, int dia, QTime a, QTime b, bool noche, const QString& tel, bool off = false) {
            const int id = Servicio(c, dia, n, a, b, noche, off);
            ids[n] = id;
            // An empty number seeds a service without any phone row, which K needs for its special
            // recipients and P1, P4 and P5 need to be found through their point alone.
            if (!tel.isEmpty())
                Telefono(id, tel);
            return id;
        };
        serv(QStringLiteral("A"), 1, HSol(10), HSol(14), false, QStringLiteral("600000001"));
        // B and C differ only in their end. Against Monday 05:00-07:00, B still runs until 06:00
        // and must be reported, while C ends at 05:00 and only touches.
        serv(QStringLiteral("B"), 7, HSol(22), HSol(6), true, QStringLiteral("600000002"));
        serv(QStringLiteral("C"), 7, HSol(22), HSol(5), true, QStringLiteral("600000003"));
        // D and E bracket the start of a Wednesday night at 22:00: D runs half an hour into it, E
        // stops exactly there.
        serv(QStringLiteral("D"), 3, HSol(20), HSol(22, 30), false, QStringLiteral("600000004"));
        serv(QStringLiteral("E"), 3, HSol(20), HSol(22), false, QStringLiteral("600000005"));
        serv(QStringLiteral("F"), 3, HSol(23), HSol(1), true, QStringLiteral("600000006"));
        // G and H do the same for the end of that night, on Thursday: a 22:00-06:00 window
        // overlaps G by one minute and only touches H.
        serv(QStringLiteral("G"), 4, HSol(5, 59), HSol(8), false, QStringLiteral("600000007"));
        serv(QStringLiteral("H"), 4, HSol(6), HSol(8), false, QStringLiteral("600000008"));
        serv(QStringLiteral("I"), 4, HSol(0), HSol(2), false, QStringLiteral("600000009"));
        serv(QStringLiteral("J"), 1, HSol(1), HSol(3), false, QStringLiteral("600000010"));
        const int k = serv(QStringLiteral("K"), 1, HSol(10), HSol(14), false, {});
        // K's two numbers are stored with roles 1 and 2 instead of the contact role, so the same
        // weekday and hours must still come out free.
        Telefono(k, QStringLiteral("600000011"), 1);
        Telefono(k, QStringLiteral("600000015"), 2);
        serv(QStringLiteral("L"), 5, HSol(10), HSol(14), false, QStringLiteral("600100200300-49"));
        serv(QStringLiteral("M"), 2, HSol(10), HSol(14), false, QStringLiteral("600000012"), true);
        // An Oltamar row that crosses midnight by its hours without the flag.
        serv(QStringLiteral("Q"), 5, HSol(22), HSol(6), false, QStringLiteral("600000014"));
        // Sibling weekday rows of one definition.
        const int g1 = serv(QStringLiteral("G1"), 6, HSol(9), HSol(12), false, QStringLiteral("600000020"));
        // Inserted directly because the helper takes no group; the last argument ties this Sunday
        // row to G1. Its phone and its entry in ids therefore have to be added by hand.
        const int g2 = Servicio(c, 7, QStringLiteral("G2"), HSol(9), HSol(12), false, false, g1);
        Telefono(g2, QStringLiteral("600000020"));
        ids[QStringLiteral("G2")] = g2;
        // Points.
        Punto(serv(QStringLiteral("P1"), 1, HSol(10), HSol(14), false, {}), 5001);
        // P3 carries both a phone and a point, so one window, 18:00-22:00 on Monday, can show that
        // the two searches treat a touching night differently.
        const int p3 = serv(QStringLiteral("P3"), 1, HSol(22), HSol(6), true, QStringLiteral("600000013"));
        Punto(p3, 5003);
        Punto(serv(QStringLiteral("P4"), 2, HSol(10), HSol(14), false, {}, true), 5004);
        Punto(serv(QStringLiteral("P5"), 3, HSol(20), HSol(22, 30), false, {}), 5005);
    }
    void TearDown() override { CerrarBase(); }

    // Service name to row id. Asking for a name that was not seeded yields 0, which stands for no
    // edited row or group.
    QMap<QString, int> ids;
};

// One row of the table, filled by position, so the field order must match the initialisers.
struct CasoSolape {
    const char* que;
    ClaseSolape clase;
    // Kept as text for points too, because the search takes phone numbers and point codes through
    // the same parameter.
    const char* clave;
    // Weekday on which the window starts, 1 for Monday to 7 for Sunday; the neighbours wrap, so 7
    // is followed by 1.
    int dia;
    QTime ini, fin;
    // Set when the end falls on the day after dia, as in 22:00 to 00:00.
    bool noche;
    const char* editado;   // the edited row ("" none)
    const char* grupo;     // the edited group ("" none)
    const char* choca;     // the service reported ("" free)
};

TEST_P(SolapesServicio, TablaDeCasos)
{
    const auto BR = ClaseSolape::TelefonoBrenvia;
    const auto OL = ClaseSolape::TelefonoOltamar;
    const auto PT = ClaseSolape::Punto;
    // Windows that merely touch are free for phones: 14:00-16:00 after A's 10:00-14:00. Points are
    // stricter where a night is involved: Sunday 22:00-10:00 against Monday 10:00-14:00 is free
    // for phone 600000001 but reports P1 for point 5001. Two daytime windows that touch stay free
    // for points as well.
    const CasoSolape casos[] = {
        {"touching after", BR, "600000001", 1, HSol(14), HSol(16), false, "", "", ""},
        {"touching before", BR, "600000001", 1, HSol(8), HSol(10), false, "", "", ""},
        {"identical", BR, "600000001", 1, HSol(10), HSol(14), false, "", "", "A"},
        {"partial overlap", BR, "600000001", 1, HSol(12), HSol(15), false, "", "", "A"},
        {"inside", BR, "600000001", 1, HSol(11), HSol(12), false, "", "", "A"},
        {"other weekday", BR, "600000001", 2, HSol(12), HSol(15), false, "", "", ""},
        {"previous night ends 06:00", BR, "600000002", 1, HSol(5), HSol(7), false, "", "", "B"},
        {"previous night ends 05:00", BR, "600000003", 1, HSol(5), HSol(7), false, "", "", ""},
        {"night vs evening 20:00-22:30", BR, "600000004", 3, HSol(22), HSol(6), true, "", "", "D"},
        {"night vs evening 20:00-22:00", BR, "600000005", 3, HSol(22), HSol(6), true, "", "", ""},
        {"night vs other night", BR, "600000006", 3, HSol(22), HSol(6), true, "", "", "F"},
        {"night vs next day 05:59", BR, "600000007", 3, HSol(22), HSol(6), true, "", "", "G"},
        {"night vs next day 06:00", BR, "600000008", 3, HSol(22), HSol(6), true, "", "", ""},
        {"night ending 00:00", BR, "600000009", 3, HSol(22), HSol(0), true, "", "", ""},
        {"Sunday night looks to Monday", BR, "600000010", 7, HSol(22), HSol(6), true, "", "", "J"},
        {"Monday looks back to Sunday", BR, "600000002", 1, HSol(0, 30), HSol(2), false, "", "", "B"},
        {"edited row never reported", BR, "600000001", 1, HSol(12), HSol(15), false, "A", "", ""},
        {"edited group never reported", BR, "600000020", 7, HSol(9), HSol(12), false, "G2", "G1", ""},
        {"only the group's row", BR, "600000020", 7, HSol(9), HSol(12), false, "", "", "G2"},
        {"alert recipient elsewhere", BR, "600000011", 1, HSol(10), HSol(14), false, "", "", ""},
        {"information recipient elsewhere", BR, "600000015", 1, HSol(10), HSol(14), false, "", "", ""},
        {"range vs number", BR, "600100200320", 5, HSol(10), HSol(14), false, "", "", ""},
        {"range vs same range", BR, "600100200300-49", 5, HSol(10), HSol(14), false, "", "", "L"},
        {"disabled service", BR, "600000012", 2, HSol(10), HSol(14), false, "", "", ""},
        {"night starting at the end: phone", BR, "600000013", 1, HSol(18), HSol(22), false, "", "", ""},
        {"night starting at the end: point", PT, "5003", 1, HSol(18), HSol(22), false, "", "", "P3"},
        {"point overlap", PT, "5001", 1, HSol(10), HSol(12), false, "", "", "P1"},
        {"point touching after", PT, "5001", 1, HSol(14), HSol(16), false, "", "", ""},
        {"point same start", PT, "5001", 1, HSol(10), HSol(11), false, "", "", "P1"},
        {"point of a disabled service", PT, "5004", 2, HSol(10), HSol(14), false, "", "", ""},
        {"point night vs evening", PT, "5005", 3, HSol(22), HSol(6), true, "", "", "P5"},
        {"point night vs next day at its end", PT, "5001", 7, HSol(22), HSol(10), true, "", "", "P1"},
        {"phone night vs next day at its end", BR, "600000001", 7, HSol(22), HSol(10), true, "", "", ""},
        {"point night of the day before", PT, "5003", 2, HSol(5), HSol(7), false, "", "", "P3"},
        {"Oltamar day overlap", OL, "600000001", 1, HSol(12), HSol(15), false, "", "", "A"},
        {"Oltamar night vs next day", OL, "600000007", 3, HSol(22), HSol(6), true, "", "", "G"},
        {"Oltamar night vs other night", OL, "600000006", 3, HSol(22), HSol(6), true, "", "", "F"},
        {"Oltamar row crossing by its hours", OL, "600000014", 6, HSol(5), HSol(7), false, "", "", "Q"},
        {"Oltamar night touching", OL, "600000008", 3, HSol(22), HSol(6), true, "", "", ""},
    };
    for (const CasoSolape& c : casos) {
        // The edited row and its group are left out of the search. For phone 600000020 on Sunday,
        // passing G2 and G1 gives no conflict, while passing neither reports G2.
        VentanaSolape v{c.ini, c.fin, c.noche, ids.value(QString::fromLatin1(c.editado)), ids.value(QString::fromLatin1(c.grupo))};
        const ResultadoSolape r = BuscarSolape(db(), c.clase, QString::fromLatin1(c.clave), c.dia, v);
        // A failed query must not pass for a free window, so it is ruled out before the outcome is
        // compared; the assertion also ends the table there.
        ASSERT_NE(r.estado, ResultadoSolape::Fallo) << c.que << ": " << r.error.toStdString();
        const QString esperado = QString::fromLatin1(c.choca);
        if (esperado.isEmpty())
            EXPECT_TRUE(r.libre()) << c.que << " reported " << r.servname.toStdString();
        else
            EXPECT_EQ(r.servname, esperado) << c.que;
    }
}

TEST_P(SolapesServicio, ElConflictoSeExplicaYElFalloNoSeDisimula)
{
    auto& d = DialogosGuionados::instancia();
    // Shares 12:00-14:00 with A on Monday; the zeros mean that no stored row is being edited.
    VentanaSolape v{HSol(12), HSol(15), false, 0, 0};
    EXPECT_FALSE(TelefonoCompatibleBR(db(), QStringLiteral("600000001"), 1, v));
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);
    // The message quotes the stored service's hours, 10:00 to 14:00, not the requested 12:00 to
    // 15:00. The client name is read back from the row, and arg fills only the last literal
    // because the call binds tighter than the plus signs.
    const QString esperado = QStringLiteral("El teléfono 600000001 ya está siendo utilizado en ese momento\ren el servicio: A: ")
        + PrimeraMayuscula(NombreDiaSemana(1)) + QStringLiteral(" de 10:00 a 14:00\rdel cliente: \"%1\".")
                                                     .arg(TextoBD(ValorUnico(db(), QStringLiteral("select clientname from br_services where service = ?"), {ids[QStringLiteral("A")]})));
    EXPECT_EQ(d.mensajes[0].texto, esperado);
    EXPECT_TRUE(PuntoCompatibleBR(db(), QStringLiteral("5001"), 1, {HSol(14), HSol(16), false, 0, 0}));
    EXPECT_FALSE(PuntoCompatibleBR(db(), QStringLiteral("5001"), 1, {HSol(9), HSol(11), false, 0, 0}));
    EXPECT_TRUE(d.ultimoTexto().startsWith(QStringLiteral("El punto 5001 ya está siendo utilizado")));
    // A value with quotes travels bound: it is free, not a broken query.
    const ResultadoSolape r = BuscarSolape(db(), ClaseSolape::TelefonoBrenvia, QStringLiteral("6'00"), 1, v);
    // Compared with Libre itself, so a query that broke on the quote would show up as Fallo.
    EXPECT_EQ(r.estado, ResultadoSolape::Libre) << r.error.toStdString();
    // A connection that is gone: false and no box for the user.
    d.limpiar();
    // Registered under its own name and never opened, so queries on it fail while the fixture's
    // connection keeps working.
    QSqlDatabase cerrada = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("segunda_servicios"));
    EXPECT_EQ(BuscarSolape(cerrada, ClaseSolape::Punto, QStringLiteral("5001"), 1, v).estado, ResultadoSolape::Fallo);
    // The wrapper answers false for a failure as it does for a conflict, so a caller cannot take
    // an unanswered check for a free phone.
    EXPECT_FALSE(TelefonoCompatibleOL(cerrada, QStringLiteral("600000001"), 1, v));
    // Other messages are tolerated here; what must not appear is one claiming that the phone or
    // point is in use.
    for (const auto& m : d.mensajes)
        EXPECT_FALSE(m.texto.contains(QStringLiteral("ya está siendo utilizado")));
}

// Runs both tests once per database kind; the suffix becomes part of the test name, so it must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Ambas, SolapesServicio, ::testing::Values(quorvex::M, quorvex::S),
                         [](const auto& i) { return i.param == quorvex::M ? std::string("Kormant") : std::string("Korsec"); });

}  // namespace
}  // namespace gestor
