// The presence window over a real database built by the presence data
// generator and a real work database in the test's Temp/: the analysis run
// from "Consultar", the trees' texts and icons, the detail panel, the
// option boxes and the seams; and the schedule filter's lists. Windows are
// offscreen and every dialog is scripted.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/presence/filtro_horario.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/form_presencia.h"
#include "kormant/presence/form_presencia_info.h"
#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Gives access to the dialog script that the whole test program shares; the fixture below clears
// it before and after each test.
DialogosGuionados& guionVentana() { return DialogosGuionados::instancia(); }

// Every node text of a tree, level by level, reading each level.
QStringList TextosArbol(TModeloArbolTrabajo& m, int nivel, const QModelIndex& padre = {})
{
    QStringList r;
    // Children are loaded on demand, so rowCount() is meaningful only after this call. Skipping it
    // would make a full branch look empty.
    m.cargarHijos(padre);
    for (int i = 0; i < m.rowCount(padre); ++i) {
        const QModelIndex hijo = m.index(i, 0, padre);
        // Nodes at the wanted level give their text; those above it are descended into, which
        // keeps the texts in the tree's own order.
        if (m.nodo(hijo)->nivel == nivel)
            r << m.data(hijo, Qt::DisplayRole).toString();
        else
            r << TextosArbol(m, nivel, hijo);
    }
    return r;
}

// The icons are read as a list of names under the model's own role, so the tests compare words and
// not images.
QStringList IconosNodo(const TModeloArbolTrabajo& m, const QModelIndex& i)
{
    return m.data(i, TModeloArbolTrabajo::RolIconos).toStringList();
}

// The filter script: the generator's period, then OK.
std::function<int(QDialog&)> FiltroDelPeriodo(const QDate& desde, const QDate& hasta)
{
    // The dates are captured by value because the script runs later, when Consultar opens the
    // filter and this function has long returned.
    return [desde, hasta](QDialog& d) {
        // A static_cast does no check, so this script must be queued where the next dialog is the
        // presence filter.
        auto& f = static_cast<TFormFiltroPresencia&>(d);
        f.editfechaI->setDate(desde);
        f.editfechaF->setDate(hasta);
        return int(QDialog::Accepted);
    };
}

}  // namespace

// Joins two databases: the main one from ConBaseDatos, which holds the readings, and the work
// database, which holds the analysed rows the trees show. Tests either generate readings and
// analyse them, or write work rows directly with Presencia.
class VentanaPresencia : public prueba::ConBaseDatos {
protected:
    // The work database is opened in dir_temp, so the directory has to be redirected and created
    // first. Readings are not generated here, because several tests need none.
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        // dir_temp is a global of the program; its value is kept so that TearDown can restore it.
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
        guionVentana().limpiar();
    }
    // Undoes SetUp in an order that matters: the work database is closed before dir_temp changes
    // and before the base class takes down its part.
    void TearDown() override
    {
        guionVentana().limpiar();
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    // Fills the main database from 2 March 2026 on; the work tables stay as they are until an
    // analysis runs. An ASSERT in here ends this helper, not the calling test.
    void Generar(int dias = 2)
    {
        prueba::OpcionesDatosPresencia o;
        o.desde = QDate(2026, 3, 2);
        o.dias = dias;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error)) << error.toStdString();
    }
    // One hand-made presence row (the columns the trees and the detail use).
    static void Presencia(int operario, const QString& nombre, const QDateTime& inicio, const QDateTime& fin,
                          int cliente, const QString& nombreCliente, const QVariantHash& otros = {})
    {
        // Default values for one row. Durations are fractions of a day: from 08:00 to 10:00 is
        // 7200 / 86400 = 0.0833. A cut gets 0, so it adds nothing to the totals of its guard or
        // day.
        QVariantHash v{{QStringLiteral("operario"), operario},
                       {QStringLiteral("nombreoperario"), nombre},
                       {QStringLiteral("dia"), ValorFechaTrabajo(inicio.date())},
                       {QStringLiteral("fechahora"), ValorFechaHoraTrabajo(inicio)},
                       {QStringLiteral("inicio"), ValorFechaHoraTrabajo(inicio)},
                       {QStringLiteral("fin"), ValorFechaHoraTrabajo(fin)},
                       {QStringLiteral("cliente"), cliente},
                       {QStringLiteral("nombrecliente"), nombreCliente},
                       {QStringLiteral("presencia"), cliente == kCodigoClienteCorte ? 0.0 : inicio.secsTo(fin) / 86400.0},
                       {QStringLiteral("traslado"), 0.0},
                       {QStringLiteral("alarma"), 0},
                       {QStringLiteral("alarmatraslado"), 0},
                       {QStringLiteral("trasladoesperado"), 0.0},
                       {QStringLiteral("min_horas"), 8.0},
                       {QStringLiteral("max_horas"), 6.0},
                       {QStringLiteral("turno"), 0},
                       {QStringLiteral("considerartraslado"), 0},
                       {QStringLiteral("operbaja"), 0},
                       {QStringLiteral("clibaja"), 0},
                       {QStringLiteral("obs"), 0},
                       {QStringLiteral("festivo"), 0},
                       {QStringLiteral("enviado"), 0},
                       {QStringLiteral("lector"), 500},
                       {QStringLiteral("punto"), 10000}};
        // Inserting an existing key replaces its value, so the caller's columns win over the
        // defaults and new ones, such as nombreturno, are added.
        for (auto it = otros.begin(); it != otros.end(); ++it)
            v.insert(it.key(), it.value());
        // A hash has no fixed order, so names, marks and values are collected in the same pass.
        // That keeps the n-th value under the n-th column.
        QStringList columnas, marcas;
        QVariantList valores;
        for (auto it = v.begin(); it != v.end(); ++it) {
            columnas << it.key();
            marcas << QStringLiteral("?");
            valores << it.value();
        }
        ASSERT_TRUE(EjecutarSqlTemporal(QStringLiteral("insert into pres_pun (%1) values (%2)")
                                            .arg(columnas.join(QLatin1Char(',')), marcas.join(QLatin1Char(','))),
                                        valores));
    }
    // Loads the parent's children before asking for one; an index taken straight from a branch not
    // yet read would have no row behind it.
    static QModelIndex Hijo(TModeloArbolTrabajo& m, const QModelIndex& padre, int fila)
    {
        m.cargarHijos(padre);
        return m.index(fila, 0, padre);
    }

    // Filled by Generar alone; in the tests with hand-made rows it stays at its defaults.
    prueba::DatosPresencia d_;
    QString tempAntes_;
};

