// The schedule window over a real database (guards carrying points, clients
// with fixed readers) and a real work database in the test's Temp/: the
// analysis run from "Consultar", the trees' texts and pictures, the detail
// and its history, the popup menu, the corrections through the manual
// reading dialog, deleting manual readings and comments. Windows are
// offscreen and every dialog is scripted.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/presence/filtro_horario.h"
#include "kormant/presence/form_add_horario.h"
#include "kormant/presence/form_horarios.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Fixed because the expected texts spell it out: 02/03/26 in the trees and 02/03/2026 in the
// alerts. Moving it means changing those strings and the history dates too.
const QDate kLunesVentanaHorario(2026, 3, 2);
// Base numbers to which a zero-based index is added: guard 0 carries 40000 and guard 2 carries
// 40002, while client 1 has reader 701. SetUp assigns with these sums and L reads with the same
// ones, so the two must stay in step.
constexpr qint64 kPuntoOperarioVentana = 40000;
constexpr int kLectorClienteVentana = 700;

// One instance is shared by the whole process, so a script or answer left unused would reach the
// next test. SetUp and TearDown both clear it.
DialogosGuionados& guionHorarios() { return DialogosGuionados::instancia(); }

// Text and pictures of every node of one level below `padre`.
struct NodoVisto {
    QString texto;
    QStringList iconos;
};

// Walks depth first and collects the nodes whose own `nivel` matches, without going below them.
// Other nodes are searched recursively, so the result joins the children of different parents in
// tree order: level 2 gives the presences of the first guard, then those of the second, and so on.
QList<NodoVisto> NodosHorario(TModeloArbolTrabajo& m, int nivel, const QModelIndex& padre = {})
{
    QList<NodoVisto> r;
    // Children are loaded before they are counted, so that a branch nobody has expanded still
    // gives its rows.
    m.cargarHijos(padre);
    for (int i = 0; i < m.rowCount(padre); ++i) {
        const QModelIndex hijo = m.index(i, 0, padre);
        if (m.nodo(hijo)->nivel == nivel)
            r << NodoVisto{m.data(hijo, Qt::DisplayRole).toString(), m.data(hijo, TModeloArbolTrabajo::RolIconos).toStringList()};
        else
            r << NodosHorario(m, nivel, hijo);
    }
    return r;
}

QStringList TextosHorario(const QList<NodoVisto>& l)
{
    QStringList r;
    for (const NodoVisto& n : l)
        r << n.texto;
    return r;
}

// A node without pictures gives an empty string instead of failing, because value(0) tolerates an
// empty list. The holiday test relies on this when it expects "" for two rows.
QStringList PrimerIconoHorario(const QList<NodoVisto>& l)
{
    QStringList r;
    for (const NodoVisto& n : l)
        r << n.iconos.value(0);
    return r;
}

}  // namespace

