// Shifts: the model of segments and cut hours, the wizard and the list
// window, on a real database.
#include "kormant/masterdata/dialogos_turnos.h"
#include "kormant/masterdata/form_asistente_turnos.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "kormant/masterdata/turnos_modelo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Reads a 24-hour "HH:mm" text with the seconds at zero. A text in another form gives an invalid
// QTime, so a mistyped hour in a table fails its case and does not turn into midnight.
QTime H(const char* t) { return QTime::fromString(QString::fromLatin1(t), QStringLiteral("HH:mm")); }

// Flattens the computed list into its display texts in list order, so one comparison checks the
// hours, the order and whether each row is a segment or a cut.
QStringList TextosCompleto(const TModeloTurno& m)
{
    QStringList r;
    for (const NodoTurno& n : m.completo)
        r << n.Texto();
    return r;
}

using Tramos = QList<std::pair<QTime, QTime>>;

// Fills the wizard as the user would, page after page, and finishes it.
int RellenarAsistente(QDialog& d, const QString& nombre, bool partida, bool noche, const Tramos& tramos,
                      const std::function<void(TFormAsistenteTurnos&)>& enCortes = {},
                      const std::function<void(TFormAsistenteTurnos&)>& enAlarmas = {})
{
    // The dialog script receives a plain QDialog. The reference cast throws std::bad_cast if some
    // other dialog was opened, so the helper cannot carry on against the wrong window.
    auto& f = dynamic_cast<TFormAsistenteTurnos&>(d);
    f.nombre->setText(nombre);
    f.check_partida->setChecked(partida);
    f.check_noche->setChecked(noche);
    // Five clicks on this button make up a whole run: they leave the name, segments, cut hours and
    // alarm pages in turn, and the last one finishes the wizard.
    f.BSiguiente->click();
    // Both pickers must be set before the add button is clicked, because the segment is taken from
    // them. The segments go in as given, so a caller can list them out of time order.
    for (const auto& [s, e] : tramos) {
        f.hora_inicio->setTime(s);
        f.hora_fin->setTime(e);
        f.BAnadirTramo->click();
    }
    f.BSiguiente->click();
    // The hook runs while the cut hours page is current. An empty std::function tests false and is
    // skipped, since calling it would throw std::bad_function_call.
    if (enCortes)
        enCortes(f);
    f.BSiguiente->click();
    if (enAlarmas)
        enAlarmas(f);
    f.BSiguiente->click();
    f.BSiguiente->click();
    // The clicks report nothing themselves. If a page refuses to advance, the wizard is still
    // unfinished here, and its result stays at QDialog's initial 0, which is Rejected.
    return f.result();
}

}  // namespace