// The long path through the window: filter, analysis, trees, detail panel, print dialog,
// re-analysis, and a service filter at the end. Each part starts from the result the previous one
// left.
TEST_F(VentanaPresencia, ConsultarAnalizaYLosArbolesMuestranSusTextos)
{
    Generar();
    TFormPresencia w;
    // Queued before Consultar, which opens the filter itself and returns with the analysis
    // finished.
    guionVentana().guiones << FiltroDelPeriodo(d_.desde, d_.hasta);
    w.Consultar(true);
    EXPECT_EQ(guionVentana().dialogosEjecutados.value(0), QStringLiteral("FormFiltroPresencia"));
    // Fatal on purpose: without a complete result the checks on the nodes would fail one after
    // another for the same reason.
    ASSERT_EQ(w.UltimoResumen().resultado, TResultadoAnalisis::Completo);
    ASSERT_GT(w.UltimoResumen().presencias, 0);
    // The window is usable again and "Detener" never is.
    EXPECT_TRUE(w.BConsultar->isEnabled());
    EXPECT_TRUE(w.check_detalle->isEnabled());
    EXPECT_FALSE(w.BDetener->isEnabled());
    EXPECT_FALSE(w.progreso->isVisible());

    // Pieces shared by the patterns below. They match "2h 00m", "08:00" and a day such as
    // "02/03/26, " followed by a word; hours may have more than two digits because they can be
    // totals.
    const QString horas = QStringLiteral("\\d+h \\d\\dm");
    const QString hora = QStringLiteral("\\d\\d:\\d\\d");
    const QString dia = QStringLiteral("\\d\\d/\\d\\d/26, \\S+");
    // One row per tree and level. A guard's presence has three shapes: "De 08:00 a 10:00 en Banco
    // [2h 00m]", a cut with a length like "Parada: 12:00 a 12:45 (0h 45m)", and a cut at a single
    // moment like "Inicio jornada a las 07:00". The two spaces before the bracket are part of the
    // text.
    const struct {
        TModeloArbolTrabajo* modelo;
        int nivel;
        QString patron;
    } casos[] = {
        {w.modeloOper, 0, QStringLiteral("^(\\(!\\) )?.+ \\[%1( \\(inc\\. traslados\\))?\\]$").arg(horas)},
        {w.modeloOper, 1, QStringLiteral("^(\\(!\\) )?%1 \\[%2( \\(inc\\. traslados\\))?\\]").arg(dia, horas)},
        {w.modeloOper, 2,
         QStringLiteral("^((\\(!\\) )?De %1 a %1 en .+  \\[%2\\]|.*(: %1 a %1 \\(%2\\)| a las %1))$").arg(hora, horas)},
        {w.modeloOper, 3, QStringLiteral("^.+$")},
        {w.modeloCli, 0, QStringLiteral("^.* \\[%1\\]$").arg(horas)},   // the cuts' node may have no name
        {w.modeloCli, 1, QStringLiteral("^%1 \\[%2\\]$").arg(dia, horas)},
        {w.modeloCli, 2, QStringLiteral("^.+, de %1 a %1  \\[%2\\]$").arg(hora, horas)},
        {w.modeloCli, 3, QStringLiteral("^.+$")},
        {w.modeloServ, 0, QStringLiteral("^.+$")},
        {w.modeloServ, 1, QStringLiteral("^.+$")},
        {w.modeloServ, 2, QStringLiteral("^.+: %1, el %2 a las %3$").arg(horas, dia, hora)},
    };
    // Reading a level loads the branches above it. The check for an empty list is needed because
    // the inner loop would pass without a single text to match.
    for (const auto& c : casos) {
        const QStringList textos = TextosArbol(*c.modelo, c.nivel);
        EXPECT_FALSE(textos.isEmpty()) << c.modelo->objectName().toStdString() << " " << c.nivel;
        const QRegularExpression re(c.patron);
        for (const QString& t : textos)
            EXPECT_TRUE(re.match(t).hasMatch()) << c.modelo->objectName().toStdString() << " " << c.nivel << ": "
                                                << t.toStdString();
    }
    // One guard per guard node, each named as in the work table, and one
    // presence node per pres_pun row.
    EXPECT_EQ(w.modeloOper->rowCount(), d_.operarios.size());
    QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select count(*) from pres_pun"));
    ASSERT_TRUE(Siguiente(q));
    // Both trees group the same work rows, so each must show as many presences as the table has:
    // none lost in the grouping and none repeated.
    EXPECT_EQ(TextosArbol(*w.modeloOper, 2).size(), q.value(0).toInt());
    EXPECT_EQ(TextosArbol(*w.modeloCli, 2).size(), q.value(0).toInt());

    // The first presence of the first guard, in full.
    QSqlQuery p = Ejecutar(BaseTemporal(), QStringLiteral("select nombreoperario, inicio, fin, nombrecliente, presencia, cliente "
                                                          "from pres_pun order by nombreoperario, dia, inicio"));
    ASSERT_TRUE(Siguiente(p));
    // First guard, first day, first presence. The query above sorts by name, day and start, and
    // must keep matching the tree's order for the two to be the same row.
    const QModelIndex presencia = Hijo(*w.modeloOper, Hijo(*w.modeloOper, Hijo(*w.modeloOper, {}, 0), 0), 0);
    // A cut has another text, so the full comparison is made when the first row is a real
    // presence.
    if (p.value(5).toInt() != kCodigoClienteCorte) {
        EXPECT_EQ(w.modeloOper->data(presencia, Qt::DisplayRole).toString(),
                  QStringLiteral("De %1 a %2 en %3  [%4]")
                      .arg(FechaHoraTrabajo(p.value(1)).toString(QStringLiteral("HH:mm")),
                           FechaHoraTrabajo(p.value(2)).toString(QStringLiteral("HH:mm")), p.value(3).toString(),
                           formato_hhmm(p.value(4).toDouble())));
    }
    // The detail panel follows the presence under the cursor, with the
    // assignment history of its point and reader.
    w.ArbolOper->setCurrentIndex(presencia);
    // Moving the current index is enough to refresh the panel; nothing else is called.
    EXPECT_EQ(w.DNombreOperario->text(), p.value(0).toString());
    EXPECT_EQ(w.DInicio->text(), FechaHoraTrabajo(p.value(1)).toString(QStringLiteral("HH:mm")));
    EXPECT_GT(w.ListaAsignLector->topLevelItemCount(), 0);
    // Each line of the history ends in the owner's name after " - ", and the reader of this
    // presence must show its own guard.
    EXPECT_TRUE(w.ListaAsignLector->topLevelItem(0)->text(0).contains(QStringLiteral(" - ") + p.value(0).toString()));

    // "Informes" opens the print dialog over the result (cancelled here)
    // and gives the window back usable.
    guionVentana().dialogosEjecutados.clear();
    // No script is queued, so the print dialog comes back rejected. The window must enable its
    // buttons again after a cancelled dialog as well.
    w.BInformes->click();
    EXPECT_EQ(guionVentana().dialogosEjecutados, QStringList{QStringLiteral("FormImprimirPresencia")});
    EXPECT_TRUE(w.BConsultar->isEnabled());
    EXPECT_FALSE(w.BDetener->isEnabled());

    // Going back to the same presence after a new analysis.
    const QList<QVariantList> ruta = w.modeloOper->ruta(presencia);
    guionVentana().dialogosEjecutados.clear();
    // Repeats the analysis with the filter already accepted. The trees are rebuilt, so an index
    // taken before this call must not be used afterwards.
    w.Reanalizar();
    EXPECT_TRUE(guionVentana().dialogosEjecutados.isEmpty()) << "no filter on a re-analysis";
    // The comparison goes by path, a list of values for each level, because that still identifies
    // the node after a rebuild while the old index does not.
    EXPECT_EQ(w.modeloOper->ruta(w.ArbolOper->currentIndex()), ruta);
    EXPECT_EQ(w.modeloOper->nodo(w.ArbolOper->currentIndex())->nivel, 2);

    // A performed service chosen in the filter narrows the service levels.
    ASSERT_GE(w.modeloServ->rowCount(), 2);
    // At least two services are present before this point, so ending with one proves that the
    // choice had an effect.
    QComboBox* servicio = w.Filtro()->combo_servicio;
    servicio->setCurrentIndex(servicio->findData(d_.servicios.first()));
    w.Reanalizar();
    ASSERT_EQ(w.modeloServ->rowCount(), 1);
    EXPECT_EQ(w.modeloServ->nodo(w.modeloServ->index(0, 0))->valor(QStringLiteral("servicio")).toInt(), d_.servicios.first());
    // Counts the work rows of the chosen service. The service level of both the guard and the
    // client tree must show that number.
    QSqlQuery s = Ejecutar(BaseTemporal(), QStringLiteral("select count(*) from pres_servicios where servicio = ?"),
                           {d_.servicios.first()});
    ASSERT_TRUE(Siguiente(s));
    EXPECT_EQ(TextosArbol(*w.modeloOper, 3).size(), s.value(0).toInt());
    EXPECT_EQ(TextosArbol(*w.modeloCli, 3).size(), s.value(0).toInt());
}