// Each test starts from a filled database, an open work database and known assignments, and then
// adds its own readings with L. The usual order is L, Consultar, then Presencia, since the trees
// have no rows to stand on before a query. Indexes count from 0 but the names from 1: guard 0 is
// shown as "Operario 1".
class VentanaHorarios : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function, so the failure has to
        // be checked here before its database is used.
        if (HasFatalFailure())
            return;
        // The settings file goes to the test's own directory and the settings in memory return to
        // their defaults, so the results do not depend on earlier tests.
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        // The global is saved before it is overwritten; TearDown puts this value back.
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        // The directory must exist before AbrirBaseTemporal creates the work database in it.
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
        guionHorarios().limpiar();
        prueba::OpcionesDatosPresencia o;
        o.desde = kLunesVentanaHorario;
        // A single day without shifts, transfers, holidays or contracts: the hours and alarms
        // expected below then come from the readings that each test inserts.
        o.dias = 1;
        o.turnos = false;
        o.traslados = false;
        o.festivos = false;
        o.contratos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error, false)) << error.toStdString();
        serieAntes_ = instalacion.nserie;
        // The readings are inserted under `d_.serie`, so the current installation takes the same
        // serial number.
        instalacion.nserie = d_.serie;
        // Existing assignments go first, leaving exactly one per guard and one per client. The
        // history checks count on a single line for each point and each reader.
        Ejecutar(db(), QStringLiteral("delete from assigns"));
        // Thirty days before 2 March 2026 is 31 January, the date that the history lines show.
        const QDate desde = kLunesVentanaHorario.addDays(-30);
        // An assignment row ties either a guard to a point or a client to a reader; the two fields
        // of the other side stay at 0.
        for (int i = 0; i < d_.operarios.size(); ++i)
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, d_.operarios[i], desde, 0, kPuntoOperarioVentana + i));
        for (int i = 0; i < d_.clientes.size(); ++i)
            ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[i], 0, desde, kLectorClienteVentana + i, 0));
    }
    void TearDown() override
    {
        guionHorarios().limpiar();
        instalacion.nserie = serieAntes_;
        // The work database is closed while `dir_temp` still names its directory; the old path
        // comes back afterwards.
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    // A reading of guard g at client c, Monday at hh:mm.
    void L(int g, int c, const char* hora, bool manual = false)
    {
        QString error;
        // The order number grows with each call, so readings inserted here carry 1, 2, 3 and can
        // be told from those typed in the dialog, which store 0. The assertion ends only this
        // helper on failure, not the test that called it.
        ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, kLectorClienteVentana + c, kPuntoOperarioVentana + g,
                                                  QDateTime(kLunesVentanaHorario, QTime::fromString(QLatin1String(hora), QStringLiteral("HH:mm"))),
                                                  ++orden_, manual, &error))
            << error.toStdString();
    }
    // "Nueva consulta" with the filter on Monday.
    void Consultar(TFormHorarios& w)
    {
        // The script is queued before the call because the dialog runs inside it. Scripts cast
        // without checking the type, so they must be queued in the order in which the dialogs
        // open.
        guionHorarios().guiones << [](QDialog& d) {
            auto& f = static_cast<TFormFiltroHorario&>(d);
            f.editfechaI->setDate(kLunesVentanaHorario);
            f.editfechaF->setDate(kLunesVentanaHorario);
            return int(QDialog::Accepted);
        };
        w.Consultar();
    }
    // Puts the guard tree on the n-th presence of the guard's Monday.
    bool Presencia(TFormHorarios& w, int guardia, int n)
    {
        // Goes down guard, day and presence, loading each level before asking for an index in it.
        // Day row 0 is enough because the filter covers one day.
        TModeloArbolTrabajo& m = *w.modeloOper;
        const QModelIndex g = m.index(guardia, 0);
        m.cargarHijos(g);
        const QModelIndex dia = m.index(0, 0, g);
        m.cargarHijos(dia);
        const QModelIndex p = m.index(n, 0, dia);
        // A presence number beyond the last row ends here with false, leaving the tab and the
        // current row as they were.
        if (!p.isValid())
            return false;
        w.TabsResultado->setCurrentIndex(0);
        w.ArbolOper->setCurrentIndex(p);
        return true;
    }
    // Gives each reading as reader|button|time|order|manual|comments, sorted by time and then
    // reader so that whole lists can be compared. Example: "700|40000|08:00|1|F|" is a reading
    // that is not manual and has no comment. The two texts go in one arg call, so a percent sign
    // in the comment is not taken for a placeholder.
    QStringList Lecturas() const
    {
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select reader, button, localdatetime, rorder, man, comments from hcaps "
                                                    "order by localdatetime, reader"));
        QStringList r;
        while (Siguiente(q))
            r << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(q.value(0).toInt())
                     .arg(q.value(1).toLongLong())
                     .arg(q.value(2).toDateTime().toString(QStringLiteral("HH:mm")))
                     .arg(q.value(3).toInt())
                     .arg(TextoBD(q.value(4)), TextoBD(q.value(5)));
        return r;
    }
    prueba::DatosPresencia d_;
    QString tempAntes_, serieAntes_;
    // Starts at 0 in every test, since GoogleTest builds a new fixture object for each one.
    int orden_ = 0;
};

