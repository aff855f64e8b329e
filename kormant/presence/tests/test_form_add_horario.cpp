// The manual entry and exit dialog offscreen on a real database: the rows it
// writes to the readings table, its questions and refusals, and a clash with
// an existing reading.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/form_add_horario.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QSqlQuery>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Checks what the manual entry and exit dialog stores, asks and refuses, by calling its OK handler
// directly instead of running it modally. The fixture loads clients, guards, assignments and
// shifts, then dialogo builds a filled dialog, BOkClick processes it, and lecturas and textos give
// back the stored rows and the messages shown. Type 'H' pairs the client's reader with the guard's
// point, and type 'P' the guard's reader with the client's point. The scripted answers must be in
// place before BOkClick, since its questions take them while it runs.
DialogosGuionados& guionAdd() { return DialogosGuionados::instancia(); }

const QDate kDiaAdd(2026, 3, 10);   // a Tuesday in winter time
constexpr int kLectorCliente = 7;
// A base to which each guard's code is added, so that points differ: guard 10 holds 123456 + 10 =
// 123466.
constexpr qint64 kPuntoOperario = 123456;
constexpr int kLectorOperario = 55;
constexpr qint64 kPuntoCliente = 900123;

// One row of hcaps. utcHora is its datetime column and local its localdatetime, while utc is the
// offset in hours between them. lecturas fills it by position, so the order of the fields must
// follow that of the selected columns.
struct LecturaAdd {
    int id, lector, rorder, utc;
    QDateTime utcHora, local;
    qint64 punto;
    QString serie, man;
};

}  // namespace

// The guards and clients have fixed roles: 10 is the plain case, 11 works shifts, 12 has the
// midnight cut and 13 has no point; client 2 has no assignment and client 3 is disabled. Changing
// any of them alters what the refusal cases expect.
class AddHorario : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        guionAdd().limpiar();
        instalacion.nserie = QStringLiteral("K0001");
        instalacion.utc = 1;
        // The whole set of shared settings is copied before the two changes below, so TearDown can
        // put back these and any a test changes later.
        ajustesGuardados_ = ajustes;
        ajustes.formulario_config_existe = true;
        // Without the seasonal change the offset stays at the installation's 1 hour; the summer
        // test turns it on.
        ajustes.cambiar_utc = false;
        sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'Hotel Sol', 'F')"));
        sql(QStringLiteral("insert into clients (code, name, disabled) values (2, 'Sin lector', 'F')"));
        sql(QStringLiteral("insert into clients (code, name, disabled) values (3, 'De baja', 'T')"));
        sql(QStringLiteral("insert into workers (code, name, disabled, turns, nightcut) values (10, 'Ana', 'F', 'F', 'F')"));
        sql(QStringLiteral("insert into workers (code, name, disabled, turns, nightcut) values (11, 'Luis', 'F', 'T', 'F')"));
        sql(QStringLiteral("insert into workers (code, name, disabled, turns, nightcut) values (12, 'Eva', 'F', 'F', 'T')"));
        sql(QStringLiteral("insert into workers (code, name, disabled, turns, nightcut) values (13, 'Sin punto', 'F', 'F', 'F')"));
        // Schedule control: the client's fixed clock and the guards' points.
        asignar(1, 0, kDiaAdd.addDays(-30), kLectorCliente, 0);
        for (int op : {10, 11, 12})
            asignar(0, op, kDiaAdd.addDays(-30), 0, kPuntoOperario + op);
        // Presence control: the guard's reader and the client's point.
        asignar(0, 10, kDiaAdd.addDays(-30), kLectorOperario, 0);
        asignar(1, 0, kDiaAdd.addDays(-30), 0, kPuntoCliente);
        // Luis works shifts: one with a cut at 14:00, another from the 11th.
        turno(1, {QTime(14, 0)});
        turno(2, {});
        sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (11, ?, 1)"), {kDiaAdd.addDays(-30)});
        sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (11, ?, 2)"), {kDiaAdd.addDays(1)});
    }
    void TearDown() override
    {
        ajustes = ajustesGuardados_;
        // Lets events still queued by a closed dialog run while the database and the ini path are
        // in place.
        QCoreApplication::processEvents();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    // Commits each statement on its own, so the data is settled before the dialog starts its own
    // work. The trigger created by a later test needs this too, as Firebird puts such a change
    // into effect on commit.
    void sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    void asignar(int cliente, int operario, const QDate& desde, int lector, qint64 punto)
    {
        sql(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, ?, ?, ?, ?)"),
            {cliente, operario, desde, lector, punto});
    }
    // Adds one detail row per cut time, each flagged as a cut; an empty list makes a shift with no
    // cuts.
    void turno(int codigo, const QList<QTime>& cortes)
    {
        sql(QStringLiteral("insert into turns (code, name) values (?, ?)"), {codigo, QStringLiteral("T%1").arg(codigo)});
        for (const QTime& c : cortes)
            sql(QStringLiteral("insert into turndet (turn, hini, cut) values (?, ?, 'T')"), {codigo, c});
    }
    // The order by local time lets the tests take the entry at index 0 and the exit at index 1,
    // and find pairs stored for later days after them.
    QList<LecturaAdd> lecturas()
    {
        QList<LecturaAdd> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select id, reader, rorder, utc, datetime, localdatetime, button, series, man\n"
                                                    "from hcaps order by localdatetime, reader"));
        while (Siguiente(q))
            r.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), FechaHoraBD(q.value(4)),
                      FechaHoraBD(q.value(5)), q.value(6).toLongLong(), TextoBD(q.value(7)), TextoBD(q.value(8))});
        return r;
    }
    // A dialog of type `tipo` for the guard and client, entry and exit.
    std::unique_ptr<TFormAddHorario> dialogo(QChar tipo, int operario, int cliente, const QDateTime& entrada, const QDateTime& salida)
    {
        auto f = std::make_unique<TFormAddHorario>(db());
        f->Tipo = tipo;
        // A code of 0 leaves the list without a choice, which is how the missing guard case is
        // built.
        if (operario)
            f->ElegirOperario(operario);
        if (cliente)
            f->ElegirCliente(cliente);
        // The entry is set first because a change in its fields can carry the exit's along; set
        // last, the exit keeps the value asked for, even one earlier than the entry.
        f->FijarEntrada(entrada);
        f->FijarSalida(salida);
        return f;
    }
    QStringList textos() const
    {
        QStringList r;
        for (const auto& m : guionAdd().mensajes)
            r << m.texto;
        return r;
    }
    AjustesCompartidos ajustesGuardados_;
};