// Asks for two days of 2025 while the readings start in March 2026, so the analysis finds nothing
// and the trees must stay closed rather than open and empty.
TEST_F(VentanaPresencia, UnPeriodoSinLecturasDejaLosArbolesCerrados)
{
    Generar(1);
    TFormPresencia w;
    guionVentana().guiones << FiltroDelPeriodo(QDate(2025, 1, 1), QDate(2025, 1, 2));
    w.Consultar(true);
    EXPECT_EQ(w.UltimoResumen().resultado, TResultadoAnalisis::SinRegistros);
    EXPECT_FALSE(w.modeloOper->abierto());
    EXPECT_EQ(w.modeloOper->rowCount(), 0);
    EXPECT_TRUE(guionVentana().ultimoTexto().startsWith(QStringLiteral("No hay registros que cumplan el filtro")));
    // Nothing to print.
    w.BInformes->click();
    EXPECT_EQ(guionVentana().ultimoTexto(), QStringLiteral("No hay datos para listar."));
    // A filter cancelled runs nothing.
    guionVentana().dialogosEjecutados.clear();
    // The dialogs and messages of the first consultation are removed, so the checks below see what
    // the second one does.
    guionVentana().mensajes.clear();
    // With no script left the filter is rejected. One dialog and no message means that the
    // analysis was not started.
    w.BConsultar->click();
    EXPECT_EQ(guionVentana().dialogosEjecutados, QStringList{QStringLiteral("FormFiltroPresencia")});
    EXPECT_TRUE(guionVentana().mensajes.isEmpty());
}