TEST_F(VentanaHorarios, ConsultarMuestraLosArbolesConSusTextosYDibujos)
{
    // The two readings at client 0 pair into 08:00 to 10:00, which gives the 2h. The one at client
    // 1 has no partner, so it becomes an open presence from 11:00 to 11:00 that adds no time.
    L(0, 0, "08:00");
    L(0, 0, "10:00");
    L(0, 1, "11:00");
    TFormHorarios w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Consultas de control horario de los operarios"));
    EXPECT_EQ(w.Label_asign_punto->text(), QStringLiteral(" Historial de operarios asignados al punto"));
    EXPECT_EQ(w.Label_asign_punto->toolTip(), w.Label_asign_punto->text());
    Consultar(w);
    EXPECT_EQ(guionHorarios().dialogosEjecutados, QStringList{QStringLiteral("FormFiltroHorario")});
    EXPECT_TRUE(guionHorarios().mensajes.isEmpty()) << guionHorarios().ultimoTexto().toStdString();
    ASSERT_TRUE(w.modeloOper->abierto());
    // With the stop button disabled the analysis has ended by the time Consultar returns, so the
    // trees can be read at once.
    EXPECT_FALSE(w.BDetener->isEnabled());

    // Guards: G0 with time and an open presence (alarm); the others ticked
    // without readings.
    const QList<NodoVisto> guardas = NodosHorario(*w.modeloOper, 0);
    EXPECT_EQ(TextosHorario(guardas), (QStringList{"Operario 1: 2h 00m", "Operario 2: Sin presencia", "Operario 3: Sin presencia"}));
    EXPECT_EQ(PrimerIconoHorario(guardas), (QStringList{"alarma", "sin_presencia", "sin_presencia"}));
    const QList<NodoVisto> dias = NodosHorario(*w.modeloOper, 1);
    ASSERT_EQ(dias.size(), 3);
    // Only the two ends of the day's text are compared; whatever stands between the date and the
    // total is left free.
    EXPECT_TRUE(dias[0].texto.startsWith(QStringLiteral("02/03/26, "))) << dias[0].texto.toStdString();
    EXPECT_TRUE(dias[0].texto.endsWith(QStringLiteral(": 2h 00m")));
    EXPECT_TRUE(dias[1].texto.endsWith(QStringLiteral(": Sin presencia")));
    EXPECT_EQ(PrimerIconoHorario(dias), (QStringList{"alarma", "sin_presencia", "sin_presencia"}));
    const QList<NodoVisto> presencias = NodosHorario(*w.modeloOper, 2);
    // The first two rows belong to the first guard. The other guards have one row each, because in
    // this tree a day without readings still gets a placeholder under it.
    EXPECT_EQ(TextosHorario(presencias), (QStringList{"De 08:00 a 10:00 en Cliente 1  [2h 00m]", "De 11:00 a 11:00 en Cliente 2  [0h 00m]",
                                                      "Sin presencia", "Sin presencia"}));
    EXPECT_EQ(PrimerIconoHorario(presencias), (QStringList{"presencia", "abierta", "sin_presencia", "sin_presencia"}));

    // Clients: the open presence has no time; the others lack their day.
    const QList<NodoVisto> clientes = NodosHorario(*w.modeloCli, 0);
    EXPECT_EQ(TextosHorario(clientes), (QStringList{"Cliente 1: 2h 00m", "Cliente 2: Sin presencia", "Cliente 3: Sin presencia",
                                                    "Cliente 4: Sin presencia"}));
    const QList<NodoVisto> diasCli = NodosHorario(*w.modeloCli, 1);
    ASSERT_EQ(diasCli.size(), 4);
    // The alarm stays with the client where the presence was left open: the first client keeps the
    // plain day picture although the same guard worked there.
    EXPECT_EQ(PrimerIconoHorario(diasCli), (QStringList{"dia", "alarma", "sin_presencia", "sin_presencia"}));
    // Two rows for four clients: unlike the guard tree, this one puts no placeholder under a day
    // without presence.
    EXPECT_EQ(TextosHorario(NodosHorario(*w.modeloCli, 2)),
              (QStringList{"Operario 1, de 08:00 a 10:00:  2h 00m", "Operario 1, de 11:00 a 11:00:  0h 00m"}));

    // Alerts: the open presence and the days without readings.
    const QList<NodoVisto> alertas = NodosHorario(*w.modeloAlarmas, 0);
    // The alerts run by date and time across guards. A missing day counts from 00:00, so both come
    // before the open presence of 11:00.
    EXPECT_EQ(TextosHorario(alertas), (QStringList{"02/03/2026 00:00: Operario 2: Sin presencia", "02/03/2026 00:00: Operario 3: Sin presencia",
                                                   "02/03/2026 11:00: Operario 1 de 11:00 a 11:00 en Cliente 2 (0h 00m)"}));
    EXPECT_EQ(PrimerIconoHorario(alertas), (QStringList{"sin_presencia", "sin_presencia", "abierta"}));

    // The detail and the history of the presence's point and reader.
    ASSERT_TRUE(Presencia(w, 0, 0));
    // Moving the current row in Presencia is what fills the detail; no further call is needed. The
    // reader is 700 + 0 for the first client.
    EXPECT_EQ(w.RegistroDetalle().value(QStringLiteral("lector")).toInt(), kLectorClienteVentana);
    EXPECT_EQ(w.DLector->text(), QStringLiteral("700"));
    // isHidden looks at the widget's own state, so it gives a useful answer even when the window
    // around it is not on screen.
    EXPECT_FALSE(w.Label_info_horas->isHidden());   // no shift: the general limits
    EXPECT_TRUE(w.Label_baja_cli->isHidden());
    ASSERT_EQ(w.arbol_asign_punto->topLevelItemCount(), 1);
    EXPECT_EQ(w.arbol_asign_punto->topLevelItem(0)->text(0), QStringLiteral("31/01/2026 - Operario 1"));
    ASSERT_EQ(w.arbol_asign_lector->topLevelItemCount(), 1);
    EXPECT_EQ(w.arbol_asign_lector->topLevelItem(0)->text(0), QStringLiteral("31/01/2026 - Cliente 1"));

    // A presence chosen in the client tree puts the guard tree on it (the
    // popup menu acts there); a client day without presence finds nothing.
    {
        TModeloArbolTrabajo& mc = *w.modeloCli;
        const QModelIndex cli2 = mc.index(1, 0);
        mc.cargarHijos(cli2);
        const QModelIndex dia2 = mc.index(0, 0, cli2);
        mc.cargarHijos(dia2);
        ASSERT_TRUE(mc.index(0, 0, dia2).isValid());
        EXPECT_TRUE(w.PosicionarEnArbolOper(*mc.nodo(mc.index(0, 0, dia2))));
        EXPECT_EQ(w.PresenciaActual().value(QStringLiteral("cliente")).toInt(), d_.clientes[1]);
        EXPECT_FALSE(w.PosicionarEnArbolOper(*mc.nodo(dia2)));
    }

    // Only days with presence: guards and clients without time go, and so
    // do the days of 99.
    w.check_ver_dias_sin->setChecked(true);
    // The second client drops out as well, because its open presence adds no time. Unticking the
    // box brings back the three guards without another query.
    EXPECT_EQ(TextosHorario(NodosHorario(*w.modeloOper, 0)), QStringList{"Operario 1: 2h 00m"});
    EXPECT_EQ(TextosHorario(NodosHorario(*w.modeloCli, 0)), QStringList{"Cliente 1: 2h 00m"});
    w.check_ver_dias_sin->setChecked(false);
    EXPECT_EQ(w.modeloOper->rowCount(), 3);

    // "Informes" opens the print dialog over the result (cancelled here).
    guionHorarios().dialogosEjecutados.clear();
    // The list of dialogs was emptied just before, since it still held the filter dialog from the
    // query.
    w.BImprimir->click();
    EXPECT_EQ(guionHorarios().dialogosEjecutados, QStringList{QStringLiteral("formimprimir_horarios")});
}