// The cut hours placed in the gaps, with and without earlier cuts.
TEST(ModeloTurno, HorasDeCorteEnLosHuecos)
{
    // The field previos holds the cuts present before the calculation, one text per gap in time
    // order, and esperado is the complete list of segments and cuts that must come out.
    struct Caso {
        const char* que;
        Tramos tramos;
        QStringList previos;
        QStringList esperado;
    };
    // Each segment is followed by the cut of the gap after it, and the last gap wraps round to the
    // first start. From 20:00 to 08:00 is 12 hours, so half of it gives 02:00; from 15:00 to 08:00
    // is 17 hours, so 8:30 after 15:00 gives 23:30. Earlier cuts are matched after sorting: with
    // the afternoon entered first, 14:30 still belongs to the gap from 14:00 to 16:00. A text that
    // is no hour, like "xx", falls back to the middle.
    const QList<Caso> casos = {
        {"one segment: the middle of the 17-hour gap", {{H("08:00"), H("15:00")}}, {}, {"de 08:00 a 15:00", "Corte: 23:30"}},
        {"one segment ignores an earlier cut", {{H("08:00"), H("15:00")}}, {"03:00"}, {"de 08:00 a 15:00", "Corte: 23:30"}},
        {"split day", {{H("08:00"), H("14:00")}, {H("16:00"), H("20:00")}}, {},
         {"de 08:00 a 14:00", "Corte: 15:00", "de 16:00 a 20:00", "Corte: 02:00"}},
        {"split day keeps the edited cuts", {{H("16:00"), H("20:00")}, {H("08:00"), H("14:00")}}, {"14:30", "03:00"},
         {"de 08:00 a 14:00", "Corte: 14:30", "de 16:00 a 20:00", "Corte: 03:00"}},
        {"an earlier cut at 00:00 stays in the gap 22:00 to 00:00", {{H("00:00"), H("10:00")}, {H("12:00"), H("22:00")}}, {"11:00", "00:00"},
         {"de 00:00 a 10:00", "Corte: 11:00", "de 12:00 a 22:00", "Corte: 00:00"}},
        {"without it the gap 22:00 to 00:00 is cut at 23:00", {{H("00:00"), H("10:00")}, {H("12:00"), H("22:00")}}, {},
         {"de 00:00 a 10:00", "Corte: 11:00", "de 12:00 a 22:00", "Corte: 23:00"}},
        {"an earlier cut outside its gap is not taken", {{H("08:00"), H("14:00")}, {H("16:00"), H("20:00")}}, {"17:00", "xx"},
         {"de 08:00 a 14:00", "Corte: 15:00", "de 16:00 a 20:00", "Corte: 02:00"}},
    };
    for (const Caso& c : casos) {
        TModeloTurno m;
        // Set for the single-segment cases too. Without it a second segment would be refused as
        // NoPartida and the split-day cases would stop at the insertion.
        m.partida = true;
        for (const auto& [s, e] : c.tramos)
            ASSERT_EQ(m.InsertarTramo(s, e), TModeloTurno::ResultadoTramo::Anadido) << c.que;
        m.cortes = c.previos;
        // The calculation reads the segments and the earlier cuts, fills the complete list and
        // writes the resulting cuts back to the model.
        ASSERT_TRUE(m.CalcularHorasCorte()) << c.que;
        EXPECT_EQ(TextosCompleto(m), c.esperado) << c.que;
        // A cut node keeps its hour in inicio. Collecting these checks that the model's own cut
        // list was brought up to date with the complete list, as the next calculation starts from
        // it.
        QStringList cortes;
        for (const NodoTurno& n : m.completo)
            if (n.esCorte())
                cortes << n.inicio;
        EXPECT_EQ(m.cortes, cortes) << c.que;
    }

    // "Recalcular horas de corte" puts every cut back in the middle.
    TModeloTurno m;
    m.partida = true;
    m.InsertarTramo(H("08:00"), H("14:00"));
    m.InsertarTramo(H("16:00"), H("20:00"));
    m.cortes = {"14:30", "03:00"};
    // Both edited cuts lie inside their gaps, 14:30 between 14:00 and 16:00 and 03:00 between
    // 20:00 and 08:00, so an ordinary calculation must leave them alone.
    m.CalcularHorasCorte();
    EXPECT_EQ(m.cortes, (QStringList{"14:30", "03:00"}));
    m.RecalcularHorasCorte();
    EXPECT_EQ(m.cortes, (QStringList{"15:00", "02:00"}));
    TModeloTurno vacio;
    // With no segments there is no gap to cut, and the calculation says so through its return
    // value.
    EXPECT_FALSE(vacio.CalcularHorasCorte());
}