// Writes the work rows by hand and opens the models over them without an analysis, so every total,
// icon and text can be worked out from the values below.
TEST_F(VentanaPresencia, CortesTrasladosYTurnoEnLosNodosYElDetalle)
{
    TFormPresencia w;
    const QDate dia(2026, 3, 2);
    // Short form for a time on the test's single day.
    auto a = [&](int h, int m) { return QDateTime(dia, QTime(h, m)); };
    // Guard 1 counts journeys as work; its second presence has only a journey alarm.
    const QVariantHash traslado{{QStringLiteral("considerartraslado"), 1}};
    Presencia(1, QStringLiteral("Ana"), a(7, 0), a(7, 0), kCodigoClienteCorte, QStringLiteral("Inicio jornada"), traslado);
    Presencia(1, QStringLiteral("Ana"), a(8, 0), a(10, 0), 5, QStringLiteral("Banco"),
              {{QStringLiteral("considerartraslado"), 1}, {QStringLiteral("turno"), 3},
               {QStringLiteral("nombreturno"), QStringLiteral("Mañana")}});
    // A journey of 30 minutes against 10 expected, both stored as fractions of the 1440 minutes of
    // a day. The alarm flag is written here too, because no analysis runs to work it out.
    Presencia(1, QStringLiteral("Ana"), a(10, 30), a(12, 0), 6, QStringLiteral("Museo"),
              {{QStringLiteral("considerartraslado"), 1}, {QStringLiteral("traslado"), 30 / 1440.0},
               {QStringLiteral("alarmatraslado"), 1}, {QStringLiteral("trasladoesperado"), 10 / 1440.0}});
    // This cut lasts 45 minutes, yet Presencia stores 0 as its presence, so it shows its length
    // without adding to Ana's total.
    Presencia(1, QStringLiteral("Ana"), a(12, 0), a(12, 45), kCodigoClienteCorte, QStringLiteral("Parada"), traslado);
    // The remark gives this presence its "(!)" mark, and its journey of 0 gives it the
    // "sin_traslado" icon.
    Presencia(1, QStringLiteral("Ana"), a(13, 0), a(14, 0), 7, QStringLiteral("Hotel"),
              {{QStringLiteral("observaciones"), QStringLiteral("llave")}, {QStringLiteral("considerartraslado"), 1}});
    // Guard 2: an open presence, no shift.
    Presencia(2, QStringLiteral("Bea"), a(9, 0), a(9, 0), 5, QStringLiteral("Banco"), {{QStringLiteral("alarma"), 1}});
    // The window shows no result of its own here, so the test opens the guard and client models
    // itself.
    w.modeloOper->abrir();
    w.modeloCli->abrir();

    // Guards come in order of name: Ana is row 0 and Bea row 1.
    const QModelIndex ana = Hijo(*w.modeloOper, {}, 0);
    const QModelIndex diaAna = Hijo(*w.modeloOper, ana, 0);
    // 2h 00m + 1h 30m + 1h 00m of presence plus the 30-minute journey make 5h 00m; the two cuts
    // add nothing.
    EXPECT_EQ(w.modeloOper->data(ana, Qt::DisplayRole).toString(), QStringLiteral("Ana [5h 00m (inc. traslados)]"));
    EXPECT_EQ(IconosNodo(*w.modeloOper, ana), (QStringList{QStringLiteral("operario"), QStringLiteral("alarma")}))
        << "a journey alarm counts while journeys are shown";
    EXPECT_TRUE(w.modeloOper->data(diaAna, Qt::DisplayRole).toString().endsWith(QStringLiteral(" [5h 00m (inc. traslados)]")));
    EXPECT_TRUE(w.modeloOper->data(diaAna, Qt::DisplayRole).toString().startsWith(QStringLiteral("02/03/26, ")));
    EXPECT_TRUE(IconosNodo(*w.modeloOper, diaAna).contains(QStringLiteral("alarma")));
    // Passing the day as parent limits the list to Ana's day; the order is that of the start
    // times.
    const QStringList presencias = TextosArbol(*w.modeloOper, 2, diaAna);
    EXPECT_EQ(presencias, (QStringList{QStringLiteral("Inicio jornada a las 07:00"),
                                       QStringLiteral("De 08:00 a 10:00 en Banco  [2h 00m]"),
                                       QStringLiteral("De 10:30 a 12:00 en Museo  [1h 30m]"),
                                       QStringLiteral("Parada: 12:00 a 12:45 (0h 45m)"),
                                       QStringLiteral("(!) De 13:00 a 14:00 en Hotel  [1h 00m]")}));
    EXPECT_EQ(IconosNodo(*w.modeloOper, Hijo(*w.modeloOper, diaAna, 0)), QStringList{QStringLiteral("corte")});
    // Row 2 is the visit to the museum, whose journey alarm was set above.
    EXPECT_EQ(IconosNodo(*w.modeloOper, Hijo(*w.modeloOper, diaAna, 2)),
              (QStringList{QStringLiteral("presencia"), QStringLiteral("traslado_largo")}));
    EXPECT_EQ(IconosNodo(*w.modeloOper, Hijo(*w.modeloOper, diaAna, 4)),
              (QStringList{QStringLiteral("presencia"), QStringLiteral("sin_traslado")}));
    const QModelIndex bea = Hijo(*w.modeloOper, {}, 1);
    const QModelIndex abierta = Hijo(*w.modeloOper, Hijo(*w.modeloOper, bea, 0), 0);
    // Start and end are the same 09:00, and the alarm flag marks the presence as open; the icon
    // passes up to Bea's day as an alarm.
    EXPECT_EQ(IconosNodo(*w.modeloOper, abierta), (QStringList{QStringLiteral("presencia"), QStringLiteral("abierta")}));
    EXPECT_TRUE(IconosNodo(*w.modeloOper, Hijo(*w.modeloOper, bea, 0)).contains(QStringLiteral("alarma")));

    // Detail panel: the first presence of a day (after its start cut) shows
    // no journey icon; a
    // shift's name, or the general values' note without one.
    w.ArbolOper->setCurrentIndex(Hijo(*w.modeloOper, diaAna, 1));
    EXPECT_EQ(w.IconoTraslado(), QString());
    // The shift's name comes from the row's own nombreturno, since shift 3 was not created in the
    // main database by this test.
    EXPECT_EQ(w.DTurno->text(), QStringLiteral("Mañana"));
    EXPECT_TRUE(w.Label_generales->isHidden());
    // An expected journey of 0 is shown as undefined, not as "0h 00m".
    EXPECT_EQ(w.DTrasladoEsperado->text(), QStringLiteral("No def."));
    EXPECT_EQ(w.DConsiderarTraslado->text(), QStringLiteral("El traslado también se considera tiempo trabajado"));
    w.ArbolOper->setCurrentIndex(Hijo(*w.modeloOper, diaAna, 2));
    EXPECT_EQ(w.IconoTraslado(), QStringLiteral("traslado_largo"));
    // 10 / 1440 of a day comes back as ten minutes.
    EXPECT_EQ(w.DTrasladoEsperado->text(), QStringLiteral("0h 10m"));
    // Its shift is opened only with the operator's right to shifts; the
    // guard's record is still to come.
    Configuracion().check_acceso = true;
    Configuracion().derechos[QStringLiteral("check_op_turnos")] = false;
    // The three settings work together: access control on, the shifts right withheld, and a
    // profile that is subject to it.
    perfil_acceso = OPERADOR;
    // Back to row 1, because it is the one with a shift to open.
    w.ArbolOper->setCurrentIndex(Hijo(*w.modeloOper, diaAna, 1));
    w.BTurno->click();
    EXPECT_EQ(guionVentana().ultimoTexto(), kTextoAccesoDenegado);
    EXPECT_TRUE(guionVentana().dialogosEjecutados.isEmpty());
    // As administrator again, so that the message below is due to the missing window and not to a
    // refusal.
    perfil_acceso = ADMINISTRADOR;
    TFormFiltroPresencia::AbrirOperarios() = nullptr;   // no guards window registered here
    w.BOperario->click();
    EXPECT_EQ(guionVentana().ultimoTexto(), QStringLiteral("EN CONSTRUCCIÓN ..."));
    w.ArbolOper->setCurrentIndex(Hijo(*w.modeloOper, diaAna, 0));
    EXPECT_EQ(w.DCliente->text(), QStringLiteral("CORTE"));
    // Emptied first: the point is that clicking on a cut adds no message.
    guionVentana().mensajes.clear();
    w.BCliente->click();
    EXPECT_TRUE(guionVentana().mensajes.isEmpty()) << "a cut has no client record";
    // Bea's row has shift 0 and does not count journeys as work, so the panel shows the note on
    // general values and the other sentence.
    w.ArbolOper->setCurrentIndex(abierta);
    EXPECT_FALSE(w.Label_generales->isHidden());
    EXPECT_EQ(w.DConsiderarTraslado->text(), QStringLiteral("Solo la presencia se considera tiempo trabajado"));

    // Without journeys: no "(inc. traslados)", the journey alarm no longer
    // counts, the journey controls hide; the position is kept.
    w.ArbolOper->setCurrentIndex(Hijo(*w.modeloOper, diaAna, 2));
    // The box rebuilds the trees, which is why the nodes are looked up again from the root and the
    // earlier indexes are dropped.
    w.check_traslados->setChecked(false);
    const QModelIndex ana2 = w.modeloOper->index(0, 0);
    // The 5h 00m of before less the half-hour journey.
    EXPECT_EQ(w.modeloOper->data(ana2, Qt::DisplayRole).toString(), QStringLiteral("Ana [4h 30m]"));
    // Ana's one alarm came from the journey, so with journeys off her node keeps just its own
    // icon.
    EXPECT_EQ(IconosNodo(*w.modeloOper, ana2), QStringList{QStringLiteral("operario")});
    EXPECT_FALSE(IconosNodo(*w.modeloOper, Hijo(*w.modeloOper, ana2, 0)).contains(QStringLiteral("alarma")));
    EXPECT_TRUE(w.Panel_traslado->isHidden());
    // The position survives the rebuild: the cursor was on the museum and the panel still shows
    // it.
    EXPECT_EQ(w.DNombreCliente->text(), QStringLiteral("Museo"));
    EXPECT_EQ(w.IconoTraslado(), QString());
    // Without alarms, no alarm icons at all.
    w.check_alarmas->setChecked(false);
    const QModelIndex abierta2 = Hijo(*w.modeloOper, Hijo(*w.modeloOper, w.modeloOper->index(1, 0), 0), 0);
    // The open-presence icon counts as an alarm icon and goes away with the others.
    EXPECT_EQ(IconosNodo(*w.modeloOper, abierta2), QStringList{QStringLiteral("presencia")});

    // Client tree: guard, times and presence.
    const QModelIndex banco = Hijo(*w.modeloCli, {}, 0);
    EXPECT_EQ(w.modeloCli->data(banco, Qt::DisplayRole).toString(), QStringLiteral("Banco [2h 00m]"));
    // Ana's two hours and Bea's open presence, worth 0, add up to the client's 2h 00m. Here the
    // guard's name comes first, followed by the times.
    EXPECT_EQ(TextosArbol(*w.modeloCli, 2, banco),
              (QStringList{QStringLiteral("Ana, de 08:00 a 10:00  [2h 00m]"), QStringLiteral("Bea, de 09:00 a 09:00  [0h 00m]")}));
}