// A company holiday: the guard who worked shows the holiday on the day; the
// guards without readings get the holiday picture, not the missing one.
TEST_F(VentanaHorarios, LosFestivosEnLosArboles)
{
    // SetUp leaves holidays out of the generated data, so this row supplies the one that the
    // expected texts name.
    Ejecutar(db(), QStringLiteral("insert into calendar (cyear, cdate, type, name, company) values (2026, ?, 4, 'Fiesta empresa', 'T')"),
             {kLunesVentanaHorario});
    L(0, 0, "08:00");
    L(0, 0, "09:00");
    TFormHorarios w;
    Consultar(w);
    ASSERT_TRUE(w.modeloOper->abierto());
    const QList<NodoVisto> guardas = NodosHorario(*w.modeloOper, 0);
    EXPECT_EQ(TextosHorario(guardas), (QStringList{"Operario 1: 1h 00m", "Operario 2: Sin presencia", "Operario 3: Sin presencia"}));
    // The guard who worked keeps his normal picture at the top level, even though his day below
    // shows the holiday. Those without readings show it on both levels.
    EXPECT_EQ(PrimerIconoHorario(guardas), (QStringList{"operario", "festivo", "festivo"}));
    const QList<NodoVisto> dias = NodosHorario(*w.modeloOper, 1);
    ASSERT_EQ(dias.size(), 3);
    // The holiday name follows the total when there is time, and takes the place of "Sin
    // presencia" when there is none.
    EXPECT_TRUE(dias[0].texto.endsWith(QStringLiteral(": 1h 00m: Fiesta empresa"))) << dias[0].texto.toStdString();
    EXPECT_TRUE(dias[1].texto.endsWith(QStringLiteral(": Fiesta empresa"))) << dias[1].texto.toStdString();
    EXPECT_EQ(PrimerIconoHorario(dias), (QStringList{"festivo", "festivo", "festivo"}));
    const QList<NodoVisto> presencias = NodosHorario(*w.modeloOper, 2);
    EXPECT_EQ(TextosHorario(presencias), (QStringList{"De 08:00 a 09:00 en Cliente 1  [1h 00m]", "Sin presencia", "Sin presencia"}));
    // The placeholder rows keep the text "Sin presencia" but have no picture on a holiday; the
    // empty strings stand for that.
    EXPECT_EQ(PrimerIconoHorario(presencias), (QStringList{"presencia", "", ""}));
    // The alerts: the days without readings and the presence on a holiday.
    const QList<NodoVisto> alertas = NodosHorario(*w.modeloAlarmas, 0);
    // Nothing is left open here, yet the complete presence raises an alert because it falls on a
    // holiday. It comes last, at 08:00, after the two days counted from 00:00.
    ASSERT_EQ(alertas.size(), 3);
    EXPECT_EQ(PrimerIconoHorario(alertas), (QStringList{"festivo", "festivo", "festivo"}));
    EXPECT_EQ(alertas[2].texto, QStringLiteral("02/03/2026 08:00: Operario 1 de 08:00 a 09:00 en Cliente 1 (1h 00m) Fiesta empresa"));
}