// The checks of a new segment, in their order. A segment that encloses a
// listed one overlaps it, as does one that only touches it.
TEST(ModeloTurno, ComprobacionesDeUnTramoNuevo)
{
    using R = TModeloTurno::ResultadoTramo;
    // The two flags apply to the new segment only; the listed ones are inserted beforehand with
    // both allowed.
    struct Caso {
        const char* que;
        Tramos listados;
        bool partida, noche;
        const char *s, *e;
        R esperado;
    };
    // Segments count as closed intervals, so sharing a single end is already an overlap: 14:00 to
    // 18:00 clashes with 08:00 to 14:00. An end earlier than the start means the next day, so
    // 22:00 to 06:00 covers both 23:00 and 01:00 but leaves 07:00 to 21:00 free.
    const QList<Caso> casos = {
        {"same start and end", {}, true, true, "08:00", "08:00", R::HorasMal},
        {"past midnight without the night box", {}, true, false, "22:00", "06:00", R::CruzaMedianoche},
        {"a second segment without split day", {{H("08:00"), H("14:00")}}, false, false, "16:00", "18:00", R::NoPartida},
        {"starts when the listed one ends", {{H("08:00"), H("14:00")}}, true, false, "14:00", "18:00", R::Solapado},
        {"ends when the listed one starts", {{H("08:00"), H("14:00")}}, true, false, "06:00", "08:00", R::Solapado},
        {"encloses the listed one", {{H("08:00"), H("14:00")}}, true, false, "07:00", "15:00", R::Solapado},
        {"inside the listed one", {{H("08:00"), H("14:00")}}, true, false, "09:00", "10:00", R::Solapado},
        {"apart from the listed one", {{H("08:00"), H("14:00")}}, true, false, "15:00", "18:00", R::Anadido},
        {"inside a night segment, evening", {{H("22:00"), H("06:00")}}, true, true, "23:00", "23:30", R::Solapado},
        {"inside a night segment, morning", {{H("22:00"), H("06:00")}}, true, true, "01:00", "02:00", R::Solapado},
        {"reaches into a night segment", {{H("22:00"), H("06:00")}}, true, true, "05:00", "07:00", R::Solapado},
        {"touches a night segment", {{H("22:00"), H("06:00")}}, true, true, "21:00", "22:00", R::Solapado},
        {"a night segment enclosing a night segment", {{H("22:00"), H("06:00")}}, true, true, "21:00", "07:00", R::Solapado},
        {"a night segment enclosing a day segment", {{H("23:00"), H("23:30")}}, true, true, "22:00", "06:00", R::Solapado},
        {"the day between night segments", {{H("22:00"), H("06:00")}}, true, true, "07:00", "21:00", R::Anadido},
        {"ends at midnight where the next starts", {{H("00:00"), H("06:00")}}, true, true, "20:00", "00:00", R::Solapado},
    };
    for (const Caso& c : casos) {
        TModeloTurno m;
        // Both options are on while the listed segments go in, since a listed 22:00 to 06:00 would
        // otherwise be refused before the case under test is reached.
        m.partida = true;
        m.noche = true;
        for (const auto& [s, e] : c.listados)
            ASSERT_EQ(m.InsertarTramo(s, e), R::Anadido) << c.que;
        // Only now do the case's own options take effect, so the result below depends on them and
        // on what is already listed.
        m.partida = c.partida;
        m.noche = c.noche;
        EXPECT_EQ(m.InsertarTramo(H(c.s), H(c.e)), c.esperado) << c.que;
        // A refused segment must leave the list as it was; only Anadido makes it grow, by exactly
        // one.
        EXPECT_EQ(m.tramos.size(), c.listados.size() + (c.esperado == R::Anadido ? 1 : 0)) << c.que;
    }
}