TEST_F(VentanaPresencia, VerTrasladosSinControlDeTrasladosSeDesmarcaConAviso)
{
    // Set before the window is built, because the constructor reads it to decide the initial state
    // of the box.
    Configuracion().check_traslados = false;
    TFormPresencia w;
    EXPECT_FALSE(w.check_traslados->isChecked());
    EXPECT_TRUE(guionVentana().mensajes.isEmpty()) << "nothing said while the window is created";
    w.show();
    // The filter is asked for after the first showing, so the window must be exposed and the event
    // loop given a moment before looking at the dialogs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(20);   // the filter asked on the first showing (rejected: no script)
    EXPECT_EQ(guionVentana().dialogosEjecutados, QStringList{QStringLiteral("FormFiltroPresencia")});
    // The box goes back to unticked within this call. The notice belongs to the user's attempt,
    // not to the window's start, where the same correction is silent.
    w.check_traslados->setChecked(true);
    EXPECT_FALSE(w.check_traslados->isChecked());
    EXPECT_EQ(guionVentana().ultimoTexto(), QStringLiteral("El control de traslados no está activo en la pantalla de configuración."));
    EXPECT_TRUE(w.Panel_traslado->isHidden());
    w.close();
}

// Starts with no result and no current node, the state in which actions and buttons can be reached
// before the first consultation.
TEST_F(VentanaPresencia, SinResultadoLasCorreccionesNoHacenNada)
{
    TFormPresencia w;
    // The count fixes the set of corrections, and the order matters too: the last one must be
    // "Anular corte", which is taken by position below.
    EXPECT_EQ(w.AccionesCorreccion().size(), 9);
    // Without a presence under the cursor the corrections and the detail
    // panel's buttons neither ask nor write.
    for (QAction* a : w.AccionesCorreccion())
        if (a->text() != QStringLiteral("Anular corte"))
            a->trigger();
    // These two buttons of the detail panel lead to corrections, so they must stay quiet for the
    // same reason.
    for (QPushButton* b : {w.BTraslado, w.BObservaciones})
        b->click();
    EXPECT_TRUE(guionVentana().dialogosEjecutados.isEmpty());
    EXPECT_TRUE(guionVentana().mensajes.isEmpty());
    // "Anular corte" says there is no cut; the guard and client buttons
    // need a presence under the cursor.
    w.AccionesCorreccion().last()->trigger();
    EXPECT_EQ(guionVentana().ultimoTexto(), QStringLiteral("No es un punto de corte."));
    // The message about the cut is cleared so that the two buttons are judged on their own.
    guionVentana().mensajes.clear();
    w.BOperario->click();
    w.BCliente->click();
    EXPECT_TRUE(guionVentana().mensajes.isEmpty());
}