TEST_F(VentanaHorarios, InsertarYEliminarLecturasManualesAnalizaDeNuevo)
{
    L(0, 0, "08:00");
    TFormHorarios w;
    Consultar(w);
    ASSERT_TRUE(Presencia(w, 0, 0));
    // An open presence offers only the insert items and the comment.
    w.PrepararMenu();
    // PrepararMenu works out these states from the current presence, so it has to run again after
    // each change before they are read.
    EXPECT_TRUE(w.InsertarEntrada1->isEnabled());
    EXPECT_TRUE(w.InsertarSalida1->isEnabled());
    EXPECT_TRUE(w.Observaciones1->isEnabled());
    EXPECT_FALSE(w.EliminarPresencia1->isEnabled());
    EXPECT_FALSE(w.EliminarEntrada1->isEnabled());
    EXPECT_FALSE(w.EliminarSalida1->isEnabled());

    // "Insertar salida": the entry and both combos fixed, the exit at 12:00.
    guionHorarios().guiones << [](QDialog& d) {
        auto& a = static_cast<TFormAddHorario&>(d);
        EXPECT_EQ(a.windowTitle(), QStringLiteral("Insertar salida"));
        EXPECT_EQ(a.Tipo, QLatin1Char('H'));
        EXPECT_FALSE(a.fechai->isEnabled());
        EXPECT_FALSE(a.combo_operarios->isEnabled());
        EXPECT_FALSE(a.combo_clientes->isEnabled());
        EXPECT_TRUE(a.horaf->isEnabled());
        // The exit starts at the entry's time, 08:00, so the script has to move it to give the
        // presence a length.
        EXPECT_EQ(a.horaf->time(), QTime(8, 0));
        a.horaf->setTime(QTime(12, 0));
        // BOkClick decides the result: if it returns false the dialog ends as rejected, and the
        // list of readings checked next would show it.
        return a.BOkClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w.InsertarSalida1->trigger();
    // The dialog's guard and client became point 40000 and reader 700. A typed reading has order 0
    // and the manual mark T.
    EXPECT_EQ(Lecturas(), (QStringList{"700|40000|08:00|1|F|", "700|40000|12:00|0|T|"}));
    // Analysed again and back on the same presence, now closed and marked.
    ASSERT_EQ(w.PresenciaActual().value(QStringLiteral("cliente")).toInt(), d_.clientes[0]);
    // From 08:00 to 12:00 is 4h, and the asterisk marks a presence with a manual reading in it.
    EXPECT_EQ(TextosHorario(NodosHorario(*w.modeloOper, 2)).value(0), QStringLiteral("De 08:00 a 12:00 en Cliente 1  [4h 00m] *"));
    w.PrepararMenu();
    EXPECT_TRUE(w.EliminarSalida1->isEnabled());
    EXPECT_FALSE(w.InsertarSalida1->isEnabled());

    // The entry is not manual: nothing to delete.
    EXPECT_FALSE(w.EliminarLecturasManuales(true, false));
    // The two flags choose the entry and the exit. Asking for the entry alone gives this message
    // and no question, so no answer has to be queued for it.
    EXPECT_EQ(guionHorarios().ultimoTexto(),
              QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada."));
    // The manual exit alone asks first: No keeps it, Yes deletes it.
    const int antes = guionHorarios().mensajes.size();
    // Answers are queued before the call that asks: 7 stands for No and 6 for Yes. The messages
    // are counted from `antes` because the refusal above is already in the list.
    guionHorarios().respuestas << 7;
    EXPECT_FALSE(w.EliminarLecturasManuales(false, true));
    ASSERT_EQ(guionHorarios().mensajes.size(), antes + 1);
    EXPECT_EQ(guionHorarios().ultimoTexto(), QStringLiteral("¿Desea eliminar la presencia?"));
    EXPECT_EQ(Lecturas().size(), 2);
    guionHorarios().respuestas << 6;
    w.EliminarSalida1->trigger();
    EXPECT_EQ(Lecturas(), QStringList{"700|40000|08:00|1|F|"});
    // With the manual exit gone, the new analysis finds only the entry and the presence is open
    // again, without time or asterisk.
    EXPECT_EQ(TextosHorario(NodosHorario(*w.modeloOper, 2)).value(0), QStringLiteral("De 08:00 a 08:00 en Cliente 1  [0h 00m]"));

    // "Insertar fichaje": a whole presence typed by hand at client 2 …
    guionHorarios().guiones << [this](QDialog& d) {
        auto& a = static_cast<TFormAddHorario&>(d);
        EXPECT_EQ(a.windowTitle(), QStringLiteral("Insertar fichaje"));
        // The guard and the date come filled in from the presence that is current in the guard
        // tree; the script changes only the client and the times.
        EXPECT_EQ(a.OperarioElegido(), d_.operarios[0]);
        EXPECT_EQ(a.fechai->date(), kLunesVentanaHorario);
        EXPECT_TRUE(a.combo_clientes->isEnabled());
        a.ElegirCliente(d_.clientes[1]);
        a.horai->setTime(QTime(14, 0));
        a.horaf->setTime(QTime(15, 30));
        return a.BOkClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w.BAddHorario->click();
    // The chosen client decides the reader, 700 + 1, and the guard keeps his own point. One dialog
    // writes two readings, entry and exit, both manual.
    EXPECT_EQ(Lecturas(), (QStringList{"700|40000|08:00|1|F|", "701|40000|14:00|0|T|", "701|40000|15:30|0|T|"}));
    // The open presence of 08:00 is number 0, so the one just typed is number 1.
    ASSERT_TRUE(Presencia(w, 0, 1));
    EXPECT_EQ(w.modeloOper->data(w.ArbolOper->currentIndex(), Qt::DisplayRole).toString(),
              QStringLiteral("De 14:00 a 15:30 en Cliente 2  [1h 30m] *"));
    // … deleted whole without a question.
    const int mensajes = guionHorarios().mensajes.size();
    w.PrepararMenu();
    ASSERT_TRUE(w.EliminarPresencia1->isEnabled());
    w.EliminarPresencia1->trigger();
    // Both ends are manual and go together, so the count of messages must not move. Deleting only
    // the exit did ask.
    EXPECT_EQ(guionHorarios().mensajes.size(), mensajes);
    EXPECT_EQ(Lecturas(), QStringList{"700|40000|08:00|1|F|"});
    EXPECT_EQ(NodosHorario(*w.modeloOper, 2).size(), 3);   // the open presence and the two missing days
}

TEST_F(VentanaHorarios, ObservacionesEnLaLecturaYEnLaFilaSinLecturas)
{
    L(0, 0, "08:00");
    L(0, 0, "09:00");
    TFormHorarios w;
    Consultar(w);
    ASSERT_TRUE(Presencia(w, 0, 0));
    guionHorarios().guiones << [](QDialog& d) {
        auto& o = static_cast<TFormObservaciones&>(d);
        EXPECT_TRUE(o.Label1->isHidden());
        EXPECT_EQ(o.windowTitle(), QStringLiteral("Observaciones"));
        o.Memo1->setPlainText(QStringLiteral("Llegó tarde"));
        return int(QDialog::Accepted);
    };
    w.BComentar->click();
    // Stored on the entry reading; the tree marks the guard, day and presence.
    EXPECT_EQ(Lecturas(), (QStringList{"700|40000|08:00|1|F|Llegó tarde", "700|40000|09:00|2|F|"}));
    // The current row is still the same presence after the comment, so its text can be read
    // without looking for it again.
    EXPECT_TRUE(w.modeloOper->data(w.ArbolOper->currentIndex(), Qt::DisplayRole).toString().startsWith(QStringLiteral("(!) De 08:00")));
    EXPECT_TRUE(TextosHorario(NodosHorario(*w.modeloOper, 0)).value(0).startsWith(QStringLiteral("(!) Operario 1")));
    // A new analysis reads it back from the reading.
    w.Reanalizar();
    // The new analysis builds the rows from the database again, so the mark survives only because
    // the comment was saved on the entry reading.
    EXPECT_TRUE(TextosHorario(NodosHorario(*w.modeloOper, 2)).value(0).startsWith(QStringLiteral("(!) ")));

    // A day without readings has no reading to take it: only its row keeps it.
    ASSERT_TRUE(Presencia(w, 1, 0));
    guionHorarios().guiones << [](QDialog& d) {
        static_cast<TFormObservaciones&>(d).Memo1->setPlainText(QStringLiteral("De baja médica"));
        return int(QDialog::Accepted);
    };
    w.Observaciones1->trigger();
    QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select observaciones, obs from pres_pun where operario = ?"),
                           {d_.operarios[1]});
    // The work database row holds both the text and a flag, `obs`, set to 1. The two readings
    // counted below show that no reading was created to carry the comment.
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("De baja médica"));
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(Lecturas().size(), 2);
}

TEST_F(VentanaHorarios, LaInformacionTieneSusTextos)
{
    // No query is needed: the structure alone decides which labels appear. `faltanClientes` is
    // set, so its label shows, while the guards' label stays hidden.
    InfoAsignaciones info;
    info.imagenNo = true;
    info.faltanClientes = true;
    guionHorarios().guiones << [](QDialog& d) {
        auto& f = static_cast<TFormInfoHorario&>(d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Información sobre el control horario"));
        EXPECT_FALSE(f.Label_faltancli->isHidden());
        EXPECT_TRUE(f.Label_faltanop->isHidden());
        EXPECT_TRUE(f.Label_faltancli->text().startsWith(QStringLiteral("No existen clientes con fichadores asignados.")));
        return int(QDialog::Accepted);
    };
    MostrarInformacionHorario(nullptr, info);
    EXPECT_EQ(guionHorarios().dialogosEjecutados, QStringList{QStringLiteral("FormInfoHorario")});
    // The structure is passed in and looked at again afterwards; the script accepts without
    // touching any control, so `noMostrar` must still be false.
    EXPECT_FALSE(info.noMostrar);
}