TEST_F(AddHorario, EscribeLaEntradaYLaSalidaComoLecturasManuales)
{
    const QDateTime e(kDiaAdd, QTime(8, 0)), s(kDiaAdd, QTime(13, 30));
    auto f = dialogo(QLatin1Char('H'), 10, 1, e, s);
    // Only enabled records are listed.
    EXPECT_EQ(f->combo_clientes->count(), 2);
    EXPECT_EQ(f->combo_operarios->itemText(0), QStringLiteral("Ana"));
    ASSERT_TRUE(f->BOkClick()) << textos().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    EXPECT_TRUE(guionAdd().mensajes.isEmpty());
    const QList<LecturaAdd> l = lecturas();
    ASSERT_EQ(l.size(), 2);
    // 123466 leaves 466 after the division by 1000, so the 08:00 entry is stored in UTC as
    // 07:00:00.466 and the 13:30 exit as 12:30:00.466. The local times keep no milliseconds.
    const qint64 punto = kPuntoOperario + 10;
    for (int i = 0; i < 2; ++i) {
        const QDateTime local = i == 0 ? e : s;
        EXPECT_EQ(l[i].id, 0);
        EXPECT_EQ(l[i].serie, QStringLiteral("K0001"));
        EXPECT_EQ(l[i].lector, kLectorCliente);
        EXPECT_EQ(l[i].punto, punto);
        EXPECT_EQ(l[i].rorder, 0);
        EXPECT_EQ(l[i].man, QStringLiteral("T"));
        EXPECT_EQ(l[i].utc, 1);
        EXPECT_EQ(l[i].local, local);
        EXPECT_EQ(l[i].local.time().msec(), 0);
        // One hour back, plus the point's last three digits in milliseconds,
        // never its whole number (123466 ms would be two minutes).
        EXPECT_EQ(l[i].utcHora, local.addSecs(-3600).addMSecs(punto % 1000)) << l[i].utcHora.toString(Qt::ISODateWithMs).toStdString();
    }
    // Both manual readings share a single parent row with id 0, instead of each adding its own.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from caps where id = 0")).toInt(), 1);

    // Presence control takes the guard's reader and the client's point.
    ASSERT_TRUE(dialogo(QLatin1Char('P'), 10, 1, e.addDays(1), s.addDays(1))->BOkClick());
    // The new pair is a day later, so it sorts to positions 2 and 3. Its point is 900123, which
    // gives the 123 milliseconds expected below.
    const QList<LecturaAdd> p = lecturas();
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[2].lector, kLectorOperario);
    EXPECT_EQ(p[2].punto, kPuntoCliente);
    EXPECT_EQ(p[2].utcHora, e.addDays(1).addSecs(-3600).addMSecs(123));
}