// The first window lives in an inner block and is left through BSalir, so it is closed and
// destroyed before the second one reads the options back.
TEST_F(VentanaPresencia, LaVentanaGuardaSusOpciones)
{
    {
        TFormPresencia w;
        w.check_alarmas->setChecked(false);
        w.check_asignac->setChecked(false);
        // Leaves through the window's own exit button, the way a user would, instead of relying on
        // the destructor alone.
        w.BSalir->click();
    }
    TFormPresencia w;
    EXPECT_FALSE(w.check_alarmas->isChecked());
    EXPECT_FALSE(w.check_asignac->isChecked());
    // Not touched in the first window, so it must keep its default: saving two boxes must not
    // disturb the third.
    EXPECT_TRUE(w.check_detalle->isChecked());
    // The panel follows the restored box from the start, without a click.
    EXPECT_TRUE(w.Panel_asignac->isHidden());
}

// The information dialog is tested in two ways: prepared directly to see which notices show, and
// through MostrarInformacionPresencia to see the answer come back.
TEST_F(VentanaPresencia, LaInformacionMuestraElAvisoQueSePide)
{
    TFormInfoPresencia f;
    InfoAsignaciones info;
    info.imagenNo = true;
    info.faltanClientes = true;
    // isHidden() reads the state set on each widget, so the dialog does not have to be shown to
    // check the notices.
    f.Preparar(info);
    EXPECT_FALSE(f.Label_faltancli->isHidden());
    EXPECT_TRUE(f.Label_faltanop->isHidden());
    EXPECT_FALSE(f.imagen_no->isHidden());
    // The default request does not offer the box, so it has to be hidden.
    EXPECT_TRUE(f.noMostrar->isHidden());

    // "No volver a mostrar" is answered only when offered.
    InfoAsignaciones ambas;
    ambas.noMostrarVisible = ambas.noMostrarHabilitado = true;
    // Finds the box by its object name, as the script receives a plain QDialog.
    guionVentana().guiones << [](QDialog& d) {
        d.findChild<QCheckBox*>(QStringLiteral("noMostrar"))->setChecked(true);
        return int(QDialog::Accepted);
    };
    // The structure works both ways: it carries the flags in, and the user's tick is read from
    // noMostrar afterwards.
    MostrarInformacionPresencia(nullptr, ambas);
    EXPECT_TRUE(ambas.noMostrar);
    EXPECT_EQ(guionVentana().dialogosEjecutados, QStringList{QStringLiteral("FormInfoPresencia")});
}