// The cut-hour editor keeps the hour inside its gap.
TEST(ModeloTurno, EditorDeHoraDeCorte)
{
    // The field ultima is the last hour accepted before tecleada was typed. It matters when the
    // typed hour falls outside a gap that passes midnight.
    struct Caso {
        const char *min, *max, *tecleada, *ultima, *esperada;
    };
    // In a gap within one day the typed hour is held at the bound it passed: for 14:00 to 16:00,
    // 17:30 becomes 16:00 and 13:00 becomes 14:00. When the gap passes midnight, as from 20:00 to
    // 08:00, both 23:00 and 03:00 are inside, while 12:00 is outside and gives back the last
    // accepted hour, 03:00.
    const QList<Caso> casos = {
        {"14:00", "16:00", "17:30", "15:00", "16:00"}, {"14:00", "16:00", "13:00", "15:00", "14:00"},
        {"14:00", "16:00", "15:10", "15:00", "15:10"}, {"20:00", "08:00", "23:00", "02:00", "23:00"},
        {"20:00", "08:00", "03:00", "23:00", "03:00"}, {"20:00", "08:00", "12:00", "03:00", "03:00"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(AjustarHoraLimite(H(c.tecleada), H(c.min), H(c.max), H(c.ultima)), H(c.esperada)) << c.tecleada;

    // The dialog does the same as the user types, and remembers the hour it accepted.
    TFormEditaHLimite f;
    // The arguments are the current cut, then the start and the end of its gap. This gap passes
    // midnight, so the fallback to the last accepted hour is what gets exercised.
    f.Preparar(QStringLiteral("02:00"), QStringLiteral("20:00"), QStringLiteral("08:00"));
    f.edit_hora_sincro->setTime(H("23:00"));
    EXPECT_EQ(f.edit_hora_sincro->time(), H("23:00"));
    f.edit_hora_sincro->setTime(H("12:00"));
    // The fallback is 23:00, accepted a moment ago, and not the 02:00 the dialog opened with. The
    // dialog therefore has to update its remembered hour on each accepted change.
    EXPECT_EQ(f.edit_hora_sincro->time(), H("23:00"));
    EXPECT_EQ(f.barra->marca, H("23:00"));
    // Grabbing the widget renders it into a pixmap, which runs its painting code without a window
    // on screen.
    EXPECT_FALSE(f.barra->grab().isNull());
}

// Adds nothing to the fixture. It gives these tests a suite of their own with the database, the
// configuration and the scripted dialogs that the plain model tests do without.
class Turnos : public PruebaMaestros {};

// The wizard's cut editor: the bounds it offers and the cut it stores; with
// one segment the middle comes back when the segments page is passed again.
TEST_F(Turnos, EditarUnaHoraDeCorteEnElAsistente)
{
    // The wizard is driven through its handlers directly, because their return values tell whether
    // a page or a segment was accepted.
    TFormAsistenteTurnos f;
    f.nombre->setText(QStringLiteral("Partido"));
    f.check_partida->setChecked(true);
    f.BSiguienteClick();
    for (const auto& [s, e] : Tramos{{H("08:00"), H("14:00")}, {H("16:00"), H("20:00")}}) {
        f.hora_inicio->setTime(s);
        f.hora_fin->setTime(e);
        ASSERT_TRUE(f.BAnadirTramoClick());
    }
    EXPECT_EQ(f.hora_inicio->time(), QTime(0, 0, 1)) << "the pickers never keep 00:00:00";
    f.BSiguienteClick();
    // Two segments and their two cuts alternate, so row 0 is a segment and row 1 is the first cut.
    // The selections below rely on that order.
    ASSERT_EQ(f.arbol_completo->topLevelItemCount(), 4);

    // A segment selected: the editor does not open.
    f.arbol_completo->setCurrentItem(f.arbol_completo->topLevelItem(0));
    f.BEditarHLimiteClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Seleccione la hora de corte a modificar en la lista."));

    QString min, max;
    QTime retenida;
    // The script has to be queued before the editor is opened. It runs in place of the user, and
    // its return value is the dialog result, so Accepted is what makes the wizard store the hour.
    dialogos().guiones << [&min, &max, &retenida](QDialog& d) {
        auto& e = dynamic_cast<TFormEditaHLimite&>(d);
        min = e.Label_min->text();
        max = e.Label_max->text();
        e.edit_hora_sincro->setTime(H("17:30"));   // beyond the gap: held at its end
        retenida = e.edit_hora_sincro->time();
        e.edit_hora_sincro->setTime(H("14:30"));
        return int(QDialog::Accepted);
    };
    f.arbol_completo->setCurrentItem(f.arbol_completo->topLevelItem(1));
    f.BEditarHLimiteClick();
    // The bounds offered are the neighbours of the cut in the list: the end of the segment before
    // it and the start of the one after it.
    EXPECT_EQ(min, QStringLiteral("14:00"));
    EXPECT_EQ(max, QStringLiteral("16:00"));
    EXPECT_EQ(retenida, H("16:00"));
    EXPECT_EQ(f.arbol_completo->topLevelItem(1)->text(0), QStringLiteral("Corte: 14:30"));
    // Only the selected cut changes. The second keeps 02:00, the middle of the gap from 20:00 to
    // 08:00.
    EXPECT_EQ(f.modelo.cortes, (QStringList{"14:30", "02:00"}));

    // Back and forward over the segments page: the edited cut stays; recalculating resets it.
    f.BAnteriorClick();
    f.BSiguienteClick();
    EXPECT_EQ(f.modelo.cortes, (QStringList{"14:30", "02:00"}));
    f.BRecalcHorasClick();
    EXPECT_EQ(f.modelo.cortes, (QStringList{"15:00", "02:00"}));

    // One segment: the cut returns to the middle of the gap.
    TFormAsistenteTurnos g;
    g.nombre->setText(QStringLiteral("Mañana"));
    g.BSiguienteClick();
    g.hora_inicio->setTime(H("08:00"));
    g.hora_fin->setTime(H("15:00"));
    ASSERT_TRUE(g.BAnadirTramoClick());
    g.BSiguienteClick();
    // The bounds are captured again and overwritten. With one segment the gap runs from its end at
    // 15:00 to its own start at 08:00 the next day, so the minimum is the later clock time.
    dialogos().guiones << [&min, &max](QDialog& d) {
        auto& e = dynamic_cast<TFormEditaHLimite&>(d);
        min = e.Label_min->text();
        max = e.Label_max->text();
        e.edit_hora_sincro->setTime(H("03:00"));
        return int(QDialog::Accepted);
    };
    g.arbol_completo->setCurrentItem(g.arbol_completo->topLevelItem(1));
    g.BEditarHLimiteClick();
    EXPECT_EQ(min, QStringLiteral("15:00"));
    EXPECT_EQ(max, QStringLiteral("08:00"));
    EXPECT_EQ(g.modelo.cortes, QStringList{"03:00"});
    g.BAnteriorClick();
    g.BSiguienteClick();
    // The edited 03:00 lies inside the gap, yet it is dropped: a shift with one segment gets the
    // middle on every calculation, 15:00 plus 8:30.
    EXPECT_EQ(g.modelo.cortes, QStringList{"23:30"});
}

// The wizard's page checks and its refusals of segments, with their messages.
TEST_F(Turnos, ComprobacionesDelAsistente)
{
    TFormAsistenteTurnos f;
    // A name made only of spaces counts as empty, so the first page does not let go.
    f.nombre->setText(QStringLiteral("   "));
    EXPECT_FALSE(f.BSiguienteClick());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El turno debe tener un nombre identificativo"));
    f.nombre->setText(QStringLiteral("Noche"));
    f.check_partida->setChecked(true);
    ASSERT_TRUE(f.BSiguienteClick());
    // The second call acts on the segments page, which is refused because nothing has been added
    // yet.
    EXPECT_FALSE(f.BSiguienteClick());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe añadir algún horario a la lista."));
    f.hora_inicio->setTime(H("22:00"));
    f.hora_fin->setTime(H("06:00"));
    EXPECT_FALSE(f.BAnadirTramoClick());
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Ha indicado que el turno no requiere trabajar a las 12 de la noche")));
    // The box is read when the segment is added, so ticking it now is enough. The refused attempt
    // left the pickers at 22:00 and 06:00, and the same segment goes in without setting them
    // again.
    f.check_noche->setChecked(true);
    ASSERT_TRUE(f.BAnadirTramoClick());
    EXPECT_EQ(f.arbol_tramos->topLevelItem(0)->text(0), QStringLiteral("de 22:00 a 06:00"));
    // The split-day box is ticked but only one segment is listed, so the page refuses to advance.
    EXPECT_FALSE(f.BSiguienteClick());
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("Ha indicado que el horario tiene jornada partida")));
    // The hours from 05:00 to 06:00 belong to the listed night segment, although 05:00 is earlier
    // on the clock than its start.
    f.hora_inicio->setTime(H("05:00"));
    f.hora_fin->setTime(H("07:00"));
    EXPECT_FALSE(f.BAnadirTramoClick());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El tramo horario se solapa con los existentes."));
    // Per-day thresholds replace the global ones: the weekly button becomes available and the
    // global field is disabled.
    f.check_alarmas_dias->setChecked(true);
    EXPECT_TRUE(f.BConfigSemanal->isEnabled());
    EXPECT_FALSE(f.maxHoras->isEnabled());
}