TEST_F(AddHorario, HorarioDeVeranoSumaUnaHora)
{
    ajustes.cambiar_utc = true;
    const QDateTime e(QDate(2026, 7, 14), QTime(9, 0, 15)), s(QDate(2026, 7, 14), QTime(17, 0));
    ASSERT_TRUE(dialogo(QLatin1Char('H'), 10, 1, e, s)->BOkClick());
    const QList<LecturaAdd> l = lecturas();
    ASSERT_EQ(l.size(), 2);
    // The installation's 1 hour plus 1 for July. 09:00:15 local therefore becomes 07:00:15, with
    // 466 milliseconds from the point.
    EXPECT_EQ(l[0].utc, 2);
    EXPECT_EQ(l[0].utcHora, e.addSecs(-7200).addMSecs(466));
    // The text has day and month without leading zeros, separated by dots, and three digits of
    // milliseconds, which the local form fixes at 000.
    EXPECT_EQ(TFormAddHorario::TextoFechaUTC(e, kPuntoOperario + 10, 2), QStringLiteral("14.7.2026 07:00:15.466"));
    EXPECT_EQ(TFormAddHorario::TextoFechaLocal(e), QStringLiteral("14.7.2026 09:00:15.000"));
}

TEST_F(AddHorario, NegativasYPreguntas)
{
    const QDateTime ocho(kDiaAdd, QTime(8, 0));
    // Each case breaks one rule and lists the full set of messages expected, so a second warning
    // would fail it too. Luis going from 20:00 on the 10th to 02:00 on the 11th passes no 14:00
    // cut but changes shift, while his exit at exactly 14:00 already counts as having a cut in
    // between. Missing assignments are reported for the entry alone, although the exit lacks them
    // as well.
    const struct {
        const char* caso;
        QChar tipo;
        int operario, cliente;
        QDateTime entrada, salida;
        QList<int> respuestas;
        QStringList mensajes;
    } casos[] = {
        {"sin operario", QLatin1Char('H'), 0, 1, ocho, ocho.addSecs(3600), {}, {"Debe seleccionar un operario y un cliente"}},
        {"entrada tras salida", QLatin1Char('H'), 10, 1, ocho, ocho.addSecs(-60), {}, {"La hora de entrada supera a la de salida"}},
        {"presencia cero, No", QLatin1Char('H'), 10, 1, ocho, ocho, {RespuestaMensaje::No},
         {"Los valores de fecha y hora introducidos resultan en una presencia cero.\r¿Es correcto?"}},
        {"dos dias, No", QLatin1Char('H'), 10, 1, ocho, ocho.addDays(2), {RespuestaMensaje::No},
         {"La presencia introducida supera las 24 horas.\r\n¿Es correcto?"}},
        {"turnos distintos sin corte", QLatin1Char('H'), 11, 1, QDateTime(kDiaAdd, QTime(20, 0)),
         QDateTime(kDiaAdd.addDays(1), QTime(2, 0)), {}, {"Las horas de entrada y salida están sujetas a turnos distintos."}},
        {"hora de corte entre ambas", QLatin1Char('H'), 11, 1, ocho, QDateTime(kDiaAdd, QTime(14, 0)), {},
         {"Existe una hora de corte entre la entrada y la salida"}},
        {"corte a medianoche", QLatin1Char('H'), 12, 1, QDateTime(kDiaAdd, QTime(22, 0)), QDateTime(kDiaAdd.addDays(1), QTime(6, 0)),
         {}, {"El operario tiene activada la opción de cortar las presencias a medianoche.\rLas horas de entrada y salida deben estar en el mismo día."}},
        {"cliente sin lector", QLatin1Char('H'), 10, 2, ocho, ocho.addSecs(3600), {}, {"El cliente no tiene un lector asignado para la entrada."}},
        {"operario sin punto", QLatin1Char('H'), 13, 1, ocho, ocho.addSecs(3600), {}, {"El operario no tiene un punto asignado para la entrada."}},
        {"presencia: operario sin lector", QLatin1Char('P'), 11, 1, ocho, ocho.addSecs(3600), {},
         {"El operario no tiene un lector asignado para la entrada."}},
        {"presencia: cliente sin punto", QLatin1Char('P'), 10, 2, ocho, ocho.addSecs(3600), {},
         {"El cliente no tiene un punto asignado para la entrada."}},
    };
    for (const auto& c : casos) {
        guionAdd().limpiar();
        // Set after the reset, so that clearing the previous case cannot take these answers away.
        guionAdd().respuestas = c.respuestas;
        auto f = dialogo(c.tipo, c.operario, c.cliente, c.entrada, c.salida);
        EXPECT_FALSE(f->BOkClick()) << c.caso;
        // 0 is also the value a new dialog starts with: the refusal has not ended it, and the
        // operator can correct the values.
        EXPECT_EQ(f->result(), 0) << c.caso;
        // The texts must match to the character, including their line breaks, which are a lone \r
        // in some and \r\n in others.
        EXPECT_EQ(textos(), c.mensajes) << c.caso;
        for (const auto& m : guionAdd().mensajes)
            EXPECT_EQ(m.icono, IconoMensaje::Aviso) << c.caso;
        EXPECT_TRUE(lecturas().isEmpty()) << c.caso;
    }
    // The same shift with no cut between passes; an exit the next day asks nothing.
    guionAdd().limpiar();
    // 13:59 is the last minute before Luis's cut at 14:00.
    EXPECT_TRUE(dialogo(QLatin1Char('H'), 11, 1, ocho, QDateTime(kDiaAdd, QTime(13, 59)))->BOkClick()) << textos().join('|').toStdString();
    // Ana has no midnight cut, so the same hours that Eva is refused are accepted: 8 hours, well
    // under the 24 that bring up the question.
    EXPECT_TRUE(dialogo(QLatin1Char('H'), 10, 1, QDateTime(kDiaAdd, QTime(22, 0)), QDateTime(kDiaAdd.addDays(1), QTime(6, 0)))->BOkClick());
    EXPECT_TRUE(guionAdd().mensajes.isEmpty());
    // Two days confirmed with Yes is stored.
    guionAdd().respuestas = {RespuestaMensaje::Si};
    // From the 15th to the 17th is 48 hours. The days are clear of the readings stored above,
    // which use the same client's reader, so no clash gets in the way; this third pair brings the
    // total to 6.
    EXPECT_TRUE(dialogo(QLatin1Char('H'), 10, 1, ocho.addDays(5), ocho.addDays(7))->BOkClick());
    EXPECT_EQ(lecturas().size(), 6);
}