// ---------------------------------------------------------------- schedule filter

class FiltroHorarioListas : public VentanaPresencia {
protected:
    // Adds to the generated presence data the opposite kind of assignment, so both filters have
    // something to list and something to leave out.
    void SetUp() override
    {
        VentanaPresencia::SetUp();
        if (HasFatalFailure())
            return;
        Generar(1);
        // Schedule control: guards carrying points, clients with fixed readers.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into workers (name, disabled) values ('Vigilante ronda', 'F') returning code", &opPunto_));
        // A second guard with a point is needed so that the shift below can pick one and leave the
        // other.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into workers (name, disabled) values ('Vigilante noche', 'F') returning code", &opPunto2_));
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), "insert into clients (name, disabled) values ('Fábrica', 'F') returning code", &cliLector_));
        // Worker with point 40000 and no reader; two lines below the client gets reader 600 and no
        // point. That is the reverse of the generator's assignments.
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, opPunto_, QDate(2026, 1, 1), 0, 40000));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, opPunto2_, QDate(2026, 1, 1), 0, 40001));
        ASSERT_TRUE(prueba::InsertarAsignacion(db(), cliLector_, 0, QDate(2026, 1, 1), 600, 0));
        // Checked before first() is used, which needs a list with something in it.
        ASSERT_FALSE(d_.turnos.isEmpty());
        // Only "Vigilante noche" is given the shift, and that is what the shift combo's test tells
        // apart.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(
            db(), QStringLiteral("insert into workerturns (worker, dini, turn) values (%1, '2026-01-01', %2)")
                      .arg(opPunto2_)
                      .arg(d_.turnos.first())));
    }
    // Visible codes in ascending order, so that expected lists can be written without regard to
    // the names' order.
    static QList<int> Visibles(const TModeloListaFiltro& m)
    {
        QList<int> r;
        for (int v = 0; v < m.visibles(); ++v)
            r << m.valor(v, QStringLiteral("code")).toInt();
        std::sort(r.begin(), r.end());
        return r;
    }
    int opPunto_ = 0, opPunto2_ = 0, cliLector_ = 0;
};