// Default per-weekday thresholds and the per-day dialog: while creating, each
// opening starts again from the defaults; a day left at 00:00 is one second.
TEST_F(Turnos, AlarmasPorDiaPorDefecto)
{
    Configuracion().horas_min = H("08:00");
    Configuracion().horas_max = H("06:00");
    TFormAsistenteTurnos f;
    f.InsertarAlarmasDefecto();
    // Days count from 1, with 6 as Saturday. The model keeps thresholds as fractions of a day, so
    // 08:00 is 8/24, and the two weekend days start at 0.
    for (int d = 1; d <= 7; ++d) {
        const bool laborable = d <= 5;
        EXPECT_DOUBLE_EQ(f.modelo.alarmasmin[std::size_t(d)], laborable ? 8.0 / 24 : 0.0) << d;
        EXPECT_DOUBLE_EQ(f.modelo.alarmasmax[std::size_t(d)], laborable ? 6.0 / 24 : 0.0) << d;
    }
    QTime visto;
    // Two scripts are queued, and each opening of the dialog takes the next one: the first changes
    // day 1 to 10:00, the second only looks at what it is shown.
    dialogos().guiones << [](QDialog& d) {
        auto& a = dynamic_cast<TForm_alarmas_por_dia&>(d);
        a.max[1]->setTime(H("10:00"));
        return int(QDialog::Accepted);
    };
    dialogos().guiones << [&visto](QDialog& d) {
        auto& a = dynamic_cast<TForm_alarmas_por_dia&>(d);
        visto = a.max[1]->time();
        return int(QDialog::Accepted);
    };
    f.BConfigSemanalClick();
    EXPECT_DOUBLE_EQ(f.modelo.alarmasmax[1], 10.0 / 24);
    f.BConfigSemanalClick();
    EXPECT_EQ(visto, H("06:00")) << "the first choice is discarded";
    // The default 0 passes through a picker that cannot hold 00:00:00, so accepting the dialog
    // writes back 00:00:01 as a fraction of a day.
    EXPECT_DOUBLE_EQ(f.modelo.alarmasmin[6], 1.0 / 86400) << "Saturday shown as 00:00 is one second";
}