TEST_F(AddHorario, InsertarSalidaSoloCompruebaEInsertaLaSalida)
{
    // Ana's point only from the day of the exit: the entry is not looked up.
    sql(QStringLiteral("insert into workers (code, name, disabled) values (14, 'Nueva', 'F')"));
    // The point is held only from the 11th, while the entry is on the 10th. If the entry were
    // still checked, it would be refused for want of a point.
    asignar(0, 14, kDiaAdd.addDays(1), 0, 4444);
    auto f = dialogo(QLatin1Char('H'), 14, 1, QDateTime(kDiaAdd, QTime(22, 0)), QDateTime(kDiaAdd.addDays(1), QTime(6, 0)));
    f->ActivarEntrada(false);
    ASSERT_TRUE(f->BOkClick()) << textos().join('|').toStdString();
    const QList<LecturaAdd> l = lecturas();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].local, QDateTime(kDiaAdd.addDays(1), QTime(6, 0)));
    EXPECT_EQ(l[0].punto, 4444);
    // And "Insertar entrada" writes only the entry.
    auto g = dialogo(QLatin1Char('H'), 10, 1, QDateTime(kDiaAdd, QTime(9, 0)), QDateTime(kDiaAdd, QTime(12, 0)));
    // The opposite case: the exit stays filled in but is not written, so just one row joins the
    // one stored above.
    g->ActivarSalida(false);
    ASSERT_TRUE(g->BOkClick());
    EXPECT_EQ(lecturas().size(), 2);
}