// Builds the schedule filter and then the presence filter on the same database to show that they
// split the guards and clients between them.
TEST_F(FiltroHorarioListas, ListaOperariosConPuntoYClientesConLector)
{
    TFormFiltroHorario f(db());
    EXPECT_EQ(f.objectName(), QStringLiteral("FormFiltroHorario"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Filtro para la consulta de control horario"));
    // The expected codes go in the order of insertion, which is ascending, to match the sorted
    // list.
    EXPECT_EQ(Visibles(*f.modeloOp), (QList<int>{opPunto_, opPunto2_}));
    EXPECT_EQ(Visibles(*f.modeloCli), QList<int>{cliLector_});
    EXPECT_EQ(f.Label_numop->text(), QStringLiteral("2 operarios selecc."));
    EXPECT_EQ(f.Label_numcli->text(), QStringLiteral("1 clientes selecc."));
    // The schedule lists' own columns; no service combo.
    EXPECT_GE(f.tListaOp.indiceCampo(QStringLiteral("processed")), 0);
    // A negative index means that the list has no such field, so these checks describe which
    // columns the schedule lists have and which belong to presence.
    EXPECT_GE(f.tListaOp.indiceCampo(QStringLiteral("servicename")), 0);
    EXPECT_LT(f.tListaOp.indiceCampo(QStringLiteral("journeypres")), 0);
    EXPECT_LT(f.tListaCli.indiceCampo(QStringLiteral("nopres")), 0);
    // The pointer stays null in this filter, so code that handles both filters must check it
    // before use.
    EXPECT_EQ(f.combo_servicio, nullptr);
    EXPECT_EQ(f.findChild<QComboBox*>(QStringLiteral("combo_oper"))->count(), 3);   // (Todos) + the two
    EXPECT_EQ(f.findChild<QComboBox*>(QStringLiteral("combo_cli"))->count(), 2);
    EXPECT_NE(f.findChild<QComboBox*>(QStringLiteral("combo_zona_cli")), nullptr);
    EXPECT_NE(f.findChild<QComboBox*>(QStringLiteral("combo_zona_op")), nullptr);
    // Defaults: the whole of today, minimum presence 3 minutes and not applied.
    EXPECT_EQ(f.Fin().time(), QTime(23, 59, 59));
    EXPECT_EQ(f.presmin->value(), 3);
    f.presmin->setValue(10);
    // The value in the box does not count until its check box is ticked: 10 is entered, 0 is
    // returned, and after the tick it is 10.
    EXPECT_EQ(f.PresenciaMinima(), 0);
    f.Check_presmin->setChecked(true);
    EXPECT_EQ(f.PresenciaMinima(), 10);
    // The presence filter lists the other side.
    TFormFiltroPresencia p(db());
    // The same guard that heads the schedule list must be missing here, since he carries a point
    // and no reader.
    EXPECT_FALSE(Visibles(*p.modeloOp).contains(opPunto_));
    EXPECT_FALSE(Visibles(*p.modeloCli).contains(cliLector_));
}

// Runs one filter object through two consultations. The ticks live in its lists, so they are kept
// for as long as the object is reused.
TEST_F(FiltroHorarioListas, ConservaLasMarcasEntreConsultasYElTurnoMarcaSusOperarios)
{
    TFormFiltroHorario f(db());
    // A shift ticks only the guards ever given it.
    f.combo_turno->setCurrentIndex(f.combo_turno->findData(d_.turnos.first()));
    // This guard has a point but was never given the shift, so choosing it must untick him.
    EXPECT_FALSE(f.OperarioTomado(opPunto_));
    EXPECT_TRUE(f.OperarioTomado(opPunto2_));
    EXPECT_EQ(f.Turno(), d_.turnos.first());
    // "Sel. todos" clears the guard combos and ticks everyone.
    f.BSelTodosOp->click();
    // The shift combo returns to its first entry; if it stayed on the shift, the combo would
    // contradict the full selection.
    EXPECT_EQ(f.combo_turno->currentIndex(), 0);
    EXPECT_TRUE(f.OperarioTomado(opPunto_));

    // First consultation: the guard unticked by hand, OK.
    const int processed = f.tListaOp.indiceCampo(QStringLiteral("processed"));
    // Raises the flag on the stored rows directly, as no analysis is run in this test; the next
    // consultation has to lower it.
    for (auto& fila : f.tListaOp.filas)
        fila[processed] = true;   // as the analysis leaves them
    // The script receives the same object f, so the tick it removes is the one checked after the
    // dialog closes.
    guionVentana().guiones << [this](QDialog& d) {
        auto& g = static_cast<TFormFiltroHorario&>(d);
        // Visible rows are searched by code because the position of a guard depends on the list's
        // order. Setting the check-state role on column 0 is what a click on the box does.
        for (int v = 0; v < g.modeloOp->visibles(); ++v)
            if (g.modeloOp->valor(v, QStringLiteral("code")).toInt() == opPunto_)
                g.modeloOp->setData(g.modeloOp->index(v, 0), Qt::Unchecked, Qt::CheckStateRole);
        // Goes through the real button, so the filter's own checks run and the result returned is
        // the one it sets.
        g.BConsultar->click();
        return g.result();
    };
    EXPECT_EQ(ServicioDialogos::actual().ejecutar(f), int(QDialog::Accepted));
    EXPECT_FALSE(f.OperarioTomado(opPunto_));
    EXPECT_TRUE(f.OperarioTomado(opPunto2_));
    // The flag is looked at on the stored rows, hidden ones included, so none may carry over its
    // state from the previous analysis.
    for (const auto& fila : f.tListaOp.filas)
        EXPECT_FALSE(fila.at(processed).toBool()) << "a new consultation starts unprocessed";
    // Second consultation: the ticks are still there.
    guionVentana().guiones << [](QDialog&) { return int(QDialog::Accepted); };
    // Accepted without touching the lists, so the ticks checked below can only be those left by
    // the first consultation.
    EXPECT_EQ(ServicioDialogos::actual().ejecutar(f), int(QDialog::Accepted));
    EXPECT_FALSE(f.OperarioTomado(opPunto_));
    EXPECT_TRUE(f.OperarioTomado(opPunto2_));
    EXPECT_TRUE(f.ClienteTomado(cliLector_));
}