// A new shift as the list window stores it, then edited: the rows of both tables.
TEST_F(Turnos, CrearYEditarUnTurno)
{
    Configuracion().horas_min = H("08:00");
    Configuracion().horas_max = H("06:00");
    TFormTurnos lista(db());
    dialogos().guiones << [](QDialog& d) {
        // The afternoon segment is given first to show that the stored rows do not depend on entry
        // order, and the apostrophe in the name must survive the trip through SQL.
        return RellenarAsistente(d, QStringLiteral("Partido O'Donnell"), true, false, {{H("16:00"), H("20:00")}, {H("08:00"), H("14:00")}});
    };
    lista.BNuevoClick();
    // On failure the texts of the dialogs are printed, since a refused page or a database error
    // would show up there.
    ASSERT_EQ(contar(QStringLiteral("select count(*) from turns")), 1) << textos().join(QStringLiteral(" | ")).toStdString();
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select code, name, almin, almax, almin1, almax5, almin6, almax7, dayalarms, checkweektime, "
                                                "weektime from turns"));
    ASSERT_TRUE(Siguiente(q));
    const int codigo = q.value(0).toInt();
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("Partido O'Donnell"));
    // The table holds hours, not fractions of a day: 8 here against 8.0/24 in the model.
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 8);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 6);
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 8);
    EXPECT_DOUBLE_EQ(q.value(5).toDouble(), 6);
    EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 0);
    EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 0);
    // The per-day columns are filled even though the per-day option is off; this flag tells
    // whether they are in use.
    EXPECT_EQ(TextoBD(q.value(8)), QStringLiteral("F"));
    EXPECT_EQ(TextoBD(q.value(9)), QStringLiteral("F"));
    EXPECT_EQ(q.value(10).toInt(), 0);
    QStringList filas;
    // Sorting by start puts the 02:00 cut first, though it follows the last segment in the shift.
    // A cut row has no end hour, which leaves nothing between the dash and the T.
    QSqlQuery det = Ejecutar(db(), QStringLiteral("select hini, hend, cut from turndet where turn = ? order by hini"), {codigo});
    while (Siguiente(det))
        filas << TextoHoraTurno(det.value(0).toTime()) + QLatin1Char('-') + TextoHoraTurno(det.value(1).toTime())
                     + QLatin1Char(' ') + TextoBD(det.value(2));
    EXPECT_EQ(filas, (QStringList{"02:00- T", "08:00-14:00 F", "15:00- T", "16:00-20:00 F"}));
    EXPECT_EQ(lista.Actual(), codigo);
    EXPECT_EQ(lista.detalle->topLevelItemCount(), 4);
    EXPECT_EQ(lista.Label_max->text(), QStringLiteral("6h 00m"));
    EXPECT_EQ(lista.Label_min->text(), QStringLiteral("8h 00m"));

    // Editing loads what was stored and replaces the detail rows as a whole.
    bool partida = false;
    QString primerTramo;
    dialogos().guiones << [&](QDialog& d) {
        auto& f = dynamic_cast<TFormAsistenteTurnos&>(d);
        partida = f.check_partida->isChecked();
        primerTramo = f.arbol_tramos->topLevelItem(0)->text(0);
        f.nombre->setText(QStringLiteral("Partido largo"));
        f.Check_horassemana->setChecked(true);
        f.horassemana->setValue(40);
        f.check_alarmas_dias->setChecked(true);
        // Jumping straight to the segments page skips the first page's check. The split-day box is
        // already ticked from the stored shift, so a third segment is allowed.
        f.paginas->setCurrentIndex(1);
        f.hora_inicio->setTime(H("21:00"));
        f.hora_fin->setTime(H("23:00"));
        EXPECT_TRUE(f.BAnadirTramoClick());
        // From page 1, three clicks move through the remaining pages and the fourth finishes,
        // which sets the result returned below.
        for (int i = 1; i < 5; ++i)
            f.BSiguienteClick();
        return f.result();
    };
    lista.BEditarClick();
    EXPECT_TRUE(partida);
    // The stored segments come back in time order, not in the order they were entered. A loaded
    // segment is shown with a capital "De", while one just added reads "de".
    EXPECT_EQ(primerTramo, QStringLiteral("De 08:00 a 14:00"));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from turns where code = ?"), {codigo})), QStringLiteral("Partido largo"));
    EXPECT_EQ(contar(QStringLiteral("select weektime from turns where code = ?"), {codigo}), 40);
    // Three segments and one cut after each make 6 rows. Had the old detail been kept, its 4 rows
    // would bring the total to 10.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet where turn = ?"), {codigo}), 6);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet where turn = ? and cut = 'T'"), {codigo}), 3);
    // Per-weekday thresholds in use: the list greys the global ones and says so.
    EXPECT_FALSE(lista.Label_semanal->isHidden());
    // The global threshold is only greyed: its label still shows the stored value.
    EXPECT_FALSE(lista.Label_max->isEnabled());
    EXPECT_EQ(lista.Label_max->text(), QStringLiteral("6h 00m"));
}