// A reading of that reader at that local second already exists: the conflict
// is shown, the dialog stays open and not even the entry is left behind.
TEST_F(AddHorario, ChoqueConOtraLecturaDejaElDialogoAbierto)
{
    const QDateTime e(kDiaAdd, QTime(8, 0)), s(kDiaAdd, QTime(12, 0));
    // The parent row with id 0 has to be there before a reading that refers to it is inserted;
    // "update or insert" also copes with one that already exists.
    sql(QStringLiteral("update or insert into caps (id, datetime) values (0, current_timestamp)"));
    // This reading has another point, and its UTC time is 11:00:00.000 where the dialog's exit
    // would give 11:00:00.466. What the two share is the reader and the local time of 12:00, and
    // that alone must cause the clash.
    sql(QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man)\n"
                       "values (0, 'K0001', ?, ?, 0, 1, ?, 5, 'F')"),
        {kLectorCliente, s.addSecs(-3600), s});
    auto f = dialogo(QLatin1Char('H'), 10, 1, e, s);
    EXPECT_FALSE(f->BOkClick());
    EXPECT_EQ(f->result(), 0);
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Las horas introducidas están en conficto con otra presencia de ese lector\r\nModifique los valores.")});
    // The 08:00 entry clashes with nothing, yet it is not stored either: entry and exit are kept
    // together or not at all.
    EXPECT_EQ(lecturas().size(), 1);
    // Moved off the clash, the same dialog stores both.
    guionAdd().limpiar();
    f->FijarSalida(s.addSecs(60));
    EXPECT_TRUE(f->BOkClick());
    EXPECT_EQ(lecturas().size(), 3);

    // Entry equal to exit, confirmed: one reader cannot hold two readings of
    // the same second, so it is the conflict too, and nothing is stored.
    guionAdd().limpiar();
    guionAdd().respuestas = {RespuestaMensaje::Si};
    const QDateTime t(kDiaAdd.addDays(2), QTime(10, 0));
    EXPECT_FALSE(dialogo(QLatin1Char('H'), 10, 1, t, t)->BOkClick());
    // The zero presence question comes first and is answered yes; the conflict follows when the
    // readings are stored.
    EXPECT_EQ(textos().size(), 2);
    EXPECT_EQ(textos().value(1), QStringLiteral("Las horas introducidas están en conficto con otra presencia de ese lector\r\nModifique los valores."));
    EXPECT_EQ(lecturas().size(), 3);
}

// Any other failure of the exit's insert: the entry is not left behind, the
// user is told, the developer log gets the routine, and the dialog stays open.
TEST_F(AddHorario, FalloAlGrabarLaSalidaNoDejaLaEntrada)
{
    // The division by zero hits only readings whose local hour is 13, so the 08:00 entry can be
    // written and the exit cannot. It is not a duplicate, so the dialog must give its general
    // error and not the conflict message.
    sql(QStringLiteral("create trigger hcaps_prueba_falla for hcaps before insert position 90 as\n"
                       "begin\n  if (extract(hour from new.localdatetime) = 13) then new.rorder = 1 / 0;\nend"));
    auto f = dialogo(QLatin1Char('H'), 10, 1, QDateTime(kDiaAdd, QTime(8, 0)), QDateTime(kDiaAdd, QTime(13, 0)));
    EXPECT_FALSE(f->BOkClick());
    EXPECT_EQ(f->result(), 0);
    ASSERT_EQ(guionAdd().mensajes.size(), 1);
    EXPECT_EQ(guionAdd().mensajes[0].icono, IconoMensaje::Error);
    // Only the start of the text is compared, since the reason after it comes from the database.
    EXPECT_TRUE(guionAdd().mensajes[0].texto.startsWith(QStringLiteral("No se ha podido grabar el registro actual.\rMotivo: ")));
    EXPECT_TRUE(lecturas().isEmpty());
}

TEST_F(AddHorario, CamposCoherentesYTipoSinDefinir)
{
    TFormAddHorario f(db());
    EXPECT_TRUE(f.Tipo.isNull());
    EXPECT_EQ(f.fechai->date(), QDate::currentDate());
    f.FijarEntrada(QDateTime(kDiaAdd, QTime(8, 0)));
    f.FijarSalida(QDateTime(kDiaAdd, QTime(9, 0)));
    f.fechai->setDate(kDiaAdd.addDays(3));
    // An entry date moved past the exit takes the exit with it, from the 10th to the 13th; below,
    // an exit moved back to the 11th pulls the entry back in turn.
    EXPECT_EQ(f.fechaf->date(), kDiaAdd.addDays(3));
    f.fechaf->setDate(kDiaAdd.addDays(1));
    EXPECT_EQ(f.fechai->date(), kDiaAdd.addDays(1));
    f.horai->setTime(QTime(7, 15));
    // The exit time follows the entry's even when it was already later, here from 09:00 back to
    // 07:15.
    EXPECT_EQ(f.horaf->time(), QTime(7, 15));

    // Shown without a type: the warning, and the dialog closes itself.
    f.show();
    // The warning and the closing come once the event loop runs, so the test has to let it turn
    // before looking at the result.
    QTest::qWait(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(textos(), QStringList{QStringLiteral("no se ha definido el tipo de inserción.")});
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
}