// A shift with a segment past midnight ticks the night box when edited.
TEST_F(Turnos, EditarUnTurnoDeNoche)
{
    DatosTurno d;
    d.nombre = QStringLiteral("Noche");
    // A pair with an empty second text is a cut; one with both hours is a segment.
    d.completo = {{QStringLiteral("22:00"), QStringLiteral("06:00")}, {QStringLiteral("14:00"), QString()}};
    const int codigo = GuardarTurnoNuevo(db(), d);
    DatosTurno leido;
    TModeloTurno m;
    ASSERT_TRUE(CargarTurno(db(), codigo, leido, m));
    // Nothing in the saved data marks the shift as a night one. Loading works it out from the
    // segment whose end, 06:00, comes before its start, 22:00, and one segment alone means no
    // split day.
    EXPECT_TRUE(m.noche);
    EXPECT_FALSE(m.partida);
    EXPECT_EQ(m.cortes, QStringList{"14:00"});
    TFormAsistenteTurnos f;
    f.Cargar(leido, m);
    EXPECT_TRUE(f.check_noche->isChecked());
}

// A detail row the database refuses: nothing of the shift is stored, and the
// user is told; an edit that fails leaves the stored shift as it was.
TEST_F(Turnos, UnaFilaDeDetalleFallidaNoDejaTurno)
{
    // The constraint hits one particular row: the cut computed for the gap from 20:00 to 08:00 is
    // 02:00, while the segments and the 15:00 cut are acceptable. The save therefore fails on a
    // detail row and must undo the shift as well.
    sql(QStringLiteral("alter table turndet add constraint ck_prueba_hini check (hini <> '02:00:00')"));
    TFormTurnos lista(db());
    dialogos().guiones << [](QDialog& d) {
        return RellenarAsistente(d, QStringLiteral("Partido"), true, false, {{H("08:00"), H("14:00")}, {H("16:00"), H("20:00")}});
    };
    lista.BNuevoClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turns")), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet")), 0);
    ASSERT_FALSE(dialogos().mensajes.isEmpty());
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith(QStringLiteral("No se ha podido guardar el turno")));
    EXPECT_TRUE(dialogos().ultimoTexto().contains(QStringLiteral("CK_PRUEBA_HINI"), Qt::CaseInsensitive));
    EXPECT_EQ(dialogos().mensajes.last().icono, IconoMensaje::Error);

    DatosTurno d;
    d.nombre = QStringLiteral("Mañana");
    // The 23:30 cut satisfies the constraint, so this shift is stored normally and gives the edit
    // below something to spoil.
    d.completo = {{QStringLiteral("08:00"), QStringLiteral("15:00")}, {QStringLiteral("23:30"), QString()}};
    const int codigo = GuardarTurnoNuevo(db(), d);
    d.nombre = QStringLiteral("Cambiado");
    d.completo = {{QStringLiteral("08:00"), QStringLiteral("18:00")}, {QStringLiteral("02:00"), QString()}};
    // The save function lets the database error through to its caller; the message seen above
    // comes from the list window.
    EXPECT_THROW(GuardarTurnoEditado(db(), codigo, d), ErrorBaseDatos);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from turns where code = ?"), {codigo})), QStringLiteral("Mañana"));
    // The stored shift must still have its own two rows, neither removed nor doubled by the
    // abandoned edit.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet where turn = ?"), {codigo}), 2);
}

// Deleting: a shift still assigned to a guard stays and the database's refusal
// is shown; a free one goes with its detail rows.
TEST_F(Turnos, EliminarUnTurno)
{
    DatosTurno d;
    d.nombre = QStringLiteral("Asignado");
    d.completo = {{QStringLiteral("08:00"), QStringLiteral("15:00")}, {QStringLiteral("23:30"), QString()}};
    const int asignado = GuardarTurnoNuevo(db(), d);
    d.nombre = QStringLiteral("Libre");
    // Reuses the same data under another name, so both shifts have one segment and one cut, and
    // only the assignment sets them apart.
    const int libre = GuardarTurnoNuevo(db(), d);
    operario(7, QStringLiteral("Ana"));
    sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (7, '1.1.2024', ?)"), {asignado});

    TFormTurnos lista(db());
    ASSERT_TRUE(lista.MoverA(asignado));
    // Answers are queued before the question appears: 6 is Yes and 7 is No.
    dialogos().respuestas << 6;
    lista.BEliminarClick();
    // Exactly two messages are expected: the question, then the database's refusal.
    ASSERT_EQ(dialogos().mensajes.size(), 2);
    EXPECT_EQ(dialogos().mensajes[0].texto, QStringLiteral("¿Desea eliminar el turno?"));
    EXPECT_TRUE(dialogos().mensajes[1].texto.startsWith(QStringLiteral("No se ha podido eliminar el turno.")));
    EXPECT_TRUE(dialogos().mensajes[1].texto.contains(QStringLiteral("WORKERTURNS"), Qt::CaseInsensitive));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turns where code = ?"), {asignado}), 1);
    // The detail rows must survive a refused deletion too, or the shift would stay listed without
    // its hours.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet where turn = ?"), {asignado}), 2);

    // Clears the messages and answers of the first part before the free shift is tried.
    dialogos().limpiar();
    ASSERT_TRUE(lista.MoverA(libre));
    dialogos().respuestas << 7;
    lista.BEliminarClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turns where code = ?"), {libre}), 1) << "No keeps it";
    dialogos().respuestas << 6;
    lista.BEliminarClick();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turns where code = ?"), {libre}), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from turndet where turn = ?"), {libre}), 0);
    EXPECT_EQ(lista.arbol->topLevelItemCount(), 1);
}

// The shift assignment dialog: "(seleccionar)" is refused with that very text;
// a chosen shift shows its rows and gives its code.
TEST_F(Turnos, DialogoDeAsignacionDeTurno)
{
    TFormAsignaTurno vacio(db());
    // With no shifts in the table there is nothing to assign, and the call returns false.
    EXPECT_FALSE(vacio.AbrirTurnos());

    DatosTurno d;
    d.nombre = QStringLiteral("Mañana");
    d.completo = {{QStringLiteral("08:00"), QStringLiteral("15:00")}, {QStringLiteral("23:30"), QString()}};
    const int codigo = GuardarTurnoNuevo(db(), d);
    TFormAsignaTurno f(db());
    ASSERT_TRUE(f.AbrirTurnos());
    EXPECT_EQ(f.detalle->topLevelItemCount(), 0);
    // The dialog has to be shown first. An unshown one is never visible, and the check that it
    // stays open would prove nothing.
    f.show();
    f.BAsignarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("(seleccionar)"));
    EXPECT_TRUE(f.isVisible()) << "the dialog stays open";
    EXPECT_EQ(f.turno, 0);
    // Index 0 is already a real shift, so the "(seleccionar)" text does not take up the first
    // position of the list.
    f.combo_turnos->setCurrentIndex(0);
    ASSERT_EQ(f.detalle->topLevelItemCount(), 2);
    EXPECT_EQ(f.detalle->topLevelItem(0)->text(0), QStringLiteral("08:00 -> 15:00"));
    EXPECT_EQ(f.detalle->topLevelItem(1)->text(0), QStringLiteral("23:30"));
    f.BAsignarClick();
    // The code is handed over only when the dialog is accepted; after the refusal above it was
    // still 0.
    EXPECT_EQ(f.turno, codigo);
    EXPECT_EQ(f.result(), QDialog::Accepted);
}
